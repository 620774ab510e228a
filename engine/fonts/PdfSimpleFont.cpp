// Simple fonts: encoding, Unicode values and widths of the 256 one-byte codes.
#include "fonts/PdfSimpleFont.h"

#include <cstring>
#include <memory>

#include "document/PdfObject.h"
#include "fontfile/CffFontFile.h"
#include "fontfile/TrueTypeFontFile.h"
#include "fontfile/Type1FontFile.h"
#include "fonts/BuiltinEncodings.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsDiagnostics.h"
#include "fonts/StandardFontMetrics.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

const StandardFontEntry* findStandardRow(const Base14Alias* match) {
    if (!match) return nullptr;
    for (const StandardFontEntry& row : standardFontTable) {
        if (std::strcmp(row.fontName, match->standardName) == 0) return &row;
    }
    return nullptr;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isHexLetter(char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isDecDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// A name like "cA5" or "B7": hexadecimal digits with at least one letter.
bool isHexLike(const char* name, size_t n) {
    if (n == 3) {
        return isLetter(name[0]) && isHexDigit(name[1]) && isHexDigit(name[2]) &&
               (isHexLetter(name[1]) || isHexLetter(name[2]));
    }
    if (n == 2) {
        return isHexDigit(name[0]) && isHexDigit(name[1]) &&
               (isHexLetter(name[0]) || isHexLetter(name[1]));
    }
    return false;
}

// Values of runs of digits, kept from growing past what a code point holds.
constexpr int64_t tooBig = 0x1000000;

int64_t decimalRun(const char* s) {
    int64_t v = 0;
    for (; isDecDigit(*s); ++s) {
        v = v * 10 + (*s - '0');
        if (v >= tooBig) return tooBig;
    }
    return v;
}

int64_t hexRun(const char* s) {
    int64_t v = 0;
    for (; isHexDigit(*s); ++s) {
        v = v * 16 + hexDigitValue(*s);
        if (v >= tooBig) return tooBig;
    }
    return v;
}

// The Unicode value of an unknown numeric glyph name ("g65", "uni20AC",
// "cA5", ...), or -1 when no rule applies; hexLike tells whether the font
// has any hex-like unknown name.
int64_t numericNameValue(const char* name, bool hexLike) {
    const size_t n = std::strlen(name);
    if (hexLike) {
        if (n == 3 && isLetter(name[0]) && isHexDigit(name[1]) && isHexDigit(name[2])) {
            return hexDigitValue(name[1]) * 16 + hexDigitValue(name[2]);
        }
        if (n == 2 && isHexDigit(name[0]) && isHexDigit(name[1])) {
            return hexDigitValue(name[0]) * 16 + hexDigitValue(name[1]);
        }
    } else if (n >= 2 && n <= 4 && isDecDigit(name[0]) && isDecDigit(name[1])) {
        return decimalRun(name);
    }
    if (n >= 3 && n <= 5 && isDecDigit(name[1]) && isDecDigit(name[2])) return decimalRun(name + 1);
    if (n >= 4 && n <= 6 && isDecDigit(name[2]) && isDecDigit(name[3])) return decimalRun(name + 2);
    if (n >= 7 && std::strncmp(name, "uni", 3) == 0 && isHexDigit(name[3]) && isHexDigit(name[4]) &&
        isHexDigit(name[5]) && isHexDigit(name[6])) {
        return hexRun(name + 3);
    }
    return -1;
}

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A Unicode scalar value: not above U+10FFFF and no surrogate.
bool isScalarValue(uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// The characters of one component of a glyph name by the Adobe Glyph List
// rules: a name of the glyph lists, "uni" and groups of four upper-case
// hexadecimal digits, or "u" and four to six of them. Returns how many
// values it appended (none when the component means nothing).
int componentValues(EngineConfig* config, const char* s, size_t n, uint32_t* out, int room) {
    if (n == 0 || room <= 0) return 0;
    const ByteString component(s, static_cast<int>(n));
    if (const int u = config->unicodeForGlyphName(component.cString()); u > 0) {
        out[0] = static_cast<uint32_t>(u);
        return 1;
    }
    if (n >= 7 && (n - 3) % 4 == 0 && std::strncmp(s, "uni", 3) == 0) {
        uint32_t values[CodeToUnicodeMap::maxValues];
        int count = 0;
        for (size_t g = 3; g < n; g += 4) {
            uint32_t v = 0;
            for (size_t k = g; k < g + 4; ++k) {
                if (!isUpperHexDigit(s[k])) return 0;
                v = v * 16 + static_cast<uint32_t>(hexDigitValue(s[k]));
            }
            if (!isScalarValue(v)) return 0;
            if (count < CodeToUnicodeMap::maxValues) values[count++] = v;
        }
        if (count > room) count = room;
        std::memcpy(out, values, sizeof(uint32_t) * static_cast<size_t>(count));
        return count;
    }
    if (n >= 5 && n <= 7 && s[0] == 'u') {
        uint32_t v = 0;
        for (size_t k = 1; k < n; ++k) {
            if (!isUpperHexDigit(s[k])) return 0;
            v = v * 16 + static_cast<uint32_t>(hexDigitValue(s[k]));
        }
        if (!isScalarValue(v)) return 0;
        out[0] = v;
        return 1;
    }
    return 0;
}

// The characters of a glyph name that the glyph lists do not know, by the
// Adobe Glyph List rules: everything from the first period on is a suffix
// ("zero.os", "a.alt"), and the rest is split at underscores into
// components ("f_f_i"), each mapped on its own.
int suffixedNameValues(EngineConfig* config, const char* name, uint32_t* out) {
    size_t end = 0;
    while (name[end] && name[end] != '.') ++end;
    int count = 0;
    size_t start = 0;
    while (start <= end && count < CodeToUnicodeMap::maxValues) {
        size_t stop = start;
        while (stop < end && name[stop] != '_') ++stop;
        count += componentValues(config, name + start, stop - start, out + count,
                                 CodeToUnicodeMap::maxValues - count);
        start = stop + 1;
    }
    return count;
}

}  // namespace

PdfSimpleFont::PdfSimpleFont(CrossRefTable* xref, const char* tag, ObjectRef id,
                             std::unique_ptr<ByteString> baseName, PdfFontType type,
                             ObjectRef embedded, PdfDict* fontDict, PageWorkBudget* budget)
    : PdfFont(tag, id, std::move(baseName), type, embedded),
      base14Match(nullptr),
      glyphNames{},
      encodingExplicit(false),
      macRomanBase(false),
      advanceWidths{},
      baseEncodingName("StandardEncoding"),
      differences(false),
      macRomanCodes(false) {
    loadBudget = budget;
    ScopeGuard dropBudget([this] { loadBudget = nullptr; });
    // Steps 1 to 4: standard-font match, bounding box, descriptor.
    base14Match = findBase14Alias(baseFontName.get());
    const StandardFontEntry* standardRow = findStandardRow(base14Match);
    auto setStandardBox = [&] {
        for (int i = 0; i < 4; ++i) boundingBox[i] = standardRow->boundingBox[i] * 0.001;
    };
    if (standardRow) setStandardBox();
    readDescriptor(xref, fontDict);
    if (standardRow && embeddedRef.number < 0) setStandardBox();

    // Step 5: the font matrix.
    PdfObject value;
    if (fontDict->lookup("FontMatrix", &value)->isArray()) {
        PdfArray* m = value.getArray();
        for (int i = 0; i < 6 && i < m->getLength(); ++i) {
            PdfObject element;
            if (m->get(i, &element)->isNumber()) fontMatrix[i] = element.getNumber();
        }
    }

    // Step 6: Type 3 entries.
    if (fontType == PdfFontType::Type3) {
        if (fontDict->lookup("FontBBox", &value)->isArray()) {
            PdfArray* box = value.getArray();
            for (int i = 0; i < 4 && i < box->getLength(); ++i) {
                PdfObject element;
                if (box->get(i, &element)->isNumber()) boundingBox[i] = element.getNumber();
            }
        }
        if (!fontDict->lookup("CharProcs", &type3Procs)->isDict()) {
            fontsError(ErrorKind::SyntaxError,
                       "Missing or invalid CharProcs dictionary in Type 3 font");
            type3Procs.free();
        }
        if (!fontDict->lookup("Resources", &type3Resources)->isDict()) type3Resources.free();
    }

    buildEncoding(xref, fontDict, embeddedRef.number >= 0, standardRow);
    buildUnicodeMap(fontDict);
    buildWidths(fontDict, standardRow);
    valid = true;
}

PdfSimpleFont::~PdfSimpleFont() {}

// The copy is made before the old name goes: name may be that name.
void PdfSimpleFont::setOwnedName(int code, const char* name) {
    ownedGlyphNames[code].reset(copyCString(name));
    glyphNames[code] = ownedGlyphNames[code].get();
}

void PdfSimpleFont::buildEncoding(CrossRefTable* xref, PdfDict* fontDict, bool embedded,
                                  const StandardFontEntry* standardRow) {
    // Step 7: a base encoding named by the dictionary.
    const char* const* base = nullptr;
    PdfObject encoding, baseName;
    fontDict->lookup("Encoding", &encoding);
    if (encoding.isDict()) {
        encoding.getDict()->lookup("BaseEncoding", &baseName);
    } else if (encoding.isName()) {
        encoding.copy(&baseName);
    }
    if (baseName.isName("MacRomanEncoding")) {
        base = macRomanEncodingTable;
        encodingExplicit = macRomanBase = true;
        baseEncodingName = "MacRomanEncoding";
    } else if (baseName.isName("MacExpertEncoding")) {
        base = macExpertEncodingTable;
        encodingExplicit = true;
        baseEncodingName = "MacExpertEncoding";
    } else if (baseName.isName("WinAnsiEncoding")) {
        base = winAnsiEncodingTable;
        encodingExplicit = true;
        baseEncodingName = "WinAnsiEncoding";
    }

    // Step 8: the embedded program's own encoding.
    bool baseFromProgram = false;
    std::unique_ptr<Type1FontFile> type1;
    std::unique_ptr<CffFontFile> cff;
    if ((fontType == PdfFontType::Type1 || fontType == PdfFontType::Type1C) && embedded) {
        int length = 0;
        MemArray<unsigned char> data = readEmbeddedFile(xref, &length, maxEmbeddedFileSize, loadBudget);
        if (data) {
            const char* programName = nullptr;
            const char* const* programEncoding = nullptr;
            // The readers go before the bytes they read.
            ScopeGuard releaseProgram([&] {
                type1.reset();
                cff.reset();
            });
            if (fontType == PdfFontType::Type1) {
                type1 = Type1FontFile::make(data.get(), length);
                programName = type1->getName();
                programEncoding = type1->getEncoding();
            } else {
                cff.reset(CffFontFile::make(data.get(), length));
                if (cff) {
                    programName = cff->getName();
                    programEncoding = cff->getEncoding();
                }
            }
            if (programName) {
                embeddedName = std::make_unique<ByteString>(programName);
            }
            if (!base && programEncoding) {
                base = programEncoding;
                baseFromProgram = true;
                baseEncodingName = "Builtin";
            }
            // Step 10 for a program's encoding: the names are copied while
            // the parser and its buffer still live.
            if (baseFromProgram) {
                for (int code = 0; code < 256; ++code) {
                    if (base[code]) setOwnedName(code, base[code]);
                }
            }
        }
    }

    // A program that turned out not to be a stream no longer counts.
    embedded = embeddedRef.number >= 0;

    // Step 9: fallback.
    if (!base) {
        if (standardRow && !embedded) {
            base = standardRow->defaultEncoding;
            encodingExplicit = true;
            baseEncodingName = standardRow->fontName;
        } else if (fontType == PdfFontType::TrueType) {
            base = winAnsiEncodingTable;
            baseEncodingName = "WinAnsiEncoding";
        } else {
            base = standardEncodingTable;
            baseEncodingName = "StandardEncoding";
        }
    }

    // Step 10: the names of a static table are shared.
    if (!baseFromProgram) {
        for (int code = 0; code < 256; ++code) glyphNames[code] = base[code];
    }

    // Step 11: gaps of a CFF program's encoding come from StandardEncoding.
    if (fontType == PdfFontType::Type1C && embedded && baseFromProgram) {
        for (int code = 0; code < 256; ++code) {
            if (!glyphNames[code]) glyphNames[code] = standardEncodingTable[code];
        }
    }

    // Step 12: Differences.
    PdfObject diffs;
    if (encoding.isDict() && encoding.getDict()->lookup("Differences", &diffs)->isArray()) {
        encodingExplicit = true;
        differences = true;
        PdfArray* a = diffs.getArray();
        int64_t code = 0;
        for (int i = 0; i < a->getLength(); ++i) {
            PdfObject element;
            a->get(i, &element);
            if (element.isInteger()) {
                code = element.getInteger();
            } else if (element.isName()) {
                if (code >= 0 && code <= 255) setOwnedName(static_cast<int>(code), element.getName());
                ++code;
            } else {
                fontsError(ErrorKind::SyntaxError,
                           "Wrong type in font encoding resource differences ({0:s})",
                           element.kindName());
            }
        }
    }

    // A symbolic TrueType font without an encoding draws each code through
    // the program's cmap as it stands; when that is the Mac Roman subtable,
    // the codes are Mac Roman characters, and text output reads them so.
    macRomanCodes = drawsThroughMacRomanSubtable(xref);
}

bool PdfSimpleFont::drawsThroughMacRomanSubtable(CrossRefTable* xref) {
    if ((fontType != PdfFontType::TrueType && fontType != PdfFontType::TrueTypeOpenType) ||
        encodingExplicit || embeddedRef.number < 0 ||
        (descriptorFlags & fontflags::symbolic) == 0) {
        return false;
    }
    int length = 0;
    const MemArray<unsigned char> data =
        readEmbeddedFile(xref, &length, maxEmbeddedFileSize, loadBudget);
    if (!data) return false;
    // The reader goes before the bytes it reads.
    std::unique_ptr<TrueTypeFontFile> program(TrueTypeFontFile::make(data.get(), length));
    if (!program) return false;
    bool macRoman = false, symbol = false;
    for (int i = 0; i < program->cmapCount(); ++i) {
        const int platform = program->cmapPlatformId(i);
        const int encoding = program->cmapEncodingId(i);
        if (platform == 1 && encoding == 0) macRoman = true;
        if (platform == 3 && encoding == 0) symbol = true;
    }
    return macRoman && !symbol;
}

void PdfSimpleFont::buildUnicodeMap(PdfDict* fontDict) {
    EngineConfig* config = currentEngineConfig();
    // Step 13: values from the glyph names (those of the Mac Roman encoding
    // when the codes are Mac Roman characters).
    const char* const* names = macRomanCodes ? macRomanEncodingTable : glyphNames;
    uint32_t values[256];
    bool unknown[256];
    bool anyUnknown = false, anyHexLike = false;
    for (int code = 0; code < 256; ++code) {
        values[code] = 0;
        unknown[code] = false;
        const char* name = names[code];
        if (!name) continue;
        const int u = config ? config->unicodeForGlyphName(name) : 0;
        if (u > 0) {
            values[code] = static_cast<uint32_t>(u);
        } else if (std::strcmp(name, ".notdef") != 0) {
            unknown[code] = anyUnknown = true;
            if (isHexLike(name, std::strlen(name))) anyHexLike = true;
        }
    }

    // Step 14: numeric and unknown names. Unknown names are also read by
    // the Adobe Glyph List rules, which may give several characters: first
    // for a name with a suffix or of a ligature ("one.sc", "f_f_i",
    // "uni0041_uni0042"), whose numeric reading would take only its start;
    // last for any other name that the numeric rules leave without value
    // ("u1F600").
    uint32_t named[256][CodeToUnicodeMap::maxValues];
    int namedCount[256] = {};
    if (anyUnknown && config) {
        const bool numeric = config->getMapNumericCharNames();
        for (int code = 0; code < 256; ++code) {
            if (!unknown[code]) continue;
            const char* name = names[code];
            const bool composed = std::strpbrk(name, "._") != nullptr;
            if (composed) namedCount[code] = suffixedNameValues(config, name, named[code]);
            if (namedCount[code] == 0 && numeric) {
                const int64_t v = numericNameValue(name, anyHexLike);
                if (v >= 0 && v <= 0xFFFF) values[code] = static_cast<uint32_t>(v);
            }
            if (values[code] == 0 && !composed) {
                namedCount[code] = suffixedNameValues(config, name, named[code]);
            }
            if (namedCount[code] > 0) values[code] = named[code][0];
        }
        if (!numeric && config->getMapUnknownCharNames()) {
            for (int code = 0; code < 256; ++code) {
                if (values[code] == 0) values[code] = static_cast<uint32_t>(code);
            }
        }
    }

    // Step 15: the map, with the ToUnicode stream merged in.
    codeToUnicode = CodeToUnicodeMap::make8Bit(values);
    for (int code = 0; code < 256; ++code) {
        if (namedCount[code] > 1) {
            codeToUnicode->replaceMapping(static_cast<uint32_t>(code), named[code], namedCount[code]);
        }
    }
    readToUnicode(fontDict, 8, codeToUnicode.get());

    // Step 16: a configured Unicode remapping for the font's name.
    if (baseFontName && config) {
        RefPtr<CodeToUnicodeMap> remap(config->getUnicodeToUnicode(baseFontName.get()));
        if (remap) {
            const uint32_t none[256] = {};
            RefPtr<CodeToUnicodeMap> remapped = CodeToUnicodeMap::make8Bit(none);
            for (uint32_t code = 0; code < 256; ++code) {
                uint32_t u[CodeToUnicodeMap::maxValues];
                if (codeToUnicode->lookup(code, u, CodeToUnicodeMap::maxValues) < 1) continue;
                uint32_t r[CodeToUnicodeMap::maxValues];
                const int n = remap->lookup(u[0], r, CodeToUnicodeMap::maxValues);
                if (n > 0) remapped->replaceMapping(code, r, n);
            }
            codeToUnicode = std::move(remapped);
        }
    }
}

void PdfSimpleFont::buildWidths(PdfDict* fontDict, const StandardFontEntry* standardRow) {
    // Step 17: the missing width everywhere.
    for (double& w : advanceWidths) w = missingGlyphWidth * 0.001;

    // Step 18: the code range.
    PdfObject value;
    int first = 0, last = 255;
    if (fontDict->lookup("FirstChar", &value)->isInteger()) first = value.getInteger();
    if (first < 0 || first > 255) first = 0;
    if (fontDict->lookup("LastChar", &value)->isInteger()) last = value.getInteger();
    if (last < 0 || last > 255) last = 255;

    // Step 19: the scale.
    const double scale = fontType == PdfFontType::Type3 ? fontMatrix[0] : 0.001;

    // Step 20: the Widths array.
    PdfObject widths;
    if (fontDict->lookup("Widths", &widths)->isArray()) {
        PdfArray* a = widths.getArray();
        // Equal widths make the font fixed pitch. A font whose descriptor
        // says it is stays so when only widths of 0 differ: the codes a
        // subset does not hold, which producers write so.
        const bool declaredFixed = (descriptorFlags & fontflags::fixedPitch) != 0;
        descriptorFlags |= fontflags::fixedPitch;
        double pitch = 0;  // the first width that is not 0
        const auto differ = [](double w1, double w2) { return w1 - w2 > 0.00001 || w1 - w2 < -0.00001; };
        if (a->getLength() < last - first + 1) last = first + a->getLength() - 1;
        for (int code = first; code <= last; ++code) {
            PdfObject element;
            if (!a->get(code - first, &element)->isNumber()) continue;
            const double w = element.getNumber() * scale;
            advanceWidths[code] = w;
            bool differs = differ(w, advanceWidths[first]);
            if (declaredFixed) {
                if (!differ(w, 0)) continue;
                if (pitch == 0) pitch = w;
                differs = differ(w, pitch);
            }
            if (differs) descriptorFlags &= ~fontflags::fixedPitch;
        }
        return;
    }

    // Step 21: the metrics of the standard font or of its substitute.
    const StandardFontEntry* row =
        standardRow ? standardRow
                    : standardFontSubstituteTable[substitutionClass(descriptorFlags)];
    const BuiltinFontWidthTable* table = row->widthTable;
    if (!table) return;
    uint16_t w;
    if (table->widthOf("space", &w)) advanceWidths[32] = w * 0.001;
    for (int code = 0; code < 256; ++code) {
        if (glyphNames[code] && table->widthOf(glyphNames[code], &w)) advanceWidths[code] = w * 0.001;
    }
}

int PdfSimpleFont::nextChar(const char* bytes, int, uint32_t* code, uint32_t* unicode,
                            int unicodeSize, int* unicodeLength, double* dx, double* dy,
                            double* ox, double* oy) const {
    const uint32_t c = static_cast<unsigned char>(bytes[0]);
    *code = c;
    *unicodeLength = unicodeSize > 0 ? codeToUnicode->lookup(c, unicode, unicodeSize) : 0;
    *dx = advanceWidths[c];
    *dy = *ox = *oy = 0;
    return 1;
}

PdfObject* PdfSimpleFont::glyphProcedure(int code, PdfObject* out) const {
    if (code >= 0 && code < 256 && glyphNames[code] && type3Procs.isDict()) {
        return type3Procs.getDict()->lookup(glyphNames[code], out);
    }
    return out->initNull();
}
