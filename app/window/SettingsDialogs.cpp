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

#include <utility>

namespace {

wxArrayString entries(const char* const* names, size_t count) {
    wxArrayString list;
    for (size_t i = 0; i < count; ++i) list.Add(wxString::FromUTF8(names[i]));
    return list;
}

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
    edit->Bind(wxEVT_CHAR, [edit, maxLength](wxKeyEvent& event) {
        int code = event.GetKeyCode();
        bool printable = code >= 32 && code != WXK_DELETE && code < WXK_START;
        long from = 0, to = 0;
        edit->GetSelection(&from, &to);
        if (printable && from == to && edit->GetLastPosition() >= maxLength) return;
        event.Skip();
    });
}

void label(wxWindow* parent, const char* text, const wxPoint& position, int id = wxID_ANY) {
    new wxStaticText(parent, id, wxString::FromUTF8(text), position);
}

// The "Page Range" group the HTML and text dialogs open with: the All Pages
// and Custom buttons (each click goes to choose with 0 or 1) and the From
// and To edits of four characters, digits only where digitsOnly.
void addPageRangeGroup(wxWindow* dialog, int allId, int customId, int fromId, int toId,
                       bool digitsOnly, const std::function<void(int)>& choose) {
    new wxStaticBox(dialog, wxID_ANY, "Page Range", wxPoint(10, 8), wxSize(305, 90));
    const int ids[2] = {allId, customId};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new wxRadioButton(dialog, ids[i], i == 0 ? "All Pages" : "Custom",
                                        wxPoint(20, 30 + i * 30), wxDefaultSize,
                                        i == 0 ? wxRB_GROUP : 0);
        radio->Bind(wxEVT_RADIOBUTTON, [choose, i](wxCommandEvent&) { choose(i); });
    }
    label(dialog, "From", wxPoint(110, 66));
    label(dialog, "To", wxPoint(220, 66));
    const int edits[2] = {fromId, toId};
    const int x[2] = {150, 245};
    for (int i = 0; i < 2; ++i) {
        if (digitsOnly) {
            digitsEdit(dialog, edits[i], wxPoint(x[i], 60), wxSize(60, 28), 4);
        } else {
            (new wxTextCtrl(dialog, edits[i], wxEmptyString, wxPoint(x[i], 60), wxSize(60, 28)))
                ->SetMaxLength(4);
        }
    }
}

// Shows range 0 (all pages) or 1 (custom) on the group's buttons.
void showPageRange(wxWindow* dialog, int range, int allId, int customId) {
    if (range == 0 || range == 1) {
        static_cast<wxRadioButton*>(dialog->FindWindow(range == 1 ? customId : allId))->SetValue(true);
    }
}

// The ids of every control whose state the rules keep.
const int kImageRuleIds[] = {1081, 1073, 1138, 1074, 1075, 1076, 1078, 1079, 1077, 1095, 1082,
                             1094, 1123, 1083, 1092, 1084, 1093, 1080, 1136, 1111, 1112, 1114,
                             1085, 1086, 1091, 1090, 1089, 1088, 1087, 1124};
const int kPostScriptRuleIds[] = {1133, 1153, 1023, 1082, 1024, 1083, 1137, 1138, 1136, 1074,
                                  1075, 1085, 1086, 1091, 1154, 1155, 1147, 1087, 1124};

// The range edit's keys, as the rules know them.
int rangeKey(const wxKeyEvent& event) {
    int code = event.GetKeyCode();
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return '0' + (code - WXK_NUMPAD0);
    switch (code) {
    case WXK_NUMPAD_SUBTRACT: return '-';
    case WXK_BACK: return '\b';
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return 0x7f;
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

void SettingsDialogBase::finish(const DialogOutcome& outcome) {
    if (!outcome.accepted) {
        messages_.show(this, outcome.message, "Quorivex", MessageIcon::Exclamation,
                       MessageButtons::Ok);
        return;
    }
    writeSettingsEntries(settingsPath_, outcome.section, outcome.entries);
    EndModal(wxID_OK);
}

void SettingsDialogBase::applyStates(const DialogControls& controls) {
    for (wxWindow* child : GetChildren()) {
        int id = child->GetId();
        if (id < 1000 || id > 1999) continue;
        ControlState state = controls.state(id);
        if (child->IsShown() != state.shown) child->Show(state.shown);
        if (child->IsEnabled() != state.enabled) child->Enable(state.enabled);
    }
}

void SettingsDialogBase::addOkCancel(const wxPoint& okPosition) {
    auto* ok = new wxButton(this, wxID_OK, "OK", okPosition, wxSize(80, 30));
    new wxButton(this, wxID_CANCEL, "Cancel", okPosition + wxPoint(90, 0), wxSize(80, 30));
    ok->SetDefault();
}

std::string SettingsDialogBase::text(int id) const {
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id));
    return edit ? std::string(edit->GetValue().utf8_str()) : std::string();
}

