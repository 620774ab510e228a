// Images drawn smaller than their samples keep their values: each device
// pixel is the mean of the box of samples it covers, rounded to nearest, so
// an image of one value shows that value on every pixel at every scale. A
// table of uniform images (grey and RGB at 8 bits, grey at 16 bits, a 1-bit
// Indexed image, a stencil mask, images under soft masks, and images
// drawn through transfer functions that turn a single level into black or
// white), each covering a page of its own with an odd number of samples
// across and down, is drawn by the render tool at resolutions from 18 to
// 300 dpi, where the boxes are of one to about a dozen samples each way and
// of two sizes that alternate. Every pixel must be the image's value; and
// `mutool draw` must agree on the pages it draws alike (it applies no
// transfer functions), away from the page's right and bottom edge, which
// it blends with the white page where the edge falls inside a pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ImageReadBack.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

enum class Kind { Gray8, Rgb8, Gray16, Indexed1, Stencil, SoftMasked };

struct Case {
    const char* what;
    Kind kind;
    int w, h;                 // samples
    const char* page;         // page size in points; the image covers it
    int value[3];             // the samples' value (Gray: value[0]), 0-255
    const char* transfer;     // a /TR entry, or null
    int expect[3];            // every pixel's RGB
    int softMask = 255;       // the soft mask's value (SoftMasked)
};

// A transfer function that turns levels from 128 up into 1 and those
// below into 0, and one that does the opposite: one level less than the
// image holds flips the pixel between black and white.
const char* const kUp = "{ 0.5 ge { 1 } { 0 } ifelse }";
const char* const kDown = "{ 0.5 ge { 0 } { 1 } ifelse }";

const Case kCases[] = {
    {"grey 128", Kind::Gray8, 301, 127, "100 42", {128}, nullptr, {128, 128, 128}},
    {"grey 1", Kind::Gray8, 97, 61, "40 25", {1}, nullptr, {1, 1, 1}},
    {"grey 254", Kind::Gray8, 301, 127, "100 42", {254}, nullptr, {254, 254, 254}},
    {"RGB 128 (1608 x 546 samples)", Kind::Rgb8, 1608, 546, "690 234", {128, 128, 128}, nullptr,
     {128, 128, 128}},
    {"RGB 1, 128, 254", Kind::Rgb8, 97, 61, "40 25", {1, 128, 254}, nullptr, {1, 128, 254}},
    {"grey 128 at 16 bits", Kind::Gray16, 301, 127, "100 42", {128}, nullptr, {128, 128, 128}},
    {"1-bit Indexed", Kind::Indexed1, 301, 127, "100 42", {200, 30, 90}, nullptr, {200, 30, 90}},
    {"stencil mask painted black", Kind::Stencil, 301, 127, "100 42", {0}, nullptr, {0, 0, 0}},
    {"RGB under an opaque soft mask", Kind::SoftMasked, 97, 61, "40 25", {0, 100, 200}, nullptr,
     {0, 100, 200}},
    {"black under a soft mask of 100", Kind::SoftMasked, 301, 127, "100 42", {0, 0, 0}, nullptr,
     {155, 155, 155}, 100},
    {"grey 128 through a threshold at 128", Kind::Gray8, 301, 127, "100 42", {128}, "/TR 30 0 R",
     {255, 255, 255}},
    {"RGB 128 through a threshold per channel", Kind::Rgb8, 97, 61, "40 25", {128, 128, 128},
     "/TR [30 0 R 31 0 R 30 0 R 30 0 R]", {255, 0, 255}},
};

const int kResolutions[] = {18, 36, 50, 60, 72, 90, 150, 300};

// n pixels of the given components, as bytes.
std::string repeated(const int* value, int components, size_t n) {
    std::string pixel;
    for (int k = 0; k < components; ++k) pixel += char(value[k]);
    std::string data;
    data.reserve(pixel.size() * n);
    for (size_t i = 0; i < n; ++i) data += pixel;
    return data;
}

// The image of a case, as a stream object's dictionary entries and data;
// softMask names the object of its soft mask (SoftMasked).
struct ImageStream {
    std::string entries, data;
};

ImageStream imageOf(const Case& c, int softMask) {
    const std::string size = "/Type /XObject /Subtype /Image /Width " + std::to_string(c.w) +
                             " /Height " + std::to_string(c.h);
    const size_t n = size_t(c.w) * size_t(c.h);
    const size_t packed = size_t(c.w + 7) / 8 * size_t(c.h);
    switch (c.kind) {
        case Kind::Gray8:
            return {size + " /ColorSpace /DeviceGray /BitsPerComponent 8", repeated(c.value, 1, n)};
        case Kind::Rgb8:
            return {size + " /ColorSpace /DeviceRGB /BitsPerComponent 8", repeated(c.value, 3, n)};
        case Kind::Gray16: {
            // v x 257: the 16-bit sample whose byte is v exactly.
            const int twice[2] = {c.value[0], c.value[0]};
            return {size + " /ColorSpace /DeviceGray /BitsPerComponent 16", repeated(twice, 2, n)};
        }
        case Kind::Indexed1: {
            char palette[16];
            std::snprintf(palette, sizeof palette, "%02X%02X%02X", c.value[0], c.value[1],
                          c.value[2]);
            return {size + " /ColorSpace [/Indexed /DeviceRGB 1 <FFFFFF" + palette +
                        ">] /BitsPerComponent 1",
                    std::string(packed, '\xff')};
        }
        case Kind::Stencil:
            // Sample 0 paints.
            return {size + " /ImageMask true /BitsPerComponent 1", std::string(packed, '\0')};
        case Kind::SoftMasked:
            return {size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " +
                        std::to_string(softMask) + " 0 R",
                    repeated(c.value, 3, n)};
    }
    return {};
}

