// Rasterizer: draws paths, glyphs and whole bitmaps into one RasterBitmap
// under a stack of RasterState graphics states. Every pixel goes through the
// paint pipe: a PaintPipe record set up once per operation, whose run
// function paints one pixel and steps to the next. Besides the general run
// there are specialised runs for opaque and plain anti-aliased painting in
// each pixel mode, chosen when the pipe is set up.
//
// Fills are scan-converted by SpanScanner, with 4 x 4 anti-aliasing through a
// 1-bit supersampling buffer; strokes are hairlines or filled outlines built
// from the path (caps, joins, dashes, stroke adjustment).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Memory.h"
#include "raster/RasterTypes.h"

class HalftoneScreen;
class PageWorkBudget;
class RasterBitmap;
class RasterPath;
class RasterFont;
class RasterPattern;
class RasterState;
class Rasterizer;
struct ScanScratch;
struct GlyphBitmap;
struct ScreenParams;

// Rows of a one-bit mask, top row first, each asked for once: fills row with
// one byte per sample, 0 where the pixel is left alone and 1 where it is
// painted. Returns whether a row was delivered.
using MaskRowSource = bool (*)(void* data, uint8_t* row);
// Rows of an image, top row first, each asked for once: fills colorRow with
// one grey byte or three bytes red, green, blue per pixel and, when the
// operation has source alpha, alphaRow with one byte per pixel (0
// transparent .. 255 opaque; alphaRow is null otherwise).
using ImageRowSource = bool (*)(void* data, uint8_t* colorRow, uint8_t* alphaRow);

// Rows of 1-bit samples that a mask or one-component image source can also
// hand out packed (eight samples a byte, the first in the high bit), with the
// bytes each of the two sample values stands for: one grey byte or red,
// green and blue bytes for images, 0 or 1 for masks. Given one, the
// resampler reads the packed rows in place of the byte rows and, when it
// shrinks, sums a cell's samples by counting its set bits, so that a source
// far larger than its placement costs little per sample. read returns
// whether a row was delivered (the row owned by the source).
struct PackedRowSource {
    bool (*read)(void* data, const uint8_t** row);
    void* data;
    uint8_t levels[2][3];
};

// The part of a resampled mask or image that is actually made: columns x0 ..
// x0 + w - 1 and rows y0 .. y0 + h - 1 of the full scaled grid.
struct ResampleWindow {
    int x0, y0, w, h;
};

// Resampled rows as the painting functions read them: width x rows samples
// of `components` colour bytes each (grey, or red, green, blue), rows
// `stride` bytes apart, and one alpha byte per sample, rows `alphaStride`
// bytes apart, when alpha is not null.
struct ScaledRows {
    const uint8_t* color;
    int stride;
    const uint8_t* alpha;
    int alphaStride;
    int width, rows, components;
};

// An image resampled whole to its device size, kept by a caller that draws
// the same image more than once on a page (a soft mask under a form placed
// many times): drawImage paints from a kept grid of the scaled size and
// kind of placement that the draw needs, without reading the source, and
// when `make` is set and none fits makes one (reading the source once).
// Placements at fractional positions differ by a pixel in size, so a few
// grids are kept, the least recently used dropped first.
struct ScaledImageCopy {
    ScaledImageCopy();
    ~ScaledImageCopy();
    ScaledImageCopy(const ScaledImageCopy&) = delete;
    ScaledImageCopy& operator=(const ScaledImageCopy&) = delete;
    // Largest grid made, in bytes of samples; most grids kept.
    static constexpr int64_t kMaxBytes = int64_t(16) << 20;
    static constexpr int kMaxGrids = 4;
    struct Grid {
        int width = 0, height = 0;  // of the source
        bool transformed = false;   // laid out for the transformed scan
        std::unique_ptr<RasterBitmap> bitmap;
    };
    bool make = false;
    std::vector<Grid> grids;  // most recently used last
    // Bytes of the samples kept.
    int64_t bytes() const;
};

// How the general run forms the result colour.
enum class ResultColorRule {
    OpaqueGray = 0,
    OpaqueRgb = 1,
    AlphaGray = 2,
    AlphaRgb = 3,
    AlphaBlendGray = 4,
    AlphaBlendRgb = 5,
};