void SettingsDialogBase::setText(int id, const std::string& value) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id))) {
        wxString shown = wxString::FromUTF8(value);
        if (edit->GetValue() != shown) edit->ChangeValue(shown);
    } else if (auto* label = dynamic_cast<wxStaticText*>(FindWindow(id))) {
        label->SetLabel(wxString::FromUTF8(value));
    }
}

void SettingsDialogBase::setChoice(int id, int index) {
    if (auto* list = dynamic_cast<wxChoice*>(FindWindow(id))) {
        list->SetSelection(index >= 0 && index < static_cast<int>(list->GetCount()) ? index
                                                                                   : wxNOT_FOUND);
    }
}

int SettingsDialogBase::choice(int id) const {
    auto* list = dynamic_cast<wxChoice*>(FindWindow(id));
    return list ? list->GetSelection() : -1;
}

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
    createControls();
    rules_.open(settings);
    push();
    CentreOnParent();
}

void ImageSettingsDialog::createControls() {
    using R = ImageSettingsRules;
    new wxStaticBox(this, wxID_ANY, "Page Range", wxPoint(10, 8), wxSize(305, 130));
    const int pageIds[6] = {1071, 1127, 1128, 1129, 1130, 1072};
    const wxPoint pagePlaces[6] = {{20, 30}, {20, 54}, {20, 78}, {160, 30}, {160, 54}, {20, 104}};
    for (int i = 0; i < 6; ++i) {
        auto* radio = new wxRadioButton(this, pageIds[i], R::kPageSelections[i], pagePlaces[i],
                                        wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            pull();
            rules_.choosePageSelection(i);
            push();
        });
    }
    auto* range = new wxTextCtrl(this, R::RangeEdit, wxEmptyString, wxPoint(200, 100), wxSize(105, 28));
    range->SetMaxLength(255);
    range->Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& event) {
        if (ImageSettingsRules::rangeKeyAllowed(rangeKey(event), event.ShiftDown())) event.Skip();
    });

    new wxStaticBox(this, wxID_ANY, "Image Size", wxPoint(10, 144), wxSize(305, 160));
    auto* custom = new wxCheckBox(this, R::CustomSize, "Custom Image Size (10-5000pixel)", wxPoint(20, 164));
    custom->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        pull();
        rules_.setCustomSize(event.IsChecked());
        push();
    });
    label(this, "Size", wxPoint(20, 198));
    auto* size = new wxChoice(this, R::SizeList, wxPoint(80, 192), wxSize(110, -1), entries(R::kSizeNames, 13));
    size->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        pull();
        rules_.chooseSize(event.GetSelection());
        push();
    });
    label(this, "Width", wxPoint(20, 234));
    digitsEdit(this, R::Width, wxPoint(80, 228), wxSize(70, 28), 4);
    label(this, "Height", wxPoint(160, 234));
    digitsEdit(this, R::Height, wxPoint(220, 228), wxSize(70, 28), 4);
    label(this, "Rotate", wxPoint(20, 270));
    new wxChoice(this, R::Rotate, wxPoint(80, 264), wxSize(80, -1), entries(R::kRotations, 4));

    new wxStaticBox(this, wxID_ANY, "DPI", wxPoint(10, 310), wxSize(305, 60));
    label(this, "X-DPI", wxPoint(20, 336));
    new wxChoice(this, R::XDpi, wxPoint(70, 330), wxSize(80, -1), entries(DialogLists::kResolutions, 9));
    label(this, "Y-DPI", wxPoint(165, 336));
    new wxChoice(this, R::YDpi, wxPoint(215, 330), wxSize(80, -1), entries(DialogLists::kResolutions, 9));

    new wxStaticBox(this, wxID_ANY, "Image Type", wxPoint(325, 8), wxSize(315, 362));
    label(this, "Type", wxPoint(335, 36));
    auto* type = new wxChoice(this, R::TypeList, wxPoint(410, 30), wxSize(120, -1), entries(R::kTypeNames, 52));
    type->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        pull();
        rules_.chooseType(event.GetSelection());
        push();
    });
    label(this, "Colors", wxPoint(335, 72), R::ColorsLabel);
    auto* colours = new wxChoice(this, R::ColorsList, wxPoint(410, 66), wxSize(210, -1));
    colours->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        pull();
        rules_.chooseColour(event.GetSelection());
        push();
    });
    // The Compression and Quality labels share a place, so do the quality
    // slider and the radios, and so do Packbits and Zip.
    label(this, "Compression", wxPoint(335, 106), R::CompressionLabel);
    label(this, "Quality", wxPoint(335, 106), R::QualityLabel);
    new wxSlider(this, R::QualitySlider, 0, 0, 100, wxPoint(335, 128), wxSize(220, -1));
    label(this, "", wxPoint(565, 132), R::QualityPercent);
    const wxPoint radioPlaces[8] = {{335, 128}, {335, 152}, {335, 176}, {335, 200},
                                    {475, 128}, {475, 152}, {475, 176}, {335, 200}};
    for (int i = 0; i < 8; ++i) {
        auto* radio = new wxRadioButton(this, R::kCompressionIds[i], R::kCompressionNames[i],
                                        radioPlaces[i], wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            pull();
            rules_.chooseCompression(i);
            push();
        });
    }
    new wxSlider(this, R::TifSlider, 0, 0, 100, wxPoint(335, 232), wxSize(220, -1));
    label(this, "", wxPoint(565, 236), R::TifPercent);
    Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        pull();
        push();
    });
    auto* multi = new wxCheckBox(this, R::MultiPage, "Multiple page", wxPoint(335, 272));
    multi->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        pull();
        rules_.setMultiPage(event.IsChecked());
        push();
    });
    auto* cmyk = new wxCheckBox(this, R::Cmyk, "CMYK come out", wxPoint(475, 272));
    cmyk->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        pull();
        rules_.setCmyk(event.IsChecked());
        push();
    });

    new wxStaticBox(this, wxID_ANY, "Pattern", wxPoint(10, 376), wxSize(630, 166));
    auto* rename = new wxCheckBox(this, R::Rename, "Rename", wxPoint(20, 398));
    rename->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        pull();
        rules_.setRename(event.IsChecked());
        push();
    });
    auto* pattern = new wxTextCtrl(this, R::Pattern, wxEmptyString, wxPoint(100, 394), wxSize(220, 28));
    pattern->SetMaxLength(256);
    label(this, "Starting counter", wxPoint(340, 400));
    digitsEdit(this, R::Counter, wxPoint(460, 394), wxSize(70, 28), 4);
    auto* spin = new wxSpinButton(this, 1115, wxPoint(532, 390), wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(0, 9999);
    spin->Bind(wxEVT_SPIN, [this](wxSpinEvent& event) {
        setText(ImageSettingsRules::Counter, std::to_string(event.GetPosition()));
    });
    const char* help[] = {"# = one digit, number", "$F = File name (without extension)",
                          "$N = File name (with extension)", "$O = File extension",
                          "$T = File Type", "$S = File Size", "$K = File Size (KB)",
                          "$C = Created Date", "$A = Accessed Date", "$I = Modified Date",
                          "$U = Current system date", "$Y = Year", "$M = Month", "$D = Day"};
    for (int i = 0; i < 14; ++i) {
        label(this, help[i], wxPoint(20 + (i / 5) * 210, 432 + (i % 5) * 18));
    }
    label(this, "Examples:", wxPoint(440, 468));
    label(this, "Placeholder  $F###", wxPoint(440, 486));
    label(this, "Result  example000", wxPoint(440, 504));
    addOkCancel(wxPoint(460, 552));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); }, wxID_OK);
}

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
    rules_.jpgPos = static_cast<wxSlider*>(FindWindow(R::QualitySlider))->GetValue();
    rules_.tifPos = static_cast<wxSlider*>(FindWindow(R::TifSlider))->GetValue();
}

