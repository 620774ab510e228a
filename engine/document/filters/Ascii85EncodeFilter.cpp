/*
 * Encodes the source's bytes as base-85 text, one group at a time. fillBuffer packs four source
 * bytes into a 32-bit number and put appends its digits, counting line length across groups until
 * reset.
 */
#include "document/filters/Ascii85EncodeFilter.h"

#include <cstdint>

// A source that is itself an encoder is owned and deleted with this stream; any other stays with
// its owner.
Ascii85EncodeFilter::Ascii85EncodeFilter(Stream* source)
    : ChainedStream(source, source->isEncoder()),
      buffer_{},
      readPtr_(buffer_),
      endPtr_(buffer_),
      lineLength_(0),
      atEnd_(false) {}

Ascii85EncodeFilter::~Ascii85EncodeFilter() = default;

void Ascii85EncodeFilter::reset() {
    source->reset();
    readPtr_ = endPtr_ = buffer_;
    lineLength_ = 0;
    atEnd_ = false;
}

// Puts one character of the encoded text, breaking the line after 65.
void Ascii85EncodeFilter::put(char c) {
    *endPtr_++ = c;
    if (++lineLength_ == 65) {
        *endPtr_++ = '\n';
        lineLength_ = 0;
    }
}

bool Ascii85EncodeFilter::fillBuffer() {
    if (atEnd_) return false;
    // The source is asked four times even when it has ended.
    const int c0 = source->readChar();
    const int c1 = source->readChar();
    const int c2 = source->readChar();
    const int c3 = source->readChar();
    // Overwrites the previous group, which must have been handed out by now.
    readPtr_ = endPtr_ = buffer_;

    if (c3 < 0) {
        if (c0 >= 0) {
            // Missing bytes count as zero, and n bytes give n + 1 digits: a lone 65 becomes 65 *
            // 2^24, whose leading digits 20 and 75 are written as "5l".
            const int n = c1 < 0 ? 1 : c2 < 0 ? 2 : 3;
            uint32_t t = static_cast<uint32_t>(c0) << 24;
            if (n > 1) t |= static_cast<uint32_t>(c1) << 16;
            if (n > 2) t |= static_cast<uint32_t>(c2) << 8;
            char digits[5];
            for (int i = 4; i >= 0; --i) {
                digits[i] = static_cast<char>(t % 85u + 33u);
                t /= 85u;
            }
            for (int i = 0; i <= n; ++i) put(digits[i]);
        }
        *endPtr_++ = '~';
        *endPtr_++ = '>';
        atEnd_ = true;
        return true;
    }

    uint32_t t = (static_cast<uint32_t>(c0) << 24) | (static_cast<uint32_t>(c1) << 16) |
                 (static_cast<uint32_t>(c2) << 8) | static_cast<uint32_t>(c3);
    // Only a full group may shorten to "z", which decodes to four bytes; a final single zero byte
    // is written "!!".
    if (t == 0) {
        put('z');
    } else {
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>(t % 85u + 33u);
            t /= 85u;
        }
        for (char d : digits) put(d);
    }
    return true;
}
