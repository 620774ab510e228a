/*
 * Keeps the list of PDF files to convert and carries the state of a run over it. Row n of the view
 * and records[n] belong to the same file, so whatever adds, removes or moves a row changes both.
 * Added files are opened for their page count, and those refused are gathered and reported
 * together. A run goes from onConvert through takeRow, the page notes and setStatus for each row
 * to finishRun. While converting is set, the user's commands that edit the list do nothing, and a
 * fingerprint of the output settings tells which rows are already done.
 */
#include "FileListPanel.h"

#include "AfterConversion.h"
#include "DesktopActions.h"
#include "FailureReasons.h"
#include "ImageWriter.h"
#include "PathHelpers.h"
#include "PostScriptKind.h"
#include "SmallDialogRules.h"
#include "StatusCodes.h"

#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char kRestrictedText[] = "Restricted";
const char kNotConvertedText[] = "-";
const char kStoppingText[] = "Stopping\u2026";

std::string decimal(long long value) { return std::to_string(value); }

bool isPdfName(const std::string& name) {
    std::string extension = splitPath(name).extension;
    // The length is checked first because the comparison stops after four characters: "a.PDF"
    // passes, while "a.pdfx" would pass without it.
    return extension.size() == 4 && strncasecmp(extension.c_str(), ".pdf", 4) == 0;
}

