#include "WindowDialogs.h"

#include "FolderChooser.h"
#include "SettingsDialogs.h"
#include "WindowServices.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <gtk/gtk.h>

#include <cctype>

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string patternForDialog(const std::string& patterns) {
    std::string result;
    for (const std::string& pattern : split(patterns, ';')) {
        if (pattern.empty()) continue;
        std::vector<std::string> forms;
        if (pattern == "*.*") {
            forms.push_back("*");
        } else {
            forms.push_back(pattern);
            std::string upper = pattern;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (upper != pattern) forms.push_back(upper);
        }
        for (const std::string& form : forms) {
            if (!result.empty()) result += ';';
            result += form;
        }
    }
    return result;
}

}  // namespace

std::string fileDialogFilter(const std::string& designFilter) {
    std::vector<std::string> parts = split(designFilter, '|');
    std::string result;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;  // the closing "||"
        if (!result.empty()) result += '|';
        result += parts[i] + '|' + patternForDialog(parts[i + 1]);
    }
    return result;
}

std::vector<std::string> chooseFilesToOpen(wxWindow* parent, const std::string& initialFolder) {
    wxFileDialog dialog(parent, "Quorivex", wxString::FromUTF8(initialFolder), wxEmptyString,
                        fileDialogFilter("PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||"),
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    std::vector<std::string> names;
    if (dialog.ShowModal() != wxID_OK) return names;
    // The names as the file system has them, from the desktop's chooser:
    // wxWidgets' strings lose a name whose bytes are not UTF-8.
    auto* widget = static_cast<GtkWidget*>(dialog.GetHandle());
    if (widget && GTK_IS_FILE_CHOOSER(widget)) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(widget));
        for (GSList* file = files; file; file = file->next) {
            names.push_back(static_cast<const char*>(file->data));
        }
        g_slist_free_full(files, g_free);
        return names;
    }
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& path : paths) names.push_back(std::string(path.utf8_str()));
    return names;
}

std::vector<std::string> WindowDialogs::chooseFiles(const std::string& initialFolder) {
    return chooseFilesToOpen(parent_, initialFolder);
}

std::optional<FolderChoice> WindowDialogs::chooseFolder(const std::string& initialFolder,
                                                        bool includeSubfolders) {
    FolderChooser chooser(parent_, 2, "Please Select Folder", initialFolder, includeSubfolders, 0);
    if (!chooser.run()) return std::nullopt;
    FolderChoice choice;
    choice.folder = chooser.getPath();
    choice.includeSubfolders = chooser.getIncludeSubfolders() != 0;
    return choice;
}

std::optional<std::string> WindowDialogs::chooseDestinationFolder() {
    wxDirDialog dialog(parent_, "Please choose destination folder:", wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return std::string(dialog.GetPath().utf8_str());
}

WindowDialogs::WindowDialogs(wxWindow* parent) : parent_(parent) {}

WindowDialogs::~WindowDialogs() = default;

MessageBoxes& WindowDialogs::messages() {
    if (messages_) return *messages_;
    if (!ownMessages_) ownMessages_ = std::make_unique<SystemMessageBoxes>();
    return *ownMessages_;
}

int WindowDialogs::runModal(wxDialog& dialog) {
    if (script_) {
        std::function<void(wxDialog&)> script = script_;
        dialog.CallAfter([&dialog, script] { script(dialog); });
    }
    return dialog.ShowModal();
}

std::optional<std::string> WindowDialogs::askPassword(const std::string& fileText,
                                                      const std::string& currentPassword) {
    PasswordDialog dialog(parent_, fileText, currentPassword);
    if (runModal(dialog) != wxID_OK) return std::nullopt;
    return dialog.password();
}

bool WindowDialogs::editImageSettings(const ImageSettings& settings, const std::string& title,
                                      const std::string& settingsPath) {
    ImageSettingsDialog dialog(parent_, settings, title, messages(), settingsPath);
    return runModal(dialog) == wxID_OK;
}

bool WindowDialogs::editPostScriptSettings(const PostScriptSettings& settings,
                                           const std::string& title, bool eps,
                                           const std::string& settingsPath) {
    PostScriptSettingsDialog dialog(parent_, settings, title, eps, messages(), settingsPath);
    return runModal(dialog) == wxID_OK;
}

bool WindowDialogs::editHtmlSettings(const HtmlSettings& settings,
                                     const std::string& settingsPath) {
    HtmlSettingsDialog dialog(parent_, settings, messages(), settingsPath);
    return runModal(dialog) == wxID_OK;
}

bool WindowDialogs::editTextSettings(const TextSettings& settings,
                                     const std::string& settingsPath) {
    TextSettingsDialog dialog(parent_, settings, messages(), settingsPath);
    return runModal(dialog) == wxID_OK;
}