struct PaintPipe {
    int pipeX = 0, pipeY = 0;
    uint8_t inputAlpha = 255;
    int usesShape = 0;
    const RasterColor* sourceColor = nullptr;
    RasterColor sourceColorValue{};
    uint8_t* groupAlphaPtr = nullptr;
    uint8_t* softMaskPtr = nullptr;
    uint8_t* destColorPtr = nullptr;
    int destColorMask = 0;
    uint8_t* destAlphaPtr = nullptr;
    uint8_t shape = 0;
    int opaque = 0;
    ResultColorRule resultRule = ResultColorRule::OpaqueGray;
    int nonIsolatedGroup = 0;
    void (Rasterizer::*runFunction)(PaintPipe* pipe) = nullptr;
    // The shape runs' blend of full coverage over one backdrop alpha, one
    // table per colour byte (red, green, blue order; grey the first), made for the
    // source colour, alpha and backdrop alpha in overBackdropKey when a long
    // run first needs it.
    int64_t overBackdropKey = -1;
    uint8_t overBackdrop[3][256];
    // The key of the runs blended without tables since the key changed,
    // and their pixels: tables are made once they are enough.
    int64_t repeatedBackdropKey = -1;
    int64_t repeatedBackdropPixels = 0;
    // The pixels those runs blended a run at a time (through the tables or
    // with the run's constants), not one by one.
    int64_t runBlendedPixels = 0;
    // Pixels of full coverage blended one by one over a backdrop partly
    // opaque (in runs of one backdrop alpha too short to be blended a run
    // at a time), each divided by its own result alpha: what a fill pays
    // beyond the shape run's weight. Over an untouched or an opaque
    // backdrop a colour pixel takes no such division and is not counted
    // (a grey one divides over those too, as every grey shape pixel does,
    // and is counted only as a colour one is).
    int64_t singleBlendedPixels = 0;
};

class Rasterizer {
public:
    Rasterizer(RasterBitmap* bitmap, bool antialiasVectors, const ScreenParams* screenParams);
    Rasterizer(RasterBitmap* bitmap, bool antialiasVectors, const HalftoneScreen& screen);
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // --- state ---
    RasterState* currentMatrix() const { return state.get(); }
    RasterState* getState() const { return state.get(); }
    void setMatrix(const double* m);
    RasterPattern* getStrokePattern() const;
    RasterPattern* getFillPattern() const;
    HalftoneScreen* getScreen() const;
    int getStrokeAdjust() const;
    void setStrokePattern(std::unique_ptr<RasterPattern> pattern);
    void setFillPattern(std::unique_ptr<RasterPattern> pattern);
    void setBlendFunction(BlendFunction f);
    void setStrokeAlpha(double a);
    void setFillAlpha(double a);
    void setLineWidth(double w);
    void setLineCap(int cap);
    void setLineJoin(int join);
    void setMiterLimit(double limit);
    void setFlatness(double f);  // below 1.0 is stored as 1.0
    void setLineDash(const double* dash, int count, double phase);
    void setStrokeAdjust(int flag);
    int clipToPath(const RasterPath& path, bool evenOdd);
    void setSoftMask(RasterBitmap* mask);  // Gray8 or null; the state owns it
    void setNonIsolatedTarget(RasterBitmap* backdrop, int x, int y);
    void setTransfer(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                     const uint8_t* gray);
    void saveState();
    RasterResult restoreState();
    void setMinLineWidth(double w) { minLineWidth = w; }
    void setFillingShading(int flag) { fillingShading = flag; }

    // --- drawing ---
    void clear(const RasterColor& color, uint8_t alpha);
    RasterResult stroke(const RasterPath& path);
    RasterResult fill(RasterPath& path, bool evenOdd);
    // Draws the font's glyph for code with its origin at user point (x, y).
    RasterResult fillChar(double x, double y, int code, RasterFont* font);
    RasterResult fillGlyphBitmap(double x, double y, const GlyphBitmap& glyph);
    RasterResult fillGlyphAtPixel(int x0, int y0, const GlyphBitmap& glyph);

