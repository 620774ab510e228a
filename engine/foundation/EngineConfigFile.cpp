// The configuration file reader: lines of a keyword and its arguments, read
// while the configuration object is constructed. A bad line is reported
// through the diagnostic hook (ErrorKind::ConfigError) and changes nothing;
// reading always goes on with the next line.
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigInternal.h"
#include "foundation/FileHelpers.h"
#include "foundation/NameCodeTable.h"
#include "foundation/OwningStringHash.h"
#include "foundation/PtrList.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringHash.h"

using engineconfig::configError;
using engineconfig::token;

namespace {

// Compares against a fixed set of bytes instead of calling isspace, so the result does not depend
// on the locale, and bytes above 127, such as those of UTF-8 text, are accepted when char is
// signed and never count as space.
bool isConfigSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Value 0 to 15 of a hexadecimal digit in either case ('b' and 'B' give 11), or -1 for any other
// byte. Callers test for >= 0 to find where a number ends.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal integer of an optional sign and the leading digits, the rest
// ignored ("x" gives 0); values beyond 32 bits are clamped.
int leadingInteger(const ByteString* text) {
    const char* s = text->cString();
    const int n = text->length();
    int i = 0;
    bool negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulates in 64 bits with the magnitude held at 2147483648, so a digit string of any
    // length cannot overflow: the largest step is 2147483648 * 10 + 9. That bound is one above
    // INT_MAX so that "-2147483648" still comes out exactly.
    int64_t value = 0;
    for (; i < n && isDigit(s[i]); ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;
    }
    if (negative) value = -value;
    // Only a positive value can still be one too large here: "99999999999" stops at 2147483648 in
    // the loop and becomes INT_MAX, while "-99999999999" ends at INT_MIN and needs no further
    // step.
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

// Syntax of an integer argument: an optional "-", then only digits.
bool isIntegerToken(const ByteString* text) {
    const int n = text->length();
    if (n == 0) return false;
    // Starts behind a leading "-", so "-12" passes and "+12" fails at its first byte. A lone "-"
    // leaves nothing to check and passes too; leadingInteger then reads it as 0.
    for (int i = text->byteAt(0) == '-' ? 1 : 0; i < n; ++i) {
        if (!isDigit(text->byteAt(i))) return false;
    }
    return true;
}

// Syntax of a real argument: an optional "-", then only digits and points.
bool isRealToken(const ByteString* text) {
    const int n = text->length();
    if (n == 0) return false;
    // Counts neither points nor digits, so "1.2.3" and "." pass; leadingReal decides what value
    // they have. An exponent such as "1e3" fails on the "e".
    for (int i = text->byteAt(0) == '-' ? 1 : 0; i < n; ++i) {
        const char c = text->byteAt(i);
        if (!isDigit(c) && c != '.') return false;
    }
    return true;
}

// Value of the longest leading part of a real token that reads as a decimal
// number ("1.2.3" gives 1.2; "-" and "." give 0), independent of the locale.
double leadingReal(const ByteString* text) {
    const char* s = text->cString();
    const int n = text->length();
    // Finds the end of the number by hand before converting: an optional sign, digits, and at most
    // one point with more digits. For "1.2.3" end stops at 3, on the second point, and only "1.2"
    // is converted.
    int end = 0;
    if (end < n && s[end] == '-') ++end;
    bool digits = false;
    while (end < n && isDigit(s[end])) {
        ++end;
        digits = true;
    }
    if (end < n && s[end] == '.') {
        ++end;
        while (end < n && isDigit(s[end])) {
            ++end;
            digits = true;
        }
    }
    // Without a digit on either side of the point there is nothing to convert, as with "-" or ".",
    // and the result is 0. One digit on either side is enough, so "5." and ".5" both go on.
    if (!digits) return 0.0;
    double value = 0.0;
    // from_chars always uses the point as decimal separator; strtod would follow the process
    // locale and could stop at the point. When the number is out of range it leaves value
    // untouched, so the branch below has to choose the result itself.
    const auto result = std::from_chars(s, s + end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Only digits and a point: too large when the integer part has a
        // non-zero digit (the largest finite value of the sign), else too
        // small (zero).
        for (int i = 0; i < end && s[i] != '.'; ++i) {
            if (s[i] >= '1' && s[i] <= '9') return s[0] == '-' ? -DBL_MAX : DBL_MAX;
        }
        return 0.0;
    }
    return result.ec == std::errc() ? value : 0.0;
}

// Writes to value only when the word is "yes" or "no". readYesNoSetting passes the setting itself
// as value and relies on this to keep the old setting when the word is neither.
bool parseYesNoWord(const char* word, int* value) {
    if (std::strcmp(word, "yes") == 0) {
        *value = 1;
        return true;
    }
    if (std::strcmp(word, "no") == 0) {
        *value = 0;
        return true;
    }
    return false;
}

// Keywords that the format no longer has, with the second message they get.
struct ObsoleteKeyword {
    const char* keyword;
    const char* message;
};

const ObsoleteKeyword obsoleteKeywords[] = {
    {"displayFontX", "Zarn no longer supports X fonts"},
    {"displayNamedCIDFontX", "Zarn no longer supports X fonts"},
    {"displayCIDFontX", "Zarn no longer supports X fonts"},
    {"t1libControl",
     "The t1libControl and freetypeControl options have been replaced by the enableT1lib, "
     "enableFreeType, and antialias options"},
    {"freetypeControl",
     "The t1libControl and freetypeControl options have been replaced by the enableT1lib, "
     "enableFreeType, and antialias options"},
    {"fontpath", "The config file format has changed since Zarn 0.9x"},
    {"fontmap", "The config file format has changed since Zarn 0.9x"},
};

// A line's tokens: the strings, owned, and the list of them that the
// readers take.
struct TokenList {
    std::vector<std::unique_ptr<ByteString>> strings;
    PtrList list;
    void append(std::unique_ptr<ByteString> token) {
        // The vector may move its unique_ptrs when it grows, but the ByteStrings stay where they
        // are on the heap, so pointers already in list remain valid.
        strings.push_back(std::move(token));
        list.append(strings.back().get());
    }
};

}  // namespace

// Reads until readTextLine gives no more, handing each line to parseConfigLine. It does not close
// the file: that is left to the caller, as readInclude does. An "include" line comes back here
// through parseConfigLine and readInclude, and since buffer and lineNo are local, the outer file
// resumes with its own line and count once the inner one ends.
void EngineConfig::readConfigFile(const ByteString* fileName, FILE* file) {
    char buffer[512];
    int lineNo = 1;
    while (readTextLine(buffer, 511, file)) {
        parseConfigLine(buffer, fileName, lineNo);
        ++lineNo;
    }
}

// Splits the line into tokens, then passes them to the one reader that matches the first token.
// Token 0 is the keyword, so a reader that wants one argument checks for a length of 2. For
// example, the line fontFile Foo "/my fonts/foo.pfb" gives three tokens, which readAddedPair
// stores as Foo and the path with its space.
void EngineConfig::parseConfigLine(const char* line, const ByteString* fileName, int lineNo) {
    TokenList tokenList;
    PtrList* tokens = &tokenList.list;
    const char* p = line;
    for (;;) {
        while (*p && isConfigSpace(*p)) ++p;
        if (!*p) break;
        const char* start;
        const char* end;
        // A quote of either kind opens a quoted token only at the token's start; inside an
        // unquoted token it is an ordinary character. The token runs to the next quote of the same
        // kind, with no escape character, or to the end of the line when none follows. This is how
        // an argument can hold spaces or be empty.
        if (*p == '"' || *p == '\'') {
            const char quote = *p;
            start = p + 1;
            end = start;
            while (*end && *end != quote) ++end;
        } else {
            start = p;
            end = p;
            while (*end && !isConfigSpace(*end)) ++end;
        }
        tokenList.append(std::make_unique<ByteString>(start, static_cast<int>(end - start)));
        // Steps over the closing quote or the space that ended the token, but stays on the
        // terminating NUL, so the next round stops there instead of reading beyond the line.
        p = *end ? end + 1 : end;
    }

    const int n = tokens->getLength();
    if (n == 0) return;
    const ByteString* cmd = token(tokens, 0);
    // The length test is needed because "" as first token is empty. Only the first token can turn
    // a line into a comment: a "#" further on counts as an argument, so psCrop yes # note has four
    // tokens and is reported as bad.
    if (cmd->length() > 0 && cmd->byteAt(0) == '#') return;

    auto is = [cmd](const char* keyword) { return cmd->compareCString(keyword) == 0; };

    // Flag, integer and real keywords with the setting each one writes and
    // the name its messages use.
    struct FlagKeyword {
        const char* keyword;
        // Differs from the keyword for the four psEmbed...Fonts rows: a bad psEmbedType1Fonts line
        // is reported as 'psEmbedType1'.
        const char* settingName;
        // Pointer to member: the static table is shared by all configuration objects, and
        // this->*setting picks the field of the one being read.
        int EngineConfig::*setting;
    };
    static const FlagKeyword flagKeywords[] = {
        {"psCrop", "psCrop", &EngineConfig::psCrop},
        {"psExpandSmaller", "psExpandSmaller", &EngineConfig::psExpandSmaller},
        {"psShrinkLarger", "psShrinkLarger", &EngineConfig::psShrinkLarger},
        {"psCenter", "psCenter", &EngineConfig::psCenter},
        {"psDuplex", "psDuplex", &EngineConfig::psDuplex},
        {"psEmbedType1Fonts", "psEmbedType1", &EngineConfig::psEmbedType1},
        {"psEmbedTrueTypeFonts", "psEmbedTrueType", &EngineConfig::psEmbedTrueType},
        {"psEmbedCIDPostScriptFonts", "psEmbedCIDPostScript", &EngineConfig::psEmbedCIDPostScript},
        {"psEmbedCIDTrueTypeFonts", "psEmbedCIDTrueType", &EngineConfig::psEmbedCIDTrueType},
        {"psFontPassthrough", "psFontPassthrough", &EngineConfig::psFontPassthrough},
        {"psPassThroughXObjects", "psPassThroughXObjects",
         &EngineConfig::psPassThroughXObjects},
        {"psPreload", "psPreload", &EngineConfig::psPreload},
        {"psOPI", "psOPI", &EngineConfig::psOPI},
        {"psASCIIHex", "psASCIIHex", &EngineConfig::psASCIIHex},
        {"psUncompressPreloadedImages", "psUncompressPreloadedImages",
         &EngineConfig::psUncompressPreloadedImages},
        {"psRasterMono", "psRasterMono", &EngineConfig::psRasterMono},
        {"psAlwaysRasterize", "psAlwaysRasterize", &EngineConfig::psAlwaysRasterize},
        {"textPageBreaks", "textPageBreaks", &EngineConfig::textPageBreaks},
        {"textKeepTinyChars", "textKeepTinyChars", &EngineConfig::textKeepTinyChars},
        {"continuousView", "continuousView", &EngineConfig::continuousView},
        {"enableT1lib", "enableT1lib", &EngineConfig::enableT1lib},
        {"enableFreeType", "enableFreeType", &EngineConfig::enableFreeType},
        {"disableFreeTypeHinting", "disableFreeTypeHinting", &EngineConfig::disableFreeTypeHinting},
        {"antialias", "antialias", &EngineConfig::antialias},
        {"vectorAntialias", "vectorAntialias", &EngineConfig::vectorAntialias},
        {"antialiasPrinting", "antialiasPrinting", &EngineConfig::antialiasPrinting},
        {"strokeAdjust", "strokeAdjust", &EngineConfig::strokeAdjust},
        {"drawAnnotations", "drawAnnotations", &EngineConfig::drawAnnotations},
        {"overprintPreview", "overprintPreview", &EngineConfig::overprintPreview},
        {"mapNumericCharNames", "mapNumericCharNames", &EngineConfig::mapNumericCharNames},
        {"mapUnknownCharNames", "mapUnknownCharNames", &EngineConfig::mapUnknownCharNames},
        {"printCommands", "printCommands", &EngineConfig::printCommands},
        {"errQuiet", "errQuiet", &EngineConfig::errQuiet},
    };
    // Integers are stored without a range check here. An imageMemoryLimit of 0 or below is kept as
    // it is, and imageMemoryBudgetBytes then falls back to 640 MiB.
    static const FlagKeyword integerKeywords[] = {
        {"screenSize", "screenSize", &EngineConfig::screenSize},
        {"screenDotRadius", "screenDotRadius", &EngineConfig::screenDotRadius},
        {"imageMemoryLimit", "imageMemoryLimit", &EngineConfig::imageMemoryLimit},
    };
    struct RealKeyword {
        const char* keyword;
        double EngineConfig::*setting;
    };
    static const RealKeyword realKeywords[] = {
        {"psRasterResolution", &EngineConfig::psRasterResolution},
        {"screenGamma", &EngineConfig::screenGamma},
        {"screenBlackThreshold", &EngineConfig::screenBlackThreshold},
        {"screenWhiteThreshold", &EngineConfig::screenWhiteThreshold},
        {"minLineWidth", &EngineConfig::minLineWidth},
    };
    struct TextKeyword {
        const char* keyword;
        std::unique_ptr<ByteString> EngineConfig::*setting;
    };
    static const TextKeyword commandKeywords[] = {
        {"launchCommand", &EngineConfig::launchCommand},
        {"urlCommand", &EngineConfig::urlCommand},
        {"movieCommand", &EngineConfig::movieCommand},
    };

    // Keywords whose arguments need their own handling come first, then the tables of simple
    // settings. Keywords are compared whole, so "psResidentFont" does not catch "psResidentFont16"
    // and the order of the tests does not matter. A reader gets the table or setting to fill,
    // which lets several keywords share one.
    if (is("include")) {
        readInclude(tokens, fileName, lineNo);
    } else if (is("nameToUnicode")) {
        readNameToUnicodeFile(tokens, fileName, lineNo);
    } else if (is("cidToUnicode")) {
        readFileTableEntry(cidToUnicodeFiles.get(), "cidToUnicode", tokens, fileName, lineNo);
    } else if (is("unicodeToUnicode")) {
        readFileTableEntry(unicodeToUnicodeFiles.get(), "unicodeToUnicode", tokens, fileName,
                           lineNo);
    } else if (is("unicodeMap")) {
        readFileTableEntry(unicodeMapFiles.get(), "unicodeMap", tokens, fileName, lineNo);
    } else if (is("cMapDir")) {
        readCMapDir(tokens, fileName, lineNo);
    } else if (is("toUnicodeDir")) {
        readDirList(&toUnicodeDirList, "toUnicodeDir", tokens, fileName, lineNo);
    } else if (is("fontFile")) {
        readAddedPair(fontFileTable.get(), "fontFile", tokens, fileName, lineNo);
    } else if (is("fontDir")) {
        readDirList(&fontDirList, "fontDir", tokens, fileName, lineNo);
    } else if (is("fontFileCC")) {
        readAddedPair(ccFontFileTable.get(), "fontFileCC", tokens, fileName, lineNo);
    } else if (is("psFile")) {
        readTextSetting(&psFile, "psFile", tokens, fileName, lineNo);
    } else if (is("psPaperSize")) {
        readPSPaperSize(tokens, fileName, lineNo);
    } else if (is("psImageableArea")) {
        readPSImageableArea(tokens, fileName, lineNo);
    } else if (is("psLevel")) {
        readPSLevel(tokens, fileName, lineNo);
    } else if (is("psResidentFont")) {
        readAddedPair(psResidentFontTable.get(), "psResidentFont", tokens, fileName, lineNo);
    } else if (is("psResidentFont16")) {
        readResidentFont16(&psResidentFont16List, "psResidentFont16", tokens, fileName,
                           lineNo);
    } else if (is("psResidentFontCC")) {
        readResidentFont16(&psResidentFontCCList, "psResidentFontCC", tokens, fileName,
                           lineNo);
    } else if (is("textEncoding")) {
        readTextSetting(&textEncoding, "textEncoding", tokens, fileName, lineNo);
    } else if (is("textEOL")) {
        readTextEOL(tokens, fileName, lineNo);
    } else if (is("initialZoom")) {
        readTextSetting(&initialZoom, "initialZoom", tokens, fileName, lineNo);
    } else if (is("screenType")) {
        readScreenType(tokens, fileName, lineNo);
    } else if (is("bind")) {
        bindKey(tokens, fileName, lineNo);
    } else if (is("unbind")) {
        unbindKey(tokens, fileName, lineNo);
    } else {
        // Each table returns on a match, so the code after the four loops runs only for a keyword
        // that nothing recognized.
        for (const FlagKeyword& k : flagKeywords) {
            if (is(k.keyword)) {
                readYesNoSetting(k.settingName, &(this->*k.setting), tokens, fileName, lineNo);
                return;
            }
        }
        for (const FlagKeyword& k : integerKeywords) {
            if (is(k.keyword)) {
                readIntegerSetting(k.settingName, &(this->*k.setting), tokens, fileName, lineNo);
                return;
            }
        }
        for (const RealKeyword& k : realKeywords) {
            if (is(k.keyword)) {
                readRealSetting(k.keyword, &(this->*k.setting), tokens, fileName, lineNo);
                return;
            }
        }
        for (const TextKeyword& k : commandKeywords) {
            if (is(k.keyword)) {
                readStringSetting(k.keyword, &(this->*k.setting), tokens, fileName, lineNo);
                return;
            }
        }
        configError("Unknown config file command '{0:t}' ({1:t}:{2:d})", cmd, fileName, lineNo);
        // An obsolete keyword gets two messages, the general one above and then its explanation.
        // Neither changes a setting.
        for (const ObsoleteKeyword& k : obsoleteKeywords) {
            if (is(k.keyword)) {
                configError(k.message);
                break;
            }
        }
    }
}

// Reads the named file in place, at the point of the "include" line, so its lines take effect
// before the rest of the including file. A later line can therefore override what the included
// file set.
void EngineConfig::readInclude(PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 2) {
        configError("Bad 'include' config file command ({0:t}:{1:d})", fileName, lineNo);
        return;
    }
    const ByteString* includedName = token(tokens, 1);
    // A file that includes itself, directly or through others, would recurse
    // without end: nesting stops at a fixed depth.
    if (includeDepth >= maxIncludeDepth) {
        configError("Config file includes nested too deeply: '{0:t}' ({1:t}:{2:d})", includedName,
                    fileName, lineNo);
        return;
    }
    // The depth limit alone is not enough: a file that includes itself twice would be read 2 + 4 +
    // ... + 65536 = 131070 times within sixteen levels. This count stops it after 256 files.
    if (includedFileCount >= maxIncludedFiles) {
        configError("Too many included config files: '{0:t}' ({1:t}:{2:d})", includedName,
                    fileName, lineNo);
        return;
    }
    FILE* file = openFileUtf8(includedName->cString(), "r");
    if (!file) {
        configError("Couldn't find included config file: '{0:t}' ({1:t}:{2:d})", includedName,
                    fileName, lineNo);
        return;
    }
    // Counted only once the file is open, so a missing file uses up none of the limit. Unlike
    // includeDepth, this count is not lowered when the file ends, since it bounds the total work
    // and not the nesting.
    ++includedFileCount;
    ++includeDepth;
    // Restores the depth and closes the file however this scope is left, including by an exception
    // from a nested line; otherwise later includes would be judged by a wrong depth.
    ScopeGuard done([&] {
        --includeDepth;
        std::fclose(file);
    });
    // The included name becomes the file name in the messages for its lines. It belongs to the
    // token list of the parseConfigLine call still running further up, so it stays valid for the
    // whole nested read.
    readConfigFile(includedName, file);
}

