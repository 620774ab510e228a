/*
 * Expands run-length data one run at a time: fillBuffer decodes a whole run into buffer_, and the
 * reads hand out the bytes between readPtr_ and endPtr_, refilling when the two meet. They start
 * out equal, so the first read triggers the first refill.
 */
#include "document/filters/RunLengthDecodeFilter.h"

#include <cstring>

#include "foundation/ByteString.h"

RunLengthDecodeFilter::RunLengthDecodeFilter(Stream* source)
    : ChainedStream(source), buffer_{}, readPtr_(buffer_), endPtr_(buffer_), atEnd_(false) {}

RunLengthDecodeFilter::~RunLengthDecodeFilter() = default;

void RunLengthDecodeFilter::reset() {
    source->reset();
    readPtr_ = endPtr_ = buffer_;
    atEnd_ = false;
}

int RunLengthDecodeFilter::readBlock(char* out, int n) {
    int copied = 0;
    while (copied < n) {
        if (readPtr_ >= endPtr_ && !fillBuffer()) break;
        int run = static_cast<int>(endPtr_ - readPtr_);
        if (run > n - copied) run = n - copied;
        std::memcpy(out + copied, readPtr_, static_cast<size_t>(run));
        readPtr_ += run;
        copied += run;
    }
    return copied;
}

// Returns true with 1 to 128 bytes ready, which buffer_ just holds. A length byte of 2 copies
// three bytes, while 254 repeats one byte 257 - 254 = 3 times.
bool RunLengthDecodeFilter::fillBuffer() {
    if (atEnd_) return false;
    const int length = source->readChar();
    if (length == 128 || length < 0) {
        atEnd_ = true;
        return false;
    }
    int count;
    if (length < 128) {
        count = length + 1;
        for (int i = 0; i < count; ++i) {
            const int c = source->readChar();
            // A source that ends here does not set atEnd_; the padded run is still delivered, and
            // the next refill meets the end when it reads a length.
            buffer_[i] = static_cast<unsigned char>(c < 0 ? 0xff : c);
        }
    } else {
        count = 257 - length;
        const int c = source->readChar();
        std::memset(buffer_, c < 0 ? 0xff : c, static_cast<size_t>(count));
    }
    readPtr_ = buffer_;
    endPtr_ = buffer_ + count;
    return true;
}

std::unique_ptr<ByteString> RunLengthDecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    std::unique_ptr<ByteString> text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("/RunLengthDecode filter\n");
    return text;
}

bool RunLengthDecodeFilter::isBinary(bool) { return source->isBinary(true); }
