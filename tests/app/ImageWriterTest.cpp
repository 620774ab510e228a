// The image writer: its format and depth tables, its setters, and files of
// every built-in format read back by independent readers (PIL, ImageMagick's
// identify, tiffinfo, opj_dump, jbgtopbm) and by a metafile record walk.
#include "ImagePageFixture.h"
#include "ImageWriter.h"

#include "imagekit/KitImage.h"
#include "imagekit/KitMetafile.h"
#include "support/ImageReadBack.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

using apptest::TestPage;
using apptest::WriteRequest;
using qvxtest::TempDir;

namespace {

// Each byte goes through uint8_t first, since a signed char such as 0xCD would otherwise widen to
// a negative number and spoil the upper bits. The bytes D7 CD give 0xCDD7. The caller makes sure
// that at + 1 is inside the string.
uint32_t le16(const std::string& d, size_t at) {
    return static_cast<uint8_t>(d[at]) | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8;
}
// The low half comes first, so four bytes from at on must exist.
uint32_t le32(const std::string& d, size_t at) { return le16(d, at) | le16(d, at + 2) << 16; }

// The colour PIL read at (x, y) of the first frame.
std::vector<int> pixel(const qvxtest::ReadBack& r, int x, int y) {
    // The read-back pixels are packed RGB triples without row padding: (2, 2) on a page 40 wide
    // starts at (2 * 40 + 2) * 3 = 246.
    size_t at = (static_cast<size_t>(y) * r.width + x) * 3;
    // A point outside the data gives an empty vector, which is why callers assert a size of 3
    // before they index the result.
    if (r.rgb.empty() || at + 2 >= r.rgb[0].size()) return {};
    return {r.rgb[0][at], r.rgb[0][at + 1], r.rgb[0][at + 2]};
}


}  // namespace

TEST(ImageWriterTable, FormatCodes) {
    int external = 0;
    std::set<std::string> extensions;
    for (int code = 1; code <= ImageFormatCount; ++code) {
        const ImageFormatInfo& info = imageFormatInfo(code);
        // Two codes sharing an extension collapse into one entry of the set and lower the total
        // checked after the loop.
        extensions.insert(info.extension);
        if (info.encoder == ImageEncoder::External) ++external;
        if (info.encoder == ImageEncoder::Kit) {
            // A kit format carries its own code as the kit's code, so the two numberings have to
            // stay in step when a format is added.
            EXPECT_EQ(info.kitFormat, code) << code;
        }
    }
    EXPECT_EQ(external, 34);
    EXPECT_EQ(extensions.size(), 52u);
    const struct {
        int code;
        const char* name;
        const char* extension;
        ImageEncoder encoder;
    } rows[] = {
        {1, "BMP", "bmp", ImageEncoder::Kit},        {6, "TIF", "tif", ImageEncoder::Tiff},
        {10, "WMF", "wmf", ImageEncoder::Wmf},       {17, "MNG", "mng", ImageEncoder::External},
        {18, "SKA", "ska", ImageEncoder::Kit},       {20, "EMF", "emf", ImageEncoder::Emf},
        {38, "VICA", "VICAR", ImageEncoder::External}, {52, "AVS", "avs", ImageEncoder::External},
        {0, "BMP", "bmp", ImageEncoder::Kit},        {53, "BMP", "bmp", ImageEncoder::Kit},
        {-7, "BMP", "bmp", ImageEncoder::Kit},
    };
    // The rows with codes 0, 53 and -7 lie outside the table and must come back as the BMP entry,
    // so a lookup with a bad code still yields a usable row.
    for (const auto& row : rows) {
        const ImageFormatInfo& info = imageFormatInfo(row.code);
        EXPECT_STREQ(info.typeName, row.name) << row.code;
        EXPECT_STREQ(info.extension, row.extension) << row.code;
        EXPECT_EQ(info.encoder, row.encoder) << row.code;
    }
}

