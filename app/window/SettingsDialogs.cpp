/*
 * Runs the settings dialogs and the password dialog, with the decisions kept in a rules object
 * apart from the controls. A settings dialog creates its controls, opens rules_ with the given
 * settings and calls opened, which shows them through push. A change then usually runs as pull,
 * one rules call and push, so the rules decide what is shown and enabled. OK pulls once more and
 * passes the outcome to finish, which either reports a refusal and stays open or writes the
 * settings file and closes. The password dialog stands apart: it writes no file and hands its
 * value out through password().
 */
#include "SettingsDialogs.h"

#include "IniFile.h"
#include "WindowServices.h"

#include <functional>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>
#include <wx/wrapsizer.h>
#include <wx/sizer.h>

#include <utility>

namespace {

// The count is not checked against the array, so a caller's number has to change together with the
// table it passes.
wxArrayString entries(const char* const* names, size_t count) {
    wxArrayString list;
    for (size_t i = 0; i < count; ++i) list.Add(wxString::FromUTF8(names[i]));
    return list;
}

// A maxLength of 0 sets no limit. The validator has no variable attached and serves as a filter on
// typed characters; text set by the program, such as a word, still gets in.
wxTextCtrl* digitsEdit(wxWindow* parent, int id, const wxPoint& position, const wxSize& size,
                       unsigned long maxLength) {
    auto* edit = new wxTextCtrl(parent, id, wxEmptyString, position, size, 0,
                                wxTextValidator(wxFILTER_DIGITS));
    if (maxLength) edit->SetMaxLength(maxLength);
    return edit;
}

// Typing stops at maxLength characters (unless a selection is replaced);
// text set by the dialog may be longer.
void limitTyping(wxTextCtrl* edit, long maxLength) {
    // The handler lets a key through by calling Skip and swallows it by returning without that
    // call.
    edit->Bind(wxEVT_CHAR, [edit, maxLength](wxKeyEvent& event) {
        int code = event.GetKeyCode();
        // Backspace and the other control codes lie below 32, and arrows and function keys start
        // at WXK_START, so editing and moving still work when the text is full.
        bool printable = code >= 32 && code != WXK_DELETE && code < WXK_START;
        long from = 0, to = 0;
        edit->GetSelection(&from, &to);
        // With a limit of 6 and "Original" (8 characters) in the edit, a typed digit is swallowed
        // while nothing is selected. Once the word is selected, the digit replaces it.
        if (printable && from == to && edit->GetLastPosition() >= maxLength) return;
        event.Skip();
    });
}

// The range edit's keys, as the rules know them.
int rangeKey(const wxKeyEvent& event) {
    int code = event.GetKeyCode();
    // The number pad has key codes of its own: WXK_NUMPAD0 + 7 becomes '7', the same value as the
    // key in the main row.
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return '0' + (code - WXK_NUMPAD0);
    switch (code) {
    case WXK_NUMPAD_SUBTRACT: return '-';
    case WXK_BACK: return '\b';
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return 0x7f;
    // Codes of 128 and above, which include the arrows and function keys, all become -1, so the
    // rules see one value for them.
    default: return code < 128 ? code : -1;
    }
}

}  // namespace

// --- Shared -------------------------------------------------------------------

SettingsDialogBase::SettingsDialogBase(wxWindow* parent, const wxString& title, const wxSize& size,
                                       MessageBoxes& messages, std::string settingsPath)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, size,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      messages_(messages),
      settingsPath_(std::move(settingsPath)) {}

// Ends an OK click. A refused outcome shows its message over the dialog and returns without
// EndModal, so the user can correct the input and nothing is written. An accepted one is written
// before the modal loop ends with wxID_OK.
void SettingsDialogBase::finish(const DialogOutcome& outcome) {
    if (!outcome.accepted) {
        messages_.show(this, outcome.message, "Quorivex", MessageIcon::Exclamation,
                       MessageButtons::Ok);
        return;
    }
    writeSettingsEntries(settingsPath_, outcome.section, outcome.entries);
    EndModal(wxID_OK);
}

// Makes the controls match the states the rules give for their ids. It walks the window tree
// instead of a list of controls, so a new control is covered as soon as it has an id in the range
// below and sits in the dialog or in a group box.
void SettingsDialogBase::applyStates(const DialogControls& controls) {
    bool shownChanged = false;
    // The lambda calls itself for group boxes, so it needs a named std::function that it can
    // capture by reference.
    std::function<void(wxWindow*)> apply = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            int id = child->GetId();
            // This range leaves out what the rules do not manage: wxID_ANY controls get negative
            // ids from wxWidgets, and the OK and Cancel ids lie above 1999.
            if (id >= 1000 && id <= 1999) {
                ControlState state = controls.state(id);
                // Comparing first means that a change which hides or shows nothing causes no new
                // layout at the end.
                if (child->IsShown() != state.shown) {
                    child->Show(state.shown);
                    shownChanged = true;
                }
                if (child->IsEnabled() != state.enabled) child->Enable(state.enabled);
            }
            // The controls of a group box are its children.
            if (dynamic_cast<wxStaticBox*>(child)) apply(child);
        }
    };
    apply(this);
    // A sizer leaves out what is hidden: the shown controls take the place.
    if (shownChanged && GetSizer()) Layout();
}

// Binds a control to the cycle that the dialogs share. Pull comes first so that the rules know the
// text typed so far; otherwise push would overwrite it with older values. The change may be null,
// in which case the cycle only refreshes the display. The setters used by push send no change
// events, so push does not start the cycle again.
void SettingsDialogBase::onChange(wxWindow* control, const wxEventTypeTag<wxCommandEvent>& type,
                                  std::function<void(wxCommandEvent&)> change) {
    control->Bind(type, [this, change](wxCommandEvent& event) {
        pull();
        if (change) change(event);
        push();
    });
}

