/*
 * Expands variable-width LZW codes one at a time: readCode cuts a code out of the source's bits,
 * decodeNextCode turns it into a string in sequence_, and the read functions hand that string out
 * before asking for another code. With a predictor in place the public reads go to it instead, and
 * it pulls the plain LZW bytes back out of this object through readRawChar. Both routes advance
 * the same string and bit buffer, so raw reads made from elsewhere would take bytes away from the
 * predictor.
 */
#include "document/filters/LzwDecodeFilter.h"

#include <cstring>

#include "document/filters/PixelPredictor.h"
#include "foundation/ByteString.h"

LzwDecodeFilter::LzwDecodeFilter(Stream* source, int predictor, int columns, int colors,
                                 int bitsPerComponent, int earlyChange)
    : ChainedStream(source),
      earlyChange_(earlyChange),
      atEnd_(false),
      bitBuffer_(0),
      bitsInBuffer_(0),
      nextCode_(258),
      codeWidth_(9),
      previousCode_(0),
      newByte_(0),
      sequenceLength_(0),
      sequenceIndex_(0),
      first_(true) {
    // The single-byte codes stand for themselves; 256 and 257 are the clear
    // and end codes and never hold a string.
    std::memset(table_, 0, sizeof table_);
    std::memset(sequence_, 0, sizeof sequence_);
    for (int i = 0; i < 256; ++i) {
        table_[i].length = 1;
        table_[i].previousCode = 0;
        table_[i].lastByte = static_cast<uint8_t>(i);
    }
    // The predictor calls back through readRawChar, since readChar would lead straight into the
    // predictor again. If its parameters are rejected it is dropped, and reads deliver the LZW
    // bytes unchanged.
    if (predictor != 1) {
        predictor_ = std::make_unique<PixelPredictor>(this, predictor, columns, colors,
                                                      bitsPerComponent);
        if (!predictor_->isValid()) predictor_.reset();
    }
    clearTable();
}

// Defined here, where PixelPredictor is a complete type, because unique_ptr needs that to delete
// it.
LzwDecodeFilter::~LzwDecodeFilter() = default;

void LzwDecodeFilter::reset() {
    source->reset();
    atEnd_ = false;
    bitBuffer_ = 0;
    bitsInBuffer_ = 0;
    clearTable();
    // A new pass decodes the rows from a zero previous row again.
    if (predictor_) predictor_->restart();
}

int LzwDecodeFilter::readChar() { return predictor_ ? predictor_->readChar() : lzwReadChar(); }

int LzwDecodeFilter::peekChar() { return predictor_ ? predictor_->peekChar() : lzwPeekChar(); }

int LzwDecodeFilter::readBlock(char* buffer, int n) {
    if (n <= 0) return 0;
    return predictor_ ? predictor_->readBlock(buffer, n) : lzwReadBlock(buffer, n);
}

int LzwDecodeFilter::lzwReadBlock(char* buffer, int n) {
    if (atEnd_) return 0;
    int copied = 0;
    while (copied < n) {
        if (sequenceIndex_ >= sequenceLength_ && !decodeNextCode()) break;
        int run = sequenceLength_ - sequenceIndex_;
        if (run > n - copied) run = n - copied;
        std::memcpy(buffer + copied, sequence_ + sequenceIndex_, static_cast<size_t>(run));
        sequenceIndex_ += run;
        copied += run;
    }
    return copied;
}

// Returns the next codeWidth_ bits, or -1 if the source ends inside a code. At 9 bits, two bytes
// supply 16 bits and 7 stay for the next code; at 12 bits the buffer holds at most 19, which fits
// its 32.
int LzwDecodeFilter::readCode() {
    while (bitsInBuffer_ < codeWidth_) {
        const int c = source->readChar();
        if (c < 0) return -1;
        bitBuffer_ = (bitBuffer_ << 8) | static_cast<uint32_t>(c);
        bitsInBuffer_ += 8;
    }
    bitsInBuffer_ -= codeWidth_;
    const int code =
        static_cast<int>((bitBuffer_ >> bitsInBuffer_) & ((1u << codeWidth_) - 1u));
    bitBuffer_ &= (1u << bitsInBuffer_) - 1u;
    return code;
}

