// The kit image: creation from a DIB in memory (copied or borrowed) and from
// BMP files, grey conversion, the colour quantizer, depth reduction and
// increase, and hostile sizes.
#include "KitTestSupport.h"
#include "imagekit/KitImage.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using imagekit::KitColor;
using imagekit::KitImage;

namespace {

// Feeds the kit image pictures whose every pixel is known, and checks what it makes of them, what
// it refuses and whether a refusal leaves an error text. DIBs are assembled in memory, with
// numbers written low byte first, from a function giving each pixel's value; the tests call that
// same function again for the expected colours. The malformed cases start from one good DIB and
// damage a single property by byte offset, so they depend on the builder's field order. Other
// tests fill rows directly through mutableTopRow, or load BMP files that PIL has written.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BITMAPINFOHEADER, colour table and pixels; pixel(x, y) gives the stored
// value of picture pixel (x, y) (y from the top): an index, or 0xRRGGBB.
template <typename Pixel>
std::vector<uint8_t> makeDib(int width, int height, int bpp, bool topDown, int ppmX, int ppmY,
                             const std::vector<KitColor>& palette, Pixel pixel) {
    // The fields follow in fixed order, which puts width at byte 4, height at 8, depth at 14,
    // compression at 16 and the colour count at 32. RefusesMalformedDibs patches these offsets, so
    // no field may move.
    std::vector<uint8_t> dib;
    putLe(dib, 40, 4);
    putLe(dib, static_cast<uint32_t>(width), 4);
    // A negative height marks rows stored from the top down: 5 becomes -5, written as FB FF FF FF.
    putLe(dib, static_cast<uint32_t>(topDown ? -height : height), 4);
    putLe(dib, 1, 2);
    putLe(dib, static_cast<uint32_t>(bpp), 2);
    // Compression 0 means plain pixels, and for those the image size in the next field may be left
    // 0.
    putLe(dib, 0, 4);
    putLe(dib, 0, 4);
    putLe(dib, static_cast<uint32_t>(ppmX), 4);
    putLe(dib, static_cast<uint32_t>(ppmY), 4);
    putLe(dib, static_cast<uint32_t>(palette.size()), 4);
    putLe(dib, 0, 4);
    for (const KitColor& c : palette) {
        // Table entries are stored blue first and take four bytes, the last one reserved.
        dib.insert(dib.end(), {c.blue, c.green, c.red, 0});
    }
    // Rows are rounded up to whole 4-byte units. At a width of 13, 24 bits per pixel gives 312
    // bits and a stride of 40 bytes, 4 bits gives 8 bytes and 1 bit gives 4.
    size_t stride = static_cast<size_t>((width * bpp + 31) / 32 * 4);
    for (int row = 0; row < height; ++row) {
        // Bottom-up storage begins with the last picture row: for height 5, stored row 0 is y = 4.
        int y = topDown ? row : height - 1 - row;
        std::vector<uint8_t> line(stride, 0);
        for (int x = 0; x < width; ++x) {
            uint32_t v = pixel(x, y);
            switch (bpp) {
            // The leftmost pixel takes the highest bit, so x = 9 lands in byte 1 at bit 6. At 4
            // bits, even columns likewise take the upper half of the byte.
            case 1: line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
            case 4: line[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: line[static_cast<size_t>(x)] = static_cast<uint8_t>(v); break;
            default:
                // Writing 0xRRGGBB from its low byte gives the order blue, green, red. At 32 bits
                // the fourth byte stays 0.
                for (int ch = 0; ch < bpp / 8 && ch < 3; ++ch) {
                    line[static_cast<size_t>(x * (bpp / 8) + ch)] = static_cast<uint8_t>(v >> (8 * ch));
                }
            }
        }
        dib.insert(dib.end(), line.begin(), line.end());
    }
    return dib;
}

// Packs a colour as 0xRRGGBB, the same form makeDib takes for 24 and 32 bits, so the two can be
// compared directly.
uint32_t rgbKey(const KitColor& c) { return static_cast<uint32_t>(c.red) << 16 | c.green << 8 | c.blue; }

}  // namespace

TEST(KitImage, CreatesFromDibInMemory) {
    std::vector<KitColor> palette;
    for (int i = 0; i < 16; ++i) palette.push_back(imagekit::kitRgb(i * 16, 255 - i * 16, i * 7));
    struct Case {
        int bpp;
        bool topDown;
        int paletteSize;
        // Pixels per metre in the header; dpi is this times 0.0254, rounded. 3780 gives 96.01 and
        // so 96, 11811 gives 300, and 0, meaning not stated, is expected to become 96.
        int ppm;
        int dpi;
    } cases[] = {{24, false, 0, 3780, 96}, {32, false, 0, 11811, 300}, {24, true, 0, 7874, 200},
                 {8, true, 16, 3780, 96}, {4, false, 16, 3780, 96}, {1, false, 2, 0, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + (c.topDown ? " top-down" : ""));
        // A row of 13 pixels needs padding at 24, 8, 4 and 1 bits, so a reader that ignored the
        // stride would slip from the second row on.
        const int w = 13, h = 5;
        std::vector<KitColor> pal(palette.begin(), palette.begin() + c.paletteSize);
        // Yields a palette index where there is a palette and a colour otherwise. The largest
        // channel values are 12 * 19 = 228, 4 * 50 = 200 and 16, so none spills into its
        // neighbour.
        auto value = [&](int x, int y) -> uint32_t {
            if (c.paletteSize) return static_cast<uint32_t>((x + 3 * y) % c.paletteSize);
            return static_cast<uint32_t>(x * 19) << 16 | static_cast<uint32_t>(y * 50) << 8 | static_cast<uint32_t>(x + y);
        };
        std::vector<uint8_t> dib = makeDib(w, h, c.bpp, c.topDown, c.ppm, c.ppm, pal, value);
        KitImage image;
        ASSERT_TRUE(image.createFromDib(dib.data(), dib.size())) << image.lastError();
        EXPECT_EQ(image.width(), w);
        EXPECT_EQ(image.height(), h);
        // 32-bit input is kept as 24 bits; its fourth byte is dropped.
        EXPECT_EQ(image.bpp(), c.bpp == 32 ? 24 : c.bpp);
        EXPECT_EQ(image.xDpi(), c.dpi);
        EXPECT_EQ(image.yDpi(), c.dpi);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t v = value(x, y);
                uint32_t expected = c.paletteSize ? rgbKey(pal[v]) : v;
                ASSERT_EQ(rgbKey(image.colorAt(x, y)), expected) << x << "," << y;
            }
        }
        // Attached instead: the rows are borrowed where they are stored as the
        // kit keeps them, copied otherwise; the same picture either way, and
        // steps that change the picture never write into the DIB.
        const std::vector<uint8_t> before = dib;
        KitImage attached;
        ASSERT_TRUE(attached.attachDib(dib.data(), dib.size())) << attached.lastError();
        // Of these cases, only 24-bit rows stored bottom-up can be used in place.
        EXPECT_EQ(attached.borrowsPixels(), c.bpp == 24 && !c.topDown);
        EXPECT_EQ(attached.bpp(), image.bpp());
        EXPECT_EQ(attached.xDpi(), c.dpi);
        EXPECT_EQ(kittest::rgbOf(attached), kittest::rgbOf(image));
        // Flipping has to give the image pixels of its own, hence the check that it no longer
        // borrows.
        ASSERT_TRUE(attached.flip());
        ASSERT_TRUE(image.flip());
        EXPECT_FALSE(attached.borrowsPixels());
        EXPECT_EQ(kittest::rgbOf(attached), kittest::rgbOf(image));
        // Attached again before each further step, because the step before may have ended the
        // borrowing. The final comparison with the saved copy covers all of them.
        ASSERT_TRUE(attached.attachDib(dib.data(), dib.size()));
        ASSERT_TRUE(attached.grayScale());
        ASSERT_TRUE(attached.attachDib(dib.data(), dib.size()));
        ASSERT_TRUE(attached.rotateRight());
        EXPECT_EQ(dib, before);
    }
}

