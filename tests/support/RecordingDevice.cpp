/*
 * Turns the callbacks a content interpreter makes on its output device into a log that tests can
 * compare. Each callback appends one RecordedCall to calls, in the order received: op names the
 * callback and line holds its arguments and the state it depends on as text. Paths, glyphs and
 * images also fill separate fields, so a test can check numbers without parsing the line. Text
 * goes through the small formatters first, then through add, addPath or addImage. A few callbacks
 * pass on to OutputDevice after recording, so whatever the base calls back lands later in the log.
 */
#include "support/RecordingDevice.h"

#include <charconv>
#include <cstdio>

#include "content/color/ColorSpace.h"
#include "content/color/ColorValue.h"
#include "content/color/ImageColorMap.h"
#include "content/functions/PdfFunction.h"
#include "content/state/GraphicsPath.h"
#include "content/state/GraphicsState.h"
#include "foundation/ByteString.h"
#include "fonts/PdfCidFont.h"
#include "fonts/PdfSimpleFont.h"

namespace qvxtest {

namespace {

// Indexed by the numeric blend mode masked with 15, so the table needs all 16 entries, in the
// order of the mode's values. The mask keeps the index inside the table: 16 would read as
// "Normal".
const char* const blendModeNames[16] = {
    "Normal",    "Multiply",   "Screen",    "Overlay",    "Darken",     "Lighten",
    "ColorDodge", "ColorBurn", "HardLight", "SoftLight",  "Difference", "Exclusion",
    "Hue",       "Saturation", "Color",     "Luminosity"};

// Two values 1 and 0.5 give "[1 0.5]". With n of 0 the result is "[]" and v is not read, so an
// empty dash array may be a null pointer.
std::string numbers(const double* v, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += RecordingDevice::number(v[i]);
    }
    return s + "]";
}

std::string flag(bool b) { return b ? "1" : "0"; }

// Unicode values in hexadecimal, separated by commas.
std::string hexList(const int* values, int count) {
    // A ligature mapped to 0x66 and 0x69 gives "66,69"; a count of 0 gives an empty string, so the
    // caller's "unicode=" then stands with nothing after it.
    std::string s;
    for (int i = 0; i < count; ++i) {
        char buf[16];
        // %X takes an unsigned argument, hence the cast; a negative value comes out as its
        // unsigned wraparound, -1 as FFFFFFFF where int has 32 bits.
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(values[i]));
        if (i) s += ',';
        s += buf;
    }
    return s;
}

// Writes only the clip's bounding values held in the state, lower bounds first, not the shape of
// the clip path.
std::string clipText(const GraphicsState* state) {
    const double box[4] = {state->clipXMin, state->clipYMin, state->clipXMax, state->clipYMax};
    return "clip=" + numbers(box, 4);
}

}  // namespace

RecordingDevice::RecordingDevice(bool upsideDownY) : upsideDown(upsideDownY) {}

std::string RecordingDevice::number(double v) {
    // Negative zero compares equal to 0, so this replaces it with positive zero. Without it a
    // matrix with a flipped axis could log "-0" where a test expects "0". Tiny nonzero values are
    // not touched.
    if (v == 0) v = 0;  // no "-0"
    char buf[64];
    // to_chars ignores the locale, so the decimal point stays a point on any machine. Six
    // significant digits hide rounding noise: 0.1 + 0.2 is written as 0.3, and 1234567 as
    // 1.23457e+06. No terminating zero is written, so the string is built from result.ptr.
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, result.ptr);
}

std::string RecordingDevice::colorSpaceName(const ColorSpace* space) {
    static const char* const names[11] = {"DeviceGray", "CalGray",   "DeviceRGB",  "CalRGB",
                                          "DeviceCMYK", "Lab",       "ICCBased",   "Indexed",
                                          "Separation", "DeviceN",   "Pattern"};
    if (!space) return "None";
    // The names above must stay in the order of the color space mode's values, as the mode is the
    // index. A mode outside 0 to 10 gives "Unknown" instead of reading past the table.
    const int mode = static_cast<int>(space->getMode());
    return mode >= 0 && mode < 11 ? names[mode] : "Unknown";
}

