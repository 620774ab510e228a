/*
 * Builds small PDFs in memory as test input and reads back PNG and BMP images. The two sample
 * builders only prepare page boxes and content streams, and pagesPdf turns them into a complete
 * document. The image readers report unsuitable input by returning a default-constructed result
 * instead of throwing themselves.
 */
#include "RasterPdfFixture.h"

#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace apptest {

std::string pagesPdf(const std::vector<PdfPage>& pages) {
    qvxtest::PdfBuilder b;
    std::string kids;
    // Must stay 3, because each page's resources refer to the font literally as "3 0 R".
    const int fontObject = 3;
    // Page i takes object 10 + 2i and its content stream the next number, so the third page uses
    // 14 and 15. The numbering must match the loop below.
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    b.object(fontObject, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const int page = static_cast<int>(10 + 2 * i);
        b.object(page, "<< /Type /Page /Parent 2 0 R " + pages[i].boxes +
                           " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(page + 1) +
                           " 0 R >>");
        b.stream(page + 1, "", pages[i].content);
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// PDF's origin is bottom-left, so the red rectangle covers the lower-left quarter of each page's
// width and height.
std::string smallPagesPdf(int n) {
    std::vector<PdfPage> pages(static_cast<size_t>(n), PdfPage{"/MediaBox [0 0 72 36]", "1 0 0 rg 0 0 18 9 re f\n"});
    return pagesPdf(pages);
}

std::string textPagesPdf(int n) {
    std::vector<PdfPage> pages;
    for (int k = 1; k <= n; ++k) {
        pages.push_back({"/MediaBox [0 0 300 200]",
                         "BT /F1 12 Tf 20 150 Td (Page " + std::to_string(k) + " of the test) Tj ET"});
    }
    return pagesPdf(pages);
}

namespace {
uint32_t be32(const std::string& d, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
    return v;
}
uint32_t le32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

Size pngSize(const std::string& path) {
    const std::string d = qvxtest::readFile(path);
    // The IHDR chunk comes first in a PNG, putting big-endian width and height at bytes 16 and 20,
    // hence the 24-byte minimum.
    if (d.size() < 24 || d.compare(1, 3, "PNG") != 0) return {};
    return {static_cast<int>(be32(d, 16)), static_cast<int>(be32(d, 20))};
}

RgbImage readBmp24(const uint8_t* file, size_t size) {
    RgbImage image;
    if (size < 54 || file[0] != 'B' || file[1] != 'M' || (file[28] | file[29] << 8) != 24) return image;
    const int width = static_cast<int>(le32(file + 18));
    const int height = static_cast<int>(le32(file + 22));   // positive: bottom-up
    const uint32_t offset = le32(file + 10);
    // BMP rows are padded to four bytes: width 5 needs 15 bytes and occupies 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || offset + stride * height > size) return image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so output row 0 comes from the last stored row.
        const uint8_t* row = file + offset + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            // BMP stores blue, green, red; swapping the outer bytes gives RGB.
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    return image;
}

RgbImage readBmp24(const std::string& path) {
    const std::string d = qvxtest::readFile(path);
    return readBmp24(reinterpret_cast<const uint8_t*>(d.data()), d.size());
}

}  // namespace apptest
