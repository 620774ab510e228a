// PostScript output that stays well-formed whatever the PDF holds: names
// and texts from the file that hold PostScript syntax, page content with
// unbalanced q/Q, and resources reached on many paths. Every file is run
// through Ghostscript at every level, as EPS and as a form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/RenderCompare.h"

namespace {

using pstest::PageSpec;

int runFrontEnd(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"psconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr);
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

int linesStartingWith(const std::string& text, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : qvxtest::splitLines(text)) {
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    return count;
}

// The output kinds: every level, EPS and a form (form and EPS of page 1).
struct OutputKind {
    const char* level;
    const char* mode;  // "", "-eps" or "-form"
};
const OutputKind kOutputKinds[] = {
    {"-level1", ""},  {"-level1sep", ""}, {"-level2", ""},      {"-level2sep", ""},
    {"-level3", ""},  {"-level3sep", ""}, {"-level2", "-eps"}, {"-level3", "-form"},
};

struct GhostscriptRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
    int pages = 0;       // pages the bbox device reported
};

// Converts pdf and runs the result through Ghostscript's bbox device (a
// form is drawn by a small driver); out receives the PostScript text.
GhostscriptRun convertAndRun(const qvxtest::TempDir& dir, const std::string& pdf,
                             const OutputKind& kind, std::string* out) {
    GhostscriptRun run;
    const std::string ps = dir.file("out.ps");
    std::vector<std::string> args = {kind.level};
    if (kind.mode[0]) args.insert(args.end(), {kind.mode, "-l", "1"});
    args.insert(args.end(), {pdf, ps});
    if (runFrontEnd(args) != 0) return run;
    *out = qvxtest::readFile(ps);
    std::string driven = ps;
    if (std::string(kind.mode) == "-form") {
        driven = dir.file("driver.ps");
        qvxtest::writeFile(driven, *out + "/Foo /Form findresource execform showpage\n");
    }
    const std::string script = dir.file("gs.sh");
    qvxtest::writeFile(script,
                       "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox \"$1\" 2>&1; echo \"exit=$?\"\n");
    const qvxtest::CommandResult r = qvxtest::runCommand({"sh", script, driven});
    const size_t at = r.output.rfind("exit=");
    if (at == std::string::npos) return run;
    run.exitCode = std::stoi(r.output.substr(at + 5));
    run.output = r.output.substr(0, at);
    run.pages = countOf(run.output, "%%HiResBoundingBox:");
    return run;
}

// What Ghostscript printed beyond the bbox device's own lines.
std::string unexpectedOutput(const std::string& output) {
    std::string rest;
    for (const std::string& line : qvxtest::splitLines(output)) {
        if (line.rfind("%%BoundingBox:", 0) == 0 || line.rfind("%%HiResBoundingBox:", 0) == 0) {
            continue;
        }
        rest += line + "\n";
    }
    return rest;
}

// Text that, were it to leave its token, would print a marker or stop the
// job: a string closed early, a procedure, a comment, a name, a hex string.
const char kBreakOut[] = "#29#20print#20#28INJ#29#20print#20#28";  // ") print (INJ) print ("
const char kBreakOutProc[] = "#7B#28INJ#29#20print#7D#20exec";        // "{(INJ) print} exec"
const char kBreakOutOthers[] = "#25#25EOF#0A#2F#3C";                 // "%%EOF\n/<"

// A tiny TrueType and CFF font (rectangles for A, B, C) whose glyph names,
// font name and family name hold PostScript syntax, written with fontTools.
const char kHostileFontScript[] = R"PY(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
names = ["A) print (INJ) print (", "B%%EOF\n{(INJ) print} exec", "C{/<"]
def build(path, ttf):
    fb = FontBuilder(1000, isTTF=ttf)
    order = [".notdef"] + names
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + i: n for i, n in enumerate(names)})
    glyphs = {}
    for i, n in enumerate(order):
        pen = TTGlyphPen(None) if ttf else T2CharStringPen(600, None)
        if i:
            pen.moveTo((50, 0)); pen.lineTo((550, 0)); pen.lineTo((550, 100 + 200 * i))
            pen.lineTo((50, 100 + 200 * i)); pen.closePath()
        glyphs[n] = pen.glyph() if ttf else pen.getCharString()
    if ttf:
        fb.setupGlyf(glyphs)
    else:
        fb.setupCFF("Evil) print (INJ) print (", {"FullName": ") print (INJ) print ("}, glyphs, {})
    fb.setupHorizontalMetrics({n: (600, 50) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Evil", "styleName": "Regular",
                       "psName": "Evil) print (INJ) print ("})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)
    if not ttf:
        from fontTools.ttLib import TTFont
        open(path + ".cff", "wb").write(TTFont(path).reader["CFF "])
