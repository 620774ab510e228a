// RasterDevice: transparency groups, the soft masks made from them, and
// tiling-pattern fills (one cell rendered once and composited per tile).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "content/interp/PageWorkBudget.h"
#include "content/interp/ContentInterpreter.h"
#include "content/state/GraphicsState.h"
#include "document/FileSourceStream.h"
#include "fonts/PdfFont.h"
#include "foundation/EngineConfig.h"
#include "foundation/ScopeGuard.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterMath.h"
#include "raster/device/RasterDevice.h"
#include "raster/paint/Rasterizer.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterClip.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "foundation/Saturate.h"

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

// The bytes a bitmap of w x h pixels of a mode takes with its alpha plane.
int64_t groupBitmapBytes(int64_t w, int64_t h, PixelMode mode) {
    const int64_t pixelBytes = mode == PixelMode::Gray8 || mode == PixelMode::Bilevel ? 1 : 3;
    return w * h * (pixelBytes + 1);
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
    int w = static_cast<int>(
        std::clamp<int64_t>(int64_t(ceilToInt(xMax)) - tx + 1, 1, int64_t(pageW) - tx));
    int h = static_cast<int>(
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
    // The group memory bound: what the open groups and the spare bitmaps
    // hold plus this one (which a spare may hold already). The page's own
    // bitmap is the one the outermost open group was begun over.
    const int spare = spareGroupBitmapFor(w, h, mode);
    int64_t held = groupBitmapBytes(w, h, mode);
    const RasterBitmap* page = pageBitmap;
    for (const GroupStackEntry* open = groupStack.get(); open; open = open->next.get()) {
        if (open->bitmap) {
            held += groupBitmapBytes(open->bitmap->getWidth(), open->bitmap->getHeight(),
                                     open->bitmap->getMode());
        }
        if (open->savedBitmap) page = open->savedBitmap;
    }
    const int64_t pageBytes = groupBitmapBytes(page->getWidth(), page->getHeight(), PixelMode::Rgb24);
    const int64_t allowed = std::max(
        kMinGroupStackBytes, std::min(kGroupPageMultiple * pageBytes, kMaxGroupsAndPageBytes - pageBytes));
    // Spares that would take the groups past the bound go, the oldest first.
    for (int k = kSpareGroupBitmaps - 1; k >= 0; --k) {
        const RasterBitmap* b = spareGroupBitmaps[k].get();
        if (!b || k == spare) continue;
        const int64_t bytes = groupBitmapBytes(b->getWidth(), b->getHeight(), b->getMode());
        if (held + bytes > allowed) {
            spareGroupBitmaps[k].reset();
        } else {
            held += bytes;
        }
    }
    // The group's bitmap is paid for before it is made: clearing it (or
    // copying its backdrop in), taking its memory from the system when no
    // spare one fits, and compositing it at its end, or reading it into a
    // soft mask. A group the page cannot afford is not made; the page
    // stops.
    const int64_t readWeight = forSoftMask ? kSoftMaskPixelWeight : rasterizer->compositePixelWeight(true, !isolated);
    const int64_t newWeight = spare < 0 ? kNewGroupPixelWeight : 0;
    const bool affordable =
        !workBudget || workBudget->affordsPixels(int64_t(w) * h * (1 + readWeight + newWeight));
    if (!affordable) workBudget->giveUp();
    if (held > allowed || !affordable) {
        if (!forSoftMask) {
            entry->flat = true;
            entry->next = std::move(groupStack);
            groupStack = std::move(entry);
            return;
        }
        w = h = 1;
        entry->bitmap = std::make_unique<RasterBitmap>(w, h, pageRowPad, mode, 1, pageTopDown);
    } else if (spare >= 0) {
        entry->bitmap = std::move(spareGroupBitmaps[spare]);
    } else {
        // New memory, paid for first; a large bitmap is mapped in huge
        // pages, faulted in a few at a time.
        if (workBudget) workBudget->spendPixels(int64_t(w) * h * newWeight);
        entry->bitmap = std::make_unique<RasterBitmap>(w, h, pageRowPad, mode, 1, pageTopDown, true);
    }
    auto groupRasterizer = partRasterizer(entry->bitmap.get(), antialiasVectors, *rasterizer->getScreen());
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
    entry->rasterizer = std::move(groupRasterizer);
    rasterizer = entry->rasterizer.get();
    entry->next = std::move(groupStack);
    groupStack = std::move(entry);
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
    GroupStackEntry* entry = groupStack.get();
    if (entry && entry->flat) {
        entry->savedRasterizer = nullptr;
        entry->savedBitmap = nullptr;
        return;
    }
    if (!entry || !entry->savedRasterizer) return;
    rasterizer = entry->savedRasterizer;
    pageBitmap = entry->savedBitmap;
    pageMode = pageBitmap->getMode();
    entry->rasterizer.reset();
    entry->savedRasterizer = nullptr;
    entry->savedBitmap = nullptr;
    state->shiftMatrix(entry->tx, entry->ty);
    onMatrixChange(state, 1, 0, 0, 1, entry->tx, entry->ty);
    fontStale = true;
}

void RasterDevice::paintGroup(GraphicsState*, const double*) {
    if (!groupStack || groupStack->savedRasterizer) return;
    const std::unique_ptr<GroupStackEntry> entry = std::move(groupStack);
    groupStack = std::move(entry->next);
    const RasterBitmap* g = entry->bitmap.get();
    if (!g) return;  // drawn flat
    if (entry->tx < pageBitmap->getWidth() && entry->ty < pageBitmap->getHeight()) {
        rasterizer->compositeBitmap(g, 0, 0, entry->tx, entry->ty, g->getWidth(), g->getHeight(),
                                    false, !entry->isolated);
    }
    keepGroupBitmap(std::move(entry->bitmap));
}

int RasterDevice::spareGroupBitmapFor(int w, int h, PixelMode mode) {
    for (int k = 0; k < kSpareGroupBitmaps; ++k) {
        RasterBitmap* b = spareGroupBitmaps[k].get();
        if (b && b->getMode() == mode && b->getAlphaPlane() && b->reshape(w, h)) return k;
    }
    return -1;
}

void RasterDevice::keepGroupBitmap(std::unique_ptr<RasterBitmap> bitmap) {
    if (!bitmap || !bitmap->hasRows() || !bitmap->getAlphaPlane() ||
        int64_t(bitmap->getWidth()) * bitmap->getHeight() < kMinSpareGroupPixels) {
        return;
    }
    for (int k = kSpareGroupBitmaps - 1; k > 0; --k) {
        spareGroupBitmaps[k] = std::move(spareGroupBitmaps[k - 1]);
    }
    spareGroupBitmaps[0] = std::move(bitmap);
}

void RasterDevice::applySoftMask(GraphicsState*, const double*, bool alpha, PdfFunction* transfer,
                                 const ColorValue& backdrop) {
    if (!groupStack || groupStack->savedRasterizer) return;
    const std::unique_ptr<GroupStackEntry> entry = std::move(groupStack);
    groupStack = std::move(entry->next);
    RasterBitmap* g = entry->bitmap.get();
    const bool rgb = g->getMode() == PixelMode::Rgb24 || g->getMode() == PixelMode::Bgr24;
    // The mask is a page-sized buffer, each of whose pixels is made from the
    // group's (luminosity is a weighted sum, not a byte, so the transfer
    // function is evaluated per pixel rather than through a 256-entry
    // table): it costs the page its pixels and those evaluations, charged
    // before the buffer is made. A mask the page cannot afford is not made,
    // and nothing more is drawn under it (the page stops at its next
    // operator).
    const int mw = pageBitmap->getWidth(), mh = pageBitmap->getHeight();
    const int gw = g->getWidth(), gh = g->getHeight();
    if (workBudget) {
        workBudget->spendPixels((int64_t(mw) * mh + int64_t(gw) * gh) * kSoftMaskPixelWeight);
        const bool affordable =
            !workBudget->workSpent() &&
            (!transfer || workBudget->spendFunctionEvaluations(int64_t(gw) * gh, transfer->evaluationSteps()));
        if (!affordable) {
            const RasterPath nothing;
            rasterizer->clipToPath(nothing, false);
            return;
        }
    }
    // The mask value of a pixel the group's bitmap does not cover: what an
    // empty pixel of the group gives, the backdrop colour's luminosity for a
    // luminosity mask (0 when the group has no colour space to read it in)
    // and alpha 0 for an alpha mask, mapped by the transfer function like
    // every other value (ISO 32000-1, 11.6.5.2).
    double outside = 0;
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
        Rasterizer flatten(g, false, screenFor(g->getMode()));
        flatten.workBudget = workBudget;
        flatten.compositeBackground(bg);
        outside = rgb ? (0.3 * bg.c[0] + 0.59 * bg.c[1] + 0.11 * bg.c[2]) / 255.0
                      : bg.c[0] / 255.0;
    }
    double out[kMaxFunctionValues];
    if (transfer) {
        transfer->evaluate(&outside, out);
        outside = out[0];
    }
    auto mask = std::make_unique<RasterBitmap>(mw, mh, 1, PixelMode::Gray8, 0, 1);
    std::memset(mask->getFirstRow(),
                std::clamp(saturatingInt(outside * 255 + 0.5), 0, 255),
                size_t(mw) * size_t(mh));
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
    keepGroupBitmap(std::move(entry->bitmap));
}

