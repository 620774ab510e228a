// The PostScript device's document structure, driven by its operations
// directly: header per mode, procedure set per level, set-up, page frame
// and trailer, run through Ghostscript; EPS bounding boxes against
// Ghostscript's bbox device.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "content/state/GraphicsState.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "postscript/PostScriptDevice.h"
#include "support/AllocationFaults.h"

namespace {

using pstest::PageSpec;

// Page content exercising the procedure set, as the page output writes it:
// procedures every level has, then those of each variant.
const char kCommonBody[] = R"PS(q
[1 0 0 1 10 10] cm
2 w 1 j 1 J 10 M [3 2] 0 d 1 i
10 10 100 50 re
S
10 10 m 50 50 l 60 60 70 70 80 10 c h
f
q 20 20 30 30 re W 0 0 200 200 re f* Q
q 0 0 m 100 100 l Ws Q
Q
q
/Helvetica 12 Tf
[1 0 0 1 100 700] Tm
0 0 Td
0.5 Tc 1 Tw 1 Tz 0 Ts 0 Tr
(Hello) [6 0 6 0 6 0 6 0 6 0] Tj
-250 TJm
300 TJmV
2 Tr (AB) [8 0 8 0] Tj
7 Tr (CD) [8 0 8 0] Tj
Tclip
Q
/pdfMF1 /Helvetica 1 1 StandardEncoding pdfMakeFont
/pdfMF1 10 Tf 0 0 Td (x) [5 0] Tj
/pdfMF2 /Helvetica 1 pdfMakeFont16
)PS";

// Text for the gray variant. The image data stand in the page itself, right after pdfIm1 and
// pdfImM1, so their length has to fit the operands: the 8 by 2 mask at one bit a pixel is one byte
// a row, ff and then 00. With pdfImM1a the same two rows come as strings in an array ahead of the
// operator, and nothing follows it.
const char kLevel1Body[] = R"PS(0.5 g 0.2 G 0 0 10 10 re f 0 0 10 10 re S
4 2 1 [4 0 0 2 0 0] pdfIm1
ffff
ffff
8 2 false [8 0 0 2 0 0] pdfImM1
ff
00
8 2 false [8 0 0 2 0 0] [<ff> <00>] 0 pdfImM1a
)PS";

// Text for separated output at level 1, with colours given as four CMYK numbers. The pdfIm1Sep
// image is 2 by 2 at 8 bits, so each component of a row is two bytes: 2 rows times 4 components
// make the eight lines of four hex digits. A line more or less would leave the reader out of step
// with the operators after it.
const char kLevel1SepBody[] = R"PS(0 0 0 1 k 1 0 0 0 K 0 0 10 10 re f 0 0 10 10 re S
2 2 8 [2 0 0 2 0 0] pdfIm1Sep
ffff
0000
ffff
0000
ffff
0000
ffff
0000
8 2 false [8 0 0 2 0 0] pdfImM1
ff
00
)PS";

// Text shared by levels 2 and 3 without separation. In-line data pass through ASCIIHexDecode and
// end at the ">", so 00ff00ff is the four bytes of a 2 by 2 image at 8 bits. Each shading runs in
// its own dictionary between gsave and grestore, so its definitions do not reach the next one. Its
// func must leave n values: for t = 0.25 the axial one leaves 0.25 0.75 0.5, which is n = 3. The
// axial shading is run with dx the larger and then dy, the radial one with encl true and false.
const char kLevel2Body[] = R"PS(/DeviceRGB {} cs [1 0 0] sc /DeviceGray {} CS [0.5] SC true op false OP
0 0 10 10 re f 0 0 10 10 re S
[/Indexed /DeviceRGB 1 <ff000000ff00>] {} cs [1] sc 0 0 5 5 re f
/DeviceGray {} cs
<< /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [2 0 0 2 0 0] /DataSource currentfile /ASCIIHexDecode filter >> pdfIm
00ff00ff>
%-EOD-
8 array 0 [0 0 1 1] pr [1 1 1 1] pr pop 2 2 pdfImClip 0 0 2 2 re f pdfImClipEnd
<< /ImageType 1 /Width 8 /Height 1 /BitsPerComponent 1 /ImageMatrix [8 0 0 1 0 0] /Decode [0 1] /DataSource currentfile /ASCIIHexDecode filter >> pdfImM
ff>
%-EOD-
/DeviceRGB {} cs
gsave 10 dict begin /func { pop dup 1 exch sub 0 } def /n 3 def /mat [100 0 0 100 0 0] def 0 0 1 1 0 funcSH end grestore
gsave 20 dict begin /func { dup 1 exch sub 0.5 } def /n 3 def /t0 0 def /t1 1 def /dt 1 def /x0 0 def /y0 0 def /dx 100 def /dy 20 def /xMin 0 def /xMax 100 def /yMin 0 def /yMax 100 def 0 1 0 axialSH /dx 10 def /dy 100 def 0 1 0 axialSH end grestore
gsave 20 dict begin /func { dup 1 exch sub 0.5 } def /n 3 def /t0 0 def /t1 1 def /dt 1 def /x0 50 def /y0 50 def /dx 0 def /dy 0 def /dr 40 def /r0 1 def /encl true def /a1 0 def /a2 180 def 0 1 0 radialSH /encl false def 0 1 0 radialSH end grestore
)PS";

