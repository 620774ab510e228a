#include "MainDialog.h"

#include "AboutPanel.h"
#include "FileListPanelWindow.h"
#include "OptionsPanel.h"
#include "WindowArt.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

namespace {

const wxSize kWindowSize(773, 530);

// The five tab areas' tops.
constexpr int kTabTops[5] = {49, 98, 146, 195, 244};
// The markers' tops.
constexpr int kMarkerTops[5] = {62, 111, 159, 208, 257};

// A round-rectangle outline over the whole window with 15 x 15 corner
// ellipses.
wxRegion roundedOutline() {
    wxBitmap mask(kWindowSize.x, kWindowSize.y, 24);
    {
        wxMemoryDC dc(mask);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.SetPen(*wxWHITE_PEN);
        dc.DrawRoundedRectangle(0, 0, kWindowSize.x, kWindowSize.y, 7.5);
        dc.SelectObject(wxNullBitmap);
    }
    return wxRegion(mask, *wxBLACK);
}

}  // namespace

wxRect MainDialog::hotRect(HotArea area) {
    switch (area) {
    case DragStrip: return wxRect(0, 0, 698, 33);
    case MinimizeButton: return wxRect(698, 0, 30, 22);
    case CloseButton: return wxRect(728, 0, 30, 22);
    case CaptionText: return wxRect(30, 8, 351, 21);
    case Tab1: case Tab2: case Tab3: case Tab4: case Tab5:
        return wxRect(15, kTabTops[area - Tab1], 135, 33);
    default: return wxRect();
    }
}

wxRect MainDialog::panelFrameRect() {
    // Between the upper left strip, the title bar, the right border and
    // the bottom border.
    return wxRect(170, 59, 764 - 170, 515 - 59);
}

MainDialog::MainDialog(WindowServices& services, bool shaped)
    : wxFrame(nullptr, wxID_ANY, "Quorivex", wxDefaultPosition, kWindowSize,
              // GTK sizes a window that is not resizable by its content's
              // request, which absolute placement leaves empty: the window
              // keeps its resize style and is held at its size by its hints.
              shaped ? (wxFRAME_SHAPED | wxBORDER_NONE | wxMINIMIZE_BOX | wxCLOSE_BOX |
                        wxSYSTEM_MENU | wxRESIZE_BORDER)
                     : (wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX)),
      services_(services) {
    SetIcon(WindowArt::applicationIcon());
    SetClientSize(kWindowSize);
    wxSize outer = GetSize();
    SetSizeHints(outer, outer);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (shaped) shaped_ = SetShape(roundedOutline());

    titleBar_ = WindowArt::titleBar();
    stripUpper_ = WindowArt::leftStripUpper();
    stripLower_ = WindowArt::leftStripLower();
    rightBorder_ = WindowArt::rightBorder();
    bottomBorder_ = WindowArt::bottomBorder();
    for (int hover = 0; hover < 2; ++hover) {
        minimize_[hover] = WindowArt::minimizeButton(hover != 0);
        close_[hover] = WindowArt::closeButton(hover != 0);
        for (int tab = 0; tab < 3; ++tab) tabs_[tab][hover] = WindowArt::tabImage(tab + 1, hover != 0);
    }
    marker_ = WindowArt::tabMarker();

    // The panel frame and its three panels; the settings path exists
    // before the panels read it.
    wxRect frameRect = panelFrameRect();
    frame_ = new wxPanel(this, wxID_ANY, frameRect.GetPosition(), frameRect.GetSize(),
                         wxBORDER_NONE | wxTAB_TRAVERSAL);
    frame_->SetBackgroundColour(*wxWHITE);
    about_ = new AboutPanel(frame_, frameRect.GetSize(), services_.links, services_.messages,
                            services_.settingsPath);
    about_->Hide();
    fileList_ = new FileListPanelWindow(frame_, services_,
                                        [this](int value) { onConvertingChanged(value); });
    fileList_->Hide();
    options_ = new OptionsPanel(frame_, frameRect.GetSize(), services_.settingsPath);
    options_->Hide();
    fileList_->showPanel(true);

    // A frame stretches a sole child over its client area; the panel frame
    // keeps its design rectangle.
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
        frame_->SetSize(panelFrameRect());
        Refresh(false);
    });
    // The hover images follow the pointer by its moves. wxWidgets asks the
    // desktop for motion hints, which report no further move until the
    // window next asks the X server something: a quick move that stops
    // just after the window's last question would never be reported, and
    // a tab passed over would stay lit. Every move is reported instead
    // (GDK still merges those that come faster than the window draws, and
    // HeldPointerMoves hands the last of them over).
    if (m_wxwindow && !gtk_widget_get_realized(m_wxwindow)) {
        gtk_widget_set_events(m_wxwindow,
                              gtk_widget_get_events(m_wxwindow) & ~GDK_POINTER_MOTION_HINT_MASK);
    }
    Bind(wxEVT_PAINT, &MainDialog::onPaint, this);
    Bind(wxEVT_MOTION, &MainDialog::onMotion, this);
    Bind(wxEVT_LEFT_DOWN, &MainDialog::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &MainDialog::onLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &MainDialog::onCaptureLost, this);
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        event.Skip();
        mouseMovedTo(wxPoint(-1, -1));
    });
    Bind(wxEVT_CHAR_HOOK, &MainDialog::onCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainDialog::onClose, this);
    Centre(wxBOTH);
}