    // --- image masks and images ---
    // Paints a one-bit mask with the fill pattern through matrix (the unit
    // square to device space, the first row at v = 0). An upright, flipped
    // or quarter-turned placement covers the device pixels its area
    // overlaps (at least one); glyphMode rounds device coordinates to the
    // nearest pixel boundary instead.
    // packed, when given, delivers the same rows packed (see PackedRowSource).
    RasterResult fillImageMask(MaskRowSource source, void* data, int w, int h,
                               const double* matrix, bool glyphMode,
                               const PackedRowSource* packed = nullptr);
    // Paints a sampled image through matrix, covering pixels as a mask
    // outside glyph mode does. srcMode is Gray8 for grey and bilevel
    // targets, else the target's mode.
    // copy, when given, is painted from or made as ScaledImageCopy says.
    RasterResult drawImage(ImageRowSource source, void* data, PixelMode srcMode, bool srcAlpha,
                           int w, int h, const double* matrix,
                           const PackedRowSource* packed = nullptr,
                           ScaledImageCopy* copy = nullptr);
    // Axis-aligned placements are resampled and painted a band of rows at a
    // time: the band holds about this many bytes of scaled samples (at least
    // one row), so the memory a draw takes does not grow with the size it is
    // painted at. Tests lower it to put band boundaries where they want.
    static constexpr int kImageBandBytes = 256 * 1024;
    int imageBandBytes = kImageBandBytes;
    // The work budget of the page drawn into (borrowed; null: none): each
    // drawing operation tells it the device pixels it painted (those a fill
    // or stroke covers, a glyph's or image's clipped box, a composited or
    // cleared bitmap), so that painting the page over and over costs what
    // it takes. A pixel stored whole counts 1, and one for every
    // kSolidPixelsPerPixel inside an anti-aliased opaque fill (stored a run
    // at a time); one blended through a pipe of its own kind kPipePixelWeight
    // (a fill's edge pixel, covered in part, kEdgePixelWeight); one
    // through the general pipe (a blend mode, a soft mask, translucency
    // over a group's backdrop) kGeneralPipeWeight, kBlendPipeWeight under
    // a blend mode other than Normal that blends each component alone
    // (multiply, screen, colour dodge...: each component blended, some
    // with a division or a square root), or kNonSeparablePipeWeight under
    // a blend mode that mixes a colour's components (hue, saturation,
    // colour: each pixel's luminosity found and its colour brought back
    // into range, with divisions, and for hue and saturation its
    // saturation set first) into a colour bitmap, kLuminosityPipeWeight
    // under luminosity; a
    // pixel of a resampled image kImagePixelWeight upright (and its rows
    // and resampling besides, below), kTurnedImagePixelWeight turned (or
    // the general weight when it also
    // goes through that pipe and that is more), and a composited one
    // kCompositePixelWeight (or
    // the general weight). The pixels a fill steps over between its spans
    // (the hollow of a ring) count one for every kSteppedPixelsPerPixel, and
    // each span of a row apart from the one before it (beyond the first)
    // kFarSpanPixelWeight, paid before the row is painted. A
    // glyph bitmap's row counts at least kGlyphRowPixels pixels: each row
    // places the pipe and starts a run of its own, which a glyph a pixel
    // or two wide (a tall glyph squeezed by the text's horizontal scale)
    // takes far longer over than its pixels. A
    // hairline is charged the rows it steps through at kHairlineRowWeight
    // of a scanned row's work at every resolution, and on a bitmap larger
    // than a letter page at 150 dpi that times the root of how many times
    // larger, up to kMaxHairlineRowGrowth times: each row is a pixel or two
    // of memory of its own, and once the bitmap leaves the caches each
    // takes longer the larger it grows (three to four times as long on a
    // letter page at 600 dpi). Each of its pieces counts
    // kHairlineSegmentRows rows besides: made again as a segment, tested
    // against the clip and set up for its steps, and for a curve cut out
    // of it by halving, each half tested in device space (hairlines of
    // short curves, 1.5 to 3 rows a piece, took twice the time of their
    // rows alone against the fills calibration page).
    // Before a fill is scanned, the pieces of its path and its crossings
    // are charged, and before any paint, the crossings of the clips in
    // force that it consults (RasterClip::walkWork, RasterClip::
    // kClipStepsPerCrossing steps of it to a crossing): what the page
    // cannot afford is left out.
    PageWorkBudget* workBudget = nullptr;
    // The row crossings a fill holds at once (16 bytes each): a fill with
    // more is scanned a band of rows at a time. A band is made by writing
    // each segment's crossings into the rows it crosses, scattered over the
    // band: one of 1 MB stays in the processor's cache, as the clips' do,
    // where one of 16 MB took a miss at nearly every crossing (a page of
    // fills of long rows took 2.5 times as long). Tests lower it.
    static constexpr int kFillBandCrossings = 1 << 16;
    static constexpr double kHairlineRowWeight = 0.4;
    static constexpr int64_t kHairlineSegmentRows = 6;
    static constexpr double kMaxHairlineRowGrowth = 4;
    // What a row of memory costs on this bitmap against one of a letter
    // page at 150 dpi: the root of how many times larger it is, at least 1
    // and at most kMaxHairlineRowGrowth.
    double farRowGrowth() const;
    // A fill's painted rows on a bitmap larger than that are charged
    // kFarRowWeight of a scanned row each for every time a row costs more
    // (farRowGrowth less one), at every resolution: small fills scattered
    // over a large bitmap each take a row or two of memory out of the
    // caches for a few pixels (a million small fills over a page of 2,000
    // points at 300 dpi took five times what the fills page does).
    static constexpr double kFarRowWeight = 1;
    int fillBandCrossings = kFillBandCrossings;
    // The bytes of the working blocks kept from one fill or stroke to the
    // next (each at most keptBlockLimit(): a huge path's are freed after it).
    int64_t keptScratchBytes() const;
    // The most bytes each of those blocks may hold: kKeptBlockBytes, or
    // kPageKeptBlockBytes for the page's own rasterizer (one to a device),
    // whose strokes and fills of a large page (a glyph of thousands of
    // points stroked with a fine dash, tens of thousands of dash pieces
    // at each show) would otherwise give their blocks of megabytes back to
    // the system and take them again for every path. The blocks a stroke's
    // outline is built and flattened in (its points, hints, segments and
    // snapping rules) are kept up to outlineBytes each
    // (kPageOutlineBlockBytes for the page's rasterizer).
    void setKeptBlockLimit(int64_t bytes, int64_t outlineBytes);
    // Fills and strokes from here on take their working blocks from other's
    // kept ones, and keep theirs there, at its limit. A device gives each
    // rasterizer it makes for part of a page (a group, a pattern's cell, a
    // glyph, a mask) the page rasterizer's: made afresh for each cell or
    // group drawn, one would otherwise take every block of a large stroke
    // new from the system and give it back, at each stroke.
    void shareKeptBlocks(const Rasterizer& other);
    int64_t keptBlockLimit() const { return keptBlockBytes; }
    static constexpr int64_t kPageKeptBlockBytes = int64_t(8) << 20;
    // A fine dash along a glyph shown large makes outlines of up to a
    // million points (17 MB of points and flags, 10 MB of segments once
    // flattened), one at each show: taken new from the system for each,
    // every page of their memory is faulted in and zeroed again (such a
    // stroke took 56 ms to flatten and fill, 26 ms with its blocks kept,
    // and the kernel's share of its page fell from 0.8 s to 0.1 s). The
    // page's rasterizer keeps them for the next stroke up to this many
    // bytes each: the points of an outline of kMaxPathPieces (34 MiB),
    // a few such blocks at most.
    static constexpr int64_t kPageOutlineBlockBytes = int64_t(40) << 20;
    int64_t keptOutlineLimit() const { return keptOutlineBytes; }
    static constexpr int64_t kPipePixelWeight = 2;
    // A fill's edge pixel (covered in part) through a pipe of its own kind:
    // read, blended and written, where a wholly covered one of an opaque
    // colour is only written. A fill of fine stripes, or under a clip of
    // them, is edges throughout.
    static constexpr int64_t kEdgePixelWeight = 4;
    // A pixel of full coverage blended alone over a backdrop partly opaque
    // (PaintPipe::singleBlendedPixels): its blend divides where a run's
    // uses the run's constants. Fills at an opacity of a hundredth,
    // overlapping at random on a page whose alpha stays below full, meet a
    // backdrop alpha that changes from pixel to pixel: 100,000 squares of
    // 30 points took 2.4 to 2.55 times the fills page's time at the shape
    // run's weight alone.
    static constexpr int64_t kSingleBlendPixelWeight = 6;
    static constexpr int64_t kGeneralPipeWeight = 24;
    // Full-page fills at an opacity of 0.77 under the separable modes took
    // 1.3 (multiply, darken) to 1.8 (soft light) times as long as under
    // Normal at the same opacity, and small pictures stretched over the
    // page under colour dodge about twice the general weight.
    static constexpr int64_t kBlendPipeWeight = 40;
    // Full-page fills under luminosity, light and dark in turn over a
    // saturated backdrop (bench/budgetkinds.py's luminosity), took 1.4
    // times the fills calibration page's time at 56; the same fills under
    // saturation, colour and hue 1.7 to 1.9 times.
    static constexpr int64_t kLuminosityPipeWeight = 56;
    static constexpr int64_t kNonSeparablePipeWeight = 100;
    // A pixel of an upright image, from its scaled rows through the pipe
    // (inline images of 6 x 96 grey samples placed at sizes from 2 x 2 to
    // 1,000 x 1,000 pixels took about 8 pixels' weight for each pixel
    // painted against the fills calibration page, besides what the rows of
    // the placement and the pixels worked out by resampling took: below).
    static constexpr int64_t kImagePixelWeight = 8;
    // An upright image resampled as it is drawn (not painted from a kept
    // copy) works out each pixel of a scaled row from the sums of its box,
    // each component weighed, rounded and clamped: every row of the window
    // when the image shrinks, one for each source row the window covers
    // when it stretches (the rows between repeat the row before). Each such
    // pixel costs kResampledPixelWeight more, and each device row of the
    // placement kImageRowPixels pixels more: its scaled row made or
    // repeated, the pipe placed at its start, its row of the bitmap reached
    // (the same images took about 7 pixels' weight a pixel worked out and
    // a unit a row). Both are paid with the pixels, before the first row
    // is read: a placement of many rows and few columns, or many small
    // placements of a tall image, costs what its rows and resampling take.
    static constexpr int64_t kResampledPixelWeight = 7;
    static constexpr int64_t kImageRowPixels = 128;
    // A pixel of an image mask: an upright one's goes straight through the
    // pipe (kUprightMaskPixelWeight, or the pipe's weight when that is more); a
    // turned or skewed one's finds its cell of the scaled mask under it and
    // reads it across the mask's rows (kTurnedMaskPixelWeight). A pixel of
    // a mask or an image painted through the anti-aliased clip, a pixel at
    // a time with its coverage read from the clip's sample rows, costs
    // kClippedPixelWeight more (small pictures drawn over and over under a
    // clip of a zigzag took about twice their upright weight).
    static constexpr int64_t kUprightMaskPixelWeight = 5;
    static constexpr int64_t kTurnedMaskPixelWeight = 16;
    static constexpr int64_t kClippedPixelWeight = 6;
    // A pixel of a turned or skewed image finds its cell of the scaled
    // image under it and reads the cell's colour, as a turned mask's pixel
    // does, where an upright image's pixel goes through the pipe from rows
    // in order. kTurnedImagePixelWeight, or the general
    // pipe's weight when that is more.
    static constexpr int64_t kTurnedImagePixelWeight = 16;
    static constexpr int64_t kSteppedPixelsPerPixel = 2;
    // A span of a fill's pixel row apart from the one before it (beyond
    // the first; SpanScanner::renderAALine counts them, in the sample row
    // of the four that holds the most, and RasterClip::clipAALine the
    // ranges the clips keep of the row, the more of the two counting),
    // painted outside a tile: its pixels
    // are reached in the bitmap at columns of their own, more than
    // SpanScanner::kNearSpanSamples from the last ones, where the
    // processor has not read ahead (the row's charge pays for one; spans
    // close together are read in one stretch). Paid for,
    // kFarSpanPixelWeight pixels each, before the row is painted. An
    // outline of thousands of thin dashes scattered over the page holds
    // dozens of such spans in each row, a pixel or two wide, most of them
    // blended over what the dashes before left (closed curves reaching past
    // the page stroked 0.21 points wide under a dash, bench/budgetkinds.py's
    // thindashes and bigthindashes, took 80 to 170 ns a span, more on a
    // larger bitmap, against about 83 ns a unit for the fills calibration
    // page; with this weight and their sort, below, such pages spend their
    // budget in 1.1 to 1.4 times the fills page's time).
    static constexpr int64_t kFarSpanPixelWeight = 256;
    static constexpr int64_t kSolidPixelsPerPixel = 2;
    static constexpr int64_t kGlyphRowPixels = 8;
    // A pixel of a finished bitmap composited (a group), read and painted
    // one at a time; a caller whose bitmaps cost otherwise (a pattern's
    // cell, put through a pipe of its own kind) passes its own weight.
    static constexpr int64_t kCompositePixelWeight = 12;

