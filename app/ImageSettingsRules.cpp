/*
 * Keeps the state of the image settings dialog and works out which controls are enabled or shown
 * and which compression and colour go with each picture type. open() fills the fields from stored
 * settings and runs the apply rules once; after that each choose or set method stores one choice
 * and reruns the rules that depend on it. The rules cascade: the type rule picks the colour list
 * and then runs the colour rule, which picks the compression and may run the JPEG rule. ok()
 * changes no state: it checks the fields and returns either a refusal or the entries for the
 * "Image" section.
 */
#include "ImageSettingsRules.h"

#include <cstdio>
#include <strings.h>

namespace {

// Positions in kCompressionIds and kCompressionNames, and also the number that ok() writes as
// "compression". Reordering one of the three breaks the match and changes the meaning of settings
// already stored.
enum Compression : int { None, Lzw, Jpeg, Packbits, G4, G3, Rle, Zip };

std::vector<std::string> names(const char* const* list, size_t count) {
    return std::vector<std::string>(list, list + count);
}

// Must name the same types for which applyTypeRule() calls showTifSlider. ok() asks here whether
// to write "tif_pos", so a type missing from this list would show the slider but lose its
// position.
bool showsTifSlider(int type) {
    using R = ImageSettingsRules;
    switch (type) {
    case R::TIF: case R::MNG: case R::PS2: case R::EPS2: case R::PS3: case R::EPS3:
    case R::PTIF: case R::PICT:
        return true;
    default:
        return false;
    }
}

}  // namespace

const int ImageSettingsRules::kPageSelectionIds[6] = {1071, 1127, 1128, 1129, 1130, 1072};
// Indexed by Compression, not sorted: the ids do not run in the order of the enum (Jpeg is 1091,
// Rle 1087), so a control id has to be looked up here and cannot be computed from the index.
const int ImageSettingsRules::kCompressionIds[8] = {1085, 1086, 1091, 1090, 1089, 1088, 1087, 1124};
const char* const ImageSettingsRules::kCompressionNames[8] = {
    "None", "LZW", "JPEG", "Packbits", "CCITT G4", "CCITT G3", "RLE", "Zip"};
const char* const ImageSettingsRules::kPageSelections[6] = {
    "All Pages", "Even pages", "Odd pages", "First page", "Last page", "Range(1,3,5-7,-5,9-)"};
// The position is the type number kept in the settings, so a new type belongs at the end, and the
// bound 52 in open() and chooseType() has to grow with it.
const char* const ImageSettingsRules::kTypeNames[52] = {
    "BMP", "GIF", "JPG",  "PNG",  "ICO",  "TIF",  "TGA",  "PCX",  "WBMP", "WMF", "JP2",
    "JPC", "PGX", "PNM",  "RAS",  "JBG",  "MNG",  "SKA",  "DCX",  "EMF",  "PSD", "FITS",
    "XPM", "XBM", "VIFF", "PCL",  "PS",   "EPS",  "PS2",  "EPS2", "PS3",  "EPS3", "PDB",
    "ART", "JNG", "PALM", "SGI",  "VICA", "SUN",  "PTIF", "PPM",  "PGM",  "PBM",  "PAM",
    "PICT", "PCD", "EPSF", "MAT", "FAX",  "DPX",  "DIB",  "AVS"};
// Stored by name, unlike the type. The entries before kCustomSizeIndex must stand in the order of
// DialogLists::kPapers, because chooseSize() uses one index for both.
const char* const ImageSettingsRules::kSizeNames[13] = {"A0", "A1", "A2", "A3", "A4",
                                                        "A5", "A6", "B5", "Letter", "Legal",
                                                        "Ledger", "P11x17", "Custom"};
const char* const ImageSettingsRules::kRotations[4] = {"0", "90", "180", "270"};

ImageSettingsRules::ImageSettingsRules() {
    // The template: the second quality slider starts disabled, the CMYK
    // check is never shown.
    controls_.enable(TifSlider, false);
    controls_.enable(TifPercent, false);
    controls_.show(Cmyk, false);
}

// The longest int takes 11 characters, so with the percent sign and the terminator 13 of the 16
// bytes are enough. Position 75 gives "75%".
std::string ImageSettingsRules::percentText(int position) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", position);
    return text;
}

std::string ImageSettingsRules::colourText() const {
    int g = globalColour();
    return g >= 0 ? DialogLists::kColours[g] : std::string();
}

