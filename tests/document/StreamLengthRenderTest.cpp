// Streams whose dictionary gives no usable "Length" (none at all, one that
// runs past "endstream", one that names an object that is not there), for
// page content, forms and images alike, plain and encrypted: every stream
// runs up to its "endstream", and the pages render as `mutool draw` draws
// them (the project's measure, and the ink of the page against mutool's),
// in images and in PostScript.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "postscript/PostScriptFrontEnd.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

// The "Length" text of each stream of the page ("" the right one, "none"
// none at all; see PdfBuilder::stream).
struct Lengths {
    std::string content, secondContent, form, image;
};

// A page of two content streams: a blue square and a line of Helvetica
// text, then a form (a red square) and an 8 x 8 RGB image.
std::string streamPage(const Lengths& l) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents [4 0 R 5 0 R] "
                "/Resources << /Font << /F1 6 0 R >> /XObject << /Fm 7 0 R /Im 8 0 R >> >> >>");
    b.stream(4, "", "0 0 1 rg 10 10 50 40 re f BT /F1 20 Tf 10 110 Td (Length) Tj ET",
             l.content);
    b.stream(5, "", "/Fm Do q 60 0 0 60 120 20 cm /Im Do Q", l.secondContent);
    b.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 200 150]", "1 0 0 rg 70 10 40 40 re f",
             l.form);
    std::string samples;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            samples += static_cast<char>(x * 32);
            samples += static_cast<char>(y * 32);
            samples += static_cast<char>(((x + y) % 2) * 200);
        }
    }
    b.stream(8, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8",
             samples, l.image);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// Blanks (keeping every offset) the "Length" of every stream object of a
// file, not the key length of its encryption dictionary.
std::string withoutLengths(std::string pdf) {
    for (size_t at = 0; (at = pdf.find("stream", at)) != std::string::npos; at += 6) {
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
        const size_t dictEnd = pdf.rfind(">>", at);
        const size_t objStart = pdf.rfind(" obj", at);
        if (dictEnd == std::string::npos || objStart == std::string::npos) continue;
        const size_t key = pdf.find("/Length ", objStart);
        if (key == std::string::npos || key > dictEnd) continue;
        size_t end = key + 8;
        while (end < pdf.size() && pdf[end] >= '0' && pdf[end] <= '9') ++end;
        pdf.replace(key, end - key, std::string(end - key, ' '));
    }
    return pdf;
}

void expectCloseToMutool(const qvxtest::TempDir& dir, const std::string& pdf, bool postScript) {
    qvxtest::RenderComparison r;
    std::string error;
    ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, pdf, 1, 72, &r, &error))
        << error;
    std::printf("  image: mean %.3f, share %.5f, ink %.3f\n", r.mean, r.share, r.inkRatio());
    // Edges of the text, the squares and the image's samples, which mutool
    // places half a pixel apart at this size (measured 1.37, share 0.0145,
    // the same for every case): a stream left out costs ten times as much.
    EXPECT_LE(r.mean, 2.0);
    EXPECT_LE(r.share, 0.02);
    EXPECT_GE(r.inkRatio(), 0.7);
    EXPECT_LE(r.inkRatio(), 1.5);
    if (!postScript) return;
    const std::string ps = dir.file("page.ps");
    std::vector<const char*> argv = {"psconvert", "-level2", "-paper", "match", pdf.c_str(),
                                     ps.c_str()};
    ASSERT_EQ(runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr), 0);
    ASSERT_TRUE(qvxtest::comparePostScriptWithMutool(ps, dir, pdf, 1, 72, &r, &error)) << error;
    std::printf("  PostScript: mean %.3f, share %.5f, ink %.3f\n", r.mean, r.share, r.inkRatio());
    // Ghostscript's edges against mutool's (measured 1.46, share 0.0175).
    EXPECT_LE(r.mean, 2.2);
    EXPECT_LE(r.share, 0.025);
    EXPECT_GE(r.inkRatio(), 0.7);
    EXPECT_LE(r.inkRatio(), 1.5);
}

TEST(StreamLengthRenderTest, StreamsWithoutAUsableLengthAreDrawn) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    qvxtest::TempDir dir;
    struct Case {
        const char* name;
        Lengths lengths;
    } cases[] = {
        {"every Length right", {}},
        {"content without Length", {"none", "", "", ""}},
        {"second content stream without Length", {"", "none", "", ""}},
        // (The last content stream: mutool reads such a stream to the end of
        // the file and stops at what follows, the next stream included.)
        {"content Length past endstream", {"", "99999", "", ""}},
        {"content Length of a missing object", {"99 0 R", "", "", ""}},
        {"content Length not a number", {"(60)", "", "", ""}},
        {"form without Length", {"", "", "none", ""}},
        {"form Length past endstream", {"", "", "500", ""}},
        {"image without Length", {"", "", "", "none"}},
        {"image Length of a missing object", {"", "", "", "99 0 R"}},
        {"no stream with a Length", {"none", "none", "none", "none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::printf("%s\n", c.name);
        const std::string pdf = dir.file("length.pdf");
        qvxtest::writeFile(pdf, streamPage(c.lengths));
        expectCloseToMutool(dir, pdf, std::string(c.name) == "no stream with a Length");
    }
}

// Encrypted files (qpdf's RC4 and AES) whose streams lost their "Length":
// each is decrypted from its first byte to the one before the end of line
// of its "endstream" (qpdf writes the keyword right after the data).
TEST(StreamLengthRenderTest, EncryptedStreamsWithoutLengthAreDrawn) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    qvxtest::TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    qvxtest::writeFile(plain, streamPage({}));
    const std::vector<std::vector<std::string>> schemes = {
        {"40"}, {"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256", "--force-R5"}};
    for (const std::vector<std::string>& scheme : schemes) {
        SCOPED_TRACE(scheme[0] + (scheme.size() > 1 ? " " + scheme[1] : ""));
        const std::string encrypted = dir.file("encrypted.pdf");
        std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "", "owner"};
        argv.insert(argv.end(), scheme.begin(), scheme.end());
        argv.insert(argv.end(), {"--", plain, encrypted});
        const int exitCode = qvxtest::runCommand(argv).exitCode;
        ASSERT_TRUE(exitCode == 0 || exitCode == 3);
        const std::string data = qvxtest::readFile(encrypted);
        const std::string stripped = withoutLengths(data);
        ASSERT_NE(data, stripped);
        const std::string pdf = dir.file("nolength.pdf");
        qvxtest::writeFile(pdf, stripped);
        std::printf("%s\n", scheme[0].c_str());
        expectCloseToMutool(dir, pdf, false);
    }
}

}  // namespace
