// The font resources of the PostScript output: embedded and external
// Type 1 programs (whole, truncated, PFB), program names through the name
// filter, Type 3 fonts, substitution with the width of "m", each file run
// through Ghostscript.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "document/Catalog.h"
#include "fontfile/Type1FontFile.h"
#include "postscript/FontProgramSubstitution.h"
#include "postscript/PostScriptDevice.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/FontMessageLog.h"
#include "support/RenderCompare.h"
#include "support/Type1Programs.h"

namespace {

using pstest::PageSpec;
using qvxtest::Type1Damage;
using qvxtest::Type1Parts;
using qvxtest::splitType1;

const char kUrwSans[] = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string pfbSegment(int type, const std::string& data) {
    std::string s = {'\x80', static_cast<char>(type)};
    const size_t n = data.size();
    for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xff);
    return s + data;
}

std::string convert(const qvxtest::TempDir& dir, const std::string& pdf, pstest::ConfigScope& config,
                    PostScriptLevel level = PostScriptLevel::Level2) {
    config->setPSLevel(level);
    config->setPSPaperSize("match");
    auto doc = pstest::openDocument(pdf);
    EXPECT_TRUE(doc->isOk());
    const std::string out = dir.file("fonts.ps");
    {
        PostScriptDevice device(out.c_str(), doc.get(), 1, doc->pageCount(), PostScriptMode::Document);
        doc->drawPages(&device, 1, doc->pageCount(), {.useMediaBox = true, .crop = false});
        EXPECT_TRUE(device.finish());
    }
    return qvxtest::readFile(out);
}

// One page showing "Hello" in font 101 (objects from 101 as given), then
// filling a square, so that a file cut short by a font shows it.
std::string textDocument(const qvxtest::TempDir& dir, const std::vector<std::string>& objects,
                         const std::string& text = "Hello") {
    std::vector<std::string> extra = {"stream:|BT /F 24 Tf 20 100 Td (" + text +
                                      ") Tj ET 150 150 20 20 re f"};
    extra.insert(extra.end(), objects.begin(), objects.end());
    return pstest::writeDocument(
        dir, "font.pdf",
        {PageSpec("0 0 200 200", "", 0, "/Contents 100 0 R /Resources << /Font << /F 101 0 R >> >>")},
        "", extra);
}

// A page of 300 x 120 whose content (object 100) is contents, with the
// fonts given ("/F 101 0 R" by default) and the objects from 101 as given.
std::string fontPage(const qvxtest::TempDir& dir, const std::string& contents,
                     const std::vector<std::string>& objects, const std::string& fonts = "/F 101 0 R") {
    std::vector<std::string> all = {"stream:|" + contents};
    all.insert(all.end(), objects.begin(), objects.end());
    return pstest::writeDocument(
        dir, "font.pdf",
        {PageSpec("0 0 300 120", "", 0, "/Contents 100 0 R /Resources << /Font << " + fonts + " >> >>")}, "",
        all);
}

std::string type1Font(const std::string& baseFont) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont +
           " /Encoding /WinAnsiEncoding /FontDescriptor 102 0 R >>";
}

std::string descriptor(const std::string& fontName, int flags, const std::string& fontFile) {
    return "<< /Type /FontDescriptor /FontName /" + fontName + " /Flags " + std::to_string(flags) +
           " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 "
           "/StemV 80" + (fontFile.empty() ? "" : " /FontFile " + fontFile) + " >>";
}

// The FontFile stream of a Type 1 program (as a PFB file when pfb), with
// its three lengths.
std::string fontFileStream(const Type1Parts& p, bool pfb = false) {
    std::string data;
    if (pfb) {
        data = pfbSegment(1, p.clear) + pfbSegment(2, p.binary) + pfbSegment(1, p.trailer) +
               std::string("\x80\x03", 2);
    } else {
        data = p.clear + p.binary + p.trailer;
    }
    return "stream:/Length1 " + std::to_string(p.clear.size()) + " /Length2 " +
           std::to_string(p.binary.size()) + " /Length3 " + std::to_string(p.trailer.size()) +
           "|" + data;
}

// Ghostscript's painted box of the file (empty when it fails).
std::vector<double> paintedBox(const qvxtest::TempDir& dir, const std::string& ps) {
    const std::string path = dir.file("box.ps");
    qvxtest::writeFile(path, ps);
    return pstest::ghostscriptBoundingBox(dir, path);
}

TEST(PostScriptFontTest, EmbeddedType1Programs) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(exists(kUrwSans), kUrwSans);
    const Type1Parts parts = splitType1(qvxtest::readFile(kUrwSans));
    ASSERT_FALSE(parts.binary.empty());
    // The program under another name: the name it defines itself under is
    // the one the page font will look for.
    const auto named = [&](const std::string& name) {
        Type1Parts p = parts;
        const std::string key = "/FontName /NimbusSans-Regular";
        const size_t at = p.clear.find(key);
        if (at != std::string::npos) p.clear.replace(at, key.size(), "/FontName /" + name);
        return p;
    };
    // A cut encrypted part has no trailer.
    const auto fontFile = [](const Type1Parts& whole, Type1Damage damage, bool pfb) {
        Type1Parts p = qvxtest::damageType1(whole, damage);
        if (damage == Type1Damage::CipherCut) p.trailer.clear();
        return fontFileStream(p, pfb);
    };
    // A program that does not read is not sent: a standard font stands in
    // for it (the descriptor says sans serif: Helvetica).
    const struct {
        const char* what;
        std::string name;  // the program's FontName
        Type1Damage damage;
        bool pfb;
        const char* resource;  // expected resource name, or none
        const char* pageFont;
    } cases[] = {
        {"whole program", "ABCDEF+Sans", Type1Damage::None, false, "ABCDEF+Sans",
         "/F101_0 /ABCDEF+Sans 1 1\n"},
        {"name filtered", "Sans\xe9" "Bold", Type1Damage::None, false, "Sans#e9Bold",
         "/F101_0 /Sans#e9Bold 1 1\n"},
        {"program in PFB segments", "PFB+Sans", Type1Damage::None, true, "PFB+Sans",
         "/F101_0 /PFB+Sans 1 1\n"},
        {"truncated program substituted", "Cut+Sans", Type1Damage::CipherCut, false, nullptr,
         "/F101_0 /Helvetica 1 1\n"},
        {"CharStrings cut inside the encrypted part", "Cut+Sans", Type1Damage::CharStringsCut,
         false, nullptr, "/F101_0 /Helvetica 1 1\n"},
        {"CharStrings cut, in PFB segments", "Cut+Sans", Type1Damage::CharStringsCut, true,
         nullptr, "/F101_0 /Helvetica 1 1\n"},
        // Subrs that cannot be read cost no glyph that does not call them:
        // the program is written with the rest.
        {"Subrs cut inside the encrypted part", "Cut+Sans", Type1Damage::SubrsCut, false, "Cut+Sans",
         "/F101_0 /Cut+Sans 1 1\n"},
        {"encrypted part ending in closefile", "Cut+Sans", Type1Damage::EndsAtCloseFile, false,
         nullptr, "/F101_0 /Helvetica 1 1\n"},
        // A wrong Length1 leaves the program whole: it is read from the
        // stream's bytes, as the glyph rasterizer reads it.
        {"Length1 half the clear text", "Cut+Sans", Type1Damage::ClearTextCut, false, "Cut+Sans",
         "/F101_0 /Cut+Sans 1 1\n"},
        {"standard name not embedded", "Helvetica", Type1Damage::None, false, nullptr,
         "/F101_0 /Helvetica 1 1\n"},
    };
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        const std::string pdf = textDocument(
            dir, {type1Font("Sans"), descriptor("Sans", 32, "103 0 R"),
                  fontFile(named(c.name), c.damage, c.pfb)});
        pstest::ConfigScope config;
        const std::string ps = convert(dir, pdf, config);
        if (c.resource) {
            EXPECT_TRUE(has(ps, std::string("%%BeginResource: font ") + c.resource + "\n")) << c.what;
            // The program defines itself under the name the page font uses.
            EXPECT_TRUE(has(ps, std::string("/FontName /") + c.resource + " def")) << c.what;
            EXPECT_TRUE(has(ps, std::string("%%+ font ") + c.resource + "\n")) << c.what;
        } else {
            EXPECT_FALSE(has(ps, "%%BeginResource: font ")) << c.what;
        }
        EXPECT_FALSE(has(ps, "\x80")) << c.what;
        EXPECT_TRUE(has(ps, c.pageFont)) << c.what;
        EXPECT_TRUE(has(ps, "20 100 Td\n")) << c.what;
        const std::string path = dir.file("checked.ps");
        qvxtest::writeFile(path, ps);
        EXPECT_EQ(pstest::ghostscriptErrors(path), "") << c.what;
        const std::vector<double> box = paintedBox(dir, ps);
        EXPECT_EQ(box.size(), 4u) << c.what;
        if (box.size() != 4u) continue;
        // The text from x = 20, y = 100 and the square up to 170, 170.
        EXPECT_NEAR(box[0], 20, 3) << c.what;
        EXPECT_NEAR(box[1], 100, 8) << c.what;
        EXPECT_NEAR(box[3], 170, 1) << c.what;
    }
}

