// The file-list panel's window: files added through its own buttons and
// drops show their page count, size and "-"; the context menu's entries
// follow the list; status texts written from another thread reach the list;
// the Convert button turns into Stop and back; tooltips follow the pointer;
// names that are not UTF-8 are shown and converted.
#include "FileListControl.h"
#include "FileListPanelWindow.h"
#include "ImageButton.h"
#include "MainDialog.h"
#include "PathHelpers.h"
#include "Settings.h"
#include "WindowDialogs.h"
#include "WindowTestSupport.h"
#include "app/SettingsSections.h"
#include "FolderChooser.h"
#include "support/PdfBuilder.h"
#include "support/ScopedEnv.h"

#include <wx/app.h>
#include <wx/dirctrl.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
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
        prepareSettings(fakes->services.settingsPath);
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
    // What the settings file holds before the window reads it.
    virtual void prepareSettings(const std::string&) {}
    FileListPanelWindow& panel() { return window->fileListPanel(); }
    void click(int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(panel().control(id));
        panel().control(id)->GetEventHandler()->ProcessEvent(event);
    }
    std::string cell(int row, int column) { return panel().list().cellText(row, column); }
    // Six one-page files of the scratch folder, added (rows 0 to 5).
    std::vector<std::string> addSixFiles(const qvxtest::TempDir& scratch) {
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i) {
            paths.push_back(scratch.file("file" + std::to_string(i) + ".pdf"));
            qvxtest::writeFile(paths.back(), qvxtest::readFile(corpusFile(kOnePage)));
        }
        fakes->dialogs.files = paths;
        click(FileListIds::Add);
        qvxtest::pumpEvents();
        return paths;
    }
    // A point of a row on the screen, a third into it.
    wxPoint rowPoint(int row) {
        FileListControl& list = panel().list();
        wxRect rect = list.GetItemRect(list.RowToItem(row));
        return list.ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 3, rect.height / 2));
    }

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

TEST_F(FileListWindowTest, DroppedFilesAndFoldersAreTriedAndFailuresNamed) {
    qvxtest::TempDir scratch;
    qvxtest::writeFile(scratch.file("notes.pdf"), "just text");
    qvxtest::writeFile(scratch.file("one.pdf"), qvxtest::readFile(corpusFile(kOnePage)));
    wxArrayString names;
    names.Add(wxString::FromUTF8(scratch.path()));              // a folder
    names.Add(wxString::FromUTF8(corpusFile(kFourPages)));
    names.Add(wxString::FromUTF8(scratch.file("missing.pdf")));
    auto* target = static_cast<wxFileDropTarget*>(panel().GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->OnDropFiles(10, 10, names));
    // The folder's PDF file, then the dropped file.
    ASSERT_EQ(panel().list().rowCount(), 2);
    EXPECT_EQ(cell(0, 0), scratch.file("one.pdf"));
    EXPECT_EQ(cell(1, 1), "4");
    // One message names the two files not added, with their reasons.
    EXPECT_EQ(fakes->messages.texts,
              std::vector<std::string>{"These files were not added:\n\n" +
                                       scratch.file("notes.pdf") + " - Not a PDF file or damaged\n" +
                                       scratch.file("missing.pdf") + " - File missing"});
    // The list takes drops as well.
    ASSERT_NE(panel().list().GetDropTarget(), nullptr);
    // While converting, drops are ignored.
    panel().panel().converting = 1;
    target->OnDropFiles(10, 10, names);
    panel().panel().converting = 0;
    EXPECT_EQ(panel().list().rowCount(), 2);
}

// Long paths keep their file name in sight, the whole path and a failed
// row's reason are in the row's tooltip, the columns can be dragged wider,
// and the progress cell covers its whole column (in a selected row too).
TEST_F(FileListWindowTest, FileNamesStayReadable) {
    qvxtest::TempDir scratch;
    std::string folder = scratch.file("Documents/Quarterly reports/Finance department/2024");
    std::filesystem::create_directories(folder);
    std::string path = folder + "/report 2024.pdf";
    qvxtest::writeFile(path, qvxtest::readFile(corpusFile(kOnePage)));
    fakes->dialogs.files = {path, corpusFile(kOnePage)};
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 2);
    FileListControl& list = panel().list();

    auto* pathRenderer = list.GetColumn(0)->GetRenderer();
    EXPECT_EQ(pathRenderer->GetEllipsizeMode(), wxELLIPSIZE_START);
    for (unsigned column = 0; column < 4; ++column) {
        EXPECT_TRUE(list.GetColumn(column)->IsResizeable()) << column;
    }
    auto* progress = static_cast<wxDataViewCustomRenderer*>(list.GetColumn(3)->GetRenderer());
    EXPECT_GE(progress->GetSize().x, list.GetColumn(3)->GetWidth());

    EXPECT_EQ(list.rowTooltip(0), path);
    panel().panel().records[0].failureReason = "Disk full";
    panel().panel().setStatus(0, -2);
    EXPECT_EQ(cell(0, 3), "Failed");
    EXPECT_EQ(list.rowTooltip(0), path + "\nDisk full");
    // Moving a row takes its reason along.
    panel().clearSelection();
    panel().setRowSelected(0, true);
    click(FileListIds::Down);
    EXPECT_EQ(list.rowTooltip(1), path + "\nDisk full");
    EXPECT_EQ(list.rowTooltip(0), corpusFile(kOnePage));
}

