/*
 * Draws the window's artwork in code, without loading image files. Large flat pieces (title bar,
 * strips, borders, tabs) are drawn through a wxMemoryDC onto 24-bit bitmaps. Small pieces (window
 * buttons, tab marker, button icons, application icon) start as a wxImage with alpha, get shapes
 * painted over one another by coverage, and are converted at the end. The pieces share only the
 * constant colours below, and a picture is built anew on each call, so a caller that redraws often
 * should keep the result.
 */
#include "WindowArt.h"

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace WindowArt {

namespace {

// Also the back of the minimize and close buttons, so changing it recolours them together with the
// top of the title bar.
const wxColour kTitleTop(40, 96, 74);
const wxColour kTitleBottom(22, 58, 45);
const wxColour kSkin(24, 62, 48);
const wxColour kCaption(205, 230, 155);
const wxColour kAccent(62, 128, 98);
const wxColour kTab(34, 82, 63);
const wxColour kCloseHover(196, 52, 43);

wxBitmap filled(int width, int height, const wxColour& colour) {
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
    // The bitmap must be released from the DC before it is copied or selected elsewhere; the other
    // DC drawing here ends the same way.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// A point set of the plane, in the icon's pixel coordinates (pixel centres
// at .5).
using Shape = std::function<bool(double x, double y)>;

bool inPolygon(const std::vector<wxRealPoint>& polygon, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const wxRealPoint& a = polygon[i];
        const wxRealPoint& b = polygon[j];
        // The first condition drops edges that do not straddle y, horizontal ones included, so the
        // division never has a zero divisor.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// The points are captured by value, so the shape stays valid after the caller's list is gone.
Shape polygon(std::vector<wxRealPoint> points) {
    return [points](double x, double y) { return inPolygon(points, x, y); };
}

// Right and bottom edges are excluded, so rectangles that share an edge never both claim a point
// on it.
Shape rect(double left, double top, double right, double bottom) {
    return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}

Shape circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// Compares squared distances, so no square root is needed; both rims belong to the ring.
Shape ring(double cx, double cy, double outer, double inner) {
    return [=](double x, double y) {
        double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d <= outer * outer && d >= inner * inner;
    };
}

// Paints the shape onto an image with alpha, anti-aliased by 4 x 4 samples
// per pixel; where shapes overlap the later one wins.
void paint(wxImage& image, const wxColour& colour, const Shape& shape) {
    // The image must already have an alpha channel, because old coverage is read back for each
    // pixel touched.
    int width = image.GetWidth();
    int height = image.GetHeight();
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    if (shape(px + (sx + 0.5) / 4.0, py + (sy + 0.5) / 4.0)) ++hits;
                }
            }
            if (hits == 0) continue;
            // A left edge at 6.5 takes in 8 of the 16 samples of pixel 6, giving alpha 8 * 255 /
            // 16 = 127; 16 hits give 255.
            int alpha = hits * 255 / 16;
            int old = image.GetAlpha(px, py);
            // Colour over what is there, by the new coverage.
            auto mix = [&](int now, int before) {
                // An untouched pixel takes the colour unmixed, otherwise the black beneath would
                // darken soft edges. Half-covered white over a red value of 46 gives (255 * 127 +
                // 46 * 128) / 255 = 150.
                return old == 0 ? now : (now * alpha + before * (255 - alpha)) / 255;
            };
            image.SetRGB(px, py, static_cast<unsigned char>(mix(colour.Red(), image.GetRed(px, py))),
                         static_cast<unsigned char>(mix(colour.Green(), image.GetGreen(px, py))),
                         static_cast<unsigned char>(mix(colour.Blue(), image.GetBlue(px, py))));
            // Coverage never shrinks, so a soft edge painted on an opaque disc leaves it opaque.
            image.SetAlpha(px, py, static_cast<unsigned char>(std::max(old, alpha)));
        }
    }
}

