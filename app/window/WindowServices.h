// What the window layer asks of the desktop, behind small interfaces so that
// tests replace every one of them: message boxes, opening web addresses, and
// the bundle of services and settings the main window is built with.
#pragma once

#include "AfterConversion.h"
#include "FileListView.h"

#include <functional>
#include <optional>
#include <string>

class wxDialog;
class wxWindow;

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

// Opens a web or e-mail address with the desktop's handler; true when the
// handler took it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const std::string& address) = 0;
    // Opens a local web page (the help page) with the desktop's handler.
    virtual bool openLocalPage(const std::string& path) = 0;
};

// Hands http, https and mailto addresses to "xdg-open" (else "gio open"),
// started directly, without a shell; any other address is refused, so that
// no link can run a program or open a local file.
class SystemUrlOpener : public UrlOpener {
public:
    bool openUrl(const std::string& address) override;
    // Only an existing regular file named by an absolute path and ending in
    // ".html" or ".htm" is handed on.
    bool openLocalPage(const std::string& path) override;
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