// Two font dictionaries whose programs have the same name, the first
// damaged (its cipher cut short), the second whole: the damaged one's
// stand-in does not take the name, so the second program is written under
// it and prints as the reference draws it, rather than a font the printer
// finds for a name nothing defines.
TEST(PostScriptFontTest, DamagedProgramLeavesItsNameToAWholeOne) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string file = "/usr/share/fonts/type1/urw-base35/URWGothic-Book.t1";
    QVX_REQUIRE_REFERENCE(exists(file), file);
    Type1Parts whole = splitType1(qvxtest::readFile(file));
    ASSERT_FALSE(whole.binary.empty());
    // A name no printer holds.
    const std::string key = "/FontName /URWGothic-Book";
    const size_t at = whole.clear.find(key);
    ASSERT_NE(at, std::string::npos);
    whole.clear.replace(at, key.size(), "/FontName /QvxGothic");
    Type1Parts cut = qvxtest::damageType1(whole, Type1Damage::CipherCut);
    cut.trailer.clear();
    qvxtest::TempDir dir;
    // Font A (damaged) comes first in the resources and shows nothing. The
    // letters of B are placed one by one: its dictionary gives no widths.
    const std::string pdf = fontPage(
        dir, "BT /B 40 Tf 10 40 Td (Q) Tj 40 0 Td (u) Tj 40 0 Td (a) Tj 40 0 Td (r) Tj ET",
        {type1Font("Damaged"), descriptor("Damaged", 32, "103 0 R"), fontFileStream(cut),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Whole /FontDescriptor 105 0 R >>",
         descriptor("Whole", 32, "106 0 R"), fontFileStream(whole)},
        "/A 101 0 R /B 104 0 R");
    pstest::ConfigScope config;
    const std::string ps = convert(dir, pdf, config, PostScriptLevel::Level3);
    EXPECT_TRUE(has(ps, "%%BeginResource: font QvxGothic\n"));
    EXPECT_TRUE(has(ps, "/F101_0 /Helvetica "));
    EXPECT_TRUE(has(ps, "/F104_0 /QvxGothic "));
    const std::string path = dir.file("out.ps");
    qvxtest::writeFile(path, ps);
    EXPECT_EQ(pstest::ghostscriptErrors(path), "");
    // Measured 0.19; the printer's stand-in for the name gives 7.
    qvxtest::expectPostScriptNearMutool(path, dir, pdf, false, "same name", 0.5, 0.003);
}

// Embedded programs in the forms real files hold that the text alone does
// not tell apart: a PFB program whose cipher starts with bytes that look
// like white space or whose clear text ends right at "eexec", a program of
// one piece whose cipher starts so (its Length1 tells where), and stream
// dictionaries whose lengths are missing or wrong (a 13-digit Length2 reads
// as a negative number). Each form is shown by a simple font and by a CID
// font (CIDFontType0, its CIDs the program's glyph numbers): every path
// that reads a Type 1 program, in images and in PostScript, finds its
// cipher by the same rule. Each prints with its own glyphs: Ghostscript's
// drawing of our PostScript is the reference's drawing of the PDF with the
// program stored plainly (Ghostscript's for the simple font, which reads
// the program itself; mutool's for the CID font, since Ghostscript takes
// the CIDs of a Type 1 program for character codes). And each is drawn as
// the program stored plainly is drawn (the glyph engine cannot open some
// of these forms itself). The program is URW Gothic, whose glyphs differ
// from the sans serif stand-in (Helvetica) that a program that is not
// written is replaced by.
TEST(PostScriptFontTest, EmbeddedType1ProgramsPrintAndDrawAsTheirOwnGlyphs) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string file = "/usr/share/fonts/type1/urw-base35/URWGothic-Book.t1";
    QVX_REQUIRE_REFERENCE(exists(file), file);
    const std::string original = qvxtest::readFile(file);
    const Type1Parts parts = splitType1(original);
    ASSERT_FALSE(parts.binary.empty());
    // The same cipher text under random bytes chosen so that it starts
    // with a blank and a line end.
    const std::string spaced =
        qvxtest::eexecEncryptStartingWith(qvxtest::eexecDecrypt(parts.binary), " \n");
    std::string clearToEexec = parts.clear;
    while (!clearToEexec.empty() && (clearToEexec.back() == '\n' || clearToEexec.back() == '\r')) {
        clearToEexec.pop_back();
    }
    const std::string whole = parts.clear + parts.binary + parts.trailer;
    const std::string lengths = "/Length1 " + std::to_string(parts.clear.size()) + " /Length2 " +
                                std::to_string(parts.binary.size()) + " /Length3 " +
                                std::to_string(parts.trailer.size());
    const std::string eof("\x80\x03", 2);
    const struct {
        const char* what;
        std::string stream;  // the FontFile stream as the PDF writer takes it
    } cases[] = {
        {"PFB, cipher starting with white space",
         "stream:" + lengths + "|" + pfbSegment(1, parts.clear) + pfbSegment(2, spaced) +
             pfbSegment(1, parts.trailer) + eof},
        {"PFB, clear text ending at eexec",
         "stream:" + lengths + "|" + pfbSegment(1, clearToEexec) + pfbSegment(2, parts.binary) +
             pfbSegment(1, parts.trailer) + eof},
        {"Length2 of 13 digits", "stream:/Length1 " + std::to_string(parts.clear.size()) +
                                     " /Length2 1002874863616 /Length3 0|" + whole},
        {"no lengths", "stream:|" + whole},
        {"one piece, cipher starting with white space",
         "stream:" + lengths + "|" + parts.clear + spaced + parts.trailer},
    };
    // Each letter placed by itself: the font dictionary gives no widths, and
    // readers that make up their own would part the letters differently.
    // The CID font shows the same letters by their glyph numbers.
    const std::vector<std::string> glyphs =
        Type1FontFile::make(reinterpret_cast<const unsigned char*>(original.data()),
                            static_cast<int>(original.size()))
            ->glyphNamesInOrder();
    std::string simpleText, cidText;
    for (int i = 0; i < 8; ++i) {
        const std::string letter(1, "Quartzgy"[i]);
        const std::string at = "BT /F 40 Tf " + std::to_string(10 + 34 * i) + " 40 Td ";
        simpleText += at + "(" + letter + ") Tj ET ";
        const auto found = std::find(glyphs.begin(), glyphs.end(), letter);
        ASSERT_NE(found, glyphs.end()) << letter;
        char cid[8];
        std::snprintf(cid, sizeof cid, "%04x", static_cast<unsigned>(found - glyphs.begin()));
        cidText += at + "<" + cid + "> Tj ET ";
    }
    for (const bool cid : {false, true}) {
        SCOPED_TRACE(cid ? "CID font" : "simple font");
        const auto document = [&](const qvxtest::TempDir& dir, const std::string& stream) {
            std::vector<std::string> fonts = {type1Font("Gothic"), descriptor("Gothic", 32, "103 0 R"),
                                              stream};
            if (cid) {
                fonts = {"<< /Type /Font /Subtype /Type0 /BaseFont /Gothic /Encoding /Identity-H "
                         "/DescendantFonts [102 0 R] >>",
                         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Gothic /CIDSystemInfo << "
                         "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
                         "/FontDescriptor 103 0 R >>",
                         descriptor("Gothic", 32, "104 0 R"), stream};
            }
            return fontPage(dir, cid ? cidText : simpleText, fonts);
        };
        // Our own drawing of the page with the program stored plainly.
        qvxtest::TempDir plainDir;
        const std::string plainPdf = document(plainDir, "stream:" + lengths + "|" + whole);
        ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "150", plainPdf, plainDir.file("page")}).exitCode, 0);
        const std::string plainImage = qvxtest::readFile(plainDir.file("page-1.png"));
        // The reference's drawing of that PDF, from the program itself (it
        // does not read every form below as it reads this one).
        const std::string reference = plainDir.file("pdf.png");
        if (cid) {
            ASSERT_EQ(qvxtest::runCommand({"mutool", "draw", "-q", "-r", "150", "-F", "png", "-o", reference,
                                           plainPdf, "1"})
                          .exitCode,
                      0);
        } else {
            std::string error;
            ASSERT_TRUE(qvxtest::ghostscriptPng(plainPdf, reference, 150, false, &error)) << error;
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            qvxtest::TempDir dir;
            const std::string pdf = document(dir, c.stream);
            ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "150", pdf, dir.file("page")}).exitCode, 0);
            EXPECT_TRUE(qvxtest::readFile(dir.file("page-1.png")) == plainImage)
                << "not drawn as the plainly stored program is";
            const std::string ps = dir.file("page.ps");
            const char* argv[] = {"psconvert", "-level3", "-paper", "match", pdf.c_str(), ps.c_str()};
            ASSERT_EQ(runPostScriptFrontEnd(6, argv, nullptr), 0);
            // Written under the program's own name, or for the CID font the
            // descriptor's (the program's own would not be the one shown).
            EXPECT_TRUE(has(qvxtest::readFile(ps), cid ? "%%BeginResource: font Gothic\n"
                                                       : "%%BeginResource: font URWGothic-Book\n"));
            std::string error;
            ASSERT_TRUE(qvxtest::ghostscriptPng(ps, dir.file("printed.png"), 150, false, &error)) << error;
            qvxtest::RenderComparison r;
            ASSERT_TRUE(qvxtest::compareImages(dir.file("printed.png"), reference, &r, &error)) << error;
            std::printf("%s, %s: mean %.3f, share %.5f\n", cid ? "CID" : "simple", c.what, r.mean, r.share);
            EXPECT_GT(r.refInkPixels, 1000);
            // The same program drawn: by the same interpreter equal but for
            // the odd edge pixel (measured 0.0; Helvetica in its place gives
            // a mean above 3); against mutool's anti-aliasing 0.32, where
            // text left out gives some 8.
            EXPECT_LT(r.mean, cid ? 0.6 : 0.3);
            EXPECT_LT(r.share, 0.002);
        }
    }
}