// The tooltip is the one of the row under the pointer. The real pointer is
// moved (through the X server) to the middle of each row as the list lays
// it out below its header, and the tooltip names that row's file, with the
// reason of a failed row; a row removed leaves no tooltip behind.
TEST_F(FileListWindowTest, TooltipBelongsToTheRowUnderThePointer) {
    qvxtest::TempDir scratch;
    std::vector<std::string> paths;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        paths.push_back(scratch.file(name));
        qvxtest::writeFile(paths.back(), qvxtest::readFile(corpusFile(kOnePage)));
    }
    fakes->dialogs.files = paths;
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 3);
    panel().panel().failRow(1, "Disk full");
    panel().panel().setStatus(1, -2);
    FileListControl& list = panel().list();
    qvxtest::pumpEvents();
    // The rows begin below a header of real height.
    ASSERT_GT(list.GetItemRect(list.RowToItem(0)).GetTop(), 10);

    wxUIActionSimulator pointer;
    auto tooltip = [&list] { return std::string(list.GetToolTipText().utf8_str()); };
    auto hover = [&](int row, const std::string& expected) {
        wxRect rect = list.GetItemRect(list.RowToItem(row));
        pointer.MouseMove(list.ClientToScreen(rect.GetPosition() +
                                              wxPoint(rect.width / 3, rect.height / 2)));
        qvxtest::pumpUntil([&] { return tooltip() == expected; }, std::chrono::seconds(10));
        EXPECT_EQ(tooltip(), expected) << "row " << row;
    };
    hover(0, paths[0]);
    hover(1, paths[1] + "\nDisk full");
    hover(2, paths[2]);
    hover(0, paths[0]);
    // The first row goes while the pointer rests on it: its tooltip goes
    // too, and the row that takes its place shows its own.
    panel().clearSelection();
    panel().setRowSelected(0, true);
    click(FileListIds::Remove);
    ASSERT_EQ(list.rowCount(), 2);
    qvxtest::pumpEvents();
    EXPECT_EQ(tooltip(), "");
    hover(1, paths[2]);
    hover(0, paths[1] + "\nDisk full");
}

// The file name has the width first. Every column header reads whole (as
// GTK measures the header's button); the Status column is as wide as the
// longest text it shows now, not as the longest it could show, so that with
// short statuses the file column takes half the list or more; a row showing
// a long text widens its column, and the width goes back when the text
// goes; a text too long for the list does not take the file name's share.
// The columns always fit the list side by side.
TEST_F(FileListWindowTest, ColumnsGiveTheFileNameTheWidth) {
    qvxtest::TempDir scratch;
    for (int i = 0; i < 5; ++i) {
        std::string path = scratch.file("Quarterly report of the finance department e337" +
                                        std::to_string(i) + ".pdf");
        qvxtest::writeFile(path, qvxtest::readFile(corpusFile(kOnePage)));
        fakes->dialogs.files.push_back(path);
    }
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 5);
    FileListControl& list = panel().list();
    auto width = [&list](int column) {
        return list.GetColumn(static_cast<unsigned>(column))->GetWidth();
    };
    auto headersWhole = [&] {
        for (int column = 0; column < 4; ++column) {
            auto* header = GTK_TREE_VIEW_COLUMN(list.GetColumn(static_cast<unsigned>(column))->GetGtkHandle());
            int least = 0, natural = 0;
            gtk_widget_get_preferred_width(gtk_tree_view_column_get_button(header), &least, &natural);
            if (natural > width(column)) return false;
        }
        return true;
    };
    auto sideBySide = [&] { return width(0) + width(1) + width(2) + width(3) <= list.GetClientSize().x; };
    // A text shows whole with a few pixels to spare.
    auto fits = [&](int column, const std::string& text) {
        return width(column) >= list.GetTextExtent(wxString::FromUTF8(text)).x + 8;
    };
    const std::string longest = "Encryption not supported";
    auto shortStatuses = [&] { return headersWhole() && !fits(3, longest) && 2 * width(0) >= list.GetClientSize().x; };
    EXPECT_TRUE(qvxtest::pumpUntil(shortStatuses, std::chrono::seconds(60)))
        << "file " << width(0) << ", status " << width(3) << " of " << list.GetClientSize().x;
    EXPECT_TRUE(sideBySide());
    EXPECT_EQ(list.GetColumn(0)->GetTitle(), "PDF Files (5)");

    struct Shown {
        int column;
        const char* text;
    };
    for (const Shown& shown : {Shown{3, "Encryption not supported"}, Shown{3, "Converting..."},
                               Shown{3, "Path too long"}, Shown{3, "Completed"}, Shown{3, "57"},
                               Shown{1, "Restricted"}}) {
        SCOPED_TRACE(shown.text);
        RowTexts before = panel().rowTexts(2);
        panel().setCellText(2, shown.column, shown.text);
        std::string drawn = progressCellContent(shown.text, 0, 0).text;
        if (shown.column != 3) drawn = shown.text;
        EXPECT_TRUE(qvxtest::pumpUntil([&] { return fits(shown.column, drawn); },
                                       std::chrono::seconds(60)));
        EXPECT_TRUE(headersWhole());
        EXPECT_TRUE(sideBySide());
        panel().setCellText(2, shown.column, before[static_cast<size_t>(shown.column)]);
        EXPECT_TRUE(qvxtest::pumpUntil(shortStatuses, std::chrono::seconds(60)));
    }

    // A status too long to show whole beside the file name leaves the file
    // column its share of the list (30 percent, less the scroll bar's
    // room): the status column widens as far as that, its text shortened
    // in the cell, and the columns still fit side by side.
    const std::string tooLong = "Completed (in part, without transparency)";
    const int room = list.GetClientSize().x - 24;
    ASSERT_GT(list.GetTextExtent(wxString::FromUTF8(tooLong)).x + 8 + width(1) + width(2), room * 70 / 100);
    panel().setCellText(2, 3, tooLong);
    auto shared = [&] { return fits(3, longest) && !fits(3, tooLong) && width(0) >= room * 30 / 100; };
    EXPECT_TRUE(qvxtest::pumpUntil(shared, std::chrono::seconds(60)))
        << "file " << width(0) << ", status " << width(3) << " of " << list.GetClientSize().x;
    EXPECT_TRUE(headersWhole());
    EXPECT_TRUE(sideBySide());
}

