/*
 * Decodes hexadecimal text on demand, one byte at a time. peekChar collects two digits and parks
 * the byte in buffered_, and the header's readChar takes it from there and empties the slot. Once
 * atEnd_ is set, the source is not read again until reset.
 */
#include "document/filters/AsciiHexDecodeFilter.h"

#include "foundation/ByteString.h"

namespace {

// White space between digits: space, HT, LF, VT, FF and CR (not NUL).
bool isHexSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

AsciiHexDecodeFilter::AsciiHexDecodeFilter(Stream* source)
    : ChainedStream(source), buffered_(-1), atEnd_(false) {}

AsciiHexDecodeFilter::~AsciiHexDecodeFilter() = default;

void AsciiHexDecodeFilter::reset() {
    source->reset();
    buffered_ = -1;
    atEnd_ = false;
}

int AsciiHexDecodeFilter::peekChar() {
    // This test must come before the one on atEnd_: the call that meets the end may also have
    // produced a last byte, which still has to be delivered.
    if (buffered_ >= 0) return buffered_;
    if (atEnd_) return -1;

    int c1;
    do {
        c1 = source->readChar();
    } while (isHexSpace(c1));
    if (c1 == '>') {
        atEnd_ = true;
        return -1;
    }
    int c2;
    do {
        c2 = source->readChar();
    } while (isHexSpace(c2));
    if (c2 == '>') {
        // A lone final digit stands for digit and 0.
        atEnd_ = true;
        c2 = '0';
    }

    int value;
    if (c1 < 0) {
        atEnd_ = true;
        value = 0;
    } else {
        // The first digit is the high nibble: "4a" gives 0x40 + 10 = 0x4a.
        value = hexValue(c1) << 4;
    }
    if (c2 < 0) {
        // The source ended inside the pair: the byte is 0, high nibble too.
        atEnd_ = true;
        value = 0;
    } else {
        value += hexValue(c2);
    }
    buffered_ = value;
    return buffered_;
}

std::unique_ptr<ByteString> AsciiHexDecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    // The source writes its part first, and a null from it makes the whole chain null.
    std::unique_ptr<ByteString> text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("/ASCIIHexDecode filter\n");
    return text;
}

bool AsciiHexDecodeFilter::isBinary(bool) { return source->isBinary(false); }
