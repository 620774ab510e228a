/*
 * Keeps the values and control states of the settings dialog in step without a window. open()
 * copies the stored block, fills the fields and runs the paper and kind rules; later each choose
 * call stores a choice and runs the rule that depends on it, and ok() checks the fields and turns
 * them into entries. opening_ is set only during open() and makes the rules take stored values
 * from block_ where they would otherwise keep or reset the current ones. open() shows one kind
 * list without hiding the other, so it counts on the state the constructor leaves and suits one
 * opening per object.
 */
#include "PostScriptSettingsRules.h"

#include "IniFile.h"
#include "PostScriptKind.h"

#include <cstdio>
#include <vector>

namespace {

// The order is shared with kCompressionIds and kCompressionNames, and ok() writes the number
// itself as the "compression" entry, so reordering would change the meaning of stored settings.
enum Compression : int { None, Lzw, Jpeg, Packbits, G4, Fax, Rle, Zip };

// The kind a list's entry names: the [PS] list's or the [EPS] list's.
bool psKindIs(int entry, PostScriptKind kind) { return postScriptKindOf(entry) == kind; }
// A number outside the list gives an empty optional, which equals no kind, so the answer is simply
// false.
bool epsKindIs(int entry, PostScriptKind kind) { return epsKindOf(entry) == kind; }

// The position of a stored resolution in the list, found by comparing its decimal text. ok() takes
// a negative position as no choice.
int resolutionIndex(int value) {
    std::vector<std::string> entries(DialogLists::kResolutions, DialogLists::kResolutions + 9);
    return findEntry(entries, std::to_string(value));
}

}  // namespace

const int PostScriptSettingsRules::kCompressionIds[8] = {1085, 1086, 1091, 1154,
                                                         1155, 1147, 1087, 1124};
const char* const PostScriptSettingsRules::kCompressionNames[8] = {
    "None", "LZW", "JPEG (75%)", "packbits", "g4", "FAX", "RLE", "ZIP"};
const char* const PostScriptSettingsRules::kPsKinds[10] = {
    "Level 1 PostScript",           "Level 1 PostScript ( Raster )",
    "Level 1 Separable PostScript", "Level 2 PostScript",
    "Level 2 PostScript ( Raster )", "Level 2 Separable PostScript",
    "Level 3 PostScript",           "Level 3 PostScript ( Raster )",
    "Level 3 Separable PostScript", "PostScript Form"};
const char* const PostScriptSettingsRules::kEpsKinds[2] = {
    "Encapsulated PostScript (EPS)", "Encapsulated PostScript (EPS) ( Raster )"};
const char* const PostScriptSettingsRules::kPapers[14] = {
    "Original", "A0", "A1", "A2", "A3", "A4", "A5", "A6", "B5", "Letter", "Legal", "Ledger",
    "P11x17", "Custom"};

PostScriptSettingsRules::PostScriptSettingsRules() {
    // The template: both kind lists hidden, the page and size edits
    // disabled; packbits and g4 are never shown.
    controls_.show(PsKindList, false);
    controls_.show(EpsKindList, false);
    for (int id : {From, To, Width, Height}) controls_.enable(id, false);
    controls_.show(kCompressionIds[Packbits], false);
    controls_.show(kCompressionIds[G4], false);
}

std::string PostScriptSettingsRules::jpegCaption() const {
    // The longest int has 11 characters, so the caption needs at most 5 + 11 + 2 and the NUL, 19
    // bytes.
    char text[32];
    std::snprintf(text, sizeof text, "JPEG(%d%%)", jpgPos);
    return text;
}

void PostScriptSettingsRules::open(const PostScriptSettings& settings, bool eps) {
    // This copy is not changed by later choices: it supplies the stored custom size whenever
    // Custom is chosen, and the resolutions for lists without a choice.
    block_ = settings;
    eps_ = eps;
    if (eps) {
        controls_.show(EpsKindList, true);
        controls_.show(CompressionLabel, false);
        // Hidden once here, because applyEpsKindRule() does not touch the compression controls and
        // nothing shows them later in EPS mode.
        for (int id : kCompressionIds) controls_.show(id, false);
        controls_.show(Slider, false);
        section_ = "EPS";
        epsKind = settings.type;
    } else {
        controls_.show(PsKindList, true);
        section_ = "PS";
        psKind = settings.type;
    }
    // Must be set before the kind rules run below, or they would replace the stored compression
    // with a default.
    opening_ = true;
    expand = settings.Expand != 0;
    shrink = settings.Shrink != 0;
    center = settings.Center != 0;
    duplex = settings.Duplex != 0;
    fromText = std::to_string(settings.pageFirst);
    toText = std::to_string(settings.pageEnd);
    range = settings.PageRange;
    if (range == SwitchOn) {
        controls_.enable(From, true);
        controls_.enable(To, true);
    }
    paper = settings.PsSize;
    xdpiIndex = resolutionIndex(settings.xdpi);
    ydpiIndex = resolutionIndex(settings.ydpi);
    jpgPos = settings.jpg_pos;
    applyPaperRule();
    if (eps) {
        applyEpsKindRule();
    } else {
        applyPsKindRule();
    }
    opening_ = false;
}

