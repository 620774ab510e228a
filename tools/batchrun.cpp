// batchrun: drives the converter's batch worker from a shell. The files (or
// the PDF files directly in a folder) are added to a file list as the window
// adds them, converted with the settings of Settings.ini, and every change
// of a row's status is printed as "PATH: STATUS" (its note, the reason it
// failed or the pages drawn in part, on standard error, once for each
// change). Questions are not asked:
// a continue question is answered "No" (a new run), the ask policy's
// question is answered "New name" (the numbered free name is taken). After-conversion
// actions are printed, never carried out.
//
//   batchrun [--home DIR] [--type image|ps|eps|html|text] [--password-file FILE] FILE|FOLDER...
//
// --home DIR reads DIR/Settings.ini (and writes the default log there), as
// QUORIVEX_HOME does; --type overrides [Settings] outType; --password-file
// FILE gives the list password, as the window's Password button does: the
// first line of FILE, or of standard input for "-", so that it never shows
// in the process list. Like the window's, it is kept in memory only, never
// written to Settings.ini or the log. Files that do
// not open are not added, as in the window, and are named on standard error
// in the window's words ("These files were not added:", then a line
// "batchrun: PATH - REASON" for each); a folder whose entries cannot be
// read is named as the window's folder chooser names it ("This folder
// cannot be opened:"). The exit status is 0 when every file
// given or found was added and every row ends "Completed", 1 when not every
// file was converted (a file not added, a folder not read, or a row that
// did not complete), 2 for a usage error. A row some of whose pages were drawn in part ends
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
#include "SmallDialogRules.h"
#include "StatusCodes.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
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
        rows_.insert(rows_.begin() + row, Row{texts, std::string()});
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
        return rows_.at(static_cast<size_t>(row)).texts;
    }
    void setCellText(int row, int column, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        RowTexts& texts = rows_.at(static_cast<size_t>(row)).texts;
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
    // A message box's text, each of its lines as a line of its own (blank
    // ones left out).
    MessageResult showMessage(const std::string& text, MessageIcon,
                              MessageButtons buttons) override {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) std::fprintf(stderr, "batchrun: %s\n", line.c_str());
            start = end + 1;
        }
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
    // to standard error as "batchrun: PATH: NOTE", once: a row that needs
    // a password says so when it is added, and its run fails for the same
    // reason without saying it again.
    void setRowNote(int row, const std::string& note) override {
        if (note.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        Row& shown = rows_.at(static_cast<size_t>(row));
        if (note == shown.note) return;
        shown.note = note;
        std::fprintf(stderr, "batchrun: %s: %s\n", shown.texts[0].c_str(), note.c_str());
    }
    void processPendingEvents() override {}

private:
    struct Row {
        RowTexts texts;
        std::string note;  // the last note printed
    };
    mutable std::mutex mutex_;
    std::vector<Row> rows_;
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

const char kUsage[] =
    "usage: batchrun [--home DIR] [--type image|ps|eps|html|text] [--password-file FILE] "
    "FILE|FOLDER...\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Converts the PDF files given, and those directly in each folder, with the settings\n"
        "of Settings.ini, and prints each change of a file's status as PATH: STATUS.\n"
        "  --home DIR            read DIR/Settings.ini (as QUORIVEX_HOME does)\n"
        "  --type TYPE           the output type, instead of [Settings] outType\n"
        "  --password-file FILE  the password of protected files: the first line of FILE,\n"
        "                        or of standard input when FILE is -; it is tried on every\n"
        "                        file as the window's Password button sets it, and is never\n"
        "                        written to Settings.ini or the log\n"
        "  --help                this text\n"
        "Exit status: 0 every file was added and completed, 1 not every file was converted,\n"
        "2 a usage error.\n",
        stdout);
    return 0;
}

// The password of --password-file: the first line of the file ("-":
// standard input) without its line end, as far as the Password dialog takes
// a password; nothing when the file cannot be read.
std::optional<std::string> readPassword(const std::string& name) {
    FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string line;
    int c;
    // Bounded: the rest of a line past the dialog's length is not kept.
    constexpr size_t kMaxLine = 4096;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        if (line.size() < kMaxLine) line += static_cast<char>(c);
    }
    const bool failed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (failed) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    PasswordRules rules;
    rules.password = line;
    return rules.ok();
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
    std::optional<std::string> password;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            return help();
        } else if (arg == "--home" && i + 1 < argc) {
            setenv("QUORIVEX_HOME", absolutePath(argv[++i]).c_str(), 1);
        } else if (arg == "--type" && i + 1 < argc) {
            type = outputTypeOf(argv[++i]);
            if (type < 0) return usage();
        } else if (arg == "--password-file" && i + 1 < argc) {
            const std::string name = argv[++i];
            password = readPassword(name);
            if (!password) {
                std::fprintf(stderr, "batchrun: the password cannot be read from %s: %s\n",
                             name.c_str(), std::strerror(errno));
                return usage();
            }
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
    // Given, the password takes the place of the window's, and of one an
    // older Settings.ini may still hold.
    if (password) panel.listPassword = *password;

    bool everyFolderRead = true;
    for (const std::string& input : inputs) {
        std::string path = absolutePath(input);
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            everyFolderRead = panel.addFolderContents(path, false) && everyFolderRead;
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
    return everyFolderRead && notAdded.empty() && allCompleted(panel.records) ? 0 : 1;
}
