/*
 * Turns the bytes of a Stream into the integers and run codes of JBIG2 segments, through two
 * independent readers. The Huffman reader hands out bits from one buffered byte, and decodeInt
 * lengthens a prefix while it walks a table that buildTable has sorted and numbered;
 * jbig2StandardTable does this for the built-in tables on its first call. The MMR reader shifts
 * bytes into a 64-bit buffer, looks up a fixed-width index and drops just the bits of the matched
 * code. Neither reader stops when data runs out: missing bytes read as 0xff and are counted in
 * eofReads, which the owner has to watch.
 */
#include "imagecodecs/Jbig2HuffmanDecoder.h"

#include <cstdint>

#include "document/Stream.h"
#include "document/filters/CcittCodeTables.h"
#include "foundation/EngineError.h"

// ---------------------------------------------------------------------------
// Huffman reader

int Jbig2HuffmanDecoder::readByte() {
    // Counted before the read, so a byte missing at the end of the data raises byteCounter too.
    ++byteCounter;
    const int c = stream ? stream->readChar() : -1;
    // The count stops at 0x7fffffff instead of wrapping back to a value that would look like no
    // missing data.
    if (c < 0 && eofReads < 0x7fffffff) ++eofReads;
    return c;
}

uint32_t Jbig2HuffmanDecoder::readBit() {
    if (bitsLeft == 0) {
        // The -1 of a failed read becomes 0xff here, which is where the 1 bits past the end come
        // from.
        buffer = static_cast<uint32_t>(readByte()) & 0xff;
        bitsLeft = 8;
    }
    --bitsLeft;
    return (buffer >> bitsLeft) & 1;
}

// Takes what is left of the current byte, then whole bytes, then the top of one more. With 3 bits
// left and n = 13, that is 3 bits, one full byte and 2 bits, leaving 6 in the buffer.
uint32_t Jbig2HuffmanDecoder::readBits(uint32_t n) {
    if (n == 0) return 0;
    if (n > 32) n = 32;
    // A 32-bit shift of a 32-bit value is undefined, so the full mask is a separate case.
    const uint32_t mask = n == 32 ? 0xffffffffu : (1u << n) - 1;
    if (bitsLeft >= n) {
        bitsLeft -= n;
        return (buffer >> bitsLeft) & mask;
    }
    uint64_t result = buffer & ((1u << bitsLeft) - 1);
    uint32_t missing = n - bitsLeft;
    bitsLeft = 0;
    buffer = 0;
    while (missing >= 8) {
        result = (result << 8) | (static_cast<uint32_t>(readByte()) & 0xff);
        missing -= 8;
    }
    if (missing > 0) {
        buffer = static_cast<uint32_t>(readByte()) & 0xff;
        bitsLeft = 8 - missing;
        result = (result << missing) | (buffer >> bitsLeft);
    }
    return static_cast<uint32_t>(result) & mask;
}

// Matches the code bit by bit against the sorted table. In table B.1 the bits 10 match the line
// for 16, and 8 more bits 00000101 give 16 + 5 = 21.
bool Jbig2HuffmanDecoder::decodeInt(const Jbig2HuffmanLine* table, int* value) {
    uint32_t code = 0;
    uint32_t length = 0;
    for (const Jbig2HuffmanLine* line = table; line->rangeLength != jbig2HuffmanEot; ++line) {
        // Bits already read carry over to the next line, so just the difference in length is read.
        // This works only while prefix lengths do not decrease from line to line.
        while (length < line->prefixLength && length < 32) {
            code = (code << 1) | readBit();
            ++length;
        }
        if (length != line->prefixLength || code != line->prefixCode) continue;
        // *value is left untouched here and when no line matches, so callers must not use it after
        // false.
        if (line->rangeLength == jbig2HuffmanOob) return false;
        // Values are computed in 64 bits and clamped to the 32-bit range.
        int64_t v;
        // A lower-range line holds the top of its range and counts downwards: in table B.3, value
        // -257 with offset 3 gives -260.
        if (line->rangeLength == jbig2HuffmanLow)
            v = static_cast<int64_t>(line->value) - readBits(32);
        else if (line->rangeLength > 0)
            v = static_cast<int64_t>(line->value) + readBits(static_cast<uint32_t>(line->rangeLength));
        else
            v = line->value;
        if (v > INT32_MAX) v = INT32_MAX;
        // The lower limit is -INT32_MAX rather than INT32_MIN, so a result can be negated without
        // overflow.
        if (v < -INT32_MAX) v = -INT32_MAX;
        *value = static_cast<int>(v);
        return true;
    }
    // The bits read for an unmatched code are not given back.
    return false;
}