// Fills unicodesByGlyphName from a file with one glyph per line, a hexadecimal value and then a
// name: "0041 A" stores 65 for "A". Anything after the name is ignored. A bad line, which includes
// a blank one, is reported with its number in the map file, and reading goes on.
void EngineConfig::readNameToUnicodeFile(PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 2) {
        configError("Bad 'nameToUnicode' config file command ({0:t}:{1:d})", fileName, lineNo);
        return;
    }
    const ByteString* mapName = token(tokens, 1);
    FILE* file = openFileUtf8(mapName->cString(), "r");
    if (!file) {
        configError("Couldn't open 'nameToUnicode' file '{0:t}'", mapName);
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    auto isDelim = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    char buffer[256];
    int mapLine = 1;
    while (readTextLine(buffer, 256, file)) {
        // First piece: the longest leading hexadecimal number; second piece:
        // the glyph name.
        const char* p = buffer;
        while (*p && isDelim(*p)) ++p;
        const char* first = p;
        while (*p && !isDelim(*p)) ++p;
        const char* firstEnd = p;
        while (*p && isDelim(*p)) ++p;
        const char* name = p;
        while (*p && !isDelim(*p)) ++p;
        const char* nameEnd = p;

        const char* h = first;
        // The "0x" is skipped only when a hexadecimal digit follows it. Otherwise parsing starts
        // at the "0" and stops at the "x", which gives the value 0.
        if (firstEnd - h > 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X') &&
            hexDigitValue(h[2]) >= 0) {
            h += 2;
        }
        uint32_t value = 0;
        bool haveDigit = false, inRange = true;
        // Stops at the first byte that is no hexadecimal digit, so "41zz" gives 0x41. "10FFFF" is
        // the largest value accepted; "110000" clears inRange at its sixth digit, and no later
        // digit can set it again.
        for (; h < firstEnd && hexDigitValue(*h) >= 0; ++h) {
            haveDigit = true;
            value = (value << 4) | static_cast<uint32_t>(hexDigitValue(*h));
            if (value > 0x10FFFF) inRange = false;
            if (!inRange) value = 0x110000;  // keeps the shift from overflowing
        }
        // A line without a name, or whose first piece is no Unicode value,
        // is a bad line.
        if (first == firstEnd || name == nameEnd || !haveDigit || !inRange) {
            configError("Bad line in 'nameToUnicode' file ({0:t}:{1:d})", mapName, mapLine);
        } else {
            // The name is a slice of buffer with no NUL of its own, so it is copied into a string
            // to get a terminated one for add.
            const std::string glyph(name, static_cast<size_t>(nameEnd - name));
            unicodesByGlyphName->add(glyph.c_str(), static_cast<int>(value));
        }
        ++mapLine;
    }
}