void PostScriptSettingsRules::applyRangeRule() {
    controls_.enable(From, range == SwitchOn);
    controls_.enable(To, range == SwitchOn);
}

void PostScriptSettingsRules::chooseRange(int choice) {
    // Any value other than SwitchOn counts as all pages, so range holds one of two values after a
    // choice.
    range = choice == SwitchOn ? SwitchOn : SwitchOff;
    applyRangeRule();
}

void PostScriptSettingsRules::applyPaperRule() {
    if (paper == PaperSize::Custom) {
        controls_.enable(Width, true);
        controls_.enable(Height, true);
        // Taken from the stored block, so going from Custom to another paper and back restores the
        // stored size, not what was typed in between.
        widthText = std::to_string(block_.PsWidth);
        heightText = std::to_string(block_.PsHeight);
    } else if (paper == PaperSize::Original) {
        controls_.enable(Width, false);
        controls_.enable(Height, false);
        // This word is no number, which does no harm because ok() reads the two size texts for
        // Custom paper alone.
        widthText = heightText = "Original";
    } else if (paper > PaperSize::Original && paper < PaperSize::Custom) {
        controls_.enable(Width, false);
        controls_.enable(Height, false);
        // The size table has no entry for Original, so it lies one behind the list of names: paper
        // 1 reads entry 0.
        widthText = std::to_string(DialogLists::kPapers[paper - 1].width);
        heightText = std::to_string(DialogLists::kPapers[paper - 1].height);
    }
}

void PostScriptSettingsRules::choosePaper(int index) {
    // Indexes outside the list are dropped; a stored value outside it can still arrive through
    // open(), and then applyPaperRule() leaves the edits as they are.
    if (index < PaperSize::Original || index > PaperSize::Custom) return;
    paper = index;
    applyPaperRule();
}

void PostScriptSettingsRules::applyPsKindRule() {
    // Everything is hidden first and the kind's own controls shown again, so going from Level 3
    // raster to Level 2 raster takes ZIP away.
    for (int id : {ColorsLabel, ColorsList, CompressionLabel, Slider}) controls_.show(id, false);
    for (int id : kCompressionIds) controls_.show(id, false);
    // Label and slider appear together with the radios, so kinds that never call this keep all
    // three hidden.
    auto show = [this](std::initializer_list<int> indices) {
        for (int index : indices) controls_.show(kCompressionIds[index], true);
        controls_.show(CompressionLabel, true);
        controls_.show(Slider, true);
    };
    std::optional<PostScriptKind> kind = postScriptKindOf(psKind);
    if (kind && isRasterPostScriptKind(*kind)) {
        controls_.show(ColorsLabel, true);
        controls_.show(ColorsList, true);
    }
    if (kind == PostScriptKind::Level2Raster) show({None, Lzw, Rle, Fax, Jpeg});
    if (kind == PostScriptKind::Level3Raster) show({None, Lzw, Rle, Fax, Jpeg, Zip});
    // After opening, a change of kind keeps the colour the user has chosen.
    if (opening_) colour = block_.color;
    // Comes last because it reads both psKind and the colour just set.
    applyColourRule();
}

void PostScriptSettingsRules::choosePsKind(int kind) {
    // The [PS] list is ignored while [EPS] is edited, and a number outside the list leaves the
    // kind unchanged.
    if (eps_ || !postScriptKindOf(kind)) return;
    psKind = kind;
    applyPsKindRule();
}

void PostScriptSettingsRules::applyEpsKindRule() {
    bool raster = epsKindIs(epsKind, PostScriptKind::EpsRaster);
    controls_.show(ColorsLabel, raster);
    controls_.show(ColorsList, raster);
    if (opening_) colour = block_.color;
}

void PostScriptSettingsRules::chooseEpsKind(int kind) {
    if (!eps_ || !epsKindOf(kind)) return;
    epsKind = kind;
    applyEpsKindRule();
}

