// The binary adaptive arithmetic (MQ) decoder shared by the JBIG2 and JPEG
// 2000 decoders: ITU-T T.88 Annex E, identical to ITU-T T.800 Annex C, with
// the integer decoding procedures of T.88 Annex A.2 (IAx) and A.3 (IAID).
//
// ArithmeticContextTable owns the adaptive probability states of a set of
// contexts (one byte each: state index * 2 + MPS). ArithmeticDecoder borrows
// its source stream and never owns it.
//
// Two ways of reading:
// - no byte limit (JBIG2): bytes come from the stream until a marker code
//   (0xFF followed by a byte above 0x8F) is met, after which no further byte
//   is consumed; the end of the data reads as 0xFF.
// - with a byte limit (JPEG 2000): exactly the bytes of the current codeword
//   segment are read; past them the decoder is fed 0xFF filler bytes without
//   touching the stream, and restart() continues the same coding state over
//   the next segment as if the segments had been one.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/Memory.h"

class Stream;

namespace arithmetic_detail {

// The probability estimation of ITU-T T.88 Table E.1 (= T.800 Table C.2),
// indexed by a context's state byte (state index * 2 + MPS): Qe pre-shifted
// to the 32-bit interval register, and the state byte after an MPS and
// after an LPS decision (the LPS one with the sense of MPS exchanged where
// the table says so). Every state byte a table holds is below kStateBytes.
constexpr int kStateCount = 47;
constexpr int kStateBytes = 2 * kStateCount;

struct Transition {
    uint32_t qe;
    uint8_t nextMps;
    uint8_t nextLps;
};

extern const std::array<Transition, kStateBytes> kTransitions;

}  // namespace arithmetic_detail

class ArithmeticContextTable {
public:
    // A table of count contexts, every state 0 (a count of 0 or less gives
    // an empty table).
    explicit ArithmeticContextTable(int count);
    ~ArithmeticContextTable();
    ArithmeticContextTable(const ArithmeticContextTable&) = delete;
    ArithmeticContextTable& operator=(const ArithmeticContextTable&) = delete;

    int size() const { return count; }
    // Every state back to 0.
    void reset();
    // A new table, owned by the caller, with the same size and states.
    ArithmeticContextTable* copy() const;
    // Copies the states of other; only the contexts both tables have.
    void copyFrom(const ArithmeticContextTable& other);
    // Stores state index * 2 + MPS for a context (ignored out of range).
    void setEntry(uint32_t context, int stateIndex, int mps);
    // The state bytes themselves, size() of them, for loops that keep their
    // contexts inside the table by construction.
    uint8_t* stateBytes() { return states.get(); }

private:
    friend class ArithmeticDecoder;
    MemArray<uint8_t> states;
    int count;
};

class ArithmeticDecoder {
public:
    ArithmeticDecoder();
    ~ArithmeticDecoder();
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // Reads from stream with no byte limit.
    void setStream(Stream* stream);
    // Reads a segment of length bytes from stream.
    void setStream(Stream* stream, int length);
    void resetByteCount() { byteCounter = 0; }
    // Bytes taken from the stream since the last resetByteCount().
    int byteCount() const { return byteCounter; }
    // Bytes fed in since the last start() that did not come from the data:
    // reads at the end of the stream, the pause at a marker code, and (with
    // the limit on) fillers past the segment. A caller that keeps decoding
    // long after its data ran out can tell by this count.
    int fillerCount() const { return fillers; }

    // Begins decoding at the stream's current byte (INITDEC).
    void start();
    // With the limit on: continues the coding state over a following
    // segment of length bytes, putting its real bytes in place of any
    // filler bytes already fed in. Bytes of the previous segment that were
    // not read yet are read first, before the new segment's.
    void restart(int length);
    // With the limit on: reads and drops what is left of the segment.
    void cleanup();

    // One decision with context cx of table; updates the context's state.
    // A context outside the table decodes as a fresh context that is not
    // stored.
    // Inline: the region and code-block loops call it once per pixel.
    inline int decodeBit(uint32_t cx, ArithmeticContextTable* table);
    // T.88 A.2: true with the value, false for OOB (value then untouched).
    bool decodeInt(int* value, ArithmeticContextTable* table);
    int decodeIntBit(ArithmeticContextTable* table);
    class Registers;
    // T.88 A.3: a symbol number 0 .. 2^codeLength - 1, with a table of
    // 2^(codeLength + 1) contexts.
    uint32_t decodeIAID(uint32_t codeLength, ArithmeticContextTable* table);

private:
    friend class Registers;
    int takeByte();
    void takeB1();
    void shiftB1();
    void countFiller() {
        if (fillers < (1 << 30)) ++fillers;
    }
    void byteIn();

