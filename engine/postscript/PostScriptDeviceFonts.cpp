// PostScriptDevice: the font resources of the document set-up. Each font
// dictionary the pages use gets its program written once (copied,
// converted from CFF or TrueType, or built as a Type 3 font) and a page
// font "F<num>_<gen>" that the text output selects with "Tf". A font
// without a usable program is shown through a resident font: a standard
// substitute is stretched so that its "m" has the replaced font's width.
//
// Every program is built in memory first and written only when it is
// whole: a damaged program must not leave an open resource (or an eexec
// section that swallows the rest of the file) behind. A font whose
// embedded program cannot be written is then shown as a font without one
// is, through what the font lookup finds it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "content/interp/ContentInterpreter.h"
#include "content/interp/ResourceScope.h"
#include "content/state/GraphicsState.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "fontfile/CffFontFile.h"
#include "fontfile/TrueTypeFontFile.h"
#include "fontfile/Type1FontFile.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontDict.h"
#include "fonts/FontLocation.h"
#include "fonts/PdfCidFont.h"
#include "fonts/PdfSimpleFont.h"
#include "fonts/StandardFontMetrics.h"
#include "fonts/UnicodeOutputMap.h"
#include "foundation/EngineConfig.h"
#include "foundation/BuiltinGlyphNames.h"
#include "foundation/EngineError.h"
#include "foundation/FontDiscovery.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringHash.h"
#include "postscript/PostScriptDevice.h"

namespace {

// The font's CID-to-GID map as the font-file writers take it (an int
// array), or null with a count of 0 when it has none.
MemArray<int> copyCidToGidMap(const PdfCidFont* cid, int* count) {
    *count = 0;
    if (!cid->cidToGidMap || cid->cidToGidMapLength <= 0) return nullptr;
    *count = cid->cidToGidMapLength;
    MemArray<int> map(static_cast<int*>(memAllocArray(*count, sizeof(int))));
    for (int i = 0; i < *count; ++i) map[i] = static_cast<int>(cid->cidToGidMap[i] & 0xffff);
    return map;
}

// Width of "m" of each standard substitute, in text space (thousandths of
// the font size / 1000), in the order of the substitution classes.
const double kStandardSubstituteWidths[14] = {
    0.6, 0.6, 0.6, 0.6, 0.833, 0.833, 0.889, 0.889, 0.788, 0.722, 0.833, 0.778, 0, 0,
};

// Type 3 fonts whose glyphs show Type 3 fonts are written inside each
// other at most this deep.
constexpr int kMaxType3Nesting = 8;

// The largest font file read from disk.
constexpr long kMaxExternalFontFile = 1L << 27;

// Most entries of a CID-to-glyph map built from a Unicode map.
constexpr int kMaxCidMapEntries = 1 << 16;

void appendToByteString(void* stream, const char* data, int length) {
    if (length > 0) static_cast<ByteString*>(stream)->appendBytes(data, length);
}

void appendToString(void* stream, const char* data, int length) {
    if (length > 0) static_cast<std::string*>(stream)->append(data, static_cast<size_t>(length));
}

// A whole file, or null when it cannot be read or is too large.
std::unique_ptr<ByteString> readWholeFile(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    auto data = std::make_unique<ByteString>();
    char buffer[8192];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (data->length() + static_cast<long>(n) > kMaxExternalFontFile) {
            ok = false;
            break;
        }
        data->appendBytes(buffer, static_cast<int>(n));
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (!ok) return nullptr;
    return data;
}

void appendHexLines(ByteString* out, const unsigned char* data, long length) {
    static const char digits[] = "0123456789abcdef";
    for (long i = 0; i < length; ++i) {
        out->appendChar(digits[data[i] >> 4]);
        out->appendChar(digits[data[i] & 15]);
        if (i % 32 == 31) out->appendChar('\n');
    }
    if (length % 32 != 0) out->appendChar('\n');
}

// The clear-text, encrypted and trailing parts of a PFB file (segments of
// type 1, 2 and again 1, in order, up to the end segment). False when a
// segment runs past the end of the data or no encrypted part is found.
bool splitPfb(const unsigned char* data, long length, ByteString* clear, ByteString* encrypted,
              ByteString* trailer) {
    long pos = 0;
    while (pos + 2 <= length) {
        if (data[pos] != 0x80) return false;
        const int type = data[pos + 1];
        if (type == 3) break;
        if (pos + 6 > length) return false;
        const uint32_t size = static_cast<uint32_t>(data[pos + 2]) |
                              (static_cast<uint32_t>(data[pos + 3]) << 8) |
                              (static_cast<uint32_t>(data[pos + 4]) << 16) |
                              (static_cast<uint32_t>(data[pos + 5]) << 24);
        pos += 6;
        if (size > static_cast<uint64_t>(length - pos)) return false;
        const char* bytes = reinterpret_cast<const char*>(data + pos);
        if (type == 1) {
            (encrypted->length() > 0 ? trailer : clear)->appendBytes(bytes, static_cast<int>(size));
        } else if (type == 2) {
            encrypted->appendBytes(bytes, static_cast<int>(size));
        } else {
            return false;
        }
        pos += size;
    }
    return encrypted->length() > 0;
}

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    if (c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// Whether the eexec-encrypted part (binary, or hexadecimal when hex) ends
// its own section: decrypted (Type 1 font format, 7.2: r = 55665,
// c1 = 52845, c2 = 22719) it must contain "closefile", or the PostScript
// interpreter would read the rest of the output file as font data.
bool eexecSectionComplete(const unsigned char* data, long length, bool hex) {
    uint16_t r = 55665;
    const char* target = "closefile";
    int matched = 0;
    long i = 0;
    while (i < length) {
        int cipher;
        if (hex) {
            while (i < length && !isHexDigit(data[i])) ++i;
            if (i + 1 >= length) break;
            if (!isHexDigit(data[i + 1])) {
                ++i;
                continue;
            }
            cipher = hexValue(data[i]) * 16 + hexValue(data[i + 1]);
            i += 2;
        } else {
            cipher = data[i++];
        }
        const int plain = cipher ^ (r >> 8);
        r = static_cast<uint16_t>((cipher + r) * 52845u + 22719u);
        if (plain == target[matched]) {
            if (++matched == 9) return true;
        } else {
            matched = plain == target[0] ? 1 : 0;
        }
    }
    return false;
}

// The clear text with its "/FontName /..." entry renamed to psName, so
// that the program defines itself under the name the page font looks for
// (the descriptor's name may differ from the program's, and a filtered
// name always does when the original needed escapes).
void appendRenamedClearText(ByteString* out, const char* clear, int length,
                            const ByteString* psName) {
    const char* key = "/FontName";
    const int keyLength = 9;
    for (int i = 0; i + keyLength <= length; ++i) {
        if (std::memcmp(clear + i, key, keyLength) != 0) continue;
        int j = i + keyLength;
        while (j < length && (clear[j] == ' ' || clear[j] == '\t' || clear[j] == '\r' ||
                              clear[j] == '\n')) {
            ++j;
        }
        if (j >= length || clear[j] != '/') break;
        int end = j + 1;
        while (end < length && !std::strchr(" \t\r\n/[]{}()<>%", clear[end])) ++end;
        out->appendBytes(clear, j + 1);
        out->appendString(*psName);
        out->appendBytes(clear + end, length - end);
        return;
    }
    out->appendBytes(clear, length);
}

bool containsText(const ByteString& text, const char* what) {
    const int n = static_cast<int>(std::strlen(what));
    for (int i = 0; i + n <= text.length(); ++i) {
        if (std::memcmp(text.cString() + i, what, n) == 0) return true;
    }
    return false;
}

// Whether a Type 1 program, as it would be written, runs in a PostScript
// interpreter (see Type1FontFile::readsCleanly).
bool type1ProgramReadsCleanly(const ByteString& program) {
    return Type1FontFile::make(reinterpret_cast<const unsigned char*>(program.cString()),
                               program.length())
        ->readsCleanly();
}

// The zeros and "cleartomark" that end a Type 1 program, followed by what
// the program's own trailer has after its "cleartomark": many fonts end
// with "{restore}if", which takes the flag their clear text left on the
// stack ("{save true}{false}ifelse"). Embedded copies often lose that
// trailer; it is put back, or the flag would stay on the operand stack
// (and break a form resource defined after it).
void appendType1Trailer(ByteString* program, const ByteString& clear, const ByteString& trailer) {
    for (int i = 0; i < 8; ++i) {
        program->appendCString("0000000000000000000000000000000000000000000000000000000000000000\n");
    }
    program->appendCString("cleartomark");
    const char* text = trailer.cString();
    const int length = trailer.length();
    for (int i = 0; i + 11 <= length; ++i) {
        if (std::memcmp(text + i, "cleartomark", 11) == 0) {
            program->appendBytes(text + i + 11, length - i - 11);
            break;
        }
    }
    if (containsText(clear, "{save true}{false}ifelse") && !containsText(trailer, "restore")) {
        program->appendCString("{restore}if");
    }
    if (program->byteAt(program->length() - 1) != '\n') program->appendChar('\n');
}

// A font program with no line that a document manager would read as a DSC
// comment or a new job: a font's own "%%EOF", "%%Page:" or "%!" line would
// end the document or start a page for a spooler that reads the structure.
// Outside strings such a line is a comment, and a blank after its first
// "%" changes nothing for the interpreter. Inside a string literal the
// line end before it becomes the escape "\n" (the same character in the
// string), or, after a backslash (a continuation, no character at all),
// disappears with that backslash; either way the "%" no longer starts a
// line. The text goes to write(bytes, count) in runs, as it stands between
// the changes: a program of megabytes is not copied to be written.
template <typename Write>
void writeWithoutDscLines(const char* text, size_t length, Write write) {
    int depth = 0;         // open parentheses of a string literal
    bool escape = false;   // the previous byte was a backslash in a string
    bool comment = false;  // inside a comment, up to the line end
    bool lineStart = true;
    size_t run = 0;        // the first byte not written yet
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool eol = c == '\n' || c == '\r';
        if (eol && depth > 0) {
            const size_t next = (c == '\r' && i + 1 < length && text[i + 1] == '\n') ? i + 2 : i + 1;
            if (next + 1 < length && text[next] == '%' &&
                (text[next + 1] == '%' || text[next + 1] == '!')) {
                if (escape) {
                    write(text + run, i - 1 - run);  // without the continuation's backslash
                    escape = false;
                } else {
                    write(text + run, i - run);
                    write("\\n", 2);
                }
                run = next;
                i = next - 1;
                lineStart = false;
                continue;
            }
        }
        if (lineStart && depth == 0 && c == '%' && i + 1 < length &&
            (text[i + 1] == '%' || text[i + 1] == '!')) {
            write(text + run, i - run);
            write("% ", 2);
            run = i + 1;
            comment = true;
            lineStart = false;
            continue;
        }
        lineStart = eol;
        if (eol) {
            comment = false;
            escape = false;
            continue;
        }
        if (comment) continue;
        if (depth > 0) {
            if (escape) {
                escape = false;
            } else if (c == '\\') {
                escape = true;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
        } else if (c == '(') {
            depth = 1;
        } else if (c == '%') {
            comment = true;
        }
    }
    write(text + run, length - run);
}

}  // namespace

// ---- Font programs ----

MemArray<unsigned char> PostScriptDevice::readFontProgram(PdfFont* font, int* length) {
    // Each chunk is paid for before it is decoded, and the whole program
    // before a reader parses and converts it.
    MemArray<unsigned char> data =
        font->readEmbeddedFile(crossRefTable, length, PdfFont::maxEmbeddedFileSize, workBudget);
    if (data && !PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::FontProgramBytes, *length)) {
        *length = 0;
        return nullptr;
    }
    return data;
}

