// Font location and substitution: the order of tries of PdfFont::locate.
#include "fonts/FontLocation.h"

#include <cstring>
#include <memory>

#include "content/interp/PageWorkBudget.h"
#include "document/PdfObject.h"
#include "fontfile/CffFontFile.h"
#include "fontfile/FontFileIdentify.h"
#include "fontfile/InstalledFontCache.h"
#include "fontfile/TrueTypeFontFile.h"
#include "fonts/CMap.h"
#include "fonts/FontsDiagnostics.h"
#include "fonts/PdfCidFont.h"
#include "fonts/PdfSimpleFont.h"
#include "fonts/StandardFontMetrics.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/FontDiscovery.h"
#include "foundation/Memory.h"

// The order carries the style: each family takes four slots, where bit 0 means slanted and bit 1
// means bold. standInClass sets those bits with OR, so moving an entry would silently give the
// wrong style. The spellings matter too, because standInClass compares them with strcmp against an
// alias's standard name, and standardStandIn looks up font files by them.
const char* const base14SubstituteNames[12] = {
    "Courier",     "Courier-Oblique",     "Courier-Bold",     "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Oblique",   "Helvetica-Bold",   "Helvetica-BoldOblique",
    "Times-Roman", "Times-Italic",        "Times-Bold",       "Times-BoldItalic",
};

FontLocation::FontLocation(FontLocationKind k, PdfFontType type) : kind(k), programType(type) {}

namespace {

// Opens no file and checks nothing: the PostScript name goes into the field that holds a path for
// an external file, so readers must look at the location's kind before using it.
std::unique_ptr<FontLocation> residentLocation(PdfFontType type,
                                               std::unique_ptr<ByteString> psName) {
    auto loc = std::make_unique<FontLocation>(FontLocationKind::Resident, type);
    loc->pathOrPsName = std::move(psName);
    return loc;
}

// Whether the PostScript output embeds a program of this type.
bool psEmbeds(EngineConfig* config, PdfFontType type) {
    switch (type) {
        case PdfFontType::Type1:
        case PdfFontType::Type1C:
        case PdfFontType::Type1COpenType: return config->getPSEmbedType1();
        case PdfFontType::TrueType:
        case PdfFontType::TrueTypeOpenType: return config->getPSEmbedTrueType();
        case PdfFontType::CidType0C:
        case PdfFontType::CidType0COpenType: return config->getPSEmbedCIDPostScript();
        case PdfFontType::CidType2:
        case PdfFontType::CidType2OpenType: return config->getPSEmbedCIDTrueType();
        // Types without an embedding switch here, plain CidType0 among them, count as embedded.
        default: return true;
    }
}

// The standard font of substitution class cls standing in for the font
// named name: resident for the PostScript caller, else its configured file
// (none without one).
std::unique_ptr<FontLocation> standardStandIn(EngineConfig* config, int cls, bool psCaller,
                                              const ByteString* name) {
    // cls indexes the table unchecked, so it has to be 0 to 11.
    const char* substitute = base14SubstituteNames[cls];
    std::unique_ptr<FontLocation> loc;
    if (psCaller) {
        loc = residentLocation(PdfFontType::Type1, std::make_unique<ByteString>(substitute));
    } else {
        const ByteString substituteName(substitute);
        std::unique_ptr<ByteString> path = config->locateFontFile(&substituteName);
        if (!path) return nullptr;
        // Passing false asks for an 8-bit program even when the font being replaced is CID-keyed;
        // locateStandIn then marks such a location so that glyphs are chosen through Unicode.
        loc = PdfFont::locateExternal(std::move(path), false);
        if (!loc) return nullptr;
    }
    // Reported only once a location exists, so a failed substitution leaves no misleading message.
    fontsError(ErrorKind::SyntaxWarning, "Substituting font '{0:s}' for '{1:t}'", substitute, name);
    loc->substituteIndex = cls;
    return loc;
}

}  // namespace

