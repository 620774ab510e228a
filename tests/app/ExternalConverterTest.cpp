// The external image converter: the argument vector, the temporary TIFF of
// the hand-off, loading the module, and the 34 formats written through the
// module, read back by identify and, for the PostScript family, Ghostscript.
#include "ExternalConverter.h"
#include "ImagePageFixture.h"
#include "ImageWriter.h"
#include "PathHelpers.h"
#include "RasterEngine.h"
#include "RasterPdfFixture.h"

#include "support/ImageReadBack.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

using apptest::TestPage;
using apptest::WriteRequest;
using qvxtest::ScopedEnv;
using qvxtest::TempDir;

namespace {


// What a recording entry saw of the hand-off.
struct Seen {
    std::vector<std::string> args;
    std::string tiffCopy;   // where the temporary TIFF was copied
    unsigned mode = 0;
    bool writeOutput = true;
};
Seen* seen = nullptr;

int recordingEntry(int argc, char** argv) {
    seen->args.assign(argv, argv + argc);
    struct stat info;
    if (stat(argv[2], &info) == 0) seen->mode = info.st_mode & 0777;
    qvxtest::writeFile(seen->tiffCopy, qvxtest::readFile(argv[2]));
    if (seen->writeOutput) qvxtest::writeFile(argv[argc - 1], "image");
    return 0;
}

// Loads the module beside the test executable for the life of the object.
struct LoadedModule {
    LoadedModule() {
        unloadImageConverterLibrary();
        loaded = loadImageConverterLibrary() == 1 && imageConverterEntry() != nullptr;
    }
    ~LoadedModule() { unloadImageConverterLibrary(); }
    bool loaded = false;
};

}  // namespace

TEST(ExternalConverter, ArgumentVectors) {
    const struct {
        int format, compression;
        bool fixed;
        int xDpi, yDpi;
        std::vector<std::string> middle;   // between the input and "-quality"
    } cases[] = {
        {ImageFormatMng, CompressionJpeg, false, 120, 120, {"-compress", "JPEG"}},
        {ImageFormatMng, CompressionZip, false, 120, 120, {"-compress", "ZIP"}},
        {ImageFormatPtif, CompressionPackbits, false, 120, 120, {"-compress", "RLE"}},
        {ImageFormatPtif, CompressionCcittG4, false, 120, 120, {"-compress", "Group4"}},
        {ImageFormatPtif, CompressionJpeg, false, 120, 120, {"-compress", "JPEG"}},
        {ImageFormatPtif, kCompressionUnset, false, 120, 120, {"-compress", "JPEG"}},
        {ImageFormatEps2, CompressionNone, false, 300, 150, {"-compress", "None", "-density", "300x150"}},
        {ImageFormatEps2, CompressionZip, true, 300, 150, {"-compress", "None", "-density", "72x72"}},
        {ImageFormatPs3, CompressionZip, false, 96, 96, {"-compress", "Zip", "-density", "96x96"}},
        {ImageFormatPs3, CompressionCcittG3, false, 96, 96, {"-compress", "Fax", "-density", "96x96"}},
        {ImageFormatPs, CompressionRle, false, 200, 100, {"-density", "200x100"}},
        {ImageFormatEps3, CompressionLzw, false, 72, 72, {"-compress", "LZW", "-density", "72x72"}},
        {ImageFormatPalm, CompressionRle, false, 72, 72, {"-compress", "RLE"}},
        {ImageFormatPalm, CompressionLzw, false, 72, 72, {"-compress", "None"}},
        {ImageFormatPict, CompressionJpeg, false, 72, 72, {"-compress", "JPEG"}},
        {ImageFormatPict, CompressionNone, false, 72, 72, {"-compress", "RLE"}},
        {ImageFormatSgi, CompressionRle, false, 72, 72, {}},
        {ImageFormatEpsf, CompressionJpeg, false, 72, 72, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = {"kestrova.dll", "convert", "/tmp/in.tif"};
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), {"-quality", "80", "/out/page.x"});
        EXPECT_EQ(imageConverterArguments(c.format, c.compression, c.fixed, c.xDpi, c.yDpi, 80, "/tmp/in.tif",
                                          "/out/page.x"),
                  expected)
            << "format " << c.format;
    }
}