// ---- The resource walk's font step ----

void PostScriptDevice::walkFontResources(PdfDict* resources, const NearerEntry* nearer,
                                         FontSetCache* pageFonts) {
    PdfObject raw;
    resources->lookupRaw("Font", &raw);
    PdfObject fonts;
    ObjectRef fontsRef{-1, -1};
    if (raw.isRef()) {
        fontsRef = raw.getRef();
        raw.fetch(crossRefTable, &fonts);
    } else {
        fonts = std::move(raw);
    }
    if (!fonts.isDict()) return;
    // The same identities as the content interpreter gives these fonts, so
    // that "Tf" finds the page font defined here.
    const ObjectRef* ref = fontsRef.number >= 0 ? &fontsRef : nullptr;
    const std::shared_ptr<FontDict> fontDict =
        pageFonts ? pageFonts->fontSet(crossRefTable, ref, fonts.getDict(), workBudget)
                  : std::make_shared<FontDict>(crossRefTable, ref, fonts.getDict(), workBudget);
    for (int i = 0; i < fontDict->getFontCount(); ++i) {
        PdfFont* font = fontDict->getFont(i);
        if (!font || (nearer && (*nearer)("Font", font->resourceTag->cString()))) continue;
        prepareFont(font, resources);
    }
}

// ---- Names ----