// Raising a palette image to 8 or 24 bits keeps every pixel's colour; a
// lower or unknown depth is refused.
TEST(KitImage, DepthIncreaseKeepsThePicture) {
    struct Case {
        const char* from;
        // Asking for the depth the image already has counts as success, as with "8grey" to 8. For
        // refused rows the last column repeats the old depth, for example 8 for "8pal" to 4.
        int to;
        bool ok;
        int bpp;  // depth afterwards
    } cases[] = {
        {"1", 8, true, 8},      {"1", 24, true, 24},    {"4", 8, true, 8},  {"4", 24, true, 24},
        {"8pal", 24, true, 24}, {"8grey", 8, true, 8},  {"8pal", 4, false, 8}, {"24", 8, false, 24},
        {"4", 16, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + std::to_string(c.to));
        KitImage image;
        kittest::makePhoto(image, 37, 23);
        ASSERT_TRUE(kittest::toDepth(image, c.from));
        const std::vector<uint8_t> picture = kittest::rgbOf(image);
        EXPECT_EQ(image.increaseBpp(c.to), c.ok);
        EXPECT_EQ(image.bpp(), c.bpp);
        // Checked for refused calls as well, so a failed change must leave the picture as it was.
        EXPECT_EQ(kittest::rgbOf(image), picture);
    }
}

