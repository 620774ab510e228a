// Images whose "Mask" is a stream: an image mask ("ImageMask" true), and
// 1-bit images of one component written without it (grey, no colour space,
// CalGray, Indexed, Separation, "ImageMask" false, a reversing Decode),
// which are stencils all the same. The page renders as `mutool draw` draws
// it at 72 and 150 dpi: every image is drawn, through its mask.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

// A 16 x 16 RGB gradient per mask, four to a row on white paper, each
// masked by a disc (samples 1 inside it) in the mask dictionary's terms.
std::string maskedImagesPdf(const std::vector<std::string>& maskEntries) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string xObjects, content;
    std::string samples, disc;
    for (int y = 0; y < 16; ++y) {
        int bits = 0;
        for (int x = 0; x < 16; ++x) {
            samples += static_cast<char>(x * 17);
            samples += static_cast<char>(y * 17);
            samples += static_cast<char>(255 - x * 8);
            bits = bits << 1 | ((x - 8) * (x - 8) + (y - 8) * (y - 8) < 40 ? 1 : 0);
            if (x % 8 == 7) {
                disc += static_cast<char>(bits);
                bits = 0;
            }
        }
    }
    for (size_t i = 0; i < maskEntries.size(); ++i) {
        const int image = 10 + 2 * static_cast<int>(i), mask = image + 1;
        b.stream(image, "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace "
                        "/DeviceRGB /BitsPerComponent 8 /Mask " + std::to_string(mask) + " 0 R",
                 samples);
        b.stream(mask, "/Type /XObject /Subtype /Image /Width 16 /Height 16 " + maskEntries[i],
                 disc);
        const std::string name = "/I" + std::to_string(i);
        xObjects += name + " " + std::to_string(image) + " 0 R ";
        content += "q 80 0 0 80 " + std::to_string(10 + 100 * (i % 4)) + " " +
                   std::to_string(120 - 110 * (i / 4)) + " cm " + name + " Do Q ";
    }
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 210] /Contents 4 0 R "
                "/Resources << /XObject << " + xObjects + ">> >> >>");
    b.stream(4, "", content);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

TEST(ExplicitMaskRenderTest, MaskStreamsWithAndWithoutImageMaskAreStencils) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    const std::string pdf = dir.file("masks.pdf");
    qvxtest::writeFile(
        pdf, maskedImagesPdf({
                 "/ImageMask true",
                 "/ColorSpace /DeviceGray /BitsPerComponent 1",
                 "/BitsPerComponent 1",
                 "/ImageMask false /ColorSpace /DeviceGray /BitsPerComponent 1",
                 "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
                 "/ColorSpace [/CalGray << /WhitePoint [0.9505 1 1.089] >>] /BitsPerComponent 1",
                 "/ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] /BitsPerComponent 1",
                 "/ColorSpace [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] "
                 "/C0 [1] /C1 [0] /N 1 >>] /BitsPerComponent 1",
             }));
    for (int dpi : {72, 150}) {
        SCOPED_TRACE(dpi);
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, pdf, 1, dpi, &r, &error))
            << error;
        std::printf("%d dpi: mean %.3f, share %.5f, ink %.3f\n", dpi, r.mean, r.share,
                    r.inkRatio());
        EXPECT_LE(std::abs(r.width - r.refWidth), 1);
        EXPECT_LE(std::abs(r.height - r.refHeight), 1);
        // The edges of the discs and of the samples, which mutool places
        // apart by part of a pixel (measured 0.28 and 0.71, share 0.004 and
        // 0.005); one mask left out costs a share of 0.03, one of the wrong
        // sense 0.07.
        EXPECT_LE(r.mean, 1.5);
        EXPECT_LE(r.share, 0.012);
        EXPECT_GE(r.inkRatio(), 0.7);
        EXPECT_LE(r.inkRatio(), 1.5);
    }
}

}  // namespace