wxImage transparentImage(int size) {
    wxImage image(size, size);
    // InitAlpha makes the channel opaque, hence the loop that clears it.
    image.InitAlpha();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
    }
    return image;
}

// Text larger than the box gets a negative offset and sticks out on both sides; nothing clips it
// here.
void drawCentredText(wxMemoryDC& dc, const wxString& text, const wxRect& box) {
    wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, box.x + (box.width - extent.x) / 2, box.y + (box.height - extent.y) / 2);
}

}  // namespace

wxColour captionColour() { return kCaption; }

wxBitmap titleBar() {
    wxBitmap bitmap(773, 59, 24);
    wxMemoryDC dc(bitmap);
    dc.GradientFillLinear(wxRect(0, 0, 773, 59), kTitleTop, kTitleBottom, wxSOUTH);
    // A thin light line under the caption row, where the drag strip ends.
    dc.SetPen(wxPen(kAccent));
    // Drawn after the gradient, which would otherwise cover it.
    dc.DrawLine(0, 33, 773, 33);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

wxBitmap leftStripUpper() { return filled(170, 288, kSkin); }
wxBitmap leftStripLower() {
    wxBitmap bitmap = filled(170, 220, kSkin);
    wxMemoryDC dc(bitmap);
    dc.SetTextForeground(kAccent);
    dc.SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS)));
    drawCentredText(dc, "PDF to Image", wxRect(0, 170, 170, 20));
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
wxBitmap rightBorder() { return filled(9, 467, kSkin); }
// With the 170 of the left strip this width adds up to 773, the width of the title bar.
wxBitmap bottomBorder() { return filled(603, 15, kSkin); }

wxBitmap minimizeButton(bool hover) {
    wxImage image(30, 22);
    image.InitAlpha();
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 30; ++x) {
            wxColour c = hover ? kAccent : kTitleTop;
            image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
            image.SetAlpha(x, y, 255);
        }
    }
    // Whole-number edges keep the bar sharp, with no half-covered pixels.
    paint(image, kCaption, rect(10, 13, 20, 15));
    return wxBitmap(image);
}

wxBitmap closeButton(bool hover) {
    wxImage image(30, 22);
    image.InitAlpha();
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 30; ++x) {
            wxColour c = hover ? kCloseHover : kTitleTop;
            image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
            image.SetAlpha(x, y, 255);
        }
    }
    wxColour cross = hover ? *wxWHITE : kCaption;
    // The two strokes mirror each other about x = 15, the middle of the button. Where they cross,
    // mixing a colour with itself changes nothing.
    paint(image, cross, polygon({{10, 6}, {11.5, 6}, {20, 14.5}, {20, 16}, {18.5, 16}, {10, 7.5}}));
    paint(image, cross, polygon({{20, 6}, {20, 7.5}, {11.5, 16}, {10, 16}, {10, 14.5}, {18.5, 6}}));
    return wxBitmap(image);
}

wxBitmap tabImage(int tab, bool hover) {
    static const char* const kLabels[] = {"File List", "Options", "About"};
    wxBitmap bitmap = filled(135, 35, kSkin);
    wxMemoryDC dc(bitmap);
    dc.SetPen(wxPen(hover ? kCaption : kAccent));
    dc.SetBrush(wxBrush(hover ? kAccent : kTab));
    dc.DrawRoundedRectangle(0, 1, 135, 33, 5);
    dc.SetTextForeground(hover ? *wxWHITE : kCaption);
    dc.SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).Bold()));
    // Tabs count from 1. Values out of range go to the nearest end, so 0 shows "File List" and 7
    // shows "About", and the label index stays within the array.
    int index = std::clamp(tab, 1, 3) - 1;
    drawCentredText(dc, kLabels[index], wxRect(0, 1, 135, 33));
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