// Gives the space's name and its components as reals, for example "DeviceRGB[1 0 0]". Components
// beyond the space's own count are left out, as they mean nothing in that space; a null space
// gives "None[]".
std::string RecordingDevice::colorText(const ColorSpace* space, const ColorValue& color) {
    const int n = space ? space->getComponentCount() : 0;
    std::string s = colorSpaceName(space) + "[";
    for (int i = 0; i < n && i < kMaxColorComponents; ++i) {
        if (i) s += ' ';
        s += number(componentToReal(color.components[i]));
    }
    return s + "]";
}

std::vector<std::string> RecordingDevice::lines() const {
    std::vector<std::string> out;
    for (const RecordedCall& c : calls) out.push_back(c.line);
    return out;
}

// Keeps the order in which the calls were recorded, not the order of ops. An empty ops list
// selects nothing.
std::vector<RecordedCall> RecordingDevice::only(const std::vector<std::string>& ops) const {
    std::vector<RecordedCall> out;
    for (const RecordedCall& c : calls) {
        for (const std::string& op : ops) {
            if (c.op == op) {
                out.push_back(c);
                // Stops at the first match, so an op listed twice does not return the same call
                // twice.
                break;
            }
        }
    }
    return out;
}

// Appends the call and returns a reference to the stored element, through which drawGlyph,
// beginType3Glyph and addImage fill in more fields. Use it before anything else is recorded, since
// a later append may move the elements. With an empty rest the line is the bare op, without a
// trailing space.
RecordedCall& RecordingDevice::add(const std::string& op, const std::string& rest) {
    calls.push_back(RecordedCall());
    RecordedCall& call = calls.back();
    call.op = op;
    call.line = rest.empty() ? op : op + " " + rest;
    return call;
}

