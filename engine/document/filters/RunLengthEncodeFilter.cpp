/*
 * Packs the source into runs, each built whole in buffer_ as a length byte followed by its data,
 * and handed out up to endPtr_. Finding where a run stops can mean reading one or two bytes too
 * many; these wait between endPtr_ and nextEnd_ until the next fillBuffer call picks them up.
 */
#include "document/filters/RunLengthEncodeFilter.h"

RunLengthEncodeFilter::RunLengthEncodeFilter(Stream* source)
    : ChainedStream(source, source->isEncoder()),
      buffer_{},
      readPtr_(buffer_),
      endPtr_(buffer_),
      nextEnd_(buffer_),
      atEnd_(false) {}

RunLengthEncodeFilter::~RunLengthEncodeFilter() = default;

void RunLengthEncodeFilter::reset() {
    source->reset();
    readPtr_ = endPtr_ = nextEnd_ = buffer_;
    atEnd_ = false;
}

bool RunLengthEncodeFilter::fillBuffer() {
    // No byte is waiting when atEnd_ is set: each path that sets it has put what it read into the
    // current run.
    if (atEnd_) return false;

    // Take over the bytes read ahead by the previous run.
    int ahead[2] = {-1, -1};
    const int aheadCount = static_cast<int>(nextEnd_ - endPtr_);
    // Copied out first, because the new run is written over the place where they lie.
    for (int i = 0; i < aheadCount && i < 2; ++i) ahead[i] = endPtr_[i];
    readPtr_ = endPtr_ = nextEnd_ = buffer_;

    const int c1 = aheadCount > 0 ? ahead[0] : source->readChar();
    if (c1 < 0) {
        atEnd_ = true;
        return false;
    }
    const int c2 = aheadCount > 1 ? ahead[1] : source->readChar();
    if (c2 < 0) {
        // A single last byte: a literal run of one.
        buffer_[0] = 0;
        buffer_[1] = static_cast<unsigned char>(c1);
        endPtr_ = nextEnd_ = buffer_ + 2;
        atEnd_ = true;
        return true;
    }

    unsigned char* data = buffer_ + 1;
    if (c1 == c2) {
        int run = 2;
        int next = -1;
        while (run < 128) {
            const int c = source->readChar();
            if (c < 0) {
                atEnd_ = true;
                break;
            }
            if (c != c1) {
                next = c;
                break;
            }
            ++run;
        }
        // A run of 2 gives 255 and a run of 128 gives 129, so the end marker 128 cannot appear
        // here.
        buffer_[0] = static_cast<unsigned char>(257 - run);
        data[0] = static_cast<unsigned char>(c1);
        endPtr_ = nextEnd_ = buffer_ + 2;
        if (next >= 0) *nextEnd_++ = static_cast<unsigned char>(next);
        return true;
    }

    data[0] = static_cast<unsigned char>(c1);
    data[1] = static_cast<unsigned char>(c2);
    int run = 2;
    bool stoppedOnPair = false;
    while (run < 128) {
        const int c = source->readChar();
        if (c < 0) {
            atEnd_ = true;
            break;
        }
        data[run++] = static_cast<unsigned char>(c);
        if (data[run - 1] == data[run - 2]) {
            stoppedOnPair = true;
            break;
        }
    }
    // For a, b, c, c the loop stops with run 4: the length byte 1 announces the two literals a and
    // b, and both c's wait. At least one literal remains, since a pair is found at run 3 at the
    // earliest.
    if (stoppedOnPair) {
        // The two equal bytes stay read ahead and start the next run.
        buffer_[0] = static_cast<unsigned char>(run - 3);
        endPtr_ = data + run - 2;
        nextEnd_ = data + run;
    } else {
        buffer_[0] = static_cast<unsigned char>(run - 1);
        endPtr_ = nextEnd_ = data + run;
    }
    return true;
}
