/*
 * Draws push buttons in code and turns mouse and keyboard input into wxEVT_BUTTON. The input
 * handlers keep hover_ and pressed_ up to date and ask for a repaint; paintFace() reads both flags
 * and draws background, border, icon and caption, each over the one before. The first two steps
 * are virtual, so ThemedImageButton puts the theme's face under the same icon and caption. A press
 * captures the mouse until the release, and the release clicks when it falls inside the button.
 */
#include "ImageButton.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <vector>

void ThemeLibrary::drawThemeBackground(wxWindow* window, wxDC& dc, const wxRect& rect,
                                       State state) const {
    // The parent's background behind the face first, then the face.
    if (window && window->GetParent()) {
        // Where the theme's face does not cover the rectangle, as at rounded corners, the parent's
        // colour shows through.
        dc.SetBrush(wxBrush(window->GetParent()->GetBackgroundColour()));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect);
    }
    int flags = 0;
    switch (state) {
    case Hot: flags = wxCONTROL_CURRENT; break;
    case Pressed: flags = wxCONTROL_PRESSED; break;
    case Disabled: flags = wxCONTROL_DISABLED; break;
    case Defaulted: flags = wxCONTROL_ISDEFAULT; break;
    case Normal: break;
    }
    wxRendererNative::Get().DrawPushButton(window, dc, rect, flags);
}

// --- ImageButton ------------------------------------------------------------------

ImageButton::ImageButton(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& position, const wxSize& size)
    : wxControl(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    SetLabel(caption);
    // wxAutoBufferedPaintDC in onPaint needs this style; it also keeps the system from erasing the
    // background before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    setDefaultColors(false);
    Bind(wxEVT_PAINT, &ImageButton::onPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &ImageButton::onEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &ImageButton::onLeave, this);
    Bind(wxEVT_LEFT_DOWN, &ImageButton::onLeftDown, this);
    // A double click acts as a second press.
    Bind(wxEVT_LEFT_DCLICK, &ImageButton::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &ImageButton::onLeftUp, this);
    Bind(wxEVT_MOTION, &ImageButton::onMotion, this);
    Bind(wxEVT_KEY_UP, &ImageButton::onKey, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ImageButton::onCaptureLost, this);
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        cancelHover();
        event.Skip();
    });
    // Focus selects the focus colours, so gaining it needs a repaint.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
}

void ImageButton::setIcon(const wxBitmap& normal, const wxBitmap& second) {
    icon_ = normal;
    secondIcon_ = second;
    Refresh();
}

int ImageButton::setAlign(int alignment, bool redraw) {
    // Negative values are refused like those above 3, before anything is stored.
    if (alignment < 0 || alignment > 3) return 4;
    alignment_ = alignment;
    if (redraw) Refresh();
    return 0;
}

int ImageButton::setPressedStyle(int style, bool redraw) {
    if (style == 0) {
        pressedOffset_ = wxPoint(1, 1);
    } else if (style == 1) {
        pressedOffset_ = wxPoint(0, 2);
    } else {
        return 6;
    }
    if (redraw) Refresh();
    return 0;
}

// The colours are copied at the time of the call, so a later change of the system colours needs
// another call. All three looks get the same pair, which leaves the border to show hovering and
// pressing.
int ImageButton::setDefaultColors(bool redraw) {
    wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    backIn_ = backOut_ = backFocus_ = face;
    foreIn_ = foreOut_ = foreFocus_ = text;
    if (redraw) Refresh();
    return 0;
}