// The separated counterpart of kLevel2Body. The shading functions leave four values here to match
// n = 4: t = 0.25 gives 0.25 0.75 0.5 0. The operators ck, CK and pdfImSep also take an ink name,
// (Spot), after its numbers, so the operand order matters. The axial shading has dx 0, a purely
// vertical axis.
const char kLevel2SepBody[] = R"PS(0 0 0 1 k 1 0 0 0 K 0 0 10 10 re f 0 0 10 10 re S true op false OP
0.5 0 1 0 0 (Spot) ck 0.5 0 1 0 0 (Spot) CK 0 0 10 10 re f 0 0 10 10 re S
<< /ImageType 1 /Width 2 /Height 2 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [2 0 0 2 0 0] /DataSource currentfile /ASCIIHexDecode filter >> 0 1 0 0 (Spot) pdfImSep
00ff00ff>
%-EOD-
gsave 10 dict begin /func { pop dup 1 exch sub 0 0 } def /n 4 def /mat [100 0 0 100 0 0] def 0 0 1 1 0 funcSH end grestore
gsave 20 dict begin /func { dup 1 exch sub 0.5 0 } def /n 4 def /t0 0 def /t1 1 def /dt 1 def /x0 0 def /y0 0 def /dx 0 def /dy 100 def /xMin 0 def /xMax 100 def /yMin 0 def /yMax 100 def 0 1 0 axialSH end grestore
gsave 20 dict begin /func { dup 1 exch sub 0.5 0 } def /n 4 def /t0 0 def /t1 1 def /dt 1 def /x0 50 def /y0 50 def /dx 0 def /dy 0 def /dr 40 def /r0 1 def /encl true def 0 1 0 radialSH end grestore
)PS";

// Appended to the level 2 text of either variant, so it must use neither cs nor k, which exist in
// just one of them. The mask data end at ">", and pdfMaskEnd closes what pdfMask began. After
// pdfMaskInit, pdfMaskSrc is called three times on an array of two strings, which takes it past
// the last one; each result is popped to leave the stack as it was.
const char kLevel3Body[] = R"PS(currentfile /ASCIIHexDecode filter pdfMask
ff00>
%-EOD-
pdfMaskEnd
[<ff> <00>] pdfMaskInit pdfMaskSrc pop pdfMaskSrc pop pdfMaskSrc pop
/pdfMF3 /Helvetica 0 pdfMakeFont16L3
)PS";

// Builds the page text that the procedure set of a level can run. Level 3 repeats the level 2 text
// of the same colour variant and adds its own, since its procedure set extends that of level 2.
// Text of the wrong variant would call undefined operators and show up as Ghostscript errors.
std::string bodyFor(PostScriptLevel level) {
    std::string body = kCommonBody;
    switch (level) {
    case PostScriptLevel::Level1: return body + kLevel1Body;
    case PostScriptLevel::Level1Sep: return body + kLevel1SepBody;
    case PostScriptLevel::Level2: return body + kLevel2Body;
    case PostScriptLevel::Level2Sep: return body + kLevel2SepBody;
    case PostScriptLevel::Level3: return body + kLevel2Body + kLevel3Body;
    case PostScriptLevel::Level3Sep: return body + kLevel2SepBody + kLevel3Body;
    }
    // The switch returns for each level in kLevels; this serves a value outside the enumeration
    // and keeps the function from ending without a result.
    return body;
}

