// The raster conversion interface: handles, open results (encrypted files
// written by qpdf), option clamping, output names, multi-page TIFF, failures
// and stop requests, and corpus pages written through it against
// `mutool draw` at the same resolution.
#include "RasterEngine.h"
#include "ImagePageFixture.h"
#include "RasterPdfFixture.h"

#include "ExternalConverter.h"
#include "ImageWriter.h"
#include "foundation/EngineConfig.h"
#include "support/ImageReadBack.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

using qvxtest::TempDir;

namespace {

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Nothing is left open and no hold on the configuration object remains.
void expectNothingLeft() {
    EXPECT_EQ(openRasterEngineCount(), 0);
    EXPECT_EQ(engineConfigUsers.load(), 0);
    EXPECT_EQ(engineConfigSlots[engineConfigIndex], nullptr);
}

TEST(RasterEngineHandles, HandlesNotOpenAreRefused) {
    TempDir dir;
    qvxtest::writeFile(dir.file("a.pdf"), apptest::smallPagesPdf(1));
    const int first = openRasterEngine(dir.file("a.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(first, 1);
    const int second = openRasterEngine(dir.file("a.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(second, 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(getRasterEnginePageCount(second), 1);
    EXPECT_EQ(closeRasterEngine(first), kRasterEngineDone);
    // A closed handle is not given out again by the next open.
    const int third = openRasterEngine(dir.file("a.pdf").c_str(), nullptr, nullptr);
    EXPECT_NE(third, first);
    for (int handle : {0, -1, -10, first, third + 1000}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, 4), kRasterEngineNullHandle);
        EXPECT_EQ(getRasterEnginePageCount(handle), kRasterEngineNullHandle);
        EXPECT_EQ(renderRasterEnginePage(handle, 1), kRasterEngineNullHandle);
        EXPECT_EQ(renderRasterEnginePageAs(handle, 1, "x"), kRasterEngineNullHandle);
        EXPECT_EQ(closeRasterEngine(handle), kRasterEngineNullHandle);
    }
    EXPECT_EQ(apptest::folderEntries(dir.path()).size(), 1u);
    EXPECT_EQ(closeRasterEngine(second), kRasterEngineDone);
    EXPECT_EQ(closeRasterEngine(third), kRasterEngineDone);
    expectNothingLeft();
}

TEST(RasterEngineOpen, FailuresGiveTheirCodeAndLeaveNothing) {
    TempDir dir;
    qvxtest::writeFile(dir.file("text.pdf"), "This is a plain text file.\nNothing else.\n");
    qvxtest::writeFile(dir.file("empty.pdf"), "");
    qvxtest::writeFile(dir.file("damaged.pdf"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pa");
    std::string whole = apptest::smallPagesPdf(2);
    qvxtest::writeFile(dir.file("cut.pdf"), whole.substr(0, whole.find("/Type /Pages")));
    mkdir(dir.file("folder.pdf").c_str(), 0700);
    const struct {
        const char* name;   // null: a null path
        int code;
    } cases[] = {
        {nullptr, kRasterEngineFileMissing},   {"missing.pdf", kRasterEngineFileMissing},
        {"folder.pdf", kRasterEngineFileMissing}, {"text.pdf", kRasterEngineNotOpened},
        {"empty.pdf", kRasterEngineNotOpened}, {"damaged.pdf", kRasterEngineNotOpened},
        {"cut.pdf", kRasterEngineNotOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        const std::string path = c.name ? dir.file(c.name) : std::string();
        EXPECT_EQ(openRasterEngine(c.name ? path.c_str() : nullptr, nullptr, nullptr), c.code);
        expectNothingLeft();
    }
}

// Files encrypted by qpdf open only with one of their passwords; the
// callers' order (none, then owner, then user) finds them.
TEST(RasterEngineOpen, EncryptedFilesNeedAPassword) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    qvxtest::writeFile(plain, apptest::smallPagesPdf(3));
    const std::vector<std::vector<std::string>> methods = {
        {"256", "--force-R5"}, {"128", "--use-aes=y"}, {"--allow-weak-crypto", "128", "--use-aes=n"}};
    int n = 0;
    for (const auto& method : methods) {
        const std::string path = dir.file("enc" + std::to_string(n++) + ".pdf");
        std::vector<std::string> argv = {"qpdf"};
        if (method[0][0] == '-') argv.push_back(method[0]);
        argv.insert(argv.end(), {"--encrypt", "secret-user", "secret-owner"});
        argv.insert(argv.end(), method.begin() + (method[0][0] == '-' ? 1 : 0), method.end());
        argv.insert(argv.end(), {"--", plain, path});
        ASSERT_EQ(qvxtest::runCommand(argv).exitCode, 0);
        SCOPED_TRACE(path);
        const struct {
            const char* owner;
            const char* user;
            bool opens;
        } tries[] = {
            {nullptr, nullptr, false},       {"wrong", nullptr, false},
            {nullptr, "wrong", false},       {"secret-owner", nullptr, true},
            {nullptr, "secret-user", true},  {"wrong", "secret-user", true},
        };
        for (const auto& t : tries) {
            const int handle = openRasterEngine(path.c_str(), t.owner, t.user);
            if (!t.opens) {
                EXPECT_EQ(handle, kRasterEnginePasswordNeeded);
                expectNothingLeft();
                continue;
            }
            ASSERT_GE(handle, 1);
            EXPECT_EQ(getRasterEnginePageCount(handle), 3);
            setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
            setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 72);
            setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 72);
            EXPECT_EQ(renderRasterEnginePageAs(handle, 2, "dec"), kRasterEngineDone);
            EXPECT_EQ(apptest::pngSize(dir.file("dec.png")), (apptest::Size{72, 36}));
            EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
        }
    }
    expectNothingLeft();
}

// Resolutions are clamped into 72..1200 dpi and the scale into 10..200
// percent; the size of the written page shows what was used.
TEST(RasterEngineOptions, ResolutionAndScaleAreClamped) {
    TempDir dir;
    qvxtest::writeFile(dir.file("p.pdf"), apptest::smallPagesPdf(1));   // 72 x 36 points
    const struct {
        int xDpi, yDpi, scale;   // 0: not set
        int width, height;
    } cases[] = {
        {0, 0, 0, 120, 60},          // the defaults: 120 dpi, 100 percent
        {50, 5000, 0, 72, 600},      // 72 and 1200
        {-3, 150, 0, 72, 75},
        {300, 300, 5, 30, 15},       // 10 percent of 300 dpi
        {100, 100, 500, 200, 100},   // 200 percent of 100 dpi
        {100, 100, 50, 50, 25},
    };
    int n = 0;
    for (const auto& c : cases) {
        const int handle = openRasterEngine(dir.file("p.pdf").c_str(), nullptr, nullptr);
        ASSERT_GE(handle, 1);
        setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
        if (c.xDpi) setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, c.xDpi);
        if (c.yDpi) setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, c.yDpi);
        if (c.scale) setRasterEngineOption(handle, RasterEngineOption::Scale, nullptr, c.scale);
        const std::string name = "c" + std::to_string(n++);
        EXPECT_EQ(renderRasterEnginePageAs(handle, 1, name.c_str()), kRasterEngineDone);
        EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
        EXPECT_EQ(apptest::pngSize(dir.file(name + ".png")), (apptest::Size{c.width, c.height})) << name;
    }
}

// Every option code of the table is taken; any other code is refused. Format
// codes outside 1..52 write BMP.
TEST(RasterEngineOptions, CodesOfTheTableAndFormatFallback) {
    TempDir dir;
    qvxtest::writeFile(dir.file("p.pdf"), apptest::smallPagesPdf(1));
    const int handle = openRasterEngine(dir.file("p.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(handle, 1);
    for (int code = -1; code <= 100; ++code) {
        const std::set<int> known = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 40, 91, 92, 93};
        const int expected = known.count(code) ? kRasterEngineDone : kRasterEngineUnknownOption;
        // Value 0: no callback is stored, no size, no folder.
        EXPECT_EQ(setRasterEngineOption(handle, code, nullptr, 0), expected) << code;
    }
    setRasterEngineOption(handle, RasterEngineOption::Scale, nullptr, 100);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 72);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 72);
    setRasterEngineOption(handle, RasterEngineOption::DrawText, nullptr, 1);
    for (intptr_t format : {intptr_t{0}, intptr_t{53}, intptr_t{1} << 40}) {
        setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
        setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, format);
        const std::string name = "f" + std::to_string(format);
        EXPECT_EQ(renderRasterEnginePageAs(handle, 1, name.c_str()), kRasterEngineDone);
        EXPECT_EQ(apptest::readBmp24(dir.file(name + ".bmp")).width, 72) << name;
    }
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
}

