// Helpers of the document tests: a small PDF written with PdfBuilder into a
// scratch folder and opened as a PdfDocument.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace doctest {

// Writes data to a new file in dir and opens it.
inline std::unique_ptr<PdfDocument> openData(const qvxtest::TempDir& dir, const std::string& data,
                                             const char* password = nullptr,
                                             const std::string& name = "test.pdf",
                                             int skipFlag = 0,
                                             std::atomic<int>* progress = nullptr) {
    const std::string path = dir.file(name);
    qvxtest::writeFile(path, data);
    ByteString pw(password ? password : "");
    return std::make_unique<PdfDocument>(new ByteString(path.c_str()), password ? &pw : nullptr,
                                         password ? &pw : nullptr, nullptr, skipFlag, progress);
}

// A document of the given objects (number -> body) with "/Root 1 0 R" and a
// classic cross-reference table.
inline std::string buildPdf(const std::map<int, std::string>& objects,
                            const std::string& trailer = "/Root 1 0 R") {
    qvxtest::PdfBuilder b;
    for (const auto& [number, body] : objects) {
        b.object(number, body);
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, trailer);
    return b.data();
}

// A written and opened document whose objects a test fetches by number.
struct OpenedDoc {
    explicit OpenedDoc(const std::map<int, std::string>& objects,
                       const std::string& trailer = "/Root 1 0 R") {
        doc = openData(dir, buildPdf(objects, trailer));
    }
    PdfObject* fetch(int number, PdfObject* out) {
        return doc->crossRefTable()->fetch(number, 0, out);
    }
    qvxtest::TempDir dir;
    std::unique_ptr<PdfDocument> doc;
};

inline std::u32string text(const uint32_t* values, int length) {
    std::u32string s;
    for (int i = 0; i < length; ++i) {
        s += static_cast<char32_t>(values[i]);
    }
    return s;
}

}  // namespace doctest
