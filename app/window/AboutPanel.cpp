#include "AboutPanel.h"

#include "HyperlinkControl.h"
#include "PathHelpers.h"
#include "WindowServices.h"

#include <wx/button.h>
#include <wx/sizer.h>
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
    // Laid out by sizers within the panel frame: every label takes its best
    // size at the desktop's font.
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxBoxSizer(wxHORIZONTAL);
    heading->Add(new wxStaticText(this, ProductLine,
                                  wxString::FromUTF8(std::string("Kestrova Quorivex  -  Version: ") +
                                                     UpdateCheck::kOwnVersionText)),
                 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    auto* check = new wxButton(this, CheckForUpdates, "Check for Updates...");
    wxSize checkSize = check->GetBestSize();
    checkSize.IncTo(wxSize(135, -1));
    check->SetMinSize(checkSize);
    heading->Add(check, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(heading, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 15);
    top->Add(new wxStaticText(this, Notice,
                              "Converts PDF files to images, PostScript, EPS, HTML and text."),
             0, wxLEFT | wxRIGHT | wxTOP, 15);
    top->AddSpacer(40);

    auto* feedback = new wxStaticBoxSizer(
        new wxStaticBox(this, FeedbackGroup, "Feedback and Support"), wxVERTICAL);
    wxWindow* box = feedback->GetStaticBox();
    feedback->Add(new wxStaticText(box, SupportLine, "We provide free technical support."), 0,
                  wxLEFT | wxRIGHT | wxTOP, 10);
    feedback->Add(new wxStaticText(box, HomePageLabel, "Home Page:"), 0, wxLEFT | wxRIGHT | wxTOP,
                  10);
    home_ = new HyperlinkControl(box, HomePageLink, UpdateCheck::kHomePage, links_);
    home_->setURL(UpdateCheck::kHomePage);
    feedback->Add(home_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    feedback->Add(new wxStaticText(box, MailLabel, "If you have any questions, please email to:"),
                  0, wxLEFT | wxRIGHT | wxTOP, 10);
    mail_ = new HyperlinkControl(box, MailLink, UpdateCheck::kSupportMail, links_);
    mail_->setURL(std::string("mailto:") + UpdateCheck::kSupportMail);
    feedback->Add(mail_, 0, wxALL, 10);
    top->Add(feedback, 0, wxEXPAND | wxLEFT | wxRIGHT, 15);

    top->AddStretchSpacer();
    auto* help = new wxButton(this, Help, "Help");
    wxSize helpSize = help->GetBestSize();
    helpSize.IncTo(wxSize(70, -1));
    help->SetMinSize(helpSize);
    top->Add(help, 0, wxLEFT | wxBOTTOM, 30);
    SetSizer(top);
    Layout();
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