// The same at a desktop font 1.25 times as large, in a test program of its
// own (GTK's font scale is read at its start).
TEST_F(FileListWindowTest, ColumnsAtALargerDesktopFont) {
    qvxtest::ScopedEnv scale("GDK_DPI_SCALE", "1.25");
    qvxtest::CommandResult result = qvxtest::runCommand(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1",
         std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=FileListWindowTest.ColumnsGiveTheFileNameTheWidth"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// The desktop's tooltip window while it is shown, else null.
GtkWidget* shownTooltipWindow() {
    GtkWidget* shown = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (gtk_window_get_type_hint(GTK_WINDOW(window)) == GDK_WINDOW_TYPE_HINT_TOOLTIP &&
            gtk_widget_get_mapped(window)) {
            shown = window;
        }
    }
    g_list_free(windows);
    return shown;
}

// Where the desktop's tooltip window is on the screen while it is shown.
std::optional<wxRect> shownTooltip() {
    GtkWidget* window = shownTooltipWindow();
    if (!window) return std::nullopt;
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    return wxRect(x, y, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
}

// The text of the desktop's tooltip window while it is shown, else empty.
std::string shownTooltipText() {
    std::string text;
    std::vector<GtkWidget*> open;
    if (GtkWidget* window = shownTooltipWindow()) open.push_back(window);
    while (!open.empty()) {
        GtkWidget* widget = open.back();
        open.pop_back();
        if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
            text = gtk_label_get_text(GTK_LABEL(widget));
        } else if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* child = children; child; child = child->next) open.push_back(GTK_WIDGET(child->data));
            g_list_free(children);
        }
    }
    return text;
}

// A tooltip follows the pointer from row to row: moved straight from one
// row to another (the real pointer, through the X server), the tip shows
// again at the same distance below the pointer as on the first row, not
// where it first showed.
TEST_F(FileListWindowTest, TooltipMovesWithThePointer) {
    qvxtest::TempDir scratch;
    const std::vector<std::string> paths = addSixFiles(scratch);
    ASSERT_EQ(panel().list().rowCount(), 6);
    FileListControl& list = panel().list();

    wxUIActionSimulator pointer;
    // The tip's place relative to the pointer when it first shows.
    pointer.MouseMove(rowPoint(0));
    ASSERT_TRUE(qvxtest::pumpUntil([] { return shownTooltip().has_value(); }, std::chrono::seconds(60)));
    std::optional<wxRect> first = shownTooltip();
    ASSERT_TRUE(first);
    const wxPoint offset = first->GetPosition() - rowPoint(0);
    // Rows away from where the tip last showed, so that the pointer never
    // lands on the tip itself.
    for (int row : {4, 2, 5}) {
        SCOPED_TRACE(row);
        pointer.MouseMove(rowPoint(row));
        auto atPointer = [&] {
            std::optional<wxRect> tip = shownTooltip();
            return tip && std::abs(tip->y - rowPoint(row).y - offset.y) <= 2 &&
                   std::abs(tip->x - rowPoint(row).x - offset.x) <= 2;
        };
        EXPECT_TRUE(qvxtest::pumpUntil(atPointer, std::chrono::seconds(60)));
        EXPECT_EQ(std::string(list.GetToolTipText().utf8_str()), paths[static_cast<size_t>(row)]);
    }
}