// paint: 0 clip only, 1 fill, 2 stroke.
RecordedCall& RecordingDevice::addPath(const std::string& op, GraphicsState* state, int paint) {
    // Built in a local and appended at the end, when line and fields are complete. With an
    // identity matrix, a closed subpath from 0,0 to 10,0 gives "path=[m 0 0 l 10 0 h]", and an
    // empty path gives "path=[]".
    RecordedCall call;
    call.op = op;
    std::string pathText = "path=[";
    const GraphicsPath* path = state->getPath();
    // Takes a point through the state's matrix and adds it both to the element and to the text.
    // Recorded coordinates are therefore in device space; the element keeps full precision while
    // the text is rounded by number().
    auto point = [&](PathElement& e, double x, double y) {
        double dx, dy;
        state->transform(x, y, &dx, &dy);
        e.points.push_back(dx);
        e.points.push_back(dy);
        pathText += ' ';
        pathText += number(dx);
        pathText += ' ';
        pathText += number(dy);
    };
    for (int i = 0; i < path->getSubpathCount(); ++i) {
        const GraphicsSubpath* sub = path->getSubpath(i);
        for (int j = 0; j < sub->getPointCount(); ++j) {
            PathElement e;
            if (j == 0) {
                e.op = 'm';
                // "path=[" is six characters long, so a longer text means an earlier subpath has
                // been written and a separating space is needed.
                pathText += pathText.size() > 6 ? " m" : "m";
                point(e, sub->getX(j), sub->getY(j));
            } else if (sub->isControl(j) && j + 2 < sub->getPointCount()) {
                // A curve takes three points: this control point, the next one and the end point.
                // The check on j + 2 keeps the reads inside the subpath; a control point without
                // two points after it is recorded as a line instead.
                e.op = 'c';
                pathText += " c";
                for (int k = 0; k < 3; ++k) point(e, sub->getX(j + k), sub->getY(j + k));
                // Together with the loop's own ++j this steps over all three points of the curve.
                // In a subpath of four points the curve starts at j = 1 and the loop ends after
                // it.
                j += 2;
            } else {
                e.op = 'l';
                pathText += " l";
                point(e, sub->getX(j), sub->getY(j));
            }
            call.path.push_back(e);
        }
        if (sub->isClosed()) {
            // Closing adds an element of its own with no points; the line back to the start is not
            // written out.
            call.path.push_back(PathElement{'h', {}});
            pathText += " h";
        }
    }
    pathText += "]";
    std::string line = op + " " + pathText;
    if (paint == 1) {
        call.colorSpace = colorSpaceName(state->fillColorSpace.get());
        line += " fill=" + colorText(state->fillColorSpace.get(), state->fillColor);
        line += " alpha=" + number(state->fillOpacity);
        // The mask matches the 16 entries of blendModeNames, here and in the stroke branch.
        line += std::string(" blend=") + blendModeNames[static_cast<int>(state->blendMode) & 15];
    } else if (paint == 2) {
        call.colorSpace = colorSpaceName(state->strokeColorSpace.get());
        line += " stroke=" + colorText(state->strokeColorSpace.get(), state->strokeColor);
        line += " alpha=" + number(state->strokeOpacity);
        line += std::string(" blend=") + blendModeNames[static_cast<int>(state->blendMode) & 15];
        // These line parameters are written as the state holds them. Unlike the path's points they
        // do not go through the matrix, so under a scale of 2 a width of 1 is still logged as 1.
        line += " width=" + number(state->lineWidth) + " cap=" + std::to_string(state->lineCap) +
                " join=" + std::to_string(state->lineJoin) +
                " miter=" + number(state->miterLimit) +
                " dash=" + numbers(state->lineDash.get(), state->lineDashCount) +
                " phase=" + number(state->lineDashPhase);
    }
    // Keeps the color as numbers too, unrounded, beside the text form in the line. Clip calls skip
    // this, so their color and colorSpace fields stay as a new RecordedCall has them.
    if (paint != 0) {
        const ColorSpace* space =
            paint == 1 ? state->fillColorSpace.get() : state->strokeColorSpace.get();
        const ColorValue& color = paint == 1 ? state->fillColor : state->strokeColor;
        const int n = space ? space->getComponentCount() : 0;
        for (int i = 0; i < n && i < kMaxColorComponents; ++i) {
            call.color.push_back(componentToReal(color.components[i]));
        }
    }
    line += " " + clipText(state);
    call.line = line;
    // call is moved from here and must not be used afterwards; the returned reference is to the
    // stored element.
    calls.push_back(std::move(call));
    return calls.back();
}

void RecordingDevice::setDefaultMatrix(const double* matrix) {
    add("setDefaultMatrix", numbers(matrix, 6));
    OutputDevice::setDefaultMatrix(matrix);
}

void RecordingDevice::beginPage(int pageNumber, GraphicsState*) {
    add("beginPage", std::to_string(pageNumber));
}
void RecordingDevice::finishPage() { add("finishPage"); }
void RecordingDevice::flush() { add("flush"); }
void RecordingDevice::onStateSaved(GraphicsState*) { add("onStateSaved"); }
void RecordingDevice::onStateRestored(GraphicsState*) { add("onStateRestored"); }

void RecordingDevice::syncAllState(GraphicsState* state) {
    // Recorded before the base runs, so that any change callbacks the base makes from there follow
    // this line in the log.
    add("syncAllState");
    OutputDevice::syncAllState(state);
}

void RecordingDevice::onMatrixChange(GraphicsState* state, double m11, double m12, double m21,
                                     double m22, double m31, double m32) {
    const double m[6] = {m11, m12, m21, m22, m31, m32};
    // Logs two matrices: the one passed in, then the state's own matrix as it stands during the
    // call.
    add("onMatrixChange", numbers(m, 6) + " ctm=" + numbers(state->matrix, 6));
}

