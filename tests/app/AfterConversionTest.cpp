/*
 * Checks which fake each after-conversion action drives and which paths count as PDF files. Both
 * tests walk a table of cases inside a temporary folder, and SCOPED_TRACE names the failing row.
 * The action test builds new fakes for each row, so no row sees an earlier row's calls.
 */
#include "AfterConversion.h"

#include "DesktopActions.h"
#include "FakeFileList.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every action reaches the fakes only: no test may touch the real power
// actions or the desktop.
TEST(AfterConversion, ActionsReachTheRightTarget) {
    qvxtest::TempDir dir;
    const std::string file = dir.file("out.ps");
    // The file has to exist: one row passes its path and expects the folder around it to open,
    // while the row with a missing folder expects nothing.
    qvxtest::writeFile(file, "%!PS\n");
    struct Case {
        int action;
        std::string location;
        std::vector<std::string> power;
        std::vector<std::string> opened;
        int exits;
    };
    // Actions 1 to 4 each make one power call, 5 runs the exit callback and 6 opens a folder. The
    // numbers 7 and -1 lie outside that range and must do nothing.
    const Case cases[] = {
        {0, dir.path(), {}, {}, 0},
        {1, "", {"powerOff"}, {}, 0},
        {2, "", {"suspend"}, {}, 0},
        {3, "", {"reboot"}, {}, 0},
        {4, "", {"endSession"}, {}, 0},
        {5, "", {}, {}, 1},
        {6, dir.path() + "/", {}, {"folder:" + dir.path() + "/"}, 0},
        {6, file, {}, {"folder:" + dir.path() + "/"}, 0},  // a file is never run
        {6, "", {}, {}, 0},
        {6, dir.file("gone/"), {}, {}, 0},
        {7, dir.path(), {}, {}, 0},
        {-1, dir.path(), {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        qvxtest::FakePower power;
        qvxtest::FakeShell shell;
        int exits = 0;
        runAfterConversionAction(c.action, c.location, power, shell, [&] { ++exits; });
        // Whole lists are compared, so an extra call fails a row just as a missing one does.
        EXPECT_EQ(power.calls, c.power);
        EXPECT_EQ(shell.opened, c.opened);
        EXPECT_EQ(exits, c.exits);
    }
}

TEST(AfterConversion, OnlyPdfFilesCountAsPdf) {
    qvxtest::TempDir dir;
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    struct Case {
        std::string name;
        std::string content;
        bool pdf;
    };
    // Name and content must both fit: an upper-case extension and junk before the header pass, but
    // the same PDF bytes named a.sh do not.
    const Case cases[] = {
        {"a.pdf", b.data(), true},
        {"B.PDF", "junk before\n" + b.data(), true},
        {"a.sh", b.data(), false},
        {"a.pdf.desktop", b.data(), false},
        {"text.pdf", "not a PDF", false},
        {"empty.pdf", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvxtest::writeFile(dir.file(c.name), c.content);
        EXPECT_EQ(isPdfFile(dir.file(c.name)), c.pdf);
    }
    // A folder and a missing path must both give false.
    EXPECT_FALSE(isPdfFile(dir.path()));
    EXPECT_FALSE(isPdfFile(dir.file("missing.pdf")));
}
