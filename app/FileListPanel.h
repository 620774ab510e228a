// FileListPanel: the logic of the file-list panel, without a window. It
// holds the list of PDF files (one FileRecord per row), the output type and
// its settings records, where the outputs go, the list password and the run
// state that a conversion worker shares with the user interface; it adds,
// removes, moves and selects files, re-opens protected files with a new
// password, launches the settings dialogs, and reports a run's progress
// (row status, run log, controls). The window implements FileListView and
// forwards its buttons, menu entries, keys and drops to the operations here.
//
// Threads: the operations that change the list run on the user-interface
// thread and do nothing while a run is on (converting is 1), so the worker
// never sees records added, removed or moved under it. The worker calls
// selectOnly, setStatus, appendLog, resolveOutputName, takeRow and finishRun;
// progress pollers call setStatus. The flags and counters they share are
// atomics.
#pragma once

#include "FailureReasons.h"
#include "FileListView.h"
#include "FileRecord.h"
#include "OutputNames.h"
#include "RunLog.h"
#include "Settings.h"
#include "StatusCodes.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class PowerActions;

// Opens a PDF file to learn its page count: the count (0 or more), or -2
// the file is missing, -3 it does not open as a PDF document, -4 it needs
// a password that neither given one satisfies, -99 any other failure.
// Null passwords stand for none.
using DocumentOpener =
    std::function<int(const std::string& path, const char* ownerPassword, const char* userPassword)>;

// The opener of the engine: the document is read and closed again.
int openDocumentPageCount(const std::string& path, const char* ownerPassword,
                          const char* userPassword);

// The run modes of a conversion.
namespace RunMode {
constexpr int Continue = 6;  // rows already done are skipped
constexpr int New = 7;       // every row is converted
}  // namespace RunMode

// Entries of the list's context menu that are active.
struct ContextMenuState {
    bool remove = false, up = false, down = false, openSource = false, openOutput = false;
    bool clearAll = false, selectAll = false;
};

class FileListPanel {
public:
    // The deepest folder level a recursive folder scan enters.
    static constexpr int kMaxFolderDepth = 64;

    FileListPanel(FileListView& view, FileListDialogs& dialogs, DesktopShell& shell,
                  std::string settingsPath, DocumentOpener opener = openDocumentPageCount);

    // --- Showing and hiding (settings in and out) ---------------------------
    // Every showing: log settings and the five records are read; the first
    // one also reads the general settings. Hiding saves them.
    void onShow();
    void onHide();
    void loadGeneralSettings();
    bool saveGeneralSettings();
    void loadImageSettings() { imageSettings = ::loadImageSettings(settingsPath_); }
    void loadPostScriptSettings() { psSettings = ::loadPostScriptSettings(settingsPath_); }
    void loadEpsSettings() { epsSettings = ::loadEpsSettings(settingsPath_); }
    void loadHtmlSettings() { htmlSettings = ::loadHtmlSettings(settingsPath_); }
    void loadTextSettings() { textSettings = ::loadTextSettings(settingsPath_); }

    // --- Adding files -------------------------------------------------------
    // Adds one file when it opens as a PDF (trying no password, then the
    // list password as owner, then as user password); true when added.
    bool addFile(const std::string& path);
    int countPages(const std::string& path, const char* ownerPassword,
                   const char* userPassword) const;
    // The page count or code of the three tries of adding.
    int openWithListPassword(const std::string& path) const;
    void addFiles();   // Add Files button and menu
    void addFolder();  // Add Folder button and menu
    // The PDF files of a folder, with its subfolders when asked, as Add
    // Folder, a dropped folder and batchrun take them. A folder whose
    // entries cannot be read adds nothing and is named in a message
    // ("This folder cannot be opened:", folderNotUsedMessage); false then.
    bool addFolderContents(const std::string& folder, bool includeSubfolders);
    // The PDF files (".pdf" in any case) directly in folder.
    void addFolderFiles(const std::string& folder);
    // The folder's files, then each subfolder's, depth first; a folder
    // already visited (same device and inode, as through a link that leads
    // back) is not entered again, nor a level beyond kMaxFolderDepth.
    void addFolderTree(const std::string& folder);
    // Dropped names: a folder adds its PDF files like Add Folder (with its
    // subfolders when [Settings] subdir says so); any other file is tried.
    // The names that could not be added are named in one message.
    void dropFiles(const std::vector<std::string>& names);
    // The files (path, reason) that addFile, addFolderFiles and
    // addFolderTree could not add since the last message or call, handed
    // to a caller that names them itself rather than in the window's
    // message (batchrun).
    std::vector<std::pair<std::string, std::string>> takeNotAdded() {
        std::vector<std::pair<std::string, std::string>> files;
        files.swap(notAdded_);
        return files;
    }

    // --- Editing the list ---------------------------------------------------
    void removeSelected();
    void moveUp();
    void moveDown();
    void clearAll();
    void selectAll();
    void selectOnly(int row);
    void updateEditButtons(int count);
    void updateFileCount();
    // Delete runs Remove, Ctrl+A Select All.
    void onListKey(bool deleteKey, bool controlA);
    ContextMenuState contextMenuState() const;

