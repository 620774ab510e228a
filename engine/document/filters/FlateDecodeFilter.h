// FlateDecodeFilter: the FlateDecode filter, zlib-wrapped deflate data
// (RFC 1950 framing, RFC 1951 blocks), optionally followed by PNG or TIFF
// prediction (PixelPredictor). This is the engine's own inflate; the zlib
// library serves only the image writers.
//
// The 32 KiB history window doubles as the output buffer: decoded bytes wait
// in it from the read position on. Every kind of bad or missing data ends
// the data after the bytes already delivered; nothing is re-synchronised and
// the Adler-32 trailer is never read.
#pragma once

#include <cstdint>

#include "document/Stream.h"

class PixelPredictor;

// One entry of a Huffman decoding table: the code's length in bits (0 for
// no code) and the symbol.
struct InflateCodeEntry {
    uint16_t length;
    uint16_t value;
};

// A Huffman decoding table indexed by the next maxLength input bits (least
// significant bit first): 2^maxLength entries.
struct InflateCodeTable {
    const InflateCodeEntry* entries;
    int maxLength;
};

class FlateDecodeFilter : public ChainedStream {
public:
    // predictor, columns, colors and bitsPerComponent as the stream's
    // parameters give them; a predictor other than 1 is used when its
    // parameters are accepted.
    FlateDecodeFilter(Stream* source, int predictor, int columns, int colors,
                      int bitsPerComponent);
    ~FlateDecodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::Flate; }
    void reset() override;
    int readChar() override;
    int peekChar() override;
    int readRawChar() override { return inflateReadChar(); }
    int readBlock(char* buffer, int n) override;
    ByteString* postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

private:
    static constexpr int kWindowSize = 32768;
    static constexpr int kWindowMask = kWindowSize - 1;

    int inflateReadChar() {
        while (pending_ == 0) {
            if (endOfBlock_ && final_) return -1;
            refill();
        }
        const int c = window_[readPos_];
        readPos_ = (readPos_ + 1) & kWindowMask;
        --pending_;
        return c;
    }
    int inflatePeekChar() {
        while (pending_ == 0) {
            if (endOfBlock_ && final_) return -1;
            refill();
        }
        return window_[readPos_];
    }
    int inflateReadBlock(char* buffer, int n);

    void refill();
    bool beginBlock();
    void useFixedTables();
    bool readDynamicTables();
    static void buildCodeTable(const int* lengths, int count, InflateCodeTable* table);
    int decodeSymbol(const InflateCodeTable* table);
    int readBits(int n);
    void freeTables();
    void failData();

    PixelPredictor* predictor_;
    uint8_t window_[kWindowSize];
    int readPos_;
    int pending_;
    uint32_t bitBuffer_;
    int bitCount_;
    int codeLengths_[288 + 30];
    InflateCodeTable literalTable_;
    InflateCodeTable distanceTable_;
    bool compressed_;
    uint32_t storedRemaining_;
    bool endOfBlock_;
    bool final_;
};
