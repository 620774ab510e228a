// LzwDecodeFilter: the LZWDecode filter (ISO 32000-1, 7.4.4), codes of 9 to
// 12 bits packed most significant bit first, with clear code 256 and end
// code 257, optionally followed by PNG or TIFF prediction (PixelPredictor).
//
// The code table and the current string live inside the object, so decoding
// allocates nothing per code. A code beyond the next free one, the end code
// or the end of the source ends the data silently; a full table without a
// clear code starts over.
#pragma once

#include <memory>

#include <cstdint>

#include "document/Stream.h"

class PixelPredictor;

class LzwDecodeFilter : public ChainedStream {
public:
    // predictor, columns, colors and bitsPerComponent as the stream's
    // parameters give them; a predictor other than 1 is used when its
    // parameters are accepted. earlyChange is taken as it stands.
    LzwDecodeFilter(Stream* source, int predictor, int columns, int colors,
                    int bitsPerComponent, int earlyChange);
    ~LzwDecodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::Lzw; }
    void reset() override;
    int readChar() override;
    int peekChar() override;
    int readRawChar() override { return lzwReadChar(); }
    int readBlock(char* buffer, int n) override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

private:
    static constexpr int kTableSize = 4097;

    struct TableEntry {
        int32_t length;        // length of the code's string
        int32_t previousCode;  // code of the string without its last byte
        uint8_t lastByte;
    };

    int lzwReadChar() {
        if (atEnd_) return -1;
        if (sequenceIndex_ >= sequenceLength_ && !decodeNextCode()) return -1;
        return sequence_[sequenceIndex_++];
    }
    int lzwPeekChar() {
        if (atEnd_) return -1;
        if (sequenceIndex_ >= sequenceLength_ && !decodeNextCode()) return -1;
        return sequence_[sequenceIndex_];
    }
    int lzwReadBlock(char* buffer, int n);
    int readCode();
    void clearTable();
    bool decodeNextCode();

    std::unique_ptr<PixelPredictor> predictor_;
    int earlyChange_;
    bool atEnd_;
    uint32_t bitBuffer_;
    int bitsInBuffer_;
    TableEntry table_[kTableSize];
    int nextCode_;
    int codeWidth_;
    int previousCode_;
    int newByte_;
    uint8_t sequence_[kTableSize];
    int sequenceLength_;
    int sequenceIndex_;
    bool first_;
};
