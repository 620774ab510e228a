// ICO, TGA, PCX, WBMP, PNM and Sun raster read back by ImageMagick, JPEG 2000
// by OpenJPEG's tools, JBIG by JBIG-KIT's jbgtopbm and PGX by a reader here;
// each at the depths the image writer uses, with the depth as the file's own
// header states it.
#include "KitTestSupport.h"
#include "imagekit/KitImage.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using imagekit::KitImage;
namespace ik = imagekit;

namespace {

// Saves a test picture in many formats and depths and has independent readers turn each file back
// into 8-bit RGB, which is compared with the image that was saved. Each test is driven by a table:
// a row is converted to its depth, saved, checked by header or signature where the test has such a
// check, then decoded. The first test goes through ImageMagick, with one PCX case sent to PIL; the
// second uses command-line decoders whose output PIL loads, and a small parser for PGX. Grey and
// palette pictures are compared as RGB too, so one comparison serves all depths.
uint32_t le16(const std::string& d, size_t at) {
    return static_cast<uint8_t>(d[at]) | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8;
}

uint32_t be32(const std::string& d, size_t at) {
    uint32_t v = 0;
    // The first byte ends up highest: 00 00 00 18 becomes 0x18, a depth of 24.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
    return v;
}

// Bits per pixel as the header of the written file states it.
int headerBits(int format, const std::string& d) {
    switch (format) {
    // Six bytes of icon header come first, then the first directory entry, whose bit count is at
    // its byte 6.
    case ik::KitFormatIco: return static_cast<int>(le16(d, 12));
    case ik::KitFormatTga: return static_cast<uint8_t>(d[16]);
    // PCX states bits per plane and the number of planes separately; 24-bit colour is 8 * 3, and
    // four 1-bit planes or one 4-bit plane both give 4.
    case ik::KitFormatPcx: return static_cast<uint8_t>(d[3]) * static_cast<uint8_t>(d[65]);
    case ik::KitFormatRas: return static_cast<int>(be32(d, 12));
    case ik::KitFormatWbmp: return d[0] == 0 ? 1 : -1;
    case ik::KitFormatPnm: return d.compare(0, 2, "P4") == 0 ? 1 : d.compare(0, 2, "P5") == 0 ? 8 : d.compare(0, 2, "P6") == 0 ? 24 : -1;
    // No table row expects -1, so a format or signature not known here fails the comparison.
    default: return -1;
    }
}

const char* extension(int format) {
    // The suffix matters to the tools as well: a TGA, for one, has no signature at its start, and
    // ImageMagick goes by the file name.
    switch (format) {
    case ik::KitFormatIco: return "ico";
    case ik::KitFormatTga: return "tga";
    case ik::KitFormatPcx: return "pcx";
    case ik::KitFormatWbmp: return "wbmp";
    case ik::KitFormatPnm: return "pnm";
    case ik::KitFormatRas: return "ras";
    case ik::KitFormatJp2: return "jp2";
    case ik::KitFormatJpc: return "jpc";
    case ik::KitFormatJbg: return "jbg";
    case ik::KitFormatPgx: return "pgx";
    default: return "bin";
    }
}

// ImageMagick's view of a file: "width height" and its pixels as RGB, top
// row first (ImageMagick 6 keeps a TGA's bottom-up rows as an orientation
// tag, so the picture is turned upright first).
bool magickRead(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
    qvxtest::CommandResult size = qvxtest::runCommand({"identify", "-format", "%w %h", path});
    if (size.exitCode != 0 || std::sscanf(size.output.c_str(), "%d %d", width, height) != 2) return false;
    // The rgb: output has no header, just three bytes per pixel, so the size has to come from the
    // identify call above.
    qvxtest::CommandResult pixels = qvxtest::runCommand({"convert", path, "-auto-orient", "-depth", "8", "rgb:-"});
    // The vector is filled even when convert fails; its contents count only if the function
    // returns true.
    rgb->assign(pixels.output.begin(), pixels.output.end());
    return pixels.exitCode == 0;
}

// A PGX file: "PG ML + 8 width height" and one byte per sample.
bool readPgx(const std::string& data, int* width, int* height, std::vector<uint8_t>* rgb) {
    char sign = 0;
    int depth = 0, consumed = 0;
    // %n stores the number of characters read and is not counted in the result, hence 4 and not 5.
    if (std::sscanf(data.c_str(), "PG ML %c %d %d %d%n", &sign, &depth, width, height, &consumed) != 4) return false;
    // The length test must come before the index. For "PG ML + 8 37 23" consumed is 15, the
    // newline is byte 15 and the samples start at 16.
    if (sign != '+' || depth != 8 || consumed >= static_cast<int>(data.size()) || data[static_cast<size_t>(consumed)] != '\n') return false;
    size_t start = static_cast<size_t>(consumed) + 1;
    size_t n = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    // The length must match exactly, which refuses short files and trailing bytes and keeps the
    // loop below in range: 16 + 37 * 23 = 867 bytes for that header.
    if (data.size() != start + n) return false;
    rgb->clear();
    // Each grey sample is written three times, to match the RGB form of the expected pixels.
    for (size_t i = 0; i < n; ++i) rgb->insert(rgb->end(), 3, static_cast<uint8_t>(data[start + i]));
    return true;
}

}  // namespace

