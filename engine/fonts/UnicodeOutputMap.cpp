// Unicode output maps: the unicodeMap file reader, encoding through range
// tables, multi-byte records or an output function, and the cache of maps
// read from files.
#include "fonts/UnicodeOutputMap.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/FileHelpers.h"
#include "foundation/Memory.h"

namespace {

// Turns Unicode values into output bytes, from a constant range table, a function, or a text file
// parsed line by line. parse splits each line into tokens, sorts the result into range rows or
// multi-byte records by the length of the code, and hands both arrays to a new map. encode asks
// the function alone for a function map, and otherwise tries the ranges before the records. The
// cache sits in front of parse, keeps one reference per occupied slot and adds one for each caller
// of fetch.
constexpr int maxMultiByteCount = static_cast<int>(sizeof(UnicodeOutputMultiByte{}.outputBytes));

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal number at the start of a token, as the C library's "%x"
// reads it (an optional "0x" prefix, then the digits up to the first other
// character), kept modulo 2^32. False when the token does not start with a
// hexadecimal number: the line is then skipped.
bool parseHexToken(const char* token, uint32_t* value) {
    const char* p = token;
    // The prefix is skipped only when a digit follows it; otherwise the leading "0" is itself the
    // number and the "x" ends it.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) p += 2;
    if (hexDigitValue(*p) < 0) return false;
    uint32_t v = 0;
    // Shifting drops the high bits of long input: "123456789" gives 0x23456789.
    for (int d; (d = hexDigitValue(*p)) >= 0; ++p) v = (v << 4) | static_cast<uint32_t>(d);
    *value = v;
    return true;
}

// unique_ptr does not call its deleter for a null pointer, so a file that failed to open never
// reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Takes over the name. With both counts at 0, encode returns 0 for any value until parse fills the
// map in.
UnicodeOutputMap::UnicodeOutputMap(std::unique_ptr<ByteString> encodingName)
    : outputEncodingName(std::move(encodingName)),
      kind(UnicodeOutputMapKind::FromFile),
      producesUnicode(0),
      rangeTable(nullptr),
      encodeFunction(nullptr),
      rangeCount(0),
      multiByteCount(0) {}

UnicodeOutputMap::UnicodeOutputMap(const char* encodingName, UnicodeOutputMapKind kindA,
                                   int producesUnicodeA)
    : outputEncodingName(std::make_unique<ByteString>(encodingName)),
      kind(kindA),
      producesUnicode(producesUnicodeA),
      rangeTable(nullptr),
      encodeFunction(nullptr),
      rangeCount(0),
      multiByteCount(0) {}

std::unique_ptr<UnicodeOutputMap> UnicodeOutputMap::fromRanges(const char* encodingName, int producesUnicode,
                                                               const UnicodeOutputRange* ranges, int rangeCount) {
    // make_unique cannot reach the private constructor, hence the plain new. The range table is
    // only borrowed and must outlive the map.
    std::unique_ptr<UnicodeOutputMap> map(
        new UnicodeOutputMap(encodingName, UnicodeOutputMapKind::Resident, producesUnicode));
    map->rangeTable = ranges;
    map->rangeCount = rangeCount > 0 ? rangeCount : 0;
    return map;
}

std::unique_ptr<UnicodeOutputMap> UnicodeOutputMap::fromFunction(const char* encodingName, int producesUnicode,
                                                                 UnicodeEncodeFunction encodeFunction) {
    std::unique_ptr<UnicodeOutputMap> map(
        new UnicodeOutputMap(encodingName, UnicodeOutputMapKind::Function, producesUnicode));
    map->encodeFunction = encodeFunction;
    return map;
}

UnicodeOutputMap::~UnicodeOutputMap() = default;

RefPtr<UnicodeOutputMap> UnicodeOutputMap::parse(const ByteString* encodingName) {
    EngineConfig* config = currentEngineConfig();
    if (!config) return nullptr;
    std::unique_ptr<FILE, FileCloser> file(config->openUnicodeMapFile(encodingName));
    if (!file) return nullptr;

    MemArray<UnicodeOutputRange> ranges;
    MemArray<UnicodeOutputMultiByte> records;
    // The range array starts at 8 and doubles. The record array starts empty, as many files need
    // none, and therefore grows by addition: doubling 0 would stay 0.
    int rangeCapacity = 8, rangeLength = 0;
    int recordCapacity = 0, recordLength = 0;
    ranges.reset(
        static_cast<UnicodeOutputRange*>(memAllocArray(rangeCapacity, sizeof(UnicodeOutputRange))));

    char line[256];
    while (readTextLine(line, sizeof line, file.get())) {
        // The first three tokens; further tokens are ignored.
        const char* tokens[3];
        int tokenCount = 0;
        // Tokens are cut in place by writing terminators into line, so the pointers hold only
        // until the next line is read.
        for (char* p = line; *p && tokenCount < 3;) {
            while (isSeparator(*p)) ++p;
            if (!*p) break;
            tokens[tokenCount++] = p;
            while (*p && !isSeparator(*p)) ++p;
            if (*p) *p++ = '\0';
        }
        if (tokenCount < 2) continue;
        const char* code = tokens[tokenCount - 1];
        // The output width comes from the length of the text, not from its value, so leading zeros
        // count: "0041" is two bytes. An odd last digit is not counted, and a single digit gives a
        // row of 0 bytes, for which encode returns 0.
        const int byteCount = static_cast<int>(std::strlen(code)) / 2;
        uint32_t first, last;
        if (!parseHexToken(tokens[0], &first)) continue;
        if (tokenCount == 2) {
            last = first;
        } else if (!parseHexToken(tokens[1], &last)) {
            continue;
        }

        if (byteCount <= 4) {
            uint32_t outputCode = 0;
            if (byteCount > 0 && !parseHexToken(code, &outputCode)) continue;
            if (rangeLength == rangeCapacity) {
                memReallocInto(ranges, rangeCapacity * 2);
                rangeCapacity *= 2;
            }
            // Rows stay in file order and are not sorted here, while encode bisects them, so the
            // file must list its ranges in ascending order.
            ranges[rangeLength++] = {first, last, outputCode, byteCount};
        } else if (tokenCount == 2 && byteCount <= maxMultiByteCount) {
            UnicodeOutputMultiByte record{};
            record.unicode = first;
            record.byteCount = byteCount;
            // Each byte from two characters as "%2x" reads them: a pair that
            // does not start with a hexadecimal digit makes the line skipped.
            bool ok = true;
            for (int i = 0; i < byteCount; ++i) {
                const int hi = hexDigitValue(code[2 * i]);
                const int lo = hexDigitValue(code[2 * i + 1]);
                if (hi < 0) {
                    ok = false;
                    break;
                }
                // A second character that is no digit leaves the first one as the whole value:
                // "8G" gives 8, not 0x80.
                record.outputBytes[i] = static_cast<unsigned char>(lo >= 0 ? hi * 16 + lo : hi);
            }
            if (!ok) continue;
            if (recordLength == recordCapacity) {
                memReallocInto(records, recordCapacity + 16);
                recordCapacity += 16;
            }
            records[recordLength++] = record;
        }
        // A longer code on a three-token line, or one of more than 16 bytes,
        // has no place in the map: the line is skipped.
    }

    RefPtr<UnicodeOutputMap> map(new UnicodeOutputMap(encodingName->copy()));
    // The pointer must be taken before the move, which leaves ranges empty.
    map->rangeTable = ranges.get();
    map->ownedRanges = std::move(ranges);
    map->rangeCount = rangeLength;
    map->multiByteEntries = std::move(records);
    map->multiByteCount = recordLength;
    return map;
}

bool UnicodeOutputMap::matches(const ByteString* name) const {
    return outputEncodingName->compare(*name) == 0;
}

int UnicodeOutputMap::encode(uint32_t u, char* buffer, int size) const {
    if (kind == UnicodeOutputMapKind::Function) {
        return encodeFunction ? encodeFunction(u, buffer, size) : 0;
    }
    // This test sets up the bisection, which keeps rangeTable[lo].firstUnicode <= u; without it a
    // value below the first row would end at row 0 and could not be told from a match by the check
    // on lastUnicode.
    if (rangeCount >= 1 && u >= rangeTable[0].firstUnicode) {
        int lo = 0, hi = rangeCount;
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            if (u < rangeTable[mid].firstUnicode) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        const UnicodeOutputRange& row = rangeTable[lo];
        if (u <= row.lastUnicode) {
            // A row that covers u settles the answer, even when its bytes do not fit: the records
            // are not tried then.
            if (row.byteCount > size || row.byteCount <= 0) return 0;
            // With a row from 0x4E00 whose first code is 0x8140 in two bytes, 0x4E02 gives 0x8142,
            // written as 0x81 and then 0x42.
            const uint32_t code = row.firstOutputCode + (u - row.firstUnicode);
            for (int i = 0; i < row.byteCount; ++i) {
                buffer[i] = static_cast<char>((code >> (8 * (row.byteCount - 1 - i))) & 0xFF);
            }
            return row.byteCount;
        }
    }
    // Reached when u lies below the first row or in a gap between rows. The scan is linear, so the
    // records need no order, and the first of two for the same value wins.
    for (int i = 0; i < multiByteCount; ++i) {
        const UnicodeOutputMultiByte& record = multiByteEntries[i];
        if (record.unicode != u) continue;
        if (record.byteCount > size) return 0;
        std::memcpy(buffer, record.outputBytes, static_cast<size_t>(record.byteCount));
        return record.byteCount;
    }
    return 0;
}

UnicodeOutputMapLruCache::UnicodeOutputMapLruCache() {
    for (UnicodeOutputMap*& slot : slots) slot = nullptr;
}

UnicodeOutputMapLruCache::~UnicodeOutputMapLruCache() {
    // Only the cache's own references are dropped, so a map that a caller still holds lives on.
    for (UnicodeOutputMap* map : slots) {
        if (map) map->release();
    }
}

UnicodeOutputMap* UnicodeOutputMapLruCache::fetch(const ByteString* encodingName) {
    for (int i = 0; i < slotCount; ++i) {
        UnicodeOutputMap* map = slots[i];
        if (map && map->matches(encodingName)) {
            // The slots ahead of the hit move down by one: a hit at index 2 turns A, B, C, D into
            // C, A, B, D.
            for (int j = i; j > 0; --j) slots[j] = slots[j - 1];
            slots[0] = map;
            map->addRef();
            return map;
        }
    }
    // Parsing comes before any slot is touched, so a failed read leaves the cached maps and their
    // order as they were.
    RefPtr<UnicodeOutputMap> parsed = UnicodeOutputMap::parse(encodingName);
    if (!parsed) return nullptr;
    if (slots[slotCount - 1]) slots[slotCount - 1]->release();
    for (int j = slotCount - 1; j > 0; --j) slots[j] = slots[j - 1];
    // The slot keeps the reference parse gave; the caller gets one more.
    UnicodeOutputMap* map = parsed.release();
    slots[0] = map;
    map->addRef();
    return map;
}