// Sorts in place by repeatedly moving the shortest remaining code to the front, then numbers the
// codes in order. The array must hold count + 1 entries, the last being the end line.
void Jbig2HuffmanDecoder::buildTable(Jbig2HuffmanLine* lines, uint32_t count) {
    uint32_t i = 0;
    for (; i < count; ++i) {
        // The value count stands for "none found", since it is no valid index of a line to sort.
        uint32_t best = count;
        for (uint32_t j = i; j < count; ++j) {
            if (lines[j].prefixLength == 0) continue;
            // Strictly less keeps the first of equal lengths. Codes of one length are numbered in
            // table order, so another order would give lines the wrong codes.
            if (best == count || lines[j].prefixLength < lines[best].prefixLength) best = j;
        }
        if (best == count) break;
        const Jbig2HuffmanLine moved = lines[best];
        // Shifts the lines in between down by one instead of swapping, which would upset the order
        // of equal lengths.
        for (uint32_t j = best; j > i; --j) lines[j] = lines[j - 1];
        lines[i] = moved;
    }
    // i is now the number of lines in use. Copying the end line there cuts off the zero-length
    // ones, which could otherwise match without reading a bit.
    lines[i] = lines[count];
    if (i == 0) return;
    lines[0].prefixCode = 0;
    // Each code is the previous one plus 1, extended with zeros to its own length. Lengths 1, 2,
    // 3, 3 in table B.1 give 0, 10, 110, 111.
    for (uint32_t k = 1; k < i; ++k) {
        const uint32_t shift = lines[k].prefixLength - lines[k - 1].prefixLength;
        lines[k].prefixCode = shift < 32 ? (lines[k - 1].prefixCode + 1) << shift : 0;
    }
}

// ---------------------------------------------------------------------------
// Standard tables of T.88 Annex B: {lowest value, prefix length, range
// length}; the prefix codes are assigned by buildTable.

