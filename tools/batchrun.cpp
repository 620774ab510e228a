// batchrun: drives the converter's batch worker from a shell. The files (or
// the PDF files directly in a folder) are added to a file list as the window
// adds them, converted with the settings of Settings.ini, and every change
// of a row's status is printed as "PATH: STATUS" (its note, the reason it
// failed or the pages drawn in part, on standard error). Questions are not asked:
// a continue question is answered "No" (a new run), the ask policy's
// question is answered "New name" (the numbered free name is taken). After-conversion
// actions are printed, never carried out.
//
//   batchrun [--home DIR] [--type image|ps|eps|html|text] FILE|FOLDER...
//
// --home DIR reads DIR/Settings.ini (and writes the default log there), as
// QUORIVEX_HOME does; --type overrides [Settings] outType. Files that do
// not open are not added, as in the window, and are named on standard error
// in the window's words ("These files were not added:", then a line
// "batchrun: PATH - REASON" for each). The exit status is 0 when every file
// given or found was added and every row ends "Completed", 1 when not every
// file was converted (a file not added, or a row that did not complete), 2
// for a usage error. A row some of whose pages were drawn in part ends
// "Completed (in part)", one whose pages were printed without their
// transparency "Completed (without transparency)": its outputs were
// written, as the window's row completes, and it counts as completed here
// too; the summary line on standard error counts such rows ("Finished: 2
// completed (1 in part), ...").
#include "AfterConversion.h"
#include "ConversionWorker.h"
#include "ExternalConverter.h"
#include "FileListPanel.h"
#include "PathHelpers.h"
#include "Settings.h"
#include "StatusCodes.h"
#include "TemporaryFiles.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// The file list as lines on standard output. The worker and the progress
// poller call it from their threads: one lock keeps lines whole.
class ConsoleView : public FileListView {
public:
    int rowCount() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(rows_.size());
    }
    void insertRow(int row, const RowTexts& texts) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.insert(rows_.begin() + row, texts);
    }
    void deleteRow(int row) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.erase(rows_.begin() + row);
    }
    void deleteAllRows() override {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.clear();
    }
    RowTexts rowTexts(int row) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return rows_.at(static_cast<size_t>(row));
    }
    void setCellText(int row, int column, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        RowTexts& texts = rows_.at(static_cast<size_t>(row));
        texts[static_cast<size_t>(column)] = text;
        if (column == 3 && text != "-") {
            std::printf("%s: %s\n", texts[0].c_str(), text.c_str());
            std::fflush(stdout);
        }
    }
    void setFileColumnHeader(const std::string&) override {}
    std::vector<int> selectedRows() const override { return {}; }
    void setRowSelected(int, bool) override {}
    void clearSelection() override {}
    void ensureVisible(int) override {}
    void focusList() override {}
    void enableControl(PanelControl, bool) override {}
    void setSettingsCaption(const std::string&) override {}
    void showConvertAsStop(bool) override {}
    std::string folderText() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return folder_;
    }
    void setFolderText(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        folder_ = text;
    }
    void convertingChanged(int) override {}
    MessageResult showMessage(const std::string& text, MessageIcon,
                              MessageButtons buttons) override {
        std::fprintf(stderr, "batchrun: %s\n", text.c_str());
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
    }
    ExistingFileAnswer askExistingFile(const std::string&) override {
        return ExistingFileAnswer::NewName;
    }
    void setRunStatus(const std::string& text) override {
        if (!text.empty()) std::fprintf(stderr, "batchrun: %s\n", text.c_str());
    }
    void showConvertStopping() override {}
    // A row's note (why it failed, or which pages were drawn in part) goes
    // to standard error as "batchrun: PATH: NOTE".
    void setRowNote(int row, const std::string& note) override {
        if (note.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(stderr, "batchrun: %s: %s\n", rows_.at(static_cast<size_t>(row))[0].c_str(),
                     note.c_str());
    }
    void processPendingEvents() override {}

private:
    mutable std::mutex mutex_;
    std::vector<RowTexts> rows_;
    std::string folder_;
};

