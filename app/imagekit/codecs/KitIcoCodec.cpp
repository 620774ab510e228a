// Windows icon files with one image. Up to 256 x 256 pixels the image is a
// DIB of double height (the colour pixels, then an all-clear AND mask);
// larger images are stored as an embedded PNG, the form icon readers accept
// for sizes the directory entry cannot state.
#include "imagekit/codecs/KitCodecs.h"

#include "imagekit/codecs/KitByteBuffer.h"

#include <vector>

namespace imagekit {

bool encodeIco(KitImage& image, FILE* file) {
    int w = image.width(), h = image.height();
    bool png = w > 256 || h > 256;
    KitByteBuffer head;
    head.le16(0);
    head.le16(1);   // icon
    head.le16(1);   // one image
    head.byte(w >= 256 ? 0 : static_cast<uint32_t>(w));
    head.byte(h >= 256 ? 0 : static_cast<uint32_t>(h));
    head.byte(image.bpp() < 8 ? 1u << image.bpp() : 0);
    head.byte(0);
    head.le16(1);
    head.le16(static_cast<uint32_t>(image.bpp()));
    size_t sizeField = head.size();
    head.le32(0);   // bytes in the image, filled in below
    head.le32(22);  // the image follows the directory
    if (png) {
        long start = std::ftell(file);
        if (start < 0 || !head.writeTo(file) || !encodePng(image, file)) return image.fail("Cannot write file");
        long end = std::ftell(file);
        if (end < 0) return image.fail("Cannot write file");
        head.patchLe32(sizeField, static_cast<uint32_t>(end - start - 22));
        if (std::fseek(file, start, SEEK_SET) != 0 || !head.writeTo(file) || std::fseek(file, end, SEEK_SET) != 0) {
            return image.fail("Cannot write file");
        }
        return true;
    }
    KitByteBuffer dib;
    appendDib(image, h * 2, dib);
    size_t pixelBytes = static_cast<size_t>(image.stride()) * static_cast<size_t>(h);
    size_t maskStride = (static_cast<size_t>(w) + 31) / 32 * 4;
    std::vector<uint8_t> mask(maskStride * static_cast<size_t>(h), 0);
    head.patchLe32(sizeField, static_cast<uint32_t>(dib.size() + pixelBytes + mask.size()));
    if (!head.writeTo(file) || !dib.writeTo(file) || std::fwrite(image.storedRow(0), 1, pixelBytes, file) != pixelBytes ||
        std::fwrite(mask.data(), 1, mask.size(), file) != mask.size()) {
        return image.fail("Cannot write file");
    }
    return true;
}

}  // namespace imagekit
