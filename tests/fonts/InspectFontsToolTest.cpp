// `pdfinspect -f`, run as the build made it: one line per font resource of
// each page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/PdfBuilder.h"
#include "support/TestPaths.h"
#include "support/TrueTypeTestFont.h"

namespace {

// Builds a two-page document, runs the tool on it and compares the complete output, so the order
// of the lines and the leading error line are part of what is checked. The test needs the built
// tool and the Nimbus Sans Bold file, because the expected text contains that font's path.
TEST(InspectFontsToolTest, ListsEachPagesFonts) {
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/pdfinspect";
    struct stat st;
    QVX_REQUIRE_REFERENCE(stat(tool.c_str(), &st) == 0, "pdfinspect not built");
    QVX_REQUIRE_REFERENCE(stat("/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1", &st) == 0,
                          "fonts-urw-base35");
    qvxtest::TempDir dir;
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font 5 0 R >> >>");
    // The font resources are written inline here, while page 1 refers to object 5. Bad is a number
    // and not a font dictionary, which gives the "invalid" line.
    b.object(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /T3 8 0 R /Bad 9 >> >> >>");
    b.object(5, "<< /F1 6 0 R /F2 7 0 R >>");
    // There is no descriptor and so no embedded program: the expected line shows a system file
    // found for the name.
    b.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>");
    // Identity-V is what makes the expected wmode 1 for this font.
    b.object(7, "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-V /DescendantFonts "
                "[<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
                "/FontDescriptor << /FontFile2 10 0 R >> >>] >>");
    // Without a BaseFont the name is printed as ''. The encoding names no base, and the line shows
    // StandardEncoding with the differences.
    b.object(8, "<< /Type /Font /Subtype /Type3 /CharProcs << >> /Encoding << /Differences [1 /a] >> >>");
    ttftest::SimpleFont program;  // an embedded TrueType program that reads
    // Glyph 0 is empty and glyph 1 is a rectangle 500 units wide and 700 high.
    program.glyphs = {"", ttftest::outlineGlyph({{0, 0}, {0, 700}, {500, 700}, {500, 0}})};
    b.stream(10, "", program.bytes());
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    const std::string path = dir.file("fonts.pdf");
    qvxtest::writeFile(path, b.data());

    const auto r = qvxtest::runCommand({tool, "-f", path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output,
              "error: 0\n"
              "page 1 F1 Type1 'Arial,Bold' file /usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1 "
              "WinAnsiEncoding wmode 0\n"
              "page 1 F2 CidType2 'Cid' embedded Identity-V wmode 1\n"
              "page 2 T3 Type3 '' none StandardEncoding+Differences wmode 0\n"
              "page 2 Bad invalid\n");
    EXPECT_EQ(qvxtest::runCommand({tool, "-f", path, "-o", "3"}).exitCode, 2);
}

}  // namespace