// The last line for a key wins, as the earlier entry is removed before the new one is added. Used
// for cidToUnicode, unicodeToUnicode and unicodeMap. The path is only recorded; nothing is opened
// here.
void EngineConfig::readFileTableEntry(OwningStringHash<ByteString>* table, const char* keyword,
                                      PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 3) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", keyword, fileName, lineNo);
        return;
    }
    const ByteString* key = token(tokens, 1);
    // Both copies are made before the old entry is removed, so an exception while copying leaves
    // the table as it was. The tokens themselves cannot be stored, because they go when the line
    // is done.
    std::unique_ptr<ByteString> newKey(key->copy());
    std::unique_ptr<ByteString> path(token(tokens, 2)->copy());
    table->remove(key);
    table->add(std::move(newKey), std::move(path));
}

// Folders add up instead of replacing each other: two cMapDir lines for one collection give it a
// list of two folders, in the order of the lines.
void EngineConfig::readCMapDir(PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 3) {
        configError("Bad 'cMapDir' config file command ({0:t}:{1:d})", fileName, lineNo);
        return;
    }
    const ByteString* collection = token(tokens, 1);
    std::unique_ptr<ByteString> dir(token(tokens, 2)->copy());
    StringList* dirs = cMapDirsByCollection->lookup(collection);
    if (!dirs) {
        auto fresh = std::make_unique<StringList>();
        // The bare pointer is taken before fresh is moved into the table. It stays good afterwards
        // because the move hands over ownership and leaves the list at the same address.
        dirs = fresh.get();
        cMapDirsByCollection->add(collection->copy(), std::move(fresh));
    }
    dirs->push_back(std::move(dir));
}