std::unique_ptr<ByteString> PostScriptDevice::makeFontName(PdfFont* font, ObjectRef ref) {
    const ByteString* sources[2] = {font->embeddedName.get(), font->baseFontName.get()};
    for (const ByteString* source : sources) {
        if (!source) continue;
        std::unique_ptr<ByteString> candidate = filterName(source);
        if (!knownFontNames->lookup(candidate.get())) {
            knownFontNames->add(candidate->copy().release(), reinterpret_cast<void*>(1));
            return candidate;
        }
    }
    std::unique_ptr<ByteString> name(ByteString::format("FF{0:d}_{1:d}", ref.number, ref.generation));
    const ByteString* suffix =
        font->embeddedName ? font->embeddedName.get() : font->baseFontName.get();
    if (suffix) {
        const std::unique_ptr<ByteString> filtered = filterName(suffix);
        name->appendChar('_');
        name->appendString(*filtered);
    }
    knownFontNames->add(name->copy().release(), reinterpret_cast<void*>(1));
    return name;
}

// A new name for a Type 1 font that has none of its own, left out of
// knownFontNames: the Type 1 writers claim the name themselves and write
// nothing for a name already claimed.
std::unique_ptr<ByteString> PostScriptDevice::unclaimedFontName(PdfFont* font) {
    std::unique_ptr<ByteString> name = makeFontName(font, font->objectId);
    knownFontNames->remove(name.get());
    return name;
}

// ---- Entry point ----

void PostScriptDevice::prepareFont(PdfFont* font, PdfDict* resources) {
    if (!fontRefs.insert({font->objectId.number, font->objectId.generation}).second) return;
    // Reading the font's program is paid for before it is decoded (locate's
    // check of it and the embedding's read); a font whose program the
    // set-up could not pay for is written without it, and a page that
    // shows it stops there (drawWholeString).
    const bool stoppedBefore = workBudget && workBudget->stopped();
    ScopeGuard noteCut([&] {
        if (procedureCut(workBudget, stoppedBefore)) {
            cutFonts.insert({font->objectId.number, font->objectId.generation});
        }
    });

    if (font->fontType == PdfFontType::Type3) {
        std::unique_ptr<ByteString> psName = ByteString::format(
            "T3_{0:d}_{1:d}", font->objectId.number, font->objectId.generation);
        embedType3Font(font, psName.get(), resources);
        definePageFont(font, psName.get(), 1.0, false);
        return;
    }

    const bool hadProgram = font->embeddedRef.number >= 0;
    std::unique_ptr<FontLocation> location(font->locate(crossRefTable, true, workBudget));
    LocatedFont located = setUpLocatedFont(font, location.get());
    // A program the set-up could not pay for is neither given up nor stood
    // in for: the font is cut, and a page that shows it stops there.
    if (procedureCut(workBudget, stoppedBefore)) return;
    if (located.failed && location->kind == FontLocationKind::Embedded) {
        // An embedded program that cannot be written: the font is shown as
        // a font without one is, by what the lookup finds it then.
        font->dropEmbeddedProgram();
        location = font->locate(crossRefTable, true, workBudget);
        located = setUpLocatedFont(font, location.get());
    }
    if (located.failed) {
        // A font file that cannot be written either: the standard font
        // that stands in when nothing else can.
        location = font->locateStandIn(true);
        located = setUpLocatedFont(font, location.get());
    }
    if (hadProgram && font->embeddedRef.number < 0) {
        // An embedded program that is not in the output (one the lookup
        // found unusable, or one that could not be written) is told, with
        // what prints in its place.
        std::string standIn;
        if (located.psName && located.psName->length() > 0 && location && location->pathOrPsName) {
            const char* name = location->pathOrPsName->cString();
            if (location->kind == FontLocationKind::ExternalFile) {
                const char* slash = std::strrchr(name, '/');
                if (slash) name = slash + 1;
            }
            standIn = name;
        }
        recordSubstitutedProgram(font, standIn);
    }

    if (!located.psName) {
        // No program and no resident font.
        if (font->isCidKeyed()) {
            const auto* cid = static_cast<const PdfCidFont*>(font);
            engineError(ErrorKind::SyntaxError, -1,
                        "Couldn't find a font to substitute for '{0:s}' ('{1:s}' character "
                        "collection)",
                        font->baseFontName ? font->baseFontName->cString() : "(unnamed)",
                        cid->collectionName ? cid->collectionName->cString() : "(unknown)");
            cidFontEncodings.try_emplace(refKey(font->objectId), nullptr);
        } else {
            engineError(ErrorKind::SyntaxError, -1, "Couldn't find a font to substitute for '{0:s}'",
                        font->baseFontName ? font->baseFontName->cString() : "(unnamed)");
        }
        return;
    }
    if (located.psName->length() == 0) return;
    definePageFont(font, located.psName.get(), located.widthScale, located.substituted);
}

PostScriptDevice::LocatedFont PostScriptDevice::setUpLocatedFont(PdfFont* font, const FontLocation* location) {
    LocatedFont located;
    if (!location) return located;
    programFailed = false;
    const PdfFontType type = location->programType;
    std::unique_ptr<ByteString> name;
    switch (location->kind) {
    case FontLocationKind::Embedded:
        switch (type) {
        case PdfFontType::Type1:
            name = font->embeddedName ? filterName(font->embeddedName.get()) : unclaimedFontName(font);
            embedType1Font(location->embeddedRef, &name, font);
            break;
        case PdfFontType::Type1C:
        case PdfFontType::Type1COpenType:
        case PdfFontType::CidType0C:
        case PdfFontType::CidType0COpenType:
            name = makeFontName(font, location->embeddedRef);
            embedCffFont(font, location->embeddedRef, &name, type);
            break;
        case PdfFontType::TrueType:
        case PdfFontType::TrueTypeOpenType:
            name = makeFontName(font, font->objectId);
            embedTrueTypeFont(font, location->embeddedRef, nullptr, &name);
            break;
        case PdfFontType::CidType2:
        case PdfFontType::CidType2OpenType:
            name = makeFontName(font, font->objectId);
            embedCidTrueTypeFont(font, &name, true);
            break;
        case PdfFontType::CidType0:
            name = makeFontName(font, font->objectId);
            embedCidType1Font(font, location->embeddedRef, &name);
            break;
        default:
            break;
        }
        break;
    case FontLocationKind::ExternalFile:
        switch (type) {
        case PdfFontType::Type1:
            name = font->baseFontName ? filterName(font->baseFontName.get()) : unclaimedFontName(font);
            embedExternalType1Font(location->pathOrPsName.get(), &name);
            break;
        case PdfFontType::TrueType:
        case PdfFontType::TrueTypeOpenType:
            name = makeFontName(font, font->objectId);
            embedTrueTypeFont(font, ObjectRef{-1, -1}, location->pathOrPsName.get(), &name);
            break;
        case PdfFontType::CidType2:
        case PdfFontType::CidType2OpenType:
            name = makeFontName(font, font->objectId);
            if (!embedStandInSubset(font, &name)) {
                embedExternalCidTrueTypeFont(font, location->pathOrPsName.get(), &name, true,
                                             location->cidGlyphs);
            }
            break;
        default:
            break;
        }
        break;
    case FontLocationKind::Resident:
        if (font->isCidKeyed() && location->cidGlyphs == CidGlyphChoice::ByToUnicode &&
            location->pathOrPsName) {
            name = makeFontName(font, font->objectId);
            writeStandInCidFont(font, location->pathOrPsName.get(), &name);
            break;
        }
        if (location->pathOrPsName) name = filterName(location->pathOrPsName.get());
        if (name && location->substituteIndex >= 0 && location->substituteIndex < 12 &&
            !font->isCidKeyed()) {
            // A standard font standing in is stretched so that its "m" has
            // the width of the replaced font's.
            located.substituted = true;
            const auto* simple = static_cast<const PdfSimpleFont*>(font);
            double w1 = 0;
            for (int code = 0; code < 256; ++code) {
                if (simple->glyphNames[code] && std::strcmp(simple->glyphNames[code], "m") == 0) {
                    w1 = simple->advanceWidths[code];
                    break;
                }
            }
            const double w2 = kStandardSubstituteWidths[location->substituteIndex];
            located.widthScale = w2 > 0 ? w1 / w2 : 1.0;
            if (!(located.widthScale >= 0.1)) located.widthScale = 1.0;
        }
        if (name && font->isCidKeyed()) {
            std::unique_ptr<ByteString> encoding;
            if (location->psEncoding) {
                if (UnicodeOutputMap* map =
                        currentEngineConfig()->getUnicodeMap(location->psEncoding.get())) {
                    map->release();
                    encoding = location->psEncoding->copy();
                } else {
                    engineError(ErrorKind::SyntaxError, -1,
                                "Couldn't find Unicode map for 16-bit font encoding '{0:t}'",
                                location->psEncoding.get());
                }
            }
            cidFontEncodings.try_emplace(refKey(font->objectId), std::move(encoding));
        }
        break;
    }
    located.failed = programFailed;
    located.psName = std::move(name);
    return located;
}

