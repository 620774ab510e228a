// Helpers of the JPEG 2000 tests: decoding bytes through Jpeg2000Decoder,
// unpacking the served samples, synthetic test pictures, and running the
// OpenJPEG command-line tools as the outside reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/MemorySourceStream.h"
#include "imagecodecs/Jpeg2000Decoder.h"
#include "support/TestPaths.h"

namespace jpxtest {

struct Picture {
    int width = 0, height = 0, components = 0, depth = 8;
    bool isSigned = false;
    std::vector<int32_t> samples;  // interleaved, row by row
};

// A picture with smooth areas, edges and noise, so that every coding pass
// and many bit-planes occur.
inline Picture makePicture(int width, int height, int components, int depth, bool isSigned) {
    Picture p;
    p.width = width;
    p.height = height;
    p.components = components;
    p.depth = depth;
    p.isSigned = isSigned;
    const int64_t range = int64_t{1} << depth;
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                seed = seed * 1103515245u + 12345u;
                int64_t v = (int64_t{x} * range) / (width + 1) + (int64_t{y} * range) / (3 * height + 7) +
                            c * (range / 5);
                if ((x / 9 + y / 7) % 3 == 0) v += range / 3;
                if (x % 5 == 0) v += static_cast<int64_t>((seed >> 16) % (range / 8 + 1));
                v %= range;
                if (isSigned) v -= range / 2;
                p.samples.push_back(static_cast<int32_t>(v));
            }
    return p;
}

// The raw file opj_compress reads: planar, big-endian above 8 bits.
inline std::string rawPlanar(const Picture& p) {
    std::string out;
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    for (int c = 0; c < p.components; ++c)
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t v = static_cast<uint32_t>(p.samples[i * p.components + c]);
            if (p.depth > 8) out.push_back(static_cast<char>((v >> 8) & 0xff));
            out.push_back(static_cast<char>(v & 0xff));
        }
    return out;
}

// The raw file opj_decompress writes (planar, little-endian above 8 bits),
// read back interleaved.
inline std::vector<int32_t> readRawPlanar(const std::string& data, int width, int height,
                                          int components, int depth, bool isSigned) {
    std::vector<int32_t> out;
    const size_t pixels = static_cast<size_t>(width) * height;
    const size_t bytes = depth > 8 ? 2 : 1;
    if (data.size() != pixels * components * bytes) return out;
    out.resize(pixels * components);
    for (int c = 0; c < components; ++c)
        for (size_t i = 0; i < pixels; ++i) {
            const size_t at = (c * pixels + i) * bytes;
            uint32_t v = static_cast<unsigned char>(data[at]);
            if (bytes == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8;
            int32_t s = static_cast<int32_t>(v);
            if (isSigned && (v & (1u << (depth - 1)))) s -= 1 << depth;
            out[i * components + c] = s;
        }
    return out;
}

struct Decoded {
    bool ok = false;
    std::string bytes;   // what the stream served
    uint32_t width = 0, height = 0;
    uint32_t components = 0;          // served per pixel
    uint32_t streamComponents = 0;    // in the code stream
    std::vector<uint32_t> served;     // the code-stream component of each served one
    std::vector<uint32_t> depths;     // per served component
    std::vector<bool> isSigned;
};

// Resets a decoder over the bytes, reads everything it serves and notes the
// image's size from the code stream.
inline Decoded decode(const std::string& data) {
    Decoded d;
    auto* decoder = new Jpeg2000Decoder(
        new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr));
    decoder->reset();
    d.ok = decoder->decoded();
    if (d.ok) {
        const Jpeg2000Image& im = decoder->image();
        d.width = im.Xsiz - im.XOsiz;
        d.height = im.Ysiz - im.YOsiz;
        d.streamComponents = im.componentCount;
        d.served = decoder->servedComponents();
        d.components = static_cast<uint32_t>(d.served.size());
        for (uint32_t c : d.served) {
            d.depths.push_back(im.defaults[c]->bitDepth);
            d.isSigned.push_back(im.defaults[c]->isSigned);
        }
    }
    for (int c; (c = decoder->readChar()) >= 0;) d.bytes.push_back(static_cast<char>(c));
    decoder->close();
    delete decoder;
    return d;
}

// The served bytes as samples: rows start on byte boundaries, samples are
// packed most significant bit first, signed ones in two's complement.
inline std::vector<int32_t> unpack(const Decoded& d) {
    std::vector<int32_t> out;
    size_t bit = 0;
    auto take = [&](uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++bit) {
            const size_t byte = bit / 8;
            const uint32_t b = byte < d.bytes.size()
                                   ? (static_cast<unsigned char>(d.bytes[byte]) >> (7 - bit % 8)) & 1
                                   : 0;
            v = (v << 1) | b;
        }
        return v;
    };
    for (uint32_t y = 0; y < d.height; ++y) {
        for (uint32_t x = 0; x < d.width; ++x)
            for (uint32_t c = 0; c < d.components; ++c) {
                const uint32_t n = d.depths[c];
                int64_t v = take(n);
                if (d.isSigned[c] && (v & (int64_t{1} << (n - 1)))) v -= int64_t{1} << n;
                out.push_back(static_cast<int32_t>(v));
            }
        bit = (bit + 7) / 8 * 8;
    }
    return out;
}

inline bool haveOpenJpeg() {
    return qvxtest::haveTool("opj_compress") && qvxtest::haveTool("opj_decompress") &&
           qvxtest::haveTool("opj_dump");
}

}  // namespace jpxtest

namespace jpxtest {

inline void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>((v >> 8) & 0xff));
    s.push_back(static_cast<char>(v & 0xff));
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xffff);
}

