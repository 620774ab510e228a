// WMF and EMF files walked record by record by a reader here, and WMF files
// converted by libwmf's wmf2svg, whose SVG states the picture size and whose
// extracted bitmap holds the page pixels.
#include "KitTestSupport.h"
#include "imagekit/KitMetafile.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using imagekit::KitImage;
namespace ik = imagekit;

namespace {

// Writes small pictures as EMF and WMF and checks the bytes against what the files say of
// themselves. Each file is read into a string, its header is checked, and its records are stepped
// through by their stated sizes; the end position, counts and largest size gathered on the way
// must then match. The little-endian readers do no range check and rely on the caller for a long
// enough string. Both walks pass their bitmap record to expectDib, which compares it with the
// image in memory. The WMF is also drawn by an outside tool, and the last test covers sizes that
// must be refused.
uint32_t u16(const std::string& d, size_t at) {
    return static_cast<uint8_t>(d[at]) | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8;
}

// The shift binds tighter than the or, so only the upper word moves: bytes 20 00 CC 00 give 0x0020
// | 0x00CC << 16 = 0x00CC0020.
uint32_t u32(const std::string& d, size_t at) { return u16(d, at) | u16(d, at + 2) << 16; }

int32_t s32(const std::string& d, size_t at) { return static_cast<int32_t>(u32(d, at)); }

// The DIB of a stretch record: header at dib, bits at bits; compares it with
// the image's stored rows.
void expectDib(const std::string& d, size_t dib, size_t bits, const KitImage& image) {
    EXPECT_EQ(u32(d, dib), 40u);
    EXPECT_EQ(s32(d, dib + 4), image.width());
    // A positive DIB height means the bottom row comes first, so the sign is part of the check.
    EXPECT_EQ(s32(d, dib + 8), image.height());
    EXPECT_EQ(u16(d, dib + 14), static_cast<uint32_t>(image.bpp()));
    size_t n = static_cast<size_t>(image.stride()) * image.height();
    // compare() throws when its start is past the end and shortens n otherwise, so the range is
    // settled first. The assertion leaves only this helper; the caller's walk goes on.
    ASSERT_LE(bits + n, d.size());
    EXPECT_EQ(d.compare(bits, n, reinterpret_cast<const char*>(image.storedRow(0)), n), 0);
}

struct Picture {
    int width, height;   // page size
    const char* depth;
};

// None of these widths fills a DIB row to its four-byte boundary: 50 pixels at 24 bits are 150
// bytes, padded to 152.
const Picture kPictures[] = {{50, 30, "24"}, {33, 17, "8pal"}, {21, 40, "1"}};

}  // namespace

TEST(KitMetafile, EmfRecordsDescribeThePage) {
    qvxtest::TempDir dir;
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
        KitImage image;
        kittest::makePhoto(image, p.width, p.height);
        ASSERT_TRUE(kittest::toDepth(image, p.depth));
        std::string path = dir.file("page.emf");
        ASSERT_TRUE(ik::writeEmf(image, path.c_str(), p.width, p.height)) << image.lastError();
        std::string d = qvxtest::readFile(path);
        // The header fields read below all lie within these 108 bytes.
        ASSERT_GE(d.size(), 108u);
        ASSERT_EQ(u32(d, 0), 1u);
        EXPECT_EQ(u32(d, 40), 0x464D4520u);
        EXPECT_EQ(u32(d, 48), d.size());
        // The frame, in 0.01 mm at 96 dpi: 50 pixels are 13.229 mm.
        EXPECT_EQ(s32(d, 24), 0);
        EXPECT_EQ(s32(d, 28), 0);
        // The division drops the fraction: 50 * 2540 / 96 is 1322, and 33 gives 873.
        EXPECT_EQ(s32(d, 32), p.width * 2540 / 96);
        EXPECT_EQ(s32(d, 36), p.height * 2540 / 96);
        // Pixels / millimetres = 96 / 25.4, multiplied out to avoid dividing; 960 pixels across
        // 254 mm have that ratio.
        EXPECT_EQ(u32(d, 72) * 25.4, u32(d, 80) * 96.0);   // reference device at 96 dpi
        std::vector<uint32_t> types;
        size_t at = 0;
        bool sawStretch = false;
        while (at + 8 <= d.size()) {
            uint32_t type = u32(d, at), size = u32(d, at + 4);
            // A record holds at least its type and size, 8 bytes, which also keeps the walk moving
            // forward.
            ASSERT_TRUE(size >= 8 && size % 4 == 0 && at + size <= d.size()) << "record at " << at;
            types.push_back(type);
            if (type == 43) {   // EMR_RECTANGLE covers the page
                EXPECT_EQ(s32(d, at + 16), p.width);
                EXPECT_EQ(s32(d, at + 20), p.height);
            }
            if (type == 81) {   // EMR_STRETCHDIBITS
                sawStretch = true;
                EXPECT_EQ(u32(d, at + 68), 0x00CC0020u);      // SRCCOPY
                EXPECT_EQ(s32(d, at + 72), p.width);          // destination size
                EXPECT_EQ(s32(d, at + 76), p.height);
                EXPECT_EQ(s32(d, at + 40), image.width());    // source size
                EXPECT_EQ(s32(d, at + 44), image.height());
                // Both offsets in the record count from the record's own start, not from the
                // file's.
                expectDib(d, at + u32(d, at + 48), at + u32(d, at + 56), image);
            }
            at += size;
        }
        EXPECT_EQ(at, d.size());
        // The walk began at byte 0, so the header itself is among the records counted.
        EXPECT_EQ(types.size(), u32(d, 52));
        EXPECT_TRUE(sawStretch);
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.back(), 14u);   // EMR_EOF
    }
}

