#include "HtmlTextConversion.h"

#include "FailureReasons.h"

#include "ConversionWorker.h"
#include "HtmlEscape.h"
#include "FileListPanel.h"
#include "OutputFile.h"
#include "PathHelpers.h"
#include "ProgressPoller.h"
#include "Settings.h"
#include "StatusCodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex folderLock;
std::string moduleFolderOverride;

void* openModule(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    // Only an absolute path: the working folder and the library search
    // never decide which code is loaded.
    if (path.empty() || path[0] != '/') return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <typename T>
T lookUp(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

// The module notes its temporary files where the program's signal handler
// finds them.
void handTemporaryFiles(void* handle) {
    if (auto use = lookUp<UseTemporaryFileRegistryEntry>(handle, kUseTemporaryFileRegistryName)) {
        use(&temporaryFiles());
    }
}

}  // namespace

std::string converterModuleFolder() {
    std::lock_guard<std::mutex> guard(folderLock);
    return moduleFolderOverride.empty() ? moduleFilePath("") : moduleFolderOverride;
}

void setConverterModuleFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(folderLock);
    moduleFolderOverride = folder;
}

bool HtmlConverterLibrary::load(const std::string& folder) {
    unload();
    handle_ = openModule(folder, kHtmlConverterModuleName);
    if (!handle_) return false;
    runHtmlConverter = lookUp<RunHtmlConverterEntry>(handle_, kHtmlConverterEntryName);
    if (!runHtmlConverter) {
        unload();
        return false;
    }
    setHtmlConverterProgress = lookUp<SetHtmlConverterProgressEntry>(handle_, kHtmlConverterProgressName);
    handTemporaryFiles(handle_);
    return true;
}

void HtmlConverterLibrary::unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    runHtmlConverter = nullptr;
    setHtmlConverterProgress = nullptr;
}

bool TextConverterLibrary::load(const std::string& folder) {
    unload();
    handle_ = openModule(folder, kTextConverterModuleName);
    if (!handle_) return false;
    bool found = (createTextConverter = lookUp<CreateTextConverterEntry>(handle_, kCreateTextConverterName)) &&
                 (freeTextConverter = lookUp<FreeTextConverterEntry>(handle_, kFreeTextConverterName)) &&
                 (runTextConverter = lookUp<RunTextConverterEntry>(handle_, kRunTextConverterName)) &&
                 (setTextConverterOption =
                      lookUp<SetTextConverterOptionEntry>(handle_, kSetTextConverterOptionName));
    if (!found) {
        unload();
        return false;
    }
    handTemporaryFiles(handle_);
    return true;
}

void TextConverterLibrary::unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    createTextConverter = nullptr;
    freeTextConverter = nullptr;
    runTextConverter = nullptr;
    setTextConverterOption = nullptr;
}

