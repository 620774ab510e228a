// Every format, depth and option the image writer uses, written by the kit
// and read back by PIL (and libtiff's tiffinfo for TIFF): size, depth as the
// file states it, resolution, compression and pixels.
#include "KitTestSupport.h"
#include "imagekit/KitImage.h"
#include "imagekit/KitTiffFile.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using imagekit::KitImage;
namespace ik = imagekit;

namespace {

// Saves generated pictures through the kit in each listed combination of format, depth and codec
// option, then has independent readers judge the files. The main test writes all its files first
// and reads them back in one batch, so table rows, paths, expected pixels and results are tied
// together only by their index. Expected pixels come from the image after its depth reduction, so
// only what the file format loses counts as error. Separate tests cover a multi-page TIFF, the
// three GIF codings against each other, and JPEG quality. PIL is required throughout, tiffinfo and
// identify where they are called.
struct FormatCase {
    int format;
    const char* depth;      // as kittest::toDepth takes it
    uint32_t option;        // codec option of the format
    // Compared as text with the format name PIL reports for the file.
    const char* pilFormat;
    int bits;               // bits per pixel the file states
    const char* kind;       // PNG colour type, TIFF photometric, JPEG coding ("" = not checked)
    int compression;        // TIFF compression tag (0 = not TIFF)
    // False in the GIF rows, which makes the test skip the resolution check there.
    bool hasDpi;
};

// Row order is free, but row i must stay the source of file i, as the read-back loop looks up its
// expectations by position. Colour JPEG inside TIFF is listed as ycbcr, while the other 24-bit
// TIFF rows state rgb.
const FormatCase kCases[] = {
    {ik::KitFormatBmp, "1", 0, "BMP", 1, "", 0, true},
    {ik::KitFormatBmp, "4", 0, "BMP", 4, "", 0, true},
    {ik::KitFormatBmp, "8grey", 0, "BMP", 8, "", 0, true},
    {ik::KitFormatBmp, "8pal", 0, "BMP", 8, "", 0, true},
    {ik::KitFormatBmp, "24", 0, "BMP", 24, "", 0, true},
    {ik::KitFormatPng, "1", 0, "PNG", 1, "grey", 0, true},
    {ik::KitFormatPng, "4", 0, "PNG", 4, "palette", 0, true},
    {ik::KitFormatPng, "8grey", 0, "PNG", 8, "grey", 0, true},
    {ik::KitFormatPng, "8pal", 0, "PNG", 8, "palette", 0, true},
    {ik::KitFormatPng, "24", 0, "PNG", 24, "rgb", 0, true},
    {ik::KitFormatJpg, "8grey", ik::kJpegProgressive | ik::kJpegOptimize, "JPEG", 8, "progressive", 0, true},
    {ik::KitFormatJpg, "24", ik::kJpegProgressive | ik::kJpegOptimize, "JPEG", 24, "progressive", 0, true},
    {ik::KitFormatJpg, "24", 0, "JPEG", 24, "baseline", 0, true},
    {ik::KitFormatGif, "1", ik::kGifLzw, "GIF", 1, "", 0, false},
    {ik::KitFormatGif, "1", ik::kGifNone, "GIF", 1, "", 0, false},
    {ik::KitFormatGif, "1", ik::kGifRle, "GIF", 1, "", 0, false},
    {ik::KitFormatGif, "4", ik::kGifLzw, "GIF", 4, "", 0, false},
    {ik::KitFormatGif, "4", ik::kGifNone, "GIF", 4, "", 0, false},
    {ik::KitFormatGif, "4", ik::kGifRle, "GIF", 4, "", 0, false},
    {ik::KitFormatGif, "8grey", ik::kGifLzw, "GIF", 8, "", 0, false},
    {ik::KitFormatGif, "8grey", ik::kGifNone, "GIF", 8, "", 0, false},
    {ik::KitFormatGif, "8grey", ik::kGifRle, "GIF", 8, "", 0, false},
    {ik::KitFormatGif, "8pal", ik::kGifLzw, "GIF", 8, "", 0, false},
    {ik::KitFormatGif, "8pal", ik::kGifNone, "GIF", 8, "", 0, false},
    {ik::KitFormatGif, "8pal", ik::kGifRle, "GIF", 8, "", 0, false},
    {ik::KitFormatTif, "1", ik::kTiffNone, "TIFF", 1, "minisblack", 1, true},
    {ik::KitFormatTif, "1", ik::kTiffCcittRle, "TIFF", 1, "minisblack", 2, true},
    {ik::KitFormatTif, "1", ik::kTiffCcittG3, "TIFF", 1, "minisblack", 3, true},
    {ik::KitFormatTif, "1", ik::kTiffCcittG4, "TIFF", 1, "minisblack", 4, true},
    {ik::KitFormatTif, "1", ik::kTiffLzw, "TIFF", 1, "minisblack", 5, true},
    {ik::KitFormatTif, "4", ik::kTiffNone, "TIFF", 4, "palette", 1, true},
    {ik::KitFormatTif, "4", ik::kTiffLzw, "TIFF", 4, "palette", 5, true},
    {ik::KitFormatTif, "4", ik::kTiffPackBits, "TIFF", 4, "palette", 32773, true},
    {ik::KitFormatTif, "8grey", ik::kTiffNone, "TIFF", 8, "minisblack", 1, true},
    {ik::KitFormatTif, "8grey", ik::kTiffLzw, "TIFF", 8, "minisblack", 5, true},
    {ik::KitFormatTif, "8grey", ik::kTiffPackBits, "TIFF", 8, "minisblack", 32773, true},
    {ik::KitFormatTif, "8grey", ik::kTiffJpeg, "TIFF", 8, "minisblack", 7, true},
    {ik::KitFormatTif, "8pal", ik::kTiffNone, "TIFF", 8, "palette", 1, true},
    {ik::KitFormatTif, "8pal", ik::kTiffLzw, "TIFF", 8, "palette", 5, true},
    {ik::KitFormatTif, "8pal", ik::kTiffPackBits, "TIFF", 8, "palette", 32773, true},
    {ik::KitFormatTif, "24", ik::kTiffNone, "TIFF", 24, "rgb", 1, true},
    {ik::KitFormatTif, "24", ik::kTiffLzw, "TIFF", 24, "rgb", 5, true},
    {ik::KitFormatTif, "24", ik::kTiffPackBits, "TIFF", 24, "rgb", 32773, true},
    {ik::KitFormatTif, "24", ik::kTiffJpeg, "TIFF", 24, "ycbcr", 7, true},
};

// JPEG at quality 90 of the test picture (which carries +-4 of noise, and
// colour is subsampled 2x2 in chroma):
// the mean absolute error per sample stays below this.
constexpr double kJpegTolerance = 5.0;

// Turns a compression tag from the table into the name tiffinfo prints after "Compression
// Scheme:". A tag without an entry gives "?", so a TIFF row with a new compression needs its name
// added here too.
std::string tiffinfoCompression(int tag) {
    switch (tag) {
    case 1: return "None";
    case 2: return "CCITT RLE";
    case 3: return "CCITT Group 3";
    case 4: return "CCITT Group 4";
    case 5: return "LZW";
    case 7: return "JPEG";
    case 32773: return "PackBits";
    default: return "?";
    }
}

}  // namespace