// Writes pages first..last of the document through a new device, each
// page's content given by body (which may write through the device).
bool writeFile(const std::string& out, PdfDocument* doc, int first, int last, PostScriptMode mode,
               const std::function<void(PostScriptDevice&, int)>& body) {
    // The level and paper come from the configuration in force, not from a parameter, so callers
    // set up their ConfigScope before calling.
    PostScriptDevice device(out.c_str(), doc, first, last, mode);
    if (!device.isOpen()) return false;
    // Bounded by the page count as well as by last: a range of 5 to 6 in a one-page document runs
    // no iteration, yet still reaches finish and gets a trailer.
    for (int p = first; p <= last && p <= doc->pageCount(); ++p) {
        Page* page = doc->catalog()->page(p);
        // At 72 dots per inch one unit of page space is one device unit, so coordinates in the
        // output can be compared with the page boxes directly.
        GraphicsState state(72, 72, *page->mediaBox(), page->rotation(), false);
        device.beginPage(p, &state);
        // An empty function, passed as nullptr, leaves just the page frame, which is what the
        // header and placement tests look at.
        if (body) body(device, p);
        device.finishPage();
    }
    // Buffered output may fail as late as the final flush, so this result matters as much as
    // isOpen; the full-disk case depends on it.
    return device.finish();
}

// The levels that the Ghostscript test loops over. A new level needs an entry here and a case in
// bodyFor, or it goes untested or runs with the common text alone.
const PostScriptLevel kLevels[] = {PostScriptLevel::Level1,    PostScriptLevel::Level1Sep,
                                   PostScriptLevel::Level2,    PostScriptLevel::Level2Sep,
                                   PostScriptLevel::Level3,    PostScriptLevel::Level3Sep};

// Matches anywhere in the text, also inside longer names. Patterns therefore carry a closing
// brace, space or newline where that matters: "/pdfIm {" does not match "/pdfIm1 {", but "/pdfIm"
// would.
bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

TEST(PostScriptDeviceTest, EveryLevelAndModeRunsInGhostscript) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    // The second page is turned by 90 degrees, so that document mode also writes a rotated page.
    // The Creator is a UTF-16 string with a byte order mark: 0043 0072 is "Cr", which the header
    // must show as plain text.
    const std::string pdf = pstest::writeDocument(
        dir, "doc.pdf", {{}, {"0 0 595 842", "", 90, ""}},
        "/Title (A title) /Creator <FEFF00430072>");
    auto doc = pstest::openDocument(pdf);
    ASSERT_TRUE(doc->isOk());
    for (PostScriptLevel level : kLevels) {
        for (PostScriptMode mode : {PostScriptMode::Document, PostScriptMode::Eps, PostScriptMode::Form}) {
            if (mode == PostScriptMode::Form &&
                (level == PostScriptLevel::Level1 || level == PostScriptLevel::Level1Sep)) {
                continue;  // the front end refuses forms at level 1
            }
            pstest::ConfigScope config;
            config->setPSLevel(level);
            const std::string out = dir.file("out.ps");
            // EPS and form output hold a single page, so only document mode takes both.
            const int last = mode == PostScriptMode::Document ? 2 : 1;
            // Inline image data cannot stand in a form's paint procedure.
            const std::string body = mode == PostScriptMode::Form ? kCommonBody : bodyFor(level);
            ASSERT_TRUE(writeFile(out, doc.get(), 1, last, mode, [&](PostScriptDevice& d, int) {
                d.writeText(body.c_str());
            }));
            std::string run = out;
            if (mode == PostScriptMode::Form) {
                // A form is a resource: define it, then paint it.
                run = dir.file("form-driver.ps");
                // Running the form file alone would define the resource without executing its
                // paint procedure, and errors in the page text would go unseen. The driver appends
                // the execution and a showpage.
                qvxtest::writeFile(run, qvxtest::readFile(out) +
                                            "/Foo /Form findresource execform showpage\n");
            }
            const std::string text = qvxtest::readFile(out);
            // An empty string means that Ghostscript reported nothing; otherwise its messages
            // appear in the failure along with the level and mode.
            EXPECT_EQ(pstest::ghostscriptErrors(run), "")
                << "level " << static_cast<int>(level) << " mode " << static_cast<int>(mode);
            // Comparing two truth values checks both directions at once: the text must be there at
            // level 3 and must be missing below it. The custom colour line is checked the same way
            // against the separated levels.
            EXPECT_EQ(has(text, "/CIDInit /ProcSet findresource begin"),
                      level == PostScriptLevel::Level3 || level == PostScriptLevel::Level3Sep);
            EXPECT_EQ(has(text, "%%DocumentCustomColors: (atend)"),
                      level == PostScriptLevel::Level1Sep || level == PostScriptLevel::Level2Sep ||
                          level == PostScriptLevel::Level3Sep);
            EXPECT_TRUE(has(text, "%%Title: A title\n"));
            EXPECT_TRUE(has(text, "%%Creator: Cr\n"));
        }
    }
}

