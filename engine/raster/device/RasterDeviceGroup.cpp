// RasterDevice: transparency groups, the soft masks made from them, and
// tiling-pattern fills (one cell rendered once and composited per tile).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "content/interp/ContentInterpreter.h"
#include "content/state/GraphicsState.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterMath.h"
#include "raster/device/RasterDevice.h"
#include "raster/paint/Rasterizer.h"
#include "raster/state/RasterClip.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "foundation/Saturate.h"

// One transparency group in progress (the device's groupStack, newest first).
struct GroupStackEntry {
    int tx = 0, ty = 0;                  // device position of the group bitmap
    std::unique_ptr<RasterBitmap> bitmap;  // the group's own bitmap
    ColorSpace* blendingSpace = nullptr;  // borrowed
    bool isolated = false;
    RasterBitmap* savedBitmap = nullptr;
    Rasterizer* savedRasterizer = nullptr;
    GroupStackEntry* next = nullptr;
};

namespace {

// Device bounds of a user-space box under a matrix.
void deviceBounds(const double* m, double x0, double y0, double x1, double y1, double* xMin,
                  double* yMin, double* xMax, double* yMax) {
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; ++k) {
        const double x = clampDeviceCoord(m[0] * xs[k] + m[2] * ys[k] + m[4]);
        const double y = clampDeviceCoord(m[1] * xs[k] + m[3] * ys[k] + m[5]);
        if (k == 0 || x < *xMin) *xMin = x;
        if (k == 0 || x > *xMax) *xMax = x;
        if (k == 0 || y < *yMin) *yMin = y;
        if (k == 0 || y > *yMax) *yMax = y;
    }
}

uint8_t componentByte(int32_t v) {
    int64_t c = v;
    c = std::clamp<int64_t>(c, 0, 0x10000);
    return static_cast<uint8_t>((c * 255 + 0x8000) >> 16);
}

}  // namespace

// ---------------------------------------------------------------- groups

void RasterDevice::beginGroup(GraphicsState* state, const double* box, ColorSpace* blendingSpace,
                              bool isolated, bool, bool forSoftMask) {
    double xMin, yMin, xMax, yMax;
    deviceBounds(state->matrix, box[0], box[1], box[2], box[3], &xMin, &yMin, &xMax, &yMax);
    const int pageW = pageBitmap->getWidth(), pageH = pageBitmap->getHeight();
    const int tx = std::clamp(floorToInt(xMin), 0, pageW - 1);
    const int ty = std::clamp(floorToInt(yMin), 0, pageH - 1);
    const int w = static_cast<int>(
        std::clamp<int64_t>(int64_t(ceilToInt(xMax)) - tx + 1, 1, int64_t(pageW) - tx));
    const int h = static_cast<int>(
        std::clamp<int64_t>(int64_t(ceilToInt(yMax)) - ty + 1, 1, int64_t(pageH) - ty));

    auto entry = std::make_unique<GroupStackEntry>();
    entry->tx = tx;
    entry->ty = ty;
    entry->blendingSpace = blendingSpace;
    entry->isolated = isolated;
    entry->savedBitmap = pageBitmap;
    entry->savedRasterizer = rasterizer;

    PixelMode mode = pageMode;
    if (forSoftMask && isolated && blendingSpace) {
        const ColorSpaceMode sm = blendingSpace->getMode();
        const int n = blendingSpace->getComponentCount();
        if (sm == ColorSpaceMode::DeviceGray || sm == ColorSpaceMode::CalGray ||
            (sm == ColorSpaceMode::IccBased && n == 1)) {
            mode = PixelMode::Gray8;
        } else if (sm == ColorSpaceMode::DeviceRgb || sm == ColorSpaceMode::CalRgb ||
                   (sm == ColorSpaceMode::IccBased && n == 3)) {
            mode = PixelMode::Rgb24;
        }
    }
    entry->bitmap = std::make_unique<RasterBitmap>(w, h, pageRowPad, mode, 1, pageTopDown);
    auto groupRasterizer =
        std::make_unique<Rasterizer>(entry->bitmap.get(), antialiasVectors, *rasterizer->getScreen());
    groupRasterizer->setMinLineWidth(currentEngineConfig()->getMinLineWidth());
    groupRasterizer->setFillPattern(rasterizer->getFillPattern()->copy());
    groupRasterizer->setStrokePattern(rasterizer->getStrokePattern()->copy());
    if (isolated || mode != entry->savedBitmap->getMode()) {
        const RasterColor zero{};
        groupRasterizer->clear(zero, 0);
    } else {
        groupRasterizer->blitTransparent(entry->savedBitmap, tx, ty, 0, 0, w, h);
        groupRasterizer->setNonIsolatedTarget(entry->savedBitmap, tx, ty);
    }
    pageMode = mode;
    pageBitmap = entry->bitmap.get();
    rasterizer = groupRasterizer.release();
    entry->next = groupStack;
    groupStack = entry.release();
    state->shiftMatrix(-tx, -ty);
    onMatrixChange(state, 1, 0, 0, 1, -tx, -ty);
    // The line parameters of the state carry into the group's content.
    onLineDashChange(state);
    onLineJoinChange(state);
    onLineCapChange(state);
    onLineWidthChange(state);
    onMiterLimitChange(state);
}

