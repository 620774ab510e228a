// The pieces of one path cost more once the path is large: past some
// hundreds of thousands of pieces (tens of megabytes of them) they no
// longer fit the processor's caches, and sorting and scanning each takes
// several times as long. A Type 3 glyph whose procedure fills 2,000 curves,
// shown at 3,000 pt, is such a path; the same curves in glyphs of 200 each
// are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "InterpTestSupport.h"
#include "content/interp/PageWorkBudget.h"
#include "document/PdfDocument.h"
#include "raster/device/RasterDevice.h"

namespace {

class PiecesPage : public RasterDevice {
public:
    PiecesPage() : RasterDevice(PixelMode::Rgb24, 1, false, kWhite, true, true) {}
    void finishPage() override {
        RasterDevice::finishPage();
        pieces = workBudget ? workBudget->workOf(PageWorkBudget::Kind::Pieces) : -1;
    }
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    int64_t pieces = 0;
};

// A page showing `glyphs` Type 3 glyphs (codes 0..glyphs-1) at 3,000 pt,
// glyph k's d0 procedure filling curves k*per .. (k+1)*per-1 of 2,000
// page-wide curves, on a page that holds them whole (the parts of curves
// off the page are not flattened).
int64_t piecesOfType3Page(int glyphs) {
    const int per = 2000 / glyphs;
    std::map<int, std::string> objects;
    std::string procs, names, widths, text;
    for (int k = 0; k < glyphs; ++k) {
        std::string proc = "0 0 d0\n";
        for (int c = k * per; c < (k + 1) * per; ++c) {
            const int y = c * 997 % 1000;
            proc += "0 " + std::to_string(y) + " m 300 " + std::to_string(y + 300) + " 600 " +
                    std::to_string(y - 300) + " 1000 " + std::to_string(y) + " c 1000 " +
                    std::to_string(y + 3) + " l 0 " + std::to_string(y + 3) + " l h\n";
        }
        objects[20 + k] = "stream:|" + proc + "f";
        procs += "/g" + std::to_string(k) + " " + std::to_string(20 + k) + " 0 R ";
        names += "/g" + std::to_string(k) + " ";
        widths += "1000 ";
        char code[8];
        std::snprintf(code, sizeof code, "<%02x>", k);
        text += std::string("1 0 0 1 0 0 Tm ") + code + " Tj\n";
    }
    objects[10] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                  "/FontMatrix [.001 0 0 .001 0 0] /CharProcs << " + procs +
                  ">> /Encoding << /Differences [0 " + names + "] >> /FirstChar 0 /LastChar " +
                  std::to_string(glyphs - 1) + " /Widths [" + widths + "] >>";
    interptest::PageDoc page("BT /T3 3000 Tf\n" + text + "ET", "/Font << /T3 10 0 R >>", objects,
                             "4 0 R", "0 0 3000 3100");
    PiecesPage device;
    device.beginDocument(page.doc->crossRefTable());
    EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 36, .resolutionY = 36}),
              PageDrawResult::Whole);
    return device.pieces;
}

}  // namespace

TEST(LargePathBudgetTest, PiecesOfOneHugePathCostMoreEach) {
    interptest::FontConfig config;
    const int64_t split = piecesOfType3Page(10);
    const int64_t whole = piecesOfType3Page(1);
    // The split glyphs' pieces cost kPieceWork each, and kSortedPieceWork
    // more for being put in scan order: each glyph's path has more
    // crossings than a fill holds at once.
    ASSERT_GT(split, 0);
    const double pieces = double(split) / (PageWorkBudget::kPieceWork + PageWorkBudget::kSortedPieceWork);
    ASSERT_GT(pieces, double(PageWorkBudget::kHugePathPieces));
    // One path of them all: every piece past the large and huge marks pays
    // more.
    EXPECT_GE(double(whole),
              double(split) +
                  (pieces - double(PageWorkBudget::kLargePathPieces)) * PageWorkBudget::kLargePathPieceWork +
                  (pieces - double(PageWorkBudget::kHugePathPieces)) * PageWorkBudget::kHugePathPieceWork -
                  1000);
}

// What a path may still be flattened into is what the work left pays for,
// at every tier: the pieces affordable are spent without a stop, a few more
// are refused.
TEST(LargePathBudgetTest, AffordablePiecesAreWhatTheWorkLeftPaysFor) {
    const int64_t large = PageWorkBudget::kLargePathPieces, huge = PageWorkBudget::kHugePathPieces;
    const double small = double(large) * PageWorkBudget::kPieceWork;
    const double middle = double(huge - large) * (PageWorkBudget::kPieceWork + PageWorkBudget::kLargePathPieceWork);
    for (const double left : {100.0, small - 10, small + 5000, small + middle - 10, small + middle + 5000,
                              small + middle + 4e6}) {
        SCOPED_TRACE(left);
        PageWorkBudget fits(double(1 << 20));
        fits.spendWork(PageWorkBudget::kMaxWork - int64_t(left));
        const int64_t affordable = fits.affordablePieces();
        EXPECT_TRUE(fits.spendPieces(affordable));
        EXPECT_FALSE(fits.stopped());
        PageWorkBudget over(double(1 << 20));
        over.spendWork(PageWorkBudget::kMaxWork - int64_t(left));
        EXPECT_FALSE(over.spendPieces(affordable + 64));
        EXPECT_TRUE(over.stopped());
    }
}
