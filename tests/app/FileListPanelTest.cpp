#include "FileListPanel.h"

#include "FakeFileList.h"
#include "RasterPdfFixture.h"
#include "PathHelpers.h"
#include "SettingsSections.h"
#include "StatusCodes.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvxtest::FakeDialogs;
using qvxtest::FakeFileListView;
using qvxtest::FakePower;
using qvxtest::FakeShell;
using qvxtest::ScopedEnv;
using qvxtest::TempDir;

// n empty pages of 200 x 200 points.
std::string pagesPdf(int pages) {
    return apptest::pagesPdf(
        std::vector<apptest::PdfPage>(static_cast<size_t>(pages), apptest::PdfPage{"/MediaBox [0 0 200 200]", ""}));
}

// A panel over fakes, with its settings file in a fresh folder.
struct PanelFixture {
    TempDir dir;
    ScopedEnv home{"QUORIVEX_HOME", dir.path()};
    ScopedEnv userHome{"HOME", dir.path()};
    FakeFileListView view;
    FakeDialogs dialogs;
    FakeShell shell;
    FileListPanel panel{view, dialogs, shell, dir.file("Settings.ini")};

    std::string pdf(const std::string& name, int pages) {
        std::string path = dir.file(name);
        makeDirectoryChain(path);
        qvxtest::writeFile(path, pagesPdf(pages));
        return path;
    }
    // Adds n one-page files named f0.pdf ... and returns their paths.
    std::vector<std::string> addRows(int n) {
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            paths.push_back(pdf("f" + std::to_string(i) + ".pdf", 1));
            EXPECT_TRUE(panel.addFile(paths.back()));
        }
        return paths;
    }
    std::vector<std::string> recordPaths() const {
        std::vector<std::string> out;
        for (const FileRecord& r : panel.records) out.push_back(r.path);
        return out;
    }
};

std::string corpusFile(const std::string& name) { return qvxtest::corpusDir() + "/" + name; }

}  // namespace

