// The PostScript page output: the transparency pre-scan, the state
// operations, paths, clips and text as written for small documents drawn
// through page display, each file also run through Ghostscript; placement
// checked against Ghostscript's bounding box; separations on their own
// plates (tiffsep).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "content/color/ColorSpace.h"
#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/Catalog.h"
#include "foundation/Memory.h"
#include "document/Page.h"
#include "postscript/PageScanDevice.h"
#include "postscript/PostScriptDevice.h"

namespace {

using pstest::PageSpec;

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

using pstest::pageBody;

// A one-page document of the content, with resources and objects from 101.
std::string contentDocument(const qvxtest::TempDir& dir, const std::string& content,
                            const std::string& resources = "",
                            const std::vector<std::string>& objects = {},
                            const std::string& mediaBox = "0 0 200 200") {
    // The page content goes in first, so it becomes object 100, the number that /Contents names
    // below, and the caller's objects follow from 101 in the order given. The text before the bar
    // is the stream's dictionary, empty here; the text after it is the data.
    std::vector<std::string> extra = {"stream:|" + content};
    extra.insert(extra.end(), objects.begin(), objects.end());
    return pstest::writeDocument(
        dir, "doc.pdf",
        {PageSpec(mediaBox, "", 0, "/Contents 100 0 R /Resources << " + resources + " >>")}, "",
        extra);
}

// Converts every page of the document with the configuration in scope.
std::string convert(const qvxtest::TempDir& dir, const std::string& pdf,
                    PostScriptMode mode = PostScriptMode::Document) {
    auto doc = pstest::openDocument(pdf);
    EXPECT_TRUE(doc->isOk());
    // The mode changes the file name as well as the device, so an EPS and a full document written
    // to the same directory do not overwrite each other. A second conversion in the same mode does
    // replace the first, which is why callers get the text back and not the path.
    const std::string out = dir.file(mode == PostScriptMode::Eps ? "out.eps" : "out.ps");
    {
        // The inner block ends the device's life before the file is read back and while the
        // document it was given still exists. finish() is called by hand because its result is
        // part of the check.
        PostScriptDevice device(out.c_str(), doc.get(), 1, doc->pageCount(), mode);
        EXPECT_TRUE(device.isOpen());
        doc->drawPages(&device, 1, doc->pageCount(), {.useMediaBox = true, .crop = false});
        EXPECT_TRUE(device.finish());
    }
    return qvxtest::readFile(out);
}

std::string convertAt(const qvxtest::TempDir& dir, const std::string& pdf, PostScriptLevel level) {
    pstest::ConfigScope config;
    // The level has to be set before convert() runs, since that is where the device is built. The
    // scope lives until convert() has returned its text, so the setting holds for the whole
    // conversion.
    config->setPSLevel(level);
    return convert(dir, pdf);
}

// Ghostscript's complaint about the file, "" when it runs clean.
std::string runsClean(const qvxtest::TempDir& dir, const std::string& ps) {
    // The file name is fixed, so each call replaces the file of the call before; the check is
    // complete before this function returns.
    const std::string path = dir.file("run.ps");
    qvxtest::writeFile(path, ps);
    return pstest::ghostscriptErrors(path);
}

// ---- Pre-scan ----

TEST(PageScanDeviceTest, FindsTransparencyAndPatternMasks) {
    // No opacity or blend mode appears in this form, so a positive answer for "/G Do" can come
    // only from its /Group entry.
    const char* kGroup =
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >>|"
        "0 0 5 5 re f";
    // The opposite of the group: no /Group entry, but half opacity set inside the form through its
    // own resources. The page's own operators show nothing transparent, so the scan has to run the
    // form's content to find it.
    const char* kPlainForm =
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /ExtGState << "
        "/H << /ca 0.5 >> >> >>|/H gs 0 0 5 5 re f";
    const char* kPattern =
        "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
        "/Resources << /ExtGState << /H << /ca 0.5 >> >> >>|/H gs 0 0 2 2 re f";
    // /ca is the opacity for fills and /CA the one for strokes, and the cases below depend on
    // keeping them apart. 0.9999 is there to show that a value just below 1 still counts as
    // transparent and is not rounded to opaque.
    const std::string gs =
        "/ExtGState << /Half << /ca 0.5 >> /HalfStroke << /CA 0.5 >> /Almost << /ca 0.9999 >> "
        "/Mul << /BM /Multiply >> >> /Font << /F 104 0 R >>";
    // A cell with no opacity of its own. When a case that uses it expects transparency, the cause
    // must be the state in force at the fill, not the cell's content.
    const char* kOpaqueCell =
        "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
        "/Resources << >>|0 0 2 2 re f";
    // Objects 101 to 105.
    const std::vector<std::string> objects = {
        kGroup, kPlainForm, kPattern, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", kOpaqueCell};
    // The numbers follow the order of the list above: the group is 101, the plain form 102, the
    // half-opaque cell 103, the font 104 and the opaque cell 105. Inserting an object anywhere but
    // at the end shifts these references.
    const std::string res =
        gs + " /XObject << /G 101 0 R /X 102 0 R >> /Pattern << /P 103 0 R /Q 105 0 R >>";
    // Setting an opacity is not enough; something must be painted with it. "/HalfStroke gs"
    // followed by a fill expects 0, and followed by a stroke or by text in mode 1 expects 1, while
    // text in modes 3 and 7 paints nothing and expects 0. The cell /Q is filled twice because a
    // first scan that found it opaque must not settle the answer for a later fill under /Half or
    // /Mul.
    const struct {
        const char* what;
        const char* content;
        int transparency;
        int patternMask;
    } cases[] = {
        {"opaque painting", "0 0 10 10 re f 0 0 m 5 5 l S BT /F 12 Tf (a) Tj ET", 0, 0},
        {"transparent fill", "/Half gs 0 0 10 10 re f", 1, 0},
        {"stroke opacity used for fills only", "/HalfStroke gs 0 0 10 10 re f", 0, 0},
        {"stroke opacity and a stroke", "/HalfStroke gs 0 0 m 5 5 l S", 1, 0},
        {"stroke opacity and stroked text", "/HalfStroke gs BT /F 12 Tf 1 Tr (a) Tj ET", 1, 0},
        {"invisible text", "/Half gs BT /F 12 Tf 3 Tr (a) Tj ET", 0, 0},
        {"clip-only text", "/Half gs BT /F 12 Tf 7 Tr (a) Tj ET", 0, 0},
        {"almost opaque", "/Almost gs 0 0 10 10 re f", 1, 0},
        {"blend mode", "/Mul gs 0 0 10 10 re f", 1, 0},
        {"transparency group", "/G Do", 1, 0},
        {"form content is scanned", "/X Do", 1, 0},
        {"coloured pattern cell is scanned", "/Pattern cs /P scn 0 0 10 10 re f", 1, 0},
        {"opaque cell filled again", "/Pattern cs /Q scn 0 0 10 10 re f 0 0 5 5 re f", 0, 0},
        {"opaque cell filled again at an opacity",
         "/Pattern cs /Q scn 0 0 10 10 re f /Half gs 0 0 5 5 re f", 1, 0},
        {"opaque cell filled again in a blend mode",
         "/Pattern cs /Q scn 0 0 10 10 re f /Mul gs 0 0 5 5 re f", 1, 0},
        {"image mask with a pattern", "/Pattern cs /P scn BI /W 8 /H 1 /IM true ID \xff EI", 1, 1},
        {"image mask in a plain colour", "BI /W 8 /H 1 /IM true ID \xff EI", 0, 0},
        {"operators after an inline image run", "BI /W 2 /H 2 /BPC 8 /CS /G ID abcd EI /Half gs "
                                                 "0 0 1 1 re f", 1, 0},
    };
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        auto doc = pstest::openDocument(contentDocument(dir, c.content, res, objects));
        ASSERT_TRUE(doc->isOk());
        pstest::ConfigScope config;
        // A new device for each case, because the flags gather over everything drawn through it
        // and a 1 from one case would carry over to the next.
        PageScanDevice scan;
        doc->catalog()->page(1)->drawSlice(&scan, 72, 72, 0, true, false, -1, -1, -1, -1, true,
                                           nullptr, nullptr);
        EXPECT_EQ(scan.usesTransparency, c.transparency) << c.what;
        EXPECT_EQ(scan.usesPatternStencilMask, c.patternMask) << c.what;
    }
}

// A coloured cell filled again under the same opacities and blend mode is
// not scanned again (its content would be read from the file again at
// every fill, for an answer the first scan gave): a thousand fills of it
// cost the scan less than a cell run each beyond the first, besides each
// fill's own set-up.
TEST(PageScanDeviceTest, ACellFilledAgainIsScannedOnce) {
    const char* kCell =
        "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
        "/Resources << >>|0 0 1 1 re f 1 1 1 1 re f 2 2 1 1 re f";
    // Slot 0 holds the work of the page with a single fill and slot 1 that of the page with a
    // thousand; the index is the result of the comparison fills > 1.
    int64_t work[2] = {0, 0};
    for (const int fills : {1, 1000}) {
        std::string content = "/Pattern cs /P scn\n";
        for (int i = 0; i < fills; ++i) content += "0 0 10 10 re f\n";
        qvxtest::TempDir dir;
        auto doc = pstest::openDocument(contentDocument(dir, content, "/Pattern << /P 101 0 R >>", {kCell}));
        ASSERT_TRUE(doc->isOk());
        pstest::ConfigScope config;
        PageScanDevice scan;
        doc->catalog()->page(1)->drawSlice(&scan, 72, 72, 0, true, false, -1, -1, -1, -1, true,
                                           nullptr, nullptr);
        EXPECT_EQ(scan.usesTransparency, 0);
        work[fills > 1] = scan.lastPageWork;
    }
    // This guards the next check: if the work were not counted at all, both values would be equal
    // and the upper bound would hold without proving anything.
    EXPECT_GT(work[1], work[0]);
    // The two pages differ by 1000 - 1 = 999 fills. Spread over those, the extra work must stay
    // below one pattern paint plus one content run each, a sum that running the cell again at
    // every fill is meant to exceed.
    EXPECT_LT(work[1] - work[0],
              999 * (PageWorkBudget::kPatternPaintWork + PageWorkBudget::kSubContentRunWork));
}

// The device's answers to a plain and a patterned image mask and to an
// uncoloured pattern, called directly.
TEST(PageScanDeviceTest, ImageMaskPaintedWithAPattern) {
    PdfRect box;
    box.x1 = 0;
    box.y1 = 0;
    box.x2 = 10;
    box.y2 = 10;
    GraphicsState state(72, 72, box, 0, true);
    PageScanDevice plain;
    // The null arguments leave the device nothing but the state and the mask's size, 8 by 1, to go
    // by. The state still has its initial fill colour here, which is no pattern.
    plain.drawStencilMask(&state, nullptr, nullptr, 8, 1, false, false);
    EXPECT_EQ(plain.usesPatternStencilMask, 0);
    PdfObject name;
    // The bare name /Pattern, with no underlying space, is enough to make a pattern colour space.
    // The check after the parse matters because the device calls below rely on a fill space being
    // present.
    name.initName(copyCString("Pattern"));
    state.setFillColorSpace(ColorSpace::parse(&name));
    ASSERT_TRUE(state.fillColorSpace);
    PageScanDevice patterned;
    patterned.drawStencilMask(&state, nullptr, nullptr, 8, 1, false, false);
    EXPECT_EQ(patterned.usesPatternStencilMask, 1);
    // The same state is still fully opaque, so a patterned mask must raise its own flag without
    // raising the transparency flag as well. The opacity is lowered only after this check.
    EXPECT_EQ(patterned.usesTransparency, 0);
    // An uncoloured pattern only tests the opacity of the state using it.
    state.fillOpacity = 0.5;
    PageScanDevice uncoloured;
    // The 2 is the paint type of an uncoloured pattern. Every pointer except the state is null, so
    // there is no cell content to run and the answer has to come from the 0.5 set just before.
    uncoloured.fillTilingPattern(&state, nullptr, nullptr, 2, nullptr, nullptr, nullptr, 0, 0, 0,
                                 0, 1, 1);
    EXPECT_EQ(uncoloured.usesTransparency, 1);
}

// ---- State, paths and text ----

TEST(PostScriptPageOutputTest, StateOperationsAndPaths) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    // Rectangles show best why painting matters. A path that comes back to 10 20 without h has two
    // line ends there when stroked, so "re", which closes the path, would draw that corner
    // differently. A fill closes the path by itself, so the same points may become "10 20 100 50
    // re", from 110 - 10 and 70 - 20. A curve with its control points on a corner, or a last point
    // at 11 instead of 10, must stay as drawn.
    const struct {
        const char* what;
        const char* content;
        PostScriptLevel level;
        // Each entry is looked for on its own, in no set order. Where the order of operators
        // matters, they share one string, as in the q, cm, Q case.
        std::vector<std::string> expected;
        // The leading space and the line end in entries such as " re" tie the match to an operator
        // at the end of a line, so that letters inside some longer word do not count.
        std::vector<std::string> absent;
    } cases[] = {
        {"dash entries, a negative one as 0", "[3 -1 2] 4 d", PostScriptLevel::Level2,
         {"[3 0 2] 4 d\n"}, {}},
        {"empty dash", "[] 2 d", PostScriptLevel::Level2, {"[] 2 d\n"}, {}},
        {"line state", "2 w 1 j 2 J 4.5 M 50 i", PostScriptLevel::Level2,
         {"2 w\n", "1 j\n", "2 J\n", "4.5 M\n", "50 i\n"}, {}},
        {"matrix and save", "q 1 0 0 2 3 4 cm Q", PostScriptLevel::Level2,
         {"q\n[1 0 0 2 3 4] cm\nQ\n"}, {}},
        {"grey at level 1", "0.25 g 0.5 0.5 0.5 RG", PostScriptLevel::Level1,
         {"0.25 g\n", "0.5 G\n"}, {" cs\n", "sc\n"}},
        {"components at level 2", "0.1 0.2 0.3 rg", PostScriptLevel::Level2,
         {"/DeviceRGB {} cs\n", "[0.1 0.2 0.3] sc\n"}, {}},
        {"CMYK at level 1 separable", "0 0 0 1 k", PostScriptLevel::Level1Sep,
         {"0 0 0 1 k\n"}, {}},
        {"overprint from level 2", "/OP gs", PostScriptLevel::Level2, {"true op\n", "true OP\n"},
         {}},
        {"no overprint at level 1", "/OP gs", PostScriptLevel::Level1, {}, {" op\n"}},
        {"pattern space writes nothing", "/Pattern cs", PostScriptLevel::Level2, {},
         {"/Pattern", "] sc\n"}},
        {"closed rectangle", "10 20 100 50 re S", PostScriptLevel::Level2,
         {"10 20 100 50 re\nS\n"}, {}},
        {"rectangle traced the other way",
         "10 20 m 110 20 l 110 70 l 10 70 l h S", PostScriptLevel::Level2,
         {"10 20 100 50 re\nS\n"}, {}},
        {"open corners stroked stay lines", "10 20 m 10 70 l 110 70 l 110 20 l 10 20 l S",
         PostScriptLevel::Level2,
         {"10 20 m\n10 70 l\n110 70 l\n110 20 l\n10 20 l\nS\n"}, {" re\n"}},
        {"open corners filled are a rectangle", "10 20 m 10 70 l 110 70 l 110 20 l 10 20 l f",
         PostScriptLevel::Level2, {"10 20 100 50 re\nf\n"}, {}},
        {"curve through the corners is no rectangle",
         "10 20 m 10 70 l 110 70 l 110 20 110 20 10 20 c h f", PostScriptLevel::Level2,
         {"110 20 110 20 10 20 c\n"}, {" re\n"}},
        {"fifth point elsewhere", "10 20 m 10 70 l 110 70 l 110 20 l 11 20 l f*",
         PostScriptLevel::Level2, {"10 20 m\n", "11 20 l\nf*\n"}, {" re\n"}},
        {"clips", "0 0 50 50 re W n 0 0 m 10 10 l W* n", PostScriptLevel::Level2,
         {"0 0 50 50 re\nW\n", "0 0 m\n10 10 l\nW*\n"}, {}},
        {"one transfer function", "/TR1 gs", PostScriptLevel::Level2,
         {"0 index 1 exp -1 mul 1 add\n", "settransfer\n"}, {"setcolortransfer"}},
        {"four transfer functions", "/TR4 gs", PostScriptLevel::Level2,
         {"0 index 1 exp -1 mul 1 add\n", "0 index 2 exp 1 mul 0 add\n", "setcolortransfer\n"},
         {}},
        {"four transfer functions at level 1: the last", "/TR4 gs", PostScriptLevel::Level1,
         {"0 index 2 exp 1 mul 0 add\n2 1 roll pop }\nsettransfer\n"},
         {"setcolortransfer", "0 index 1 exp -1 mul"}},
    };
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        // Object 101 is 1 + x * (0 - 1), an inversion that turns 0.25 into 0.75, and is written as
        // "1 exp -1 mul 1 add". Object 102 is the square of x, turning 0.5 into 0.25, and is
        // written as "2 exp 1 mul 0 add". They differ so that the output shows which of the four
        // functions in /TR4 was used: level 1 must write the square and leave out the inversion.
        const std::string ps = convertAt(
            dir,
            contentDocument(dir, c.content,
                            "/ExtGState << /OP << /OP true >> /TR1 << /TR 101 0 R >> /TR4 << /TR "
                            "[101 0 R 101 0 R 101 0 R 102 0 R] >> >>",
                            {"<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>",
                             "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>"}),
            c.level);
        // The operator checks look at the page body alone, so that text in the rest of the file
        // can neither satisfy an expected string nor break an absent one. Ghostscript gets the
        // whole file further down, because short operators such as re and sc are not PostScript's
        // own and need their definitions.
        const std::string body = pageBody(ps);
        for (const std::string& e : c.expected) EXPECT_TRUE(has(body, e)) << c.what << "\n" << body;
        for (const std::string& a : c.absent) EXPECT_FALSE(has(body, a)) << c.what << "\n" << body;
        EXPECT_EQ(runsClean(dir, ps), "") << c.what;
    }
}