void RasterDevice::endGroup(GraphicsState* state) {
    GroupStackEntry* entry = groupStack;
    if (!entry || !entry->savedRasterizer) return;
    delete rasterizer;
    rasterizer = entry->savedRasterizer;
    pageBitmap = entry->savedBitmap;
    pageMode = pageBitmap->getMode();
    entry->savedRasterizer = nullptr;
    entry->savedBitmap = nullptr;
    state->shiftMatrix(entry->tx, entry->ty);
    onMatrixChange(state, 1, 0, 0, 1, entry->tx, entry->ty);
    fontStale = true;
}

void RasterDevice::paintGroup(GraphicsState*, const double*) {
    GroupStackEntry* entry = groupStack;
    if (!entry || entry->savedRasterizer) return;
    groupStack = entry->next;
    const std::unique_ptr<GroupStackEntry> done(entry);
    const RasterBitmap* g = entry->bitmap.get();
    if (entry->tx < pageBitmap->getWidth() && entry->ty < pageBitmap->getHeight()) {
        rasterizer->compositeBitmap(g, 0, 0, entry->tx, entry->ty, g->getWidth(), g->getHeight(),
                                    false, !entry->isolated);
    }
}

void RasterDevice::applySoftMask(GraphicsState*, const double*, bool alpha, PdfFunction* transfer,
                                 const ColorValue& backdrop) {
    GroupStackEntry* entry = groupStack;
    if (!entry || entry->savedRasterizer) return;
    groupStack = entry->next;
    const std::unique_ptr<GroupStackEntry> done(entry);
    RasterBitmap* g = entry->bitmap.get();
    if (!alpha && g->getMode() != PixelMode::Bilevel && entry->blendingSpace) {
        RasterColor bg{};
        if (g->getMode() == PixelMode::Gray8) {
            GrayColor gray;
            entry->blendingSpace->getGray(backdrop, &gray);
            bg.c[0] = componentByte(gray.gray);
        } else {
            RgbColor rgb;
            entry->blendingSpace->getRgb(backdrop, &rgb);
            bg.c[0] = componentByte(rgb.r);
            bg.c[1] = componentByte(rgb.g);
            bg.c[2] = componentByte(rgb.b);
        }
        Rasterizer flatten(g, false, &halftoneParams);
        flatten.compositeBackground(bg);
    }
    const int mw = pageBitmap->getWidth(), mh = pageBitmap->getHeight();
    auto mask = std::make_unique<RasterBitmap>(mw, mh, 1, PixelMode::Gray8, 0, 1);
    std::memset(mask->getFirstRow(), 0, size_t(mw) * size_t(mh));
    // Luminosity is a weighted sum, not a byte, so the transfer function
    // is evaluated per pixel rather than through a 256-entry table.
    const bool rgb = g->getMode() == PixelMode::Rgb24 || g->getMode() == PixelMode::Bgr24;
    const int gw = g->getWidth(), gh = g->getHeight();
    double out[kMaxFunctionValues];
    for (int y = 0; y < gh; ++y) {
        const int my = entry->ty + y;
        if (my < 0 || my >= mh) continue;
        uint8_t* row = mask->getFirstRow() + int64_t(my) * mask->getRowStride();
        for (int x = 0; x < gw; ++x) {
            const int mx = entry->tx + x;
            if (mx < 0 || mx >= mw) continue;
            double v;
            if (alpha) {
                v = g->getAlpha(x, y) / 255.0;
            } else {
                uint8_t p[3] = {0, 0, 0};
                g->getPixel(x, y, p);
                v = rgb ? (0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]) / 255.0 : p[0] / 255.0;
            }
            if (transfer) {
                transfer->evaluate(&v, out);
                v = out[0];
            }
            row[mx] = static_cast<uint8_t>(std::clamp(saturatingInt(v * 255 + 0.5), 0, 255));
        }
    }
    rasterizer->setSoftMask(mask.release());
}

void RasterDevice::unwindGroups() {
    // Groups and Type 3 glyphs nest in any order: the innermost open one is
    // the one whose bitmap is current, and it is undone first.
    for (;;) {
        GroupStackEntry* entry = groupStack;
        if (entry && (!entry->savedRasterizer || entry->bitmap.get() == pageBitmap)) {
            groupStack = entry->next;
            if (entry->savedRasterizer) {
                delete rasterizer;
                rasterizer = entry->savedRasterizer;
                pageBitmap = entry->savedBitmap;
                pageMode = pageBitmap->getMode();
            }
            delete entry;
        } else if (type3GlyphStack) {
            popType3Glyph();
        } else {
            break;
        }
    }
}

void RasterDevice::dropSoftMask(GraphicsState*) { rasterizer->setSoftMask(nullptr); }

