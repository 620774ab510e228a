// The font base class: type detection, the font-descriptor reader, the
// ToUnicode reader and the embedded-program reader, and the factory.
#include "fonts/PdfFont.h"

#include <algorithm>
#include <memory>
#include <string>

#include "content/interp/PaidStreamReader.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "fontfile/FontFileIdentify.h"
#include "fontfile/Type1FontFile.h"
#include "fonts/CMapTokenizer.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsDiagnostics.h"
#include "fonts/PdfCidFont.h"
#include "fonts/PdfSimpleFont.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

// The table is indexed by the numeric value of the type, so its order must follow the enumeration,
// and a new type needs both a name here and a higher bound below. Values outside the table give
// "Unknown".
const char* pdfFontTypeName(PdfFontType type) {
    static const char* const names[] = {
        "Unknown",  "Type1",     "Type1C",    "Type1COpenType",    "Type3",    "TrueType",
        "TrueTypeOpenType", "CidType0", "CidType0C", "CidType0COpenType", "CidType2",
        "CidType2OpenType"};
    const int i = static_cast<int>(type);
    return i >= 0 && i < 12 ? names[i] : "Unknown";
}

namespace fontread {

// Reads a stream with its cost charged to the page's budget; the ToUnicode and CIDToGIDMap readers
// come through here as well as font programs. Passing the limit does not discard the bytes: the
// flag is handed back and each caller decides, readCidToGidMap by refusing the data, readToUnicode
// and readEmbeddedFile by reporting it and carrying on.
MemArray<unsigned char> readStreamData(Stream* stream, int limit, int* length, bool* tooLarge,
                                       PageWorkBudget* budget) {
    PaidStreamData data =
        readPaidStream(stream, budget, PageWorkBudget::Load::FontProgramBytes, limit);
    *tooLarge = data.pastLimit;
    *length = data.length;
    // A member of a local object is not moved implicitly on return, so the move has to be written
    // out.
    return std::move(data.bytes);
}

namespace {

// The clear-text length the program's stream gives (Length1), which tells
// where the cipher of some programs of one piece starts.
void takeClearTextLength(Type1FontFile* reader, Stream* stream) {
    PdfObject length1;
    // Without a dictionary, or with an entry that is not an integer, the reader is left as it was
    // made.
    if (PdfDict* dict = stream->dict()) dict->lookup("Length1", &length1);
    if (length1.isInteger()) reader->setClearTextLength(length1.getInteger());
}

}  // namespace

// Null means that no data could be read. Running into the limit is not treated as a failure: the
// reader is built over whatever bytes came back.
std::unique_ptr<Type1FontFile> readType1Program(Stream* stream, int limit, PageWorkBudget* budget) {
    int length = 0;
    bool tooLarge = false;
    MemArray<unsigned char> data = readStreamData(stream, limit, &length, &tooLarge, budget);
    if (!data) return nullptr;
    // The buffer passes to the reader here; after release() this function has nothing left to
    // free.
    auto reader = std::make_unique<Type1FontFile>(data.release(), length, 1);
    takeClearTextLength(reader.get(), stream);
    return reader;
}

// For a program whose bytes the caller already has. The stream is consulted only for its Length1
// entry and its data are not read again.
std::unique_ptr<Type1FontFile> type1ProgramOver(const unsigned char* data, int length, Stream* stream) {
    std::unique_ptr<Type1FontFile> reader = Type1FontFile::make(data, length);
    takeClearTextLength(reader.get(), stream);
    return reader;
}

}  // namespace fontread

// Sets neutral values that hold when the font has no descriptor. The font starts out invalid, and
// it is the derived constructor that sets valid once its own reading has succeeded, as PdfCidFont
// does with the result of build.
PdfFont::PdfFont(const char* tag, ObjectRef id, std::unique_ptr<ByteString> baseName,
                 PdfFontType type, ObjectRef embedded)
    : resourceTag(std::make_unique<ByteString>(tag)),
      objectId(id),
      baseFontName(std::move(baseName)),
      fontType(type),
      descriptorFlags(fontflags::serif),
      embeddedRef(embedded),
      fontMatrix{1, 0, 0, 1, 0, 0},
      boundingBox{0, 0, 0, 0},
      missingGlyphWidth(0),
      valid(false) {}

PdfFont::~PdfFont() = default;