std::optional<std::string> nextFreeFolderName(const std::string& base, int maxCounter) {
    size_t slash = base.find_last_of('/');
    std::string parent = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    for (int counter = 1; counter <= maxCounter; ++counter) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", counter);
        std::string candidate = parent + name + digits;
        if (!folderExists(candidate.c_str())) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> makeHtmlOutputFolder(const std::string& base, int maxCounter) {
    std::string folder = base;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folderExists(folder.c_str())) {
        std::optional<std::string> free = nextFreeFolderName(folder, maxCounter);
        if (!free) return std::nullopt;
        folder = *free;
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool writeHtmlIndex(const std::string& folder, const std::string& title, int firstPage) {
    std::string text;
    text += "<html>\n";
    text += "<head>\n";
    text += "<title>";
    appendHtmlEscaped(text, title);
    text += "</title>\n";
    text += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";
    text += "<meta name=\"generator\" content=\"Trevalin\">\n";
    text += "<meta name=\"author\" content=\"quorivex.com\">\n";
    text += "</head>\n";
    text += "<frameset cols=\"100,*\">\n";
    text += "<frame name=\"links\" src=\"guide.html\">\n";
    text += "<frame name=\"contents\" src=\"page" + std::to_string(firstPage) + ".html\">\n";
    text += "</frameset><noframes></noframes>\n";
    text += "</html>\n";
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "index.html";
    // Written under a temporary name and renamed when complete.
    OutputFile output;
    if (!output.create(path)) return false;
    FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0) ok = false;
    return ok && output.commit();
}

std::vector<std::string> htmlConverterArguments(const std::string& input, const std::string& folder,
                                                const HtmlSettings& settings,
                                                const std::string& listPassword) {
    std::vector<std::string> args = {"trevalin", input, folder};
    if (settings.range == SwitchOn) {
        args.insert(args.end(), {"-f", std::to_string(settings.from), "-l", std::to_string(settings.to)});
    }
    args.insert(args.end(), {"-r", std::to_string(settings.dpi)});
    if (!listPassword.empty()) args.insert(args.end(), {"-opw", listPassword, "-upw", listPassword});
    return args;
}

std::string moduleFailureReason(const std::string& path, int result,
                                const std::string& password) {
    if (result == ModuleResult::CopyingNotPermitted) return FailureReason::CopyingNotPermitted;
    if (result == ModuleResult::DiskFull) return FailureReason::DiskFull;
    if (result == ModuleResult::AccessDenied) return FailureReason::OutputFolderNotWritable;
    if (result == ModuleResult::SourceChanged) return FailureReason::SourceChanged;
    if (result == ModuleResult::PageTooLarge) return FailureReason::PageTooLarge;
    if (result == ModuleResult::PageNotWritten) return FailureReason::PageNotWritten;
    if (result == ModuleResult::OutOfMemory) return FailureReason::OutOfMemory;
    if (result == ModuleResult::NoPages) return FailureReason::NoPagesSelected;
    if (result != ModuleResult::DocumentNotOpened) return FailureReason::ConversionFailed;
    int code = openDocumentPageCount(path, nullptr, nullptr);
    if (code == -4 && !password.empty()) {
        code = openDocumentPageCount(path, password.c_str(), password.c_str());
    }
    if (code < 0) return documentFailureReason(path, code, !password.empty());
    return FailureReason::NotPdfOrDamaged;
}

HtmlResultText htmlResultText(int result, const std::string& reason) {
    switch (result) {
    case ModuleResult::Written: return {"Completed", "Completed"};
    case ModuleResult::DocumentNotOpened:
        if (reason == FailureReason::NotPdfOrDamaged || reason == FailureReason::WrongPassword ||
            reason == FailureReason::PasswordNeeded) {
            return {"Failed", "Failed: PDF file is damaged or Incorrect password."};
        }
        return {"Failed", "Failed"};
    case ModuleResult::CopyingNotPermitted:
        return {"Failed", "Failed: Copying of text from this document is not allowed."};
    // A full disk, a folder that may not be written, a source that
    // changed, a page that could not be drawn or written, memory that ran
    // out, a range without pages: the reason follows as the row's
    // "[Reason]".
    case ModuleResult::DiskFull:
    case ModuleResult::AccessDenied:
    case ModuleResult::SourceChanged:
    case ModuleResult::PageTooLarge:
    case ModuleResult::PageNotWritten:
    case ModuleResult::OutOfMemory:
    case ModuleResult::NoPages: return {"Failed", "Failed"};
    // 99 and any code the module's contract does not name.
    default: return {"Failed", "Failed: Other error."};
    }
}

namespace {

// The result that stands for "index.html" not written into folder.
int indexWriteResult(const std::string& folder) {
    const char* reason = writeFailureReason(errno, folder);
    if (reason == FailureReason::DiskFull) return ModuleResult::DiskFull;
    if (reason == FailureReason::OutputFolderNotWritable) return ModuleResult::AccessDenied;
    return ModuleResult::OtherError;
}

// The folder an HTML set is written into: a new folder beside the final
// one, named ".qvx-" and six random characters, which takes the final name
// only once the set is complete. On every other way out it goes with
// everything in it, so a failed row leaves nothing under the final name.
class StagingFolder {
public:
    StagingFolder() = default;
    ~StagingFolder() { discard(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Makes the folder in parent (with its trailing '/'); false with
    // errno set when none could be made.
    bool create(const std::string& parent) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = temporaryNameIn(parent, "");
            if (::mkdir(candidate.c_str(), 0777) == 0) {
                path_ = candidate + "/";
                note_ = TemporaryNote(candidate, true);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    // The folder, with its trailing '/'.
    const std::string& path() const { return path_; }
    // Gives the folder the final name (without its trailing '/'), never
    // replacing a folder that has come there meanwhile: false with errno
    // EEXIST then, or the error of the rename.
    bool commit(const std::string& finalName) {
        const std::string from = path_.substr(0, path_.size() - 1);
        int renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, finalName.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system without the no-replace rename.
            struct stat info;
            if (::lstat(finalName.c_str(), &info) == 0) {
                errno = EEXIST;
                return false;
            }
            renamed = ::rename(from.c_str(), finalName.c_str());
        }
        if (renamed != 0) return false;
        path_.clear();
        note_.release();
        return true;
    }
    void discard() {
        if (path_.empty()) return;
        const int saved = errno;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        errno = saved;
        path_.clear();
        note_.release();
    }

private:
    std::string path_;
    // Noted with its entries while it lives (TemporaryFiles.h).
    TemporaryNote note_;
};

}  // namespace

int convertFileToHtml(FileListPanel& panel, HtmlConverterLibrary& library, int row,
                      const std::string& destinationFolder, const HtmlSettings& settings,
                      const std::string& listPassword, const std::function<void(int)>& pause) {
    FileRecord& record = panel.records[static_cast<size_t>(row)];
    PathParts source = splitPath(record.path);
    std::string baseName = outputBaseName(source.name);
    std::string parent = destinationFolder.empty() ? source.folder : destinationFolder;
    std::string base = parent + baseName;
    // A row that fails for want of a folder: the status column and the log
    // say "Failed" with the reason.
    auto failWith = [&](const char* state, const std::string& reason) {
        panel.setStatusText(row, "Failed");
        panel.appendLog("[State]", state);
        panel.failRow(row, reason);
        panel.showFailureReason(row);
        panel.countResult(StatusCode::Failed);
        return 0;
    };
    // Every numbered folder is taken: the row fails before anything is
    // written.
    if (!makeHtmlOutputFolder(base)) return failWith("Failed", FailureReason::NoFreeName);
    // The set is written into a staging folder beside the final one (the
    // output folder is made again should it have gone since the run
    // began).
    StagingFolder staging;
    if (!makeOutputFolder(parent) || !staging.create(parent.empty() ? "./" : parent)) {
        const char* reason = writeFailureReason(errno, parent);
        return failWith("Failed", reason ? reason : FailureReason::OutputFolderNotWritable);
    }

    std::vector<std::string> args = htmlConverterArguments(record.path, staging.path(), settings, listPassword);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int result;
    if (library.setHtmlConverterProgress) {
        // The pages the module begins show as the row's percentage, as a
        // text run's do.
        const int first = settings.range == SwitchOn ? settings.from : 1;
        const int last = settings.range == SwitchOn ? settings.to : record.pages;
        ProgressPollState state;
        state.begin(row, first, last, static_cast<int>(std::max<int64_t>(int64_t{last} - first + 1, 0)));
        library.setHtmlConverterProgress(&state.counter);
        ProgressPollerThread poller(panel, state, [&] { pause(100); });
        result = library.runHtmlConverter(static_cast<int>(args.size()), argv.data());
        poller.finish();
        library.setHtmlConverterProgress(nullptr);
    } else {
        result = library.runHtmlConverter(static_cast<int>(args.size()), argv.data());
    }
    // A set written with pages drawn in part is complete: the row says so.
    if (result == ModuleResult::WrittenInPart) {
        panel.noteDrawnInPart(row, 0);
        result = ModuleResult::Written;
    }

    // The frameset page comes last, and only over pages that are there.
    if (result == ModuleResult::Written &&
        !writeHtmlIndex(staging.path(), source.name, settings.range == SwitchOn ? settings.from : 1)) {
        result = indexWriteResult(staging.path());
    }
    // The complete set takes the first free name: base itself, else base
    // with a number (a folder made meanwhile is never replaced).
    if (result == ModuleResult::Written) {
        std::optional<std::string> folder;
        std::string reason;
        for (int attempt = 0; attempt < 100 && !folder && reason.empty(); ++attempt) {
            std::optional<std::string> free = makeHtmlOutputFolder(base);
            if (!free) {
                reason = FailureReason::NoFreeName;
            } else if (staging.commit(free->substr(0, free->size() - 1))) {
                folder = free;
            } else if (errno != EEXIST && errno != ENOTEMPTY) {
                const char* written = writeFailureReason(errno, parent);
                reason = written ? written : FailureReason::OutputFolderNotWritable;
            }
        }
        if (!folder) return failWith("Failed", reason.empty() ? FailureReason::NoFreeName : reason);
        panel.appendLog("[Output]", *folder);
        record.outputLocation = *folder;
    }
    // A set that is not complete goes with its staging folder.
    staging.discard();
    const bool written = result == ModuleResult::Written;
    const std::string reason = written ? std::string() : moduleFailureReason(record.path, result, listPassword);
    HtmlResultText text = htmlResultText(result, reason);
    panel.setStatusText(row, written ? panel.finalStatusText(row, StatusCode::Completed) : text.status);
    panel.appendLog("[State]", text.state);
    if (written) {
        panel.showPageNotes(row);
    } else {
        panel.failRow(row, reason);
        panel.showFailureReason(row);
    }
    panel.countResult(written ? StatusCode::Completed : StatusCode::Failed);
    return 0;
}

namespace {

// Frees a text handle on every way out.
struct TextHandle {
    TextConverterLibrary& library;
    int handle;
    ~TextHandle() {
        if (handle >= 1) library.freeTextConverter(handle);
    }
};

}  // namespace

int convertFileToText(FileListPanel& panel, TextConverterLibrary& library, int row,
                      const std::string& destinationFolder, const TextSettings& settings,
                      const std::function<void(int)>& pause) {
    FileRecord& record = panel.records[static_cast<size_t>(row)];
    TextHandle handle{library, library.createTextConverter()};
    if (handle.handle < 1) return panel.failRow(row, FailureReason::OutOfMemory);
    auto set = [&](int code, const char* text, intptr_t value1, intptr_t value2) {
        library.setTextConverterOption(handle.handle, code, text, value1, value2);
    };
    set(TextConverterOption::Input, record.path.c_str(), 0, 0);

    PathParts source = splitPath(record.path);
    std::string proposed = (destinationFolder.empty() ? source.folder : destinationFolder) +
                           outputBaseName(source.name) + ".txt";
    std::optional<std::string> output = panel.resolveOutputName(proposed, OutputNameKind::Text);
    if (!output) return panel.noOutputName(row);
    record.outputLocation = *output;
    // The output folder is made again should it have gone since the run
    // began.
    if (!makeOutputFolder(outputFolderPart(*output))) {
        const char* reason = writeFailureReason(errno, outputFolderPart(*output));
        return panel.failRow(row, reason ? reason : FailureReason::OutputFolderNotWritable);
    }
    set(TextConverterOption::Output, output->c_str(), 0, 0);

    PageSpan span = postScriptPageSpan(record.pages, settings.PageRange, settings.pageFirst,
                                       settings.pageEnd);
    set(TextConverterOption::PageRange, nullptr, span.first, span.last);
    // Modes 1..3 from txtmode 0..2; any other value is the layout mode.
    int mode = settings.txtmode >= TextMode::Layout && settings.txtmode <= TextMode::Raw2
                   ? settings.txtmode + 1
                   : TextMode::Layout + 1;
    set(TextConverterOption::Mode, nullptr, mode, 0);
    set(TextConverterOption::PageBreak, nullptr, settings.pagebreak, 0);
    if (!record.password.empty()) {
        set(TextConverterOption::OwnerPassword, record.password.c_str(), 0, 0);
        set(TextConverterOption::UserPassword, record.password.c_str(), 0, 0);
    }

    ProgressPollState state;
    state.begin(row, span.first, span.last, span.count);
    set(TextConverterOption::ProgressCounter, nullptr, reinterpret_cast<intptr_t>(&state.counter), 0);

    ProgressPollerThread poller(panel, state, [&] { pause(100); });
    int result = library.runTextConverter(handle.handle);
    // A file written with pages drawn in part is complete: the row says so.
    if (result == ModuleResult::WrittenInPart) {
        panel.noteDrawnInPart(row, 0);
        result = ModuleResult::Written;
    }
    poller.finish();
    library.freeTextConverter(handle.handle);
    handle.handle = 0;
    pause(500);
    if (result == ModuleResult::Written) {
        // The log names the file once it is written.
        panel.noteRunOutput(*output);
        panel.appendLog("[Output]", *output);
        return StatusCode::Completed;
    }
    return panel.failRow(row, moduleFailureReason(record.path, result, record.password));
}
