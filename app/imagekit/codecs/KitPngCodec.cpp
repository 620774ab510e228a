// The kit's PNG codec: an image's rows, as it keeps them, written through
// writePngRows (PngRows.cpp), which holds the settings and the writer.
#include "imagekit/codecs/KitCodecs.h"

namespace imagekit {

bool encodePng(KitImage& image, FILE* file) {
    return encodePngWith(image, file, PngSettings{});
}

bool encodePngWith(KitImage& image, FILE* file, const PngSettings& settings) {
    if (!image.isValid()) return image.fail("No image");
    PngRows rows;
    // Rows are stored bottom-up: the top row is the last one stored.
    rows.top = image.topRow(0);
    rows.step = -ptrdiff_t(image.stride());
    rows.width = image.width();
    rows.height = image.height();
    rows.bpp = image.bpp();
    rows.bgr = image.bpp() == 24;
    rows.grey = image.bpp() <= 8 && image.isGrey();
    uint8_t palette[3 * 256];
    const int entries = image.paletteSize();
    for (int i = 0; i < entries; ++i) {
        const KitColor& c = image.palette()[i];
        palette[3 * i] = c.red;
        palette[3 * i + 1] = c.green;
        palette[3 * i + 2] = c.blue;
    }
    rows.palette = palette;
    rows.paletteSize = entries;
    rows.xDpi = image.xDpi();
    rows.yDpi = image.yDpi();
    char message[200];
    return writePngRows(rows, file, settings, message, sizeof message) ? true : image.fail(message);
}

}  // namespace imagekit