TEST(KitOtherFormats, ImageMagickReadsThemBack) {
    KIT_REQUIRE_TOOL("identify");
    KIT_REQUIRE_TOOL("convert");
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    struct Case {
        int format;
        const char* depth;
        int bits;
    } cases[] = {
        {ik::KitFormatIco, "1", 1},     {ik::KitFormatIco, "4", 4},     {ik::KitFormatIco, "8grey", 8},
        {ik::KitFormatIco, "8pal", 8},  {ik::KitFormatIco, "24", 24},   {ik::KitFormatTga, "8grey", 8},
        {ik::KitFormatTga, "8pal", 8},  {ik::KitFormatTga, "24", 24},   {ik::KitFormatPcx, "1", 1},
        {ik::KitFormatPcx, "4", 4},     {ik::KitFormatPcx, "8grey", 8}, {ik::KitFormatPcx, "8pal", 8},
        {ik::KitFormatPcx, "24", 24},   {ik::KitFormatWbmp, "1", 1},    {ik::KitFormatPnm, "8grey", 8},
        {ik::KitFormatPnm, "24", 24},   {ik::KitFormatRas, "8grey", 8}, {ik::KitFormatRas, "24", 24},
    };
    qvxtest::TempDir dir;
    for (const Case& c : cases) {
        // 37 is no multiple of 8, so 1-bit rows end inside a byte, with 5 pixels in the last one.
        for (int width : {37, 300}) {   // 300 makes an icon an embedded PNG
            if (width == 300 && c.format != ik::KitFormatIco) continue;
            SCOPED_TRACE(std::string(extension(c.format)) + " depth " + c.depth + " width " + std::to_string(width));
            KitImage image;
            kittest::makePhoto(image, width, 23);
            ASSERT_TRUE(kittest::toDepth(image, c.depth));
            std::string path = dir.file(std::string(c.depth) + "_" + std::to_string(width) + "." + extension(c.format));
            ASSERT_TRUE(image.save(path.c_str(), c.format)) << image.lastError();
            std::string data = qvxtest::readFile(path);
            if (width == 300) {
                // The image data follows the 6-byte header and a single 16-byte directory entry.
                // The embedded PNG carries its own depth, so headerBits is not asked here.
                EXPECT_EQ(data.compare(22, 4, "\x89PNG"), 0);
            } else {
                EXPECT_EQ(headerBits(c.format, data), c.bits);
            }
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            if (c.format == ik::KitFormatPcx && c.bits == 1) {
                // ImageMagick 6 reads a set bit of a one-plane 1-bit PCX as
                // black whatever the header palette says; PIL (like the
                // Paintbrush convention) reads it as white, as written.
                kittest::ReadBack r = kittest::readBack(path);
                ASSERT_TRUE(r.ok);
                w = r.width, h = r.height;
                rgb = r.rgb[0];
            } else {
                ASSERT_TRUE(magickRead(path, &w, &h, &rgb));
            }
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, 23);
            // The expected pixels come from the image after toDepth, so colours lost in that
            // conversion do not count as differences.
            EXPECT_EQ(rgb, kittest::rgbOf(image));
        }
    }
}