// The hand-off writes a private TIFF in $TMPDIR (Group 4 for 1-bit pages,
// LZW otherwise), names it third and the output last, deletes it after the
// call, and reports a call that leaves no output file as a failure.
TEST(ExternalConverter, HandOffThroughATemporaryTiff) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    TempDir tmp, out;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    Seen record;
    seen = &record;
    ImageConverterEntry old = replaceImageConverterEntry(recordingEntry);
    TestPage page(40, 30);
    const struct {
        int bpp;
        int compression;   // TIFF tag of the temporary file
        int bits;
        bool multiPage;    // the flag belongs to TIF output only
    } cases[] = {{1, 4, 1, false}, {24, 5, 24, true}, {8, 5, 8, false}};
    for (const auto& c : cases) {
        WriteRequest q;
        q.format = ImageFormatPcl;
        q.bpp = c.bpp;
        q.multiPage = c.multiPage;
        q.compression = CompressionJpeg;   // restored after the hand-off
        record.tiffCopy = out.file("copy" + std::to_string(c.bpp) + ".tif");
        std::string path = out.file("page" + std::to_string(c.bpp) + ".pcl");
        ImageWriter writer;
        EXPECT_EQ(apptest::writePage(writer, page, q, path), 1);
        EXPECT_EQ(writer.compression(), CompressionJpeg);
        EXPECT_EQ(writer.release(), 1);
        ASSERT_EQ(record.args.size(), 6u);
        EXPECT_EQ(record.args[2].rfind(tmp.path() + "/", 0), 0u) << record.args[2];
        EXPECT_EQ(record.args.back(), path);
        EXPECT_EQ(record.mode, 0600u);
        qvxtest::ReadBack r = qvxtest::readBack(record.tiffCopy);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.compression, c.compression);
        EXPECT_EQ(r.bits, c.bits);
        EXPECT_EQ(r.width, 40);
        EXPECT_EQ(r.frames, 1);
    }
    EXPECT_TRUE(apptest::folderEntries(tmp.path()).empty());
    record.writeOutput = false;
    ImageWriter writer;
    WriteRequest q;
    q.format = ImageFormatDpx;
    EXPECT_EQ(apptest::writePage(writer, page, q, out.file("none.dpx")), kImageWriteFailed);
    EXPECT_TRUE(apptest::folderEntries(tmp.path()).empty());
    replaceImageConverterEntry(old);
    seen = nullptr;
}

// Without the module pages of its formats fail and leave nothing in
// $TMPDIR; the formats the converter writes itself still work.
TEST(ExternalConverter, MissingModule) {
    TempDir tmp, out, empty;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    unloadImageConverterLibrary();
    EXPECT_EQ(loadImageConverterLibraryFrom(empty.path() + "/"), 0);
    EXPECT_EQ(loadImageConverterLibraryFrom("relative/"), 0);
    EXPECT_EQ(imageConverterEntry(), nullptr);
    TestPage page(20, 10);
    for (int format : {ImageFormatPsd, ImageFormatEps, ImageFormatPng}) {
        WriteRequest q;
        q.format = format;
        std::string path = out.file(std::string("p.") + imageFormatExtension(format));
        ImageWriter writer;
        int expected = format == ImageFormatPng ? 1 : kImageWriteFailed;
        EXPECT_EQ(apptest::writePage(writer, page, q, path), expected) << format;
    }
    EXPECT_EQ(apptest::folderEntries(out.path()), std::set<std::string>{"p.png"});
    EXPECT_TRUE(apptest::folderEntries(tmp.path()).empty());
}

TEST(ExternalConverter, LoadsTheModuleOnce) {
    unloadImageConverterLibrary();
    ASSERT_EQ(loadImageConverterLibrary(), 1) << moduleFilePath(kImageConverterModuleName);
    EXPECT_NE(imageConverterEntry(), nullptr);
    EXPECT_EQ(loadImageConverterLibrary(), 0);
    unloadImageConverterLibrary();
    EXPECT_EQ(imageConverterEntry(), nullptr);
    unloadImageConverterLibrary();
}