TEST(ImageWriterTable, WorkingAndTargetDepth) {
    // The target depth depends on both the format and the request. JPEG at 4 bits without grey
    // goes up to 24-bit output (0), SKA raises 1 bit to 4, and WBMP and JBIG go down to 1 bit
    // whatever is asked. PGX turns the grey flag on by itself, so greyAfter can differ from grey.
    const struct {
        int format, bpp;
        bool grey;
        int target;   // 0: 24-bit output
        bool greyAfter;
    } cases[] = {
        {ImageFormatGif, 24, false, 8, false}, {ImageFormatGif, 1, false, 1, false},
        {ImageFormatGif, 16, false, 8, false}, {ImageFormatJpg, 8, true, 8, true},
        {ImageFormatJpg, 4, false, 0, false},  {ImageFormatJpg, 1, true, 8, true},
        {ImageFormatTga, 4, false, 0, false},  {ImageFormatTga, 8, true, 8, true},
        {ImageFormatWbmp, 24, false, 1, false}, {ImageFormatJbg, 8, true, 1, true},
        {ImageFormatJp2, 24, true, 8, true},   {ImageFormatRas, 1, false, 0, false},
        {ImageFormatPgx, 24, false, 8, true},  {ImageFormatSka, 24, false, 8, false},
        {ImageFormatSka, 1, false, 4, false},  {ImageFormatSka, 4, false, 4, false},
        {ImageFormatPng, 4, false, 4, false},  {ImageFormatPng, 32, false, 0, false},
        {ImageFormatTif, 1, false, 1, false},  {ImageFormatPsd, 8, true, 8, true},
        {0, 4, false, 4, false},               {99, 24, false, 0, false},
    };
    TestPage page(8, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " bpp " + std::to_string(c.bpp));
        ImageWriter writer;
        EXPECT_EQ(writer.setup({.width = 8, .height = 6, .bitsPerPixel = c.bpp, .greyscale = c.grey, .formatCode = c.format,
                                .outputFileName = "x", .pageBitmap = page.bmp, .bitmapSize = page.bmpSize}), 1);
        // The working depth stays at 24 for every request; the reduction to the target depth is a
        // separate value.
        EXPECT_EQ(writer.workingDepth(), 24);
        EXPECT_EQ(writer.targetDepth(), c.target);
        EXPECT_EQ(writer.greyscale(), c.greyAfter);
        // For the codes 0 and 99 the writer must report the normalized code, not the one it was
        // given.
        EXPECT_EQ(writer.formatCode(), normalizedImageFormat(c.format));
    }
}

TEST(ImageWriterTable, TiffCompressionMatrix) {
    // Rows: settings 0..7 and an unknown one; columns: depths 1, 4, 8, 24.
    const uint32_t expected[9][4] = {
        {1, 1, 1, 1},          {5, 5, 5, 5},       {4, 5, 19999, 19999}, {4, 32773, 32773, 32773},
        {4, 5, 5, 19999},      {3, 5, 5, 19999},   {2, 5, 5, 19999},     {4, 5, 5, 19999},
        {4, 5, 5, 19999},
    };
    const int depths[4] = {1, 4, 8, 24};
    for (int c = 0; c < 9; ++c) {
        // The ninth row stands for no setting at all; its values equal those of setting 7.
        int setting = c < 8 ? c : kCompressionUnset;
        for (int d = 0; d < 4; ++d) EXPECT_EQ(tiffCompressionFor(setting, depths[d]), expected[c][d]) << c << "," << d;
    }
}

TEST(ImageWriterSetters, RotationQualityResolutionAndSize) {
    ImageWriter writer;
    // The results follow the signed remainder by 360, with 360 added for negative input: 450
    // leaves 90, and -90 becomes 270. Hence -360 gives 360 and not 0, while 720 gives 0. INT32_MIN
    // leaves -128 and becomes 232, which also shows that the angle is not negated on the way, as
    // that would overflow.
    const int rotations[][2] = {{0, 0}, {90, 90}, {450, 90}, {-90, 270}, {-360, 360}, {720, 0},
                                {-45, 315}, {INT32_MIN, 232}, {INT32_MAX, 127}};
    for (const auto& r : rotations) {
        writer.setRotation(r[0]);
        EXPECT_EQ(writer.rotation(), r[1]) << r[0];
    }
    // Quality is clamped to 1 to 100 at both ends, so 0 becomes 1 and 101 becomes 100.
    const int qualities[][2] = {{0, 1}, {-5, 1}, {1, 1}, {50, 50}, {100, 100}, {101, 100}};
    for (const auto& q : qualities) {
        writer.setQuality(q[0]);
        EXPECT_EQ(writer.quality(), q[1]);
    }
    // Without a page the resolution stays; with one it is clamped at 72 and
    // written into the BMP header as pixels per metre.
    writer.setResolutionX(300);
    EXPECT_EQ(writer.resolutionX(), 120);
    TestPage page(4, 4);
    writer.setup({.width = 4, .height = 4, .formatCode = ImageFormatPng, .outputFileName = "x", .pageBitmap = page.bmp,
                  .bitmapSize = page.bmpSize});
    writer.setResolutionX(50);
    writer.setResolutionY(300);
    EXPECT_EQ(writer.resolutionX(), 72);
    EXPECT_EQ(writer.resolutionY(), 300);
    // The copy is made after the setters ran, because they change the page's BMP in place. 54
    // bytes are the 14-byte file header and the 40-byte info header; the horizontal and vertical
    // resolutions sit at offsets 38 and 42.
    std::string header(reinterpret_cast<const char*>(page.bmp), 54);
    EXPECT_EQ(le32(header, 38), 2835u);    // floor(72 * 39.37 + 0.5)
    EXPECT_EQ(le32(header, 42), 11811u);
    writer.setOutputSize(800, 600);
    // Width and height are taken one by one: the 0 leaves the earlier width of 800 in place while
    // the height changes to 300.
    writer.setOutputSize(0, 300);
    EXPECT_EQ(writer.outputWidth(), 800);
    EXPECT_EQ(writer.outputHeight(), 300);
}