// A page of 240 x 120 showing text at 100 points in font 101 (the objects
// from 101 as given), drawn by our own renderer into ours-1.png in dir.
std::string drawnFontPage(const qvxtest::TempDir& dir, const std::string& text,
                          const std::vector<std::string>& objects) {
    std::vector<std::string> extra = {"stream:|BT /F 100 Tf 20 10 Td " + text + " Tj ET"};
    extra.insert(extra.end(), objects.begin(), objects.end());
    const std::string pdf = pstest::writeDocument(
        dir, "page.pdf",
        {PageSpec("0 0 240 120", "", 0, "/Contents 100 0 R /Resources << /Font << /F 101 0 R >> >>")},
        "", extra);
    EXPECT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "72", pdf, dir.file("ours")}).exitCode, 0);
    return pdf;
}

// The page converted with the option (a level, or "-eps"), run through
// Ghostscript (which must not stop) and drawn by it, against our own image
// of the page; the PostScript in *text.
qvxtest::RenderComparison printedAgainstDrawn(const qvxtest::TempDir& dir, const std::string& pdf,
                                              const char* option, std::string* text) {
    qvxtest::RenderComparison r;
    const std::string ps = dir.file("page.ps");
    const char* argv[] = {"psconvert", option, "-paper", "match", pdf.c_str(), ps.c_str()};
    EXPECT_EQ(runPostScriptFrontEnd(6, argv, nullptr), 0);
    *text = qvxtest::readFile(ps);
    EXPECT_EQ(pstest::ghostscriptErrors(ps), "");
    const std::string png = dir.file("gs.png");
    std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                   "-r72", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                   "-sOutputFile=" + png};
    if (std::string(option) == "-eps") gs.push_back("-dEPSCrop");
    gs.push_back(ps);
    EXPECT_EQ(qvxtest::runCommand(gs).exitCode, 0);
    std::string error;
    EXPECT_TRUE(qvxtest::compareImages(png, dir.file("ours-1.png"), &r, &error)) << error;
    std::printf("%s: mean %.3f, share %.5f, ink %.3f\n", option, r.mean, r.share, r.inkRatio());
    EXPECT_EQ(r.width, r.refWidth);
    EXPECT_EQ(r.height, r.refHeight);
    return r;
}

// An embedded program with code beyond the standard layout: after its
// Subrs, a second Subrs array that a resolution test picks at run time,
// inside save and restore, whose stack handling is wrong (the restore is
// followed by two pops that take what the Private dictionary's set-up left
// for the end). As it stands it stops Ghostscript ("stackunderflow in
// eexec") and with it the whole file, though its text reads cleanly and the
// glyph rasterizer draws it from the first Subrs. The program written for
// it is built from what our reader reads, so the page prints at every level
// and as EPS as our own image of it shows it: "A" the square of the first
// Subrs (the second one's lies to the right), with its hints replaced, and
// "B" a box whose lower edge is a flex.
TEST(PostScriptFontTest, ProgramChoosingItsSubrsAtRunTimePrintsAsItIsDrawn) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::Type1ProgramText t;
    t.fontName = "QvxHires";
    t.privateEntries = "/BlueValues [-20 0 700 710] def\n/StdHW [20] def\n/StdVW [120] def\n";
    t.subrs = qvxtest::type1FlexAndHintSubrs(qvxtest::type1SquareSubr(100, 400));
    t.afterSubrs = "save\n" +
                   qvxtest::type1SubrsBlock(qvxtest::type1FlexAndHintSubrs(qvxtest::type1SquareSubr(600, 900))) +
                   "72 0 matrix defaultmatrix dtransform dup mul exch dup mul add sqrt 300 ge\n"
                   "{ND} {pop pop} ifelse\nrestore pop pop\n";
    t.glyphs = qvxtest::type1FlexAndHintGlyphs;
    const Type1Parts program = qvxtest::writeType1Program(t);
    qvxtest::TempDir dir;

    // The fault as it was: the program's own text stops Ghostscript, though
    // it reads cleanly.
    const std::string whole = program.clear + program.binary + program.trailer;
    EXPECT_TRUE(Type1FontFile::make(reinterpret_cast<const unsigned char*>(whole.data()),
                                    static_cast<int>(whole.size()))
                    ->readsCleanly());
    const std::string own = dir.file("own.ps");
    qvxtest::writeFile(own, whole + "/QvxHires findfont 100 scalefont setfont 20 50 moveto (AB) show showpage\n");
    EXPECT_NE(pstest::ghostscriptErrors(own), "");

    const std::string pdf = drawnFontPage(
        dir, "(AB)",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /QvxHires /FirstChar 65 /LastChar 66 "
         "/Widths [1000 1000] /FontDescriptor 102 0 R >>",
         descriptor("QvxHires", 32, "103 0 R"), fontFileStream(program)});
    for (const char* option : {"-level1", "-level2", "-level3", "-eps"}) {
        SCOPED_TRACE(option);
        std::string text;
        const qvxtest::RenderComparison r = printedAgainstDrawn(dir, pdf, option, &text);
        EXPECT_TRUE(has(text, "%%BeginResource: font QvxHires\n"));
        EXPECT_FALSE(has(text, "defaultmatrix"));
        // Both draw the same pixels but for a few along the flex (measured
        // 0.03); the square of the second Subrs would differ by a mean of
        // some 30.
        EXPECT_LE(r.mean, 0.5);
        EXPECT_LE(r.share, 0.003);
        EXPECT_GT(r.inkRatio(), 0.99);
    }
}