    // --- Password, settings, output place -----------------------------------
    void setPassword();
    void reopenRecord(int row);
    void setOutputType(int type);
    void openSettingsDialog();
    void setOutputMode(int mode);
    void chooseDestinationFolder();
    void openDestinationFolder();
    // Double click and "Open Source File": the first selected row's file,
    // with the PDF viewer, and only when it is a PDF file.
    void openSourceFile();
    // "Open Output Folder": the first selected row's output folder (for an
    // output file, its folder).
    void openOutputFolder();

    // --- Runs ---------------------------------------------------------------
    // The Convert button: during a run it requests a stop; otherwise it
    // checks the list, asks whether to continue an interrupted run, resets
    // the rows of a new run, reads the existing-file policy, marks the run
    // as on and calls startWorker. False when no run was started.
    bool onConvert(const std::function<void()>& startWorker);
    // The start of every row a run loop takes: row selected, percentage
    // reset; false for a row that a continued run skips (isDoneFor the
    // run's fingerprint); else the row is marked done for the run, shows
    // "Converting..." and "[Time]" and "[Input]" are logged.
    bool takeRow(int row);
    // What the outputs of a run depend on: the output type and those of
    // its settings that change what is written or where in its folder
    // (the pages chosen, sizes, colours, formats, names). Two runs with the
    // same fingerprint write the same files.
    std::string outputFingerprint() const;
    // True when a run with this fingerprint has taken the record already:
    // the one rule by which Convert decides whether there is something to
    // continue and a continued run skips rows. A row converted to another
    // type, or with other settings of its type, is not done for the run.
    static bool isDoneFor(const FileRecord& record, const std::string& fingerprint) {
        return record.done != 0 && record.doneFor == fingerprint;
    }
    // The end of a run (worker): the run log is written, the
    // after-conversion action runs unless the run was stopped, the controls
    // are given back and the main window told; converting is cleared last,
    // after the worker's last call to the window.
    void finishRun(PowerActions& power, const std::function<void()>& exitProgram,
                   std::time_t now = std::time(nullptr));

    // Shows a status code in a row (0..99 a number, written once per
    // change; 100 "Completed", -2 "Failed", -3 "Aborted", -5 "Path too long",
    // -6 "Skipped", each also logged as "[State]"); other codes
    // change nothing. A row completed with pages drawn in part shows
    // "Completed (in part)", one with pages printed without their
    // transparency "Completed (without transparency)" (finalStatusText).
    void setStatus(int row, int code);
    // The text a final code shows in the row: its word, or for a completed
    // row with pages drawn in part or printed without their transparency
    // the word marked with both or either ("Completed (in part)",
    // "Completed (without transparency)", "Completed (in part, without
    // transparency)"); empty for codes that are not final.
    std::string finalStatusText(int row, int code) const;
    // Records why a row fails (the first reason given wins) and answers
    // StatusCode::Failed, so a loop ends a row with
    // `return panel_.failRow(row, FailureReason::DiskFull);`. setStatus
    // then shows the reason in the row's note and logs it as "[Reason]".
    // pathTooLong does the same for "Path too long".
    int pathTooLong(int row) {
        failRow(row, FailureReason::PathTooLong);
        return StatusCode::PathTooLong;
    }
    int failRow(int row, const std::string& reason);
    // Logs the reason of a row that failed or whose path is too long
    // ("[Reason]") and shows it in the row's note; a row failed without a
    // reason gets a generic one.
    void showFailureReason(int row, int code = StatusCode::Failed);
    // Records that the row's page (0: a page the module did not name) was
    // written drawn in part, as it needed more work than a page may take.
    // The row still completes; setStatus with Completed (or
    // showPageNotes, for the rows whose status a module run writes)
    // then names the pages in the row's note and logs them as "[Reason]".
    void noteDrawnInPart(int row, int page);
    // Records that the row's page was left out of its image output as it
    // has no area to draw; told as above, in a "[Reason]" line of its own
    // before the others. A row none of whose pages was written fails with
    // that reason instead (leftOutReason).
    void notePageLeftOut(int row, int page);
    // Records that the row's page was written as vector PostScript or EPS
    // without the transparency it uses; told as above, in a "[Reason]" line
    // of its own after the one of the pages drawn in part. A row note with
    // both holds the two, one after the other.
    void noteTransparencyLeftOut(int row, int page);
    // Records an embedded font program the row's PostScript or EPS output
    // could not carry; told as above, in a "[Reason]" line of its own after
    // the others (the same font of the same page is told once).
    void noteFontSubstituted(int row, const FontProgramSubstitution& font);
    void showPageNotes(int row);
    // Enables or disables the editing controls and tells the main window
    // whether a run is on.
    void enableControls(bool enable);
    void appendLog(const std::string& tag, const std::string& text) { runLog.append(tag, text); }
    static std::string formatNow() { return RunLog::formatTime(std::time(nullptr)); }
    // Writes the run log to the daily file when logging is on, then
    // empties it. Returns the file written, else empty.
    std::string flushRunLog(std::time_t now = std::time(nullptr));
    // The name an output is written under, by the run's existing-file
    // policy. The ask policy asks through the view: Overwrite keeps the
    // name, New name takes the numbered free one, Skip (or a cancelled
    // question) gives nothing. Nothing too when no free numbered name is
    // left. Either way the caller ends the row with noOutputName.
    // An output the run has written already is never offered for
    // replacing: a later output proposed under its name (a page of a
    // pattern without a counter, a file of the same name from another
    // folder) takes the numbered free name, as "New name" does.
    std::optional<std::string> resolveOutputName(const std::string& proposed,
                                                 OutputNameKind kind);
    // The outputs the current run has written (worker thread): forgotten
    // when a run starts, noted as each is put in place.
    void forgetRunOutputs() { runOutputs_.clear(); }
    void noteRunOutput(const std::string& path) { runOutputs_.insert(path); }
    // The final code of a row whose output got no name: Skipped after a
    // Skip answer (nothing is written for that output file: a loop that
    // writes a file per page goes on with the next page), else Failed.
    int noOutputName(int row);
    // Records the final code of the row being converted (the one takeRow
    // took last) for the end-of-run summary.
    void countResult(int code);

