/*
 * Decodes a bilevel image line by line as bytes are asked for. When peekChar has used up a line,
 * decodeLine reads codes into codingLine_, endLineAndResync handles what lies between lines and
 * picks the next line's coding, and startOutput sets up the run that peekChar packs into bytes.
 * Coded data is taken through peekBits and skipBits, which share one bit buffer. reset skips the
 * leading fill and reads the first tag bit, so it belongs before the first read.
 */
#include "document/filters/CcittFaxDecodeFilter.h"

#include "document/filters/CcittCodeTables.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace {

constexpr int kWhite = 0;
// The largest int less 2, so that columns_ + 2 below cannot overflow.
constexpr int kLargestColumns = 2147483645;

}  // namespace

CcittFaxDecodeFilter::CcittFaxDecodeFilter(Stream* source, int k, int endOfLine, int byteAlign,
                                           int columns, int rows, int endOfBlock, int blackIs1)
    : ChainedStream(source),
      k_(k),
      endOfLine_(endOfLine != 0),
      byteAlign_(byteAlign != 0),
      columns_(columns < 1 ? 1 : (columns > kLargestColumns ? kLargestColumns : columns)),
      rows_(rows),
      endOfBlock_(endOfBlock != 0),
      blackIs1_(blackIs1 != 0),
      endFlag_(false),
      nextLine2D_(k < 0),
      rowCounter_(0),
      bitBuffer_(0),
      bitCount_(0),
      refCount_(0),
      a_(0),
      b_(0),
      outputIndex_(0),
      lineError_(false),
      outputBits_(0),
      held_(-1) {
    // The column count is the file's: bound it before it sizes anything.
    if (columns_ <= maxColumns) {
        codingLine_.reset(static_cast<int32_t*>(memAllocArray(columns_ + 1, sizeof(int32_t))));
        refLine_.reset(static_cast<int32_t*>(memAllocArray(columns_ + 2, sizeof(int32_t))));
        // A single white run over the full width: the first two-dimensional line is coded against
        // an all-white line.
        codingLine_[0] = columns_;
    }
}

CcittFaxDecodeFilter::~CcittFaxDecodeFilter() = default;

void CcittFaxDecodeFilter::reset() {
    source->reset();
    endFlag_ = false;
    rowCounter_ = 0;
    nextLine2D_ = k_ < 0;
    bitBuffer_ = 0;
    bitCount_ = 0;
    a_ = 0;
    b_ = 0;
    refCount_ = 0;
    outputIndex_ = 0;
    outputBits_ = 0;
    held_ = -1;
    lineError_ = false;
    if (!codingLine_) return;
    codingLine_[0] = columns_;

    // Leading fill, then an optional EOL that marks EOL-separated lines.
    while (peekBits(12) == 0) skipBits(1);
    if (peekBits(12) == ccittEolBits) {
        skipBits(12);
        // From here on endLineAndResync searches for an EOL after each line, whatever the
        // constructor was told.
        endOfLine_ = true;
    }
    if (k_ > 0) {
        // Tag bit 1 announces a one-dimensional line, 0 a two-dimensional one.
        nextLine2D_ = peekBits(1) == 0;
        skipBits(1);
    }
}

// Gives the next n bits without consuming them, the oldest bit highest, or -1 when nothing is
// left. Near the end, zeros fill up the number: with 101 left and n = 7 the result is 1010000.
int CcittFaxDecodeFilter::peekBits(int n) {
    while (bitCount_ < n) {
        const int c = source->readChar();
        if (c < 0) {
            if (bitCount_ == 0) return -1;
            // The bits left, followed by zero bits up to n.
            const uint32_t rest = bitBuffer_ & ((1u << bitCount_) - 1);
            return static_cast<int>(rest << (n - bitCount_));
        }
        // Old bits drop off the top. With n at most 24, no more than 23 + 8 = 31 bits are pending,
        // so 32 bits hold them.
        bitBuffer_ = (bitBuffer_ << 8) | static_cast<uint32_t>(c);
        bitCount_ += 8;
    }
    return static_cast<int>((bitBuffer_ >> (bitCount_ - n)) & ((1u << n) - 1));
}

void CcittFaxDecodeFilter::skipBits(int n) {
    bitCount_ -= n;
    // A code matched with the help of padding zeros can be longer than the bits really left.
    // Stopping at 0 lets the next peekBits report the end.
    if (bitCount_ < 0) bitCount_ = 0;
}