namespace {

constexpr int32_t L = jbig2HuffmanLow;
constexpr int32_t O = jbig2HuffmanOob;
constexpr int32_t E = jbig2HuffmanEot;

// The trailing 0 is the prefix code, filled in later; the tables are therefore not const.
#define LINE(v, p, r) {v, p, r, 0}
#define END {0, 0, E, 0}

// A line with range length r covers 2^r values from its lowest: 16 with 8 bits reaches 271, and
// the next line starts at 272.
Jbig2HuffmanLine tableB1[] = {LINE(0, 1, 4), LINE(16, 2, 8), LINE(272, 3, 16), LINE(65808, 3, 32), END};
Jbig2HuffmanLine tableB2[] = {LINE(0, 1, 0),  LINE(1, 2, 0),  LINE(2, 3, 0), LINE(3, 4, 3),
                              LINE(11, 5, 6), LINE(75, 6, 32), LINE(0, 6, O), END};
// Listed out of code order on purpose: sorting puts 0 first with code 0, while -256 and -257 end
// up last with the 8-bit codes 0xfe and 0xff.
Jbig2HuffmanLine tableB3[] = {LINE(-256, 8, 8), LINE(0, 1, 0),  LINE(1, 2, 0),   LINE(2, 3, 0),
                              LINE(3, 4, 3),    LINE(11, 5, 6), LINE(-257, 8, L), LINE(75, 7, 32),
                              LINE(0, 6, O),    END};
Jbig2HuffmanLine tableB4[] = {LINE(1, 1, 0),  LINE(2, 2, 0),  LINE(3, 3, 0), LINE(4, 4, 3),
                              LINE(12, 5, 6), LINE(76, 5, 32), END};
Jbig2HuffmanLine tableB5[] = {LINE(-255, 7, 8), LINE(1, 1, 0),  LINE(2, 2, 0),    LINE(3, 3, 0),
                              LINE(4, 4, 3),    LINE(12, 5, 6), LINE(-256, 7, L), LINE(76, 6, 32),
                              END};
Jbig2HuffmanLine tableB6[] = {LINE(-2048, 5, 10), LINE(-1024, 4, 9), LINE(-512, 4, 8), LINE(-256, 4, 7),
                              LINE(-128, 5, 6),   LINE(-64, 5, 5),   LINE(-32, 4, 5),  LINE(0, 2, 7),
                              LINE(128, 3, 7),    LINE(256, 3, 8),   LINE(512, 4, 9),  LINE(1024, 4, 10),
                              LINE(-2049, 6, L),  LINE(2048, 6, 32), END};
Jbig2HuffmanLine tableB7[] = {LINE(-1024, 4, 9), LINE(-512, 3, 8), LINE(-256, 4, 7), LINE(-128, 5, 6),
                              LINE(-64, 5, 5),   LINE(-32, 4, 5),  LINE(0, 4, 5),    LINE(32, 5, 5),
                              LINE(64, 5, 6),    LINE(128, 4, 7),  LINE(256, 3, 8),  LINE(512, 3, 9),
                              LINE(1024, 3, 10), LINE(-1025, 5, L), LINE(2048, 5, 32), END};
// The out-of-band line shares length 2 with the line for 0. Being listed later, it gets code 01
// and the other 00.
Jbig2HuffmanLine tableB8[] = {LINE(-15, 8, 3), LINE(-7, 9, 1),  LINE(-5, 8, 1),  LINE(-3, 9, 0),
                              LINE(-2, 7, 0),  LINE(-1, 4, 0),  LINE(0, 2, 1),   LINE(2, 5, 0),
                              LINE(3, 6, 0),   LINE(4, 3, 4),   LINE(20, 6, 1),  LINE(22, 4, 4),
                              LINE(38, 4, 5),  LINE(70, 5, 6),  LINE(134, 5, 7), LINE(262, 6, 7),
                              LINE(390, 7, 8), LINE(646, 6, 10), LINE(-16, 9, L), LINE(1670, 9, 32),
                              LINE(0, 2, O),   END};
Jbig2HuffmanLine tableB9[] = {LINE(-31, 8, 4),  LINE(-15, 9, 2),  LINE(-11, 8, 2),  LINE(-7, 9, 1),
                              LINE(-5, 7, 1),   LINE(-3, 4, 1),   LINE(-1, 3, 1),   LINE(1, 3, 1),
                              LINE(3, 5, 1),    LINE(5, 6, 1),    LINE(7, 3, 5),    LINE(39, 6, 2),
                              LINE(43, 4, 5),   LINE(75, 4, 6),   LINE(139, 5, 7),  LINE(267, 5, 8),
                              LINE(523, 6, 8),  LINE(779, 7, 9),  LINE(1291, 6, 11), LINE(-32, 9, L),
                              LINE(3339, 9, 32), LINE(0, 2, O),   END};
Jbig2HuffmanLine tableB10[] = {LINE(-21, 7, 4),  LINE(-5, 8, 0),   LINE(-4, 7, 0),   LINE(-3, 5, 0),
                               LINE(-2, 2, 2),   LINE(2, 5, 0),    LINE(3, 6, 0),    LINE(4, 7, 0),
                               LINE(5, 8, 0),    LINE(6, 2, 6),    LINE(70, 5, 5),   LINE(102, 6, 5),
                               LINE(134, 6, 6),  LINE(198, 6, 7),  LINE(326, 6, 8),  LINE(582, 6, 9),
                               LINE(1094, 6, 10), LINE(2118, 7, 11), LINE(-22, 8, L), LINE(4166, 8, 32),
                               LINE(0, 2, O),    END};
Jbig2HuffmanLine tableB11[] = {LINE(1, 1, 0),  LINE(2, 2, 1),  LINE(4, 4, 0),  LINE(5, 4, 1),
                               LINE(7, 5, 1),  LINE(9, 5, 2),  LINE(13, 6, 2), LINE(17, 7, 2),
                               LINE(21, 7, 3), LINE(29, 7, 4), LINE(45, 7, 5), LINE(77, 7, 6),
                               LINE(141, 7, 32), END};
Jbig2HuffmanLine tableB12[] = {LINE(1, 1, 0),  LINE(2, 2, 0),  LINE(3, 3, 1),  LINE(5, 5, 0),
                               LINE(6, 5, 1),  LINE(8, 6, 1),  LINE(10, 7, 0), LINE(11, 7, 1),
                               LINE(13, 7, 2), LINE(17, 7, 3), LINE(25, 7, 4), LINE(41, 8, 5),
                               LINE(73, 8, 32), END};
Jbig2HuffmanLine tableB13[] = {LINE(1, 1, 0),  LINE(2, 3, 0),  LINE(3, 4, 0),  LINE(4, 5, 0),
                               LINE(5, 4, 1),  LINE(7, 3, 3),  LINE(15, 6, 1), LINE(17, 6, 2),
                               LINE(21, 6, 3), LINE(29, 6, 4), LINE(45, 6, 5), LINE(77, 7, 6),
                               LINE(141, 7, 32), END};
// No line takes extra bits, so this table yields just -2 to 2: 0 is the code 0, and -2, -1, 1, 2
// are 100 to 111.
Jbig2HuffmanLine tableB14[] = {LINE(-2, 3, 0), LINE(-1, 3, 0), LINE(0, 1, 0), LINE(1, 3, 0),
                               LINE(2, 3, 0),  END};
Jbig2HuffmanLine tableB15[] = {LINE(-24, 7, 4), LINE(-8, 6, 2), LINE(-4, 5, 1), LINE(-2, 4, 0),
                               LINE(-1, 3, 0),  LINE(0, 1, 0),  LINE(1, 3, 0),  LINE(2, 4, 0),
                               LINE(3, 5, 1),   LINE(5, 6, 2),  LINE(9, 7, 4),  LINE(-25, 7, L),
                               LINE(25, 7, 32), END};

#undef LINE
#undef END

template <size_t N>
Jbig2HuffmanLine* built(Jbig2HuffmanLine (&lines)[N]) {
    // N includes the END line, which buildTable expects at lines[count], hence N - 1.
    Jbig2HuffmanDecoder::buildTable(lines, N - 1);
    return lines;
}

}  // namespace

