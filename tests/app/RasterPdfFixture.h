// Small PDF files for the raster document and raster interface tests, and
// readers of the sizes and pixels of the PNG and BMP files they produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace apptest {

// One page: its box entries (e.g. "/MediaBox [0 0 72 36]") and content.
struct PdfPage {
    std::string boxes;
    std::string content;
};

// A PDF of these pages; a page may use /F1, which is Helvetica.
std::string pagesPdf(const std::vector<PdfPage>& pages);

// n pages of 72 x 36 points, each with a red block in its lower left corner.
std::string smallPagesPdf(int n);

// n pages of 300 x 200 points, page k showing "Page k of the test" in
// Helvetica.
std::string textPagesPdf(int n);

// Width and height from a PNG file's header; {0, 0} when it is not a PNG.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
Size pngSize(const std::string& path);

// A 24-bit BMP file read into top-down RGB rows; empty when it is not one.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};
RgbImage readBmp24(const std::string& path);
RgbImage readBmp24(const uint8_t* file, size_t size);

}  // namespace apptest