// A program whose Subrs entries hold more bytes than their counts say (as
// a copy made as text leaves them: each byte above 0x7f re-encoded as
// UTF-8), while every glyph reads cleanly: Subrs 0 to 3 (flex and hint
// replacement) and a fifth that calls hint replacement, as real programs
// have them; "A" a square, "B" a box whose lower edge is a flex, "C" a
// square whose hints are replaced through the fifth Subrs. The glyph engine
// draws such a program; printed, a Subr that cannot be read costs no glyph
// that does not need it and the standard ones take their known form, so
// every level and EPS print the page as the whole program draws it, in PFB
// segments (as the program was found) and in one piece alike.
TEST(PostScriptFontTest, ProgramWithUnreadableSubrsPrintsItsGlyphs) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::Type1ProgramText t;
    t.fontName = "QvxSubrs";
    t.privateEntries = "/BlueValues [-20 0 700 710] def\n/StdHW [20] def\n/StdVW [120] def\n";
    t.subrs = {qvxtest::type1StandardSubrs[0], qvxtest::type1StandardSubrs[1],
               qvxtest::type1StandardSubrs[2], qvxtest::type1StandardSubrs[3],
               "3 1 3 callothersubr pop callsubr return"};
    t.glyphs = {
        {".notdef", "0 500 hsbw endchar"},
        {"A", "0 1000 hsbw 100 100 rmoveto 300 0 rlineto 0 600 rlineto -300 0 rlineto closepath endchar"},
        qvxtest::type1FlexAndHintGlyphs[2],
        {"C", "0 1000 hsbw 100 20 hstem 100 100 rmoveto 300 0 rlineto 4 callsubr 380 20 hstem "
              "0 400 rlineto -300 0 rlineto closepath endchar"},
    };
    const Type1Parts whole = qvxtest::writeType1Program(t);
    const Type1Parts damaged = qvxtest::damageType1(whole, Type1Damage::SubrsReencoded);
    ASSERT_GT(damaged.binary.size(), whole.binary.size());
    const auto page = [&](const qvxtest::TempDir& dir, const Type1Parts& program, bool pfb) {
        return drawnFontPage(
            dir, "(ABC)",
            {"<< /Type /Font /Subtype /Type1 /BaseFont /QvxSubrs /FirstChar 65 /LastChar 67 "
             "/Widths [700 1000 1000] /FontDescriptor 102 0 R >>",
             descriptor("QvxSubrs", 32, "103 0 R"), fontFileStream(program, pfb)});
    };
    // The page as the whole program draws it.
    qvxtest::TempDir wholeDir;
    page(wholeDir, whole, true);
    const std::string wholeImage = wholeDir.file("ours-1.png");
    for (const bool pfb : {true, false}) {
        SCOPED_TRACE(pfb ? "PFB" : "one piece");
        qvxtest::TempDir dir;
        const std::string pdf = page(dir, damaged, pfb);
        // Our image draws every glyph (the flex, which needs its Subrs, flat).
        std::string error;
        qvxtest::RenderComparison drawn;
        ASSERT_TRUE(qvxtest::compareImages(dir.file("ours-1.png"), wholeImage, &drawn, &error)) << error;
        EXPECT_GT(drawn.inkRatio(), 0.97);
        // The print is held against the whole program's drawing.
        qvxtest::writeFile(dir.file("ours-1.png"), qvxtest::readFile(wholeImage));
        for (const char* option : {"-level1", "-level2", "-level3", "-eps"}) {
            SCOPED_TRACE(option);
            std::string text;
            const qvxtest::RenderComparison r = printedAgainstDrawn(dir, pdf, option, &text);
            EXPECT_TRUE(has(text, "%%BeginResource: font QvxSubrs\n"));
            // Measured 0.03; a stand-in in its place gives 68.
            EXPECT_LE(r.mean, 0.5);
            EXPECT_LE(r.share, 0.003);
            if (std::string(option) == "-level3") {
                // And against mutool: its drawing of the whole program
                // (measured 0.03), and of the damaged one, whose flex it
                // draws flat (1.1).
                qvxtest::expectPostScriptNearMutool(dir.file("page.ps"), dir, wholeDir.file("page.pdf"), false,
                                                    "mutool, whole program", 0.5, 0.003);
                qvxtest::expectPostScriptNearMutool(dir.file("page.ps"), dir, pdf, false,
                                                    "mutool, damaged program", 2, 0.01);
            }
        }
    }
}

// A CID font over an embedded Type 1 program whose name is the CID font's
// too: the program is written under a name of its own, so that the CID
// font shows its glyphs (here two squares, by glyph number) rather than
// whatever font the printer finds for the name.
TEST(PostScriptFontTest, CidFontOverType1ProgramOfTheSameName) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::Type1ProgramText t;
    t.fontName = "QvxCidBase";
    t.glyphs = {
        {".notdef", "0 500 hsbw endchar"},
        {"left", "0 1000 hsbw 100 100 rmoveto 300 0 rlineto 0 600 rlineto -300 0 rlineto closepath endchar"},
        {"right", "0 1000 hsbw 600 100 rmoveto 300 0 rlineto 0 300 rlineto -300 0 rlineto closepath endchar"},
    };
    qvxtest::TempDir dir;
    const std::string pdf = drawnFontPage(
        dir, "<00010002>",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /QvxCidBase /Encoding /Identity-H "
         "/DescendantFonts [102 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /QvxCidBase /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /FontDescriptor 103 0 R >>",
         descriptor("QvxCidBase", 32, "104 0 R"), fontFileStream(qvxtest::writeType1Program(t))});
    for (const char* option : {"-level2", "-level3"}) {
        SCOPED_TRACE(option);
        std::string text;
        const qvxtest::RenderComparison r = printedAgainstDrawn(dir, pdf, option, &text);
        EXPECT_TRUE(has(text, "/FontType 1 def")) << "the program is written";
        // Both draw the same squares (measured 0); without the program the
        // CID font draws nothing here (a mean of 24).
        EXPECT_LE(r.mean, 0.5);
        EXPECT_LE(r.share, 0.003);
    }
}

