// GraphicsState: the interpreter's graphics state (ISO 32000-1, 8.4): the
// transformation matrix from user space to device space, colours, colour
// spaces and patterns, transparency and overprint parameters, line and text
// parameters, the path under construction with the current point, and the
// bounding box of the clip region in device space. Output devices read its
// fields directly.
//
// Ownership:
// - Colour spaces, patterns and transfer functions are immutable and shared
//   by reference count: a save adds references instead of copying them.
// - The dash array belongs to one state.
// - The path under construction belongs to exactly one state: the top of
//   the save stack. save() moves it up into the new top state and restore()
//   hands it back down, together with the current point, so the path built
//   between a save and a restore survives the restore. The saved state holds
//   no path while it is saved, so the path can never be freed twice.
// - The font is borrowed from the resources' font dictionary; the saved
//   state below is never deleted by the state above it (restore deletes the
//   state it leaves).
#pragma once

#include <memory>

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "content/pattern/Pattern.h"
#include "content/state/GraphicsPath.h"
#include "document/Page.h"
#include "foundation/Memory.h"

class PdfFont;
class PdfObject;

// The 16 blend modes of PDF.
// Matrix a followed by matrix b ([a b c d e f] each), into out (which may
// not be either of them).
inline void concatMatrices(const double* a, const double* b, double* out) {
    out[0] = a[0] * b[0] + a[1] * b[2];
    out[1] = a[0] * b[1] + a[1] * b[3];
    out[2] = a[2] * b[0] + a[3] * b[2];
    out[3] = a[2] * b[1] + a[3] * b[3];
    out[4] = a[4] * b[0] + a[5] * b[2] + b[4];
    out[5] = a[4] * b[1] + a[5] * b[3] + b[5];
}

enum class BlendMode : int {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    Darken = 4,
    Lighten = 5,
    ColorDodge = 6,
    ColorBurn = 7,
    HardLight = 8,
    SoftLight = 9,
    Difference = 10,
    Exclusion = 11,
    Hue = 12,
    Saturation = 13,
    Color = 14,
    Luminosity = 15,
};

class GraphicsState {
public:
    // upsideDown: the device's y axis points down (the page's top-left
    // corner maps to device (0, 0)).
    GraphicsState(double resolutionX, double resolutionY, const PdfRect& pageBox, int rotation,
                  bool upsideDown);
    ~GraphicsState();
    GraphicsState(const GraphicsState&) = delete;
    GraphicsState& operator=(const GraphicsState&) = delete;

    // A new state equal to this one with no saved state. With copyPath the
    // copy gets its own copy of the path; without, it gets no path (save()
    // moves the path into it).
    GraphicsState* copy(bool copyPath) const;
    // Pushes: returns the new current state, which holds the path.
    GraphicsState* save();
    // Pops: hands the path and the current point to the saved state, deletes
    // this state and returns the saved one (this state when none is saved).
    GraphicsState* restore();
    bool hasSaved() const { return savedState != nullptr; }

    void setMatrix(double a, double b, double c, double d, double e, double f);
    void concatMatrix(double a, double b, double c, double d, double e, double f);
    // Translates the matrix and the clip box in device space.
    void shiftMatrix(double tx, double ty);
    // False when the matrix cannot be inverted (a determinant of 0 or not
    // finite): nothing drawn under it can appear on the page.
    bool isInvertible() const;

    void setFillColorSpace(RefPtr<ColorSpace> space) { fillColorSpace = std::move(space); }
    void setStrokeColorSpace(RefPtr<ColorSpace> space) { strokeColorSpace = std::move(space); }
    void setFillPattern(RefPtr<Pattern> pattern) { fillPattern = std::move(pattern); }
    void setStrokePattern(RefPtr<Pattern> pattern) { strokePattern = std::move(pattern); }
    // Takes over four functions, each may be null.
    void setTransferFunctions(RefPtr<PdfFunction>* functions);
    // Takes over an array of count doubles (null when count is 0).
    void setLineDash(MemArray<double> dash, int count, double phase);

    GraphicsPath* getPath() const { return path.get(); }
    // Replaces the path by a new empty one; the current point stays.
    void clearPath();

    // Narrow the device clip box to the path's box, the path's box widened
    // by half the line width, or the device box of a user-space rectangle.
    void clipToPathBounds();
    void clipToStrokeBounds();
    void clipToUserRect(double xMin, double yMin, double xMax, double yMax);
    // The clip box in user space (xMin, yMin, xMax, yMax); an empty box
    // (minimum above maximum) when the matrix is not invertible.
    void getUserClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const;

    double getTransformedFontSize() const;
    // The 2x2 matrix from glyph space (scaled by the font size) to device
    // space.
    void getFontTransformMatrix(double* m11, double* m12, double* m21, double* m22) const;
    void advanceInTextSpace(double dx, double dy);
    void advanceInUserSpace(double dx, double dy);

    // A blend-mode name, or an array of names (the first known one wins;
    // none known gives Normal). False, mode untouched, for an unknown name, a
    // non-name array element or another kind.
    static bool parseBlendMode(PdfObject* object, BlendMode* mode);

    // Device point of a user-space point.
    void transform(double x, double y, double* dx, double* dy) const {
        *dx = matrix[0] * x + matrix[2] * y + matrix[4];
        *dy = matrix[1] * x + matrix[3] * y + matrix[5];
    }

    double resolutionX;
    double resolutionY;
    double matrix[6];
    PdfRect pageBox;
    double deviceWidth = 0;
    double deviceHeight = 0;
    int rotation;

    RefPtr<ColorSpace> fillColorSpace;
    RefPtr<ColorSpace> strokeColorSpace;
    ColorValue fillColor;
    ColorValue strokeColor;
    RefPtr<Pattern> fillPattern;
    RefPtr<Pattern> strokePattern;
    BlendMode blendMode = BlendMode::Normal;
    double fillOpacity = 1.0;
    double strokeOpacity = 1.0;
    bool fillOverprint = false;
    bool strokeOverprint = false;
    int overprintMode = 0;
    RefPtr<PdfFunction> transferFunctions[4];

    double lineWidth = 1.0;
    MemArray<double> lineDash;
    int lineDashCount = 0;
    double lineDashPhase = 0;
    int flatness = 1;
    int lineJoin = 0;
    int lineCap = 0;
    double miterLimit = 10.0;
    bool strokeAdjust = false;

    PdfFont* font = nullptr;
    double fontSize = 0;
    double textMatrix[6] = {1, 0, 0, 1, 0, 0};
    double charSpacing = 0;
    double wordSpacing = 0;
    double horizScaling = 1.0;
    double leading = 0;
    double textRise = 0;
    int textRender = 0;

    double currentX = 0, currentY = 0;
    double lineStartX = 0, lineStartY = 0;
    double clipXMin = 0, clipYMin = 0, clipXMax = 0, clipYMax = 0;

private:
    GraphicsState() = default;
    void clampMatrix();
    // Narrows the clip box to a device-space box.
    void narrowClip(double xMin, double yMin, double xMax, double yMax);
    void pathDeviceBounds(double* xMin, double* yMin, double* xMax, double* yMax) const;

    std::unique_ptr<GraphicsPath> path;
    std::unique_ptr<GraphicsState> savedState;  // the state save() pushed this one over
};
