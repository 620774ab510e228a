// The file-list panel's window: files added through its own buttons and
// drops show their page count, size and "-"; the context menu's entries
// follow the list; status texts written from another thread reach the list;
// the Convert button turns into Stop and back.
#include "FileListControl.h"
#include "FileListPanelWindow.h"
#include "ImageButton.h"
#include "MainDialog.h"
#include "PathHelpers.h"
#include "WindowTestSupport.h"

#include <wx/dnd.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using qvxtest::FakeServices;

std::string corpusFile(const char* name) { return qvxtest::corpusDir() + "/pypdf/" + name; }
const char kOnePage[] = "001-trivial_minimal-document.pdf";
const char kFourPages[] = "004-pdflatex-4-pages_pdflatex-4-pages.pdf";

class FileListWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVX_REQUIRE_DISPLAY();
        QVX_REQUIRE_REFERENCE(fileExists(corpusFile(kFourPages).c_str()), "the shared corpus");
        fakes = std::make_unique<FakeServices>();
        window = new MainDialog(fakes->services, true);
        window->Show();
        qvxtest::pumpEvents();
    }
    void TearDown() override {
        if (window) {
            window->Destroy();
            qvxtest::pumpEvents();
        }
    }
    FileListPanelWindow& panel() { return window->fileListPanel(); }
    void click(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(panel().control(id));
        panel().control(id)->GetEventHandler()->ProcessEvent(event);
    }
    std::string cell(int row, int column) { return panel().list().cellText(row, column); }

    std::unique_ptr<FakeServices> fakes;
    MainDialog* window = nullptr;
};

TEST_F(FileListWindowTest, AddedFilesShowPagesSizeAndDash) {
    fakes->dialogs.files = {corpusFile(kOnePage), corpusFile(kFourPages)};
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 2);
    EXPECT_EQ(cell(0, 0), corpusFile(kOnePage));
    EXPECT_EQ(cell(0, 1), "1");
    EXPECT_EQ(cell(1, 1), "4");
    for (int row = 0; row < 2; ++row) {
        std::string path = cell(row, 0);
        EXPECT_EQ(cell(row, 2), std::to_string(fileSizeKb(path.c_str())) + " KB");
        EXPECT_EQ(cell(row, 3), "-");
    }
    EXPECT_EQ(panel().list().GetColumn(0)->GetTitle(), "PDF Files (2)");
    EXPECT_TRUE(panel().control(FileListIds::Convert)->IsEnabled());
    EXPECT_TRUE(panel().control(FileListIds::Remove)->IsEnabled());
    // The last added row is the selected one.
    EXPECT_EQ(panel().selectedRows(), std::vector<int>{1});
    EXPECT_EQ(panel().panel().records.size(), 2u);
}

TEST_F(FileListWindowTest, DroppedFilesAreTriedFoldersAndNonPdfsAreNot) {
    qvxtest::TempDir scratch;
    qvxtest::writeFile(scratch.file("notes.pdf"), "just text");
    wxArrayString names;
    names.Add(wxString::FromUTF8(scratch.path()));              // a folder
    names.Add(wxString::FromUTF8(scratch.file("notes.pdf")));   // not a PDF
    names.Add(wxString::FromUTF8(corpusFile(kFourPages)));
    names.Add(wxString::FromUTF8(scratch.file("missing.pdf")));
    auto* target = static_cast<wxFileDropTarget*>(panel().GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->OnDropFiles(10, 10, names));
    ASSERT_EQ(panel().list().rowCount(), 1);
    EXPECT_EQ(cell(0, 1), "4");
    // The list takes drops as well.
    ASSERT_NE(panel().list().GetDropTarget(), nullptr);
    // While converting, drops are ignored.
    panel().panel().converting = 1;
    target->OnDropFiles(10, 10, names);
    panel().panel().converting = 0;
    EXPECT_EQ(panel().list().rowCount(), 1);
}

