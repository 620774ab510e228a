// The closing padding shared by MD5 (RFC 1321 3.1-3.2) and SHA-256
// (FIPS 180-4 5.1.1): the bytes after the last full 64-byte block, 0x80,
// zeros up to 56 mod 64, then the message length in bits as 64 bits.
#pragma once

#include <cstdint>
#include <cstring>

// Fills tail with the last one or two blocks of a message of length bytes
// whose first full blocks are already hashed (rest = the remaining bytes,
// 0 to 63 of them); the length goes in low-order byte first when
// lowByteFirst (MD5), else high-order byte first (SHA-256). Returns 64 or 128.
inline int hashPaddingTail(const uint8_t* rest, int restLength, int length, bool lowByteFirst,
                           uint8_t tail[128]) {
    if (restLength > 0) {
        std::memcpy(tail, rest, static_cast<size_t>(restLength));
    }
    tail[restLength] = 0x80;
    const int tailLength = restLength < 56 ? 64 : 128;
    std::memset(tail + restLength + 1, 0, static_cast<size_t>(tailLength - restLength - 1));
    const uint64_t bits = static_cast<uint64_t>(length) * 8u;
    for (int i = 0; i < 8; ++i) {
        const int at = lowByteFirst ? tailLength - 8 + i : tailLength - 1 - i;
        tail[at] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return tailLength;
}
