#include "ConversionWorker.h"

#include "AfterConversion.h"
#include "FailureReasons.h"
#include "HtmlTextConversion.h"
#include "ImageWriter.h"
#include "NamePattern.h"
#include "OutputFile.h"
#include "PageRangeParser.h"
#include "PathHelpers.h"
#include "StatusCodes.h"

#include "foundation/Memory.h"
#include "postscript/PostScriptFrontEnd.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include <strings.h>
#include <sys/stat.h>

namespace {

std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string fourDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", value);
    return buffer;
}

// The extension, with its dot, of the file the engine writes for a format
// code: the names a loop checks for existence and logs are those of the
// files written, so the existing-file policy holds for every format.
std::string writtenExtension(int formatCode) {
    return std::string(".") + imageFormatExtension(normalizedImageFormat(formatCode));
}

// What became of the output files of a row with one file per page.
struct RowPages {
    int count = 0;        // pages to convert
    int done = 0;         // pages passed (written, failed, skipped or left out)
    int written = 0;
    int skipped = 0;
    bool anyFailed = false;

    // A page whose file the existing-file question was told to skip.
    void skip() {
        ++done;
        ++skipped;
    }
    // A page without area, which has no image to write.
    void leftOut() { ++done; }
    void wrote() {
        ++done;
        ++written;
    }
    void failed() {
        ++done;
        anyFailed = true;
    }
    bool last() const { return done >= count; }
    // The percentage so far, or after the last page the row's final status:
    // Failed when a page failed, Skipped when no page was written and one
    // was skipped, Failed when no page was written as none had anything to
    // draw (pagesStatus gives the reason), Completed when the others were
    // written.
    int status() const {
        if (done < count) return static_cast<int>(int64_t{100} * done / count);
        if (anyFailed) return StatusCode::Failed;
        if (written > 0) return StatusCode::Completed;
        return skipped > 0 ? StatusCode::Skipped : StatusCode::Failed;
    }
    // Every page passed was left out: nothing was written, nor failed.
    bool nothingToDraw() const { return written == 0 && skipped == 0 && !anyFailed; }
};

// Fails a row none of whose pages had anything to draw, naming them.
int failNothingToDraw(FileListPanel& panel, int row) {
    return panel.failRow(row, leftOutReason(panel.records[static_cast<size_t>(row)].pagesLeftOut));
}

// The row's percentage or final status after a page (RowPages::status),
// with the reason of a row whose every page was left out.
int pagesStatus(FileListPanel& panel, int row, const RowPages& progress) {
    if (progress.last() && progress.nothingToDraw()) return failNothingToDraw(panel, row);
    return progress.status();
}

// A file a row with a file per page wrote: its place in the row's list of
// pages and its path.
struct WrittenFile {
    int place;
    std::string path;
};

// The "[Output]" lines of the files a row with a file per page wrote into
// folder with extension, naming them and nothing else: a run of consecutive
// places under their proposed names (nameFor, without folder and extension)
// as one line in the design's form, the first name, joiner, the last name
// ("report0001 - report0004.png"); any other file alone, by its path.
void logWrittenFiles(FileListPanel& panel, const std::vector<WrittenFile>& written,
                     const std::function<std::string(int)>& nameFor, const std::string& folder,
                     const std::string& extension, const char* joiner) {
    auto proposed = [&](size_t i) { return written[i].path == folder + nameFor(written[i].place) + extension; };
    for (size_t i = 0; i < written.size();) {
        size_t end = i + 1;
        if (proposed(i)) {
            while (end < written.size() && written[end].place == written[end - 1].place + 1 && proposed(end)) {
                ++end;
            }
        }
        if (end - i == 1) {
            panel.appendLog("[Output]", written[i].path);
        } else {
            panel.appendLog("[Output]", folder + nameFor(written[i].place) + joiner +
                                            nameFor(written[end - 1].place) + extension);
        }
        i = end;
    }
}

// Closes an opened raster document on every way out of a row.
class RasterHandle {
public:
    RasterHandle(RasterEngineCalls& calls, int handle) : calls_(calls), handle_(handle) {}
    ~RasterHandle() { close(); }
    // Closes the document now: 1, or a negative code when a multi-page file
    // could not be completed.
    int close() {
        int handle = handle_;
        handle_ = 0;
        return handle > 0 ? calls_.close(handle) : 1;
    }
    RasterHandle(const RasterHandle&) = delete;
    RasterHandle& operator=(const RasterHandle&) = delete;
    int get() const { return handle_; }

private:
    RasterEngineCalls& calls_;
    int handle_;
};

// What a source file is at one moment: which file stands under its name,
// its size and its modification time. A source that is not the same
// afterwards changed during the conversion (cut, emptied, written over in
// place or replaced); one that is gone reads as changed too.
struct SourceState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};

    static SourceState of(const std::string& path) {
        SourceState state;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return state;
        state = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
        return state;
    }
    bool sameAs(const SourceState& other) const {
        return present && other.present && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

}  // namespace

// --- Helpers of the loops ---------------------------------------------------------

