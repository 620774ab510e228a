// Which device pixels an image covers. Device pixel (x, y) is the square
// (x, y)-(x + 1, y + 1), and an upright, flipped or quarter-turned image
// covers exactly the pixels its area overlaps: an edge lying on a pixel
// boundary covers nothing beyond it, an image narrower than a pixel still
// covers the one it lies in. A table of sizes and offsets (whole pixels,
// fractions, less than a pixel) is drawn with every kind of image the
// device has (a sampled image, a stencil mask, an image with a soft mask,
// with a stencil mask and with a colour key), each on a page of its own,
// and the box of painted pixels must be the box the placement gives, in our
// rendering and in mutool's, at 72, 300 and 720 dpi.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ImageReadBack.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

constexpr double kPagePoints = 24;

struct Placement {
    const char* cm;   // the image matrix, in points on a page of 24 x 24
    double m[6];      // the same numbers
    const char* what;
};

const Placement kPlacements[] = {
    {"1 0 0 1 1 22", {1, 0, 0, 1, 1, 22}, "one point square on device pixel (1, 1) at 72 dpi"},
    {"2.4 0 0 2.4 2.4 19.2", {2.4, 0, 0, 2.4, 2.4, 19.2}, "whole pixels at 300 and 720 dpi"},
    {"1 0 0 1 2 20", {1, 0, 0, 1, 2, 20}, "10 x 10 pixels at 720 dpi"},
    {"1.5 0 0 1.5 1.25 21.25", {1.5, 0, 0, 1.5, 1.25, 21.25}, "quarter-pixel offsets"},
    {"0.25 0 0 0.25 5.5 17.5", {0.25, 0, 0, 0.25, 5.5, 17.5}, "less than a pixel at 72 dpi"},
    {"7.2 0 0 4.8 2.4 12", {7.2, 0, 0, 4.8, 2.4, 12}, "wider than high, enlarged"},
    {"3 0 0 -3 1 22", {3, 0, 0, -3, 1, 22}, "flipped upside down"},
    {"-2 0 0 2 3 18", {-2, 0, 0, 2, 3, 18}, "flipped left to right"},
    {"0 2 -2 0 3.5 19.5", {0, 2, -2, 0, 3.5, 19.5}, "a quarter turn"},
};

const char* const kKinds[] = {"/Im", "/Mk", "/Sm", "/St", "/Ck"};
const char* const kKindNames[] = {"sampled image", "stencil mask", "image with a soft mask",
                                  "image with a stencil mask", "image with a colour key"};
constexpr int kKindCount = 5;

// One page per placement and kind of image; every image is 2 x 2 samples
// of black.
std::string placementPdf() {
    qvxtest::PdfBuilder b;
    const int pages = int(std::size(kPlacements)) * kKindCount;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(100 + 2 * i) + " 0 R ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    const std::string black(4, '\0');
    const std::string gray = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8";
    const std::string stencil = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true "
                                "/BitsPerComponent 1";
    b.stream(10, gray, black);
    b.stream(11, stencil, std::string(2, '\0'));
    b.stream(12, gray, std::string(4, '\xff'));
    b.stream(13, gray + " /SMask 12 0 R", black);
    b.stream(14, gray + " /Mask 11 0 R", black);
    b.stream(15, gray + " /Mask [128 255]", black);
    const std::string resources =
        "<< /XObject << /Im 10 0 R /Mk 11 0 R /Sm 13 0 R /St 14 0 R /Ck 15 0 R >> >>";
    int n = 0;
    for (const Placement& p : kPlacements) {
        for (const char* kind : kKinds) {
            const int page = 100 + 2 * n++;
            b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 24 24] /Resources " + resources +
                               " /Contents " + std::to_string(page + 1) + " 0 R >>");
            b.stream(page + 1, "", std::string("q 0 g ") + p.cm + " cm " + kind + " Do Q\n");
        }
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    // Whether the left and the top edge lie on a pixel boundary.
    bool leftOnBoundary = false, topOnBoundary = false;
};

std::string describe(const Box& b) {
    if (b.x1 < b.x0) return "nothing";
    return "x " + std::to_string(b.x0) + ".." + std::to_string(b.x1) + ", y " + std::to_string(b.y0) +
           ".." + std::to_string(b.y1);
}

