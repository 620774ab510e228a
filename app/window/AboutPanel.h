// AboutPanel: the third panel of the main window: product name and
// version, the support text with the home-page and e-mail links, the Help
// button (the help page beside the program) and "Check for Updates...",
// which opens UpdateCheckDialog.
//
// UpdateCheckDialog, the update box, shows our version and, once the check
// on its own thread has ended, the latest version and the result; until
// then it says "Checking..." beside a spinning activity indicator. It is
// not modal: the main window stays usable while the check runs. It is
// centred over the main window, and goes with OK, Escape or its close box
// (a check still running is cancelled, without waiting for it). A newer
// version is offered as a link to the download web page.
#pragma once

#include "UpdateCheck.h"

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <functional>
#include <optional>
#include <string>

class HyperlinkControl;
class MessageBoxes;
class UrlOpener;
class wxActivityIndicator;
class wxStaticText;

class UpdateCheckDialog : public wxDialog {
public:
    enum Id : int { OwnVersion = 1139, LatestVersion = 1140, ResultLine = 1141, DownloadLink = 1142 };

    // The box belongs to owner's top-level window; the check starts at
    // once, against address.
    UpdateCheckDialog(wxWindow* owner, UrlOpener& links, const std::string& address,
                      long timeoutMs = UpdateCheck::kDefaultTimeoutMs);
    ~UpdateCheckDialog() override;

    bool finished() const { return finished_; }
    // The activity indicator turns while the check runs.
    bool showsActivity() const;
    std::string text(int id) const;
    HyperlinkControl& downloadLink() { return *download_; }

private:
    void showResult(std::optional<float> latest);

    wxActivityIndicator* activity_ = nullptr;
    HyperlinkControl* download_ = nullptr;
    bool finished_ = false;
    // Last member: it is cancelled and joined first when the dialog goes.
    UpdateCheck::Checker checker_;
};

class AboutPanel : public wxPanel {
public:
    enum Id : int {
        ProductLine = 1004, Notice = 1113, CheckForUpdates = 1137, HomePageLink = 1025,
        MailLink = 1026, Help = 1028,
    };

    // messages shows that the help page could not be opened.
    AboutPanel(wxWindow* parent, const wxSize& size, UrlOpener& links, MessageBoxes& messages,
               std::string settingsPath);

    HyperlinkControl& homePageLink() { return *home_; }
    HyperlinkControl& mailLink() { return *mail_; }
    // Opens the help page beside the program; when it cannot be opened,
    // a message names it.
    void onHelp();
    // Opens the update box, or brings the one open to the front.
    void onCheckForUpdates();
    // The update box open now, or null.
    UpdateCheckDialog* updateBox() const { return updateBox_.get(); }
    // Tests: the time the check may take.
    void setUpdateTimeout(long timeoutMs) { updateTimeoutMs_ = timeoutMs; }

private:
    UrlOpener& links_;
    MessageBoxes& messages_;
    std::string settingsPath_;
    HyperlinkControl* home_ = nullptr;
    HyperlinkControl* mail_ = nullptr;
    wxWeakRef<UpdateCheckDialog> updateBox_;
    long updateTimeoutMs_ = UpdateCheck::kDefaultTimeoutMs;
};