// Appends one folder per line, so the list keeps the order of the configuration file. That order
// matters for fontDir, where locateFontFile takes the first file that opens.
void EngineConfig::readDirList(std::vector<std::unique_ptr<ByteString>>* list, const char* keyword,
                               PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 2) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", keyword, fileName, lineNo);
        return;
    }
    std::unique_ptr<ByteString> dir(token(tokens, 1)->copy());
    list->push_back(std::move(dir));
}

// Unlike readFileTableEntry, this adds the pair without removing an earlier entry for the same
// key. For font files that matches the rule of addFontFile, by which lookups find the newest
// entry.
void EngineConfig::readAddedPair(OwningStringHash<ByteString>* table, const char* keyword,
                                 PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 3) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", keyword, fileName, lineNo);
        return;
    }
    std::unique_ptr<ByteString> key(token(tokens, 1)->copy());
    std::unique_ptr<ByteString> value(token(tokens, 2)->copy());
    table->add(std::move(key), std::move(value));
}

// Stores a copy of the single argument and frees the string held before. With a wrong number of
// arguments the old value stays.
void EngineConfig::readTextSetting(std::unique_ptr<ByteString>* setting, const char* keyword,
                                   PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 2) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", keyword, fileName, lineNo);
        return;
    }
    *setting = token(tokens, 1)->copy();
}