std::string withTrailingSlash(std::string folder) {
    // An empty folder stays empty; a slash added to it would name the root folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The entries of a folder other than "." and "..", sorted by name so that
// a scan adds files in the same order on every file system.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(dir);
    // The order is by byte value, so "B.pdf" comes before "a.pdf".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Gives the page count, or a code in its place: -2 for no such file, kRestricted for one that
// needs a password, -3 for one that cannot be read as a PDF and -99 when memory runs out.
int openDocumentPageCount(const std::string& path, const char* ownerPassword,
                          const char* userPassword) {
    if (!fileExists(path.c_str())) return -2;
    try {
        // The two passwords stay owned here. They are declared before the document and so outlive
        // it.
        std::unique_ptr<ByteString> owner(ownerPassword ? new ByteString(ownerPassword) : nullptr);
        std::unique_ptr<ByteString> user(userPassword ? new ByteString(userPassword) : nullptr);
        PdfDocument document(new ByteString(path.c_str()), owner.get(), user.get());
        if (!document.isOk()) {
            return document.errorCode() == PdfDocumentError::Encrypted ? FileRecord::kRestricted
                                                                      : -3;
        }
        return document.pageCount();
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        return -99;
    }
}

FileListPanel::FileListPanel(FileListView& view, FileListDialogs& dialogs, DesktopShell& shell,
                             std::string settingsPath, DocumentOpener opener)
    : view_(view),
      dialogs_(dialogs),
      shell_(shell),
      settingsPath_(std::move(settingsPath)),
      opener_(std::move(opener)) {}

// --- Showing and hiding ------------------------------------------------------

void FileListPanel::onShow() {
    // The column header and the general settings are set up on the first show only; the log
    // options and the settings of each output type are read again on every show.
    if (!columnsReady) {
        columnsReady = 1;
        view_.setFileColumnHeader("PDF Files (0)");
        loadGeneralSettings();
    }
    OptionSettings options = loadOptionSettings(settingsPath_);
    logEnabled = options.log;
    logFolder = options.logpath;
    loadImageSettings();
    loadPostScriptSettings();
    loadEpsSettings();
    loadHtmlSettings();
    loadTextSettings();
}

void FileListPanel::onHide() {
    // Before the first show nothing has been loaded, and saving then would replace the file's
    // settings with the members' initial values.
    if (columnsReady) saveGeneralSettings();
}

void FileListPanel::loadGeneralSettings() {
    // The "::" picks the free function; the plain name would mean this method.
    GeneralSettings general = ::loadGeneralSettings(settingsPath_);
    outputMode = general.outputMode;
    // The folder controls follow outputMode, so it must be set before this call.
    applyOutputMode();
    view_.setFolderText(general.outputFolder);
    // An older settings file may still hold the password; it is used from
    // memory and dropped from the file by the next save.
    if (!general.listPassword.empty()) listPassword = general.listPassword;
    outputType = general.outputType;
    setOutputType(outputType);
}

bool FileListPanel::saveGeneralSettings() {
    GeneralSettings general;
    general.outputType = outputType;
    general.outputMode = outputMode;
    general.outputFolder = view_.folderText();
    return ::saveGeneralSettings(settingsPath_, general);
}

// --- Adding files -------------------------------------------------------------

int FileListPanel::countPages(const std::string& path, const char* ownerPassword,
                              const char* userPassword) const {
    // Without an opener each file gets -99, which openFailureReason turns into the general "could
    // not be opened" text.
    return opener_ ? opener_(path, ownerPassword, userPassword) : -99;
}

// Tries no password first, then the list password as the owner's, then as the user's. Only
// kRestricted leads to the next try; a page count or another failure is final. A 12-page file that
// opens with the user password gives kRestricted twice and then 12.
int FileListPanel::openWithListPassword(const std::string& path) const {
    int result = countPages(path, nullptr, nullptr);
    if (result == FileRecord::kRestricted) {
        result = countPages(path, listPassword.c_str(), nullptr);
    }
    if (result == FileRecord::kRestricted) {
        result = countPages(path, nullptr, listPassword.c_str());
    }
    return result;
}

bool FileListPanel::addFile(const std::string& path) {
    if (path.empty()) return false;
    if (!fileExists(path.c_str())) {
        // A path that stat finds although fileExists refuses it is there but not usable, so "File
        // missing" is kept for paths where stat fails too.
        struct stat info;
        notAdded(path, stat(path.c_str(), &info) == 0 ? FailureReason::FileUnreadable
                                                      : FailureReason::FileMissing);
        return false;
    }
    int result = openWithListPassword(path);
    // A restricted file is added all the same, so that setPassword can open it later. A count of 0
    // is refused like a failure, as there would be no page to convert.
    if (result <= 0 && result != FileRecord::kRestricted) {
        struct stat info;
        // A file of no bytes also fails as -3; it gets its own reason in place of "Not a PDF file
        // or damaged".
        if (result == -3 && stat(path.c_str(), &info) == 0 && info.st_size == 0) {
            notAdded(path, FailureReason::FileEmpty);
        } else {
            notAdded(path, openFailureReason(result, !listPassword.empty()));
        }
        return false;
    }
    appendRecord(path, result);
    return true;
}

void FileListPanel::notAdded(const std::string& path, const std::string& reason) {
    // Only collected here; afterAdding shows one message for the whole batch, not one for each
    // file.
    notAdded_.emplace_back(path, reason);
}

// A row of a file that needs a password says so in its status column
// until a password opens it.
std::string FileListPanel::restrictedStatus(const std::string& path) const {
    // The last argument chooses between "Password needed" and "Wrong password": with a list
    // password set, that password has already been tried.
    return documentFailureReason(path, FileRecord::kRestricted, !listPassword.empty());
}

void FileListPanel::appendRecord(const std::string& path, int pages) {
    FileRecord record;
    record.path = path;
    record.pages = pages;
    // The record keeps the list password of this moment, so a later change of listPassword does
    // not reach files that are already open.
    record.password = listPassword;
    bool restricted = pages == FileRecord::kRestricted;
    if (restricted) record.failureReason = restrictedStatus(path);
    records.push_back(record);
    // The count before the insertion is the index of the new row, and matches that of the record
    // just appended as long as both lists are in step.
    int row = view_.rowCount();
    // The cells are path, pages, size and status. The other methods address them by number: 1 for
    // the pages and 3 for the status.
    RowTexts texts{path, restricted ? kRestrictedText : decimal(pages),
                   decimal(fileSizeKb(path.c_str())) + " KB",
                   restricted ? record.failureReason : kNotConvertedText};
    view_.insertRow(row, texts);
    if (restricted) view_.setRowNote(row, record.failureReason);
    selectOnly(row);
    listChanged();
}

void FileListPanel::listChanged() {
    // The summary of the last run no longer fits a changed list and is removed. When none is shown
    // the status line is left alone.
    if (!summaryShown_) return;
    summaryShown_ = false;
    view_.setRunStatus(std::string());
}

void FileListPanel::afterAdding() {
    int rows = view_.rowCount();
    if (rows > 0) {
        view_.enableControl(PanelControl::Convert, true);
        updateEditButtons(rows);
    }
    updateFileCount();
    // Comes last, so that the rows, buttons and count are up to date while the message box is
    // open.
    reportNotAdded();
}

void FileListPanel::reportNotAdded() {
    if (notAdded_.empty()) return;
    std::vector<std::pair<std::string, std::string>> files;
    // The list is emptied before the box opens, so these files are not reported again by a later
    // call.
    files.swap(notAdded_);
    view_.showMessage(notAddedMessage(files), MessageIcon::Exclamation, MessageButtons::Ok);
}

// Shared by adding a folder and by choosing the destination; the consequence says what the failure
// means in each case.
std::string folderNotUsedMessage(const std::string& folder, const std::string& consequence) {
    if (folder.empty()) return "The folder chosen has no path on this computer.\n\n" + consequence;
    return "This folder cannot be opened:\n\n" + folder + "\n\n" + consequence;
}

const char* notAddedHeading(size_t count) {
    return count == 1 ? "This file was not added:" : "These files were not added:";
}

std::string notAddedMessage(const std::vector<std::pair<std::string, std::string>>& files) {
    // A long list is cut so that the message box stays on the screen.
    constexpr size_t kMaxNamed = 15;
    std::string text = std::string(notAddedHeading(files.size())) + "\n";
    for (size_t i = 0; i < files.size() && i < kMaxNamed; ++i) {
        text += "\n" + files[i].first + " - " + files[i].second;
    }
    // With 18 files, 15 are named and the last line reads "... and 3 more". The heading still goes
    // by the full number.
    if (files.size() > kMaxNamed) {
        text += "\n... and " + decimal(static_cast<long long>(files.size() - kMaxNamed)) + " more";
    }
    return text;
}

void FileListPanel::addFiles() {
    if (converting) return;
    BrowseSettings browse = loadBrowseSettings(settingsPath_);
    std::vector<std::string> names = dialogs_.chooseFiles(browse.OpenFile);
    if (!names.empty()) {
        // Pending events are processed between the files, so the panel is disabled to keep the
        // user from starting something else on a half-filled list.
        view_.enableControl(PanelControl::Panel, false);
        for (const std::string& name : names) {
            addFile(name);
            view_.processPendingEvents();
        }
        // Read again, as events have run since the first read; only OpenFile is replaced in what
        // the file holds now. The next file dialog then starts in the folder of the last name
        // chosen.
        browse = loadBrowseSettings(settingsPath_);
        browse.OpenFile = splitPath(names.back()).folder;
        saveBrowseSettings(settingsPath_, browse);
        view_.enableControl(PanelControl::Panel, true);
    }
    afterAdding();
}

void FileListPanel::addFolder() {
    if (converting) return;
    BrowseSettings browse = loadBrowseSettings(settingsPath_);
    std::optional<FolderChoice> choice = dialogs_.chooseFolder(browse.openDir, browse.subdir != 0);
    // A folder that cannot be read adds nothing, and says so; the chooser
    // opens where it was the next time.
    if (choice && (choice->folder.empty() ||
                   addFolderContents(choice->folder, choice->includeSubfolders))) {
        browse.subdir = choice->includeSubfolders ? 1 : 0;
        browse.openDir = choice->folder;
        saveBrowseSettings(settingsPath_, browse);
    }
    afterAdding();
}

namespace {

// True when the folder's entries can be read.
bool folderReadable(const std::string& folder) {
    if (!folderExists(folder.c_str())) return false;
    // A folder may exist and still refuse to list its entries, for lack of permission for
    // instance, so opening it is the real test.
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    closedir(dir);
    return true;
}

}  // namespace

// True means that the folder could be read, even if it held no PDF file; false means that the user
// has already been told.
bool FileListPanel::addFolderContents(const std::string& folder, bool includeSubfolders) {
    if (!folderReadable(folder)) {
        view_.showMessage(folderNotUsedMessage(folder, "No file was added."),
                          MessageIcon::Exclamation, MessageButtons::Ok);
        return false;
    }
    if (includeSubfolders) {
        addFolderTree(folder);
    } else {
        addFolderFiles(folder);
    }
    return true;
}

void FileListPanel::addFolderFiles(const std::string& folder) {
    std::string base = withTrailingSlash(folder);
    for (const std::string& name : folderEntries(base)) {
        std::string path = base + name;
        struct stat info;
        // stat follows symbolic links, so a link to a PDF counts like the file itself. Links that
        // lead nowhere are passed over, and so is a folder named like "x.pdf".
        if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        if (isPdfName(name)) addFile(path);
    }
}

void FileListPanel::addFolderTree(const std::string& folder) {
    // Each call starts with an empty set, so a folder can be added again later.
    std::set<std::pair<unsigned long, unsigned long>> visited;
    addFolderTree(folder, 0, visited);
}

// Adds the files of a folder before going into its subfolders. The chosen folder has depth 0, and
// folders down to depth kMaxFolderDepth are read.
void FileListPanel::addFolderTree(const std::string& folder, int depth,
                                  std::set<std::pair<unsigned long, unsigned long>>& visited) {
    struct stat info;
    if (depth > kMaxFolderDepth || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    std::pair<unsigned long, unsigned long> id{static_cast<unsigned long>(info.st_dev),
                                               static_cast<unsigned long>(info.st_ino)};
    // Device and inode identify a folder whatever path led to it. If /a/b/link points back to /a,
    // the pair of /a is already in the set and the walk turns back there; without this it would
    // repeat the tree until the depth limit.
    if (!visited.insert(id).second) return;
    addFolderFiles(folder);
    std::string base = withTrailingSlash(folder);
    for (const std::string& name : folderEntries(base)) {
        std::string path = base + name;
        struct stat entry;
        if (stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
            addFolderTree(path, depth + 1, visited);
        }
    }
}

void FileListPanel::dropFiles(const std::vector<std::string>& names) {
    if (converting) return;
    view_.enableControl(PanelControl::Panel, false);
    // A dropped folder adds its PDF files as the folder chooser does, with
    // or without its subfolders as last chosen there.
    bool subfolders = loadBrowseSettings(settingsPath_).subdir != 0;
    for (const std::string& name : names) {
        struct stat info;
        // A name that stat cannot find is recorded, and the rest of the drop goes on. Refused
        // files are reported together at the end, whereas an unreadable folder shows its own
        // message at once.
        if (stat(name.c_str(), &info) != 0) {
            notAdded(name, FailureReason::FileMissing);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            addFolderContents(name, subfolders);
            continue;
        }
        addFile(name);
    }
    view_.enableControl(PanelControl::Panel, true);
    afterAdding();
}

// --- Editing the list -----------------------------------------------------------

void FileListPanel::removeSelected() {
    if (converting) return;
    std::vector<int> rows = view_.selectedRows();
    if (rows.empty()) return;
    // A single row goes without a question; only a larger selection is confirmed.
    if (rows.size() > 1 &&
        view_.showMessage("Are you sure to delete selected item(s)?", MessageIcon::Exclamation,
                          MessageButtons::OkCancel) != MessageResult::Ok) {
        return;
    }
    // Works from the last row to the first, so that the indexes still to come stay right: with
    // rows 2 and 5 selected, removing 2 first would turn 5 into 4. This relies on selectedRows
    // being in ascending order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        int row = *it;
        // An index without a record is passed over before either list is touched, which keeps them
        // in step.
        if (row < 0 || static_cast<size_t>(row) >= records.size()) continue;
        view_.deleteRow(row);
        records.erase(records.begin() + row);
    }
    listChanged();
    if (!records.empty()) {
        int lowest = rows.front();
        // Selects the row above the first removed one: after rows 2 and 5 that is row 1, and after
        // row 0 it is the new row 0.
        selectOnly(lowest > 0 ? lowest - 1 : 0);
        updateEditButtons(1);
    } else {
        view_.enableControl(PanelControl::Convert, false);
        updateEditButtons(-1);
    }
    updateFileCount();
}

// Takes the row out of the view and of records and puts it back at to in both. The index to counts
// in the list without the row, which for a step of one is simply the neighbour's index.
void FileListPanel::moveRow(int from, int to) {
    RowTexts texts = view_.rowTexts(from);
    view_.deleteRow(from);
    view_.insertRow(to, texts);
    FileRecord record = records[from];
    records.erase(records.begin() + from);
    records.insert(records.begin() + to, record);
    // The inserted row gets its cell texts only, so the failure reason is set on it again from the
    // record.
    if (!record.failureReason.empty()) view_.setRowNote(to, record.failureReason);
}

void FileListPanel::reselect(const std::vector<int>& rows) {
    view_.clearSelection();
    // Goes through the rows backwards, so the first one given is made visible last. moveUp gives
    // the topmost row first and moveDown the lowest, so the row leading the move is the one sure
    // to be in sight.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        view_.setRowSelected(*it, true);
        view_.ensureVisible(*it);
    }
}

