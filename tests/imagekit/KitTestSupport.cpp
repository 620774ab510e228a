/*
 * Supplies repeatable pictures for the imaging tests and the means to compare them. A picture is
 * made in 24 bits, can be brought down to a palette depth, and is flattened to plain RGB bytes so
 * that images of different depths can be compared byte by byte. The noise starts from the same
 * seed on every call, so two calls with the same size paint the same pixels, and tests use this to
 * keep an untouched copy.
 */
#include "KitTestSupport.h"

#include "support/TestPaths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kittest {

using imagekit::KitColor;
using imagekit::KitImage;

void makePhoto(KitImage& image, int width, int height) {
    image.create(width, height, 24);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.mutableTopRow(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits modulo 9 give 0 to 8, shifted to -4 to 4.
            int noise = static_cast<int>((seed >> 16) % 9) - 4;
            // The last column reaches 255; a width of 1 divides by 1 instead of 0.
            int r = 255 * x / (width > 1 ? width - 1 : 1);
            int g = 255 * y / (height > 1 ? height - 1 : 1);
            int b = static_cast<int>(127.5 + 127.5 * std::sin((x + y) * 0.15));
            if (x < width / 4 && y < height / 4) r = g = b = 255;   // a white margin
            if (x > width * 3 / 4 && y > height * 3 / 4) r = g = b = 20;   // dark text block
            // Without the clamp, white plus noise such as 255 + 3 would wrap to 2 in a byte.
            auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
            row[x * 3] = static_cast<uint8_t>(clamp(b + noise));
            row[x * 3 + 1] = static_cast<uint8_t>(clamp(g + noise));
            row[x * 3 + 2] = static_cast<uint8_t>(clamp(r + noise));
        }
    }
}

bool toDepth(KitImage& image, const std::string& depth) {
    KitColor palette[256];
    if (depth == "24") return true;
    if (depth == "1") return image.decreaseBpp(1, false, nullptr, 2);
    if (depth == "4") {
        int n = image.quantize(16, 8, palette);
        return n > 0 && image.decreaseBpp(4, false, palette, n);
    }
    if (depth == "8grey") {
        if (!image.grayScale()) return false;
        int n = image.quantize(256, 7, palette);
        return n > 0 && image.decreaseBpp(8, false, palette, n);
    }
    if (depth == "8pal") {
        int n = image.quantize(256, 7, palette);
        return n > 0 && image.decreaseBpp(8, false, palette, n);
    }
    return false;
}

std::vector<uint8_t> rgbOf(const KitImage& image) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(image.width()) * image.height() * 3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            KitColor c = image.colorAt(x, y);
            out.push_back(c.red);
            out.push_back(c.green);
            out.push_back(c.blue);
        }
    }
    return out;
}

double meanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Lists that can't be compared give a huge distance, which fails an upper limit on the
    // difference, and an empty list never divides by zero.
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

}  // namespace kittest