// A program that cannot be written gets the stand-in its font asks for,
// the one a font that is not embedded gets: the standard font of the
// family its flags give (fixed pitch: Courier, serif: Times, else
// Helvetica), bold or italic as its flags or its name say, or the one its
// name is an alias of. A fixed-pitch subset whose widths are 0 for the
// codes it lacks stays fixed pitch. The font's widths are those of the
// stand-in the reference (mutool, which replaces the damaged program
// likewise) draws: printed in the same font the page measures alike.
TEST(PostScriptFontTest, ProgramThatCannotBeWrittenGetsTheStandInItsFontAsksFor) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string urw = "/usr/share/fonts/type1/urw-base35/";
    const std::string gothic = urw + "URWGothic-Book.t1";
    QVX_REQUIRE_REFERENCE(exists(gothic), gothic);
    Type1Parts cut = qvxtest::damageType1(splitType1(qvxtest::readFile(gothic)), Type1Damage::CipherCut);
    cut.trailer.clear();
    const std::string text = "Hello mom";
    const struct {
        const char* what;
        const char* name;
        int flags;
        const char* metrics;  // the stand-in's metrics file
        bool zeros;           // widths 0 for the codes the text does not show
        const char* standIn;
    } cases[] = {
        {"bold by name", "ABCDEF+FooSans-Bold", 32, "NimbusSans-Bold.afm", false, "Helvetica-Bold"},
        {"fixed pitch subset", "ABCDEF+FooMono", 33, "NimbusMonoPS-Regular.afm", true, "Courier"},
        {"serif, italic by name", "ABCDEF+FooSerif-Italic", 34, "NimbusRoman-Italic.afm", false,
         "Times-Italic"},
        {"alias of a standard font", "ABCDEF+Arial-BoldItalicMT", 32, "NimbusSans-BoldItalic.afm", false,
         "Helvetica-BoldOblique"},
        {"bold and italic by flags", "ABCDEF+Foo", 32 + 64 + 262144, "NimbusSans-BoldItalic.afm", false,
         "Helvetica-BoldOblique"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string afm = qvxtest::readFile(urw + c.metrics);
        QVX_REQUIRE_REFERENCE(!afm.empty(), urw + c.metrics);
        std::string widths;
        for (int code = 32; code <= 126; ++code) {
            const std::string entry = "C " + std::to_string(code) + " ; WX ";
            const size_t at = afm.find(entry);
            const bool shown = text.find(static_cast<char>(code)) != std::string::npos;
            widths += (at == std::string::npos || (c.zeros && !shown))
                          ? "0 "
                          : afm.substr(at + entry.size(), afm.find(' ', at + entry.size()) - at - entry.size()) + " ";
        }
        std::string pageFonts[2];
        for (const bool embedded : {true, false}) {
            SCOPED_TRACE(embedded ? "program damaged" : "not embedded");
            qvxtest::TempDir dir;
            const std::string pdf = fontPage(
                dir, "BT /F 36 Tf 10 40 Td (" + text + ") Tj ET",
                {std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + c.name +
                     " /FirstChar 32 /LastChar 126 /Widths [" + widths + "] /FontDescriptor 102 0 R >>",
                 descriptor(c.name, c.flags, embedded ? "103 0 R" : ""), fontFileStream(cut)});
            pstest::ConfigScope config;
            const std::string ps = convert(dir, pdf, config, PostScriptLevel::Level3);
            const size_t at = ps.find("/F101_0 /");
            ASSERT_NE(at, std::string::npos);
            pageFonts[embedded] = ps.substr(at, ps.find('\n', at) - at);
            EXPECT_EQ(pageFonts[embedded], std::string("/F101_0 /") + c.standIn + " 1 1");
            const std::string path = dir.file("out.ps");
            qvxtest::writeFile(path, ps);
            // Measured 0.2 to 0.9; a stand-in of another family or style
            // gives 5 to 8.
            qvxtest::expectPostScriptNearMutool(path, dir, pdf, false, c.what, 1.5, 0.01);
        }
        EXPECT_EQ(pageFonts[true], pageFonts[false]);
    }

    // A CID font whose codes are CIDs with Unicode values (as word
    // processors write fonts they leave out) over a damaged Type 1 program:
    // printed in the standard font a CID font that is not embedded gets,
    // the same page as Ghostscript draws it for that font, and told so.
    std::string drawn[2];
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "CID font, program damaged" : "CID font, not embedded");
        qvxtest::TempDir dir;
        const std::string toUnicode =
            "stream:|/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName "
            "/Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> "
            "endcodespacerange 1 beginbfrange <0020> <007e> <0020> endbfrange endcmap CMapName "
            "currentdict /CMap defineresource pop end end";
        const std::string pdf = fontPage(
            dir, "BT /F 36 Tf 10 40 Td <00480065006C006C006F> Tj ET",
            {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+FooSans-Bold /Encoding /Identity-H "
             "/DescendantFonts [102 0 R] /ToUnicode 105 0 R >>",
             "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+FooSans-Bold /CIDSystemInfo << "
             "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /FontDescriptor 103 0 R >>",
             descriptor("ABCDEF+FooSans-Bold", 32, embedded ? "104 0 R" : ""), fontFileStream(cut),
             toUnicode});
        const std::string ps = dir.file("out.ps");
        const char* argv[] = {"psconvert", "-level3", "-paper", "match", pdf.c_str(), ps.c_str()};
        std::vector<FontProgramSubstitution> told;
        ASSERT_EQ(runPostScriptFrontEnd(6, argv, nullptr, nullptr, nullptr, &told), 0);
        ASSERT_EQ(told.size(), embedded ? 1u : 0u);
        if (embedded) {
            EXPECT_EQ(told[0].standIn, "Helvetica-Bold");
        }
        std::string error;
        ASSERT_TRUE(qvxtest::ghostscriptPng(ps, dir.file("gs.png"), 72, false, &error)) << error;
        drawn[embedded] = qvxtest::readFile(dir.file("gs.png"));
    }
    EXPECT_GT(drawn[true].size(), 0u);
    EXPECT_TRUE(drawn[true] == drawn[false]) << "not printed as the font that is not embedded";
}

// A configured font file on disk: a PFB file becomes PFA text.
TEST(PostScriptFontTest, ExternalPfbFileIsWrittenAsText) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(exists(kUrwSans), kUrwSans);
    const Type1Parts parts = splitType1(qvxtest::readFile(kUrwSans));
    qvxtest::TempDir dir;
    const std::string pfbPath = dir.file("sans.pfb");
    qvxtest::writeFile(pfbPath, pfbSegment(1, parts.clear) + pfbSegment(2, parts.binary) +
                                    pfbSegment(1, parts.trailer) + std::string("\x80\x03", 2));
    const std::string pdf = textDocument(dir, {type1Font("My#28Font#29#20X"),
                                               descriptor("My#28Font#29#20X", 32, "")});
    pstest::ConfigScope config;
    config->addFontFile(std::make_unique<ByteString>("My(Font) X"),
                        std::make_unique<ByteString>(pfbPath.c_str()));
    const std::string ps = convert(dir, pdf, config);
    EXPECT_TRUE(has(ps, "%%BeginResource: font My#28Font#29#20X\n"));
    EXPECT_TRUE(has(ps, "/FontName /My#28Font#29#20X def"));
    EXPECT_TRUE(has(ps, "/F101_0 /My#28Font#29#20X 1 1\n"));
    EXPECT_TRUE(has(ps, "cleartomark"));
    EXPECT_FALSE(has(ps, "\x80"));
    const std::vector<double> box = paintedBox(dir, ps);
    ASSERT_EQ(box.size(), 4u);
    EXPECT_NEAR(box[0], 20, 3);

    // A damaged file (a segment longer than the file) is left out and a
    // standard font stands in, rather than an open resource.
    const std::string pfb = qvxtest::readFile(pfbPath);
    qvxtest::writeFile(pfbPath, pfb.substr(0, pfb.size() / 2));
    const std::string damaged = convert(dir, pdf, config);
    EXPECT_FALSE(has(damaged, "%%BeginResource: font ")) << damaged.substr(damaged.find("%%BeginSetup"), 300);
    EXPECT_TRUE(has(damaged, "/F101_0 /Helvetica 1 1\n"));
    EXPECT_EQ(pstest::ghostscriptErrors(dir.file("fonts.ps")), "");
}

