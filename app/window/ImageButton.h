// The file-list panel's push buttons, drawn by the program itself: a small
// icon beside or above the caption, flat until the mouse is over it, and,
// when the desktop theme is used, the theme's push-button face.
//
//   ThemeLibrary       access to the desktop theme's button drawing (GTK's
//                      native renderer); without it the buttons draw
//                      themselves in the button-face colours.
//   ImageButton        an owner-drawn push button with an icon, a caption,
//                      hover tracking and its own colours.
//   ThemedImageButton  its variant whose face comes from the theme.
//
// A click sends wxEVT_BUTTON with the button's id to the parent, like a
// native button.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/gdicmn.h>

class wxDC;

class ThemeLibrary {
public:
    // themed: whether the desktop's theme draws the button faces (the
    // program uses it; tests also draw the unthemed look).
    explicit ThemeLibrary(bool themed = true) : themed_(themed) {}
    virtual ~ThemeLibrary() = default;

    bool isAppThemed() const { return themed_; }

    // Theme states of a push button.
    enum State { Normal = 1, Hot = 2, Pressed = 3, Disabled = 4, Defaulted = 5 };
    // Paints the theme's push-button face in the given state.
    void drawThemeBackground(wxWindow* window, wxDC& dc, const wxRect& rect, State state) const;

private:
    bool themed_;
};

class ImageButton : public wxControl {
public:
    ImageButton(wxWindow* parent, wxWindowID id, const wxString& caption,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Icon placement against the caption: 0 icon left, 1 icon above, 2 icon
    // right, 3 nothing moved.
    enum Alignment { IconLeft = 0, IconAbove = 1, IconRight = 2, NoPlacement = 3 };

    // Sets the icon shown in every state, and optionally a second one shown
    // when the button is neither pressed nor hovered.
    void setIcon(const wxBitmap& normal, const wxBitmap& second = wxBitmap());
    // 0, or 4 when the alignment is above 3 (nothing changes).
    int setAlign(int alignment, bool redraw = true);
    // 0: pressed offset (1, 1); 1: (0, 2); 6 for other values.
    int setPressedStyle(int style, bool redraw = true);
    // Background and text colours of the three looks from the system.
    int setDefaultColors(bool redraw = true);

    // Where icon and caption go on a face of the given size (also what the
    // tests check): icon and caption rectangles for the alignment, with the
    // pressed offset applied while pressed.
    struct Placement {
        wxRect icon;
        wxRect caption;
    };
    static Placement placeContent(const wxSize& face, const wxSize& icon, bool hasCaption,
                                  int alignment, bool pressed, const wxPoint& margin,
                                  const wxPoint& pressedOffset);

    bool isHovered() const { return hover_; }
    bool isPressed() const { return pressed_; }
    int alignment() const { return alignment_; }

    // Draws the whole button (background, border, icon, caption) as it
    // looks now; what every paint does.
    void paintFace(wxDC& dc);

    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override { return true; }

protected:
    wxSize DoGetBestSize() const override;

    // The drawing steps, in order.
    virtual void drawBackground(wxDC& dc, const wxRect& rect);
    virtual void drawBorder(wxDC& dc, const wxRect& rect);
    void drawIcon(wxDC& dc, const Placement& placement);
    void drawText(wxDC& dc, const wxString& caption, const wxRect& rect);

    bool drawBorder_ = true;  // flat hover and pressed frames

private:
    void onPaint(wxPaintEvent& event);
    void onEnter(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onKey(wxKeyEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void cancelHover();
    void click();

    wxPoint margin_{3, 3};
    wxPoint pressedOffset_{1, 1};
    bool flat_ = true;
    bool hover_ = false;
    bool pressed_ = false;
    int alignment_ = IconLeft;
    wxColour backIn_, backOut_, backFocus_, foreIn_, foreOut_, foreFocus_;
    wxBitmap icon_, secondIcon_;
};

class ThemedImageButton : public ImageButton {
public:
    ThemedImageButton(wxWindow* parent, wxWindowID id, const wxString& caption,
                      const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize);

    // Null, or one that reports no theme, switches the flat frames on.
    void setThemeLibrary(const ThemeLibrary* library);

protected:
    void drawBackground(wxDC& dc, const wxRect& rect) override;
    void drawBorder(wxDC& dc, const wxRect& rect) override;

private:
    bool themed() const { return library_ && library_->isAppThemed(); }

    const ThemeLibrary* library_ = nullptr;
};