// Builds the page range box that several dialogs share: two radios, the second in a row with the
// From and To edits. The caller supplies the ids and a choose callback, which receives SwitchOff
// for all pages or SwitchOn for a custom range.
wxSizer* SettingsDialogBase::pageRangeGroup(int allId, int customId, int fromId, int toId,
                                            bool digitsOnly, std::function<void(int)> choose) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Page Range");
    wxWindow* box = group->GetStaticBox();
    const int ids[2] = {allId, customId};
    wxRadioButton* radios[2];
    // The two constants also serve as indexes into ids and radios. The All Pages radio is created
    // first with wxRB_GROUP, and the Custom radio joins the group that it starts.
    for (int range : {SwitchOff, SwitchOn}) {
        radios[range] = new wxRadioButton(box, ids[range], range == SwitchOff ? "All Pages" : "Custom",
                                          wxDefaultPosition, wxDefaultSize,
                                          range == SwitchOff ? wxRB_GROUP : 0);
        onChange(radios[range], wxEVT_RADIOBUTTON, [choose, range](wxCommandEvent&) { choose(range); });
    }
    group->Add(radios[SwitchOff], 0, wxALL, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(radios[SwitchOn], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    const int edits[2] = {fromId, toId};
    for (int i = 0; i < 2; ++i) {
        row->Add(new wxStaticText(box, wxID_ANY, i == 0 ? "From" : "To"), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        wxTextCtrl* edit;
        // Both kinds of edit stop at 4 characters; they differ in whether characters other than
        // digits can be typed.
        if (digitsOnly) {
            edit = digitsEdit(box, edits[i], wxDefaultPosition, wxSize(60, -1), 4);
        } else {
            edit = new wxTextCtrl(box, edits[i], wxEmptyString, wxDefaultPosition, wxSize(60, -1));
            edit->SetMaxLength(4);
        }
        row->Add(edit, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, i == 0 ? 12 : 0);
    }
    group->Add(row, 0, wxALL, 4);
    return group;
}

// Any other value of range leaves the radios as they are. The result of FindWindow is used
// unchecked, so both ids must belong to radios that were already created by pageRangeGroup.
void SettingsDialogBase::showPageRange(int range, int allId, int customId) {
    if (range == SwitchOff || range == SwitchOn) {
        static_cast<wxRadioButton*>(FindWindow(range == SwitchOn ? customId : allId))->SetValue(true);
    }
}

// Adds the button row and sizes the dialog, so it has to come after the other controls have been
// added to top. The fit replaces the size given to the constructor.
void SettingsDialogBase::finishLayout(wxSizer* top) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK, "OK");
    row->Add(ok, 0, wxRIGHT, 10);
    row->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
    ok->SetDefault();
    top->Add(row, 0, wxEXPAND | wxALL, 10);
    // All controls are still visible at this point, so the fitted size has room for the
    // alternatives that share a place. Later changes in applyStates call Layout without a new fit,
    // and the window keeps its size.
    SetSizerAndFit(top);
    // This handler does not skip the event, so the default OK handling of wxDialog, which would
    // run the validators and close the dialog, does not follow. Closing is left to finish. Cancel
    // has no handler here and keeps the default, which closes without writing.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        pull();
        finish(outcome());
    }, wxID_OK);
}

// Called last by the constructors of the derived dialogs, not by the base constructor: push works
// on their rules_ and controls, which do not exist while the base is being built.
void SettingsDialogBase::opened() {
    push();
    CentreOnParent();
}

// Returns the edit's content as UTF-8. An id that is missing or belongs to another kind of control
// gives an empty string, the same as an empty edit.
std::string SettingsDialogBase::text(int id) const {
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id));
    return edit ? std::string(edit->GetValue().utf8_str()) : std::string();
}

// Serves edits and static labels alike; an id that fits neither is ignored.
void SettingsDialogBase::setText(int id, const std::string& value) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id))) {
        wxString shown = wxString::FromUTF8(value);
        // Push runs after each handled change, so equal text is left alone to keep the caret and
        // selection where the user has them. ChangeValue sends no text event.
        if (edit->GetValue() != shown) edit->ChangeValue(shown);
    } else if (auto* label = dynamic_cast<wxStaticText*>(FindWindow(id))) {
        label->SetLabel(wxString::FromUTF8(value));
    }
}

// An index outside the list clears the selection. The check uses the current count, so a list
// whose entries change must be refilled before this call.
void SettingsDialogBase::setChoice(int id, int index) {
    if (auto* list = dynamic_cast<wxChoice*>(FindWindow(id))) {
        list->SetSelection(index >= 0 && index < static_cast<int>(list->GetCount()) ? index
                                                                                   : wxNOT_FOUND);
    }
}

// The result -1 stands both for a missing list and for a list with nothing selected, as
// wxNOT_FOUND has the same value.
int SettingsDialogBase::choice(int id) const {
    auto* list = dynamic_cast<wxChoice*>(FindWindow(id));
    return list ? list->GetSelection() : -1;
}

// A missing check box counts as unchecked.
bool SettingsDialogBase::checked(int id) const {
    auto* check = dynamic_cast<wxCheckBox*>(FindWindow(id));
    return check && check->GetValue();
}

void SettingsDialogBase::setChecked(int id, bool value) {
    if (auto* check = dynamic_cast<wxCheckBox*>(FindWindow(id))) check->SetValue(value);
}

// --- Image settings ---------------------------------------------------------

ImageSettingsDialog::ImageSettingsDialog(wxWindow* parent, const ImageSettings& settings,
                                         const std::string& caption, MessageBoxes& messages,
                                         const std::string& settingsPath)
    : SettingsDialogBase(parent, wxString::FromUTF8(caption), wxSize(650, 600), messages,
                         settingsPath) {
    // The order is fixed: opened pushes rules_ into the controls, so the controls must exist and
    // the rules must hold the settings by then.
    createControls();
    rules_.open(settings);
    opened();
}

