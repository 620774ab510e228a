// RasterDevice: the output device through which the content interpreter
// paints a page into a page bitmap. It forwards state changes, paths and
// clips to one Rasterizer per page, draws glyphs of non-Type-3 fonts through
// the font engine (FontEngine) and Type 3 glyphs through small per-font
// glyph caches. The page bitmap lives across pages of the same pixel size.
//
// Images and masks reach the rasterizer row by row through the row sources
// below; transparency groups are drawn into bitmaps of their own (a stack of
// GroupStackEntry records) and then composited or turned into soft masks;
// tiling patterns render one cell and composite it per tile.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/color/ConvertedImageCache.h"
#include "content/device/OutputDevice.h"
#include "raster/PixelMode.h"
#include "raster/RasterTypes.h"
#include "raster/paint/Rasterizer.h"
#include "raster/state/HalftoneScreen.h"

class ColorSpace;
class CrossRefTable;
struct ImageSourceData;
class ImageColorMap;
class ImageSampleReader;
class FontEngine;
class RasterBitmap;
class PdfFont;
class RasterFont;
class RasterFontFile;
struct ProgramGlyphs;
class RasterPath;
class Rasterizer;
class TilingFill;
class SolidColorPattern;
class GraphicsPath;
class Type3GlyphCache;
struct Type3CacheTag;

// One transparency group in progress (the device's groupStack, newest
// first). While its content is drawn, its bitmap and rasterizer are the
// device's drawing target; afterwards the bitmap waits for paintGroup or
// applySoftMask.
struct GroupStackEntry {
    GroupStackEntry();
    ~GroupStackEntry();
    int tx = 0, ty = 0;                   // device position of the group bitmap
    std::unique_ptr<RasterBitmap> bitmap;  // the group's own bitmap
    std::unique_ptr<Rasterizer> rasterizer;  // its rasterizer, while drawn into
    ColorSpace* blendingSpace = nullptr;  // borrowed
    bool isolated = false;
    // The target drawn before the group began (owned further out), while
    // the group's content is drawn.
    RasterBitmap* savedBitmap = nullptr;
    Rasterizer* savedRasterizer = nullptr;
    // A transparency group beyond the group memory bound has no bitmap: its
    // content is drawn straight into its parent.
    bool flat = false;
    std::unique_ptr<GroupStackEntry> next;
};

// One Type 3 glyph in progress (the device's type3GlyphStack, newest
// first). A glyph drawn into its cache slot has a bitmap and rasterizer of
// its own, the drawing target until the glyph ends.
struct Type3GlyphStackEntry {
    Type3GlyphStackEntry();
    ~Type3GlyphStackEntry();
    int code = 0;
    Type3GlyphCache* cache = nullptr;  // null: the glyph is not cached
    Type3CacheTag* cacheTag = nullptr;
    uint8_t* cacheData = nullptr;
    std::unique_ptr<RasterBitmap> bitmap;
    std::unique_ptr<Rasterizer> rasterizer;
    RasterBitmap* savedBitmap = nullptr;   // the target before (owned further out)
    Rasterizer* savedRasterizer = nullptr;
    // The pixel mode of the page: a group inside the glyph leaves the mode of
    // the glyph bitmap behind, and the page's colours must not take it.
    PixelMode savedMode = PixelMode::Rgb24;
    double savedX = 0, savedY = 0;
    std::unique_ptr<Type3GlyphStackEntry> next;
};

class RasterDevice : public OutputDevice {
public:
    // Widest or tallest page, in points, that gets a bitmap of its full size.
    static constexpr double kMaxPagePoints = 14400;
    // Most Type 3 glyph caches kept at once.
    static constexpr int kMaxType3Caches = 8;

    // paperColor: 3 bytes red, green, blue (grey modes use the first).
    RasterDevice(PixelMode colorMode, int rowPad, bool reverseVideo, const uint8_t* paperColor,
                 bool topDown, bool allowAntialias);
    ~RasterDevice() override;

    // Once per document, before its first page: keeps the cross-reference
    // table (borrowed), makes a new font engine and drops the Type 3 caches.
    void beginDocument(CrossRefTable* xref);

