#include "AboutPanel.h"

#include "HyperlinkControl.h"
#include "PathHelpers.h"
#include "WindowServices.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>

// --- Update check dialog ------------------------------------------------------

UpdateCheckDialog::UpdateCheckDialog(wxWindow* owner, UrlOpener& links, const std::string& address,
                                     long timeoutMs)
    : wxDialog(owner ? wxGetTopLevelParent(owner) : nullptr, wxID_ANY, "Check for new version",
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetBackgroundColour(*wxWHITE);
    // Laid out by sizers: every label takes its best size at the desktop's
    // font.
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* versions = new wxFlexGridSizer(2, 8, 12);
    versions->Add(new wxStaticText(this, wxID_ANY, "Your version is: "));
    versions->Add(new wxStaticText(
        this, OwnVersion, wxString::FromUTF8(UpdateCheck::describe(std::nullopt).ownVersion)));
    versions->Add(new wxStaticText(this, wxID_ANY, "Current version is:"));
    auto* latest = new wxStaticText(this, LatestVersion, wxEmptyString);
    // Room for any version text, so that the answer does not move the rest.
    latest->SetMinSize(wxSize(latest->GetTextExtent("v 99.9 unknown").x, -1));
    versions->Add(latest);
    top->Add(versions, 0, wxLEFT | wxRIGHT | wxTOP, 16);

    // While the check runs, the result line says so beside a turning
    // indicator.
    auto* result = new wxBoxSizer(wxHORIZONTAL);
    activity_ = new wxActivityIndicator(this, wxID_ANY);
    result->Add(activity_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    auto* line = new wxStaticText(this, ResultLine, "Checking...");
    wxSize lineSize = line->GetBestSize();
    for (const char* text : {"Cannot connect to remote server.", "You are running the latest version.",
                             "Download latest version:"}) {
        lineSize.IncTo(line->GetTextExtent(text));
    }
    line->SetMinSize(lineSize);
    result->Add(line, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(result, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
    download_ = new HyperlinkControl(this, DownloadLink, wxEmptyString, links);
    download_->Hide();
    top->Add(download_, 0, wxLEFT | wxRIGHT | wxTOP, 16);

    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetMinSize(wxSize(std::max(80, ok->GetBestSize().x), -1));
    ok->SetDefault();
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 16);
    SetSizerAndFit(top);
    // Over the main window, wherever that is on the screen.
    CentreOnParent();

    // The box is not modal: OK, Escape (which presses OK) and the close box
    // end it.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });

    activity_->Start();
    checker_.start(address, timeoutMs, [this](std::optional<float> latest) {
        // On the check's thread: the dialog's own queue, which goes with
        // the dialog (whose checker has ended by then).
        CallAfter([this, latest] { showResult(latest); });
    });
}

UpdateCheckDialog::~UpdateCheckDialog() { checker_.cancel(); }

bool UpdateCheckDialog::showsActivity() const {
    return activity_->IsShown() && activity_->IsRunning();
}

std::string UpdateCheckDialog::text(int id) const {
    wxWindow* window = FindWindow(id);
    return window ? std::string(window->GetLabel().utf8_str()) : std::string();
}

void UpdateCheckDialog::showResult(std::optional<float> latest) {
    UpdateCheck::Report report = UpdateCheck::describe(latest);
    activity_->Stop();
    activity_->Hide();
    FindWindow(LatestVersion)->SetLabel(wxString::FromUTF8(report.latestVersion));
    FindWindow(ResultLine)->SetLabel(wxString::FromUTF8(report.resultLine));
    if (report.newer) {
        download_->setTextAndFit(wxString::FromUTF8(report.downloadAddress));
        download_->setURL(report.downloadAddress);
        download_->Show();
    }
    // The box grows where what it shows now needs more room (the link),
    // keeping its place; it does not shrink under the pointer.
    wxSize size = GetSize();
    size.IncTo(GetSizer()->ComputeFittingWindowSize(this));
    SetSize(size);
    Layout();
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

    auto* feedback = new wxStaticBoxSizer(new wxStaticBox(this, 1023, "Feedback and Support"),
                                          wxVERTICAL);
    wxWindow* box = feedback->GetStaticBox();
    feedback->Add(new wxStaticText(box, 1114, "We provide free technical support."), 0,
                  wxLEFT | wxRIGHT | wxTOP, 10);
    feedback->Add(new wxStaticText(box, 1115, "Home Page:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    home_ = new HyperlinkControl(box, HomePageLink, UpdateCheck::kHomePage, links_);
    home_->setURL(UpdateCheck::kHomePage);
    feedback->Add(home_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    feedback->Add(new wxStaticText(box, 1116, "If you have any questions, please email to:"), 0,
                  wxLEFT | wxRIGHT | wxTOP, 10);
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
    if (updateBox_) {
        updateBox_->Raise();
        return;
    }
    updateBox_ = new UpdateCheckDialog(this, links_, UpdateCheck::loadAddress(settingsPath_),
                                       updateTimeoutMs_);
    updateBox_->Show();
}