int postScriptKindCode(PostScriptKind kind) {
    using K = PostScriptKind;
    switch (kind) {
    case K::Level1Raster: return ImageFormatPs - 1;
    case K::Level2Raster: return ImageFormatPs2 - 1;
    case K::Level3Raster: return ImageFormatPs3 - 1;
    case K::EpsRaster: return ImageFormatEps - 1;
    case K::Level1: return 1;
    case K::Level1Separable: return 2;
    case K::Level2: return 3;
    case K::Level2Separable: return 4;
    case K::Level3: return 5;
    case K::Level3Separable: return 6;
    case K::Eps: return 7;
    case K::Form: return 8;
    default: return 3;
    }
}

bool isInvertedRange(int pageRange, int pageFirst, int pageEnd) {
    return pageRange == SwitchOn && pageFirst > pageEnd;
}

PageSpan postScriptPageSpan(int storedPages, int pageRange, int pageFirst, int pageEnd) {
    int p = storedPages;
    PageSpan span;
    if (pageRange == SwitchOn && p >= pageEnd) {
        span.first = pageFirst;
        span.last = pageEnd;
    } else if (pageRange == SwitchOn && p >= pageFirst) {
        span.first = pageFirst;
        span.last = p;
    } else {
        span.first = 1;
        span.last = p;
    }
    span.count = static_cast<int>(int64_t{span.last} - span.first + 1);
    return span;
}

std::vector<int> imagePageList(int selPages, const std::string& custom, int pageCount) {
    std::vector<int> pages;
    switch (selPages) {
    case PageSelection::All:
        for (int page = 1; page <= pageCount; ++page) pages.push_back(page);
        break;
    case PageSelection::Even:
        for (int page = 2; page <= pageCount; page += 2) pages.push_back(page);
        break;
    case PageSelection::Odd:
        for (int page = 1; page <= pageCount; page += 2) pages.push_back(page);
        break;
    case PageSelection::First:
        if (pageCount >= 1) pages.push_back(1);
        break;
    case PageSelection::Last:
        if (pageCount >= 1) pages.push_back(pageCount);
        break;
    case PageSelection::Custom: {
        PageRangeParser parser;
        if (parser.parse(custom, pageCount, true)) {
            int count = parser.count();
            pages.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) pages.push_back(parser.next());
        }
        break;
    }
    default:
        break;
    }
    return pages;
}

ColorChoice colorChoiceFrom(const std::string& scolor) {
    struct Entry {
        const char* text;
        int bits;
        bool grey;
    };
    static const Entry kEntries[] = {
        {"2 black/white (1bits)", 1, false}, {"16 Colorized (4bits)", 4, false},
        {"16 Grayscale (4bits)", 4, true},   {"256 Colorized (8bits)", 8, false},
        {"256 Grayscale (8bits)", 8, true},
    };
    for (const Entry& entry : kEntries) {
        if (strcasecmp(scolor.c_str(), entry.text) == 0) return {entry.bits, entry.grey};
    }
    return {};
}

// --- The worker -------------------------------------------------------------------

ConversionWorker::ConversionWorker(FileListPanel& panel, PowerActions& power,
                                   std::function<void()> exitProgram, RasterEngineCalls& raster)
    : panel_(panel),
      power_(power),
      exitProgram_(std::move(exitProgram)),
      raster_(raster),
      sleep_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

ConversionWorker::~ConversionWorker() {
    if (busy_) panel_.stopRequested = 1;
    join();
}

void ConversionWorker::join() {
    if (thread_.joinable()) thread_.join();
}

bool ConversionWorker::onConvert() {
    return panel_.onConvert([this] { start(); });
}

void ConversionWorker::start() {
    // A previous run's thread has made its last call to the window once
    // converting is 0 (FileListPanel::finishRun): waiting for it here
    // cannot block the user-interface thread for long.
    join();
    captureRunValues();
    panel_.forgetRunOutputs();
    busy_ = true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread could be made: the run ends as a stopped run with
        // nothing converted (no after-conversion action), controls back.
        panel_.stopRequested = 1;
        panel_.finishRun(power_, exitProgram_);
        busy_ = false;
    }
}

void ConversionWorker::captureRunValues() {
    values_.outputType = panel_.outputType;
    values_.outputMode = panel_.outputMode;
    values_.destinationFolder.clear();
    if (values_.outputMode == OutputMode::DestinationFolder) {
        values_.destinationFolder = withTrailingSlash(panel_.destinationFolderText());
        // An empty folder box names no folder: the outputs go beside their
        // sources, where the engine would put them anyway.
        if (values_.destinationFolder.empty()) values_.outputMode = OutputMode::BesideSource;
    }
    values_.listPassword = panel_.listPassword;
    values_.image = panel_.imageSettings;
    values_.ps = panel_.psSettings;
    values_.eps = panel_.epsSettings;
    values_.html = panel_.htmlSettings;
    values_.text = panel_.textSettings;
    values_.settingNotes = outOfRangeSettings(panel_.settingsPath(), values_.outputType);
}

void ConversionWorker::pause(int milliseconds) {
    if (sleep_) sleep_(milliseconds);
}

void ConversionWorker::run() {
    // A setting read as its default says so once, before the rows.
    for (const std::string& note : values_.settingNotes) panel_.appendLog("[Setting]", note);
    switch (values_.outputType) {
    case OutputType::Image: convertToImages(); break;
    case OutputType::PostScript: convertToPs(); break;
    case OutputType::Eps: convertToEps(); break;
    case OutputType::Html: convertListToHtml(); break;
    case OutputType::Text: convertListToText(); break;
    default: failEveryRow(); break;
    }
    panel_.finishRun(power_, exitProgram_);
    busy_ = false;
}