// Takes either a paper name, which setPSPaperSize looks up, or a width and a height. Both forms
// reset the imageable area to the whole sheet, so a psImageableArea line has an effect only when
// it comes after the last psPaperSize line.
void EngineConfig::readPSPaperSize(PtrList* tokens, const ByteString* fileName, int lineNo) {
    const int n = tokens->getLength();
    if (n == 2) {
        if (!setPSPaperSize(token(tokens, 1)->cString())) {
            configError("Bad 'psPaperSize' config file command ({0:t}:{1:d})", fileName, lineNo);
        }
    } else if (n == 3) {
        // For psPaperSize 612 792 the area becomes 0, 0, 612, 792. leadingInteger reads just the
        // leading digits, so "612pt" also gives 612.
        psPaperWidth = leadingInteger(token(tokens, 1));
        psPaperHeight = leadingInteger(token(tokens, 2));
        psImageableArea[0] = 0;
        psImageableArea[1] = 0;
        psImageableArea[2] = psPaperWidth;
        psImageableArea[3] = psPaperHeight;
    } else {
        configError("Bad 'psPaperSize' config file command ({0:t}:{1:d})", fileName, lineNo);
    }
}

void EngineConfig::readPSImageableArea(PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 5) {
        configError("Bad 'psImageableArea' config file command ({0:t}:{1:d})", fileName, lineNo);
        return;
    }
    // The arguments come in the order llx, lly, urx, ury, the order of the array; i + 1 skips the
    // keyword in token 0.
    for (int i = 0; i < 4; ++i) psImageableArea[i] = leadingInteger(token(tokens, i + 1));
}

