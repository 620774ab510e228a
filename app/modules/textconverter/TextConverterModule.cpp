// The text conversion module ("txtdll.so"): writes the text of a range of a
// PDF file's pages into a UTF-8 text file with LF line ends, in one of the
// three modes of TextOutputDevice, each page optionally ended by a form
// feed. Driven through handles and numbered options (ConverterModuleApi.h).
#include "../ConverterModuleApi.h"

#include "document/PdfDocument.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "foundation/Memory.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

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

TextJob* findJob(int handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = jobs.find(handle);
    return it == jobs.end() ? nullptr : it->second.get();
}

int convert(TextJob& job) {
    std::unique_ptr<PdfDocument> document;
    int opened = openTextDocument(job.input.c_str(), job.hasOwner ? job.ownerPassword.c_str() : nullptr,
                                  job.hasUser ? job.userPassword.c_str() : nullptr, &document);
    if (opened != TextConversionResult::Ok) return opened;
    int pages = document->pageCount();
    int first = job.first < 1 ? 1 : job.first;
    int last = job.last > pages ? pages : job.last;
    if (first > last) return TextConversionResult::OtherError;
    FILE* file = std::fopen(job.output.c_str(), "wb");
    if (!file) return TextConversionResult::OtherError;
    TextOutputDevice device;
    bool ok = true;
    for (int page = first; page <= last && ok; ++page) {
        if (job.counter) job.counter->store(page);
        std::string text;
        if (drawPageText(document.get(), page, 72, &device)) text = device.pageText(job.mode);
        if (job.pageBreak) text += '\f';
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) ok = false;
    }
    if (std::fclose(file) != 0) ok = false;
    return ok ? TextConversionResult::Ok : TextConversionResult::OtherError;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int createTextConverter() {
    try {
        std::lock_guard<std::mutex> guard(tableLock);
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
            job->hasOwner = text != nullptr;
            job->ownerPassword = text ? text : "";
            return 1;
        case TextConverterOption::UserPassword:
            job->hasUser = text != nullptr;
            job->userPassword = text ? text : "";
            return 1;
        case TextConverterOption::PageRange:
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

__attribute__((visibility("default"))) int runTextConverter(int handle) {
    TextJob* job = findJob(handle);
    if (!job || job->input.empty() || job->output.empty()) return TextConversionResult::OtherError;
    int result = TextConversionResult::OtherError;
    try {
        initEngineStrings();
        acquireRasterEngineConfig();
    } catch (const MemoryException&) {
        return result;
    } catch (const std::bad_alloc&) {
        return result;
    }
    try {
        result = convert(*job);
    } catch (const MemoryException&) {
        result = TextConversionResult::OtherError;
    } catch (const std::bad_alloc&) {
        result = TextConversionResult::OtherError;
    }
    releaseRasterEngineConfig();
    return result;
}

}  // extern "C"