void RasterDevice::unwindGroups() {
    // Groups and Type 3 glyphs nest in any order: the innermost open one is
    // the one whose bitmap is current, and it is undone first.
    for (;;) {
        GroupStackEntry* entry = groupStack.get();
        if (entry && (!entry->savedRasterizer || entry->flat || entry->bitmap.get() == pageBitmap)) {
            if (entry->savedRasterizer && !entry->flat) {
                rasterizer = entry->savedRasterizer;
                pageBitmap = entry->savedBitmap;
                pageMode = pageBitmap->getMode();
            }
            const std::unique_ptr<GroupStackEntry> done = std::move(groupStack);
            groupStack = std::move(done->next);
        } else if (type3GlyphStack) {
            popType3Glyph();
        } else {
            break;
        }
    }
}

void RasterDevice::dropSoftMask(GraphicsState*) { rasterizer->setSoftMask(nullptr); }

// ---------------------------------------------------------------- tiling patterns

namespace {

// The tiles of a tiling fill that can reach the clip box. Tile (x, y) lies
// x * u + y * v device units from the cell; it can reach the clip box only
// when its offset lies within [lowX, highX] x [lowY, highY]. Both ranges
// below are of real indices; the caller rounds them outwards and tests each
// tile exactly, so that only the tiles along the clip box's edges are tried
// in vain, however the lattice is turned, skewed or fine.
struct TileLattice {
    double ux, uy, vx, vy;
    double lowX, highX, lowY, highY;

    // The x indices of row y whose offset lies within the bounds.
    bool rowRange(double y, double* lo, double* hi) const {
        double a = -HUGE_VAL, b = HUGE_VAL;
        const double steps[2] = {ux, uy}, fixed[2] = {y * vx, y * vy};
        const double lows[2] = {lowX, lowY}, highs[2] = {highX, highY};
        for (int k = 0; k < 2; ++k) {
            if (steps[k] != 0) {
                double p = (lows[k] - fixed[k]) / steps[k], q = (highs[k] - fixed[k]) / steps[k];
                if (p > q) std::swap(p, q);
                a = std::fmax(a, p);
                b = std::fmin(b, q);
            } else if (!(fixed[k] >= lows[k] && fixed[k] <= highs[k])) {
                return false;
            }
        }
        *lo = a;
        *hi = b;
        return a <= b;
    }

    // The y indices of the index box [x0, x1] x [y0, y1] whose offsets lie
    // within the bounds: the box cut by the four half-planes of the bounds
    // (a convex polygon), then its lowest and highest y.
    bool columnRange(double x0, double y0, double x1, double y1, double* lo,
                     double* hi) const {
        double px[12] = {x0, x1, x1, x0}, py[12] = {y0, y0, y1, y1};
        int n = 4;
        // Half-plane k keeps the points where s * (x * cx + y * cy - bound) >= 0.
        const double cxs[4] = {ux, ux, uy, uy}, cys[4] = {vx, vx, vy, vy};
        const double bounds[4] = {lowX, highX, lowY, highY}, signs[4] = {1, -1, 1, -1};
        for (int k = 0; k < 4 && n > 0; ++k) {
            double qx[12], qy[12];
            int m = 0;
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                const double fi = signs[k] * (px[i] * cxs[k] + py[i] * cys[k] - bounds[k]);
                const double fj = signs[k] * (px[j] * cxs[k] + py[j] * cys[k] - bounds[k]);
                if (fi >= 0 && m < 12) {
                    qx[m] = px[i];
                    qy[m++] = py[i];
                }
                if (((fi >= 0) != (fj >= 0)) && m < 12) {
                    const double t = fi / (fi - fj);
                    qx[m] = px[i] + t * (px[j] - px[i]);
                    qy[m++] = py[i] + t * (py[j] - py[i]);
                }
            }
            n = m;
            for (int i = 0; i < n; ++i) {
                px[i] = qx[i];
                py[i] = qy[i];
            }
        }
        if (n == 0) return false;
        *lo = *hi = py[0];
        for (int i = 1; i < n; ++i) {
            *lo = std::fmin(*lo, py[i]);
            *hi = std::fmax(*hi, py[i]);
        }
        return std::isfinite(*lo) && std::isfinite(*hi);
    }
};