void PostScriptDevice::definePageFont(PdfFont* font, const ByteString* psName, double widthScale,
                                      bool substituted) {
    const int num = font->objectId.number, gen = font->objectId.generation;
    if (font->isCidKeyed()) {
        // A font written here shows vertical text with its horizontal
        // origins, each glyph placed by the PDF font's own vertical metrics
        // (see drawWholeString); a printer's resident font keeps its mode.
        bool resident = false;
        cidFontEncoding(font->objectId, &resident);
        writeFormatted(isLevel3() ? "/F{0:d}_{1:d} /{2:t} {3:d} pdfMakeFont16L3\n"
                                  : "/F{0:d}_{1:d} /{2:t} {3:d} pdfMakeFont16\n",
                       num, gen, psName, resident ? font->getWritingMode() : 0);
        return;
    }
    const auto* simple = static_cast<const PdfSimpleFont*>(font);
    writeFormatted("/F{0:d}_{1:d} /{2:t} {3:.6g} {4:.6g}\n", num, gen, psName, widthScale, 1.0);
    const bool codeNames = font->fontType == PdfFontType::TrueType && !substituted &&
                           !simple->encodingExplicit;
    for (int line = 0; line < 32; ++line) {
        writeText(line == 0 ? "[ " : "  ");
        for (int k = 0; k < 8; ++k) {
            const int code = line * 8 + k;
            writeChar('/');
            if (codeNames) {
                writeFormatted("c{0:02x}", code);
            } else {
                const char* name = simple->glyphNames[code];
                if (!name) name = ".notdef";
                writeName(name);
                if (!*name) writeChar(' ');
            }
        }
        writeText(line == 31 ? "]\n" : "\n");
    }
    writeText("pdfMakeFont\n");
}

void PostScriptDevice::programNotWritten(std::unique_ptr<ByteString>* psName) {
    psName->reset();
    programFailed = true;
}

void PostScriptDevice::recordSubstitutedProgram(PdfFont* font, const std::string& standIn) {
    // The user is told which font prints otherwise than the PDF shows it:
    // its name (bytes a terminal or a log line would act on are replaced,
    // and a long one is cut) and the first page that uses it.
    const auto printable = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size() && out.size() < 127; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            out += c > 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
        }
        return out;
    };
    const ByteString* name = font->baseFontName ? font->baseFontName.get() : font->embeddedName.get();
    FontProgramSubstitution record;
    record.page = resourcePage;
    if (name) record.fontName = printable(std::string(name->cString(), static_cast<size_t>(name->length())));
    if (record.fontName.empty()) record.fontName = "(unnamed)";
    record.standIn = printable(standIn);
    fontProgramSubstitutions.push_back(std::move(record));
}

// ---- Framing ----

bool PostScriptDevice::payForFontProgram(int64_t bytes) {
    return PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::WrittenFontProgramBytes, bytes);
}

bool PostScriptDevice::writeFontResource(const ByteString* psName, const char* program, size_t length,
                                         int64_t paid) {
    // Paid for before a byte of it is written (less what was paid before it
    // was made): a program the page cannot afford is left out whole.
    const int64_t bytes = length > size_t(INT64_MAX) ? INT64_MAX : int64_t(length);
    if (bytes > paid && !payForFontProgram(bytes - paid)) return false;
    writeFormatted("%%BeginResource: font {0:t}\n", psName);
    // In runs of at most a block, each handed to the writer whole.
    writeWithoutDscLines(program, length, [this](const char* run, size_t count) {
        for (size_t done = 0; done < count;) {
            const int n = static_cast<int>(std::min<size_t>(count - done, size_t(1) << 30));
            writeBytes(run + done, n);
            done += size_t(n);
        }
    });
    if (length > 0 && program[length - 1] != '\n') writeChar('\n');
    writeText("%%EndResource\n");
    suppliedFontLines->appendCString("%%+ font ");
    suppliedFontLines->appendString(*psName);
    suppliedFontLines->appendChar('\n');
    return true;
}

bool PostScriptDevice::supplyFontProgram(std::unique_ptr<ByteString>* psName, const ByteString* program,
                                         const char* failure, int64_t paid) {
    if (program->length() == 0) {
        if (failure) engineError(ErrorKind::SyntaxError, -1, failure);
        programNotWritten(psName);
        return false;
    }
    if (!writeFontResource(psName->get(), program->cString(), size_t(program->length()), paid)) {
        programNotWritten(psName);
        return false;
    }
    return true;
}

bool PostScriptDevice::writeCidTrueTypeProgram(TrueTypeFontFile* tt, const ByteString* psName,
                                               int* cidToGid, int count, bool vertical,
                                               ByteString* program) {
    const bool ok = isLevel3() ? tt->writeCidType2Font(psName->cString(), cidToGid, count, vertical,
                                                       appendToByteString, program)
                               : tt->writeType0Font(psName->cString(), cidToGid, count, vertical,
                                                    appendToByteString, program);
    if (!ok) program->clear();
    return ok;
}

