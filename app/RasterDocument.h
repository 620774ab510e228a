// RasterDocument: the engine-side half of every RasterEngine. It holds one
// opened PdfDocument and the RasterDevice that draws its pages into a page
// bitmap, keeps the zoom (scale and resolution), draws one page on request
// and hands the result out as a BMP file image in memory.
//
// Each RasterDocument holds the engine's shared configuration object: the
// first holder creates it, the last one deletes it (acquireRasterEngineConfig
// and releaseRasterEngineConfig). A RasterDocument belongs to one thread at a
// time.
//
// Calling order: construct, open once, then for each page setZoomOption (as
// often as needed), renderPage, pageBitmap; finally close (also done by the
// destructor).
#pragma once

#include <cstdint>
#include <memory>

class PdfDocument;
class RasterDevice;

class RasterDocument {
public:
    // open() results.
    static constexpr int kOpened = 1;
    static constexpr int kNotOpened = -1;
    static constexpr int kPasswordNeeded = -2;
    // Not a result the document reports: memory ran out while opening.
    static constexpr int kOpenFailed = 0;

    // Zoom option codes.
    static constexpr int kZoomScale = 1;        // a = percent, at least 1
    static constexpr int kZoomResolution = 2;   // a = x dpi, b = y dpi, each at least 1
    static constexpr int kZoomMode = 3;         // a in 1..3 is accepted; no effect
    static constexpr int kZoomDrawText = 4;     // a = the device's text switch (0: no glyphs)

    // Takes a hold on the shared configuration object (creating it for the
    // first holder). Raises MemoryException when it cannot be built.
    RasterDocument();
    ~RasterDocument();
    RasterDocument(const RasterDocument&) = delete;
    RasterDocument& operator=(const RasterDocument&) = delete;

    // Opens the file; either password may be null. kOpened, kNotOpened (the
    // file does not open as a PDF), kPasswordNeeded (encrypted, no password
    // right) or kOpenFailed (out of memory). A failed open keeps nothing.
    int open(const char* path, const char* ownerPassword, const char* userPassword);
    // 1 applied, 0 refused (bad value, unknown code, or nothing open).
    int setZoomOption(int code, int a, int b);
    // renderPage() results besides 1 (drawn) and 0 (not drawn).
    static constexpr int kPageTooLarge = -1;  // the page bitmap would pass one allocation
    // The file could not be read as it was opened (a read error, or it
    // became shorter), so the page lacks its content.
    static constexpr int kSourceChanged = -2;
    // The page has no area (Page::hasNoArea): nothing to draw.
    static constexpr int kNoArea = -3;

    // Draws page (1-based) in printing mode, clipped to its crop box. 1 drawn;
    // kPageTooLarge when the page at this zoom needs a bitmap larger than
    // one allocation may be (RasterBitmap::fits); kSourceChanged; kNoArea
    // for a page without area; 0 when nothing is open, the page is out of
    // range or could not be drawn (out of memory).
    int renderPage(int page);
    // Whether the last page drawn was drawn in part: it needed more work
    // than a page may take, and was drawn up to where it stopped.
    bool lastPageDrawnInPart() const { return lastDrawnInPart_; }
    bool isOpen() const { return document_ && device_; }
    // The last drawn page as a bottom-up 24-bit BMP file, owned by the raster
    // device and valid until the next page is drawn or the document closes;
    // its size in bytes goes to *size. Null (size untouched) when nothing is
    // open or the BMP cannot be made.
    uint8_t* pageBitmap(int64_t* size);
    // The document's page count; 0 without a document.
    int pageCount() const;
    // Deletes device and document. Returns 1; closing twice is harmless.
    int close();

    int scale() const { return scale_; }
    int resolutionX() const { return xDpi_; }
    int resolutionY() const { return yDpi_; }
    // Size of the page bitmap after the last successful draw.
    int bitmapWidth() const { return bitmapWidth_; }
    int bitmapHeight() const { return bitmapHeight_; }

private:
    void recomputeFactors();

    std::unique_ptr<PdfDocument> document_;
    std::unique_ptr<RasterDevice> device_;
    int scale_ = 100;
    int xDpi_ = 72;
    int yDpi_ = 72;
    double xFactor_ = 1.0;
    double yFactor_ = 1.0;
    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    bool lastDrawnInPart_ = false;
};