    // Box-filter resampling of a w x h mask (coverage 0..255) or image to
    // scaledWidth x scaledHeight. Only the window's part is stored (the whole
    // grid when window is null); the source is read up to the last row the
    // window needs. Each source row buffer is cleared before it is asked
    // for, so a source that stops early leaves blank rows. The caller
    // deletes the result. The transformed placements paint from such a
    // copy, as they read its cells in no fixed order. A source that stops
    // because the page cannot pay for its next row (workBudget's work then
    // given up) gives no result (null): nothing of it is painted. The
    // placements resampled a band at a time paint the rows made before it
    // stopped and none after.
    RasterBitmap* resampleMask(MaskRowSource source, void* data, int w, int h, int scaledWidth,
                               int scaledHeight, const ResampleWindow* window = nullptr,
                               const PackedRowSource* packed = nullptr);
    RasterBitmap* resampleImage(ImageRowSource source, void* data, PixelMode srcMode,
                                int components, bool srcAlpha, int w, int h, int scaledWidth,
                                int scaledHeight, const ResampleWindow* window = nullptr,
                                const PackedRowSource* packed = nullptr);
    // Paints mask rows with their top left at device pixel (x0, y0) through
    // a pipe set up for the whole mask; aaPath sends every pixel through the
    // anti-aliased clip.
    void paintMaskRows(const ScaledRows& mask, PaintPipe* pipe, int x0, int y0,
                       ClipResult clipResult, bool aaPath);
    // Paints image rows with their top left at device pixel (xDest, yDest):
    // pixels inside the clip's inner rectangle directly, the rest through
    // paintImageRowsClipped.
    void paintImageRows(const ScaledRows& image, bool srcAlpha, int xDest, int yDest,
                        ClipResult clipResult);
    void paintImageRowsClipped(const ScaledRows& image, bool srcAlpha, int xSrc, int ySrc,
                               int xDest, int yDest, int w, int h);
    // Paints one pixel with its coverage limited by the anti-aliased clip.
    void paintAAPixel(PaintPipe* pipe, int x, int y);
    // The clip's testPoint for pixels x0..x1 of row y (within the bitmap),
    // one byte each (1 inside), in a buffer kept for it: one walk of the
    // clips' row rather than one for every pixel.
    const uint8_t* clipRow(int x0, int x1, int y);

