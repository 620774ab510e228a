// HyperlinkControl: a line of text that is a web link. It is drawn in the
// link colour on white, underlined and red while the mouse is over it,
// shows a hand cursor and a tooltip with its address, and opens the address
// through a UrlOpener when clicked; after a successful opening it shows the
// visited colour, after a failed one the link colour again (with a beep).
// The window is fitted to its text, so only the text itself is clickable.
#pragma once

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/font.h>

#include <string>

class UrlOpener;

// Sent to the parent after a click when notification is switched on; the
// event's int is the control's id.
wxDECLARE_EVENT(QVX_EVT_HYPERLINK_CLICKED, wxCommandEvent);

class HyperlinkControl : public wxControl {
public:
    // The address is the text when setURL is not called.
    HyperlinkControl(wxWindow* parent, wxWindowID id, const wxString& text, UrlOpener& opener,
                     const wxPoint& position = wxDefaultPosition);

    void setURL(const std::string& address);
    const std::string& url() const { return address_; }
    void setVisited(bool visited);
    bool visited() const { return visited_; }
    // -1: underlined only while the mouse is over it; 1 always; 0 never.
    void setUnderlineMode(int mode);
    void setTextAndFit(const wxString& text);
    void fitToText();

    // The colour the text is drawn in now.
    wxColour textColour() const;
    bool isUnderlined() const { return underlineMode_ == 1 || (underlineMode_ == -1 && over_); }

    // What a click does: opens the address; once the opener has answered,
    // marks the link visited when it took the address (a beep otherwise)
    // and notifies the parent.
    void click();
    // Sends QVX_EVT_HYPERLINK_CLICKED to the parent when the notify-parent
    // option is on (it is off: no window of the program asks for it).
    void notifyParent();

    bool AcceptsFocus() const override { return false; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void onPaint(wxPaintEvent& event);
    void onEnter(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void opened(bool opened);

    UrlOpener& opener_;
    std::string address_;
    wxColour linkColour_{0, 0, 238};
    wxColour visitedColour_{85, 26, 139};
    wxColour hoverColour_{255, 0, 0};
    wxColour backgroundColour_{255, 255, 255};
    bool over_ = false;
    bool visited_ = false;
    int underlineMode_ = -1;
    bool notifyParent_ = false;
};