// floor(v) - 1 or ceil(v) + 1 (one index of margin against rounding), kept
// within [first, last].
int64_t indexBelow(double v, int64_t first, int64_t last) {
    if (!(v > double(first))) return first;
    return std::clamp<int64_t>(int64_t(std::fmin(std::floor(v), double(last))) - 1, first, last);
}
int64_t indexAbove(double v, int64_t first, int64_t last) {
    if (!(v < double(last))) return last;
    return std::clamp<int64_t>(int64_t(std::fmax(std::ceil(v), double(first))) + 1, first, last);
}

// The part of [a0, a1) inside [b0, b1], as a start and a length (<= 0:
// none).
void overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1, int64_t* start, int64_t* length) {
    *start = std::max(a0, b0);
    *length = std::min(a1, b1 + 1) - *start;
}

}  // namespace

// One tiling-pattern fill, in named steps: place the cell in device space,
// take the clip box and the pixel budget, then either paint the average of
// a period (tiles closer together than a pixel), run the cell's content
// once per tile (a cell too large to render into a bitmap, or a fill that
// at most one tile reaches), render it once per whole-pixel size on a
// lattice along the device axes and make the tiles meet (snapped), or
// render it once where it lies and composite it at each tile's offset
// rounded to a pixel (placed).
class TilingFill {
public:
    TilingFill(RasterDevice& device, GraphicsState* state, ContentInterpreter* interpreter,
               PdfObject* content, PdfDict* resources, const double* pm, const double* box,
               int x0, int y0, int x1, int y1, double xStep, double yStep)
        : device(device), state(state), interpreter(interpreter), content(content),
          resources(resources), pm(pm), box(box), x0(x0), y0(y0), x1(x1), y1(y1),
          xStep(xStep), yStep(yStep), cm(state->matrix) {}

    void run() {
        if (!placeCell() || !takeClipAndBudget()) return;
        setLattice();
        if (finerThanPixels()) {
            fillAveraged();
        } else if (w * h > RasterDevice::kMaxTileCellPixels || w <= 0 || h <= 0 ||
            tilesReachingClip(2) < 2) {
            runCellPerTile();
        } else if (!fillSnapped()) {
            fillPlaced();
        }
    }

private:
    // One rendering of the cell into a bitmap of its device size: the
    // bitmap's pixel (0, 0) lies at device (ix0, iy0) under the matrix it
    // was rendered with, and [inkX0, inkX1] x [inkY0, inkY1] holds its paint.
    struct CellTile {
        std::unique_ptr<RasterBitmap> bitmap;
        int64_t ix0 = 0, iy0 = 0;
        int64_t inkX0 = 0, inkY0 = 0, inkX1 = -1, inkY1 = -1;
    };

    // The pattern matrix followed by ctm.
    void cellMatrix(const double* ctm, double* out) const { concatMatrices(pm, ctm, out); }

    // The cell box in device space (pattern matrix, then current matrix):
    // false when it is empty.
    bool placeCell() {
        cellMatrix(cm, full);
        deviceBounds(full, box[0], box[1], box[2], box[3], &xMin, &yMin, &xMax, &yMax);
        if (xMin == xMax || yMin == yMax) return false;
        const int ix0 = floorToInt(xMin), iy0 = floorToInt(yMin);
        w = int64_t(ceilToInt(xMax)) - ix0;
        h = int64_t(ceilToInt(yMax)) - iy0;
        return true;
    }

    // The pixels this fill may draw: a multiple of its clip box. False when
    // the clip box is empty.
    bool takeClipAndBudget() {
        const RasterClip* clip = device.rasterizer->getState()->clip.get();
        clipX0 = std::max(clip->pixelMinX, 0);
        clipY0 = std::max(clip->pixelMinY, 0);
        clipX1 = std::min(clip->pixelMaxX, device.pageBitmap->getWidth() - 1);
        clipY1 = std::min(clip->pixelMaxY, device.pageBitmap->getHeight() - 1);
        if (clipX1 < clipX0 || clipY1 < clipY0) return false;
        boxX0 = state->clipXMin;
        boxY0 = state->clipYMin;
        boxX1 = state->clipXMax;
        boxY1 = state->clipYMax;
        budget = RasterDevice::kMaxTilingOverdraw * (clipX1 - clipX0 + 1) * (clipY1 - clipY0 + 1);
        return true;
    }

    // The device steps of the lattice: tile (x, y) lies x * u + y * v from
    // the cell.
    void setLattice() {
        const double a = cm[0], b = cm[1], c = cm[2], d = cm[3];
        lattice.ux = xStep * (pm[0] * a + pm[1] * c);
        lattice.uy = xStep * (pm[0] * b + pm[1] * d);
        lattice.vx = yStep * (pm[2] * a + pm[3] * c);
        lattice.vy = yStep * (pm[2] * b + pm[3] * d);
    }

    // Whether every tile lies within less than a pixel of its neighbours,
    // along both device axes: the lattice's shortest basis (found as for
    // any two-dimensional lattice, by taking the shorter vector off the
    // longer while that shortens it) spans less than kAveragedPeriod
    // pixels each way. A pixel then holds whole periods of the pattern, and
    // what it shows is their average.
    bool finerThanPixels() const {
        double ax = lattice.ux, ay = lattice.uy, bx = lattice.vx, by = lattice.vy;
        for (int step = 0; step < 64; ++step) {
            double aa = ax * ax + ay * ay, bb = bx * bx + by * by;
            if (aa > bb) {
                std::swap(ax, bx);
                std::swap(ay, by);
                std::swap(aa, bb);
            }
            if (!(aa > 0) || !std::isfinite(bb)) return false;
            const double k = std::round((ax * bx + ay * by) / aa);
            if (k == 0) {
                const double limit = RasterDevice::kAveragedPeriod;
                return std::fabs(ax) + std::fabs(bx) < limit &&
                       std::fabs(ay) + std::fabs(by) < limit;
            }
            bx -= k * ax;
            by -= k * ay;
        }
        return false;
    }

