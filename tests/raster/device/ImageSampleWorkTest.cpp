// What the raster device's images of fewer than 8 bits a sample cost the
// page beyond their bytes: each sample the device unpacks to a byte of its
// own (to convert and resample it) is paid for, a row at a time, before
// the row is unpacked; samples read packed (a 1-bit image of one
// component, a mask) and samples of 8 bits pay nothing more. A page left
// short of an image's rows draws those it paid for and none after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "content/interp/PageWorkBudget.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

using B = PageWorkBudget;

const uint8_t kWhite[3] = {255, 255, 255};

// A raster device on white that keeps, for the first image drawn, the
// page's work done when the image reached it and what the device spent on
// it: in all, and on the image kind (its unpacked samples: the image's
// bytes were paid before it came).
class ImageWorkPage : public RasterDevice {
public:
    ImageWorkPage() : RasterDevice(PixelMode::Rgb24, 1, false, kWhite, true, true) {}
    void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                          int height, ImageColorMap* colorMap, const int* keys,
                          bool isInline) override {
        const bool first = begin();
        RasterDevice::drawSampledImage(state, reference, stream, width, height, colorMap, keys,
                                       isInline);
        if (first) end();
    }
    void drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                         int height, bool invert, bool isInline) override {
        const bool first = begin();
        RasterDevice::drawStencilMask(state, reference, stream, width, height, invert, isInline);
        if (first) end();
    }
    int64_t atImage = -1, spent = 0, samples = 0;

private:
    bool begin() {
        if (atImage >= 0 || !workBudget) return false;
        atImage = workBudget->workDone();
        imagesBefore = workBudget->workOf(B::Kind::Images);
        return true;
    }
    void end() {
        spent = workBudget->workDone() - atImage;
        samples = workBudget->workOf(B::Kind::Images) - imagesBefore;
    }
    int64_t imagesBefore = 0;
};

// A page of 64 x 64 points drawing image object 5 once through the matrix
// given, drawn at 72 dpi with the work given carried into it.
struct Drawn {
    bool whole = false;
    int64_t atImage = -1, spent = 0, samples = 0;
    int blackRows = 0, whiteRows = 0;  // device rows all black, all white
};

Drawn drawImagePage(const std::string& matrix, const std::string& image, const std::string& data,
                    int64_t carried = 0) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 64 64] /Resources << /XObject "
                "<< /I 5 0 R >> >> /Contents 4 0 R >>");
    b.stream(4, "", "q " + matrix + " cm /I Do Q 0 0 0 0 re f");
    b.stream(5, "/Type /XObject /Subtype /Image " + image, data);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    qvxtest::TempDir dir;
    const std::string file = dir.file("image.pdf");
    qvxtest::writeFile(file, b.data());
    Drawn drawn;
    PdfDocument doc(new ByteString(file.c_str()), nullptr, nullptr);
    EXPECT_TRUE(doc.isOk());
    if (!doc.isOk()) return drawn;
    ImageWorkPage device;
    device.beginDocument(doc.crossRefTable());
    device.carriedWork = carried;
    drawn.whole =
        doc.drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}) == PageDrawResult::Whole;
    drawn.atImage = device.atImage;
    drawn.spent = device.spent;
    drawn.samples = device.samples;
    const RasterBitmap* bitmap = device.getBitmap();
    if (!bitmap) return drawn;
    for (int y = 0; y < bitmap->getHeight(); ++y) {
        const uint8_t* row = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
        int black = 0, white = 0;
        for (int x = 0; x < bitmap->getWidth() * 3; ++x) {
            black += row[x] == 0;
            white += row[x] == 255;
        }
        drawn.blackRows += black == bitmap->getWidth() * 3;
        drawn.whiteRows += white == bitmap->getWidth() * 3;
    }
    return drawn;
}

// The work of unpacking a count of samples.
int64_t sampleWork(int64_t samples) { return samples * B::kUnpackedSampleWeight / B::kImageBytesPerWork; }

class ImageSampleWorkTest : public ::testing::Test {
protected:
    void SetUp() override { acquireRasterEngineConfig(); }
    void TearDown() override { releaseRasterEngineConfig(); }
};

