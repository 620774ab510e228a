/*
 * Keeps the general options in native controls and moves them between those controls and the
 * settings file. One OptionSettings value carries the data: load fills the controls from it and
 * save collects the controls into it. Show ties both to visibility and the destructor saves once
 * more, so edits reach the file without an OK button. The loaded_ flag, set at the end of load,
 * keeps save from writing controls that were never filled.
 */
#include "OptionsPanel.h"

#include "WindowDialogs.h"
#include "WindowServices.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

wxArrayString entries(std::initializer_list<const char*> names) {
    wxArrayString list;
    for (const char* name : names) list.Add(name);
    return list;
}

// Any ending of the dialog other than OK yields nullopt, so the caller can tell a cancel from a
// choice.
std::optional<std::string> browseLogFolder(wxWindow* owner) {
    wxDirDialog dialog(owner, "Select Log Folder", wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return chosenFolder(dialog);
}

}  // namespace

// Load writes through the control pointers, so createControls has to run before it. Because load
// also sets loaded_, the destructor writes the settings even when the panel was never shown.
OptionsPanel::OptionsPanel(wxWindow* parent, const wxSize& size, std::string settingsPath)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, wxTAB_TRAVERSAL, "OptionsPanel"),
      settingsPath_(std::move(settingsPath)),
      browser_(browseLogFolder) {
    // Created hidden: only a panel that was shown writes when it is hidden.
    wxPanel::Show(false);
    SetBackgroundColour(*wxWHITE);
    createControls();
    load();
}

// The child controls still exist here, since the base class destroys them after this body, so save
// can read them.
OptionsPanel::~OptionsPanel() { save(); }

void OptionsPanel::createControls() {
    // Laid out by sizers within the panel frame: every label takes its best
    // size at the desktop's font. Each group holds a label and its list;
    // the log group's caption is the Record Log check.
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto group = [this, top](int boxId, const char* caption, int labelId, const char* label,
                             int listId, std::initializer_list<const char*> names) {
        auto* box = new wxStaticBoxSizer(new wxStaticBox(this, boxId, caption), wxHORIZONTAL);
        wxWindow* inside = box->GetStaticBox();
        box->Add(new wxStaticText(inside, labelId, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 8);
        auto* list = new wxChoice(inside, listId, wxDefaultPosition, wxDefaultSize,
                                  entries(names));
        list->SetMinSize(wxSize(220, -1));
        box->Add(list, 0, wxALIGN_CENTER_VERTICAL | wxALL, 8);
        top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
        return list;
    };
    after_ = group(AfterGroup, "After Conversion", AfterLabel, "After Conversion:", AfterList,
                   {"Do Nothing", "Shut Down", "Stand By", "Restart", "Log Off", "Exit Program",
                    "Open Output"});
    exists_ = group(ExistsGroup, "Existing File", ExistsLabel, "If output file exists:", ExistsList,
                    {"Ask always", "Overwrite", "Create new file"});
    priority_ = group(ProcessGroup, "Process", PriorityLabel, "Process Priority:", PriorityList,
                      {"Idel", "Below Normal", "Normal", "Above Normal", "High"});
    // The labels line their lists up.
    int labelWidth = 0;
    const int labels[] = {AfterLabel, ExistsLabel, PriorityLabel};
    // FindWindow also searches nested children, so it finds the labels inside their boxes. With
    // best widths of 100, 140 and 90, all three labels become 140 wide.
    for (int id : labels) labelWidth = std::max(labelWidth, FindWindow(id)->GetBestSize().x);
    for (int id : labels) FindWindow(id)->SetMinSize(wxSize(labelWidth, -1));

    log_ = new wxCheckBox(this, RecordLog, "Record Log");
    // The check box itself serves as the box's caption, so it has to be created before the box.
    auto* logBox = new wxStaticBoxSizer(new wxStaticBox(this, LogGroup, log_), wxHORIZONTAL);
    wxWindow* inside = logBox->GetStaticBox();
    folder_ = new wxTextCtrl(inside, LogFolder, wxEmptyString);
    folder_->SetMaxLength(255);
    logBox->Add(folder_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 8);
    browse_ = new wxButton(inside, LogFolderBrowse, "...", wxDefaultPosition, wxDefaultSize,
                           wxBU_EXACTFIT);
    browse_->SetMinSize(wxSize(50, -1));
    logBox->Add(browse_, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxRIGHT | wxBOTTOM, 8);
    top->Add(logBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
    SetSizer(top);
    Layout();

    folder_->Enable(false);
    browse_->Enable(false);
    log_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyLogRule(); });
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!browser_) return;
        std::optional<std::string> folder = browser_(this);
        if (folder && !folder->empty()) folder_->ChangeValue(fileNameText(*folder));
    });
}

void OptionsPanel::applyLogRule() {
    folder_->Enable(log_->GetValue());
    browse_->Enable(log_->GetValue());
}

bool OptionsPanel::Show(bool show) {
    // The state must be read before the base call changes it. Hiding a panel that is already
    // hidden then writes nothing, while showing one that is already shown reloads it and drops
    // unsaved edits.
    bool wasShown = IsShown();
    bool changed = wxPanel::Show(show);
    // Showing reads the options, hiding a shown panel writes them.
    if (show) {
        load();
    } else if (wasShown) {
        save();
    }
    return changed;
}

void OptionsPanel::load() {
    OptionSettings options = loadOptionSettings(settingsPath_);
    if (options.logpath.empty()) options.logpath = applicationDataFolder();
    // A stored index outside the list shows as no selection: 6 picks Open Output, while 7 or -1
    // picks nothing.
    after_->SetSelection(options.after >= 0 && options.after < 7 ? options.after : wxNOT_FOUND);
    exists_->SetSelection(options.exists >= 0 && options.exists < 3 ? options.exists : wxNOT_FOUND);
    priority_->SetSelection(options.priority >= 0 && options.priority < 5 ? options.priority
                                                                          : wxNOT_FOUND);
    log_->SetValue(options.log == SwitchOn);
    folder_->ChangeValue(fileNameText(options.logpath.substr(0, 255)));
    applyLogRule();
    loaded_ = true;
}

void OptionsPanel::save() {
    if (!loaded_) return;
    OptionSettings options;
    // A list without a selection yields wxNOT_FOUND, which is -1; load turns that back into no
    // selection.
    options.after = after_->GetSelection();
    options.exists = exists_->GetSelection();
    options.priority = priority_->GetSelection();
    options.log = log_->GetValue() ? 1 : 0;
    options.logpath = fileNameBytes(folder_->GetValue()).substr(0, 255);
    saveOptionSettings(settingsPath_, options);
}