// ---- Type 1 ----

// A Type 1 program's name is claimed when its program is written (see
// writeType1Resource); a program that fails leaves it to another font
// dictionary whose program of that name can be written.
void PostScriptDevice::embedType1Font(ObjectRef fileRef, std::unique_ptr<ByteString>* psName,
                                      PdfFont* font) {
    if (knownFontNames->lookup(psName->get())) return;  // defined already, or resident

    PdfObject ref, stream;
    ref.initRef(fileRef.number, fileRef.generation);
    ref.fetch(crossRefTable, &stream);
    if (!stream.isStream()) {
        engineError(ErrorKind::SyntaxError, -1, "Embedded font file object is not a stream");
        programNotWritten(psName);
        return;
    }
    // The program is written anew from what our reader reads of it, as the
    // glyph rasterizer reads it: its own PostScript (code that chooses
    // among several Subrs at run time, say) never runs in the printer,
    // where a fault in it would stop the whole file. Like the rasterizer,
    // the reader finds the parts from the data (the text, or the segments
    // of a PFB program); the stream's Length2 and Length3, often missing
    // or wrong, play no part, and its Length1 only helps where the text
    // cannot tell where the encrypted part starts.
    int length = 0;
    const MemArray<unsigned char> data = readFontProgram(font, &length);
    // Rebuilding the program (its private part decrypted, each charstring
    // decrypted and encrypted again, the whole written in hex) grows with
    // what was read: paid for before, as bytes of the program written.
    if (data && !payForFontProgram(length)) {
        programNotWritten(psName);
        return;
    }
    const std::unique_ptr<Type1FontFile> reader =
        data ? fontread::type1ProgramOver(data.get(), length, stream.getStream()) : nullptr;
    // Room for the encrypted part in hex, about twice what was read: the
    // program is not copied as it grows.
    std::string program;
    program.reserve(2 * static_cast<size_t>(length) + 65536);
    if (!reader || !reader->writeRebuiltFont((*psName)->cString(), appendToString, &program)) {
        engineError(ErrorKind::SyntaxError, -1, "Damaged embedded Type 1 font program");
        programNotWritten(psName);
        return;
    }
    if (!writeType1Resource(psName->get(), program.data(), program.size(), length)) programNotWritten(psName);
}

bool PostScriptDevice::writeType1Resource(const ByteString* psName, const char* program, size_t length,
                                          int64_t paid) {
    if (!writeFontResource(psName, program, length, paid)) return false;
    knownFontNames->add(psName->copy().release(), reinterpret_cast<void*>(1));
    return true;
}

void PostScriptDevice::embedExternalType1Font(const ByteString* path, std::unique_ptr<ByteString>* psName) {
    if (knownFontNames->lookup(psName->get())) return;
    std::unique_ptr<ByteString> file = readWholeFile(path->cString());
    if (!file) {
        engineError(ErrorKind::IOError, -1, "Couldn't open external font file");
        programNotWritten(psName);
        return;
    }
    ByteString program;
    const auto* data = reinterpret_cast<const unsigned char*>(file->cString());
    if (file->length() >= 2 && data[0] == 0x80 && data[1] == 0x01) {
        // A PFB file: its binary segment headers would corrupt the text, so
        // it becomes a PFA file (the encrypted part in hexadecimal).
        ByteString clear, encrypted, trailer;
        if (!splitPfb(data, file->length(), &clear, &encrypted, &trailer) ||
            !eexecSectionComplete(reinterpret_cast<const unsigned char*>(encrypted.cString()),
                                  encrypted.length(), false)) {
            engineError(ErrorKind::SyntaxError, -1, "Damaged external font file");
            programNotWritten(psName);
            return;
        }
        appendRenamedClearText(&program, clear.cString(), clear.length(), psName->get());
        if (program.length() > 0 && program.byteAt(program.length() - 1) != '\n') {
            program.appendChar('\n');
        }
        appendHexLines(&program, reinterpret_cast<const unsigned char*>(encrypted.cString()),
                       encrypted.length());
        appendType1Trailer(&program, clear, trailer);
    } else {
        appendRenamedClearText(&program, file->cString(), file->length(), psName->get());
    }
    if (!type1ProgramReadsCleanly(program)) {
        engineError(ErrorKind::SyntaxError, -1, "Damaged external font file");
        programNotWritten(psName);
        return;
    }
    if (!writeType1Resource(psName->get(), program.cString(), size_t(program.length()), 0)) {
        programNotWritten(psName);
    }
}

// ---- CFF programs (shared by every font dictionary that embeds them) ----

void PostScriptDevice::embedCffFont(PdfFont* font, ObjectRef fileRef, std::unique_ptr<ByteString>* psName,
                                    PdfFontType type) {
    for (const EmbeddedFontFile& file : embeddedFontFiles) {
        if (file.fileRef.number == fileRef.number && file.fileRef.generation == fileRef.generation) {
            *psName = file.psName->copy();
            return;
        }
    }
    int length = 0;
    const MemArray<unsigned char> data = readFontProgram(font, &length);
    // Converting the program grows with what was read: paid for before, as
    // bytes of the program written.
    if (data && !payForFontProgram(length)) {
        programNotWritten(psName);
        return;
    }
    ByteString program;
    const char* name = (*psName)->cString();
    if (data) {
        if (type == PdfFontType::Type1C || type == PdfFontType::CidType0C) {
            if (const std::unique_ptr<CffFontFile> cff{CffFontFile::make(data.get(), length)}) {
                if (type == PdfFontType::Type1C) {
                    cff->writeType1Font(name, nullptr, 1, appendToByteString, &program);
                } else if (isLevel3()) {
                    cff->writeCidType0Font(name, nullptr, 0, appendToByteString, &program);
                } else {
                    cff->writeType0Font(name, nullptr, 0, appendToByteString, &program);
                }
            }
        } else if (const std::unique_ptr<TrueTypeFontFile> tt{
                       TrueTypeFontFile::make(data.get(), length)}) {
            if (tt->isOpenTypeCff()) {
                if (type == PdfFontType::Type1COpenType) {
                    tt->writeType1Font(name, nullptr, 1, appendToByteString, &program);
                } else {
                    int count = 0;
                    const MemArray<int> map =
                        copyCidToGidMap(static_cast<PdfCidFont*>(font), &count);
                    if (isLevel3()) {
                        tt->writeCidType0Font(name, map.get(), count, appendToByteString, &program);
                    } else {
                        tt->writeCffType0Font(name, map.get(), count, appendToByteString, &program);
                    }
                }
            }
        }
    }
    if (supplyFontProgram(psName, &program, "Couldn't convert embedded font program", length)) {
        std::unique_ptr<ByteString> copy = (*psName)->copy();
        embeddedFontFiles.push_back(EmbeddedFontFile{fileRef, std::move(copy)});
    }
}

