// The small uncompressed or run-length formats: Truevision TGA, ZSoft PCX,
// WAP WBMP (type 0), Netpbm PNM, JPEG 2000 part 5's PGX and Sun raster.
#include "imagekit/codecs/KitCodecs.h"

#include "imagekit/codecs/KitByteBuffer.h"

#include <string>
#include <vector>

namespace imagekit {

namespace {

bool writeBytes(KitImage& image, FILE* file, const uint8_t* p, size_t n) {
    if (n == 0 || std::fwrite(p, 1, n, file) == n) return true;
    return image.fail("Cannot write file");
}

bool writeBuffer(KitImage& image, FILE* file, const KitByteBuffer& b) {
    return writeBytes(image, file, b.data(), b.size());
}

// PCX run-length coding of one plane line: a byte with both top bits set
// counts a run of 1..63 of the byte that follows.
void pcxRunLength(const uint8_t* p, size_t n, KitByteBuffer& out) {
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
        if (run > 1 || p[i] >= 0xC0) out.byte(0xC0 | static_cast<uint32_t>(run));
        out.byte(p[i]);
        i += run;
    }
}

// WBMP multi-byte integer: 7 bits per byte, most significant first, the top
// bit set on every byte but the last.
void wbmpInteger(uint32_t v, KitByteBuffer& out) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0) out.byte(groups[n] | (n > 0 ? 0x80 : 0));
}

// Row y as 8-bit samples the way TGA and Sun raster store them: the stored
// blue-green-red bytes of a 24-bit image, grey levels, or palette indices.
void rowAsSamples(const KitImage& image, int y, bool grey, uint8_t* out) {
    if (image.bpp() == 24) {
        std::copy(image.topRow(y), image.topRow(y) + static_cast<size_t>(image.width()) * 3, out);
    } else if (grey) {
        rowAsGrey(image, y, out);
    } else {
        rowAsIndices(image, y, out);
    }
}

}  // namespace

// Uncompressed TGA: true colour (type 2) for 24-bit images, grey (type 3)
// for grey-ramp images, colour-mapped (type 1, 24-bit map entries) for other
// palette images; rows bottom-up.
bool encodeTga(KitImage& image, FILE* file) {
    if (image.width() > 65535 || image.height() > 65535) return image.fail("Image too large for TGA");
    bool truecolor = image.bpp() == 24;
    bool grey = !truecolor && image.isGrey();
    bool mapped = !truecolor && !grey;
    KitByteBuffer head;
    head.byte(0);
    head.byte(mapped ? 1 : 0);
    head.byte(truecolor ? 2 : grey ? 3 : 1);
    head.le16(0);
    head.le16(mapped ? static_cast<uint32_t>(image.paletteSize()) : 0);
    head.byte(mapped ? 24 : 0);
    head.le16(0);
    head.le16(0);
    head.le16(static_cast<uint32_t>(image.width()));
    head.le16(static_cast<uint32_t>(image.height()));
    head.byte(truecolor ? 24 : 8);
    head.byte(0);   // origin at the lower left: rows bottom-up
    if (mapped) {
        for (int i = 0; i < image.paletteSize(); ++i) {
            const KitColor& c = image.palette()[i];
            head.byte(c.blue);
            head.byte(c.green);
            head.byte(c.red);
        }
    }
    if (!writeBuffer(image, file, head)) return false;
    std::vector<uint8_t> row(static_cast<size_t>(image.width()) * (truecolor ? 3 : 1));
    for (int y = image.height() - 1; y >= 0; --y) {
        rowAsSamples(image, y, grey, row.data());
        if (!writeBytes(image, file, row.data(), row.size())) return false;
    }
    return true;
}