// Output names: the input's folder and name at open; prefix plus five-digit
// page number; a given name gets the extension unless it has it already; the
// folder option gains its separator and is created when missing.
TEST(RasterEngineNaming, OutputFilesAreNamedAsTheInterfaceSays) {
    TempDir dir;
    const std::string input = dir.file("book.pdf");
    qvxtest::writeFile(input, apptest::smallPagesPdf(7));
    const int handle = openRasterEngine(input.c_str(), nullptr, nullptr);
    ASSERT_GE(handle, 1);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 72);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 72);
    EXPECT_EQ(renderRasterEnginePage(handle, 2), kRasterEngineDone);   // TIF by default
    EXPECT_TRUE(exists(dir.file("book00002.tif")));

    const std::string out = dir.file("out/deeper");
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, out.c_str(), 0);
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, "", 0);        // ignored
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, nullptr, 0);   // ignored
    setRasterEngineOption(handle, RasterEngineOption::NamePrefix, "report", 0);
    setRasterEngineOption(handle, RasterEngineOption::NamePrefix, "", 0);          // ignored
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatJpg);
    EXPECT_EQ(renderRasterEnginePage(handle, 7), kRasterEngineDone);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatTif);
    EXPECT_EQ(renderRasterEnginePageAs(handle, 1, "scan"), kRasterEngineDone);
    EXPECT_EQ(renderRasterEnginePageAs(handle, 1, "SCAN2.TIF"), kRasterEngineDone);
    EXPECT_EQ(renderRasterEnginePageAs(handle, 1, "scan.v2"), kRasterEngineDone);
    EXPECT_EQ(renderRasterEnginePageAs(handle, 3, ""), kRasterEngineDone);   // as without a name
    // VICAR (an upper-case extension) is written by the external converter
    // module; without the module the page fails.
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, 38);
    unloadImageConverterLibrary();
    EXPECT_EQ(renderRasterEnginePageAs(handle, 1, "gone"), kRasterEngineWriteFailed);
    ASSERT_EQ(loadImageConverterLibrary(), 1);
    EXPECT_EQ(renderRasterEnginePageAs(handle, 1, "pic.vicar"), kRasterEngineDone);
    unloadImageConverterLibrary();
    // Pages out of range and names past the length limit write nothing.
    EXPECT_EQ(renderRasterEnginePage(handle, 0), kRasterEnginePageFailed);
    EXPECT_EQ(renderRasterEnginePage(handle, 8), kRasterEnginePageFailed);
    EXPECT_EQ(renderRasterEnginePageAs(handle, 1, std::string(300, 'n').c_str()), kRasterEnginePageFailed);
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);

    const std::set<std::string> expected = {"report00007.jpg", "scan.tif", "SCAN2.TIF", "scan.v2.tif",
                                            "report00003.tif", "pic.vicar"};
    EXPECT_EQ(apptest::folderEntries(out), expected);
    EXPECT_EQ(apptest::folderEntries(dir.path()), (std::set<std::string>{"book.pdf", "book00002.tif", "out"}));
}