// ---- TrueType ----

void PostScriptDevice::embedTrueTypeFont(PdfFont* font, ObjectRef fileRef, const ByteString* path,
                                         std::unique_ptr<ByteString>* psName) {
    auto* simple = static_cast<PdfSimpleFont*>(font);
    MemArray<unsigned char> data;
    int length = 0;
    std::unique_ptr<TrueTypeFontFile> tt;
    if (path) {
        tt.reset(TrueTypeFontFile::load(path->cString()));
    } else {
        data = readFontProgram(font, &length);
        if (data) tt.reset(TrueTypeFontFile::make(data.get(), length));
    }
    ByteString program;
    MemArray<int> map;
    TrueTypeProgram key;
    int64_t paid = 0;
    if (tt) {
        map = simple->makeCodeToGidMap(tt.get());
        if (map) {
            const char* const* encoding = simple->encodingExplicit ? simple->glyphNames : nullptr;
            key.fileRef = path ? ObjectRef{-1, -1} : fileRef;
            if (path) key.path.assign(path->cString(), static_cast<size_t>(path->length()));
            if (encoding) {
                for (int code = 0; code < 256; ++code) {
                    // Each name ends with a NUL; a missing one is a lone 0x01.
                    key.glyphNames.append(encoding[code] ? encoding[code] : "\x01");
                    key.glyphNames.push_back('\0');
                }
            }
            key.codeToGid.assign(map.get(), map.get() + 256);
            for (const TrueTypeProgram& written : trueTypePrograms) {
                if (written.fileRef.number == key.fileRef.number &&
                    written.fileRef.generation == key.fileRef.generation &&
                    written.path == key.path && written.glyphNames == key.glyphNames &&
                    written.codeToGid == key.codeToGid) {
                    // The same program again: the page font uses the first one.
                    psName->reset(new ByteString(written.psName.c_str()));
                    simpleFontMaps.try_emplace(refKey(font->objectId), std::move(map));
                    return;
                }
            }
            // Converting an embedded program grows with what was read: paid
            // for before, as bytes of the program written.
            if (data && !payForFontProgram(length)) {
                programNotWritten(psName);
                return;
            }
            if (data) paid = length;
            if (!tt->writeType42Font((*psName)->cString(), encoding, map.get(), appendToByteString,
                                     &program)) {
                program.clear();
            }
        }
        tt.reset();
    }
    data.reset();
    // Known as written only once it is: a program left out is made again
    // for the next font that names it.
    if (supplyFontProgram(psName, &program, "Couldn't convert TrueType font program", paid)) {
        key.psName = (*psName)->cString();
        trueTypePrograms.push_back(std::move(key));
        simpleFontMaps.try_emplace(refKey(font->objectId), std::move(map));
    }
}

void PostScriptDevice::embedCidTrueTypeFont(PdfFont* font, std::unique_ptr<ByteString>* psName, bool vertical) {
    auto* cid = static_cast<PdfCidFont*>(font);
    int length = 0;
    const MemArray<unsigned char> data = readFontProgram(font, &length);
    // Converting the program grows with what was read: paid for before, as
    // bytes of the program written.
    if (data && !payForFontProgram(length)) {
        programNotWritten(psName);
        return;
    }
    ByteString program;
    if (data) {
        if (const std::unique_ptr<TrueTypeFontFile> tt{TrueTypeFontFile::make(data.get(), length)}) {
            int count = 0;
            const MemArray<int> map = copyCidToGidMap(cid, &count);
            writeCidTrueTypeProgram(tt.get(), psName->get(), map.get(), count, vertical, &program);
        }
    }
    supplyFontProgram(psName, &program, "Couldn't convert TrueType font program", data ? length : 0);
}

void PostScriptDevice::embedExternalCidTrueTypeFont(PdfFont* font, const ByteString* path,
                                                    std::unique_ptr<ByteString>* psName, bool vertical,
                                                    CidGlyphChoice glyphs) {
    auto* cid = static_cast<PdfCidFont*>(font);
    ByteString program;
    std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::load(path->cString()));
    if (tt && tt->getEmbeddingPermission() == EmbeddingPermission::Restricted) {
        engineError(ErrorKind::SyntaxError, -1, "TrueType font '{0:s}' does not allow embedding",
                    font->baseFontName ? font->baseFontName->cString() : "(unnamed)");
        tt.reset();
    }
    // Held by its owner: the glyph map and the program written below allocate.
    RefPtr<CodeToUnicodeMap> toUnicode;
    if (tt && glyphs == CidGlyphChoice::ByCollectionUnicode) {
        // A font of the collection's language: each CID through the
        // collection's CID-to-Unicode table.
        const ByteString* collection = cid->cmapCollection();
        if (collection) toUnicode.reset(currentEngineConfig()->getCIDToUnicode(collection));
    } else if (tt) {
        toUnicode.reset(cid->acquireUnicodeMap());
    }
    if (tt && !toUnicode) {
        engineError(ErrorKind::SyntaxError, -1, "Couldn't find a mapping to Unicode for font '{0:s}'",
                    font->baseFontName ? font->baseFontName->cString() : "(unnamed)");
    }
    if (tt && toUnicode) {
        int cmap = -1;
        for (int i = 0; i < tt->cmapCount(); ++i) {
            if ((tt->cmapPlatformId(i) == 3 && tt->cmapEncodingId(i) == 1) ||
                tt->cmapPlatformId(i) == 0) {
                cmap = i;
                break;
            }
        }
        if (cmap >= 0) {
            int count = toUnicode->directCount;
            if (count <= 0 || count > kMaxCidMapEntries) count = kMaxCidMapEntries;
            const MemArray<int> map(static_cast<int*>(memAllocArray(count, sizeof(int))));
            for (int code = 0; code < count; ++code) {
                uint32_t u[8];
                const int n = toUnicode->lookup(static_cast<uint32_t>(code), u, 8);
                map[code] = n > 0 ? tt->glyphForCode(cmap, static_cast<int>(u[0])) : 0;
            }
            writeCidTrueTypeProgram(tt.get(), psName->get(), map.get(), count, vertical, &program);
        }
    }
    toUnicode.reset();
    supplyFontProgram(psName, &program, nullptr);
}

// ---- CID fonts shown with 8-bit programs ----

