// Fakes of the window, the dialogs, the desktop and the power actions for
// driving FileListPanel without a display. They record what the logic did.
#pragma once

#include "AfterConversion.h"
#include "FileListView.h"
#include "Settings.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qvxtest {

// Keeps the list in memory: the panel changes it through the overrides, and a test reads or sets
// the public fields directly. The selection is a set of row numbers, so inserting and deleting
// rows must renumber it.
class FakeFileListView : public FileListView {
public:
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void insertRow(int row, const RowTexts& texts) override {
        rows.insert(rows.begin() + row, texts);
        // Keeps the selection on the same rows: with 1 and 2 selected, an insertion at 1 leaves 2
        // and 3 selected and the new row unselected.
        shiftSelection(row, +1);
    }
    void deleteRow(int row) override {
        rows.erase(rows.begin() + row);
        // The deleted row leaves the selection before the others move, or its number would then
        // select the row that takes its place. Deleting row 1 with 1 and 3 selected leaves 2.
        selected.erase(row);
        shiftSelection(row + 1, -1);
    }
    void deleteAllRows() override {
        rows.clear();
        selected.clear();
    }
    RowTexts rowTexts(int row) const override { return rows.at(row); }
    void setCellText(int row, int column, const std::string& text) override {
        // A row outside the list throws std::out_of_range here instead of writing past the end.
        rows.at(row).at(column) = text;
        // Only texts set cell by cell are logged; those a row is inserted with are not.
        cellWrites.push_back(text);
        // Runs last, so the callback already finds the new text in rows and cellWrites.
        if (onCellText) onCellText(row, column, text);
    }
    void setRowNote(int row, const std::string& note) override { notes[row] = note; }
    void setFileColumnHeader(const std::string& text) override { header = text; }
    // The set gives the rows in ascending order, whatever order they were selected in.
    std::vector<int> selectedRows() const override { return {selected.begin(), selected.end()}; }
    void setRowSelected(int row, bool on) override {
        if (on) selected.insert(row); else selected.erase(row);
    }
    void clearSelection() override { selected.clear(); }
    void ensureVisible(int) override {}
    void focusList() override {}
    // A control gets a key only once it is passed here, so count() tells an untouched control from
    // a disabled one. Reading with [] adds a false entry.
    void enableControl(PanelControl control, bool enable) override { enabled[control] = enable; }
    void setSettingsCaption(const std::string& caption) override { settingsCaption = caption; }
    void showConvertAsStop(bool running) override {
        convertShowsStop = running;
        // Either value ends the stopping state, which lasts from showConvertStopping() to the next
        // call here.
        convertShowsStopping = false;
    }
    std::string folderText() const override { return folder; }
    void setFolderText(const std::string& text) override { folder = text; }
    void convertingChanged(int value) override { convertingSignals.push_back(value); }
    MessageResult showMessage(const std::string& text, MessageIcon, MessageButtons) override {
        messages.push_back(text);
        // The message is recorded even when no answer is queued. With only Yes queued, the first
        // message gets Yes and the next ones Ok.
        if (answers.empty()) return MessageResult::Ok;
        MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    ExistingFileAnswer askExistingFile(const std::string& path) override {
        existingAsked.push_back(path);
        return existingAnswer;
    }
    void setRunStatus(const std::string& text) override { runStatus.push_back(text); }
    void showConvertStopping() override { convertShowsStopping = true; }
    // Only counts the calls; no events are run.
    void processPendingEvents() override { ++pendingEventRounds; }

    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (const RowTexts& row : rows) out.push_back(row[c]);
        return out;
    }

    std::vector<RowTexts> rows;
    // Called after every cell text is set (on the thread that set it), for
    // a test that acts when a row shows some progress.
    std::function<void(int row, int column, const std::string& text)> onCellText;
    std::map<int, std::string> notes;  // by row, as last set
    std::set<int> selected;
    std::map<PanelControl, bool> enabled;
    std::string header, settingsCaption, folder;
    bool convertShowsStop = false;
    std::vector<int> convertingSignals;
    std::vector<std::string> messages;
    std::deque<MessageResult> answers;
    std::vector<std::string> cellWrites;
    ExistingFileAnswer existingAnswer = ExistingFileAnswer::Skip;
    std::vector<std::string> existingAsked;
    std::vector<std::string> runStatus;  // every text of the run's status line
    bool convertShowsStopping = false;
    int pendingEventRounds = 0;

private:
    // Rows at or after from move by delta (an insertion at from, or the
    // deletion of the row before from).
    void shiftSelection(int from, int delta) {
        // A new set is filled because changing numbers in place could merge neighbours: with 2 and
        // 3 selected and +1 from 2, the moved 2 would meet the 3 still waiting.
        std::set<int> moved;
        for (int row : selected) moved.insert(row >= from ? row + delta : row);
        selected = moved;
    }
};

// Each dialog returns at once with the answer the test stored, after recording what it was given,
// if anything.
class FakeDialogs : public FileListDialogs {
public:
    std::vector<std::string> chooseFiles(const std::string& initial) override {
        // Shared with chooseFolder(), so the entries of both choosers stand in call order.
        initialFolders.push_back(initial);
        return files;
    }
    std::optional<FolderChoice> chooseFolder(const std::string& initial, bool) override {
        initialFolders.push_back(initial);
        return folderChoice;
    }
    std::optional<std::string> chooseDestinationFolder() override { return destination; }
    std::optional<std::string> askPassword(const std::string& fileText,
                                           const std::string& current) override {
        passwordTexts.push_back(fileText);
        currentPasswords.push_back(current);
        return password;
    }
    // The settings are neither changed nor saved. For an OK to have an effect, the test itself
    // must write the new values to the settings file beforehand.
    bool editImageSettings(const ImageSettings&, const std::string& title,
                           const std::string&) override {
        titles.push_back(title);
        return settingsOk;
    }
    bool editPostScriptSettings(const PostScriptSettings&, const std::string& title, bool,
                                const std::string&) override {
        titles.push_back(title);
        return settingsOk;
    }
    bool editHtmlSettings(const HtmlSettings&, const std::string&) override {
        // A fixed word, not an argument, marks which dialog was opened.
        titles.push_back("html");
        return settingsOk;
    }
    bool editTextSettings(const TextSettings&, const std::string&) override {
        titles.push_back("text");
        return settingsOk;
    }

    std::vector<std::string> files;
    std::optional<FolderChoice> folderChoice;
    // No value stands for a cancelled dialog, the state until a test sets one. An empty string is
    // an entry of its own, as when a password is cleared.
    std::optional<std::string> destination, password;
    bool settingsOk = true;
    std::vector<std::string> initialFolders, passwordTexts, currentPasswords, titles;
};

class FakeShell : public DesktopShell {
public:
    // The prefix tells the two kinds apart in one list, which also keeps their order.
    void openPdf(const std::string& path) override { opened.push_back("pdf:" + path); }
    void openFolder(const std::string& path) override { opened.push_back("folder:" + path); }
    std::vector<std::string> opened;
};

// Records the action's name and leaves the computer running; an empty list shows that no action
// was taken.
class FakePower : public PowerActions {
public:
    void powerOff() override { calls.push_back("powerOff"); }
    void reboot() override { calls.push_back("reboot"); }
    void suspend() override { calls.push_back("suspend"); }
    void endSession() override { calls.push_back("endSession"); }
    std::vector<std::string> calls;
};

}  // namespace qvxtest
