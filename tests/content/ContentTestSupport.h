// Helpers of the content tests: PDF objects written as text (plain values
// through the object parser, streams through a small written document) for
// the function and colour-space parsers to work on.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "content/color/ColorSpace.h"
#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "support/PdfBuilder.h"
#include "support/PdfValueText.h"
#include "support/TestPaths.h"

namespace contenttest {

// Writes numbered objects; a body beginning with "stream:" is a stream:
// "stream:<dictionary entries>|<data>".
inline void writeObjects(qvxtest::PdfBuilder& b, const std::map<int, std::string>& objects) {
    for (const auto& [number, body] : objects) {
        if (body.rfind("stream:", 0) == 0) {
            const size_t bar = body.find('|');
            b.stream(number, body.substr(7, bar - 7), body.substr(bar + 1));
        } else {
            b.object(number, body);
        }
    }
}

// A document of numbered objects (written by writeObjects).
class ObjectDoc {
public:
    explicit ObjectDoc(const std::map<int, std::string>& objects) {
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        writeObjects(b, objects);
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        const std::string path = dir.file("objects.pdf");
        qvxtest::writeFile(path, b.data());
        doc = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
    }
    // Object number resolved into out.
    PdfObject* fetch(int number, PdfObject* out) {
        return doc->crossRefTable()->fetch(number, 0, out);
    }

    qvxtest::TempDir dir;
    std::unique_ptr<PdfDocument> doc;
};

// A colour converted by a space to gray, RGB and CMYK.
struct Converted {
    GrayColor gray;
    RgbColor rgb;
    CmykColor cmyk;
};
inline Converted convert(const ColorSpace* space, const ColorValue& color) {
    Converted c;
    space->getGray(color, &c.gray);
    space->getRgb(color, &c.rgb);
    space->getCmyk(color, &c.cmyk);
    return c;
}

// A PDF value from text (no references resolved).
inline PdfObject value(const std::string& text) {
    PdfObject obj;
    if (!qvxtest::parsePdfValue(text, &obj)) obj.initNull();
    return obj;
}

}  // namespace contenttest