// Every format of the module: identify reads the file with the format, size
// and kind of colour the table gives.
TEST(ExternalConverter, ModuleFormatsReadBack) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify (ImageMagick)");
    LoadedModule module;
    ASSERT_TRUE(module.loaded);
    TempDir tmp, out;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    const struct {
        int format;
        int bpp;
        const char* magick;   // identify's format
        int width, height;
        const char* type;     // "" when not checked
    } cases[] = {
        {ImageFormatMng, 24, "MNG", 60, 40, "TrueColor"},
        {ImageFormatDcx, 24, "DCX", 60, 40, "TrueColor"},
        {ImageFormatPsd, 24, "PSD", 60, 40, "TrueColor"},
        {ImageFormatFits, 8, "FITS", 60, 40, "Grayscale"},
        {ImageFormatXpm, 8, "XPM", 60, 40, ""},
        {ImageFormatXbm, 1, "XBM", 60, 40, "Bilevel"},
        {ImageFormatViff, 24, "VIFF", 60, 40, "TrueColor"},
        {ImageFormatPdb, 1, "PDB", 64, 40, ""},   // rows of whole 16-pixel groups,
        {ImageFormatArt, 1, "ART", 60, 40, "Bilevel"},
        {ImageFormatJng, 24, "JNG", 60, 40, "TrueColor"},
        {ImageFormatPalm, 8, "PALM", 60, 40, ""},
        {ImageFormatSgi, 24, "SGI", 60, 40, "TrueColor"},
        {ImageFormatVica, 8, "VICAR", 60, 40, "Grayscale"},
        {ImageFormatSun, 24, "SUN", 60, 40, "TrueColor"},
        {ImageFormatPtif, 24, "TIFF", 60, 40, "TrueColor"},
        {ImageFormatPpm, 24, "PPM", 60, 40, "TrueColor"},
        {ImageFormatPgm, 24, "PGM", 60, 40, "Grayscale"},
        {ImageFormatPbm, 1, "PBM", 60, 40, "Bilevel"},
        {ImageFormatPam, 24, "PAM", 60, 40, "TrueColor"},
        {ImageFormatPict, 24, "PICT", 60, 40, "TrueColor"},
        {ImageFormatPcd, 24, "PCD", 0, 0, ""},
        {ImageFormatFax, 1, "FAX", 0, 0, ""},
        {ImageFormatDpx, 24, "DPX", 60, 40, "TrueColor"},
        {ImageFormatDib, 4, "DIB", 60, 40, ""},
        {ImageFormatAvs, 24, "AVS", 60, 40, "TrueColor"},
        {ImageFormatPcl, 24, "", 0, 0, ""},
    };
    TestPage page(60, 40);
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        WriteRequest q;
        q.format = c.format;
        q.bpp = c.bpp;
        q.grey = c.bpp == 8;
        std::string path = out.file(std::string("page.") + imageFormatExtension(c.format));
        paths.push_back(path);
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1) << path;
    }
    std::map<std::string, apptest::Identified> all = apptest::identifyAll(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        const auto& c = cases[i];
        const std::string& path = paths[i];
        SCOPED_TRACE(path);
        if (!*c.magick) {   // PCL: ImageMagick writes it but cannot read it
            EXPECT_EQ(qvxtest::readFile(path).substr(0, 2), "\x1b" "E");   // printer reset
            continue;
        }
        ASSERT_TRUE(all.count(path));
        const apptest::Identified& id = all[path];
        EXPECT_EQ(id.format, c.magick);
        if (c.width) {
            EXPECT_EQ(id.width, c.width);
            EXPECT_EQ(id.height, c.height);
        }
        if (*c.type) {
            EXPECT_EQ(id.type, c.type);
        }
    }
    EXPECT_TRUE(apptest::folderEntries(tmp.path()).empty());
}

namespace {

// A binary PPM (P6) file: size and RGB bytes.
struct Ppm {
    int width = 0, height = 0;
    std::string rgb;
    std::vector<int> at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        if (i + 2 >= rgb.size()) return {};
        return {static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]), static_cast<uint8_t>(rgb[i + 2])};
    }
};

Ppm readPpm(const std::string& path) {
    Ppm p;
    std::string d = qvxtest::readFile(path);
    // Ghostscript puts a comment line after the magic number.
    if (d.compare(0, 4, "P6\n#") == 0) d.erase(3, d.find('\n', 3) - 2);
    int maxValue = 0, consumed = 0;
    if (std::sscanf(d.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxValue, &consumed) != 3) return Ppm{};
    p.rgb = d.substr(static_cast<size_t>(consumed) + 1);
    return p;
}

}  // namespace

