/*
 * Runs a modal folder dialog built on the stack and keeps its outcome in the object, where the
 * getters read it afterwards. The constructor and the setters supply the owner, title and starting
 * folder before run() builds the controls. While the dialog is up, each selection in the tree
 * passes through onSelectionChanged() into result_, and from there into the hidden edit box. A
 * caller should use getPath() only after run() returned true, since cancelling leaves the last
 * highlighted folder in result_.
 */
#include "FolderChooser.h"

#include "WindowServices.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr unsigned kDefaultFlags = 0x273;

}  // namespace

// A flags value of 0 means "use kDefaultFlags", so 0 itself can't be stored here, though
// setFlags(0) does store it. A null root becomes an empty string.
FolderChooser::FolderChooser(wxWindow* owner, int mode, const std::string& title,
                             const std::string& initialFolder, bool includeSubfolders,
                             int filterIndex, unsigned flags, const char* root)
    : owner_(owner),
      mode_(mode == 2 ? 2 : 1),
      title_(title),
      initialFolder_(initialFolder),
      root_(root ? root : ""),
      includeSubfolders_(includeSubfolders),
      filterIndex_(filterIndex),
      flags_(flags ? flags : kDefaultFlags) {}

void FolderChooser::setOwner(wxWindow* owner) {
    if (!open_) owner_ = owner;
}
void FolderChooser::setRoot(const std::string& root) {
    if (!open_) root_ = root;
}
void FolderChooser::setTitle(const std::string& title) {
    if (!open_) title_ = title;
}
void FolderChooser::setInitialFolder(const std::string& folder) {
    if (!open_) initialFolder_ = folder;
}
void FolderChooser::setFlags(unsigned flags) {
    if (!open_) flags_ = flags;
}

void FolderChooser::onSelectionChanged(const std::string& folder) { result_ = folder; }

bool FolderChooser::run() {
    open_ = true;
    wxDialog dialog(owner_, wxID_ANY, "Browse For Folder", wxDefaultPosition, wxSize(340, 420),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    if (!title_.empty()) {
        sizer->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(title_)), 0,
                   wxALL | wxEXPAND, 8);
    }
    auto* tree = new wxGenericDirCtrl(&dialog, wxID_ANY, wxDirDialogDefaultFolderStr,
                                      wxDefaultPosition, wxDefaultSize,
                                      wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL, wxEmptyString,
                                      0, kTreeName);
    sizer->Add(tree, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
    // The hidden edit box that always holds the selected folder.
    auto* edit = new wxTextCtrl(&dialog, wxID_ANY, fileNameText(initialFolder_));
    edit->Hide();
    sizer->Add(edit, 0, wxEXPAND);
    auto* check = new wxCheckBox(&dialog, wxID_ANY, " Include Subfolder", wxDefaultPosition,
                                 wxSize(160, 21), 0, wxDefaultValidator, kCheckBoxName);
    check->SetValue(includeSubfolders_);
    sizer->Add(check, 0, wxLEFT | wxTOP | wxBOTTOM, 8);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    dialog.SetSizer(sizer);

    // The tree reads the file system's names through wxWidgets' file-name
    // conversion: a folder is chosen as the bytes it has on the disk, also
    // when they are not UTF-8 (fileNameBytes).
    if (!initialFolder_.empty()) tree->SetPath(fileNameText(initialFolder_));
    // Read before the handler is bound, so result_ drops the folder of an earlier run and matches
    // the tree even if the user selects nothing.
    result_ = fileNameBytes(tree->GetPath());
    tree->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, [this, tree, edit](wxTreeEvent& event) {
        event.Skip();
        onSelectionChanged(fileNameBytes(tree->GetPath()));
        // Shows result_, not the tree's path, so an override of onSelectionChanged() decides what
        // appears. ChangeValue() sends no text event.
        edit->ChangeValue(fileNameText(result_));
    });

    bool chosen = dialog.ShowModal() == wxID_OK;
    // Taken before the answer is looked at: a changed check box is kept even after Cancel.
    includeSubfolders_ = check->GetValue();
    if (chosen) {
        result_ = fileNameBytes(tree->GetPath());
        // OK with no folder selected counts as cancelled.
        if (result_.empty()) chosen = false;
    }
    open_ = false;
    return chosen;
}