void ConversionWorker::runRow(int row, const std::function<int(int)>& convert) {
    rowOutputs_.clear();
    int status;
    try {
        // A file that is gone since it was added fails for that reason,
        // whatever the converter of the output type would make of it.
        struct stat info;
        const std::string& path = panel_.records[static_cast<size_t>(row)].path;
        if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            status = panel_.failRow(row, FailureReason::FileMissing);
        } else {
            status = convert(row);
        }
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        status = panel_.failRow(row, FailureReason::OutOfMemory);
    }
    if (status != 0) panel_.setStatus(row, status);
}

void ConversionWorker::failEveryRow() {
    int rows = static_cast<int>(panel_.records.size());
    for (int row = 0; row < rows; ++row) {
        if (panel_.stopRequested) break;
        if (!panel_.takeRow(row)) continue;
        panel_.setStatus(row, StatusCode::Failed);
    }
}

std::optional<int> ConversionWorker::failRowFor(int row, int rasterCode) {
    switch (rasterCode) {
    case kRasterEngineDiskFull: return panel_.failRow(row, FailureReason::DiskFull);
    case kRasterEngineAccessDenied: return panel_.failRow(row, FailureReason::OutputFolderNotWritable);
    case kRasterEngineSourceChanged: return panel_.failRow(row, FailureReason::SourceChanged);
    default: return std::nullopt;
    }
}

std::optional<int> ConversionWorker::failUnlessFolder(int row, const std::string& folder) {
    if (makeOutputFolder(folder)) return std::nullopt;
    const char* reason = writeFailureReason(errno, folder);
    return panel_.failRow(row, reason ? reason : FailureReason::OutputFolderNotWritable);
}

void ConversionWorker::wroteOutput(const std::string& path) {
    rowOutputs_.push_back(path);
    panel_.noteRunOutput(path);
}

int ConversionWorker::abortRow(int row) {
    FileRecord& record = panel_.records[static_cast<size_t>(row)];
    record.done = 0;
    record.abortedOutputs = rowOutputs_;
    return StatusCode::Aborted;
}

std::string ConversionWorker::outputFolderOf(const std::string& path) const {
    if (values_.outputMode == OutputMode::DestinationFolder) return values_.destinationFolder;
    return splitPath(path).folder;
}

std::optional<std::string> ConversionWorker::resolveNameIn(const std::string& folder,
                                                           const std::string& name,
                                                           const std::string& extension,
                                                           OutputNameKind kind) {
    std::optional<std::string> resolved =
        panel_.resolveOutputName(folder + name + extension, kind);
    if (!resolved) return std::nullopt;
    std::string chosen = outputBaseName(splitPath(*resolved).name);
    // The file is written into the run's folder with the format's
    // extension. A name chosen in the save dialog for another folder or
    // extension must not replace a file there that nobody was asked about.
    std::string target = folder + chosen + extension;
    if (target != *resolved && fileExists(target.c_str())) {
        std::optional<std::string> free = numberedFreeName(target);
        if (!free) return std::nullopt;
        chosen = outputBaseName(splitPath(*free).name);
    }
    return chosen;
}

int ConversionWorker::failOpen(int row, int openCode) {
    const std::string& path = panel_.records[static_cast<size_t>(row)].path;
    return panel_.failRow(row,
                          documentFailureReason(path, openCode, !values_.listPassword.empty()));
}

// A PostScript request that did not succeed: the document did not open
// (told more precisely by opening it again), or the output was not written.
int ConversionWorker::failPostScript(int row, int result) {
    if (result == kPostScriptSourceChanged) return panel_.failRow(row, FailureReason::SourceChanged);
    if (result == kPostScriptBadArgumentsOrDocument) {
        const std::string& path = panel_.records[static_cast<size_t>(row)].path;
        int code = openDocumentPageCount(path, nullptr, nullptr);
        if (code == -4 && !values_.listPassword.empty()) {
            code = openDocumentPageCount(path, values_.listPassword.c_str(),
                                         values_.listPassword.c_str());
        }
        if (code < 0) return failOpen(row, code);
    }
    if (result == kPostScriptOutputFailed) {
        return panel_.failRow(row, FailureReason::PageNotWritten);
    }
    return panel_.failRow(row, FailureReason::ConversionFailed);
}

// A row whose page count is not known: the file needed a password that
// none given satisfied when it was added, or it did not open then.
int ConversionWorker::failUnknownPages(int row) {
    const FileRecord& record = panel_.records[static_cast<size_t>(row)];
    if (record.pages == FileRecord::kRestricted) return failOpen(row, FileRecord::kRestricted);
    return panel_.failRow(row, FailureReason::NoPagesSelected);
}

bool ConversionWorker::leftOutPage(int row, int rendered, int page) {
    if (rendered != kRasterEnginePageNoArea) return false;
    panel_.notePageLeftOut(row, page);
    return true;
}

void ConversionWorker::noteDrawnInPart(int row, int handle, int page) {
    if (raster_.pageDrawnInPart(handle) == 1) panel_.noteDrawnInPart(row, page);
}

// The reason for a page the raster interface did not write.
int ConversionWorker::failPage(int row, int renderCode) {
    // A page whose bitmap cannot be made at the chosen resolution says so.
    return panel_.failRow(row, renderCode == kRasterEnginePageTooLarge
                                   ? FailureReason::PageTooLarge
                                   : FailureReason::PageNotWritten);
}