TEST(KitMetafile, WmfRecordsAndWmf2svgAgree) {
    KIT_REQUIRE_TOOL("wmf2svg");
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    for (const Picture& p : kPictures) {
        SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
        // A new directory for each picture keeps one picture's page-1.png from being taken for the
        // next one's.
        qvxtest::TempDir dir;
        KitImage image;
        kittest::makePhoto(image, p.width, p.height);
        ASSERT_TRUE(kittest::toDepth(image, p.depth));
        std::string path = dir.file("page.wmf");
        ASSERT_TRUE(ik::writeWmf(image, path.c_str(), p.width, p.height)) << image.lastError();
        std::string d = qvxtest::readFile(path);
        ASSERT_GE(d.size(), 40u);
        // Placeable header: key, bounding box, 96 units per inch, checksum.
        EXPECT_EQ(u32(d, 0), 0x9AC6CDD7u);
        EXPECT_EQ(u16(d, 10), static_cast<uint32_t>(p.width));
        EXPECT_EQ(u16(d, 12), static_cast<uint32_t>(p.height));
        EXPECT_EQ(u16(d, 14), 96u);
        uint32_t checksum = 0;
        // The checksum is the exclusive or of the ten words before it, at bytes 0 to 18.
        for (size_t i = 0; i < 20; i += 2) checksum ^= u16(d, i);
        EXPECT_EQ(u16(d, 20), checksum);
        const size_t start = 22;
        EXPECT_EQ(u16(d, start + 2), 9u);
        // The size is stated in 16-bit words and leaves out the 22-byte placeable header.
        EXPECT_EQ(u32(d, start + 6) * 2, d.size() - start);
        size_t at = start + 18;
        uint32_t maxWords = 0;
        std::vector<uint32_t> functions;
        while (at + 6 <= d.size()) {
            uint32_t words = u32(d, at), function = u16(d, at + 4);
            ASSERT_TRUE(words >= 3 && at + 2 * words <= d.size()) << "record at " << at;
            functions.push_back(function);
            if (words > maxWords) maxWords = words;
            if (function == 0x0F43) {   // META_STRETCHDIB
                EXPECT_EQ(u32(d, at + 6), 0x00CC0020u);
                // WMF stores a call's parameters last to first, so height comes before width.
                EXPECT_EQ(u16(d, at + 20), static_cast<uint32_t>(p.height));   // destination
                EXPECT_EQ(u16(d, at + 22), static_cast<uint32_t>(p.width));
                size_t dib = at + 28;
                // The pixels follow the 40-byte header and four bytes per palette entry; two
                // entries would put them at dib + 48.
                size_t bits = dib + 40 + static_cast<size_t>(image.paletteSize()) * 4;
                expectDib(d, dib, bits, image);
            }
            at += 2 * words;
        }
        EXPECT_EQ(at, d.size());
        EXPECT_EQ(u32(d, start + 12), maxWords);
        ASSERT_FALSE(functions.empty());
        EXPECT_EQ(functions.back(), 0u);   // META_EOF
        EXPECT_EQ(std::count(functions.begin(), functions.end(), 0x0F43u), 1);

        // libwmf draws the picture at the page size, and the bitmap it
        // extracts is the page.
        std::string svg = dir.file("page.svg");
        ASSERT_EQ(qvxtest::runCommand({"wmf2svg", "-o", svg, path}).exitCode, 0);
        std::string text = qvxtest::readFile(svg);
        EXPECT_NE(text.find("<svg width=\"" + std::to_string(p.width) + "\" height=\"" + std::to_string(p.height) + "\""),
                  std::string::npos)
            << text;
        kittest::ReadBack png = kittest::readBack(dir.file("page-1.png"));
        ASSERT_TRUE(png.ok) << text;
        EXPECT_EQ(png.width, image.width());
        // With equal widths, equal pixel vectors also prove equal heights, so height has no check
        // of its own.
        EXPECT_EQ(png.rgb[0], kittest::rgbOf(image));
    }
}

TEST(KitMetafile, RefusesSizesTheFormatsCannotState) {
    qvxtest::TempDir dir;
    KitImage image;
    // WMF coordinates are signed 16-bit values, in which 40000 would read back as -25536. One row
    // at 1 bit keeps the image itself small.
    ASSERT_TRUE(image.create(40000, 1, 1));
    std::string path = dir.file("wide.wmf");
    EXPECT_FALSE(ik::writeWmf(image, path.c_str(), 40000, 1));
    EXPECT_EQ(image.lastError(), "Image too large for WMF");
    EXPECT_FALSE(ik::writeEmf(image, path.c_str(), 0, 1));
    EXPECT_FALSE(image.lastError().empty());
    KitImage empty;
    EXPECT_FALSE(ik::writeEmf(empty, path.c_str(), 10, 10));
}
