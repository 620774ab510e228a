// The page's work budget against crafted pages that ask for unbounded work
// from a few hundred bytes: forms that paint forms twice at each of 60
// levels, and Flate data that expands to gigabytes as content or as image
// samples. Each page must end with what it drew before the stop; how long
// that takes is measured by bench/hostilepages.sh.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "InterpTestSupport.h"
#include "content/device/OutputDevice.h"
#include "content/interp/PageWorkBudget.h"
#include "document/PdfDocument.h"

namespace {

// Counts what a page draws: fills, images handed to the device (inline ones
// drained as every device does) and the page's end.
class CountingDevice : public OutputDevice {
public:
    bool isUpsideDown() override { return false; }
    bool drawsGlyphsSingly() override { return false; }
    bool runsType3Glyphs() override { return false; }
    void fill(GraphicsState*) override { ++fills; }
    void finishPage() override { ++finishedPages; }
    void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                          int height, ImageColorMap* colorMap, const int* colorKeyRanges,
                          bool isInline) override {
        ++images;
        OutputDevice::drawSampledImage(state, reference, stream, width, height, colorMap,
                                       colorKeyRanges, isInline);
    }
    int64_t fills = 0;
    int images = 0;
    int finishedPages = 0;
};

// Form k (object 20 + k) paints form k - 1 twice; form 0 fills a square.
std::map<int, std::string> nestedForms(int levels) {
    std::map<int, std::string> objects;
    objects[20] = "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100]|10 10 80 80 re f";
    for (int k = 1; k < levels; ++k) {
        objects[20 + k] = "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources "
                          "<< /XObject << /X " + std::to_string(20 + k - 1) +
                          " 0 R >> >>|q .5 0 0 .5 0 0 cm /X Do Q q .5 0 0 .5 50 50 cm /X Do Q";
    }
    return objects;
}

std::unique_ptr<CountingDevice> drawCounted(interptest::PageDoc& page) {
    auto device = std::make_unique<CountingDevice>();
    page.doc->drawPage(device.get(), 1, {.resolutionX = 72, .resolutionY = 72});
    return device;
}

// 2^60 paints stop at the budget: far fewer fills than the budget's form
// runs, yet a great many of them, and the page still ends.
TEST(PageWorkBudgetTest, FormsPaintingFormsStopAtTheBudgetAndKeepWhatWasDrawn) {
    const int levels = 60;
    interptest::PageDoc page("0 0 5 5 re f /F Do",
                             "/XObject << /F " + std::to_string(20 + levels - 1) + " 0 R >>",
                             nestedForms(levels));
    const auto device = drawCounted(page);
    EXPECT_EQ(device->finishedPages, 1);
    const int64_t maxRuns = PageWorkBudget::kMaxWork / PageWorkBudget::kSubContentRunWork;
    // One fill before the forms; each further fill took at least one form
    // run, and about two (a leaf and half its parent).
    EXPECT_LE(device->fills, maxRuns + 1);
    EXPECT_GE(device->fills, maxRuns / 4);
}

// Content and images whose data expands past the page's bounds: the content
// stops where its bytes run out, an image too large for the page is not
// handed to the device at all (an inline one is passed over to its "EI"),
// and what comes before them, and after the image, is drawn.
TEST(PageWorkBudgetTest, DataThatExpandsPastThePageIsStopped) {
    // 257 MiB of zeros (white space) behind two Flate filters.
    const std::string zeros = qvxtest::deflatedZeros(257u << 20, 2);
    ASSERT_LT(zeros.size(), 100000u);
    const std::string flate = "/Filter [/FlateDecode /FlateDecode]";
    struct Case {
        const char* name;
        std::string contents;  // the page's "Contents"
        std::string resources;
        std::map<int, std::string> objects;
        int fills, images;
    };
    const Case cases[] = {
        {"content stream of zeros", "[4 0 R 20 0 R 21 0 R]", "",
         {{20, "stream:" + flate + "|" + zeros}, {21, "stream:|0 0 9 9 re f"}}, 1, 0},
        // 100000 x 100000 grey samples: 10 GB declared, far beyond the page;
        // only the declaration is looked at.
        {"image XObject", "[4 0 R 20 0 R]", "/XObject << /I 21 0 R >>",
         {{20, "stream:|/I Do 0 0 9 9 re f"},
          {21, "stream:/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
               "/ColorSpace /DeviceGray /BitsPerComponent 8 " + flate + "|" + zeros}},
         2, 0},
        {"inline image", "[4 0 R 20 0 R]", "",
         {{20, "stream:|BI /W 100000 /H 100000 /CS /G /BPC 8 /F [/Fl /Fl] ID\n" + zeros +
                   "\nEI 0 0 9 9 re f"}},
         2, 0},
        // An image within the bounds is drawn as before.
        {"small inline image", "[4 0 R 20 0 R]", "",
         {{20, "stream:|BI /W 1024 /H 1024 /CS /G /BPC 8 /F [/Fl /Fl] ID\n" +
                   qvxtest::deflatedZeros(1u << 20, 2) + "\nEI 0 0 9 9 re f"}},
         2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interptest::PageDoc page("0 0 5 5 re f ", c.resources, c.objects, c.contents);
        const auto device = drawCounted(page);
        EXPECT_EQ(device->finishedPages, 1);
        EXPECT_EQ(device->fills, c.fills);
        EXPECT_EQ(device->images, c.images);
    }
}

}  // namespace