TEST(PostScriptPageOutputTest, TextOperations) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string font = "/Font << /F 101 0 R >>";
    // Widths of codes 32 to 98: space 250, "a" 500, "b" 600.
    std::string widths = "250";
    // The array must have one entry for each code from 32 to 98, which is 67: the space, 64 zeros
    // for 33 to 96, then "a" at 97 and "b" at 98. One zero more or less would shift the widths of
    // both letters.
    for (int code = 33; code < 97; ++code) widths += " 0";
    widths += " 500 600";
    const std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 98 "
        "/Widths [" + widths + "] >>"};
    // The first case in numbers, at size 10 with character spacing 1 and word spacing 2: "a" moves
    // 0.5 * 10 + 1 = 6, the space 0.25 * 10 + 1 + 2 = 5.5 and "b" 0.6 * 10 + 1 = 7, each followed
    // by a vertical 0. Zero sizes, scalings and matrix diagonals are expected as tiny values above
    // zero, which keeps the text matrix invertible.
    const struct {
        const char* what;
        const char* content;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {"displacements with spacing", "BT /F 10 Tf 1 Tc 2 Tw (a b) Tj ET",
         {"/F101_0 10 Tf\n", "(a b)\n[6\n0\n5.5\n0\n7\n0] Tj\n"}, {}},
        {"zero font size and scaling", "BT /F 0 Tf 0 Tz (a) Tj ET", {"/F101_0 0.0001 Tf\n", "0.01 Tz\n"},
         {}},
        {"singular text matrix", "BT 0 0 0 0 5 6 Tm ET", {"[0.00001 0 0 0.00001 5 6] Tm\n"}, {}},
        {"invisible text", "BT /F 10 Tf 3 Tr (a) Tj ET", {"3 Tr\n"}, {"] Tj\n", "Tclip"}},
        {"clip text ends with the text object", "BT /F 10 Tf 7 Tr (a) Tj ET BT ET",
         {"] Tj\nTclip\n"}, {"Tclip\nTclip"}},
        {"TJ shifts", "BT /F 10 Tf [(a) -250 (b)] TJ ET", {"-250 TJm\n"}, {}},
        {"stray glyph metrics on a page are ignored", "0 0 0 0 10 10 d1 0 0 5 5 re f",
         {"0 0 5 5 re\nf\n"}, {"setcachedevice", "setcharwidth"}},
        // Painting drops PostScript's current point: the text position is
        // saved before the path and moved back to after it, so that the
        // next string has somewhere to start.
        {"a path inside a text object", "BT /F 10 Tf (a) Tj 0 0 m 10 0 l S 0 0 5 5 re f (b) Tj ET",
         {"currentpoint\n", "0 0 m\n10 0 l\nS\nm\ncurrentpoint\n", "0 0 5 5 re\nf\nm\n(b)\n"}, {}},
    };
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        const std::string ps =
            convertAt(dir, contentDocument(dir, c.content, font, objects), PostScriptLevel::Level2);
        const std::string body = pageBody(ps);
        for (const std::string& e : c.expected) EXPECT_TRUE(has(body, e)) << c.what << "\n" << body;
        for (const std::string& a : c.absent) EXPECT_FALSE(has(body, a)) << c.what << "\n" << body;
        // This looks in the whole output and not in the body, because the font is set up outside
        // the page. The name F101_0 matches the font's reference, 101 0 R, and the bracket opens
        // its list of glyph names.
        EXPECT_TRUE(has(ps, "/F101_0 /Helvetica 1 1\n[ /")) << c.what;
        EXPECT_EQ(runsClean(dir, ps), "") << c.what;
    }
}