// Translates colour, a position in the current type's list, into the number shared by all types.
// For JPG the list is {0, 2}, so position 1 means colour 2. Gives -1 when the position lies
// outside the list, which colourText() turns into an empty text.
int ImageSettingsRules::globalColour() const {
    if (colour < 0 || static_cast<size_t>(colour) >= colourEntries.size()) return -1;
    return colourEntries[colour];
}

// Every field is set before the first rule runs, since the rules read several of them at once. The
// whole block is kept as well: ok() falls back on it for list values that match no entry.
void ImageSettingsRules::open(const ImageSettings& settings) {
    block_ = settings;
    pageSelection = settings.selPages;
    rangeText = settings.pagecustom;
    customSize = settings.sizecustom != 0;
    sizeIndex = findEntry(names(kSizeNames, 13), settings.sizetype);
    widthText = std::to_string(settings.width);
    heightText = std::to_string(settings.height);
    std::vector<std::string> resolutions = names(DialogLists::kResolutions, 9);
    xdpiIndex = findEntry(resolutions, std::to_string(settings.xdpi));
    ydpiIndex = findEntry(resolutions, std::to_string(settings.ydpi));
    rotateIndex = findEntry(names(kRotations, 4), std::to_string(settings.rotate));
    rename = settings.rename != 0;
    pattern = settings.pattern.empty() ? "$F####" : settings.pattern;
    counterText = std::to_string(settings.counter);
    // A type outside the table becomes 0, so later uses of type as an index stay in range.
    type = settings.type >= 0 && settings.type < 52 ? settings.type : 0;
    storedColour_ = settings.color;
    storedCompression_ = settings.compression;
    multiPage = settings.multpage != 0;
    cmyk = false;
    jpgPos = settings.jpg_pos;
    tifPos = settings.tif_pos;

    // While this is set, the type and colour rules take the stored colour and compression in place
    // of their defaults. It must be cleared at the end, or a later change of type would bring the
    // stored values back.
    opening_ = true;
    applyRenameRule();
    applyPageSelectionRule();
    applySizeRule();
    applyTypeRule();
    applyCmykRule();
    opening_ = false;
}

void ImageSettingsRules::applyRenameRule() {
    controls_.enable(Pattern, renameShown());
    controls_.enable(Counter, renameShown());
}

void ImageSettingsRules::applyPageSelectionRule() {
    controls_.enable(RangeEdit, pageSelection == PageSelection::Custom);
}

void ImageSettingsRules::choosePageSelection(int selection) {
    pageSelection = selection;
    applyPageSelectionRule();
}

// Width and height can be edited only when a custom size is switched on and the list stands on its
// "Custom" entry. Both are disabled first, so every other combination, including a list without a
// choice, leaves them off.
void ImageSettingsRules::applySizeRule() {
    controls_.enable(Width, false);
    controls_.enable(Height, false);
    controls_.enable(SizeList, customSize);
    if (customSize && sizeIndex == kCustomSizeIndex) {
        controls_.enable(Width, true);
        controls_.enable(Height, true);
    }
}

void ImageSettingsRules::setCustomSize(bool on) {
    customSize = on;
    applySizeRule();
}

void ImageSettingsRules::chooseSize(int index) {
    if (index < 0 || index > kCustomSizeIndex) return;
    sizeIndex = index;
    // This entry has no paper dimensions, so the method returns before kPapers is read, and the
    // width and height texts keep what they held.
    if (index == kCustomSizeIndex) {
        controls_.enable(Width, true);
        controls_.enable(Height, true);
        return;
    }
    controls_.enable(Width, false);
    controls_.enable(Height, false);
    widthText = std::to_string(DialogLists::kPapers[index].width);
    heightText = std::to_string(DialogLists::kPapers[index].height);
}

// Only adds to what is visible: applyTypeRule() must have hidden all the radios before. Whether a
// shown radio can be chosen is decided separately by the colour rule.
void ImageSettingsRules::showCompressions(std::initializer_list<int> indices) {
    for (int index : indices) controls_.show(kCompressionIds[index], true);
    controls_.show(CompressionLabel, true);
}

void ImageSettingsRules::enableCompressions(std::initializer_list<int> indices, bool enable) {
    for (int index : indices) controls_.enable(kCompressionIds[index], enable);
}