// The PostScript family, written by the module's own raster PostScript
// writer: Ghostscript draws each file at the page's resolution (EPS with
// -dEPSCrop) to the page's size and colours, and its bbox device finds the
// page's box in points.
TEST(ExternalConverter, PostScriptFamilyInGhostscript) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    LoadedModule module;
    ASSERT_TRUE(module.loaded);
    TempDir out;
    const struct {
        int format, bpp;
        bool grey;
        int compression;
        const char* header;   // first line
        const char* filter;   // a decode filter the file names ("" for level 1)
    } cases[] = {
        {ImageFormatPs, 24, false, CompressionNone, "%!PS-Adobe-3.0", ""},
        {ImageFormatEps, 8, true, CompressionNone, "%!PS-Adobe-3.0 EPSF-3.0", ""},
        {ImageFormatEpsf, 1, false, CompressionNone, "%!PS-Adobe-3.0 EPSF-3.0", ""},
        {ImageFormatPs2, 24, false, CompressionRle, "%!PS-Adobe-3.0", "/RunLengthDecode"},
        {ImageFormatEps2, 24, false, CompressionJpeg, "%!PS-Adobe-3.0 EPSF-3.0", "/DCTDecode"},
        {ImageFormatPs2, 24, false, CompressionLzw, "%!PS-Adobe-3.0", "/LZWDecode"},
        {ImageFormatEps2, 1, false, CompressionCcittG3, "%!PS-Adobe-3.0 EPSF-3.0", "/CCITTFaxDecode"},
        {ImageFormatPs2, 24, false, CompressionZip, "%!PS-Adobe-3.0", "/ASCII85Decode filter >>"},
        {ImageFormatPs3, 24, false, CompressionZip, "%!PS-Adobe-3.0", "/FlateDecode"},
        {ImageFormatEps3, 8, true, CompressionLzw, "%!PS-Adobe-3.0 EPSF-3.0", "/LZWDecode"},
        {ImageFormatPs3, 1, false, CompressionRle, "%!PS-Adobe-3.0", "/RunLengthDecode"},
    };
    TestPage page(60, 40);
    int n = 0;
    for (const auto& c : cases) {
        WriteRequest q;
        q.format = c.format;
        q.bpp = c.bpp;
        q.grey = c.grey;
        q.compression = c.compression;
        q.xDpi = 144;
        q.yDpi = 72;
        std::string path = out.file("p" + std::to_string(n++) + "." + imageFormatExtension(c.format));
        SCOPED_TRACE(path);
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
        std::string text = qvxtest::readFile(path);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.header);
        EXPECT_NE(text.find("%%BoundingBox: 0 0 30 40\n"), std::string::npos);
        if (*c.filter) {
            EXPECT_NE(text.find(c.filter), std::string::npos);
        }
        bool eps = text.find("EPSF-3.0") != std::string::npos;
        std::string ppm = path + ".ppm";
        std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                       "-r144x72", "-sOutputFile=" + ppm};
        if (eps) gs.push_back("-dEPSCrop");
        bool pageSize = eps || text.find("setpagedevice") != std::string::npos;
        if (!pageSize) {   // level 1 PostScript states its size in comments only
            gs.insert(gs.end(), {"-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=30", "-dDEVICEHEIGHTPOINTS=40"});
        }
        gs.push_back(path);
        ASSERT_EQ(qvxtest::runCommand(gs).exitCode, 0) << text.substr(0, 900);
        Ppm p = readPpm(ppm);
        EXPECT_EQ(p.width, 60);
        EXPECT_EQ(p.height, 40);
        // Top left: red, grey of red, or black for the bilevel page.
        std::vector<int> got = p.at(2, 2);
        ASSERT_EQ(got.size(), 3u);
        std::vector<int> want = c.bpp == 1 ? std::vector<int>{0, 0, 0}
                                : c.grey  ? std::vector<int>{76, 76, 76}
                                          : std::vector<int>{255, 0, 0};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 12) << k;
        // The middle of the gradient, away from the blocks.
        std::vector<int> mid = p.at(30, 20);
        ASSERT_EQ(mid.size(), 3u);
        if (c.bpp == 24) {
            EXPECT_NEAR(mid[0], 130, 16);
            EXPECT_NEAR(mid[2], 128, 16);
        }
        qvxtest::CommandResult box = qvxtest::runCommand(
            {"sh", "-c", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox \"$1\" 2>&1", "sh", path});
        double x0 = -1, y0 = -1, x1 = 0, y1 = 0;
        size_t at = box.output.find("%%HiResBoundingBox:");
        ASSERT_NE(at, std::string::npos) << box.output;
        ASSERT_EQ(std::sscanf(box.output.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4);
        EXPECT_NEAR(x0, 0, 0.1);
        EXPECT_NEAR(y0, 0, 0.1);
        EXPECT_NEAR(x1, 30, 0.1);
        EXPECT_NEAR(y1, 40, 0.1);
    }
}