void RecordingDevice::onLineDashChange(GraphicsState* s) {
    // A solid line has a dash count of 0 and, with phase 0, is logged as "onLineDashChange [] 0".
    add("onLineDashChange", numbers(s->lineDash.get(), s->lineDashCount) + " " + number(s->lineDashPhase));
}
void RecordingDevice::onFlatnessChange(GraphicsState* s) {
    add("onFlatnessChange", std::to_string(s->flatness));
}
void RecordingDevice::onLineJoinChange(GraphicsState* s) {
    add("onLineJoinChange", std::to_string(s->lineJoin));
}
void RecordingDevice::onLineCapChange(GraphicsState* s) {
    add("onLineCapChange", std::to_string(s->lineCap));
}
void RecordingDevice::onMiterLimitChange(GraphicsState* s) {
    add("onMiterLimitChange", number(s->miterLimit));
}
void RecordingDevice::onLineWidthChange(GraphicsState* s) {
    add("onLineWidthChange", number(s->lineWidth));
}
void RecordingDevice::onStrokeAdjustChange(GraphicsState* s) {
    add("onStrokeAdjustChange", flag(s->strokeAdjust));
}
void RecordingDevice::onFillColorSpaceChange(GraphicsState* s) {
    add("onFillColorSpaceChange", colorSpaceName(s->fillColorSpace.get()));
}
void RecordingDevice::onStrokeColorSpaceChange(GraphicsState* s) {
    add("onStrokeColorSpaceChange", colorSpaceName(s->strokeColorSpace.get()));
}
void RecordingDevice::onFillColorChange(GraphicsState* s) {
    add("onFillColorChange", colorText(s->fillColorSpace.get(), s->fillColor));
}
void RecordingDevice::onStrokeColorChange(GraphicsState* s) {
    add("onStrokeColorChange", colorText(s->strokeColorSpace.get(), s->strokeColor));
}
void RecordingDevice::onBlendModeChange(GraphicsState* s) {
    add("onBlendModeChange", blendModeNames[static_cast<int>(s->blendMode) & 15]);
}
void RecordingDevice::onFillOpacityChange(GraphicsState* s) {
    add("onFillOpacityChange", number(s->fillOpacity));
}
void RecordingDevice::onStrokeOpacityChange(GraphicsState* s) {
    add("onStrokeOpacityChange", number(s->strokeOpacity));
}
void RecordingDevice::onFillOverprintChange(GraphicsState* s) {
    add("onFillOverprintChange", flag(s->fillOverprint));
}
void RecordingDevice::onStrokeOverprintChange(GraphicsState* s) {
    add("onStrokeOverprintChange", flag(s->strokeOverprint));
}
void RecordingDevice::onOverprintModeChange(GraphicsState* s) {
    add("onOverprintModeChange", std::to_string(s->overprintMode));
}
void RecordingDevice::onTransferChange(GraphicsState* s) {
    int n = 0;
    // Counts the entries that hold a function, so a state with no transfer functions gives
    // "functions=0". Which of the entries are set is not recorded.
    for (const auto& f : s->transferFunctions) n += f ? 1 : 0;
    add("onTransferChange", "functions=" + std::to_string(n));
}
void RecordingDevice::onFontChange(GraphicsState*) { add("onFontChange"); }

void RecordingDevice::stroke(GraphicsState* state) { addPath("stroke", state, 2); }
void RecordingDevice::fill(GraphicsState* state) { addPath("fill", state, 1); }
// The line has the same form as for fill; only the op tells the two winding rules apart.
void RecordingDevice::fillEvenOdd(GraphicsState* state) { addPath("fillEvenOdd", state, 1); }

void RecordingDevice::fillTilingPattern(GraphicsState*, ContentInterpreter*, PdfObject*,
                                        int paintType, PdfDict*, const double* matrix,
                                        const double* box, int x0, int y0, int x1, int y1,
                                        double xStep, double yStep) {
    // Records the pattern's geometry only. The interpreter and the pattern's stream are not used,
    // so the cell's content is not run from here and adds no calls of its own.
    add("fillTilingPattern", "paint=" + std::to_string(paintType) + " matrix=" +
                                 numbers(matrix, 6) + " box=" + numbers(box, 4) + " cells=" +
                                 std::to_string(x0) + "," + std::to_string(y0) + "," +
                                 std::to_string(x1) + "," + std::to_string(y1) +
                                 " step=" + number(xStep) + "," + number(yStep));
}