void FileListPanel::moveUp() {
    if (converting) return;
    std::vector<int> rows = view_.selectedRows();
    std::vector<int> moved;
    // In ascending order each row moves past an unselected neighbour: rows 2 and 3 become 1 and 2,
    // and the file from row 1 ends up at 3.
    for (int row : rows) {
        // Only the first of the ascending rows can be 0, so a selection that touches the top stops
        // here before anything has moved.
        if (row <= 0 || static_cast<size_t>(row) >= records.size()) return;
        moveRow(row, row - 1);
        moved.push_back(row - 1);
    }
    if (!moved.empty()) {
        reselect(moved);
        listChanged();
    }
    view_.focusList();
}

void FileListPanel::moveDown() {
    if (converting) return;
    std::vector<int> rows = view_.selectedRows();
    std::vector<int> moved;
    int count = static_cast<int>(records.size());
    // Goes from the lowest row up. With rows 2 and 3, moving 2 first would swap the two selected
    // files, and the next step would move the same file again.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        int row = *it;
        // The last row has nowhere to go; as it comes first in this order, a selection that
        // includes it stays as it is.
        if (row < 0 || row >= count - 1) return;
        moveRow(row, row + 1);
        moved.push_back(row + 1);
    }
    if (!moved.empty()) {
        reselect(moved);
        listChanged();
    }
    view_.focusList();
}