// MAT-files are read back by SciPy's loadmat: a uint8 array of the page.
TEST(ExternalConverter, MatlabFile) {
    std::string out;
    bool scipy = qvxtest::runPython("import scipy.io", {}, &out);
    QVX_REQUIRE_REFERENCE(scipy, "scipy for /usr/bin/python3 (python3-scipy)");
    LoadedModule module;
    ASSERT_TRUE(module.loaded);
    TempDir dir;
    TestPage page(60, 40);
    for (bool grey : {false, true}) {
        WriteRequest q;
        q.format = ImageFormatMat;
        q.grey = grey;
        q.bpp = grey ? 8 : 24;
        std::string path = dir.file(grey ? "grey.mat" : "colour.mat");
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
        ASSERT_TRUE(qvxtest::runPython("import sys, scipy.io\n"
                                       "a = scipy.io.loadmat(sys.argv[1])['page']\n"
                                       "print(a.dtype, a.shape, list(a[2, 2].flatten()))\n",
                                       {path}, &out));
        EXPECT_EQ(out, grey ? "uint8 (40, 60) [76]\n" : "uint8 (40, 60, 3) [255, 0, 0]\n");
    }
}

// Compression and quality reach the files of the formats that record them,
// and a page beyond the system library's limits (16,000 pixels a side under
// Debian's policy) fails without leaving a file behind.
TEST(ExternalConverter, OptionsReachTheFileAndLimitsFail) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify (ImageMagick)");
    LoadedModule module;
    ASSERT_TRUE(module.loaded);
    TempDir tmp, out;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    const struct {
        int format, bpp, compression, quality;
        const char* property;   // identify -format
        const char* expected;
    } cases[] = {
        {ImageFormatPtif, 24, CompressionLzw, 75, "%C", "LZW"},
        {ImageFormatPtif, 24, CompressionZip, 75, "%C", "Zip"},
        {ImageFormatPtif, 1, CompressionCcittG4, 75, "%C", "Group4"},
        {ImageFormatPtif, 24, CompressionJpeg, 40, "%C", "JPEG"},
        {ImageFormatMng, 24, CompressionZip, 75, "%m", "MNG"},
    };
    TestPage page(60, 40);
    int n = 0;
    for (const auto& c : cases) {
        WriteRequest q;
        q.format = c.format;
        q.bpp = c.bpp;
        q.compression = c.compression;
        q.quality = c.quality;
        std::string path = out.file("o" + std::to_string(n++) + "." + imageFormatExtension(c.format));
        ImageWriter writer;
        ASSERT_EQ(apptest::writePage(writer, page, q, path), 1) << path;
        std::string got = qvxtest::runCommand({"identify", "-format", c.property, path + "[0]"}).output;
        EXPECT_EQ(got, c.expected) << path;
    }
    // Quality: the JPEG data of JNG and JPEG-compressed PTIF shrink with it
    // (identify estimates quality for plain JPEG files only).
    for (int format : {ImageFormatJng, ImageFormatPtif}) {
        size_t sizes[2] = {};
        for (int k = 0; k < 2; ++k) {
            WriteRequest q;
            q.format = format;
            q.compression = CompressionJpeg;
            q.quality = k == 0 ? 15 : 95;
            std::string path = out.file("q" + std::to_string(k) + "." + imageFormatExtension(format));
            ImageWriter writer;
            ASSERT_EQ(apptest::writePage(writer, page, q, path), 1);
            sizes[k] = qvxtest::readFile(path).size();
        }
        EXPECT_LT(sizes[0] + 200, sizes[1]) << format;
    }
    TestPage wide(16500, 2);
    WriteRequest q;
    q.format = ImageFormatPsd;
    std::string path = out.file("wide.psd");
    ImageWriter writer;
    EXPECT_EQ(apptest::writePage(writer, wide, q, path), kImageWriteFailed);
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(apptest::folderEntries(tmp.path()).empty());
}

// A corpus page through the whole path of the converter, for each of the 34
// formats of the module: the raster interface renders it, the image writer
// hands it to the module through a temporary TIFF, and an independent
// reader finds the format at the page's size (the size of the same page
// written as PNG). The PostScript family is read by Ghostscript's bbox
// device; PCL and MAT-files by their headers (ImageMagick reads neither
// back, see the tests above). PCD and FAX files have sizes of their own.
// The module's formats in groups, a test each: every format converts a
// whole corpus page through ImageMagick, which is slow under the sanitizers.
constexpr int kModuleFormatGroups = 3;