    // A pattern finer than the pixels, painted as the average of a period:
    // the cell is rendered once at kAveragedCellSide pixels a side (its box
    // scaled to the bitmap, whatever the pattern's matrix makes of it), its
    // paint's colour averaged by coverage, and the area filled once in
    // that colour at the share of a period its paint covers (the paint of
    // every tile added, at most all of it). Nothing here grows with the
    // number of tiles. The average is kept for the page: a later fill of
    // the same cell under the same state (whatever its matrix or area)
    // takes it instead of rendering the cell again.
    void fillAveraged() {
        const double bw = box[2] - box[0], bh = box[3] - box[1];
        const double side = RasterDevice::kAveragedCellSide;
        if (!(std::fabs(bw) > 0) || !(std::fabs(bh) > 0) || !std::isfinite(bw * bh)) return;
        RasterDevice::LatticeAverage average;
        std::string key, text;
        key.reserve(256);
        const bool keepable = averageKey(&key);
        const bool textKnown = keepable && textKey(&text);
        auto& kept = device.latticeAverages;
        const auto found =
            keepable ? std::find_if(kept.begin(), kept.end(),
                                    [&](const RasterDevice::LatticeAverage& a) {
                                        return a.key == key &&
                                               (!a.showsText || (textKnown && a.text == text));
                                    })
                     : kept.end();
        if (found != kept.end()) {
            std::rotate(found, found + 1, kept.end());  // the most recently used last
            const RasterDevice::LatticeAverage& known = kept.back();
            average.covered = known.covered;
            average.bytes = known.bytes;
            std::copy(std::begin(known.sums), std::end(known.sums), average.sums);
        } else {
            const int64_t glyphsBefore = device.glyphsAsked;
            averageCell(bw, bh, &average);
            average.showsText = device.glyphsAsked != glyphsBefore;
            // An average cut short by the page's spent work is not kept.
            if (keepable && (textKnown || !average.showsText) &&
                !(device.workBudget && device.workBudget->workSpent())) {
                if (kept.size() >= RasterDevice::kMaxLatticeAverages) kept.erase(kept.begin());
                average.key = std::move(key);
                if (average.showsText) average.text = std::move(text);
                kept.push_back(std::move(average));
                average = kept.back();
            }
        }
        const double covered = average.covered;
        if (!(covered > 0)) return;
        const double* const sums = average.sums;
        const int bytes = average.bytes;
        // The paint's area against a period's, in the pattern's space.
        const double paint = covered / 255 * std::fabs(bw * bh) / (side * side);
        const double share = std::fmin(1.0, paint / (xStep * yStep));
        if (!(share > 0)) return;
        RasterColor color{};
        for (int k = 0; k < bytes; ++k) color.c[k] = uint8_t(std::lround(sums[k] / covered));
        Rasterizer* const page = device.rasterizer;
        page->saveState();
        ScopeGuard restore([&] { page->restoreState(); });
        const double identity[6] = {1, 0, 0, 1, 0, 0};
        page->setMatrix(identity);
        page->setFillPattern(std::make_unique<SolidColorPattern>(color));
        page->setFillAlpha(share * page->getState()->fillAlpha);
        RasterPath area;
        area.moveTo(boxX0, boxY0);
        area.lineTo(boxX1, boxY0);
        area.lineTo(boxX1, boxY1);
        area.lineTo(boxX0, boxY1);
        area.close(false);
        page->fill(area, false);
    }

    // Renders the cell at kAveragedCellSide pixels a side and sums its
    // paint's coverage and colour into average (covered 0: no paint). The
    // cell's pixels are paid for before they are rendered, and the reading
    // of its paint before it is read.
    void averageCell(double bw, double bh, RasterDevice::LatticeAverage* average) {
        const double side = RasterDevice::kAveragedCellSide;
        // The cell's box onto [0, side] x [0, side] in a bitmap of its own.
        const double form[6] = {side / bw, 0, 0, side / bh, -box[0] * side / bw,
                                -box[1] * side / bh};
        const double identity[6] = {1, 0, 0, 1, 0, 0};
        CellTile t;
        ++device.latticeRenders;
        if (!renderCellUnder(form, identity, &t) || t.inkX1 < t.inkX0) {
            keepCellBitmap(std::move(t.bitmap));
            return;
        }
        const RasterBitmap* cell = t.bitmap.get();
        // Each pixel of its paint read again, as a fold reads the cell's.
        if (device.workBudget) {
            device.workBudget->spendPixels((t.inkX1 - t.inkX0 + 1) * (t.inkY1 - t.inkY0 + 1) *
                                           RasterDevice::kFoldPixelWeight);
        }
        const uint8_t* alpha = cell->getAlphaPlane();
        const int bytes = cell->getMode() == PixelMode::Gray8 || cell->getMode() == PixelMode::Bilevel
                              ? 1 : 3;
        double covered = 0, sums[3] = {0, 0, 0};
        for (int64_t y = t.inkY0; y <= t.inkY1; ++y) {
            for (int64_t x = t.inkX0; x <= t.inkX1; ++x) {
                const int a = alpha ? alpha[y * cell->getWidth() + x] : 255;
                if (!a) continue;
                uint8_t c[3] = {0, 0, 0};
                cell->getPixel(int(x), int(y), c);
                covered += a;
                for (int k = 0; k < bytes; ++k) sums[k] += double(a) * c[k];
            }
        }
        keepCellBitmap(std::move(t.bitmap));
        average->covered = covered;
        average->bytes = bytes;
        for (int k = 0; k < 3; ++k) average->sums[k] = sums[k];
    }

    // Everything the cell's rendering for its average reads but its text
    // (textKey): the cell's content (the file's bytes where its stream
    // begins: a pattern is read from the file again at every use, so no
    // object of it lasts), its box, the colours it starts with, and the
    // graphics state its content inherits (the matrix excepted: the cell is
    // rendered under one of its own). False when any of that cannot be
    // told apart by value (a stream not read from the file, colours that
    // vary over the page, transfer functions): then nothing is kept.
    bool averageKey(std::string* key) const {
        if (!content || !content->isStream()) return false;
        auto* const source = dynamic_cast<FileSourceStream*>(content->getStream()->sourceStream());
        if (!source) return false;
        const RasterPattern* fill = device.rasterizer->getFillPattern();
        const RasterPattern* stroke = device.rasterizer->getStrokePattern();
        if (!fill || !stroke || !fill->isStatic() || !stroke->isStatic()) return false;
        const GraphicsState& g = *state;
        for (const auto& transfer : g.transferFunctions) {
            if (transfer) return false;
        }
        KeyWriter put{key};
        RasterColor fillColor{}, strokeColor{};
        fill->getColor(0, 0, &fillColor);
        stroke->getColor(0, 0, &strokeColor);
        put(source->startOffset());
        put.bytes(box, 4 * sizeof(double));
        put(fillColor.c);
        put(strokeColor.c);
        put(g.fillColor.components);
        put(g.strokeColor.components);
        put(g.fillColorSpace ? int(g.fillColorSpace->getMode()) : -1);
        put(g.strokeColorSpace ? int(g.strokeColorSpace->getMode()) : -1);
        put(g.blendMode);
        put(g.fillOpacity);
        put(g.strokeOpacity);
        put(g.fillOverprint);
        put(g.strokeOverprint);
        put(g.overprintMode);
        put(g.lineWidth);
        put(g.lineDashCount);
        if (g.lineDash) put.bytes(g.lineDash.get(), size_t(std::max(g.lineDashCount, 0)) * sizeof(double));
        put(g.lineDashPhase);
        put(g.flatness);
        put(g.lineJoin);
        put(g.lineCap);
        put(g.miterLimit);
        put(g.strokeAdjust);
        return true;
    }

