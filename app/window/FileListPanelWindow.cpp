/*
 * Builds the controls of the file-list panel and joins them to panel_, which holds the list's
 * state and acts on it, and to worker_, which carries out the conversion. User input goes in
 * through the button, menu, key and drop handlers to panel_, or to worker_ for Convert. Results
 * come back through the FileListView methods in the second half, whose bodies, but for
 * processPendingEvents(), go through runOnUiThread so that the worker's thread can call them too.
 * While panel_->converting is set, the handlers here ignore drops, selection changes, double
 * clicks and the context menu. The controls are made before panel_, and panel_ before worker_; the
 * destructor lets go of the worker before the controls.
 */
#include "FileListPanelWindow.h"

#include "FileListControl.h"
#include "ImageButton.h"
#include "PathHelpers.h"
#include "UiThread.h"
#include "WindowArt.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

namespace {

using namespace FileListIds;

// The list of dropped files as the desktop hands it over (a list of file
// URIs), kept as bytes besides wxWidgets' reading of it: a name that is not
// UTF-8 reaches the file list as it is on the disk, where wxWidgets' strings
// would lose it or change it into another name.
class DroppedFiles : public wxFileDataObject {
public:
    bool SetData(size_t length, const void* data) override {
        // Copied before wxWidgets parses the list, so the raw bytes and the names given to
        // OnDropFiles() come from the same drop.
        uris_.assign(static_cast<const char*>(data), length);
        return wxFileDataObject::SetData(length, data);
    }
    // The list of the drop being taken, once.
    std::string takeUris() {
        // The swap leaves uris_ empty, so a later drop that brings no bytes cannot be answered
        // with the files of this one.
        std::string uris;
        uris.swap(uris_);
        return uris;
    }

private:
    std::string uris_;
};

// Hands dropped files to the panel.
class PanelDropTarget : public wxFileDropTarget {
public:
    explicit PanelDropTarget(FileListPanelWindow& window) : window_(window) {
        // Replaces the plain data object that wxFileDropTarget makes for itself; files_ keeps the
        // derived type, which takeUris() needs.
        SetDataObject(files_ = new DroppedFiles);
    }
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        // wxWidgets fills the data object before it calls this, so the bytes are already those of
        // this drop. The names are the fallback when no bytes came.
        const std::string uris = files_->takeUris();
        if (uris.empty()) {
            window_.dropFiles(names);
        } else {
            window_.dropFilePaths(filesFromUriList(uris));
        }
        // The drop counts as taken even when dropFilePaths() ignored it because a run is on.
        return true;
    }

private:
    FileListPanelWindow& window_;
    DroppedFiles* files_;  // owned by the target
};

}  // namespace

FileListPanelWindow::FileListPanelWindow(wxWindow* parent, WindowServices& services,
                                         std::function<void(int)> convertingChanged,
                                         DocumentOpener opener)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(594, 456), wxTAB_TRAVERSAL),
      services_(services),
      convertingChanged_(std::move(convertingChanged)),
      theme_(std::make_unique<ThemeLibrary>()) {
    SetBackgroundColour(*wxWHITE);
    // The controls come first: panel_ gets this window as its view, and the view's methods use
    // list_ and the other control pointers without testing them for null.
    createControls();
    panel_ = std::make_unique<FileListPanel>(*this, services_.dialogs, services_.shell,
                                             services_.settingsPath, std::move(opener));
    worker_ = std::make_unique<ConversionWorker>(*panel_, services_.power, services_.exitProgram);
    // A window owns and deletes its drop target, so the panel and the list, which is a window of
    // its own, each get a separate one.
    SetDropTarget(new PanelDropTarget(*this));
    list_->SetDropTarget(new PanelDropTarget(*this));
    // Command events travel up from a control to its parents, so one binding here serves the
    // buttons on the panel and those inside the two group boxes.
    Bind(wxEVT_BUTTON, &FileListPanelWindow::onButton, this);
    Bind(wxEVT_MENU, &FileListPanelWindow::onMenu, this);
    Bind(wxEVT_CHAR_HOOK, &FileListPanelWindow::onCharHook, this);
    typeList_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        panel_->setOutputType(typeList_->GetSelection());
    });
    sameFolder_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { panel_->setOutputMode(0); });
    destinationFolder_->Bind(wxEVT_RADIOBUTTON,
                             [this](wxCommandEvent&) { panel_->setOutputMode(1); });
    list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
        event.Skip();
        // Without this test, clicking a row during a run would set the edit buttons from the
        // selection in the middle of the conversion.
        if (panel_->converting) return;
        panel_->updateEditButtons(list_->GetSelectedItemsCount());
    });
    // A double click arrives here; Enter does not, because onCharHook() swallows it first.
    list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
        if (!panel_->converting) panel_->openSourceFile();
    });
    list_->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent&) {
        if (panel_->converting) return;
        std::unique_ptr<wxMenu> menu = buildContextMenu();
        // No row's tooltip opens over the menu, not even one the pointer
        // asked for by a move just before the click.
        list_->holdTooltips(true);
        // PopupMenu() returns once the menu has closed, so tooltips are held back for just that
        // time. It does not take the menu over: the unique_ptr deletes it at the end of the
        // handler.
        PopupMenu(menu.get());
        list_->holdTooltips(false);
    });
}

