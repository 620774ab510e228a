/*
 * Turns each source byte into two hexadecimal digits, refilling a small buffer whenever the
 * header's readChar or peekChar has emptied it.
 */
#include "document/filters/AsciiHexEncodeFilter.h"

AsciiHexEncodeFilter::AsciiHexEncodeFilter(Stream* source)
    : ChainedStream(source, source->isEncoder()),
      buffer_{},
      readPtr_(buffer_),
      endPtr_(buffer_),
      lineLength_(0),
      atEnd_(false) {}

AsciiHexEncodeFilter::~AsciiHexEncodeFilter() = default;

void AsciiHexEncodeFilter::reset() {
    source->reset();
    readPtr_ = endPtr_ = buffer_;
    lineLength_ = 0;
    atEnd_ = false;
}

bool AsciiHexEncodeFilter::fillBuffer() {
    static const char digits[] = "0123456789abcdef";
    if (atEnd_) return false;
    readPtr_ = endPtr_ = buffer_;
    const int c = source->readChar();
    if (c < 0) {
        *endPtr_++ = '>';
        atEnd_ = true;
        return true;
    }
    // The line feed waits until another byte follows, so a full last line is followed directly by
    // ">". A refill holds at most three characters.
    if (lineLength_ >= 64) {
        *endPtr_++ = '\n';
        lineLength_ = 0;
    }
    *endPtr_++ = digits[(c >> 4) & 0x0f];
    *endPtr_++ = digits[c & 0x0f];
    lineLength_ += 2;
    return true;
}