// The type must be known first, because it decides which class is built. A font object comes back
// even when its dictionary is unusable, so the caller has to check valid. A missing BaseFont
// leaves the name null.
std::unique_ptr<PdfFont> PdfFont::make(CrossRefTable* xref, const char* tag, ObjectRef id,
                                       PdfDict* fontDict, PageWorkBudget* budget) {
    std::unique_ptr<ByteString> name;
    PdfObject base;
    if (fontDict->lookup("BaseFont", &base)->isName()) {
        name = std::make_unique<ByteString>(base.getName());
    }
    ObjectRef embedded;
    const PdfFontType type = detectType(xref, fontDict, &embedded);
    if (isCidFontType(type)) {
        return std::make_unique<PdfCidFont>(xref, tag, id, std::move(name), type, embedded,
                                            fontDict, budget);
    }
    return std::make_unique<PdfSimpleFont>(xref, tag, id, std::move(name), type, embedded,
                                           fontDict, budget);
}

namespace {

// The type a FontFile3 stream of that Subtype gives (ISO 32000-1, Table 126);
// *mismatch is set where the declared type does not fit.
PdfFontType typeOfFontFile3(const char* subtype, PdfFontType before, bool cid, bool* mismatch) {
    using T = PdfFontType;
    // Every subtype but OpenType has declared types that it fits; for the rest the mismatch is
    // noted and cid alone picks the CID or the simple variant. With CidType0 declared,
    // CIDFontType0C gives CidType0C without complaint, while Type1C gives the same type but sets
    // the mismatch.
    const std::string s(subtype);
    if (s == "Type1") {
        if (before == T::Type1) return T::Type1;
        *mismatch = true;
        return cid ? T::CidType0 : T::Type1;
    }
    if (s == "Type1C") {
        if (before == T::Type1 || before == T::Type1C) return T::Type1C;
        *mismatch = true;
        return cid ? T::CidType0C : T::Type1C;
    }
    if (s == "TrueType") {
        if (before == T::TrueType) return T::TrueType;
        *mismatch = true;
        return cid ? T::CidType2 : T::TrueType;
    }
    if (s == "CIDFontType0C") {
        if (before == T::CidType0) return T::CidType0C;
        *mismatch = true;
        return cid ? T::CidType0C : T::Type1C;
    }
    // "OpenType"
    switch (before) {
        // OpenType does not tell the kind of font by itself, so the declared type is carried over
        // to its OpenType form. Any subtype not handled above also ends up here, which is why the
        // caller first checks it with isKnownFontFile3Subtype.
        case T::TrueType: return T::TrueTypeOpenType;
        case T::Type1: return T::Type1COpenType;
        case T::CidType0: return T::CidType0COpenType;
        case T::CidType2: return T::CidType2OpenType;
        default: *mismatch = true; return before;
    }
}

// This list has to agree with the subtypes that typeOfFontFile3 handles.
bool isKnownFontFile3Subtype(const char* s) {
    for (const char* known : {"Type1", "Type1C", "TrueType", "CIDFontType0C", "OpenType"}) {
        if (std::string(s) == known) return true;
    }
    return false;
}

}  // namespace