int CcittFaxDecodeFilter::readModeCode() {
    const int bits = peekBits(ccittModeIndexBits);
    if (bits < 0) return kNoMode;
    const CcittLookupEntry& e = ccittModeTable.entries[bits];
    // The bad bits stay unread; decodeLine ends the image on this result.
    if (e.length == 0) return kNoMode;
    skipBits(e.length);
    return e.value;
}

int CcittFaxDecodeFilter::readWhiteRun() {
    const int bits = peekBits(ccittWhiteIndexBits);
    // A run of 1, not 0, at the end of the data keeps the loops in decodeLine moving towards the
    // line's end.
    if (bits < 0) return 1;
    const CcittLookupEntry& e = ccittWhiteTable.entries[bits];
    // A bad code costs one bit and counts as one pixel, so both the input and the line advance.
    if (e.length == 0) {
        skipBits(1);
        return 1;
    }
    skipBits(e.length);
    return e.value;  // ccittEolValue (-2) for an EOL
}

int CcittFaxDecodeFilter::readBlackRun() {
    const int bits = peekBits(ccittBlackIndexBits);
    if (bits < 0) return 1;
    const CcittLookupEntry& e = ccittBlackTable.entries[bits];
    if (e.length == 0) {
        skipBits(1);
        return 1;
    }
    skipBits(e.length);
    return e.value;
}

// Make-up codes (64 and above) add up until the first terminating code. The
// sum is 64-bit: hostile data may repeat make-up codes without end.
int64_t CcittFaxDecodeFilter::readRun(int colour) {
    int64_t total = 0;
    for (;;) {
        const int code = colour == kWhite ? readWhiteRun() : readBlackRun();
        total += code;
        // For example 128 followed by 5 gives 133. An EOL's -2 also stops the sum, and
        // recordForward ignores a position that does not advance.
        if (code < 64) return total;
    }
}

// A change at p ending a run of the given colour, only forwards.
void CcittFaxDecodeFilter::recordForward(int64_t p, int colour) {
    // An empty run changes nothing. In a line that starts with black, entry 0 therefore stays 0
    // and the first black run goes to entry 1.
    if (p <= codingLine_[a_]) return;
    if (p > columns_) {
        lineError_ = true;
        p = columns_;
    }
    // Entries strictly increase within [0, columns], so a stays <= columns.
    if ((a_ & 1) != colour && a_ < columns_) ++a_;
    // When the parity already fits the colour, the entry is extended instead: white 5, black 0,
    // white 4 leaves the single entry 9.
    codingLine_[a_] = static_cast<int32_t>(p);
}

// As recordForward, but a change before the last one replaces the entries
// it passes (vertical-left modes).
void CcittFaxDecodeFilter::recordBackward(int64_t p, int colour) {
    if (p > codingLine_[a_]) {
        recordForward(p, colour);
        return;
    }
    if (p == codingLine_[a_]) return;
    if (p < 0) {
        lineError_ = true;
        p = 0;
    }
    while (a_ > 0 && p <= codingLine_[a_ - 1]) --a_;
    // With entries 10 and 20 and p = 8, the loop steps back to entry 0, which becomes 8.
    codingLine_[a_] = static_cast<int32_t>(p);
}

// Moves b_ to the first reference change right of the current position. Steps of 2 keep its
// parity, and so the colour of the change: at position 12 with changes 5, 9, 15, 20, b_ goes from
// 0 to 2.
void CcittFaxDecodeFilter::advanceReference() {
    for (;;) {
        const int32_t r = referenceAt(b_);
        if (r > codingLine_[a_] || r >= columns_) return;
        b_ += 2;
    }
}