// The tooltip shown is the one of the row where a quick move of the pointer
// (about 90 ms, through the X server) stops, not the one of a row it passed
// over; over the column header none is shown.
TEST_F(FileListWindowTest, TooltipFollowsAQuickMove) {
    qvxtest::TempDir scratch;
    const std::vector<std::string> paths = addSixFiles(scratch);
    ASSERT_EQ(panel().list().rowCount(), 6);
    FileListControl& list = panel().list();
    const wxPoint header = list.ClientToScreen(
        wxPoint(list.GetClientSize().x / 3, list.GetItemRect(list.RowToItem(0)).GetTop() / 2));
    const wxPoint away = list.ClientToScreen(wxPoint(list.GetClientSize().x / 2, -40));
    struct Move {
        int from, to;  // rows; -1 the header
    };
    for (int round = 0; round < 2; ++round) {
        for (Move move : {Move{0, 3}, Move{4, 1}, Move{1, 5}, Move{3, -1}, Move{5, -1}}) {
            SCOPED_TRACE(std::to_string(move.from) + " to " + std::to_string(move.to));
            const std::string from = paths[static_cast<size_t>(move.from)];
            const std::string expected = move.to < 0 ? "" : paths[static_cast<size_t>(move.to)];
            // Away from the list first, so that no tip of the move before
            // lies under the pointer; then the tip of the first row shows.
            wxUIActionSimulator().MouseMove(away);
            ASSERT_TRUE(qvxtest::pumpUntil([] { return shownTooltipText().empty(); }, std::chrono::seconds(10)));
            wxUIActionSimulator().MouseMove(rowPoint(move.from));
            ASSERT_TRUE(qvxtest::pumpUntil([&] { return shownTooltipText() == from; }, std::chrono::seconds(10)));
            qvxtest::movePointerQuickly(rowPoint(move.from), move.to < 0 ? header : rowPoint(move.to));
            auto settled = [&] { return shownTooltipText() == expected; };
            qvxtest::pumpUntil(settled, std::chrono::seconds(5));
            // A tip of a row passed over would show within GTK's delay.
            qvxtest::pumpUntil([] { return false; }, std::chrono::seconds(1));
            EXPECT_EQ(shownTooltipText(), expected);
        }
    }
}

// The desktop's menu window while one is shown, else null.
GtkWidget* shownMenu() {
    GtkWidget* shown = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!gtk_widget_get_mapped(window)) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child)) shown = child;
    }
    g_list_free(windows);
    return shown;
}

// What a watch of the screen saw while a context menu was open.
struct MenuWatch {
    int waited = 0;
    int rounds = 0;
    bool menuSeen = false;
    bool tipOverMenu = false;
    bool done = false;
};

// A row's tooltip never opens over the list's context menu, not even when
// the right click follows a move onto the row within a few hundredths of a
// second, from a row whose tip was shown (the real pointer and button,
// through the X server): the menu stays up longer than the desktop's
// tooltip delay while a watch looks for a tip, then is closed.
TEST_F(FileListWindowTest, TooltipStaysAwayFromTheContextMenu) {
    qvxtest::TempDir scratch;
    addSixFiles(scratch);
    ASSERT_EQ(panel().list().rowCount(), 6);
    const wxPoint away = panel().list().ClientToScreen(wxPoint(panel().list().GetClientSize().x / 2, -40));
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const int row = 1 + attempt;
        // A tip shows on the row above first, as when the hand passes over
        // the list: the desktop then shows the next row's tip quickly.
        wxUIActionSimulator().MouseMove(away);
        ASSERT_TRUE(qvxtest::pumpUntil([] { return shownTooltipText().empty(); }, std::chrono::seconds(10)));
        wxUIActionSimulator().MouseMove(rowPoint(row - 1));
        ASSERT_TRUE(qvxtest::pumpUntil([&] { return !shownTooltipText().empty(); }, std::chrono::seconds(30)));
        // The watch runs inside the menu's own event loop: every 20 ms for
        // 1.5 s (three times GTK's tooltip delay) from the moment the menu
        // is up, it looks for a tip, then closes the menu. A busy machine
        // may take seconds to bring the menu up: the watch waits for it.
        MenuWatch watch;
        const guint source = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto* w = static_cast<MenuWatch*>(data);
                GtkWidget* menu = shownMenu();
                if (menu) {
                    w->menuSeen = true;
                    if (shownTooltipWindow()) w->tipOverMenu = true;
                }
                if (w->menuSeen ? ++w->rounds < 75 : ++w->waited < 3000) return G_SOURCE_CONTINUE;
                if (menu) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
                w->done = true;
                return G_SOURCE_REMOVE;
            },
            &watch);
        // The menu opens below and right of the pointer; the hand drifts up
        // and left, over the list.
        qvxtest::movePointerAndClick(rowPoint(row), 3, std::chrono::milliseconds(30), wxPoint(-6, -4));
        EXPECT_TRUE(qvxtest::pumpUntil([&] { return watch.done; }, std::chrono::seconds(120)));
        if (!watch.done) g_source_remove(source);
        EXPECT_TRUE(watch.menuSeen);
        EXPECT_FALSE(watch.tipOverMenu);
        ASSERT_TRUE(qvxtest::pumpUntil([] { return shownMenu() == nullptr; }, std::chrono::seconds(10)));
    }
    // Once the menu is gone, a move shows the tip of the row again.
    wxUIActionSimulator().MouseMove(rowPoint(0));
    EXPECT_TRUE(qvxtest::pumpUntil([&] { return shownTooltipText() == panel().panel().records[0].path; },
                                   std::chrono::seconds(30)));
}