TEST(KitImage, RefusesMalformedDibs) {
    std::vector<KitColor> pal(2);
    auto zero = [](int, int) -> uint32_t { return 0; };
    // Comes to 96 bytes: a 40-byte header, two palette entries of 4 bytes and four rows of 12,
    // since 9 pixels are padded to 12 bytes.
    std::vector<uint8_t> good = makeDib(9, 4, 8, false, 0, 0, pal, zero);
    struct Case {
        const char* what;
        std::vector<uint8_t> dib;
    };
    std::vector<Case> cases;
    cases.push_back({"pixels cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // 44 bytes hold the header and just one of the two palette entries it announces.
    cases.push_back({"palette cut short", std::vector<uint8_t>(good.begin(), good.begin() + 44)});
    cases.push_back({"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 39)});
    Case compressed{"run-length compressed", good};
    compressed.dib[16] = 1;
    cases.push_back(compressed);
    Case depth{"16 bits per pixel", good};
    depth.dib[14] = 16;
    cases.push_back(depth);
    Case huge{"2^31 - 1 pixels wide", good};
    // The bytes spell 0x7FFFFFFF, lowest first. Multiplying this width by the depth overflows 32
    // bits, so the size has to be checked in wider arithmetic or before multiplying.
    huge.dib[4] = 0xFF, huge.dib[5] = 0xFF, huge.dib[6] = 0xFF, huge.dib[7] = 0x7F;
    cases.push_back(huge);
    Case tall{"height of -2^31", good};
    // Negating -2^31 to get the row count does not fit a 32-bit int, so this value needs refusing
    // before the sign is removed.
    tall.dib[8] = 0, tall.dib[9] = 0, tall.dib[10] = 0, tall.dib[11] = 0x80;
    cases.push_back(tall);
    Case colors{"colour count beyond the table", good};
    // The count was 2, so changing its first and last bytes makes it 0x7F0000FF. At 4 bytes an
    // entry, that table size no longer fits 32 bits.
    colors.dib[32] = 0xFF, colors.dib[35] = 0x7F;
    cases.push_back(colors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KitImage image;
        EXPECT_FALSE(image.createFromDib(c.dib.data(), c.dib.size()));
        EXPECT_FALSE(image.isValid());
        EXPECT_FALSE(image.lastError().empty());
    }
}

// Sizes of 0, negative sizes and sizes above the pixel limit are refused
// with a last-error text before anything is allocated (under
// AddressSanitizer an allocation of this size would abort the test).
TEST(KitImage, HostileSizesFailCleanly) {
    struct Case {
        // The lowest int is spelled as -2147483647 - 1 because 2147483648 by itself does not fit
        // an int.
        int width, height, bpp;
    } cases[] = {{0, 10, 24},
                 {10, 0, 8},
                 {-1, 10, 24},
                 {10, -2147483647 - 1, 1},
                 {KitImage::kMaxSide + 1, 1, 1},
                 {100000, 100000, 24},
                 {10, 10, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.bpp));
        KitImage image;
        EXPECT_FALSE(image.create(c.width, c.height, c.bpp));
        EXPECT_FALSE(image.isValid());
        EXPECT_FALSE(image.lastError().empty());
    }
    KitImage image;
    ASSERT_TRUE(image.create(5, 4, 24));
    for (const Case& c : cases) {
        // resample takes no depth, so only the 24-bit rows apply: a zero width, a negative width
        // and 100000 x 100000. The image must stay 5 x 4 after each refusal.
        if (c.bpp != 24) continue;
        EXPECT_FALSE(image.resample(c.width, c.height, 0));
        EXPECT_FALSE(image.lastError().empty());
        EXPECT_EQ(image.width(), 5);
        EXPECT_EQ(image.height(), 4);
    }
    // Every ordered comparison with NaN is false, so a plain range check can let it through; the
    // angle needs a test of its own.
    EXPECT_FALSE(image.rotate(std::nan("")));
    KitImage empty;
    EXPECT_FALSE(empty.save("/nonexistent/x.bmp", imagekit::KitFormatBmp));
    EXPECT_FALSE(empty.lastError().empty());
}

// BMP files written by PIL load with their pixels and resolution.
TEST(KitImage, LoadsBmpFiles) {
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    qvxtest::TempDir dir;
    // A width of 11 needs row padding in all three files: 33 bytes become 36 at 24 bits, 11 become
    // 12 at 8 bits and 2 become 4 at 1 bit. The 7-colour picture is still expected to load at 8
    // bits per pixel.
    const char* program = R"PY(
import sys
from PIL import Image
folder = sys.argv[1]
im = Image.new('RGB', (11, 6))
im.putdata([(x * 20, y * 40, (x * y) % 256) for y in range(6) for x in range(11)])
im.save(folder + '/rgb.bmp', dpi=(300, 150))
im.quantize(7).save(folder + '/pal.bmp', dpi=(72, 72))
im.convert('1').save(folder + '/bw.bmp')
)PY";
    std::string out;
    ASSERT_TRUE(qvxtest::runPython(program, {dir.path()}, &out));
    struct Case {
        const char* name;
        int bpp;
        int xDpi, yDpi;
    } cases[] = {{"rgb.bmp", 24, 300, 150}, {"pal.bmp", 8, 72, 72}, {"bw.bmp", 1, 96, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        KitImage image;
        ASSERT_TRUE(image.load(path.c_str(), imagekit::KitFormatBmp)) << image.lastError();
        EXPECT_EQ(image.bpp(), c.bpp);
        // bw.bmp is saved without a dpi argument, so its resolution is whatever PIL writes and is
        // not checked.
        if (c.bpp != 1) {
            EXPECT_EQ(image.xDpi(), c.xDpi);
            EXPECT_EQ(image.yDpi(), c.yDpi);
        }
        kittest::ReadBack r = kittest::readBack(path);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(kittest::rgbOf(image), r.rgb[0]);
    }
    std::string junk = dir.file("junk.bmp");
    // The "BM" signature is right but every later byte is 0xFF, so the load gets past the
    // signature and has to fail on the header fields.
    qvxtest::writeFile(junk, "BM" + std::string(100, '\xff'));
    KitImage image;
    EXPECT_FALSE(image.load(junk.c_str(), imagekit::KitFormatBmp));
    EXPECT_FALSE(image.lastError().empty());
}

TEST(KitImage, GreyConversionUsesLuminance) {
    KitImage image;
    ASSERT_TRUE(image.create(4, 1, 24));
    const int colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 200, 90}};
    for (int x = 0; x < 4; ++x) {
        uint8_t* p = image.mutableTopRow(0) + x * 3;
        // Pixels lie in memory as blue, green, red, so the channels of the table are taken in
        // reverse.
        p[0] = static_cast<uint8_t>(colors[x][2]), p[1] = static_cast<uint8_t>(colors[x][1]),
        p[2] = static_cast<uint8_t>(colors[x][0]);
    }
    KitImage palette;
    ASSERT_TRUE(palette.create(4, 1, 4));
    for (int x = 0; x < 4; ++x) {
        // The colours sit at entries 3 to 6 instead of 0 to 3, so a conversion that mistook the
        // column or the index for a level would fail.
        palette.palette()[x + 3] = imagekit::kitRgb(colors[x][0], colors[x][1], colors[x][2]);
        palette.setIndexAt(palette.mutableTopRow(0), x, x + 3);
    }
    for (KitImage* im : {&image, &palette}) {
        ASSERT_TRUE(im->grayScale());
        EXPECT_EQ(im->bpp(), 8);
        EXPECT_TRUE(im->isGrey());
        // For the last colour, 2.99 + 117.4 + 10.26 = 130.65, which rounds to 131. The true-colour
        // and the palette image must agree on all four.
        const int expected[4] = {76, 150, 29, 131};   // 0.299 R + 0.587 G + 0.114 B, rounded
        for (int x = 0; x < 4; ++x) EXPECT_EQ(im->topRow(0)[x], expected[x]) << x;
    }
}

// The quantizer's palette of a photo-like page keeps the reduced image close
// to the source; a picture with few colours keeps them exactly. The bounds sit
// below what PIL 9.4's median-cut quantizer reaches on the same picture
// (mean error 10.2 with 256 colours, 32.9 with 16).
TEST(KitImage, QuantizerStaysCloseToTheSource) {
    struct Case {
        int colors, colorBits, bpp;
        double maxMeanError;   // mean absolute error per RGB sample, 0..255
    } cases[] = {{256, 7, 8, 9.0}, {16, 8, 4, 28.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours");
        KitImage image;
        kittest::makePhoto(image, 160, 120);
        std::vector<uint8_t> source = kittest::rgbOf(image);
        KitColor palette[256];
        int n = image.quantize(c.colors, c.colorBits, palette);
        // The returned count may be under the limit but must exceed half of it: 129 to 256 for the
        // first case, 9 to 16 for the second. A nearly empty palette would otherwise pass
        // unnoticed.
        ASSERT_GT(n, c.colors / 2);
        ASSERT_LE(n, c.colors);
        // The count from quantize is handed on, so that only the entries it filled are used.
        ASSERT_TRUE(image.decreaseBpp(c.bpp, false, palette, n)) << image.lastError();
        EXPECT_EQ(image.bpp(), c.bpp);
        EXPECT_LT(kittest::meanAbsDiff(kittest::rgbOf(image), source), c.maxMeanError);
    }
    KitImage few;
    ASSERT_TRUE(few.create(10, 10, 24));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            uint8_t* p = few.mutableTopRow(y) + x * 3;
            // Five blues times two greens give 10 colours. The greens 7 and 9 are only 2 apart, so
            // the quantizer must not merge near neighbours while it has entries to spare.
            p[0] = static_cast<uint8_t>((x % 5) * 60), p[1] = static_cast<uint8_t>(y < 5 ? 7 : 9), p[2] = 100;
        }
    }
    std::vector<uint8_t> source = kittest::rgbOf(few);
    KitColor palette[16];
    int n = few.quantize(16, 8, palette);
    // Exactly 10 although 16 were allowed: no colour is merged and no entry is made up.
    EXPECT_EQ(n, 10);
    ASSERT_TRUE(few.decreaseBpp(4, false, palette, n));
    EXPECT_EQ(kittest::rgbOf(few), source);
}

TEST(KitImage, DepthDecreaseWithoutPaletteIsBlackAndWhiteOrGrey) {
    KitImage image;
    ASSERT_TRUE(image.create(3, 1, 24));
    const uint8_t levels[3] = {127, 128, 200};
    // Equal channels make the luminance equal to the level, so the values 127 and 128 sit on
    // either side of the black and white threshold.
    for (int x = 0; x < 3; ++x) std::memset(image.mutableTopRow(0) + x * 3, levels[x], 3);
    ASSERT_TRUE(image.decreaseBpp(1, false, nullptr, 2));
    EXPECT_TRUE(image.isGrey());
    EXPECT_EQ(image.indexAt(image.topRow(0), 0), 0);
    EXPECT_EQ(image.indexAt(image.topRow(0), 1), 1);
    EXPECT_EQ(image.indexAt(image.topRow(0), 2), 1);
    // The image is 1 bit deep by now, so 4 bits would be an increase, which this method must
    // refuse. A depth of 0 is refused too.
    EXPECT_FALSE(image.decreaseBpp(4, true, nullptr, 16));
    EXPECT_FALSE(image.decreaseBpp(0, false, nullptr, 16));
    EXPECT_FALSE(image.lastError().empty());
}