// Works from the weakest evidence to the strongest: the declared subtype, the descendant font, the
// descriptor entry that holds the program, and finally the program's own bytes, each able to
// override what came before. A font declared TrueType whose program turns out to be a Type 1 file
// is returned as Type1. *embeddedRef is set along the way, and its number stays -1 when no program
// is referenced.
PdfFontType PdfFont::detectType(CrossRefTable* xref, PdfDict* fontDict, ObjectRef* embeddedRef) {
    using T = PdfFontType;
    *embeddedRef = {-1, -1};
    T type = T::Unknown;
    bool cid = false;

    // Step 1: the declared type.
    PdfObject subtype;
    fontDict->lookup("Subtype", &subtype);
    if (subtype.isName("Type1") || subtype.isName("MMType1")) {
        type = T::Type1;
    } else if (subtype.isName("Type1C")) {
        type = T::Type1C;
    } else if (subtype.isName("Type3")) {
        type = T::Type3;
    } else if (subtype.isName("TrueType")) {
        type = T::TrueType;
    } else if (subtype.isName("Type0")) {
        // The type itself stays Unknown until the descendant's subtype, or later the program,
        // settles it.
        cid = true;
    } else {
        fontsError(ErrorKind::SyntaxWarning, "Unknown font type: '{0:s}'",
                   subtype.isName() ? subtype.getName() : "???");
    }

    // Step 2: the descendant font.
    PdfDict* descriptorOwner = fontDict;
    // These objects are declared outside the branches because descriptorOwner may point into
    // descendant and is still used in step 3.
    PdfObject descendants, descendant;
    fontDict->lookup("DescendantFonts", &descendants);
    if (descendants.isArray()) {
        if (descendants.getArray()->getLength() == 0) {
            fontsError(ErrorKind::SyntaxWarning, "Empty DescendantFonts array in font");
        } else if (descendants.getArray()->get(0, &descendant)->isDict()) {
            // The descendant's descriptor is used even for a font not declared as Type0; only the
            // subtype of the descendant is then ignored.
            if (!cid) fontsError(ErrorKind::SyntaxWarning, "Non-CID font with DescendantFonts array");
            descriptorOwner = descendant.getDict();
            if (cid) {
                PdfObject sub;
                descriptorOwner->lookup("Subtype", &sub);
                if (sub.isName("CIDFontType0")) {
                    type = T::CidType0;
                } else if (sub.isName("CIDFontType2")) {
                    type = T::CidType2;
                }
            }
        }
    }

    // Step 3: the descriptor's program entries.
    bool mismatch = false;
    PdfObject descriptor;
    if (descriptorOwner->lookup("FontDescriptor", &descriptor)->isDict()) {
        PdfDict* d = descriptor.getDict();
        PdfObject file;
        // The raw lookup leaves the reference unresolved, since its object number is what has to
        // be recorded. The first of the three entries that is a reference wins, and a value that
        // is not a reference is passed over.
        if (d->lookupRaw("FontFile", &file)->isRef()) {
            *embeddedRef = file.getRef();
            if (type != T::Type1) mismatch = true;
        } else if (d->lookupRaw("FontFile2", &file)->isRef()) {
            *embeddedRef = file.getRef();
            if (cid) {
                // Under a Type0 font this entry settles the type as CidType2 without noting a
                // mismatch, even if the descendant was declared CIDFontType0.
                type = T::CidType2;
            } else if (type != T::TrueType) {
                mismatch = true;
            }
        } else if (d->lookupRaw("FontFile3", &file)->isRef()) {
            *embeddedRef = file.getRef();
            PdfObject program;
            if (file.fetch(xref, &program)->isStream()) {
                PdfObject sub;
                PdfDict* sd = program.getStream()->dict();
                if (sd) sd->lookup("Subtype", &sub);
                if (sub.isName() && isKnownFontFile3Subtype(sub.getName())) {
                    type = typeOfFontFile3(sub.getName(), type, cid, &mismatch);
                } else {
                    // The declared type is kept, and since the reference has been recorded, step 4
                    // can still identify the program from its data.
                    fontsError(ErrorKind::SyntaxError, "Unknown font type '{0:s}'",
                               sub.isName() ? sub.getName() : "???");
                }
            }
        }
    }

    // Step 4: identification of the program's data.
    bool haveDataType = false;
    T dataType = T::Unknown;
    if (embeddedRef->number >= 0) {
        PdfObject program;
        PdfObject ref;
        ref.initRef(embeddedRef->number, embeddedRef->generation);
        if (ref.fetch(xref, &program)->isStream()) {
            Stream* stream = program.getStream();
            stream->reset();
            FontFileType fileType;
            // The guard closes the stream when this block is left, whichever case the switch
            // takes, to match the reset above.
            ScopeGuard closeStream([&] { stream->close(); });
            fileType = identifyFontStream(streamCharSource, stream);
            haveDataType = true;
            switch (fileType) {
                case FontFileType::Type1Pfa:
                // A Type 1 program under a CID font stays a CID font: its
                // glyphs are chosen by CID as glyph number.
                case FontFileType::Type1Pfb: dataType = cid ? T::CidType0 : T::Type1; break;
                case FontFileType::Cff8Bit: dataType = cid ? T::CidType0C : T::Type1C; break;
                // A CFF program keyed by CID gives a CID type whatever the dictionary declared;
                // the 8-bit kind above depends on cid instead.
                case FontFileType::CffCid: dataType = T::CidType0C; break;
                case FontFileType::TrueType:
                case FontFileType::TrueTypeCollection: dataType = cid ? T::CidType2 : T::TrueType; break;
                case FontFileType::OpenTypeCff8Bit:
                    dataType = cid ? T::CidType0COpenType : T::Type1COpenType;
                    break;
                case FontFileType::OpenTypeCffCid: dataType = T::CidType0COpenType; break;
                default:
                    // An unrecognised program is reported but does not clear the type found in the
                    // earlier steps.
                    haveDataType = false;
                    fontsError(ErrorKind::SyntaxError, "Embedded font file may be invalid");
                    break;
            }
        }
    }

    // Step 5: the data win over the declaration.
    if (haveDataType && dataType != type) {
        // Step 4 never produces TrueTypeOpenType or CidType2OpenType, so those two, set in step 3,
        // last only when the data could not be identified. A recognised TrueType program turns
        // CidType2OpenType into CidType2 here and counts as a mismatch.
        type = dataType;
        mismatch = true;
    }
    if (mismatch) fontsError(ErrorKind::SyntaxWarning, "Mismatch between font type and embedded font file");
    return type;
}