// A destination typed into the folder box (no tab switch) is saved when the
// window closes.
TEST_F(FileListWindowTest, TypedDestinationIsSavedWhenTheWindowCloses) {
    auto* box = static_cast<wxTextCtrl*>(panel().control(FileListIds::FolderBox));
    std::string typed = fakes->home.path() + "/typed/";
    box->SetValue(wxString::FromUTF8(typed));
    window->Destroy();
    window = nullptr;
    qvxtest::pumpEvents();
    EXPECT_EQ(loadGeneralSettings(fakes->services.settingsPath).outputFolder, typed);
}

TEST_F(FileListWindowTest, AddFolderWithSubfoldersAddsPdfFilesInOrder) {
    qvxtest::TempDir scratch;
    std::filesystem::create_directories(scratch.file("sub"));
    std::string pdf = qvxtest::readFile(corpusFile(kOnePage));
    qvxtest::writeFile(scratch.file("a.pdf"), pdf);
    qvxtest::writeFile(scratch.file("a.pdf.bak"), pdf);
    qvxtest::writeFile(scratch.file("sub/b.PDF"), pdf);
    fakes->dialogs.folder = FolderChoice{scratch.path(), true};
    click(FileListIds::AddFolder);
    ASSERT_EQ(panel().list().rowCount(), 2);
    EXPECT_EQ(cell(0, 0), scratch.file("a.pdf"));
    EXPECT_EQ(cell(1, 0), scratch.file("sub/b.PDF"));
    BrowseSettings browse = loadBrowseSettings(fakes->services.settingsPath);
    EXPECT_EQ(browse.subdir, 1);
    EXPECT_EQ(browse.openDir, scratch.path());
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
                                   std::chrono::seconds(120)));
    worker.join();
    EXPECT_TRUE(finished);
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

// Records every text the status column is given, in order.
class StatusRecorder : public wxDataViewModelNotifier {
public:
    explicit StatusRecorder(wxDataViewListStore& store) : store_(store) {}
    bool ValueChanged(const wxDataViewItem& item, unsigned int column) override {
        if (column == 3) {
            wxVariant value;
            store_.GetValueByRow(value, store_.GetRow(item), 3);
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(std::string(value.GetString().utf8_str()));
        }
        return true;
    }
    bool ItemAdded(const wxDataViewItem&, const wxDataViewItem&) override { return true; }
    bool ItemDeleted(const wxDataViewItem&, const wxDataViewItem&) override { return true; }
    bool ItemChanged(const wxDataViewItem&) override { return true; }
    bool Cleared() override { return true; }
    void Resort() override {}

    std::mutex mutex;
    std::vector<std::string> texts;

private:
    wxDataViewListStore& store_;
};

class ConvertTest : public FileListWindowTest {
protected:
    void prepareSettings(const std::string& settingsPath) override {
        output = fakes->home.path() + "/out/";
        GeneralSettings general;
        general.outputType = 0;
        general.outputMode = 1;
        general.outputFolder = output;
        ASSERT_TRUE(saveGeneralSettings(settingsPath, general));
        ImageSettings image;
        image.type = 3;  // PNG
        image.xdpi = image.ydpi = 36;
        ASSERT_TRUE(apptest::writeImageSection(settingsPath, image));
    }
    std::string output;
};

TEST_F(ConvertTest, TwoCorpusFilesToPngFillTheProgressColumnAndComplete) {
    fakes->dialogs.files = {corpusFile(kOnePage), corpusFile(kFourPages)};
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 2);
    auto* recorder = new StatusRecorder(*panel().list().GetStore());
    panel().list().GetStore()->AddNotifier(recorder);

    click(FileListIds::Convert);
    EXPECT_EQ(window->converting(), 1);
    EXPECT_EQ(panel().control(FileListIds::Convert)->GetLabel(), "Stop");
    EXPECT_FALSE(panel().control(FileListIds::Add)->IsEnabled());
    // Switching tabs during the run is refused with the design's message.
    wxRect tab2 = MainDialog::hotRect(MainDialog::Tab2);
    window->leftReleasedAt(tab2.GetPosition() + wxPoint(5, 5));
    EXPECT_EQ(window->currentTab(), 1);

    ASSERT_TRUE(qvxtest::pumpUntil([&] { return window->converting() == 0; },
                                   std::chrono::seconds(180)));
    panel().worker().join();
    EXPECT_EQ(cell(0, 3), "Completed");
    EXPECT_EQ(cell(1, 3), "Completed");
    EXPECT_EQ(panel().control(FileListIds::Convert)->GetLabel(), "Convert");
    EXPECT_TRUE(panel().control(FileListIds::Add)->IsEnabled());
    ASSERT_FALSE(fakes->messages.texts.empty());
    EXPECT_EQ(fakes->messages.texts.front(), "Converting, don't allow this operation.");

    // The progress column went through percentages, drawn as bars, before
    // the final word.
    std::set<std::string> shown;
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        shown.insert(recorder->texts.begin(), recorder->texts.end());
    }
    int bars = 0;
    for (const std::string& text : shown) {
        if (progressCellContent(text, 0, 80).bar && text != "100") ++bars;
    }
    EXPECT_GT(bars, 0);
    EXPECT_TRUE(shown.count("Completed"));

    // One PNG per page: 1 + 4.
    int pngs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(output)) {
        if (entry.path().extension() != ".png") continue;
        std::string head = qvxtest::readFile(entry.path().string()).substr(0, 8);
        EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8)) << entry.path();
        ++pngs;
    }
    EXPECT_EQ(pngs, 5);
    EXPECT_EQ(fakes->power.calls, 0);
}

