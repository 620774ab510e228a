// Objects that a page names at every use: an ExtGState of thousands of
// entries set hundreds of times, a form whose resources (held by reference)
// list thousands of entries drawn hundreds of times, annotations whose
// appearance states come from one dictionary of thousands of states, an
// optional-content membership of thousands of groups, or a visibility
// expression thousands deep, met at every marked section. Each is read once
// for the document, not at every use: the allocations of a page of hundreds
// of uses stay near those of a page of one, and the page is drawn whole and
// as mutool draws it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "DocumentTestSupport.h"
#include "content/ContentTestSupport.h"
#include "content/interp/PageWorkBudget.h"
#include "document/Page.h"
#include "foundation/EngineConfig.h"
#include "raster/device/RasterDevice.h"
#include "support/AllocationFaults.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

constexpr int kEntries = 5000;

// "prefix0 value prefix1 value ..." for kEntries keys.
std::string entries(const std::string& prefix, const std::string& value) {
    std::string out;
    for (int i = 0; i < kEntries; ++i) out += "/" + prefix + std::to_string(i) + " " + value + " ";
    return out;
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// The corner of grid place i (10 points apart) as "x y".
std::string place(int i) {
    return std::to_string(10 + i % 50 * 10) + " " + std::to_string(10 + i / 50 % 70 * 10);
}

// The 8-point square at grid place i as "x1 y1 x2 y2".
std::string square(int i) {
    return place(i) + " " + std::to_string(18 + i % 50 * 10) + " " +
           std::to_string(18 + i / 50 % 70 * 10);
}

// One kind of page, for a count of uses of its object.
struct Case {
    const char* name;
    // The page's content, resource entries and further objects (from 10 on;
    // "stream:DICT|DATA" for a stream), its "Annots" and the catalog's
    // extra entries, for that many uses.
    std::string (*content)(int uses);
    std::string resources;
    std::map<int, std::string> objects;
    std::string (*annots)(int uses);
    std::string catalog;
};

std::string none(int) { return ""; }

const std::string kAppearance =
    "stream:/Type /XObject /Subtype /Form /BBox [0 0 8 8]|0 0 1 rg 0 0 8 8 re f";

std::string annotations(int uses, const std::string& ap) {
    std::string out = "/Annots [";
    for (int i = 0; i < uses; ++i) {
        out += "<< /Type /Annot /Subtype /Square /F 4 /Rect [" + square(i) + "] /AP " + ap +
               " /AS /S" + std::to_string(i * 97 % kEntries) + " >> ";
    }
    return out + "]";
}

std::string markedSquares(int uses) {
    std::string out = "0 0 1 rg 0 0 40 40 re f\n";
    for (int i = 0; i < uses; ++i) out += "/OC /M BDC 1 0 0 rg " + place(i) + " 8 8 re f EMC\n";
    return out;
}

const Case kCases[] = {
    {"an ExtGState of 5,000 entries set at every use",
     [](int uses) { return repeated("/G gs\n", uses) + "0 0 1 rg 20 20 100 100 re f"; },
     "/ExtGState << /G 10 0 R >>",
     // The entries in a dictionary of their own: mutool leaves out the
     // opacity of an ExtGState that holds thousands of keys itself.
     {{10, "<< /Type /ExtGState /ca 0.5 /Extra << " + entries("K", "0") + ">> >>"}},
     none,
     ""},
    {"a form whose resources of 5,000 entries are held by reference",
     [](int uses) {
         std::string out;
         for (int i = 0; i < uses; ++i) out += "q 1 0 0 1 " + place(i) + " cm /F Do Q\n";
         return out;
     },
     "/XObject << /F 10 0 R >>",
     {{10, "stream:/Type /XObject /Subtype /Form /BBox [0 0 8 8] /Resources 11 0 R|"
           "/G1 gs 0 0 1 rg 0 0 8 8 re f"},
      {11, "<< /ExtGState << " + entries("G", "<< /ca 0.5 >>") + ">> >>"}},
     none,
     ""},
    {"annotations whose normal appearance has 5,000 states",
     [](int) { return std::string(); },
     "",
     {{10, kAppearance}, {11, "<< " + entries("S", "10 0 R") + ">>"}},
     [](int uses) { return annotations(uses, "<< /N 11 0 R >>"); },
     ""},
    {"annotations sharing an appearance dictionary of 5,000 states",
     [](int) { return std::string(); },
     "",
     {{10, kAppearance},
      {11, "<< /N << " + entries("S", "10 0 R") + ">> /D << " + entries("S", "10 0 R") + ">> >>"}},
     [](int uses) { return annotations(uses, "11 0 R"); },
     ""},
    // (mutool draws content whose membership dictionary names a group that
    // is off, so the group is on here.)
    {"a membership of 5,000 groups",
     markedSquares,
     "/Properties << /M 11 0 R >>",
     {{10, "<< /Type /OCG /Name (a) >>"},
      {11, "<< /Type /OCMD /P /AllOn /OCGs [" + repeated("10 0 R ", kEntries) + "] >>"}},
     none,
     "/OCProperties << /OCGs [10 0 R] /D << /ON [10 0 R] >> >>"},
    {"a visibility expression 5,000 deep",
     markedSquares,
     "/Properties << /M 11 0 R >>",
     {{10, "<< /Type /OCG /Name (a) >>"},
      {11, "<< /Type /OCMD /VE " + repeated("[/And ", kEntries) + "10 0 R" +
               repeated("]", kEntries) + " >>"}},
     none,
     "/OCProperties << /OCGs [10 0 R] /D << /ON [10 0 R] >> >>"},
};

std::string pagePdf(const Case& c, int uses) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R " + c.catalog + " >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " +
                    c.resources + " >> /Contents 4 0 R " + c.annots(uses) + " >>");
    b.stream(4, "", c.content(uses));
    contenttest::writeObjects(b, c.objects);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// The raster configuration, with the standard fonts found, while it lives.
