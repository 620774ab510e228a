#include "AboutPanel.h"

#include "HyperlinkControl.h"
#include "PathHelpers.h"
#include "WindowServices.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

// --- Update check dialog ------------------------------------------------------

UpdateCheckDialog::UpdateCheckDialog(wxWindow* parent, UrlOpener& links, const std::string& address,
                                     long timeoutMs)
    : wxDialog(parent, wxID_ANY, "Check for new version", wxDefaultPosition, wxSize(420, 190),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetBackgroundColour(*wxWHITE);
    new wxStaticText(this, wxID_ANY, "Your version is: ", wxPoint(16, 20));
    new wxStaticText(this, wxID_ANY, "Current version is:", wxPoint(16, 44));
    new wxStaticText(this, OwnVersion, wxString::FromUTF8(UpdateCheck::describe(std::nullopt).ownVersion),
                     wxPoint(140, 20), wxSize(260, -1));
    new wxStaticText(this, LatestVersion, wxEmptyString, wxPoint(140, 44), wxSize(260, -1));
    // While the check runs, the result line says so.
    new wxStaticText(this, ResultLine, "Checking...", wxPoint(16, 76), wxSize(390, -1));
    download_ = new HyperlinkControl(this, DownloadLink, wxEmptyString, links, wxPoint(16, 98));
    download_->Hide();
    auto* ok = new wxButton(this, wxID_OK, "OK", wxPoint(320, 120), wxSize(80, 30));
    ok->SetDefault();
    CentreOnParent();
    checker_.start(address, timeoutMs, [this](std::optional<float> latest) {
        // On the check's thread: the dialog's own queue, which goes with
        // the dialog (whose checker has ended by then).
        CallAfter([this, latest] { showResult(latest); });
    });
}

UpdateCheckDialog::~UpdateCheckDialog() { checker_.cancel(); }

std::string UpdateCheckDialog::text(int id) const {
    wxWindow* window = FindWindow(id);
    return window ? std::string(window->GetLabel().utf8_str()) : std::string();
}

void UpdateCheckDialog::showResult(std::optional<float> latest) {
    UpdateCheck::Report report = UpdateCheck::describe(latest);
    FindWindow(LatestVersion)->SetLabel(wxString::FromUTF8(report.latestVersion));
    FindWindow(ResultLine)->SetLabel(wxString::FromUTF8(report.resultLine));
    if (report.newer) {
        download_->setTextAndFit(wxString::FromUTF8(report.downloadAddress));
        download_->setURL(report.downloadAddress);
        download_->Show();
    }
    finished_ = true;
}

// --- About panel ----------------------------------------------------------------

AboutPanel::AboutPanel(wxWindow* parent, const wxSize& size, UrlOpener& links,
                       MessageBoxes& messages, std::string settingsPath)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, wxTAB_TRAVERSAL, "AboutPanel"),
      links_(links),
      messages_(messages),
      settingsPath_(std::move(settingsPath)) {
    SetBackgroundColour(*wxWHITE);
    new wxStaticText(this, ProductLine,
                     wxString::FromUTF8(std::string("Kestrova Quorivex  -  Version: ") +
                                        UpdateCheck::kOwnVersionText),
                     wxPoint(15, 24),
                     wxSize(410, -1));
    new wxStaticText(this, Notice, "Converts PDF files to images, PostScript, EPS, HTML and text.",
                     wxPoint(15, 48), wxSize(420, -1));
    auto* check = new wxButton(this, CheckForUpdates, "Check for Updates...", wxPoint(440, 16),
                               wxSize(135, 28));
    new wxStaticBox(this, 1023, "Feedback and Support", wxPoint(15, 178), wxSize(560, 146));
    new wxStaticText(this, 1114, "We provide free technical support.", wxPoint(30, 202));
    new wxStaticText(this, 1115, "Home Page:", wxPoint(30, 226));
    home_ = new HyperlinkControl(this, HomePageLink, UpdateCheck::kHomePage, links_, wxPoint(30, 244));
    home_->setURL(UpdateCheck::kHomePage);
    new wxStaticText(this, 1116, "If you have any questions, please email to:", wxPoint(30, 274));
    mail_ = new HyperlinkControl(this, MailLink, UpdateCheck::kSupportMail, links_, wxPoint(30, 292));
    mail_->setURL(std::string("mailto:") + UpdateCheck::kSupportMail);
    auto* help = new wxButton(this, Help, "Help", wxPoint(30, 400), wxSize(70, 28));
    help->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onHelp(); });
    check->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onCheckForUpdates(); });
}

void AboutPanel::onHelp() {
    std::string page = moduleFilePath("help.html");
    // The answer may come long after (the panel may have gone by then).
    wxWeakRef<AboutPanel> self(this);
    links_.openLocalPage(page, [self, page](bool opened) {
        if (opened || !self) return;
        self->messages_.show(self.get(), "Can't open the help page:\n" + page, "Quorivex",
                             MessageIcon::Exclamation, MessageButtons::Ok);
    });
}

void AboutPanel::onCheckForUpdates() {
    UpdateCheckDialog dialog(this, links_, UpdateCheck::loadAddress(settingsPath_));
    if (script_) {
        std::function<void(wxDialog&)> script = script_;
        dialog.CallAfter([&dialog, script] { script(dialog); });
    }
    dialog.ShowModal();
}