TEST(KitFormats, EveryFormatDepthAndOptionReadsBack) {
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    KIT_REQUIRE_TOOL("tiffinfo");
    qvxtest::TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::vector<uint8_t>> expected;
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(std::string(c.pilFormat) + " depth " + c.depth + " option " + std::to_string(c.option));
        KitImage image;
        // A width of 37 leaves partly used bytes at the low depths: 5 bytes per row with 3 spare
        // bits at 1 bit, 19 bytes with a spare half at 4 bits. At 24 bits a row is 111 bytes,
        // which BMP pads to 112.
        kittest::makePhoto(image, 37, 23);
        ASSERT_TRUE(kittest::toDepth(image, c.depth)) << image.lastError();
        // The two resolutions differ so that swapped axes would show in the checks below.
        image.setXDpi(200);
        image.setYDpi(150);
        image.setCodecOption(c.option, c.format);
        // Set in every case, though it is the JPEG rows that depend on it: kJpegTolerance holds
        // for quality 90.
        image.setJpegQuality(90);
        // The argument is evaluated before the push, so the first file is case0 and each number
        // equals the row index. The names carry no extension, so the format has to come from the
        // argument to save.
        paths.push_back(dir.file("case" + std::to_string(paths.size())));
        ASSERT_TRUE(image.save(paths.back().c_str(), c.format)) << image.lastError();
        // Taken after toDepth, so colours lost in going to 4 or 8 bits are not charged to the file
        // format.
        expected.push_back(kittest::rgbOf(image));
    }
    // One call reads all the files; the loop below relies on getting one result per path, in the
    // same order.
    std::vector<kittest::ReadBack> results = kittest::readBack(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        const FormatCase& c = kCases[i];
        const kittest::ReadBack& r = results[i];
        SCOPED_TRACE(std::string(c.pilFormat) + " depth " + c.depth + " option " + std::to_string(c.option));
        // A fatal assertion ends the whole test here, not just this row, so the rows after it go
        // unchecked.
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.format, c.pilFormat);
        EXPECT_EQ(r.width, 37);
        EXPECT_EQ(r.height, 23);
        EXPECT_EQ(r.bits, c.bits);
        // An empty kind means that the table makes no claim about it, as in the BMP and GIF rows.
        if (*c.kind) {
            EXPECT_EQ(r.kind, c.kind);
        }
        if (c.compression) {
            EXPECT_EQ(r.compression, c.compression);
        }
        // The half-unit margin is for formats that store whole pixels per metre, such as PNG and
        // BMP: 150 dpi is 5905.5 per metre, so rounding to 5906 reads back as about 150.01.
        if (c.hasDpi) {
            EXPECT_NEAR(r.xDpi, 200, 0.5);
            EXPECT_NEAR(r.yDpi, 150, 0.5);
        }
        // Has to be fatal, because the pixel checks below index the first frame.
        ASSERT_EQ(r.frames, 1);
        // JPEG data can also sit inside a TIFF, where compression tag 7 marks it. Everything else
        // must come back with identical pixels.
        bool lossy = c.format == ik::KitFormatJpg || c.compression == 7;
        if (lossy) {
            EXPECT_LT(kittest::meanAbsDiff(r.rgb[0], expected[i]), kJpegTolerance);
        } else {
            EXPECT_EQ(r.rgb[0], expected[i]);
        }
        // A second opinion from libtiff's own tool, which states the compression by name and the
        // resolution together with its unit.
        if (c.format == ik::KitFormatTif) {
            std::string info = qvxtest::runCommand({"tiffinfo", paths[i]}).output;
            EXPECT_NE(info.find("Compression Scheme: " + tiffinfoCompression(c.compression)), std::string::npos)
                << info;
            EXPECT_NE(info.find("Resolution: 200, 150 pixels/inch"), std::string::npos) << info;
        }
    }
}