struct RasterConfig {
    RasterConfig() { acquireRasterEngineConfig(); }
    ~RasterConfig() { releaseRasterEngineConfig(); }
};

TEST(ObjectsReadOnceTest, ObjectsNamedAtEveryUseAreReadOnceAndDrawnAsMutoolDraws) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    RasterConfig config;
    const uint8_t white[3] = {255, 255, 255};
    constexpr int kUses = 300;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The allocations of drawing the page (its document just opened),
        // and whether it was drawn whole.
        auto draw = [&](int uses, PageDrawResult* result) {
            qvxtest::TempDir dir;
            auto doc = doctest::openData(dir, pagePdf(c, uses));
            RasterDevice device(PixelMode::Rgb24, 1, false, white, true, true);
            device.beginDocument(doc->crossRefTable());
            return qvxtest::countAllocations([&] {
                *result = doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
            });
        };
        PageDrawResult once = PageDrawResult::InPart, many = PageDrawResult::InPart;
        const long base = draw(1, &once);
        const long more = draw(kUses, &many);
        EXPECT_EQ(once, PageDrawResult::Whole);
        EXPECT_EQ(many, PageDrawResult::Whole);
        // Reading the object again at every use costs more than its
        // 5,000 entries' allocations each time (1.5 to 10 million for the
        // page in all); a use itself costs a few dozen (an annotation's
        // record, a form's run, a marked section: measured 29 at most).
        EXPECT_LT(more - base, long(kUses) * 100) << base << " " << more;

        // The page drawn as mutool draws it: flat squares, half-transparent
        // in the first two cases (measured mean 0.03 at most, share 0.0000).
        qvxtest::TempDir dir;
        const std::string pdf = dir.file("uses.pdf");
        qvxtest::writeFile(pdf, pagePdf(c, kUses));
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, pdf, 1, 72, &r, &error))
            << error;
        std::printf("%s: mean %.3f, share %.5f, ink %.3f\n", c.name, r.mean, r.share,
                    r.inkRatio());
        EXPECT_LE(r.mean, 0.1);
        EXPECT_LE(r.share, 0.001);
        EXPECT_GT(r.inkPixels, 1000);
    }
}

}  // namespace
