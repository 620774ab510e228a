// The PNG writer on pictures shaped like rendered pages (paper, lines of
// anti-aliased marks, flat colour, a photo): libpng and PIL read every pixel
// back as written, at every depth and with each way of filtering rows, and
// the files are no larger than the same rows deflated unfiltered at zlib's
// default level, the setting of other renderers.
#include "KitTestSupport.h"
#include "imagekit/KitImage.h"
#include "imagekit/codecs/KitCodecs.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using imagekit::KitImage;
namespace ik = imagekit;

namespace {

// A page: white paper with lines of small anti-aliased grey marks (text),
// two flat colour boxes and a photo in the lower part. About three rows in
// four are plain paper. With `lines`, only that many lines of marks and no
// photo: a page nearly all paper.
void makePage(KitImage& image, int width, int height, int lines = 0) {
    ASSERT_TRUE(image.create(width, height, 24));
    KitImage photo;
    kittest::makePhoto(photo, width / 3, height / 6);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.mutableTopRow(y);
        for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 255;
        const int band = y % 40;
        const bool textRow = lines > 0 ? y > height / 12 && y < height / 12 + 40 * lines
                                       : y > height / 12 && y < height * 2 / 3;
        if (textRow && band < 11) {
            // Marks 5 pixels wide every 7, their shape from the band row and
            // the mark's number, with grey edges.
            for (int x = width / 12; x + 7 < width * 11 / 12; x += 7) {
                const uint32_t glyph = (uint32_t(x) * 2654435761u) >> 20;
                for (int i = 0; i < 5; ++i) {
                    if ((glyph >> ((band + i) % 12)) & 1) {
                        const uint8_t v = (i == 0 || i == 4) ? uint8_t(96 + (glyph & 63)) : 0;
                        row[3 * (x + i)] = row[3 * (x + i) + 1] = row[3 * (x + i) + 2] = v;
                    }
                }
            }
        }
        if (y > height / 20 && y < height / 12) {
            for (int x = width / 2; x < width * 3 / 4; ++x) {
                row[3 * x] = 40, row[3 * x + 1] = 90, row[3 * x + 2] = 200;
            }
        }
        const int py = y - height * 3 / 4;
        if (lines == 0 && py >= 0 && py < photo.height()) {
            const uint8_t* p = photo.topRow(py);
            for (int x = 0; x < photo.width(); ++x) {
                for (int k = 0; k < 3; ++k) row[3 * (x + width / 3) + k] = p[3 * x + k];
            }
        }
    }
}

// Reads the file through libpng as top-down RGB rows and compares them
// with the image row by row (a large page needs no second copy); row holds
// one row. Sets *badY to the first row that differs, or to -2 when the
// size or the channels differ. False when libpng refuses the file. Kept
// free of objects with destructors: libpng leaves by longjmp.
bool compareThroughLibpng(png_structp png, png_infop info, FILE* file, const KitImage& image, uint8_t* row,
                          int* badY) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);  // palette and low-bit grey to 8 bits
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
    if (w != image.width() || h != image.height() || png_get_channels(png, info) != 3) {
        *badY = -2;
        return true;
    }
    for (int y = 0; y < h; ++y) {
        png_read_row(png, row, nullptr);
        for (int x = 0; x < w && *badY < 0; ++x) {
            const ik::KitColor c = image.colorAt(x, y);
            if (row[3 * x] != c.red || row[3 * x + 1] != c.green || row[3 * x + 2] != c.blue) *badY = y;
        }
    }
    png_read_end(png, nullptr);
    return true;
}

::testing::AssertionResult libpngReadsBack(const std::string& path, const KitImage& image) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return ::testing::AssertionFailure() << "no file";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(image.width()) * 3);
    int badY = -1;
    const bool read = compareThroughLibpng(png, info, file, image, row.data(), &badY);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!read) return ::testing::AssertionFailure() << "libpng refused the file";
    if (badY == -2) return ::testing::AssertionFailure() << "size or channels differ";
    if (badY >= 0) return ::testing::AssertionFailure() << "row " << badY << " differs";
    return ::testing::AssertionSuccess();
}