    // The current page bitmap.
    RasterBitmap* getBitmap() const { return pageBitmap; }
    Rasterizer* getRasterizer() const { return rasterizer; }
    const ScreenParams& getScreenParams() const { return halftoneParams; }
    bool isPageClamped() const { return pageClamped; }
    // True when the last beginPage refused the page because its bitmap
    // would not fit one allocation (RasterBitmap::fits); the page then
    // failed with MemoryException.
    bool isPageTooLarge() const { return pageTooLarge; }
    int getType3CacheCount() const { return type3CacheCount; }
    Type3GlyphCache* getType3Cache(int i) const { return type3Caches[i].get(); }

    // Chooses the halftone parameters for a resolution.
    void chooseScreen(double resolutionX, double resolutionY);
    // Cuts a page wider or taller than kMaxPagePoints to that size.
    void clampPageSize(double resolutionX, double resolutionY, int* width, int* height);
    // Hands a converted path back to its device (keepPath) when it is done
    // with, however its user's scope ends.
    struct KeepConvertedPath {
        RasterDevice* device = nullptr;
        void operator()(RasterPath* path) const;
    };
    using ConvertedPath = std::unique_ptr<RasterPath, KeepConvertedPath>;
    // The state's path as a RasterPath (the one kept by keepPath, when there
    // is one); subpaths of at most dropPointCount points are left out. Every
    // user (fills, strokes, clips) hands it back when done, so that a page
    // of many paths, each of thousands of points, converts them into the
    // same blocks instead of taking them from the system and giving them
    // back for each.
    ConvertedPath convertPath(GraphicsState* state, GraphicsPath* path, int dropPointCount);
    // Keeps a path done with for the next convertPath, emptied (its blocks
    // freed when large).
    void keepPath(std::unique_ptr<RasterPath> path);
    std::unique_ptr<SolidColorPattern> makeGrayPattern(int32_t gray);
    std::unique_ptr<SolidColorPattern> makeRgbPattern(int32_t red, int32_t green, int32_t blue);

    // Makes currentFont fit the state's font.
    void selectFont(GraphicsState* state);
    // Paints one Type 3 cache slot at the glyph origin.
    void drawCachedType3Glyph(GraphicsState* state, Type3GlyphCache* cache, Type3CacheTag* tag,
                              uint8_t* slotData);

    // ---- OutputDevice ----
    bool isUpsideDown() override { return pageTopDown; }
    bool drawsGlyphsSingly() override { return true; }
    bool fillsTilingPatterns() override { return true; }
    bool fillsShadings() override { return false; }
    bool drawsForms() override { return false; }
    bool runsType3Glyphs() override { return true; }
    bool wantsNonTextContent() override { return true; }
    bool wantsGlyphCount() override { return false; }

    void beginPage(int pageNumber, GraphicsState* state) override;
    void finishPage() override;

    void onStateSaved(GraphicsState* state) override;
    void onStateRestored(GraphicsState* state) override;
    void syncAllState(GraphicsState* state) override;
    void onMatrixChange(GraphicsState* state, double m11, double m12, double m21, double m22,
                        double m31, double m32) override;
    void onLineDashChange(GraphicsState* state) override;
    void onFlatnessChange(GraphicsState* state) override;
    void onLineJoinChange(GraphicsState* state) override;
    void onLineCapChange(GraphicsState* state) override;
    void onMiterLimitChange(GraphicsState* state) override;
    void onLineWidthChange(GraphicsState* state) override;
    void onStrokeAdjustChange(GraphicsState* state) override;
    void onFillColorChange(GraphicsState* state) override;
    void onStrokeColorChange(GraphicsState* state) override;
    void onBlendModeChange(GraphicsState* state) override;
    void onFillOpacityChange(GraphicsState* state) override;
    void onStrokeOpacityChange(GraphicsState* state) override;
    void onTransferChange(GraphicsState* state) override;
    void onFontChange(GraphicsState* state) override;

    void stroke(GraphicsState* state) override;
    void fill(GraphicsState* state) override;
    void fillEvenOdd(GraphicsState* state) override;
    void clip(GraphicsState* state) override;
    void clipEvenOdd(GraphicsState* state) override;
    void clipToStrokeOutline(GraphicsState* state) override;
    void setShadingActive(int active) override;