void FileListPanel::clearAll() {
    if (converting) return;
    if (!records.empty() &&
        view_.showMessage("Are you sure to clear all items?", MessageIcon::Exclamation,
                          MessageButtons::OkCancel) == MessageResult::Ok) {
        records.clear();
        view_.deleteAllRows();
        listChanged();
        view_.enableControl(PanelControl::Convert, false);
        updateEditButtons(-1);
    }
    updateFileCount();
}

void FileListPanel::selectAll() {
    if (converting) return;
    int rows = view_.rowCount();
    for (int row = 0; row < rows; ++row) view_.setRowSelected(row, true);
    updateEditButtons(rows);
}

void FileListPanel::selectOnly(int row) {
    view_.focusList();
    view_.clearSelection();
    view_.setRowSelected(row, true);
    view_.ensureVisible(row);
}

// Only the sign of count matters: callers pass a row count, 1 for a selection they have just made,
// or -1 to disable the buttons.
void FileListPanel::updateEditButtons(int count) {
    bool enable = count > 0;
    view_.enableControl(PanelControl::Remove, enable);
    view_.enableControl(PanelControl::Up, enable);
    view_.enableControl(PanelControl::Down, enable);
    view_.focusList();
}

void FileListPanel::updateFileCount() {
    view_.setFileColumnHeader("PDF Files (" + decimal(view_.rowCount()) + ")");
}

void FileListPanel::onListKey(bool deleteKey, bool controlA) {
    if (converting) return;
    if (deleteKey) removeSelected();
    if (controlA) selectAll();
}

ContextMenuState FileListPanel::contextMenuState() const {
    ContextMenuState state;
    bool any = !view_.selectedRows().empty();
    bool rows = view_.rowCount() > 0;
    state.remove = state.up = state.down = any;
    state.openSource = state.openOutput = any && rows;
    state.clearAll = state.selectAll = rows;
    return state;
}

// --- Password, settings, output place -------------------------------------------

void FileListPanel::setPassword() {
    if (converting) return;
    // The rows are noted before the dialog opens, and these are the ones tried with the new
    // password afterwards.
    passwordTargets = view_.selectedRows();
    std::string first, last;
    if (!passwordTargets.empty()) {
        first = view_.rowTexts(passwordTargets.front())[0];
        last = view_.rowTexts(passwordTargets.back())[0];
    }
    std::string text = PasswordRules::fileText(first, last, passwordTargets.size());
    std::optional<std::string> password = dialogs_.askPassword(text, listPassword);
    // Cancel keeps the old password, unlike an empty entry, which clears it.
    if (!password) return;
    // Kept even when no row is selected, as files added from now on are tried with it too.
    listPassword = *password;
    // An empty entry clears the password; there is nothing to open with it.
    if (listPassword.empty()) return;
    for (int row : passwordTargets) reopenRecord(row);
}

void FileListPanel::reopenRecord(int row) {
    if (row < 0 || static_cast<size_t>(row) >= records.size()) return;
    FileRecord& record = records[row];
    // A row with a page count has been opened already and keeps the password stored with it.
    if (record.pages > 0) return;
    int result = openWithListPassword(record.path);
    record.pages = result;
    listChanged();
    // Still closed after the new password: the reason is worked out again, since "Password needed"
    // may now have become "Wrong password".
    if (result == FileRecord::kRestricted) {
        record.failureReason = restrictedStatus(record.path);
        view_.setCellText(row, 3, record.failureReason);
        view_.setRowNote(row, record.failureReason);
        return;
    }
    // The record takes over the password that was just tried, in place of the one stored when the
    // file was added.
    record.password = listPassword;
    view_.setCellText(row, 1, decimal(result));
    if (result > 0) {
        record.failureReason.clear();
        view_.setCellText(row, 3, kNotConvertedText);
        view_.setRowNote(row, std::string());
    }
}