    // The text state the cell's content inherits, which its rendering
    // reads only when it shows a glyph. False for a font without an object
    // of its own (not told apart by value).
    bool textKey(std::string* key) const {
        const GraphicsState& g = *state;
        if (g.font && g.font->objectId.number < 0) return false;
        KeyWriter put{key};
        put(g.font ? g.font->objectId.number : -1);
        put(g.font ? g.font->objectId.generation : -1);
        put(g.font ? g.font->embeddedRef.number : -1);
        put(g.fontSize);
        put(g.textMatrix);
        put(g.charSpacing);
        put(g.wordSpacing);
        put(g.horizScaling);
        put(g.leading);
        put(g.textRise);
        put(g.textRender);
        return true;
    }

    // Appends values' bytes to a key.
    struct KeyWriter {
        std::string* key;
        void bytes(const void* data, size_t n) const { key->append(static_cast<const char*>(data), n); }
        template <typename T>
        void operator()(const T& value) const {
            bytes(&value, sizeof value);
        }
    };

    // Tile (x, y)'s device offset from the cell.
    void tileOffset(int64_t x, int64_t y, double* ddx, double* ddy) const {
        const double px = double(x) * xStep * pm[0] + double(y) * yStep * pm[2];
        const double py = double(x) * xStep * pm[1] + double(y) * yStep * pm[3];
        *ddx = px * cm[0] + py * cm[2];
        *ddy = px * cm[1] + py * cm[3];
    }

    // Visits every tile whose drawn box [bx0, bx1) x [by0, by1) (device
    // pixels at offset 0) can reach the clip box; draw(x, y) returns the
    // pixels it drew. Stops when the budget is spent; every row and tile
    // tried costs at least one pixel, so that tiles drawing nothing are
    // bounded too. The page pays for the rows and tiles tried a run of
    // kPaidTries at a time, before the run, and the walk stops as soon as
    // the page's work is spent (what a tile draws it pays for itself,
    // before it draws).
    template <typename Draw>
    void forEachTile(double bx0, double by0, double bx1, double by1, Draw&& draw) {
        lattice.lowX = double(clipX0) - bx1 - 1;
        lattice.highX = double(clipX1) + 1 - bx0 + 1;
        lattice.lowY = double(clipY0) - by1 - 1;
        lattice.highY = double(clipY1) + 1 - by0 + 1;
        double yLo, yHi;
        if (budget <= 0) return;
        if (!lattice.columnRange(x0, y0, double(x1) - 1, double(y1) - 1, &yLo, &yHi)) return;
        const int64_t yFirst = indexBelow(yLo, y0, int64_t(y1) - 1);
        const int64_t yLast = indexAbove(yHi, y0, int64_t(y1) - 1);
        int64_t paidTries = 0;
        // False when the page's work is spent: the walk ends.
        auto tryOne = [&]() {
            PageWorkBudget* page = device.workBudget;
            if (!page) return true;
            if (page->workSpent()) return false;
            if (paidTries == 0) {
                page->spendPixels(kPaidTries * RasterDevice::kTileTryPixels);
                paidTries = kPaidTries;
            }
            --paidTries;
            return true;
        };
        for (int64_t y = yFirst; y <= yLast; ++y) {
            // Each row tried costs a pixel too: a lattice skewed nearly
            // along its rows has many rows that reach no tile.
            if (--budget <= 0 || !tryOne()) return;
            double xLo, xHi;
            if (!lattice.rowRange(double(y), &xLo, &xHi)) continue;
            const int64_t xFirst = indexBelow(xLo, x0, int64_t(x1) - 1);
            const int64_t xLast = indexAbove(xHi, x0, int64_t(x1) - 1);
            for (int64_t x = xFirst; x <= xLast; ++x) {
                if (!tryOne()) return;
                budget -= std::max<int64_t>(1, draw(x, y));
                if (budget <= 0) return;
            }
        }
    }
    static constexpr int64_t kPaidTries = 1024;

    // The pixels of the clip box that tile (x, y)'s cell box covers (0:
    // the tile misses it, or meets the clip's own box, in device space
    // before it is taken to whole pixels, by no more than a sliver of a
    // pixel: a cell the size of the filled area does not count its
    // neighbours, which only share the area's partly covered edge pixels).
    int64_t tileClipPixels(int64_t x, int64_t y) const {
        constexpr double kSliver = 1e-3;
        double ddx, ddy;
        tileOffset(x, y, &ddx, &ddy);
        if (std::fmin(xMax + ddx, boxX1) - std::fmax(xMin + ddx, boxX0) <= kSliver ||
            std::fmin(yMax + ddy, boxY1) - std::fmax(yMin + ddy, boxY0) <= kSliver) {
            return 0;
        }
        int64_t lo, hi, sx, sw, sy, sh;
        coveredPixels(xMin + ddx, xMax + ddx, &lo, &hi);
        overlap(lo, hi, clipX0, clipX1, &sx, &sw);
        coveredPixels(yMin + ddy, yMax + ddy, &lo, &hi);
        overlap(lo, hi, clipY0, clipY1, &sy, &sh);
        return sw > 0 && sh > 0 ? sw * sh : 0;
    }

    // How many tiles reach the clip box, counted up to limit (limit when
    // the lattice takes more than kCountTries rows and tiles to tell).
    int64_t tilesReachingClip(int64_t limit) {
        constexpr int64_t kCountTries = 4096;
        const int64_t saved = budget;
        budget = std::min(budget, kCountTries);
        int64_t n = 0;
        forEachTile(xMin, yMin, xMax, yMax, [&](int64_t x, int64_t y) -> int64_t {
            if (!tileClipPixels(x, y)) return 0;
            return ++n < limit ? 0 : budget;  // enough: stop the walk
        });
        const bool unfinished = budget <= 0;
        budget = saved;
        return unfinished ? std::max(n, limit) : n;
    }

    // The cell's content runs once for each tile that reaches the clip box,
    // straight onto the page: for a cell too large to render into a bitmap,
    // and for a fill that at most one tile reaches (a page-sized cell
    // filling an area of the page, as vector graphics libraries write their
    // surface patterns), where a bitmap of the cell would be made, cleared,
    // searched and composited for one tile: the fill then costs what its
    // content paints within the clip, as at a resolution where the cell is
    // too large for a bitmap, and paints as it does there (the fill's own
    // opacity, blend mode and soft mask reach each of its objects).
    void runCellPerTile() {
        // The cell's content is drawn as in a cell's bitmap, whose rasterizer
        // does not snap the sides of rectangles to whole pixels.
        Rasterizer* const page = device.rasterizer;
        const int strokeAdjust = page->getStrokeAdjust();
        page->setStrokeAdjust(0);
        ScopeGuard restoreAdjust([&] { page->setStrokeAdjust(strokeAdjust); });
        forEachTile(xMin, yMin, xMax, yMax, [&](int64_t x, int64_t y) -> int64_t {
            const int64_t pixels = tileClipPixels(x, y);
            if (!pixels) return 0;
            const double px = double(x) * xStep * pm[0] + double(y) * yStep * pm[2];
            const double py = double(x) * xStep * pm[1] + double(y) * yStep * pm[3];
            const double m[6] = {pm[0], pm[1], pm[2], pm[3], pm[4] + px, pm[5] + py};
            interpreter->runForm(content, resources, m, box);
            return pixels;
        });
    }