// Has three outcomes: true; false with *unpaid set, where the font is left as it was for a later
// try; and false with the program dropped, after which locate goes on to substitutes. *unpaid is
// only ever set to true, so the caller must start it at false.
bool PdfFont::embeddedProgramUsable(CrossRefTable* xref, PageWorkBudget* budget, bool* unpaid) {
    // Only success is remembered by this flag, which spares later calls from reading and paying
    // for the stream again.
    if (embeddedProgramChecked) return true;
    int length = 0;
    const MemArray<unsigned char> data = readEmbeddedFile(xref, &length, maxEmbeddedFileSize, budget);
    // A program the page could not pay to read is neither usable nor
    // given up: a later page reads it.
    if (!data && budget && budget->workSpent()) {
        *unpaid = true;
        return false;
    }
    // An empty stream counts as unusable, just like one that could not be read.
    bool usable = data && length > 0;
    if (usable) {
        switch (fontType) {
            case PdfFontType::TrueType:
            case PdfFontType::TrueTypeOpenType:
            case PdfFontType::CidType2:
            case PdfFontType::CidType2OpenType:
                // The parsed font is a temporary, built only to learn whether parsing succeeds and
                // destroyed at once; nothing of it is kept for drawing.
                usable = std::unique_ptr<TrueTypeFontFile>(TrueTypeFontFile::make(data.get(), length)) != nullptr;
                break;
            case PdfFontType::Type1COpenType:
            case PdfFontType::CidType0COpenType: {
                const std::unique_ptr<TrueTypeFontFile> program(TrueTypeFontFile::make(data.get(), length));
                const unsigned char* cff = nullptr;
                int cffLength = 0;
                // An OpenType wrapper must pass two tests: the outer tables parse, and the CFF
                // table found inside parses as well. The order of the operands matters, since cff
                // and cffLength are meaningful only after findCffTable succeeds.
                usable = program && program->findCffTable(&cff, &cffLength) &&
                         std::unique_ptr<CffFontFile>(CffFontFile::make(cff, cffLength)) != nullptr;
                break;
            }
            case PdfFontType::Type1C:
            case PdfFontType::CidType0C:
                usable = std::unique_ptr<CffFontFile>(CffFontFile::make(data.get(), length)) != nullptr;
                break;
            // Other types, such as plain Type 1, are not parsed here: any data that is not empty
            // is accepted.
            default:
                break;
        }
    }
    if (!usable) {
        const ByteString unnamed("(unnamed)");
        fontsError(ErrorKind::SyntaxError, "Embedded font file of '{0:t}' cannot be used",
                   baseFontName ? baseFontName.get() : &unnamed);
        dropEmbeddedProgram();
        return false;
    }
    embeddedProgramChecked = true;
    return true;
}

// Takes over path even when it returns null, so a caller that wants another try needs a fresh
// path. The program type comes from what the file holds, not from its name; null means it could
// not be identified or its kind does not fit cid.
std::unique_ptr<FontLocation> PdfFont::locateExternal(std::unique_ptr<ByteString> path,
                                                      bool cid) {
    PdfFontType type;
    // The file of a CID font is a stand-in that the output devices read
    // through the process's cache of installed fonts: it is read there once
    // and told from its bytes, rather than opened again for every font.
    FontFileType fileType = FontFileType::ReadError;
    if (cid) {
        if (const std::shared_ptr<const InstalledFont> file =
                InstalledFontCache::instance().get(path->cString())) {
            fileType = file->type();
        }
    }
    // Reached by simple fonts, and by CID fonts when the cache gave no file or no readable type.
    if (fileType == FontFileType::ReadError) fileType = identifyFontFile(path->cString());
    switch (fileType) {
        case FontFileType::Type1Pfa:
        case FontFileType::Type1Pfb: type = PdfFontType::Type1; break;
        case FontFileType::Cff8Bit: type = PdfFontType::Type1C; break;
        case FontFileType::CffCid: type = PdfFontType::CidType0C; break;
        case FontFileType::TrueType:
        case FontFileType::TrueTypeCollection:
            // A TrueType file does not say whether it serves a simple or a CID font, so the
            // caller's cid decides. CFF files do say, and keep their own type.
            type = cid ? PdfFontType::CidType2 : PdfFontType::TrueType;
            break;
        case FontFileType::OpenTypeCff8Bit: type = PdfFontType::Type1COpenType; break;
        case FontFileType::OpenTypeCffCid: type = PdfFontType::CidType0COpenType; break;
        default: return nullptr;
    }
    // Turns away CFF programs of the wrong kind: an OpenTypeCffCid file offered for a simple font
    // becomes CidType0COpenType, which does not match cid == false.
    if (isCidFontType(type) != cid) return nullptr;
    auto loc = std::make_unique<FontLocation>(FontLocationKind::ExternalFile, type);
    loc->pathOrPsName = std::move(path);
    return loc;
}