// A separation name is written through the string writer: a ")" in it must
// not end the string (the rest would run as PostScript).
TEST(PostScriptPageOutputTest, SeparationNamesAreQuotedAndInksRecordedOnce) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    // In a PDF name #29, #20 and #28 stand for ")", a space and "(", so the ink is called "Gold)
    // showpage (". It is used once for a fill at tint 0.5 and once for a stroke at tint 1.
    const std::string pdf = contentDocument(
        dir, "/S cs 0.5 scn 0 0 10 10 re f /S CS 1 SCN 0 0 10 10 re S",
        "/ColorSpace << /S [/Separation /Gold#29#20showpage#20#28 /DeviceCMYK 101 0 R] >>",
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>"});
    for (PostScriptLevel level : {PostScriptLevel::Level2Sep, PostScriptLevel::Level3Sep}) {
        const std::string ps = convertAt(dir, pdf, level);
        // The tint comes first, then the colour of the ink at full strength, 0 0.2 1 0, as the
        // tint function gives it for 1. The colour is not scaled by the tint: at 0.5 it is still
        // 0.2 and 1, not 0.1 and 0.5.
        EXPECT_TRUE(has(pageBody(ps), "0.5 0 0.2 1 0 (Gold\\) showpage \\() ck\n")) << pageBody(ps);
        EXPECT_TRUE(has(pageBody(ps), "1 0 0.2 1 0 (Gold\\) showpage \\() CK\n"));
        EXPECT_TRUE(has(ps, "%%DocumentCustomColors: (Gold\\) showpage \\()\n"));
        // The end-of-file line right after the entry shows that the ink is listed once, although
        // both the fill and the stroke used it.
        EXPECT_TRUE(has(ps, "%%CMYKCustomColor:\n%%+ 0 0.2 1 0 (Gold\\) showpage \\()\n%%EOF"));
        EXPECT_EQ(runsClean(dir, ps), "");
    }
    // Composite level 2 names the space in a colour-space array instead.
    const std::string ps = convertAt(dir, pdf, PostScriptLevel::Level2);
    EXPECT_TRUE(has(pageBody(ps), "[/Separation (Gold\\) showpage \\() /DeviceCMYK\n"));
    EXPECT_EQ(runsClean(dir, ps), "");
}