    void drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX,
                   double originY, int code, int codeBytes, const int* unicode,
                   int unicodeCount) override;
    void onTextObjectEnd(GraphicsState* state) override;
    bool beginType3Glyph(GraphicsState* state, double x, double y, double dx, double dy, int code,
                         const int* unicode, int unicodeCount) override;
    void endType3Glyph(GraphicsState* state) override;
    void setType3GlyphWidth(GraphicsState* state, double wx, double wy) override;
    void setType3GlyphBox(GraphicsState* state, double wx, double wy, double llx, double lly,
                          double urx, double ury) override;

    void fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                           PdfObject* content, int paintType, PdfDict* resources,
                           const double* patternMatrix, const double* patternBox, int x0, int y0,
                           int x1, int y1, double xStep, double yStep) override;
    void drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                         int height, bool invert, bool isInline) override;
    void setSoftMaskFromStencil(GraphicsState* state, PdfObject* reference, Stream* stream,
                                int width, int height, bool invert, bool isInline) override;
    void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                          int height, ImageColorMap* colorMap, const int* colorKeyRanges,
                          bool isInline) override;
    void drawImageWithStencil(GraphicsState* state, PdfObject* reference, Stream* stream,
                              int width, int height, ImageColorMap* colorMap, Stream* maskStream,
                              int maskWidth, int maskHeight, bool maskInvert) override;
    void drawImageWithSoftMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                               int width, int height, ImageColorMap* colorMap,
                               Stream* maskStream, int maskWidth, int maskHeight,
                               ImageColorMap* maskColorMap) override;
    void beginGroup(GraphicsState* state, const double* box, ColorSpace* blendingSpace,
                    bool isolated, bool knockout, bool forSoftMask) override;
    void endGroup(GraphicsState* state) override;
    void paintGroup(GraphicsState* state, const double* box) override;
    void applySoftMask(GraphicsState* state, const double* box, bool alpha, PdfFunction* transfer,
                       const ColorValue& backdrop) override;
    void dropSoftMask(GraphicsState* state) override;

    // Most pixels a stencil mask scaled to its image's grid may have; larger
    // declared images get a proportionally coarser grid.
    static constexpr int64_t kMaxMaskGridPixels = int64_t(1) << 24;
    // Tiling-pattern fills are bounded by the pixels they draw, not by a
    // tile count: one fill draws at most kMaxTilingOverdraw times the pixels
    // of its clip box (patterns whose tiles overlap that often, a step tiny
    // against the cell, are left incomplete), and stops where the page's
    // work is spent, each tile paid for before it is drawn.
    static constexpr int64_t kMaxTilingOverdraw = 64;
    // Cells of more device pixels than this are run once per tile instead of
    // being rendered once and composited (as are cells of which at most one
    // tile reaches the fill's clip box, whatever their size).
    static constexpr int64_t kMaxTileCellPixels = 1000000;
    // What a pixel of a cell's bitmap costs the page beyond what its
    // content paints (each a plain pixel's weight): the bitmap made and
    // cleared and searched for its paint (kCellPixelWeight), and, for a cell
    // folded into one tile, each pixel read from the cell and each of the
    // tile made (kFoldPixelWeight).
    static constexpr int64_t kCellPixelWeight = 2;
    static constexpr int64_t kFoldPixelWeight = 6;
    // A mask bitmap of the page's size (an image's soft mask, or a stencil
    // filled with a pattern) is made anew for each draw: one of
    // kMemMappedBlockBytes or more is taken new from the system each time
    // and faulted in page by page as it is cleared. Its pixels pay this
    // weight before it is made (images with soft masks drawn turned on a
    // letter page at 600 dpi, 34 MB of mask each, took five times the
    // fills calibration page at that resolution for a page's work, most
    // of it faulting the masks in and clearing them).
    static constexpr int64_t kFreshMaskPixelWeight = 4;
    // A cell's bitmap composited at a tile: each of its pixels read and put
    // through a pipe of its own kind (or the general pipe's weight, when the
    // fill goes through that), kTileCompositePixels more for each tile (the
    // pipe set up) and kTileRowPixels for each of its rows (the pipe placed
    // and the clip read for the row), which a small cell composited
    // thousands of times pays for more than for its pixels.
    static constexpr int64_t kTilePixelWeight = 5;
    static constexpr int64_t kTileCompositePixels = 48;
    static constexpr int64_t kTileRowPixels = 48;
    // A row or tile of the lattice tried (its range of tiles worked out,
    // its box tested against the clip; for a lattice snapped to whole
    // pixels, the pixels where the tile starts and ends and the rendering
    // of its size looked up), drawn or not, in pixels. Fills of a lattice
    // of 0.6- and 1.5-point cells whose paint lies outside their box (every
    // tile tried, none drawn) took about 21 pixels a tile against the
    // fills calibration page.
    static constexpr int64_t kTileTryPixels = 22;
    // A lattice whose tiles lie within less than kAveragedPeriod device
    // pixels of each other along both axes is painted as its average: one
    // rendering of the cell at kAveragedCellSide pixels a side and one fill
    // of the area.
    static constexpr double kAveragedPeriod = 1;
    static constexpr int kAveragedCellSide = 64;
    // How many times this page rendered the cell of a pattern finer than
    // its pixels to take its average (each average is kept for the page).
    int64_t latticeAverageRenders() const { return latticeRenders; }
    // What a pixel of a soft mask made from a group costs (each a plain
    // pixel's weight): its group's luminosity or alpha read and the mask's
    // value stored.
    static constexpr int64_t kSoftMaskPixelWeight = 6;
    // The bitmaps of the groups open at once hold at most this many bytes,
    // or kGroupPageMultiple times the page bitmap's when that is more, but
    // no more than leaves the page and its groups within
    // kMaxGroupsAndPageBytes together (a page of 2,000 points at 600 dpi
    // takes a gigabyte by itself). A transparency group that would pass it
    // is drawn flat into its parent (without its own opacity and blend), the
    // group of a soft mask into a bitmap of one pixel, so that a page
    // nesting groups hundreds deep, or a large page at a high resolution,
    // stays within memory.
    static constexpr int64_t kMinGroupStackBytes = int64_t(256) << 20;
    // A group's bitmap laid out in memory the device takes anew from the
    // system (rather than in the spare bitmap of a group drawn before) costs
    // kNewGroupPixelWeight more for each pixel (each a plain pixel's
    // weight), paid before it is made: its pages faulted in and cleared by
    // the system before the group clears them again.
    static constexpr int64_t kNewGroupPixelWeight = 8;
    static constexpr int64_t kGroupPageMultiple = 4;
    static constexpr int64_t kMaxGroupsAndPageBytes = int64_t(1) << 30;

    // Row sources handed to the rasterizer; data is an ImageSourceData.
    static bool stencilRowSource(void* data, uint8_t* row);
    static bool imageRowSource(void* data, uint8_t* colorRow, uint8_t* alphaRow);
    static bool colorKeyRowSource(void* data, uint8_t* colorRow, uint8_t* alphaRow);
    static bool maskedImageRowSource(void* data, uint8_t* colorRow, uint8_t* alphaRow);