TEST(PostScriptDeviceTest, ProcedureSetPerLevel) {
    // Pieces of text that must and must not occur for a level. They are sought in the whole file,
    // so an absent piece may not turn up in the page frame either; pages are written without
    // content to keep it out.
    struct Case {
        PostScriptLevel level;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Most entries are definitions, but some are single lines inside a procedure that the variants
    // share: at level 2 with separation "aload pop k" must stand where the other variant sets the
    // colour with sc.
    const Case cases[] = {
        {PostScriptLevel::Level1,
         {"/pdfStates ", "/pdfOpNames ", "/g {", "/G {", "/pdfIm1 {"},
         {"/cs {", "/pdfIm {", "/funcSH", "/axialSH", "/k {", "/findcmykcustomcolor"}},
        {PostScriptLevel::Level1Sep,
         {"/k {", "/K {", "/pdfIm1Sep {", "/pdfStates "},
         {"/g {", "/pdfIm1 {", "/findcmykcustomcolor", "/ck {"}},
        {PostScriptLevel::Level2,
         {"/cs {", "/sc {", "/op {", "/pdfIm {", "/pdfImM {", "/funcSH {", "/axialSH {", "/radialSH {"},
         {"/pdfMakeFont16L3", "/pdfMask {", "/pdfStates ", "Identity-H"}},
        {PostScriptLevel::Level2Sep,
         {"/findcmykcustomcolor", "/ck {", "/CK {", "/pdfImSep {", "    aload pop k\n"},
         {"/cs {", "    sc\n", "/pdfMakeFont16L3"}},
        {PostScriptLevel::Level3,
         {"/pdfMakeFont16L3 {", "/pdfMask {", "/pdfMaskSrc {", "/CMapName /Identity-H def",
          "/CMapName /Identity-V def"},
         {"/findcmykcustomcolor"}},
        {PostScriptLevel::Level3Sep,
         {"/pdfMakeFont16L3 {", "/pdfMask {", "/ck {", "/CMapName /Identity-V def"},
         {"/cs {"}},
    };
    qvxtest::TempDir dir;
    auto doc = pstest::openDocument(pstest::writeDocument(dir, "doc.pdf", {{}}));
    for (const Case& c : cases) {
        pstest::ConfigScope config;
        config->setPSLevel(c.level);
        const std::string out = dir.file("out.ps");
        ASSERT_TRUE(writeFile(out, doc.get(), 1, 1, PostScriptMode::Document, nullptr));
        const std::string text = qvxtest::readFile(out);
        const size_t begin = text.find("%%BeginResource: procset kest 1.00 0\n%%Copyright:                \n"
                                       "/kest 75 dict def kest begin\n");
        ASSERT_NE(begin, std::string::npos);
        EXPECT_TRUE(has(text, "} def\nend\n%%EndResource\n"));
        for (const char* p : c.present) EXPECT_TRUE(has(text, p)) << static_cast<int>(c.level) << " " << p;
        for (const char* a : c.absent) EXPECT_FALSE(has(text, a)) << static_cast<int>(c.level) << " " << a;
        EXPECT_FALSE(has(text, "\n~"));  // markers are never written
    }
}

TEST(PostScriptDeviceTest, HeaderPerModeAndPaper) {
    qvxtest::TempDir dir;
    auto doc = pstest::openDocument(pstest::writeDocument(
        dir, "doc.pdf",
        {{"0 0 612 792"}, {"0 0 595.3 841.9"}, {"0 0 612 792"},
         {"0 0 400 400", "10.5 20 300 400", 0, ""}, {"0 0 400 400", "10.5 20 300 400", 90, ""},
         {"0 0 400 400", "10 20 300 400", 0, ""}}));
    // Returns what precedes the first resource, that is the comments, defaults and start of the
    // prolog. The failure check inside is an EXPECT because the fatal ASSERT form cannot be used
    // in a function that returns a value.
    auto header = [&](PostScriptMode mode, int first, int last) {
        const std::string out = dir.file("h.ps");
        EXPECT_TRUE(writeFile(out, doc.get(), first, last, mode, nullptr));
        const std::string text = qvxtest::readFile(out);
        return text.substr(0, text.find("%%BeginResource"));
    };
    {
        // With "match" each page brings its own paper, rounded up: 595.3 by 841.9 becomes 596x842.
        // Page 3 repeats the size of page 1 and adds no second entry. The bounding box takes the
        // largest width and height separately, 612 from one page and 842 from the other.
        pstest::ConfigScope config;
        ASSERT_TRUE(config->setPSPaperSize("match"));
        const std::string h = header(PostScriptMode::Document, 1, 3);
        EXPECT_TRUE(has(h, "%%DocumentMedia: 612x792 612 792 0 () ()\n%%+ 596x842 596 842 0 () ()\n"
                           "%%BoundingBox: 0 0 612 842\n%%Pages: 3\n%%EndComments\n%%BeginProlog"))
            << h;
        EXPECT_FALSE(has(h, "%%BeginDefaults"));
        EXPECT_FALSE(has(h, "%%Title"));
    }
    {
        // With a fixed paper there is one medium, named in the defaults section, and page sizes no
        // longer affect the header: page 1 is 612 wide, yet the box stays 595 by 842.
        pstest::ConfigScope config;
        ASSERT_TRUE(config->setPSPaperSize("A4"));
        const std::string h = header(PostScriptMode::Document, 1, 2);
        EXPECT_TRUE(has(h, "%%DocumentMedia: plain 595 842 0 () ()\n%%BoundingBox: 0 0 595 842\n"
                           "%%Pages: 2\n%%EndComments\n%%BeginDefaults\n%%PageMedia: plain\n"
                           "%%EndDefaults\n"))
            << h;
    }
    pstest::ConfigScope config;
    // The integer box is rounded outward, and the high-resolution line appears only if that
    // changed something, so page 6 has none. On page 5 the rotation swaps the sides of the crop
    // box and moves it to the origin: 400 - 20 = 380 wide and 300 - 10.5 = 289.5 high, rounded up
    // to 290.
    const struct {
        int page;
        const char* box;
    } eps[] = {
        {4, "%%BoundingBox: 10 20 300 400\n%%HiResBoundingBox: 10.5 20 300 400\n%%EndComments\n"},
        {5, "%%BoundingBox: 0 0 380 290\n%%HiResBoundingBox: 0 0 380 289.5\n%%EndComments\n"},
        {6, "%%BoundingBox: 10 20 300 400\n%%EndComments\n"},
    };
    for (const auto& e : eps) {
        const std::string h = header(PostScriptMode::Eps, e.page, e.page);
        EXPECT_EQ(h.find("%!PS-Adobe-3.0 EPSF-3.0\n"), 0u);
        EXPECT_TRUE(has(h, e.box)) << h;
    }
    const std::string out = dir.file("form.ps");
    ASSERT_TRUE(writeFile(out, doc.get(), 1, 1, PostScriptMode::Form, nullptr));
    const std::string form = qvxtest::readFile(out);
    EXPECT_EQ(form.find("%!PS-Adobe-3.0 Resource-Form\n"), 0u);
    EXPECT_TRUE(has(form, "%%EndComments\n32 dict dup begin\n/BBox [0 0 612 792] def\n"));
    // A form is executed inside another document, so the parts that would set up or end a job must
    // be missing.
    for (const char* absent : {"%%BeginProlog", "%%BeginSetup", "false pdfSetup", "%%EOF"}) {
        EXPECT_FALSE(has(form, absent)) << absent;
    }
    EXPECT_TRUE(has(form, "%%Trailer\n/Foo exch /Form defineresource pop\n"));
}

TEST(PostScriptDeviceTest, EpsBoundingBoxAgreesWithGhostscript) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    // The same crop box at several rotations, with fractional and whole edges, and one page
    // without a crop box of its own.
    const std::vector<PageSpec> pages = {
        {"0 0 400 400", "10.5 20 300 400", 0, ""},  {"0 0 400 400", "10.5 20 300 400", 90, ""},
        {"0 0 400 400", "10 20 300 400", 180, ""}, {"0 0 400 400", "10 20 300 400", 270, ""},
        {"0 0 612 792", "", 0, ""},
    };
    auto doc = pstest::openDocument(pstest::writeDocument(dir, "doc.pdf", pages));
    pstest::ConfigScope config;
    for (int p = 1; p <= static_cast<int>(pages.size()); ++p) {
        const std::string out = dir.file("page.eps");
        ASSERT_TRUE(writeFile(out, doc.get(), p, p, PostScriptMode::Eps,
                              [&](PostScriptDevice& d, int n) {
                                  // Paint exactly the crop box.
                                  const PdfRect* c = doc->catalog()->page(n)->cropBox();
                                  // The rectangle is in unrotated page coordinates; the page
                                  // set-up written by the device has to turn it. A wrong rotation
                                  // or offset therefore moves the painted area away from the box
                                  // in the header.
                                  d.writeFormatted("{0:.6g} {1:.6g} {2:.6g} {3:.6g} re f\n",
                                                   c->x1, c->y1, c->x2 - c->x1, c->y2 - c->y1);
                              }));
        const std::string text = qvxtest::readFile(out);
        const size_t at = text.find("%%BoundingBox: ");
        ASSERT_NE(at, std::string::npos);
        double ours[4];
        // Skips the 15 characters of "%%BoundingBox: ". The search cannot stop at the
        // high-resolution line, whose keyword has other letters after the percent signs.
        ASSERT_EQ(std::sscanf(text.c_str() + at + 15, "%lf %lf %lf %lf", &ours[0], &ours[1],
                              &ours[2], &ours[3]),
                  4);
        const std::vector<double> gs = pstest::ghostscriptBoundingBox(dir, out);
        ASSERT_EQ(gs.size(), 4u) << "page " << p;
        // The header rounds outward, as from 10.5 to 10, so each side may differ from the painted
        // area by up to one point.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(gs[i], ours[i], 1.0) << "page " << p << " " << i;
    }
}