TEST_F(ConvertTest, StopEndsTheRunAndGivesTheControlsBack) {
    fakes->dialogs.files = {corpusFile(kFourPages), corpusFile(kFourPages)};
    click(FileListIds::Add);
    click(FileListIds::Convert);
    EXPECT_EQ(panel().control(FileListIds::Convert)->GetLabel(), "Stop");
    click(FileListIds::Convert);
    EXPECT_EQ(panel().panel().stopRequested, 1);
    // The stop shows at once, before the page being drawn is done.
    EXPECT_EQ(panel().control(FileListIds::Convert)->GetLabel(), wxString::FromUTF8("Stopping\u2026"));
    EXPECT_EQ(panel().control(FileListIds::RunStatus)->GetLabel(),
              wxString::FromUTF8("Stopping\u2026"));
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return window->converting() == 0; },
                                   std::chrono::seconds(180)));
    panel().worker().join();
    EXPECT_EQ(panel().control(FileListIds::Convert)->GetLabel(), "Convert");
    EXPECT_TRUE(panel().control(FileListIds::Add)->IsEnabled());
    // The second file was never reached.
    EXPECT_NE(cell(1, 3), "Completed");
    EXPECT_EQ(fakes->power.calls, 0);
    EXPECT_EQ(panel().control(FileListIds::RunStatus)->GetLabel().rfind("Stopped: ", 0), 0u);
}

// At the end of a run the window counts the files completed, failed and
// skipped, and the list stays where the user scrolled it.
TEST_F(ConvertTest, RunEndTellsTheCountsAndKeepsTheScrollPosition) {
    qvxtest::TempDir scratch;
    std::string damaged = scratch.file("damaged.pdf");
    qvxtest::writeFile(damaged, qvxtest::readFile(corpusFile(kOnePage)));
    fakes->dialogs.files = {damaged};
    for (int i = 0; i < 24; ++i) fakes->dialogs.files.push_back(corpusFile(kOnePage));
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 25);
    qvxtest::writeFile(damaged, "%PDF-1.4\nnothing\n");
    click(FileListIds::Convert);
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return window->converting() == 0; },
                                   std::chrono::seconds(300)));
    panel().worker().join();
    qvxtest::pumpEvents();
    EXPECT_EQ(panel().control(FileListIds::RunStatus)->GetLabel(),
              "Finished: 24 completed, 1 failed, 0 skipped");
    EXPECT_EQ(cell(0, 3), "Failed");
    // The run scrolled to its last row; the end selects the first row
    // without scrolling back to it.
    wxDataViewItem top = panel().list().GetTopItem();
    EXPECT_GT(panel().list().ItemToRow(top), 0);
    EXPECT_EQ(panel().selectedRows(), std::vector<int>{0});
}

// The desktop's file chooser dialog while it is shown, else null.
GtkWidget* shownFileChooser() {
    GtkWidget* dialog = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_mapped(window)) dialog = window;
    }
    g_list_free(windows);
    return dialog;
}

// Runs the desktop's open-file dialog of Add Files and, once it is up,
// chooses the file given (by the bytes of its name) and presses OK.
void chooseOnceUp(const std::string& file, int tries) {
    GtkWidget* dialog = shownFileChooser();
    if (!dialog) {
        if (tries == 0) {
            ADD_FAILURE() << "no file dialog";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        wxTheApp->CallAfter([file, tries] { chooseOnceUp(file, tries - 1); });
        return;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The chooser reads the folder before it selects in it.
    gtk_file_chooser_select_filename(chooser, file.c_str());
    auto chosen = [chooser] {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        const bool any = names != nullptr;
        g_slist_free_full(names, g_free);
        return any;
    };
    EXPECT_TRUE(qvxtest::pumpUntil(chosen, std::chrono::seconds(60)));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

std::vector<std::string> chooseInFileDialog(wxWindow* parent, const std::string& folder,
                                            const std::string& file) {
    wxTheApp->CallAfter([file] { chooseOnceUp(file, 3000); });
    return chooseFilesToOpen(parent, folder);
}

// A file whose name is not UTF-8 (Linux names are bytes) is added by the
// open-file dialog, the folder scan and a drop alike, shown with its odd
// byte spelled out (in the row and its tooltip), and converted under its
// own name.
TEST_F(ConvertTest, NamesThatAreNotUtf8AreShownAndConverted) {
    qvxtest::TempDir scratch;
    const std::string pdf = qvxtest::readFile(corpusFile(kOnePage));
    const std::string odd = scratch.file("caf\xE9.pdf");
    const std::string plain = scratch.file("plain.pdf");
    const std::string inFolder = scratch.file("sub/caf\xE9.pdf");
    std::filesystem::create_directories(scratch.file("sub"));
    for (const std::string& path : {odd, plain, inFolder}) qvxtest::writeFile(path, pdf);
    auto shown = [](const std::string& path) { return path.substr(0, path.size() - 8) + "caf\\xE9.pdf"; };

    EXPECT_EQ(chooseInFileDialog(window, scratch.path(), odd), std::vector<std::string>{odd});
    fakes->dialogs.files = {odd, plain};
    click(FileListIds::Add);
    fakes->dialogs.folder = FolderChoice{scratch.file("sub"), false};
    click(FileListIds::AddFolder);
    // As the desktop hands a drop over: a list of file URIs.
    auto* target = static_cast<wxFileDropTarget*>(panel().GetDropTarget());
    ASSERT_NE(target, nullptr);
    const std::string uris = "file://" + scratch.path() + "/caf%E9.pdf\r\n";
    auto* dropped = static_cast<wxFileDataObject*>(target->GetDataObject());
    ASSERT_TRUE(dropped->SetData(wxDF_FILENAME, uris.size(), uris.data()));
    EXPECT_TRUE(target->OnDropFiles(10, 10, dropped->GetFilenames()));

    EXPECT_EQ(fakes->messages.texts, std::vector<std::string>{});
    ASSERT_EQ(panel().list().rowCount(), 4);
    const std::string paths[] = {odd, plain, inFolder, odd};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const std::string& path = paths[row];
        const std::string expected = row == 1 ? plain : shown(path);
        EXPECT_EQ(panel().panel().records[static_cast<size_t>(row)].path, path);
        EXPECT_EQ(cell(row, 0), expected);
        EXPECT_EQ(cell(row, 1), "1");
        EXPECT_EQ(panel().list().rowTooltip(row), expected);
    }

    click(FileListIds::Convert);
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return window->converting() == 0; },
                                   std::chrono::seconds(180)));
    panel().worker().join();
    for (int row = 0; row < 4; ++row) EXPECT_EQ(cell(row, 3), "Completed") << row;
    EXPECT_TRUE(fileExists((output + "caf\xE9" + "0001.png").c_str()));
    EXPECT_TRUE(fileExists((output + "plain0001.png").c_str()));
}