void ImageSettingsDialog::push() {
    using R = ImageSettingsRules;
    const int pageIds[6] = {1071, 1127, 1128, 1129, 1130, 1072};
    if (rules_.pageSelection >= 0 && rules_.pageSelection < 6) {
        static_cast<wxRadioButton*>(FindWindow(pageIds[rules_.pageSelection]))->SetValue(true);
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
    for (int index : rules_.colourEntries) names.Add(DialogLists::kColours[index]);
    if (colours->GetStrings() != names) colours->Set(names);
    setChoice(R::ColorsList, rules_.colour);
    if (rules_.compression >= 0 && rules_.compression < 8) {
        static_cast<wxRadioButton*>(FindWindow(R::kCompressionIds[rules_.compression]))->SetValue(true);
    }
    setChecked(R::MultiPage, rules_.multiPage);
    setChecked(R::Cmyk, rules_.cmyk);
    setChecked(R::Rename, rules_.rename);
    setText(R::Pattern, rules_.pattern);
    setText(R::Counter, rules_.counterText);
    static_cast<wxSpinButton*>(FindWindow(1115))->SetValue(leadingDecimal(rules_.counterText));
    static_cast<wxSlider*>(FindWindow(R::QualitySlider))->SetValue(rules_.jpgPos);
    static_cast<wxSlider*>(FindWindow(R::TifSlider))->SetValue(rules_.tifPos);
    setText(R::QualityPercent, ImageSettingsRules::percentText(rules_.jpgPos));
    setText(R::TifPercent, ImageSettingsRules::percentText(rules_.tifPos));
    applyStates(rules_.controls());
    // The spin button goes with its edit.
    FindWindow(1115)->Enable(rules_.controls().enabled(R::Counter));
}

void ImageSettingsDialog::onOk() {
    pull();
    finish(rules_.ok());
}

// --- PostScript and EPS settings --------------------------------------------

PostScriptSettingsDialog::PostScriptSettingsDialog(wxWindow* parent,
                                                   const PostScriptSettings& settings,
                                                   const std::string& caption, bool eps,
                                                   MessageBoxes& messages,
                                                   const std::string& settingsPath)
    : SettingsDialogBase(parent, wxString::FromUTF8(caption), wxSize(780, 470), messages,
                         settingsPath) {
    createControls();
    rules_.open(settings, eps);
    push();
    CentreOnParent();
}

void PostScriptSettingsDialog::createControls() {
    using P = PostScriptSettingsRules;
    new wxStaticBox(this, wxID_ANY, "PostScript Type", wxPoint(10, 8), wxSize(305, 190));
    auto* psKinds = new wxChoice(this, P::PsKindList, wxPoint(20, 30), wxSize(285, -1), entries(P::kPsKinds, 10));
    psKinds->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        pull();
        rules_.choosePsKind(event.GetSelection());
        push();
    });
    auto* epsKinds = new wxChoice(this, P::EpsKindList, wxPoint(20, 30), wxSize(285, -1), entries(P::kEpsKinds, 2));
    epsKinds->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        pull();
        rules_.chooseEpsKind(event.GetSelection());
        push();
    });
    label(this, "Colors", wxPoint(20, 72), P::ColorsLabel);
    auto* colours = new wxChoice(this, P::ColorsList, wxPoint(90, 66), wxSize(215, -1), entries(DialogLists::kColours, 6));
    colours->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        pull();
        rules_.chooseColour(event.GetSelection());
        push();
    });
    label(this, "Compression", wxPoint(20, 104), P::CompressionLabel);
    const wxPoint radioPlaces[8] = {{20, 124}, {20, 146}, {110, 124}, {110, 146},
                                    {110, 146}, {200, 124}, {200, 146}, {110, 146}};
    for (int i = 0; i < 8; ++i) {
        auto* radio = new wxRadioButton(this, P::kCompressionIds[i], P::kCompressionNames[i],
                                        radioPlaces[i], wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            pull();
            rules_.chooseCompression(i);
            push();
        });
    }
    // ZIP in its own place: the two never-shown radios share the others'.
    FindWindow(P::kCompressionIds[7])->Move(wxPoint(200, 102));
    new wxSlider(this, P::Slider, 0, 0, 100, wxPoint(20, 168), wxSize(285, -1));
    Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        pull();
        push();
    });

    new wxStaticBox(this, wxID_ANY, "Page Range", wxPoint(10, 204), wxSize(305, 90));
    const int rangeIds[2] = {1071, 1072};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new wxRadioButton(this, rangeIds[i], i == 0 ? "All Pages" : "Custom",
                                        wxPoint(20, 226 + i * 30), wxDefaultSize,
                                        i == 0 ? wxRB_GROUP : 0);
        radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            pull();
            rules_.chooseRange(i);
            push();
        });
    }
    label(this, "From", wxPoint(110, 262));
    digitsEdit(this, P::From, wxPoint(150, 256), wxSize(60, 28), 4);
    label(this, "To", wxPoint(220, 262));
    digitsEdit(this, P::To, wxPoint(245, 256), wxSize(60, 28), 4);

    new wxStaticBox(this, wxID_ANY, "Page Size", wxPoint(325, 8), wxSize(445, 110));
    label(this, "Paper size", wxPoint(335, 36));
    auto* paper = new wxChoice(this, P::PaperList, wxPoint(420, 30), wxSize(120, -1), entries(P::kPapers, 14));
    paper->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        pull();
        rules_.choosePaper(event.GetSelection());
        push();
    });
    // The size edits also show "Original", longer than what may be typed:
    // their limit holds for typing only.
    label(this, "Width", wxPoint(335, 78));
    limitTyping(digitsEdit(this, P::Width, wxPoint(385, 72), wxSize(90, 28), 0), 6);
    label(this, "Height", wxPoint(485, 78));
    limitTyping(digitsEdit(this, P::Height, wxPoint(540, 72), wxSize(90, 28), 0), 6);

    new wxStaticBox(this, wxID_ANY, "PostScript Settings (Only for Vector)", wxPoint(325, 124), wxSize(445, 170));
    const std::pair<int, const char*> checks[4] = {
        {P::Expand, "Expand PDF pages smaller than the paper to fill the  paper."},
        {P::Shrink, "Pages larger than the paper are shrunk to fit."},
        {P::Center, "PDF pages smaller than the paper are  centered  on  the  paper."},
        {P::Duplex, "Set the Duplex page device entry in the  PostScript  file."}};
    for (int i = 0; i < 4; ++i) {
        new wxCheckBox(this, checks[i].first, checks[i].second, wxPoint(335, 146 + i * 36));
    }

    new wxStaticBox(this, wxID_ANY, "DPI (Only for Raster)", wxPoint(10, 300), wxSize(760, 60));
    label(this, "X-DPI", wxPoint(20, 326));
    new wxChoice(this, P::XDpi, wxPoint(70, 320), wxSize(80, -1), entries(DialogLists::kResolutions, 9));
    label(this, "Y-DPI", wxPoint(165, 326));
    new wxChoice(this, P::YDpi, wxPoint(215, 320), wxSize(80, -1), entries(DialogLists::kResolutions, 9));
    addOkCancel(wxPoint(590, 380));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); }, wxID_OK);
}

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
    rules_.moveSlider(static_cast<wxSlider*>(FindWindow(P::Slider))->GetValue());
}

