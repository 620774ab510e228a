// The text conversion module ("txtdll.so"): writes the text of a range of a
// PDF file's pages into a UTF-8 text file with LF line ends, in one of the
// three modes of TextOutputDevice, each page optionally ended by a form
// feed. Driven through handles and numbered options (ConverterModuleApi.h).
#include "../ConverterModuleApi.h"
#include "../../OutputFile.h"

#include "document/PdfDocument.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "foundation/Memory.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

// One conversion's settings, filled by setTextConverterOption and read by convert. The default
// range covers the whole document, as convert lowers last to the page count. The two flags tell an
// empty password from none. The counter belongs to the caller and must outlive the run.
struct TextJob {
    std::string input, output, ownerPassword, userPassword;
    bool hasOwner = false, hasUser = false;
    int first = 1, last = 0x7fffffff;
    int mode = TextOutputDevice::Layout;
    int pageBreak = 0;
    std::atomic<int>* counter = nullptr;
};

// Handles are small numbers from this table, never addresses.
constexpr int kMaxHandles = 64;
std::mutex tableLock;
std::map<int, std::unique_ptr<TextJob>> jobs;

// The lock covers the lookup, not the job behind the pointer, so a handle must not be freed while
// an option call or a run still uses it.
TextJob* findJob(int handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = jobs.find(handle);
    return it == jobs.end() ? nullptr : it->second.get();
}

// The result of a file that could not be written, by its reason.
int writeFailureResult(const char* reason) {
    if (reason == FailureReason::DiskFull) return ModuleResult::DiskFull;
    if (reason == FailureReason::OutputFolderNotWritable) return ModuleResult::AccessDenied;
    return TextConversionResult::OtherError;
}

// Opens the document, writes the pages in order and commits the output last. The commit is reached
// only when each page of the range was written and both flush and close succeeded.
int convert(TextJob& job) {
    std::unique_ptr<PdfDocument> document;
    int opened = openTextDocument(job.input.c_str(), job.hasOwner ? job.ownerPassword.c_str() : nullptr,
                                  job.hasUser ? job.userPassword.c_str() : nullptr, &document);
    if (opened != TextConversionResult::Ok) return opened;
    int pages = document->pageCount();
    int first = job.first < 1 ? 1 : job.first;
    // With 8 pages, a range from 5 to the default end becomes 5 to 8, while one starting at 9 is
    // empty and fails before any output is created.
    int last = job.last > pages ? pages : job.last;
    if (first > last) return TextConversionResult::OtherError;
    // The text goes to a temporary file beside the output name, which takes
    // that name only when it is complete.
    OutputFile output;
    if (!output.create(job.output)) return writeFailureResult(output.failureReason());
    FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
    if (!file) return writeFailureResult(writeFailureReason(errno, outputFolderPart(job.output)));
    TextOutputDevice device;
    bool ok = true;
    bool sourceChanged = false;
    bool anyInPart = false;
    int writeError = 0;
    for (int page = first; page <= last && ok; ++page) {
        // Stored before the page is drawn, so the counter shows the page in progress, not the
        // number finished.
        if (job.counter) job.counter->store(page);
        std::string text;
        bool inPart = false;
        // When drawPageText returns false the page adds no text, but the run goes on and the page
        // still gets its form feed if asked for.
        if (drawPageText(document.get(), page, 72, &device, &inPart)) text = device.pageText(job.mode);
        anyInPart = anyInPart || inPart;
        // A page read from a file that changed meanwhile lacks its text.
        if (document->sourceUnreadable()) {
            sourceChanged = true;
            ok = false;
            break;
        }
        if (job.pageBreak) text += '\f';
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            // Saved at once, as the later flush and close can overwrite errno.
            writeError = errno;
            ok = false;
        }
    }
    // Buffered text may reach the disk only now, so a full disk can first show here or at the
    // close. Both calls run even after a failure, and the ok test keeps the first error.
    if (std::fflush(file) != 0 && ok) {
        writeError = errno;
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        writeError = errno;
        ok = false;
    }
    // Tested before ok, which is false in this case too but with no write error to report.
    if (sourceChanged) return ModuleResult::SourceChanged;
    if (!ok) return writeFailureResult(writeFailureReason(writeError, outputFolderPart(job.output)));
    if (!output.commit()) return writeFailureResult(output.failureReason());
    return anyInPart ? ModuleResult::WrittenInPart : TextConversionResult::Ok;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int createTextConverter() {
    try {
        std::lock_guard<std::mutex> guard(tableLock);
        // The lowest free number is taken, so freed handles come back into use. A result of 0
        // means that all 64 are taken or memory ran out.
        for (int handle = 1; handle <= kMaxHandles; ++handle) {
            if (jobs.count(handle)) continue;
            jobs[handle] = std::make_unique<TextJob>();
            return handle;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

__attribute__((visibility("default"))) void freeTextConverter(int handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    jobs.erase(handle);
}

// Returns 1 when the option is set, 0 when memory runs out, -10 for an unknown handle and -11 for
// an unknown option or a value out of range.
__attribute__((visibility("default"))) int setTextConverterOption(int handle, int code, const char* text,
                                                                  intptr_t value1, intptr_t value2) {
    TextJob* job = findJob(handle);
    if (!job) return -10;
    try {
        switch (code) {
        case TextConverterOption::Input:
            job->input = text ? text : "";
            return 1;
        case TextConverterOption::Output:
            job->output = text ? text : "";
            return 1;
        case TextConverterOption::OwnerPassword:
            // Null removes the password, while an empty text counts as a password of no
            // characters.
            job->hasOwner = text != nullptr;
            job->ownerPassword = text ? text : "";
            return 1;
        case TextConverterOption::UserPassword:
            job->hasUser = text != nullptr;
            job->userPassword = text ? text : "";
            return 1;
        case TextConverterOption::PageRange:
            // Checked before the casts to int, so a value too large is refused rather than cut. A
            // refused range leaves the earlier one in place.
            if (value1 < 1 || value2 < value1 || value2 > 0x7fffffff) return -11;
            job->first = static_cast<int>(value1);
            job->last = static_cast<int>(value2);
            return 1;
        case TextConverterOption::Mode:
            if (value1 < TextOutputDevice::Layout || value1 > TextOutputDevice::Raw2) return -11;
            job->mode = static_cast<int>(value1);
            return 1;
        case TextConverterOption::PageBreak:
            job->pageBreak = value1 != 0;
            return 1;
        case TextConverterOption::ProgressCounter:
            job->counter = reinterpret_cast<std::atomic<int>*>(value1);
            return 1;
        default:
            return -11;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

__attribute__((visibility("default"))) void useTemporaryFileRegistry(TemporaryFileRegistry* registry) {
    handedTemporaryFiles = registry;
}

__attribute__((visibility("default"))) int runTextConverter(int handle) {
    TextJob* job = findJob(handle);
    if (!job || job->input.empty() || job->output.empty()) return TextConversionResult::OtherError;
    int result = TextConversionResult::OtherError;
    try {
        initEngineStrings();
        // Paired with the release at the end; if this throws, the function returns without
        // releasing.
        acquireRasterEngineConfig();
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        return result;
    }
    try {
        // Running out of memory becomes a result here, so that control still reaches the release
        // below.
        result = convert(*job);
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        result = TextConversionResult::OtherError;
    }
    releaseRasterEngineConfig();
    return result;
}

}  // extern "C"