    int B = 0;
    int B1 = 0;
    uint32_t C = 0;
    uint32_t A = 0;
    int CT = 0;
    uint32_t PREV = 0;
    Stream* source = nullptr;
    int byteCounter = 0;
    int remaining = 0;
    bool limit = false;
    int fillers = 0;
    bool tookFiller = false;  // whether the last byte taken was a filler
    bool b1Real = false;      // whether B1 came from the data
    int lastRealB = -1;       // the last byte from the data that became B
};

// T.88 E.3.2 DECODE with the renormalisation of E.3.3 (the conditional
// exchanges folded into the transition table's two successors).
inline int ArithmeticDecoder::decodeBit(uint32_t cx, ArithmeticContextTable* table) {
    uint8_t scratch = 0;
    uint8_t* state = table && cx < static_cast<uint32_t>(table->count) ? &table->states[cx] : &scratch;
    const uint32_t byte = *state;
    const arithmetic_detail::Transition& t = arithmetic_detail::kTransitions[byte];
    const uint32_t q = t.qe;
    const uint32_t mps = byte & 1u;
    A -= q;
    int d;
    if (C < A) {
        if (A & 0x80000000u) return static_cast<int>(mps);
        // MPS exchange.
        if (A < q) {
            d = static_cast<int>(mps ^ 1u);
            *state = t.nextLps;
        } else {
            d = static_cast<int>(mps);
            *state = t.nextMps;
        }
    } else {
        C -= A;
        // LPS exchange.
        if (A < q) {
            d = static_cast<int>(mps);
            *state = t.nextMps;
        } else {
            d = static_cast<int>(mps ^ 1u);
            *state = t.nextLps;
        }
        A = q;
    }
    do {
        if (CT == 0) byteIn();
        A <<= 1;
        C <<= 1;
        --CT;
    } while (!(A & 0x80000000u));
    return d;
}

// The interval and code registers of a decoder copied into a local object
// for the length of a tight loop, so that the compiler can keep them in
// machine registers instead of storing them back to the decoder after every
// decision; they go back to the decoder when the object ends. The decoder
// itself must not be used while one is alive.
class ArithmeticDecoder::Registers {
public:
    explicit Registers(ArithmeticDecoder& decoder) : d(decoder), A(decoder.A), C(decoder.C), CT(decoder.CT) {}
    ~Registers() {
        d.A = A;
        d.C = C;
        d.CT = CT;
    }
    Registers(const Registers&) = delete;
    Registers& operator=(const Registers&) = delete;

    // decodeBit on a context's own state byte (one of a table's
    // stateBytes()), with no range test.
    inline int decodeBit(uint8_t* state);

private:
    ArithmeticDecoder& d;
    uint32_t A;
    uint32_t C;
    int CT;
};

inline int ArithmeticDecoder::Registers::decodeBit(uint8_t* state) {
    const uint32_t byte = *state;
    const arithmetic_detail::Transition& t = arithmetic_detail::kTransitions[byte];
    const uint32_t q = t.qe;
    const uint32_t mps = byte & 1u;
    A -= q;
    int bit;
    if (C < A) {
        if (A & 0x80000000u) return static_cast<int>(mps);
        if (A < q) {
            bit = static_cast<int>(mps ^ 1u);
            *state = t.nextLps;
        } else {
            bit = static_cast<int>(mps);
            *state = t.nextMps;
        }
    } else {
        C -= A;
        if (A < q) {
            bit = static_cast<int>(mps);
            *state = t.nextMps;
        } else {
            bit = static_cast<int>(mps ^ 1u);
            *state = t.nextLps;
        }
        A = q;
    }
    do {
        if (CT == 0) {
            d.C = C;
            d.CT = CT;
            d.byteIn();
            C = d.C;
            CT = d.CT;
        }
        A <<= 1;
        C <<= 1;
        --CT;
    } while (!(A & 0x80000000u));
    return bit;
}