// Forgets the strings by moving nextCode_ back; old entries may stay, because codes above
// nextCode_ are not looked up. The bit buffer is kept, since bits after a clear code already
// belong to the next code.
void LzwDecodeFilter::clearTable() {
    nextCode_ = 258;
    codeWidth_ = 9;
    sequenceLength_ = 0;
    sequenceIndex_ = 0;
    first_ = true;
}

bool LzwDecodeFilter::decodeNextCode() {
    if (atEnd_) return false;

    int code = readCode();
    while (code == 256) {
        clearTable();
        code = readCode();
    }
    if (code < 0 || code == 257) {
        atEnd_ = true;
        return false;
    }
    // A full table without a clear code starts over; this code then counts
    // as the first one after a clear.
    if (nextCode_ >= kTableSize) clearTable();

    // Taken before sequenceLength_ changes: the entry added below is the previous string plus one
    // byte.
    const int newLength = sequenceLength_ + 1;
    if (code < 256) {
        sequence_[0] = static_cast<uint8_t>(code);
        sequenceLength_ = 1;
    } else if (code < nextCode_) {
        // Rebuild the entry's string backwards through its prefixes.
        const int length = table_[code].length;
        if (length < 1 || length > kTableSize) {
            atEnd_ = true;
            return false;
        }
        // If 258 stands for "AB", its entry holds 'B' and prefix 65: 'B' goes to place 1, and c
        // ends as 65, the first byte itself.
        int c = code;
        for (int i = length - 1; i > 0; --i) {
            sequence_[i] = table_[c].lastByte;
            c = table_[c].previousCode;
        }
        sequence_[0] = static_cast<uint8_t>(c);
        sequenceLength_ = length;
    } else if (code == nextCode_) {
        // The string being defined: the previous one plus its first byte.
        if (sequenceLength_ >= kTableSize) {
            atEnd_ = true;
            return false;
        }
        // After code 65, code 258 is not in the table yet: "A" grows to "AA", and the entry is
        // stored below.
        sequence_[sequenceLength_] = static_cast<uint8_t>(newByte_);
        ++sequenceLength_;
    } else {
        atEnd_ = true;
        return false;
    }
    newByte_ = sequence_[0];

    // The first code after a clear has no predecessor to extend, so it adds no entry.
    if (first_) {
        first_ = false;
    } else {
        table_[nextCode_].length = newLength;
        table_[nextCode_].previousCode = previousCode_;
        table_[nextCode_].lastByte = static_cast<uint8_t>(newByte_);
        ++nextCode_;
        // EarlyChange comes from the file unchecked: add in 64 bits.
        const int64_t threshold = static_cast<int64_t>(nextCode_) + earlyChange_;
        // With earlyChange_ 1, storing entry 510 makes nextCode_ 511 and the sum 512, so the next
        // code has 10 bits; with 0 the switch comes one entry later.
        if (threshold == 512)
            codeWidth_ = 10;
        else if (threshold == 1024)
            codeWidth_ = 11;
        else if (threshold == 2048)
            codeWidth_ = 12;
    }
    previousCode_ = code;
    sequenceIndex_ = 0;
    return true;
}

ByteString* LzwDecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    // The text written below has no place for predictor parameters, so a predicted stream gets
    // none.
    if (psLevel < 2 || predictor_) return nullptr;
    ByteString* text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< ");
    if (earlyChange_ == 0) text->appendCString("/EarlyChange 0 ");
    text->appendCString(">> /LZWDecode filter\n");
    return text;
}

bool LzwDecodeFilter::isBinary(bool) { return source->isBinary(true); }