    // The pixels [lo, hi) that the device range [a, b] covers, less a
    // millionth of a pixel at either end, so that a cell scaled to whole
    // pixels does not reach into its neighbour's by a rounding error.
    static void coveredPixels(double a, double b, int64_t* lo, int64_t* hi) {
        *lo = saturatingInt(std::floor(a + 1e-6));
        *hi = saturatingInt(std::ceil(b - 1e-6));
    }

    // Renders the cell under the current matrix ctm (the pattern matrix
    // first); false when its device size is beyond the limit.
    bool renderCell(const double* ctm, CellTile* t) { return renderCellUnder(pm, ctm, t); }

    // Renders the cell's content placed by form, then ctm.
    bool renderCellUnder(const double* form, const double* ctm, CellTile* t) {
        double m[6];
        concatMatrices(form, ctm, m);
        double bx0, by0, bx1, by1;
        deviceBounds(m, box[0], box[1], box[2], box[3], &bx0, &by0, &bx1, &by1);
        if (bx0 == bx1 || by0 == by1) return false;
        t->ix0 = floorToInt(bx0);
        t->iy0 = floorToInt(by0);
        const int64_t tw = int64_t(ceilToInt(bx1)) - t->ix0, th = int64_t(ceilToInt(by1)) - t->iy0;
        if (tw * th > RasterDevice::kMaxTileCellPixels || tw <= 0 || th <= 0) return false;
        if (device.workBudget) device.workBudget->spendPixels(tw * th * RasterDevice::kCellPixelWeight);
        t->bitmap = cellBitmap(tw, th);
        runCellInto(form, ctm, t);
        findInk(t, bx0, by0, bx1, by1);
        return true;
    }

    // A bitmap of w x h pixels of the page's kind with an alpha plane, its
    // pixels as they were left: a spare one laid out anew where one fits,
    // else a new one.
    std::unique_ptr<RasterBitmap> cellBitmap(int64_t w, int64_t h) {
        for (auto& spare : device.spareCellBitmaps) {
            if (spare && spare->getMode() == device.pageMode && spare->getAlphaPlane() &&
                spare->reshape(int(w), int(h))) {
                return std::move(spare);
            }
        }
        return std::make_unique<RasterBitmap>(int(w), int(h), device.pageRowPad, device.pageMode,
                                              1, device.pageTopDown);
    }

    // Gives a cell's bitmap back for later fills, in place of the spare
    // given back longest ago.
    void keepCellBitmap(std::unique_ptr<RasterBitmap> bitmap) {
        if (!bitmap || !bitmap->hasRows()) return;
        auto& spares = device.spareCellBitmaps;
        for (int k = RasterDevice::kSpareCellBitmaps - 1; k > 0; --k) spares[k] = std::move(spares[k - 1]);
        spares[0] = std::move(bitmap);
    }