// The first step that succeeds wins, and the caller owns the result. A failed step usually falls
// through to the next, but some end the search with null: an embedded program not yet paid for,
// and an unusable file found for a CID font's collection or language.
std::unique_ptr<FontLocation> PdfFont::locate(CrossRefTable* xref, bool psCaller,
                                              PageWorkBudget* budget) {
    // 1: Type 3 fonts have no program.
    if (fontType == PdfFontType::Type3) return nullptr;
    // May be null. The embedded program can still be used then, which is why the null check comes
    // only after step 2.
    EngineConfig* config = currentEngineConfig();
    const bool cid = isCidKeyed();

    // 2: the embedded program.
    if (embeddedRef.number >= 0) {
        PdfObject ref, program;
        ref.initRef(embeddedRef.number, embeddedRef.generation);
        if (!ref.fetch(xref, &program)->isStream()) {
            // A wrong object type is only reported; the search goes on to substitutes.
            fontsError(ErrorKind::SyntaxError, "Embedded font object is wrong type");
        } else if (!psCaller || !config || psEmbeds(config, fontType)) {
            bool unpaid = false;
            if (embeddedProgramUsable(xref, budget, &unpaid)) {
                auto loc = std::make_unique<FontLocation>(FontLocationKind::Embedded, fontType);
                loc->embeddedRef = embeddedRef;
                return loc;
            }
            // Going on would let a substitute take the place of a program that a later page can
            // still read.
            if (unpaid) return nullptr;
        }
    }
    if (!config) return nullptr;

    // From here on a null simple stands for a CID-keyed font, and the later steps test it in that
    // sense.
    const PdfSimpleFont* simple = cid ? nullptr : static_cast<const PdfSimpleFont*>(this);
    // 3 and 4: PostScript output of simple fonts by name.
    if (psCaller && simple) {
        // Passthrough comes before the standard-font match, so the document's own name is emitted
        // unchanged even if it is an alias of a standard font.
        if (config->getPSFontPassthrough() && baseFontName) {
            return residentLocation(PdfFontType::Type1, baseFontName->copy());
        }
        if (simple->base14Match) {
            return residentLocation(
                PdfFontType::Type1, std::make_unique<ByteString>(simple->base14Match->standardName));
        }
    }

    // 5: a configured font file.
    if (baseFontName) {
        if (std::unique_ptr<ByteString> path = config->locateFontFile(baseFontName.get())) {
            // A configured file that cannot be used does not end the search; the following steps
            // still run.
            if (std::unique_ptr<FontLocation> loc = locateExternal(std::move(path), cid)) return loc;
        }
    }

    // 6: raster output of a standard-font alias: the standard font's file.
    if (!psCaller && simple && simple->base14Match) {
        // Tried after step 5, so a file configured for the font's own name wins over the one for
        // the standard font it matches.
        const ByteString standardName(simple->base14Match->standardName);
        if (std::unique_ptr<ByteString> path = config->locateFontFile(&standardName)) {
            if (std::unique_ptr<FontLocation> loc = locateExternal(std::move(path), false)) {
                return loc;
            }
        }
    }

    // 7: an installed system font, with its face inside a collection.
    if (baseFontName) {
        SystemFontKind kind;
        int face = 0;
        if (std::unique_ptr<ByteString> path =
                config->locateSystemFont(baseFontName.get(), &kind, &face)) {
            // Built here instead of through locateExternal, so the type follows from cid alone.
            auto loc = std::make_unique<FontLocation>(
                FontLocationKind::ExternalFile, cid ? PdfFontType::CidType2 : PdfFontType::TrueType);
            loc->pathOrPsName = std::move(path);
            loc->faceIndex = face;
            return loc;
        }
    }

    const ByteString noName("");
    // Used only in messages, which need a string even for a font without a name.
    const ByteString* name = baseFontName ? baseFontName.get() : &noName;
    // Both branches of step 8 return, so only CID-keyed fonts get past this block and the cast to
    // PdfCidFont below holds.
    if (simple) {
        // 8.1: a printer-resident font for the name.
        if (psCaller && baseFontName) {
            if (std::unique_ptr<ByteString> psName = config->getPSResidentFont(baseFontName.get())) {
                return residentLocation(PdfFontType::Type1, std::move(psName));
            }
        }
        // 8.2: a standard font stands in.
        return locateStandIn(psCaller);
    }

    // 9: CID fonts.
    const auto* cidFont = static_cast<const PdfCidFont*>(this);
    const int wmode = getWritingMode();
    const ByteString* collection = cidFont->cmapCollection();
    if (psCaller) {
        const ResidentFont16* entry =
            baseFontName ? config->getPSResidentFont16(baseFontName.get(), wmode) : nullptr;
        bool substituted = false;
        // A match on the font's own name comes first. Only the fallback by collection counts as a
        // substitution and is reported.
        if (!entry && collection) {
            entry = config->getPSResidentFontCC(collection, wmode);
            substituted = entry != nullptr;
        }
        if (entry) {
            if (substituted) {
                fontsError(ErrorKind::SyntaxWarning, "Substituting font '{0:t}' for '{1:t}'",
                           entry->psFontName.get(), name);
            }
            // The entry is borrowed from the configuration, so its name and encoding are copied
            // into the location.
            std::unique_ptr<FontLocation> loc =
                residentLocation(PdfFontType::CidType0, entry->psFontName->copy());
            loc->psEncoding = entry->encoding->copy();
            return loc;
        }
    }
    if (collection) {
        if (std::unique_ptr<ByteString> path = config->locateCCFontFile(collection)) {
            std::unique_ptr<FontLocation> loc = locateExternal(std::move(path), true);
            if (loc) {
                fontsError(ErrorKind::SyntaxWarning, "Substituting font '{0:t}' for '{1:t}'",
                           loc->pathOrPsName.get(), name);
            }
            // Returns even when loc is null: once a file is configured for the collection, the
            // steps below are not tried.
            return loc;
        }
    }

    // 9.4: a Chinese, Japanese or Korean collection: an installed font of
    // the collection's language, its glyphs chosen through each CID's
    // Unicode value.
    if (const char* language = collectionLanguage(collection)) {
        int face = 0;
        std::unique_ptr<ByteString> path = config->locateLanguageFont(language, &face);
        if (!path) return nullptr;
        std::unique_ptr<FontLocation> loc = locateExternal(std::move(path), true);
        // Only TrueType outlines are accepted here; a CffCid file, for instance, comes back as
        // CidType0C and ends the search.
        if (!loc || loc->programType != PdfFontType::CidType2) return nullptr;
        loc->faceIndex = face;
        loc->cidGlyphs = CidGlyphChoice::ByCollectionUnicode;
        fontsError(ErrorKind::SyntaxWarning, "Substituting font '{0:t}' for '{1:t}'",
                   loc->pathOrPsName.get(), name);
        return loc;
    }

    // 9.5: codes that are CIDs with a ToUnicode map (what word processors
    // write for fonts they leave out): the standard font of the font's
    // family and style, its glyphs chosen through each code's Unicode value.
    return locateStandIn(psCaller);
}

