// SKA files: the exact bytes of a small image, refused images and headers,
// truncated files, and round trips of widths that are not a multiple of 4.
#include "KitTestSupport.h"
#include "imagekit/KitImage.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using imagekit::KitImage;
namespace ik = imagekit;

namespace {

// Builds the nine header bytes: width and height as 16-bit values with the low byte first, then
// the fixed bytes 03 00 00 00 01. A width of 40000 (9C40 hexadecimal) becomes 40 9C. The length 5
// must be given, since the literal holds zero bytes and would otherwise end after the 03.
std::string skaHeader(int width, int height) {
    std::string h;
    h += static_cast<char>(width & 255);
    h += static_cast<char>(width >> 8);
    h += static_cast<char>(height & 255);
    h += static_cast<char>(height >> 8);
    h += std::string("\x03\x00\x00\x00\x01", 5);
    return h;
}

}  // namespace

TEST(KitSka, ThreeByTwoImageIsHeaderPaletteAndRowsTopDown) {
    KitImage image;
    ASSERT_TRUE(image.create(3, 2, 8));
    // Only the two end entries are changed. Entry 7 stays as create() made it, which is what the
    // grey ramp check below reads.
    image.palette()[0] = ik::kitRgb(1, 2, 3);
    image.palette()[255] = ik::kitRgb(250, 251, 252);
    const uint8_t top[3] = {0, 7, 255}, bottom[3] = {9, 8, 1};
    for (int x = 0; x < 3; ++x) {
        image.mutableTopRow(0)[x] = top[x];
        image.mutableTopRow(1)[x] = bottom[x];
    }
    qvxtest::TempDir dir;
    std::string path = dir.file("a.ska");
    ASSERT_TRUE(image.save(path.c_str(), ik::KitFormatSka)) << image.lastError();
    std::string data = qvxtest::readFile(path);
    // 9 header bytes + 256 x 3 palette bytes + 3 x 2 pixels = 783, so a row of 3 pixels takes 3
    // bytes with no padding.
    ASSERT_EQ(data.size(), 783u);
    EXPECT_EQ(data.substr(0, 9), skaHeader(3, 2));
    EXPECT_EQ(data.substr(9, 3), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(data.substr(9 + 7 * 3, 3), std::string("\x07\x07\x07", 3));    // grey ramp entry 7
    EXPECT_EQ(data.substr(9 + 255 * 3, 3), std::string("\xFA\xFB\xFC", 3));
    EXPECT_EQ(data.substr(777), std::string("\x00\x07\xFF\x09\x08\x01", 6));
}

TEST(KitSka, DepthsAndSizes) {
    qvxtest::TempDir dir;
    struct Case {
        int width, height, bpp;
        const char* error;   // nullptr: written, 777 + width x height bytes
    } cases[] = {
        {5, 3, 1, nullptr},
        {7, 2, 4, nullptr},
        {6, 4, 8, nullptr},
        {4, 4, 24, "SKA Images must be 8 bit or less"},
        // The header keeps only 16 bits of each size and readers stop at 32767.
        {40000, 1, 8, "SKA Images must be 32767 pixels or less in width and height"},
        {1, 32768, 8, "SKA Images must be 32767 pixels or less in width and height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.bpp));
        KitImage image;
        ASSERT_TRUE(image.create(c.width, c.height, c.bpp));
        // The 24-bit case is left unfilled: its pixels hold no palette index, and it only has to
        // be refused.
        for (int y = 0; y < c.height && c.bpp <= 8; ++y) {
            // The remainder keeps each index inside the palette of the depth. At 4 bits pixel (6,
            // 1) gets 8; at 1 bit the 2 * y drops out and every row reads 0, 1, 0, 1, 0.
            for (int x = 0; x < c.width; ++x) image.setIndexAt(image.mutableTopRow(y), x, (x + 2 * y) % (1 << c.bpp));
        }
        std::string path = dir.file("d.ska");
        bool ok = image.save(path.c_str(), ik::KitFormatSka);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(image.lastError(), c.error);
            // All cases share one path, and the 6 x 4 case has just written it when the first
            // refusal runs. The check therefore passes only if a refused save also leaves no
            // earlier file there.
            EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is left behind";
            continue;
        }
        ASSERT_TRUE(ok) << image.lastError();
        std::string data = qvxtest::readFile(path);
        // One byte is stored for each pixel whatever the source depth: the 5 x 3 picture of 1 bit
        // gives 777 + 15 = 792 bytes.
        ASSERT_EQ(data.size(), 777u + static_cast<size_t>(c.width) * c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                EXPECT_EQ(static_cast<uint8_t>(data[777 + static_cast<size_t>(y * c.width + x)]), (x + 2 * y) % (1 << c.bpp));
            }
        }
        // And back: an 8-bit image with the same picture.
        KitImage back;
        ASSERT_TRUE(back.load(path.c_str(), ik::KitFormatSka)) << back.lastError();
        EXPECT_EQ(back.bpp(), 8);
        // Colours are compared, not raw rows, because a 1-bit or 4-bit source comes back with 8
        // bits per pixel.
        EXPECT_EQ(kittest::rgbOf(back), kittest::rgbOf(image));
    }
}

TEST(KitSka, DecoderRefusesBadHeadersAndTruncatedFiles) {
    qvxtest::TempDir dir;
    std::string palette(768, '\x10');
    // The first two cases carry a whole palette and the four pixels of a 2 x 2 image, so only the
    // altered header bytes can cause the refusal. The last two have a good header and lack data
    // instead; those are the ones that must set an error text.
    struct Case {
        const char* what;
        std::string data;
        bool errorText;   // the refusal sets a last-error text
    } cases[] = {
        {"byte 4 is 2", skaHeader(2, 2).replace(4, 1, "\x02") + palette + "abcd", false},
        {"bytes 5..8 are 01 00 00 00", skaHeader(2, 2).replace(5, 4, std::string("\x01\x00\x00\x00", 4)) + palette + "abcd", false},
        {"width 40000", skaHeader(40000, 1) + palette, false},
        {"height 32768", skaHeader(1, 32768) + palette, false},
        {"short header", skaHeader(2, 2).substr(0, 8), false},
        {"palette cut short", skaHeader(2, 2) + palette.substr(0, 700), true},
        {"pixels cut short", skaHeader(2, 2) + palette + "abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("bad.ska");
        qvxtest::writeFile(path, c.data);
        // A new image for each case, so that validity and error text come from this load alone.
        KitImage image;
        EXPECT_FALSE(image.load(path.c_str(), ik::KitFormatSka));
        EXPECT_FALSE(image.isValid());
        EXPECT_EQ(image.lastError().empty(), !c.errorText) << image.lastError();
    }
    // The largest accepted size with its full data loads.
    std::string path = dir.file("wide.ska");
    // 32767 is the largest positive 16-bit signed value. Reading the last column shows that the
    // row was loaded to its end.
    qvxtest::writeFile(path, skaHeader(32767, 1) + palette + std::string(32767, '\x05'));
    KitImage image;
    ASSERT_TRUE(image.load(path.c_str(), ik::KitFormatSka)) << image.lastError();
    EXPECT_EQ(image.width(), 32767);
    EXPECT_EQ(image.topRow(0)[32766], 5);
}