void EngineConfig::readPSLevel(PtrList* tokens, const ByteString* fileName, int lineNo) {
    static const struct {
        const char* name;
        PostScriptLevel level;
    } levels[] = {
        {"level1", PostScriptLevel::Level1}, {"level1sep", PostScriptLevel::Level1Sep},
        {"level2", PostScriptLevel::Level2}, {"level2sep", PostScriptLevel::Level2Sep},
        {"level3", PostScriptLevel::Level3}, {"level3Sep", PostScriptLevel::Level3Sep},
    };
    if (tokens->getLength() == 2) {
        for (const auto& l : levels) {
            if (token(tokens, 1)->compareCString(l.name) == 0) {
                psLevel = l.level;
                return;
            }
        }
    }
    // Reached both for a wrong number of arguments and for a word that is not in the table;
    // psLevel keeps its value in either case.
    configError("Bad 'psLevel' config file command ({0:t}:{1:d})", fileName, lineNo);
}

// Arguments are the font name or collection, "H" or "V", the PostScript name and the encoding
// name. Entries are appended without a check for duplicates, and the lookups return the first one
// that fits, so here the earliest line for a name and writing mode wins, the reverse of
// readFileTableEntry.
void EngineConfig::readResidentFont16(std::vector<std::unique_ptr<ResidentFont16>>* list,
                                      const char* keyword, PtrList* tokens,
                                      const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 5) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", keyword, fileName, lineNo);
        return;
    }
    // The mode is settled before anything is copied, so a line with another word here adds no
    // entry.
    const ByteString* mode = token(tokens, 2);
    int writingMode;
    if (mode->compareCString("H") == 0) {
        writingMode = 0;
    } else if (mode->compareCString("V") == 0) {
        writingMode = 1;
    } else {
        configError("Bad wMode in {0:s} config file command ({1:t}:{2:d})", keyword, fileName,
                    lineNo);
        return;
    }
    std::unique_ptr<ByteString> name(token(tokens, 1)->copy());
    std::unique_ptr<ByteString> psName(token(tokens, 3)->copy());
    std::unique_ptr<ByteString> encoding(token(tokens, 4)->copy());
    auto entry = std::make_unique<ResidentFont16>(std::move(name), writingMode, std::move(psName),
                                                  std::move(encoding));
    list->push_back(std::move(entry));
}