// Pages that cannot be drawn (a crop box that lies beside the media box, so
// that nothing of it is left: a page without area; a page too large for
// one bitmap) write nothing, each with its own code, and the next page is
// drawn as usual.
TEST(RasterEngineNaming, PagesThatCannotBeDrawnWriteNothing) {
    TempDir dir;
    qvxtest::writeFile(dir.file("p.pdf"),
                       apptest::pagesPdf({{"/MediaBox [0 0 72 72] /CropBox [100 0 120 72]", "0 g 0 0 72 72 re f\n"},
                                          {"/MediaBox [0 0 72 72] /CropBox [0 80 72 90]", ""},
                                          {"/MediaBox [0 0 14400 14400]", "0 g 0 0 72 72 re f\n"},
                                          {"/MediaBox [0 0 72 72]", "0 g 0 0 36 36 re f\n"},
                                          // 26,754 pixels a side at 1200 dpi: one row more
                                          // than the largest square 24-bit page
                                          {"/MediaBox [0 0 1605.24 1605.24]", ""}}));
    const int handle = openRasterEngine(dir.file("p.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(handle, 1);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 1200);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 1200);
    EXPECT_EQ(renderRasterEnginePage(handle, 1), kRasterEnginePageNoArea);
    EXPECT_EQ(renderRasterEnginePage(handle, 2), kRasterEnginePageNoArea);
    EXPECT_EQ(renderRasterEnginePage(handle, 3), kRasterEnginePageTooLarge);
    EXPECT_EQ(renderRasterEnginePage(handle, 5), kRasterEnginePageTooLarge);
    EXPECT_EQ(apptest::folderEntries(dir.path()).size(), 1u);
    EXPECT_EQ(renderRasterEnginePage(handle, 4), kRasterEngineDone);
    EXPECT_EQ(apptest::pngSize(dir.file("p00004.png")), (apptest::Size{1200, 1200}));
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
}

// Three pages into one multi-page TIFF: one file with three directories,
// named only once complete after close; a name given for a page is not
// used.
TEST(RasterEngineMultiPage, ThreePagesMakeOneTiffWithThreeDirectories) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    TempDir dir;
    qvxtest::writeFile(dir.file("doc.pdf"), apptest::smallPagesPdf(5));
    const int handle = openRasterEngine(dir.file("doc.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(handle, 1);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatTif);
    setRasterEngineOption(handle, RasterEngineOption::MultiPageTiff, nullptr, 1);
    setRasterEngineOption(handle, RasterEngineOption::Compression, nullptr, CompressionLzw);
    setRasterEngineOption(handle, RasterEngineOption::NamePrefix, "all", 0);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 72);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 144);
    EXPECT_EQ(renderRasterEnginePage(handle, 2), kRasterEngineDone);
    EXPECT_EQ(renderRasterEnginePageAs(handle, 3, "ignored"), kRasterEngineDone);
    EXPECT_EQ(renderRasterEnginePage(handle, 4), kRasterEngineDone);
    // Until the close the pages go to a temporary file: no incomplete file
    // carries the final name.
    EXPECT_FALSE(exists(dir.file("all.tif")));
    EXPECT_EQ(apptest::folderEntries(dir.path()).size(), 2u);
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
    EXPECT_EQ(apptest::folderEntries(dir.path()), (std::set<std::string>{"doc.pdf", "all.tif"}));
    const qvxtest::ReadBack r = qvxtest::readBack(dir.file("all.tif"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.frames, 3);
    EXPECT_EQ(r.width, 72);
    EXPECT_EQ(r.height, 72);
    EXPECT_EQ(r.compression, 5);
    EXPECT_NEAR(r.yDpi, 144, 1);
    if (qvxtest::haveTool("tiffinfo")) {
        const std::string info = qvxtest::runCommand({"tiffinfo", dir.file("all.tif")}).output;
        size_t dirs = 0;
        for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
            ++dirs;
        EXPECT_EQ(dirs, 3u);
    } else {
        qvxtest::requireReference(false, "tiffinfo (libtiff-tools)");
    }
}

int stopAnswer = 0;
int stopNotified = -1;
int stopQuery() { return stopAnswer; }
void stopNotify(int value) { stopNotified = value; }

// A file that cannot be written comes back as a failure (a plain file
// standing where a folder of the output path should be, as a folder that
// may not be written); a stop request after a written page comes back as
// -6 and is passed to the notify callback.
TEST(RasterEngineFailures, WriteFailuresAndStopRequestsAreReported) {
    TempDir dir;
    qvxtest::writeFile(dir.file("p.pdf"), apptest::smallPagesPdf(2));
    qvxtest::writeFile(dir.file("plainfile"), "x");
    const int handle = openRasterEngine(dir.file("p.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(handle, 1);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, dir.file("plainfile/sub").c_str(), 0);
    EXPECT_EQ(renderRasterEnginePage(handle, 1), kRasterEngineAccessDenied);
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, dir.path().c_str(), 0);

    // Only the query set: no stop.
    stopAnswer = 2;
    stopNotified = -1;
    setRasterEngineOption(handle, RasterEngineOption::StopQuery, nullptr, reinterpret_cast<intptr_t>(&stopQuery));
    EXPECT_EQ(renderRasterEnginePageAs(handle, 1, "a"), kRasterEngineDone);
    EXPECT_EQ(stopNotified, -1);
    setRasterEngineOption(handle, RasterEngineOption::StopNotify, nullptr, reinterpret_cast<intptr_t>(&stopNotify));
    EXPECT_EQ(renderRasterEnginePageAs(handle, 2, "b"), kRasterEngineStopped);
    EXPECT_EQ(stopNotified, 0);
    EXPECT_TRUE(exists(dir.file("b.png")));
    stopAnswer = 0;
    stopNotified = -1;
    EXPECT_EQ(renderRasterEnginePageAs(handle, 2, "c"), kRasterEngineDone);
    EXPECT_EQ(stopNotified, -1);
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);

    // A multi-page file that cannot be created fails its pages; nothing was
    // begun, so there is nothing incomplete to report at close.
    const int multi = openRasterEngine(dir.file("p.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(multi, 1);
    setRasterEngineOption(multi, RasterEngineOption::MultiPageTiff, nullptr, 1);
    setRasterEngineOption(multi, RasterEngineOption::OutputFolder, dir.file("plainfile/sub").c_str(), 0);
    EXPECT_EQ(renderRasterEnginePage(multi, 1), kRasterEngineAccessDenied);
    EXPECT_EQ(renderRasterEnginePage(multi, 2), kRasterEngineAccessDenied);
    EXPECT_EQ(closeRasterEngine(multi), kRasterEngineDone);
    expectNothingLeft();
}

// The draw-text switch reaches the raster device: with 0 no glyph is drawn.
TEST(RasterEngineOptions, DrawTextSwitch) {
    TempDir dir;
    qvxtest::writeFile(dir.file("t.pdf"),
                       apptest::pagesPdf({{"/MediaBox [0 0 144 72]", "BT /F1 40 Tf 10 20 Td (Text) Tj ET\n"}}));
    const int handle = openRasterEngine(dir.file("t.pdf").c_str(), nullptr, nullptr);
    ASSERT_GE(handle, 1);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatBmp);
    for (int drawText : {1, 0}) {
        setRasterEngineOption(handle, RasterEngineOption::DrawText, nullptr, drawText);
        const std::string name = "text" + std::to_string(drawText);
        ASSERT_EQ(renderRasterEnginePageAs(handle, 1, name.c_str()), kRasterEngineDone);
        const apptest::RgbImage page = apptest::readBmp24(dir.file(name + ".bmp"));
        ASSERT_EQ(page.width, 240);
        int dark = 0;
        for (size_t i = 0; i < page.rgb.size(); i += 3) dark += page.rgb[i] < 128;
        if (drawText) {
            EXPECT_GT(dark, 500);
        } else {
            EXPECT_EQ(dark, 0);
        }
    }
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
}

// Corpus pages written as PNG through the interface against `mutool draw -r
// DPI` of the same page: the size of mutool's picture (one pixel of rounding
// allowed, compared on the common area) and pixels close to it.
const char* const kComparePng = R"(
import sys
import numpy as np
from PIL import Image
for i in range(1, len(sys.argv), 2):
    a = np.asarray(Image.open(sys.argv[i]).convert('RGB')).astype(np.int32)
    b = np.asarray(Image.open(sys.argv[i + 1]).convert('RGB')).astype(np.int32)
    h = min(a.shape[0], b.shape[0]); w = min(a.shape[1], b.shape[1])
    d = np.abs(a[:h, :w] - b[:h, :w])
    print(a.shape[1], a.shape[0], b.shape[1], b.shape[0], d.mean(), (d.max(axis=2) > 64).mean())
)";

struct CorpusPage {
    const char* file;
    int page;
    int dpi;
    double maxMean;
    double maxShare;
    const char* why;
};

// Both pages are text and vector art (the image-free pages of the corpus
// where the renderer is complete). The differences are anti-aliasing and
// glyph rasterisation at edges: ours samples a 4 x 4 grid and FreeType's
// outlines, mutool its own; they shrink as the resolution grows. Limits are
// about 1.5 to 2 times what was measured.
const CorpusPage kCorpusPages[] = {
    {"pdfjs/annotation-tx3.pdf", 1, 72, 1.2, 0.012, "form fields and their text in printing mode: glyph edges"},
    {"pdfjs/annotation-tx3.pdf", 1, 150, 0.7, 0.005, "the same at 150 dpi"},
    {"pdfjs/annotation-tx3.pdf", 1, 300, 0.5, 0.003, "the same at 300 dpi"},
    // An A4 page of 595.28 points: mutool rounds its width up to one pixel more.
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 1, 72, 1.5, 0.005, "pdflatex Type 1 text: glyph edges"},
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 1, 150, 0.9, 0.003, "the same at 150 dpi"},
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 1, 300, 0.6, 0.003, "the same at 300 dpi"},
};