int ConversionWorker::openWithPasswords(const std::string& path) {
    int handle = raster_.open(path, nullptr, nullptr);
    if (handle == -4) handle = raster_.open(path, values_.listPassword.c_str(), nullptr);
    if (handle == -4) handle = raster_.open(path, nullptr, values_.listPassword.c_str());
    return handle;
}

// --- Images -------------------------------------------------------------------------

void ConversionWorker::applyImageOptions(int handle) {
    const ImageSettings& s = values_.image;
    if (s.sizecustom == SwitchOn) {
        raster_.setOption(handle, RasterEngineOption::ImageWidth, nullptr, s.width);
        raster_.setOption(handle, RasterEngineOption::ImageHeight, nullptr, s.height);
    }
    raster_.setOption(handle, RasterEngineOption::ResolutionX, nullptr, s.xdpi);
    raster_.setOption(handle, RasterEngineOption::ResolutionY, nullptr, s.ydpi);
    if (s.rotate > 0) raster_.setOption(handle, RasterEngineOption::Rotation, nullptr, s.rotate);
    ColorChoice color = colorChoiceFrom(s.scolor);
    if (color.grayscale) raster_.setOption(handle, RasterEngineOption::Grayscale, nullptr, 1);
    raster_.setOption(handle, RasterEngineOption::BitsPerPixel, nullptr, color.bitsPerPixel);
    raster_.setOption(handle, RasterEngineOption::Compression, nullptr, s.compression);
    raster_.setOption(handle, RasterEngineOption::Format, nullptr, imageFormatCode(s));
    raster_.setOption(handle, RasterEngineOption::Quality, nullptr,
                      imageFormatCode(s) == ImageFormatJpg ? s.jpg_pos : s.tif_pos);
}

void ConversionWorker::convertToImages() {
    if (values_.outputMode == OutputMode::DestinationFolder) makeDirectoryChain(values_.destinationFolder);
    int rows = static_cast<int>(panel_.records.size());
    for (int row = 0; row < rows; ++row) {
        if (panel_.stopRequested) break;
        if (!panel_.takeRow(row)) continue;
        runRow(row, [this](int r) { return convertImageRow(r); });
    }
}

int ConversionWorker::convertImageRow(int row) {
    FileRecord& record = panel_.records[static_cast<size_t>(row)];
    const ImageSettings& s = values_.image;
    RasterHandle handle(raster_, openWithPasswords(record.path));
    if (handle.get() < 1) return failOpen(row, handle.get());

    applyImageOptions(handle.get());
    int formatCode = imageFormatCode(s);
    std::string extension = writtenExtension(formatCode);
    int pageCount = raster_.pageCount(handle.get());

    std::string baseName = outputBaseName(splitPath(record.path).name);
    std::string folder = outputFolderOf(record.path);
    if (values_.outputMode == OutputMode::DestinationFolder) {
        raster_.setOption(handle.get(), RasterEngineOption::OutputFolder, folder.c_str(), 0);
    }
    record.outputLocation = folder;
    if (folder.size() > kMaxOutputPathLength) return panel_.pathTooLong(row);

    std::vector<int> pages = imagePageList(s.selPages, s.pagecustom, pageCount);
    if (pages.empty()) return panel_.failRow(row, FailureReason::NoPagesSelected);
    int n = static_cast<int>(pages.size());

    if (formatCode == ImageFormatTif && s.multpage == SwitchOn) {
        raster_.setOption(handle.get(), RasterEngineOption::MultiPageTiff, nullptr, 1);
        std::string proposed = folder + baseName + extension;
        if (proposed.size() > kMaxOutputPathLength) return panel_.pathTooLong(row);
        std::optional<std::string> prefix =
            resolveNameIn(folder, baseName, extension, OutputNameKind::Image);
        if (!prefix) return panel_.noOutputName(row);
        std::string written = folder + *prefix + extension;
        raster_.setOption(handle.get(), RasterEngineOption::NamePrefix, prefix->c_str(), 0);
        rowOutputs_.push_back(written);
        bool anyFailed = false;
        bool stopped = false;
        int pagesIn = 0;
        for (int j = 0; j < n; ++j) {
            if (panel_.stopRequested) {
                // The pages drawn so far are in the file once it is closed.
                stopped = true;
                break;
            }
            int rendered = raster_.renderPage(handle.get(), pages[j]);
            // A write that cannot succeed, or a source that changed, ends
            // the row; the engine then drops the unfinished file.
            if (std::optional<int> failed = failRowFor(row, rendered)) return *failed;
            if (leftOutPage(row, rendered, pages[j])) {
                // Not a page of the file; the others are.
            } else if (rendered != 1) {
                anyFailed = true;
                failPage(row, rendered);
            } else {
                ++pagesIn;
                noteDrawnInPart(row, handle.get(), pages[j]);
            }
            if (j + 1 < n) panel_.setStatus(row, static_cast<int>(int64_t{100} * (j + 1) / n));
        }
        // The multi-page file is complete, and takes its name, only once the
        // document is closed; the log names it only when it is there.
        int closed = handle.close();
        if (closed == 1 && pagesIn > 0) {
            panel_.noteRunOutput(written);
            panel_.appendLog("[Output]", written);
        }
        if (stopped) return abortRow(row);
        if (std::optional<int> failed = failRowFor(row, closed)) return *failed;
        if (closed != 1) {
            anyFailed = true;
            failPage(row, closed);
        }
        if (anyFailed) return StatusCode::Failed;
        // No page with anything to draw: no file was begun.
        return pagesIn > 0 ? StatusCode::Completed : failNothingToDraw(panel_, row);
    }

    NamePattern pattern;
    bool byPattern = s.rename == SwitchOn;
    if (byPattern) pattern.prepare(record.path, s.pattern);
    // The pattern's counter for page j, which stops at the largest int: a
    // page past it has no name.
    auto counterFor = [&](int j) { return std::min<int64_t>(int64_t{s.counter} + j, INT_MAX); };
    auto nameFor = [&](int j) {
        return byPattern ? outputBaseName(pattern.format(static_cast<int>(counterFor(j))))
                         : baseName + fourDigits(j + 1);
    };
    // The files the row wrote, by their place in the page list, named in
    // the log at the end of the row ("a - b", or "a-b" for a pattern).
    std::vector<WrittenFile> written;
    auto finish = [&](int status) {
        logWrittenFiles(panel_, written, nameFor, folder, extension, byPattern ? "-" : " - ");
        return status;
    };
    RowPages progress;
    progress.count = n;
    for (int j = 0; j < n; ++j) {
        if (panel_.stopRequested) return finish(abortRow(row));
        if (byPattern && int64_t{s.counter} + j > INT_MAX) {
            return finish(panel_.failRow(row, FailureReason::NoFreeName));
        }
        std::string proposed = folder + nameFor(j) + extension;
        if (proposed.size() > kMaxOutputPathLength) return finish(panel_.pathTooLong(row));
        std::optional<std::string> name =
            resolveNameIn(folder, nameFor(j), extension, OutputNameKind::Image);
        if (!name) {
            // Skip passes over this page's file; no free name ends the row.
            int status = panel_.noOutputName(row);
            if (status != StatusCode::Skipped) return finish(status);
            progress.skip();
        } else {
            int rendered = raster_.renderPageAs(handle.get(), pages[j], *name);
            // A write that cannot succeed, or a source that changed, ends the
            // row: no further page is written.
            if (std::optional<int> failed = failRowFor(row, rendered)) return finish(*failed);
            if (leftOutPage(row, rendered, pages[j])) {
                progress.leftOut();
            } else if (rendered != 1) {
                progress.failed();
                failPage(row, rendered);
            } else {
                progress.wrote();
                noteDrawnInPart(row, handle.get(), pages[j]);
                written.push_back({j, folder + *name + extension});
                wroteOutput(folder + *name + extension);
            }
        }
        if (progress.last()) return finish(pagesStatus(panel_, row, progress));
        panel_.setStatus(row, progress.status());
    }
    return 0;
}