TEST(PostScriptDeviceTest, PagePlacementOnThePaper) {
    qvxtest::TempDir dir;
    auto doc = pstest::openDocument(pstest::writeDocument(
        dir, "doc.pdf",
        {PageSpec("0 0 792 612"), PageSpec("0 0 612 792"), PageSpec("0 0 612 792", "", 90),
         PageSpec("0.5 0.5 600.2 800.7"), PageSpec("0 0 306 396")}));
    // Each case gives a page, a paper and the set-up text expected. A 792 by 612 page on letter is
    // turned by 90 degrees and moved back by its height, 612. A 306 by 396 page is either scaled
    // by 612 / 306 = 2 or centred by (612 - 306) / 2 = 153 and (792 - 396) / 2 = 198. In "%%Page:
    // 3 1" the label is the page's number in the document and the 1 its place in the output.
    const struct {
        const char* what;
        int page;
        const char* paper;
        bool expand;
        const char* setup;
    } cases[] = {
        {"landscape page turned onto portrait paper", 1, "letter", false,
         "%%BeginPageSetup\n%%PageOrientation: Landscape\npdfStartPage\n90 rotate\n"
         "0 -612 translate\n0 0 792 612 re W\n%%EndPageSetup\n"},
        {"page the size of the paper", 2, "letter", false,
         "%%BeginPageSetup\n%%PageOrientation: Portrait\npdfStartPage\n0 0 612 792 re W\n"
         "%%EndPageSetup\n"},
        {"paper per page follows the rotated page", 3, "match", false,
         "%%Page: 3 1\n%%PageMedia: 792x612\n%%PageBoundingBox: 0 0 792 612\n%%BeginPageSetup\n"
         "%%PageOrientation: Portrait\n792 612 pdfSetupPaper\npdfStartPage\n270 rotate\n"},
        {"fractional box clipped outward", 4, "letter", false, "0 0 601 801 re W\n"},
        {"small page expanded and centred", 5, "letter", true,
         "pdfStartPage\n2.0000 2.0000 scale\n0 0 306 396 re W\n"},
        {"small page centred", 5, "letter", false,
         "pdfStartPage\n153 198 translate\n0 0 306 396 re W\n"},
    };
    for (const auto& c : cases) {
        pstest::ConfigScope config;
        ASSERT_TRUE(config->setPSPaperSize(c.paper));
        // Set only where asked; the last case relies on the default, which centres a small page
        // without scaling it.
        if (c.expand) config->setPSExpandSmaller(1);
        const std::string out = dir.file("place.ps");
        ASSERT_TRUE(writeFile(out, doc.get(), c.page, c.page, PostScriptMode::Document, nullptr));
        const std::string text = qvxtest::readFile(out);
        EXPECT_TRUE(has(text, c.setup)) << c.what << "\n" << text.substr(text.find("%%Page:"));
    }
}

