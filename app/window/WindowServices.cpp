/*
 * Carries out the window layer's requests to the desktop: text conversion between byte strings and
 * wxWidgets, modal message boxes, and opening addresses and pages in outside programs. The box
 * methods translate the program's enums into wxWidgets styles and the button pressed back into an
 * enum. An opening is checked first, then passes through open() to a heap-allocated Opening, which
 * tries the openers one after another as the event loop reports their ends. The caller's done is
 * answered directly on refusal or when nothing starts, else by that object.
 */
#include "WindowServices.h"

#include "Utf8Text.h"
#include "WindowDialogs.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/generic/msgdlgg.h>

#include <wx/process.h>
#include <wx/utils.h>

#include <string>
#include <utility>
#include <vector>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// wxString::FromUTF8 gives an empty string for invalid UTF-8, so readableText has to come first.
wxString shownText(const std::string& text) { return wxString::FromUTF8(readableText(text)); }

wxString fileNameText(const std::string& name) {
    wxString text(name.c_str(), *wxConvFileName);
    // An empty result for a name that is not empty is how a failed conversion shows.
    if (text.empty() && !name.empty()) return shownText(name);
    return text;
}

std::string fileNameBytes(const wxString& text) {
    const auto bytes = text.fn_str();
    // No bytes for a text that is not empty means the conversion failed; an empty text rightly
    // gives an empty name.
    if (bytes.data() && (bytes.length() > 0 || text.empty())) return std::string(bytes.data(), bytes.length());
    return std::string(text.utf8_str());
}

MessageResult SystemMessageBoxes::show(wxWindow* parent, const std::string& text,
                                       const std::string& caption, MessageIcon icon,
                                       MessageButtons buttons) {
    long style = 0;
    switch (icon) {
    case MessageIcon::Exclamation: style |= wxICON_EXCLAMATION; break;
    case MessageIcon::Stop: style |= wxICON_ERROR; break;
    case MessageIcon::Information: style |= wxICON_INFORMATION; break;
    }
    switch (buttons) {
    case MessageButtons::Ok: style |= wxOK; break;
    case MessageButtons::OkCancel: style |= wxOK | wxCANCEL; break;
    case MessageButtons::YesNo: style |= wxYES_NO; break;
    }
    // The design's texts end lines with "\r\n"; a dialog wants '\n' only.
    std::string shown;
    for (char c : text) {
        if (c != '\r') shown += c;
    }
    wxMessageDialog dialog(parent, shownText(shown), shownText(caption), style);
    switch (dialog.ShowModal()) {
    case wxID_OK: return MessageResult::Ok;
    case wxID_YES: return MessageResult::Yes;
    case wxID_NO: return MessageResult::No;
    // Closing the box ends here too, so a caller should treat Cancel as a possible answer.
    default: return MessageResult::Cancel;
    }
}

ExistingFileAnswer SystemMessageBoxes::askExistingFile(wxWindow* parent, const std::string& path) {
    wxMessageDialog dialog(parent, shownText(existingFileQuestion(path)), "Quorivex",
                           wxYES_NO | wxCANCEL | wxICON_QUESTION);
    // The labels change but the ids do not: wxID_YES stands for Overwrite and wxID_NO for New
    // name. Every other ending is Skip, so a file is overwritten only on an explicit choice.
    dialog.SetYesNoCancelLabels("Overwrite", "New name", "Skip");
    switch (dialog.ShowModal()) {
    case wxID_YES: return ExistingFileAnswer::Overwrite;
    case wxID_NO: return ExistingFileAnswer::NewName;
    default: return ExistingFileAnswer::Skip;
    }
}

void SystemMessageBoxes::showRefusal(wxWindow* parent, const std::string& text) {
    if (refusal_) return;
    wxGenericMessageDialog dialog(parent, wxString::FromUTF8(text), "Quorivex",
                                  wxOK | wxICON_EXCLAMATION);
    // ShowModal() runs a nested event loop, from which closeRefusal() or a second showRefusal()
    // can arrive. The pointer refers to a local dialog, so it is cleared before that dialog goes
    // out of scope.
    refusal_ = &dialog;
    dialog.ShowModal();
    refusal_ = nullptr;
}

