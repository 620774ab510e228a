// The ToUnicode CMap reader (ISO 32000-1, 9.10.3): bfchar and bfrange
// blocks, the array form of bfrange, and "usecmap" of ToUnicode CMap files
// found in the configured ToUnicode folders.
#include <cstring>
#include <memory>
#include <vector>

#include "fonts/CMapTokenizer.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsDiagnostics.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

// State of one top-level parse, shared by the files it includes: the names
// of the files being read (a cycle guard and depth bound) and the number of
// mappings set so far.
struct CodeToUnicodeMap::ToUnicodeParse {
    const char* openNames[maxUseCMapDepth];
    int depth = 0;
    int64_t mappings = 0;

    bool exhausted() const { return mappings >= maxToUnicodeMappings; }
};

namespace {

using Token = char[CMapTokenizer::tokenBufferSize];

bool isHexString(const char* tok, int len) {
    return len >= 2 && tok[0] == '<' && tok[len - 1] == '>';
}

// Highest code a code width allows: 8 and 16 bits as given; any other width
// is limited to the 24 bits that a ToUnicode map ever holds.
uint32_t codeLimit(int codeWidthBits) {
    if (codeWidthBits == 8) return 0xFF;
    if (codeWidthBits == 16) return 0xFFFF;
    return 0xFFFFFF;
}

// A source code of up to four bytes (eight digits); false otherwise.
bool sourceCode(const char* tok, int len, uint32_t* code) {
    const int digits = len - 2;
    return digits <= 8 && CodeToUnicodeMap::hexValue(tok + 1, digits, code);
}

}  // namespace

RefPtr<CodeToUnicodeMap> CodeToUnicodeMap::parseToUnicodeCMap(const ByteString* text,
                                                              int codeWidthBits) {
    RefPtr<CodeToUnicodeMap> map(new CodeToUnicodeMap(nullptr, false, 256));
    map->mergeToUnicodeCMap(text, codeWidthBits);
    return map;
}

void CodeToUnicodeMap::mergeToUnicodeCMap(const ByteString* text, int codeWidthBits) {
    // The text is read by its length: a NUL byte inside it is white space.
    StringCharCursor cursor{text->cString(), text->cString() + text->length()};
    ToUnicodeParse state;
    parseToUnicodeBody(stringCharSource, &cursor, codeWidthBits, &state);
}

