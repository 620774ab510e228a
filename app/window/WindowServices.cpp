#include "WindowServices.h"

#include "WindowDialogs.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/generic/msgdlgg.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
    wxMessageDialog dialog(parent, wxString::FromUTF8(shown), wxString::FromUTF8(caption), style);
    switch (dialog.ShowModal()) {
    case wxID_OK: return MessageResult::Ok;
    case wxID_YES: return MessageResult::Yes;
    case wxID_NO: return MessageResult::No;
    default: return MessageResult::Cancel;
    }
}

ExistingFileAnswer SystemMessageBoxes::askExistingFile(wxWindow* parent, const std::string& path) {
    wxMessageDialog dialog(parent, wxString::FromUTF8(existingFileQuestion(path)), "Quorivex",
                           wxYES_NO | wxCANCEL | wxICON_QUESTION);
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
    refusal_ = &dialog;
    dialog.ShowModal();
    refusal_ = nullptr;
}

void SystemMessageBoxes::closeRefusal() {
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

// Runs argv[0] (an absolute path) and waits for it; true when it ended
// with status 0.
bool runAndWait(const std::vector<std::string>& args) {
    if (args.empty() || access(args[0].c_str(), X_OK) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool SystemUrlOpener::openUrl(const std::string& address) {
    if (!isWebAddress(address)) return false;
    if (access("/usr/bin/xdg-open", X_OK) == 0) return runAndWait({"/usr/bin/xdg-open", address});
    return runAndWait({"/usr/bin/gio", "open", address});
}

bool isLocalWebPage(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    auto endsWith = [&path](const char* suffix) {
        size_t n = std::char_traits<char>::length(suffix);
        return path.size() > n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
    };
    if (!endsWith(".html") && !endsWith(".htm")) return false;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SystemUrlOpener::openLocalPage(const std::string& path) {
    if (!isLocalWebPage(path)) return false;
    if (access("/usr/bin/xdg-open", X_OK) == 0) return runAndWait({"/usr/bin/xdg-open", path});
    return runAndWait({"/usr/bin/gio", "open", path});
}