TEST(KitFormats, MultiPageTiffHasOneDirectoryPerPage) {
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    KIT_REQUIRE_TOOL("tiffinfo");
    qvxtest::TempDir dir;
    std::string path = dir.file("pages.tif");
    // Three pages of different sizes, depths and compressions.
    struct Page {
        int width, height;
        const char* depth;
        // Each page changes size, depth and compression at once, so a setting carried over from
        // the page before would show.
        uint32_t compression;
    } pages[] = {{40, 30, "24", ik::kTiffLzw}, {33, 17, "1", ik::kTiffCcittG4}, {20, 41, "8pal", ik::kTiffPackBits}};
    std::vector<std::vector<uint8_t>> expected;
    ik::KitTiffFile file;
    // The file is opened once, takes the pages in order through append, and must be closed before
    // the readers look at it.
    ASSERT_TRUE(file.open(path.c_str())) << file.lastError();
    for (const Page& p : pages) {
        KitImage image;
        kittest::makePhoto(image, p.width, p.height);
        ASSERT_TRUE(kittest::toDepth(image, p.depth));
        image.setCodecOption(p.compression, ik::KitFormatTif);
        image.setXDpi(300);
        image.setYDpi(300);
        ASSERT_TRUE(file.append(image)) << image.lastError();
        expected.push_back(kittest::rgbOf(image));
    }
    ASSERT_TRUE(file.close());

    kittest::ReadBack r = kittest::readBack(path);
    ASSERT_TRUE(r.ok);
    // Also keeps the indexes 0 to 2 in the next loop within the frames that were read.
    ASSERT_EQ(r.frames, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.rgb[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << "page " << i;
    std::string info = qvxtest::runCommand({"tiffinfo", path}).output;
    size_t directories = 0;
    // Counts the heading tiffinfo prints for each directory. The search resumes one character past
    // the last match, as starting at the match itself would find it again forever.
    for (size_t pos = info.find("TIFF Directory at offset"); pos != std::string::npos;
         pos = info.find("TIFF Directory at offset", pos + 1)) {
        ++directories;
    }
    EXPECT_EQ(directories, 3u) << info;
    // Both values belong to the middle page, so they show that it kept its own size and coding
    // between two different neighbours.
    EXPECT_NE(info.find("Image Width: 33 Image Length: 17"), std::string::npos);
    EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos);
}

// The three GIF codings of one picture decode to the same pixels in
// ImageMagick as well as PIL; "none" is really uncompressed and run-length
// coding shrinks long runs. The picture is large enough to fill the LZW
// table many times over.
TEST(KitFormats, GifCodingsDecodeAlike) {
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    KIT_REQUIRE_TOOL("identify");
    qvxtest::TempDir dir;
    struct Picture {
        const char* name;
        int bpp;
    } pictures[] = {{"photo8", 8}, {"flat1", 1}, {"flat4", 4}};
    for (const Picture& pic : pictures) {
        SCOPED_TRACE(pic.name);
        KitImage image;
        kittest::makePhoto(image, 301, 207);
        if (pic.bpp == 8) {
            ASSERT_TRUE(kittest::toDepth(image, "8pal"));
        } else {
            // Mostly one colour with a few short strokes: long runs.
            ASSERT_TRUE(image.create(301, 207, pic.bpp));
            // Marks 5 pixels in each of 16 rows, 80 of 62307 in all. The start column shifts with
            // y, for example to 2 in row 52, so the marks do not line up.
            for (int y = 0; y < 207; y += 13) {
                for (int x = y % 50; x < 301; x += 61) image.setIndexAt(image.mutableTopRow(y), x, 1);
            }
        }
        std::vector<uint8_t> expected = kittest::rgbOf(image);
        std::string signature;
        // Indexed by the option values themselves, so the three GIF modes must be distinct and
        // below 3.
        long sizes[3] = {0, 0, 0};
        for (uint32_t mode : {ik::kGifLzw, ik::kGifNone, ik::kGifRle}) {
            std::string path = dir.file(std::string(pic.name) + std::to_string(mode) + ".gif");
            // Only the codec option changes between the three saves, so any difference in pixels
            // comes from the coding.
            image.setCodecOption(mode, ik::KitFormatGif);
            ASSERT_TRUE(image.save(path.c_str(), ik::KitFormatGif)) << image.lastError();
            sizes[mode] = static_cast<long>(qvxtest::readFile(path).size());
            kittest::ReadBack r = kittest::readBack(path);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.rgb[0], expected) << "mode " << mode;
            // The "%#" format prints ImageMagick's signature, a hash over the pixels, so equal
            // text means equal decoded pictures whatever the file bytes are.
            std::string sig = qvxtest::runCommand({"identify", "-format", "%#", path}).output;
            EXPECT_FALSE(sig.empty());
            // The first mode sets the reference that the later ones are compared with.
            if (signature.empty()) signature = sig;
            EXPECT_EQ(sig, signature) << "mode " << mode;
        }
        // GIF uses a code size of at least 2 bits even for 1-bit pictures, and its codes begin one
        // bit wider. With a code per pixel, 1 bit per pixel costs 3 bits, so 62307 pixels need at
        // least 23365 bytes; at 8 bits per pixel the codes are 9 bits and the bound is 70095.
        int codeBits = (pic.bpp < 2 ? 2 : pic.bpp) + 1;
        long pixels = 301L * 207L;
        EXPECT_GE(sizes[ik::kGifNone], pixels * codeBits / 8);
        // The noisy photo has few long runs, so the tenfold saving is asked only of the two flat
        // pictures.
        if (pic.bpp < 8) {
            EXPECT_LT(sizes[ik::kGifRle] * 10, sizes[ik::kGifNone]);
        }
    }
}

