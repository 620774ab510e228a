#include "document/filters/Ascii85DecodeFilter.h"

#include <cstdint>

#include "document/PdfTokenizer.h"
#include "foundation/ByteString.h"

Ascii85DecodeFilter::Ascii85DecodeFilter(Stream* source)
    : ChainedStream(source), groupChars_{}, groupBytes_{}, index_(0), count_(0), atEnd_(false) {}

Ascii85DecodeFilter::~Ascii85DecodeFilter() = default;

void Ascii85DecodeFilter::reset() {
    source->reset();
    index_ = 0;
    count_ = 0;
    atEnd_ = false;
}

int Ascii85DecodeFilter::nextNonSpace() {
    int c;
    do {
        c = source->readChar();
    } while (PdfTokenizer::isWhiteSpace(c));  // NUL, HT, LF, FF, CR, space
    return c;
}

int Ascii85DecodeFilter::peekChar() {
    if (index_ >= 0 && index_ < count_) return groupBytes_[index_];
    if (atEnd_) return -1;

    index_ = 0;
    groupChars_[0] = nextNonSpace();
    if (groupChars_[0] == '~' || groupChars_[0] < 0) {
        count_ = 0;
        atEnd_ = true;
        return -1;
    }
    if (groupChars_[0] == 'z') {
        groupBytes_[0] = groupBytes_[1] = groupBytes_[2] = groupBytes_[3] = 0;
        count_ = 4;
        return groupBytes_[index_];
    }

    int k = 1;
    while (k < 5) {
        const int c = nextNonSpace();
        if (c == '~' || c < 0) break;
        groupChars_[k++] = c;
    }
    // A final group of k characters gives k - 1 bytes; a lone final
    // character still gives one byte, which peekChar and readChar must both
    // see, so it counts as one.
    count_ = k > 1 ? k - 1 : 1;
    if (k < 5) {
        for (int i = k; i < 5; ++i) groupChars_[i] = 'u';
        atEnd_ = true;
    }

    // Characters outside the alphabet keep their codes; the sum wraps.
    uint32_t t = 0;
    for (int i = 0; i < 5; ++i)
        t = t * 85u + static_cast<uint32_t>(groupChars_[i] - 33);
    for (int i = 3; i >= 0; --i) {
        groupBytes_[i] = static_cast<int>(t & 0xffu);
        t >>= 8;
    }
    return groupBytes_[index_];
}

std::unique_ptr<ByteString> Ascii85DecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    std::unique_ptr<ByteString> text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("/ASCII85Decode filter\n");
    return text;
}

bool Ascii85DecodeFilter::isBinary(bool) { return source->isBinary(false); }
