/*
 * Opens a PDF, draws single pages at a chosen zoom and hands the result out as BMP bytes. Zoom
 * settings are stored as scale and dpi, and renderPage turns them into the resolution passed to
 * the document, which draws into the device's bitmap. pageBitmap then reads that same bitmap, so
 * it has to follow a successful draw.
 */
#include "RasterDocument.h"

#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "foundation/Memory.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"

#include <new>

RasterDocument::RasterDocument() {
    initEngineStrings();
    acquireRasterEngineConfig();
}

RasterDocument::~RasterDocument() {
    // Document and device go while the shared configuration is still held.
    close();
    releaseRasterEngineConfig();
}

int RasterDocument::open(const char* path, const char* ownerPassword, const char* userPassword) {
    if (!path) return kNotOpened;
    try {
        std::unique_ptr<ByteString> owner(ownerPassword ? new ByteString(ownerPassword) : nullptr);
        std::unique_ptr<ByteString> user(userPassword ? new ByteString(userPassword) : nullptr);
        // The document takes the path copy over.
        auto document = std::make_unique<PdfDocument>(new ByteString(path), owner.get(), user.get());
        if (!document->isOk()) {
            return document->errorCode() == PdfDocumentError::Encrypted ? kPasswordNeeded : kNotOpened;
        }
        const uint8_t white[3] = {255, 255, 255};
        auto device = std::make_unique<RasterDevice>(PixelMode::Bgr24, 1, false, white, true, true);
        device->beginDocument(document->crossRefTable());
        // The members are set after both objects are complete, so an early return or an exception
        // leaves them as they were.
        document_ = std::move(document);
        device_ = std::move(device);
        return kOpened;
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
    }
    return kOpenFailed;
}

void RasterDocument::recomputeFactors() {
    // 0.01388... is 1/72, so a factor of 1.0 means 72 dpi. Scale 150 at 120 dpi gives 1.5 * 1.6667
    // = 2.5, which renderPage turns back into 2.5 * 72 = 180 dpi.
    xFactor_ = (scale_ * 0.01) * (xDpi_ * 0.013888888888888888);
    yFactor_ = (scale_ * 0.01) * (yDpi_ * 0.013888888888888888);
}

int RasterDocument::setZoomOption(int code, int a, int b) {
    if (!isOpen()) return 0;
    switch (code) {
    case kZoomScale:
        if (a < 1) return 0;
        scale_ = a;
        recomputeFactors();
        return 1;
    case kZoomResolution:
        if (a < 1 || b < 1) return 0;
        xDpi_ = a;
        yDpi_ = b;
        recomputeFactors();
        return 1;
    case kZoomMode:
        return a >= 1 && a <= 3 ? 1 : 0;
    case kZoomDrawText:
        device_->textEnabled = a;
        return 1;
    default:
        return 0;
    }
}

int RasterDocument::renderPage(int page) {
    // Cleared before the checks, so a refused page does not report the previous page's state.
    lastDrawnInPart_ = false;
    if (!isOpen() || page < 1 || page > document_->pageCount()) return 0;
    // At 100 percent the whole-number dpi is passed on directly, free of the factor's rounding.
    const double xRes = scale_ == 100 ? xDpi_ : xFactor_ * 72.0;
    const double yRes = scale_ == 100 ? yDpi_ : yFactor_ * 72.0;
    try {
        Page* p = document_->catalog()->page(page);
        if (!p) return document_->sourceUnreadable() ? kSourceChanged : 0;
        if (p->hasNoArea()) return kNoArea;
        lastDrawnInPart_ =
            document_->drawPage(device_.get(), page, {.resolutionX = xRes, .resolutionY = yRes}) ==
            PageDrawResult::InPart;
        // Asked again after drawing, since a read can fail midway while drawPage still returns
        // normally.
        if (document_->sourceUnreadable()) return kSourceChanged;
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        // The device tells a bitmap that is too large from ordinary memory exhaustion; both arrive
        // here as the same exception.
        return device_->isPageTooLarge() ? kPageTooLarge : 0;
    }
    const RasterBitmap* bitmap = device_->getBitmap();
    if (!bitmap || !bitmap->hasRows()) return 0;
    // Reached after a successful draw; a failed one keeps the earlier page's size.
    bitmapWidth_ = bitmap->getWidth();
    bitmapHeight_ = bitmap->getHeight();
    return 1;
}

uint8_t* RasterDocument::pageBitmap(int64_t* size) {
    if (!isOpen()) return nullptr;
    RasterBitmap* bitmap = device_->getBitmap();
    if (!bitmap) return nullptr;
    try {
        uint8_t* bmp = bitmap->toBottomUpBmp();
        if (size) *size = bitmap->getBmpSize();
        return bmp;
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
    }
    return nullptr;
}

int RasterDocument::pageCount() const { return document_ ? document_->pageCount() : 0; }

int RasterDocument::close() {
    // The device borrows the document's cross-reference table: it goes first.
    device_.reset();
    // Scale and dpi outlive the close, and resetting an empty pointer does nothing.
    document_.reset();
    return 1;
}
