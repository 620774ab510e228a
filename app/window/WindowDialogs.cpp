/*
 * Runs the file list's modal dialogs and turns their outcomes into plain values: paths as byte
 * strings, an optional that is empty on cancel, or true for OK. The design's filter string is
 * parsed twice, once into wxWidgets' form to create the file dialog and once into GTK filters that
 * replace those of the native chooser. Chosen paths are read from the GTK chooser when the
 * dialog's handle is one, else from wxWidgets. The password and settings dialogs go through
 * runModal(), where a test script gets in.
 */
#include "WindowDialogs.h"

#include "FolderChooser.h"
#include "SettingsDialogs.h"
#include "WindowServices.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <gtk/gtk.h>

#include <cctype>
#include <cstring>

#include <fnmatch.h>

namespace {

// Empty pieces are kept and the piece after the last separator is added too, so "a||" gives "a",
// "" and "", and an empty text gives one empty piece. The filter parsers below need this: they
// know the closing "||" by its empty label.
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

// Empty patterns are dropped, and a pattern that has no lower-case letters is added once. For
// example "*.pdf;*.*" becomes "*.pdf;*.PDF;*".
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
            // std::toupper is undefined for negative values, which a plain char can hold for bytes
            // above 0x7f, hence the cast to unsigned char.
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
    // Labels and patterns alternate, so i steps by two, and a last label without a pattern is left
    // out. For "PDF|*.pdf||" the parts are "PDF", "*.pdf", "" and "": the first pair is taken and
    // the loop stops at i = 2, giving "PDF|*.pdf;*.PDF" with no closing bars.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;  // the closing "||"
        if (!result.empty()) result += '|';
        result += parts[i] + '|' + patternForDialog(parts[i + 1]);
    }
    return result;
}

namespace {

// A filter of a desktop file chooser that matches the file names as the
// file system has them (case aside), not as the chooser shows them: GTK's
// own patterns match the shown name, which for a name that is not UTF-8
// has its bytes replaced and " (invalid encoding)" added, so that "*.pdf"
// would hide such a PDF file.
struct FilterPatterns {
    std::vector<std::string> patterns;
};

gboolean matchesFileName(const GtkFileFilterInfo* info, gpointer data) {
    // An entry without a local file name is judged by its shown name instead, which is why the
    // filter asks GTK for both.
    const char* path = info->filename ? info->filename : info->display_name;
    if (!path) return FALSE;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    for (const std::string& pattern : static_cast<FilterPatterns*>(data)->patterns) {
        // Only the part after the last slash is compared, so a pattern such as "a*.pdf" is tested
        // from the start of the name. Case folding makes "*.pdf" match "A.PDF", so no upper-case
        // forms are needed here.
        if (fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0) return TRUE;
    }
    return FALSE;
}

// Gives the chooser the filters of designFilter, in its order, matched as
// above, in place of those it has; the first is chosen.
void filterOnFileNames(GtkFileChooser* chooser, const std::string& designFilter) {
    // GTK returns a fresh list whose filters belong to the chooser. Removing filters while walking
    // it is therefore fine, and only the list itself is freed afterwards.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* filter = filters; filter; filter = filter->next) {
        gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(filter->data));
    }
    g_slist_free(filters);
    std::vector<std::string> parts = split(designFilter, '|');
    GtkFileFilter* first = nullptr;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;  // the closing "||"
        auto* patterns = new FilterPatterns;
        for (const std::string& pattern : split(parts[i + 1], ';')) {
            // For fnmatch "*.*" demands a dot and would hide a file named "README", so it becomes
            // "*".
            if (!pattern.empty()) patterns->patterns.push_back(pattern == "*.*" ? "*" : pattern);
        }
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, parts[i].c_str());
        // The filter takes over the patterns: GTK runs the last argument, the deleter, when the
        // filter is destroyed. They must not be freed here, as matchesFileName reads them while
        // the chooser is in use.
        gtk_file_filter_add_custom(
            filter, static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
            matchesFileName, patterns, [](gpointer data) { delete static_cast<FilterPatterns*>(data); });
        gtk_file_chooser_add_filter(chooser, filter);
        if (!first) first = filter;
    }
    if (first) gtk_file_chooser_set_filter(chooser, first);
}

}  // namespace

