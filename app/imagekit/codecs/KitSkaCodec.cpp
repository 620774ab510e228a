// SKA files: a 9-byte header (width and height as unsigned 16-bit values, the
// byte 3, the 32-bit value 0x01000000; all little-endian), a palette of 256
// RGB triples and one palette index per pixel, rows from the top down with no
// padding.
#include "imagekit/codecs/KitCodecs.h"

#include "imagekit/codecs/KitByteBuffer.h"

#include <vector>

namespace imagekit {

namespace {

constexpr int kSkaMaxSide = 32767;
constexpr uint32_t kSkaMagic = 0x01000000;

}  // namespace

bool SkaEncoder(KitImage& image, FILE* file) {
    if (!image.isValid()) return image.fail("No image to save");
    if (!file) return image.fail("No output file");
    if (image.bpp() > 8) return image.fail("SKA Images must be 8 bit or less");
    // The header keeps 16 bits of each size and the reader takes at most
    // 32767, so larger sizes would make a file no reader accepts.
    if (image.width() > kSkaMaxSide || image.height() > kSkaMaxSide) {
        return image.fail("SKA Images must be 32767 pixels or less in width and height");
    }
    KitByteBuffer head;
    head.le16(static_cast<uint32_t>(image.width()));
    head.le16(static_cast<uint32_t>(image.height()));
    head.byte(3);
    head.le32(kSkaMagic);
    for (int i = 0; i < 256; ++i) {
        KitColor c = i < image.paletteSize() ? image.palette()[i] : KitColor{};
        head.byte(c.red);
        head.byte(c.green);
        head.byte(c.blue);
    }
    if (!head.writeTo(file)) return image.fail("Cannot write file");
    // Images of fewer than 8 bits are written as 8-bit indices.
    std::vector<uint8_t> row(static_cast<size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        rowAsIndices(image, y, row.data());
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return image.fail("Cannot write file");
    }
    return true;
}

bool SkaDecoder(KitImage& image, FILE* file) {
    if (!file) return false;
    uint8_t head[9];
    if (std::fread(head, 1, 9, file) != 9) return false;
    uint32_t width = head[0] | head[1] << 8;
    uint32_t height = head[2] | head[3] << 8;
    uint32_t magic = static_cast<uint32_t>(head[5]) | static_cast<uint32_t>(head[6]) << 8 |
                     static_cast<uint32_t>(head[7]) << 16 | static_cast<uint32_t>(head[8]) << 24;
    if (magic != kSkaMagic || width > kSkaMaxSide || height > kSkaMaxSide || head[4] != 3) return false;
    uint8_t palette[768];
    if (std::fread(palette, 1, sizeof palette, file) != sizeof palette) {
        return image.fail("Truncated SKA palette");
    }
    if (!image.create(static_cast<int>(width), static_cast<int>(height), 8)) return false;
    KitColor colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = kitRgb(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
    image.setPalette(colors, 256);
    for (int y = 0; y < image.height(); ++y) {
        if (std::fread(image.mutableTopRow(y), 1, width, file) != width) {
            image.destroy();
            return image.fail("Truncated SKA pixels");
        }
    }
    return true;
}

}  // namespace imagekit