// The IDAT chunks of the file, joined, inflate to exactly `bytes` bytes
// (the rows with their filter bytes), end the zlib stream with its checksum
// right and hold nothing after it (data after the stream's end is only a
// warning to libpng).
::testing::AssertionResult zlibStreamIntact(const std::string& path, size_t bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return ::testing::AssertionFailure() << "no file";
    std::vector<uint8_t> data;
    uint8_t head[8];
    bool read = std::fread(head, 1, 8, file) == 8;  // the signature
    while (read && std::fread(head, 1, 8, file) == 8) {
        const size_t length = size_t(head[0]) << 24 | size_t(head[1]) << 16 | size_t(head[2]) << 8 | head[3];
        if (length > (size_t(1) << 26)) break;
        std::vector<uint8_t> body(length + 4);  // with the CRC
        read = std::fread(body.data(), 1, body.size(), file) == body.size();
        if (std::memcmp(head + 4, "IDAT", 4) == 0) data.insert(data.end(), body.begin(), body.end() - 4);
    }
    std::fclose(file);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return ::testing::AssertionFailure() << "inflateInit";
    std::vector<uint8_t> rows(bytes + 1);
    z.next_in = data.data();
    z.avail_in = uInt(data.size());
    z.next_out = rows.data();
    z.avail_out = uInt(rows.size());
    const int r = inflate(&z, Z_FINISH);
    const size_t out = z.total_out, left = z.avail_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END) return ::testing::AssertionFailure() << "inflate: " << r;
    if (out != bytes || left != 0) {
        return ::testing::AssertionFailure() << out << " bytes inflated of " << bytes << ", " << left << " left over";
    }
    return ::testing::AssertionSuccess();
}

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

}  // namespace

TEST(KitPng, PagesReadBackWithEveryPixel) {
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    qvxtest::TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::vector<uint8_t>> expected;
    for (const char* depth : {"24", "8grey", "8pal", "4", "1"}) {
        SCOPED_TRACE(depth);
        KitImage image;
        makePage(image, 611, 397);
        ASSERT_TRUE(kittest::toDepth(image, depth)) << image.lastError();
        paths.push_back(dir.file(std::string("page") + depth + ".png"));
        ASSERT_TRUE(image.save(paths.back().c_str(), ik::KitFormatPng)) << image.lastError();
        EXPECT_TRUE(libpngReadsBack(paths.back(), image));
        expected.push_back(kittest::rgbOf(image));
    }
    std::vector<kittest::ReadBack> results = kittest::readBack(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(results[i].ok) << paths[i];
        EXPECT_EQ(results[i].rgb[0], expected[i]) << paths[i];
    }
}