TEST(PostScriptDeviceTest, SeparableTrailerListsColoursOnSingleLines) {
    qvxtest::TempDir dir;
    auto doc = pstest::openDocument(pstest::writeDocument(dir, "doc.pdf", {{}}));
    pstest::ConfigScope config;
    config->setPSLevel(PostScriptLevel::Level2Sep);
    const std::string out = dir.file("sep.ps");
    // Long enough to tempt a writer into folding the list, where the test expects both names on
    // one line.
    const std::string longName(150, 'S');
    ASSERT_TRUE(writeFile(out, doc.get(), 1, 1, PostScriptMode::Document,
                          [&](PostScriptDevice& d, int) {
                              // Of the process colours, those with a value above zero are listed:
                              // 0.5 cyan and 1 black give "Cyan Black".
                              d.addProcessColors(0.5, 0, 0, 1);
                              ByteString a(longName.c_str());
                              ByteString b("Gold (metallic)");
                              d.addCustomInk(&a, 0, 0.1, 0.2, 0.3);
                              d.addCustomInk(&b, 0, 0.2, 1, 0);
                              // The same name with other values must leave the first entry as it
                              // was, so the trailer shows 0 0.1 0.2 0.3 and not 1 1 1 1. The names
                              // are local to this function and are gone by the time finish writes
                              // the trailer.
                              d.addCustomInk(&a, 1, 1, 1, 1);  // recorded once
                          }));
    const std::string text = qvxtest::readFile(out);
    const std::string trailer = text.substr(text.find("%%Trailer\n"));
    EXPECT_TRUE(has(trailer, "%%DocumentProcessColors: Cyan Black\n")) << trailer;
    // Parentheses in a name are escaped, as they would otherwise read as PostScript string
    // delimiters. Gold comes first although it was added second, in this list and in the CMYK one.
    EXPECT_TRUE(has(trailer, "%%DocumentCustomColors: (Gold \\(metallic\\)) (" + longName + ")\n"))
        << trailer;
    EXPECT_TRUE(has(trailer, "%%CMYKCustomColor:\n%%+ 0 0.2 1 0 (Gold \\(metallic\\))\n"
                             "%%+ 0 0.1 0.2 0.3 (" + longName + ")\n%%EOF\n"))
        << trailer;
}

