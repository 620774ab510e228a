// The pictures of the converter's window, drawn in code at the design's
// sizes: the main window's skin (title bar, left strips, borders, minimize
// and close buttons with their hover images, tab images with their hover
// images, the tab marker), the icons of the file-list buttons and the
// application icon. One colour scheme: a dark green skin with the light
// green caption colour RGB(205, 230, 155).
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/icon.h>

namespace WindowArt {

// The skin's caption colour, RGB(205, 230, 155): caption and static texts.
wxColour captionColour();

wxBitmap titleBar();          // 773 x 59
wxBitmap leftStripUpper();    // 170 x 288
wxBitmap leftStripLower();    // 170 x 220
wxBitmap rightBorder();       // 9 x 467
wxBitmap bottomBorder();      // 603 x 15
wxBitmap minimizeButton(bool hover);  // 30 x 22
wxBitmap closeButton(bool hover);     // 30 x 22
// Tabs 1 file list, 2 options, 3 about: 135 x 35.
wxBitmap tabImage(int tab, bool hover);
wxBitmap tabMarker();         // 15 x 18

// The icons of the file-list panel's buttons.
enum class ButtonIcon {
    Add,       // 16 x 16
    Remove,    // 16 x 16
    Up,        // 16 x 16
    Down,      // 16 x 16
    Password,  // 16 x 16
    Convert,   // 32 x 32
    Stop,      // 32 x 32
};
wxBitmap buttonIcon(ButtonIcon icon);

wxIcon applicationIcon();     // 32 x 32

}  // namespace WindowArt
