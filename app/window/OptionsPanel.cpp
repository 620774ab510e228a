#include "OptionsPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

wxArrayString entries(std::initializer_list<const char*> names) {
    wxArrayString list;
    for (const char* name : names) list.Add(name);
    return list;
}

std::optional<std::string> browseLogFolder(wxWindow* owner) {
    wxDirDialog dialog(owner, "Select Log Folder", wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return std::string(dialog.GetPath().utf8_str());
}

}  // namespace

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

OptionsPanel::~OptionsPanel() { save(); }

void OptionsPanel::createControls() {
    new wxStaticBox(this, 1023, "After Conversion", wxPoint(20, 16), wxSize(554, 70));
    new wxStaticText(this, 1066, "After Conversion:", wxPoint(40, 48));
    after_ = new wxChoice(this, AfterList, wxPoint(200, 42), wxSize(220, -1),
                          entries({"Do Nothing", "Shut Down", "Stand By", "Restart", "Log Off",
                                   "Exit Program", "Open Output"}));
    new wxStaticBox(this, 1024, "Existing File", wxPoint(20, 100), wxSize(554, 70));
    new wxStaticText(this, 1119, "If output file exists:", wxPoint(40, 132));
    exists_ = new wxChoice(this, ExistsList, wxPoint(200, 126), wxSize(220, -1),
                           entries({"Ask always", "Overwrite", "Create new file"}));
    new wxStaticBox(this, 1048, "Process", wxPoint(20, 184), wxSize(554, 70));
    new wxStaticText(this, 1120, "Process Priority:", wxPoint(40, 216));
    priority_ = new wxChoice(this, PriorityList, wxPoint(200, 210), wxSize(220, -1),
                             entries({"Idel", "Below Normal", "Normal", "Above Normal", "High"}));
    new wxStaticBox(this, 1065, wxEmptyString, wxPoint(20, 268), wxSize(554, 80));
    log_ = new wxCheckBox(this, RecordLog, "Record Log", wxPoint(32, 280));
    folder_ = new wxTextCtrl(this, LogFolder, wxEmptyString, wxPoint(40, 308), wxSize(460, 28));
    folder_->SetMaxLength(255);
    browse_ = new wxButton(this, LogFolderBrowse, "...", wxPoint(508, 308), wxSize(50, 28));
    folder_->Enable(false);
    browse_->Enable(false);
    log_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyLogRule(); });
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!browser_) return;
        std::optional<std::string> folder = browser_(this);
        if (folder && !folder->empty()) folder_->ChangeValue(wxString::FromUTF8(*folder));
    });
}

void OptionsPanel::applyLogRule() {
    folder_->Enable(log_->GetValue());
    browse_->Enable(log_->GetValue());
}

bool OptionsPanel::Show(bool show) {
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
    after_->SetSelection(options.after >= 0 && options.after < 7 ? options.after : wxNOT_FOUND);
    exists_->SetSelection(options.exists >= 0 && options.exists < 3 ? options.exists : wxNOT_FOUND);
    priority_->SetSelection(options.priority >= 0 && options.priority < 5 ? options.priority
                                                                          : wxNOT_FOUND);
    log_->SetValue(options.log == 1);
    folder_->ChangeValue(wxString::FromUTF8(options.logpath.substr(0, 255)));
    applyLogRule();
    loaded_ = true;
}

void OptionsPanel::save() {
    if (!loaded_) return;
    OptionSettings options;
    options.after = after_->GetSelection();
    options.exists = exists_->GetSelection();
    options.priority = priority_->GetSelection();
    options.log = log_->GetValue() ? 1 : 0;
    options.logpath = std::string(folder_->GetValue().utf8_str()).substr(0, 255);
    saveOptionSettings(settingsPath_, options);
}