TEST(KitOtherFormats, OpenJpegJbigKitAndPgxReadThemBack) {
    KIT_REQUIRE_TOOL("opj_dump");
    KIT_REQUIRE_TOOL("opj_decompress");
    KIT_REQUIRE_TOOL("jbgtopbm");
    QVX_REQUIRE_REFERENCE(kittest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    struct Case {
        int format;
        const char* depth;
        int quality;
        double tolerance;   // mean absolute error per sample; 0 = exact
    } cases[] = {
        // quality 100 is lossless; at 50 the ratio is 2:1, which on this
        // picture (with its +-4 noise) stays well within 3.
        {ik::KitFormatJp2, "8grey", 100, 0}, {ik::KitFormatJp2, "24", 100, 0}, {ik::KitFormatJp2, "24", 50, 3.0},
        {ik::KitFormatJpc, "8grey", 100, 0}, {ik::KitFormatJpc, "24", 100, 0}, {ik::KitFormatJpc, "8grey", 50, 3.0},
        {ik::KitFormatJbg, "1", 0, 0},       {ik::KitFormatPgx, "8grey", 0, 0},
    };
    qvxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(extension(c.format)) + " depth " + c.depth + " quality " + std::to_string(c.quality));
        KitImage image;
        kittest::makePhoto(image, 37, 23);
        ASSERT_TRUE(kittest::toDepth(image, c.depth));
        image.setJpegQuality(static_cast<uint8_t>(c.quality));
        std::string base = std::string(c.depth) + "_" + std::to_string(c.quality);
        std::string path = dir.file(base + "." + extension(c.format));
        ASSERT_TRUE(image.save(path.c_str(), c.format)) << image.lastError();
        std::string data = qvxtest::readFile(path);
        // This also holds for depth "1", but only the JPEG 2000 cases use it.
        bool grey = std::string(c.depth) != "24";
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        if (c.format == ik::KitFormatPgx) {
            ASSERT_TRUE(readPgx(data, &w, &h, &rgb));
        } else {
            std::string decoded;
            if (c.format == ik::KitFormatJbg) {
                decoded = dir.file(base + ".pbm");
                ASSERT_EQ(qvxtest::runCommand({"jbgtopbm", path, decoded}).exitCode, 0);
            } else {
                // The explicit length is needed because the JP2 signature begins with zero bytes;
                // built from the literal alone, the string would be empty and match every file.
                std::string magic = c.format == ik::KitFormatJp2 ? std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)
                                                                 : std::string("\xFF\x4F\xFF\x51", 4);
                // substr gives back fewer bytes for a short file, so that fails the comparison
                // instead of throwing.
                EXPECT_EQ(data.substr(0, magic.size()), magic);
                std::string dump = qvxtest::runCommand({"opj_dump", "-i", path}).output;
                // x1 and y1 are the far edges of the image area, which equal width and height when
                // it starts at 0, 0.
                EXPECT_NE(dump.find("x1=37, y1=23"), std::string::npos) << dump;
                EXPECT_NE(dump.find(grey ? "numcomps=1" : "numcomps=3"), std::string::npos) << dump;
                EXPECT_NE(dump.find("prec=8"), std::string::npos) << dump;
                // opj_decompress picks its output format from the suffix: PGM for one component,
                // PPM for three.
                decoded = dir.file(base + (grey ? ".pgm" : ".ppm"));
                ASSERT_EQ(qvxtest::runCommand({"opj_decompress", "-i", path, "-o", decoded}).exitCode, 0);
            }
            kittest::ReadBack r = kittest::readBack(decoded);
            ASSERT_TRUE(r.ok);
            w = r.width, h = r.height;
            rgb = r.rgb[0];
        }
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
        if (c.tolerance > 0) {
            // The bound is on the average, so single samples may be further off: over 37 * 23 * 3
            // = 2553 samples the differences must add up to less than 7659.
            EXPECT_LT(kittest::meanAbsDiff(rgb, kittest::rgbOf(image)), c.tolerance);
        } else {
            EXPECT_EQ(rgb, kittest::rgbOf(image));
        }
    }
}
