// RasterDevice: construction, the document and page cycle, graphics-state
// slots, and path painting and clipping.
#include "raster/device/RasterDevice.h"

#include <cmath>

#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "content/state/GraphicsPath.h"
#include "content/state/GraphicsState.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/device/Type3GlyphCache.h"
#include "raster/fonts/FontEngine.h"
#include "raster/paint/RasterBlend.h"
#include "raster/paint/Rasterizer.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"

namespace {

// A double pixel count as an int of at least 1 (non-finite and huge values
// clamped).
int pixelExtent(double v) {
    // The negated test also catches NaN, which fails every comparison, so zero, negative and NaN
    // sizes become 1. Other values are truncated: 612.9 gives 612, and beginPage adds 0.5 first
    // when it wants rounding.
    if (!(v >= 1.0)) return 1;
    if (v >= 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}

}  // namespace

RasterDevice::RasterDevice(PixelMode colorMode, int rowPad, bool reverseVideo,
                           const uint8_t* paperColor, bool topDown, bool allowAntialias)
    : pageMode(colorMode),
      pageRowPad(rowPad),
      pageTopDown(topDown),
      antialiasAllowed(allowAntialias),
      invertColors(reverseVideo) {
    textEnabled = 1;
    // Three bytes are read whatever the mode, so paperColor must point to at least three even for
    // a grey or 1-bit page.
    for (int i = 0; i < 3; ++i) emptyPageColor.c[i] = paperColor[i];
    EngineConfig* config = currentEngineConfig();
    antialiasVectors = antialiasAllowed && config->getVectorAntialias() &&
                       pageMode != PixelMode::Bilevel;
    // The device starts with a 1 x 1 page at 72 dpi, so that rasterizer is set before the first
    // beginPage. The order matters: newPageRasterizer needs the screen parameters chosen here and
    // the bitmap made next.
    chooseScreen(72, 72);
    pageBitmapOwner = std::make_unique<RasterBitmap>(1, 1, pageRowPad, pageMode,
                                                     pageMode != PixelMode::Bilevel, pageTopDown);
    pageBitmap = pageBitmapOwner.get();
    newPageRasterizer();
    rasterizer->clear(emptyPageColor, 0);
}

RasterDevice::~RasterDevice() {
    // Open groups and Type 3 glyphs give the drawing back to the page before
    // their owners go.
    unwindGroups();
    while (type3GlyphStack) popType3Glyph();
    currentFont = nullptr;
}

GroupStackEntry::GroupStackEntry() = default;
GroupStackEntry::~GroupStackEntry() = default;
Type3GlyphStackEntry::Type3GlyphStackEntry() = default;
Type3GlyphStackEntry::~Type3GlyphStackEntry() = default;

// Drops what was kept for the document before, then builds a font engine from the current
// configuration. The old engine is destroyed before the new one is made, so the two never exist
// together.
void RasterDevice::beginDocument(CrossRefTable* xref) {
    crossRefTable = xref;
    softMaskCopies.clear();
    EngineConfig* config = currentEngineConfig();
    currentFont = nullptr;
    fontStale = true;
    fontEngine.reset();
    failedFonts.clear();
    failedFontPrograms.clear();
    programGlyphs.clear();
    convertedImages.clear();
    // Glyph smoothing has its own setting, apart from the one for vectors read in the constructor;
    // both are off for 1-bit pages and when the device was made without antialiasing.
    fontEngine = std::make_unique<FontEngine>(config->getEnableFreeType() != 0,
                                              config->getDisableFreeTypeHinting() != 0,
                                              antialiasAllowed && config->getAntialias() &&
                                                  pageMode != PixelMode::Bilevel);
    for (int i = 0; i < type3CacheCount; ++i) type3Caches[i].reset();
    type3CacheCount = 0;
}

// Settles the halftone parameters from the configuration and, for the default screen type, from
// the resolution. A negative size or dot radius counts as not set and is filled in by kind: size
// 10 for clustered, 64 with radius 2 for stochastic, 4 for dispersed. No screen is built here;
// screenFor does that on demand.
void RasterDevice::chooseScreen(double resolutionX, double resolutionY) {
    EngineConfig* config = currentEngineConfig();
    ScreenParams p;
    p.size = config->getScreenSize();
    p.dotRadius = config->getScreenDotRadius();
    p.gamma = config->getScreenGamma();
    p.blackThreshold = config->getScreenBlackThreshold();
    p.whiteThreshold = config->getScreenWhiteThreshold();
    bool stochastic = false;
    switch (config->getScreenType()) {
        case ScreenType::Dispersed: p.kind = HalftoneKind::Dispersed; break;
        case ScreenType::Clustered:
            p.kind = HalftoneKind::Clustered;
            if (p.size < 0) p.size = 10;
            break;
        case ScreenType::StochasticClustered: stochastic = true; break;
        default:
            // Both axes must reach about 300 dpi: 300 x 300 takes the stochastic screen, 300 x 200
            // the dispersed one. The limit just under 300 lets a resolution through that rounding
            // left slightly short.
            if (resolutionX > 299.9 && resolutionY > 299.9) {
                stochastic = true;
            } else {
                p.kind = HalftoneKind::Dispersed;
            }
            break;
    }
    if (stochastic) {
        p.kind = HalftoneKind::StochasticClustered;
        if (p.size < 0) p.size = 64;
        if (p.dotRadius < 0) p.dotRadius = 2;
    }
    if (p.kind == HalftoneKind::Dispersed && p.size < 0) p.size = 4;
    const ScreenParams& q = halftoneParams;
    // Pages with equal parameters share the built screen. When they differ it is destroyed, and
    // any reference screenFor gave out for it dangles, so a rasterizer made with it must be
    // replaced before it draws again, as beginPage does.
    const bool same = halftoneScreen && p.kind == q.kind && p.size == q.size && p.dotRadius == q.dotRadius &&
                      p.gamma == q.gamma && p.blackThreshold == q.blackThreshold &&
                      p.whiteThreshold == q.whiteThreshold;
    halftoneParams = p;
    if (!same) halftoneScreen.reset();
}

// Only 1-bit pixels go through a screen (Rasterizer::halftoneWrite): pages
// of grey or colour, and their masks and groups, get by without building
// one, and the stochastic screen of 300 dpi and more is built only for
// 1-bit pages and stencil grids.
const HalftoneScreen& RasterDevice::screenFor(PixelMode mode) {
    if (mode == PixelMode::Bilevel) {
        if (!halftoneScreen) halftoneScreen = std::make_unique<HalftoneScreen>(&halftoneParams);
        return *halftoneScreen;
    }
    // The other modes share one screen made without parameters, which only fills the rasterizer's
    // constructor argument.
    if (!unusedScreen) unusedScreen = std::make_unique<HalftoneScreen>(nullptr);
    return *unusedScreen;
}

// Limits each side to kMaxPagePoints. The factor is 1/72, so sx and sy are pixels per point: at
// 144 dpi sx is 2, and 1000 pixels are 500 points. The sides are cut separately, so a clamped page
// may change its proportions; pageClamped tells that either was cut.
void RasterDevice::clampPageSize(double resolutionX, double resolutionY, int* width,
                                 int* height) {
    pageClamped = false;
    const double sx = resolutionX * 0.013888888888888888;
    const double sy = resolutionY * 0.013888888888888888;
    if (*width / sx > kMaxPagePoints) {
        *width = pixelExtent(sx * kMaxPagePoints);
        pageClamped = true;
    }
    if (*height / sy > kMaxPagePoints) {
        *height = pixelExtent(sy * kMaxPagePoints);
        pageClamped = true;
    }
}

// Prepares the device for a page: groups left open are closed, the bitmap is reused or replaced, a
// new rasterizer is made over it, and the drawing state is set to its starting values. If the
// page's memory cannot be had, the exception goes on to the caller after a small bitmap has been
// put in place.
void RasterDevice::beginPage(int, GraphicsState* state) {
    unwindGroups();
    for (auto& spare : spareGroupBitmaps) spare.reset();
    softMaskCopies.clear();
    latticeAverages.clear();
    latticeRenders = 0;
    chooseScreen(state->resolutionX, state->resolutionY);
    // Adding a half before the truncation rounds to the nearest pixel: 612.4 gives 612 and 612.5
    // gives 613.
    int w = pixelExtent(state->deviceWidth + 0.5);
    int h = pixelExtent(state->deviceHeight + 0.5);
    // The rasterizer works on the page bitmap through a plain pointer, so it goes before that
    // bitmap is laid out anew or destroyed.
    rasterizer = nullptr;
    pageRasterizerOwner.reset();
    clampPageSize(state->resolutionX, state->resolutionY, &w, &h);
    const bool withAlpha = pageMode != PixelMode::Bilevel;
    // Asked after clamping and before any allocation, so the flag means the size itself is
    // refused, as distinct from memory running out below.
    pageTooLarge = !RasterBitmap::fits(w, h, pageRowPad, pageMode, withAlpha);
    try {
        // The bitmap of the page before is laid out anew for this page when
        // its blocks can hold it (the same size, or one close to it): no
        // new memory for the kernel to clear.
        if (!pageBitmapOwner || !pageBitmapOwner->reshape(w, h)) {
            // The old bitmap is freed before the new one is allocated, so that two pages' pixels
            // are never held at once. The plain pointer is cleared first, as the constructor may
            // throw.
            pageBitmap = nullptr;
            pageBitmapOwner.reset();
            pageBitmapOwner = std::make_unique<RasterBitmap>(w, h, pageRowPad, pageMode, withAlpha,
                                                             pageTopDown, true);
            pageBitmap = pageBitmapOwner.get();
        }
        // Needed after a successful reshape too, since the earlier rasterizer is already gone.
        newPageRasterizer();
    } catch (...) {
        // A page too large for one bitmap or its rasterizer, or for the
        // memory left: the device keeps a 1 x 1 bitmap and a rasterizer
        // over it, so that it stays usable for the next page.
        pageBitmap = nullptr;
        pageBitmapOwner.reset();
        pageBitmapOwner = std::make_unique<RasterBitmap>(
            1, 1, pageRowPad, pageMode, pageMode != PixelMode::Bilevel, pageTopDown);
        pageBitmap = pageBitmapOwner.get();
        newPageRasterizer();
        throw;
    }
    // A reshaped bitmap keeps its marker. If the page before was turned into a BMP, toBottomUpBmp
    // would take this page as converted too and return its rows without rearranging them.
    pageBitmap->convertedMarker = 0;
    rasterizer->setMatrix(state->matrix);
    const RasterColor black{};
    rasterizer->setStrokePattern(std::make_unique<SolidColorPattern>(black));
    rasterizer->setFillPattern(std::make_unique<SolidColorPattern>(black));
    rasterizer->setLineCap(0);
    rasterizer->setLineJoin(0);
    rasterizer->setLineDash(nullptr, 0, 0);
    rasterizer->setMiterLimit(10.0);
    rasterizer->setFlatness(1.0);
    rasterizer->setStrokeAdjust(currentEngineConfig()->getStrokeAdjust());
    // A reshaped bitmap still holds the pixels of the page before, so this clear is required and
    // not just a default.
    rasterizer->clear(emptyPageColor, 0);
    fontStale = true;
    textClipOutline.reset();
    textClipPending = false;
    textClipRefused = false;
}

// Makes the page's rasterizer and points the drawing at it. pageBitmapOwner must hold a bitmap and
// chooseScreen must have run. The limits, minimum line width and work budget belong to the
// rasterizer object, so they are set again on each new one.
void RasterDevice::newPageRasterizer() {
    pageRasterizerOwner =
        std::make_unique<Rasterizer>(pageBitmapOwner.get(), antialiasVectors, screenFor(pageMode));
    rasterizer = pageRasterizerOwner.get();
    rasterizer->setKeptBlockLimit(Rasterizer::kPageKeptBlockBytes, Rasterizer::kPageOutlineBlockBytes);
    rasterizer->setMinLineWidth(currentEngineConfig()->getMinLineWidth());
    rasterizer->workBudget = workBudget;
}

void RasterDevice::finishPage() {
    // Pages other than 1-bit have an alpha plane and are laid over the paper colour only now; a
    // 1-bit page has none.
    if (pageMode != PixelMode::Bilevel) rasterizer->compositeBackground(emptyPageColor);
    // The page's budget goes with its interpreter.
    rasterizer->workBudget = nullptr;
    // While a group or Type 3 glyph is open, rasterizer may be another one than the page's own, so
    // the budget pointer is cleared in both.
    if (pageRasterizerOwner) pageRasterizerOwner->workBudget = nullptr;
}

// ---- state ----

void RasterDevice::onStateSaved(GraphicsState*) { rasterizer->saveState(); }

void RasterDevice::onStateRestored(GraphicsState*) {
    rasterizer->restoreState();
    fontStale = true;
}

// Hands the rasterizer the line settings and both colours in one go. The matrix, blend mode,
// opacities and transfer functions are not among them; a caller that needs those must pass them on
// separately.
void RasterDevice::syncAllState(GraphicsState* state) {
    onLineDashChange(state);
    onLineJoinChange(state);
    onLineCapChange(state);
    onLineWidthChange(state);
    onFlatnessChange(state);
    onMiterLimitChange(state);
    onStrokeAdjustChange(state);
    onFillColorChange(state);
    onStrokeColorChange(state);
    fontStale = true;
}

// The six numbers of the change are ignored: the state already holds the complete matrix, which
// replaces the rasterizer's.
void RasterDevice::onMatrixChange(GraphicsState* state, double, double, double, double, double,
                                  double) {
    rasterizer->setMatrix(state->matrix);
}

// Passes on at most 20 entries, dropping the rest, and turns negative lengths into 0, so 3, -1
// becomes 3, 0. A missing array or a count below 1 is passed as null with count 0.
void RasterDevice::onLineDashChange(GraphicsState* state) {
    constexpr int kMaxDashEntries = 20;
    double dash[kMaxDashEntries];
    int count = state->lineDashCount;
    if (count > kMaxDashEntries) count = kMaxDashEntries;
    if (count < 0 || !state->lineDash) count = 0;
    for (int i = 0; i < count; ++i) dash[i] = state->lineDash[i] < 0 ? 0 : state->lineDash[i];
    rasterizer->setLineDash(count ? dash : nullptr, count, state->lineDashPhase);
}

// Changes of flatness are not followed: the value beginPage set stays for the page.
void RasterDevice::onFlatnessChange(GraphicsState*) {}

void RasterDevice::onLineJoinChange(GraphicsState* state) {
    rasterizer->setLineJoin(state->lineJoin);
}

void RasterDevice::onLineCapChange(GraphicsState* state) { rasterizer->setLineCap(state->lineCap); }

void RasterDevice::onMiterLimitChange(GraphicsState* state) {
    rasterizer->setMiterLimit(state->miterLimit);
}

void RasterDevice::onLineWidthChange(GraphicsState* state) {
    rasterizer->setLineWidth(state->lineWidth);
}

// Stroke adjustment comes from the engine configuration in beginPage, so the page's own changes
// have no effect.
void RasterDevice::onStrokeAdjustChange(GraphicsState*) {}

// Turns a 16.16 fixed-point component, where 0x10000 is 1.0, into a rounded byte: 0x8000 gives
// (32768 * 255 + 32768) >> 16 = 128. Clamping comes before the inversion, which would otherwise
// turn an excess value into a negative one.
uint8_t RasterDevice::colorByte(int32_t component) const {
    int64_t v = component;
    if (v < 0) v = 0;
    if (v > 0x10000) v = 0x10000;
    if (invertColors) v = 0x10000 - v;
    return static_cast<uint8_t>((v * 255 + 0x8000) >> 16);
}

std::unique_ptr<SolidColorPattern> RasterDevice::makeGrayPattern(int32_t gray) {
    RasterColor c{};
    c.c[0] = colorByte(gray);
    return std::make_unique<SolidColorPattern>(c);
}

std::unique_ptr<SolidColorPattern> RasterDevice::makeRgbPattern(int32_t red, int32_t green,
                                                                int32_t blue) {
    RasterColor c{};
    c.c[0] = colorByte(red);
    c.c[1] = colorByte(green);
    c.c[2] = colorByte(blue);
    return std::make_unique<SolidColorPattern>(c);
}

namespace {

// Converts to grey for the one-channel modes and to RGB for the rest, matching the byte layout of
// RasterColor. Without a colour space the default-constructed colour is used.
std::unique_ptr<SolidColorPattern> patternOf(RasterDevice* device, PixelMode mode,
                                             const ColorSpace* space, const ColorValue& color) {
    if (mode == PixelMode::Bilevel || mode == PixelMode::Gray8) {
        GrayColor g;
        if (space) space->getGray(color, &g);
        return device->makeGrayPattern(g.gray);
    }
    RgbColor rgb;
    if (space) space->getRgb(color, &rgb);
    return device->makeRgbPattern(rgb.r, rgb.g, rgb.b);
}

}  // namespace

void RasterDevice::onFillColorChange(GraphicsState* state) {
    // While paintingGlyphSlot holds, colour changes do not reach the rasterizer, whose pattern
    // stays as it was set.
    if (paintingGlyphSlot()) return;
    rasterizer->setFillPattern(
        patternOf(this, pageMode, state->fillColorSpace.get(), state->fillColor));
}

void RasterDevice::onStrokeColorChange(GraphicsState* state) {
    if (paintingGlyphSlot()) return;
    rasterizer->setStrokePattern(
        patternOf(this, pageMode, state->strokeColorSpace.get(), state->strokeColor));
}

void RasterDevice::onBlendModeChange(GraphicsState* state) {
    const int mode = static_cast<int>(state->blendMode);
    // Only 1 to 15 index the table. Mode 0 and anything out of range give null, which stands for
    // the Normal blend.
    rasterizer->setBlendFunction(mode > 0 && mode < 16 ? blendFunctionTable[mode] : nullptr);
}

void RasterDevice::onFillOpacityChange(GraphicsState* state) {
    rasterizer->setFillAlpha(state->fillOpacity);
}

void RasterDevice::onStrokeOpacityChange(GraphicsState* state) {
    rasterizer->setStrokeAlpha(state->strokeOpacity);
}

namespace {

// A transfer function usable for a byte table: one input and one output.
PdfFunction* singleChannel(GraphicsState* state, int i) {
    PdfFunction* f = state->transferFunctions[i].get();
    // fillTransferTable passes the address of a single double each way, so a function with more
    // inputs or outputs would read or write past it.
    return f && f->getInputCount() == 1 && f->getOutputCount() == 1 ? f : nullptr;
}

void fillTransferTable(PdfFunction* f, uint8_t* table) {
    for (int i = 0; i < 256; ++i) {
        const double x = i * (1.0 / 255);
        double y = 0;
        f->evaluate(&x, &y);
        // Rounds and clamps before the cast, because converting a double outside the byte range is
        // undefined. The negated test sends NaN to 0; a result of 0.5 gives 128.
        double v = y * 255 + 0.5;
        if (!(v >= 0)) v = 0;
        if (v > 255) v = 255;
        table[i] = static_cast<uint8_t>(v);
    }
}

}  // namespace

// Uses four separate tables only when all four functions are usable. Otherwise the first one, if
// usable, serves every channel, even when the second or third is usable too; without it the tables
// are the identity.
void RasterDevice::onTransferChange(GraphicsState* state) {
    uint8_t red[256], green[256], blue[256], gray[256];
    PdfFunction* f0 = singleChannel(state, 0);
    PdfFunction* f1 = singleChannel(state, 1);
    PdfFunction* f2 = singleChannel(state, 2);
    PdfFunction* f3 = singleChannel(state, 3);
    if (f0 && f1 && f2 && f3) {
        fillTransferTable(f0, red);
        fillTransferTable(f1, green);
        fillTransferTable(f2, blue);
        fillTransferTable(f3, gray);
    } else if (f0) {
        fillTransferTable(f0, red);
        for (int i = 0; i < 256; ++i) green[i] = blue[i] = gray[i] = red[i];
    } else {
        for (int i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = gray[i] = uint8_t(i);
    }
    rasterizer->setTransfer(red, green, blue, gray);
}

void RasterDevice::onFontChange(GraphicsState*) { fontStale = true; }

// ---- paths ----

RasterDevice::ConvertedPath RasterDevice::convertPath(GraphicsState*, GraphicsPath* path,
                                                     int dropPointCount) {
    // Takes the kept path if there is one, leaving keptPath empty, so a second conversion made
    // while the first is in use gets its own path. The deleter hands the path back to this device,
    // which must therefore outlive the result.
    ConvertedPath out(keptPath ? keptPath.release() : new RasterPath(), KeepConvertedPath{this});
    if (!path) return out;
    for (int i = 0; i < path->getSubpathCount(); ++i) {
        const GraphicsSubpath* sub = path->getSubpath(i);
        const int n = sub->getPointCount();
        // Fills and clips pass 1, since a single point encloses no area; strokes pass 0, so that
        // single points still reach the rasterizer. Empty subpaths are skipped either way, which
        // keeps getX(0) valid.
        if (n <= dropPointCount) continue;
        out->moveTo(sub->getX(0), sub->getY(0));
        int j = 1;
        while (j < n) {
            // A curve takes two control points and its end point. With 4 points and a control at
            // 1, points 1 to 3 make one curve and j ends at 4. A control too near the end for a
            // whole curve becomes a line, so no point past the last is read.
            if (sub->isControl(j) && j + 2 < n) {
                out->curveTo(sub->getX(j), sub->getY(j), sub->getX(j + 1), sub->getY(j + 1),
                             sub->getX(j + 2), sub->getY(j + 2));
                j += 3;
            } else {
                out->lineTo(sub->getX(j), sub->getY(j));
                ++j;
            }
        }
        if (sub->isClosed()) out->close(false);
    }
    return out;
}

void RasterDevice::KeepConvertedPath::operator()(RasterPath* path) const {
    // A deleter without a device simply frees the path.
    if (device) {
        device->keepPath(std::unique_ptr<RasterPath>(path));
    } else {
        delete path;
    }
}

void RasterDevice::keepPath(std::unique_ptr<RasterPath> path) {
    // One path a device, kept as the page rasterizer keeps its blocks.
    path->clear(Rasterizer::kPageKeptBlockBytes);
    // When two converted paths were in use together, the one returned last replaces and frees the
    // other.
    keptPath = std::move(path);
}

void RasterDevice::stroke(GraphicsState* state) {
    if (state->strokeColorSpace && state->strokeColorSpace->isNonMarking()) return;
    // The converted path is a temporary that lives to the end of this statement, so it is valid
    // throughout the stroke and goes back to the device right after.
    rasterizer->stroke(*convertPath(state, state->getPath(), 0));
}

void RasterDevice::paintPath(GraphicsState* state, bool evenOdd) {
    if (state->fillColorSpace && state->fillColorSpace->isNonMarking()) return;
    rasterizer->fill(*convertPath(state, state->getPath(), 1), evenOdd);
}

void RasterDevice::fill(GraphicsState* state) { paintPath(state, false); }
void RasterDevice::fillEvenOdd(GraphicsState* state) { paintPath(state, true); }

// Unlike painting, clipping does not look at the colour space: a path in a non-marking colour
// still narrows the clip.
void RasterDevice::clipPath(GraphicsState* state, bool evenOdd) {
    rasterizer->clipToPath(*convertPath(state, state->getPath(), 1), evenOdd);
}

void RasterDevice::clip(GraphicsState* state) { clipPath(state, false); }
void RasterDevice::clipEvenOdd(GraphicsState* state) { clipPath(state, true); }

void RasterDevice::clipToStrokeOutline(GraphicsState* state) {
    // The outline is a new path owned here, while the converted one returns to the device. Without
    // an outline the clip stays as it is. It is clipped with the non-zero rule, so that places
    // where the stroke overlaps itself are not cut out.
    std::unique_ptr<RasterPath> outline(
        rasterizer->buildStrokePath(*convertPath(state, state->getPath(), 0), state->lineWidth, true));
    if (!outline) return;
    rasterizer->clipToPath(*outline, false);
}

void RasterDevice::setShadingActive(int active) { rasterizer->setFillingShading(active); }
