// What the window layer asks of the desktop, behind small interfaces so that
// tests replace every one of them: message boxes, opening web addresses, and
// the bundle of services and settings the main window is built with.
#pragma once

#include "AfterConversion.h"
#include "FileListView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxDialog;
class wxString;
class wxWindow;

// A text of the program for a window, file names among it: what
// readableText shows of it (Utf8Text.h), so that a name whose bytes are not
// UTF-8 shows with those bytes spelled out rather than not at all.
wxString shownText(const std::string& text);

// A file or folder name in a box the user may edit, and back. Bytes that
// are not UTF-8 travel as the private-use characters of wxWidgets' file-name
// conversion, so that a name comes back as the bytes it was, also after the
// user has edited other parts of it. (A name that conversion refuses is
// shown as shownText shows it; text it cannot turn back is taken as UTF-8.)
wxString fileNameText(const std::string& name);
std::string fileNameBytes(const wxString& text);

// Message boxes of the application ("Quorivex", or "Error") and the
// question of the "ask" policy.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MessageResult show(wxWindow* parent, const std::string& text,
                               const std::string& caption, MessageIcon icon,
                               MessageButtons buttons) = 0;
    // The "ask" policy's question about an existing output file, naming
    // it, with Overwrite, New name and Skip; closing it answers Skip.
    virtual ExistingFileAnswer askExistingFile(wxWindow* parent, const std::string& path) = 0;
    // The main window's refusal while a run is on: a box like show()'s,
    // captioned "Quorivex", with the exclamation icon and OK. It stays
    // only as long as the run: closeRefusal() closes it as if OK were
    // pressed. While one is open no second one opens.
    virtual void showRefusal(wxWindow* parent, const std::string& text) = 0;
    virtual void closeRefusal() = 0;
};

// The text of that question.
std::string existingFileQuestion(const std::string& path);

// wxWidgets' modal message boxes. The refusal is a box of wxWidgets' own
// drawing, which (unlike the desktop's) can be closed from the program.
class SystemMessageBoxes : public MessageBoxes {
public:
    MessageResult show(wxWindow* parent, const std::string& text, const std::string& caption,
                       MessageIcon icon, MessageButtons buttons) override;
    ExistingFileAnswer askExistingFile(wxWindow* parent, const std::string& path) override;
    void showRefusal(wxWindow* parent, const std::string& text) override;
    void closeRefusal() override;

private:
    wxDialog* refusal_ = nullptr;  // the refusal open now
};

// Opens a web or e-mail address, or a local web page (the help page), with
// the desktop's handler. The answer comes through done, on the
// user-interface thread: true when the handler took the address.
class UrlOpener {
public:
    using Done = std::function<void(bool opened)>;
    virtual ~UrlOpener() = default;
    virtual void openUrl(const std::string& address, Done done) = 0;
    virtual void openLocalPage(const std::string& path, Done done) = 0;
};

// Hands http, https and mailto addresses, and local web pages, to the
// desktop's openers in turn ("xdg-open", else "gio open"), each started
// directly, without a shell. The window's thread never waits for one (an
// opener may run as long as the browser it starts): the event loop learns
// when it has ended, and the first that ends with status 0 has taken the
// address. done answers at once for an address that is refused or when no
// opener can be started, else when an opener took it or the last one
// failed. Any other address is refused, so that no link can run a program
// or open a local file.
class SystemUrlOpener : public UrlOpener {
public:
    // An opener: a program named by its absolute path and its first
    // arguments; the address follows them.
    using Command = std::vector<std::string>;
    explicit SystemUrlOpener(std::vector<Command> openers = {{"/usr/bin/xdg-open"},
                                                             {"/usr/bin/gio", "open"}});
    void openUrl(const std::string& address, Done done) override;
    // Only an existing regular file named by an absolute path and ending in
    // ".html" or ".htm" is handed on.
    void openLocalPage(const std::string& path, Done done) override;

private:
    void open(const std::string& address, Done done);
    std::vector<Command> openers_;
};

// True when the path is one SystemUrlOpener::openLocalPage hands on.
bool isLocalWebPage(const std::string& path);

// True when the address is one SystemUrlOpener hands on.
bool isWebAddress(const std::string& address);

// Everything the main window and its panels reach outside themselves.
struct WindowServices {
    MessageBoxes& messages;
    FileListDialogs& dialogs;
    DesktopShell& shell;
    PowerActions& power;
    UrlOpener& links;
    // The full path of "Settings.ini".
    std::string settingsPath;
    // Ends the program after a run (the after-conversion action "exit");
    // called on the conversion worker's thread.
    std::function<void()> exitProgram;
};