void SystemMessageBoxes::closeRefusal() {
    // This only ends the modal loop; showRefusal() then continues after ShowModal() and clears the
    // pointer itself. EndModal() is valid only for a dialog that is modal, hence the check.
    if (refusal_ && refusal_->IsModal()) refusal_->EndModal(wxID_OK);
}

std::string existingFileQuestion(const std::string& path) {
    return "This output file already exists:\n" + path +
           "\n\nOverwrite it, write the output under a new name, or skip this file?";
}

bool isWebAddress(const std::string& address) {
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        size_t n = std::char_traits<char>::length(scheme);
        if (address.size() > n && strncasecmp(address.c_str(), scheme, n) == 0) {
            // No control characters: the address is one argument of one
            // program and nothing else.
            for (unsigned char c : address) {
                if (c < 0x20 || c == 0x7f) return false;
            }
            return true;
        }
    }
    return false;
}

namespace {

// One opening: the openers are started in turn, each without waiting for
// it; the event loop reports when one ends (OnTerminate). The object lives
// until the answer is given.
class Opening : public wxProcess {
public:
    Opening(std::vector<SystemUrlOpener::Command> openers, std::string address,
            UrlOpener::Done done)
        : openers_(std::move(openers)), address_(std::move(address)), done_(std::move(done)) {}

    // Starts the next opener that can be started; false when none is left.
    bool startNext() {
        while (next_ < openers_.size()) {
            // next_ moves on before the attempt, so each opener is tried at most once and a later
            // call from OnTerminate() resumes behind it.
            SystemUrlOpener::Command args = openers_[next_++];
            if (args.empty() || access(args[0].c_str(), X_OK) != 0) continue;
            args.push_back(address_);
            std::vector<const char*> argv;
            // argv only borrows the strings of args, so args must not change from here until
            // wxExecute has returned.
            for (const std::string& arg : args) argv.push_back(arg.c_str());
            argv.push_back(nullptr);
            if (wxExecute(argv.data(), wxEXEC_ASYNC, this) > 0) return true;
        }
        return false;
    }

    // This replaces wxProcess's own handler, which would delete the object, so the object stays
    // alive to start the next opener. If xdg-open ends with status 3, gio is tried; if that fails
    // as well, the answer is false.
    void OnTerminate(int, int status) override {
        if (status == 0) return finish(true);
        if (!startNext()) finish(false);
    }

private:
    void finish(bool opened) {
        // The callback is moved out first because deleting the object destroys done_. After the
        // delete no member may be touched.
        UrlOpener::Done done = std::move(done_);
        delete this;
        if (done) done(opened);
    }

    std::vector<SystemUrlOpener::Command> openers_;
    std::string address_;
    UrlOpener::Done done_;
    size_t next_ = 0;
};

}  // namespace

SystemUrlOpener::SystemUrlOpener(std::vector<Command> openers) : openers_(std::move(openers)) {}

void SystemUrlOpener::open(const std::string& address, Done done) {
    // done is copied, not moved, since it is still needed below when no opener starts. That
    // Opening is deleted without using its own copy, so the caller gets one answer.
    auto* opening = new Opening(openers_, address, done);
    if (opening->startNext()) return;  // it answers and goes when done
    delete opening;
    if (done) done(false);
}

void SystemUrlOpener::openUrl(const std::string& address, Done done) {
    if (!isWebAddress(address)) {
        if (done) done(false);
        return;
    }
    open(address, std::move(done));
}

bool isLocalWebPage(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    auto endsWith = [&path](const char* suffix) {
        size_t n = std::char_traits<char>::length(suffix);
        // The ending is compared without regard to case: "/help/INDEX.HTM" passes,
        // "/help/index.html.sh" does not.
        return path.size() > n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
    };
    if (!endsWith(".html") && !endsWith(".htm")) return false;
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes, while a missing file or a
    // directory named "x.html" is refused.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void SystemUrlOpener::openLocalPage(const std::string& path, Done done) {
    if (!isLocalWebPage(path)) {
        if (done) done(false);
        return;
    }
    open(path, std::move(done));
}