build(sys.argv[1], True)
build(sys.argv[2], False)
)PY";

std::string streamObject(const std::string& dict, const std::string& data) {
    return "stream:" + dict + "|" + data;
}

// A page of text in every kind of font, each one's names holding
// PostScript syntax (objects from 100), with an information dictionary of
// the same kind, and a form and an image whose resource names do too.
std::string hostileDocument(const qvxtest::TempDir& dir, const std::string& ttf,
                            const std::string& otf, const std::string& cff) {
    const std::string bad = kBreakOut;
    const std::string differences = "<< /Differences [65 /A" + bad + " /B" +
                                    kBreakOutOthers + kBreakOutProc + " /C#7B#2F#3C] >>";
    // Glyph names as the fonts have them, for the embedded programs.
    const std::string fontDifferences =
        "<< /Differences [65 /A#29#20print#20#28INJ#29#20print#20#28 "
        "/B#25#25EOF#0A#7B#28INJ#29#20print#7D#20exec /C#7B#2F#3C] >>";
    const std::string widths = " /FirstChar 65 /LastChar 67 /Widths [600 600 600]";
    const auto descriptorFor = [](const std::string& key, int file) {
        return "<< /Type /FontDescriptor /FontName /Evil" + std::string(kBreakOut) +
               " /Flags 4 /FontBBox [0 0 600 800] /ItalicAngle 0 /Ascent 800 /Descent -200 "
               "/CapHeight 700 /StemV 80 /" + key + " " + std::to_string(file) + " 0 R >>";
    };
    std::vector<std::string> objects(18);
    std::string content, fonts;
    int line = 0;
    const auto show = [&](const std::string& name, const std::string& text) {
        content += "BT /" + name + " 60 Tf 20 " + std::to_string(740 - 90 * line++) + " Td " +
                   text + " Tj ET\n";
    };
    // 101: a standard font, re-encoded, under a hostile base name (no
    // glyph is shown: the substitutes of an unknown name differ).
    objects[1] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + bad +
                 " /Encoding " + differences + " >>";
    fonts += "/S" + bad + " 101 0 R ";
    show("S" + bad, "( )");
    // 102-104: embedded TrueType without an encoding (cmap and post names).
    objects[2] = "<< /Type /Font /Subtype /TrueType /BaseFont /Evil" + bad + widths +
                 " /FontDescriptor 103 0 R >>";
    objects[3] = descriptorFor("FontFile2", 104);
    objects[4] = streamObject("/Length1 " + std::to_string(ttf.size()), ttf);
    fonts += "/T1 102 0 R ";
    show("T1", "(ABC)");
    // 105: the same program with the file's names as its encoding.
    objects[5] = "<< /Type /Font /Subtype /TrueType /BaseFont /Evil" + bad + widths +
                 " /Encoding " + fontDifferences + " /FontDescriptor 103 0 R >>";
    fonts += "/T2 105 0 R ";
    show("T2", "(ABC)");
    // 106-108: a Type 1C program with its own names in the encoding.
    objects[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Evil" + bad + widths +
                 " /Encoding " + fontDifferences + " /FontDescriptor 107 0 R >>";
    objects[7] = descriptorFor("FontFile3", 108);
    objects[8] = streamObject("/Subtype /Type1C", cff);
    fonts += "/C1 106 0 R ";
    show("C1", "(ABC)");
    // 109-111: the OpenType CFF program.
    objects[9] = "<< /Type /Font /Subtype /Type1 /BaseFont /Evil" + bad + widths +
                 " /Encoding " + fontDifferences + " /FontDescriptor 110 0 R >>";
    objects[10] = descriptorFor("FontFile3", 111);
    objects[11] = streamObject("/Subtype /OpenType", otf);
    fonts += "/O1 109 0 R ";
    show("O1", "(ABC)");
    // 112-113: a CID-keyed TrueType font.
    objects[12] = "<< /Type /Font /Subtype /Type0 /BaseFont /Evil" + bad +
                  " /Encoding /Identity-H /DescendantFonts [113 0 R] >>";
    objects[13] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Evil" + bad +
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                  "/FontDescriptor 103 0 R /CIDToGIDMap /Identity /DW 600 >>";
    fonts += "/K1 112 0 R ";
    show("K1", "<000100020003>");
    // 114-115: a Type 3 font with hostile glyph names.
    objects[14] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                  "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /g" + bad +
                  " 115 0 R /h" + kBreakOutOthers + kBreakOutProc + " 115 0 R >> /Encoding "
                  "<< /Differences [65 /g" + bad + " /h" + kBreakOutOthers + kBreakOutProc +
                  "] >> /FirstChar 65 /LastChar 66 /Widths [600 600] >>";
    objects[15] = streamObject("", "600 0 0 0 500 700 d1 50 0 500 700 re f");
    fonts += "/Y" + bad + " 114 0 R ";
    show("Y" + bad, "(AB)");
    // 116-117: a form and an image under hostile resource names.
    objects[16] = streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                               "0 0 1 rg 0 0 100 100 re f");
    objects[17] = streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                               "/ColorSpace /DeviceGray /BitsPerComponent 8",
                               std::string("\x00\xff\xff\x00", 4));
    content += "q 1 0 0 1 400 100 cm /X" + bad + " Do Q q 50 0 0 50 400 250 cm /I" +
               kBreakOutProc + " Do Q\n";
    objects[0] = "stream:|" + content;
    const std::string resources = "/Contents 100 0 R /Resources << /Font << " + fonts +
                                  ">> /XObject << /X" + bad + " 116 0 R /I" + kBreakOutProc +
                                  " 117 0 R >> >>";
    const std::string info =
        "/Title (T\\) print \\(INJ\\) print \\(\n%%EOF\n{/<x) "
        "/Creator <FEFF00290020007000720069006E0074000A0025002500450046> "
        "/Author (a\\) exec \\(b) /Subject (%%Page: 2 2)";
    return pstest::writeDocument(dir, "hostile.pdf", {PageSpec("0 0 612 792", "", 0, resources)},
                                 info, objects);
}