// The sizes count three bytes per pixel, and the limit lies between 243,000,000 and 270,000,000
// bytes. For 100000 x 100000 the product is 30,000,000,000; cut to a signed 32-bit number it would
// be -64,771,072 and seem to be below the limit.
TEST(ImageWriterSpill, ThresholdIsComputedIn64Bits) {
    EXPECT_TRUE(ImageWriter::exceedsSpillThreshold(10000, 9000));    // 270,000,000 bytes
    EXPECT_FALSE(ImageWriter::exceedsSpillThreshold(9000, 9000));    // 243,000,000 bytes
    EXPECT_TRUE(ImageWriter::exceedsSpillThreshold(100000, 100000)); // beyond 32 bits
    EXPECT_FALSE(ImageWriter::exceedsSpillThreshold(0, 100000));
}

// A page above the threshold goes through a private temporary BMP in $TMPDIR
// that the writer deletes after the page; the file it writes is the same.
TEST(ImageWriterSpill, LargePageGoesThroughAPrivateTemporaryFile) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    TempDir tmp, out;
    // This file stands in the temporary folder under a similar name. It must survive, so the
    // writer may remove only the files it created itself and not everything that matches a
    // pattern.
    qvxtest::writeFile(tmp.file("qvx_page_other.bmp"), "not ours");
    qvxtest::ScopedEnv tmpdir("TMPDIR", tmp.path());
    // The threshold is static and outlives each writer. Setting it back in a destructor also
    // covers the early return of a failed ASSERT, which would otherwise leave later tests with a
    // limit of 1000 bytes.
    struct LowThreshold {
        LowThreshold() { ImageWriter::setSpillThreshold(1000); }
        ~LowThreshold() { ImageWriter::setSpillThreshold(0); }
    } lowThreshold;
    // 40 x 30 pixels at three bytes each are 3600 bytes, well above the lowered limit.
    TestPage page(40, 30);
    for (int format : {ImageFormatPng, ImageFormatTif}) {
        ImageWriter writer;
        WriteRequest q;
        q.format = format;
        std::string path = out.file(std::string("spilled.") + imageFormatExtension(format));
        // setup is called directly here so that the temporary file can be examined before anything
        // is written. writePage then runs setup a second time on the same writer, and the folder
        // check after the loop shows whether either run left a file behind.
        writer.setup({.width = 40, .height = 30, .formatCode = format, .outputFileName = path.c_str(), .pageBitmap = page.bmp,
                      .bitmapSize = page.bmpSize});
        ASSERT_FALSE(writer.spillFilePath().empty());
        struct stat info;
        ASSERT_EQ(stat(writer.spillFilePath().c_str(), &info), 0);
        // The mask drops the file type bits. Mode 0600 lets only the owner read or write the
        // page's content, in a folder that other users may share.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, page.bmpSize);
        EXPECT_EQ(writePage(writer, page, q, path), 1);
        EXPECT_EQ(writer.release(), 1);
        EXPECT_TRUE(writer.spillFilePath().empty());
        qvxtest::ReadBack r = qvxtest::readBack(path);
        ASSERT_TRUE(r.ok) << path;
        EXPECT_EQ(r.width, 40);
        std::vector<int> red = pixel(r, 2, 2);   // TIFF: JPEG-compressed
        // An ASSERT, because the lines after it index the vector and pixel may return it empty.
        ASSERT_EQ(red.size(), 3u);
        EXPECT_GT(red[0], 240);
        EXPECT_LT(red[1] + red[2], 20);
    }
    // Comparing the whole folder finds any leftover, whatever its name.
    EXPECT_EQ(apptest::folderEntries(tmp.path()), std::set<std::string>{"qvx_page_other.bmp"});
    // Without a usable temporary folder the page is written from memory.
    qvxtest::ScopedEnv noFolder("TMPDIR", tmp.file("missing"));
    ImageWriter writer;
    WriteRequest q;
    EXPECT_EQ(apptest::writePage(writer, page, q, out.file("memory.png")), 1);
    EXPECT_TRUE(writer.spillFilePath().empty());
    EXPECT_EQ(qvxtest::readBack(out.file("memory.png")).width, 40);
}

