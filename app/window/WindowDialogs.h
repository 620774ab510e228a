// The file list's modal dialogs on the desktop: the open-file dialog, the
// folder chooser and the destination folder browser; plus the conversion of the design's filter strings
// into the file dialogs' form.
#pragma once

#include "FileListView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MessageBoxes;
class wxDialog;
class wxWindow;

// A filter in the design's form ("PDF Files (*.pdf)|*.pdf|All Files
// (*.*)|*.*||") in the form of wxWidgets' file dialogs. The desktop's file
// dialogs match patterns case-sensitively, so every extension pattern also
// matches its upper-case form ("*.pdf;*.PDF"), and "*.*" becomes "*".
std::string fileDialogFilter(const std::string& designFilter);

// The open-file dialog of Add Files: multiple selection, existing files,
// titled "Quorivex". Its filters match the names as the file system has
// them, so "PDF Files (*.pdf)" shows a PDF file whose name is not UTF-8.
// The chosen paths as the file system names them (bytes that need not be
// UTF-8), in the dialog's order.
std::vector<std::string> chooseFilesToOpen(wxWindow* parent, const std::string& initialFolder);

class wxDirDialog;
// The folder a desktop folder dialog that ended with OK chose, as the file
// system names it (bytes that need not be UTF-8); empty when the choice has
// no path on this computer.
std::string chosenFolder(wxDirDialog& dialog);

// FileListDialogs on the desktop, with the settings and password dialogs
// of SettingsDialogs.h; their messages go through the given message boxes
// (wxWidgets' own when none is given).
class WindowDialogs : public FileListDialogs {
public:
    explicit WindowDialogs(wxWindow* parent = nullptr);
    ~WindowDialogs() override;
    void setParent(wxWindow* parent) { parent_ = parent; }
    void setMessages(MessageBoxes* messages) { messages_ = messages; }
    // Tests: called with each settings or password dialog once its modal
    // loop runs, to act on it as a user would.
    void setScript(std::function<void(wxDialog&)> script) { script_ = std::move(script); }

    std::vector<std::string> chooseFiles(const std::string& initialFolder) override;
    std::optional<FolderChoice> chooseFolder(const std::string& initialFolder,
                                             bool includeSubfolders) override;
    std::optional<std::string> chooseDestinationFolder() override;
    std::optional<std::string> askPassword(const std::string& fileText,
                                           const std::string& currentPassword) override;
    bool editImageSettings(const ImageSettings& settings, const std::string& title,
                           const std::string& settingsPath) override;
    bool editPostScriptSettings(const PostScriptSettings& settings, const std::string& title,
                                bool eps, const std::string& settingsPath) override;
    bool editHtmlSettings(const HtmlSettings& settings, const std::string& settingsPath) override;
    bool editTextSettings(const TextSettings& settings, const std::string& settingsPath) override;

private:
    int runModal(wxDialog& dialog);
    MessageBoxes& messages();

    wxWindow* parent_;
    MessageBoxes* messages_ = nullptr;
    std::unique_ptr<MessageBoxes> ownMessages_;
    std::function<void(wxDialog&)> script_;
};