MainDialog::~MainDialog() = default;

void MainDialog::onConvertingChanged(int converting) {
    bool ended = converting_ == 1 && converting != 1;
    converting_ = converting;
    // A refusal shown during the run goes with the run.
    if (ended) services_.messages.closeRefusal();
}

bool MainDialog::hoverShown(HotArea area) const { return area < kHotAreas && hover_[area]; }

void MainDialog::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.DrawBitmap(titleBar_, 0, 0);
    dc.DrawBitmap(stripUpper_, 0, 57);
    dc.DrawBitmap(stripLower_, 0, 310);
    dc.DrawBitmap(rightBorder_, 764, 49);
    dc.DrawBitmap(bottomBorder_, 170, 515);
    dc.DrawBitmap(minimize_[hover_[MinimizeButton] ? 1 : 0], 698, 0);
    dc.DrawBitmap(close_[hover_[CloseButton] ? 1 : 0], 728, 0);
    for (int tab = 0; tab < 3; ++tab) {
        wxRect area = hotRect(static_cast<HotArea>(Tab1 + tab));
        dc.DrawBitmap(tabs_[tab][hover_[Tab1 + tab] ? 1 : 0], area.GetPosition());
    }
    dc.DrawBitmap(marker_, 155, kMarkerTops[currentTab_ - 1], true);
    // The caption: the product name in bold 16-pixel Arial.
    wxFont font(wxFontInfo(wxSize(0, 16)).FaceName("Arial").Bold().Family(wxFONTFAMILY_SWISS));
    dc.SetFont(font);
    dc.SetTextForeground(WindowArt::captionColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxRect caption = hotRect(CaptionText);
    dc.DrawLabel("Quorivex", caption, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    // The frame behind the panels is white.
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(panelFrameRect());
}

void MainDialog::mouseMovedTo(const wxPoint& point) {
    bool changed = false;
    for (HotArea area : {MinimizeButton, CloseButton, Tab1, Tab2, Tab3}) {
        bool inside = hotRect(area).Contains(point);
        if (hover_[area] != inside) {
            hover_[area] = inside;
            changed = true;
        }
    }
    if (changed) Refresh(false);
}

void MainDialog::onMotion(wxMouseEvent& event) {
    event.Skip();
    if (dragging_ && event.LeftIsDown()) {
        Move(ClientToScreen(event.GetPosition()) - dragOffset_);
        return;
    }
    mouseMovedTo(event.GetPosition());
}

void MainDialog::onLeftDown(wxMouseEvent& event) {
    event.Skip();
    if (hotRect(DragStrip).Contains(event.GetPosition())) {
        // The borderless window is dragged by its title bar.
        dragging_ = true;
        dragOffset_ = ClientToScreen(event.GetPosition()) - GetPosition();
        if (!HasCapture()) CaptureMouse();
    }
}

void MainDialog::onLeftUp(wxMouseEvent& event) {
    event.Skip();
    if (dragging_) {
        dragging_ = false;
        if (HasCapture()) ReleaseMouse();
    }
    leftReleasedAt(event.GetPosition());
}

void MainDialog::onCaptureLost(wxMouseCaptureLostEvent&) { dragging_ = false; }

void MainDialog::leftReleasedAt(const wxPoint& point) {
    if (hotRect(MinimizeButton).Contains(point)) {
        hover_[MinimizeButton] = false;
        Refresh(false);
        Iconize(true);
        return;
    }
    if (hotRect(CloseButton).Contains(point)) {
        if (converting_ == 1) {
            refuse();
            return;
        }
        Close();
        return;
    }
    for (int tab = 1; tab <= 3; ++tab) {
        if (!hotRect(static_cast<HotArea>(Tab1 + tab - 1)).Contains(point)) continue;
        if (converting_ == 1) {
            refuse();
            return;
        }
        if (tab != currentTab_) showTab(tab);
        return;
    }
}

void MainDialog::showTab(int tab) {
    // Hiding and showing is the panels' signal for saving and reading
    // their settings.
    currentTab_ = tab;
    if (fileList_->IsShown()) fileList_->showPanel(false);
    options_->Hide();
    about_->Hide();
    switch (tab) {
    case 1: fileList_->showPanel(true); break;
    case 2: options_->Show(); break;
    case 3: about_->Show(); break;
    default: break;
    }
    Refresh(false);
}

void MainDialog::refuse() {
    services_.messages.showRefusal(this, kRefusal);
    // The box took the pointer's events while it was open, so the window
    // heard of no move away from the tab or button that was clicked: the
    // hover images follow where the pointer is now.
    mouseMovedTo(ScreenToClient(wxGetMousePosition()));
}

void MainDialog::onCharHook(wxKeyEvent& event) {
    int key = event.GetKeyCode();
    // Neither key closes the window or reaches a control.
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) return;
    event.Skip();
}

void MainDialog::onClose(wxCloseEvent& event) {
    if (converting_ == 1 && event.CanVeto()) {
        // The worker uses the panel: the window stays while it runs.
        refuse();
        event.Veto();
        return;
    }
    Destroy();
}