// --- PostScript and EPS ---------------------------------------------------------------

void ConversionWorker::convertToPs() {
    // A kind outside the list converts nothing: every row says so.
    std::optional<PostScriptKind> kind = postScriptKindOf(values_.ps.type);
    if (!kind) return failEveryRow();
    convertPostScript(*kind, values_.ps, OutputNameKind::PostScript);
}

void ConversionWorker::convertToEps() {
    std::optional<PostScriptKind> kind = epsKindOf(values_.eps.type);
    if (!kind) return failEveryRow();
    convertPostScript(*kind, values_.eps, OutputNameKind::Eps);
}

void ConversionWorker::convertPostScript(PostScriptKind kind, const PostScriptSettings& settings,
                                         OutputNameKind existingKind) {
    if (values_.outputMode == OutputMode::DestinationFolder) makeDirectoryChain(values_.destinationFolder);
    int rows = static_cast<int>(panel_.records.size());
    for (int row = 0; row < rows; ++row) {
        if (panel_.stopRequested) break;
        if (!panel_.takeRow(row)) continue;
        runRow(row, [&](int r) {
            // A range that ends before it starts names no page.
            if (isInvertedRange(settings.PageRange, settings.pageFirst, settings.pageEnd)) {
                return panel_.failRow(r, FailureReason::NoPagesSelected);
            }
            if (isRasterPostScriptKind(kind)) {
                return convertRaster(r, kind, settings, existingKind);
            }
            if (kind == PostScriptKind::Eps || kind == PostScriptKind::Form) {
                return convertPerPage(r, kind, settings, existingKind);
            }
            return convertWholeDocument(r, kind, settings, existingKind);
        });
    }
}

void ConversionWorker::applyPostScriptOptions(PostScriptRequest* request,
                                              const PostScriptSettings& settings) {
    static const char* const kPaperNames[] = {"original", "A0",     "A1",     "A2",    "A3",
                                              "A4",       "A5",     "A6",     "B5",    "letter",
                                              "legal",    "ledger", "P11x17"};
    if (settings.PsSize >= PaperSize::Original && settings.PsSize < PaperSize::Custom) {
        setPostScriptRequestOption(request, kPsReqPaper, kPaperNames[settings.PsSize], 0, 0);
    } else if (settings.PsSize == PaperSize::Custom) {
        setPostScriptRequestOption(request, kPsReqPaper, nullptr, settings.PsWidth,
                                   settings.PsHeight);
    }
    if (!values_.listPassword.empty()) {
        setPostScriptRequestOption(request, kPsReqOwnerPassword, values_.listPassword.c_str(), 0, 0);
        setPostScriptRequestOption(request, kPsReqUserPassword, values_.listPassword.c_str(), 0, 0);
    }
    setPostScriptRequestOption(request, kPsReqExpand, nullptr, settings.Expand, 0);
    setPostScriptRequestOption(request, kPsReqShrink, nullptr, settings.Shrink, 0);
    setPostScriptRequestOption(request, kPsReqCenter, nullptr, settings.Center, 0);
    setPostScriptRequestOption(request, kPsReqDuplex, nullptr, settings.Duplex, 0);
}