// A page without area cannot be scaled to the paper: it keeps scale 1. (A
// box of no width in the file is no box; a crop box that lies beside the
// media box is left without width once it is clipped to it.)
TEST(PostScriptPageOutputTest, PageWithoutAreaKeepsScaleOne) {
    qvxtest::TempDir dir;
    const std::string pdf =
        pstest::writeDocument(dir, "doc.pdf",
                              {PageSpec("0 0 100 300", "200 0 300 300", 0,
                                        "/Contents 100 0 R /Resources << >>")},
                              "", {"stream:|0 0 10 10 re f"});
    pstest::ConfigScope config;
    // Expansion has to be on, or no scale would be worked out and the test would prove nothing.
    // With it on, dividing the paper's width by a page width of 0 is what could put "inf" or "nan"
    // into the output.
    config->setPSExpandSmaller(1);
    auto doc = pstest::openDocument(pdf);
    const std::string out = dir.file("out.ps");
    {
        PostScriptDevice device(out.c_str(), doc.get(), 1, 1, PostScriptMode::Document);
        ASSERT_TRUE(device.isOpen());
        // Unlike convert(), this leaves useMediaBox at its default, so that the crop box decides
        // the page's size. The crop box runs from 200 to 300 and the media box ends at 100, so
        // clipping moves both sides to 100: width 0, height 300, as in the "100 0 0 300 re W"
        // expected below.
        doc->drawPages(&device, 1, 1, {.crop = false});
        EXPECT_TRUE(device.finish());
    }
    const std::string ps = qvxtest::readFile(out);
    const size_t from = ps.find("%%BeginPageSetup");
    const std::string setup = ps.substr(from, ps.find("%%EndPageSetup") - from);
    EXPECT_TRUE(has(setup, "100 0 0 300 re W\n")) << setup;
    EXPECT_FALSE(has(setup, " scale\n")) << setup;
    EXPECT_FALSE(has(setup, "inf")) << setup;
    EXPECT_FALSE(has(setup, "nan")) << setup;
}