class ExternalConverterFormatGroups : public ::testing::TestWithParam<int> {};

TEST_P(ExternalConverterFormatGroups, CorpusPageInEveryModuleFormat) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify (ImageMagick)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const std::string file = qvxtest::corpusDir() + "/pdfjs/rotated_freetexts.pdf";
    if (qvxtest::readFile(file).empty()) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
    TempDir tmp, out;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    LoadedModule module;
    ASSERT_TRUE(module.loaded);
    const int handle = openRasterEngine(file.c_str(), nullptr, nullptr);
    ASSERT_GT(handle, 0);
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, out.path().c_str(), 0);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 72);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 72);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
    ASSERT_EQ(renderRasterEnginePageAs(handle, 1, "reference"), kRasterEngineDone);
    const apptest::Size size = apptest::pngSize(out.file("reference.png"));
    ASSERT_GT(size.width, 0);

    struct Written {
        int format;
        std::string path;
    };
    std::vector<Written> written;
    std::vector<std::string> identified;
    std::vector<int> formats;
    for (int format = 1; format <= ImageFormatCount; ++format) {
        if (isExternalImageFormat(format)) formats.push_back(format);
    }
    EXPECT_EQ(formats.size(), 34u);
    size_t inGroup = 0;
    for (size_t i = static_cast<size_t>(GetParam()); i < formats.size(); i += kModuleFormatGroups) {
        const int format = formats[i];
        ++inGroup;
        setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, format);
        const std::string name = std::string("page-") + std::to_string(format);
        ASSERT_EQ(renderRasterEnginePageAs(handle, 1, name.c_str()), kRasterEngineDone) << format;
        const std::string path = out.file(name + "." + imageFormatExtension(format));
        ASSERT_FALSE(qvxtest::readFile(path).empty()) << path;
        written.push_back({format, path});
    }
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
    EXPECT_EQ(written.size(), inGroup);

    const std::set<int> postScript = {ImageFormatPs,  ImageFormatEps,  ImageFormatPs2, ImageFormatEps2,
                                      ImageFormatPs3, ImageFormatEps3, ImageFormatEpsf};
    for (const Written& w : written) {
        if (!postScript.count(w.format) && w.format != ImageFormatPcl && w.format != ImageFormatMat) {
            identified.push_back(w.path);
        }
    }
    std::map<std::string, apptest::Identified> all = apptest::identifyAll(identified);
    for (const Written& w : written) {
        SCOPED_TRACE(w.path);
        const std::string data = qvxtest::readFile(w.path);
        if (postScript.count(w.format)) {
            // The page's box in points at 72 dpi: the bitmap's own size.
            const qvxtest::CommandResult box = qvxtest::runCommand(
                {"sh", "-c", "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=bbox \"$1\" 2>&1", "sh",
                 w.path});
            EXPECT_EQ(box.exitCode, 0);
            int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
            const size_t at = box.output.find("%%BoundingBox:");
            ASSERT_NE(at, std::string::npos) << box.output;
            std::sscanf(box.output.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &x0, &y0, &x1, &y1);
            EXPECT_LE(x1 - x0, size.width);
            EXPECT_LE(y1 - y0, size.height);
            EXPECT_GT(x1 - x0, size.width / 2);   // the page's text spans most of it
            continue;
        }
        if (w.format == ImageFormatPcl) {
            EXPECT_EQ(data.substr(0, 2), "\x1b" "E");
            continue;
        }
        if (w.format == ImageFormatMat) {
            EXPECT_EQ(data.substr(0, 10), "MATLAB 5.0");
            continue;
        }
        ASSERT_TRUE(all.count(w.path));
        const apptest::Identified& id = all[w.path];
        EXPECT_TRUE(id.ok);
        if (w.format == ImageFormatPcd || w.format == ImageFormatFax) continue;
        EXPECT_EQ(id.height, size.height);
        if (w.format == ImageFormatPdb) {
            EXPECT_EQ(id.width, (size.width + 15) / 16 * 16);
        } else {
            EXPECT_EQ(id.width, size.width);
        }
    }
    EXPECT_TRUE(apptest::folderEntries(tmp.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(FormatGroups, ExternalConverterFormatGroups,
                         ::testing::Range(0, kModuleFormatGroups));
