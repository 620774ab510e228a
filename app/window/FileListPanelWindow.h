// FileListPanelWindow: the window of the file-list panel, the first of the
// main window's three panels. It owns the file list's logic (FileListPanel)
// and the conversion worker that Convert drives. It shows the list (four columns, the fourth
// drawn as progress), the Add, add-folder, Remove, Up, Down, Password and
// Convert buttons, the output type with its Settings button, and the
// output-folder group; it implements FileListView for the window-free
// FileListPanel, which it owns, and hands every button, menu entry, key,
// double click and drop to it.
//
// Threads: every FileListView call may come from the conversion worker or
// a progress poller; it runs on the user-interface thread, and a call that
// answers waits for its answer there.
#pragma once

#include "ConversionWorker.h"
#include "FileListPanel.h"
#include "WindowServices.h"

#include <wx/panel.h>

#include <functional>
#include <map>
#include <memory>

class FileListControl;
class ThemeLibrary;
class ThemedImageButton;
class wxButton;
class wxChoice;
class wxMenu;
class wxRadioButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

// The ids of the panel's controls and of its context menu's entries (the
// menu's are the design's numbers less 30000: wxWidgets keeps menu ids
// below 32767).
namespace FileListIds {
enum : int {
    List = 1035,
    Add = 1036,
    AddFolder = 1131,
    Remove = 1037,
    Up = 1038,
    Down = 1039,
    Password = 1152,
    Convert = 1040,
    TypeGroup = 1023,
    TypeList = 1156,
    Settings = 1106,
    OutputGroup = 1024,
    SameFolder = 1055,
    DestinationFolder = 1056,
    FolderBox = 1044,
    FolderBrowse = 1045,
    FolderOpen = 1046,
    RunStatus = 1200,  // the line under the list: stopping, the last run's counts
    MenuAddFiles = 2771,
    MenuAddFolder = 2781,
    MenuRemove = 2772,
    MenuClearAll = 2773,
    MenuUp = 2774,
    MenuDown = 2775,
    MenuSelectAll = 2776,
    MenuOpenSource = 2778,
    MenuOpenOutput = 2779,
};
}  // namespace FileListIds

class FileListPanelWindow : public wxPanel, public FileListView {
public:
    // convertingChanged tells the main window whether a run is on.
    FileListPanelWindow(wxWindow* parent, WindowServices& services,
                        std::function<void(int)> convertingChanged,
                        DocumentOpener opener = openDocumentPageCount);
    ~FileListPanelWindow() override;

    FileListPanel& panel() { return *panel_; }
    ConversionWorker& worker() { return *worker_; }
    FileListControl& list() { return *list_; }
    wxWindow* control(int id) const;

    // Shows or hides the panel; showing reads the settings, hiding saves
    // the general settings.
    void showPanel(bool show);
    // Dropped files: as wxWidgets names them, and as the file system does
    // (what the drop target hands over).
    void dropFiles(const wxArrayString& names);
    void dropFilePaths(const std::vector<std::string>& paths);
    // The context menu with its entries enabled by the list's state.
    std::unique_ptr<wxMenu> buildContextMenu();

    // --- FileListView ---------------------------------------------------------
    int rowCount() const override;
    void insertRow(int row, const RowTexts& texts) override;
    void deleteRow(int row) override;
    void deleteAllRows() override;
    RowTexts rowTexts(int row) const override;
    void setCellText(int row, int column, const std::string& text) override;
    void setRowNote(int row, const std::string& note) override;
    void setFileColumnHeader(const std::string& text) override;
    std::vector<int> selectedRows() const override;
    void setRowSelected(int row, bool selected) override;
    void selectRowInPlace(int row) override;
    void clearSelection() override;
    void ensureVisible(int row) override;
    void focusList() override;
    void enableControl(PanelControl control, bool enable) override;
    void setSettingsCaption(const std::string& caption) override;
    void showConvertAsStop(bool running) override;
    std::string folderText() const override;
    void setFolderText(const std::string& text) override;
    void convertingChanged(int converting) override;
    MessageResult showMessage(const std::string& text, MessageIcon icon,
                              MessageButtons buttons) override;
    ExistingFileAnswer askExistingFile(const std::string& path) override;
    void setRunStatus(const std::string& text) override;
    void showConvertStopping() override;
    void processPendingEvents() override;

private:
    void createControls();
    void onButton(wxCommandEvent& event);
    void onMenu(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);
    void onConvert();
    bool listHasFocus() const;

    WindowServices& services_;
    std::function<void(int)> convertingChanged_;
    std::unique_ptr<ThemeLibrary> theme_;
    std::unique_ptr<FileListPanel> panel_;
    std::unique_ptr<ConversionWorker> worker_;
    FileListControl* list_ = nullptr;
    std::map<int, ThemedImageButton*> imageButtons_;
    wxButton* addFolderButton_ = nullptr;
    wxButton* settingsButton_ = nullptr;
    wxChoice* typeList_ = nullptr;
    wxRadioButton* sameFolder_ = nullptr;
    wxRadioButton* destinationFolder_ = nullptr;
    wxTextCtrl* folderBox_ = nullptr;
    wxButton* folderBrowse_ = nullptr;
    wxButton* folderOpen_ = nullptr;
    wxStaticText* runStatus_ = nullptr;
};