// panel_ is a member and so outlives this body: it is still there while the worker that refers to
// it is deleted. The children are destroyed here because the base class would do it only after the
// members, theme_ among them, have gone.
FileListPanelWindow::~FileListPanelWindow() {
    // The general settings are saved when the window goes, as when hidden.
    panel_->onHide();
    // The window goes only when no run is on (the main window refuses to
    // close during one): the worker's thread has made its last call.
    worker_.reset();
    // The buttons go before the theme library they draw with.
    DestroyChildren();
}

void FileListPanelWindow::createControls() {
    // Laid out by sizers within the panel frame: every label takes its best
    // size at the desktop's font, and the list takes the height left. Under
    // the list, one line tells how the last run went.
    list_ = new FileListControl(this, List, wxDefaultPosition, wxSize(574, 120));
    // With wxST_NO_AUTORESIZE a new text leaves the size of the line to the sizer, and a text too
    // long for it ends in an ellipsis.
    runStatus_ = new wxStaticText(this, RunStatus, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    // An empty status line keeps the height of a line of text.
    runStatus_->SetMinSize(wxSize(40, runStatus_->GetTextExtent("Ag").y));
    // Columns count from 0, so 3 is "Status". This has to precede addColumn(), which compares each
    // new column's index with it to choose the renderer.
    list_->setProgressColumn(3);
    // The design's widths; the list fits them to what the rows show, the
    // file column taking the rest (FileListControl::fitColumns).
    list_->addColumn("PDF Files (0)", 200, wxALIGN_LEFT);
    list_->addColumn("Pages", 70, wxALIGN_CENTER);
    list_->addColumn("Size", 70, wxALIGN_CENTER);
    list_->addColumn("Status", 80, wxALIGN_CENTER);
    // The hidden note column comes last, as column 4. insertRow() relies on this when it adds the
    // note after the four texts, and fitColumns() leaves out the columns from the note on.
    list_->addNoteColumn();

    // A drawn button is at least as large as the design made it and as its
    // caption needs.
    auto imageButton = [this](int id, const char* caption, WindowArt::ButtonIcon icon,
                              const wxSize& design) {
        auto* button = new ThemedImageButton(this, id, caption, wxDefaultPosition, design);
        button->setThemeLibrary(theme_.get());
        button->setIcon(WindowArt::buttonIcon(icon));
        // The map lets control(), enableControl() and the methods that change the Convert button
        // find a drawn button by its id. It does not own the buttons; the panel does, as their
        // parent.
        imageButtons_[id] = button;
        return button;
    };
    // IncTo() takes the larger value in each direction separately: a design of 72 x 30 and a best
    // size of 90 x 28 give a minimum of 90 x 30.
    auto atLeast = [](wxWindow* window, const wxSize& design) {
        wxSize size = design;
        size.IncTo(window->GetBestSize());
        window->SetMinSize(size);
        return window;
    };
    using Icon = WindowArt::ButtonIcon;
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(atLeast(imageButton(Add, "Add", Icon::Add, wxSize(72, 30)), wxSize(72, 30)));
    addFolderButton_ = new wxButton(this, AddFolder, "...", wxDefaultPosition, wxDefaultSize,
                                    wxBU_EXACTFIT);
    buttons->Add(atLeast(addFolderButton_, wxSize(32, 30)), 0, wxLEFT, 2);
    buttons->Add(atLeast(imageButton(Remove, "Remove", Icon::Remove, wxSize(88, 30)),
                         wxSize(88, 30)), 0, wxLEFT, 2);
    buttons->Add(atLeast(imageButton(Up, "Up", Icon::Up, wxSize(60, 30)), wxSize(60, 30)), 0,
                 wxLEFT, 4);
    buttons->Add(atLeast(imageButton(Down, "Down", Icon::Down, wxSize(72, 30)), wxSize(72, 30)),
                 0, wxLEFT, 4);
    buttons->Add(atLeast(imageButton(Password, "Password", Icon::Password, wxSize(100, 30)),
                         wxSize(100, 30)), 0, wxLEFT, 4);

    // A single ampersand in a label marks a shortcut letter, so it is doubled to show one.
    auto* typeBox = new wxStaticBoxSizer(
        new wxStaticBox(this, TypeGroup, "Type && Settings"), wxHORIZONTAL);
    // Controls inside the group are children of the static box, not of the panel. Their events
    // still reach the panel, and FindWindow() in control() searches nested children too.
    wxWindow* types = typeBox->GetStaticBox();
    wxArrayString typeNames;
    // The position in this list is the output type handed to setOutputType() and read back in
    // showPanel(): Images is 0, PS 1, EPS 2, HTML 3 and Text 4. Reordering the names would change
    // which type a choice selects.
    typeNames.Add("Convert PDF to Images (BMP, JPEG, PNG, TIFF and dozens more)");
    typeNames.Add("Convert PDF to PostScript (PS)");
    typeNames.Add("Convert PDF to Encapsulated PostScript (EPS)");
    typeNames.Add("Convert PDF to HTML");
    typeNames.Add("Convert PDF to Text");
    typeList_ = new wxChoice(types, TypeList, wxDefaultPosition, wxDefaultSize, typeNames);
    // The list gives up width before the Settings button does.
    typeList_->SetMinSize(wxSize(120, -1));
    typeBox->Add(typeList_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    settingsButton_ = new wxButton(types, Settings, "Settings");
    // Wide enough for the longest caption it takes ("Image Settings").
    settingsButton_->SetMinSize(wxSize(134, -1));
    // Each caption is put on the button in turn and the minimum size only grows, so the width ends
    // as the larger of 134 and the widest caption's need. The height starts at -1 and takes the
    // best height.
    for (const char* caption : {"Image Settings", "PS Settings", "EPS Settings",
                                "HTML Settings", "TEXT Settings"}) {
        settingsButton_->SetLabel(caption);
        // The best size is cached; dropping it makes GetBestSize() below measure the caption just
        // set.
        settingsButton_->InvalidateBestSize();
        wxSize size = settingsButton_->GetMinSize();
        size.IncTo(settingsButton_->GetBestSize());
        settingsButton_->SetMinSize(size);
    }
    settingsButton_->SetLabel("Settings");
    typeBox->Add(settingsButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);

    auto* outputBox = new wxStaticBoxSizer(
        new wxStaticBox(this, OutputGroup, "Output Folder"), wxVERTICAL);
    wxWindow* outputs = outputBox->GetStaticBox();
    // wxRB_GROUP starts a group that the radio buttons created next join, so destinationFolder_
    // must follow without the flag for the two to exclude each other.
    sameFolder_ = new wxRadioButton(outputs, SameFolder, "Save in the same folder as source",
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    outputBox->Add(sameFolder_, 0, wxALL, 4);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    destinationFolder_ = new wxRadioButton(outputs, DestinationFolder, "Destination folder");
    folderRow->Add(destinationFolder_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    folderBox_ = new wxTextCtrl(outputs, FolderBox, wxEmptyString);
    folderBox_->SetMaxLength(255);
    folderBox_->SetMinSize(wxSize(80, -1));
    folderRow->Add(folderBox_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    folderBrowse_ = new wxButton(outputs, FolderBrowse, "...", wxDefaultPosition, wxDefaultSize,
                                 wxBU_EXACTFIT);
    folderRow->Add(atLeast(folderBrowse_, wxSize(32, 28)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    folderOpen_ = new wxButton(outputs, FolderOpen, "Open", wxDefaultPosition, wxDefaultSize,
                               wxBU_EXACTFIT);
    folderRow->Add(atLeast(folderOpen_, wxSize(52, 28)), 0, wxALIGN_CENTER_VERTICAL);
    outputBox->Add(folderRow, 0, wxEXPAND | wxALL, 4);

    auto* groups = new wxBoxSizer(wxVERTICAL);
    groups->Add(typeBox, 0, wxEXPAND | wxBOTTOM, 4);
    groups->Add(outputBox, 0, wxEXPAND);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(groups, 1, wxEXPAND | wxRIGHT, 10);
    // The design height of 142 is not made the minimum: atLeast() below is given 60, which the
    // best size may raise, and wxEXPAND stretches the button to the height of the two groups
    // beside it.
    ThemedImageButton* convert = imageButton(Convert, "Convert", Icon::Convert, wxSize(108, 142));
    convert->setAlign(ImageButton::IconAbove, true);
    bottom->Add(atLeast(convert, wxSize(108, 60)), 0, wxEXPAND | wxTOP, 6);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    top->Add(runStatus_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
    top->Add(buttons, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    top->Add(bottom, 0, wxEXPAND | wxALL, 10);
    SetSizer(top);
    // Must run before fitColumns(), which reads the list's width: the panel's 594 less a margin of
    // 10 on each side gives the list 574.
    Layout();
    list_->fitColumns();

    // Nothing to edit or convert before files are added.
    for (int id : {Remove, Up, Down, Convert}) imageButtons_[id]->Enable(false);
    settingsButton_->Enable(false);
}

// Looks among the drawn buttons first, then among all nested children. The result is null when no
// control has the id.
wxWindow* FileListPanelWindow::control(int id) const {
    auto it = imageButtons_.find(id);
    if (it != imageButtons_.end()) return it->second;
    return FindWindow(id);
}

void FileListPanelWindow::showPanel(bool show) {
    Show(show);
    if (show) {
        // Called before the members are read, so that any change onShow() makes to them is what
        // the controls show.
        panel_->onShow();
        // The controls show the members.
        typeList_->SetSelection(panel_->outputType);
        // SetValue() sends no event, so setting the two buttons here does not call setOutputMode()
        // again.
        sameFolder_->SetValue(panel_->outputMode == OutputMode::BesideSource);
        destinationFolder_->SetValue(panel_->outputMode == OutputMode::DestinationFolder);
    } else {
        panel_->onHide();
    }
}

// The way in for a drop that brought no raw URI list; the names go on as UTF-8.
void FileListPanelWindow::dropFiles(const wxArrayString& names) {
    std::vector<std::string> paths;
    for (const wxString& name : names) paths.push_back(std::string(name.utf8_str()));
    dropFilePaths(paths);
}

void FileListPanelWindow::dropFilePaths(const std::vector<std::string>& paths) {
    // Both kinds of drop pass through here, so this one test keeps the list from changing under a
    // run.
    if (panel_->converting) return;
    panel_->dropFiles(paths);
}

// The caller owns the menu. panel_ is told how many rows are selected now before it is asked for
// the menu's state; the two Add entries have no such state and stay enabled.
std::unique_ptr<wxMenu> FileListPanelWindow::buildContextMenu() {
    panel_->updateEditButtons(static_cast<int>(selectedRows().size()));
    auto menu = std::make_unique<wxMenu>();
    menu->Append(MenuAddFiles, "Add Files(s)...");
    menu->Append(MenuAddFolder, "Add Folder...");
    menu->AppendSeparator();
    // The part after the tab is the shortcut shown beside the entry; the key press itself is dealt
    // with in onCharHook().
    menu->Append(MenuRemove, "Remove\tDel");
    menu->Append(MenuClearAll, "Clear All");
    menu->AppendSeparator();
    menu->Append(MenuUp, "Up");
    menu->Append(MenuDown, "Down");
    menu->AppendSeparator();
    menu->Append(MenuSelectAll, "Select All\tCtrl+A");
    menu->AppendSeparator();
    menu->Append(MenuOpenSource, "Open Source File");
    menu->Append(MenuOpenOutput, "Open Output Folder");
    ContextMenuState state = panel_->contextMenuState();
    menu->Enable(MenuRemove, state.remove);
    menu->Enable(MenuUp, state.up);
    menu->Enable(MenuDown, state.down);
    menu->Enable(MenuOpenSource, state.openSource);
    menu->Enable(MenuOpenOutput, state.openOutput);
    menu->Enable(MenuClearAll, state.clearAll);
    menu->Enable(MenuSelectAll, state.selectAll);
    return menu;
}

void FileListPanelWindow::onButton(wxCommandEvent& event) {
    switch (event.GetId()) {
    case Add: panel_->addFiles(); break;
    case AddFolder: panel_->addFolder(); break;
    case Remove: panel_->removeSelected(); break;
    case Up: panel_->moveUp(); break;
    case Down: panel_->moveDown(); break;
    case Password: panel_->setPassword(); break;
    case Convert: onConvert(); break;
    case Settings:
        // Read from the radio button just before the dialog opens, as onConvert() does before a
        // run: 1 is the destination folder, 0 the folder of the source.
        panel_->outputMode = destinationFolder_->GetValue() ? 1 : 0;
        panel_->openSettingsDialog();
        break;
    case FolderBrowse: panel_->chooseDestinationFolder(); break;
    case FolderOpen: panel_->openDestinationFolder(); break;
    // Skipping lets a button this panel does not know travel on to the parent window.
    default: event.Skip(); break;
    }
}

void FileListPanelWindow::onMenu(wxCommandEvent& event) {
    switch (event.GetId()) {
    case MenuAddFiles: panel_->addFiles(); break;
    case MenuAddFolder: panel_->addFolder(); break;
    case MenuRemove: panel_->removeSelected(); break;
    case MenuClearAll: panel_->clearAll(); break;
    case MenuUp: panel_->moveUp(); break;
    case MenuDown: panel_->moveDown(); break;
    case MenuSelectAll: panel_->selectAll(); break;
    case MenuOpenSource: panel_->openSourceFile(); break;
    case MenuOpenOutput: panel_->openOutputFolder(); break;
    default: event.Skip(); break;
    }
}

// The focus may be on a widget inside the list rather than on the list itself, so the parents are
// walked upwards. With no focused window the loop does not start and the answer is false.
bool FileListPanelWindow::listHasFocus() const {
    for (wxWindow* window = wxWindow::FindFocus(); window; window = window->GetParent()) {
        if (window == list_) return true;
    }
    return false;
}

// The hook sees a key before the focused control does. Returning without Skip() swallows the key;
// Skip() at the end lets it go on as usual.
void FileListPanelWindow::onCharHook(wxKeyEvent& event) {
    int key = event.GetKeyCode();
    // Neither Enter nor Escape does anything on the panel.
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) return;
    // These keys are taken over for the list alone, so in the folder box Delete, Ctrl+A and the
    // arrows still edit the text.
    if (listHasFocus()) {
        // The arrow keys do not move the list's selection.
        if (key == WXK_UP || key == WXK_DOWN) return;
        if (key == WXK_DELETE) {
            // The first flag of onListKey() stands for Delete, the second for Ctrl+A.
            panel_->onListKey(true, false);
            return;
        }
        if ((key == 'A' || key == 'a') && event.ControlDown()) {
            panel_->onListKey(false, true);
            return;
        }
    }
    event.Skip();
}

void FileListPanelWindow::onConvert() {
    // The controls' values go into the members first.
    panel_->outputMode = destinationFolder_->GetValue() ? 1 : 0;
    // The Stop button is the Convert button with another caption and the same id, so a click on it
    // during a run arrives here as well.
    worker_->onConvert();
}

// --- FileListView ---------------------------------------------------------------------

int FileListPanelWindow::rowCount() const {
    // The count is the return value, so the calling thread waits for the UI thread to produce it.
    // The methods below that capture their arguments by reference likewise rely on the lambda
    // having run before the call returns.
    return runOnUiThread([this] { return list_->rowCount(); });
}

void FileListPanelWindow::insertRow(int row, const RowTexts& texts) {
    runOnUiThread([&] {
        wxVector<wxVariant> values;
        for (const std::string& text : texts) values.push_back(wxVariant(shownText(text)));
        values.push_back(wxVariant(wxString()));  // the row's note
        // A row at or past the end is appended: with three rows, 3 and 7 both add a fourth, while
        // 1 inserts before the second.
        if (row >= list_->rowCount()) {
            list_->AppendItem(values);
        } else {
            list_->InsertItem(static_cast<unsigned>(row), values);
        }
    });
}

void FileListPanelWindow::deleteRow(int row) {
    runOnUiThread([&] {
        // The range is tested inside the lambda, on the UI thread, so it is checked against the
        // list as it is when the row is deleted, not against a count read earlier.
        if (row >= 0 && row < list_->rowCount()) list_->DeleteItem(static_cast<unsigned>(row));
    });
}

void FileListPanelWindow::deleteAllRows() {
    runOnUiThread([&] { list_->DeleteAllItems(); });
}

RowTexts FileListPanelWindow::rowTexts(int row) const {
    return runOnUiThread([&] {
        RowTexts texts;
        // A row outside the list gives the texts as they are when newly made. The loop below stops
        // before column 4, so the note is not part of the result.
        if (row < 0 || row >= list_->rowCount()) return texts;
        for (int column = 0; column < 4; ++column) texts[column] = list_->cellText(row, column);
        return texts;
    });
}

void FileListPanelWindow::setCellText(int row, int column, const std::string& text) {
    runOnUiThread([&] {
        // Column 3 is the last one allowed, which keeps the note in column 4 out of reach;
        // setRowNote() is the way to change that. A changed text also makes the list plan a new
        // fit of its columns.
        if (row < 0 || row >= list_->rowCount() || column < 0 || column > 3) return;
        list_->SetTextValue(shownText(text), static_cast<unsigned>(row),
                            static_cast<unsigned>(column));
    });
}

void FileListPanelWindow::setRowNote(int row, const std::string& note) {
    runOnUiThread([&] { list_->setRowNote(row, note); });
}

void FileListPanelWindow::setFileColumnHeader(const std::string& text) {
    runOnUiThread([&] { list_->setColumnTitle(0, wxString::FromUTF8(text)); });
}

std::vector<int> FileListPanelWindow::selectedRows() const {
    return runOnUiThread([&] {
        std::vector<int> rows;
        wxDataViewItemArray items;
        list_->GetSelections(items);
        for (const wxDataViewItem& item : items) {
            int row = list_->ItemToRow(item);
            // An item that no longer has a row is left out instead of being reported as an index.
            if (row != wxNOT_FOUND) rows.push_back(row);
        }
        // The list promises no order for its selection; callers get the indexes ascending.
        std::sort(rows.begin(), rows.end());
        return rows;
    });
}

void FileListPanelWindow::setRowSelected(int row, bool selected) {
    runOnUiThread([&] {
        if (row < 0 || row >= list_->rowCount()) return;
        if (selected) {
            list_->SelectRow(static_cast<unsigned>(row));
            // Selecting a row here also makes it the current item. selectRowInPlace() leaves the
            // current item where it was.
            list_->SetCurrentItem(list_->RowToItem(row));
        } else {
            list_->UnselectRow(static_cast<unsigned>(row));
        }
    });
}

void FileListPanelWindow::selectRowInPlace(int row) {
    runOnUiThread([&] {
        if (row >= 0 && row < list_->rowCount()) list_->SelectRow(static_cast<unsigned>(row));
    });
}

void FileListPanelWindow::clearSelection() {
    runOnUiThread([&] { list_->UnselectAll(); });
}

void FileListPanelWindow::ensureVisible(int row) {
    runOnUiThread([&] {
        if (row >= 0 && row < list_->rowCount()) list_->EnsureVisible(list_->RowToItem(row));
    });
}

void FileListPanelWindow::focusList() {
    runOnUiThread([&] {
        // False also when a parent is hidden, so the list does not take the focus while its panel
        // is out of sight.
        if (IsShownOnScreen()) list_->SetFocus();
    });
}

void FileListPanelWindow::enableControl(PanelControl control, bool enable) {
    runOnUiThread([&] {
        wxWindow* window = nullptr;
        switch (control) {
        // Disabling the panel itself disables the controls on it as well.
        case PanelControl::Panel: window = this; break;
        case PanelControl::AddFiles: window = imageButtons_[Add]; break;
        case PanelControl::AddFolder: window = addFolderButton_; break;
        case PanelControl::Remove: window = imageButtons_[Remove]; break;
        case PanelControl::Up: window = imageButtons_[Up]; break;
        case PanelControl::Down: window = imageButtons_[Down]; break;
        case PanelControl::Password: window = imageButtons_[Password]; break;
        case PanelControl::Convert: window = imageButtons_[Convert]; break;
        case PanelControl::TypeList: window = typeList_; break;
        case PanelControl::Settings: window = settingsButton_; break;
        case PanelControl::SameFolder: window = sameFolder_; break;
        case PanelControl::DestinationFolder: window = destinationFolder_; break;
        case PanelControl::FolderBox: window = folderBox_; break;
        case PanelControl::FolderBrowse: window = folderBrowse_; break;
        case PanelControl::FolderOpen: window = folderOpen_; break;
        }
        // Stays null for a value the switch does not name, and for a drawn button that is not in
        // the map.
        if (window) window->Enable(enable);
    });
}

void FileListPanelWindow::setSettingsCaption(const std::string& caption) {
    runOnUiThread([&] { settingsButton_->SetLabel(wxString::FromUTF8(caption)); });
}

void FileListPanelWindow::showConvertAsStop(bool running) {
    runOnUiThread([&] {
        // Icon and caption change, while id and handler stay. Called with false after a stop, it
        // also replaces the caption set by showConvertStopping().
        ThemedImageButton* button = imageButtons_[Convert];
        button->setIcon(WindowArt::buttonIcon(running ? WindowArt::ButtonIcon::Stop
                                                      : WindowArt::ButtonIcon::Convert));
        button->SetLabel(running ? "Stop" : "Convert");
        button->Refresh();
    });
}

// The folder box holds the folder as the file system names it, also when
// its bytes are not UTF-8 (fileNameText, fileNameBytes).
std::string FileListPanelWindow::folderText() const {
    return runOnUiThread([&] { return fileNameBytes(folderBox_->GetValue()); });
}

void FileListPanelWindow::setFolderText(const std::string& text) {
    // ChangeValue(), unlike SetValue(), sends no text event, so a change made by the program does
    // not look like typing.
    runOnUiThread([&] { folderBox_->ChangeValue(fileNameText(text)); });
}

void FileListPanelWindow::convertingChanged(int converting) {
    runOnUiThread([&] {
        // The callback is optional, and calling an empty std::function would throw.
        if (convertingChanged_) convertingChanged_(converting);
    });
}

MessageResult FileListPanelWindow::showMessage(const std::string& text, MessageIcon icon,
                                               MessageButtons buttons) {
    // The answer is the return value, so a worker thread that asks stands still until the user has
    // closed the box. The same holds for askExistingFile().
    return runOnUiThread(
        [&] { return services_.messages.show(this, text, "Quorivex", icon, buttons); });
}

ExistingFileAnswer FileListPanelWindow::askExistingFile(const std::string& path) {
    return runOnUiThread([&] { return services_.messages.askExistingFile(this, path); });
}

void FileListPanelWindow::setRunStatus(const std::string& text) {
    runOnUiThread([&] { runStatus_->SetLabel(shownText(text)); });
}

void FileListPanelWindow::showConvertStopping() {
    runOnUiThread([&] {
        ThemedImageButton* button = imageButtons_[Convert];
        button->SetLabel(wxString::FromUTF8("Stopping\u2026"));
        button->Refresh();
        // Refresh() only marks the button for repainting; Update() paints it at once, so the new
        // caption shows even if the UI thread is busy next.
        button->Update();
    });
}

void FileListPanelWindow::processPendingEvents() {
    // Events may be dispatched on the main thread alone, so on another thread this does nothing.
    // The argument true makes a nested call return quietly when a yield is already under way.
    // Handlers of this window can run inside the call, so the caller must expect state to have
    // changed afterwards.
    if (wxThread::IsMain() && wxTheApp) wxTheApp->Yield(true);
}