// A font without program, configured file or installed file: a standard
// font chosen by the flags stands in, stretched to the width of its "m".
TEST(PostScriptFontTest, MissingFontIsSubstitutedWithTheWidthOfM) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    const std::string pdf = textDocument(
        dir,
        {"<< /Type /Font /Subtype /Type1 /BaseFont /QvxNoSuchFontAnywhere /FirstChar 108 "
         "/LastChar 109 /Widths [300 1000] /Encoding /WinAnsiEncoding /FontDescriptor 102 0 R >>",
         descriptor("QvxNoSuchFontAnywhere", 32 + 262144, "")},
        "mmm");
    pstest::ConfigScope config;
    const std::string ps = convert(dir, pdf, config);
    EXPECT_TRUE(has(ps, "/F101_0 /Helvetica-Bold 1.124859 1\n"))
        << ps.substr(ps.find("%%BeginSetup"), 400);
    EXPECT_EQ(pstest::ghostscriptErrors(dir.file("fonts.ps")), "");
}

// A font held directly by a Font dictionary that the page's resources hold
// directly: the page selects the very font that the set-up defined.
TEST(PostScriptFontTest, DirectFontInDirectFontDictionaryIsTheOneDefined) {
    qvxtest::TempDir dir;
    const std::string pdf = pstest::writeDocument(
        dir, "direct.pdf",
        {PageSpec("0 0 200 200", "", 0, "/Contents 100 0 R /Resources 101 0 R")}, "",
        {"stream:|BT /F 24 Tf 20 100 Td (Hello) Tj ET",
         "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"});
    pstest::ConfigScope config;
    const std::string ps = convert(dir, pdf, config);
    const size_t defined = ps.find("/F0_");
    const size_t selected = ps.find(" 24 Tf\n");
    ASSERT_NE(defined, std::string::npos);
    ASSERT_NE(selected, std::string::npos);
    const std::string definedName = ps.substr(defined, ps.find(' ', defined) - defined);
    const size_t nameStart = ps.rfind('/', selected);
    EXPECT_EQ(ps.substr(nameStart, selected - nameStart), definedName);
}

// Fonts whose builds are counted: the CID font's malformed "W" (object
// 103) is reported each time the font is built. Object 102 holds F1's
// widths; kCountedText shows both fonts.
const std::string kCountedFonts =
    "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 2 "
    "/Widths 102 0 R >> "
    "/F2 << /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H "
    "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Helvetica "
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
    "/W 103 0 R >>] >> >>";
const std::string kCountedText =
    "stream:|BT /F1 12 Tf 20 100 Td (ab) Tj ET BT /F2 12 Tf 20 50 Td <002A> Tj ET";

// The set-up, the pre-scan of each page and its drawing use one font object
// per font: a font whose width arrays are huge is read once per conversion,
// not once per pass and page.
TEST(PostScriptFontTest, EachFontIsBuiltOncePerConversion) {
    const std::string& fonts = kCountedFonts;
    const std::string page = "/Contents 100 0 R /Resources << /Font 101 0 R >>";
    const std::string direct = "/Contents 100 0 R /Resources << /Font " + fonts + " >>";
    const struct {
        const char* name;
        std::vector<PageSpec> pages;
    } cases[] = {
        {"fonts held in the page", {PageSpec("0 0 200 200", "", 0, direct)}},
        {"font dictionary by reference", {PageSpec("0 0 200 200", "", 0, page)}},
        {"two pages, one font dictionary",
         {PageSpec("0 0 200 200", "", 0, page), PageSpec("0 0 200 200", "", 0, page)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvxtest::TempDir dir;
        const std::string pdf = pstest::writeDocument(
            dir, "shared.pdf", c.pages, "",
            {kCountedText, fonts, "[500 600 700]", "[/Bad /Bad]"});
        pstest::ConfigScope config;
        qvxtest::FontMessageLog log;
        convert(dir, pdf, config);
        EXPECT_EQ(log.count("Bad widths array in Type 0 font"), 1);
    }
}

// The set-up walks the resources of every annotation's appearance, and
// reaches the same objects by many paths: an appearance shared by many
// annotations (or its states), resources shared by many appearances, a
// Font dictionary shared by many resources. Each is walked, and each font
// built, once: forty annotations cost the set-up what one does. The page
// shows text in the fonts, so they must still be defined.
TEST(PostScriptFontTest, AnnotationsThatShareAnAppearanceBuildItsFontsOnce) {
    // Objects from 100 as above, then the page's resources (the fonts held
    // directly), the appearances and the annotations.
    const std::string form = "stream:/Type /XObject /Subtype /Form /BBox [0 0 10 10] ";
    enum class Share { Appearance, AppearanceState, Resources, FontDictionary };
    const struct {
        const char* name;
        Share share;
    } cases[] = {
        {"one appearance, its resources holding the fonts", Share::Appearance},
        {"one appearance, chosen by its state", Share::AppearanceState},
        {"an appearance each, one resources object", Share::Resources},
        {"an appearance each, resources of their own naming one Font dictionary",
         Share::FontDictionary},
    };
    auto builds = [&](Share share, int annotations) {
        std::vector<std::string> objects = {kCountedText, kCountedFonts, "[500 600 700]",
                                            "[/Bad /Bad]", "<< /Font " + kCountedFonts + " >>"};
        const bool own = share == Share::Resources || share == Share::FontDictionary;
        const int appearances = own ? annotations : 1;
        for (int i = 0; i < appearances; ++i) {
            objects.push_back(form + (share == Share::FontDictionary ? "/Resources << /Font 101 0 R >>"
                                                                     : "/Resources 104 0 R") +
                              "|0 0 m 10 10 l S");
        }
        const int firstAnnotation = 100 + static_cast<int>(objects.size());
        std::string annots;
        for (int i = 0; i < annotations; ++i) {
            const std::string ref = std::to_string(105 + (own ? i : 0)) + " 0 R";
            const std::string ap = share == Share::AppearanceState
                                       ? "/AP << /N << /On " + ref + " >> >> /AS /On"
                                       : "/AP << /N " + ref + " >>";
            objects.push_back("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] " + ap + " >>");
            annots += std::to_string(firstAnnotation + i) + " 0 R ";
        }
        qvxtest::TempDir dir;
        const std::string pdf = pstest::writeDocument(
            dir, "shared.pdf",
            {PageSpec("0 0 200 200", "", 0,
                      "/Contents 100 0 R /Resources 104 0 R /Annots [" + annots + "]")},
            "", objects);
        pstest::ConfigScope config;
        qvxtest::FontMessageLog log;
        const std::string ps = convert(dir, pdf, config);
        EXPECT_TRUE(has(pstest::pageBody(ps), "Tf")) << "the page's text is shown";
        return log.count("Bad widths array in Type 0 font");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int one = builds(c.share, 1);
        EXPECT_GE(one, 1);
        EXPECT_EQ(builds(c.share, 40), one);
    }
}

TEST(PostScriptFontTest, Type3FontResource) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    const std::string pdf = textDocument(
        dir,
        {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
         "0] /CharProcs << /a 102 0 R /b 103 0 R >> /Encoding << /Type /Encoding /Differences [97 "
         "/a /b] >> /FirstChar 97 /LastChar 99 /Widths [1000 1000 1000] >>",
         "stream:|1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f",
         "stream:|1000 0 0 0 1000 1000 d1 1 0 0 rg 0 0 500 500 re f 0 0 m 10 10 l S"},
        "abc");
    for (PostScriptLevel level : {PostScriptLevel::Level1, PostScriptLevel::Level2,
                                  PostScriptLevel::Level3}) {
        pstest::ConfigScope config;
        const std::string ps = convert(dir, pdf, config, level);
        EXPECT_TRUE(has(ps, "%%BeginResource: font T3_101_0\n"));
        EXPECT_TRUE(has(ps, "/.notdef {\n0 0 setcharwidth\n} def\n"));
        EXPECT_TRUE(has(ps, "/a {\n1000 0 0 0 1000 1000 setcachedevice\nq\n0 0 1000 1000 re\nf\nQ\n} def\n"));
        // A colour set after "d1" is ignored: the glyph stays a cacheable
        // shape painted in the text's colour (a colour written after
        // setcachedevice would stop the job), its stroke in the fill
        // colour.
        EXPECT_TRUE(has(ps, "/b {\n1000 0 0 0 1000 1000 setcachedevice\nq\n0 0 500 500 re\nf\n"));
        EXPECT_TRUE(has(ps, "10 10 l\nSf\nQ\n} def\n"));
        EXPECT_TRUE(has(ps, "/T3_101_0 exch definefont pop\n%%EndResource\n"));
        EXPECT_TRUE(has(ps, "/F101_0 /T3_101_0 1 1\n"));
        // Codes 97 and 98 are "a" and "b" in the page font's encoding.
        const std::string encoding = ps.substr(ps.find("/F101_0 /T3_101_0"), 1200);
        EXPECT_TRUE(has(encoding, "/a/b/")) << encoding;
        const std::vector<double> box = paintedBox(dir, ps);
        ASSERT_EQ(box.size(), 4u);
        EXPECT_NEAR(box[0], 20, 1);   // the first glyph's square
        EXPECT_NEAR(box[1], 100, 1);
        EXPECT_NEAR(box[2], 170, 1);  // the filled square after the text
    }
}

}  // namespace

