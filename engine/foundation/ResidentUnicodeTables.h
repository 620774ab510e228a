// Constant data of the resident Unicode output maps: the range tables of the
// "Latin1", "ASCII7", "Symbol" and "ZapfDingbats" encodings, and the output
// functions of the "UTF-8" and "UCS-2" maps. The configuration object builds
// its six resident maps over them; nothing copies, changes or frees them.
#pragma once

#include <cstdint>

// UnicodeOutputRange and UnicodeEncodeFunction belong to the Unicode output
// maps of the fonts layer.
#include "fonts/UnicodeOutputMap.h"

inline constexpr int latin1UnicodeRangeCount = 60;
inline constexpr int ascii7UnicodeRangeCount = 131;
inline constexpr int symbolUnicodeRangeCount = 121;
inline constexpr int zapfDingbatsUnicodeRangeCount = 30;

// ISO Latin-1.
extern const UnicodeOutputRange latin1UnicodeRanges[latin1UnicodeRangeCount];
// Seven-bit ASCII: accented letters, ligatures and signs spelt out in plain
// ASCII.
extern const UnicodeOutputRange ascii7UnicodeRanges[ascii7UnicodeRangeCount];
// The built-in encoding of the standard Symbol font.
extern const UnicodeOutputRange symbolUnicodeRanges[symbolUnicodeRangeCount];
// The built-in encoding of the standard ZapfDingbats font.
extern const UnicodeOutputRange zapfDingbatsUnicodeRanges[zapfDingbatsUnicodeRangeCount];

// UTF-8 (RFC 3629 byte forms up to U+10FFFF; surrogate values are written
// like any other three-byte value).
int utf8UnicodeEncoder(uint32_t u, char* buffer, int size);

// UCS-2, big-endian; values above U+FFFF have no output.
int ucs2UnicodeEncoder(uint32_t u, char* buffer, int size);