// The unpacked samples the device pays for, by the path each image takes:
// images of 2 and 4 bits unpack every sample of the rows they read (as
// many as the data holds when it ends early); a 1-bit image of one
// component and a mask are read packed and pay nothing, unless a colour key
// needs each sample; 8-bit samples are read as they are stored.
TEST_F(ImageSampleWorkTest, UnpackedSamplesArePaidForByTheRowsRead) {
    struct Case {
        const char* what;
        std::string image;
        int rowBytes, dataRows;
        int64_t samples;  // unpacked samples paid for
    };
    const std::string gray = "/Width 64 /Height 64 /ColorSpace /DeviceGray ";
    const Case cases[] = {
        {"grey, 2 bits", gray + "/BitsPerComponent 2", 16, 64, 64 * 64},
        {"grey, 2 bits, data for 10 rows", gray + "/BitsPerComponent 2", 16, 10, 64 * 10},
        {"RGB, 4 bits", "/Width 32 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 4", 48, 32,
         32 * 32 * 3},
        {"indexed, 4 bits",
         "/Width 64 /Height 64 /ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] "
         "/BitsPerComponent 4",
         32, 64, 64 * 64},
        {"grey, 1 bit, colour key", gray + "/BitsPerComponent 1 /Mask [1 1]", 8, 64, 64 * 64},
        {"grey, 1 bit (read packed)", gray + "/BitsPerComponent 1", 8, 64, 0},
        {"mask (read packed)", "/Width 64 /Height 64 /ImageMask true", 8, 64, 0},
        {"grey, 8 bits", gray + "/BitsPerComponent 8", 64, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn d = drawImagePage("64 0 0 64 0 0", c.image,
                                      std::string(size_t(c.rowBytes) * c.dataRows, '\0'));
        EXPECT_TRUE(d.whole);
        ASSERT_GE(d.atImage, 0);
        // A fraction of a unit carried from the charges before may round
        // the rows' charge up by one.
        EXPECT_GE(d.samples, sampleWork(c.samples));
        EXPECT_LE(d.samples, sampleWork(c.samples) + 1);
    }
}

// A page left the work of the image's placement and of only 16 of its
// rows' samples (4 units a row of 64 2-bit samples) draws those rows and
// none after them: the row it cannot pay for is not unpacked, and the page
// is drawn in part. A placement resampled a band at a time paints the
// device rows of the rows paid for (the shrunk one two rows to a device
// row); a turned placement, resampled whole before it is painted, paints
// nothing. Paid after its rows were unpacked, or not at all, the image
// would be drawn whole.
TEST_F(ImageSampleWorkTest, RowsThePageCannotPayForAreNeitherUnpackedNorDrawn) {
    struct Case {
        const char* what;
        std::string matrix;
        int height;
        int paidBlackRows;  // device rows drawn when 16 image rows are paid
    };
    const Case cases[] = {
        {"upright", "64 0 0 64 0 0", 64, 16},
        {"upright, shrunk two rows to one", "64 0 0 64 0 0", 128, 8},
        {"flipped", "64 0 0 -64 0 64", 64, 16},
        {"turned a quarter", "0 64 -64 0 64 0", 64, 0},
    };
    constexpr int kPaidRows = 16;
    constexpr int64_t kRowWork = 64 * B::kUnpackedSampleWeight / B::kImageBytesPerWork;
    static_assert(kRowWork * B::kImageBytesPerWork == 64 * B::kUnpackedSampleWeight,
                  "a row's samples cost whole units");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = "/Width 64 /Height " + std::to_string(c.height) +
                                  " /ColorSpace /DeviceGray /BitsPerComponent 2";
        const std::string data(size_t(16) * c.height, '\0');  // black
        const Drawn whole = drawImagePage(c.matrix, image, data);
        EXPECT_TRUE(whole.whole);
        EXPECT_EQ(whole.blackRows, 64);
        ASSERT_GE(whole.atImage, 0);
        EXPECT_GE(whole.samples, kRowWork * c.height);
        // Left the placement's work (what the device spent besides the
        // samples) and the rows paid for, with less than a row over.
        const int64_t placement = whole.spent - whole.samples;
        const int64_t left = placement + kPaidRows * kRowWork + kRowWork / 2;
        const Drawn part = drawImagePage(c.matrix, image, data, B::kMaxWork - whole.atImage - left);
        EXPECT_FALSE(part.whole);
        EXPECT_EQ(part.atImage, whole.atImage + B::kMaxWork - whole.atImage - left);
        EXPECT_GE(part.samples, kPaidRows * kRowWork);
        EXPECT_LE(part.samples, kPaidRows * kRowWork + 1);
        EXPECT_EQ(part.blackRows, c.paidBlackRows);
        EXPECT_EQ(part.whiteRows, 64 - c.paidBlackRows);
    }
}

}  // namespace