TEST(FileListPanel, AddFileOpensEachFileOnce) {
    PanelFixture f;
    std::string three = f.pdf("three.pdf", 3);
    std::string text = f.dir.file("notes.pdf");
    qvxtest::writeFile(text, "just text, not a PDF document\n");
    struct Case {
        std::string path;
        bool added;
        std::string pagesText;
    };
    const Case cases[] = {
        {three, true, "3"},
        {three, true, "3"},  // no duplicate check: a second row
        {text, false, ""},
        {f.dir.file("missing.pdf"), false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        size_t before = f.panel.records.size();
        EXPECT_EQ(f.panel.addFile(c.path), c.added);
        ASSERT_EQ(f.panel.records.size(), before + (c.added ? 1 : 0));
        ASSERT_EQ(f.view.rows.size(), f.panel.records.size());
        if (!c.added) continue;
        const RowTexts& row = f.view.rows.back();
        EXPECT_EQ(row[0], c.path);
        EXPECT_EQ(row[1], c.pagesText);
        EXPECT_EQ(row[2], std::to_string(fileSizeKb(c.path.c_str())) + " KB");
        EXPECT_EQ(row[3], "-");
        EXPECT_EQ(f.view.selectedRows(), std::vector<int>{static_cast<int>(before)});
        EXPECT_EQ(f.panel.records.back().done, 0);
    }
}

TEST(FileListPanel, ProtectedFilesUseTheListPassword) {
    const std::string file =
        corpusFile("pypdf/005-libreoffice-writer-password_libreoffice-writer-password.pdf");
    QVX_REQUIRE_REFERENCE(fileExists(file.c_str()), "the shared corpus");
    PanelFixture f;
    // Without the password the file is listed as restricted, and its row
    // says what it needs.
    ASSERT_TRUE(f.panel.addFile(file));
    EXPECT_EQ(f.panel.records[0].pages, FileRecord::kRestricted);
    EXPECT_EQ(f.view.rows[0][1], "Restricted");
    EXPECT_EQ(f.view.rows[0][3], "Password needed");
    EXPECT_EQ(f.view.notes[0], "Password needed");
    // A wrong password leaves it restricted with its old record password.
    f.view.selected = {0};
    f.dialogs.password = "wrong";
    f.panel.setPassword();
    EXPECT_EQ(f.panel.records[0].pages, FileRecord::kRestricted);
    EXPECT_EQ(f.panel.records[0].password, "");
    EXPECT_EQ(f.view.rows[0][1], "Restricted");
    EXPECT_EQ(f.view.rows[0][3], "Wrong password");
    // The right one re-opens it; the count and the record password follow.
    f.dialogs.password = "openpassword";
    f.panel.setPassword();
    EXPECT_EQ(f.panel.records[0].pages, 1);
    EXPECT_EQ(f.panel.records[0].password, "openpassword");
    EXPECT_EQ(f.view.rows[0][1], "1");
    EXPECT_EQ(f.view.rows[0][3], "-");
    EXPECT_EQ(f.view.notes[0], "");
    // Added with the list password set, it opens at once.
    ASSERT_TRUE(f.panel.addFile(file));
    EXPECT_EQ(f.panel.records[1].pages, 1);
    EXPECT_EQ(f.panel.records[1].password, "openpassword");
}

TEST(FileListPanel, PasswordDialogTextAndReopenTargets) {
    PanelFixture f;
    std::vector<std::string> paths = f.addRows(4);
    f.panel.records[1].pages = FileRecord::kRestricted;
    f.panel.records[3].pages = FileRecord::kRestricted;
    struct Case {
        std::set<int> selected;
        std::string text;
    };
    const Case cases[] = {
        {{}, "Set PDF User Password or Owner Password"},
        {{2}, paths[2]},
        {{0, 1, 3}, paths[0] + "..." + paths[3]},
    };
    for (const Case& c : cases) {
        f.view.selected = c.selected;
        f.dialogs.password = "pw";
        f.panel.setPassword();
        EXPECT_EQ(f.dialogs.passwordTexts.back(), c.text);
    }
    // Only the selected rows with no page count were opened again.
    EXPECT_EQ(f.panel.records[1].pages, 1);
    EXPECT_EQ(f.panel.records[1].password, "pw");
    EXPECT_EQ(f.panel.records[3].pages, 1);
    EXPECT_EQ(f.panel.records[0].password, "");  // had pages: left alone
    EXPECT_EQ(f.panel.listPassword, "pw");
    // The password never reaches the settings file.
    f.panel.onShow();
    f.panel.onHide();
    EXPECT_EQ(qvxtest::readFile(f.panel.settingsPath()).find("pw"), std::string::npos);
}

// The dialog shows the current password (in its masked field) and an empty
// entry clears it; a cancelled dialog keeps it.
TEST(FileListPanel, PasswordIsShownToTheDialogAndAnEmptyEntryClearsIt) {
    PanelFixture f;
    f.dialogs.password = "first";
    f.panel.setPassword();
    EXPECT_EQ(f.dialogs.currentPasswords.back(), "");
    f.dialogs.password = std::nullopt;
    f.panel.setPassword();
    EXPECT_EQ(f.dialogs.currentPasswords.back(), "first");
    EXPECT_EQ(f.panel.listPassword, "first");
    f.dialogs.password = "";
    f.panel.setPassword();
    EXPECT_EQ(f.panel.listPassword, "");
}

TEST(FileListPanel, FolderScans) {
    PanelFixture f;
    std::string root = f.dir.file("in/");
    f.pdf("in/a.pdf", 1);
    f.pdf("in/X.PDF", 2);
    f.pdf("in/a.pdf.bak", 1);
    f.pdf("in/sub/b.pdf", 1);
    f.pdf("in/sub/deeper/c.pdf", 1);
    qvxtest::writeFile(f.dir.file("in/fake.pdf"), "no PDF here");
    // A link back to the top and a link to a folder already scanned.
    ASSERT_EQ(symlink(root.c_str(), f.dir.file("in/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(f.dir.file("in/sub").c_str(), f.dir.file("in/again").c_str()), 0);
    // A chain of folders deeper than the scan goes, with a file at its end.
    std::string deep = f.dir.file("in/z");
    for (int i = 0; i < FileListPanel::kMaxFolderDepth + 2; ++i) deep += "/d";
    f.pdf(deep.substr(f.dir.path().size() + 1) + "/deep.pdf", 1);

    struct Case {
        bool subfolders;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, {root + "X.PDF", root + "a.pdf"}},
        {true,
         {root + "X.PDF", root + "a.pdf", root + "again/b.pdf", root + "again/deeper/c.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subfolders);
        f.panel.records.clear();
        f.view.rows.clear();
        f.dialogs.folderChoice = FolderChoice{f.dir.file("in"), c.subfolders};
        f.panel.addFolder();
        EXPECT_EQ(f.recordPaths(), c.expected);
        EXPECT_EQ(f.view.header, "PDF Files (" + std::to_string(c.expected.size()) + ")");
        BrowseSettings browse = loadBrowseSettings(f.panel.settingsPath());
        EXPECT_EQ(browse.openDir, f.dir.file("in"));
        EXPECT_EQ(browse.subdir, c.subfolders ? 1 : 0);
    }
}

// A folder chosen in either chooser that cannot be opened (gone since, or
// a choice with no path on this computer) is named in a message: the source
// chooser adds nothing and keeps the folder it opens in, the destination
// box keeps its folder. A folder whose name is not UTF-8 is taken as it is.
TEST(FileListPanel, ChosenFoldersThatCannotBeOpenedAreNamed) {
    PanelFixture f;
    const std::string odd = f.dir.file("caf\xE9");
    f.pdf("caf\xE9/a.pdf", 1);
    f.dialogs.folderChoice = FolderChoice{odd, false};
    f.panel.addFolder();
    EXPECT_EQ(f.recordPaths(), std::vector<std::string>{odd + "/a.pdf"});
    EXPECT_EQ(loadBrowseSettings(f.panel.settingsPath()).openDir, odd);
    EXPECT_EQ(f.view.messages, std::vector<std::string>{});

    f.dialogs.folderChoice = FolderChoice{f.dir.file("gone"), true};
    f.panel.addFolder();
    EXPECT_EQ(f.recordPaths(), std::vector<std::string>{odd + "/a.pdf"});
    EXPECT_EQ(loadBrowseSettings(f.panel.settingsPath()).openDir, odd);
    EXPECT_EQ(f.view.messages, std::vector<std::string>{"This folder cannot be opened:\n\n" +
                                                         f.dir.file("gone") + "\n\nNo file was added."});

    f.view.messages.clear();
    f.dialogs.destination = odd;
    f.panel.chooseDestinationFolder();
    EXPECT_EQ(f.view.folder, odd + "/");
    for (const std::string& chosen : {std::string(), f.dir.file("gone")}) {
        f.dialogs.destination = chosen;
        f.panel.chooseDestinationFolder();
        EXPECT_EQ(f.view.folder, odd + "/");
    }
    EXPECT_EQ(f.view.messages,
              (std::vector<std::string>{
                  "The folder chosen has no path on this computer.\n\nThe destination folder stays as it was.",
                  "This folder cannot be opened:\n\n" + f.dir.file("gone") +
                      "\n\nThe destination folder stays as it was."}));
    // A cancelled chooser says nothing.
    f.dialogs.destination.reset();
    f.panel.chooseDestinationFolder();
    EXPECT_EQ(f.view.messages.size(), 2u);
}

TEST(FileListPanel, AddFilesAndDrops) {
    PanelFixture f;
    std::string a = f.pdf("docs/a.pdf", 1);
    std::string b = f.pdf("docs/b.pdf", 2);
    f.dialogs.files = {a, f.dir.file("docs/none.pdf"), b};
    f.panel.addFiles();
    EXPECT_EQ(f.recordPaths(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(f.view.pendingEventRounds, 3);
    EXPECT_EQ(loadBrowseSettings(f.panel.settingsPath()).OpenFile, f.dir.file("docs/"));
    EXPECT_TRUE(f.view.enabled[PanelControl::Convert]);
    EXPECT_TRUE(f.view.enabled[PanelControl::Panel]);
    // The file that could not be added is named, with its reason.
    EXPECT_EQ(f.view.messages,
              std::vector<std::string>{"This file was not added:\n\n" +
                                       f.dir.file("docs/none.pdf") + " - File missing"});
    // Drops: a folder adds its PDF files (".pdf" only), any dropped file
    // that opens as a PDF is added, and the others are named in one message.
    std::string script = f.dir.file("docs/run.sh");
    qvxtest::writeFile(script, pagesPdf(1));
    std::string empty = f.dir.file("empty.pdf");
    qvxtest::writeFile(empty, "");
    std::string text = f.dir.file("text.pdf");
    qvxtest::writeFile(text, "plain text");
    f.view.messages.clear();
    f.panel.dropFiles({f.dir.file("docs"), script, f.dir.file("docs/missing"), empty, text});
    EXPECT_EQ(f.recordPaths(), (std::vector<std::string>{a, b, a, b, script}));
    EXPECT_EQ(f.view.header, "PDF Files (5)");
    EXPECT_EQ(f.view.messages,
              std::vector<std::string>{"These files were not added:\n\n" +
                                       f.dir.file("docs/missing") + " - File missing\n" +
                                       empty + " - File is empty\n" + text +
                                       " - Not a PDF file or damaged"});
    // A dropped folder takes its subfolders as the folder chooser last did.
    f.pdf("docs/sub/c.pdf", 1);
    BrowseSettings browse = loadBrowseSettings(f.panel.settingsPath());
    for (int subdir : {0, 1}) {
        SCOPED_TRACE(subdir);
        browse.subdir = subdir;
        ASSERT_TRUE(saveBrowseSettings(f.panel.settingsPath(), browse));
        size_t before = f.panel.records.size();
        f.panel.dropFiles({f.dir.file("docs")});
        EXPECT_EQ(f.panel.records.size() - before, subdir ? 3u : 2u);
    }
    // While converting, drops and additions are refused.
    f.panel.converting = 1;
    f.panel.dropFiles({a});
    f.dialogs.files = {a};
    f.panel.addFiles();
    EXPECT_EQ(f.panel.records.size(), 10u);
}

TEST(FileListPanel, RemoveMoveClear) {
    enum Op { Remove, Up, Down, Clear };
    struct Case {
        const char* name;
        int rows;
        std::set<int> selected;
        Op op;
        std::deque<MessageResult> answers;
        std::vector<int> order;  // original indexes in their new order
        std::vector<int> selection;
        size_t questions;
    };
    const Case cases[] = {
        {"remove one, no question", 3, {1}, Remove, {}, {0, 2}, {0}, 0},
        {"remove two asks", 6, {3, 5}, Remove, {MessageResult::Ok}, {0, 1, 2, 4}, {2}, 1},
        {"remove cancelled", 3, {0, 1}, Remove, {MessageResult::Cancel}, {0, 1, 2}, {0, 1}, 1},
        {"remove first", 3, {0}, Remove, {}, {1, 2}, {0}, 0},
        {"up with row 0 moves nothing", 4, {0, 2}, Up, {}, {0, 1, 2, 3}, {0, 2}, 0},
        {"up block", 5, {2, 3}, Up, {}, {0, 2, 3, 1, 4}, {1, 2}, 0},
        {"down with last moves nothing", 3, {0, 2}, Down, {}, {0, 1, 2}, {0, 2}, 0},
        {"down block", 5, {1, 2}, Down, {}, {0, 3, 1, 2, 4}, {2, 3}, 0},
        {"clear asks", 3, {}, Clear, {MessageResult::Ok}, {}, {}, 1},
        {"clear cancelled", 2, {}, Clear, {MessageResult::Cancel}, {0, 1}, {}, 1},
        {"clear empty asks nothing", 0, {}, Clear, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f;
        std::vector<std::string> paths = f.addRows(c.rows);
        f.view.selected = c.selected;
        f.view.answers = c.answers;
        switch (c.op) {
        case Remove: f.panel.removeSelected(); break;
        case Up: f.panel.moveUp(); break;
        case Down: f.panel.moveDown(); break;
        case Clear: f.panel.clearAll(); break;
        }
        std::vector<std::string> expected;
        for (int i : c.order) expected.push_back(paths[i]);
        EXPECT_EQ(f.recordPaths(), expected);
        EXPECT_EQ(f.view.column(0), expected);  // rows and records stay in step
        EXPECT_EQ(f.view.selectedRows(), c.selection);
        EXPECT_EQ(f.view.messages.size(), c.questions);
        if (c.op == Clear || (c.op == Remove && expected.size() < static_cast<size_t>(c.rows))) {
            EXPECT_EQ(f.view.header, "PDF Files (" + std::to_string(expected.size()) + ")");
        }
    }
}

TEST(FileListPanel, ContextMenuAndOpening) {
    PanelFixture f;
    EXPECT_FALSE(f.panel.contextMenuState().selectAll);
    std::vector<std::string> paths = f.addRows(2);
    f.view.selected.clear();
    ContextMenuState none = f.panel.contextMenuState();
    EXPECT_FALSE(none.remove || none.up || none.down || none.openSource || none.openOutput);
    EXPECT_TRUE(none.clearAll && none.selectAll);
    f.panel.selectAll();
    EXPECT_EQ(f.view.selectedRows(), (std::vector<int>{0, 1}));

    // A file that opens as a PDF but is not named as one is never handed
    // to the desktop; a PDF goes to the PDF viewer.
    std::string script = f.dir.file("tool.sh");
    qvxtest::writeFile(script, pagesPdf(1));
    ASSERT_TRUE(f.panel.addFile(script));
    f.view.selected = {2};
    f.panel.openSourceFile();
    EXPECT_TRUE(f.shell.opened.empty());
    f.view.selected = {0};
    f.panel.openSourceFile();
    // Output locations: a folder opens, a file opens its folder, empty nothing.
    f.panel.openOutputFolder();
    f.panel.records[0].outputLocation = f.dir.path() + "/";
    f.panel.openOutputFolder();
    f.panel.records[0].outputLocation = script;
    f.panel.openOutputFolder();
    EXPECT_EQ(f.shell.opened, (std::vector<std::string>{"pdf:" + paths[0],
                                                        "folder:" + f.dir.path() + "/",
                                                        "folder:" + f.dir.path() + "/"}));
}

TEST(FileListPanel, SettingsAndOutputPlace) {
    PanelFixture f;
    GeneralSettings stored;
    stored.outputType = 2;
    stored.outputMode = 1;
    stored.outputFolder = f.dir.file("out/");
    ASSERT_TRUE(saveGeneralSettings(f.panel.settingsPath(), stored));
    f.panel.onShow();
    EXPECT_EQ(f.panel.outputType, 2);
    EXPECT_EQ(f.view.settingsCaption, "EPS Settings");
    EXPECT_EQ(f.view.folder, f.dir.file("out/"));
    EXPECT_TRUE(f.view.enabled[PanelControl::FolderBox]);
    f.panel.setOutputMode(0);
    EXPECT_FALSE(f.view.enabled[PanelControl::FolderBrowse]);

    // The settings launcher reloads the record after OK.
    PostScriptSettings eps = defaultEpsSettings();
    eps.type = 1;
    ASSERT_TRUE(apptest::writePostScriptSection(f.panel.settingsPath(), eps, true));
    f.dialogs.settingsOk = false;
    f.panel.openSettingsDialog();
    EXPECT_EQ(f.panel.epsSettings.type, 0);
    f.dialogs.settingsOk = true;
    f.panel.openSettingsDialog();
    EXPECT_EQ(f.panel.epsSettings.type, 1);
    EXPECT_EQ(f.dialogs.titles, (std::vector<std::string>{"EPS Settings", "EPS Settings"}));

    f.dialogs.destination = f.dir.path();
    f.panel.chooseDestinationFolder();
    EXPECT_EQ(f.view.folder, f.dir.path() + "/");
    f.panel.setOutputType(7);  // not a type: nothing changes
    EXPECT_EQ(f.panel.outputType, 2);
    f.panel.setOutputType(0);
    f.panel.onHide();
    GeneralSettings saved = loadGeneralSettings(f.panel.settingsPath());
    EXPECT_EQ(saved.outputType, 0);
    EXPECT_EQ(saved.outputMode, 0);
    EXPECT_EQ(saved.outputFolder, f.dir.path() + "/");
}

TEST(FileListPanel, StatusColumnAndStateLines) {
    struct Case {
        std::vector<int> codes;
        std::vector<std::string> writes;
        std::string log;
    };
    const Case cases[] = {
        {{10, 10, 20}, {"10", "20"}, ""},
        {{50, 100}, {"50", "100", "Completed"}, "[State]: Completed\r\n"},
        // A failure always says why, a generic reason when none was given;
        // so does a path too long.
        {{-2}, {"Failed"}, "[State]: Failed\r\n[Reason]: Conversion failed\r\n"},
        {{-6}, {"Skipped"}, "[State]: Skipped\r\n"},
        {{-3}, {"Aborted"}, "[State]: Aborted\r\n"},
        {{-5}, {"Path too long"}, "[State]: Path too long\r\n[Reason]: Output path longer than 250 characters\r\n"},
        {{-4, -1}, {}, ""},
        {{150}, {"150"}, ""},
    };
    for (const Case& c : cases) {
        PanelFixture f;
        f.addRows(1);
        f.view.cellWrites.clear();
        f.panel.lastPercent = 0;
        for (int code : c.codes) f.panel.setStatus(0, code);
        EXPECT_EQ(f.view.cellWrites, c.writes);
        EXPECT_EQ(f.panel.runLog.text(), c.log);
    }
    // A row completed with a page drawn in part, or printed without its
    // transparency, is marked where it shows its state; the log keeps the
    // word and names the pages. A font program left out is told in the
    // note and the log only.
    const std::string inPart = "[Reason]: Page 3 drawn in part: it needs too much work to draw\r\n";
    const std::string transparency =
        "[Reason]: Page 4 uses transparency that PostScript cannot carry; it is printed without "
        "it (the raster kinds print it as drawn)\r\n";
    const struct {
        std::vector<int> drawnInPart, withoutTransparency;
        bool fontSubstituted;
        const char* shown;
        std::string reasons;
    } marks[] = {
        {{3}, {}, false, "Completed (in part)", inPart},
        {{}, {4}, false, "Completed (without transparency)", transparency},
        {{3}, {4}, false, "Completed (in part, without transparency)", inPart + transparency},
        {{}, {}, true, "Completed",
         "[Reason]: Page 2: the embedded font F could not be written into PostScript; it is "
         "printed in Courier\r\n"},
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.shown);
        PanelFixture f;
        f.addRows(1);
        f.view.cellWrites.clear();
        for (int page : m.drawnInPart) f.panel.noteDrawnInPart(0, page);
        for (int page : m.withoutTransparency) f.panel.noteTransparencyLeftOut(0, page);
        if (m.fontSubstituted) f.panel.noteFontSubstituted(0, {"F", 2, "Courier"});
        f.panel.setStatus(0, StatusCode::Completed);
        EXPECT_EQ(f.view.cellWrites, (std::vector<std::string>{"100", m.shown}));
        EXPECT_EQ(f.panel.runLog.text(), "[State]: Completed\r\n" + m.reasons);
        EXPECT_EQ(f.panel.records[0].result, StatusCode::Completed);
    }
}

// The line at the end of a run counts the final codes of the whole list,
// and names among the completed files those with pages drawn in part and
// those with pages printed without their transparency (a file with both
// counts in both; a failed file that had such pages is a failed file).
TEST(FileListPanel, RunSummaryCountsFilesDrawnInPart) {
    struct Row {
        int result;
        bool inPart;
        bool withoutTransparency = false;
    };
    struct Case {
        std::vector<Row> rows;
        bool stopped;
        const char* summary;
    };
    const Case cases[] = {
        {{{StatusCode::Completed, false}, {StatusCode::Failed, false}}, false,
         "Finished: 1 completed, 1 failed, 0 skipped"},
        {{{StatusCode::Completed, true}, {StatusCode::Completed, false}, {StatusCode::Failed, true}},
         false, "Finished: 2 completed (1 in part), 1 failed, 0 skipped"},
        {{{StatusCode::Completed, true}, {StatusCode::Aborted, true}, {0, false}}, true,
         "Stopped: 1 completed (1 in part), 0 failed, 0 skipped, 1 aborted"},
        {{{StatusCode::Skipped, false}, {StatusCode::PathTooLong, false}}, false,
         "Finished: 0 completed, 1 failed, 1 skipped"},
        {{{StatusCode::Completed, false, true}, {StatusCode::Completed, false},
          {StatusCode::Failed, false, true}},
         false, "Finished: 2 completed (1 without transparency), 1 failed, 0 skipped"},
        {{{StatusCode::Completed, true, true}, {StatusCode::Completed, false, true},
          {StatusCode::Completed, true}, {StatusCode::Aborted, false, true}},
         true, "Stopped: 3 completed (2 in part, 2 without transparency), 0 failed, 0 skipped, 1 aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        std::vector<FileRecord> records(c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            records[i].result = c.rows[i].result;
            if (c.rows[i].inPart) records[i].pagesDrawnInPart = {2};
            if (c.rows[i].withoutTransparency) records[i].pagesWithoutTransparency = {3};
        }
        EXPECT_EQ(runSummaryText(records, c.stopped), c.summary);
    }
}

// The pages a completed row wrote drawn in part or without the
// transparency they use, and the embedded font programs its PostScript
// could not carry: each kind in a "[Reason]" line of its own after
// "[State]", one line however many pages or fonts (a long list names ten
// and counts the rest), and the row's note holding them all.
TEST(FileListPanel, PageNotesOfACompletedRow) {
    const std::string transparency1 =
        "Page 3 uses transparency that PostScript cannot carry; it is printed without it (the "
        "raster kinds print it as drawn)";
    const std::string transparencyMany =
        "Pages 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more use transparency that PostScript "
        "cannot carry; they are printed without it (the raster kinds print it as drawn)";
    const std::string inPart = "Page 2 drawn in part: it needs too much work to draw";
    using Font = FontProgramSubstitution;
    const std::string sans = "Page 2: the embedded font A+Sans could not be written into "
                             "PostScript; it is printed in Helvetica";
    std::vector<Font> elevenFonts;
    std::string tenFonts;
    for (int i = 1; i <= 11; ++i) {
        elevenFonts.push_back({"F" + std::to_string(i), 1, "Courier"});
        if (i <= 10) {
            tenFonts += (i > 1 ? ". " : "") + std::string("Page 1: the embedded font F") +
                        std::to_string(i) + " could not be written into PostScript; it is printed in Courier";
        }
    }
    struct Case {
        const char* what;
        std::vector<int> drawnInPart, withoutTransparency;
        std::vector<Font> fonts;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"neither", {}, {}, {}, {}},
        {"drawn in part", {2}, {}, {}, {inPart}},
        {"transparency", {}, {3}, {}, {transparency1}},
        {"a page noted twice is named once", {}, {3, 3}, {}, {transparency1}},
        {"many pages", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {transparencyMany}},
        {"both", {2}, {3}, {}, {inPart, transparency1}},
        {"a font", {}, {}, {{"A+Sans", 2, "Helvetica"}}, {sans}},
        // Each font once, with every page it was told for (the per-page
        // kinds tell each page's own), in order; a font of no page is
        // named without one; a CID font has no stand-in.
        {"fonts",
         {},
         {},
         {{"B+Serif", 5, "Times-Roman"}, {"A+Sans", 2, "Helvetica"}, {"B+Serif", 3, "Times-Roman"},
          {"B+Serif", 5, "Times-Roman"}, {"C+Form", 0, "Courier"}, {"D+Cid", 4, ""}},
         {"Pages 3, 5: the embedded font B+Serif could not be written into PostScript; it is "
          "printed in Times-Roman. " + sans +
          ". The embedded font C+Form could not be written into PostScript; it is printed in "
          "Courier. Page 4: the embedded font D+Cid could not be written into PostScript; its "
          "text is not printed"}},
        {"many fonts", {}, {}, elevenFonts,
         {tenFonts + ". 1 more embedded font could not be written into PostScript"}},
        {"all three", {2}, {3}, {{"A+Sans", 2, "Helvetica"}}, {inPart, transparency1, sans}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelFixture f;
        f.addRows(1);
        for (int page : c.drawnInPart) f.panel.noteDrawnInPart(0, page);
        for (int page : c.withoutTransparency) f.panel.noteTransparencyLeftOut(0, page);
        for (const Font& font : c.fonts) f.panel.noteFontSubstituted(0, font);
        f.panel.setStatus(0, 100);
        std::string log = "[State]: Completed\r\n", note;
        for (const std::string& reason : c.reasons) {
            log += "[Reason]: " + reason + "\r\n";
            note += (note.empty() ? "" : ". ") + reason;
        }
        EXPECT_EQ(f.panel.runLog.text(), log);
        EXPECT_EQ(f.view.notes[0], note);
    }
}

TEST(FileListPanel, ConvertStopAndContinue) {
    PanelFixture f;
    int started = 0;
    auto start = [&] { ++started; };
    // No rows: the message, nothing starts.
    EXPECT_FALSE(f.panel.onConvert(start));
    EXPECT_EQ(f.view.messages.back(), "Can't convert, please add files first!");

    std::vector<std::string> paths = f.addRows(3);
    OptionSettings options;
    options.exists = 1;
    options.after = 1;
    ASSERT_TRUE(saveOptionSettings(f.panel.settingsPath(), options));
    // A destination typed into the folder box is saved when the run starts.
    f.panel.onShow();
    f.view.folder = f.dir.file("typed/");
    ASSERT_TRUE(f.panel.onConvert(start));
    EXPECT_EQ(loadGeneralSettings(f.panel.settingsPath()).outputFolder, f.dir.file("typed/"));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(f.panel.converting, 1);
    EXPECT_EQ(f.panel.existsPolicy, 1);
    EXPECT_TRUE(f.view.convertShowsStop);
    EXPECT_FALSE(f.view.enabled[PanelControl::AddFiles]);
    EXPECT_EQ(f.view.convertingSignals.back(), 1);
    // Editing is refused during the run.
    f.view.selected = {0};
    f.panel.removeSelected();
    EXPECT_EQ(f.panel.records.size(), 3u);

    // The worker takes row 0, then Stop arrives during row 1.
    ASSERT_TRUE(f.panel.takeRow(0));
    f.panel.setStatus(0, StatusCode::Completed);
    ASSERT_TRUE(f.panel.takeRow(1));
    EXPECT_FALSE(f.panel.onConvert(start));  // Stop
    EXPECT_EQ(f.panel.stopRequested, 1);
    f.panel.records[1].done = 0;
    f.panel.setStatus(1, StatusCode::Aborted);
    FakePower power;
    f.panel.finishRun(power, [] { FAIL() << "no exit"; });
    EXPECT_TRUE(power.calls.empty());  // a stopped run takes no action
    EXPECT_EQ(f.panel.converting, 0);
    EXPECT_EQ(f.panel.stopRequested, 0);
    EXPECT_FALSE(f.view.convertShowsStop);
    EXPECT_EQ(f.view.convertingSignals.back(), 0);
    EXPECT_EQ(f.panel.runLog.text(), "");

    // Continue converts only the rows not done, the aborted one included.
    f.view.answers = {MessageResult::Yes};
    ASSERT_TRUE(f.panel.onConvert(start));
    EXPECT_EQ(f.panel.runMode, RunMode::Continue);
    std::vector<int> taken;
    for (int row = 0; row < 3; ++row) {
        if (f.panel.takeRow(row)) taken.push_back(row);
    }
    EXPECT_EQ(taken, (std::vector<int>{1, 2}));
    EXPECT_EQ(f.view.rows[0][3], "Completed");  // kept from the first run
    f.panel.finishRun(power, [] {});
    EXPECT_EQ(power.calls, std::vector<std::string>{"powerOff"});

    // Every row done: a new run without a question, rows reset.
    size_t questions = f.view.messages.size();
    ASSERT_TRUE(f.panel.onConvert(start));
    EXPECT_EQ(f.view.messages.size(), questions);
    EXPECT_EQ(f.panel.runMode, RunMode::New);
    EXPECT_EQ(f.view.column(3), (std::vector<std::string>{"-", "-", "-"}));
}

TEST(FileListPanel, EnableControlsFollowsOutputMode) {
    for (int mode : {0, 1}) {
        PanelFixture f;
        f.panel.outputMode = mode;
        f.panel.enableControls(false);
        EXPECT_FALSE(f.view.enabled[PanelControl::Settings]);
        EXPECT_EQ(f.view.enabled.count(PanelControl::FolderBox), mode == 1 ? 1u : 0u);
        EXPECT_EQ(f.view.enabled.count(PanelControl::Convert), 0u);  // Convert is Stop now
    }
}

// The whole corpus through Add Folder with subfolders: every file is opened
// once, protected files are listed as restricted, and the well-formed files
// of the pypdf set show the page count their page tree declares.
TEST(FileListPanel, CorpusFolderScan) {
    const std::string corpus = qvxtest::corpusDir();
    const std::string index = corpus + "/index.tsv";
    QVX_REQUIRE_REFERENCE(fileExists(index.c_str()), "the shared corpus");
    PanelFixture f;
    f.dialogs.folderChoice = FolderChoice{corpus, true};
    f.panel.addFolder();
    std::map<std::string, int> pages;
    for (const FileRecord& r : f.panel.records) pages[r.path.substr(corpus.size() + 1)] = r.pages;
    int protectedFiles = 0, checked = 0;
    std::vector<std::string> lines = qvxtest::splitLines(qvxtest::readFile(index));
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields = qvxtest::splitTabs(lines[i]);
        ASSERT_EQ(fields.size(), 3u) << lines[i];
        auto found = pages.find(fields[0]);
        if (!fields[1].empty()) {
            ++protectedFiles;
            ASSERT_NE(found, pages.end()) << fields[0];
            EXPECT_EQ(found->second, FileRecord::kRestricted) << fields[0];
        } else if (fields[0].rfind("pypdf/", 0) == 0 && found != pages.end()) {
            ++checked;
            EXPECT_EQ(found->second, std::stoi(fields[2])) << fields[0];
        }
    }
    EXPECT_GT(protectedFiles, 0);
    EXPECT_GT(checked, 10);
    EXPECT_EQ(f.view.header, "PDF Files (" + std::to_string(f.panel.records.size()) + ")");
}