bool CcittFaxDecodeFilter::decodeLine() {
    lineError_ = false;
    if (nextLine2D_) {
        // The previous line's changes before the line's end, then the end
        // twice.
        int n = 0;
        for (int i = 0; i <= a_ && codingLine_[i] < columns_; ++i) refLine_[n++] = codingLine_[i];
        refLine_[n++] = columns_;
        refLine_[n++] = columns_;
        refCount_ = n;

        codingLine_[0] = 0;
        a_ = 0;
        b_ = 0;
        int colour = kWhite;
        // Each mode code consumes at least one bit, and the default case fills the line, so this
        // loop ends on any data.
        while (codingLine_[a_] < columns_) {
            const int mode = readModeCode();
            switch (mode) {
                case ccittModePass:
                    // The colour is not switched: the run stays open, and the next change of the
                    // same colour overwrites this entry.
                    recordForward(referenceAt(b_ + 1), colour);
                    if (referenceAt(b_ + 1) < columns_) b_ += 2;
                    break;
                case ccittModeHorizontal: {
                    // Both runs are read before either is recorded, so the second code is consumed
                    // even if the first run fills the line.
                    const int64_t first = readRun(colour);
                    const int64_t second = readRun(colour ^ 1);
                    recordForward(codingLine_[a_] + first, colour);
                    if (codingLine_[a_] < columns_)
                        recordForward(codingLine_[a_] + second, colour ^ 1);
                    advanceReference();
                    break;
                }
                case ccittModeVertical0:
                case ccittModeVerticalRight1:
                case ccittModeVerticalRight2:
                case ccittModeVerticalRight3:
                    // The offset relies on the order of the CcittMode values:
                    // ccittModeVerticalRight2 is 4 - 2 = 2 pixels right. Likewise
                    // ccittModeVerticalLeft2 below is 7 - 5 = 2 pixels left.
                    recordForward(
                        static_cast<int64_t>(referenceAt(b_)) + (mode - ccittModeVertical0),
                        colour);
                    colour ^= 1;
                    if (codingLine_[a_] < columns_) {
                        // One step switches to changes of the other colour, matching the colour
                        // just flipped.
                        ++b_;
                        advanceReference();
                    }
                    break;
                case ccittModeVerticalLeft1:
                case ccittModeVerticalLeft2:
                case ccittModeVerticalLeft3:
                    recordBackward(
                        static_cast<int64_t>(referenceAt(b_)) - (mode - ccittModeVerticalRight3),
                        colour);
                    colour ^= 1;
                    if (codingLine_[a_] < columns_) {
                        // After a move to the left, the previous reference change may again lie
                        // ahead, so the search restarts one entry back. Either direction flips the
                        // parity as needed.
                        if (b_ > 0)
                            --b_;
                        else
                            ++b_;
                        advanceReference();
                    }
                    break;
                default:
                    // End of data or a bad code: the rest of the line is white
                    // and the image ends after it.
                    if (codingLine_[a_] < columns_) recordForward(columns_, kWhite);
                    endFlag_ = true;
                    break;
            }
        }
    } else {
        codingLine_[0] = 0;
        a_ = 0;
        int colour = kWhite;
        // No reference line is needed here; a following two-dimensional line builds its own from
        // codingLine_.
        while (codingLine_[a_] < columns_) {
            const int64_t run = readRun(colour);
            recordForward(codingLine_[a_] + run, colour);
            colour ^= 1;
        }
    }

    // On false, startOutput is skipped and outputBits_ stays 0, so with endFlag_ set peekChar
    // reports the end.
    if (!endLineAndResync()) return false;
    startOutput();
    return true;
}

// The line's end: EOLs, fill, the next line's tag, the end-of-block
// pattern, and the search for the next line after a faulty one. False when
// that search runs out of data: the faulty line is then dropped.
bool CcittFaxDecodeFilter::endLineAndResync() {
    bool eolSeen = false;
    // rowCounter_ counts the lines already handed to output: with 3 rows it is 2 while the last
    // one ends.
    if (!endOfBlock_ && rows_ > 0 && rowCounter_ == static_cast<uint32_t>(rows_ - 1)) {
        endFlag_ = true;
    } else if (endOfLine_ || !byteAlign_) {
        // With EOL-separated lines everything up to the next EOL is skipped; otherwise only zero
        // fill is, and an EOL is optional.
        if (endOfLine_) {
            for (;;) {
                const int bits = peekBits(12);
                if (bits < 0 || bits == ccittEolBits) break;
                skipBits(1);
            }
        } else {
            while (peekBits(12) == 0) skipBits(1);
        }
        if (peekBits(12) == ccittEolBits) {
            skipBits(12);
            eolSeen = true;
        }
    }
    // Bytes are loaded whole, so the remainder is what is left of the current byte: 13 pending
    // bits become 8.
    if (byteAlign_ && !eolSeen) bitCount_ -= bitCount_ % 8;
    if (peekBits(1) < 0) endFlag_ = true;
    if (!endFlag_ && k_ > 0) {
        nextLine2D_ = peekBits(1) == 0;
        skipBits(1);
    }
    if (endOfBlock_) {
        // Byte-aligned data without EOLs was not searched above. Only the first EOL of the pair is
        // taken, leaving the second for the next test.
        if (!endOfLine_ && byteAlign_ && peekBits(24) == ((ccittEolBits << 12) | ccittEolBits)) {
            skipBits(12);
            eolSeen = true;
        }
        // A second EOL directly after the first, or after the tag bit when k_ > 0, ends the image.
        // The line just decoded is still delivered.
        if (eolSeen && peekBits(12) == ccittEolBits) {
            skipBits(12);
            if (k_ > 0) skipBits(1);
            if (k_ >= 0) {
                for (int i = 0; i < 4; ++i) {
                    skipBits(12);
                    if (k_ > 0) skipBits(1);
                }
            }
            endFlag_ = true;
        }
    }
    // After a faulty line in EOL-separated data, the next line starts after
    // the next EOL. When the line's own EOL has already been found, the
    // next line starts right here and nothing is searched for.
    if (!eolSeen && lineError_ && endOfLine_) {
        for (;;) {
            // 13 bits cover an EOL and the bit after it; only 12 are skipped below, which leaves
            // the tag bit to be read.
            const int bits = peekBits(13);
            if (bits < 0) {
                endFlag_ = true;
                return false;
            }
            if ((bits >> 1) == ccittEolBits) break;
            skipBits(1);
        }
        skipBits(12);
        if (k_ > 0) {
            nextLine2D_ = peekBits(1) == 0;
            skipBits(1);
        }
    }
    return true;
}

