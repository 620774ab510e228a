/*
 * Turns PDF text strings into arrays of Unicode values. A table for the single-byte encoding is
 * computed at compile time from a few exception ranges and then published as the plain array that
 * other files index. The decoder looks at the first two bytes of a string: a big-endian byte order
 * mark selects 16-bit units, and any other start sends the bytes through that array.
 */
#include "document/PdfDocEncoding.h"

#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace {

constexpr uint32_t buildEntry(int code) {
    // 0x18..0x1F: the spacing accents.
    constexpr uint32_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    // 0x80..0xA0: punctuation, ligatures and the letters Latin-1 lacks.
    constexpr uint32_t high[33] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
        0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
        0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};
    // The ranges are tested before the fall-through at the end, because these codes would
    // otherwise map to themselves.
    if (code >= 0x18 && code <= 0x1F) {
        return accents[code - 0x18];
    }
    if (code == 0x7F || code == 0xAD) {
        return 0;
    }
    if (code >= 0x80 && code <= 0xA0) {
        // For example, 0x80 gives 0x2022 and 0xA0, the last index (32), gives 0x20AC; 0x9F lands
        // on the zero entry.
        return high[code - 0x80];
    }
    return static_cast<uint32_t>(code);
}

struct Table {
    uint32_t values[256];
    constexpr Table() : values() {
        for (int i = 0; i < 256; ++i) {
            values[i] = buildEntry(i);
        }
    }
};

constexpr Table table;

}  // namespace

// A const array would be local to this file; the extern declaration in the header gives it
// external linkage.
const uint32_t pdfDocEncodingToUnicode[256] = {
#define E(i) table.values[i]
#define ROW(b) E(b), E(b + 1), E(b + 2), E(b + 3), E(b + 4), E(b + 5), E(b + 6), E(b + 7)
    ROW(0x00), ROW(0x08), ROW(0x10), ROW(0x18), ROW(0x20), ROW(0x28), ROW(0x30), ROW(0x38),
    ROW(0x40), ROW(0x48), ROW(0x50), ROW(0x58), ROW(0x60), ROW(0x68), ROW(0x70), ROW(0x78),
    ROW(0x80), ROW(0x88), ROW(0x90), ROW(0x98), ROW(0xA0), ROW(0xA8), ROW(0xB0), ROW(0xB8),
    ROW(0xC0), ROW(0xC8), ROW(0xD0), ROW(0xD8), ROW(0xE0), ROW(0xE8), ROW(0xF0), ROW(0xF8),
#undef ROW
#undef E
};

MemArray<uint32_t> decodePdfTextString(const ByteString* text, int* length) {
    *length = 0;
    if (!text) {
        return nullptr;
    }
    const int n = text->length();
    // Read as unsigned, since a byte such as 0xE9 could be negative as plain char and index before
    // the table.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text->cString());
    if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // For FE FF 00 41 20 AC 05, n is 7 and count is 2: the values are 0x0041 and 0x20AC, and
        // the 05 is left over.
        const int count = (n - 2) / 2;
        MemArray<uint32_t> values(static_cast<uint32_t*>(memAllocArray(count, sizeof(uint32_t))));
        for (int i = 0; i < count; ++i) {
            values[i] = (static_cast<uint32_t>(bytes[2 + 2 * i]) << 8) | bytes[3 + 2 * i];
        }
        *length = count;
        return values;
    }
    MemArray<uint32_t> values(static_cast<uint32_t*>(memAllocArray(n, sizeof(uint32_t))));
    for (int i = 0; i < n; ++i) {
        values[i] = pdfDocEncodingToUnicode[bytes[i]];
    }
    *length = n;
    return values;
}