// A glyph that shows its own font would make the PostScript interpreter
// recurse without end; that text is left out of the glyph.
TEST(PostScriptFontTest, Type3GlyphShowingItsOwnFont) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    const std::string pdf = textDocument(
        dir,
        {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
         "0] /CharProcs << /a 102 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
         "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Font << /G 101 0 R >> >> >>",
         "stream:|1000 0 d0 BT /G 1 Tf (a) Tj ET 0 0 1000 1000 re f"},
        "a");
    pstest::ConfigScope config;
    const std::string ps = convert(dir, pdf, config);
    const size_t glyph = ps.find("/a {\n");
    ASSERT_NE(glyph, std::string::npos);
    const std::string body = ps.substr(glyph, ps.find("} def\n", glyph) - glyph);
    EXPECT_EQ(body.find("Tj"), std::string::npos) << body;
    EXPECT_NE(body.find("0 0 1000 1000 re\nf\n"), std::string::npos) << body;
    EXPECT_EQ(pstest::ghostscriptErrors(dir.file("fonts.ps")), "");
}

// The body of glyph procedure name in the Type 3 font resource psName.
std::string glyphBody(const std::string& ps, const std::string& psName, const std::string& name) {
    const size_t font = ps.find("%%BeginResource: font " + psName + "\n");
    if (font == std::string::npos) return "";
    const size_t glyph = ps.find("/" + name + " {\n", font);
    if (glyph == std::string::npos) return "";
    return ps.substr(glyph, ps.find("} def\n", glyph) - glyph);
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Text in a Type 3 glyph is written unless its font leads back to a font
// being written: two fonts whose glyphs show each other (the second's text
// is left out), and a glyph that draws a form of many strings of another
// Type 3 font (stroked and clipping, under a dash) three times, all of
// them written.
TEST(PostScriptFontTest, Type3GlyphsShowingOtherType3Fonts) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string type3 =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] ";
    std::string strings;
    for (int i = 0; i < 200; ++i) {
        strings += "/B 0.5 Tf 1 0 0.6 0.06 " + std::to_string(i % 20 * 50) + " " +
                   std::to_string(i / 20 * 90) + " Tm (aa) Tj\n";
    }
    const struct {
        const char* what;
        std::vector<std::string> objects;
        size_t firstShows, secondShows;
    } cases[] = {
        {"glyphs showing each other",
         {type3 + "/CharProcs << /a 103 0 R >> >>", type3 + "/CharProcs << /a 104 0 R >> >>",
          "stream:|1000 0 d0 BT /B 1 Tf (a) Tj ET 0 0 1000 1000 re f",
          "stream:|1000 0 d0 BT /A 1 Tf (a) Tj ET 0 0 500 500 re f"},
         1, 0},
        {"a form of 200 strings drawn three times in a glyph",
         {type3 + "/CharProcs << /a 103 0 R >> /Resources << /XObject << /X 105 0 R >> >> >>",
          type3 + "/CharProcs << /a 104 0 R >> >>",
          "stream:|1000 0 d0 q /X Do Q q /X Do Q q 0.5 0 0 0.5 0 0 cm /X Do Q",
          "stream:|1000 0 d0 100 100 m 900 200 200 900 800 800 c h f",
          "stream:/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << /Font << /B 102 0 R "
          ">> >>|q 25 w [3 2] 0 d BT 5 Tr 100 Tz\n" + strings + "ET Q"},
         600, 0},
    };
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        const std::string pdf =
            fontPage(dir, "BT /A 24 Tf 20 50 Td (a) Tj /B 24 Tf (a) Tj ET", c.objects, "/A 101 0 R /B 102 0 R");
        pstest::ConfigScope config;
        const std::string ps = convert(dir, pdf, config);
        const std::string first = glyphBody(ps, "T3_101_0", "a");
        const std::string second = glyphBody(ps, "T3_102_0", "a");
        ASSERT_FALSE(first.empty()) << c.what;
        ASSERT_FALSE(second.empty()) << c.what;
        EXPECT_EQ(countOf(first, "] Tj\n"), c.firstShows) << c.what;
        EXPECT_EQ(countOf(second, "] Tj\n"), c.secondShows) << c.what;
        EXPECT_EQ(pstest::ghostscriptErrors(dir.file("fonts.ps")), "") << c.what;
    }
}

