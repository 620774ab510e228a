// Windows BMP files: a 14-byte file header, a 40-byte BITMAPINFOHEADER, the
// colour table and the bottom-up rows, uncompressed.
#include "imagekit/codecs/KitCodecs.h"

#include "imagekit/codecs/KitByteBuffer.h"

#include <vector>

namespace imagekit {

void appendDib(const KitImage& image, int heightField, KitByteBuffer& out) {
    out.le32(40);
    out.le32(static_cast<uint32_t>(image.width()));
    out.le32(static_cast<uint32_t>(heightField));
    out.le16(1);
    out.le16(static_cast<uint32_t>(image.bpp()));
    out.le32(0);
    out.le32(static_cast<uint32_t>(image.stride()) * static_cast<uint32_t>(image.height()));
    out.le32(ppmFromDpi(image.xDpi()));
    out.le32(ppmFromDpi(image.yDpi()));
    out.le32(static_cast<uint32_t>(image.paletteSize()));
    out.le32(0);
    for (int i = 0; i < image.paletteSize(); ++i) {
        const KitColor& c = image.palette()[i];
        out.byte(c.blue);
        out.byte(c.green);
        out.byte(c.red);
        out.byte(0);
    }
}

bool encodeBmp(KitImage& image, FILE* file) {
    uint32_t pixelBytes = static_cast<uint32_t>(image.stride()) * static_cast<uint32_t>(image.height());
    uint32_t offset = 14 + 40 + static_cast<uint32_t>(image.paletteSize()) * 4;
    KitByteBuffer head;
    head.byte('B');
    head.byte('M');
    head.le32(offset + pixelBytes);
    head.le32(0);
    head.le32(offset);
    appendDib(image, image.height(), head);
    if (!head.writeTo(file) || std::fwrite(image.storedRow(0), 1, pixelBytes, file) != pixelBytes) {
        return image.fail("Cannot write file");
    }
    return true;
}

// Reads the headers and colour table into memory and the pixel rows straight
// into the image, so a large page is held only once.
bool decodeBmp(KitImage& image, FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return image.fail("Cannot read file");
    long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return image.fail("Cannot read file");
    uint8_t head[14];
    if (size < 54 || std::fread(head, 1, 14, file) != 14 || head[0] != 'B' || head[1] != 'M') {
        return image.fail("Not a BMP file");
    }
    uint32_t offset = static_cast<uint32_t>(head[10]) | static_cast<uint32_t>(head[11]) << 8 |
                      static_cast<uint32_t>(head[12]) << 16 | static_cast<uint32_t>(head[13]) << 24;
    if (offset < 54 || offset > static_cast<unsigned long>(size)) return image.fail("Truncated bitmap pixels");
    // Header and colour table lie between the file header and the pixels.
    std::vector<uint8_t> info(offset - 14);
    if (std::fread(info.data(), 1, info.size(), file) != info.size()) return image.fail("Cannot read file");
    return image.createFromDib(info.data(), info.size(), static_cast<uint64_t>(size) - offset,
                               [&](uint8_t* row, size_t bytes) { return std::fread(row, 1, bytes, file) == bytes; });
}

}  // namespace imagekit
