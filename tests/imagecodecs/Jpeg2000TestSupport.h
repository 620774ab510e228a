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
    uint32_t width = 0, height = 0, components = 0;
    std::vector<uint32_t> depths;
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
        d.components = im.componentCount;
        for (const auto& tc : im.defaults) {
            d.depths.push_back(tc->bitDepth);
            d.isSigned.push_back(tc->isSigned);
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