// ---- Placement checked by Ghostscript's bounding box ----

TEST(PostScriptPageOutputTest, PlacementAgreesWithGhostscriptBoundingBox) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    // Letter paper is 612 by 792. The centred small page starts at (612 - 306) / 2 = 153 and (792
    // - 396) / 2 = 198; the large one is scaled by 612 / 1224 = 0.5. The page rotated by 90 is 396
    // wide and 306 high, so it covers 108 to 504 and 243 to 549. Its operators send a point (x, y)
    // to (y + 108, 549 - x), which puts the page's origin at the upper left, (108, 549).
    const struct {
        const char* what;
        const char* mediaBox;
        int rotate;
        bool shrink, expand, center;
        // Any text the output must hold, which can be a structuring comment or the operator line
        // that places the page.
        const char* comment;
        // Left, bottom, right and top in points from the lower left corner of the paper. Parts of
        // the page beyond the paper do not count, so the large page that is not shrunk still gives
        // 612 by 792.
        double box[4];  // expected painted area on letter paper
    } cases[] = {
        {"landscape page turned", "0 0 792 612", 0, true, false, true,
         "%%PageOrientation: Landscape", {0, 0, 612, 792}},
        {"portrait page as it is", "0 0 612 792", 0, true, false, true,
         "%%PageOrientation: Portrait", {0, 0, 612, 792}},
        {"large page shrunk and centred", "0 0 1224 1584", 0, true, false, true,
         "0.5000 0.5000 scale", {0, 0, 612, 792}},
        {"large page not shrunk", "0 0 1224 1584", 0, false, false, false,
         "%%PageOrientation: Portrait", {0, 0, 612, 792}},
        {"small page centred", "0 0 306 396", 0, true, false, true, "153 198 translate",
         {153, 198, 459, 594}},
        {"small page expanded", "0 0 306 396", 0, true, true, true, "2.0000 2.0000 scale",
         {0, 0, 612, 792}},
        {"small page at the corner", "0 0 306 396", 0, true, false, false,
         "%%PageOrientation: Portrait", {0, 0, 306, 396}},
        {"offset page box", "100 100 406 496", 0, true, false, false, "-100 -100 translate",
         {0, 0, 306, 396}},
        {"rotated page", "0 0 306 396", 90, true, false, true, "270 rotate\n-549 108 translate",
         {108, 243, 504, 549}},
    };
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        // The page is filled edge to edge (a little beyond, the clip cuts).
        const std::string pdf = pstest::writeDocument(
            dir, "doc.pdf",
            {PageSpec(c.mediaBox, "", c.rotate, "/Contents 100 0 R")}, "",
            {"stream:|-2000 -2000 6000 6000 re f"});
        pstest::ConfigScope config;
        // Every expected box is worked out for this paper size, so the case stops here if the name
        // is not accepted.
        ASSERT_TRUE(config->setPSPaperSize("letter"));
        config->setPSShrinkLarger(c.shrink);
        config->setPSExpandSmaller(c.expand);
        config->setPSCenter(c.center);
        const std::string ps = convert(dir, pdf);
        EXPECT_TRUE(has(ps, c.comment)) << c.what;
        const std::string path = dir.file("bbox.ps");
        qvxtest::writeFile(path, ps);
        const std::vector<double> box = pstest::ghostscriptBoundingBox(dir, path);
        // The size is checked with a stop before the loop reads four elements. The tolerance of
        // one point leaves room for rounding at the edges, and is far smaller than the difference
        // between a centred, a scaled and an unplaced page.
        ASSERT_EQ(box.size(), 4u) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.box[i], 1.0) << c.what << " " << i;
    }
}