// One page per case (objects 100 + 4k on: the page, its content, its image
// and the image's soft mask), with the two transfer functions (30, 31).
std::string casesPdf() {
    qvxtest::PdfBuilder b;
    std::string kids;
    const int pages = int(std::size(kCases));
    for (int k = 0; k < pages; ++k) kids += std::to_string(100 + 4 * k) + " 0 R ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.stream(30, "/FunctionType 4 /Domain [0 1] /Range [0 1]", kUp);
    b.stream(31, "/FunctionType 4 /Domain [0 1] /Range [0 1]", kDown);
    for (int k = 0; k < pages; ++k) {
        const Case& c = kCases[k];
        const int page = 100 + 4 * k;
        const std::string state =
            c.transfer ? std::string(" /ExtGState << /T << ") + c.transfer + " >> >>" : "";
        b.object(page, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") + c.page +
                           "] /Resources << /XObject << /I " + std::to_string(page + 2) +
                           " 0 R >>" + state + " >> /Contents " + std::to_string(page + 1) +
                           " 0 R >>");
        const std::string size = c.page;
        const std::string width = size.substr(0, size.find(' '));
        const std::string height = size.substr(size.find(' ') + 1);
        b.stream(page + 1, "",
                 std::string(c.transfer ? "/T gs " : "") + "0 g q " + width + " 0 0 " + height +
                     " 0 0 cm /I Do Q\n");
        const ImageStream image = imageOf(c, page + 3);
        b.stream(page + 2, image.entries, image.data);
        if (c.kind == Kind::SoftMasked) {
            b.stream(page + 3,
                     "/Type /XObject /Subtype /Image /Width " + std::to_string(c.w) + " /Height " +
                         std::to_string(c.h) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                     std::string(size_t(c.w) * size_t(c.h), char(c.softMask)));
        }
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// The pixels (of the top-left width x height) that are not the case's
// value: their count and where the first is.
struct Misses {
    long count = 0, total = 0;
    int x = -1, y = -1;
    int got[3] = {0, 0, 0};
};

Misses missesOf(const qvxtest::ReadBack& image, int width, int height, const int* expect) {
    Misses m;
    const std::vector<uint8_t>& rgb = image.rgb[0];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
            ++m.total;
            if (p[0] == expect[0] && p[1] == expect[1] && p[2] == expect[2]) continue;
            if (m.count++ == 0) {
                m.x = x;
                m.y = y;
                for (int k = 0; k < 3; ++k) m.got[k] = p[k];
            }
        }
    }
    return m;
}

std::string describe(const Misses& m) {
    if (m.count == 0) return "every pixel right";
    return std::to_string(m.count) + " of " + std::to_string(m.total) + " pixels wrong, the first (" +
           std::to_string(m.x) + ", " + std::to_string(m.y) + ") " + std::to_string(m.got[0]) + " " +
           std::to_string(m.got[1]) + " " + std::to_string(m.got[2]);
}

TEST(ImageScalingRenderTest, UniformImagesKeepTheirValueAtEveryScale) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "python3-pil");
    qvxtest::TempDir dir;
    const std::string pdf = dir.file("uniform.pdf");
    qvxtest::writeFile(pdf, casesPdf());
    const int pages = int(std::size(kCases));
    for (const int dpi : kResolutions) {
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
        for (int k = 0; k < pages; ++k) {
            const Case& c = kCases[k];
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.w) + " x " +
                         std::to_string(c.h) + " samples on " + c.page + " points at " + dpiText +
                         " dpi");
            const qvxtest::ReadBack& mine = images[2 * k];
            const qvxtest::ReadBack& ref = images[2 * k + 1];
            ASSERT_TRUE(mine.ok && ref.ok && !mine.rgb.empty() && !ref.rgb.empty());
            ASSERT_GT(mine.width, 1);
            ASSERT_GT(mine.height, 1);
            EXPECT_EQ(describe(missesOf(mine, mine.width, mine.height, c.expect)),
                      describe(Misses{}))
                << "ours";
            if (c.transfer) continue;
            EXPECT_EQ(describe(missesOf(ref, ref.width - 1, ref.height - 1, c.expect)),
                      describe(Misses{}))
                << "mutool";
        }
    }
}

}  // namespace