TEST_F(FileListWindowTest, ContextMenuEntriesFollowTheList) {
    auto isEnabled = [](wxMenu& menu, int id) { return menu.IsEnabled(id); };
    {
        std::unique_ptr<wxMenu> menu = panel().buildContextMenu();
        for (int id : {FileListIds::MenuRemove, FileListIds::MenuUp, FileListIds::MenuDown,
                       FileListIds::MenuOpenSource, FileListIds::MenuOpenOutput,
                       FileListIds::MenuClearAll, FileListIds::MenuSelectAll}) {
            EXPECT_FALSE(isEnabled(*menu, id)) << id;
        }
        EXPECT_TRUE(isEnabled(*menu, FileListIds::MenuAddFiles));
        EXPECT_EQ(menu->GetLabelText(FileListIds::MenuAddFiles), "Add Files(s)...");
    }
    fakes->dialogs.files = {corpusFile(kOnePage)};
    click(FileListIds::Add);
    panel().clearSelection();
    {
        std::unique_ptr<wxMenu> menu = panel().buildContextMenu();
        EXPECT_FALSE(isEnabled(*menu, FileListIds::MenuRemove));
        EXPECT_FALSE(isEnabled(*menu, FileListIds::MenuOpenSource));
        EXPECT_TRUE(isEnabled(*menu, FileListIds::MenuClearAll));
        EXPECT_TRUE(isEnabled(*menu, FileListIds::MenuSelectAll));
    }
    // Select All through the menu, then Remove through the menu: one row
    // goes without a question.
    wxCommandEvent selectAll(wxEVT_MENU, FileListIds::MenuSelectAll);
    panel().GetEventHandler()->ProcessEvent(selectAll);
    EXPECT_EQ(panel().selectedRows(), std::vector<int>{0});
    wxCommandEvent remove(wxEVT_MENU, FileListIds::MenuRemove);
    panel().GetEventHandler()->ProcessEvent(remove);
    EXPECT_EQ(panel().list().rowCount(), 0);
    EXPECT_TRUE(fakes->messages.texts.empty());
    EXPECT_EQ(panel().list().GetColumn(0)->GetTitle(), "PDF Files (0)");
}

TEST_F(FileListWindowTest, StatusWrittenFromAnotherThreadReachesTheList) {
    fakes->dialogs.files = {corpusFile(kOnePage)};
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 1);
    FileListPanel& logic = panel().panel();
    bool finished = false;
    std::thread worker([&] {
        logic.setStatus(0, 57);
        RowTexts texts = panel().rowTexts(0);
        logic.setStatus(0, 100);
        finished = texts[3] == "57";
    });
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return cell(0, 3) == "Completed"; },
                                   std::chrono::seconds(20)));
    worker.join();
    EXPECT_TRUE(finished);
}

TEST_F(FileListWindowTest, ConvertTurnsIntoStopAndTellsTheMainWindow) {
    fakes->dialogs.files = {corpusFile(kOnePage)};
    click(FileListIds::Add);
    int started = 0;
    fakes->services.startWorker = [&](FileListPanel&) { ++started; };
    click(FileListIds::Convert);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(window->converting(), 1);
    EXPECT_EQ(panel().control(FileListIds::Convert)->GetLabel(), "Stop");
    EXPECT_FALSE(panel().control(FileListIds::Add)->IsEnabled());
    EXPECT_FALSE(panel().control(FileListIds::TypeList)->IsEnabled());
    // Stop asks the run to end; the end of the run gives the controls back.
    click(FileListIds::Convert);
    EXPECT_EQ(panel().panel().stopRequested, 1);
    panel().panel().finishRun(fakes->power, [] {});
    EXPECT_EQ(window->converting(), 0);
    EXPECT_EQ(panel().control(FileListIds::Convert)->GetLabel(), "Convert");
    EXPECT_TRUE(panel().control(FileListIds::Add)->IsEnabled());
    EXPECT_EQ(fakes->power.calls, 0);
}

TEST_F(FileListWindowTest, ArrowKeysInTheListAndEnterAreSwallowed) {
    fakes->dialogs.files = {corpusFile(kOnePage), corpusFile(kFourPages)};
    click(FileListIds::Add);
    panel().list().SetFocus();
    qvxtest::pumpEvents();
    for (int key : {WXK_UP, WXK_DOWN, WXK_RETURN, WXK_ESCAPE}) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = key;
        panel().GetEventHandler()->ProcessEvent(event);
        EXPECT_FALSE(event.GetSkipped()) << key;
    }
    EXPECT_EQ(panel().selectedRows(), std::vector<int>{1});
}

}  // namespace