int ConversionWorker::convertWholeDocument(int row, PostScriptKind kind, const PostScriptSettings& settings,
                                           OutputNameKind existingKind) {
    FileRecord& record = panel_.records[static_cast<size_t>(row)];
    std::unique_ptr<PostScriptRequest> request = createPostScriptRequest();
    if (!request) return panel_.failRow(row, FailureReason::OutOfMemory);
    setPostScriptRequestOption(request.get(), kPsReqInput, record.path.c_str(), 0, 0);

    std::string proposed =
        outputFolderOf(record.path) + outputBaseName(splitPath(record.path).name) + ".ps";
    std::optional<std::string> output = panel_.resolveOutputName(proposed, existingKind);
    if (!output) return panel_.noOutputName(row);
    record.outputLocation = *output;
    if (std::optional<int> failed = failUnlessFolder(row, outputFolderPart(*output))) return *failed;
    // The front end writes a temporary file beside the output, which takes
    // the output's name only when it is complete.
    OutputFile file;
    if (!file.create(*output)) {
        const char* reason = file.failureReason();
        return panel_.failRow(row, reason ? reason : FailureReason::PageNotWritten);
    }
    setPostScriptRequestOption(request.get(), kPsReqOutput, file.temporaryPath().c_str(), 0, 0);

    PageSpan span =
        postScriptPageSpan(record.pages, settings.PageRange, settings.pageFirst, settings.pageEnd);
    setPostScriptRequestOption(request.get(), kPsReqPageRange, nullptr, span.first, span.last);
    setPostScriptRequestOption(request.get(), kPsReqType, nullptr, postScriptKindCode(kind), 0);

    ProgressPollState& state = psProgress_;
    state.begin(row, span.first, span.last, span.count);
    setPostScriptRequestOption(request.get(), kPsReqProgressAlias, nullptr,
                               reinterpret_cast<intptr_t>(&state.counter), 0);
    std::vector<int> inPart, withoutTransparency;
    std::vector<FontProgramSubstitution> substitutedFonts;
    request->pagesDrawnInPart = &inPart;
    request->pagesWithoutTransparency = &withoutTransparency;
    request->substitutedFonts = &substitutedFonts;
    applyPostScriptOptions(request.get(), settings);

    // The poller is ended on every way out, an allocation failure of the
    // conversion included.
    ProgressPollerThread poller(panel_, state, [this] { pause(100); });
    int result;
    int writeError = 0;
    const SourceState source = SourceState::of(record.path);
    try {
        errno = 0;
        result = runPostScriptRequest(request.get());
        writeError = errno;
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        result = kPostScriptBadArgumentsOrDocument;
    }
    request.reset();
    poller.finish();
    if (!source.sameAs(SourceState::of(record.path))) result = kPostScriptSourceChanged;
    pause(500);
    for (int page : inPart) panel_.noteDrawnInPart(row, page);
    for (int page : withoutTransparency) panel_.noteTransparencyLeftOut(row, page);
    for (const FontProgramSubstitution& font : substitutedFonts) panel_.noteFontSubstituted(row, font);
    int status = finishPostScriptFile(row, file, result, writeError);
    // The log names the file once it is written.
    if (status == StatusCode::Completed) {
        panel_.noteRunOutput(*output);
        panel_.appendLog("[Output]", *output);
    }
    return status;
}

int ConversionWorker::finishPostScriptFile(int row, OutputFile& file, int result, int writeError) {
    if (result == kPostScriptOk) {
        if (file.commit()) return StatusCode::Completed;
        const char* reason = file.failureReason();
        return panel_.failRow(row, reason ? reason : FailureReason::PageNotWritten);
    }
    file.discard();
    if (result == kPostScriptOutputFailed) {
        if (const char* reason = writeFailureReason(writeError, outputFolderPart(file.finalPath()))) {
            return panel_.failRow(row, reason);
        }
    }
    return failPostScript(row, result);
}

