/*
 * Assembles big-endian bit fields from a byte stream. bitBuffer holds the last byte read, and its
 * low bitsLeft bits are still unread.
 */
#include "content/shading/ShadingBitReader.h"

#include "document/Stream.h"

ShadingBitReader::ShadingBitReader(Stream* s) : stream(s) { stream->reset(); }

ShadingBitReader::~ShadingBitReader() { stream->close(); }

// With 3 bits left, a 12-bit read takes those 3, a whole byte, then the top bit of the next,
// leaving 7. A failed read loses the bits it consumed and leaves value unset.
bool ShadingBitReader::getBits(int n, uint32_t* value) {
    if (bitsLeft >= n) {
        bitsLeft -= n;
        *value = (static_cast<uint32_t>(bitBuffer) >> bitsLeft) & ((uint64_t(1) << n) - 1);
        return true;
    }
    uint64_t v = static_cast<uint32_t>(bitBuffer) & ((1u << bitsLeft) - 1);
    n -= bitsLeft;
    bitsLeft = 0;
    while (n > 0) {
        const int c = stream->readChar();
        if (c < 0) {
            bitsLeft = 0;
            return false;
        }
        bitBuffer = c;
        if (n >= 8) {
            v = (v << 8) | static_cast<uint32_t>(c);
            n -= 8;
        } else {
            bitsLeft = 8 - n;
            v = (v << n) | (static_cast<uint32_t>(c) >> bitsLeft);
            n = 0;
        }
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

void ShadingBitReader::discardBits() {
    bitBuffer = 0;
    bitsLeft = 0;
}
