// Windows BMP files: a 14-byte file header, a 40-byte BITMAPINFOHEADER, the
// colour table and the bottom-up rows, uncompressed.
#include "KitCodecs.h"

#include <cmath>
#include <vector>

namespace imagekit {

namespace {

void putLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

// Dots per inch to pixels per metre, rounded.
uint32_t ppmFromDpi(int dpi) {
    if (dpi <= 0) return 0;
    return static_cast<uint32_t>(std::floor(dpi * 39.37007874015748 + 0.5));
}

}  // namespace

bool encodeBmp(KitImage& image, FILE* file) {
    uint32_t paletteBytes = static_cast<uint32_t>(image.paletteSize()) * 4;
    uint32_t pixelBytes = static_cast<uint32_t>(image.stride()) * static_cast<uint32_t>(image.height());
    uint32_t offset = 14 + 40 + paletteBytes;
    std::vector<uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    putLe32(head, offset + pixelBytes);
    putLe32(head, 0);
    putLe32(head, offset);
    putLe32(head, 40);
    putLe32(head, static_cast<uint32_t>(image.width()));
    putLe32(head, static_cast<uint32_t>(image.height()));
    putLe16(head, 1);
    putLe16(head, static_cast<uint32_t>(image.bpp()));
    putLe32(head, 0);
    putLe32(head, pixelBytes);
    putLe32(head, ppmFromDpi(image.xDpi()));
    putLe32(head, ppmFromDpi(image.yDpi()));
    putLe32(head, static_cast<uint32_t>(image.paletteSize()));
    putLe32(head, 0);
    for (int i = 0; i < image.paletteSize(); ++i) {
        const KitColor& c = image.palette()[i];
        head.push_back(c.blue);
        head.push_back(c.green);
        head.push_back(c.red);
        head.push_back(0);
    }
    if (std::fwrite(head.data(), 1, head.size(), file) != head.size() ||
        std::fwrite(image.storedRow(0), 1, pixelBytes, file) != pixelBytes) {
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
