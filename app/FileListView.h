// The narrow interfaces through which the file-list logic (FileListPanel)
// reaches the window, the dialogs and the desktop. The window layer
// implements them; tests implement them with fakes.
//
// Threads: FileListView may be called from the conversion worker and from
// progress pollers, not only from the user-interface thread. An
// implementation runs every call on the user-interface thread and, where a
// call returns something (a message box's answer, a chosen file name, a
// row's texts), waits for the answer there. The other interfaces are called
// on the user-interface thread only, except SaveAs (FileListView) and the
// after-conversion actions, which the worker calls at the end of a run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// The panel's controls that the logic enables and disables.
enum class PanelControl {
    Panel,            // the whole panel (no input reaches it while disabled)
    AddFiles,
    AddFolder,
    Remove,
    Up,
    Down,
    Password,
    Convert,
    TypeList,
    Settings,
    SameFolder,       // "Save in the same folder as source"
    DestinationFolder,  // "Destination folder"
    FolderBox,
    FolderBrowse,
    FolderOpen,
};

enum class MessageIcon { Exclamation, Stop, Information };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageResult { Ok, Cancel, Yes, No };
// The answers to the question about an existing output file.
enum class ExistingFileAnswer { Overwrite, NewName, Skip };

// The four columns of a row: path, pages, size, status.
using RowTexts = std::array<std::string, 4>;

class FileListView {
public:
    virtual ~FileListView() = default;

    // Rows of the list.
    virtual int rowCount() const = 0;
    virtual void insertRow(int row, const RowTexts& texts) = 0;
    virtual void deleteRow(int row) = 0;
    virtual void deleteAllRows() = 0;
    virtual RowTexts rowTexts(int row) const = 0;
    virtual void setCellText(int row, int column, const std::string& text) = 0;
    // A row's note: why it failed or was skipped, shown in the row's
    // tooltip under the file's path; empty for none.
    virtual void setRowNote(int row, const std::string& note) = 0;
    // The first column's header, "PDF Files (%d)".
    virtual void setFileColumnHeader(const std::string& text) = 0;

    // Selection: the selected rows in ascending order; selecting a row also
    // gives it the focus mark; clearing takes both marks from every row.
    virtual std::vector<int> selectedRows() const = 0;
    virtual void setRowSelected(int row, bool selected) = 0;
    virtual void clearSelection() = 0;
    virtual void ensureVisible(int row) = 0;
    virtual void focusList() = 0;

    virtual void enableControl(PanelControl control, bool enable) = 0;
    // The Settings button's caption ("Image Settings", "PS Settings", ...).
    virtual void setSettingsCaption(const std::string& caption) = 0;
    // The Convert button shows "Stop" (with its stop icon) during a run.
    virtual void showConvertAsStop(bool running) = 0;
    // The destination-folder box.
    virtual std::string folderText() const = 0;
    virtual void setFolderText(const std::string& text) = 0;
    // Tells the main window whether a run is on (it then refuses to switch
    // tabs or to close).
    virtual void convertingChanged(int converting) = 0;

    // A message box captioned "Quorivex".
    virtual MessageResult showMessage(const std::string& text, MessageIcon icon,
                                      MessageButtons buttons) = 0;
    // The message box of a missing conversion library: stop icon, caption
    // "Error".
    virtual void showLibraryError(const std::string& text) {
        showMessage(text, MessageIcon::Stop, MessageButtons::Ok);
    }
    // The question of the "ask" policy, captioned "Quorivex": it names the
    // output file that exists and offers Overwrite, New name and Skip; a
    // cancelled question answers Skip.
    virtual ExistingFileAnswer askExistingFile(const std::string& path) = 0;
    // The line under the list that tells how a run goes: "Stopping..." after
    // Stop, the counts of completed, failed and skipped files at its end.
    virtual void setRunStatus(const std::string& text) = 0;
    // The Convert button while a stop is pending: "Stopping...".
    virtual void showConvertStopping() = 0;
    // Lets the window repaint and stay responsive between added files.
    virtual void processPendingEvents() = 0;
};

// The folder-chooser's answer for Add Folder.
struct FolderChoice {
    std::string folder;
    bool includeSubfolders = false;
};

struct ImageSettings;
struct PostScriptSettings;
struct HtmlSettings;
struct TextSettings;

// The modal dialogs the panel opens. Each settings dialog gets a copy of its
// record and writes its section of settingsPath itself on OK; true means OK.
class FileListDialogs {
public:
    virtual ~FileListDialogs() = default;

    // The open-file dialog with multiple selection ("PDF Files (*.pdf)"),
    // starting in initialFolder; the chosen paths, none when cancelled.
    virtual std::vector<std::string> chooseFiles(const std::string& initialFolder) = 0;
    // The folder chooser "Please Select Folder" with its subfolder box.
    virtual std::optional<FolderChoice> chooseFolder(const std::string& initialFolder,
                                                     bool includeSubfolders) = 0;
    // The folder browser "Please choose destination folder:".
    virtual std::optional<std::string> chooseDestinationFolder() = 0;
    // The password dialog showing fileText, with the current password in its
    // masked field; the password entered (empty: the password is cleared),
    // nothing when cancelled.
    virtual std::optional<std::string> askPassword(const std::string& fileText,
                                                   const std::string& currentPassword) = 0;

    virtual bool editImageSettings(const ImageSettings& settings, const std::string& title,
                                   const std::string& settingsPath) = 0;
    // eps: false edits [PS], true edits [EPS].
    virtual bool editPostScriptSettings(const PostScriptSettings& settings,
                                        const std::string& title, bool eps,
                                        const std::string& settingsPath) = 0;
    virtual bool editHtmlSettings(const HtmlSettings& settings,
                                  const std::string& settingsPath) = 0;
    virtual bool editTextSettings(const TextSettings& settings,
                                  const std::string& settingsPath) = 0;
};

// The desktop's open action, restricted to what cannot run anything: a PDF
// file goes to the PDF viewer, a folder to the file browser.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    virtual void openPdf(const std::string& path) = 0;
    virtual void openFolder(const std::string& path) = 0;
};