wxBitmap tabMarker() {
    // A white wedge that leads from the current tab into the white panel.
    wxImage image(15, 18);
    image.InitAlpha();
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 15; ++x) {
            image.SetRGB(x, y, kSkin.Red(), kSkin.Green(), kSkin.Blue());
            image.SetAlpha(x, y, 255);
        }
    }
    // The base lies on the image's right edge, x = 15, so the white reaches the last column
    // without a gap.
    paint(image, *wxWHITE, polygon({{15, 0}, {15, 18}, {2, 9}}));
    return wxBitmap(image);
}

wxBitmap buttonIcon(ButtonIcon icon) {
    const wxColour green(46, 139, 87);
    const wxColour red(200, 50, 40);
    const wxColour blue(40, 100, 190);
    const wxColour gold(200, 150, 30);
    switch (icon) {
    case ButtonIcon::Add: {
        wxImage image = transparentImage(16);
        paint(image, green, rect(6.5, 2, 9.5, 14));
        paint(image, green, rect(2, 6.5, 14, 9.5));
        return wxBitmap(image);
    }
    case ButtonIcon::Remove: {
        wxImage image = transparentImage(16);
        paint(image, red, rect(2, 6.5, 14, 9.5));
        return wxBitmap(image);
    }
    case ButtonIcon::Up: {
        wxImage image = transparentImage(16);
        paint(image, blue, polygon({{8, 1.5}, {14.5, 8.5}, {1.5, 8.5}}));
        // Starts at 8, half a pixel above the base of the head, so that no faint seam shows
        // between them.
        paint(image, blue, rect(5.5, 8, 10.5, 14.5));
        return wxBitmap(image);
    }
    case ButtonIcon::Down: {
        wxImage image = transparentImage(16);
        paint(image, blue, rect(5.5, 1.5, 10.5, 8));
        paint(image, blue, polygon({{1.5, 7.5}, {14.5, 7.5}, {8, 14.5}}));
        return wxBitmap(image);
    }
    case ButtonIcon::Password: {
        // A key: ring, shaft and two teeth.
        wxImage image = transparentImage(16);
        // The hole gets no hits and stays transparent. The shaft starts at 8.5, inside the ring's
        // outer edge at 9, so the two join.
        paint(image, gold, ring(5, 8, 4, 1.8));
        paint(image, gold, rect(8.5, 7, 15, 9.5));
        paint(image, gold, rect(11, 9, 12.5, 12));
        paint(image, gold, rect(13.5, 9, 15, 11.5));
        return wxBitmap(image);
    }
    case ButtonIcon::Convert: {
        // A round green face with a white arrow pointing right.
        wxImage image = transparentImage(32);
        // The disc goes first, since later shapes cover earlier ones; Stop follows the same order.
        paint(image, green, circle(16, 16, 14.5));
        paint(image, *wxWHITE, polygon({{12, 8.5}, {23.5, 16}, {12, 23.5}}));
        return wxBitmap(image);
    }
    case ButtonIcon::Stop: {
        wxImage image = transparentImage(32);
        paint(image, red, circle(16, 16, 14.5));
        paint(image, *wxWHITE, rect(10, 10, 22, 22));
        return wxBitmap(image);
    }
    }
    // Reached only by a value that is none of the cases; the bitmap returned is not valid (IsOk is
    // false).
    return wxBitmap();
}

wxIcon applicationIcon() {
    wxImage image = transparentImage(32);
    // Painted from back to front: disc, page, then the picture. The page's corners lie within the
    // disc's radius of 15.5, the farthest about 13.6 from the centre.
    paint(image, kTitleTop, circle(16, 16, 15.5));
    // A page with a folded corner and a picture on it.
    paint(image, *wxWHITE, polygon({{9, 5}, {19, 5}, {24, 10}, {24, 27}, {9, 27}}));
    paint(image, kCaption, polygon({{11, 24}, {15, 17}, {18, 21}, {20, 19}, {22, 24}}));
    paint(image, kAccent, circle(19, 13, 1.8));
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}

}  // namespace WindowArt
