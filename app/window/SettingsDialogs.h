// The settings dialogs on the desktop: thin wxWidgets views over the
// window-free rules (ImageSettingsRules, PostScriptSettingsRules and the
// small dialogs' rules). Each control has the design's id; every change the
// user makes goes to the rules, and the controls then show the rules' state
// again. OK asks the rules, shows a refusal in a "Quorivex" message box and
// keeps the dialog open, or writes the section and ends with wxID_OK.
#pragma once

#include "ImageSettingsRules.h"
#include "PostScriptSettingsRules.h"
#include "SmallDialogRules.h"

#include <wx/dialog.h>

#include <string>

class MessageBoxes;
class wxChoice;
class wxSizer;
class wxTextCtrl;

// The parts of OK the dialogs share.
class SettingsDialogBase : public wxDialog {
public:
    SettingsDialogBase(wxWindow* parent, const wxString& title, const wxSize& size,
                       MessageBoxes& messages, std::string settingsPath);

protected:
    // Shows the refusal, or writes the outcome and ends with OK.
    void finish(const DialogOutcome& outcome);
    // Shows and enables the controls by the rules' state.
    void applyStates(const DialogControls& controls);
    // OK and Cancel at the right of a row, for a dialog laid out by sizers.
    wxSizer* okCancelSizer();
    std::string text(int id) const;
    void setText(int id, const std::string& value);
    void setChoice(int id, int index);
    int choice(int id) const;
    bool checked(int id) const;
    void setChecked(int id, bool value);

    MessageBoxes& messages_;
    std::string settingsPath_;
};

class ImageSettingsDialog : public SettingsDialogBase {
public:
    ImageSettingsDialog(wxWindow* parent, const ImageSettings& settings, const std::string& caption,
                        MessageBoxes& messages, const std::string& settingsPath);
    const ImageSettingsRules& rules() const { return rules_; }

private:
    void createControls();
    void pull();  // texts and sliders into the rules
    void push();  // the rules' state into the controls
    void onOk();
    ImageSettingsRules rules_;
};

class PostScriptSettingsDialog : public SettingsDialogBase {
public:
    PostScriptSettingsDialog(wxWindow* parent, const PostScriptSettings& settings,
                             const std::string& caption, bool eps, MessageBoxes& messages,
                             const std::string& settingsPath);
    const PostScriptSettingsRules& rules() const { return rules_; }

private:
    void createControls();
    void pull();
    void push();
    void onOk();
    PostScriptSettingsRules rules_;
};

class HtmlSettingsDialog : public SettingsDialogBase {
public:
    HtmlSettingsDialog(wxWindow* parent, const HtmlSettings& settings, MessageBoxes& messages,
                       const std::string& settingsPath);

private:
    void pull();
    void push();
    HtmlSettingsRules rules_;
};

class TextSettingsDialog : public SettingsDialogBase {
public:
    TextSettingsDialog(wxWindow* parent, const TextSettings& settings, MessageBoxes& messages,
                       const std::string& settingsPath);

private:
    void pull();
    void push();
    TextSettingsRules rules_;
};

// The password of the file list, in a masked field; an empty entry clears
// it. Nothing is written to the settings file.
class PasswordDialog : public wxDialog {
public:
    enum Id : int { FileText = 1130, Password = 1129 };
    PasswordDialog(wxWindow* parent, const std::string& fileText, const std::string& current);
    std::string password() const;

private:
    PasswordRules rules_;
    wxTextCtrl* edit_ = nullptr;
};
