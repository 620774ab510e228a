// What the procedures written from their descriptions do, shown by
// Ghostscript: each case loads the procedure set of a level, starts a page,
// runs a few operations and prints what they left.
#include <gtest/gtest.h>

#include <string>

#include "PsTestSupport.h"
#include "postscript/PostScriptProcSet.h"

namespace {

// Adds one line of the set to the std::string passed as context. The line comes with its length,
// and the newline is added here so that the lines stay apart.
void appendLine(const char* line, int length, void* context) {
    static_cast<std::string*>(context)->append(line, static_cast<size_t>(length)).append("\n");
}

// Prints of the snippet, one per line, after the set of level and
// "kest begin pdfStartPage".
std::string runSnippet(PostScriptLevel level, const std::string& snippet,
                       const std::string& prelude = "") {
    // The prelude goes first, so a redefinition in it is already in force while the lines of the
    // set are run.
    std::string program = prelude;
    forEachProcSetLine(level, appendLine, &program);
    program += "kest begin pdfStartPage\n" + snippet + "\n";
    qvxtest::TempDir dir;
    const std::string path = dir.file("snippet.ps");
    qvxtest::writeFile(path, program);
    // The options keep the banner and the prompts out, and nullpage paints nothing, so a good
    // run's output holds just what the program prints.
    const qvxtest::CommandResult r = qvxtest::runCommand(
        {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", path});
    // A failed run comes back as text starting with "error", which no expected text does, so the
    // case fails and shows the message.
    return r.exitCode == 0 ? r.output : "error " + std::to_string(r.exitCode) + ": " + r.output;
}

TEST(ProcSetBehaviourTest, ProceduresDoWhatThePageOutputExpects) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const PostScriptLevel L1 = PostScriptLevel::Level1, L1S = PostScriptLevel::Level1Sep,
                          L2 = PostScriptLevel::Level2, L2S = PostScriptLevel::Level2Sep,
                          L3 = PostScriptLevel::Level3;
    // Tj takes a pair of displacements for each character: with [10 0 10 1] under the matrix [2 0
    // 0 1 0 0], x goes from 100 by 2 * 20 to 140 and y by 1 to 101. TJm moves against the sign of
    // its number: -1000 at size 10 with 0.5 Tz gives 5 to the right, while -500 TJmV gives 5
    // upwards, untouched by Tz.
    const struct {
        const char* what;
        PostScriptLevel level;
        // pathbbox and currentpoint leave loose numbers on the stack; astore packs them into an
        // array so that one == prints them on one line. The clip-mode text case tests only that
        // the left edge is not negative and the right one is positive, since the exact outline
        // depends on the font Ghostscript supplies.
        const char* snippet;
        // For axialCol, 0.5 gives 0.25 + 0.5 * 0.5 = 0.5, which func doubles to 1.0; -1 and 2 are
        // held to the ends 0.25 and 0.75 and print 0.5 and 1.5.
        const char* expected;
    } cases[] = {
        {"re is a closed rectangle from its corner", L2,
         "10 20 100 50 re pathbbox 4 array astore ==", "[10.0 20.0 110.0 70.0]\n"},
        {"colordelta sees differences above 0.004", L2,
         "[0 0.5] [0 0.505] colordelta == [0 0.5] [0.003 0.5] colordelta ==", "true\nfalse\n"},
        {"pr stores a rectangle and advances by four", L2,
         "8 array 0 [1 2 3 4] pr exch pop ==", "4\n"},
        {"pdfImClip scales the rectangles into the unit square", L2,
         "8 array 0 [0 0 1 1] pr [1 1 1 1] pr pop 2 4 pdfImClip clippath pathbbox 4 array astore ==",
         "[0.0 0.0 1.0 0.5]\n"},
        {"pdfImStr hands out the strings, then empty ones", L1,
         "[(a) (b)] 0 pdfImStr == pdfImStr == pdfImStr == pop pop", "(a)\n(b)\n()\n"},
        {"Tj moves by the displacements through the text matrix", L2,
         "/Helvetica 10 Tf [2 0 0 1 0 0] Tm 100 100 moveto (AB) [10 0 10 1] Tj currentpoint "
         "2 array astore ==",
         "[140.0 101.0]\n"},
        {"Tj keeps the point for invisible render modes and the rise", L2,
         "/Helvetica 10 Tf 3 Tr 5 Ts 0 0 moveto (A) [7 0] Tj currentpoint 2 array astore ==",
         "[7.0 0.0]\n"},
        {"TJm and TJmV move by a thousandth of the font size", L2,
         "/Helvetica 10 Tf 0.5 Tz 0 0 moveto -1000 TJm currentpoint 2 array astore == "
         "-500 TJmV currentpoint 2 array astore ==",
         "[5.0 0.0]\n[5.0 5.0]\n"},
        {"Td transforms through the text matrix", L2,
         "[1 0 0 2 10 20] Tm 3 4 Td currentpoint 2 array astore ==", "[13.0 28.0]\n"},
        {"clip-mode text clips at Tclip", L2,
         "/Helvetica 100 Tf 7 Tr 0 0 moveto (I) [0 0] Tj Tclip clippath pathbbox 4 array astore "
         "{ cvi } forall pop 0 gt exch pop exch 0 ge and ==",
         "true\n"},
        {"level 1 q and Q keep the page state", L1,
         "0.5 g q 0.25 g pdfFill == Q pdfFill == currentgray ==", "0.25\n0.5\n0.5\n"},
        {"level 1 separable colours are CMYK", L1S,
         "0 0 0 1 k 1 0 0 0 K fCol currentcmykcolor 4 array astore == sCol currentcmykcolor "
         "4 array astore ==",
         "[0.0 0.0 0.0 1.0]\n[1.0 0.0 0.0 0.0]\n"},
        {"level 2 colour spaces and components", L2,
         "/DeviceRGB {} cs [1 0 0] sc /DeviceGray {} CS [0.5] SC fCol currentrgbcolor "
         "3 array astore == sCol currentgray ==",
         "[1.0 0.0 0.0]\n0.5\n"},
        {"level 2 transform procedure applies to the components", L2,
         "/DeviceGray { 0.5 mul } cs [1] sc currentgray ==", "0.5\n"},
        {"overprint follows the colour in use", L2,
         "true op false OP fCol currentoverprint == sCol currentoverprint == q Q "
         "currentoverprint ==",
         "true\nfalse\nfalse\n"},
        {"separable custom colour", L2S,
         "0.5 0 1 0 0 (Spot) ck currentcolorspace 0 get == currentcolor ==", "/Separation\n0.5\n"},
        {"axialCol clamps to the axis ends", L2,
         "20 dict begin /func { 2 mul } def /n 1 def /t0 0.25 def /t1 0.75 def /dt 0.5 def "
         "-1 axialCol == 0.5 axialCol == 2 axialCol == end",
         "[0.5]\n[1.0]\n[1.5]\n"},
        {"radialCol clamps to the parameter range", L2,
         "20 dict begin /func { } def /n 1 def /t0 0.2 def /t1 0.8 def "
         "0 radialCol == 0.5 radialCol == 1 radialCol == end",
         "[0.2]\n[0.5]\n[0.8]\n"},
        {"pdfMakeFont scales and re-encodes", L2,
         "/F1 /Helvetica 2 3 StandardEncoding pdfMakeFont /F1 findfont /FontMatrix get "
         "{ 1000 mul round cvi } forall 6 array astore ==",
         "[2 0 0 3 0 0]\n"},
        {"pdfMakeFont16 sets the writing mode", L2,
         "/F2 /Helvetica 1 pdfMakeFont16 /F2 findfont /WMode get ==", "1\n"},
        {"pdfMaskSrc walks its array", L3,
         "[(x) (y)] pdfMaskInit pdfMaskSrc == pdfMaskSrc == pdfMaskSrc ==", "(x)\n(y)\n()\n"},
    };
    for (const auto& c : cases) {
        // Each case has a Ghostscript process of its own, so state left behind by one can't reach
        // the next.
        EXPECT_EQ(runSnippet(c.level, c.snippet), c.expected) << c.what;
    }
}

// Ghostscript has the separation convention operators and xyshow; hiding
// them from "where" makes the set use its own definitions.
TEST(ProcSetBehaviourTest, FallbacksForMissingOperators) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    // The new where compares the name on the stack with four operators and answers false for
    // these; other names go to the real where. Because //where is looked up while the procedure is
    // read, it holds the earlier definition and doesn't call itself.
    const std::string hide =
        "/where { dup dup /setcustomcolor eq exch dup /findcmykcustomcolor eq exch dup "
        "/customcolorimage eq exch /xyshow eq or or or { pop false } { //where } ifelse } bind def\n";
    // Spot has the tint 0.5 and the CMYK parts 0 1 0 0; run with 0.5, the tint procedure at index
    // 3 of the space gives 0 0.5 0 0. The image reads its two 8-bit samples, 00 and ff, from the
    // program text itself, and "done" shows that execution goes on behind them. The last case must
    // reach the same point as Tj with xyshow.
    const struct {
        const char* what;
        const char* snippet;
        const char* expected;
    } cases[] = {
        {"custom colour through a Separation space", "0.5 0 1 0 0 (Spot) ck "
         "currentcolorspace dup 0 get == dup 1 get == currentcolor == 0.5 exch 3 get exec 4 array astore ==",
         "/Separation\n/Spot\n0.5\n[0.0 0.5 0.0 0.0]\n"},
        {"separation image", "<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 "
         "/Decode [0 1] /ImageMatrix [2 0 0 1 0 0] /DataSource currentfile /ASCIIHexDecode "
         "filter >> 0 1 0 0 (Spot) pdfImSep\n00ff>\n%-EOD-\n(done) =",
         "done\n"},
        {"glyph by glyph without xyshow", "/Helvetica 10 Tf [2 0 0 1 0 0] Tm 100 100 moveto "
         "(AB) [10 0 10 1] Tj currentpoint 2 array astore ==",
         "[140.0 101.0]\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runSnippet(PostScriptLevel::Level2Sep, c.snippet, hide), c.expected) << c.what;
    }
}

}  // namespace