// ---------------------------------------------------------------- tiling patterns

void RasterDevice::fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                                     PdfObject* content, int, PdfDict* resources,
                                     const double* pm, const double* box, int x0, int y0, int x1,
                                     int y1, double xStep, double yStep) {
    if (!interpreter || x1 <= x0 || y1 <= y0) return;
    const double* cm = state->matrix;
    // The cell box in device space: pattern matrix, then current matrix.
    double full[6];
    full[0] = pm[0] * cm[0] + pm[1] * cm[2];
    full[1] = pm[0] * cm[1] + pm[1] * cm[3];
    full[2] = pm[2] * cm[0] + pm[3] * cm[2];
    full[3] = pm[2] * cm[1] + pm[3] * cm[3];
    full[4] = pm[4] * cm[0] + pm[5] * cm[2] + cm[4];
    full[5] = pm[4] * cm[1] + pm[5] * cm[3] + cm[5];
    double xMin, yMin, xMax, yMax;
    deviceBounds(full, box[0], box[1], box[2], box[3], &xMin, &yMin, &xMax, &yMax);
    if (xMin == xMax || yMin == yMax) return;
    const int ix0 = floorToInt(xMin), iy0 = floorToInt(yMin);
    const int64_t w = int64_t(ceilToInt(xMax)) - ix0, h = int64_t(ceilToInt(yMax)) - iy0;

    const RasterClip* clip = rasterizer->getState()->clip;
    const double a = cm[0], b = cm[1], c = cm[2], d = cm[3];
    // Each tile's device offset from the cell; tiles whose device box misses
    // the clip rectangle are passed over, and no fill handles more than
    // kMaxTilingTiles tiles.
    auto offset = [&](int x, int y, double* px, double* py) {
        *px = x * xStep * pm[0] + y * yStep * pm[2];
        *py = x * xStep * pm[1] + y * yStep * pm[3];
    };
    auto visible = [&](double dx, double dy) {
        return !(xMax + dx < clip->pixelMinX || xMin + dx > clip->pixelMaxX + 1 ||
                 yMax + dy < clip->pixelMinY || yMin + dy > clip->pixelMaxY + 1);
    };
    int64_t tiles = 0;

    if (w * h > kMaxTileCellPixels || w <= 0 || h <= 0) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (++tiles > kMaxTilingTiles) return;
                double px, py;
                offset(x, y, &px, &py);
                if (!visible(px * a + py * c, px * b + py * d)) continue;
                const double m[6] = {pm[0], pm[1], pm[2], pm[3], pm[4] + px, pm[5] + py};
                interpreter->runForm(content, resources, m, box, false, false, nullptr, false,
                                     false, false, nullptr, nullptr);
            }
        }
        return;
    }

    // Render the cell once into a bitmap of its device size.
    RasterBitmap* const savedBitmap = pageBitmap;
    Rasterizer* const savedRasterizer = rasterizer;
    RasterBitmap* tile = new RasterBitmap(int(w), int(h), pageRowPad, pageMode, 1, pageTopDown);
    Rasterizer* tileRasterizer = nullptr;
    try {
        tileRasterizer = new Rasterizer(tile, antialiasVectors, *savedRasterizer->getScreen());
        tileRasterizer->setMinLineWidth(currentEngineConfig()->getMinLineWidth());
        const RasterColor zero{};
        tileRasterizer->clear(zero, 0);
        tileRasterizer->setFillPattern(savedRasterizer->getFillPattern()->copy());
        tileRasterizer->setStrokePattern(savedRasterizer->getStrokePattern()->copy());
        pageBitmap = tile;
        rasterizer = tileRasterizer;
        state->shiftMatrix(-ix0, -iy0);
        onMatrixChange(state, 1, 0, 0, 1, -ix0, -iy0);
        interpreter->runForm(content, resources, pm, box, false, false, nullptr, false, false,
                             false, nullptr, nullptr);
        state->shiftMatrix(ix0, iy0);
        onMatrixChange(state, 1, 0, 0, 1, ix0, iy0);
    } catch (...) {
        if (rasterizer == tileRasterizer) state->shiftMatrix(ix0, iy0);
        pageBitmap = savedBitmap;
        rasterizer = savedRasterizer;
        delete tileRasterizer;
        delete tile;
        throw;
    }
    pageBitmap = savedBitmap;
    rasterizer = savedRasterizer;
    delete tileRasterizer;
    fontStale = true;

    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (++tiles > kMaxTilingTiles) {
                delete tile;
                return;
            }
            double px, py;
            offset(x, y, &px, &py);
            const double ddx = px * a + py * c, ddy = px * b + py * d;
            if (!visible(ddx, ddy)) continue;
            const int dx = saturatingInt(ddx + ix0 + 0.5), dy = saturatingInt(ddy + iy0 + 0.5);
            rasterizer->compositeBitmap(tile, 0, 0, dx, dy, int(w), int(h), false, false);
        }
    }
    delete tile;
}
