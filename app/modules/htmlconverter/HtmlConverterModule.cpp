// The HTML conversion module ("htmdll.so"): writes a range of a PDF file's
// pages as HTML into a folder. Each page N becomes "pageN.html", which shows
// the page as it looks ("pageN.png", rendered at the requested resolution)
// with the page's text laid over it as real, selectable HTML text (one
// element per line of text, transparent, placed where the line stands); a
// page whose crop box has no area gets a page file with neither. "guide.html"
// lists the pages with links into the frame "contents" and is written last,
// once every page is there; a page that cannot be written ends the run with
// its reason (ConverterModuleApi.h). Every file is written under a
// temporary name and renamed when complete. All files are UTF-8. Called
// like a main function (ConverterModuleApi.h).
#include "../ConverterModuleApi.h"
#include "../../HtmlEscape.h"
#include "../../OutputFile.h"

#include "content/interp/PageWorkBudget.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "foundation/Memory.h"
#include "imagekit/codecs/PngRows.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Where the runs tell the page they begin (setHtmlConverterProgress).
std::atomic<std::atomic<int>*> progressCounter{nullptr};

struct HtmlJob {
    std::string input, folder;
    const char* ownerPassword = nullptr;
    const char* userPassword = nullptr;
    int first = 1, last = 0x7fffffff;
    int dpi = 150;
};

bool parseNumber(const char* text, int low, int high, int* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno || *end || value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

bool parseArguments(int argc, char** argv, HtmlJob* job) {
    if (argc < 3 || !argv || !argv[1] || !argv[2] || !*argv[1] || !*argv[2]) return false;
    job->input = argv[1];
    job->folder = argv[2];
    if (job->folder.back() != '/') job->folder += '/';
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc || !argv[i] || !argv[i + 1]) return false;
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(name, "-f")) {
            if (!parseNumber(value, 1, 0x7fffffff, &job->first)) return false;
        } else if (!std::strcmp(name, "-l")) {
            if (!parseNumber(value, 1, 0x7fffffff, &job->last)) return false;
        } else if (!std::strcmp(name, "-r")) {
            if (!parseNumber(value, 1, 2400, &job->dpi)) return false;
        } else if (!std::strcmp(name, "-opw")) {
            job->ownerPassword = value;
        } else if (!std::strcmp(name, "-upw")) {
            job->userPassword = value;
        } else {
            return false;
        }
    }
    return true;
}

std::string number(double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Encodes the page bitmap (RGB, 8 bits a sample) as PNG into file, as the
// image conversion writes its PNG pages.
bool encodePng(FILE* file, const RasterBitmap* bitmap, int dpi) {
    imagekit::PngRows rows;
    rows.top = bitmap->getFirstRow();
    rows.step = bitmap->getRowStride();
    rows.width = bitmap->getWidth();
    rows.height = bitmap->getHeight();
    rows.xDpi = rows.yDpi = dpi;
    char message[200];
    return imagekit::writePngRows(rows, file, imagekit::PngSettings{}, message, sizeof message);
}

// The outcome of writing one file: written, or the module result that
// says why not.
constexpr int kWritten = 0;

// The result of a file that could not be written, from the error number
// of the failing call.
int writeFailureResult(int errorNumber, const std::string& path) {
    const char* reason = writeFailureReason(errorNumber, outputFolderPart(path));
    if (reason == FailureReason::DiskFull) return ModuleResult::DiskFull;
    if (reason == FailureReason::OutputFolderNotWritable) return ModuleResult::AccessDenied;
    return ModuleResult::PageNotWritten;
}

// Writes one file at path through a temporary file: write(FILE*) fills it
// and answers whether it went well.
template <class Write>
int writeThrough(const std::string& path, Write write) {
    OutputFile output;
    if (!output.create(path)) return writeFailureResult(output.errorNumber(), path);
    FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
    if (!file) return writeFailureResult(errno, path);
    errno = 0;
    bool ok = write(file);
    if (std::fflush(file) != 0) ok = false;
    int writeError = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        writeError = errno;
    }
    if (!ok) return writeFailureResult(writeError, path);
    if (!output.commit()) return writeFailureResult(output.errorNumber(), path);
    return kWritten;
}