// Starts from a common state, all six colours and no compression or quality controls, and lets
// each case change only what differs. A type without a case therefore offers the full colour list
// and nothing to compress with.
void ImageSettingsRules::applyTypeRule() {
    colourEntries = {0, 1, 2, 3, 4, 5};
    for (int id : {QualityLabel, QualitySlider, QualityPercent, CompressionLabel, TifSlider,
                   TifPercent, MultiPage}) {
        controls_.show(id, false);
    }
    for (int id : kCompressionIds) controls_.show(id, false);
    controls_.show(ColorsLabel, true);
    controls_.show(ColorsList, true);
    auto showTifSlider = [this] {
        controls_.show(TifSlider, true);
        controls_.show(TifPercent, true);
    };

    switch (type) {
    case GIF:
        colourEntries = {1, 2, 3, 4, 5};
        showCompressions({None, Lzw, Rle});
        break;
    case JPG:
        colourEntries = {0, 2};
        for (int id : {QualityLabel, QualitySlider, QualityPercent}) controls_.show(id, true);
        break;
    case TIF:
        showCompressions({None, Lzw, Jpeg, Packbits, G4, G3, Rle});
        showTifSlider();
        controls_.show(MultiPage, true);
        break;
    case TGA: case PSD: colourEntries = {0, 1, 2}; break;
    case WBMP: case JBG: case XBM: case ART: case PBM: case FAX: colourEntries = {5}; break;
    case WMF: case EMF: case VICA:
        controls_.show(ColorsLabel, false);
        controls_.show(ColorsList, false);
        break;
    case JP2: case JPC: case PNM: case RAS: case JNG: case MAT: colourEntries = {0, 2}; break;
    case PGX: case FITS: case PGM: colourEntries = {2}; break;
    case MNG:
        showCompressions({Jpeg, Zip});
        showTifSlider();
        break;
    case SKA: colourEntries = {1, 2, 3, 4}; break;
    case XPM: colourEntries = {1, 2}; break;
    case VIFF: case SUN: case EPSF: colourEntries = {0, 1, 2, 5}; break;
    case PS2: case EPS2:
        showCompressions({None, Lzw, Jpeg, G3, Rle});
        showTifSlider();
        break;
    case PS3: case EPS3:
        showCompressions({None, Lzw, Jpeg, G3, Rle, Zip});
        showTifSlider();
        break;
    case PDB: colourEntries = {1, 2, 5}; break;
    case PALM:
        colourEntries = {1, 2, 3, 4, 5};
        showCompressions({None, G3, Rle});
        break;
    case PTIF:
        showCompressions({None, Lzw, Jpeg, G4, G3, Rle, Zip});
        showTifSlider();
        break;
    case PPM: case PCD: case DPX: case AVS: colourEntries = {0}; break;
    case PAM: colourEntries = {0, 2, 5}; break;
    case PICT:
        showCompressions({Jpeg, Rle});
        showTifSlider();
        break;
    default:  // BMP, PNG, ICO, PCX, DCX, PCL, PS, EPS, SGI, DIB: all six
        break;
    }

    // Outside open() a change of type returns to the first colour of the new list. A stored
    // position that does not fit the list does the same: 4 with JPG's two entries becomes 0.
    colour = opening_ ? storedColour_ : 0;
    if (colour < 0 || static_cast<size_t>(colour) >= colourEntries.size()) colour = 0;

    // Pages gathered in one TIFF file leave no separate names to choose. applyRenameRule() below
    // then brings the pattern and counter fields into line.
    if (type == TIF && multiPage) {
        controls_.enable(Rename, false);
    } else {
        controls_.enable(Rename, true);
    }
    applyRenameRule();
    applyColourRule();
}

void ImageSettingsRules::chooseType(int index) {
    if (index < 0 || index >= 52) return;
    type = index;
    applyTypeRule();
}