int ConversionWorker::convertPerPage(int row, PostScriptKind kind, const PostScriptSettings& settings,
                                     OutputNameKind existingKind) {
    FileRecord& record = panel_.records[static_cast<size_t>(row)];
    PageSpan span =
        postScriptPageSpan(record.pages, settings.PageRange, settings.pageFirst, settings.pageEnd);
    std::string folder = outputFolderOf(record.path);
    std::string name = outputBaseName(splitPath(record.path).name);
    std::string extension = kind == PostScriptKind::Eps ? ".eps" : ".ps";
    record.outputLocation = folder;
    // A file whose page count is unknown (a password never given) has no
    // page to convert: nothing was written.
    if (span.count <= 0) return failUnknownPages(row);

    // Each page opens the file anew: a file that changed since the first
    // would give pages of another document.
    const SourceState source = SourceState::of(record.path);
    RowPages progress;
    progress.count = span.count;
    // The log names the files written, at the end of the row.
    auto nameFor = [&](int j) { return name + fourDigits(j + 1); };
    std::vector<WrittenFile> written;
    auto finish = [&](int status) {
        logWrittenFiles(panel_, written, nameFor, folder, extension, " - ");
        return status;
    };
    for (int j = 0; j < span.count; ++j) {
        if (panel_.stopRequested) return finish(abortRow(row));
        int page = span.first + j;
        std::unique_ptr<PostScriptRequest> request = createPostScriptRequest();
        if (!request) return finish(panel_.failRow(row, FailureReason::OutOfMemory));
        setPostScriptRequestOption(request.get(), kPsReqInput, record.path.c_str(), 0, 0);
        std::optional<std::string> output =
            panel_.resolveOutputName(folder + nameFor(j) + extension, existingKind);
        if (!output) {
            // Skip passes over this page's file; no free name ends the row.
            int status = panel_.noOutputName(row);
            if (status != StatusCode::Skipped) return finish(status);
            progress.skip();
            if (progress.last()) return finish(progress.status());
            panel_.setStatus(row, progress.status());
            continue;
        }
        if (std::optional<int> failed = failUnlessFolder(row, outputFolderPart(*output))) {
            return finish(*failed);
        }
        OutputFile file;
        if (!file.create(*output)) {
            const char* reason = file.failureReason();
            return finish(panel_.failRow(row, reason ? reason : FailureReason::PageNotWritten));
        }
        setPostScriptRequestOption(request.get(), kPsReqOutput, file.temporaryPath().c_str(), 0, 0);
        rowOutputs_.push_back(*output);
        setPostScriptRequestOption(request.get(), kPsReqPageRange, nullptr, page, page);
        setPostScriptRequestOption(request.get(), kPsReqType, nullptr, postScriptKindCode(kind), 0);
        std::vector<int> inPart, withoutTransparency;
        std::vector<FontProgramSubstitution> substitutedFonts;
        request->pagesDrawnInPart = &inPart;
        request->pagesWithoutTransparency = &withoutTransparency;
        request->substitutedFonts = &substitutedFonts;
        applyPostScriptOptions(request.get(), settings);
        errno = 0;
        int result = runPostScriptRequest(request.get());
        int writeError = errno;
        for (int drawn : inPart) panel_.noteDrawnInPart(row, drawn);
        for (int drawn : withoutTransparency) panel_.noteTransparencyLeftOut(row, drawn);
        for (const FontProgramSubstitution& font : substitutedFonts) {
            panel_.noteFontSubstituted(row, font);
        }
        if (!source.sameAs(SourceState::of(record.path))) result = kPostScriptSourceChanged;
        if (finishPostScriptFile(row, file, result, writeError) != StatusCode::Completed) {
            // A file that cannot be written, or a source that changed, ends
            // the row.
            const std::string& reason = record.failureReason;
            if (reason == FailureReason::DiskFull || reason == FailureReason::OutputFolderNotWritable ||
                reason == FailureReason::SourceChanged) {
                return finish(StatusCode::Failed);
            }
            progress.failed();
        } else {
            progress.wrote();
            panel_.noteRunOutput(*output);
            written.push_back({j, *output});
        }
        if (progress.last()) return finish(progress.status());
        panel_.setStatus(row, progress.status());
    }
    return finish(0);
}

void ConversionWorker::applyRasterPaper(int handle, const PostScriptSettings& settings) {
    static const int kSizes[][2] = {{2380, 3368}, {1684, 2380}, {1190, 1684}, {842, 1190},
                                    {594, 842},   {420, 595},   {298, 420},   {500, 709},
                                    {612, 792},   {612, 1008},  {1224, 792},  {792, 1224}};
    int width = 0, height = 0;
    if (settings.PsSize > PaperSize::Original && settings.PsSize < PaperSize::Custom) {
        width = kSizes[settings.PsSize - 1][0];
        height = kSizes[settings.PsSize - 1][1];
    } else if (settings.PsSize == PaperSize::Custom) {
        width = settings.PsWidth;
        height = settings.PsHeight;
    } else {
        return;
    }
    raster_.setOption(handle, RasterEngineOption::ImageWidth, nullptr, width);
    raster_.setOption(handle, RasterEngineOption::ImageHeight, nullptr, height);
}