// Names, font names, resource names and texts taken from the file reach the
// PostScript as one token each: Ghostscript runs every output without
// printing anything the file put there, the DSC structure has one end and
// one page, and the page looks like mutool's drawing of the PDF.
TEST(PostScriptOutputStructureTest, NamesAndTextsFromTheFileStayOneToken) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveFontTools(), "python3-fonttools");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    pstest::ConfigScope config;
    const std::string ttfPath = dir.file("evil.ttf"), otfPath = dir.file("evil.otf");
    std::string ignored;
    ASSERT_TRUE(qvxtest::runPython(kHostileFontScript, {ttfPath, otfPath}, &ignored));
    const std::string pdf =
        hostileDocument(dir, qvxtest::readFile(ttfPath), qvxtest::readFile(otfPath),
                        qvxtest::readFile(otfPath + ".cff"));
    for (const OutputKind& kind : kOutputKinds) {
        SCOPED_TRACE(std::string(kind.level) + " " + kind.mode);
        std::string ps;
        const GhostscriptRun run = convertAndRun(dir, pdf, kind, &ps);
        ASSERT_FALSE(ps.empty());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(unexpectedOutput(run.output), "");
        EXPECT_FALSE(has(run.output, "INJ"));
        EXPECT_EQ(run.pages, 1);
        // The file's texts never start a DSC line of their own.
        EXPECT_EQ(linesStartingWith(ps, "%%EOF"), std::string(kind.mode) == "-form" ? 0 : 1);
        EXPECT_EQ(linesStartingWith(ps, "%%Page:"), std::string(kind.mode).empty() ? 1 : 0);
        EXPECT_EQ(linesStartingWith(ps, "%!"), 1);
    }
    // The page still looks right: every glyph found its outline.
    for (const char* level : {"-level2", "-level3"}) {
        const std::string ps = dir.file("look.ps"), png = dir.file("look.png");
        ASSERT_EQ(runFrontEnd({level, pdf, ps}), 0);
        const qvxtest::CommandResult r = qvxtest::runCommand(
            {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r36",
             "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + png, ps});
        ASSERT_EQ(r.exitCode, 0);
        qvxtest::RenderComparison cmp;
        std::string error;
        ASSERT_TRUE(qvxtest::compareImageWithMutool(png, dir, pdf, 1, 36, &cmp, &error)) << error;
        // Rectangles and one image; measured 0.22 (edges of the scaled 2x2
        // image and anti-aliasing). The smallest glyph lost (a name that no
        // longer finds its outline) adds about 0.28.
        EXPECT_LT(cmp.mean, 0.4) << level;
    }
}

// Page content with more "Q" than "q", or more "q" than "Q": the output
// restores only what the page saved, and closes what it left open inside
// the page (or the form's procedure), so that Ghostscript runs every page
// of every kind of output to its end.
TEST(PostScriptOutputStructureTest, UnbalancedSavesAndRestoresStayInsideThePage) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string secondPage = "0 0 1 rg 100 100 200 200 re f";
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"one Q too many", "q 1 0 0 rg 10 10 50 50 re f Q Q 0 1 0 rg 300 300 50 50 re f"},
        {"Q before any q", "Q 1 0 0 rg 10 10 50 50 re f"},
        {"23 q against 21 Q", [] {
             std::string s;
             for (int i = 0; i < 23; ++i) s += "q ";
             s += "1 0 0 rg 10 10 50 50 re f ";
             for (int i = 0; i < 21; ++i) s += "Q ";
             return s;
         }()},
        {"a form with one Q too many", "q /Fm Do Q 0 1 0 rg 300 300 50 50 re f"},
        {"a pattern cell with one Q too many", "/Pattern cs /P scn 10 10 300 300 re f"},
    };
    const std::string resources =
        "/XObject << /Fm 102 0 R >> /Pattern << /P 103 0 R >>";
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        pstest::ConfigScope config;
        const std::string pdf = pstest::writeDocument(
            dir, "unbalanced.pdf",
            {PageSpec("0 0 612 792", "", 0, "/Contents 100 0 R /Resources << " + resources + " >>"),
             PageSpec("0 0 612 792", "", 0, "/Contents 101 0 R")},
            "",
            {"stream:|" + c.content, "stream:|" + secondPage,
             "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100]|q 1 0 0 rg 0 0 9 9 re f Q Q "
             "0 0 50 50 re f",
             "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
             "/YStep 20|Q q 0 0 1 rg 0 0 10 10 re f"});
        for (const OutputKind& kind : kOutputKinds) {
            SCOPED_TRACE(std::string(c.what) + " " + kind.level + " " + kind.mode);
            std::string ps;
            const GhostscriptRun run = convertAndRun(dir, pdf, kind, &ps);
            ASSERT_FALSE(ps.empty());
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(unexpectedOutput(run.output), "");
            EXPECT_EQ(run.pages, std::string(kind.mode).empty() ? 2 : 1);
        }
    }
}