// Works from its arguments alone, without reading the button. With a 100 x 30 face, a 16 x 16
// icon, a caption, margin (3, 3) and IconLeft, the icon goes to (3, 7) and the caption area starts
// at x = 19 and is 81 wide.
ImageButton::Placement ImageButton::placeContent(const wxSize& face, const wxSize& icon,
                                                 bool hasCaption, int alignment, bool pressed,
                                                 const wxPoint& margin,
                                                 const wxPoint& pressedOffset) {
    Placement p;
    p.caption = wxRect(0, 0, face.x, face.y);
    p.icon = wxRect(0, 0, icon.x, icon.y);
    int w = icon.x;
    int h = icon.y;
    switch (alignment) {
    case IconLeft:
        if (hasCaption) {
            p.icon.x = margin.x;
            p.icon.y = (face.y - h) / 2;
            p.caption.x += margin.x + w;
            p.caption.width -= margin.x + w;
        } else {
            p.icon.x = (face.x - w) / 2;
            p.icon.y = (face.y - h) / 2;
        }
        break;
    case IconAbove:
        if (hasCaption) {
            p.icon.x = (face.x - w) / 2;
            p.icon.y = margin.y;
            // The caption gets the height left below the icon's own height, without the margin: on
            // a face 50 high with an icon 32 high it starts at y = 32 and is 18 high.
            p.caption.y += h;
            p.caption.height -= h;
        } else {
            p.icon.x = (face.x - w) / 2;
            p.icon.y = (face.y - h) / 2;
        }
        break;
    case IconRight:
        if (hasCaption) {
            // One margin lies left of the caption and one right of the icon: for a 100 wide face,
            // a 16 wide icon and margin 3 the caption spans 78 from x = 3 and the icon starts at
            // 81.
            p.caption = wxRect(margin.x, 0, face.x - w - 2 * margin.x, face.y);
            p.icon.x = face.x - margin.x - w;
            p.icon.y = (face.y - h) / 2;
        } else {
            p.icon.x = (face.x - w) / 2;
        }
        break;
    // NoPlacement keeps the starting rectangles: the icon in the top left corner, the caption over
    // the whole face.
    default:
        break;
    }
    // Only the icon moves here. drawText() shifts the caption area itself, so moving it here as
    // well would shift it twice.
    if (pressed) p.icon.Offset(pressedOffset);
    return p;
}

bool ImageButton::Enable(bool enable) {
    bool changed = wxControl::Enable(enable);
    if (changed && !enable) {
        // A disabled button hands the keyboard focus on to the next control
        // of its parent that takes it, or to the parent, as the design has
        // it: also when another control held the focus.
        wxWindow* parent = GetParent();
        if (parent && parent->IsShownOnScreen()) {
            wxWindow* next = nullptr;
            // The search starts behind this button in the parent's child list and does not wrap
            // round to earlier siblings; when none fits, the parent gets the focus.
            bool after = false;
            for (wxWindow* sibling : parent->GetChildren()) {
                if (sibling == this) {
                    after = true;
                } else if (after && sibling->IsShown() && sibling->IsEnabled() &&
                           sibling->AcceptsFocus()) {
                    next = sibling;
                    break;
                }
            }
            (next ? next : parent)->SetFocus();
        }
        // Without this the button could still look hovered when it is enabled again.
        cancelHover();
    }
    Refresh();
    return changed;
}

// Measures the caption unwrapped. A 40 x 16 text beside a 16 x 16 icon with margin 3 gives 40 + 16
// + 6 + 12 = 74 by 16 + 6 + 6 = 28; with the icon above it gives 54 by 44.
wxSize ImageButton::DoGetBestSize() const {
    wxClientDC dc(const_cast<ImageButton*>(this));
    dc.SetFont(GetFont());
    wxSize text = dc.GetMultiLineTextExtent(GetLabel());
    int iconW = icon_.IsOk() ? icon_.GetWidth() : 0;
    int iconH = icon_.IsOk() ? icon_.GetHeight() : 0;
    if (alignment_ == IconAbove) {
        return wxSize(std::max(text.x, iconW) + 2 * margin_.x + 8, text.y + iconH + 2 * margin_.y + 6);
    }
    return wxSize(text.x + iconW + 2 * margin_.x + 12, std::max(text.y, iconH) + 2 * margin_.y + 6);
}

void ImageButton::drawBackground(wxDC& dc, const wxRect& rect) {
    const wxColour& colour = (hover_ || pressed_) ? backIn_ : HasFocus() ? backFocus_ : backOut_;
    dc.SetBrush(wxBrush(colour));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
}

