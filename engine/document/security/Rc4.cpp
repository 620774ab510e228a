/*
 * Produces the RC4 key stream: rc4SetKey shuffles the table, and rc4DecryptByte then keeps
 * changing it, so bytes must be processed in order.
 */
#include "document/security/Rc4.h"

void rc4SetKey(const uint8_t* key, int keyLength, uint8_t* table) {
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i);
    }
    if (keyLength < 1) {
        // Outside the contract; leave the identity permutation rather than
        // divide by zero.
        return;
    }
    uint8_t j = 0;
    int k = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + table[i] + key[k]);
        // Wraps round the key, so a 5-byte key is read as bytes 0 to 4, then 0 again.
        if (++k == keyLength) {
            k = 0;
        }
        uint8_t t = table[i];
        table[i] = table[j];
        table[j] = t;
    }
}

uint8_t rc4DecryptByte(uint8_t* table, uint8_t& x, uint8_t& y, uint8_t input) {
    x = static_cast<uint8_t>(x + 1);
    uint8_t tx = table[x];
    y = static_cast<uint8_t>(y + tx);
    uint8_t ty = table[y];
    table[x] = ty;
    table[y] = tx;
    // The sum wraps at 256 to stay inside the table.
    return static_cast<uint8_t>(input ^ table[static_cast<uint8_t>(tx + ty)]);
}
