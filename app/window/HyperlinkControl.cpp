/*
 * Turns a mouse release on the text into a request to the opener and shows the answer. A release
 * inside the control leads to click(), which hands over the address and a callback; the callback
 * reaches opened(), which sets the visited mark and then notifies the parent. Painting reads the
 * hover, visited and underline state, so what changes them also calls Refresh().
 */
#include "HyperlinkControl.h"

#include "WindowServices.h"

#include <wx/dcclient.h>
#include <wx/utils.h>
#include <wx/weakref.h>

wxDEFINE_EVENT(QVX_EVT_HYPERLINK_CLICKED, wxCommandEvent);

HyperlinkControl::HyperlinkControl(wxWindow* parent, wxWindowID id, const wxString& text,
                                   UrlOpener& opener, const wxPoint& position)
    : wxControl(parent, id, position, wxDefaultSize, wxBORDER_NONE), opener_(opener) {
    SetLabel(text);
    address_ = std::string(text.utf8_str());
    SetBackgroundColour(backgroundColour_);
    SetCursor(wxCursor(wxCURSOR_HAND));
    SetToolTip(wxString::FromUTF8(address_));
    Bind(wxEVT_PAINT, &HyperlinkControl::onPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &HyperlinkControl::onEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &HyperlinkControl::onLeave, this);
    Bind(wxEVT_LEFT_UP, &HyperlinkControl::onLeftUp, this);
    fitToText();
}

void HyperlinkControl::setURL(const std::string& address) {
    address_ = address;
    fitToText();
    SetToolTip(wxString::FromUTF8(address_));
}

void HyperlinkControl::setVisited(bool visited) {
    visited_ = visited;
    Refresh();
}

void HyperlinkControl::setUnderlineMode(int mode) {
    // Any other value leaves the mode as it was.
    if (mode < -1 || mode > 1) return;
    underlineMode_ = mode;
    Refresh();
}

void HyperlinkControl::setTextAndFit(const wxString& text) {
    SetLabel(text);
    fitToText();
    Refresh();
}

wxSize HyperlinkControl::DoGetBestSize() const {
    wxClientDC dc(const_cast<HyperlinkControl*>(this));
    wxFont font = GetFont();
    // Measured underlined whatever the mode, so the control need not change size when the
    // underline comes and goes under the mouse.
    font.SetUnderlined(true);
    dc.SetFont(font);
    return dc.GetTextExtent(GetLabel());
}

void HyperlinkControl::fitToText() {
    wxSize size = DoGetBestSize();
    SetMinSize(size);
    SetSize(size);
}

wxColour HyperlinkControl::textColour() const {
    // Hover wins over visited: a visited link is red too while the mouse is over it.
    if (over_) return hoverColour_;
    return visited_ ? visitedColour_ : linkColour_;
}

void HyperlinkControl::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(backgroundColour_));
    dc.Clear();
    wxFont font = GetFont();
    font.SetUnderlined(isUnderlined());
    dc.SetFont(font);
    dc.SetTextForeground(textColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(GetLabel(), 0, 0);
}

void HyperlinkControl::onEnter(wxMouseEvent& event) {
    event.Skip();
    if (!over_) {
        over_ = true;
        Refresh();
    }
}

void HyperlinkControl::onLeave(wxMouseEvent& event) {
    event.Skip();
    if (over_) {
        over_ = false;
        Refresh();
    }
}

void HyperlinkControl::onLeftUp(wxMouseEvent& event) {
    event.Skip();
    if (wxRect(GetClientSize()).Contains(event.GetPosition())) click();
}

void HyperlinkControl::click() {
    // The hover look ends before the opener is asked, so the link does not stay red while the
    // answer is pending; the next enter event brings it back.
    over_ = false;
    Refresh();
    // The opener answers later: the link may have gone by then.
    wxWeakRef<HyperlinkControl> self(this);
    opener_.openUrl(address_, [self](bool opened) {
        if (self) self->opened(opened);
    });
}

void HyperlinkControl::opened(bool opened) {
    // A failed opening also clears a mark left by an earlier success.
    visited_ = opened;
    if (!opened) wxBell();
    Refresh();
    notifyParent();
}

void HyperlinkControl::notifyParent() {
    if (!notifyParent_ || !GetParent()) return;
    wxCommandEvent notification(QVX_EVT_HYPERLINK_CLICKED, GetId());
    notification.SetInt(GetId());
    notification.SetEventObject(this);
    // ProcessEvent runs the parent's handlers before it returns.
    GetParent()->GetEventHandler()->ProcessEvent(notification);
}