std::vector<std::string> chooseFilesToOpen(wxWindow* parent, const std::string& initialFolder) {
    const char* const kFilter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||";
    wxFileDialog dialog(parent, "Quorivex", fileNameText(initialFolder), wxEmptyString,
                        fileDialogFilter(kFilter), wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    auto* widget = static_cast<GtkWidget*>(dialog.GetHandle());
    // The filters have to be replaced before ShowModal(), which returns only after the user has
    // chosen.
    if (widget && GTK_IS_FILE_CHOOSER(widget)) filterOnFileNames(GTK_FILE_CHOOSER(widget), kFilter);
    std::vector<std::string> names;
    if (dialog.ShowModal() != wxID_OK) return names;
    // The names as the file system has them, from the desktop's chooser:
    // wxWidgets' strings lose a name whose bytes are not UTF-8.
    if (widget && GTK_IS_FILE_CHOOSER(widget)) {
        // The chooser can still be asked after ShowModal() because dialog lives until this
        // function returns. The list and its names are ours, so both are freed once the names are
        // copied.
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

// A cancelled chooser gives no value. Otherwise the subfolder flag in the result is the one the
// chooser holds after run(), not the argument passed in.
std::optional<FolderChoice> WindowDialogs::chooseFolder(const std::string& initialFolder,
                                                        bool includeSubfolders) {
    FolderChooser chooser(parent_, 2, "Please Select Folder", initialFolder, includeSubfolders, 0);
    if (!chooser.run()) return std::nullopt;
    FolderChoice choice;
    choice.folder = chooser.getPath();
    choice.includeSubfolders = chooser.getIncludeSubfolders() != 0;
    return choice;
}

std::string chosenFolder(wxDirDialog& dialog) {
    // wxWidgets' reading of the desktop's answer loses a name whose bytes
    // are not UTF-8: the chooser is asked itself. A folder it cannot name
    // by a path (one of a remote place, say) gives the empty text.
    auto* widget = static_cast<GtkWidget*>(dialog.GetHandle());
    if (widget && GTK_IS_FILE_CHOOSER(widget)) {
        std::string folder;
        // GTK allocates the name for the caller, so it is copied and then released with g_free.
        // Null leaves folder empty.
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget))) {
            folder = name;
            g_free(name);
        }
        return folder;
    }
    return fileNameBytes(dialog.GetPath());
}

// Callers have two cases to tell apart: no value means the dialog was cancelled, while an empty
// string means OK on a folder that has no path.
std::optional<std::string> WindowDialogs::chooseDestinationFolder() {
    wxDirDialog dialog(parent_, "Please choose destination folder:", wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return chosenFolder(dialog);
}

WindowDialogs::WindowDialogs(wxWindow* parent) : parent_(parent) {}

WindowDialogs::~WindowDialogs() = default;

// Boxes given by setMessages() win, even once own ones exist; they are not owned and must outlive
// the dialogs that use them. The own boxes are made at first need and kept, so the reference stays
// valid as long as this object.
MessageBoxes& WindowDialogs::messages() {
    if (messages_) return *messages_;
    if (!ownMessages_) ownMessages_ = std::make_unique<SystemMessageBoxes>();
    return *ownMessages_;
}

int WindowDialogs::runModal(wxDialog& dialog) {
    if (script_) {
        std::function<void(wxDialog&)> script = script_;
        // The call is queued before ShowModal(), which blocks, and is delivered by the modal loop.
        // The lambda holds its own copy of the script, so a setScript() during the dialog does not
        // replace the function being run. The dialog is captured by reference and has to outlive
        // the loop, as the callers' local dialogs do.
        dialog.CallAfter([&dialog, script] { script(dialog); });
    }
    return dialog.ShowModal();
}

// Cancel gives no value, which keeps it distinct from a password that is empty.
std::optional<std::string> WindowDialogs::askPassword(const std::string& fileText,
                                                      const std::string& currentPassword) {
    PasswordDialog dialog(parent_, fileText, currentPassword);
    if (runModal(dialog) != wxID_OK) return std::nullopt;
    return dialog.password();
}

// The settings come in as a const reference and only the answer goes back, so a caller that gets
// true must not expect its own object to hold the new values. The other edit methods work the same
// way.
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
    // Any ending other than OK, closing the window included, counts as not accepted.
    return runModal(dialog) == wxID_OK;
}