int ConversionWorker::convertRaster(int row, PostScriptKind kind, const PostScriptSettings& settings,
                                    OutputNameKind existingKind) {
    FileRecord& record = panel_.records[static_cast<size_t>(row)];
    if (values_.outputMode == OutputMode::DestinationFolder) makeDirectoryChain(values_.destinationFolder);
    RasterHandle handle(raster_, openWithPasswords(record.path));
    if (handle.get() < 1) return failOpen(row, handle.get());

    PageSpan span =
        postScriptPageSpan(record.pages, settings.PageRange, settings.pageFirst, settings.pageEnd);
    int formatCode = postScriptKindCode(kind) + 1;
    raster_.setOption(handle.get(), RasterEngineOption::Format, nullptr, formatCode);
    applyRasterPaper(handle.get(), settings);

    std::string folder = outputFolderOf(record.path);
    if (values_.outputMode == OutputMode::DestinationFolder) {
        raster_.setOption(handle.get(), RasterEngineOption::OutputFolder, folder.c_str(), 0);
    }
    record.outputLocation = folder;
    // The names checked are those of the files written (".ps", ".ps2",
    // ".ps3", ".eps").
    std::string extension = writtenExtension(formatCode);

    raster_.setOption(handle.get(), RasterEngineOption::ResolutionX, nullptr, settings.xdpi);
    raster_.setOption(handle.get(), RasterEngineOption::ResolutionY, nullptr, settings.ydpi);
    static const int kColorBits[] = {24, 8, 8, 4, 4, 1};
    if (settings.color >= RasterColor::Color24 && settings.color <= RasterColor::BlackWhite) {
        raster_.setOption(handle.get(), RasterEngineOption::BitsPerPixel, nullptr,
                          kColorBits[settings.color]);
        if (settings.color == RasterColor::Grey8 || settings.color == RasterColor::Grey4) {
            raster_.setOption(handle.get(), RasterEngineOption::Grayscale, nullptr, 1);
        }
    }
    raster_.setOption(handle.get(), RasterEngineOption::Compression, nullptr, settings.compression);
    raster_.setOption(handle.get(), RasterEngineOption::Quality, nullptr, settings.jpg_pos);

    if (span.count <= 0) return failUnknownPages(row);
    std::string name = outputBaseName(splitPath(record.path).name);
    RowPages progress;
    progress.count = span.count;
    // The log names the files written, at the end of the row.
    auto nameFor = [&](int place) { return name + fourDigits(place + 1); };
    std::vector<WrittenFile> written;
    auto finish = [&](int status) {
        logWrittenFiles(panel_, written, nameFor, folder, extension, " - ");
        return status;
    };
    for (int i = 1; i <= span.count; ++i) {
        if (panel_.stopRequested) return finish(abortRow(row));
        std::optional<std::string> output =
            resolveNameIn(folder, nameFor(i - 1), extension, existingKind);
        if (!output) {
            // Skip passes over this page's file; no free name ends the row.
            int status = panel_.noOutputName(row);
            if (status != StatusCode::Skipped) return finish(status);
            progress.skip();
        } else {
            int rendered = raster_.renderPageAs(handle.get(), span.first + i - 1, *output);
            if (std::optional<int> failed = failRowFor(row, rendered)) return finish(*failed);
            if (leftOutPage(row, rendered, span.first + i - 1)) {
                progress.leftOut();
            } else if (rendered != 1) {
                progress.failed();
                failPage(row, rendered);
            } else {
                progress.wrote();
                noteDrawnInPart(row, handle.get(), span.first + i - 1);
                written.push_back({i - 1, folder + *output + extension});
                wroteOutput(folder + *output + extension);
            }
        }
        if (progress.last()) return finish(pagesStatus(panel_, row, progress));
        panel_.setStatus(row, progress.status());
    }
    return finish(0);
}

// --- HTML and text ----------------------------------------------------------------------

// Each run loads its module from the executable's folder, hands it one row
// at a time and frees it at the end; a stop is seen before the next row.
void ConversionWorker::convertListToHtml() {
    HtmlConverterLibrary library;
    if (!library.load(converterModuleFolder())) {
        panel_.showLibraryError(kMissingHtmlLibraryText);
        return;
    }
    convertRowsWithModule([&](int r) {
        // The pages of a range by the text run's rules: one that ends before
        // it starts names no page; one past the end of the document takes
        // the pages there are (the whole document when it starts past it).
        HtmlSettings settings = values_.html;
        if (isInvertedRange(settings.range, settings.from, settings.to)) {
            return panel_.failRow(r, FailureReason::NoPagesSelected);
        }
        const int pages = panel_.records[static_cast<size_t>(r)].pages;
        if (settings.range == SwitchOn && pages > 0) {
            PageSpan span = postScriptPageSpan(pages, settings.range, settings.from, settings.to);
            settings.from = span.first;
            settings.to = span.last;
        }
        return convertFileToHtml(panel_, library, r, values_.destinationFolder, settings,
                                 values_.listPassword, [this](int ms) { pause(ms); });
    });
}

void ConversionWorker::convertListToText() {
    TextConverterLibrary library;
    if (!library.load(converterModuleFolder())) {
        panel_.showLibraryError(kMissingTextLibraryText);
        return;
    }
    convertRowsWithModule([&](int r) {
        const TextSettings& t = values_.text;
        // A range that ends before it starts names no page.
        if (isInvertedRange(t.PageRange, t.pageFirst, t.pageEnd)) {
            return panel_.failRow(r, FailureReason::NoPagesSelected);
        }
        return convertFileToText(panel_, library, r, values_.destinationFolder, values_.text,
                                 [this](int ms) { pause(ms); });
    });
}

// The row loop both module runs share: the output folder made first, each
// row taken in turn (it shows "Converting..." until its module reports).
void ConversionWorker::convertRowsWithModule(const std::function<int(int)>& convert) {
    if (values_.outputMode == OutputMode::DestinationFolder) makeDirectoryChain(values_.destinationFolder);
    int rows = static_cast<int>(panel_.records.size());
    for (int row = 0; row < rows; ++row) {
        if (panel_.stopRequested) break;
        if (!panel_.takeRow(row)) continue;
        runRow(row, convert);
    }
}
