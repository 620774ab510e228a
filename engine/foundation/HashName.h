// The string hash shared by the engine's name-keyed tables: the standard-font
// width tables, the glyph-name tables and the string-keyed hash table.
//
// h starts at 0 and becomes 17 * h + b for every byte b (taken as 0..255) in
// unsigned 32-bit arithmetic, wrapping; the bucket is h modulo the table's
// bucket count, as an unsigned division.
#pragma once

#include <cstdint>

// Bucket index of a NUL-terminated name in a table of bucketCount buckets
// (bucketCount is at least 1). The result is below bucketCount.
uint32_t hashName(const char* name, uint32_t bucketCount);

// The same hash over a counted run of bytes (NUL bytes included), for keys
// that carry their own length.
uint32_t hashNameBytes(const char* bytes, int length, uint32_t bucketCount);