// Every built-in format with depth choices, grey flag, rotation and fixed
// size, read back by PIL (pixels, mode, depth) or identify.
TEST(ImageWriterFiles, KitFormatsReadBack) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify (ImageMagick)");
    struct Case {
        WriteRequest q;
        const char* reader;   // "pil" or "identify"
        const char* format;   // the reader's format name
        const char* mode;     // PIL mode, or identify's type
        int bits;             // PIL: bits per pixel of the header (0: not checked); identify: depth
        int width, height;
    };
    // The two resolutions differ on purpose: with equal values a quarter turn that failed to swap
    // them would go unnoticed.
    auto req = [](int format, int bpp, bool grey, int rotation = 0, int ow = 0, int oh = 0) {
        WriteRequest q;
        q.format = format;
        q.bpp = bpp;
        q.grey = grey;
        q.rotation = rotation;
        q.outWidth = ow;
        q.outHeight = oh;
        q.xDpi = 150;
        q.yDpi = 300;
        return q;
    };
    // The expected sizes are those after rotation and fixed size. At 90 or 270 degrees 60 x 40
    // becomes 40 x 60; at 45 degrees each side of the bounding box is (60 + 40) * 0.7071 = 70.7,
    // rounded up to 71. Where an output size is given it wins, as in the 180 degree case with 30 x
    // 50.
    const Case cases[] = {
        {req(ImageFormatBmp, 24, false), "pil", "BMP", "RGB", 24, 60, 40},
        {req(ImageFormatBmp, 8, true), "pil", "BMP", "L", 8, 60, 40},
        {req(ImageFormatBmp, 4, false), "pil", "BMP", "P", 4, 60, 40},
        {req(ImageFormatBmp, 1, true, 90), "pil", "BMP", "1", 1, 40, 60},
        {req(ImageFormatGif, 24, false), "pil", "GIF", "P", 8, 60, 40},
        {req(ImageFormatGif, 1, false), "pil", "GIF", "P", 1, 60, 40},
        {req(ImageFormatJpg, 8, true), "pil", "JPEG", "L", 8, 60, 40},
        {req(ImageFormatJpg, 4, false, 270), "pil", "JPEG", "RGB", 24, 40, 60},
        {req(ImageFormatPng, 24, false, 180, 30, 50), "pil", "PNG", "RGB", 24, 30, 50},
        {req(ImageFormatPng, 8, true), "pil", "PNG", "L", 8, 60, 40},
        {req(ImageFormatPng, 4, false, 45), "pil", "PNG", "P", 4, 71, 71},
        {req(ImageFormatIco, 24, false), "pil", "ICO", "RGBA", 0, 60, 40},
        {req(ImageFormatTga, 4, false), "pil", "TGA", "RGB", 0, 60, 40},
        {req(ImageFormatTga, 8, false), "pil", "TGA", "P", 0, 60, 40},
        {req(ImageFormatTga, 8, true), "pil", "TGA", "L", 0, 60, 40},
        {req(ImageFormatPcx, 24, false, 90), "pil", "PCX", "RGB", 0, 40, 60},
        {req(ImageFormatPcx, 1, false), "pil", "PCX", "1", 0, 60, 40},
        {req(ImageFormatWbmp, 24, false, 0, 20, 10), "identify", "WBMP", "Bilevel", 0, 20, 10},
        {req(ImageFormatJp2, 24, false), "pil", "JPEG2000", "RGB", 0, 60, 40},
        {req(ImageFormatJp2, 8, true, 90), "pil", "JPEG2000", "L", 0, 40, 60},
        {req(ImageFormatJpc, 24, false), "pil", "JPEG2000", "RGB", 0, 60, 40},
        {req(ImageFormatPgx, 24, false), "identify", "PGX", "Grayscale", 8, 60, 40},
        {req(ImageFormatPnm, 24, false), "pil", "PPM", "RGB", 0, 60, 40},
        {req(ImageFormatPnm, 24, true), "pil", "PPM", "L", 0, 60, 40},
        {req(ImageFormatRas, 24, false), "pil", "SUN", "RGB", 0, 60, 40},
        {req(ImageFormatRas, 8, true), "pil", "SUN", "L", 0, 60, 40},
        {req(ImageFormatJbg, 24, false), "identify", "JBG", "Bilevel", 0, 60, 40},
        {req(ImageFormatTif, 24, false, 0, 30, 20), "pil", "TIFF", "RGB", 24, 30, 20},
    };
    TempDir dir;
    TestPage page(60, 40);
    // The writers read the page's rows in place and never change them.
    const std::vector<uint8_t> pixels(page.bmp + 54, page.bmp + page.bmpSize);
    std::vector<std::string> pilPaths;
    std::vector<const Case*> pilCases;
    int n = 0;
    for (const Case& c : cases) {
        // The running number keeps the names apart, as several cases share an extension.
        std::string path = dir.file("page" + std::to_string(n++) + "." + imageFormatExtension(c.q.format));
        SCOPED_TRACE(path);
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, c.q, path), 1);
        // release comes before any reading, so that the file is complete by then.
        EXPECT_EQ(writer.release(), 1);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), page.bmp + 54));
        if (std::string(c.reader) == "pil") {
            // PIL files are only collected here and read together after the loop; the two vectors
            // grow in step, so index i means the same case in both. The pointers stay valid
            // because cases is an array that outlives them.
            pilPaths.push_back(path);
            pilCases.push_back(&c);
            continue;
        }
        apptest::Identified id = apptest::identify(path);
        ASSERT_TRUE(id.ok);
        EXPECT_EQ(id.format, c.format);
        EXPECT_EQ(id.type, c.mode);
        if (c.bits) {
            EXPECT_EQ(id.depth, c.bits);
        }
        EXPECT_EQ(id.width, c.width);
        EXPECT_EQ(id.height, c.height);
    }
    std::vector<qvxtest::ReadBack> back = qvxtest::readBack(pilPaths);
    for (size_t i = 0; i < back.size(); ++i) {
        const Case& c = *pilCases[i];
        const qvxtest::ReadBack& r = back[i];
        SCOPED_TRACE(pilPaths[i]);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.mode, c.mode);
        if (c.bits) {
            EXPECT_EQ(r.bits, c.bits);
        }
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        // The resolution is compared only for these formats; the other PIL cases are checked for
        // format, mode and size.
        if (r.format == "PNG" || r.format == "TIFF" || r.format == "BMP" || r.format == "JPEG" || r.format == "PCX") {
            // A quarter turn turns the resolution with the page.
            bool turned = c.q.rotation == 90 || c.q.rotation == 270;
            // The tolerance of 1 absorbs rounding in files that store pixels per metre: 150 dpi is
            // stored as 5906, which reads back as about 150.01.
            EXPECT_NEAR(r.xDpi, turned ? 300 : 150, 1);
            EXPECT_NEAR(r.yDpi, turned ? 150 : 300, 1);
        }
        // The red block of the top left corner follows the rotation.
        std::vector<int> red = {255, 0, 0};
        const WriteRequest& q = c.q;
        // Only unscaled pages at multiples of 90 degrees are probed, because then the block keeps
        // its size and lies in a corner. The one 180 degree case has a fixed size and is handled
        // further down.
        if (std::string(c.mode) == "RGB" && q.outWidth == 0 && q.rotation % 90 == 0) {
            int x = 2, y = 2;
            // Rotation is clockwise: at 90 degrees the top left block moves to the top right, so
            // on the 40 wide result the probe is at x 37. At 270 degrees it moves to the bottom
            // left, at y 57.
            if (q.rotation == 90) x = r.width - 3;
            if (q.rotation == 270) y = r.height - 3;
            std::vector<int> got = pixel(r, x, y);
            ASSERT_EQ(got.size(), 3u);
            // The wide margin of 40 allows for the losses of JPEG and JPEG 2000.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], red[k], 40) << k;
        }
        if (q.rotation == 180 && q.outWidth == 30) {   // turned first, then resampled
            // After the half turn the block fills the bottom right quarter of each side. The probe
            // at (28, 48) is far enough from its edges that resampling mixes in no other colour,
            // and PNG is lossless, so the match is exact.
            std::vector<int> got = pixel(r, r.width - 2, r.height - 2);
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got, red);
        }
    }
}

