// MainDialog: the converter's one top-level window, 773 x 530 pixels,
// borderless with a rounded outline when the desktop allows a shaped window
// (else a normal decorated one). It draws its skin itself (title bar with
// the caption "Quorivex", minimize and close buttons with hover images, the
// left strip with three tab images and the current tab's marker, borders)
// and holds a white frame with three panels: the file list, the options and
// the about panel, one shown at a time. While a conversion runs it refuses
// to switch tabs or to close, with "Converting, don't allow this
// operation."; Enter and Escape are swallowed.
#pragma once

#include "AboutPanel.h"
#include "HeldPointerMoves.h"
#include "OptionsPanel.h"
#include "WindowServices.h"

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <array>
#include <string>

class FileListPanelWindow;
class wxPanel;

class MainDialog : public wxFrame {
public:
    // shaped: try the borderless window with the rounded outline.
    MainDialog(WindowServices& services, bool shaped = true);
    ~MainDialog() override;

    // The hot rectangles, in client coordinates.
    enum HotArea { DragStrip, MinimizeButton, CloseButton, CaptionText, Tab1, Tab2, Tab3, Tab4, Tab5, kHotAreas };
    static wxRect hotRect(HotArea area);
    // The design's rectangles of the images and the panel frame.
    static wxRect panelFrameRect();

    // Whether the window got its rounded, borderless shape.
    bool isShaped() const { return shaped_; }
    int currentTab() const { return currentTab_; }
    int converting() const { return converting_; }
    // The converting flag from the file list (1 a run is on, 0 none).
    void onConvertingChanged(int converting);
    // Whether the hover image of a hot area is shown now.
    bool hoverShown(HotArea area) const;

    // The pointer moved to, or the left button was released at, a point
    // in client coordinates (what the mouse handlers do).
    void mouseMovedTo(const wxPoint& point);
    void leftReleasedAt(const wxPoint& point);

    FileListPanelWindow& fileListPanel() { return *fileList_; }
    OptionsPanel* optionsPanel() const { return options_; }
    AboutPanel* aboutPanel() const { return about_; }
    wxWindow* panelFrame() const { return frame_; }

    static constexpr const char* kRefusal = "Converting, don't allow this operation.";

private:
    void onPaint(wxPaintEvent& event);
    void onMotion(wxMouseEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void onCharHook(wxKeyEvent& event);
    void onClose(wxCloseEvent& event);
    void refuse();
    void showTab(int tab);

    WindowServices& services_;
    // The moves of the pointer that its hover images and the file list's
    // tooltips follow are handed over as they come.
    HeldPointerMoves heldMoves_;
    bool shaped_ = false;
    int currentTab_ = 1;
    int converting_ = 0;
    std::array<bool, kHotAreas> hover_{};
    bool dragging_ = false;
    wxPoint dragOffset_;

    wxBitmap titleBar_, stripUpper_, stripLower_, rightBorder_, bottomBorder_;
    wxBitmap minimize_[2], close_[2], tabs_[3][2], marker_;

    wxPanel* frame_ = nullptr;
    FileListPanelWindow* fileList_ = nullptr;
    OptionsPanel* options_ = nullptr;
    AboutPanel* about_ = nullptr;
};
