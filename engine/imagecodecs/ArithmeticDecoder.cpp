/*
 * Decodes binary decisions from a byte stream, and builds integers and symbol numbers out of them.
 * Bytes pass from takeByte through the one-byte lookahead B1 into B, and byteIn adds them in
 * complemented form to the code register C, so a 0xFF filler adds nothing. The lookahead is what
 * lets byteIn tell a stuffed byte from a marker code. A stream must be set and start() called
 * before decisions are decoded; restart() then relies on the count of fillers, kept as a negative
 * remaining, to put a later segment's bytes where fillers went.
 */
#include "imagecodecs/ArithmeticDecoder.h"

#include <cstring>

#include "document/Stream.h"
#include "foundation/Memory.h"

namespace {

// Probability estimation table of ITU-T T.88 Table E.1 (= T.800 Table
// C.2): Qe pre-shifted to the 32-bit interval register, the next states
// after an MPS and an LPS, and whether an LPS exchanges the sense of MPS.
constexpr uint32_t kQe[arithmetic_detail::kStateCount] = {
    0x56010000, 0x34010000, 0x18010000, 0x0AC10000, 0x05210000, 0x02210000, 0x56010000,
    0x54010000, 0x48010000, 0x38010000, 0x30010000, 0x24010000, 0x1C010000, 0x16010000,
    0x56010000, 0x54010000, 0x51010000, 0x48010000, 0x38010000, 0x34010000, 0x30010000,
    0x28010000, 0x24010000, 0x22010000, 0x1C010000, 0x18010000, 0x16010000, 0x14010000,
    0x12010000, 0x11010000, 0x0AC10000, 0x09C10000, 0x08A10000, 0x05210000, 0x04410000,
    0x02A10000, 0x02210000, 0x01410000, 0x01110000, 0x00850000, 0x00490000, 0x00250000,
    0x00150000, 0x00090000, 0x00050000, 0x00010000, 0x56010000};

// State 45 follows itself after an MPS; state 46 leads only to itself in both tables, so a context
// there no longer adapts.
constexpr uint32_t kNmps[arithmetic_detail::kStateCount] = {
    1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};

constexpr uint32_t kNlps[arithmetic_detail::kStateCount] = {
    1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14,
    15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};

// Only states 0, 6 and 14 exchange the sense of MPS.
constexpr uint32_t kSwitch[arithmetic_detail::kStateCount] = {
    1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Folds index and MPS into one byte. For index 0 with MPS 0, an MPS leads to byte 2 (index 1, MPS
// 0) and an LPS to byte 3 (index 1, MPS 1), because state 0 exchanges the sense. The largest byte
// is 93.
constexpr std::array<arithmetic_detail::Transition, arithmetic_detail::kStateBytes> buildTransitions() {
    std::array<arithmetic_detail::Transition, arithmetic_detail::kStateBytes> t{};
    for (int index = 0; index < arithmetic_detail::kStateCount; ++index) {
        for (uint32_t mps = 0; mps < 2; ++mps) {
            const uint32_t lpsMps = kSwitch[index] ? 1 - mps : mps;
            t[2 * index + mps] = {kQe[index], static_cast<uint8_t>(kNmps[index] << 1 | mps),
                                  static_cast<uint8_t>(kNlps[index] << 1 | lpsMps)};
        }
    }
    return t;
}

// Filler bytes past a segment are counted down to this floor only, so the
// count cannot overflow however long a damaged stream keeps decoding.
constexpr int kRemainingFloor = -(1 << 30);

}  // namespace

// Built at compile time from the four tables above.
constinit const std::array<arithmetic_detail::Transition, arithmetic_detail::kStateBytes>
    arithmetic_detail::kTransitions = buildTransitions();

// ---------------------------------------------------------------------------
// ArithmeticContextTable

ArithmeticContextTable::ArithmeticContextTable(int count)
    : count(count > 0 ? count : 0) {
    // this->count is the clamped member; the parameter of the same name may be negative.
    states.reset(static_cast<uint8_t*>(memAllocArray(this->count, 1)));
    reset();
}

ArithmeticContextTable::~ArithmeticContextTable() = default;

void ArithmeticContextTable::reset() {
    if (count > 0) std::memset(states.get(), 0, static_cast<size_t>(count));
}

ArithmeticContextTable* ArithmeticContextTable::copy() const {
    auto* table = new ArithmeticContextTable(count);
    if (count > 0) std::memcpy(table->states.get(), states.get(), static_cast<size_t>(count));
    return table;
}

void ArithmeticContextTable::copyFrom(const ArithmeticContextTable& other) {
    const int n = count < other.count ? count : other.count;
    if (n > 0) std::memcpy(states.get(), other.states.get(), static_cast<size_t>(n));
}

// The range tests keep each stored byte below kStateBytes: index 46 with MPS 1 gives 93. decodeBit
// indexes the transition table with that byte without a test of its own.
void ArithmeticContextTable::setEntry(uint32_t context, int stateIndex, int mps) {
    if (context >= static_cast<uint32_t>(count) || stateIndex < 0 ||
        stateIndex >= arithmetic_detail::kStateCount)
        return;
    states[context] = static_cast<uint8_t>((stateIndex << 1) | (mps & 1));
}

// ---------------------------------------------------------------------------
// ArithmeticDecoder

ArithmeticDecoder::ArithmeticDecoder() = default;

// With a limit on and bytes left, this still reads from the stream, so the stream must outlive the
// decoder.
ArithmeticDecoder::~ArithmeticDecoder() { cleanup(); }

void ArithmeticDecoder::setStream(Stream* stream) {
    source = stream;
    remaining = 0;
    limit = false;
}

// Does not skip what is left of an earlier segment; call cleanup() first if the stream has to
// stand behind it.
void ArithmeticDecoder::setStream(Stream* stream, int length) {
    source = stream;
    remaining = length > 0 ? length : 0;
    limit = true;
}

// Returns the next byte, or 0xFF when there is none. Past the limit, remaining goes on falling
// below 0, so -remaining is the number of fillers since the segment ended. tookFiller is cleared
// only when a real byte was read.
int ArithmeticDecoder::takeByte() {
    tookFiller = true;
    if (limit) {
        if (remaining > kRemainingFloor) --remaining;
        if (remaining < 0) {
            countFiller();
            return 0xff;
        }
    }
    if (!source) {
        countFiller();
        return 0xff;
    }
    ++byteCounter;
    const int c = source->readChar();
    if (c < 0)
        countFiller();
    else
        tookFiller = false;
    return c & 0xff;
}

void ArithmeticDecoder::start() {
    fillers = 0;
    B = takeByte();
    lastRealB = tookFiller ? -1 : B;
    takeB1();
    C = static_cast<uint32_t>(B ^ 0xff) << 16;
    byteIn();
    // byteIn left CT at 7 or 8, so 0 or 1 bits remain after these 7 shifts; at 0 the next
    // renormalisation fetches a byte first.
    C <<= 7;
    CT -= 7;
    A = 0x80000000u;
}

void ArithmeticDecoder::byteIn() {
    if (B == 0xff) {
        if (B1 > 0x8f) {
            if (!limit) {
                // A marker code: the coded data end here; feed 1-bits
                // (in this inverted register convention) without reading.
                CT = 8;
                // B and B1 stay as they are, so each later call ends here too and counts one more
                // filler.
                countFiller();
                return;
            }
            // With a limit, a marker does not stop the reading. Fillers after a 0xFF also take
            // this path and add 0 to C.
            shiftB1();
            C += 0xff00u - (static_cast<uint32_t>(B) << 8);
            CT = 8;
        } else {
            // A stuffed byte: only 7 bits follow a 0xFF.
            shiftB1();
            // The 7 bits sit one place higher than a full byte would. For B from 0x80 to 0x8F the
            // term is negative, and unsigned wraparound subtracts it from C as intended.
            C += 0xfe00u - (static_cast<uint32_t>(B) << 9);
            CT = 7;
        }
    } else {
        shiftB1();
        C += 0xff00u - (static_cast<uint32_t>(B) << 8);
        CT = 8;
    }
}

// b1Real is kept apart from tookFiller, which the next takeByte overwrites.
void ArithmeticDecoder::takeB1() {
    B1 = takeByte();
    b1Real = !tookFiller;
}

void ArithmeticDecoder::shiftB1() {
    B = B1;
    if (b1Real) lastRealB = B;
    takeB1();
}

void ArithmeticDecoder::restart(int length) {
    const int before = remaining;
    const int added = length > 0 ? length : 0;
    if (before >= 0) {
        // Bytes of the previous segment not read yet still come first.
        remaining = added > 0x7fffffff - before ? 0x7fffffff : before + added;
        return;
    }
    remaining = added;
    // Only B1 holds a filler and nothing of it has reached C, so reading B1 again is enough.
    if (before == -1) {
        takeB1();
        return;
    }
    // f fillers went past B1 into B and C, occupying k bit positions of C;
    // put the real bytes in their place.
    const int64_t fillers = -static_cast<int64_t>(before) - 1;
    // Each filler brought 8 bits, of which CT are not shifted yet: one filler with CT at 3 gives k
    // = 5. The sum is 64 bits wide because 8 times the largest filler count does not fit an int.
    int64_t k = 8 * fillers - CT;
    uint32_t accumulator = 0;
    // The first real byte follows the last real byte that entered C; after
    // a 0xFF it carries 7 bits like any stuffed byte.
    bool afterFF = lastRealB == 0xff;
    while (k > 0) {
        const int b = takeByte();
        B = b;
        if (!tookFiller) lastRealB = b;
        int bits;
        uint32_t add;
        if (afterFF && b <= 0x8f) {
            add = 0xfe00u - (static_cast<uint32_t>(b) << 9);
            bits = 7;
        } else {
            add = 0xff00u - (static_cast<uint32_t>(b) << 8);
            bits = 8;
        }
        accumulator += add;
        afterFF = b == 0xff;
        // With k = 13, a first 8-bit byte moves up 8 places and leaves k = 5; the second moves
        // both up 5 and leaves CT = 3. A 7-bit second byte would leave CT = 2.
        if (k > bits) {
            accumulator = bits < 32 ? accumulator << bits : 0;
            k -= bits;
        } else {
            accumulator = k < 32 ? accumulator << k : 0;
            CT = bits - static_cast<int>(k);
            break;
        }
    }
    // The fillers added 0 to C, so adding the real bits is all it takes to replace them.
    C += accumulator;
    takeB1();
}

// Bytes dropped here move through B1 and B but are not added to C. takeByte lowers remaining even
// without a source, so the loop ends.
void ArithmeticDecoder::cleanup() {
    if (!limit) return;
    while (remaining > 0) shiftB1();
}

// PREV holds a leading 1 and the bits decoded so far, and selects the context. From 256 on it
// keeps the last 8 bits under a fixed bit 256: 300 followed by a 1 becomes 345. Contexts thus stay
// below 512.
int ArithmeticDecoder::decodeIntBit(ArithmeticContextTable* table) {
    const int d = decodeBit(PREV, table);
    if (PREV < 256)
        PREV = (PREV << 1) | static_cast<uint32_t>(d);
    else
        PREV = (((PREV << 1) | static_cast<uint32_t>(d)) & 511u) | 256u;
    return d;
}

// Reads a sign, a prefix that selects the width, then the value bits. Each offset is the previous
// one plus the number of values the previous width covers, as in 20 = 4 + 16. The bits 0, 1, 0,
// 0101 give 5 + 4 = 9.
bool ArithmeticDecoder::decodeInt(int* value, ArithmeticContextTable* table) {
    PREV = 1;
    const int s = decodeIntBit(table);
    int bits;
    uint32_t offset;
    if (!decodeIntBit(table)) {
        bits = 2;
        offset = 0;
    } else if (!decodeIntBit(table)) {
        bits = 4;
        offset = 4;
    } else if (!decodeIntBit(table)) {
        bits = 6;
        offset = 20;
    } else if (!decodeIntBit(table)) {
        bits = 8;
        offset = 84;
    } else if (!decodeIntBit(table)) {
        bits = 12;
        offset = 340;
    } else {
        bits = 32;
        offset = 4436;
    }
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<uint32_t>(decodeIntBit(table));
    // 32 value bits plus the offset can leave the 32-bit range: saturate.
    int64_t magnitude = static_cast<int64_t>(v) + offset;
    if (magnitude > 0x7fffffff) magnitude = 0x7fffffff;
    // A negative zero is the code for OOB.
    if (s && magnitude == 0) return false;
    *value = static_cast<int>(s ? -magnitude : magnitude);
    return true;
}

uint32_t ArithmeticDecoder::decodeIAID(uint32_t codeLength, ArithmeticContextTable* table) {
    // At 31 bits the leading 1 of PREV reaches bit 31, the top of the register.
    if (codeLength > 31) codeLength = 31;
    PREV = 1;
    // Calls decodeBit directly, since decodeIntBit would cut PREV to 9 bits. For length 3 and bits
    // 1, 0, 1, PREV runs 1, 3, 6, 13, and the result is 13 - 8 = 5.
    for (uint32_t i = 0; i < codeLength; ++i)
        PREV = (PREV << 1) | static_cast<uint32_t>(decodeBit(PREV, table));
    return PREV - (1u << codeLength);
}
