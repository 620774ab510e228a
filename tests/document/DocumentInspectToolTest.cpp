// The pdfinspect developer tool, run as the build made it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "DocumentTestSupport.h"

namespace {

std::string toolPath() {
    return std::string(QVX_BINARY_DIR) + "/tools/pdfinspect";
}

TEST(DocumentInspectToolTest, PrintsReportAndDumpsObjects) {
    struct stat st;
    // The check asks only whether the path exists, so a missing build ends here and not as a
    // puzzling mismatch in the output checks below.
    if (stat(toolPath().c_str(), &st) != 0) {
        QVX_SKIP_OR_FAIL() << "pdfinspect not built";
    }
    qvxtest::TempDir dir;
    const std::string path = dir.file("doc.pdf");
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
    // The rotation stands on the page tree node alone and object 3 has none, so "rotate 90" in the
    // report shows that the page inherits it.
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 6 0 R >>");
    b.object(4, "<< /First 5 0 R /Last 5 0 R >>");
    // The null is the zoom of the /XYZ destination; the report line checked below gives just left
    // 10 and top 390.
    b.object(5, "<< /Title (Start) /Dest [3 0 R /XYZ 10 390 null] >>");
    b.stream(6, "", "BT ET");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    qvxtest::writeFile(path, b.data());

    const auto report = qvxtest::runCommand({toolPath(), path});
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_NE(report.output.find("error: 0\n"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("pages: 1\n"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("page 1: media 0 0 300 400"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("rotate 90 obj 3 0 R"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("\"Start\" goto page 1 XYZ left 10 top 390"), std::string::npos)
        << report.output;

    const auto object = qvxtest::runCommand({toolPath(), path, "-o", "3"});
    EXPECT_NE(object.output.find("/MediaBox"), std::string::npos) << object.output;
    const auto stream = qvxtest::runCommand({toolPath(), path, "-s", "6", "0"});
    // Compared whole, not searched: with -s the tool writes the stream's data and nothing else,
    // not even a final newline.
    EXPECT_EQ(stream.output, "BT ET");
    // Object 99 is not in the file, and the generation is left out here; the tool answers with
    // exit code 3.
    EXPECT_EQ(qvxtest::runCommand({toolPath(), path, "-s", "99"}).exitCode, 3);

    // A file that cannot be opened gives the error line as its entire output, with no page or
    // outline lines after it.
    const auto missing = qvxtest::runCommand({toolPath(), dir.file("none.pdf")});
    EXPECT_EQ(missing.output, "error: 1\n");
}

}  // namespace
