// Helpers of the interpreter tests: a one-page document written around a
// content stream, traced into a recording device.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../ContentTestSupport.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "support/PageTrace.h"
#include "support/PdfBuilder.h"
#include "support/RecordingDevice.h"
#include "support/TestPaths.h"

namespace interptest {

// A configuration with the standard and installed fonts while it lives, so
// that fonts that are not embedded have metrics.
class FontConfig {
public:
    FontConfig() { acquireRasterEngineConfig(); }
    ~FontConfig() { releaseRasterEngineConfig(); }
    FontConfig(const FontConfig&) = delete;
    FontConfig& operator=(const FontConfig&) = delete;
};

// A document of one page (object 3) whose content stream is object 4.
// resources: the entries of the page's resource dictionary; objects: further
// objects by number (from 10 on, as contenttest::writeObjects writes them);
// contents: the page's
// "Contents" value when not "4 0 R".
class PageDoc {
public:
    explicit PageDoc(const std::string& content, const std::string& resources = "",
                     const std::map<int, std::string>& objects = {},
                     const std::string& contents = "4 0 R",
                     const std::string& mediaBox = "0 0 200 100",
                     const std::string& catalogEntries = "") {
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + ">>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
                        "] /Resources << " + resources + " >> /Contents " + contents + " >>");
        b.stream(4, "", content);
        contenttest::writeObjects(b, objects);
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        path = dir.file("page.pdf");
        qvxtest::writeFile(path, b.data());
        doc = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
    }

    // The calls of page 1 on a device with y upwards (device space is then
    // default user space).
    std::unique_ptr<qvxtest::RecordingDevice> trace() {
        auto device = std::make_unique<qvxtest::RecordingDevice>(false);
        qvxtest::tracePage(doc.get(), 1, device.get());
        return device;
    }

    qvxtest::TempDir dir;
    std::string path;
    std::unique_ptr<PdfDocument> doc;
};

// The lines of the calls whose operation is one of ops.
inline std::vector<std::string> linesOf(const qvxtest::RecordingDevice& device,
                                        const std::vector<std::string>& ops) {
    std::vector<std::string> out;
    for (const qvxtest::RecordedCall& c : device.only(ops)) out.push_back(c.line);
    return out;
}

// The lines after the page set-up (from the first state save of the
// contents on), without the final flush, restore and page end.
inline std::vector<std::string> contentLines(const qvxtest::RecordingDevice& device) {
    std::vector<std::string> all = device.lines();
    size_t first = 0;
    while (first < all.size() && all[first] != "onStateSaved") ++first;
    size_t last = all.size();
    for (const char* tail : {"finishPage", "onStateRestored", "flush"}) {
        if (last > first && all[last - 1] == tail) --last;
    }
    if (first < all.size()) ++first;
    return std::vector<std::string>(all.begin() + static_cast<long>(first),
                                    all.begin() + static_cast<long>(last < first ? first : last));
}

}  // namespace interptest