void PostScriptSettingsDialog::push() {
    using P = PostScriptSettingsRules;
    setChoice(P::PsKindList, rules_.psKind);
    setChoice(P::EpsKindList, rules_.epsKind);
    setChoice(P::ColorsList, rules_.colour);
    if (rules_.compression >= 0 && rules_.compression < 8) {
        static_cast<wxRadioButton*>(FindWindow(P::kCompressionIds[rules_.compression]))->SetValue(true);
    }
    static_cast<wxSlider*>(FindWindow(P::Slider))->SetValue(rules_.jpgPos);
    FindWindow(P::kCompressionIds[2])->SetLabel(wxString::FromUTF8(rules_.jpegCaption()));
    static_cast<wxRadioButton*>(FindWindow(rules_.range == SwitchOn ? 1072 : 1071))->SetValue(true);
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
    applyStates(rules_.controls());
}

void PostScriptSettingsDialog::onOk() {
    pull();
    finish(rules_.ok());
}

// --- HTML and text settings ---------------------------------------------------

HtmlSettingsDialog::HtmlSettingsDialog(wxWindow* parent, const HtmlSettings& settings,
                                       MessageBoxes& messages, const std::string& settingsPath)
    : SettingsDialogBase(parent, "HTML Settings", wxSize(330, 230), messages, settingsPath) {
    using H = HtmlSettingsRules;
    addPageRangeGroup(this, H::AllPages, H::Custom, H::From, H::To, true, [this](int range) {
        pull();
        rules_.chooseRange(range);
        push();
    });
    label(this, "DPI", wxPoint(20, 118));
    digitsEdit(this, H::Dpi, wxPoint(60, 112), wxSize(80, 28), 0);
    addOkCancel(wxPoint(140, 160));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        pull();
        finish(rules_.ok());
    }, wxID_OK);
    rules_.open(settings);
    push();
    CentreOnParent();
}