private:
    // One tiling-pattern fill, drawn in the device's targets.
    friend class TilingFill;

    void newPageRasterizer();
    // Makes a rasterizer for part of the page (a group, a pattern's cell, a
    // glyph, a mask) into bitmap, paid from the page's budget and working
    // in the page rasterizer's kept blocks.
    template <class Screen>
    std::unique_ptr<Rasterizer> partRasterizer(RasterBitmap* bitmap, bool antialias, Screen&& screen) {
        auto made = std::make_unique<Rasterizer>(bitmap, antialias, std::forward<Screen>(screen));
        made->workBudget = workBudget;
        if (pageRasterizerOwner) made->shareKeptBlocks(*pageRasterizerOwner);
        return made;
    }
    void paintPath(GraphicsState* state, bool evenOdd);
    void clipPath(GraphicsState* state, bool evenOdd);
    uint8_t colorByte(int32_t component) const;
    Type3GlyphCache* findType3Cache(GraphicsState* state, double x0, double y0);
    void popType3Glyph();
    // True while a glyph procedure paints into a cache slot: the slot holds
    // the glyph's coverage, painted at full strength whatever colour the
    // procedure sets, and the text's colour paints the slot on the page.
    bool paintingGlyphSlot() const;
    // The image matrix: the unit square, first row at the top, on the page.
    static void imageMatrix(const GraphicsState* state, double* m);
    // A new Gray8 bitmap of the current bitmap's size with its own
    // rasterizer, cleared to 0: all of it, or with matrix (an image's) only
    // the rows that image can paint, the others being left as allocated.
    // Null when the page cannot afford it (kFreshMaskPixelWeight).
    std::unique_ptr<RasterBitmap> newMaskBitmap(bool antialias,
                                                std::unique_ptr<Rasterizer>* maskRasterizer,
                                                const double* imageMatrix = nullptr);
    // Drops every group and Type 3 glyph still open (a page that ended in a
    // failure inside one), giving the drawing back to the page bitmap.
    void unwindGroups();
    // The copy slot for the soft mask of the image with this reference
    // (null for an image that is no indirect object): an image drawn again
    // on the page asks for its mask to be kept resampled.
    ScaledImageCopy* softMaskCopy(const PdfObject* reference);
    // Drops the least recently used copies beyond kMaxSoftMaskCopyBytes.
    void trimSoftMaskCopies();

    PixelMode pageMode;
    int pageRowPad;
    bool pageTopDown;
    bool antialiasAllowed;
    bool antialiasVectors;
    bool invertColors;
    RasterColor emptyPageColor{};
    ScreenParams halftoneParams;
    // The screen of halftoneParams, built once for all the rasterizers of
    // the device (building one, the stochastic screen of 300 dpi and more
    // above all, costs far more than copying it); dropped when the
    // parameters change and built again by the first 1-bit rasterizer that
    // needs it (screenFor).
    std::unique_ptr<HalftoneScreen> halftoneScreen;
    // The smallest screen, for rasterizers of grey and colour bitmaps, which
    // never consult theirs.
    std::unique_ptr<HalftoneScreen> unusedScreen;
    // The screen to hand a rasterizer of a bitmap of the mode.
    const HalftoneScreen& screenFor(PixelMode mode);
    bool pageClamped = false;
    bool pageTooLarge = false;
    CrossRefTable* crossRefTable = nullptr;
    // The page's own bitmap and rasterizer (the bitmap before the
    // rasterizer, which goes first).
    std::unique_ptr<RasterBitmap> pageBitmapOwner;
    std::unique_ptr<Rasterizer> pageRasterizerOwner;
    // The drawing target: the page's bitmap and rasterizer, or those of the
    // group, Type 3 glyph or pattern tile being drawn (owned by its entry or
    // by the tile fill).
    RasterBitmap* pageBitmap = nullptr;
    Rasterizer* rasterizer = nullptr;
    std::unique_ptr<FontEngine> fontEngine;
    // The fonts of the document whose programs failed to load for
    // themselves (too large, or no reader could open them), and their
    // embedded programs, by object: neither paid for nor tried again.
    std::set<std::pair<int, int>> failedFonts, failedFontPrograms;
    // What the glyph engine learned of the glyphs of each embedded program
    // of the document, by the program's object: every font file opened
    // from the program shares it, so that a font dictionary opened after
    // another of the same program pays for a glyph's load before it is
    // made, and does not ask again for a glyph that cannot be loaded.
    std::map<std::pair<int, int>, std::shared_ptr<ProgramGlyphs>> programGlyphs;
    // Loads the font's program into the font engine, paid for before it is
    // done; null when it cannot be loaded (remembered when it fails for
    // itself, not when the page cannot pay).
    RasterFontFile* loadFontFile(PdfFont* font);
    std::unique_ptr<Type3GlyphCache> type3Caches[kMaxType3Caches];
    int type3CacheCount = 0;
    std::unique_ptr<Type3GlyphStackEntry> type3GlyphStack;
    bool type3MetricsSeen = false;
    RasterFont* currentFont = nullptr;
    bool fontStale = true;
    std::unique_ptr<RasterPath> textClipOutline;
    std::unique_ptr<RasterPath> keptPath;
    // A glyph was shown in a clipping render mode since the text object
    // began: its end clips to textClipOutline, to nothing when no glyph had
    // an outline.
    bool textClipPending = false;
    // The text object's glyphs came to more points than a path may be
    // flattened into: its end clips to nothing.
    bool textClipRefused = false;
    std::unique_ptr<GroupStackEntry> groupStack;
    // The bitmaps of groups that have been painted or made into soft masks,
    // most recently given back first, for the next groups to lay their
    // bitmaps out in (RasterBitmap::reshape): a group drawn over and over
    // then clears memory it already has instead of taking a bitmap of the
    // page's size from the system and giving it back at every draw. They
    // count against the group memory bound with the open groups, and go
    // when a page begins.
    // Bitmaps of fewer pixels than kMinSpareGroupPixels are cheap to make
    // and are not kept.
    static constexpr int kSpareGroupBitmaps = 2;
    static constexpr int64_t kMinSpareGroupPixels = int64_t(1) << 16;
    std::unique_ptr<RasterBitmap> spareGroupBitmaps[kSpareGroupBitmaps];
    // The spare group bitmap laid out anew as w x h pixels of a mode, its
    // pixels as they were left; -1 when none fits.
    int spareGroupBitmapFor(int w, int h, PixelMode mode);
    // Gives a group's bitmap back for later groups, in place of the spare
    // given back longest ago.
    void keepGroupBitmap(std::unique_ptr<RasterBitmap> bitmap);
    // Bitmaps of tiling-pattern cells that a fill has done with, most
    // recently given back first, for the next fills to lay their cells out
    // in (RasterBitmap::reshape): a page of many fills of large cells then
    // draws them into memory it already has instead of taking blocks of
    // megabytes from the system and giving them back for every fill. Each
    // is at most kMaxTileCellPixels pixels.
    static constexpr int kSpareCellBitmaps = 2;
    std::unique_ptr<RasterBitmap> spareCellBitmaps[kSpareCellBitmaps];
    // The averages of patterns finer than a pixel rendered on this page,
    // most recently used last: a fill of the same cell under the same state
    // takes its average here instead of rendering the cell again. key holds
    // what the cell's rendering reads (TilingFill::averageKey), and text
    // the text state when its content showed a glyph (showsText); covered
    // is the paint's coverage summed (0: no paint), sums its colour
    // weighted by coverage. Dropped when a page begins.
    struct LatticeAverage {
        std::string key, text;
        bool showsText = false;
        double covered = 0;
        double sums[3] = {0, 0, 0};
        int bytes = 0;
    };
    static constexpr size_t kMaxLatticeAverages = 32;
    std::vector<LatticeAverage> latticeAverages;
    // How many times a cell finer than a pixel was rendered for its
    // average on this page.
    int64_t latticeRenders = 0;
    // The glyphs asked of this device (drawn or not, Type 3 ones too): a
    // cell whose rendering asks none does not read the text state.
    int64_t glyphsAsked = 0;
    // Resampled soft masks of the images drawn on this page, by the image's
    // object reference, least recently used first; dropped when a page
    // begins.
    struct SoftMaskCopy {
        int refNumber = 0, refGeneration = 0;
        ScaledImageCopy copy;
    };
    static constexpr int kMaxSoftMaskCopies = 16;
    static constexpr int64_t kMaxSoftMaskCopyBytes = int64_t(64) << 20;
    std::vector<std::unique_ptr<SoftMaskCopy>> softMaskCopies;
    // Images converted through a function at every pixel, as the row
    // sources deliver them (by pixel mode), for the document.
    ConvertedImageCache convertedImages;
    // For an image whose pixels are converted through a function: the
    // conversion paid for (the device's copy of it used instead when the
    // image was drawn before), then made whole into a copy kept for the
    // image's next use when it may be reused and fits, else made row by
    // row as the image is drawn. False, the page stopped, when the page
    // cannot pay.
    bool prepareImageConversion(const PdfObject* reference, Stream* stream, ImageSourceData* data);
};