bool RecordingDevice::fillFunctionShading(GraphicsState* state, FunctionShading*) {
    add("fillFunctionShading", "ctm=" + numbers(state->matrix, 6));
    // The answer is the shadingsByDevice setting, shared by the three shading callbacks, so a test
    // chooses how the recorder replies to the caller. The call is recorded whichever answer is
    // given.
    return shadingsByDevice;
}
bool RecordingDevice::fillAxialShading(GraphicsState* state, AxialShading*) {
    add("fillAxialShading", "ctm=" + numbers(state->matrix, 6));
    return shadingsByDevice;
}
bool RecordingDevice::fillRadialShading(GraphicsState* state, RadialShading*) {
    add("fillRadialShading", "ctm=" + numbers(state->matrix, 6));
    return shadingsByDevice;
}
void RecordingDevice::setShadingActive(int active) {
    add("setShadingActive", std::to_string(active));
}

// Paint 0 leaves color, alpha and line parameters out of the line; the path and the clip bounds
// remain.
void RecordingDevice::clip(GraphicsState* state) { addPath("clip", state, 0); }
void RecordingDevice::clipEvenOdd(GraphicsState* state) { addPath("clipEvenOdd", state, 0); }
void RecordingDevice::clipToStrokeOutline(GraphicsState* state) {
    addPath("clipToStrokeOutline", state, 0);
}

void RecordingDevice::beginShowOperator(GraphicsState*) { add("beginShowOperator"); }
void RecordingDevice::endShowOperator(GraphicsState*) { add("endShowOperator"); }

void RecordingDevice::beginStringShow(GraphicsState*, const ByteString* text) {
    // A null string is logged as 0 bytes, the same as an empty one.
    add("beginStringShow", "bytes=" + std::to_string(text ? text->length() : 0));
}
void RecordingDevice::endStringShow(GraphicsState*) { add("endStringShow"); }

void RecordingDevice::drawGlyph(GraphicsState* state, double x, double y, double dx, double dy,
                                double originX, double originY, int code, int, const int* unicode,
                                int unicodeCount) {
    const std::string u = hexList(unicode, unicodeCount);
    // The op is "glyph", not the method's name, so this is the text to pass to only(). The origin
    // in the line is x,y as passed in, before originX and originY are taken off.
    RecordedCall& call =
        add("glyph", "unicode=" + u + " code=" + std::to_string(code) + " origin=" + number(x) +
                         "," + number(y) + " advance=" + number(dx) + "," + number(dy) +
                         " fill=" + colorText(state->fillColorSpace.get(), state->fillColor));
    call.code = code;
    call.unicode.assign(unicode, unicode + unicodeCount);
    // The device position does take the glyph's origin offset into account: x = 100 with originX =
    // 5 transforms 95. For vertical writing it can thus differ from the origin shown in the line.
    state->transform(x - originX, y - originY, &call.deviceX, &call.deviceY);
    const PdfFont* font = state->font;
    if (font && !font->isCidKeyed() && code >= 0 && code < 256) {
        // The cast holds because the font is not CID-keyed, and the range check keeps code inside
        // the 256 glyph names. A code without a name leaves glyph unset.
        const char* name = static_cast<const PdfSimpleFont*>(font)->glyphNames[code];
        if (name) call.glyph = name;
    } else if (font && (font->fontType == PdfFontType::CidType2 ||
                        font->fontType == PdfFontType::CidType2OpenType)) {
        const PdfCidFont* cid = static_cast<const PdfCidFont*>(font);
        // For TrueType-based CID fonts glyph holds the glyph index as decimal text. Without a map
        // the index is the code itself. With a map of length 3 holding 0, 5, 7, code 2 gives "7"
        // and code 3, past the end, gives "0". Other CID fonts leave glyph unset.
        uint32_t gid = static_cast<uint32_t>(code);
        if (cid->cidToGidMap) {
            gid = code >= 0 && code < cid->cidToGidMapLength ? cid->cidToGidMap[code] : 0;
        }
        call.glyph = std::to_string(gid);
    }
}