    // --- compositing and stroke geometry ---
    // Each pixel composited is charged pixelWeight, or the pipe's weight
    // when that is more.
    RasterResult compositeBitmap(const RasterBitmap* src, int xSrc, int ySrc, int xDest,
                                 int yDest, int w, int h, bool noClip, bool nonIsolated,
                                 int64_t pixelWeight = kCompositePixelWeight);
    // What each pixel compositeBitmap paints costs under the current state,
    // for a bitmap with an alpha plane (shape) or not: a caller pays for a
    // bitmap before making it.
    int64_t compositePixelWeight(bool shape, bool nonIsolated, int64_t pixelWeight = kCompositePixelWeight);
    void compositeBackground(const RasterColor& color);
    RasterResult blitTransparent(const RasterBitmap* src, int xSrc, int ySrc, int xDest,
                                 int yDest, int w, int h);
    // A new path whose non-zero fill is the stroke of `path` at `width` (user
    // units). With prepare the path is first flattened and dashed as stroke
    // does.
    RasterPath* buildStrokePath(const RasterPath& path, double width, bool prepare);

    // --- paint pipe ---
    void initPipe(PaintPipe* pipe, int x, int y, const RasterPattern* pattern,
                  const RasterColor* color, uint8_t inputAlpha, bool usesShape,
                  bool nonIsolatedGroup);
    // The pipe compositeBitmap paints a bitmap's pixels through.
    void initCompositePipe(PaintPipe* pipe, int x, int y, const RasterColor* color, bool shape,
                           bool nonIsolated);
    void pipeSetXY(PaintPipe* pipe, int x, int y);
    void pipeIncX(PaintPipe* pipe);
    void drawSpan(PaintPipe* pipe, int x0, int x1, int y, bool noClip);
    void runPipe(PaintPipe* pipe);
    void runPipeOpaqueBilevel(PaintPipe* pipe);
    void runPipeOpaqueGray8(PaintPipe* pipe);
    void runPipeOpaqueRgb24(PaintPipe* pipe);
    void runPipeOpaqueBgr24(PaintPipe* pipe);
    void runPipeShapeBilevel(PaintPipe* pipe);
    void runPipeShapeGray8(PaintPipe* pipe);
    void runPipeShapeRgb24(PaintPipe* pipe);
    void runPipeShapeBgr24(PaintPipe* pipe);
    // Paints n pixels from the pipe's pixel on, each with its shape byte
    // (coverage) from shapes, through the pipe's run; pixels of shape 0 are
    // left alone. The pipe is left after the n pixels.
    void paintShapeRow(PaintPipe* pipe, const uint8_t* shapes, int n);
    // Composites n pixels of a bitmap of the destination's mode from the
    // pipe's pixel on, each with its own colour (colors, in the bitmap's
    // byte order) and shape, through the pipe's shape run; pixels of shape 0,
    // and those a clip row in leaves out (when given), are left alone. Only
    // for the 8- and 24-bit shape runs: false, nothing painted, otherwise.
    // The pipe is left after the n pixels.
    bool compositeShapeRow(PaintPipe* pipe, const uint8_t* colors, const uint8_t* shapes,
                           const uint8_t* in, int n);