// The TIFF writer: compression chosen by depth and setting, read back by
// tiffinfo's view of the compression tag and PIL's bits.
TEST(ImageWriterFiles, TiffCompressionAndDepth) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    // Settings that do not suit a depth are replaced: JPEG becomes CCITT G4 (4) at 1 bit and LZW
    // (5) at 4 bits, and ZIP becomes JPEG (7) at 24 bits. JPEG at 8 bits is stored as greyscale
    // even though the grey flag is off. An empty kind means that the photometric type is not
    // compared.
    const struct {
        int bpp;
        bool grey;
        int compression;
        int tag;      // TIFF compression tag read back
        int bits;
        const char* kind;
    } cases[] = {
        {24, false, CompressionJpeg, 7, 24, "ycbcr"},  {24, false, CompressionNone, 1, 24, "rgb"},
        {24, false, CompressionPackbits, 32773, 24, "rgb"}, {1, false, CompressionRle, 2, 1, ""},
        {1, false, CompressionJpeg, 4, 1, ""},         {1, false, CompressionCcittG3, 3, 1, ""},
        {4, false, CompressionPackbits, 32773, 4, "palette"}, {8, false, CompressionJpeg, 7, 8, "minisblack"},
        {8, true, CompressionLzw, 5, 8, ""},           {24, false, CompressionZip, 7, 24, "ycbcr"},
        {4, false, CompressionJpeg, 5, 4, "palette"},
    };
    TempDir dir;
    TestPage page(64, 48);
    std::vector<std::string> paths;
    int n = 0;
    for (const auto& c : cases) {
        WriteRequest q;
        q.format = ImageFormatTif;
        q.bpp = c.bpp;
        q.grey = c.grey;
        q.compression = c.compression;
        std::string path = dir.file("t" + std::to_string(n++) + ".tif");
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1) << path;
        EXPECT_EQ(writer.release(), 1);
        // A failed write leaves the test through the ASSERT, so paths[i] belongs to cases[i]
        // whenever the second loop runs.
        paths.push_back(path);
    }
    std::vector<qvxtest::ReadBack> back = qvxtest::readBack(paths);
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_TRUE(back[i].ok);
        EXPECT_EQ(back[i].compression, cases[i].tag);
        EXPECT_EQ(back[i].bits, cases[i].bits);
        if (*cases[i].kind) {
            EXPECT_EQ(back[i].kind, cases[i].kind);
        }
        EXPECT_EQ(back[i].width, 64);
    }
    if (qvxtest::haveTool("tiffinfo")) {
        // Index 3 is the 1-bit RLE case. A case inserted before it shifts the index, and this
        // check would then look at the wrong file.
        std::string info = qvxtest::runCommand({"tiffinfo", paths[3]}).output;
        EXPECT_NE(info.find("Compression Scheme: CCITT RLE"), std::string::npos) << info;
    } else {
        qvxtest::requireReference(false, "tiffinfo (libtiff-tools)");
    }
}