// Disables the six radios that depend on type or colour, then enables those that fit. None and Lzw
// are not in that first step; only the CMYK rule disables them.
void ImageSettingsRules::applyColourRule() {
    enableCompressions({Packbits, Jpeg, Rle, G3, G4, Zip}, false);
    controls_.enable(TifSlider, false);
    controls_.enable(TifPercent, false);
    // The position can be compared with RasterColor directly because the cases that use p belong
    // to types with the full list of six, where position and colour number are equal. A type with
    // a shorter list needs globalColour(), as PALM does: its position 4 is colour 5.
    const int p = colour;
    const bool jpegColour = p == RasterColor::Color24 || p == RasterColor::Grey8;
    // Stays -1 for types that offer no compression, and compression then keeps its value.
    int defaultCompression = -1;
    switch (type) {
    case GIF:
        enableCompressions({None, Lzw, Rle}, true);
        defaultCompression = Lzw;
        break;
    case TIF:
        if (jpegColour) enableCompressions({Packbits, Jpeg}, true);
        if (p == RasterColor::Color8 || p == RasterColor::Color4 || p == RasterColor::Grey4) {
            enableCompressions({Packbits}, true);
        }
        if (p == RasterColor::BlackWhite) enableCompressions({Rle, G3, G4}, true);
        // A TIFF in 24-bit colour or 8-bit grey gets JPEG, one in black and white gets G4, and the
        // remaining colours get LZW, which works without a radio enabled in this case.
        defaultCompression = jpegColour ? Jpeg : p == RasterColor::BlackWhite ? G4 : Lzw;
        break;
    case MNG:
        enableCompressions({Zip}, true);
        if (jpegColour) enableCompressions({Jpeg}, true);
        defaultCompression = Zip;
        break;
    case PS2: case EPS2:
        enableCompressions({None, Lzw, Rle}, true);
        if (jpegColour) enableCompressions({Jpeg}, true);
        if (p == RasterColor::BlackWhite) enableCompressions({G3}, true);
        defaultCompression = Rle;
        break;
    case PS3: case EPS3:
        enableCompressions({None, Lzw, Rle, Zip}, true);
        if (jpegColour) enableCompressions({Jpeg}, true);
        if (p == RasterColor::BlackWhite) enableCompressions({G3}, true);
        defaultCompression = None;
        break;
    case PALM:
        enableCompressions({None, Rle}, true);
        // The black/white entry, which is the list's last one here.
        if (globalColour() == RasterColor::BlackWhite) enableCompressions({G3}, true);
        defaultCompression = None;
        break;
    case PTIF:
        enableCompressions({None, Lzw, Rle, Zip}, true);
        if (jpegColour) enableCompressions({Jpeg}, true);
        if (p == RasterColor::BlackWhite) enableCompressions({G3, G4}, true);
        defaultCompression = jpegColour ? Jpeg : p == RasterColor::BlackWhite ? G4 : Lzw;
        break;
    case PICT:
        enableCompressions({Rle}, true);
        if (jpegColour) enableCompressions({Jpeg}, true);
        defaultCompression = Rle;
        break;
    default:
        break;
    }
    // Outside open() the default replaces whatever compression was chosen before, so the choice
    // cannot stay on a radio that the new colour has just disabled.
    if (defaultCompression >= 0) compression = opening_ ? storedCompression_ : defaultCompression;
    // The sliders were disabled at the top, so only JPEG needs a further step.
    if (compression == Jpeg) applyJpegRule();
}

// Takes a position in the current list, not a colour number. Positions outside the list, such as
// -1 for no selection, are ignored.
void ImageSettingsRules::chooseColour(int position) {
    if (position < 0 || static_cast<size_t>(position) >= colourEntries.size()) return;
    colour = position;
    applyColourRule();
}

void ImageSettingsRules::applyJpegRule() {
    controls_.enable(TifSlider, compression == Jpeg);
    controls_.enable(TifPercent, compression == Jpeg);
}

void ImageSettingsRules::chooseCompression(int index) {
    if (index < 0 || index > 7) return;
    compression = index;
    applyJpegRule();
}

// The pattern and counter fields follow the rename state, so their rule has to run again after the
// check is enabled or disabled.
void ImageSettingsRules::applyMultiPageRule() {
    controls_.enable(Rename, !multiPage);
    applyRenameRule();
}

void ImageSettingsRules::setMultiPage(bool on) {
    multiPage = on;
    applyMultiPageRule();
}

void ImageSettingsRules::setRename(bool on) {
    rename = on;
    applyRenameRule();
}

