// Support of the window tests: the display check, event pumping, and fakes
// of every service the window reaches (message boxes, dialogs, the desktop,
// power actions, links), which record what the window asked.
#pragma once

#include "AfterConversion.h"
#include "FileListView.h"
#include "WindowServices.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxPoint;

namespace qvxtest {

// True when the test program could open a display and start wxWidgets.
bool windowSystemReady();

// Lets the event loop run until done() holds or the time is up; true when
// done() held.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Lets the event loop handle what is pending now.
void pumpEvents();

// Moves the real pointer (through the X server) from one point to another,
// in screen coordinates, the way a quick hand does: in steps along the
// line, a few milliseconds apart (about 90 ms in all), while the event loop
// handles the moves as they come.
void movePointerQuickly(const wxPoint& from, const wxPoint& to, int steps = 6);

// Moves the real pointer to a point and, delay later, clicks a button there
// (3: the right one), then lets it drift on by drift (in a few steps over
// about 60 ms), as a quick hand does, while the event loop runs (and runs
// on through what the click opens, a menu's own loop included).
void movePointerAndClick(const wxPoint& to, int button, std::chrono::milliseconds delay,
                         const wxPoint& drift);

struct FakeMessageBoxes : MessageBoxes {
    MessageResult show(wxWindow*, const std::string& text, const std::string& caption,
                       MessageIcon, MessageButtons) override {
        texts.push_back(text);
        captions.push_back(caption);
        if (answers.empty()) return MessageResult::Ok;
        MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    ExistingFileAnswer askExistingFile(wxWindow*, const std::string& path) override {
        existingAsked.push_back(path);
        return existingAnswer;
    }
    void showRefusal(wxWindow* parent, const std::string& text) override {
        show(parent, text, "Quorivex", MessageIcon::Exclamation, MessageButtons::Ok);
    }
    void closeRefusal() override { ++refusalsClosed; }
    std::vector<std::string> texts, captions;
    int refusalsClosed = 0;
    std::deque<MessageResult> answers;
    std::vector<std::string> existingAsked;
    ExistingFileAnswer existingAnswer = ExistingFileAnswer::Skip;
};

struct FakeDialogs : FileListDialogs {
    std::vector<std::string> chooseFiles(const std::string&) override { return files; }
    std::optional<FolderChoice> chooseFolder(const std::string&, bool) override { return folder; }
    std::optional<std::string> chooseDestinationFolder() override { return destination; }
    std::optional<std::string> askPassword(const std::string&, const std::string&) override {
        return std::nullopt;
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

    std::vector<std::string> files;
    std::optional<FolderChoice> folder;
    std::optional<std::string> destination;
};

struct FakeShell : DesktopShell {
    void openPdf(const std::string& path) override { opened.push_back(path); }
    void openFolder(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

struct FakePower : PowerActions {
    void powerOff() override { ++calls; }
    void reboot() override { ++calls; }
    void suspend() override { ++calls; }
    void endSession() override { ++calls; }
    int calls = 0;
};

struct FakeUrlOpener : UrlOpener {
    void openUrl(const std::string& address, Done done) override {
        opened.push_back(address);
        done(succeed);
    }
    void openLocalPage(const std::string& path, Done done) override {
        opened.push_back(path);
        done(succeed);
    }
    std::vector<std::string> opened;
    bool succeed = true;
};

// The fakes bundled as the window's services, with a settings file in a
// scratch folder.
struct FakeServices {
    FakeServices();
    FakeMessageBoxes messages;
    FakeDialogs dialogs;
    FakeShell shell;
    FakePower power;
    FakeUrlOpener links;
    TempDir home;
    // The default output folder is made below $HOME: a scratch one.
    ScopedEnv homeVariable{"HOME", home.path()};
    int exits = 0;
    WindowServices services;
};

}  // namespace qvxtest

// Ends a window test when there is no display: a failure, or a skip where
// missing references are allowed (QVX_ALLOW_MISSING_REFERENCES).
#define QVX_REQUIRE_DISPLAY() \
    QVX_REQUIRE_REFERENCE(::qvxtest::windowSystemReady(), "an X display (Xvfb)")