bool PostScriptDevice::writeCompositeOverBaseFont(const ByteString* psName,
                                                  const ByteString* baseName,
                                                  const std::vector<std::string>& namesByCode) {
    ByteString program;
    auto add = [&](const char* text) { program.appendCString(text); };
    auto addName = [&](const std::string& name) {
        program.appendChar('/');
        const ByteString n(name.c_str());
        program.appendString(*filterName(&n));
    };
    // Part 0 shows nothing; part k + 1 the glyphs of the codes whose first
    // byte is the k-th first byte that has a glyph.
    int partOf[256] = {};
    int parts = 1;
    for (int high = 0; high < 256; ++high) {
        for (int low = 0; low < 256; ++low) {
            const size_t code = size_t(high) * 256 + size_t(low);
            if (code < namesByCode.size() && !namesByCode[code].empty()) {
                partOf[high] = parts++;
                break;
            }
        }
    }
    add("/");
    program.appendString(*psName);
    add("\n<< /FontType 0 /FMapType 2 /FontMatrix [1 0 0 1 0 0]\n/Encoding [");
    for (int high = 0; high < 256; ++high) {
        program.appendFormat(high % 16 == 0 ? "\n{0:d}" : " {0:d}", partOf[high]);
    }
    add("]\n/FDepVector [\n");
    auto partHead = [&] {
        add("/");
        program.appendString(*baseName);
        add(" findfont dup length dict begin\n"
            "{ 1 index /FID ne { def } { pop pop } ifelse } forall\n");
    };
    partHead();
    add("/Encoding [ 256 { /.notdef } repeat ] def currentdict end\n");
    add("/");
    program.appendString(*psName);
    add("_0 exch definefont\n");
    for (int high = 0; high < 256; ++high) {
        if (!partOf[high]) continue;
        partHead();
        add("/Encoding [");
        for (int low = 0; low < 256; ++low) {
            const size_t code = size_t(high) * 256 + size_t(low);
            if (low % 8 == 0) add("\n");
            if (code < namesByCode.size() && !namesByCode[code].empty()) {
                addName(namesByCode[code]);
            } else {
                add("/.notdef");
            }
        }
        add("] def currentdict end\n/");
        program.appendString(*psName);
        program.appendFormat("_{0:d} exch definefont\n", partOf[high]);
    }
    add("] >> definefont pop\n");
    return writeFontResource(psName, program.cString(), size_t(program.length()), 0);
}

void PostScriptDevice::embedCidType1Font(PdfFont* font, ObjectRef fileRef,
                                         std::unique_ptr<ByteString>* psName) {
    // The program's glyphs by number, found as every reading of a Type 1
    // program finds them (its Length1 included), its bytes paid for first.
    PdfObject ref, stream;
    ref.initRef(fileRef.number, fileRef.generation);
    std::vector<std::string> names;
    int length = 0;
    const MemArray<unsigned char> data = readFontProgram(font, &length);
    if (data && ref.fetch(crossRefTable, &stream)->isStream()) {
        if (const std::unique_ptr<Type1FontFile> t1 =
                fontread::type1ProgramOver(data.get(), length, stream.getStream())) {
            names = t1->glyphNamesInOrder();
        }
    }
    if (names.empty()) {
        engineError(ErrorKind::SyntaxError, -1, "Couldn't read the glyphs of CID font '{0:s}'",
                    font->baseFontName ? font->baseFontName->cString() : "(unnamed)");
        programNotWritten(psName);
        return;
    }
    // The program under its own name, then the CID font over it. The CID
    // font often took that name first: the program then gets another one,
    // for under the CID font's own name it would count as defined already
    // and never be written.
    std::unique_ptr<ByteString> baseName =
        font->embeddedName ? filterName(font->embeddedName.get()) : nullptr;
    if (!baseName || baseName->compare(**psName) == 0) baseName = unclaimedFontName(font);
    embedType1Font(fileRef, &baseName, font);
    if (!baseName) {
        programNotWritten(psName);
        return;
    }
    if (!writeCompositeOverBaseFont(psName->get(), baseName.get(), names)) programNotWritten(psName);
}

void PostScriptDevice::writeStandInCidFont(PdfFont* font, const ByteString* residentName,
                                           std::unique_ptr<ByteString>* psName) {
    auto* cid = static_cast<PdfCidFont*>(font);
    RefPtr<CodeToUnicodeMap> toUnicode(cid->acquireUnicodeMap());
    // The glyph names that the standard font's Type 1 file has, where it is
    // installed: a character is shown by the first of its names the font
    // holds; without the file, by its first name in the glyph list.
    std::set<std::string> held;
    for (const StandardFontFile* row = base14FontFileTable; row->fontName; ++row) {
        if (residentName->compareCString(row->fontName) != 0) continue;
        for (const char* const* folder = standardFontFolders; *folder; ++folder) {
            std::string path = std::string(*folder) + "/" + row->type1File;
            int size = 0;
            const MemArray<unsigned char> file = FontFileBase::readWholeFile(path.c_str(), &size);
            if (!file) continue;
            const std::unique_ptr<Type1FontFile> t1 = Type1FontFile::make(file.get(), size);
            for (std::string& n : t1->glyphNamesInOrder()) held.insert(std::move(n));
            break;
        }
    }
    std::multimap<uint32_t, const char*> namesOf;
    for (const GlyphNameUnicodeRow* row = glyphNameUnicodeTable; row->name(); ++row) {
        namesOf.emplace(row->unicode, row->name());
    }
    std::vector<std::string> names(toUnicode ? 65536 : 0);
    for (size_t code = 0; code < names.size(); ++code) {
        uint32_t u[CodeToUnicodeMap::maxValues];
        if (toUnicode->lookup(uint32_t(code), u, CodeToUnicodeMap::maxValues) < 1) continue;
        const auto range = namesOf.equal_range(u[0]);
        for (auto it = range.first; it != range.second && names[code].empty(); ++it) {
            if (held.empty() || held.count(it->second)) names[code] = it->second;
        }
        if (names[code].empty() && u[0] <= 0xffff) {
            char uni[16];
            std::snprintf(uni, sizeof uni, "uni%04X", static_cast<unsigned>(u[0]));
            if (held.count(uni)) names[code] = uni;
        }
    }
    const std::unique_ptr<ByteString> base = filterName(residentName);
    if (!writeCompositeOverBaseFont(psName->get(), base.get(), names)) programNotWritten(psName);
}

// ---- Type 3 ----

void PostScriptDevice::writeType3FontHead(const double* m, const double* b) {
    writeText("8 dict begin\n");
    writeText("/FontType 3 def\n");
    // A matrix that collapses glyph space draws nothing, and would stop the
    // interpreter at the first glyph's metrics: it is written as a scale so
    // small that nothing shows either, as a singular text matrix is.
    const double collapsed[6] = {0.00001, 0, 0, 0.00001, m[4], m[5]};
    writeText("/FontMatrix ");
    writeMatrix(matrixCollapsed(m) ? collapsed : m);
    writeText(" def\n");
    writeFormatted("/FontBBox [{0:.6g} {1:.6g} {2:.6g} {3:.6g}] def\n", b[0], b[1], b[2], b[3]);
    writeText("/Encoding 256 array def\n");
    writeText("  0 1 255 { Encoding exch /.notdef put } for\n");
    writeText("/BuildGlyph {\n");
    writeText("  exch /CharProcs get exch\n");
    writeText("  2 copy known not { pop /.notdef } if\n");
    writeText("  get exec\n");
    writeText("} bind def\n");
    writeText("/BuildChar {\n");
    writeText("  1 index /Encoding get exch get\n");
    writeText("  1 index /BuildGlyph get exec\n");
    writeText("} bind def\n");
}

