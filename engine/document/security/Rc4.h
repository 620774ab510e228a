// RC4 stream cipher, as used by the PDF standard security handler.
//
// Plain functions over caller-owned state; nothing here allocates. The caller
// runs the key schedule on the table, sets both indices to 0, and then takes
// one output byte per call.
#pragma once

#include <cstdint>

// The permutation table and the two running indices of one RC4 key stream.
struct Rc4State {
    uint8_t table[256];
    uint8_t x;
    uint8_t y;
};

// Key schedule: the table becomes the identity permutation and is then
// shuffled by the key. keyLength must be at least 1; callers guarantee it.
void rc4SetKey(const uint8_t* key, int keyLength, uint8_t* table);

// One output step: advances the indices, swaps two entries and returns the
// input byte XORed with the next key-stream byte.
uint8_t rc4DecryptByte(uint8_t* table, uint8_t& x, uint8_t& y, uint8_t input);