void HtmlSettingsDialog::pull() {
    rules_.fromText = text(HtmlSettingsRules::From);
    rules_.toText = text(HtmlSettingsRules::To);
    rules_.dpiText = text(HtmlSettingsRules::Dpi);
}

void HtmlSettingsDialog::push() {
    showPageRange(this, rules_.range, HtmlSettingsRules::AllPages, HtmlSettingsRules::Custom);
    setText(HtmlSettingsRules::From, rules_.fromText);
    setText(HtmlSettingsRules::To, rules_.toText);
    setText(HtmlSettingsRules::Dpi, rules_.dpiText);
    applyStates(rules_.controls());
}

TextSettingsDialog::TextSettingsDialog(wxWindow* parent, const TextSettings& settings,
                                       MessageBoxes& messages, const std::string& settingsPath)
    : SettingsDialogBase(parent, "Text Settings", wxSize(330, 300), messages, settingsPath) {
    using T = TextSettingsRules;
    addPageRangeGroup(this, T::AllPages, T::Custom, T::From, T::To, false, [this](int range) {
        pull();
        rules_.chooseRange(range);
        push();
    });
    new wxStaticBox(this, wxID_ANY, "Text Mode", wxPoint(10, 104), wxSize(150, 110));
    const int modeIds[3] = {T::Layout, T::Raw1, T::Raw2};
    const char* modeNames[3] = {"Layout", "Raw 1", "Raw 2"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new wxRadioButton(this, modeIds[i], modeNames[i], wxPoint(20, 126 + i * 28),
                                        wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { rules_.mode = i; });
    }
    new wxStaticBox(this, wxID_ANY, "Other", wxPoint(170, 104), wxSize(145, 110));
    new wxCheckBox(this, T::PageBreak, "Page Break", wxPoint(180, 126));
    addOkCancel(wxPoint(140, 228));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        pull();
        finish(rules_.ok());
    }, wxID_OK);
    rules_.open(settings);
    push();
    CentreOnParent();
}