std::unique_ptr<FontLocation> PdfFont::locateStandIn(bool psCaller) {
    EngineConfig* config = currentEngineConfig();
    if (!config || fontType == PdfFontType::Type3) return nullptr;
    const ByteString noName("");
    const ByteString* name = baseFontName ? baseFontName.get() : &noName;
    if (!isCidKeyed()) return standardStandIn(config, standInClass(this), psCaller, name);
    const auto* cidFont = static_cast<const PdfCidFont*>(this);
    const CMap* cmap = cidFont->getEncodingCMap();
    if (!cidFont->codeToUnicodeByCode || !cidFont->codeToUnicode || !cmap ||
        !cmap->codesAreCids()) {
        return nullptr;
    }
    std::unique_ptr<FontLocation> loc = standardStandIn(config, standInClass(this), psCaller, name);
    if (loc) loc->cidGlyphs = CidGlyphChoice::ByToUnicode;
    return loc;
}

// Matches the whole collection name exactly. Null, or a collection not listed such as
// "Adobe-Identity", gives null, which sends locate on to step 9.5. The result is a static string
// that nobody frees.
const char* collectionLanguage(const ByteString* collection) {
    static const struct {
        const char* collection;
        const char* language;
    } languages[] = {
        {"Adobe-Japan1", "ja"}, {"Adobe-GB1", "zh-cn"}, {"Adobe-CNS1", "zh-tw"},
        {"Adobe-Korea1", "ko"}, {"Adobe-KR", "ko"},
    };
    if (!collection) return nullptr;
    for (const auto& entry : languages) {
        if (collection->compareCString(entry.collection) == 0) return entry.language;
    }
    return nullptr;
}