void ImageButton::drawBorder(wxDC& dc, const wxRect& rect) {
    if (!flat_ || !drawBorder_) return;
    wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    wxColour topLeft, bottomRight;
    // Pressed is tested first because a press sets hover_ too. Dark top and left edges make the
    // face look sunken, light ones raised.
    if (pressed_) {
        topLeft = shadow;
        bottomRight = light;
    } else if (hover_) {
        topLeft = light;
        bottomRight = shadow;
    } else {
        return;
    }
    dc.SetPen(wxPen(topLeft));
    dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetLeft(), rect.GetTop());
    // DrawLine leaves out its end point, hence the + 1 to reach the corner pixel.
    dc.DrawLine(rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetTop());
    dc.SetPen(wxPen(bottomRight));
    dc.DrawLine(rect.GetRight(), rect.GetTop() + 1, rect.GetRight(), rect.GetBottom() + 1);
    dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetRight(), rect.GetBottom());
}

void ImageButton::drawIcon(wxDC& dc, const Placement& placement) {
    // The placement was computed from the size of icon_, so a second icon lines up only when it
    // has the same size.
    const wxBitmap& shown = (pressed_ || hover_ || !secondIcon_.IsOk()) ? icon_ : secondIcon_;
    if (!shown.IsOk()) return;
    if (IsEnabled()) {
        dc.DrawBitmap(shown, placement.icon.GetTopLeft(), true);
    } else {
        dc.DrawBitmap(shown.ConvertToDisabled(), placement.icon.GetTopLeft(), true);
    }
}

namespace {

// The caption broken at blanks into lines that fit width.
wxString wrapped(wxDC& dc, const wxString& text, int width) {
    // Fills each line greedily: if "Add files" fits but "Add files to" does not, "Add files to
    // list" becomes "Add files" and "to list".
    wxString result, line;
    wxString rest = text;
    while (!rest.empty()) {
        wxString word = rest.BeforeFirst(' ');
        rest = rest.Contains(" ") ? rest.AfterFirst(' ') : wxString();
        wxString candidate = line.empty() ? word : line + " " + word;
        // A word wider than the area stays whole on a line of its own; the test for an empty line
        // keeps a break from being put before the first word.
        if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
            result += line + "\n";
            line = word;
        } else {
            line = candidate;
        }
    }
    return result + line;
}

}  // namespace

void ImageButton::drawText(wxDC& dc, const wxString& caption, const wxRect& area) {
    wxRect rect = area;
    if (pressed_) rect.Offset(pressedOffset_);
    dc.SetFont(GetFont());
    wxString text = wrapped(dc, caption, rect.width);
    wxSize extent = dc.GetMultiLineTextExtent(text);
    // The wrapped block is centred as a whole, and DrawLabel then centres each line within it.
    // Text larger than the area sticks out evenly on both sides.
    wxRect measured(rect.x + (rect.width - extent.x) / 2, rect.y + (rect.height - extent.y) / 2,
                    extent.x, extent.y);
    // The light copy one pixel down and right goes first and the dark text over it, which gives
    // the engraved look; the other order would cover the dark text.
    if (!IsEnabled()) {
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
        wxRect light = measured;
        light.Offset(1, 1);
        dc.DrawLabel(text, light, wxALIGN_CENTER_HORIZONTAL);
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
        dc.DrawLabel(text, measured, wxALIGN_CENTER_HORIZONTAL);
        return;
    }
    dc.SetTextForeground((hover_ || pressed_) ? foreIn_ : HasFocus() ? foreFocus_ : foreOut_);
    dc.DrawLabel(text, measured, wxALIGN_CENTER_HORIZONTAL);
}

void ImageButton::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    paintFace(dc);
}

void ImageButton::paintFace(wxDC& dc) {
    wxRect rect(GetClientSize());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    drawBackground(dc, rect);
    drawBorder(dc, rect);
    wxString caption = GetLabel();
    wxSize iconSize = icon_.IsOk() ? icon_.GetSize() : wxSize(0, 0);
    Placement placement = placeContent(rect.GetSize(), iconSize, !caption.empty(), alignment_,
                                       pressed_, margin_, pressedOffset_);
    // placeContent() takes off the margin even for an icon of zero size, which would push the
    // caption off centre: on a 100 wide face its area would start at 3 and be 97 wide.
    if (!icon_.IsOk()) placement.caption = rect;
    if (icon_.IsOk()) drawIcon(dc, placement);
    if (!caption.empty()) drawText(dc, caption, placement.caption);
}