const Jbig2HuffmanLine* jbig2StandardTable(int n) {
    // Built once, on first use (thread-safe static initialisation).
    static const Jbig2HuffmanLine* const tables[15] = {
        built(tableB1),  built(tableB2),  built(tableB3),  built(tableB4),  built(tableB5),
        built(tableB6),  built(tableB7),  built(tableB8),  built(tableB9),  built(tableB10),
        built(tableB11), built(tableB12), built(tableB13), built(tableB14), built(tableB15)};
    // Numbers outside 1 to 15 give nullptr, which decodeInt does not test for.
    return n >= 1 && n <= 15 ? tables[n - 1] : nullptr;
}

// ---------------------------------------------------------------------------
// MMR reader

void Jbig2MmrDecoder::readByte() {
    // Appends one byte below the bits already held. Only the low bitsLeft bits of buffer are
    // unread; older ones stay above them until shifted out, so readers must mask.
    const int c = stream ? stream->readChar() : -1;
    if (c < 0 && eofReads < 0x7fffffff) ++eofReads;
    ++byteCounter;
    ++bytesRead;
    buffer = (buffer << 8) | (static_cast<uint32_t>(c) & 0xff);
    bitsLeft += 8;
}

namespace {

// The next n bits of the buffer (missing low bits as 0).
inline uint32_t peekBits(uint64_t buffer, uint32_t bitsLeft, int n) {
    // With unread bits 101 and n = 7, the second return yields 1010000. The masks remove consumed
    // bits still sitting above the unread ones.
    if (bitsLeft >= static_cast<uint32_t>(n))
        return static_cast<uint32_t>(buffer >> (bitsLeft - n)) & ((1u << n) - 1);
    return static_cast<uint32_t>(buffer << (n - bitsLeft)) & ((1u << n) - 1);
}

}  // namespace

