// Geometric operations of the kit image: quarter turns, turns by any angle,
// and resampling to a new size.
#include "KitImage.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace imagekit {

namespace {

// Copies pixel (sx of src row) to (dx of dst row) for images of one depth.
inline void copyPixel(const KitImage& src, const uint8_t* srow, int sx, const KitImage& dst, uint8_t* drow,
                      int dx) {
    // A 24-bit pixel is copied as three whole bytes in stored order. At lower depths only the
    // palette index moves, so the colour survives only because the callers give the destination
    // the source's palette first.
    if (src.bpp() == 24) {
        std::memcpy(drow + dx * 3, srow + sx * 3, 3);
    } else {
        dst.setIndexAt(drow, dx, src.indexAt(srow, sx));
    }
}

// Turns by a quarter: clockwise when clockwise is true.
bool quarterTurn(KitImage& image, bool clockwise) {
    if (!image.isValid()) return image.fail("No image");
    int w = image.width(), h = image.height();
    KitImage out;
    // The result is built in a separate image with the sides swapped, since every source pixel
    // must stay readable until the end. A failed create leaves the source pixels as they were.
    if (!out.create(h, w, image.bpp())) return image.fail(out.lastError());
    out.setPalette(image.palette(), image.paletteSize());
    for (int y = 0; y < w; ++y) {
        uint8_t* drow = out.mutableTopRow(y);
        for (int x = 0; x < h; ++x) {
            // Works backwards from destination to source. Clockwise, destination (0, 0) reads
            // column 0 of row h - 1, so the bottom left corner lands top left; the other way it
            // reads column w - 1 of row 0, the top right corner.
            int sx = clockwise ? y : w - 1 - y;
            int sy = clockwise ? h - 1 - x : x;
            copyPixel(image, image.topRow(sy), sx, out, drow, x);
        }
    }
    // The axes trade places, so their resolutions do too: 200 x 100 dpi becomes 100 x 200. The old
    // horizontal value is saved before the first setter replaces it.
    int xDpi = image.xDpi();
    image.setXDpi(image.yDpi());
    image.setYDpi(xDpi);
    image.adoptPixels(out);
    return true;
}

// For each destination position, the source position and weight of a
// bilinear sample (centres aligned, edges clamped).
struct LinearTap {
    // Neighbouring source positions, equal at the last one; a has weight 1 - t.
    int a, b;
    double t;   // weight of b
};

std::vector<LinearTap> linearTaps(int srcSize, int dstSize) {
    std::vector<LinearTap> taps(static_cast<size_t>(dstSize));
    double scale = static_cast<double>(srcSize) / dstSize;
    for (int i = 0; i < dstSize; ++i) {
        // Going from 2 to 4 positions, scale is 0.5: i = 1 gives 0.25, so a = 0, b = 1, t = 0.25.
        // The ends fall outside, at -0.25 and 1.25, and are clamped to 0 and 1.
        double s = (i + 0.5) * scale - 0.5;
        if (s < 0) s = 0;
        if (s > srcSize - 1) s = srcSize - 1;
        int a = static_cast<int>(s);
        int b = a + 1 < srcSize ? a + 1 : a;
        taps[static_cast<size_t>(i)] = LinearTap{a, b, s - a};
    }
    return taps;
}

// For each destination position, the source positions it covers and the
// share of each (area averaging; shares sum to 1).
struct AreaTap {
    int first;
    std::vector<double> weights;
};

std::vector<AreaTap> areaTaps(int srcSize, int dstSize) {
    std::vector<AreaTap> taps(static_cast<size_t>(dstSize));
    double scale = static_cast<double>(srcSize) / dstSize;
    for (int i = 0; i < dstSize; ++i) {
        // Going from 3 to 2 positions, each covers 1.5 source positions: i = 0 spans 0 to 1.5 and
        // gets weights 2/3 and 1/3 from position 0, while i = 1 starts at position 1 with 1/3 and
        // 2/3.
        double lo = i * scale, hi = (i + 1) * scale;
        int first = static_cast<int>(lo);
        int last = static_cast<int>(std::ceil(hi)) - 1;
        // Rounding can push hi just above srcSize, which would otherwise yield a position past the
        // end.
        if (last >= srcSize) last = srcSize - 1;
        AreaTap& tap = taps[static_cast<size_t>(i)];
        tap.first = first;
        for (int s = first; s <= last; ++s) {
            double cover = std::fmin(hi, s + 1.0) - std::fmax(lo, static_cast<double>(s));
            tap.weights.push_back(cover > 0 ? cover / scale : 0.0);
        }
    }
    return taps;
}

// Rounds to nearest and clamps before the cast, because converting an out-of-range double to a
// byte is undefined.
uint8_t toByte(double v) {
    v = std::floor(v + 0.5);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

bool KitImage::rotateRight() { return quarterTurn(*this, true); }

bool KitImage::rotateLeft() { return quarterTurn(*this, false); }

// Positive angles turn clockwise. The canvas grows to hold the whole turned picture, and each
// destination pixel takes one source pixel unblended, which keeps palette indexes meaningful.
bool KitImage::rotate(double degrees) {
    if (!isValid()) return fail("No image");
    if (!std::isfinite(degrees)) return fail("Invalid angle");
    double rad = std::fmod(degrees, 360.0) * M_PI / 180.0;
    double c = std::cos(rad), s = std::sin(rad);
    // Sides of the box around the turned picture: 100 x 50 at 30 degrees needs 111.6 x 93.3,
    // giving 112 x 94.
    double nwReal = width_ * std::fabs(c) + height_ * std::fabs(s);
    double nhReal = width_ * std::fabs(s) + height_ * std::fabs(c);
    // A hair of tolerance keeps rounding noise (cos 360 = 1 - tiny) from
    // adding a row or column.
    double nwCeil = std::ceil(nwReal - 1e-6), nhCeil = std::ceil(nhReal - 1e-6);
    // Compared as doubles, before the casts to int could overflow.
    if (nwCeil > kMaxSide || nhCeil > kMaxSide) return fail("Image too large");
    int nw = nwCeil < 1 ? 1 : static_cast<int>(nwCeil);
    int nh = nhCeil < 1 ? 1 : static_cast<int>(nhCeil);
    KitImage out;
    if (!out.create(nw, nh, bpp_)) return fail(out.lastError());
    out.setPalette(palette_, paletteSize());
    int background = 0;
    if (bpp_ <= 8) {
        // A palette need not contain white, so uncovered corners take its brightest entry, the
        // first one on a tie.
        int best = -1;
        for (int i = 0; i < paletteSize(); ++i) {
            int lum = kitLuminance(palette_[i].red, palette_[i].green, palette_[i].blue);
            if (lum > best) {
                best = lum;
                background = i;
            }
        }
    }
    for (int y = 0; y < nh; ++y) {
        uint8_t* drow = out.mutableTopRow(y);
        double dy = y + 0.5 - nh / 2.0;
        for (int x = 0; x < nw; ++x) {
            double dx = x + 0.5 - nw / 2.0;
            // Turns the offset from the centre back by the angle. Floor matters: a plain cast
            // would turn -0.5 into 0 and smear the edge pixel outwards.
            double sxf = std::floor(dx * c + dy * s + width_ / 2.0);
            double syf = std::floor(-dx * s + dy * c + height_ / 2.0);
            if (sxf < 0 || syf < 0 || sxf >= width_ || syf >= height_) {
                if (bpp_ == 24) {
                    std::memset(drow + x * 3, 255, 3);
                } else {
                    out.setIndexAt(drow, x, background);
                }
                continue;
            }
            copyPixel(*this, topRow(static_cast<int>(syf)), static_cast<int>(sxf), out, drow, x);
        }
    }
    adoptPixels(out);
    return true;
}

bool KitImage::resample(int newWidth, int newHeight, int mode) {
    if (!isValid()) return fail("No image");
    if (!checkSize(newWidth, newHeight, bpp_)) return false;
    KitImage out;
    if (!out.create(newWidth, newHeight, bpp_)) return fail(out.lastError());
    out.setPalette(palette_, paletteSize());
    // Palette indexes cannot be averaged, so these depths use the nearest pixel whatever the mode.
    if (mode == 1 || bpp_ <= 8) {
        std::vector<int> xs(static_cast<size_t>(newWidth));
        for (int x = 0; x < newWidth; ++x) {
            // Takes the source pixel under the destination pixel's centre: from 5 to 2 columns
            // picks 1 and 3. The result stays below width_, so no clamp is needed, and 64-bit
            // products avoid overflow.
            xs[static_cast<size_t>(x)] = static_cast<int>((2 * int64_t{x} + 1) * width_ / (2 * int64_t{newWidth}));
        }
        for (int y = 0; y < newHeight; ++y) {
            int sy = static_cast<int>((2 * int64_t{y} + 1) * height_ / (2 * int64_t{newHeight}));
            const uint8_t* srow = topRow(sy);
            uint8_t* drow = out.mutableTopRow(y);
            for (int x = 0; x < newWidth; ++x) copyPixel(*this, srow, xs[static_cast<size_t>(x)], out, drow, x);
        }
    } else if (newWidth < width_ && newHeight < height_) {
        std::vector<AreaTap> xt = areaTaps(width_, newWidth), yt = areaTaps(height_, newHeight);
        // One row at source width, holding the vertical average; the horizontal average is then
        // taken from it. Staying in doubles means rounding happens once, in toByte.
        std::vector<double> acc(static_cast<size_t>(width_) * 3);
        for (int y = 0; y < newHeight; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0);
            const AreaTap& ty = yt[static_cast<size_t>(y)];
            for (size_t k = 0; k < ty.weights.size(); ++k) {
                const uint8_t* srow = topRow(ty.first + static_cast<int>(k));
                double w = ty.weights[k];
                for (size_t i = 0; i < acc.size(); ++i) acc[i] += w * srow[i];
            }
            uint8_t* drow = out.mutableTopRow(y);
            for (int x = 0; x < newWidth; ++x) {
                const AreaTap& tx = xt[static_cast<size_t>(x)];
                double sum[3] = {0, 0, 0};
                for (size_t k = 0; k < tx.weights.size(); ++k) {
                    const double* p = &acc[static_cast<size_t>(tx.first + static_cast<int>(k)) * 3];
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += tx.weights[k] * p[ch];
                }
                for (int ch = 0; ch < 3; ++ch) drow[x * 3 + ch] = toByte(sum[ch]);
            }
        }
    } else {
        // Also reached when just one side shrinks; that side then blends only two neighbours per
        // pixel and skips the rest.
        std::vector<LinearTap> xt = linearTaps(width_, newWidth), yt = linearTaps(height_, newHeight);
        for (int y = 0; y < newHeight; ++y) {
            const LinearTap& ty = yt[static_cast<size_t>(y)];
            const uint8_t* r0 = topRow(ty.a);
            const uint8_t* r1 = topRow(ty.b);
            uint8_t* drow = out.mutableTopRow(y);
            for (int x = 0; x < newWidth; ++x) {
                const LinearTap& tx = xt[static_cast<size_t>(x)];
                for (int ch = 0; ch < 3; ++ch) {
                    // Blends along both rows first, then between them by ty.t.
                    double top = r0[tx.a * 3 + ch] * (1 - tx.t) + r0[tx.b * 3 + ch] * tx.t;
                    double bottom = r1[tx.a * 3 + ch] * (1 - tx.t) + r1[tx.b * 3 + ch] * tx.t;
                    drow[x * 3 + ch] = toByte(top * (1 - ty.t) + bottom * ty.t);
                }
            }
        }
    }
    // Comes last because the loops above still read this image's own rows.
    adoptPixels(out);
    return true;
}

}  // namespace imagekit