// Each known word returns at once, so the message at the end covers both an unknown word and a
// wrong number of arguments, and textEOL changes only on a match.
void EngineConfig::readTextEOL(PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() == 2) {
        const ByteString* word = token(tokens, 1);
        if (word->compareCString("unix") == 0) {
            textEOL = TextEOL::Unix;
            return;
        }
        if (word->compareCString("dos") == 0) {
            textEOL = TextEOL::Dos;
            return;
        }
        if (word->compareCString("mac") == 0) {
            textEOL = TextEOL::Mac;
            return;
        }
    }
    configError("Bad 'textEOL' config file command ({0:t}:{1:d})", fileName, lineNo);
}

// No word stands for ScreenType::Unset, so once a line has chosen a screen, later lines can only
// change it to another of the three.
void EngineConfig::readScreenType(PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() == 2) {
        const ByteString* word = token(tokens, 1);
        if (word->compareCString("dispersed") == 0) {
            screenType = ScreenType::Dispersed;
            return;
        }
        if (word->compareCString("clustered") == 0) {
            screenType = ScreenType::Clustered;
            return;
        }
        if (word->compareCString("stochasticClustered") == 0) {
            screenType = ScreenType::StochasticClustered;
            return;
        }
    }
    configError("Bad 'screenType' config file command ({0:t}:{1:d})", fileName, lineNo);
}