// The pixels a placement's area overlaps at dpi (the matrix's corners on a
// page whose y axis is turned downwards; the placements above are upright
// or quarter-turned, so their box is their area).
Box expectedBox(const Placement& p, int dpi) {
    const double s = dpi / 72.0;
    const double* m = p.m;
    const double ux[4] = {m[4], m[0] + m[4], m[2] + m[4], m[0] + m[2] + m[4]};
    const double uy[4] = {m[5], m[1] + m[5], m[3] + m[5], m[1] + m[3] + m[5]};
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (int k = 0; k < 4; ++k) {
        x0 = std::min(x0, ux[k] * s);
        x1 = std::max(x1, ux[k] * s);
        y0 = std::min(y0, (kPagePoints - uy[k]) * s);
        y1 = std::max(y1, (kPagePoints - uy[k]) * s);
    }
    // Edges a rounding error away from a boundary lie on it.
    Box b;
    b.x0 = int(std::floor(x0 + 1e-6));
    b.y0 = int(std::floor(y0 + 1e-6));
    b.leftOnBoundary = std::fabs(x0 - std::round(x0)) < 1e-6;
    b.topOnBoundary = std::fabs(y0 - std::round(y0)) < 1e-6;
    b.x1 = std::max(b.x0, int(std::ceil(x1 - 1e-6)) - 1);
    b.y1 = std::max(b.y0, int(std::ceil(y1 - 1e-6)) - 1);
    return b;
}

// The box of the pixels darker than white.
Box inkBox(const qvxtest::ReadBack& image) {
    Box b;
    b.x0 = b.y0 = 1 << 30;
    if (!image.ok || image.rgb.empty()) return Box{};
    const std::vector<uint8_t>& rgb = image.rgb[0];
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * image.width + x) * 3];
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    }
    if (b.x1 < 0) return Box{};
    return b;
}

TEST(ImagePlacementTest, ImagesCoverThePixelsTheirAreaOverlaps) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "python3-pil");
    qvxtest::TempDir dir;
    const std::string pdf = dir.file("placements.pdf");
    qvxtest::writeFile(pdf, placementPdf());
    const int pages = int(std::size(kPlacements)) * kKindCount;
    for (const int dpi : {72, 300, 720}) {
        const std::string dpiText = std::to_string(dpi);
        const std::string ours = dir.file("ours" + dpiText);
        const std::string theirs = dir.file("mutool" + dpiText);
        ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", dpiText, pdf, ours}).exitCode, 0);
        ASSERT_EQ(qvxtest::runCommand({"mutool", "draw", "-q", "-r", dpiText, "-F", "png", "-o",
                                       theirs + "-%d.png", pdf})
                      .exitCode,
                  0);
        std::vector<std::string> files;
        for (int i = 1; i <= pages; ++i) {
            files.push_back(ours + "-" + std::to_string(i) + ".png");
            files.push_back(theirs + "-" + std::to_string(i) + ".png");
        }
        const std::vector<qvxtest::ReadBack> images = qvxtest::readBack(files);
        ASSERT_EQ(images.size(), files.size());
        int page = 0;
        for (const Placement& p : kPlacements) {
            const Box want = expectedBox(p, dpi);
            for (int k = 0; k < kKindCount; ++k, ++page) {
                SCOPED_TRACE(std::string(p.what) + " (" + p.cm + "), " + kKindNames[k] + " at " + dpiText +
                             " dpi");
                ASSERT_TRUE(images[2 * page].ok && images[2 * page + 1].ok);
                EXPECT_EQ(describe(inkBox(images[2 * page])), describe(want)) << "ours";
                // mutool places images in single precision: a left or top
                // edge on a pixel boundary that the numbers do not give
                // exactly (a matrix of 2.4 points at 720 dpi, every whole
                // pixel at 300 dpi, whose scale is 25/6) may come out a
                // hair before it, and mutool then covers the pixel before
                // the edge too. Its right and bottom edges it rounds with a
                // tolerance.
                Box reference = inkBox(images[2 * page + 1]);
                if (want.leftOnBoundary && reference.x0 == want.x0 - 1) reference.x0 = want.x0;
                if (want.topOnBoundary && reference.y0 == want.y0 - 1) reference.y0 = want.y0;
                EXPECT_EQ(describe(reference), describe(want)) << "mutool";
            }
        }
    }
}

}  // namespace