namespace {

// Case-sensitive, and matches anywhere in the name: "Bold" is found in "Foo-BoldItalic" but not in
// "foo-bold". A null name contains nothing.
bool nameContains(const ByteString* name, const char* word) {
    return name && std::strstr(name->cString(), word) != nullptr;
}

}  // namespace

// Gives the index into base14SubstituteNames. A name known as an alias of a standard font settles
// it; otherwise the descriptor flags choose a class and words in the name can add bold or slant.
int standInClass(const PdfFont* font) {
    const ByteString* name = font->baseFontName.get();
    // A subset tag ("ABCDEF+") is no part of the name.
    std::unique_ptr<ByteString> untagged;
    // A length over 7 leaves at least one character after the tag: "ABCDEF+Arial" becomes "Arial",
    // while a bare "ABCDEF+" stays whole.
    if (name && name->length() > 7 && name->byteAt(6) == '+') {
        bool tag = true;
        // All six characters must be capital letters, so a name that merely has a plus sign in
        // seventh place is kept as it is.
        for (int i = 0; i < 6; ++i) tag = tag && name->byteAt(i) >= 'A' && name->byteAt(i) <= 'Z';
        if (tag) {
            untagged = std::make_unique<ByteString>(name->cString() + 7, name->length() - 7);
            // name now points into untagged, which is declared outside this block so that it lives
            // until the last lookup.
            name = untagged.get();
        }
    }
    if (const Base14Alias* alias = findBase14Alias(name)) {
        for (int cls = 0; cls < standardFontSubstituteCount; ++cls) {
            // An alias whose standard name is not among the table's entries finds no index and
            // falls through to the flags.
            if (std::strcmp(base14SubstituteNames[cls], alias->standardName) == 0) return cls;
        }
    }
    int cls = substitutionClass(font->descriptorFlags);
    if (nameContains(name, "Bold") || nameContains(name, "Black") || nameContains(name, "Heavy")) {
        // OR rather than addition keeps a style already set by the flags: class 8 (Times-Roman)
        // becomes 10 (Times-Bold), while 10 stays 10. With a slant as well it becomes 11,
        // Times-BoldItalic, still within the same family.
        cls |= 2;
    }
    if (nameContains(name, "Italic") || nameContains(name, "Oblique")) cls |= 1;
    return cls;
}
