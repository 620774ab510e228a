// FolderChooser: picks a folder whose PDF files are added to the file list,
// with the choice of searching its subfolders too. A modal dialog with the
// title text above a folder tree, the folder of the last choice selected at
// opening, and the check box " Include Subfolder" kept at the bottom of the
// dialog when it is resized (the dialog's sizer keeps it there).
#pragma once

#include <wx/string.h>

#include <string>

class wxWindow;

class FolderChooser {
public:
    // mode 2: the check box only (the one mode this program uses); any
    // other value is kept as 1. flags and root are stored for the setters'
    // sake: the tree always starts at the file system's root.
    FolderChooser(wxWindow* owner, int mode, const std::string& title,
                  const std::string& initialFolder, bool includeSubfolders, int filterIndex,
                  unsigned flags = 0, const char* root = nullptr);
    virtual ~FolderChooser() = default;

    // Setters that do nothing while the dialog is open.
    void setOwner(wxWindow* owner);
    void setRoot(const std::string& root);
    void setTitle(const std::string& title);
    void setInitialFolder(const std::string& folder);
    void setFlags(unsigned flags);

    // Shows the dialog; true when a folder was chosen.
    bool run();
    const std::string& getPath() const { return result_; }
    int getIncludeSubfolders() const { return includeSubfolders_ ? 1 : 0; }
    int getFilterIndex() const { return filterIndex_; }
    int mode() const { return mode_; }
    unsigned flags() const { return flags_; }

    // The name of the dialog's check box window (tests find it by name).
    static constexpr const char* kCheckBoxName = "includeSubfolders";
    static constexpr const char* kTreeName = "folderTree";

protected:
    // A new folder is selected in the tree.
    virtual void onSelectionChanged(const std::string& folder);

private:
    wxWindow* owner_;
    int mode_;
    std::string title_;
    std::string initialFolder_;
    std::string root_;
    std::string result_;
    bool includeSubfolders_;
    int filterIndex_;
    unsigned flags_;
    bool open_ = false;
};
