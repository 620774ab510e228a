// Bit readers of JBIG2 segment data (ITU-T T.88): the Huffman reader with
// the standard tables B.1 to B.15 (Annex B) and user tables, and the MMR
// reader of ITU-T T.6 two-dimensional codes with the T.4 run-length codes.
// Both count the bytes they take so the segment reader can tell how much of
// a segment was consumed; at the end of the data both read 1 bits.
#pragma once

#include <cstdint>
#include <vector>

class Stream;

// Range-length markers of special lines.
inline constexpr int32_t jbig2HuffmanLow = -3;   // lower range: value - 32 bits
inline constexpr int32_t jbig2HuffmanOob = -2;   // out of band
inline constexpr int32_t jbig2HuffmanEot = -1;   // end of table

// One line of a Huffman table; a table is ordered by non-decreasing prefix
// length and ended by a line whose range length is jbig2HuffmanEot.
struct Jbig2HuffmanLine {
    int32_t value;
    uint32_t prefixLength;
    int32_t rangeLength;
    uint32_t prefixCode;
};

// Standard table B.n, n = 1 .. 15 (prefix codes assigned).
const Jbig2HuffmanLine* jbig2StandardTable(int n);

class Jbig2HuffmanDecoder {
public:
    void setStream(Stream* s) { stream = s; }
    // Drops the unread bits of the current byte.
    void reset() {
        buffer = 0;
        bitsLeft = 0;
    }
    uint32_t readBit();
    // n = 0 .. 32 bits, first bit most significant.
    uint32_t readBits(uint32_t n);
    // True with a value; false for out-of-band and for a code no line has.
    bool decodeInt(const Jbig2HuffmanLine* table, int* value);
    // Sorts lines[0 .. count) by prefix length (stable, zero lengths
    // dropped), moves the end-of-table line (at lines[count]) behind them
    // and assigns the prefix codes of T.88 B.3.
    static void buildTable(Jbig2HuffmanLine* lines, uint32_t count);

    uint32_t byteCounter = 0;
    // Reads that met the end of the data since the owner last cleared it.
    uint32_t eofReads = 0;

private:
    int readByte();

    Stream* stream = nullptr;
    uint32_t buffer = 0;
    uint32_t bitsLeft = 0;
};

class Jbig2MmrDecoder {
public:
    void setStream(Stream* s) { stream = s; }
    void reset() {
        buffer = 0;
        bitsLeft = 0;
        bytesRead = 0;
    }
    // The next two-dimensional mode (a CcittMode value), or -1 for a bad code.
    int get2DCode();
    // A run length, -2 for EOL, or 1 after a bad code (one bit dropped).
    int getWhiteCode();
    int getBlackCode();
    // The next 24 bits without consuming them.
    uint32_t get24Bits();
    // Reads and drops bytes until n have been read since reset().
    void skipTo(uint32_t n);

    uint32_t byteCounter = 0;
    uint32_t eofReads = 0;

private:
    void readByte();
    int runCode(bool white);

    Stream* stream = nullptr;
    uint64_t buffer = 0;
    uint32_t bitsLeft = 0;
    uint32_t bytesRead = 0;
};