// Switching CMYK on disables the controls but leaves colour, compression and the other choices
// untouched, so switching it off can work out the enabled controls again from the same values.
void ImageSettingsRules::applyCmykRule() {
    if (cmyk) {
        for (int id : kCompressionIds) controls_.enable(id, false);
        for (int id : {TifSlider, TifPercent, ColorsList, MultiPage, Rename, Pattern, Counter}) {
            controls_.enable(id, false);
        }
        return;
    }
    // The casts give the braced list a single element type: ids from the table are int and the
    // control names are enumerators, and a mixed list would not compile.
    for (int id : {kCompressionIds[None], kCompressionIds[Lzw], int(ColorsList), int(MultiPage)}) {
        controls_.enable(id, true);
    }
    enableCompressions({Packbits, Jpeg, Rle, G3, G4, Zip}, false);
    controls_.enable(TifSlider, false);
    controls_.enable(TifPercent, false);
    // By the colour's position whatever the type, as for TIFF: so the
    // dialog opens with the TIFF radios enabled until type or colour
    // change.
    const int p = colour;
    if (p == RasterColor::Color24 || p == RasterColor::Grey8) {
        enableCompressions({Packbits, Jpeg}, true);
    }
    if (p == RasterColor::Color8 || p == RasterColor::Color4 || p == RasterColor::Grey4) {
        enableCompressions({Packbits}, true);
    }
    if (p == RasterColor::BlackWhite) enableCompressions({Rle, G3, G4}, true);
    if (compression == Jpeg) applyJpegRule();
    applyMultiPageRule();
}

void ImageSettingsRules::setCmyk(bool on) {
    cmyk = on;
    applyCmykRule();
}

// Admits the characters of a range such as "1,3,5-7" plus backspace and delete, without which
// typing could not be corrected. With shift held everything is refused, even a digit's key code.
// Only single keys are judged here, not whether the finished range makes sense.
bool ImageSettingsRules::rangeKeyAllowed(int key, bool shift) {
    if (shift) return false;
    return (key >= '0' && key <= '9') || key == ',' || key == '-' || key == '\b' || key == 0x7f;
}

// Builds the complete list of entries as text. Numbers are written in decimal and checks as 0 or
// 1.
DialogOutcome ImageSettingsRules::ok() const {
    // Every check comes before any write: a refused OK changes nothing.
    const std::string range = rangeText.substr(0, 255);
    if (pageSelection == PageSelection::Custom && range.empty()) {
        return DialogOutcome::refused("Page Range can not empty, Please check it.");
    }
    if (renameShown() && pattern.empty()) {
        return DialogOutcome::refused("Name Pattern can not empty, Please check it.");
    }
    DialogOutcome outcome;
    outcome.accepted = true;
    outcome.section = "Image";
    auto& e = outcome.entries;
    auto number = [](int value) { return std::to_string(value); };
    // A list without a choice (a stored value that is none of its entries)
    // keeps the stored value.
    e.push_back({"pagecustom", range});
    e.push_back({"pattern", pattern});
    e.push_back({"selPages", number(pageSelection)});
    e.push_back({"sizecustom", number(customSize ? 1 : 0)});
    e.push_back({"sizetype", sizeIndex >= 0 ? kSizeNames[sizeIndex] : block_.sizetype});
    e.push_back({"width", widthText});
    e.push_back({"height", heightText});
    e.push_back({"xdpi", xdpiIndex >= 0 ? DialogLists::kResolutions[xdpiIndex] : number(block_.xdpi)});
    e.push_back({"ydpi", ydpiIndex >= 0 ? DialogLists::kResolutions[ydpiIndex] : number(block_.ydpi)});
    e.push_back({"rotate", rotateIndex >= 0 ? kRotations[rotateIndex] : number(block_.rotate)});
    e.push_back({"rename", number(rename ? 1 : 0)});
    e.push_back({"counter", counterText});
    e.push_back({"type", number(type)});
    e.push_back({"compression", number(compression)});
    // The next entries depend on the type: one that has no use for a value produces no entry for
    // it. The JPEG position is written for every type.
    if (type == TIF) e.push_back({"multpage", number(multiPage ? 1 : 0)});
    if (showsTifSlider(type)) e.push_back({"tif_pos", number(tifPos)});
    e.push_back({"jpg_pos", number(jpgPos)});
    // Both forms of the colour go out together: the name, and the position in this type's list.
    // The position has meaning only along with "type", which is why open() sets the type before
    // the colour is checked against its list.
    if (type != WMF && type != EMF) {
        e.push_back({"scolor", colourText()});
        e.push_back({"color", number(colour)});
    }
    return outcome;
}