void CcittFaxDecodeFilter::startOutput() {
    // Entry 0 is 0 when the line starts with black. Entry 1 then exists, since a complete line
    // ends at columns_, which is at least 1.
    if (codingLine_[0] > 0) {
        outputIndex_ = 0;
        outputBits_ = codingLine_[0];
    } else {
        outputIndex_ = 1;
        outputBits_ = codingLine_[1];
    }
    ++rowCounter_;
}

int CcittFaxDecodeFilter::peekChar() {
    if (held_ >= 0) return held_;
    // Zero means that the line is used up, because a finished run is replaced at once by the next
    // one.
    if (outputBits_ == 0) {
        if (endFlag_ || !codingLine_) return -1;
        if (!decodeLine()) return -1;
    }
    int byte;
    // Fast path: the whole byte lies within one run. An odd outputIndex_ means black.
    if (outputBits_ >= 8) {
        byte = (outputIndex_ & 1) ? 0x00 : 0xff;
        outputBits_ -= 8;
        if (outputBits_ == 0 && codingLine_[outputIndex_] < columns_) {
            ++outputIndex_;
            outputBits_ = codingLine_[outputIndex_] - codingLine_[outputIndex_ - 1];
        }
    } else {
        // Gathers the byte from several runs: 3 white, 2 black and 9 white pixels give 11100111,
        // or 0xe7, and leave 6 white pixels for the next byte.
        byte = 0;
        int room = 8;
        for (;;) {
            const bool white = (outputIndex_ & 1) == 0;
            if (outputBits_ > room) {
                byte <<= room;
                if (white) byte |= 0xff >> (8 - room);
                outputBits_ -= room;
                break;
            }
            byte <<= outputBits_;
            if (white) byte |= 0xff >> (8 - outputBits_);
            room -= outputBits_;
            outputBits_ = 0;
            if (codingLine_[outputIndex_] < columns_) {
                ++outputIndex_;
                outputBits_ = codingLine_[outputIndex_] - codingLine_[outputIndex_ - 1];
            } else {
                // The line ends inside this byte: the missing low bits are 0.
                byte <<= room;
                break;
            }
            if (room == 0) break;
        }
    }
    // The padding bits at a row's end are inverted too and become 1.
    if (blackIs1_) byte ^= 0xff;
    held_ = byte & 0xff;
    return held_;
}

int CcittFaxDecodeFilter::readChar() {
    const int c = peekChar();
    held_ = -1;
    return c;
}

std::unique_ptr<ByteString> CcittFaxDecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 2) return nullptr;
    std::unique_ptr<ByteString> text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< ");
    // Entries are written only where they differ from the filter's defaults, except for the column
    // count, which is the bounded value.
    if (k_ != 0) text->appendFormat("/K {0:d} ", k_);
    if (endOfLine_) text->appendCString("/EndOfLine true ");
    if (byteAlign_) text->appendCString("/EncodedByteAlign true ");
    text->appendFormat("/Columns {0:d} ", columns_);
    if (rows_ != 0) text->appendFormat("/Rows {0:d} ", rows_);
    if (!endOfBlock_) text->appendCString("/EndOfBlock false ");
    if (blackIs1_) text->appendCString("/BlackIs1 true ");
    text->appendCString(">> /CCITTFaxDecode filter\n");
    return text;
}

bool CcittFaxDecodeFilter::isBinary(bool) {
    return source->isBinary(true);
}