int writeFile(const std::string& path, const std::string& content) {
    return writeThrough(path, [&](FILE* file) {
        return std::fwrite(content.data(), 1, content.size(), file) == content.size();
    });
}

// Writes the page bitmap (RGB, 8 bits a sample) as a PNG file.
int writePng(const std::string& path, const RasterBitmap* bitmap, int dpi) {
    if (!bitmap || !bitmap->hasRows() || bitmap->getMode() != PixelMode::Rgb24) {
        return ModuleResult::PageNotWritten;
    }
    return writeThrough(path, [&](FILE* file) { return encodePng(file, bitmap, dpi); });
}

std::string pageName(int page) { return "page" + std::to_string(page); }

// Writes one page file: the image with the text lines laid over it. The
// lines are taken from the text device (when given) as it makes them, each
// placed at the image's scale, and written out in blocks: the page's text
// is never held whole a second time.
bool writePageHtml(FILE* file, int page, int width, int height, bool hasImage,
                   const TextOutputDevice* text, double scale) {
    std::string out;
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n";
    out += "<title>Page " + std::to_string(page) + "</title>\n";
    out += "<style>\n"
           "body { margin: 0; }\n"
           "#page { position: relative; }\n"
           "#page img { position: absolute; left: 0; top: 0; }\n"
           ".t { position: absolute; white-space: pre; color: transparent; line-height: 1; "
           "font-family: sans-serif; }\n"
           "</style>\n</head>\n<body>\n";
    out += "<div id=\"page\" style=\"width:" + std::to_string(width) + "px;height:" +
           std::to_string(height) + "px\">\n";
    if (hasImage) {
        out += "<img src=\"" + pageName(page) + ".png\" width=\"" + std::to_string(width) +
               "\" height=\"" + std::to_string(height) + "\" alt=\"Page " + std::to_string(page) +
               "\">\n";
    }
    bool ok = true;
    constexpr size_t kBlockBytes = size_t(64) << 10;
    auto flush = [&]() {
        if (ok && !out.empty() && std::fwrite(out.data(), 1, out.size(), file) != out.size()) ok = false;
        out.clear();
    };
    if (text) {
        text->forEachRawLine(TextOutputDevice::Raw1, [&](const TextLine& line) {
            // The text is taken at 72 dpi: placed at the image's scale.
            const double x = line.x * scale, y = line.y * scale, size = line.size * scale;
            out += "<div class=\"t\" style=\"left:" + number(x) + "px;top:" +
                   number(y - 0.85 * size) + "px;font-size:" + number(size) + "px\">" +
                   htmlEscaped(line.text) + "</div>\n";
            if (out.size() >= kBlockBytes) flush();
        });
    }
    out += "</div>\n</body>\n</html>\n";
    flush();
    return ok;
}

// True when the page is there and has no area: a page with nothing to
// show, which the HTML set holds as an empty page.
bool hasNoArea(PdfDocument* document, int page) {
    Page* p = document->catalog()->page(page);
    return p && p->hasNoArea();
}