    // Runs the cell's content into t's bitmap under ctm. The content sees
    // the cell's own bitmap as its clip box; however it ends, the page's
    // bitmap, rasterizer, matrix and clip box come back before the cell's
    // rasterizer goes.
    void runCellInto(const double* form, const double* ctm, CellTile* t) {
        RasterBitmap* const savedBitmap = device.pageBitmap;
        Rasterizer* const savedRasterizer = device.rasterizer;
        {
            auto tileRasterizer =
                device.partRasterizer(t->bitmap.get(), device.antialiasVectors, *savedRasterizer->getScreen());
            tileRasterizer->setMinLineWidth(currentEngineConfig()->getMinLineWidth());
            const RasterColor zero{};
            tileRasterizer->clear(zero, 0);
            tileRasterizer->setFillPattern(savedRasterizer->getFillPattern()->copy());
            tileRasterizer->setStrokePattern(savedRasterizer->getStrokePattern()->copy());
            double savedMatrix[6], savedClip[4];
            std::memcpy(savedMatrix, state->matrix, sizeof savedMatrix);
            savedClip[0] = state->clipXMin;
            savedClip[1] = state->clipYMin;
            savedClip[2] = state->clipXMax;
            savedClip[3] = state->clipYMax;
            ScopeGuard restorePage([&] {
                std::memcpy(state->matrix, savedMatrix, sizeof savedMatrix);
                state->clipXMin = savedClip[0];
                state->clipYMin = savedClip[1];
                state->clipXMax = savedClip[2];
                state->clipYMax = savedClip[3];
                device.pageBitmap = savedBitmap;
                device.rasterizer = savedRasterizer;
            });
            device.pageBitmap = t->bitmap.get();
            device.rasterizer = tileRasterizer.get();
            state->setMatrix(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4] - double(t->ix0),
                             ctm[5] - double(t->iy0));
            state->clipXMin = 0;
            state->clipYMin = 0;
            state->clipXMax = double(t->bitmap->getWidth());
            state->clipYMax = double(t->bitmap->getHeight());
            device.onMatrixChange(state, 1, 0, 0, 1, -double(t->ix0), -double(t->iy0));
            interpreter->runForm(content, resources, form, box);
        }
        device.onMatrixChange(state, 1, 0, 0, 1, double(t->ix0), double(t->iy0));
        device.fontStale = true;
    }

    // The part of t's bitmap that holds paint, within the pixels its exact
    // device box [bx0, bx1] x [by0, by1] covers: only that is composited.
    static void findInk(CellTile* t, double bx0, double by0, double bx1, double by1) {
        const int64_t tw = t->bitmap->getWidth(), th = t->bitmap->getHeight();
        t->inkX0 = tw;
        t->inkY0 = th;
        if (const uint8_t* alpha = t->bitmap->getAlphaPlane()) {
            for (int64_t y = 0; y < th; ++y) {
                for (int64_t x = 0; x < tw; ++x) {
                    if (!alpha[y * tw + x]) continue;
                    t->inkX0 = std::min(t->inkX0, x);
                    t->inkX1 = std::max(t->inkX1, x);
                    t->inkY0 = std::min(t->inkY0, y);
                    t->inkY1 = std::max(t->inkY1, y);
                }
            }
        } else {
            t->inkX0 = t->inkY0 = 0;
            t->inkX1 = tw - 1;
            t->inkY1 = th - 1;
        }
        int64_t lo, hi;
        coveredPixels(bx0, bx1, &lo, &hi);
        t->inkX0 = std::max(t->inkX0, lo - t->ix0);
        t->inkX1 = std::min(t->inkX1, hi - 1 - t->ix0);
        coveredPixels(by0, by1, &lo, &hi);
        t->inkY0 = std::max(t->inkY0, lo - t->iy0);
        t->inkY1 = std::min(t->inkY1, hi - 1 - t->iy0);
    }

    // Composites cell t with its pixel (0, 0) at device (dx, dy) + (t.ix0,
    // t.iy0); returns the pixels drawn.
    int64_t composite(const CellTile& t, int64_t dx, int64_t dy) {
        dx += t.ix0;
        dy += t.iy0;
        int64_t sx, sw, sy, sh;
        overlap(dx + t.inkX0, dx + t.inkX1 + 1, clipX0, clipX1, &sx, &sw);
        overlap(dy + t.inkY0, dy + t.inkY1 + 1, clipY0, clipY1, &sy, &sh);
        if (sw <= 0 || sh <= 0) return 0;
        if (device.workBudget) {
            device.workBudget->spendPixels(RasterDevice::kTileCompositePixels +
                                           sh * RasterDevice::kTileRowPixels);
        }
        device.rasterizer->compositeBitmap(t.bitmap.get(), int(sx - dx), int(sy - dy), int(sx),
                                           int(sy), int(sw), int(sh), false, false,
                                           RasterDevice::kTilePixelWeight);
        return sw * sh;
    }

    // Folds cell t into one tile of its step: along a folded axis the tile
    // covers the pixels [lo, lo + size) from where the cell is placed, and
    // a pixel of the cell outside them is added to the one a step away
    // inside. The two parts of a pixel that a cell and its neighbour share
    // cover different parts of it, so their coverage adds (to at most
    // full) and their colours mix by coverage (the bitmap's colours are not
    // multiplied by its alpha).
    void fold(CellTile* t, bool alongX, int64_t loX, int64_t sizeX, bool alongY, int64_t loY,
              int64_t sizeY) {
        const RasterBitmap* src = t->bitmap.get();
        const uint8_t* srcAlpha = src->getAlphaPlane();
        if (!srcAlpha || !src->hasRows()) return;
        const int sw = src->getWidth(), sh = src->getHeight();
        const int64_t fw = alongX ? sizeX : sw, fh = alongY ? sizeY : sh;
        const int64_t fx0 = alongX ? loX : t->ix0, fy0 = alongY ? loY : t->iy0;
        if (fw <= 0 || fh <= 0 || fw * fh > RasterDevice::kMaxTileCellPixels) return;
        // A cell whose bitmap lies within one tile of the step folds onto
        // itself: nothing wraps round and nothing adds up, and the tile is
        // the cell with the box of all its paint (as the fold finds it).
        const bool withinX = !alongX || (t->ix0 >= fx0 && t->ix0 + sw <= fx0 + fw);
        const bool withinY = !alongY || (t->iy0 >= fy0 && t->iy0 + sh <= fy0 + fh);
        if (withinX && withinY) {
            paintBox(srcAlpha, sw, sh, t);
            return;
        }
        if (device.workBudget) {
            device.workBudget->spendPixels((fw * fh + int64_t(sw) * sh) * RasterDevice::kFoldPixelWeight);
        }
        auto folded = cellBitmap(fw, fh);
        if (!folded->hasRows()) return;
        const PixelMode mode = folded->getMode();
        const int bytes = mode == PixelMode::Gray8 ? 1 : 3;  // per pixel, Bilevel aside
        const int64_t rowBytes = mode == PixelMode::Bilevel ? (fw + 7) / 8 : fw * bytes;
        uint8_t* const dstAlpha = folded->getAlphaPlane();
        for (int64_t y = 0; y < fh; ++y) {
            std::memset(folded->getFirstRow() + y * folded->getRowStride(), 0, size_t(rowBytes));
        }
        std::memset(dstAlpha, 0, size_t(fw * fh));
        auto wrap = [](int64_t v, int64_t n) { return ((v % n) + n) % n; };
        for (int y = 0; y < sh; ++y) {
            const int64_t fy = alongY ? wrap(t->iy0 + y - fy0, fh) : y;
            const uint8_t* srow = src->getFirstRow() + int64_t(y) * src->getRowStride();
            uint8_t* drow = folded->getFirstRow() + fy * folded->getRowStride();
            for (int x = 0; x < sw; ++x) {
                const int a = srcAlpha[int64_t(y) * sw + x];
                if (!a) continue;
                const int64_t fx = alongX ? wrap(t->ix0 + x - fx0, fw) : x;
                uint8_t& da = dstAlpha[fy * fw + fx];
                const int b = da;
                if (mode == PixelMode::Bilevel) {
                    // One bit: the larger part's colour.
                    if (a > b) {
                        const uint8_t bit = uint8_t(0x80 >> (fx & 7));
                        if (srow[x >> 3] & (0x80 >> (x & 7))) {
                            drow[fx >> 3] |= bit;
                        } else {
                            drow[fx >> 3] &= uint8_t(~bit);
                        }
                    }
                } else {
                    const uint8_t* sp = srow + int64_t(x) * bytes;
                    uint8_t* dp = drow + fx * bytes;
                    for (int k = 0; k < bytes; ++k) {
                        dp[k] = uint8_t((dp[k] * b + sp[k] * a + (a + b) / 2) / (a + b));
                    }
                }
                da = uint8_t(std::min(255, a + b));
            }
        }
        keepCellBitmap(std::move(t->bitmap));
        t->bitmap = std::move(folded);
        t->ix0 = fx0;
        t->iy0 = fy0;
        paintBox(dstAlpha, fw, fh, t);
    }

    // Sets t's paint box to the pixels of an alpha plane of w x h that hold
    // paint.
    static void paintBox(const uint8_t* alpha, int64_t w, int64_t h, CellTile* t) {
        t->inkX0 = w;
        t->inkY0 = h;
        t->inkX1 = t->inkY1 = -1;
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                if (!alpha[y * w + x]) continue;
                t->inkX0 = std::min(t->inkX0, x);
                t->inkX1 = std::max(t->inkX1, x);
                t->inkY0 = std::min(t->inkY0, y);
                t->inkY1 = std::max(t->inkY1, y);
            }
        }
    }

    // A lattice whose steps run along the device axes (no rotation or skew,
    // or a quarter turn), each step at least a pixel, of cells that do not
    // reach past their step (beyond a pixel): the tiles are made to meet.
    // Along an axis whose step is not a whole number of pixels, cell k
    // covers the device pixels from round(o + k s) to round(o + (k + 1) s)
    // (o the pattern origin, s the step), so that neighbours share an edge
    // on the pixel grid instead of each covering part of the pixel between
    // them, which leaves a lighter seam (dashed hatch lines); the cell is
    // drawn scaled to that whole number of pixels about the origin: at most
    // two sizes along each axis, each rendered once. Along an axis whose
    // step is whole, every cell lies alike between pixels: the cell is drawn
    // where it lies (the origin keeps its fraction of a pixel), and the
    // paint of the pixels that it shares with its neighbours is folded into
    // one tile of the step's size, so that the two parts of such a pixel add
    // up as one fill would cover it. False (nothing drawn) when the lattice
    // is not of this kind.
    bool fillSnapped() {
        const double ux = lattice.ux, uy = lattice.uy, vx = lattice.vx, vy = lattice.vy;
        const bool straight = std::fabs(uy) < 1e-6 && std::fabs(vx) < 1e-6;
        const bool turned = std::fabs(ux) < 1e-6 && std::fabs(vy) < 1e-6;
        const double stepX = straight ? ux : vx, stepY = straight ? vy : uy;
        const int64_t margin = 3;  // how far a scaled cell may reach beyond the exact one
        const bool snap = (straight || turned) && std::fabs(stepX) >= 1 &&
                          std::fabs(stepY) >= 1 && xMax - xMin <= std::fabs(stepX) + 1 &&
                          yMax - yMin <= std::fabs(stepY) + 1 &&
                          (w + margin) * (h + margin) <= RasterDevice::kMaxTileCellPixels;
        if (!snap) return false;
        const double ox = full[4], oy = full[5];
        auto whole = [](double step) {
            return std::fabs(std::fabs(step) - std::round(std::fabs(step))) < 1e-6;
        };
        const bool wholeX = whole(stepX), wholeY = whole(stepY);
        // The origin's place between pixels, kept along a whole step.
        const double phaseX = wholeX ? ox - std::floor(ox) : 0;
        const double phaseY = wholeY ? oy - std::floor(oy) : 0;
        // Cells lying within their step are folded along a whole step.
        const bool foldX = wholeX && xMax - xMin <= std::fabs(stepX) + 1e-6;
        const bool foldY = wholeY && yMax - yMin <= std::fabs(stepY) + 1e-6;
        // The device pixel where cell k along an axis starts.
        auto start = [](double origin, double step, int64_t k) -> int64_t {
            return saturatingInt(std::floor(origin + double(k) * step + 0.5));
        };
        // The renderings by size, [x size][y size], 0 for the smaller.
        const int64_t smallX = int64_t(std::floor(std::fabs(stepX) + 1e-6));
        const int64_t smallY = int64_t(std::floor(std::fabs(stepY) + 1e-6));
        CellTile cells[2][2];
        bool tried[2][2] = {{false, false}, {false, false}};
        bool failed = false;
        forEachTile(xMin - margin, yMin - margin, xMax + margin, yMax + margin,
                    [&](int64_t x, int64_t y) -> int64_t {
                        if (failed) return 0;
                        const int64_t kx = straight ? x : y, ky = straight ? y : x;
                        const int64_t ex0 = start(ox - phaseX, stepX, kx);
                        const int64_t ey0 = start(oy - phaseY, stepY, ky);
                        const int64_t sizeX = std::llabs(start(ox - phaseX, stepX, kx + 1) - ex0);
                        const int64_t sizeY = std::llabs(start(oy - phaseY, stepY, ky + 1) - ey0);
                        if (sizeX == 0 || sizeY == 0) return 0;
                        const int ix = sizeX > smallX, iy = sizeY > smallY;
                        CellTile& t = cells[ix][iy];
                        if (!tried[ix][iy]) {
                            tried[ix][iy] = true;
                            // The current matrix scaled about the pattern
                            // origin, which it puts at device (phaseX,
                            // phaseY).
                            const double fx = double(sizeX) / std::fabs(stepX);
                            const double fy = double(sizeY) / std::fabs(stepY);
                            const double ctm[6] = {cm[0] * fx,
                                                   cm[1] * fy,
                                                   cm[2] * fx,
                                                   cm[3] * fy,
                                                   (cm[4] - ox) * fx + phaseX,
                                                   (cm[5] - oy) * fy + phaseY};
                            if (!renderCell(ctm, &t)) {
                                failed = true;
                            } else if (foldX || foldY) {
                                fold(&t, foldX, stepX > 0 ? 0 : -sizeX, sizeX, foldY,
                                     stepY > 0 ? 0 : -sizeY, sizeY);
                            }
                        }
                        if (failed || t.inkX1 < t.inkX0) return 0;
                        // The cell's origin goes to the start of its pixels
                        // (the end, for a step that runs backwards).
                        return composite(t, ex0, ey0);
                    });
        for (auto& column : cells) {
            for (CellTile& t : column) keepCellBitmap(std::move(t.bitmap));
        }
        return true;
    }

    // Any other lattice: the cell is rendered once where it lies and each
    // tile is placed at its offset rounded to the nearest pixel.
    void fillPlaced() {
        CellTile cell;
        if (!renderCell(cm, &cell) || cell.inkX1 < cell.inkX0) {
            keepCellBitmap(std::move(cell.bitmap));
            return;
        }
        forEachTile(double(cell.ix0 + cell.inkX0), double(cell.iy0 + cell.inkY0),
                    double(cell.ix0 + cell.inkX1 + 1), double(cell.iy0 + cell.inkY1 + 1),
                    [&](int64_t x, int64_t y) -> int64_t {
                        double ddx, ddy;
                        tileOffset(x, y, &ddx, &ddy);
                        // Rounded to the nearest pixel (truncation would move
                        // tiles left of or above the page origin by one).
                        return composite(cell, saturatingInt(std::floor(ddx + 0.5)),
                                         saturatingInt(std::floor(ddy + 0.5)));
                    });
        keepCellBitmap(std::move(cell.bitmap));
    }

    RasterDevice& device;
    GraphicsState* const state;
    ContentInterpreter* const interpreter;
    PdfObject* const content;
    PdfDict* const resources;
    const double* const pm;   // the pattern matrix
    const double* const box;  // the cell's box in pattern space
    const int x0, y0, x1, y1;  // the tile index ranges
    const double xStep, yStep;
    const double* const cm;  // the current matrix
    double full[6] = {};     // pattern matrix, then current matrix
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // the cell's device box
    int64_t w = 0, h = 0;                           // in whole pixels
    int64_t clipX0 = 0, clipY0 = 0, clipX1 = -1, clipY1 = -1;
    double boxX0 = 0, boxY0 = 0, boxX1 = 0, boxY1 = 0;  // the clip box before whole pixels
    int64_t budget = 0;
    TileLattice lattice{};
};

void RasterDevice::fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                                     PdfObject* content, int, PdfDict* resources,
                                     const double* pm, const double* box, int x0, int y0, int x1,
                                     int y1, double xStep, double yStep) {
    if (!interpreter || x1 <= x0 || y1 <= y0) return;
    TilingFill(*this, state, interpreter, content, resources, pm, box, x0, y0, x1, y1, xStep,
               yStep)
        .run();
}