// A file whose forms nest many levels deep, each drawing the next twice and
// using a font dictionary of its own over one embedded TrueType program:
// the set-up visits each form once, and the program is written once.
TEST(PostScriptOutputStructureTest, NestedFormsWriteTheirSharedFontOnce) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    QVX_REQUIRE_REFERENCE(!qvxtest::readFile(font).empty(), font);
    qvxtest::TempDir dir;
    pstest::ConfigScope config;
    const std::string pdf = dir.file("nested.pdf");
    std::string ignored;
    ASSERT_TRUE(qvxtest::runPython(
        "import runpy, sys\n"
        "sys.argv = sys.argv[1:]\n"
        "runpy.run_path(sys.argv[0], run_name='__main__')\n",
        {std::string(QVX_SOURCE_DIR) + "/bench/nestedforms.py", pdf, "6", font}, &ignored));
    for (const OutputKind& kind : kOutputKinds) {
        SCOPED_TRACE(std::string(kind.level) + " " + kind.mode);
        std::string ps;
        const GhostscriptRun run = convertAndRun(dir, pdf, kind, &ps);
        ASSERT_FALSE(ps.empty());
        EXPECT_EQ(countOf(ps, "%%BeginResource: font"), 1);
        EXPECT_EQ(countOf(ps, "/FontType 42 def"), 1);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(unexpectedOutput(run.output), "");
    }
}

}  // namespace
