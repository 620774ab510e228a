// A small MQ arithmetic encoder (ITU-T T.88 Annex E.2, software
// conventions) for writing test data the decoders must read back, with the
// integer (A.2) and symbol-number (A.3) encoding procedures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvxtest {

class MqEncoder {
public:
    MqEncoder() { out_.push_back(0); }

    // Encodes decision d with context cx of the named table (tables start
    // with every state 0, as the decoder's do).
    void encode(uint32_t cx, int d, int table = 0) {
        uint8_t& s = states_[table][cx];
        uint32_t i = s >> 1;
        uint32_t mps = s & 1u;
        const uint32_t qe = kQe[i];
        if (static_cast<uint32_t>(d) == mps) {
            a_ -= qe;
            if ((a_ & 0x8000u) == 0) {
                if (a_ < qe)
                    a_ = qe;
                else
                    c_ += qe;
                i = kNmps[i];
                renorm();
            } else {
                c_ += qe;
            }
        } else {
            a_ -= qe;
            if (a_ < qe)
                c_ += qe;
            else
                a_ = qe;
            if (kSwitch[i]) mps = 1 - mps;
            i = kNlps[i];
            renorm();
        }
        s = static_cast<uint8_t>((i << 1) | mps);
    }

    // Sets a context's state, as ArithmeticContextTable::setEntry does.
    void setEntry(uint32_t cx, int index, int mps, int table = 0) {
        states_[table][cx] = static_cast<uint8_t>((index << 1) | mps);
    }

    // T.88 A.2 integer; oob encodes the out-of-band value.
    void encodeInt(int64_t value, int table, bool oob = false) {
        prev_ = 1;
        const bool negative = oob || value < 0;
        uint64_t v = oob ? 0 : static_cast<uint64_t>(negative ? -value : value);
        intBit(negative ? 1 : 0, table);
        struct Row { int prefixLength; uint32_t prefix; int bits; uint64_t offset; };
        static const Row rows[] = {{1, 0, 2, 0},       {2, 2, 4, 4},      {3, 6, 6, 20},
                                   {4, 14, 8, 84},     {5, 30, 12, 340},  {5, 31, 32, 4436}};
        for (const Row& r : rows) {
            if (v - r.offset < (uint64_t(1) << r.bits) || r.bits == 32) {
                for (int b = r.prefixLength - 1; b >= 0; --b) intBit((r.prefix >> b) & 1, table);
                const uint64_t w = v - r.offset;
                for (int b = r.bits - 1; b >= 0; --b) intBit(static_cast<int>((w >> b) & 1), table);
                return;
            }
        }
    }

    // T.88 A.3 symbol number with code length n.
    void encodeIAID(uint32_t value, int n, int table) {
        uint32_t prev = 1;
        for (int b = n - 1; b >= 0; --b) {
            const int d = static_cast<int>((value >> b) & 1);
            encode(prev, d, table);
            prev = (prev << 1) | static_cast<uint32_t>(d);
        }
    }

    // Starts a new code word (INITENC) over the context states as they are,
    // for data that a decoder started anew with the same tables reads.
    void restart() {
        out_.assign(1, 0);
        a_ = 0x8000;
        c_ = 0;
        ct_ = 12;
    }

    // Ends the code (FLUSH, then the 0xFF 0xAC marker) and returns the bytes.
    std::string finish() {
        const uint32_t tempc = c_ + a_;
        c_ |= 0xffff;
        if (c_ >= tempc) c_ -= 0x8000;
        c_ <<= ct_;
        byteOut();
        c_ <<= ct_;
        byteOut();
        if (out_.back() != 0xff) out_.push_back(0xff);
        out_.push_back(0xac);
        return std::string(out_.begin() + 1, out_.end());
    }

private:
    void intBit(int d, int table) {
        encode(prev_, d, table);
        if (prev_ < 256)
            prev_ = (prev_ << 1) | static_cast<uint32_t>(d);
        else
            prev_ = (((prev_ << 1) | static_cast<uint32_t>(d)) & 511u) | 256u;
    }

    void renorm() {
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0) byteOut();
        } while ((a_ & 0x8000u) == 0);
    }

    void byteOut() {
        if (out_.back() == 0xff) {
            out_.push_back(static_cast<uint8_t>(c_ >> 20));
            c_ &= 0xfffff;
            ct_ = 7;
        } else if (c_ < 0x8000000) {
            out_.push_back(static_cast<uint8_t>(c_ >> 19));
            c_ &= 0x7ffff;
            ct_ = 8;
        } else {
            ++out_.back();
            if (out_.back() == 0xff) {
                c_ &= 0x7ffffff;
                out_.push_back(static_cast<uint8_t>(c_ >> 20));
                c_ &= 0xfffff;
                ct_ = 7;
            } else {
                out_.push_back(static_cast<uint8_t>(c_ >> 19));
                c_ &= 0x7ffff;
                ct_ = 8;
            }
        }
    }

    static constexpr uint32_t kQe[47] = {
        0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801,
        0x3001, 0x2401, 0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401,
        0x3001, 0x2801, 0x2401, 0x2201, 0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101,
        0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1, 0x0221, 0x0141, 0x0111, 0x0085,
        0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
    static constexpr uint8_t kNmps[47] = {
        1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
        25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
    static constexpr uint8_t kNlps[47] = {
        1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14, 15, 16, 17, 18, 19, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
    static constexpr uint8_t kSwitch[47] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    std::vector<uint8_t> out_;
    std::map<int, std::map<uint32_t, uint8_t>> states_;
    uint32_t a_ = 0x8000;
    uint32_t c_ = 0;
    int ct_ = 12;
    uint32_t prev_ = 1;
};

}  // namespace qvxtest
