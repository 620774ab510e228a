// OptionsPanel: the second panel of the main window. It shows the four
// general options of [Settings] (after-conversion action, existing-file
// policy, process priority, run log with its folder), reads them from the
// settings file whenever it is shown and writes them back whenever it is
// hidden and when it goes. The priority is stored and shown only.
#pragma once

#include "Settings.h"

#include <wx/panel.h>

#include <functional>
#include <optional>
#include <string>

class wxCheckBox;
class wxChoice;
class wxTextCtrl;
class wxButton;

class OptionsPanel : public wxPanel {
public:
    enum Id : int {
        AfterGroup = 1023, AfterLabel = 1066, AfterList = 1049,
        ExistsGroup = 1024, ExistsLabel = 1119, ExistsList = 1051,
        ProcessGroup = 1048, PriorityLabel = 1120, PriorityList = 1050,
        LogGroup = 1065, RecordLog = 1108, LogFolder = 1109, LogFolderBrowse = 1110,
    };
    // The folder browser "Select Log Folder": the chosen folder, nothing
    // when cancelled.
    using FolderBrowser = std::function<std::optional<std::string>(wxWindow* owner)>;

    OptionsPanel(wxWindow* parent, const wxSize& size, std::string settingsPath);
    ~OptionsPanel() override;

    bool Show(bool show = true) override;
    void setFolderBrowser(FolderBrowser browser) { browser_ = std::move(browser); }

    void load();
    void save();

private:
    void createControls();
    void applyLogRule();

    std::string settingsPath_;
    FolderBrowser browser_;
    wxChoice* after_ = nullptr;
    wxChoice* exists_ = nullptr;
    wxChoice* priority_ = nullptr;
    wxCheckBox* log_ = nullptr;
    wxTextCtrl* folder_ = nullptr;
    wxButton* browse_ = nullptr;
    bool loaded_ = false;
};