// Looks up the mode with the bits at hand and fetches another byte only when they do not settle
// it. A bad code returns -1 without consuming anything.
int Jbig2MmrDecoder::get2DCode() {
    if (bitsLeft == 0) readByte();
    for (;;) {
        const CcittLookupEntry& e = ccittModeTable.entries[peekBits(buffer, bitsLeft, ccittModeIndexBits)];
        // The index may be padded with zeros, so a match counts only if all bits of its code have
        // really been read.
        if (e.length > 0 && e.length <= bitsLeft) {
            bitsLeft -= e.length;
            return e.value;
        }
        // With a full index and still no match, more data cannot help. As readByte adds 8 bits
        // even past the end of the data, the loop always gets here or returns.
        if (bitsLeft >= ccittModeIndexBits) break;
        readByte();
    }
    engineError(ErrorKind::SyntaxError, stream ? stream->position() : -1,
                "Bad two dim code in JBIG2 MMR stream");
    return -1;
}

// Same lookup scheme as get2DCode, with the index width and table chosen by colour.
int Jbig2MmrDecoder::runCode(bool white) {
    const int limit = white ? ccittWhiteIndexBits : ccittBlackIndexBits;
    if (bitsLeft == 0) readByte();
    for (;;) {
        const uint32_t index = peekBits(buffer, bitsLeft, limit);
        const CcittLookupEntry& e =
            white ? ccittWhiteTable.entries[index] : ccittBlackTable.entries[index];
        if (e.length > 0 && e.length <= bitsLeft) {
            bitsLeft -= e.length;
            return e.value;
        }
        if (bitsLeft >= static_cast<uint32_t>(limit)) break;
        readByte();
    }
    engineError(ErrorKind::SyntaxError, stream ? stream->position() : -1,
                white ? "Bad white code in JBIG2 MMR stream" : "Bad black code in JBIG2 MMR stream");
    // Dropping a bit makes a caller that keeps asking move forward through damaged data. The
    // returned 1 looks like a real run of 1; only the error report tells them apart.
    --bitsLeft;
    return 1;
}

int Jbig2MmrDecoder::getWhiteCode() { return runCode(true); }

int Jbig2MmrDecoder::getBlackCode() { return runCode(false); }

// Bytes fetched for this peek are already in byteCounter and bytesRead, although their bits are
// still unread.
uint32_t Jbig2MmrDecoder::get24Bits() {
    while (bitsLeft < 24) readByte();
    return static_cast<uint32_t>(buffer >> (bitsLeft - 24)) & 0xffffff;
}

// Moves to a known byte offset, counted from reset(). If n bytes or more were already read, only
// the buffered bits are dropped; nothing is put back.
void Jbig2MmrDecoder::skipTo(uint32_t n) {
    while (bytesRead < n) {
        // Stops at the end of the data without raising eofReads or the byte counts, unlike
        // readByte.
        if (!stream || stream->readChar() < 0) break;
        ++byteCounter;
        ++bytesRead;
    }
    bitsLeft = 0;
}