void CodeToUnicodeMap::parseToUnicodeBody(CharSourceFunc source, void* data, int codeWidthBits,
                                          ToUnicodeParse* state) {
    if (identity) return;
    const uint32_t limit = codeLimit(codeWidthBits);
    CMapTokenizer tokenizer(source, data);
    Token prev, cur, a, b, c;
    int prevLen, curLen, aLen, bLen, cLen;
    auto next = [&](char* buf, int* len) {
        return tokenizer.nextToken(buf, CMapTokenizer::tokenBufferSize, len) != 0;
    };
    auto is = [](const char* tok, const char* word) { return std::strcmp(tok, word) == 0; };
    auto set = [&](uint32_t code, const char* tok, int len, uint32_t increment) {
        ++state->mappings;
        addHexMapping(code, tok + 1, len - 2, increment);
    };
    // The code space of this text, as the other readers take it: an entry
    // whose codes lie outside every range of their length is no character
    // of the font and is dropped; codes of a length that no range has are
    // kept.
    struct CodespaceRange {
        uint32_t low, high;
        int bytes;
    };
    std::vector<CodespaceRange> codespace;
    auto inCodespace = [&](uint32_t first, uint32_t last, int bytes) {
        bool lengthKnown = false;
        for (const CodespaceRange& r : codespace) {
            if (r.bytes != bytes) continue;
            lengthKnown = true;
            if (first >= r.low && last <= r.high) return true;
        }
        return !lengthKnown;
    };
    auto codeBytes = [](int tokenLength) { return (tokenLength - 1) / 2; };

    next(prev, &prevLen);
    while (!state->exhausted() && next(cur, &curLen)) {
        if (is(cur, "usecmap")) {
            if (prev[0] == '/') {
                const ByteString name(prev + 1);
                bool cycle = false;
                for (int i = 0; i < state->depth; ++i) {
                    if (std::strcmp(state->openNames[i], name.cString()) == 0) cycle = true;
                }
                EngineConfig* config = currentEngineConfig();
                FILE* file = nullptr;
                if (cycle || state->depth >= maxUseCMapDepth) {
                    fontsError(ErrorKind::SyntaxError,
                               "ToUnicode CMap '{0:t}' is used again inside itself or nested too deeply",
                               &name);
                } else if (config && (file = config->openToUnicodeFile(&name)) != nullptr) {
                    state->openNames[state->depth++] = name.cString();
                    ScopeGuard leaveFile([&] {
                        --state->depth;
                        std::fclose(file);
                    });
                    parseToUnicodeBody(fileCharSource, file, codeWidthBits, state);
                } else {
                    fontsError(ErrorKind::SyntaxError, "Couldn't find ToUnicode CMap file for '{0:t}'",
                               &name);
                }
            }
            if (!next(prev, &prevLen)) break;
        } else if (is(cur, "begincodespacerange")) {
            for (;;) {
                if (!next(a, &aLen) || is(a, "endcodespacerange")) break;
                if (!next(b, &bLen) || is(b, "endcodespacerange")) break;
                uint32_t low, high;
                if (isHexString(a, aLen) && isHexString(b, bLen) && aLen == bLen && aLen <= 10 &&
                    sourceCode(a, aLen, &low) && sourceCode(b, bLen, &high) &&
                    codespace.size() < 256) {
                    codespace.push_back({low, high, codeBytes(aLen)});
                }
            }
            if (!next(prev, &prevLen)) break;
        } else if (is(cur, "beginbfchar")) {
            while (!state->exhausted()) {
                if (!next(a, &aLen) || is(a, "endbfchar")) break;
                if (!next(b, &bLen) || is(b, "endbfchar")) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfchar block in ToUnicode CMap");
                    break;
                }
                uint32_t code;
                if (!isHexString(a, aLen) || !isHexString(b, bLen) || !sourceCode(a, aLen, &code)) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfchar block in ToUnicode CMap");
                    continue;
                }
                if (code > limit || !inCodespace(code, code, codeBytes(aLen))) {
                    // Codes the font cannot show are dropped.
                    fontsError(ErrorKind::SyntaxWarning, "Invalid entry in bfchar block in ToUnicode CMap");
                    continue;
                }
                set(code, b, bLen, 0);
            }
            if (!next(prev, &prevLen)) break;
        } else if (is(cur, "beginbfrange")) {
            while (!state->exhausted()) {
                if (!next(a, &aLen) || is(a, "endbfrange")) break;
                if (!next(b, &bLen) || is(b, "endbfrange") || !next(c, &cLen) || is(c, "endbfrange")) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfrange block in ToUnicode CMap");
                    break;
                }
                uint32_t first, last;
                if (!isHexString(a, aLen) || !isHexString(b, bLen) || !sourceCode(a, aLen, &first) ||
                    !sourceCode(b, bLen, &last)) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfrange block in ToUnicode CMap");
                    continue;
                }
                // Codes above the limit are dropped: a range that starts
                // above it sets nothing, one that ends above it stops there.
                bool drop = false;
                if (first > limit || last > limit) {
                    fontsError(ErrorKind::SyntaxWarning, "Invalid entry in bfrange block in ToUnicode CMap");
                    drop = first > limit;
                    if (last > limit) last = limit;
                }
                if (!drop && aLen == bLen && !inCodespace(first, last, codeBytes(aLen))) {
                    fontsError(ErrorKind::SyntaxWarning, "Invalid entry in bfrange block in ToUnicode CMap");
                    drop = true;
                }
                if (is(c, "[")) {
                    Token e;
                    int eLen;
                    for (uint64_t i = 0;; ++i) {
                        if (!next(e, &eLen)) break;
                        if (is(e, "]")) break;
                        if (drop) continue;  // consume the dropped range's array
                        if (first + i > last) break;
                        if (isHexString(e, eLen)) {
                            set(static_cast<uint32_t>(first + i), e, eLen, 0);
                            if (state->exhausted()) break;
                        } else {
                            fontsError(ErrorKind::SyntaxWarning,
                                       "Illegal entry in bfrange block in ToUnicode CMap");
                        }
                    }
                } else if (isHexString(c, cLen)) {
                    if (drop) continue;
                    for (uint64_t code = first; code <= last && !state->exhausted(); ++code) {
                        set(static_cast<uint32_t>(code), c, cLen, static_cast<uint32_t>(code - first));
                    }
                } else {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfrange block in ToUnicode CMap");
                }
            }
            if (!next(prev, &prevLen)) break;
        } else {
            std::memcpy(prev, cur, static_cast<size_t>(curLen) + 1);
            prevLen = curLen;
        }
    }
}

bool CodeToUnicodeMap::addHexMapping(uint32_t code, const char* digits, int digitCount,
                                     uint32_t increment) {
    if (identity || code > 0xFFFFFF) return true;
    if (code >= static_cast<uint32_t>(directCount)) growDirect(code);
    if (digitCount <= 4) {
        uint32_t value;
        if (!hexValue(digits, digitCount, &value)) {
            fontsError(ErrorKind::SyntaxWarning, "Illegal entry in ToUnicode CMap");
            return false;
        }
        directValues[code] = value + increment;
        return true;
    }
    // Groups of four digits are UTF-16 units: room for eight surrogate
    // pairs, which become eight values once joined.
    uint32_t values[2 * maxValues];
    int count = digitCount / 4;
    if (count > 2 * maxValues) count = 2 * maxValues;
    for (int j = 0; j < count; ++j) {
        if (!hexValue(digits + 4 * j, 4, &values[j])) {
            directValues[code] = 0;
            fontsError(ErrorKind::SyntaxWarning, "Illegal entry in ToUnicode CMap");
            return false;
        }
    }
    count = joinSurrogatePairs(values, count);
    if (count > maxValues) count = maxValues;
    // A range steps through code points: the pair of its first character
    // counts on as one value.
    values[count - 1] += increment;
    if (count == 1) {
        directValues[code] = values[0];
        return true;
    }
    directValues[code] = 0;
    // A code keeps one record: a later sequence replaces an earlier one.
    if (UnicodeSequenceRecord* rec = recordFor(code)) {
        rec->valueCount = count;
        std::memcpy(rec->values, values, static_cast<size_t>(count) * sizeof(uint32_t));
    }
    return true;
}