// The pages of kCorpusPages in groups, a test each.
constexpr int kCorpusPageGroups = 2;

class RasterEngineCorpusPages : public ::testing::TestWithParam<int> {};

TEST_P(RasterEngineCorpusPages, PagesMatchMutoolAt72_150And300Dpi) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    TempDir dir;
    std::vector<CorpusPage> pages;
    for (size_t i = static_cast<size_t>(GetParam()); i < std::size(kCorpusPages);
         i += kCorpusPageGroups) {
        pages.push_back(kCorpusPages[i]);
    }
    std::vector<std::string> pairs;
    int n = 0;
    for (const CorpusPage& c : pages) {
        const std::string file = qvxtest::corpusDir() + "/" + c.file;
        if (!exists(file)) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
        const int handle = openRasterEngine(file.c_str(), nullptr, nullptr);
        ASSERT_GE(handle, 1) << c.file;
        setRasterEngineOption(handle, RasterEngineOption::OutputFolder, dir.path().c_str(), 0);
        setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
        setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, c.dpi);
        setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, c.dpi);
        const std::string name = "ours" + std::to_string(n);
        EXPECT_EQ(renderRasterEnginePageAs(handle, c.page, name.c_str()), kRasterEngineDone);
        EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
        const std::string reference = dir.file("ref" + std::to_string(n++) + ".png");
        ASSERT_EQ(qvxtest::runCommand({"mutool", "draw", "-q", "-r", std::to_string(c.dpi), "-F", "png", "-o",
                                       reference, file, std::to_string(c.page)})
                      .exitCode,
                  0);
        pairs.push_back(dir.file(name + ".png"));
        pairs.push_back(reference);
    }
    std::string out;
    ASSERT_TRUE(qvxtest::runPython(kComparePng, pairs, &out));
    std::istringstream in(out);
    for (const CorpusPage& c : pages) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " at " + std::to_string(c.dpi) +
                     " dpi: " + c.why);
        int w = 0, h = 0, rw = 0, rh = 0;
        double mean = -1, share = -1;
        ASSERT_TRUE(in >> w >> h >> rw >> rh >> mean >> share);
        std::printf("%s page %d at %d dpi: %dx%d (mutool %dx%d), mean %.3f, share %.5f\n", c.file, c.page, c.dpi, w,
                    h, rw, rh, mean, share);
        EXPECT_LE(std::abs(w - rw), 1);
        EXPECT_LE(std::abs(h - rh), 1);
        EXPECT_GE(mean, 0);
        EXPECT_LE(mean, c.maxMean);
        EXPECT_LE(share, c.maxShare);
    }
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Groups, RasterEngineCorpusPages, ::testing::Range(0, kCorpusPageGroups));

