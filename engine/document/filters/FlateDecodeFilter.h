// FlateDecodeFilter: the FlateDecode filter, zlib-wrapped deflate data
// (RFC 1950 framing, RFC 1951 blocks), optionally followed by PNG or TIFF
// prediction (PixelPredictor). This is the engine's own inflate; the zlib
// library serves only the image writers.
//
// The 32 KiB history window doubles as the output buffer: decoded bytes wait
// in it from the read position on, and one refill decodes symbols until the
// window holds nearly a window's worth. Every kind of bad or missing data
// ends the data after the bytes already decoded; nothing is re-synchronised
// and the Adler-32 trailer is never read.
//
// Compressed bytes are read from the source in blocks into a small input
// buffer and fed to a 64-bit bit buffer, except where the source is the
// open-ended data of an inline image: there the decoder must not read past
// its own data, which the content stream still needs, so it reads byte by
// byte and never more than a code ahead.
#pragma once

#include <memory>

#include <bit>
#include <cstdint>
#include <cstring>

#include "document/Stream.h"
#include "foundation/Memory.h"

class PixelPredictor;

// One entry of a Huffman decoding table: the code's length in bits (0 for
// no code) and the symbol.
struct InflateCodeEntry {
    uint16_t length;
    uint16_t value;
};

// A Huffman decoding table in two levels: a root table of 2^rootBits
// entries indexed by the next rootBits input bits (least significant bit
// first), whose entries of length 16 + n link to a subtable of 2^n entries
// at their value, indexed by the n bits after those. maxLength is the
// longest code.
struct InflateCodeTable {
    const InflateCodeEntry* entries;
    int maxLength;
    int rootBits;
};

// The entry the next input bits select (bits beyond the data are zero).
inline InflateCodeEntry lookupCode(const InflateCodeTable& table, uint64_t bits) {
    InflateCodeEntry e = table.entries[static_cast<uint32_t>(bits) & ((1u << table.rootBits) - 1u)];
    if (e.length > 15) {
        const uint32_t sub = static_cast<uint32_t>(bits >> table.rootBits) & ((1u << (e.length - 16)) - 1u);
        e = table.entries[e.value + sub];
    }
    return e;
}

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
    // The decoded bytes waiting in the window up to its wrap (or in the
    // predictor's row); nothing more is decoded.
    int waitingBytes(const unsigned char** data) override;
    void skipWaiting(int n) override;
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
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
    // Decodes symbols of a compressed block into the window until the block
    // ends, the data fail, or the window has no room for another match.
    void decodeSymbols();
    // Copies a match of length bytes from distance bytes back to window
    // position to (the copy may wrap around the window's end).
    void copyMatch(int to, int length, int distance);
    void copyMatchSlow(int to, int length, int distance);
    bool beginBlock();
    void useFixedTables();
    bool readDynamicTables();
    // Builds the table of the code lengths into the store (grown to the
    // table's size, in entries, and kept across blocks).
    static void buildCodeTable(const int* lengths, int count, InflateCodeTable* table,
                               MemArray<InflateCodeEntry>* store, int* storeSize);
    int decodeSymbol(const InflateCodeTable* table);
    int readBits(int n);
    // Tops the bit buffer up to at least n bits (n at most 56) where the
    // data allow: eight bytes at once while the input buffer holds them
    // (little-endian order is the bit order of deflate), of which only the
    // whole bytes that fit are counted as taken.
    void needBits(int n) {
        if (bitCount_ >= n) return;
        if (inputEnd_ - inputPos_ >= 8) {
            bitBuffer_ &= (1ull << bitCount_) - 1u;
            bitBuffer_ |= loadLittleEndian64(inputBuffer_ + inputPos_) << bitCount_;
            inputPos_ += (63 - bitCount_) >> 3;
            bitCount_ |= 56;
            return;
        }
        fillBits(n);
    }
    void fillBits(int n);
    // Eight bytes as one number, the first the least significant.
    static uint64_t loadLittleEndian64(const uint8_t* bytes) {
        uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, bytes, 8);
        } else {
            for (int i = 0; i < 8; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        }
        return word;
    }
    // The next compressed byte, or -1 at the end of the data.
    int nextInputByte() {
        if (inputPos_ < inputEnd_) return inputBuffer_[inputPos_++];
        return refillInput();
    }
    int refillInput();
    // Copies up to n bytes of stored-block data: first the whole bytes left
    // in the bit buffer, then the input buffer, then the source.
    int readStoredBytes(uint8_t* out, int n);
    void failData();

    static constexpr int kInputSize = 4096;

    std::unique_ptr<PixelPredictor> predictor_;
    uint8_t window_[kWindowSize];
    int readPos_;
    int pending_;
    uint64_t bitBuffer_;
    int bitCount_;
    // Block reads from the source are allowed (see the class comment).
    bool readAhead_;
    uint8_t inputBuffer_[kInputSize];
    int inputPos_;
    int inputEnd_;
    int codeLengths_[288 + 30];
    InflateCodeTable literalTable_;
    InflateCodeTable distanceTable_;
    // Storage of the dynamic tables, kept across blocks.
    MemArray<InflateCodeEntry> literalStore_;
    int literalStoreSize_;
    MemArray<InflateCodeEntry> distanceStore_;
    int distanceStoreSize_;
    bool compressed_;
    uint32_t storedRemaining_;
    bool endOfBlock_;
    bool final_;
};
