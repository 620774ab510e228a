// The HTML and text conversions: output folders, the index page, the
// argument vector, loading the modules, the modules' results and files,
// and the HTML and text run loops of the conversion worker.
#include "ConversionWorker.h"
#include "FailureReasons.h"
#include "FakeFileList.h"
#include "FileListPanel.h"
#include "HtmlTextConversion.h"
#include "PathHelpers.h"
#include "RasterPdfFixture.h"
#include "Settings.h"
#include "imagekit/codecs/PngRows.h"
#include "support/ImageReadBack.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using qvxtest::TempDir;

// The folder prefix both load() calls take. It has to be absolute, because
// ModulesLoadOnlyByAbsolutePath expects a relative or empty folder to be refused.
std::string modules() { return moduleFilePath(""); }

// Encrypts a file with qpdf with the user password "user" (or userPassword)
// and the owner password "owner"; extra are qpdf's restriction flags.
bool encrypt(const std::string& in, const std::string& out, const std::vector<std::string>& extra,
             const std::string& userPassword = "user") {
    // The order is qpdf's own: user password, owner password, key length, then the restriction
    // flags, and "--" to close the encryption options before the two file names. An empty user
    // password gives a file that opens without one but still carries its restrictions.
    std::vector<std::string> args = {"qpdf", "--encrypt", userPassword, "owner", "128", "--use-aes=y"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--", in, out});
    // Only exit code 0 counts, so a run in which qpdf merely warns is reported as a failure too.
    return qvxtest::runCommand(args).exitCode == 0;
}

// Runs the text module on one file; the text written goes to *text.
int runText(TextConverterLibrary& lib, const std::string& input, const std::string& output,
            int mode, int pageBreak, const char* password, std::atomic<int>* counter = nullptr,
            int first = 0, int last = 0) {
    int handle = lib.createTextConverter();
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning int does
    // not allow.
    EXPECT_GE(handle, 1);
    lib.setTextConverterOption(handle, TextConverterOption::Input, input.c_str(), 0, 0);
    lib.setTextConverterOption(handle, TextConverterOption::Output, output.c_str(), 0, 0);
    lib.setTextConverterOption(handle, TextConverterOption::Mode, nullptr, mode, 0);
    lib.setTextConverterOption(handle, TextConverterOption::PageBreak, nullptr, pageBreak, 0);
    // With first at 0 the range option is never set, and the whole document is converted.
    if (first > 0) lib.setTextConverterOption(handle, TextConverterOption::PageRange, nullptr, first, last);
    // One password is offered in both roles, and the file decides which one it fits. For a
    // copy-protected file that shows in the result: "user" gives 3, "owner" gives 0.
    if (password) {
        lib.setTextConverterOption(handle, TextConverterOption::OwnerPassword, password, 0, 0);
        lib.setTextConverterOption(handle, TextConverterOption::UserPassword, password, 0, 0);
    }
    if (counter) {
        // The option carries the counter's address as an integer. The module works on the caller's
        // atomic itself, so that object has to outlive the run below.
        lib.setTextConverterOption(handle, TextConverterOption::ProgressCounter, nullptr,
                                   reinterpret_cast<intptr_t>(counter), 0);
    }
    int result = lib.runTextConverter(handle);
    // The handle is released whatever the result was, so the cases that expect a failure leave no
    // converter behind.
    lib.freeTextConverter(handle);
    return result;
}

// Calls the module as a main() would be called. args is taken by value because argv needs writable
// char pointers; they point into these copies and stay valid as long as args is not resized. The
// closing nullptr is not counted in the first argument: five strings give a count of 5 and an
// array of six pointers.
int runHtml(HtmlConverterLibrary& lib, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return lib.runHtmlConverter(static_cast<int>(args.size()), argv.data());
}

// The plain name is used while it is free; after that a three-digit number is appended, counting
// from 001. With report, report001 and report002 on disk the next name is report003. The folder
// name comes back with a trailing slash, ready for a file name to be appended.
TEST(HtmlTextConversion, OutputFolderNumbersAreCapped) {
    TempDir dir;
    std::string base = dir.file("report");
    EXPECT_EQ(makeHtmlOutputFolder(base), base + "/");
    mkdir(base.c_str(), 0700);
    EXPECT_EQ(makeHtmlOutputFolder(base), base + "001/");
    mkdir((base + "001").c_str(), 0700);
    mkdir((base + "002").c_str(), 0700);
    EXPECT_EQ(makeHtmlOutputFolder(base), base + "003/");
    // Every number up to the cap taken: no folder, the row fails.
    EXPECT_EQ(makeHtmlOutputFolder(base, 2), std::nullopt);
    // With the plain name, 001 and 002 taken, a cap of 2 leaves nothing to offer, since 003 lies
    // beyond it.
    EXPECT_EQ(nextFreeFolderName(base, 2), std::nullopt);
}

TEST(HtmlTextConversion, IndexPageEscapesItsTitleInUtf8) {
    TempDir dir;
    // The title mixes markup characters, valid two-byte UTF-8 and a lone FF byte, which UTF-8
    // never contains. The "t" between the accented letters also ends the hex escape before it; a
    // letter from a to f in that place would be read as part of the escape.
    ASSERT_TRUE(writeHtmlIndex(dir.path() + "/", "a<b>&\"c\" \xC3\xA9t\xC3\xA9 \xFF", 130));
    std::vector<std::string> lines = qvxtest::splitLines(qvxtest::readFile(dir.file("index.html")));
    // ASSERT, because the checks below index into lines and would read past the end of a shorter
    // page.
    ASSERT_EQ(lines.size(), 12u);
    // The valid bytes pass through unchanged, while the stray FF becomes EF BF BD, the UTF-8 form
    // of the replacement character U+FFFD.
    EXPECT_EQ(lines[2], "<title>a&lt;b&gt;&amp;&quot;c&quot; \xC3\xA9t\xC3\xA9 \xEF\xBF\xBD</title>");
    EXPECT_EQ(lines[3], "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">");
    EXPECT_EQ(lines[8], "<frame name=\"links\" src=\"guide.html\">");
    // The contents frame opens on the page number passed in, 130 here, so a converted range need
    // not begin at page 1.
    EXPECT_EQ(lines[9], "<frame name=\"contents\" src=\"page130.html\">");
    // A folder that does not exist is reported as a failure; the function does not create it.
    EXPECT_FALSE(writeHtmlIndex(dir.file("missing/"), "t", 1));
}

TEST(HtmlTextConversion, HtmlArgumentVectors) {
    HtmlSettings s;
    s.dpi = 96;
    // With the range left at its default and an empty password, neither -f and -l nor the password
    // options appear. The module then converts the whole document.
    EXPECT_EQ(htmlConverterArguments("/in.pdf", "/out/", s, ""),
              (std::vector<std::string>{"trevalin", "/in.pdf", "/out/", "-r", "96"}));
    // from and to reach the arguments once range is 1. The numbers have three digits to show that
    // they are passed on whole.
    s.range = 1;
    s.from = 130;
    s.to = 140;
    EXPECT_EQ(htmlConverterArguments("/in.pdf", "/out/", s, "pw"),
              (std::vector<std::string>{"trevalin", "/in.pdf", "/out/", "-f", "130", "-l", "140",
                                        "-r", "96", "-opw", "pw", "-upw", "pw"}));
}

TEST(HtmlTextConversion, ModulesLoadOnlyByAbsolutePath) {
    TempDir dir;
    HtmlConverterLibrary html;
    TextConverterLibrary text;
    EXPECT_FALSE(html.load("tests/"));  // relative: never searched
    EXPECT_FALSE(text.load(""));
    // An absolute folder is accepted as a path, but this one is empty, so there is no module to
    // load.
    EXPECT_FALSE(html.load(dir.path() + "/"));
    EXPECT_FALSE(text.load(dir.path() + "/"));
    // The same two objects are used again after their failed attempts, so a failed load has to
    // leave a library able to load later.
    ASSERT_TRUE(html.load(modules())) << modules();
    ASSERT_TRUE(text.load(modules()));
    EXPECT_NE(html.runHtmlConverter, nullptr);
    EXPECT_NE(text.setTextConverterOption, nullptr);
}

TEST(HtmlTextConversion, TextModuleFilesAndResults) {
    TempDir dir;
    TextConverterLibrary lib;
    ASSERT_TRUE(lib.load(modules()));
    std::string pdf = dir.file("three.pdf");
    qvxtest::writeFile(pdf, apptest::textPagesPdf(3));
    std::atomic<int> counter{0};
    // Pages 2 to 3 in mode 2 with page breaks on. A form feed follows each page, the last one
    // included, and the corpus test relies on that to cut the text into pages.
    EXPECT_EQ(runText(lib, pdf, dir.file("a.txt"), 2, 1, nullptr, &counter, 2, 3), 0);
    EXPECT_EQ(qvxtest::readFile(dir.file("a.txt")), "Page 2 of the test\n\fPage 3 of the test\n\f");
    // Two pages were converted, yet the counter ends at 3, so it must not be read as the number of
    // pages done.
    EXPECT_EQ(counter.load(), 3);
    // With page breaks off the pages follow each other with nothing but their line ends between
    // them.
    EXPECT_EQ(runText(lib, pdf, dir.file("b.txt"), 3, 0, nullptr), 0);
    EXPECT_EQ(qvxtest::readFile(dir.file("b.txt")),
              "Page 1 of the test\nPage 2 of the test\nPage 3 of the test\n");
    // Result 1 means that the file could not be opened: here it is missing, below its password is
    // absent or wrong. Result 3 means that it opened but does not permit copying, and 0 that it
    // was converted.
    EXPECT_EQ(runText(lib, dir.file("missing.pdf"), dir.file("c.txt"), 2, 0, nullptr), 1);

    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    std::string locked = dir.file("locked.pdf"), noCopy = dir.file("nocopy.pdf");
    std::string ownerOnly = dir.file("owneronly.pdf");
    ASSERT_TRUE(encrypt(pdf, locked, {}));
    ASSERT_TRUE(encrypt(pdf, noCopy, {"--extract=n"}));
    // Anyone may open it; a password given for other files does not lock
    // it, and its owner password lifts the copy restriction.
    ASSERT_TRUE(encrypt(pdf, ownerOnly, {"--extract=n"}, ""));
    struct Case {
        std::string file;
        const char* password;
        int want;
    };
    // The telling pair is "wrong" on two files. The locked file cannot be opened and gives 1. The
    // owner-only file opens with its empty user password all the same and gives 3, because only
    // the owner password lifts the restriction.
    const Case cases[] = {
        {locked, nullptr, 1},    {locked, "wrong", 1},     {locked, "user", 0},
        {noCopy, "user", 3},     {noCopy, "owner", 0},     {ownerOnly, nullptr, 3},
        {ownerOnly, "wrong", 3}, {ownerOnly, "owner", 0},
    };
    for (const Case& c : cases) {
        // The output file is shared by the cases and overwritten, as only the result code matters
        // here. EXPECT lets the remaining cases run after one has failed.
        EXPECT_EQ(runText(lib, c.file, dir.file("d.txt"), 2, 0, c.password), c.want)
            << c.file << " " << (c.password ? c.password : "(none)");
    }
    HtmlConverterLibrary html;
    ASSERT_TRUE(html.load(modules()));
    const std::string folder = dir.path() + "/";
    // The HTML module answers with the same codes as the text module: 1 for a file it cannot open,
    // 3 for one that forbids copying, 0 when done.
    EXPECT_EQ(runHtml(html, {"trevalin", locked, folder, "-r", "72", "-opw", "wrong", "-upw", "wrong"}), 1);
    EXPECT_EQ(runHtml(html, {"trevalin", noCopy, folder, "-r", "72", "-opw", "user", "-upw", "user"}), 3);
    EXPECT_EQ(runHtml(html, {"trevalin", ownerOnly, folder, "-r", "72", "-opw", "wrong", "-upw", "wrong"}), 3);
    EXPECT_EQ(runHtml(html, {"trevalin", ownerOnly, folder, "-r", "72", "-opw", "owner", "-upw", "owner"}), 0);
    // "-r" without its value is an error in the arguments, told apart from the codes about the
    // file by 99.
    EXPECT_EQ(runHtml(html, {"trevalin", pdf, dir.path() + "/", "-r"}), 99);
}

// Checks every page file with Python's html.parser (tags balanced, one
// image) and prints, per page, the image's size and the text of its text
// elements, pages separated by form feeds.
const char* kPageReader = R"PY(
import sys, html.parser, struct
folder, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
VOID = {'meta', 'img', 'br', 'link'}
def fail(text):
    sys.stdout.write(text)
    sys.exit(1)
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.lines, self.cur, self.imgs = [], [], None, []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag not in VOID: self.stack.append(tag)
        if tag == 'img': self.imgs.append(a['src'])
        if tag == 'div' and a.get('class') == 't': self.cur = ''
    def handle_endtag(self, tag):
        if not self.stack or self.stack.pop() != tag: fail('unbalanced ' + tag)
        if tag == 'div' and self.cur is not None:
            self.lines.append(self.cur); self.cur = None
    def handle_data(self, data):
        if self.cur is not None: self.cur += data
guide = open(folder + 'guide.html', encoding='utf-8').read()
out = []
for n in range(first, last + 1):
    if 'href="page%d.html"' % n not in guide: fail('guide lacks page %d' % n)
    p = Page()
    p.feed(open(folder + 'page%d.html' % n, encoding='utf-8').read()); p.close()
    if p.stack: fail('unclosed ' + str(p.stack))
    if len(p.imgs) != 1: fail('images: %d' % len(p.imgs))
    png = open(folder + p.imgs[0], 'rb').read(24)
    w, h = struct.unpack('>II', png[16:24])
    out.append('%dx%d\n' % (w, h) + ''.join(l + '\n' for l in p.lines))
sys.stdout.write('\f'.join(out))
)PY";

// Draws one page with mutool and reads its size from the PNG header: 8 bytes of signature, 4 of
// chunk length and 4 of chunk type put the width at byte 16 and the height at byte 20. If the
// picture is missing or too short the result is -1 by -1, which no real image matches even with
// the one-pixel tolerance of the caller.
std::pair<int, int> mutoolPngSize(const TempDir& dir, const std::string& pdf, int page, int dpi) {
    std::string png = dir.file("ref.png");
    qvxtest::runCommand({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", png, pdf,
                         std::to_string(page)});
    std::string head = qvxtest::readFile(png);
    if (head.size() < 24) return {-1, -1};
    auto be32 = [&](size_t at) {
        // PNG stores numbers with the high byte first: 00 00 01 A9 is 256 + 169 = 425. The casts
        // keep a byte of 80 hex or more from being sign-extended where char is signed.
        return (static_cast<unsigned char>(head[at]) << 24) | (static_cast<unsigned char>(head[at + 1]) << 16) |
               (static_cast<unsigned char>(head[at + 2]) << 8) | static_cast<unsigned char>(head[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST(HtmlTextConversion, HtmlOfCorpusFilesMatchesImagesAndText) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string files[] = {"pypdf/026-latex-multicolumn_multicolumn.pdf",
                                 "pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf",
                                 "pdfjs/tracemonkey_with_editable_annotations.pdf"};
    HtmlConverterLibrary html;
    TextConverterLibrary text;
    ASSERT_TRUE(html.load(modules()));
    ASSERT_TRUE(text.load(modules()));
    // A low resolution keeps the pictures small: a page of 612 by 792 points becomes 425 by 550
    // pixels.
    const int dpi = 50;
    for (const std::string& name : files) {
        std::string pdf = qvxtest::corpusDir() + "/" + name;
        if (!fileExists(pdf.c_str())) QVX_SKIP_OR_FAIL() << "corpus missing: " << name;
        TempDir dir;
        std::string folder = dir.path() + "/";
        const int first = 1, last = 3;
        ASSERT_EQ(runHtml(html, {"trevalin", pdf, folder, "-f", "1", "-l", "3", "-r", std::to_string(dpi)}), 0)
            << name;
        // The text module's output for the same pages is the reference for the text in the HTML.
        // It runs with page breaks on so that it can be cut into pages.
        ASSERT_EQ(runText(text, pdf, dir.file("raw.txt"), 2, 1, nullptr, nullptr, first, last), 0);
        std::string read;
        // When the reader script finds a fault it prints the reason and exits with 1, so read
        // holds either the pages or the message shown here.
        ASSERT_TRUE(qvxtest::runPython(kPageReader, {folder, "1", "3"}, &read)) << name << ": " << read;
        std::vector<std::string> pages;
        // The script puts form feeds between pages only, so three pages hold two of them and the
        // last page runs to the end of the string. The loop therefore stores a piece before it
        // tests for the end.
        for (size_t start = 0, ff;; start = ff + 1) {
            ff = read.find('\f', start);
            pages.push_back(read.substr(start, ff == std::string::npos ? std::string::npos : ff - start));
            if (ff == std::string::npos) break;
        }
        std::string raw = qvxtest::readFile(dir.file("raw.txt"));
        std::vector<std::string> rawPages;
        // Here a form feed closes each page, so a piece counts only when one is found. "A\fB\f"
        // gives two pages, where the loop above would add an empty third.
        for (size_t start = 0, ff; (ff = raw.find('\f', start)) != std::string::npos; start = ff + 1) {
            rawPages.push_back(raw.substr(start, ff - start));
        }
        ASSERT_EQ(pages.size(), 3u) << name;
        ASSERT_EQ(rawPages.size(), 3u) << name;
        for (int page = first; page <= last; ++page) {
            const std::string& got = pages[page - 1];
            // The first line of a page is the image size, such as 425x550; what follows it is the
            // text.
            size_t eol = got.find('\n');
            auto [w, h] = mutoolPngSize(dir, pdf, page, dpi);
            int gw = 0, gh = 0;
            ASSERT_EQ(std::sscanf(got.substr(0, eol).c_str(), "%dx%d", &gw, &gh), 2);
            // One pixel of difference is allowed, since two programs may round a fractional page
            // size differently.
            EXPECT_LE(std::abs(gw - w), 1) << name << " page " << page;
            EXPECT_LE(std::abs(gh - h), 1) << name << " page " << page;
            // Text is compared exactly, line ends included: the script ends each text element with
            // a newline, as the text module ends its lines.
            EXPECT_EQ(got.substr(eol + 1), rawPages[page - 1]) << name << " page " << page;
        }
    }
}

// The page pictures draw what the image output draws, against mutool: an
// "H" of 1,500 points, too large for a glyph bitmap (it was left out), and
// Type 3 glyphs declared with "d1" that set a colour (they came out empty
// or black): the text's green paints them.
TEST(HtmlTextConversion, HtmlPicturesDrawLargeTextAndShapeGlyphs) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    HtmlConverterLibrary html;
    ASSERT_TRUE(html.load(modules()));
    // Becomes object 10 of the second page, with the glyphs A and B in objects 11 and 12. At 40
    // points the font matrix turns their 800-unit squares into squares of 32 points.
    const std::string type3 =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /A 11 0 R /B 12 0 R >> /Encoding << /Differences [65 /A /B] >> "
        "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Resources << >> >>";
    // maxMean and maxShare are the upper limits for the two difference measures that
    // compareImageWithMutool fills in.
    struct Case {
        const char* name;
        std::string pdf;
        double maxMean, maxShare;
    };
    // Limits: edge anti-aliasing only (measured 0.17 on both pages); a glyph
    // left out or painted black moves them many times over.
    const Case cases[] = {
        {"1,500-point H",
         qvxtest::onePagePdf("1200 1200",
                             "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                             ">> >> >>",
                             "BT /F 1500 Tf 50 50 Td (H) Tj ET"),
         0.3, 0.002},
        {"d1 glyphs setting colours",
         qvxtest::onePagePdf("200 100", "<< /Font << /T 10 0 R >> >>",
                             "0 0.6 0 rg BT /T 40 Tf 20 30 Td (AB) Tj ET",
                             {{10, type3},
                              {11, "stream:\n1000 0 0 0 800 800 d1 0 g 0 0 800 800 re f"},
                              {12, "stream:\n1000 0 0 0 800 800 d1 0 0 1 rg 0 0 800 800 re f"}}),
         0.6, 0.004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string pdf = dir.file("page.pdf");
        qvxtest::writeFile(pdf, c.pdf);
        const std::string folder = dir.path() + "/out/";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // 72 dpi gives one pixel per point, so the first page is 1200 by 1200 pixels. The
        // comparison below has to be given the same resolution.
        ASSERT_EQ(runHtml(html, {"trevalin", pdf, folder, "-f", "1", "-l", "1", "-r", "72"}), 0);
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareImageWithMutool(folder + "page1.png", dir, pdf, 1, 72, &r, &error))
            << error;
        // The measured values are printed on success too, so the limits above can be checked
        // against them.
        std::printf("%s: mean %.3f, share %.5f\n", c.name, r.mean, r.share);
        EXPECT_EQ(r.width, r.refWidth);
        EXPECT_EQ(r.height, r.refHeight);
        EXPECT_LE(r.mean, c.maxMean);
        EXPECT_LE(r.share, c.maxShare);
    }
}

// The HTML page images are written by the image conversion's PNG writer,
// with its settings: the file is byte for byte what that writer makes of
// the pixels PIL reads back from it, resolution included. A writer of the
// module's own (libpng's defaults filter every row and take about twice as
// long on a detailed page) writes other bytes.
TEST(HtmlTextConversion, HtmlPageImagesAreWrittenByTheImageConversionsPngWriter) {
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "python3-pil");
    HtmlConverterLibrary html;
    ASSERT_TRUE(html.load(modules()));
    TempDir dir;
    const std::string pdf = dir.file("page.pdf");
    // Paper, flat colour, text and a curve: rows that deflate each way.
    qvxtest::writeFile(pdf, qvxtest::onePagePdf(
                                "300 200",
                                "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                                "0.2 0.5 0.8 rg 20 20 120 60 re f 0 g BT /F 24 Tf 30 150 Td (Page images) Tj ET "
                                "1 0 0 RG 3 w 160 30 m 200 190 260 10 290 120 c S"));
    const std::string folder = dir.path() + "/out/";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(runHtml(html, {"trevalin", pdf, folder, "-r", "100"}), 0);
    const std::string written = qvxtest::readFile(folder + "page1.png");
    const qvxtest::ReadBack back = qvxtest::readBack(folder + "page1.png");
    ASSERT_TRUE(back.ok && back.frames == 1);
    // Guards the row step set below: with three bytes per pixel and no padding, a buffer of any
    // other size would be read wrongly or past its end.
    ASSERT_EQ(back.rgb[0].size(), size_t(back.width) * size_t(back.height) * 3);
    // PNG stores resolution in whole pixels per metre. 100 dpi becomes 3937, which reads back as
    // about 99.9998, hence the tolerance.
    EXPECT_NEAR(back.xDpi, 100, 0.01);
    imagekit::PngRows rows;
    rows.top = back.rgb[0].data();
    rows.step = ptrdiff_t(back.width) * 3;
    rows.width = back.width;
    rows.height = back.height;
    // The resolution asked for is used and not the one read back, because the writer should start
    // from the same number as the run did.
    rows.xDpi = rows.yDpi = 100;
    const std::string again = dir.file("again.png");
    FILE* file = std::fopen(again.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    char message[200] = "";
    const bool ok = imagekit::writePngRows(rows, file, imagekit::PngSettings{}, message, sizeof message);
    // Closed before the result is checked, so that a failed write does not leak the file, and
    // before it is read again, so that buffered bytes are on disk.
    std::fclose(file);
    ASSERT_TRUE(ok) << message;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two binary files into the test
    // output.
    EXPECT_TRUE(qvxtest::readFile(again) == written) << "the page image was written another way";
}

// --- The run loops through the worker and the fake view ------------------------------

struct RunFixture {
    TempDir dir;
    qvxtest::ScopedEnv home{"QUORIVEX_HOME", dir.path()};
    qvxtest::ScopedEnv userHome{"HOME", dir.path()};
    qvxtest::FakeFileListView view;
    qvxtest::FakeDialogs dialogs;
    qvxtest::FakeShell shell;
    qvxtest::FakePower power;
    FileListPanel panel{view, dialogs, shell, dir.file("Settings.ini")};
    ConversionWorker worker{panel, power, [] {}};

    explicit RunFixture(int type) {
        // The options are saved to the settings file before onShow(), so the panel finds them
        // there from the start. Logging is switched on and pointed at the folder that log() reads.
        OptionSettings o = loadOptionSettings(panel.settingsPath());
        o.exists = 2;
        o.after = 0;
        o.log = 1;
        o.logpath = dir.file("logs");
        saveOptionSettings(panel.settingsPath(), o);
        panel.onShow();
        panel.setOutputType(type);
        panel.setOutputMode(0);
        // Replaces the worker's waits by one millisecond, whatever length was asked for, so that
        // runs stay short.
        worker.setSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }
    std::string add(const std::string& name, const std::string& data) {
        std::string path = dir.file(name);
        qvxtest::writeFile(path, data);
        EXPECT_TRUE(panel.addFile(path)) << path;
        return path;
    }
    // Returns only when the worker's thread has ended. Tests may then read the rows, records and
    // log without racing against the run.
    void convert() {
        worker.onConvert();
        worker.join();
    }
    // The run's log file (written at the end of the run).
    std::string log() const {
        // The file name carries today's local date. tm_year counts from 1900 and tm_mon from 0,
        // hence the additions: the seventh of March ends in _03_07.log.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char name[64];
        std::snprintf(name, sizeof name, "/Quorivex_%d_%02d_%02d.log", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday);
        return qvxtest::readFile(dir.file("logs") + name);
    }
};

TEST(HtmlTextConversion, HtmlRunShowsResultsInRowsAndLog) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    RunFixture f(3);
    f.add("good.pdf", apptest::textPagesPdf(2));
    qvxtest::writeFile(f.dir.file("plain.pdf"), apptest::textPagesPdf(1));
    // Encrypted with the default user password, which the run is never given, so this row cannot
    // be opened and has to fail.
    ASSERT_TRUE(encrypt(f.dir.file("plain.pdf"), f.dir.file("bad.pdf"), {}));
    ASSERT_TRUE(f.panel.addFile(f.dir.file("bad.pdf")));  // added as "Restricted"
    mkdir(f.dir.file("good").c_str(), 0700);  // taken: good001 is used
    f.panel.htmlSettings.dpi = 72;
    f.convert();
    EXPECT_EQ(f.view.column(3), (std::vector<std::string>{"Completed", "Failed"}));
    // The final state has replaced this text in the cell by now, so it is looked for in the
    // history of writes and not in the column.
    EXPECT_NE(std::find(f.view.cellWrites.begin(), f.view.cellWrites.end(), "Converting..."),
              f.view.cellWrites.end());
    std::string out = f.dir.file("good001/");
    EXPECT_EQ(f.panel.records[0].outputLocation, out);
    for (const char* file : {"index.html", "guide.html", "page1.html", "page2.html", "page1.png"}) {
        EXPECT_TRUE(fileExists((out + file).c_str())) << file;
    }
    // No frameset page over pages that were not written, and no empty
    // folder for the file that failed.
    EXPECT_FALSE(fileExists(f.dir.file("bad/index.html").c_str()));
    EXPECT_FALSE(folderExists(f.dir.file("bad").c_str()));
    std::string log = f.log();
    EXPECT_NE(log.find("[State]: Completed\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[State]: Failed: PDF file is damaged or Incorrect password.\r\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("[Output]: " + out), std::string::npos) << log;
}

// A page whose crop box has no area (it lies outside the media box) has
// nothing to show. PostScript, EPS and text write it as an empty page and
// complete; so does HTML: every page of the document gets its page file,
// the empty one without image or text, and the set is complete.
TEST(HtmlTextConversion, EmptyPageIsWrittenAsTheOtherOutputsWriteIt) {
    std::vector<apptest::PdfPage> pages;
    for (int k = 1; k <= 4; ++k) {
        // The crop box of page 3 starts at 400 while the media box ends at 300 across and 200 up,
        // so the two share no area.
        pages.push_back({k == 3 ? "/MediaBox [0 0 300 200] /CropBox [400 400 500 500]" : "/MediaBox [0 0 300 200]",
                         "BT /F1 12 Tf 20 150 Td (Page " + std::to_string(k) + " of the test) Tj ET"});
    }
    const std::string pdf = apptest::pagesPdf(pages);
    for (int type : {OutputType::PostScript, OutputType::Eps, OutputType::Text, OutputType::Html}) {
        SCOPED_TRACE(type);
        // A new fixture for each type, so that no output, row or log of one run can be mistaken
        // for that of the next.
        RunFixture f(type);
        f.add("doc.pdf", pdf);
        f.panel.htmlSettings.dpi = 72;
        f.convert();
        EXPECT_EQ(f.view.column(3), std::vector<std::string>{"Completed"});
        EXPECT_EQ(f.log().find("[Reason]"), std::string::npos) << f.log();
        // The checks below concern page files and the guide, which only the HTML output has.
        if (type != OutputType::Html) continue;
        const std::string out = f.dir.file("doc/");
        ASSERT_EQ(f.panel.records[0].outputLocation, out);
        const std::string guide = qvxtest::readFile(out + "guide.html");
        for (int page = 1; page <= 4; ++page) {
            SCOPED_TRACE(page);
            const std::string name = "page" + std::to_string(page);
            const std::string html = qvxtest::readFile(out + name + ".html");
            EXPECT_NE(guide.find("href=\"" + name + ".html\""), std::string::npos);
            // Page 3 still needs its page file and its link in the guide, or the set would have a
            // gap. Only its picture, image tag and text are absent.
            const bool shown = page != 3;
            EXPECT_EQ(fileExists((out + name + ".png").c_str()), shown);
            EXPECT_EQ(html.find("<img") != std::string::npos, shown);
            EXPECT_EQ(html.find("of the test") != std::string::npos, shown);
        }
    }
}

// An HTML row that fails says why, in its note and after "[State]" in the
// log: a page too large to draw at the resolution chosen fails the set,
// which leaves nothing behind.
TEST(HtmlTextConversion, HtmlRowThatFailsTellsWhy) {
    RunFixture f(OutputType::Html);
    f.add("big.pdf", apptest::pagesPdf({{"/MediaBox [0 0 300 200]", "0 0 1 rg 10 10 50 50 re f"},
                                        {"/MediaBox [0 0 14400 14400]", "0 0 1 rg 10 10 50 50 re f"}}));
    // 14400 points are 200 inches, so at 600 dpi the second page would be 120,000 pixels a side.
    // The first is only 2500 pixels wide and can be drawn, so the failure comes from the second
    // page alone.
    f.panel.htmlSettings.dpi = 600;
    f.convert();
    EXPECT_EQ(f.view.column(3), std::vector<std::string>{"Failed"});
    EXPECT_EQ(f.panel.records[0].failureReason, FailureReason::PageTooLarge);
    EXPECT_EQ(f.view.notes[0], FailureReason::PageTooLarge);
    EXPECT_NE(f.log().find("[State]: Failed\r\n[Reason]: Page too large\r\n"), std::string::npos)
        << f.log();
    // The whole folder has to be gone, although the first page by itself was small enough to draw.
    EXPECT_FALSE(folderExists(f.dir.file("big").c_str()));
}

TEST(HtmlTextConversion, TextRunShowsProgressAndResult) {
    RunFixture f(4);
    f.add("doc.pdf", apptest::textPagesPdf(3));
    f.panel.textSettings.txtmode = 1;
    f.convert();
    EXPECT_EQ(f.view.column(3), std::vector<std::string>{"Completed"});
    std::string out = f.dir.file("doc.txt");
    EXPECT_EQ(f.panel.records[0].outputLocation, out);
    EXPECT_EQ(qvxtest::readFile(out), "Page 1 of the test\nPage 2 of the test\nPage 3 of the test\n");
    // Continue after a finished run: the done row is skipped.
    f.panel.runMode = RunMode::Continue;
    size_t writes = f.view.cellWrites.size();
    // start() begins the run directly with the mode set above. With its only row done the run has
    // nothing to convert, and the number of cell writes must stay the same.
    f.worker.start();
    f.worker.join();
    EXPECT_EQ(f.view.cellWrites.size(), writes);
}

}  // namespace

namespace {

// A view that asks the run to stop as soon as a row shows "Converting...".
class StoppingView : public qvxtest::FakeFileListView {
public:
    // Null until the files are added; until then the view behaves like its base class and requests
    // no stop.
    FileListPanel* panel = nullptr;
    void setCellText(int row, int column, const std::string& text) override {
        FakeFileListView::setCellText(row, column, text);
        if (panel && text == "Converting...") panel->stopRequested = 1;
    }
};

// The stop takes effect between files. The first row still ends as "Completed"; the second keeps
// its "-" and its done flag of 0, so it was never begun. Types 3 and 4, HTML and text, are both
// tried.
TEST(HtmlTextConversion, StopLetsTheFileFinishAndStartsNoOther) {
    for (int type : {3, 4}) {
        TempDir dir;
        qvxtest::ScopedEnv home{"QUORIVEX_HOME", dir.path()};
        StoppingView view;
        qvxtest::FakeDialogs dialogs;
        qvxtest::FakeShell shell;
        qvxtest::FakePower power;
        FileListPanel panel{view, dialogs, shell, dir.file("Settings.ini")};
        ConversionWorker worker{panel, power, [] {}};
        worker.setSleep([](int) {});
        panel.onShow();
        panel.setOutputType(type);
        panel.setOutputMode(0);
        for (const char* name : {"one.pdf", "two.pdf"}) {
            qvxtest::writeFile(dir.file(name), apptest::textPagesPdf(1));
            ASSERT_TRUE(panel.addFile(dir.file(name)));
        }
        // Set only after the panel is ready and the rows exist, so that nothing written during the
        // setup can request the stop.
        view.panel = &panel;
        worker.onConvert();
        worker.join();
        EXPECT_EQ(view.column(3)[0], "Completed") << type;
        EXPECT_EQ(view.column(3)[1], "-") << type;
        EXPECT_EQ(panel.records[1].done.load(), 0) << type;
    }
}

}  // namespace