// PNG files of rendered pages are about the size of mutool's for the same
// pages: text pages (runs of paper colour and anti-aliased glyph edges) are
// written as unfiltered rows, as mutool writes them, which deflate shortens
// better than rows through the Sub filter (a tenth larger). The pixels of
// the two renderings differ a little, so the limit leaves 5 %.
TEST(RasterEngineCorpus, PngFilesAreAboutTheSizeOfMutools) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string file = qvxtest::corpusDir() + "/pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
    if (!exists(file)) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
    TempDir dir;
    const int handle = openRasterEngine(file.c_str(), nullptr, nullptr);
    ASSERT_GE(handle, 1);
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, dir.path().c_str(), 0);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatPng);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 150);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 150);
    long ours = 0, theirs = 0;
    for (int page = 1; page <= 3; ++page) {
        const std::string name = "ours" + std::to_string(page);
        ASSERT_EQ(renderRasterEnginePageAs(handle, page, name.c_str()), kRasterEngineDone);
        const std::string reference = dir.file("ref" + std::to_string(page) + ".png");
        ASSERT_EQ(qvxtest::runCommand({"mutool", "draw", "-q", "-r", "150", "-F", "png", "-o", reference, file,
                                       std::to_string(page)})
                      .exitCode,
                  0);
        struct stat a {}, b {};
        ASSERT_EQ(stat(dir.file(name + ".png").c_str(), &a), 0);
        ASSERT_EQ(stat(reference.c_str(), &b), 0);
        ours += long(a.st_size);
        theirs += long(b.st_size);
    }
    EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
    std::printf("PNG bytes of pages 1-3: ours %ld, mutool %ld (%.3f)\n", ours, theirs, double(ours) / double(theirs));
    EXPECT_LE(double(ours), 1.05 * double(theirs));
    expectNothingLeft();
}