// The dictionary is the one that holds the FontDescriptor, which for a CID font is the descendant
// and not the Type 0 font itself. Entries that are missing or of the wrong kind leave the defaults
// standing.
void PdfFont::readDescriptor(CrossRefTable*, PdfDict* dict) {
    descriptorFlags = fontflags::serif;
    missingGlyphWidth = 0;
    PdfObject descriptor;
    if (!dict->lookup("FontDescriptor", &descriptor)->isDict()) return;
    PdfDict* d = descriptor.getDict();
    PdfObject value;
    // The entry replaces the default as a whole, so the serif flag survives only if the value
    // includes it.
    if (d->lookup("Flags", &value)->isInteger()) descriptorFlags = value.getInteger();
    if (d->lookup("FontName", &value)->isName()) {
        embeddedName = std::make_unique<ByteString>(value.getName());
    }
    // Stored as written, so 500 stays 500, whereas the box below is scaled: [-100 -200 1000 900]
    // becomes -0.1, -0.2, 1.0, 0.9. Code that uses this width has to allow for the difference.
    if (d->lookup("MissingWidth", &value)->isNumber()) missingGlyphWidth = value.getNumber();
    if (d->lookup("FontBBox", &value)->isArray()) {
        PdfArray* box = value.getArray();
        // A short array or an element that is not a number leaves the corresponding sides at their
        // earlier values.
        for (int i = 0; i < 4 && i < box->getLength(); ++i) {
            PdfObject element;
            if (box->get(i, &element)->isNumber()) boundingBox[i] = element.getNumber() * 0.001;
        }
    }
}

// Has two ways of giving its result. With an existing map the stream's entries are merged into it
// and null is returned, so null is no sign of failure there; without one the parsed map is
// returned, and null can mean simply that the entry is not a stream.
RefPtr<CodeToUnicodeMap> PdfFont::readToUnicode(PdfDict* dict, int codeWidthBits,
                                                CodeToUnicodeMap* existing) {
    PdfObject stream;
    if (!dict->lookup("ToUnicode", &stream)->isStream()) return nullptr;
    int length = 0;
    bool tooLarge = false;
    MemArray<unsigned char> data = fontread::readStreamData(stream.getStream(), maxToUnicodeSize,
                                                            &length, &tooLarge, loadBudget);
    // Excess size is only reported here: the bytes that were read still go to the parser.
    if (tooLarge) fontsError(ErrorKind::SyntaxError, "ToUnicode CMap is too large");
    auto text = std::make_unique<ByteString>(reinterpret_cast<const char*>(data.get()), length);
    // The text has been made from the bytes, so they are released before parsing starts.
    data.reset();
    if (existing) {
        existing->mergeToUnicodeCMap(text.get(), codeWidthBits);
        return nullptr;
    }
    return CodeToUnicodeMap::parseToUnicodeCMap(text.get(), codeWidthBits);
}

MemArray<unsigned char> PdfFont::readEmbeddedFile(CrossRefTable* xref, int* length, int limit,
                                                  PageWorkBudget* budget, bool* tooLargeOut) {
    PdfObject ref, program;
    ref.initRef(embeddedRef.number, embeddedRef.generation);
    if (embeddedRef.number < 0 || !ref.fetch(xref, &program)->isStream()) {
        fontsError(ErrorKind::SyntaxError, "Embedded font file is not a stream");
        // Marks the font as having no embedded program, so a later call fails at once without
        // fetching the object again. On this path neither *length nor *tooLargeOut is written, so
        // callers must set them beforehand.
        embeddedRef.number = -1;
        return nullptr;
    }
    bool tooLarge = false;
    MemArray<unsigned char> data =
        fontread::readStreamData(program.getStream(), limit, length, &tooLarge, budget);
    if (tooLarge) fontsError(ErrorKind::SyntaxError, "Embedded font file is too large");
    // The flag is optional, and the data are returned even when it is set; a caller that must not
    // use a program cut short has to pass the pointer and check it.
    if (tooLargeOut) *tooLargeOut = tooLarge;
    return data;
}