    // The destination-folder box's text (read when Convert is pressed).
    std::string destinationFolderText() const { return view_.folderText(); }
    // The message box of a missing conversion library.
    void showLibraryError(const std::string& text) { view_.showLibraryError(text); }
    // Writes a text of its own into a row's status column ("Converting...",
    // the HTML run's results), without a log line.
    void setStatusText(int row, const std::string& text) { view_.setCellText(row, 3, text); }

    const std::string& settingsPath() const { return settingsPath_; }

    // --- State (members that the run loops share) ---------------------------
    std::vector<FileRecord> records;
    int outputType = -1;  // 0 image, 1 PostScript, 2 EPS, 3 HTML, 4 text
    int outputMode = 0;   // 0 beside the source, 1 the destination folder
    std::string listPassword;
    std::atomic<int> converting{0};
    std::atomic<int> stopRequested{0};
    std::atomic<int> runMode{RunMode::New};
    std::atomic<int> existsPolicy{2};
    std::atomic<int> lastPercent{0};
    int logEnabled = 0;
    std::string logFolder;
    ImageSettings imageSettings;
    PostScriptSettings psSettings;
    PostScriptSettings epsSettings;
    HtmlSettings htmlSettings;
    TextSettings textSettings;
    std::vector<int> pageList;
    std::vector<int> passwordTargets;
    int columnsReady = 0;
    RunLog runLog;

private:
    void appendRecord(const std::string& path, int pages);
    // Files an add, a folder scan or a drop could not take are collected
    // and named together in one message when the operation ends.
    void notAdded(const std::string& path, const std::string& reason);
    void reportNotAdded();
    std::string restrictedStatus(const std::string& path) const;
    void afterAdding();
    void addFolderTree(const std::string& folder, int depth,
                       std::set<std::pair<unsigned long, unsigned long>>& visited);
    void moveRow(int from, int to);
    void reselect(const std::vector<int>& rows);
    void applyOutputMode();
    void setEditControlsEnabled(bool enable);
    // The line under the list tells how the last run went while the rows
    // it counted are as the run left them: rows added, removed, moved,
    // cleared or opened again take it away.
    void listChanged();

    FileListView& view_;
    FileListDialogs& dialogs_;
    DesktopShell& shell_;
    std::string settingsPath_;
    DocumentOpener opener_;
    std::vector<std::pair<std::string, std::string>> notAdded_;  // path, reason
    bool skipAnswered_ = false;  // the last question was answered Skip (worker thread)
    std::set<std::string> runOutputs_;  // written by the current run (worker thread)
    int currentRow_ = -1;        // the row the worker took last (worker thread)
    std::string runFingerprint_;  // outputFingerprint of the run, taken at Convert
    bool summaryShown_ = false;  // the line under the list holds a run's summary
};

// The line at the end of a run: "Finished: 3 completed, 1 failed, 0
// skipped"; after Stop "Stopped: ...", with the aborted file counted too
// ("..., 1 aborted"). Completed files some of whose pages were drawn in
// part, or printed without their transparency, are counted among the
// completed and named after them ("3 completed (1 in part), ...", "3
// completed (1 in part, 2 without transparency), ..."; a file with both
// counts in both). The counts are over the final codes of all records, so
// that a continued run counts the rows done before it as well.
std::string runSummaryText(const std::vector<FileRecord>& records, bool stopped);

// The message of a folder chosen in a folder chooser that cannot be used
// (empty: a choice with no path on this computer), with what follows from
// it ("No file was added.").
std::string folderNotUsedMessage(const std::string& folder, const std::string& consequence);

// The message naming the files an operation could not add, with reasons:
// notAddedHeading, then a line "PATH - REASON" for each of the first 15 and
// how many more there are.
std::string notAddedMessage(const std::vector<std::pair<std::string, std::string>>& files);
// "This file was not added:" for one file, else "These files were not
// added:".
const char* notAddedHeading(size_t count);