// Every corpus file, opened the way the callers do (no password, then the
// index's password as owner, then as user): it opens or gives an open code;
// a file that needs a password gives -4 without it; its first page is drawn
// (or refused with -5); close leaves nothing behind.
constexpr int kOpenGroups = 4;

class RasterEngineCorpusGroups : public ::testing::TestWithParam<int> {};

TEST_P(RasterEngineCorpusGroups, EveryFileOpensOrFailsCleanly) {
    const std::vector<qvxtest::CorpusFile> files = qvxtest::corpusFilesOfGroup(GetParam(), kOpenGroups);
    if (files.empty()) QVX_SKIP_OR_FAIL() << "corpus index missing";
    TempDir dir;
    int opened = 0;
    for (const qvxtest::CorpusFile& f : files) {
        SCOPED_TRACE(f.path);
        const std::string path = qvxtest::corpusDir() + "/" + f.path;
        int handle = openRasterEngine(path.c_str(), nullptr, nullptr);
        if (!f.password.empty()) {
            EXPECT_EQ(handle, kRasterEnginePasswordNeeded);
            handle = openRasterEngine(path.c_str(), f.password.c_str(), nullptr);
            if (handle == kRasterEnginePasswordNeeded) handle = openRasterEngine(path.c_str(), nullptr, f.password.c_str());
        }
        if (handle < 1) {
            EXPECT_TRUE(handle == kRasterEngineNotOpened || handle == kRasterEnginePasswordNeeded) << handle;
            expectNothingLeft();
            continue;
        }
        ++opened;
        EXPECT_GE(getRasterEnginePageCount(handle), 0);
        setRasterEngineOption(handle, RasterEngineOption::OutputFolder, dir.path().c_str(), 0);
        setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, ImageFormatBmp);
        setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, 72);
        setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, 72);
        const int result = renderRasterEnginePageAs(handle, 1, "page");
        EXPECT_TRUE(result == kRasterEngineDone || result == kRasterEnginePageFailed) << result;
        EXPECT_EQ(closeRasterEngine(handle), kRasterEngineDone);
        expectNothingLeft();
    }
    // Nearly all of them are readable documents.
    std::printf("group %d: %d of %zu opened\n", GetParam(), opened, files.size());
    EXPECT_GT(opened, static_cast<int>(files.size()) * 8 / 10);
}