// Rows filtered as the settings benchmark tries them (each row's filter
// chosen by libpng or by the writer, flat rows among them; zlib's other
// strategies) decode to the same pixels, at every depth (palette indices and
// packed pixels stay unfiltered). Unfiltered rows are deflated by the writer
// into chunks of the buffer's size: chunks of one byte and of a few, which
// rows and the stream's end cross at every offset, read back too.
TEST(KitPng, FilteredRowsReadBack) {
    struct Case {
        const char* name;
        ik::PngRowFilters filters;
        int mask, strategy, buffer;
        int paperBand = ik::PngSettings{}.plainBandRows;
    };
    const Case cases[] = {
        {"libpng, all filters", ik::PngRowFilters::Libpng, 0xF8, 0, 8192},
        {"chosen, all filters", ik::PngRowFilters::Chosen, 0xF8, 0, 8192},
        {"chosen, sub and up", ik::PngRowFilters::Chosen, 0x08 | 0x10 | 0x20, 1, 8192},
        {"chosen, paeth only", ik::PngRowFilters::Chosen, 0x80, ik::kPngStrategyAuto, 8192},
        {"unfiltered, run lengths", ik::PngRowFilters::None, 0xF8, 3, 8192},
        {"unfiltered, 1-byte chunks", ik::PngRowFilters::None, 0xF8, 0, 1},
        {"unfiltered, 7-byte chunks", ik::PngRowFilters::None, 0xF8, ik::kPngStrategyAuto, 7},
        // Bands of paper between every two lines of text: the matching
        // switches, ending a block, with the chunk full and not.
        {"unfiltered, paper bands, 1-byte chunks", ik::PngRowFilters::None, 0xF8, 0, 1, 4},
        {"unfiltered, paper bands, 8 KB chunks", ik::PngRowFilters::None, 0xF8, 0, 8192, 4},
    };
    qvxtest::TempDir dir;
    for (const char* depth : {"24", "8grey", "8pal", "4", "1"}) {
        KitImage image;
        makePage(image, 611, 397);
        ASSERT_TRUE(kittest::toDepth(image, depth)) << image.lastError();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(depth) + ": " + c.name);
            ik::PngSettings settings;
            settings.filters = c.filters;
            settings.filterMask = c.mask;
            settings.strategy = c.strategy;
            settings.bufferSize = c.buffer;
            settings.plainBandRows = c.paperBand;
            const std::string path = dir.file("filtered.png");
            FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            const bool written = ik::encodePngWith(image, file, settings);
            std::fclose(file);
            ASSERT_TRUE(written) << image.lastError();
            EXPECT_TRUE(libpngReadsBack(path, image));
            const size_t rowBytes = (size_t(image.width()) * size_t(image.bpp()) + 7) / 8;
            EXPECT_TRUE(zlibStreamIntact(path, (rowBytes + 1) * size_t(image.height())));
        }
    }
}

// No larger than the rows deflated unfiltered at zlib's level 6 (mutool's
// setting) with the same chunks around them: a page of text, and a page
// nearly all paper with two lines of text, which the former settings (level
// 3, run-length matching for such pages) wrote at three times that size.
TEST(KitPng, PageNoLargerThanDefaultDeflate) {
    qvxtest::TempDir dir;
    for (int lines : {0, 2}) {
        SCOPED_TRACE(lines ? "nearly all paper" : "page of text");
        KitImage image;
        makePage(image, 1275, 1650, lines);
        image.setXDpi(150);
        image.setYDpi(150);
        const std::string path = dir.file("page.png");
        ASSERT_TRUE(image.save(path.c_str(), ik::KitFormatPng)) << image.lastError();
        ASSERT_TRUE(libpngReadsBack(path, image));
        std::vector<uint8_t> rows;
        for (int y = 0; y < image.height(); ++y) {
            rows.push_back(0);
            const uint8_t* p = image.topRow(y);
            for (int x = 0; x < image.width(); ++x) {
                rows.insert(rows.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
            }
        }
        uLongf size = compressBound(uLong(rows.size()));
        std::vector<uint8_t> deflated(size);
        ASSERT_EQ(compress2(deflated.data(), &size, rows.data(), uLong(rows.size()), 6), Z_OK);
        // Signature, IHDR, pHYs and IEND around the data, and 12 bytes for
        // each IDAT chunk of up to 8 KB.
        const long reference = 8 + 25 + 21 + 12 + long(size) + 12 * (long(size) / 8192 + 1);
        EXPECT_LE(fileSize(path), reference);
    }
}

// A file that cannot be written (a full disk: the first failed write comes
// in the middle of the image data) and a stream zlib refuses are failures
// with a message, and leave nothing allocated.
TEST(KitPng, FailuresReported) {
    struct Case {
        const char* name;
        const char* path;  // nullptr: a temporary file
        int level;
    };
    const Case cases[] = {
        {"disk full", "/dev/full", 3},
        {"zlib refuses the level", nullptr, 12},
    };
    qvxtest::TempDir dir;
    KitImage image;
    makePage(image, 611, 397);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ik::PngSettings settings;
        settings.level = c.level;
        FILE* file = std::fopen(c.path ? c.path : dir.file("failed.png").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        image.fail("");
        const bool written = ik::encodePngWith(image, file, settings);
        std::fclose(file);
        EXPECT_FALSE(written);
        EXPECT_NE(image.lastError().find("PNG: "), std::string::npos) << image.lastError();
    }
}
