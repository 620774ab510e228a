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

#include <functional>
#include <string>

class MessageBoxes;
class wxChoice;
class wxSizer;
class wxTextCtrl;

// What the settings dialogs share: every change of a control goes through
// the rules (onChange), the page-range group, OK and Cancel with the rules'
// answer to OK, and the opening steps.
class SettingsDialogBase : public wxDialog {
public:
    SettingsDialogBase(wxWindow* parent, const wxString& title, const wxSize& size,
                       MessageBoxes& messages, std::string settingsPath);

protected:
    // A dialog's own transfer: its controls into its rules, the rules'
    // state into the controls, and the rules' answer to OK.
    virtual void pull() = 0;
    virtual void push() = 0;
    virtual DialogOutcome outcome() const = 0;

    // Binds an event of a control: the controls go into the rules, change
    // (if any) acts on them, and the controls show the rules' state again.
    void onChange(wxWindow* control, const wxEventTypeTag<wxCommandEvent>& type,
                  std::function<void(wxCommandEvent&)> change);
    // The "Page Range" group: All Pages and Custom, whose clicks choose
    // range SwitchOff or SwitchOn, and the From and To edits of four
    // characters, digits only where digitsOnly.
    wxSizer* pageRangeGroup(int allId, int customId, int fromId, int toId, bool digitsOnly,
                            std::function<void(int range)> choose);
    // Shows the range (SwitchOff all pages, SwitchOn custom) on the group.
    void showPageRange(int range, int allId, int customId);
    // Ends the layout of a dialog laid out by sizers: OK and Cancel at the
    // right of a row under the rest, the dialog fitted, and OK bound to the
    // rules' answer (finish).
    void finishLayout(wxSizer* top);
    // Once the rules are open: the controls show them, and the dialog is
    // centred over its parent.
    void opened();
    // Shows the refusal, or writes the outcome and ends with OK.
    void finish(const DialogOutcome& outcome);
    // Shows and enables the controls by the rules' state.
    void applyStates(const DialogControls& controls);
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
    void pull() override;  // texts and sliders into the rules
    void push() override;  // the rules' state into the controls
    DialogOutcome outcome() const override { return rules_.ok(); }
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
    void pull() override;
    void push() override;
    DialogOutcome outcome() const override { return rules_.ok(); }
    PostScriptSettingsRules rules_;
};

class HtmlSettingsDialog : public SettingsDialogBase {
public:
    HtmlSettingsDialog(wxWindow* parent, const HtmlSettings& settings, MessageBoxes& messages,
                       const std::string& settingsPath);

private:
    void pull() override;
    void push() override;
    DialogOutcome outcome() const override { return rules_.ok(); }
    HtmlSettingsRules rules_;
};

class TextSettingsDialog : public SettingsDialogBase {
public:
    TextSettingsDialog(wxWindow* parent, const TextSettings& settings, MessageBoxes& messages,
                       const std::string& settingsPath);

private:
    void pull() override;
    void push() override;
    DialogOutcome outcome() const override { return rules_.ok(); }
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