void TextSettingsDialog::pull() {
    rules_.fromText = text(TextSettingsRules::From);
    rules_.toText = text(TextSettingsRules::To);
    rules_.pageBreak = checked(TextSettingsRules::PageBreak);
}

void TextSettingsDialog::push() {
    using T = TextSettingsRules;
    showPageRange(this, rules_.range, T::AllPages, T::Custom);
    const int modeIds[3] = {T::Layout, T::Raw1, T::Raw2};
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
    rules_.open(fileText, current);
    label(this, "File:", wxPoint(10, 14));
    auto* shown = new wxStaticText(this, FileText, wxString::FromUTF8(rules_.text), wxPoint(60, 14),
                                   wxSize(340, -1), wxST_ELLIPSIZE_MIDDLE);
    shown->SetToolTip(wxString::FromUTF8(rules_.text));
    label(this, "User or Owner Password:", wxPoint(10, 50));
    edit_ = new wxTextCtrl(this, Password, wxString::FromUTF8(rules_.password), wxPoint(190, 44),
                           wxSize(210, 28), wxTE_PASSWORD);
    edit_->SetMaxLength(255);
    auto* ok = new wxButton(this, wxID_OK, "OK", wxPoint(230, 90), wxSize(80, 30));
    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(320, 90), wxSize(80, 30));
    ok->SetDefault();
    // The previous password is selected, so that typing replaces it rather
    // than adding to a value the mask hides.
    edit_->SetFocus();
    edit_->SelectAll();
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        event.Skip();
        edit_->SetFocus();
        edit_->SelectAll();
    });
    CentreOnParent();
}

std::string PasswordDialog::password() const {
    PasswordRules rules = rules_;
    rules.password = std::string(edit_->GetValue().utf8_str());
    return rules.ok();
}
