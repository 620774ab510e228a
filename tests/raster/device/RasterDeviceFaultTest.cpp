// The raster device under allocation failure: a document that reaches most
// of what opening and drawing allocate is opened again and again, and each
// of its pages drawn again and again into one device (as the converter
// draws the pages of a document one after another), with every allocation
// failing in turn; afterwards the leak checker must find nothing the failed
// runs left behind, and the page drawn after the failures must come out as
// it does without them. One test per page, so that they run side by side.
// The page of shadings and patterns is left out: it makes some ten thousand
// allocations, too many to fail one by one in a test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/Catalog.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "support/AllocationFaults.h"

namespace {

const uint8_t kWhite[3] = {255, 255, 255};

struct RasterConfig {
    RasterConfig() { acquireRasterEngineConfig(); }
    ~RasterConfig() { releaseRasterEngineConfig(); }
};

std::vector<uint8_t> pixels(const RasterBitmap* bitmap) {
    std::vector<uint8_t> out;
    for (int y = 0; y < bitmap->getHeight(); ++y) {
        for (int x = 0; x < bitmap->getWidth(); ++x) {
            uint8_t c[3];
            bitmap->getPixel(x, y, c);
            out.insert(out.end(), c, c + 3);
        }
    }
    return out;
}

}  // namespace

TEST(RasterDeviceFaultTest, OpeningLeavesNothingBehind) {
    qvxtest::TempDir dir;
    std::string error;
    const std::string path = qvxtest::writeFaultDocument(dir, &error);
    ASSERT_FALSE(path.empty()) << error;
    RasterConfig config;
    const qvxtest::FaultWalk walk = qvxtest::walkAllocationFaults(
        [&] {
            PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
            if (!document.isOk()) return;
            for (int page = 1; page <= document.pageCount(); ++page) document.catalog()->page(page);
        },
        20000);
    ASSERT_TRUE(walk.error.empty()) << walk.error;
    EXPECT_TRUE(walk.completed);
    EXPECT_EQ(walk.faults, walk.points);
    EXPECT_FALSE(walk.leaked);
}

// A page, and the part of its walk a test takes (page 4, the slowest to
// draw, is walked in three parts, side by side).
struct PageFaultPart {
    int page;
    long part, parts;
};

class RasterDevicePageFaultTest : public ::testing::TestWithParam<PageFaultPart> {};

TEST_P(RasterDevicePageFaultTest, DrawingLeavesNothingBehind) {
    const int page = GetParam().page;
    const qvxtest::FaultShare share{GetParam().part, GetParam().parts};
    qvxtest::TempDir dir;
    std::string error;
    const std::string path = qvxtest::writeFaultDocument(dir, &error);
    ASSERT_FALSE(path.empty()) << error;
    RasterConfig config;
    const PageDrawOptions options{.resolutionX = 36, .resolutionY = 36};
    PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
    ASSERT_TRUE(document.isOk());
    ASSERT_EQ(document.pageCount(), qvxtest::kFaultDocumentPages);
    RasterDevice device(PixelMode::Rgb24, 4, false, kWhite, true, true);
    device.beginDocument(document.crossRefTable());
    document.drawPage(&device, page, options);
    const std::vector<uint8_t> clean = pixels(device.getBitmap());
    const qvxtest::FaultWalk walk = qvxtest::walkAllocationFaults(
        [&] { document.drawPage(&device, page, options); }, 20000, qvxtest::FaultPoints::Every,
        qvxtest::FaultKinds::MemFunctions, share);
    ASSERT_TRUE(walk.error.empty()) << walk.error;
    EXPECT_TRUE(walk.completed);
    // Every allocation of the part failed in turn, each run meeting its fault.
    EXPECT_EQ(walk.runs, (walk.points - share.part + share.parts - 1) / share.parts);
    EXPECT_EQ(walk.faults, walk.runs);
    EXPECT_FALSE(walk.leaked);
    document.drawPage(&device, page, options);
    EXPECT_TRUE(pixels(device.getBitmap()) == clean);
}

INSTANTIATE_TEST_SUITE_P(Pages, RasterDevicePageFaultTest,
                         ::testing::Values(PageFaultPart{1, 0, 1}, PageFaultPart{2, 0, 1},
                                           PageFaultPart{4, 0, 3}, PageFaultPart{4, 1, 3},
                                           PageFaultPart{4, 2, 3}),
                         [](const ::testing::TestParamInfo<PageFaultPart>& info) {
                             const PageFaultPart& p = info.param;
                             return "Page" + std::to_string(p.page) + "Part" +
                                    std::to_string(p.part + 1) + "Of" +
                                    std::to_string(p.parts);
                         });