// Three pages through one multi-page writer make one file with three
// directories, complete once the writer is released; the alternative writer
// always uses LZW and writes one page.
TEST(ImageWriterFiles, MultiPageAndAlternativeTiff) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    TempDir dir;
    std::string path = dir.file("doc.tif");
    ImageWriter multi;
    for (int i = 0; i < 3; ++i) {
        // The pages are 30, 40 and 50 pixels wide and the middle one has 1 bit, so each directory
        // must carry its own size and depth. A page ends with its pass of the loop, while the
        // writer stays open until release.
        TestPage page(30 + 10 * i, 20);
        WriteRequest q;
        q.format = ImageFormatTif;
        q.multiPage = true;
        q.compression = CompressionLzw;
        q.bpp = i == 1 ? 1 : 24;
        ASSERT_EQ(apptest::writePage(multi, page, q, path), 1);
    }
    EXPECT_EQ(multi.release(), 1);
    qvxtest::ReadBack r = qvxtest::readBack(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.frames, 3);
    // The reader reports the first frame, so a width of 30 also shows that the pages are in the
    // order written.
    EXPECT_EQ(r.width, 30);
    if (qvxtest::haveTool("tiffinfo")) {
        std::string info = qvxtest::runCommand({"tiffinfo", path}).output;
        size_t dirs = 0;
        // Each directory has one such heading in the output; searching on from at + 1 keeps the
        // loop from finding the same one again.
        for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1)) ++dirs;
        EXPECT_EQ(dirs, 3u);
        // 50 is the width of the third page, 30 + 10 * 2.
        EXPECT_NE(info.find("Image Width: 50"), std::string::npos);
    } else {
        qvxtest::requireReference(false, "tiffinfo (libtiff-tools)");
    }

    TestPage page(30, 20);
    WriteRequest q;
    q.format = ImageFormatTif;
    // The request asks for no compression and several pages, and the alternative writer must
    // override both: the tag read back is 5, LZW, with a single frame. The 4-bit depth is kept.
    q.alternateTiff = true;
    q.multiPage = true;
    q.compression = CompressionNone;
    q.bpp = 4;
    std::string alt = dir.file("alt.tif");
    ImageWriter writer;
    ASSERT_EQ(apptest::writePage(writer, page, q, alt), 1);
    EXPECT_EQ(writer.release(), 1);
    r = qvxtest::readBack(alt);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.compression, 5);
    EXPECT_EQ(r.bits, 4);
    EXPECT_EQ(r.frames, 1);
}

// The compression setting picks the GIF coding: None writes the codes
// uncompressed, RLE run-length codes them, every other setting (and none
// given) is LZW. All decode to the same pixels.
TEST(ImageWriterFiles, GifCodingFollowsTheCompressionSetting) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    TempDir dir;
    TestPage page(90, 60);
    // The order matters: the checks below refer to the results by index, and entry 2, LZW, is the
    // reference for the entries after it and for the decoded pixels.
    const int settings[] = {CompressionNone, CompressionRle, CompressionLzw, CompressionZip,
                            CompressionJpeg, kCompressionUnset};
    std::vector<std::string> paths;
    for (int setting : settings) {
        WriteRequest q;
        q.format = ImageFormatGif;
        q.compression = setting;
        std::string path = dir.file("c" + std::to_string(setting) + ".gif");
        // There is no call to release here. The writer is destroyed at the end of each pass,
        // before the files are read after the loop.
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
        paths.push_back(path);
    }
    std::vector<std::string> data;
    for (const std::string& p : paths) data.push_back(qvxtest::readFile(p));
    // None, RLE and LZW are three different codings; LZW is the smallest
    // here and None the largest.
    EXPECT_NE(data[0], data[1]);
    EXPECT_NE(data[1], data[2]);
    EXPECT_GT(data[0].size(), data[2].size());
    EXPECT_GT(data[0].size(), data[1].size());
    // These settings must give the same bytes as LZW, not just the same picture.
    for (size_t i = 3; i < data.size(); ++i) EXPECT_EQ(data[i], data[2]) << paths[i];
    std::vector<qvxtest::ReadBack> back = qvxtest::readBack(paths);
    ASSERT_EQ(back.size(), paths.size());
    for (size_t i = 0; i < back.size(); ++i) {
        ASSERT_TRUE(back[i].ok) << paths[i];
        // The decoded pixels are compared exactly, because the three codings are lossless and
        // start from the same palette image.
        EXPECT_EQ(back[i].rgb, back[2].rgb) << paths[i];
    }
}