// A code stream written by hand whose every packet is empty, so that every
// sample decodes to the level shift (128 for unsigned 8 bits, 0 signed).
struct CodestreamShape {
    uint32_t width = 8, height = 4, components = 1;
    uint32_t ssiz = 7;            // Ssiz of every component (depth - 1, bit 7 signed)
    uint32_t xr = 1, yr = 1;      // subsampling of every component
    uint32_t xo = 0, yo = 0;      // image offset
    uint32_t tileWidth = 0, tileHeight = 0;  // 0: one tile
    uint32_t levels = 0;
    uint32_t codeBlockExponents = 0x44;  // COD xcb (high nibble) and ycb, before the + 2
    uint32_t quantisation = 0x40;        // Sqcd
    std::string packets;                 // the packet data of a single tile (default: empty packets)
    std::string mainHeaderExtra;         // segments written after QCD
    uint32_t mct = 0;                    // COD's component transform byte
    uint32_t scod = 0;                   // COD's coding style (2: SOP, 4: EPH)
    bool psotZero = false;               // the (single) tile-part runs to EOC
    bool tileParts = true;               // false: the main header and EOC only
};

// Bits written most significant first, for hand-made packet headers, with
// the stuffed 0 bit after every 0xFF byte (T.800 B.10.1).
class BitWriter {
public:
    void bits(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit(static_cast<uint32_t>((value >> i) & 1));
    }
    void bit(uint32_t b) {
        if (n_ == 0 && !data_.empty() && data_.back() == '\xff') ++n_;  // the stuffed 0
        acc_ = (acc_ << 1) | b;
        if (++n_ == 8) {
            data_.push_back(static_cast<char>(acc_));
            acc_ = 0;
            n_ = 0;
        }
    }
    std::string finish() {
        while (n_) bit(0);
        return data_;
    }

private:
    uint32_t acc_ = 0;
    int n_ = 0;
    std::string data_;
};

inline std::string codestream(const CodestreamShape& c) {
    std::string s;
    put16(s, 0xff4f);
    put16(s, 0xff51);
    put16(s, 38 + 3 * c.components);
    put16(s, 0);
    put32(s, c.xo + c.width);
    put32(s, c.yo + c.height);
    put32(s, c.xo);
    put32(s, c.yo);
    const uint32_t tw = c.tileWidth ? c.tileWidth : c.xo + c.width;
    const uint32_t th = c.tileHeight ? c.tileHeight : c.yo + c.height;
    put32(s, tw);
    put32(s, th);
    put32(s, 0);
    put32(s, 0);
    put16(s, c.components);
    for (uint32_t i = 0; i < c.components; ++i) {
        s.push_back(static_cast<char>(c.ssiz));
        s.push_back(static_cast<char>(c.xr));
        s.push_back(static_cast<char>(c.yr));
    }
    put16(s, 0xff52);  // COD: LRCP, one layer, 64 x 64 code-blocks, 5/3
    put16(s, 12);
    for (int b : {static_cast<int>(c.scod), 0, 0, 1, static_cast<int>(c.mct), static_cast<int>(c.levels), static_cast<int>(c.codeBlockExponents >> 4),
                  static_cast<int>(c.codeBlockExponents & 15), 0, 1})
        s.push_back(static_cast<char>(b));
    put16(s, 0xff5c);  // QCD: no quantisation, 2 guard bits
    put16(s, 3 + 1 + 3 * c.levels);
    s.push_back(static_cast<char>(c.quantisation));
    for (uint32_t i = 0; i < 1 + 3 * c.levels; ++i) s.push_back(0x48);
    s += c.mainHeaderExtra;
    const uint32_t tiles =
        c.tileParts ? ((c.xo + c.width + tw - 1) / tw) * ((c.yo + c.height + th - 1) / th) : 0;
    for (uint32_t t = 0; t < tiles; ++t) {
        put16(s, 0xff90);
        put16(s, 10);
        put16(s, t);
        const std::string packets =
            !c.packets.empty() ? c.packets : std::string(c.components * (c.levels + 1), '\0');
        put32(s, c.psotZero ? 0 : static_cast<uint32_t>(14 + packets.size()));
        s.push_back(0);
        s.push_back(1);
        put16(s, 0xff93);
        // One empty packet per component and resolution unless given.
        s += packets;
    }
    put16(s, 0xffd9);
    return s;
}

inline std::string box(const char* type, const std::string& payload) {
    std::string s;
    put32(s, static_cast<uint32_t>(payload.size() + 8));
    s.append(type, 4);
    return s + payload;
}

inline std::string ihdr(uint32_t width, uint32_t height, uint32_t components, uint32_t depth,
                        uint32_t compression = 7) {
    std::string p;
    put32(p, height);
    put32(p, width);
    put16(p, components);
    p.push_back(static_cast<char>(depth));
    p.push_back(static_cast<char>(compression));
    p.push_back(0);
    p.push_back(0);
    return box("ihdr", p);
}

inline std::string colrEnumerated(uint32_t space, int precedence = 0) {
    std::string p;
    p.push_back(1);
    p.push_back(static_cast<char>(precedence));
    p.push_back(0);
    put32(p, space);
    return box("colr", p);
}

// A JP2 file: signature, file type, header (image header and colour boxes)
// and the code stream.
inline std::string jp2(const std::string& headerBoxes, const std::string& stream) {
    return box("jP  ", std::string("\x0d\x0a\x87\x0a", 4)) +
           box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) + box("jp2h", headerBoxes) +
           box("jp2c", stream);
}

}  // namespace jpxtest