TEST(PostScriptDeviceTest, ResourceWalkEndsOnSelfReferences) {
    qvxtest::TempDir dir;
    // XObject 100 lists itself; pattern 101 names 100, which names it back.
    const std::string pdf = pstest::writeDocument(
        dir, "loop.pdf",
        {{"0 0 612 792", "", 0, "/Resources << /XObject << /X 100 0 R >> /Pattern << /P 101 0 R >> >>"}},
        "",
        {"stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X 100 0 R "
         "/Y 101 0 R >> >>|",
         "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
         "/Resources << /XObject << /X 100 0 R >> /Pattern << /P 101 0 R >> >>|"});
    auto doc = pstest::openDocument(pdf);
    ASSERT_TRUE(doc->isOk());
    pstest::ConfigScope config;
    // Coming back at all is the main check: a walk that did not remember visited objects would go
    // round between 100 and 101 without end.
    EXPECT_TRUE(writeFile(dir.file("loop.ps"), doc.get(), 1, 1, PostScriptMode::Document, nullptr));
}

// A form whose "Fields" lists one field many times: the set-up reads the
// field (for its resources) once, so that its work, counted in allocations,
// does not grow with the repeats.
TEST(PostScriptDeviceTest, RepeatedFormFieldsAreReadOnce) {
    pstest::ConfigScope config;
    qvxtest::TempDir dir;
    auto allocationsWith = [&](int repeats) {
        std::string fields;
        // Each entry refers to the same object 10, whose resources name a font, so a set-up that
        // read every entry would repeat the font work too.
        for (int i = 0; i < repeats; ++i) fields += "10 0 R ";
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        b.object(10, "<< /FT /Tx /T (name) /DR << /Font << /F 11 0 R >> >> >>");
        b.object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        const std::string path = dir.file("fields" + std::to_string(repeats) + ".pdf");
        qvxtest::writeFile(path, b.data());
        auto doc = pstest::openDocument(path);
        EXPECT_TRUE(doc->isOk());
        const std::string out = dir.file("fields.ps");
        // Counting starts after the document is open, so building and opening the larger file stay
        // out of it. No page is drawn: the device's set-up and trailer are the whole of the work
        // measured.
        return qvxtest::countAllocations([&] {
            PostScriptDevice device(out.c_str(), doc.get(), 1, 1, PostScriptMode::Document);
            EXPECT_TRUE(device.finish());
        });
    };
    const long few = allocationsWith(10), many = allocationsWith(5000);
    // The margin leaves room for small differences such as a growing array. Even one extra
    // allocation per repeat would add 4990 and fail.
    EXPECT_LT(many - few, 100) << few << " allocations with 10 repeats, " << many << " with 5000";
}

