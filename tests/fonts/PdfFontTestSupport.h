// Helpers of the font-object tests: a small PDF of font dictionaries and
// streams, opened, whose objects become fonts through PdfFont::make.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "fonts/PdfFont.h"
#include "foundation/ByteString.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace fontstest {

// Streams by object number: (extra dictionary entries, data).
using StreamMap = std::map<int, std::pair<std::string, std::string>>;

class FontDoc {
public:
    explicit FontDoc(const std::map<int, std::string>& objects, const StreamMap& streams = {}) {
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        for (const auto& [number, body] : objects) b.object(number, body);
        for (const auto& [number, s] : streams) b.stream(number, s.first, s.second);
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        const std::string path = dir.file("fonts.pdf");
        qvxtest::writeFile(path, b.data());
        doc = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
    }
    CrossRefTable* xref() const { return doc->crossRefTable(); }
    PdfObject* fetch(int number, PdfObject* out) const { return xref()->fetch(number, 0, out); }
    // The font made from object number (a dictionary), or null.
    std::unique_ptr<PdfFont> font(int number, const char* tag = "F1") const {
        PdfObject dict;
        if (!fetch(number, &dict)->isDict()) return nullptr;
        return PdfFont::make(xref(), tag, {number, 0}, dict.getDict());
    }
    PdfFontType detect(int number, ObjectRef* embedded) const {
        PdfObject dict;
        fetch(number, &dict);
        return PdfFont::detectType(xref(), dict.getDict(), embedded);
    }

private:
    qvxtest::TempDir dir;
    std::unique_ptr<PdfDocument> doc;
};

}  // namespace fontstest