// The top-level dialog titled title while it is shown, else null.
wxDialog* shownDialog(const wxString& title) {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal() && dialog->GetTitle() == title) return dialog;
    }
    return nullptr;
}


// Runs act once something is up (found() gives it), from the event loop of
// the modal dialog that is opening, giving up after tries rounds.
template <typename Found, typename Act>
void onceUp(Found found, Act act, int tries) {
    if (auto* up = found()) {
        act(up);
        return;
    }
    if (tries == 0) {
        ADD_FAILURE() << "the dialog did not open";
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    wxTheApp->CallAfter([found, act, tries] { onceUp(found, act, tries - 1); });
}

// The folder choosers take a folder whose name is not UTF-8 as the bytes it
// has on the disk: the source chooser (its folder tree) adds the PDF files
// in it and keeps it as the folder it opens in next; the destination
// chooser (the desktop's folder dialog) puts it into the folder box, which
// gives it back as it is, also with a part typed after it, and the run
// writes its outputs there.
TEST_F(ConvertTest, FoldersThatAreNotUtf8ThroughTheChoosers) {
    qvxtest::TempDir scratch;
    const std::string pdf = qvxtest::readFile(corpusFile(kOnePage));
    const std::string source = scratch.file("caf\xE9");
    const std::string destination = scratch.file("d\xE9st");
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(destination);
    qvxtest::writeFile(source + "/r\xE9sum\xE9.pdf", pdf);
    qvxtest::writeFile(source + "/plain.pdf", pdf);

    WindowDialogs dialogs(window);
    wxTheApp->CallAfter([source] {
        onceUp([] { return shownDialog("Browse For Folder"); },
               [source](wxDialog* dialog) {
                   auto* tree = dynamic_cast<wxGenericDirCtrl*>(dialog->FindWindow(FolderChooser::kTreeName));
                   ASSERT_NE(tree, nullptr);
                   // Where the user's clicks in the tree would go.
                   tree->SetPath(wxString(source.c_str(), *wxConvFileName));
                   dialog->EndModal(wxID_OK);
               },
               3000);
    });
    std::optional<FolderChoice> chosen = dialogs.chooseFolder(scratch.path(), false);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->folder, source);
    fakes->dialogs.folder = chosen;
    click(FileListIds::AddFolder);
    EXPECT_EQ(fakes->messages.texts, std::vector<std::string>{});
    ASSERT_EQ(panel().list().rowCount(), 2);
    EXPECT_EQ(panel().panel().records[0].path, source + "/plain.pdf");
    EXPECT_EQ(panel().panel().records[1].path, source + "/r\xE9sum\xE9.pdf");
    EXPECT_EQ(loadBrowseSettings(fakes->services.settingsPath).openDir, source);

    wxTheApp->CallAfter([scratch = scratch.path(), destination] {
        onceUp(shownFileChooser,
               [scratch, destination](GtkWidget* dialog) {
                   GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                   gtk_file_chooser_set_current_folder(chooser, scratch.c_str());
                   gtk_file_chooser_select_filename(chooser, destination.c_str());
                   auto selected = [chooser, destination] {
                       gchar* name = gtk_file_chooser_get_filename(chooser);
                       const bool is = name && destination == name;
                       g_free(name);
                       return is;
                   };
                   EXPECT_TRUE(qvxtest::pumpUntil(selected, std::chrono::seconds(60)));
                   gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
               },
               3000);
    });
    std::optional<std::string> folder = dialogs.chooseDestinationFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, destination);
    fakes->dialogs.destination = folder;
    click(FileListIds::FolderBrowse);
    EXPECT_EQ(fakes->messages.texts, std::vector<std::string>{});
    EXPECT_EQ(panel().folderText(), destination + "/");
    auto* box = static_cast<wxTextCtrl*>(panel().control(FileListIds::FolderBox));
    const wxString chosenText = box->GetValue();
    box->ChangeValue(chosenText + "sub/");
    EXPECT_EQ(panel().folderText(), destination + "/sub/");
    box->ChangeValue(chosenText);

    click(FileListIds::Convert);
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return window->converting() == 0; },
                                   std::chrono::seconds(180)));
    panel().worker().join();
    EXPECT_EQ(cell(0, 3), "Completed");
    EXPECT_EQ(cell(1, 3), "Completed");
    EXPECT_TRUE(fileExists((destination + "/plain0001.png").c_str()));
    EXPECT_TRUE(fileExists((destination + "/r\xE9sum\xE9" + "0001.png").c_str()));
}

