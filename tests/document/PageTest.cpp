#include "document/Page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DocumentTestSupport.h"
#include "document/Catalog.h"

using doctest::OpenedDoc;

namespace {

// The attributes of the only page of a document whose Pages node has
// pagesEntries and whose page has pageEntries.
struct OnePage {
    OnePage(const std::string& pagesEntries, const std::string& pageEntries)
        : d({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pagesEntries + " >>"},
             {3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>"}}) {
        page = d.doc->isOk() ? d.doc->catalog()->page(1) : nullptr;
    }
    OpenedDoc d;
    Page* page;
};

void expectRect(const PdfRect* r, double x1, double y1, double x2, double y2,
                const std::string& what) {
    EXPECT_DOUBLE_EQ(r->x1, x1) << what;
    EXPECT_DOUBLE_EQ(r->y1, y1) << what;
    EXPECT_DOUBLE_EQ(r->x2, x2) << what;
    EXPECT_DOUBLE_EQ(r->y2, y2) << what;
}

TEST(PageTest, DefaultBoxes) {
    OnePage p("", "");
    ASSERT_NE(p.page, nullptr);
    const PageAttributes* a = p.page->attributes();
    for (const PdfRect* r : {a->mediaBox(), a->cropBox(), a->bleedBox(), a->trimBox(), a->artBox()}) {
        expectRect(r, 0, 0, 612, 792, "default");
    }
    EXPECT_FALSE(a->isCropped());
    EXPECT_EQ(a->rotation(), 0);
    EXPECT_EQ(a->resources(), nullptr);
}

TEST(PageTest, MediaBoxReading) {
    const struct {
        const char* entry;
        double x1, y1, x2, y2;
    } cases[] = {
        {"/MediaBox [612 792 0 0]", 0, 0, 612, 792},      // normalised
        {"/MediaBox [0 0 612]", 0, 0, 100, 100},          // three elements: inherited
        {"/MediaBox [0 0 612 /Top]", 0, 0, 100, 100},     // a name: inherited
        {"/MediaBox [-5.5 10 20 30.25]", -5.5, 10, 20, 30.25},
    };
    for (const auto& c : cases) {
        OnePage p("/MediaBox [0 0 100 100]", c.entry);
        ASSERT_NE(p.page, nullptr) << c.entry;
        expectRect(p.page->mediaBox(), c.x1, c.y1, c.x2, c.y2, c.entry);
    }
}

TEST(PageTest, CropBoxInheritedAndClipped) {
    OnePage inherited("/CropBox [10 10 100 100]", "/MediaBox [0 0 200 200]");
    ASSERT_NE(inherited.page, nullptr);
    EXPECT_TRUE(inherited.page->isCropped());
    expectRect(inherited.page->cropBox(), 10, 10, 100, 100, "crop");
    expectRect(inherited.page->attributes()->bleedBox(), 10, 10, 100, 100, "bleed");

    OnePage clipped("", "/MediaBox [0 0 200 200] /CropBox [-10 50 300 250] /ArtBox [5 5 6 6]");
    expectRect(clipped.page->cropBox(), 0, 50, 200, 200, "clipped crop");
    expectRect(clipped.page->attributes()->trimBox(), 0, 50, 200, 200, "trim from crop");
    expectRect(clipped.page->attributes()->artBox(), 5, 5, 6, 6, "art");
}

// The pixel size of mutool's drawing of page 1 at 72 dpi (its crop box), read
// from the PNG header; false when mutool fails.
bool mutoolPageSize(const std::string& pdf, const qvxtest::TempDir& dir, int* width, int* height) {
    const std::string png = dir.file("mutool.png");
    qvxtest::CommandResult r =
        qvxtest::runCommand({"mutool", "draw", "-q", "-r", "72", "-o", png, pdf, "1"});
    const std::string data = r.exitCode == 0 ? qvxtest::readFile(png) : std::string();
    if (data.size() < 24 || data.compare(12, 4, "IHDR") != 0) return false;
    auto be32 = [&](size_t at) {
        return int(uint8_t(data[at])) << 24 | int(uint8_t(data[at + 1])) << 16 |
               int(uint8_t(data[at + 2])) << 8 | int(uint8_t(data[at + 3]));
    };
    *width = be32(16);
    *height = be32(20);
    return true;
}

// A box of no width or no height is no box: the media box keeps the
// inherited or default one, the crop box follows the media box. The page
// comes out at the size mutool draws it, except where a page's own empty
// box hides an inherited one: mutool then takes its default (612 x 792 for
// the media box, the media box for the crop box), we keep what the parent
// gives, as for any box entry that cannot be read.
TEST(PageTest, EmptyBoxesAreNoBoxes) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const struct {
        const char* what;
        const char* pages;
        const char* page;
        PdfRect media, crop;
        bool likeMutool;
    } cases[] = {
        {"zero media box", "", "/MediaBox [0 0 0 0]", {0, 0, 612, 792}, {0, 0, 612, 792}, true},
        {"zero crop box", "", "/MediaBox [0 0 300 400] /CropBox [0 0 0 0]", {0, 0, 300, 400},
         {0, 0, 300, 400}, true},
        {"zero-width media box", "", "/MediaBox [100 0 100 400]", {0, 0, 612, 792},
         {0, 0, 612, 792}, true},
        {"zero-height crop box", "", "/MediaBox [0 0 300 400] /CropBox [10 50 200 50]",
         {0, 0, 300, 400}, {0, 0, 300, 400}, true},
        {"empty media box under an inherited one", "/MediaBox [0 0 300 400]",
         "/MediaBox [5 5 5 5]", {0, 0, 300, 400}, {0, 0, 300, 400}, false},
        {"empty crop box under an inherited one", "/MediaBox [0 0 300 400] /CropBox [0 0 200 100]",
         "/CropBox [0 0 0 0]", {0, 0, 300, 400}, {0, 0, 200, 100}, false},
        {"empty parent media box", "/MediaBox [0 0 0 0]", "/CropBox [0 0 100 0]",
         {0, 0, 612, 792}, {0, 0, 612, 792}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnePage p(c.pages, c.page);
        ASSERT_NE(p.page, nullptr);
        expectRect(p.page->mediaBox(), c.media.x1, c.media.y1, c.media.x2, c.media.y2, "media");
        expectRect(p.page->cropBox(), c.crop.x1, c.crop.y1, c.crop.x2, c.crop.y2, "crop");
        if (!c.likeMutool) continue;
        int width = 0, height = 0;
        ASSERT_TRUE(mutoolPageSize(p.d.dir.file("test.pdf"), p.d.dir, &width, &height));
        EXPECT_EQ(width, int(c.crop.x2 - c.crop.x1));
        EXPECT_EQ(height, int(c.crop.y2 - c.crop.y1));
    }
}

TEST(PageTest, Rotation) {
    const struct {
        const char* pages;
        const char* page;
        int rotation;
    } cases[] = {
        {"", "/Rotate -90", 270},
        {"", "/Rotate 450", 90},
        {"/Rotate 180", "/Rotate 90.0", 180},  // a real is ignored
        {"/Rotate 180", "", 180},
        {"", "/Rotate 2147483647", 127},
        {"", "/Rotate -2147483647", 233},
    };
    for (const auto& c : cases) {
        OnePage p(c.pages, c.page);
        ASSERT_NE(p.page, nullptr) << c.page;
        EXPECT_EQ(p.page->rotation(), c.rotation) << c.pages << " " << c.page;
    }
}

TEST(PageTest, ObjectsAndResources) {
    OnePage p("/Resources << /Font << >> >>",
              "/Group << /S /Transparency >> /Contents 4 0 R /Annots [] /LastModified (D:2020)");
    ASSERT_NE(p.page, nullptr);
    EXPECT_NE(p.page->resources(), nullptr);
    EXPECT_TRUE(p.page->attributes()->group()->isDict());
    EXPECT_TRUE(p.page->attributes()->lastModified()->isString());
    EXPECT_TRUE(p.page->contents()->isRef());
    EXPECT_TRUE(p.page->annotations()->isArray());

    // A page's own resources replace the inherited ones; a non-dictionary
    // leaves them.
    OnePage own("/Resources << /A 1 >>", "/Resources 7");
    ASSERT_NE(own.page->resources(), nullptr);
    PdfObject a;
    EXPECT_TRUE(own.page->resources()->lookup("A", &a)->isInteger());
}

TEST(PageTest, ClipTo) {
    PdfRect r{-10, 5, 300, 900};
    r.clipTo(PdfRect{0, 0, 612, 792});
    expectRect(&r, 0, 5, 300, 792, "clip");
}

}  // namespace