void ImageButton::onEnter(wxMouseEvent& event) {
    event.Skip();
    // Holding the left button down elsewhere and moving onto the button
    // starts no hover feedback.
    if (event.LeftIsDown() && !hover_) return;
    if (!flat_ || !IsEnabled()) return;
    if (!hover_) {
        hover_ = true;
        Refresh();
    }
}

void ImageButton::onLeave(wxMouseEvent& event) {
    event.Skip();
    // While the mouse is captured, onMotion() decides about hovering instead.
    if (!HasCapture()) cancelHover();
}

void ImageButton::onMotion(wxMouseEvent& event) {
    event.Skip();
    if (HasCapture()) {
        // Under capture, moves outside the button arrive here too, so hover_ follows the pointer
        // while pressed_ stays set until the release.
        bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
        if (inside != hover_) {
            hover_ = inside;
            Refresh();
        }
    }
}

void ImageButton::onLeftDown(wxMouseEvent& event) {
    event.Skip();
    if (!IsEnabled()) return;
    SetFocus();
    pressed_ = true;
    // Set here as well, since onEnter() may have refused it.
    hover_ = true;
    // The check keeps one capture per press, matched by the one ReleaseMouse() in onLeftUp().
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void ImageButton::onLeftUp(wxMouseEvent& event) {
    event.Skip();
    // A release whose press began elsewhere is no click.
    if (!pressed_) return;
    pressed_ = false;
    if (HasCapture()) ReleaseMouse();
    bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
    if (!inside) hover_ = false;
    Refresh();
    // Comes last: the handlers run inside click() and may open a dialog, so the capture is
    // released and the flags are settled by then.
    if (inside) click();
}

void ImageButton::onCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone, so there is nothing to release, and the press ends without a
    // click.
    pressed_ = false;
    cancelHover();
}

void ImageButton::onKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE && IsEnabled()) {
        // Space clicks when the key is released and goes no further; the pressed look is not shown
        // for it.
        click();
        return;
    }
    event.Skip();
}

void ImageButton::cancelHover() {
    if (flat_ && hover_) {
        hover_ = false;
        Refresh();
    }
}

void ImageButton::click() {
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    // Handlers run before this returns, and as a command event it climbs to the parent when the
    // button itself does not handle it.
    ProcessWindowEvent(event);
}

// --- ThemedImageButton --------------------------------------------------------------

ThemedImageButton::ThemedImageButton(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& position, const wxSize& size)
    : ImageButton(parent, id, caption, position, size) {
    // Until setThemeLibrary() is called the button has neither a theme nor a frame, just the plain
    // background.
    drawBorder_ = false;
}

void ThemedImageButton::setThemeLibrary(const ThemeLibrary* library) {
    // The pointer is kept, not a copy, so the library must outlive its use by the button.
    // drawBorder_ need not be cleared for a themed library, since drawBorder() then draws nothing.
    library_ = library;
    if (!themed()) drawBorder_ = true;
}

void ThemedImageButton::drawBackground(wxDC& dc, const wxRect& rect) {
    if (!themed()) {
        ImageButton::drawBackground(dc, rect);
        return;
    }
    // The last state that applies wins.
    ThemeLibrary::State state = ThemeLibrary::Normal;
    // A press sets both flags, so a pressed button passes through Hot and ends as Pressed.
    if (isHovered()) state = ThemeLibrary::Hot;
    if (isPressed()) state = ThemeLibrary::Pressed;
    if (!IsEnabled()) state = ThemeLibrary::Disabled;
    library_->drawThemeBackground(this, dc, rect, state);
}

void ThemedImageButton::drawBorder(wxDC& dc, const wxRect& rect) {
    // The theme's face brings its own edge, so the flat frame is left to the unthemed look.
    if (!themed()) ImageButton::drawBorder(dc, rect);
}
