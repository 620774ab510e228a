// Helpers shared by the CCITT fax tests: bilevel test pictures, packing
// them as the decoder delivers them, and writing coded bits by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/filters/CcittCodeTables.h"

namespace ccitttest {

// A bilevel picture, one byte per pixel, 1 for black.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> black;
    bool at(int x, int y) const { return black[static_cast<size_t>(y) * width + x] != 0; }
    void set(int x, int y) { black[static_cast<size_t>(y) * width + x] = 1; }
};

// Shapes with edges of every slope (so that the two-dimensional coding
// uses all its modes), pixel noise, lines that start black, an all-black
// and an all-white row, and runs that touch both edges.
inline Picture makeDrawing(int width, int height, unsigned seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.black.assign(static_cast<size_t>(width) * height, 0);
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int cx = x - width / 3, cy = y - height / 2;
            const bool disc = cx * cx + cy * cy < (height * height) / 6;
            const bool ring = cx * cx + cy * cy > (height * height) / 12;
            const bool stripe = ((x + 2 * y) / 5) % 3 == 0 && x > width / 2;
            const bool wedge = x > width - width / 4 && (x - (width - width / 4)) < y / 2;
            bool b = (disc && ring) || stripe || wedge;
            if (y % 7 == 3 && x < width / 5) b = !b;
            if (x > width / 5 && x < width / 3 && y > height / 2 && next() % 3 == 0) b = !b;
            if (y == 1) b = true;  // an all-black row
            if (y == height - 2) b = false;
            if (x == 0 && y % 4 == 0) b = true;  // lines that start black
            if (x == width - 1 && y % 5 == 0) b = true;
            if (b) p.set(x, y);
        }
    }
    return p;
}

// Rows whose white and black runs, taken together, use every terminating
// and every make-up code of both colours (runs of 0 to 2623 pixels).
inline Picture makeEveryRunLength() {
    Picture p;
    p.width = 2 * (2560 + 63) + 75;
    p.height = 128;
    p.black.assign(static_cast<size_t>(p.width) * p.height, 0);
    for (int i = 0; i < p.height; ++i) {
        const int white = (i % 41) * 64 + (i % 64);
        const int black = ((i * 3) % 41) * 64 + ((i * 5 + 1) % 64);
        for (int x = white; x < white + black; ++x) p.set(x, i);
        // A short black run at the end of the row, touching its edge.
        if (i % 2) p.set(p.width - 1, i);
    }
    return p;
}

// Packed rows, most significant bit first, as the decoder delivers them:
// 1 for white (for black with blackIs1), fill bits 0 before the inversion.
inline std::string pack(const Picture& p, bool blackIs1) {
    std::string out;
    const int rowBytes = (p.width + 7) / 8;
    for (int y = 0; y < p.height; ++y) {
        for (int i = 0; i < rowBytes; ++i) {
            unsigned byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = i * 8 + bit;
                const bool white = x < p.width && !p.at(x, y);
                byte = (byte << 1) | (white ? 1u : 0u);
            }
            if (blackIs1) byte ^= 0xff;
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

// Writes coded data bit by bit; the last byte is filled with 0 bits.
class BitWriter {
public:
    // Bits given as text: '0' and '1' are written, anything else ignored.
    BitWriter& bits(const std::string& text) {
        for (char c : text)
            if (c == '0' || c == '1') bit(c == '1');
        return *this;
    }
    BitWriter& bit(bool b) {
        current_ = static_cast<uint8_t>((current_ << 1) | (b ? 1 : 0));
        if (++count_ == 8) {
            data_.push_back(static_cast<char>(current_));
            current_ = 0;
            count_ = 0;
        }
        return *this;
    }
    BitWriter& eol() { return bits("000000000001"); }
    // Zero bits up to the next byte boundary.
    BitWriter& align() {
        while (count_ != 0) bit(false);
        return *this;
    }
    // One run of a colour: make-up codes while needed, then a terminating code.
    BitWriter& run(int length, bool black) {
        while (length >= 64) {
            int m = length > 2560 ? 2560 : (length / 64) * 64;
            bits(makeUp(m, black));
            length -= m;
        }
        return bits(black ? ccittBlackTerminatingCodes[length].bits
                          : ccittWhiteTerminatingCodes[length].bits);
    }
    // A one-dimensional line given as alternating run lengths, white first.
    BitWriter& line(const std::vector<int>& runs) {
        bool black = false;
        for (int r : runs) {
            run(r, black);
            black = !black;
        }
        return *this;
    }
    std::string data() const {
        std::string d = data_;
        if (count_ != 0) d.push_back(static_cast<char>(current_ << (8 - count_)));
        return d;
    }

private:
    static const char* makeUp(int m, bool black) {
        if (m > 1728) return ccittExtendedMakeUpCodes[(m - 1792) / 64].bits;
        return black ? ccittBlackMakeUpCodes[m / 64 - 1].bits
                     : ccittWhiteMakeUpCodes[m / 64 - 1].bits;
    }

    std::string data_;
    uint8_t current_ = 0;
    int count_ = 0;
};

}  // namespace ccitttest