// JPEG quality reaches the file: a lower quality gives a smaller file, and
// the JPEG is progressive; JPEG 2000 files carry the page's components.
TEST(ImageWriterFiles, QualityAndJpeg2000Components) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    TempDir dir;
    TestPage page(120, 90);
    std::vector<std::string> paths;
    for (int quality : {10, 95}) {
        WriteRequest q;
        q.format = ImageFormatJpg;
        q.quality = quality;
        std::string path = dir.file("q" + std::to_string(quality) + ".jpg");
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
        paths.push_back(path);
    }
    EXPECT_LT(qvxtest::readFile(paths[0]).size(), qvxtest::readFile(paths[1]).size());
    EXPECT_EQ(qvxtest::readBack(paths[1]).kind, "progressive");
    // The tool is asked for only at this point, so the JPEG checks above do not depend on it.
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("opj_dump"), "opj_dump (libopenjp2-tools)");
    for (bool grey : {false, true}) {
        WriteRequest q;
        q.format = ImageFormatJpc;
        q.grey = grey;
        std::string path = dir.file(grey ? "grey.jpc" : "colour.jpc");
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
        std::string dump = qvxtest::runCommand({"opj_dump", "-i", path}).output;
        // A grey page must be stored with one component and not as three equal ones.
        EXPECT_NE(dump.find(grey ? "numcomps=1" : "numcomps=3"), std::string::npos) << dump;
        // x1 and y1 are the right and bottom edges of the image area, here the full 120 x 90 page.
        EXPECT_NE(dump.find("x1=120, y1=90"), std::string::npos) << dump;
    }
}

// JBIG files decode with JBIG-KIT's own tool; SKA files with the kit's reader.
TEST(ImageWriterFiles, JbigAndSka) {
    TempDir dir;
    TestPage page(50, 30);
    {
        QVX_REQUIRE_REFERENCE(qvxtest::haveTool("jbgtopbm"), "jbgtopbm (jbigkit-bin)");
        WriteRequest q;
        q.format = ImageFormatJbg;
        // The turn makes width and height trade places, so 50 x 30 has to decode as 30 x 50.
        q.rotation = 90;
        std::string path = dir.file("p.jbg");
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
        ASSERT_EQ(qvxtest::runCommand({"jbgtopbm", path, dir.file("p.pbm")}).exitCode, 0);
        std::string pbm = qvxtest::readFile(dir.file("p.pbm"));
        int w = 0, h = 0;
        // The bitmap data after the header is binary, but the scan needs only the text at the
        // start. A result of 2 means that the P4 mark matched and both sizes were read.
        ASSERT_EQ(std::sscanf(pbm.c_str(), "P4 %d %d", &w, &h), 2) << pbm.substr(0, 20);
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 50);
    }
    // Each pair is the requested depth and the depth SKA ends up with, as in the depth table: 24
    // gives 8, 1 is raised to 4, and 8 stays.
    const int cases[][2] = {{24, 8}, {1, 4}, {8, 8}};
    for (const auto& c : cases) {
        WriteRequest q;
        q.format = ImageFormatSka;
        q.bpp = c[0];
        std::string path = dir.file("p" + std::to_string(c[0]) + ".ska");
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
        imagekit::KitImage image;
        ASSERT_TRUE(image.load(path.c_str(), imagekit::KitFormatSka)) << image.lastError();
        // SKA stores one byte per pixel; a 4-bit page uses 16 colours at most.
        std::set<int> indices;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) indices.insert(image.indexAt(image.topRow(y), x));
        }
        // The upper limit is 256 colours for 8 bits and 16 for 4 bits. The lower one shows that
        // the page asked for at 1 bit was not reduced to black and white on its way to 4 bits.
        EXPECT_LE(indices.size(), static_cast<size_t>(1 << c[1]));
        EXPECT_GT(indices.size(), 2u);
        EXPECT_EQ(image.width(), 50);
    }
}

