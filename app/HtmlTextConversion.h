// The HTML and text conversions of a run: loading the two conversion
// modules (by absolute path from the executable's folder, never through a
// library search), choosing a fresh HTML output folder, writing the
// frameset page "index.html", and converting one file's row with a module.
// The run loops of ConversionWorker call these for each row they take.
#pragma once

#include "modules/ConverterModuleApi.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class FileListPanel;
struct HtmlSettings;
struct TextSettings;

// The folder the modules are loaded from: the executable's folder, unless
// a test has named another (an empty text restores the default).
std::string converterModuleFolder();
void setConverterModuleFolder(const std::string& folder);

// The HTML module of one run; unloaded by unload() or the destructor.
class HtmlConverterLibrary {
public:
    HtmlConverterLibrary() = default;
    ~HtmlConverterLibrary() { unload(); }
    HtmlConverterLibrary(const HtmlConverterLibrary&) = delete;
    HtmlConverterLibrary& operator=(const HtmlConverterLibrary&) = delete;
    // Loads folder + "htmdll.so" (folder absolute, with its trailing '/');
    // true when the module and its entry were found, else nothing stays
    // loaded. The progress entry is taken when the module has it.
    bool load(const std::string& folder);
    void unload();
    RunHtmlConverterEntry runHtmlConverter = nullptr;
    SetHtmlConverterProgressEntry setHtmlConverterProgress = nullptr;

private:
    void* handle_ = nullptr;
};

// The text module of one run, with its four entries.
class TextConverterLibrary {
public:
    TextConverterLibrary() = default;
    ~TextConverterLibrary() { unload(); }
    TextConverterLibrary(const TextConverterLibrary&) = delete;
    TextConverterLibrary& operator=(const TextConverterLibrary&) = delete;
    // Looks the entries up in the order create, free, run, set option and
    // stops at the first that is missing.
    bool load(const std::string& folder);
    void unload();
    CreateTextConverterEntry createTextConverter = nullptr;
    FreeTextConverterEntry freeTextConverter = nullptr;
    RunTextConverterEntry runTextConverter = nullptr;
    SetTextConverterOptionEntry setTextConverterOption = nullptr;

private:
    void* handle_ = nullptr;
};

// The messages of a missing module (captioned "Error").
constexpr const char* kMissingHtmlLibraryText = "Can't find dynamic library: htmdll.so,please reinstall!";
constexpr const char* kMissingTextLibraryText = "Can't find dynamic library: txtdll.so,please reinstall!";

// The highest number nextFreeFolderName tries: past it the row fails
// rather than probing without end.
constexpr int kMaxHtmlFolderCounter = 9999;

// The first of parent + name + "001", "002", ... (three digits at least)
// that is not an existing folder, where base is cut after its last '/'
// into parent and name; nothing when every number up to
// kMaxHtmlFolderCounter is taken.
std::optional<std::string> nextFreeFolderName(const std::string& base,
                                              int maxCounter = kMaxHtmlFolderCounter);
// base itself when it is not an existing folder, else nextFreeFolderName;
// always with a trailing '/'. Nothing when no free name is left.
std::optional<std::string> makeHtmlOutputFolder(const std::string& base,
                                                int maxCounter = kMaxHtmlFolderCounter);

// Writes folder + "index.html": the twelve-line frameset page whose frames
// show "guide.html" and "page<firstPage>.html". The title is escaped for
// HTML and written as UTF-8 (bytes that are not UTF-8 become U+FFFD).
// False when the file does not open or cannot be written.
bool writeHtmlIndex(const std::string& folder, const std::string& title, int firstPage);

// The argument vector of the HTML module for one file.
std::vector<std::string> htmlConverterArguments(const std::string& input, const std::string& folder,
                                                const HtmlSettings& settings,
                                                const std::string& listPassword);

// The row texts of an HTML result: the status column's and the "[State]"
// line's. reason is the row's failure reason (moduleFailureReason): the
// "[State]" line of a document that did not open names damage or a wrong
// password only when that is the reason, else it says "Failed" and the
// "[Reason]" line that follows tells why (encryption the engine does not
// read, say), so that the two never disagree.
struct HtmlResultText {
    const char* status;
    const char* state;
};
HtmlResultText htmlResultText(int result, const std::string& reason);
// The reason for a failed HTML or text module result: 3 copying is not
// permitted; 1 the document did not open (told precisely by opening it
// again with the password); a full disk, a folder that may not be
// written, a source that changed, a page too large or not written, memory
// that ran out, a range without pages (ModuleResult); anything else a
// generic text.
std::string moduleFailureReason(const std::string& path, int result,
                                const std::string& password);

// One row of an HTML run (after the loop has taken it): output folder,
// module call (with its progress poller, when the module reports pages),
// index page, status and log. destinationFolder is empty for outputs beside
// the source; pause(ms) waits between polls. Returns 0: the row's status is
// set here.
int convertFileToHtml(FileListPanel& panel, HtmlConverterLibrary& library, int row,
                      const std::string& destinationFolder, const HtmlSettings& settings,
                      const std::string& listPassword, const std::function<void(int)>& pause);

// One row of a text run: output name by the existing-file policy, options,
// module call with its progress poller. Returns the row's final status
// code (Completed or Failed, the reason given through
// FileListPanel::failRow); pause(ms) waits between polls and after the
// call.
int convertFileToText(FileListPanel& panel, TextConverterLibrary& library, int row,
                      const std::string& destinationFolder, const TextSettings& settings,
                      const std::function<void(int)>& pause);