bool RecordingDevice::beginType3Glyph(GraphicsState* state, double x, double y, double dx,
                                      double dy, int code, const int* unicode, int unicodeCount) {
    const std::string u = hexList(unicode, unicodeCount);
    RecordedCall& call =
        add("beginType3Glyph", "unicode=" + u + " code=" + std::to_string(code) + " origin=" +
                                   number(x) + "," + number(y) + " advance=" + number(dx) + "," +
                                   number(dy));
    call.code = code;
    call.unicode.assign(unicode, unicode + unicodeCount);
    // The state's matrix is the glyph's own now; its translation is the
    // origin in device space.
    call.deviceX = state->matrix[4];
    call.deviceY = state->matrix[5];
    // Same name lookup as in drawGlyph, with the same limits on code and font; there is no glyph
    // index for CID-keyed fonts here.
    if (state->font && code >= 0 && code < 256 && !state->font->isCidKeyed()) {
        const char* name = static_cast<const PdfSimpleFont*>(state->font)->glyphNames[code];
        if (name) call.glyph = name;
    }
    return false;
}
void RecordingDevice::endType3Glyph(GraphicsState*) { add("endType3Glyph"); }
void RecordingDevice::setType3GlyphWidth(GraphicsState*, double wx, double wy) {
    add("setType3GlyphWidth", number(wx) + " " + number(wy));
}
void RecordingDevice::setType3GlyphBox(GraphicsState*, double wx, double wy, double llx,
                                       double lly, double urx, double ury) {
    // The advance comes first, then the box's lower left and upper right corners.
    const double v[6] = {wx, wy, llx, lly, urx, ury};
    add("setType3GlyphBox", numbers(v, 6));
}
void RecordingDevice::beginReplacementText(GraphicsState*, const int* unicode, int count) {
    add("beginReplacementText", "unicode=" + hexList(unicode, count));
}
void RecordingDevice::endReplacementText(GraphicsState*) { add("endReplacementText"); }
void RecordingDevice::drawFormXObject(int objectNumber, int generation) {
    // Written as number and generation, so object 12 of generation 0 gives "drawFormXObject 12 0".
    add("drawFormXObject", std::to_string(objectNumber) + " " + std::to_string(generation));
}
void RecordingDevice::passThroughPostScript(Stream*, Stream* level1) {
    add("passThroughPostScript", std::string("level1=") + flag(level1 != nullptr));
}

// Common to the five image callbacks. rest is appended straight after the mask kind, so it must
// begin with a space or be empty. A 2 x 2 gray image of 8 bits under a scale of 2 gives
// "drawSampledImage size=2x2 cs=DeviceGray bits=8 mask=none inline=0 ctm=[2 0 0 2 0 0]".
RecordedCall& RecordingDevice::addImage(const std::string& op, GraphicsState* state, int width,
                                        int height, const ImageColorMap* colorMap,
                                        const std::string& maskKind, const std::string& rest) {
    const std::string space = colorMap ? colorSpaceName(colorMap->getColorSpace()) : "None";
    // Stencil masks come without a color map and have one bit per pixel, hence the 1.
    const int bits = colorMap ? colorMap->getBits() : 1;
    RecordedCall& call = add(op, "size=" + std::to_string(width) + "x" + std::to_string(height) +
                                     " cs=" + space + " bits=" + std::to_string(bits) +
                                     " mask=" + maskKind + rest +
                                     " ctm=" + numbers(state->matrix, 6));
    call.width = width;
    call.height = height;
    call.bits = bits;
    call.colorSpace = space;
    call.maskKind = maskKind;
    return call;
}

void RecordingDevice::drawImageWithStencil(GraphicsState* state, PdfObject*, Stream*, int width,
                                           int height, ImageColorMap* colorMap, Stream*,
                                           int maskWidth, int maskHeight, bool maskInvert) {
    // Unlike drawSampledImage, the two masked forms stop at the record: neither the image's stream
    // nor the mask's is read here.
    addImage("drawImageWithStencil", state, width, height, colorMap, "stencil",
             " masksize=" + std::to_string(maskWidth) + "x" + std::to_string(maskHeight) +
                 " maskinvert=" + flag(maskInvert));
}