// WMF and EMF: the picture is the page, with width and height swapped for a
// quarter turn; the DIB inside is the turned page.
TEST(ImageWriterFiles, MetafilesFollowTheRotation) {
    TempDir dir;
    TestPage page(50, 30);
    for (int rotation : {0, 90, 270, 180}) {
        for (int format : {ImageFormatEmf, ImageFormatWmf}) {
            WriteRequest q;
            q.format = format;
            q.rotation = rotation;
            q.bpp = 1;                  // no effect on metafiles
            // The fixed size has no effect either: the sizes expected below are those of the page
            // and not 7 x 7.
            q.outWidth = q.outHeight = 7;
            std::string path = dir.file("r" + std::to_string(rotation) + "." + imageFormatExtension(format));
            SCOPED_TRACE(path);
            ImageWriter writer;
            ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
            bool turned = rotation == 90 || rotation == 270;
            int w = turned ? 30 : 50, h = turned ? 50 : 30;
            std::string d = qvxtest::readFile(path);
            if (format == ImageFormatEmf) {
                // 88 bytes are the basic EMF header. The frame rectangle in it starts at offset
                // 24, so 32 and 36 are its right and bottom edges.
                ASSERT_GE(d.size(), 88u);
                EXPECT_EQ(le32(d, 32), static_cast<uint32_t>(imagekit::emfFrameEdge(w)));
                EXPECT_EQ(le32(d, 36), static_cast<uint32_t>(imagekit::emfFrameEdge(h)));
                size_t at = 0;
                bool seen = false;
                // Every EMF record starts with its type and its length in bytes, and the length
                // leads to the next one. A length below 8 could not even hold these two fields;
                // stopping there keeps a zero from looping forever.
                while (at + 8 <= d.size() && le32(d, at + 4) >= 8) {
                    if (le32(d, at) == 81) {   // EMR_STRETCHDIBITS
                        seen = true;
                        EXPECT_EQ(le32(d, at + 72), static_cast<uint32_t>(w));   // destination
                        EXPECT_EQ(le32(d, at + 76), static_cast<uint32_t>(h));
                        // The offset at 48 counts from the start of the record, not of the file.
                        // It leads to the bitmap's info header, with the width at 4, the height at
                        // 8 and the bits per pixel at 14.
                        size_t dib = at + le32(d, at + 48);
                        EXPECT_EQ(le32(d, dib + 4), static_cast<uint32_t>(w));
                        EXPECT_EQ(le32(d, dib + 8), static_cast<uint32_t>(h));
                        EXPECT_EQ(le16(d, dib + 14), 24u);
                    }
                    at += le32(d, at + 4);
                }
                // Without this check a file that lacks the record would pass, as none of the
                // comparisons in the loop would run.
                EXPECT_TRUE(seen);
            } else {
                // 40 bytes are the 22-byte placeable header and the 18-byte standard WMF header
                // after it.
                ASSERT_GE(d.size(), 40u);
                // This key marks a placeable metafile. Its bounding box starts at offset 6 with
                // left and top, so 10 and 12 hold right and bottom, as 16-bit values.
                EXPECT_EQ(le32(d, 0), 0x9AC6CDD7u);
                EXPECT_EQ(le16(d, 10), static_cast<uint32_t>(w));
                EXPECT_EQ(le16(d, 12), static_cast<uint32_t>(h));
            }
        }
    }
}

// Failures come back as a failure code: a folder that does not exist, a
// page without a bitmap, and a multi-page file that cannot be created.
TEST(ImageWriterFiles, FailuresAreReported) {
    TempDir dir;
    TestPage page(20, 10);
    // The formats cover different encoders, so that each path reports a file it cannot create. The
    // folder named below is never made, and the odd extension does not matter because the request
    // names the format.
    for (int format : {ImageFormatPng, ImageFormatTif, ImageFormatEmf, ImageFormatWmf, ImageFormatJpg}) {
        WriteRequest q;
        q.format = format;
        ImageWriter writer;
        EXPECT_EQ(apptest::writePage(writer, page, q, dir.file("missing/out.x")), kImageWriteFailed) << format;
    }
    ImageWriter empty;
    // The setup is valid except for the page bitmap, so the failure comes from the missing page;
    // the target folder does exist.
    empty.setup({.width = 20, .height = 10, .formatCode = ImageFormatPng});
    EXPECT_EQ(empty.write(dir.file("none.png").c_str()), kImageWriteFailed);
    // A null file name must come back as the same code and not crash, on a writer that has already
    // failed once.
    EXPECT_EQ(empty.write(nullptr), kImageWriteFailed);
    ImageWriter multi;
    WriteRequest q;
    q.format = ImageFormatTif;
    q.multiPage = true;
    // The failure has to show in the result of the first page's write, not only when the writer is
    // released.
    EXPECT_EQ(apptest::writePage(multi, page, q, dir.file("missing/doc.tif")), kImageWriteFailed);
}