INSTANTIATE_TEST_SUITE_P(CorpusGroups, RasterEngineCorpusGroups, ::testing::Range(0, kOpenGroups));

// The developer tool drives the interface: pages of a range into files named
// by the prefix, a document that does not open, a format code out of range.
TEST(RasterEngineTool, PagesToImagesWritesTheRange) {
    TempDir dir;
    qvxtest::writeFile(dir.file("p.pdf"), apptest::smallPagesPdf(4));
    const qvxtest::CommandResult ok = qvxtest::runCommand(
        {QVX_PAGESTOIMAGES, "-r", "144", "-t", "4", "-f", "2", "-l", "9", dir.file("p.pdf"), dir.file("png/pg")});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(apptest::folderEntries(dir.file("png")), (std::set<std::string>{"pg00002.png", "pg00003.png", "pg00004.png"}));
    EXPECT_EQ(apptest::pngSize(dir.file("png/pg00003.png")), (apptest::Size{144, 72}));
    EXPECT_EQ(qvxtest::runCommand({QVX_PAGESTOIMAGES, dir.file("none.pdf"), dir.file("x")}).exitCode, 1);
    EXPECT_EQ(qvxtest::runCommand({QVX_PAGESTOIMAGES, "-t", "53", dir.file("p.pdf"), dir.file("x")}).exitCode, 2);
}

}  // namespace