void PostScriptSettingsRules::applyColourRule() {
    // The controls that depend on colour start disabled and are enabled again as the colour
    // allows; None, LZW, RLE and ZIP are not touched.
    controls_.enable(kCompressionIds[Fax], false);
    controls_.enable(kCompressionIds[Jpeg], false);
    controls_.enable(Slider, false);
    bool level2 = psKindIs(psKind, PostScriptKind::Level2Raster);
    if (level2 || psKindIs(psKind, PostScriptKind::Level3Raster)) {
        // JPEG takes 24-bit colour and 256 greys, FAX black and white.
        if (colour == RasterColor::Color24 || colour == RasterColor::Grey8) {
            controls_.enable(kCompressionIds[Jpeg], true);
        }
        if (colour == RasterColor::BlackWhite) controls_.enable(kCompressionIds[Fax], true);
        // After opening, each change of colour or kind resets the choice: with JPEG chosen under
        // Level 3 raster, going to black and white gives None, so JPEG does not stay selected
        // while its radio is disabled. Kinds other than these two leave compression alone.
        compression = opening_ ? block_.compression : level2 ? Rle : None;
    }
    // Has to follow the assignment above, which may have just selected or dropped JPEG.
    if (compression == Jpeg) controls_.enable(Slider, true);
}

void PostScriptSettingsRules::chooseColour(int index) {
    if (index < RasterColor::Color24 || index > RasterColor::BlackWhite) return;
    colour = index;
    // EPS shows no compression, so there the colour has no further effect.
    if (!eps_) applyColourRule();
}

// Choosing a radio changes only the slider; which radios are enabled depends on colour and kind,
// so applyColourRule() need not run again.
void PostScriptSettingsRules::applyJpegRule() { controls_.enable(Slider, compression == Jpeg); }

void PostScriptSettingsRules::chooseCompression(int index) {
    if (index < None || index > Zip) return;
    compression = index;
    applyJpegRule();
}

DialogOutcome PostScriptSettingsRules::ok() const {
    // Every check comes before any write: a refused OK changes nothing.
    if (range == SwitchOn) {
        int first = leadingDecimal(fromText);
        int last = leadingDecimal(toText);
        if (first < 1) return DialogOutcome::refused("The first page must be greater than 0 !");
        // As first is at least 1 here, this also refuses a last page below 1. First 5 and last 3
        // are refused, 5 and 5 accepted.
        if (last < first) {
            return DialogOutcome::refused(
                "The last page must be greater than or equal to first page!");
        }
    }
    // Other papers skip the check, since their size texts come from applyPaperRule() and are not
    // written.
    if (paper == PaperSize::Custom &&
        (leadingDecimal(widthText) < 1 || leadingDecimal(heightText) < 1)) {
        return DialogOutcome::refused("The page width and height must be greater than 0 !");
    }
    DialogOutcome outcome;
    outcome.accepted = true;
    outcome.section = section_;
    auto& e = outcome.entries;
    auto number = [](int value) { return std::to_string(value); };
    if (range == SwitchOn) {
        // The text is passed on as typed; the numbers parsed above serve the checks alone. With
        // all pages chosen, neither page entry is produced.
        e.push_back({"pageFirst", fromText});
        e.push_back({"pageEnd", toText});
    }
    e.push_back({"PageRange", number(range)});
    if (paper == PaperSize::Custom) {
        e.push_back({"PsWidth", widthText});
        e.push_back({"PsHeight", heightText});
    }
    e.push_back({"PsSize", number(paper)});
    e.push_back({"Expand", number(expand ? 1 : 0)});
    e.push_back({"Shrink", number(shrink ? 1 : 0)});
    e.push_back({"Center", number(center ? 1 : 0)});
    e.push_back({"Duplex", number(duplex ? 1 : 0)});
    // Each mode fills its own kind field, and the other keeps its initial -1, so the choice has to
    // follow eps_.
    e.push_back({"type", number(eps_ ? epsKind : psKind)});
    // A list without a choice (a stored value that is none of its entries)
    // keeps the stored value.
    e.push_back({"xdpi", xdpiIndex >= 0 ? DialogLists::kResolutions[xdpiIndex] : number(block_.xdpi)});
    e.push_back({"ydpi", ydpiIndex >= 0 ? DialogLists::kResolutions[ydpiIndex] : number(block_.ydpi)});
    e.push_back({"compression", number(compression)});
    e.push_back({"jpg_pos", number(jpgPos)});
    e.push_back({"color", number(colour)});
    return outcome;
}