// The clip a glyph procedure is written under. The procedure is written
// once and runs wherever the glyph is shown, and a glyph that sets its
// width alone paints outside the font's box as well as inside it; so the
// clip is a wide square around the glyph's origin that also holds the box
// (a box beyond it, or not finite, is left out). Pattern fills and text
// clips then take their extent from the paths and text they fill, as on a
// page, not from the box, which many fonts leave empty or too small.
PdfRect PostScriptDevice::type3ProcedureBox(const double* b) {
    const double reach = kMaxDeviceReach / 4;
    PdfRect box;
    box.x1 = box.y1 = -reach;
    box.x2 = box.y2 = reach;
    const double limit = kMaxDeviceReach / 2;
    bool usable = true;
    for (int i = 0; i < 4; ++i) usable = usable && std::fabs(b[i]) <= limit;
    if (usable) {
        box.x1 = std::fmin(box.x1, std::fmin(b[0], b[2]));
        box.y1 = std::fmin(box.y1, std::fmin(b[1], b[3]));
        box.x2 = std::fmax(box.x2, std::fmax(b[0], b[2]));
        box.y2 = std::fmax(box.y2, std::fmax(b[1], b[3]));
    }
    return box;
}

void PostScriptDevice::embedType3Font(PdfFont* font, const ByteString* psName,
                                      PdfDict* resources) {
    auto* simple = static_cast<PdfSimpleFont*>(font);
    const bool outerInGlyph = inType3Glyph;
    PdfDict* glyphResources = resources;
    if (PdfDict* own = simple->resourcesDict()) {
        // Fonts the glyphs show are defined first; a Type 3 font whose
        // glyphs show Type 3 fonts nests only so deep.
        if (type3Nesting < kMaxType3Nesting) {
            ++type3Nesting;
            inType3Glyph = true;
            walkResources(own);
            inType3Glyph = outerInGlyph;
            --type3Nesting;
        }
        glyphResources = own;
    }
    writeFormatted("%%BeginResource: font {0:t}\n", psName);
    writeType3FontHead(font->fontMatrix, font->boundingBox);
    if (PdfDict* procs = simple->charProcsDict()) {
        // BuildGlyph draws an unknown glyph as ".notdef": a font that has no
        // procedure of that name gets an empty one, or every code without a
        // glyph (a space, typically) would stop the job with "undefined".
        PdfObject notdef;
        const bool hasNotdef = !procs->lookupRaw(".notdef", &notdef)->isNull();
        writeFormatted("/CharProcs {0:d} dict def\n", procs->getLength() + (hasNotdef ? 0 : 1));
        writeText("CharProcs begin\n");
        if (!hasNotdef) writeText("/.notdef {\n0 0 setcharwidth\n} def\n");
        const PdfRect box = type3ProcedureBox(font->boundingBox);
        ++type3Nesting;
        inType3Glyph = true;
        type3FontUses.beginFont(font->objectId);
        // Transparency in the glyph procedures is the page's that shows
        // them.
        const bool outerLeftOut = pageTransparencyLeftOut;
        pageTransparencyLeftOut = false;
        // Every glyph procedure costs the page (or set-up) that writes it;
        // once that work is spent the rest are left empty.
        const std::shared_ptr<PageWorkBudget> budget = procedureBudget();
        const bool stoppedBefore = budget && budget->stopped();
        for (int i = 0; i < procs->getLength(); ++i) {
            type3FillOnly = false;
            type3Cacheable = false;
            type3NeedsRestore = false;
            writeText("/");
            writeName(procs->keyAt(i));
            writeText(" {\n");
            PdfObject proc;
            if (!budget || !budget->workSpent()) procs->valueAt(i, &proc);
            if (proc.isStream() && type3Nesting <= kMaxType3Nesting &&
                setUpProcedure(budget.get())) {
                // A fresh interpreter per glyph: nothing one glyph leaves in
                // the state reaches the next.
                const auto interpreter = std::make_unique<ContentInterpreter>(
                    document, this, glyphResources, &box, nullptr, nullptr, nullptr, budget);
                const size_t outerSaves = openSaveFrame();
                interpreter->runGlyphProcedure(&proc);
                closeSaveFrame(outerSaves);
            }
            if (const std::unique_ptr<ByteString> buffer{takeType3Buffer()}) {
                if (type3Cacheable) {
                    writeFormatted("{0:.6g} {1:.6g} {2:.6g} {3:.6g} {4:.6g} {5:.6g} setcachedevice\n",
                                   type3Metrics[0], type3Metrics[1], type3Metrics[2],
                                   type3Metrics[3], type3Metrics[4], type3Metrics[5]);
                } else {
                    writeFormatted("{0:.6g} {1:.6g} setcharwidth\n", type3Metrics[0],
                                   type3Metrics[1]);
                }
                writeBytes(buffer->cString(), buffer->length());
            }
            if (type3NeedsRestore) writeText("Q\n");
            writeText("} def\n");
        }
        if (pageTransparencyLeftOut) {
            transparentType3Fonts.insert({font->objectId.number, font->objectId.generation});
        }
        pageTransparencyLeftOut = outerLeftOut;
        if (procedureCut(budget.get(), stoppedBefore)) {
            cutFonts.insert({font->objectId.number, font->objectId.generation});
        }
        type3FontUses.endFont();
        type3FillOnly = false;
        type3NeedsRestore = false;
        inType3Glyph = outerInGlyph;
        --type3Nesting;
        writeText("end\n");
    }
    writeText("currentdict end\n");
    writeFormatted("/{0:t} exch definefont pop\n", psName);
    writeText("%%EndResource\n");
    suppliedFontLines->appendCString("%%+ font ");
    suppliedFontLines->appendString(*psName);
    suppliedFontLines->appendChar('\n');
}

// ---- Lookups of the text output ----

int* PostScriptDevice::simpleFontMap(ObjectRef id) const {
    const auto found = simpleFontMaps.find(refKey(id));
    return found == simpleFontMaps.end() ? nullptr : found->second.get();
}

const ByteString* PostScriptDevice::cidFontEncoding(ObjectRef id, bool* found) const {
    const auto entry = cidFontEncodings.find(refKey(id));
    *found = entry != cidFontEncodings.end();
    return *found ? entry->second.get() : nullptr;
}