// The JPEG quality reaches the encoder: a low quality gives a smaller file
// further from the source.
TEST(KitFormats, JpegQualityTradesSizeForError) {
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    qvxtest::TempDir dir;
    std::vector<std::string> paths;
    std::vector<size_t> sizes;
    KitImage image;
    kittest::makePhoto(image, 64, 48);
    // The order matters below: index 0 is the low quality and index 1 the high one.
    for (int quality : {10, 95}) {
        image.setJpegQuality(static_cast<uint8_t>(quality));
        paths.push_back(dir.file("q" + std::to_string(quality) + ".jpg"));
        ASSERT_TRUE(image.save(paths.back().c_str(), ik::KitFormatJpg));
        sizes.push_back(qvxtest::readFile(paths.back()).size());
    }
    std::vector<kittest::ReadBack> r = kittest::readBack(paths);
    // Both files must have been read before their first frames are used.
    ASSERT_TRUE(r[0].ok && r[1].ok);
    std::vector<uint8_t> source = kittest::rgbOf(image);
    EXPECT_LT(sizes[0] * 2, sizes[1]);
    // Compares the two errors with each other rather than with a fixed bound, so it tests the
    // direction of the trade and not a particular encoder's figures.
    EXPECT_GT(kittest::meanAbsDiff(r[0].rgb[0], source), kittest::meanAbsDiff(r[1].rgb[0], source));
}