void RecordingDevice::drawImageWithSoftMask(GraphicsState* state, PdfObject*, Stream*,
                                            int width, int height, ImageColorMap* colorMap,
                                            Stream*,
                                            int maskWidth, int maskHeight,
                                            ImageColorMap* maskColorMap) {
    addImage("drawImageWithSoftMask", state, width, height, colorMap, "softmask",
             " masksize=" + std::to_string(maskWidth) + "x" + std::to_string(maskHeight) +
                 " maskbits=" + std::to_string(maskColorMap ? maskColorMap->getBits() : 0));
}

void RecordingDevice::drawWholeString(GraphicsState*, const ByteString* text) {
    add("drawWholeString", "bytes=" + std::to_string(text ? text->length() : 0));
}
void RecordingDevice::onTextObjectEnd(GraphicsState*) { add("onTextObjectEnd"); }

void RecordingDevice::drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                                      int width, int height, bool invert, bool isInline) {
    // The fill color is logged because a stencil mask is painted with it; the samples only choose
    // where paint goes.
    addImage("drawStencilMask", state, width, height, nullptr, "stencil",
             " invert=" + flag(invert) + " inline=" + flag(isInline) +
                 " fill=" + colorText(state->fillColorSpace.get(), state->fillColor));
    // The base must still run for inline images: their samples sit in the content stream, and
    // unread ones would be taken for operators.
    OutputDevice::drawStencilMask(state, reference, stream, width, height, invert, isInline);
}

void RecordingDevice::setSoftMaskFromStencil(GraphicsState* state, PdfObject* reference,
                                             Stream* stream, int width, int height, bool invert,
                                             bool isInline) {
    // No fill color here, as the stencil serves as a mask. The base's drawStencilMask is called
    // below by its qualified name, which bypasses the override in this class; a plain call would
    // add a second line to the log.
    addImage("setSoftMaskFromStencil", state, width, height, nullptr, "stencil",
             " invert=" + flag(invert) + " inline=" + flag(isInline));
    // The base draws the mask, which drains inline data; not recorded again.
    OutputDevice::drawStencilMask(state, reference, stream, width, height, invert, isInline);
}

void RecordingDevice::drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream,
                                       int width, int height, ImageColorMap* colorMap,
                                       const int* colorKeyRanges, bool isInline) {
    // Color key masking is noted only as the mask kind; the ranges themselves are not logged.
    addImage("drawSampledImage", state, width, height, colorMap,
             colorKeyRanges ? "colorkey" : "none", " inline=" + flag(isInline));
    OutputDevice::drawSampledImage(state, reference, stream, width, height, colorMap,
                                   colorKeyRanges, isInline);
}

void RecordingDevice::beginGroup(GraphicsState*, const double* box, ColorSpace* blendingSpace,
                                 bool isolated, bool knockout, bool forSoftMask) {
    // A group without a blending space of its own is logged as "space=None".
    add("beginGroup", "box=" + numbers(box, 4) + " space=" + colorSpaceName(blendingSpace) +
                          " isolated=" + flag(isolated) + " knockout=" + flag(knockout) +
                          " softmask=" + flag(forSoftMask));
}
void RecordingDevice::endGroup(GraphicsState*) { add("endGroup"); }
void RecordingDevice::paintGroup(GraphicsState*, const double* box) {
    add("paintGroup", "box=" + numbers(box, 4));
}

void RecordingDevice::applySoftMask(GraphicsState*, const double* box, bool alpha,
                                    PdfFunction* transfer, const ColorValue& backdrop) {
    double bc[4];
    // No color space is passed with the backdrop, so the number of components in use is unknown
    // here and the first four are always written. For a gray or RGB backdrop the later ones carry
    // no meaning.
    for (int i = 0; i < 4; ++i) bc[i] = componentToReal(backdrop.components[i]);
    add("applySoftMask", "box=" + numbers(box, 4) + " alpha=" + flag(alpha) +
                             " transfer=" + flag(transfer != nullptr) +
                             " backdrop=" + numbers(bc, 4));
}
void RecordingDevice::dropSoftMask(GraphicsState*) { add("dropSoftMask"); }

}  // namespace qvxtest