int convert(const HtmlJob& job) {
    std::unique_ptr<PdfDocument> document;
    int opened = openTextDocument(job.input.c_str(), job.ownerPassword, job.userPassword, &document);
    if (opened != TextConversionResult::Ok) return opened;
    int pages = document->pageCount();
    int first = job.first;
    int last = job.last > pages ? pages : job.last;
    if (first > last) return ModuleResult::NoPages;

    std::string title = job.input;
    size_t slash = title.find_last_of('/');
    if (slash != std::string::npos) title.erase(0, slash + 1);
    std::string guide = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>" +
                        htmlEscaped(title) + "</title>\n</head>\n<body>\n";
    for (int page = first; page <= last; ++page) {
        guide += "<a href=\"" + pageName(page) + ".html\" target=\"contents\">Page " +
                 std::to_string(page) + "</a><br>\n";
    }
    guide += "</body>\n</html>\n";

    const uint8_t white[3] = {255, 255, 255};
    RasterDevice raster(PixelMode::Rgb24, 1, false, white, true, true);
    raster.beginDocument(document->crossRefTable());
    TextOutputDevice text;
    // Every page of the range gets its page file; the first page that
    // cannot be written ends the set with the reason, since a set with a
    // page missing is not written at all.
    bool anyInPart = false;
    for (int page = first; page <= last; ++page) {
        if (std::atomic<int>* counter = progressCounter.load()) counter->store(page);
        int width = 0, height = 0;
        bool hasImage = false;
        // The text is taken at 72 dpi, as the text conversion takes it, so
        // that both find the same words and lines, and placed at the
        // image's scale. The text device keeps the page's glyphs until its
        // page file is written.
        bool inPart = false;
        bool hasText = false;
        text.lastPageWork = 0;
        if (drawPageText(document.get(), page, 72, &text, &inPart)) {
            hasText = true;
            const double dpi = job.dpi;
            // The page's text and its picture are one page of work: what
            // reading the text spent past a quarter of a page's budget is
            // charged to the picture before it is drawn, so that a page
            // made to stall takes no more than a budget and a quarter here,
            // while a heavy real page, whose text costs less, draws whole.
            const int64_t textFree = PageWorkBudget::kMaxWork / 4;
            raster.carriedWork = text.lastPageWork > textFree ? text.lastPageWork - textFree : 0;
            try {
                if (document->drawPage(&raster, page, {.resolutionX = dpi, .resolutionY = dpi}) ==
                    PageDrawResult::InPart) {
                    inPart = true;
                }
            } catch (const std::bad_alloc&) {  // the engine's MemoryException too
                if (raster.isPageTooLarge()) return ModuleResult::PageTooLarge;
                throw;
            }
            // A page read from a file that changed meanwhile lacks its
            // content: nothing more is written.
            if (document->sourceUnreadable()) return ModuleResult::SourceChanged;
            const RasterBitmap* bitmap = raster.getBitmap();
            if (!bitmap || !bitmap->hasRows()) return ModuleResult::PageNotWritten;
            width = bitmap->getWidth();
            height = bitmap->getHeight();
            int written = writePng(job.folder + pageName(page) + ".png", bitmap, job.dpi);
            if (written != kWritten) return written;
            hasImage = true;
        } else if (document->sourceUnreadable()) {
            return ModuleResult::SourceChanged;
        } else if (!hasNoArea(document.get(), page)) {
            // A page the document does not hold after all.
            return ModuleResult::PageNotWritten;
        }
        // A page with an empty crop box shows nothing: its page file has
        // neither image nor text, as the text conversion writes no text for
        // it and PostScript an empty page.
        anyInPart = anyInPart || inPart;
        const std::string pagePath = job.folder + pageName(page) + ".html";
        int written = writeThrough(pagePath, [&](FILE* file) {
            return writePageHtml(file, page, width, height, hasImage, hasText ? &text : nullptr,
                                 job.dpi / 72.0);
        });
        if (written != kWritten) return written;
    }
    // The navigation page comes last, once the pages it links to are there.
    const int written = writeFile(job.folder + "guide.html", guide);
    return written == kWritten && anyInPart ? ModuleResult::WrittenInPart : written;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void useTemporaryFileRegistry(TemporaryFileRegistry* registry) {
    handedTemporaryFiles = registry;
}

extern "C" __attribute__((visibility("default"))) void setHtmlConverterProgress(std::atomic<int>* counter) {
    progressCounter = counter;
}

extern "C" __attribute__((visibility("default"))) int runHtmlConverter(int argc, char** argv) {
    HtmlJob job;
    try {
        if (!parseArguments(argc, argv, &job)) return TextConversionResult::OtherError;
        initEngineStrings();
        acquireRasterEngineConfig();
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        return ModuleResult::OutOfMemory;
    }
    int result;
    try {
        result = convert(job);
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        result = ModuleResult::OutOfMemory;
    }
    releaseRasterEngineConfig();
    return result;
}