class NoDialogs : public FileListDialogs {
public:
    std::vector<std::string> chooseFiles(const std::string&) override { return {}; }
    std::optional<FolderChoice> chooseFolder(const std::string&, bool) override { return {}; }
    std::optional<std::string> chooseDestinationFolder() override { return {}; }
    std::optional<std::string> askPassword(const std::string&, const std::string&) override {
        return {};
    }
    bool editImageSettings(const ImageSettings&, const std::string&, const std::string&) override {
        return false;
    }
    bool editPostScriptSettings(const PostScriptSettings&, const std::string&, bool,
                                const std::string&) override {
        return false;
    }
    bool editHtmlSettings(const HtmlSettings&, const std::string&) override { return false; }
    bool editTextSettings(const TextSettings&, const std::string&) override { return false; }
};

// Desktop and power actions are only named.
class PrintingShell : public DesktopShell {
public:
    void openPdf(const std::string& path) override { std::printf("open PDF: %s\n", path.c_str()); }
    void openFolder(const std::string& path) override {
        std::printf("open folder: %s\n", path.c_str());
    }
};

class PrintingPower : public PowerActions {
public:
    void powerOff() override { std::printf("after conversion: power off (not done)\n"); }
    void reboot() override { std::printf("after conversion: reboot (not done)\n"); }
    void suspend() override { std::printf("after conversion: suspend (not done)\n"); }
    void endSession() override { std::printf("after conversion: end session (not done)\n"); }
};

int usage() {
    std::fprintf(stderr,
                 "usage: batchrun [--home DIR] [--type image|ps|eps|html|text] FILE|FOLDER...\n");
    return 2;
}

int outputTypeOf(const char* name) {
    static const char* const kTypes[] = {"image", "ps", "eps", "html", "text"};
    for (int i = 0; i < 5; ++i) {
        if (std::strcmp(name, kTypes[i]) == 0) return i;
    }
    return -1;
}

// True when the list has rows and every one of them ended completed (with
// or without pages drawn in part).
bool allCompleted(const std::vector<FileRecord>& records) {
    for (const FileRecord& record : records) {
        if (record.result != StatusCode::Completed) return false;
    }
    return !records.empty();
}

std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

int main(int argc, char* argv[]) {
    int type = -1;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc) {
            setenv("QUORIVEX_HOME", absolutePath(argv[++i]).c_str(), 1);
        } else if (arg == "--type" && i + 1 < argc) {
            type = outputTypeOf(argv[++i]);
            if (type < 0) return usage();
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) return usage();
    // Ended by SIGTERM or SIGINT (Ctrl+C), the run leaves no temporary
    // output behind, as after Stop.
    removeTemporaryFilesOnSignals();

    ConsoleView view;
    NoDialogs dialogs;
    PrintingShell shell;
    PrintingPower power;
    FileListPanel panel(view, dialogs, shell, settingsFilePath());
    panel.onShow();
    if (type >= 0) panel.setOutputType(type);

    for (const std::string& input : inputs) {
        std::string path = absolutePath(input);
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            panel.addFolderFiles(path);
        } else {
            panel.addFile(path);
        }
    }
    // Every file that was not added is named, however many (the window's
    // message names fifteen).
    const std::vector<std::pair<std::string, std::string>> notAdded = panel.takeNotAdded();
    if (!notAdded.empty()) {
        std::fprintf(stderr, "batchrun: %s\n", notAddedHeading(notAdded.size()));
        for (const auto& [path, reason] : notAdded) {
            std::fprintf(stderr, "batchrun: %s - %s\n", path.c_str(), reason.c_str());
        }
    }

    loadImageConverterLibrary();
    ConversionWorker worker(panel, power, [] { std::printf("after conversion: exit program\n"); });
    worker.onConvert();
    worker.join();
    unloadImageConverterLibrary();
    return notAdded.empty() && allCompleted(panel.records) ? 0 : 1;
}