    // Shape byte for n of 16 samples inside.
    static const uint8_t coverageGamma[17];

    // Longest run of dash pieces a stroke may produce; a pattern that would
    // give more is drawn as a solid stroke.
    static constexpr int64_t kMaxDashPieces = 1000000;

    // Exposed for tests of the stroke stages.
    // Stops once the lines pass maxPoints points, and says so in *cut.
    RasterPath* curvesToLines(const RasterPath& path, const double* matrix, double flatness,
                              int64_t maxPoints = INT32_MAX, bool* cut = nullptr);
    RasterPath* applyDashPattern(const RasterPath& path);

private:
    void init(bool antialias);
    void spendPixels(int64_t pixels, int64_t weight = 1);
    // Pixels about to be painted at a weight, charged first: false (the
    // page's work given up) when the page cannot afford them, and the
    // paint is then left out.
    bool affordPixels(int64_t pixels, int64_t weight);
    // The weight of a pixel painted through the pipe.
    int64_t pipeWeight(const PaintPipe& pipe) const {
        return pipe.runFunction == &Rasterizer::runPipe ? generalPipeWeight() : kPipePixelWeight;
    }
    // The weight of a pixel through the general pipe under the current
    // blend mode.
    int64_t generalPipeWeight() const;
    // Charges consulting the clips in force for pixel rows y0..y1 (nothing
    // when only the rectangle clips); false when the page cannot afford it
    // (the paint is left out). Every paint under the clips calls it first:
    // the clips then make no rows past y1 for it.
    bool affordClipRows(int y0, int y1);
    // The weight of a pixel of an image painted under the current state,
    // upright or turned; every image placement pays it before it reads.
    int64_t imagePixelWeight(bool turned, bool throughClip) const;
    // The weight of a pixel of an image mask painted through pipe, turned
    // or upright, through the anti-aliased clip or not.
    int64_t maskPixelWeight(const PaintPipe& pipe, bool turned, bool throughClip) const;
    struct StrokeWindow;
    // Midpoint subdivision of one cubic into lines within the flatness; a
    // piece whose control points all lie beyond one side of the window
    // (when one is given) is its chord.
    void subdivideCurve(const double* q, const double* matrix, double f2, RasterPath* out,
                        const StrokeWindow* window = nullptr);
    // curvesToLines, with the curves flattened only within the window (when
    // one is given): beyond it, where a stroke paints nothing, each piece is
    // its chord.
    RasterPath* flattenLine(const RasterPath& path, const double* matrix, double flatness,
                            int64_t maxPoints, bool* cut, const StrokeWindow* window);
    void strokeHairline(const RasterPath& path);
    double matrixScale() const;
    // The device box, widened by how far a stroke paints from its centre
    // line, outside which a segment of the line paints nothing.
    struct StrokeWindow {
        double matrix[6];
        double x0, y0, x1, y1;
        // Whether the line from (ux0, uy0) to (ux1, uy1), in user space,
        // lies wholly within the window (or is not a number); when not, the
        // part of it within the window is the one from t0 to t1 (none when
        // t0 > t1).
        bool span(double ux0, double uy0, double ux1, double uy1, double* t0, double* t1) const;
        // Whether the device box from (bx0, by0) to (bx1, by1) lies wholly
        // beyond one side of the window, where a stroke within it paints
        // nothing.
        bool beyond(double bx0, double by0, double bx1, double by1) const {
            return bx1 < x0 || bx0 > x1 || by1 < y0 || by0 > y1;
        }
    };
    // The window of a stroke of that width (user units) under the clip in
    // force.
    StrokeWindow strokeWindow(double width) const;
    // The path's curves as lines, dashed, when the page can afford them;
    // null (the page's work given up) when not. The result is the path
    // itself when it needs no change, else a path put in *made. A window
    // leaves out the dash pieces outside it.
    const RasterPath* prepareStrokeLine(const RasterPath& path, std::unique_ptr<RasterPath>* made,
                                        const StrokeWindow* window);
    // The dash pattern's pieces of line, those of the parts of segments
    // outside the window (when given) left out, with at most about
    // maxPoints points:
    // a line that would make more stops there, *cut set.
    RasterPath* dashLine(const RasterPath& line, const StrokeWindow* window, int64_t maxPoints,
                         bool* cut);
    // Whether the page can afford the outline of line at a device width
    // (see strokeCost): its points are then paid for, before it is built;
    // when not, its work is given up.
    bool payForOutline(const RasterPath& line, double deviceWidth);
    // Fills the outline of line at width; made (the line when the stroke
    // made it, else null) is freed once the outline is built.
    void strokeOutline(const RasterPath& line, std::unique_ptr<RasterPath> made, double width);
    // Adds the outline of line (see buildStrokePath) at width to out.
    void appendStrokeOutline(const RasterPath& line, double width, RasterPath* out);
    // freePieces: the pieces of the flattened path its operators paid for
    // (PageWorkBudget::kFreePieces for a fill; none for a stroke's outline,
    // whose operators paid for its line's).
    // usesUpPath: the path is not needed afterwards, and its points are
    // reused for the fill's own working copy (a stroke's outline, which may
    // hold millions of them).
    RasterResult fillPathWith(RasterPath& path, bool evenOdd, const RasterPattern* pattern,
                              double alpha, int64_t freePieces, bool usesUpPath = false);
    bool pathOutsideClip(const RasterPath& path) const;
    // The device box of the path's points (its curves lie within their
    // control points), its coordinates clamped as devices take them; false
    // for an empty path.
    bool deviceBox(const RasterPath& path, double* x0, double* y0, double* x1, double* y1) const;
    void pipeAdvance(PaintPipe* pipe);
    void halftoneWrite(PaintPipe* pipe, int gray);
    // Whether a pixel of full coverage (shape 255) run through the pipe
    // gives the source colour itself, opaque, whatever the backdrop; then
    // pipeFillSolid may store such pixels directly.
    bool pipeFullCoverageIsSolid(const PaintPipe* pipe) const;
    // Whether a pixel of no coverage (shape 0) run through the pipe may be
    // passed over instead, as the fills of the shape runs pass over theirs.
    static bool pipeSkipsBlankShapes(const PaintPipe* pipe);
    void pipeFillSolid(PaintPipe* pipe, int count);
    void paintSpanClipped(PaintPipe* pipe, int x0, int x1, int y, ClipResult r);
    // Fills narrower than this many pixels have their rows fetched
    // kPrefetchRowsAhead rows ahead of the painting, all at once when they
    // have at most kPrefetchAllRows.
    static constexpr int kPrefetchRowPixels = 256;
    static constexpr int kPrefetchRowsAhead = 4;
    static constexpr int kPrefetchAllRows = 16;
    RasterResult drawTransformedMask(MaskRowSource source, void* data, int w, int h,
                                     const double* matrix, bool glyphMode,
                                     const PackedRowSource* packed);
    RasterResult drawTransformedImage(ImageRowSource source, void* data, PixelMode srcMode,
                                      int components, bool srcAlpha, int w, int h,
                                      const double* matrix, const PackedRowSource* packed,
                                      ScaledImageCopy* copy);