// ---- Separations on their own plates ----

TEST(PostScriptPageOutputTest, CustomInksGetTheirOwnPlates) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    const std::string pdf = contentDocument(
        dir, "/S cs 1 scn 10 10 50 50 re f /T cs 1 scn 100 100 50 50 re f 0 0 0 1 k 0 150 20 20 re f",
        "/ColorSpace << /S [/Separation /Gold /DeviceCMYK 101 0 R] /T [/Separation /Teal "
        "/DeviceCMYK 102 0 R] >>",
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0.4 0] /N 1 >>"});
    for (PostScriptLevel level : {PostScriptLevel::Level2Sep, PostScriptLevel::Level3Sep}) {
        pstest::ConfigScope config;
        config->setPSLevel(level);
        // With paper of the page's own size and 72 dots per inch, a plate is 200 by 200 pixels and
        // one pixel is one point, so the positions sampled below can be read straight from the
        // page content.
        ASSERT_TRUE(config->setPSPaperSize("match"));  // plate pixels = page points
        const std::string ps = convert(dir, pdf);
        const std::string path = dir.file("sep.ps");
        qvxtest::writeFile(path, ps);
        const std::string tif = dir.file("plates.tif");
        const qvxtest::CommandResult r = qvxtest::runCommand(
            {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffsep", "-r72",
             "-sOutputFile=" + tif, path});
        ASSERT_EQ(r.exitCode, 0);
        // The device writes one file for each ink and puts the ink's name in parentheses before
        // the extension, as in "plates(Gold).tif". Black is a process colour and is checked beside
        // the two custom inks.
        for (const char* plate : {"(Gold)", "(Teal)", "(Black)"}) {
            struct stat st;
            EXPECT_EQ(stat(dir.file(std::string("plates") + plate + ".tif").c_str(), &st), 0)
                << plate;
        }
        // Each ink on its plate only where it was painted (tiffsep plates
        // are 8-bit, 0 for full ink, 255 for none), and not turned into its
        // process-colour equivalent (the cyan plate stays empty).
        const auto inkAt = [&](const char* plate, int x, int y) {
            // The value is compared as printed text, which is why the expected strings end in a
            // line break.
            const qvxtest::CommandResult v = qvxtest::runCommand(
                {"/usr/bin/python3", "-c",
                 "import sys;from PIL import Image;im=Image.open(sys.argv[1]);"
                 "print(im.getpixel((int(sys.argv[2]),int(sys.argv[3]))))",
                 dir.file(std::string("plates") + plate + ".tif"), std::to_string(x),
                 std::to_string(y)});
            return v.output;
        };
        // Device y grows downwards from the top of the 200-point page.
        EXPECT_EQ(inkAt("(Gold)", 35, 165), "0\n");
        // The gold square covers 10 to 60 both ways, so its middle is (35, 35) on the page and row
        // 200 - 35 = 165 on the plate. The teal square covers 100 to 150, with its middle at (125,
        // 125) and row 75.
        EXPECT_EQ(inkAt("(Teal)", 35, 165), "255\n");
        EXPECT_EQ(inkAt("(Teal)", 125, 75), "0\n");
        EXPECT_EQ(inkAt("(Gold)", 125, 75), "255\n");
        // The tint function of Teal gives full cyan, so ink at this spot on the cyan plate would
        // mean that the separation had been converted instead of kept.
        EXPECT_EQ(inkAt("(Cyan)", 125, 75), "255\n");
        EXPECT_EQ(inkAt("(Black)", 10, 40), "0\n");
        // Gold is painted first but stands last, so this check also fixes the order of the list:
        // the ink met later comes before the earlier one.
        EXPECT_TRUE(has(ps, "%%DocumentCustomColors: (Teal) (Gold)\n")) << ps.substr(ps.find("%%Trailer"));
    }
}

}  // namespace