// The Add dialog's "PDF Files (*.pdf)" filter takes a PDF file whose name is
// not UTF-8, matched on the name as the file system has it (the chooser
// shows such a name with its bytes replaced and a note added), in any case
// of its extension, and nothing else.
TEST_F(FileListWindowTest, AddDialogFilterMatchesTheNamesOnTheDisk) {
    qvxtest::TempDir scratch;
    const std::string pdf = qvxtest::readFile(corpusFile(kOnePage));
    struct Name {
        std::string name;
        bool shown;
    };
    const Name names[] = {{"caf\xE9.pdf", true}, {"R\xC9SUM\xC9.PDF", true}, {"plain.pdf", true},
                          {"notes\xE9.txt", false}, {"caf\xE9.pdf.bak", false}};
    for (const Name& n : names) qvxtest::writeFile(scratch.file(n.name), pdf);
    std::vector<std::string> failures;
    std::string filterName;
    wxTheApp->CallAfter([&] {
        onceUp(shownFileChooser,
               [&](GtkWidget* dialog) {
                   GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                   GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
                   filterName = filter ? gtk_file_filter_get_name(filter) : "";
                   // Each file as the chooser presents it to its filter.
                   for (const Name& n : names) {
                       const std::string path = scratch.file(n.name);
                       GFile* file = g_file_new_for_path(path.c_str());
                       GFileInfo* info = g_file_query_info(file, "standard::display-name,standard::content-type",
                                                           G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
                       gchar* uri = g_file_get_uri(file);
                       GtkFileFilterInfo asked = {};
                       asked.contains = static_cast<GtkFileFilterFlags>(
                           GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_URI | GTK_FILE_FILTER_DISPLAY_NAME |
                           GTK_FILE_FILTER_MIME_TYPE);
                       asked.filename = path.c_str();
                       asked.uri = uri;
                       asked.display_name = info ? g_file_info_get_display_name(info) : n.name.c_str();
                       asked.mime_type = info ? g_file_info_get_content_type(info) : "application/pdf";
                       if (filter && (gtk_file_filter_filter(filter, &asked) != FALSE) != n.shown) {
                           failures.push_back(std::string(asked.display_name));
                       }
                       g_free(uri);
                       if (info) g_object_unref(info);
                       g_object_unref(file);
                   }
                   gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
               },
               3000);
    });
    EXPECT_EQ(chooseFilesToOpen(window, scratch.path()), std::vector<std::string>{});
    EXPECT_EQ(filterName, "PDF Files (*.pdf)");
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A file whose second page needs more work than a page may take: its row
// ends "Completed (in part)", its tooltip names the page, and the line under
// the list counts it among the completed.
TEST_F(ConvertTest, RowDrawnInPartIsMarkedAndCounted) {
    qvxtest::TempDir scratch;
    qvxtest::PdfBuilder b("1.4");
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>");
    b.stream(5, "", "0 0 1 rg 20 20 100 100 re f");
    // An inline image declaring 2 x 10^8 rows is more than a page may draw.
    b.stream(6, "", "BI /W 8 /H 200000000 /BPC 1 /CS /G ID\n" + std::string(64, '\xff') +
                        "\nEI 0 0 1 rg 20 20 100 100 re f");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    const std::string costly = scratch.file("costly.pdf");
    qvxtest::writeFile(costly, b.data());
    fakes->dialogs.files = {costly, corpusFile(kOnePage)};
    click(FileListIds::Add);
    ASSERT_EQ(panel().list().rowCount(), 2);
    click(FileListIds::Convert);
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return window->converting() == 0; },
                                   std::chrono::seconds(180)));
    panel().worker().join();
    qvxtest::pumpEvents();
    EXPECT_EQ(cell(0, 3), "Completed (in part)");
    EXPECT_EQ(cell(1, 3), "Completed");
    EXPECT_EQ(panel().list().rowTooltip(0), costly + "\nPage 2 drawn in part: it needs too much work to draw");
    EXPECT_EQ(panel().control(FileListIds::RunStatus)->GetLabel(),
              "Finished: 2 completed (1 in part), 0 failed, 0 skipped");
}

}  // namespace
