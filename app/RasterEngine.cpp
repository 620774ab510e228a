#include "RasterEngine.h"

#include "ImageWriter.h"
#include "OutputFile.h"
#include "PathHelpers.h"
#include "RasterDocument.h"
#include "foundation/Memory.h"
#include "imagekit/KitImage.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <strings.h>

namespace {

// One opened document with its settings.
struct RasterEngine {
    std::string namePrefix;
    std::string outputFolder;   // ends with '/'
    int scale = 100;
    int format = ImageFormatTif;
    int quality = 75;
    int xDpi = 120;
    int yDpi = 120;
    int bitsPerPixel = 24;
    int greyscale = 0;
    int compression = kCompressionUnset;
    int multiPageTiff = 0;
    void* userDataPointer = nullptr;
    int alternateTiff = 0;
    int rotation = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    RasterDocument document;
    ImageWriter multiPageWriter;
    // The multi-page file under its temporary name, and the code of the
    // first page that did not go into it (Done while all did).
    OutputFile multiPageOutput;
    int multiPageResult = kRasterEngineDone;
    intptr_t userDataValue = 0;
    RasterEngineStopQuery stopQuery = nullptr;
    RasterEngineStopNotify stopNotify = nullptr;
    int drawText = 1;
};

// The handle table: small positive integers, never an address. Handles are
// not reused until the counter wraps, so a stale handle meets no engine.
std::mutex tableLock;
std::map<int, std::unique_ptr<RasterEngine>> engines;
int nextHandle = 1;

int addEngine(std::unique_ptr<RasterEngine> engine) {
    std::lock_guard<std::mutex> hold(tableLock);
    while (engines.count(nextHandle)) nextHandle = nextHandle == std::numeric_limits<int>::max() ? 1 : nextHandle + 1;
    const int handle = nextHandle;
    nextHandle = nextHandle == std::numeric_limits<int>::max() ? 1 : nextHandle + 1;
    engines[handle] = std::move(engine);
    return handle;
}

RasterEngine* findEngine(int handle) {
    std::lock_guard<std::mutex> hold(tableLock);
    auto it = engines.find(handle);
    return it == engines.end() ? nullptr : it->second.get();
}

std::unique_ptr<RasterEngine> takeEngine(int handle) {
    std::lock_guard<std::mutex> hold(tableLock);
    auto it = engines.find(handle);
    if (it == engines.end()) return nullptr;
    std::unique_ptr<RasterEngine> engine = std::move(it->second);
    engines.erase(it);
    return engine;
}

int saturate(intptr_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int clampInt(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// A password as the engine keeps it: empty for none, at most 127 bytes.
std::string passwordCopy(const char* password) {
    if (!password) return std::string();
    std::string copy(password);
    if (copy.size() > static_cast<size_t>(kRasterEngineMaxPassword)) copy.resize(kRasterEngineMaxPassword);
    return copy;
}

// The path made absolute against the current folder and tidied of "." and
// ".." parts; empty when that cannot be done.
std::string fullPath(const char* path) {
    try {
        std::filesystem::path p(path);
        if (p.is_relative()) p = std::filesystem::current_path() / p;
        return p.lexically_normal().string();
    } catch (const std::exception&) {
        return std::string();
    }
}

// The extension of a name, after its last dot in the file-name part; empty
// when there is none.
std::string nameExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return name.substr(dot + 1);
}

// The result code of a write that failed with an error number in folder.
int writeFailureCode(int errorNumber, const std::string& folder) {
    const char* reason = writeFailureReason(errorNumber, folder);
    if (reason == FailureReason::DiskFull) return kRasterEngineDiskFull;
    if (reason == FailureReason::OutputFolderNotWritable) return kRasterEngineAccessDenied;
    return kRasterEngineWriteFailed;
}

int renderPage(RasterEngine* engine, int page, const char* outputName, bool multiPage);

int renderPage(int handle, int page, const char* outputName) {
    RasterEngine* engine = findEngine(handle);
    if (!engine) return kRasterEngineNullHandle;
    const bool multiPage = engine->format == ImageFormatTif && engine->multiPageTiff;
    const int result = renderPage(engine, page, outputName, multiPage);
    // A page missing from a multi-page file leaves it incomplete: it is
    // not put in place at the close.
    // A page without area is no page of it: the others are kept.
    if (multiPage && result != kRasterEngineDone && result != kRasterEngineStopped &&
        result != kRasterEnginePageNoArea && engine->multiPageResult == kRasterEngineDone) {
        engine->multiPageResult = result;
    }
    return result;
}

int renderPage(RasterEngine* engine, int page, const char* outputName, bool multiPage) {
    RasterDocument& document = engine->document;
    if (page < 1 || page > document.pageCount()) return kRasterEnginePageFailed;

    document.setZoomOption(RasterDocument::kZoomScale, engine->scale, 0);
    document.setZoomOption(RasterDocument::kZoomResolution, engine->xDpi, engine->yDpi);
    document.setZoomOption(RasterDocument::kZoomDrawText, engine->drawText, 0);
    const int drawn = document.renderPage(page);
    if (drawn == RasterDocument::kPageTooLarge) return kRasterEnginePageTooLarge;
    if (drawn == RasterDocument::kSourceChanged) return kRasterEngineSourceChanged;
    if (drawn == RasterDocument::kNoArea) return kRasterEnginePageNoArea;
    if (drawn != 1) return kRasterEnginePageFailed;
    // No image writer takes a picture with a longer side.
    constexpr int kMaxSide = imagekit::KitImage::kMaxSide;
    if (document.bitmapWidth() > kMaxSide || document.bitmapHeight() > kMaxSide) {
        return kRasterEnginePageTooLarge;
    }
    int64_t bitmapSize = 0;
    uint8_t* bitmap = document.pageBitmap(&bitmapSize);
    if (!bitmap) return kRasterEnginePageFailed;

    const char* extension = imageFormatExtension(engine->format);
    std::string fileName = engine->outputFolder;
    if (multiPage || !outputName || !*outputName) {
        fileName += engine->namePrefix;
        if (!multiPage) {
            char number[16];
            std::snprintf(number, sizeof number, "%05d", page);
            fileName += number;
        }
        fileName += '.';
        fileName += extension;
    } else {
        fileName += outputName;
        if (strcasecmp(nameExtension(outputName).c_str(), extension) != 0) {
            fileName += '.';
            fileName += extension;
        }
    }
    if (fileName.size() > static_cast<size_t>(kRasterEngineMaxPath)) return kRasterEnginePageFailed;
    // The folder is made again should it have gone since the last page.
    if (!makeOutputFolder(engine->outputFolder)) {
        const int code = writeFailureCode(errno, engine->outputFolder);
        return code == kRasterEngineDiskFull ? code : kRasterEngineAccessDenied;
    }

    // The writer writes a temporary file beside the final name; a single
    // page is put in place as soon as it is complete, the multi-page file
    // when the engine is closed.
    OutputFile pageOutput;
    OutputFile& output = multiPage ? engine->multiPageOutput : pageOutput;
    if (!output.isOpen() || output.finalPath() != fileName) {
        if (!output.create(fileName)) return writeFailureCode(output.errorNumber(), engine->outputFolder);
    }
    const std::string temporary = output.temporaryPath();

    std::unique_ptr<ImageWriter> pageWriter;
    ImageWriter* writer = &engine->multiPageWriter;
    if (!multiPage) {
        pageWriter = std::make_unique<ImageWriter>();
        writer = pageWriter.get();
    }
    int written = kImageWriteFailed;
    int writeError = 0;
    try {
        ImagePageSetup setup;
        setup.width = document.bitmapWidth();
        setup.height = document.bitmapHeight();
        setup.bitsPerPixel = engine->bitsPerPixel;
        setup.greyscale = engine->greyscale;
        setup.formatCode = engine->format;
        setup.outputFileName = temporary.c_str();
        setup.pageBitmap = bitmap;
        setup.bitmapSize = bitmapSize;
        setup.multiPage = engine->multiPageTiff;
        setup.alternateTiff = engine->alternateTiff;
        writer->setup(setup);
        writer->setCompression(engine->compression);
        writer->setQuality(engine->quality);
        writer->setResolutionX(engine->xDpi);
        writer->setResolutionY(engine->yDpi);
        writer->setRotation(engine->rotation);
        if (engine->imageWidth > 0 && engine->imageHeight > 0)
            writer->setOutputSize(engine->imageWidth, engine->imageHeight);
        errno = 0;
        written = writer->write(temporary.c_str());
        if (pageWriter && pageWriter->release() != 1) written = kImageWriteFailed;
        writeError = errno;
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        written = kImageWriteFailed;
    }
    pageWriter.reset();
    // A failed single page is removed with pageOutput; an unfinished
    // multi-page file stays until the close, which removes it.
    if (written != 1) return writeFailureCode(writeError, engine->outputFolder);
    if (!multiPage && !pageOutput.commit()) {
        return writeFailureCode(pageOutput.errorNumber(), engine->outputFolder);
    }

    if (engine->stopQuery && engine->stopNotify && engine->stopQuery() == 2) {
        engine->stopNotify(0);
        return kRasterEngineStopped;
    }
    return kRasterEngineDone;
}

}  // namespace

int openRasterEngine(const char* path, const char* ownerPassword, const char* userPassword) {
    if (!path) return kRasterEngineFileMissing;
    const std::string owner = passwordCopy(ownerPassword);
    const std::string user = passwordCopy(userPassword);
    try {
        const std::string full = fullPath(path);
        if (full.empty() || !fileExists(full.c_str())) return kRasterEngineFileMissing;
        // Everything the open made goes with the engine when it fails.
        auto engine = std::make_unique<RasterEngine>();
        const PathParts parts = splitPath(full);
        engine->outputFolder = parts.folder;
        if (engine->outputFolder.empty() || engine->outputFolder.back() != '/') engine->outputFolder += '/';
        engine->namePrefix = parts.name;
        switch (engine->document.open(full.c_str(), owner.c_str(), user.c_str())) {
        case RasterDocument::kOpened:
            return addEngine(std::move(engine));
        case RasterDocument::kNotOpened:
            return kRasterEngineNotOpened;
        case RasterDocument::kPasswordNeeded:
            return kRasterEnginePasswordNeeded;
        default:
            return kRasterEngineOpenFailed;
        }
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
    }
    return kRasterEngineOpenFailed;
}

int setRasterEngineOption(int handle, int code, const char* text, intptr_t value, void* pointer) {
    RasterEngine* engine = findEngine(handle);
    if (!engine) return kRasterEngineNullHandle;
    const int v = saturate(value);
    switch (code) {
    case RasterEngineOption::OutputFolder:
        if (text && *text) {
            std::string folder = fullPath(text);
            if (!folder.empty()) {
                if (folder.back() != '/') folder += '/';
                engine->outputFolder = folder;
            }
        }
        break;
    case RasterEngineOption::NamePrefix:
        if (text && *text) engine->namePrefix = text;
        break;
    case RasterEngineOption::Scale:
        engine->scale = clampInt(v, 10, 200);
        break;
    case RasterEngineOption::BackgroundColor:
    case RasterEngineOption::Flag93:
        // Accepted for callers that set them; no output depends on them.
        break;
    case RasterEngineOption::Format:
        engine->format = v >= 1 && v <= ImageFormatCount ? v : ImageFormatBmp;
        break;
    case RasterEngineOption::BitsPerPixel:
        engine->bitsPerPixel = v;
        break;
    case RasterEngineOption::ResolutionX:
        engine->xDpi = clampInt(v, 72, 1200);
        break;
    case RasterEngineOption::ResolutionY:
        engine->yDpi = clampInt(v, 72, 1200);
        break;
    case RasterEngineOption::Quality:
        engine->quality = v;
        break;
    case RasterEngineOption::Compression:
        engine->compression = v;
        break;
    case RasterEngineOption::MultiPageTiff:
        engine->multiPageTiff = v != 0;
        break;
    case RasterEngineOption::Grayscale:
        engine->greyscale = v != 0;
        break;
    case RasterEngineOption::ImageWidth:
        if (v > 0) engine->imageWidth = v;
        break;
    case RasterEngineOption::ImageHeight:
        if (v > 0) engine->imageHeight = v;
        break;
    case RasterEngineOption::Rotation:
        engine->rotation = v;
        break;
    case RasterEngineOption::DrawText:
        engine->drawText = v;
        break;
    case RasterEngineOption::AlternateTiffWriter:
        engine->alternateTiff = v != 0;
        break;
    case RasterEngineOption::UserData:
        if (value != 0) {
            engine->userDataValue = value;
            engine->userDataPointer = pointer;
        }
        break;
    case RasterEngineOption::StopNotify:
        if (value != 0) engine->stopNotify = reinterpret_cast<RasterEngineStopNotify>(value);
        break;
    case RasterEngineOption::StopQuery:
        if (value != 0) engine->stopQuery = reinterpret_cast<RasterEngineStopQuery>(value);
        break;
    default:
        return kRasterEngineUnknownOption;
    }
    return kRasterEngineDone;
}

int getRasterEnginePageCount(int handle) {
    RasterEngine* engine = findEngine(handle);
    if (!engine) return kRasterEngineNullHandle;
    return engine->document.pageCount();
}

int renderRasterEnginePage(int handle, int page) { return renderPage(handle, page, nullptr); }

int getRasterEnginePageDrawnInPart(int handle) {
    RasterEngine* engine = findEngine(handle);
    if (!engine) return kRasterEngineNullHandle;
    return engine->document.lastPageDrawnInPart() ? 1 : 0;
}

int renderRasterEnginePageAs(int handle, int page, const char* outputName) {
    return renderPage(handle, page, outputName);
}

int closeRasterEngine(int handle) {
    std::unique_ptr<RasterEngine> engine = takeEngine(handle);
    if (!engine) return kRasterEngineNullHandle;
    engine->document.close();
    errno = 0;
    const int completed = engine->multiPageWriter.release();
    const int releaseError = errno;
    // The multi-page file takes its name only when every page went in and
    // it was completed; a file never begun leaves nothing to report.
    int result = kRasterEngineDone;
    OutputFile& output = engine->multiPageOutput;
    if (output.isOpen()) {
        result = engine->multiPageResult;
        if (result == kRasterEngineDone && completed != 1) {
            result = writeFailureCode(releaseError, engine->outputFolder);
        }
        if (result != kRasterEngineDone) {
            output.discard();
        } else if (!output.commit()) {
            result = writeFailureCode(output.errorNumber(), engine->outputFolder);
        }
    }
    engine.reset();
    return result;
}

int openRasterEngineCount() {
    std::lock_guard<std::mutex> hold(tableLock);
    return static_cast<int>(engines.size());
}