// PCX version 5, run-length coded: 1 bit in one plane, 4 bits in four bit
// planes with the 16-colour header palette, 8 bits in one plane with the
// 256-colour palette after the pixels, 24 bits in three 8-bit planes.
bool encodePcx(KitImage& image, FILE* file) {
    int w = image.width(), h = image.height();
    if (w > 65535 || h > 65535) return image.fail("Image too large for PCX");
    int bpp = image.bpp();
    int bitsPerPlane = bpp == 1 || bpp == 4 ? 1 : 8;
    int planes = bpp == 4 ? 4 : bpp == 24 ? 3 : 1;
    uint32_t bytesPerLine = static_cast<uint32_t>((int64_t{w} * bitsPerPlane + 15) / 16 * 2);
    KitByteBuffer head;
    head.byte(10);
    head.byte(5);
    head.byte(1);
    head.byte(static_cast<uint32_t>(bitsPerPlane));
    head.le16(0);
    head.le16(0);
    head.le16(static_cast<uint32_t>(w - 1));
    head.le16(static_cast<uint32_t>(h - 1));
    head.le16(static_cast<uint32_t>(image.xDpi() > 65535 ? 65535 : image.xDpi()));
    head.le16(static_cast<uint32_t>(image.yDpi() > 65535 ? 65535 : image.yDpi()));
    for (int i = 0; i < 16; ++i) {
        KitColor c = bpp <= 4 && i < image.paletteSize() ? image.palette()[i] : KitColor{};
        head.byte(c.red);
        head.byte(c.green);
        head.byte(c.blue);
    }
    head.byte(0);
    head.byte(static_cast<uint32_t>(planes));
    head.le16(bytesPerLine);
    head.le16(image.isGrey() ? 2 : 1);
    head.zeros(58);
    if (!writeBuffer(image, file, head)) return false;

    std::vector<uint8_t> line(bytesPerLine);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
    KitByteBuffer out;
    for (int y = 0; y < h; ++y) {
        out.clear();
        for (int plane = 0; plane < planes; ++plane) {
            std::fill(line.begin(), line.end(), 0);
            if (bpp == 24) {
                rowAsRgb(image, y, rgb.data());
                for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = rgb[static_cast<size_t>(x) * 3 + static_cast<size_t>(plane)];
            } else if (bpp == 4) {
                const uint8_t* row = image.topRow(y);
                for (int x = 0; x < w; ++x) {
                    if ((image.indexAt(row, x) >> plane) & 1) line[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
            } else {
                size_t n = bpp == 1 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w);
                std::copy(image.topRow(y), image.topRow(y) + n, line.begin());
            }
            pcxRunLength(line.data(), line.size(), out);
        }
        if (!writeBuffer(image, file, out)) return false;
    }
    if (bpp == 8) {
        KitByteBuffer tail;
        tail.byte(12);
        for (int i = 0; i < 256; ++i) {
            const KitColor& c = image.palette()[i];
            tail.byte(c.red);
            tail.byte(c.green);
            tail.byte(c.blue);
        }
        if (!writeBuffer(image, file, tail)) return false;
    }
    return true;
}

// WBMP type 0: a set bit is a white pixel; rows top-down, padded to bytes.
bool encodeWbmp(KitImage& image, FILE* file) {
    KitByteBuffer head;
    head.byte(0);
    head.byte(0);
    wbmpInteger(static_cast<uint32_t>(image.width()), head);
    wbmpInteger(static_cast<uint32_t>(image.height()), head);
    if (!writeBuffer(image, file, head)) return false;
    std::vector<uint8_t> row((static_cast<size_t>(image.width()) + 7) / 8);
    for (int y = 0; y < image.height(); ++y) {
        rowAsBits(image, y, false, row.data());
        if (!writeBytes(image, file, row.data(), row.size())) return false;
    }
    return true;
}

// Binary Netpbm: PBM (P4) for black-and-white images, PGM (P5) for other
// grey-ramp images, PPM (P6) otherwise.
bool encodePnm(KitImage& image, FILE* file) {
    int w = image.width(), h = image.height();
    bool bilevel = image.bpp() == 1 && image.isGrey();
    bool grey = !bilevel && image.isGrey();
    std::string head = std::string(bilevel ? "P4" : grey ? "P5" : "P6") + "\n" + std::to_string(w) + " " +
                       std::to_string(h) + "\n" + (bilevel ? "" : "255\n");
    if (!writeBytes(image, file, reinterpret_cast<const uint8_t*>(head.data()), head.size())) return false;
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    size_t n = bilevel ? (static_cast<size_t>(w) + 7) / 8 : grey ? static_cast<size_t>(w) : static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) {
        if (bilevel) {
            rowAsBits(image, y, true, row.data());
        } else if (grey) {
            rowAsGrey(image, y, row.data());
        } else {
            rowAsRgb(image, y, row.data());
        }
        if (!writeBytes(image, file, row.data(), n)) return false;
    }
    return true;
}

// PGX (ISO/IEC 15444-5): one 8-bit unsigned grey component.
bool encodePgx(KitImage& image, FILE* file) {
    std::string head = "PG ML + 8 " + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n";
    if (!writeBytes(image, file, reinterpret_cast<const uint8_t*>(head.data()), head.size())) return false;
    std::vector<uint8_t> row(static_cast<size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        rowAsGrey(image, y, row.data());
        if (!writeBytes(image, file, row.data(), row.size())) return false;
    }
    return true;
}

// Sun raster, standard type: 24-bit rows in blue-green-red order; 8-bit rows
// of palette indices with an RGB colour map, or of grey levels without one.
// Rows are padded to 16 bits.
bool encodeRas(KitImage& image, FILE* file) {
    int w = image.width(), h = image.height();
    bool truecolor = image.bpp() == 24;
    bool grey = !truecolor && image.isGrey();
    size_t rowBytes = static_cast<size_t>(w) * (truecolor ? 3 : 1);
    size_t padded = (rowBytes + 1) / 2 * 2;
    uint64_t length = static_cast<uint64_t>(padded) * static_cast<uint64_t>(h);
    if (length > 0xFFFFFFFFu) return image.fail("Image too large for Sun raster");
    bool mapped = !truecolor && !grey;
    KitByteBuffer head;
    head.be32(0x59A66A95);
    head.be32(static_cast<uint32_t>(w));
    head.be32(static_cast<uint32_t>(h));
    head.be32(truecolor ? 24 : 8);
    head.be32(static_cast<uint32_t>(length));
    head.be32(1);
    head.be32(mapped ? 1 : 0);
    head.be32(mapped ? 768 : 0);
    if (mapped) {
        for (int ch = 0; ch < 3; ++ch) {
            for (int i = 0; i < 256; ++i) {
                const KitColor& c = image.palette()[i];
                head.byte(ch == 0 ? c.red : ch == 1 ? c.green : c.blue);
            }
        }
    }
    if (!writeBuffer(image, file, head)) return false;
    std::vector<uint8_t> row(padded, 0);
    for (int y = 0; y < h; ++y) {
        rowAsSamples(image, y, grey, row.data());
        if (!writeBytes(image, file, row.data(), row.size())) return false;
    }
    return true;
}

}  // namespace imagekit