// Creates the controls once, with fixed ids by which pull and push find them again. Controls on
// which others depend are bound through onChange; the plain edits and the rotation and DPI lists
// have no handler and are read by the next pull.
void ImageSettingsDialog::createControls() {
    using R = ImageSettingsRules;
    // Laid out by sizers: every label takes its best size at the desktop's
    // font. The controls that share a place (the Compression and Quality
    // labels, the quality slider and the radios, Packbits and Zip) sit in
    // the same box sizer, which leaves out whichever is hidden.
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);

    auto* pageBox = new wxStaticBoxSizer(wxVERTICAL, this, "Page Range");
    wxWindow* pages = pageBox->GetStaticBox();
    auto* pageGrid = new wxFlexGridSizer(2, wxSize(16, 6));
    wxRadioButton* pageRadios[6];
    // The index i is both the position in the id and caption tables and the value given to the
    // rules. The first radio opens the group and the other five join it by being created after it.
    for (int i = 0; i < 6; ++i) {
        pageRadios[i] = new wxRadioButton(pages, R::kPageSelectionIds[i], R::kPageSelections[i],
                                          wxDefaultPosition, wxDefaultSize,
                                          i == 0 ? wxRB_GROUP : 0);
        onChange(pageRadios[i], wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { rules_.choosePageSelection(i); });
    }
    // The grid fills row by row, so this order reads downwards on screen: 0, 1, 2 in the first
    // column and 3, 4 in the second. The spacer takes the sixth cell, and radio 5 goes into the
    // row with the range edit.
    for (int i : {0, 3, 1, 4, 2}) pageGrid->Add(pageRadios[i]);
    pageGrid->AddSpacer(0);
    pageBox->Add(pageGrid, 0, wxALL, 4);
    auto* rangeRow = new wxBoxSizer(wxHORIZONTAL);
    rangeRow->Add(pageRadios[5], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    auto* range = new wxTextCtrl(pages, R::RangeEdit, wxEmptyString, wxDefaultPosition,
                                 wxSize(100, -1));
    range->SetMaxLength(255);
    // A key-down event that is not skipped goes no further, so a refused key never becomes a
    // character in the edit.
    range->Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& event) {
        if (ImageSettingsRules::rangeKeyAllowed(rangeKey(event), event.ShiftDown())) event.Skip();
    });
    rangeRow->Add(range, 1, wxALIGN_CENTER_VERTICAL);
    pageBox->Add(rangeRow, 0, wxEXPAND | wxALL, 4);
    left->Add(pageBox, 0, wxEXPAND | wxBOTTOM, 6);

    auto* sizeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Image Size");
    wxWindow* sizes = sizeBox->GetStaticBox();
    auto* custom = new wxCheckBox(sizes, R::CustomSize, "Custom Image Size (10-5000pixel)");
    onChange(custom, wxEVT_CHECKBOX, [this](wxCommandEvent& event) { rules_.setCustomSize(event.IsChecked()); });
    sizeBox->Add(custom, 0, wxALL, 4);
    auto* sizeGrid = new wxFlexGridSizer(4, wxSize(8, 6));
    sizeGrid->Add(new wxStaticText(sizes, wxID_ANY, "Size"), 0, wxALIGN_CENTER_VERTICAL);
    // The 13 is the number of names in the table, as are the 4 for the rotations and the 9 for the
    // resolutions below.
    auto* size = new wxChoice(sizes, R::SizeList, wxDefaultPosition, wxDefaultSize,
                              entries(R::kSizeNames, 13));
    onChange(size, wxEVT_CHOICE, [this](wxCommandEvent& event) { rules_.chooseSize(event.GetSelection()); });
    sizeGrid->Add(size);
    // The label and the list take two of the four columns. The two spacers use up the rest of the
    // row so that Width starts a new one.
    sizeGrid->AddSpacer(0);
    sizeGrid->AddSpacer(0);
    sizeGrid->Add(new wxStaticText(sizes, wxID_ANY, "Width"), 0, wxALIGN_CENTER_VERTICAL);
    sizeGrid->Add(digitsEdit(sizes, R::Width, wxDefaultPosition, wxSize(70, -1), 4));
    sizeGrid->Add(new wxStaticText(sizes, wxID_ANY, "Height"), 0, wxALIGN_CENTER_VERTICAL);
    sizeGrid->Add(digitsEdit(sizes, R::Height, wxDefaultPosition, wxSize(70, -1), 4));
    sizeGrid->Add(new wxStaticText(sizes, wxID_ANY, "Rotate"), 0, wxALIGN_CENTER_VERTICAL);
    sizeGrid->Add(new wxChoice(sizes, R::Rotate, wxDefaultPosition, wxDefaultSize,
                               entries(R::kRotations, 4)));
    sizeBox->Add(sizeGrid, 0, wxALL, 4);
    left->Add(sizeBox, 0, wxEXPAND | wxBOTTOM, 6);

    auto* dpiBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "DPI");
    wxWindow* dpi = dpiBox->GetStaticBox();
    dpiBox->Add(new wxStaticText(dpi, wxID_ANY, "X-DPI"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    dpiBox->Add(new wxChoice(dpi, R::XDpi, wxDefaultPosition, wxDefaultSize,
                             entries(DialogLists::kResolutions, 9)), 0, wxALL, 4);
    dpiBox->Add(new wxStaticText(dpi, wxID_ANY, "Y-DPI"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    dpiBox->Add(new wxChoice(dpi, R::YDpi, wxDefaultPosition, wxDefaultSize,
                             entries(DialogLists::kResolutions, 9)), 0, wxALL, 4);
    left->Add(dpiBox, 0, wxEXPAND);
    columns->Add(left, 0, wxEXPAND | wxRIGHT, 8);

    auto* typeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Image Type");
    wxWindow* types = typeBox->GetStaticBox();
    auto* typeGrid = new wxFlexGridSizer(2, wxSize(12, 6));
    // The second column takes the spare width, so the colour list, added with wxEXPAND, fills it.
    typeGrid->AddGrowableCol(1);
    typeGrid->Add(new wxStaticText(types, wxID_ANY, "Type"), 0, wxALIGN_CENTER_VERTICAL);
    auto* type = new wxChoice(types, R::TypeList, wxDefaultPosition, wxDefaultSize,
                              entries(R::kTypeNames, 52));
    onChange(type, wxEVT_CHOICE, [this](wxCommandEvent& event) { rules_.chooseType(event.GetSelection()); });
    typeGrid->Add(type);
    typeGrid->Add(new wxStaticText(types, R::ColorsLabel, "Colors"), 0, wxALIGN_CENTER_VERTICAL);
    // The list starts with all six names, which count when the dialog is fitted. Push later
    // replaces them with the entries the rules allow.
    auto* colours = new wxChoice(types, R::ColorsList, wxDefaultPosition, wxDefaultSize,
                                 entries(DialogLists::kColours, 6));
    onChange(colours, wxEVT_CHOICE, [this](wxCommandEvent& event) { rules_.chooseColour(event.GetSelection()); });
    typeGrid->Add(colours, 1, wxEXPAND);
    typeBox->Add(typeGrid, 0, wxEXPAND | wxALL, 4);
    typeBox->Add(new wxStaticText(types, R::CompressionLabel, "Compression"), 0, wxLEFT | wxTOP, 4);
    typeBox->Add(new wxStaticText(types, R::QualityLabel, "Quality"), 0, wxLEFT | wxTOP, 4);
    auto* qualityRow = new wxBoxSizer(wxHORIZONTAL);
    qualityRow->Add(new wxSlider(types, R::QualitySlider, 0, 0, 100, wxDefaultPosition,
                                 wxSize(200, -1)), 1, wxALIGN_CENTER_VERTICAL);
    // The label is created with "100%", so that width is included in the fit; push then sets the
    // text from the slider's position.
    qualityRow->Add(new wxStaticText(types, R::QualityPercent, "100%"), 0,
                    wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    typeBox->Add(qualityRow, 0, wxEXPAND | wxALL, 4);
    // The radios in two columns; Packbits and Zip share the fourth place
    // of the first.
    auto* radioColumns = new wxBoxSizer(wxHORIZONTAL);
    auto* radioLeft = new wxBoxSizer(wxVERTICAL);
    auto* radioRight = new wxBoxSizer(wxVERTICAL);
    // The index i selects the id, the caption and the value passed to chooseCompression, so the
    // tables and the rules have to keep the same order.
    for (int i = 0; i < 8; ++i) {
        auto* radio = new wxRadioButton(types, R::kCompressionIds[i], R::kCompressionNames[i],
                                        wxDefaultPosition, wxDefaultSize,
                                        i == 0 ? wxRB_GROUP : 0);
        onChange(radio, wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { rules_.chooseCompression(i); });
        // Radios 0 to 3 and 7 go left, 4 to 6 go right. Radio 7 is added directly after 3, so when
        // one of the two is hidden the other stands in fourth place.
        bool leftColumn = i <= 3 || i == 7;
        (leftColumn ? radioLeft : radioRight)->Add(radio, 0, wxBOTTOM, 4);
    }
    radioColumns->Add(radioLeft, 0, wxRIGHT, 24);
    radioColumns->Add(radioRight, 0);
    typeBox->Add(radioColumns, 0, wxALL, 4);
    auto* tifRow = new wxBoxSizer(wxHORIZONTAL);
    // Neither slider has a handler of its own. Their events are command events and travel up to
    // the dialog, where one binding serves both: pull reads the two positions and push updates the
    // two percent labels.
    tifRow->Add(new wxSlider(types, R::TifSlider, 0, 0, 100, wxDefaultPosition, wxSize(200, -1)),
                1, wxALIGN_CENTER_VERTICAL);
    tifRow->Add(new wxStaticText(types, R::TifPercent, "100%"), 0,
                wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    typeBox->Add(tifRow, 0, wxEXPAND | wxALL, 4);
    // A slider shows its position at once.
    onChange(this, wxEVT_SLIDER, nullptr);
    auto* checks = new wxBoxSizer(wxHORIZONTAL);
    auto* multi = new wxCheckBox(types, R::MultiPage, "Multiple page");
    onChange(multi, wxEVT_CHECKBOX, [this](wxCommandEvent& event) { rules_.setMultiPage(event.IsChecked()); });
    auto* cmyk = new wxCheckBox(types, R::Cmyk, "CMYK come out");
    onChange(cmyk, wxEVT_CHECKBOX, [this](wxCommandEvent& event) { rules_.setCmyk(event.IsChecked()); });
    checks->Add(multi, 0, wxRIGHT, 16);
    checks->Add(cmyk, 0);
    typeBox->Add(checks, 0, wxALL, 4);
    columns->Add(typeBox, 1, wxEXPAND);
    top->Add(columns, 0, wxEXPAND | wxALL, 10);

    auto* patternBox = new wxStaticBoxSizer(wxVERTICAL, this, "Pattern");
    wxWindow* patterns = patternBox->GetStaticBox();
    auto* patternRow = new wxBoxSizer(wxHORIZONTAL);
    auto* rename = new wxCheckBox(patterns, R::Rename, "Rename");
    onChange(rename, wxEVT_CHECKBOX, [this](wxCommandEvent& event) { rules_.setRename(event.IsChecked()); });
    patternRow->Add(rename, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    auto* pattern = new wxTextCtrl(patterns, R::Pattern, wxEmptyString, wxDefaultPosition,
                                   wxSize(200, -1));
    pattern->SetMaxLength(256);
    patternRow->Add(pattern, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
    patternRow->Add(new wxStaticText(patterns, wxID_ANY, "Starting counter"), 0,
                    wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    // Four digits match the spin button's range, whose upper end is 9999.
    patternRow->Add(digitsEdit(patterns, R::Counter, wxDefaultPosition, wxSize(70, -1), 4), 0,
                    wxALIGN_CENTER_VERTICAL);
    auto* spin = new wxSpinButton(patterns, R::CounterSpin, wxDefaultPosition, wxDefaultSize,
                                  wxSP_VERTICAL);
    spin->SetRange(0, 9999);
    // A click on the spin button writes its position into the edit, for example 12 as "12" without
    // leading zeros. It bypasses the rules; counterText takes the new text at the next pull.
    spin->Bind(wxEVT_SPIN, [this](wxSpinEvent& event) {
        setText(ImageSettingsRules::Counter, std::to_string(event.GetPosition()));
    });
    patternRow->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2);
    patternBox->Add(patternRow, 0, wxEXPAND | wxALL, 4);
    const char* help[] = {"# = one digit, number", "$F = File name (without extension)",
                          "$N = File name (with extension)", "$O = File extension",
                          "$T = File Type", "$S = File Size", "$K = File Size (KB)",
                          "$C = Created Date", "$A = Accessed Date", "$I = Modified Date",
                          "$U = Current system date", "$Y = Year", "$M = Month", "$D = Day"};
    auto* legend = new wxBoxSizer(wxHORIZONTAL);
    // Splits the 14 help lines into columns of five: 0 to 4, 5 to 9 and 10 to 13. The test against
    // 14 ends the last column one line early, so a changed table needs a changed number here.
    for (int column = 0; column < 3; ++column) {
        auto* lines = new wxBoxSizer(wxVERTICAL);
        for (int i = column * 5; i < 14 && i < column * 5 + 5; ++i) {
            lines->Add(new wxStaticText(patterns, wxID_ANY, help[i]), 0, wxBOTTOM, 2);
        }
        legend->Add(lines, 0, wxRIGHT, 20);
    }
    auto* examples = new wxBoxSizer(wxVERTICAL);
    // In the example $F gives the file name without its extension and each # one digit of the
    // counter, so a counter of 0 fills ### as 000.
    for (const char* line : {"Examples:", "Placeholder  $F###", "Result  example000"}) {
        examples->Add(new wxStaticText(patterns, wxID_ANY, line), 0, wxBOTTOM, 2);
    }
    legend->Add(examples, 0);
    patternBox->Add(legend, 0, wxALL, 4);
    top->Add(patternBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    finishLayout(top);
}

// Copies into the rules what has no handler of its own, whether the control is visible or not. The
// page selection, size, type, colour, compression and check boxes are absent because their
// handlers pass them to the rules directly.
void ImageSettingsDialog::pull() {
    using R = ImageSettingsRules;
    rules_.rangeText = text(R::RangeEdit);
    rules_.widthText = text(R::Width);
    rules_.heightText = text(R::Height);
    rules_.pattern = text(R::Pattern);
    rules_.counterText = text(R::Counter);
    rules_.rotateIndex = choice(R::Rotate);
    rules_.xdpiIndex = choice(R::XDpi);
    rules_.ydpiIndex = choice(R::YDpi);
    // The cast is unchecked, so both sliders must have been created before the first pull.
    rules_.jpgPos = static_cast<wxSlider*>(FindWindow(R::QualitySlider))->GetValue();
    rules_.tifPos = static_cast<wxSlider*>(FindWindow(R::TifSlider))->GetValue();
}

// Shows the whole state of the rules, since one choice may change several other values. Control
// states are applied at the end, after the texts and lists have their new content, so that a new
// layout measures what is really shown.
void ImageSettingsDialog::push() {
    using R = ImageSettingsRules;
    // An index outside the table leaves the radios unchanged and keeps the id lookup within
    // bounds.
    if (rules_.pageSelection >= 0 && rules_.pageSelection < 6) {
        static_cast<wxRadioButton*>(FindWindow(R::kPageSelectionIds[rules_.pageSelection]))
            ->SetValue(true);
    }
    setText(R::RangeEdit, rules_.rangeText);
    setChecked(R::CustomSize, rules_.customSize);
    setChoice(R::SizeList, rules_.sizeIndex);
    setText(R::Width, rules_.widthText);
    setText(R::Height, rules_.heightText);
    setChoice(R::Rotate, rules_.rotateIndex);
    setChoice(R::XDpi, rules_.xdpiIndex);
    setChoice(R::YDpi, rules_.ydpiIndex);
    setChoice(R::TypeList, rules_.type);
    auto* colours = static_cast<wxChoice*>(FindWindow(R::ColorsList));
    wxArrayString names;
    // The colourEntries values index the full table, while rules_.colour is a position in the
    // shortened list. With entries 0 and 2 the list holds two names, and a colour of 1 selects the
    // name at table index 2.
    for (int index : rules_.colourEntries) names.Add(DialogLists::kColours[index]);
    // Set drops the selection, so it runs only when the names differ, and setChoice has to come
    // after it.
    if (colours->GetStrings() != names) colours->Set(names);
    setChoice(R::ColorsList, rules_.colour);
    if (rules_.compression >= 0 && rules_.compression < 8) {
        static_cast<wxRadioButton*>(FindWindow(R::kCompressionIds[rules_.compression]))->SetValue(true);
    }
    setChecked(R::MultiPage, rules_.multiPage);
    setChecked(R::Cmyk, rules_.cmyk);
    // The check box shows what renameShown returns instead of a stored field, so the rules can let
    // the display depend on other choices.
    setChecked(R::Rename, rules_.renameShown());
    setText(R::Pattern, rules_.pattern);
    setText(R::Counter, rules_.counterText);
    // The button takes the number from the text so that the next click continues from what was
    // typed.
    static_cast<wxSpinButton*>(FindWindow(R::CounterSpin))
        ->SetValue(leadingDecimal(rules_.counterText));
    static_cast<wxSlider*>(FindWindow(R::QualitySlider))->SetValue(rules_.jpgPos);
    static_cast<wxSlider*>(FindWindow(R::TifSlider))->SetValue(rules_.tifPos);
    setText(R::QualityPercent, ImageSettingsRules::percentText(rules_.jpgPos));
    setText(R::TifPercent, ImageSettingsRules::percentText(rules_.tifPos));
    applyStates(rules_.controls());
    // The spin button goes with its edit.
    FindWindow(R::CounterSpin)->Enable(rules_.controls().enabled(R::Counter));
}

// --- PostScript and EPS settings --------------------------------------------

PostScriptSettingsDialog::PostScriptSettingsDialog(wxWindow* parent,
                                                   const PostScriptSettings& settings,
                                                   const std::string& caption, bool eps,
                                                   MessageBoxes& messages,
                                                   const std::string& settingsPath)
    : SettingsDialogBase(parent, wxString::FromUTF8(caption), wxSize(780, 470), messages,
                         settingsPath) {
    // The same dialog serves PostScript and EPS; the eps flag goes to the rules alone, and the
    // controls for both are created either way. The rules must be opened before opened shows them.
    createControls();
    rules_.open(settings, eps);
    opened();
}

// Builds the controls for both PostScript and EPS, after which applyStates hides what does not
// apply. The four check boxes, the edits and the DPI lists are plain inputs without handlers, read
// by pull.
void PostScriptSettingsDialog::createControls() {
    using P = PostScriptSettingsRules;
    // Laid out by sizers, as the image dialog; the kind lists share a
    // place, and so do the radios that are never shown together.
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);

    auto* kindBox = new wxStaticBoxSizer(wxVERTICAL, this, "PostScript Type");
    wxWindow* kinds = kindBox->GetStaticBox();
    auto* psKinds = new wxChoice(kinds, P::PsKindList, wxDefaultPosition, wxDefaultSize,
                                 entries(P::kPsKinds, 10));
    onChange(psKinds, wxEVT_CHOICE, [this](wxCommandEvent& event) { rules_.choosePsKind(event.GetSelection()); });
    auto* epsKinds = new wxChoice(kinds, P::EpsKindList, wxDefaultPosition, wxDefaultSize,
                                  entries(P::kEpsKinds, 2));
    onChange(epsKinds, wxEVT_CHOICE, [this](wxCommandEvent& event) { rules_.chooseEpsKind(event.GetSelection()); });
    kindBox->Add(psKinds, 0, wxEXPAND | wxALL, 4);
    // Both kind lists are added one below the other. A hidden one takes no space in the sizer, so
    // the visible one moves into its place.
    kindBox->Add(epsKinds, 0, wxEXPAND | wxALL, 4);
    auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
    colourRow->Add(new wxStaticText(kinds, P::ColorsLabel, "Colors"), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    auto* colours = new wxChoice(kinds, P::ColorsList, wxDefaultPosition, wxDefaultSize,
                                 entries(DialogLists::kColours, 6));
    onChange(colours, wxEVT_CHOICE, [this](wxCommandEvent& event) { rules_.chooseColour(event.GetSelection()); });
    colourRow->Add(colours, 1);
    kindBox->Add(colourRow, 0, wxEXPAND | wxALL, 4);
    kindBox->Add(new wxStaticText(kinds, P::CompressionLabel, "Compression"), 0,
                 wxLEFT | wxTOP, 4);
    // A wrap sizer breaks the row where the width ends, and hidden radios leave no gaps between
    // the visible ones.
    auto* radios = new wxWrapSizer(wxHORIZONTAL);
    for (int i = 0; i < 8; ++i) {
        auto* radio = new wxRadioButton(kinds, P::kCompressionIds[i], P::kCompressionNames[i],
                                        wxDefaultPosition, wxDefaultSize,
                                        i == 0 ? wxRB_GROUP : 0);
        onChange(radio, wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { rules_.chooseCompression(i); });
        radios->Add(radio, 0, wxRIGHT | wxBOTTOM, 8);
    }
    kindBox->Add(radios, 0, wxEXPAND | wxALL, 4);
    // The slider has no percent label beside it; its value appears in the caption of a compression
    // radio, which push rewrites.
    kindBox->Add(new wxSlider(kinds, P::Slider, 0, 0, 100), 0, wxEXPAND | wxALL, 4);
    // A slider shows its position at once.
    onChange(this, wxEVT_SLIDER, nullptr);
    left->Add(kindBox, 1, wxEXPAND | wxBOTTOM, 6);

    // The callback receives the range chosen, and the digits-only edits of the group are read by
    // pull.
    wxSizer* rangeBox = pageRangeGroup(P::AllPages, P::Custom, P::From, P::To, true,
                                       [this](int range) { rules_.chooseRange(range); });
    left->Add(rangeBox, 0, wxEXPAND);
    columns->Add(left, 0, wxEXPAND | wxRIGHT, 8);

    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* paperBox = new wxStaticBoxSizer(wxVERTICAL, this, "Page Size");
    wxWindow* papers = paperBox->GetStaticBox();
    auto* paperGrid = new wxFlexGridSizer(4, wxSize(8, 6));
    paperGrid->Add(new wxStaticText(papers, wxID_ANY, "Paper size"), 0, wxALIGN_CENTER_VERTICAL);
    auto* paper = new wxChoice(papers, P::PaperList, wxDefaultPosition, wxDefaultSize,
                               entries(P::kPapers, 14));
    onChange(paper, wxEVT_CHOICE, [this](wxCommandEvent& event) { rules_.choosePaper(event.GetSelection()); });
    paperGrid->Add(paper);
    paperGrid->AddSpacer(0);
    paperGrid->AddSpacer(0);
    // The size edits also show "Original", longer than what may be typed:
    // their limit holds for typing only.
    paperGrid->Add(new wxStaticText(papers, wxID_ANY, "Width"), 0, wxALIGN_CENTER_VERTICAL);
    // The 0 leaves the edit without a fixed limit; limitTyping adds the one of 6 characters for
    // typed input.
    auto* width = digitsEdit(papers, P::Width, wxDefaultPosition, wxSize(90, -1), 0);
    limitTyping(width, 6);
    paperGrid->Add(width);
    paperGrid->Add(new wxStaticText(papers, wxID_ANY, "Height"), 0, wxALIGN_CENTER_VERTICAL);
    auto* height = digitsEdit(papers, P::Height, wxDefaultPosition, wxSize(90, -1), 0);
    limitTyping(height, 6);
    paperGrid->Add(height);
    paperBox->Add(paperGrid, 0, wxALL, 4);
    right->Add(paperBox, 0, wxEXPAND | wxBOTTOM, 6);

    auto* vectorBox = new wxStaticBoxSizer(wxVERTICAL, this, "PostScript Settings (Only for Vector)");
    wxWindow* vector = vectorBox->GetStaticBox();
    const std::pair<int, const char*> checks[4] = {
        {P::Expand, "Expand PDF pages smaller than the paper to fill the  paper."},
        {P::Shrink, "Pages larger than the paper are shrunk to fit."},
        {P::Center, "PDF pages smaller than the paper are  centered  on  the  paper."},
        {P::Duplex, "Set the Duplex page device entry in the  PostScript  file."}};
    // The pairs hold the id and the caption of each check box. A further option needs a pair here
    // and matching lines in pull and push.
    for (const auto& check : checks) {
        vectorBox->Add(new wxCheckBox(vector, check.first, check.second), 0, wxALL, 6);
    }
    right->Add(vectorBox, 1, wxEXPAND);
    columns->Add(right, 1, wxEXPAND);
    top->Add(columns, 1, wxEXPAND | wxALL, 10);

    auto* dpiBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "DPI (Only for Raster)");
    wxWindow* dpi = dpiBox->GetStaticBox();
    dpiBox->Add(new wxStaticText(dpi, wxID_ANY, "X-DPI"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    dpiBox->Add(new wxChoice(dpi, P::XDpi, wxDefaultPosition, wxDefaultSize,
                             entries(DialogLists::kResolutions, 9)), 0, wxALL, 4);
    dpiBox->Add(new wxStaticText(dpi, wxID_ANY, "Y-DPI"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    dpiBox->Add(new wxChoice(dpi, P::YDpi, wxDefaultPosition, wxDefaultSize,
                             entries(DialogLists::kResolutions, 9)), 0, wxALL, 4);
    top->Add(dpiBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    finishLayout(top);
}

// Takes over the edits, check boxes, DPI lists and slider. The kinds, colour, compression, range
// and paper reach the rules through their own handlers.
void PostScriptSettingsDialog::pull() {
    using P = PostScriptSettingsRules;
    rules_.fromText = text(P::From);
    rules_.toText = text(P::To);
    rules_.widthText = text(P::Width);
    rules_.heightText = text(P::Height);
    rules_.expand = checked(P::Expand);
    rules_.shrink = checked(P::Shrink);
    rules_.center = checked(P::Center);
    rules_.duplex = checked(P::Duplex);
    rules_.xdpiIndex = choice(P::XDpi);
    rules_.ydpiIndex = choice(P::YDpi);
    // The position goes through moveSlider instead of straight into jpgPos, so the rules can act
    // on the move. As pull runs before each handled change, this call also happens when the slider
    // has not moved.
    rules_.moveSlider(static_cast<wxSlider*>(FindWindow(P::Slider))->GetValue());
}

// Sets both kind lists although one may be hidden, so each holds a current selection whenever it
// is shown.
void PostScriptSettingsDialog::push() {
    using P = PostScriptSettingsRules;
    setChoice(P::PsKindList, rules_.psKind);
    setChoice(P::EpsKindList, rules_.epsKind);
    setChoice(P::ColorsList, rules_.colour);
    // The compression value indexes the id table, so the check also keeps the lookup within its
    // eight entries.
    if (rules_.compression >= 0 && rules_.compression < 8) {
        static_cast<wxRadioButton*>(FindWindow(P::kCompressionIds[rules_.compression]))->SetValue(true);
    }
    static_cast<wxSlider*>(FindWindow(P::Slider))->SetValue(rules_.jpgPos);
    // The caption of the third radio comes from the rules and is renewed on every push. Since
    // slider events run the same cycle, it follows the slider while it moves.
    FindWindow(P::kCompressionIds[2])->SetLabel(wxString::FromUTF8(rules_.jpegCaption()));
    showPageRange(rules_.range, P::AllPages, P::Custom);
    setText(P::From, rules_.fromText);
    setText(P::To, rules_.toText);
    setChoice(P::PaperList, rules_.paper);
    setText(P::Width, rules_.widthText);
    setText(P::Height, rules_.heightText);
    setChecked(P::Expand, rules_.expand);
    setChecked(P::Shrink, rules_.shrink);
    setChecked(P::Center, rules_.center);
    setChecked(P::Duplex, rules_.duplex);
    setChoice(P::XDpi, rules_.xdpiIndex);
    setChoice(P::YDpi, rules_.ydpiIndex);
    // The states come last because the layout they may cause should use the new radio caption.
    applyStates(rules_.controls());
}

// --- HTML and text settings ---------------------------------------------------

HtmlSettingsDialog::HtmlSettingsDialog(wxWindow* parent, const HtmlSettings& settings,
                                       MessageBoxes& messages, const std::string& settingsPath)
    : SettingsDialogBase(parent, "HTML Settings", wxSize(330, 230), messages, settingsPath) {
    using H = HtmlSettingsRules;
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The lambda uses rules_ only when a radio is clicked, so the group can be built before
    // rules_.open is called.
    top->Add(pageRangeGroup(H::AllPages, H::Custom, H::From, H::To, true,
                            [this](int range) { rules_.chooseRange(range); }),
             0, wxEXPAND | wxALL, 10);
    auto* dpiRow = new wxBoxSizer(wxHORIZONTAL);
    dpiRow->Add(new wxStaticText(this, wxID_ANY, "DPI"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    // Here 0 means that the number of DPI digits is not limited; the rules judge the value when OK
    // asks for the outcome.
    dpiRow->Add(digitsEdit(this, H::Dpi, wxDefaultPosition, wxSize(80, -1), 0), 0,
                wxALIGN_CENTER_VERTICAL);
    top->Add(dpiRow, 0, wxLEFT | wxRIGHT, 14);
    finishLayout(top);
    // The rules are opened after the layout and before opened, whose push is the first use of
    // their values.
    rules_.open(settings);
    opened();
}

// The range itself is not read here, because the radios report it through chooseRange.
void HtmlSettingsDialog::pull() {
    rules_.fromText = text(HtmlSettingsRules::From);
    rules_.toText = text(HtmlSettingsRules::To);
    rules_.dpiText = text(HtmlSettingsRules::Dpi);
}

// Ends with applyStates like the other dialogs, so a switch between All Pages and Custom updates
// the states of the edits at once.
void HtmlSettingsDialog::push() {
    showPageRange(rules_.range, HtmlSettingsRules::AllPages, HtmlSettingsRules::Custom);
    setText(HtmlSettingsRules::From, rules_.fromText);
    setText(HtmlSettingsRules::To, rules_.toText);
    setText(HtmlSettingsRules::Dpi, rules_.dpiText);
    applyStates(rules_.controls());
}

TextSettingsDialog::TextSettingsDialog(wxWindow* parent, const TextSettings& settings,
                                       MessageBoxes& messages, const std::string& settingsPath)
    : SettingsDialogBase(parent, "Text Settings", wxSize(330, 300), messages, settingsPath) {
    using T = TextSettingsRules;
    auto* top = new wxBoxSizer(wxVERTICAL);
    // With digitsOnly false the From and To edits take any character, up to four, so the text
    // alone does not guarantee a number.
    top->Add(pageRangeGroup(T::AllPages, T::Custom, T::From, T::To, false,
                            [this](int range) { rules_.chooseRange(range); }),
             0, wxEXPAND | wxALL, 10);
    auto* groups = new wxBoxSizer(wxHORIZONTAL);
    auto* modeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Text Mode");
    // The position in this array is the stored mode, 0 for Layout up to 2 for Raw 2. Push uses an
    // array in the same order, and the two have to stay alike.
    const int modeIds[3] = {T::Layout, T::Raw1, T::Raw2};
    const char* modeNames[3] = {"Layout", "Raw 1", "Raw 2"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new wxRadioButton(modeBox->GetStaticBox(), modeIds[i], modeNames[i],
                                        wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        // Bound directly and not through onChange: the mode is stored without a pull or push, so
        // the other controls are not refreshed after this click.
        radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { rules_.mode = i; });
        modeBox->Add(radio, 0, wxALL, 4);
    }
    groups->Add(modeBox, 1, wxEXPAND | wxRIGHT, 10);
    auto* otherBox = new wxStaticBoxSizer(wxVERTICAL, this, "Other");
    otherBox->Add(new wxCheckBox(otherBox->GetStaticBox(), T::PageBreak, "Page Break"), 0, wxALL, 4);
    groups->Add(otherBox, 1, wxEXPAND);
    top->Add(groups, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    finishLayout(top);
    rules_.open(settings);
    opened();
}

// The mode and the range are left out, as their radios have already put them into the rules.
void TextSettingsDialog::pull() {
    rules_.fromText = text(TextSettingsRules::From);
    rules_.toText = text(TextSettingsRules::To);
    rules_.pageBreak = checked(TextSettingsRules::PageBreak);
}

void TextSettingsDialog::push() {
    using T = TextSettingsRules;
    showPageRange(rules_.range, T::AllPages, T::Custom);
    const int modeIds[3] = {T::Layout, T::Raw1, T::Raw2};
    // A mode outside 0 to 2 selects no radio and never reaches the array.
    if (rules_.mode >= 0 && rules_.mode < 3) {
        static_cast<wxRadioButton*>(FindWindow(modeIds[rules_.mode]))->SetValue(true);
    }
    setChecked(T::PageBreak, rules_.pageBreak);
    setText(T::From, rules_.fromText);
    setText(T::To, rules_.toText);
    applyStates(rules_.controls());
}

// --- Password ---------------------------------------------------------------

PasswordDialog::PasswordDialog(wxWindow* parent, const std::string& fileText,
                               const std::string& current)
    : wxDialog(parent, wxID_ANY, "PDF Password", wxDefaultPosition, wxSize(420, 170),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    // The rules are opened before any control is made, because the file label and the password
    // edit take their first contents from them.
    rules_.open(fileText, current);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, wxSize(10, 10));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "File:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* shown = new wxStaticText(this, FileText, wxString::FromUTF8(rules_.text),
                                   wxDefaultPosition, wxSize(300, -1),
                                   wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    // The label cuts a long text in the middle to keep its width, so the tooltip carries the full
    // text.
    shown->SetToolTip(wxString::FromUTF8(rules_.text));
    grid->Add(shown, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, "User or Owner Password:"), 0,
              wxALIGN_CENTER_VERTICAL);
    // The edit starts with the current password, masked, so OK without typing keeps the same text.
    edit_ = new wxTextCtrl(this, Password, wxString::FromUTF8(rules_.password), wxDefaultPosition,
                           wxSize(220, -1), wxTE_PASSWORD);
    edit_->SetMaxLength(255);
    grid->Add(edit_, 1, wxEXPAND);
    top->Add(grid, 0, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK, "OK");
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
    ok->SetDefault();
    // The previous password is selected, so that typing replaces it rather
    // than adding to a value the mask hides.
    edit_->SetFocus();
    edit_->SelectAll();
    // This event arrives when the dialog is about to be shown. Skip keeps the default handling,
    // and the focus and selection are set again so that they hold when the user starts typing.
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        event.Skip();
        edit_->SetFocus();
        edit_->SelectAll();
    });
    CentreOnParent();
}

// Reads the edit directly, so the dialog object must still exist, though it may already be closed.
// The rules are copied because the method is const: the text is put into the copy, whose ok()
// yields the result, and rules_ stays as it was opened.
std::string PasswordDialog::password() const {
    PasswordRules rules = rules_;
    rules.password = std::string(edit_->GetValue().utf8_str());
    return rules.ok();
}