void FileListPanel::setOutputType(int type) {
    static const char* const kCaptions[] = {"Image Settings", "PS Settings", "EPS Settings",
                                            "HTML Settings", "TEXT Settings"};
    // The type indexes kCaptions, so it is checked first. The captions must stay in the order of
    // the OutputType values.
    if (type < OutputType::Image || type > OutputType::Text) return;
    outputType = type;
    view_.setSettingsCaption(kCaptions[type]);
    view_.enableControl(PanelControl::Settings, true);
}

void FileListPanel::openSettingsDialog() {
    if (converting) return;
    // A dialog that answers true has changed the settings, so they are read back from the file.
    // PostScript and EPS share one dialog, told apart by its flag, but each keeps its own
    // settings.
    switch (outputType) {
    case OutputType::Image:
        if (dialogs_.editImageSettings(imageSettings, "Image Settings", settingsPath_)) {
            loadImageSettings();
        }
        break;
    case OutputType::PostScript:
        if (dialogs_.editPostScriptSettings(psSettings, "PS Settings", false, settingsPath_)) {
            loadPostScriptSettings();
        }
        break;
    case OutputType::Eps:
        if (dialogs_.editPostScriptSettings(epsSettings, "EPS Settings", true, settingsPath_)) {
            loadEpsSettings();
        }
        break;
    case OutputType::Html:
        if (dialogs_.editHtmlSettings(htmlSettings, settingsPath_)) loadHtmlSettings();
        break;
    case OutputType::Text:
        if (dialogs_.editTextSettings(textSettings, settingsPath_)) loadTextSettings();
        break;
    default:
        break;
    }
}

void FileListPanel::setOutputMode(int mode) {
    // A mode other than DestinationFolder counts as BesideSource, so no third value is stored
    // here.
    outputMode = mode == OutputMode::DestinationFolder ? OutputMode::DestinationFolder
                                                       : OutputMode::BesideSource;
    applyOutputMode();
}

void FileListPanel::applyOutputMode() {
    bool on = outputMode == OutputMode::DestinationFolder;
    view_.enableControl(PanelControl::FolderBox, on);
    view_.enableControl(PanelControl::FolderBrowse, on);
    view_.enableControl(PanelControl::FolderOpen, on);
}