TEST(PostScriptDeviceTest, OutputDestinations) {
    qvxtest::TempDir dir;
    auto doc = pstest::openDocument(pstest::writeDocument(dir, "doc.pdf", {{}}));
    pstest::ConfigScope config;
    {
        // A name starting with "|" must not be run as a command. The device stays closed, and
        // finish on it has to report failure rather than succeed with nothing written.
        PostScriptDevice pipe("|lpr", doc.get(), 1, 1, PostScriptMode::Document);
        EXPECT_FALSE(pipe.isOpen());
        EXPECT_FALSE(pipe.finish());
    }
    {
        // The parent folders do not exist, so the file cannot be created.
        PostScriptDevice missing(dir.file("no/such/folder.ps").c_str(), doc.get(), 1, 1,
                                 PostScriptMode::Document);
        EXPECT_FALSE(missing.isOpen());
    }
    // A full disk: the device reports the failure at the end.
    EXPECT_FALSE(writeFile("/dev/full", doc.get(), 1, 1, PostScriptMode::Document, nullptr));
    // A range outside the document: the 0 0 1 1 header, no pages, a trailer.
    const std::string out = dir.file("none.ps");
    // The document has one page, so the page loop in writeFile does not run; the call must still
    // succeed, and the file must be complete though it shows no page.
    EXPECT_TRUE(writeFile(out, doc.get(), 5, 6, PostScriptMode::Eps, nullptr));
    const std::string text = qvxtest::readFile(out);
    EXPECT_TRUE(has(text, "%%BoundingBox: 0 0 1 1\n"));
    EXPECT_TRUE(has(text, "%%Trailer\nend\n"));
    EXPECT_FALSE(has(text, "showpage"));
}

}  // namespace