    RasterBitmap* bitmap;
    std::unique_ptr<RasterState> state;  // holds the states saved below it
    std::unique_ptr<RasterBitmap> aaBuffer;
    RasterBitmap* groupAlphaBitmap = nullptr;
    int groupAlphaX = 0, groupAlphaY = 0;
    double minLineWidth = 0.0;
    bool antialiasVectors;
    int fillingShading = 0;
    MemArray<uint8_t> clipRowMask;
    // One row's coverage, for fills painted a row at a time.
    MemArray<uint8_t> rowShapes;
    int rowShapeCapacity = 0;
    int clipRowCapacity = 0;
    // The working blocks of fills, kept from one fill to the next (shared
    // with the rasterizers made for parts of the same page).
    std::shared_ptr<ScanScratch> scanScratch;
    int64_t keptBlockBytes;
    int64_t keptOutlineBytes;
    // The outline of the stroke being drawn, kept for the next.
    std::unique_ptr<RasterPath> strokeOutlinePath;
    // A stroke's dashed line once its outline is built, kept for the next
    // line to be dashed.
    std::unique_ptr<RasterPath> keptLinePath;
    std::unique_ptr<RasterPath> takeLinePath();
    void keepLinePath(std::unique_ptr<RasterPath> path);

public:
    int aaBufferRow = -1;  // the pixel row whose clip samples aaBuffer holds
};