void FileListPanel::chooseDestinationFolder() {
    std::optional<std::string> folder = dialogs_.chooseDestinationFolder();
    if (!folder) return;
    // A choice that names no folder of this computer keeps the folder box
    // as it was, and says so: outputs never go quietly where the user did
    // not ask.
    if (folder->empty() || !folderExists(folder->c_str())) {
        view_.showMessage(folderNotUsedMessage(*folder, "The destination folder stays as it was."),
                          MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    view_.setFolderText(withTrailingSlash(*folder));
}

void FileListPanel::openDestinationFolder() {
    std::string folder = view_.folderText();
    if (folderExists(folder.c_str())) shell_.openFolder(folder);
}

void FileListPanel::openSourceFile() {
    if (converting) return;
    std::vector<int> rows = view_.selectedRows();
    // Only the first selected row counts, and it must have a record.
    if (rows.empty() || static_cast<size_t>(rows.front()) >= records.size()) return;
    const std::string& path = records[rows.front()].path;
    if (isPdfFile(path)) shell_.openPdf(path);
}

void FileListPanel::openOutputFolder() {
    if (converting) return;
    std::vector<int> rows = view_.selectedRows();
    if (rows.empty() || static_cast<size_t>(rows.front()) >= records.size()) return;
    std::string location = records[rows.front()].outputLocation;
    // The location may be a folder or a file. For an output file such as /out/a.txt its folder is
    // opened instead; if that is gone too, nothing happens.
    if (!location.empty() && !folderExists(location.c_str())) location = splitPath(location).folder;
    if (!location.empty() && folderExists(location.c_str())) shell_.openFolder(location);
}

// --- Runs -------------------------------------------------------------------------

bool FileListPanel::onConvert(const std::function<void()>& startWorker) {
    if (converting) {
        // A page is never interrupted: the run ends after the current one,
        // and the window says at once that the stop was taken.
        stopRequested = 1;
        view_.showConvertStopping();
        view_.setRunStatus(kStoppingText);
        return false;
    }
    int rows = static_cast<int>(records.size());
    runMode = RunMode::New;
    if (rows == 0) {
        view_.showMessage("Can't convert, please add files first!", MessageIcon::Stop,
                          MessageButtons::Ok);
        return false;
    }
    // Only rows done for what this run writes count: after a change of
    // type, or of that type's settings, nothing is done for the run yet.
    runFingerprint_ = outputFingerprint();
    int done = 0;
    for (const FileRecord& record : records) done += isDoneFor(record, runFingerprint_) ? 1 : 0;
    // The question comes up only for a list done in part: with 2 of 5 rows done it is asked, with
    // none or all 5 done the run starts anew without it.
    if (done > 0 && done < rows) {
        MessageResult answer = view_.showMessage(
            "Some files has been processed,\r\nYes = Continue convert, No = New convert",
            MessageIcon::Information, MessageButtons::YesNo);
        runMode = answer == MessageResult::Yes ? RunMode::Continue : RunMode::New;
    }
    // A new run forgets the earlier marks and results on every row. A continued run keeps them, so
    // the rows done before still count in its summary.
    if (runMode == RunMode::New) {
        for (int row = 0; row < rows; ++row) {
            view_.setCellText(row, 3, kNotConvertedText);
            records[row].done = 0;
            records[row].result = 0;
        }
    }
    // What the window shows now is what the run uses and what the next
    // start finds: a destination typed into the folder box is saved.
    if (columnsReady) saveGeneralSettings();
    existsPolicy = loadOptionSettings(settingsPath_).exists;
    stopRequested = 0;
    summaryShown_ = false;
    view_.setRunStatus(std::string());
    // Set before enableControls, which passes the value on to the view, and before startWorker, so
    // that the worker finds the run's state complete. The stop request has been cleared above for
    // the same reason.
    converting = 1;
    view_.showConvertAsStop(true);
    enableControls(false);
    if (startWorker) startWorker();
    return true;
}

// Makes a row ready for conversion and returns true, or returns false when a continued run can
// pass it over. The row must be a valid index, as it is not checked here.
bool FileListPanel::takeRow(int row) {
    selectOnly(row);
    // With the last value at 0, a first progress report of 0 does not replace the converting text;
    // the cell changes from 1 percent on.
    lastPercent = 0;
    FileRecord& record = records[row];
    if (runMode == RunMode::Continue && isDoneFor(record, runFingerprint_)) return false;
    // The row is marked when it is taken, before any page is written. How it ended is kept apart,
    // in result, which stays 0 until setStatus or countResult fills it.
    record.doneFor = runFingerprint_;
    record.done = 1;
    record.result = 0;
    currentRow_ = row;
    // The files an aborted run wrote for this file go: the file is
    // converted whole again, and its outputs take their own names rather
    // than numbered ones beside the first pages.
    for (const std::string& path : record.abortedOutputs) std::remove(path.c_str());
    record.abortedOutputs.clear();
    // failRow keeps the first reason it finds, so one left from an earlier run would hide the new
    // one. The page lists are emptied likewise, or old notes would show on the new result.
    record.failureReason.clear();
    record.pagesDrawnInPart.clear();
    record.pagesLeftOut.clear();
    record.pagesWithoutTransparency.clear();
    record.substitutedFonts.clear();
    view_.setRowNote(row, std::string());
    // The row shows at once that it is being converted: the first page
    // of a large document may take long to draw, and "-" would look like
    // a row still waiting its turn.
    view_.setCellText(row, 3, kConvertingText);
    appendLog("[Time]", formatNow());
    appendLog("[Input]", record.path);
    return true;
}

namespace {

// The settings a fingerprint holds, each as "key=LENGTH:VALUE;".
class Fingerprint {
public:
    // The type comes first, so the texts of two output types never match. An HTML text with only a
    // dpi of 96 would read "html:dpi=2:96;".
    explicit Fingerprint(const char* type) : text_(type) { text_ += ':'; }
    Fingerprint& add(const char* key, long long value) { return add(key, decimal(value)); }
    Fingerprint& add(const char* key, const std::string& value) {
        // The length first, so that no text can pass for another setting.
        text_ += key;
        text_ += '=';
        text_ += decimal(static_cast<long long>(value.size()));
        text_ += ':';
        text_ += value;
        text_ += ';';
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The page range of a PostScript, EPS, HTML or text run: its ends count
// only while the range is on.
void addRange(Fingerprint& f, int on, int first, int last) {
    f.add("range", on);
    // While the range is off its ends have no effect on the output, so changing them does not make
    // finished rows count as undone.
    if (on == SwitchOn) f.add("first", first).add("last", last);
}

std::string postScriptFingerprint(const char* type, std::optional<PostScriptKind> kind,
                                  const PostScriptSettings& s) {
    Fingerprint f(type);
    // A type without a kind is held as -1 and goes the way of the vector kinds below.
    f.add("kind", kind ? static_cast<int>(*kind) : -1);
    addRange(f, s.PageRange, s.pageFirst, s.pageEnd);
    f.add("paper", s.PsSize);
    if (s.PsSize == PaperSize::Custom) f.add("width", s.PsWidth).add("height", s.PsHeight);
    // Only the settings that belong to the kind are held: resolution, colour and compression for
    // raster pages, fitting and duplex for the others.
    if (kind && isRasterPostScriptKind(*kind)) {
        f.add("xdpi", s.xdpi).add("ydpi", s.ydpi).add("color", s.color);
        f.add("compression", s.compression).add("quality", s.jpg_pos);
    } else {
        f.add("expand", s.Expand).add("shrink", s.Shrink).add("center", s.Center);
        f.add("duplex", s.Duplex);
    }
    return f.text();
}

}  // namespace

// Describes the current output type and its settings as one text; onConvert and takeRow compare it
// with what a row was done for. Settings without effect on the chosen output are left out. A new
// setting that changes the output must be added here, or a continued run would pass over rows
// written with its old value.
std::string FileListPanel::outputFingerprint() const {
    switch (outputType) {
    case OutputType::Image: {
        const ImageSettings& s = imageSettings;
        Fingerprint f("image");
        f.add("format", s.type).add("xdpi", s.xdpi).add("ydpi", s.ydpi);
        f.add("rotate", s.rotate).add("colors", s.scolor).add("compression", s.compression);
        // The quality the format reads (JPEG's own, else the other one).
        f.add("quality", s.type + 1 == ImageFormatJpg ? s.jpg_pos : s.tif_pos);
        f.add("fixedSize", s.sizecustom);
        if (s.sizecustom == SwitchOn) f.add("width", s.width).add("height", s.height);
        f.add("pages", s.selPages);
        if (s.selPages == PageSelection::Custom) f.add("custom", s.pagecustom);
        if (s.type + 1 == ImageFormatTif) f.add("multiPage", s.multpage);
        f.add("rename", s.rename);
        if (s.rename == SwitchOn) f.add("pattern", s.pattern).add("counter", s.counter);
        return f.text();
    }
    case OutputType::PostScript:
        return postScriptFingerprint("ps", postScriptKindOf(psSettings.type), psSettings);
    case OutputType::Eps:
        return postScriptFingerprint("eps", epsKindOf(epsSettings.type), epsSettings);
    case OutputType::Html: {
        Fingerprint f("html");
        addRange(f, htmlSettings.range, htmlSettings.from, htmlSettings.to);
        f.add("dpi", htmlSettings.dpi);
        return f.text();
    }
    case OutputType::Text: {
        Fingerprint f("text");
        addRange(f, textSettings.PageRange, textSettings.pageFirst, textSettings.pageEnd);
        f.add("mode", textSettings.txtmode).add("pageBreak", textSettings.pagebreak);
        return f.text();
    }
    default:
        // An unknown type still gets a text of its own, with its number in it.
        return Fingerprint("none").add("type", outputType).text();
    }
}

void FileListPanel::finishRun(PowerActions& power, const std::function<void()>& exitProgram,
                              std::time_t now) {
    // The log is written first, since the action after the conversion may end the program.
    flushRunLog(now);
    // A run the user stopped does not carry out the action chosen for the end.
    if (!stopRequested) {
        int action = loadOptionSettings(settingsPath_).after;
        std::string location = records.empty() ? std::string() : records.front().outputLocation;
        runAfterConversionAction(action, location, power, shell_, exitProgram);
    }
    // Needs the stop request, which is cleared only below, to choose between "Stopped" and
    // "Finished".
    view_.setRunStatus(runSummaryText(records, stopRequested != 0));
    summaryShown_ = true;
    stopRequested = 0;
    // The first row is selected; the list keeps its scroll position.
    if (!records.empty()) {
        view_.clearSelection();
        view_.selectRowInPlace(0);
    }
    view_.showConvertAsStop(false);
    // Not enableControls, which would pass on converting while it is still 1; the view is given
    // the 0 separately.
    setEditControlsEnabled(true);
    view_.convertingChanged(0);
    // The run is over only after the worker's last call to the window: a
    // Convert press that sees converting at 0 may wait for the worker's
    // thread to end, while that thread may be waiting for the window.
    converting = 0;
}

void FileListPanel::setStatus(int row, int code) {
    // The cell is written only when the number changes: the reports 40, 40 and 41 write it twice.
    if (code >= 0 && lastPercent.exchange(code) != code) {
        view_.setCellText(row, 3, decimal(code));
    }
    // A code that statusWord knows ends the row: its text, log line, reason or notes, and result
    // are set together here.
    if (const char* word = statusWord(code)) {
        view_.setCellText(row, 3, finalStatusText(row, code));
        appendLog("[State]", word);
        if (code == StatusCode::Failed || code == StatusCode::PathTooLong) showFailureReason(row, code);
        if (code == StatusCode::Completed) showPageNotes(row);
        if (row >= 0 && static_cast<size_t>(row) < records.size()) {
            records[static_cast<size_t>(row)].result = code;
        }
    }
}

std::string FileListPanel::finalStatusText(int row, int code) const {
    const char* word = statusWord(code);
    if (!word) return std::string();
    // Only a completed row with a record can carry a remark; for anything else the plain word
    // stands.
    if (code != StatusCode::Completed || row < 0 || static_cast<size_t>(row) >= records.size()) {
        return word;
    }
    const FileRecord& record = records[static_cast<size_t>(row)];
    const bool inPart = !record.pagesDrawnInPart.empty();
    const bool withoutTransparency = !record.pagesWithoutTransparency.empty();
    // Both remarks together must be tested first, as either of the tests below would also match
    // and drop the other one.
    if (inPart && withoutTransparency) return kCompletedInPartWithoutTransparencyText;
    if (inPart) return kCompletedInPartText;
    if (withoutTransparency) return kCompletedWithoutTransparencyText;
    return word;
}

void FileListPanel::countResult(int code) {
    if (currentRow_ >= 0 && static_cast<size_t>(currentRow_) < records.size()) {
        // Sets the result of the row last taken without touching its texts or the log.
        records[static_cast<size_t>(currentRow_)].result = code;
    }
}

// Counts the rows by result. Three completed rows, one of them in part, and one failed give
// "Finished: 3 completed (1 in part), 1 failed, 0 skipped". The numbers in brackets are among the
// completed ones and not added to them, and one row can be in both. Rows with a result not listed
// here are left out.
std::string runSummaryText(const std::vector<FileRecord>& records, bool stopped) {
    int completed = 0, inPart = 0, withoutTransparency = 0, failed = 0, skipped = 0, aborted = 0;
    for (const FileRecord& record : records) {
        switch (record.result) {
        case StatusCode::Completed:
            ++completed;
            if (!record.pagesDrawnInPart.empty()) ++inPart;
            if (!record.pagesWithoutTransparency.empty()) ++withoutTransparency;
            break;
        case StatusCode::Failed:
        case StatusCode::PathTooLong: ++failed; break;
        case StatusCode::Skipped: ++skipped; break;
        case StatusCode::Aborted: ++aborted; break;
        default: break;
        }
    }
    std::string text = stopped ? "Stopped: " : "Finished: ";
    text += decimal(completed) + " completed";
    std::string marked;
    if (inPart > 0) marked = decimal(inPart) + " in part";
    if (withoutTransparency > 0) {
        marked += (marked.empty() ? "" : ", ") + decimal(withoutTransparency) + " without transparency";
    }
    if (!marked.empty()) text += " (" + marked + ")";
    text += ", " + decimal(failed) + " failed, " + decimal(skipped) + " skipped";
    if (stopped) text += ", " + decimal(aborted) + " aborted";
    return text;
}

void FileListPanel::showFailureReason(int row, int code) {
    if (row < 0 || static_cast<size_t>(row) >= records.size()) return;
    std::string& reason = records[static_cast<size_t>(row)].failureReason;
    // A reason stored by failRow is the more exact one and stays; the general text only fills a
    // gap.
    if (reason.empty()) {
        reason = code == StatusCode::PathTooLong ? FailureReason::PathTooLong
                                                 : FailureReason::ConversionFailed;
    }
    appendLog("[Reason]", reason);
    view_.setRowNote(row, reason);
}

namespace {

void notePage(std::vector<int>& pages, int page) {
    // Each page is held once, in the order of its first note.
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
}

}  // namespace

// Must be called before setStatus reports the row completed, as the status text and the row's note
// are made from these lists at that moment. The same holds for the three methods below.
void FileListPanel::noteDrawnInPart(int row, int page) {
    if (row < 0 || static_cast<size_t>(row) >= records.size()) return;
    notePage(records[static_cast<size_t>(row)].pagesDrawnInPart, page);
}

void FileListPanel::notePageLeftOut(int row, int page) {
    if (row < 0 || static_cast<size_t>(row) >= records.size()) return;
    notePage(records[static_cast<size_t>(row)].pagesLeftOut, page);
}

void FileListPanel::noteTransparencyLeftOut(int row, int page) {
    if (row < 0 || static_cast<size_t>(row) >= records.size()) return;
    notePage(records[static_cast<size_t>(row)].pagesWithoutTransparency, page);
}

void FileListPanel::noteFontSubstituted(int row, const FontProgramSubstitution& font) {
    if (row < 0 || static_cast<size_t>(row) >= records.size()) return;
    std::vector<FontProgramSubstitution>& fonts = records[static_cast<size_t>(row)].substitutedFonts;
    if (std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
}

void FileListPanel::showPageNotes(int row) {
    if (row < 0 || static_cast<size_t>(row) >= records.size()) return;
    const FileRecord& record = records[static_cast<size_t>(row)];
    std::string note;
    // The order is fixed: pages left out, drawn in part, transparency, fonts. Each reason gets its
    // own line in the log, while the row's note joins them with ". ".
    for (const std::string& reason : {leftOutReason(record.pagesLeftOut),
                                      drawnInPartReason(record.pagesDrawnInPart),
                                      transparencyLeftOutReason(record.pagesWithoutTransparency),
                                      fontsSubstitutedReason(record.substitutedFonts)}) {
        if (reason.empty()) continue;
        appendLog("[Reason]", reason);
        note += (note.empty() ? "" : ". ") + reason;
    }
    if (!note.empty()) view_.setRowNote(row, note);
}

int FileListPanel::failRow(int row, const std::string& reason) {
    if (row >= 0 && static_cast<size_t>(row) < records.size()) {
        std::string& stored = records[static_cast<size_t>(row)].failureReason;
        // The first reason stays, so a general one given later cannot cover the cause.
        if (stored.empty()) stored = reason;
    }
    // Returned so that a caller can store the reason and pass on the status in one statement, as
    // noOutputName does.
    return StatusCode::Failed;
}

void FileListPanel::enableControls(bool enable) {
    setEditControlsEnabled(enable);
    view_.convertingChanged(converting);
}

void FileListPanel::setEditControlsEnabled(bool enable) {
    for (PanelControl control :
         {PanelControl::AddFiles, PanelControl::AddFolder, PanelControl::Remove, PanelControl::Up,
          PanelControl::Down, PanelControl::Password, PanelControl::TypeList,
          PanelControl::Settings, PanelControl::SameFolder, PanelControl::DestinationFolder}) {
        view_.enableControl(control, enable);
    }
    // With outputs beside the source the folder controls are left as applyOutputMode set them,
    // disabled; enabling them after a run would contradict the mode.
    if (outputMode == OutputMode::DestinationFolder) {
        view_.enableControl(PanelControl::FolderBox, enable);
        view_.enableControl(PanelControl::FolderBrowse, enable);
        view_.enableControl(PanelControl::FolderOpen, enable);
    }
}

std::string FileListPanel::flushRunLog(std::time_t now) {
    return runLog.flush(logEnabled == SwitchOn, logFolder, now);
}

std::optional<std::string> FileListPanel::resolveOutputName(const std::string& proposed,
                                                            OutputNameKind kind) {
    // Cleared on every call, so that noOutputName sees the answer to this name and not to an
    // earlier one.
    skipAnswered_ = false;
    // Comes before the policy: a name this run has already used gets a number even under
    // overwriting. Two files named a.pdf from different folders may both propose /out/a.txt, and
    // the second must not replace the first.
    if (runOutputs_.count(proposed)) return numberedFreeName(proposed);
    ExistingFilePolicy policy = existingFilePolicyFrom(existsPolicy);
    // The user is asked only when the file is there; with no such file the name goes on to the
    // general function below.
    if (policy == ExistingFilePolicy::Ask && fileExists(proposed.c_str())) {
        switch (view_.askExistingFile(proposed)) {
        case ExistingFileAnswer::Overwrite: return proposed;
        case ExistingFileAnswer::NewName: return numberedFreeName(proposed);
        case ExistingFileAnswer::Skip:
            skipAnswered_ = true;
            return std::nullopt;
        }
    }
    return ::resolveOutputName(proposed, policy, kind, imageSettings.type, nullptr);
}

// Meant for the case that resolveOutputName gave no name: a Skip answer makes the row skipped, and
// anything else fails it for want of a free name. The answer is used up, so it cannot count for a
// later row.
int FileListPanel::noOutputName(int row) {
    if (skipAnswered_) {
        skipAnswered_ = false;
        return StatusCode::Skipped;
    }
    return failRow(row, FailureReason::NoFreeName);
}