void EngineConfig::readYesNoSetting(const char* settingName, int* setting, PtrList* tokens,
                                    const ByteString* fileName, int lineNo) {
    // The length is tested first, so token 1 is asked for only when it exists. A good word is
    // stored by parseYesNoWord itself, as 1 or 0.
    if (tokens->getLength() != 2 || !parseYesNoWord(token(tokens, 1)->cString(), setting)) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", settingName, fileName, lineNo);
    }
}

// The syntax check comes before the conversion because leadingInteger accepts any text: without it
// "1.5" would be stored as 1 and "x" as 0. A number that is too large passes the check and is
// stored clamped.
void EngineConfig::readIntegerSetting(const char* settingName, int* setting, PtrList* tokens,
                                      const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 2 || !isIntegerToken(token(tokens, 1))) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", settingName, fileName, lineNo);
        return;
    }
    *setting = leadingInteger(token(tokens, 1));
}

// Accepts whatever isRealToken allows, so "1.2.3" is stored as 1.2 without a message, while "1e3"
// and "+1" are reported and leave the setting alone.
void EngineConfig::readRealSetting(const char* settingName, double* setting, PtrList* tokens,
                                   const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 2 || !isRealToken(token(tokens, 1))) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", settingName, fileName, lineNo);
        return;
    }
    *setting = leadingReal(token(tokens, 1));
}

// Used for the launch, URL and movie commands. The whole command must be a single token, so one
// that contains spaces has to be quoted; unquoted it gives more than two tokens, is reported and
// leaves the old command in place.
void EngineConfig::readStringSetting(const char* settingName, std::unique_ptr<ByteString>* setting,
                                     PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 2) {
        configError("Bad '{0:s}' config file command ({1:t}:{2:d})", settingName, fileName, lineNo);
        return;
    }
    *setting = token(tokens, 1)->copy();
}