// Font files on disk converted from TrueType: an 8-bit font to Type 42
// (without an Encoding of its own, its codes are the glyph names c00..cff),
// a CID-keyed one to a Type 0 font (level 2) or a CIDFontType 2 resource
// (level 3) whose glyphs are found through the font's Unicode map.
TEST(PostScriptFontTest, ExternalTrueTypeFiles) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    QVX_REQUIRE_REFERENCE(exists(ttf), ttf);
    const std::string toUnicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0001> <0048> "
        "<0002> <0065> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    const struct {
        const char* what;
        std::vector<std::string> objects;
        const char* text;
        PostScriptLevel level;
        std::vector<std::string> expected;
    } cases[] = {
        {"8-bit TrueType as Type 42",
         {"<< /Type /Font /Subtype /TrueType /BaseFont /QvxSans /FirstChar 32 /LastChar 126 "
          "/FontDescriptor 102 0 R >>",
          descriptor("QvxSans", 32, "")},
         "(Hello)",
         PostScriptLevel::Level2,
         {"%%BeginResource: font QvxSans\n", "/FontType 42 def", "/F101_0 /QvxSans 1 1\n",
          "/c00/c01/c02"}},
        {"CID TrueType at level 2",
         {"<< /Type /Font /Subtype /Type0 /BaseFont /QvxSans /Encoding /Identity-H "
          "/DescendantFonts [103 0 R] /ToUnicode 104 0 R >>",
          descriptor("QvxSans", 32, ""),
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /QvxSans /CIDSystemInfo << /Registry "
          "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 102 0 R /DW 600 >>",
          "stream:|" + toUnicode},
         "<00010002>",
         PostScriptLevel::Level2,
         {"%%BeginResource: font QvxSans\n", "/F101_0 /QvxSans 0 pdfMakeFont16\n"}},
        {"CID TrueType at level 3",
         {"<< /Type /Font /Subtype /Type0 /BaseFont /QvxSans /Encoding /Identity-H "
          "/DescendantFonts [103 0 R] /ToUnicode 104 0 R >>",
          descriptor("QvxSans", 32, ""),
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /QvxSans /CIDSystemInfo << /Registry "
          "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 102 0 R /DW 600 >>",
          "stream:|" + toUnicode},
         "<00010002>",
         PostScriptLevel::Level3,
         {"%%BeginResource: font QvxSans\n", "/CIDFontType 2 def",
          "/F101_0 /QvxSans 0 pdfMakeFont16L3\n"}},
    };
    for (const auto& c : cases) {
        qvxtest::TempDir dir;
        std::vector<std::string> extra = {"stream:|BT /F 24 Tf 20 100 Td " + std::string(c.text) +
                                          " Tj ET 150 150 20 20 re f"};
        extra.insert(extra.end(), c.objects.begin(), c.objects.end());
        const std::string pdf = pstest::writeDocument(
            dir, "tt.pdf",
            {PageSpec("0 0 200 200", "", 0,
                      "/Contents 100 0 R /Resources << /Font << /F 101 0 R >> >>")},
            "", extra);
        pstest::ConfigScope config;
        config->addFontFile(std::make_unique<ByteString>("QvxSans"),
                            std::make_unique<ByteString>(ttf.c_str()));
        const std::string ps = convert(dir, pdf, config, c.level);
        for (const std::string& e : c.expected) EXPECT_TRUE(has(ps, e)) << c.what << ": " << e;
        const std::vector<double> box = paintedBox(dir, ps);
        ASSERT_EQ(box.size(), 4u) << c.what;
        // "H" starts at x = 20 (its left side bearing is under 3 points).
        EXPECT_NEAR(box[0], 22, 2.5) << c.what;
        EXPECT_NEAR(box[1], 100, 1.5) << c.what;
    }
}

// The "CFF " table of an OpenType font, read from its table directory.
std::string cffTable(const std::string& otf) {
    const auto be = [&otf](size_t pos, int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(otf[pos + i]);
        return v;
    };
    if (otf.size() < 12 || otf.compare(0, 4, "OTTO") != 0) return std::string();
    const unsigned count = be(4, 2);
    for (unsigned i = 0; i < count && 12 + 16 * (i + 1) <= otf.size(); ++i) {
        const size_t record = 12 + 16 * i;
        if (otf.compare(record, 4, "CFF ") != 0) continue;
        const size_t offset = be(record + 8, 4), length = be(record + 12, 4);
        if (offset > otf.size() || length > otf.size() - offset) return std::string();
        return otf.substr(offset, length);
    }
    return std::string();
}

// CFF programs are converted to Type 1 once per embedded stream, however
// many font dictionaries share it; an OpenType font with CFF outlines is
// converted the same way.
TEST(PostScriptFontTest, CffProgramsConvertedOncePerStream) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string otfPath = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    QVX_REQUIRE_REFERENCE(exists(otfPath), otfPath);
    const std::string otf = qvxtest::readFile(otfPath);
    const std::string cff = cffTable(otf);
    ASSERT_FALSE(cff.empty());
    for (const bool openType : {false, true}) {
        qvxtest::TempDir dir;
        const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /QvxCff /FontDescriptor "
                                 "103 0 R /Encoding /WinAnsiEncoding >>";
        const std::string pdf = pstest::writeDocument(
            dir, "cff.pdf",
            {PageSpec("0 0 200 200", "", 0,
                      "/Contents 100 0 R /Resources << /Font << /F 101 0 R /G 102 0 R >> >>")},
            "",
            {"stream:|BT /F 24 Tf 20 100 Td (Hi) Tj /G 24 Tf (Hi) Tj ET", font, font,
             "<< /Type /FontDescriptor /FontName /QvxCff /Flags 32 /FontBBox [0 -200 1000 900] "
             "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 104 0 R >>",
             std::string("stream:/Subtype /") + (openType ? "OpenType" : "Type1C") + "|" +
                 (openType ? otf : cff)});
        pstest::ConfigScope config;
        const std::string ps = convert(dir, pdf, config);
        const size_t first = ps.find("%%BeginResource: font ");
        ASSERT_NE(first, std::string::npos) << openType;
        EXPECT_EQ(ps.find("%%BeginResource: font ", first + 1), std::string::npos) << openType;
        const size_t end = ps.find('\n', first);
        const std::string name = ps.substr(first + 22, end - first - 22);
        EXPECT_TRUE(has(ps, "/F101_0 /" + name + " 1 1\n")) << openType << " " << name;
        EXPECT_TRUE(has(ps, "/F102_0 /" + name + " 1 1\n")) << openType << " " << name;
        const std::vector<double> box = paintedBox(dir, ps);
        ASSERT_EQ(box.size(), 4u) << openType;
        EXPECT_NEAR(box[0], 22, 2.5) << openType;
        EXPECT_GT(box[2], 60) << openType;  // both strings drawn
    }
}

namespace {

// The lines of a text that start with prefix.
int linesStartingWith(const std::string& text, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : qvxtest::splitLines(text)) {
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    return count;
}

}  // namespace

// A font program whose clear text holds DSC comment lines ("%%EOF",
// "%%Page:", "%!"), outside and inside a string literal: a spooler reading
// the structure would see a false end of file or a false page. The lines
// reach the output with their "%" no longer starting a line, and the
// program still works (the string keeps its value).
TEST(PostScriptFontTest, DscLinesOfAnEmbeddedProgramDoNotStartALine) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(exists(kUrwSans), kUrwSans);
    Type1Parts p = splitType1(qvxtest::readFile(kUrwSans));
    ASSERT_FALSE(p.binary.empty());
    const size_t lineEnd = p.clear.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    // The string's length is checked by the program itself: a changed
    // string stops it with an error.
    p.clear.insert(lineEnd + 1,
                   "%%EOF\n%%Page: 7 7\n%!PS-Adobe-3.0\n"
                   "(a\n%%EOF\n) length 8 ne { /stringChanged cvx exec } if\n"
                   "(b\\\n%%Page: 8 8) length 12 ne { /stringChanged cvx exec } if\n");
    const std::string fontFile = "stream:/Length1 " + std::to_string(p.clear.size()) +
                                 " /Length2 " + std::to_string(p.binary.size()) + " /Length3 " +
                                 std::to_string(p.trailer.size()) + "|" + p.clear + p.binary +
                                 p.trailer;
    qvxtest::TempDir dir;
    pstest::ConfigScope config;
    const std::string pdf = textDocument(
        dir, {type1Font("NimbusSans-Regular"), descriptor("NimbusSans-Regular", 32, "103 0 R"),
              fontFile});
    for (PostScriptLevel level :
         {PostScriptLevel::Level1, PostScriptLevel::Level2, PostScriptLevel::Level3}) {
        const std::string ps = convert(dir, pdf, config, level);
        ASSERT_TRUE(has(ps, "%%BeginResource: font NimbusSans-Regular\n"));
        EXPECT_EQ(linesStartingWith(ps, "%%EOF"), 1);
        EXPECT_EQ(linesStartingWith(ps, "%%Page:"), 1);
        EXPECT_EQ(linesStartingWith(ps, "%!"), 1);
        EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
        // The program ran to its end and drew the text.
        const std::vector<double> box = paintedBox(dir, ps);
        ASSERT_EQ(box.size(), 4u) << static_cast<int>(level);
        EXPECT_LT(box[0], 25);
    }
}
