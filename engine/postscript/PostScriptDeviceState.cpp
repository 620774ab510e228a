// PostScriptDevice: the graphics-state changes of page content, one line
// each calling a procedure of the procedure set named after the PDF
// operator; colours by language level; the colour-space writer.
#include <algorithm>
#include <cmath>

#include "content/color/CieColorSpaces.h"
#include "content/color/ColorSpace.h"
#include "content/color/IccBasedColorSpace.h"
#include "content/color/IndexedColorSpace.h"
#include "content/color/SeparationColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "content/state/GraphicsState.h"
#include "fonts/PdfFont.h"
#include "postscript/PostScriptDevice.h"

namespace {

constexpr double kComponentScale = 1.0 / 65536.0;

// Colour spaces nest at most this deep when written (parsing already
// limits them; the writer does not rely on it).
constexpr int kMaxColorSpaceDepth = 8;

double unit(ColorComponent c) { return c * kComponentScale; }

// The highest index of an Indexed space (the range of its one component),
// 0 for other spaces.
int colorIndexHigh(ColorSpace* space) {
    return space->getMode() == ColorSpaceMode::Indexed
               ? static_cast<IndexedColorSpace*>(space)->getIndexHigh()
               : 0;
}

// The font size, horizontal scaling and text shifts are multiplied with
// each other by the procedure set ("Tf", "TJm"); beyond this magnitude
// (glyphs a billion units tall are no text) their product could leave the
// range of PostScript reals and stop the interpreter.
constexpr double kMaxTextFactor = 1e9;

double textFactor(double v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kMaxTextFactor, kMaxTextFactor);
}

// ---- CIE-based parameters as PostScript takes them ----
// A PostScript interpreter refuses a CIE-based colour space whose white
// point is not positive with a Y of 1, whose black point is negative, or
// whose numbers are too large to compute with; a decoding exponent that is
// not positive fails on black. The raster device draws CalGray and CalRGB
// colours as grey and RGB and needs none of these values, and draws Lab
// through the white point it was given (kept in the decoding procedures),
// so these entries can be made valid without changing what is drawn.

// Parameters past this magnitude are no colour data.
constexpr double kMaxCieValue = 100;

// The white point scaled to a Y of 1; the reader's default of 1 1 1 when
// it has no positive X, Y and Z.
void cieWhitePoint(const double* in, double* out) {
    const bool valid = in[0] > 0 && in[1] > 0 && in[2] > 0 && in[0] / in[1] <= kMaxCieValue &&
                       in[2] / in[1] <= kMaxCieValue;
    out[0] = valid ? in[0] / in[1] : 1;
    out[1] = 1;
    out[2] = valid ? in[2] / in[1] : 1;
}

void cieBlackPoint(const double* in, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = in[i] > 0 && in[i] <= kMaxCieValue ? in[i] : 0;
}

// A decoding exponent; 1 (the reader's default) when it is not positive
// and finite.
double cieGamma(double gamma) { return gamma > 0 && gamma <= 1e30 ? gamma : 1; }

// A Lab space's a* and b* ranges (aMin, aMax, bMin, bMax) within a
// magnitude a PostScript interpreter computes with: the raster device
// converts Lab colours without them, and colours this far out are
// saturated either way.
struct LabRanges {
    double aMin, aMax, bMin, bMax;
};

constexpr double kMaxLabValue = 1000;

LabRanges labRanges(const LabColorSpace* lab) {
    const auto bound = [](double v) {
        return std::isnan(v) ? 0 : std::clamp(v, -kMaxLabValue, kMaxLabValue);
    };
    return {bound(lab->aMin), bound(lab->aMax), bound(lab->bMin), bound(lab->bMax)};
}

void writeCiePoints(PostScriptDevice* out, const double* white, const double* black) {
    double w[3], b[3];
    cieWhitePoint(white, w);
    cieBlackPoint(black, b);
    out->writeFormatted(" /WhitePoint [{0:.4g} {1:.4g} {2:.4g}]\n", w[0], w[1], w[2]);
    out->writeFormatted(" /BlackPoint [{0:.4g} {1:.4g} {2:.4g}]\n", b[0], b[1], b[2]);
}

}  // namespace

bool PostScriptDevice::matrixCollapsed(const double* m) {
    // The interpreter inverts matrices in single precision: relative to the
    // size of its coefficients, a determinant near the precision of a
    // PostScript real leaves a matrix without an inverse.
    const double scale = std::max({std::fabs(m[0]), std::fabs(m[1]), std::fabs(m[2]), std::fabs(m[3])});
    const double det = m[0] * m[3] - m[1] * m[2];
    return !(scale > 0) || !(std::fabs(det) >= 1e-6 * scale * scale);
}

bool PostScriptDevice::userSpaceCollapsed(const GraphicsState* state) {
    return matrixCollapsed(state->matrix);
}

bool PostScriptDevice::isLevel1() const {
    return languageLevel == PostScriptLevel::Level1 || languageLevel == PostScriptLevel::Level1Sep;
}

bool PostScriptDevice::isLevel3() const {
    return languageLevel == PostScriptLevel::Level3 || languageLevel == PostScriptLevel::Level3Sep;
}

// Only the composite Level 2 and 3 procedure sets have "cs" and "CS";
// separable output sets CMYK and custom colours directly.
bool PostScriptDevice::writesColorSpaces() const {
    return languageLevel == PostScriptLevel::Level2 || languageLevel == PostScriptLevel::Level3;
}

void PostScriptDevice::onStateSaved(GraphicsState* state) {
    writeText("q\n");
    openSaves.push_back(state);
}

// state is the state the interpreter returned to: the one saved by the
// matching "q", or, for a restore with nothing saved, the current one.
void PostScriptDevice::onStateRestored(GraphicsState* state) {
    if (openSaves.size() <= saveFrameBase || openSaves.back() != state) return;
    openSaves.pop_back();
    writeText("Q\n");
}

size_t PostScriptDevice::openSaveFrame() {
    const size_t outer = saveFrameBase;
    saveFrameBase = openSaves.size();
    return outer;
}

void PostScriptDevice::closeSaveFrame(size_t outerBase) {
    while (openSaves.size() > saveFrameBase) {
        openSaves.pop_back();
        writeText("Q\n");
    }
    saveFrameBase = outerBase < openSaves.size() ? outerBase : openSaves.size();
}

void PostScriptDevice::onMatrixChange(GraphicsState*, double m11, double m12, double m21,
                                      double m22, double m31, double m32) {
    const double m[6] = {m11, m12, m21, m22, m31, m32};
    writeMatrix(m);
    writeText(" cm\n");
}

// Every value below is one the PostScript operator accepts, taken as the
// raster device takes it, so that printed pages and images agree; an
// operand out of range would stop the printer at the first page that sets
// it.
//
// Dashes: a negative length counts as 0, as in the raster device. A
// pattern with a length that is not finite draws a solid line, as in the
// raster device, and so does one whose lengths are all zero as written
// (setdash refuses it; ISO 32000 calls it an error, and readers draw
// solid).
void PostScriptDevice::onLineDashChange(GraphicsState* state) {
    const int count = state->lineDash ? state->lineDashCount : 0;
    bool solid = true;
    for (int i = 0; i < count; ++i) {
        const double length = state->lineDash[i];
        if (!std::isfinite(length)) {
            solid = true;
            break;
        }
        // Lengths below half the last written digit are written as 0.
        if (length >= 0.0000005) solid = false;
    }
    double phase = state->lineDashPhase;
    if (!std::isfinite(phase)) phase = 0;
    writeText("[");
    for (int i = 0; i < count && !solid; ++i) {
        const double length = state->lineDash[i] < 0 ? 0 : state->lineDash[i];
        writeFormatted("{0:.6g}", length);
        if (i + 1 < count) writeChar(' ');
    }
    writeFormatted("] {0:.6g} d\n", phase);
}

// The flatness tolerance within the 0.2 to 100 that setflat takes.
void PostScriptDevice::onFlatnessChange(GraphicsState* state) {
    double flatness = state->flatness;
    if (flatness < 0.2) flatness = 0.2;
    if (flatness > 100) flatness = 100;
    writeFormatted("{0:.6g} i\n", flatness);
}

// A join style other than 0, 1 or 2 is drawn bevelled by the raster device.
void PostScriptDevice::onLineJoinChange(GraphicsState* state) {
    const int join = state->lineJoin >= 0 && state->lineJoin <= 2 ? state->lineJoin : 2;
    writeFormatted("{0:d} j\n", join);
}

// A cap style other than 0, 1 or 2 is drawn butt by the raster device.
void PostScriptDevice::onLineCapChange(GraphicsState* state) {
    const int cap = state->lineCap >= 0 && state->lineCap <= 2 ? state->lineCap : 0;
    writeFormatted("{0:d} J\n", cap);
}

// Below 1 a miter limit allows no miter at all, which is what 1 does.
void PostScriptDevice::onMiterLimitChange(GraphicsState* state) {
    const double limit = state->miterLimit >= 1 ? state->miterLimit : 1;
    writeFormatted("{0:.4g} M\n", limit);
}

// A negative width strokes the outline of its magnitude.
void PostScriptDevice::onLineWidthChange(GraphicsState* state) {
    writeFormatted("{0:.6g} w\n", std::fabs(state->lineWidth));
}

void PostScriptDevice::onFillColorSpaceChange(GraphicsState* state) {
    if (!writesColorSpaces() || !state->fillColorSpace ||
        state->fillColorSpace->getMode() == ColorSpaceMode::Pattern) {
        return;
    }
    writeColorSpace(state->fillColorSpace.get(), true, false, false);
    writeText(" cs\n");
}

void PostScriptDevice::onStrokeColorSpaceChange(GraphicsState* state) {
    if (!writesColorSpaces() || !state->strokeColorSpace ||
        state->strokeColorSpace->getMode() == ColorSpaceMode::Pattern) {
        return;
    }
    writeColorSpace(state->strokeColorSpace.get(), true, false, false);
    writeText(" CS\n");
}

void PostScriptDevice::onFillColorChange(GraphicsState* state) { writeColor(state, false); }
void PostScriptDevice::onStrokeColorChange(GraphicsState* state) { writeColor(state, true); }

void PostScriptDevice::writeColor(GraphicsState* state, bool stroking) {
    type3Cacheable = false;
    ColorSpace* space = stroking ? state->strokeColorSpace.get() : state->fillColorSpace.get();
    const ColorValue& color = stroking ? state->strokeColor : state->fillColor;
    if (!space) return;
    switch (languageLevel) {
    case PostScriptLevel::Level1: {
        GrayColor gray;
        space->getGray(color, &gray);
        writeFormatted(stroking ? "{0:.4g} G\n" : "{0:.4g} g\n", unit(gray.gray));
        break;
    }
    case PostScriptLevel::Level2:
    case PostScriptLevel::Level3: {
        if (space->getMode() == ColorSpaceMode::Pattern) return;
        // Each component within the range of the space written for it
        // (an ICC-based space is written as its alternate), as the
        // colour conversions clip them.
        double low[kMaxColorComponents], range[kMaxColorComponents];
        const int n = std::min(space->getComponentCount(), kMaxColorComponents);
        space->getDefaultRanges(low, range, colorIndexHigh(space));
        writeText("[");
        for (int i = 0; i < n; ++i) {
            if (i > 0) writeChar(' ');
            const double a = low[i], b = low[i] + range[i];
            writeFormatted("{0:.4g}", std::clamp(unit(color.components[i]), std::fmin(a, b),
                                                 std::fmax(a, b)));
        }
        writeText(stroking ? "] SC\n" : "] sc\n");
        break;
    }
    case PostScriptLevel::Level2Sep:
    case PostScriptLevel::Level3Sep:
        if (space->getMode() == ColorSpaceMode::Separation) {
            auto* separation = static_cast<SeparationColorSpace*>(space);
            ColorValue full;
            full.components[0] = kColorComponentOne;
            CmykColor cmyk;
            separation->getCmyk(full, &cmyk);
            writeFormatted("{0:.4g} {1:.4g} {2:.4g} {3:.4g} {4:.4g} ",
                           std::clamp(unit(color.components[0]), 0.0, 1.0), unit(cmyk.c),
                           unit(cmyk.m), unit(cmyk.y), unit(cmyk.k));
            // The name goes through the string writer: a ")" or a
            // backslash in it must not end the string early.
            writeString(separation->getName());
            writeText(stroking ? " CK\n" : " ck\n");
            addCustomInk(separation);
            break;
        }
        [[fallthrough]];
    case PostScriptLevel::Level1Sep: {
        CmykColor cmyk;
        space->getCmyk(color, &cmyk);
        const double c = unit(cmyk.c), m = unit(cmyk.m), y = unit(cmyk.y), k = unit(cmyk.k);
        writeFormatted(stroking ? "{0:.4g} {1:.4g} {2:.4g} {3:.4g} K\n"
                                : "{0:.4g} {1:.4g} {2:.4g} {3:.4g} k\n",
                       c, m, y, k);
        addProcessColors(c, m, y, k);
        break;
    }
    }
}

void PostScriptDevice::addCustomInk(SeparationColorSpace* space) {
    const ByteString* name = space->getName();
    if (!name) return;
    for (const CustomInkRecord& ink : customInks) {
        if (ink.name->compare(*name) == 0) return;
    }
    ColorValue full;
    full.components[0] = kColorComponentOne;
    CmykColor cmyk;
    space->getCmyk(full, &cmyk);
    addCustomInk(name, unit(cmyk.c), unit(cmyk.m), unit(cmyk.y), unit(cmyk.k));
}

void PostScriptDevice::onFillOverprintChange(GraphicsState* state) {
    if (isLevel1()) return;
    writeFormatted("{0:s} op\n", state->fillOverprint ? "true" : "false");
}

void PostScriptDevice::onStrokeOverprintChange(GraphicsState* state) {
    if (isLevel1()) return;
    writeFormatted("{0:s} OP\n", state->strokeOverprint ? "true" : "false");
}

void PostScriptDevice::onTransferChange(GraphicsState* state) {
    PdfFunction* functions[4];
    for (int i = 0; i < 4; ++i) functions[i] = state->transferFunctions[i].get();
    if (!functions[0]) {
        writeText("{} settransfer\n");
        return;
    }
    if (functions[1] && functions[2] && functions[3]) {
        if (isLevel1()) {
            convertFunction(functions[3]);
            writeText("settransfer\n");
        } else {
            for (PdfFunction* fn : functions) convertFunction(fn);
            writeText("setcolortransfer\n");
        }
        return;
    }
    convertFunction(functions[0]);
    writeText("settransfer\n");
}

// ---- Text state ----

void PostScriptDevice::onFontChange(GraphicsState* state) {
    if (!state->font) return;
    double size = state->fontSize;
    if (!(std::fabs(size) >= 0.0001)) size = 0.0001;
    writeFormatted("/F{0:d}_{1:d} {2:.6g} Tf\n", state->font->objectId.number,
                   state->font->objectId.generation, textFactor(size));
}

void PostScriptDevice::onTextMatrixChange(GraphicsState* state) {
    const double* m = state->textMatrix;
    if (!(std::fabs(m[0] * m[3] - m[1] * m[2]) >= 0.00001)) {
        writeFormatted("[0.00001 0 0 0.00001 {0:.6g} {1:.6g}] Tm\n", m[4], m[5]);
    } else {
        writeMatrix(m);
        writeText(" Tm\n");
    }
}

void PostScriptDevice::onCharSpacingChange(GraphicsState* state) {
    writeFormatted("{0:.6g} Tc\n", state->charSpacing);
}

void PostScriptDevice::onTextRenderChange(GraphicsState* state) {
    const int mode = state->textRender;
    writeFormatted("{0:d} Tr\n", mode);
    if ((mode & 3) == 1 || (mode & 3) == 2) type3Cacheable = false;
}

void PostScriptDevice::onTextRiseChange(GraphicsState* state) {
    writeFormatted("{0:.6g} Ts\n", state->textRise);
}
void PostScriptDevice::onWordSpacingChange(GraphicsState* state) {
    writeFormatted("{0:.6g} Tw\n", state->wordSpacing);
}

void PostScriptDevice::onHorizScalingChange(GraphicsState* state) {
    double scaling = state->horizScaling;
    if (!(std::fabs(scaling) >= 0.01)) scaling = 0.01;
    writeFormatted("{0:.6g} Tz\n", textFactor(scaling));
}

void PostScriptDevice::onTextPositionChange(GraphicsState* state) {
    writeFormatted("{0:.6g} {1:.6g} Td\n", state->lineStartX, state->lineStartY);
}

void PostScriptDevice::shiftTextPosition(GraphicsState* state, double shift) {
    const bool vertical = state->font && state->font->getWritingMode() == 1;
    writeFormatted(vertical ? "{0:.6g} TJmV\n" : "{0:.6g} TJm\n", textFactor(shift));
}

// PostScript's current point is kept in device space and read back through
// the inverse of the current matrix, which a collapsed user space does not
// have: there the position is kept as the origin, which that space maps to
// the same device point.
void PostScriptDevice::saveTextPosition(GraphicsState* state) {
    writeText(userSpaceCollapsed(state) ? "0 0\n" : "currentpoint\n");
}
void PostScriptDevice::restoreTextPosition(GraphicsState*) { writeText("m\n"); }

// ---- Colour spaces ----

void PostScriptDevice::writeColorSpace(ColorSpace* space, bool transfer, bool record,
                                       bool mapTo01) {
    writeColorSpaceAt(space, transfer, record, mapTo01, 0);
}

void PostScriptDevice::writeColorSpaceAt(ColorSpace* space, bool transfer, bool record,
                                         bool mapTo01, int depth) {
    if (!space || depth > kMaxColorSpaceDepth) {
        writeText("/DeviceGray");
        if (transfer) writeText(" {}");
        return;
    }
    switch (space->getMode()) {
    case ColorSpaceMode::DeviceGray:
        writeText("/DeviceGray");
        if (record) addProcessColors(0, 0, 0, 1);
        break;
    case ColorSpaceMode::CalGray: {
        auto* cal = static_cast<CalGrayColorSpace*>(space);
        writeText("[/CIEBasedA <<\n");
        double white[3];
        cieWhitePoint(cal->whitePoint, white);
        writeFormatted(" /DecodeA {{{0:.4g} exp}} bind\n", cieGamma(cal->gamma));
        writeFormatted(" /MatrixA [{0:.4g} {1:.4g} {2:.4g}]\n", white[0], white[1], white[2]);
        writeCiePoints(this, cal->whitePoint, cal->blackPoint);
        writeText(">>]");
        if (record) addProcessColors(0, 0, 0, 1);
        break;
    }
    case ColorSpaceMode::DeviceRgb:
        writeText("/DeviceRGB");
        if (record) addProcessColors(1, 1, 1, 1);
        break;
    case ColorSpaceMode::CalRgb: {
        auto* cal = static_cast<CalRgbColorSpace*>(space);
        writeText("[/CIEBasedABC <<\n");
        writeFormatted(" /DecodeABC [{{{0:.4g} exp}} bind {{{1:.4g} exp}} bind {{{2:.4g} exp}} bind]\n",
                       cieGamma(cal->gamma[0]), cieGamma(cal->gamma[1]), cieGamma(cal->gamma[2]));
        // A matrix with a number out of all measure is the reader's
        // default, the identity.
        static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double* x = cal->xyzMatrix;
        for (int i = 0; i < 9; ++i) {
            if (!(std::fabs(cal->xyzMatrix[i]) <= kMaxCieValue)) x = kIdentity;
        }
        writeFormatted(" /MatrixABC [{0:.4g} {1:.4g} {2:.4g} {3:.4g} {4:.4g} {5:.4g} {6:.4g} {7:.4g} {8:.4g}]\n",
                       x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]);
        writeCiePoints(this, cal->whitePoint, cal->blackPoint);
        writeText(">>]");
        if (record) addProcessColors(1, 1, 1, 1);
        break;
    }
    case ColorSpaceMode::DeviceCmyk:
        writeText("/DeviceCMYK");
        if (record) addProcessColors(1, 1, 1, 1);
        break;
    case ColorSpaceMode::Lab: {
        auto* lab = static_cast<LabColorSpace*>(space);
        const LabRanges r = labRanges(lab);
        writeText("[/CIEBasedABC <<\n");
        if (mapTo01) {
            writeText(" /RangeABC [0 1 0 1 0 1]\n");
            writeFormatted(" /DecodeABC [{{100 mul 16 add 116 div}} bind {{{0:.4g} mul {1:.4g} add}} bind {{{2:.4g} mul {3:.4g} add}} bind]\n",
                           (r.aMax - r.aMin) / 500, r.aMin / 500, (r.bMax - r.bMin) / 200,
                           r.bMin / 200);
        } else {
            // Each range low to high, as RangeABC must be; a reversed
            // Range clamps to the same values.
            writeFormatted(" /RangeABC [0 100 {0:.4g} {1:.4g} {2:.4g} {3:.4g}]\n",
                           std::fmin(r.aMin, r.aMax), std::fmax(r.aMin, r.aMax),
                           std::fmin(r.bMin, r.bMax), std::fmax(r.bMin, r.bMax));
            writeText(" /DecodeABC [{16 add 116 div} bind {500 div} bind {200 div} bind]\n");
        }
        writeText(" /MatrixABC [1 1 1 1 0 0 0 0 -1]\n");
        writeText(" /DecodeLMN\n");
        writeText("   [{dup 6 29 div ge {dup dup mul mul}\n");
        writeFormatted("     {{4 29 div sub 108 841 div mul }} ifelse {0:.4g} mul}} bind\n",
                       lab->whitePoint[0]);
        writeText("    {dup 6 29 div ge {dup dup mul mul}\n");
        writeFormatted("     {{4 29 div sub 108 841 div mul }} ifelse {0:.4g} mul}} bind\n",
                       lab->whitePoint[1]);
        writeText("    {dup 6 29 div ge {dup dup mul mul}\n");
        writeFormatted("     {{4 29 div sub 108 841 div mul }} ifelse {0:.4g} mul}} bind]\n",
                       lab->whitePoint[2]);
        writeCiePoints(this, lab->whitePoint, lab->blackPoint);
        writeText(">>]");
        if (record) addProcessColors(1, 1, 1, 1);
        break;
    }
    case ColorSpaceMode::IccBased:
        writeColorSpaceAt(static_cast<IccBasedColorSpace*>(space)->getAlternate(), transfer, record,
                          false, depth + 1);
        return;
    case ColorSpaceMode::Indexed:
        writeIndexedColorSpace(space, transfer, record, depth);
        return;
    case ColorSpaceMode::Separation: {
        auto* separation = static_cast<SeparationColorSpace*>(space);
        writeText("[/Separation ");
        writeString(separation->getName());
        writeText(" ");
        writeColorSpaceAt(separation->getAlternate(), false, false, false, depth + 1);
        writeText("\n");
        if (separation->getTintFunction()) {
            convertFunction(separation->getTintFunction());
        } else {
            writeText("{}\n");
        }
        writeText("]");
        if (record) addCustomInk(separation);
        break;
    }
    case ColorSpaceMode::DeviceN: {
        auto* deviceN = static_cast<DeviceNColorSpace*>(space);
        writeColorSpaceAt(deviceN->getAlternate(), false, record, mapTo01, depth + 1);
        if (transfer) {
            writeText(" ");
            if (deviceN->getTintFunction()) {
                convertFunction(deviceN->getTintFunction());
            } else {
                writeText("{}");
            }
        }
        return;
    }
    case ColorSpaceMode::Pattern:
        return;
    }
    if (transfer) writeText(" {}");
}

void PostScriptDevice::writeIndexedColorSpace(ColorSpace* space, bool transfer, bool record,
                                              int depth) {
    auto* indexed = static_cast<IndexedColorSpace*>(space);
    ColorSpace* base = indexed->getBase();
    const int high = indexed->getIndexHigh();
    const uint8_t* table = indexed->getLookupTable();
    const int n = base ? base->getComponentCount() : 0;
    const bool overDeviceN = base && base->getMode() == ColorSpaceMode::DeviceN;
    ColorSpace* alternate = nullptr;
    PdfFunction* tint = nullptr;
    double low[kMaxColorComponents], range[kMaxColorComponents];
    if (overDeviceN) {
        auto* deviceN = static_cast<DeviceNColorSpace*>(base);
        alternate = deviceN->getAlternate();
        tint = deviceN->getTintFunction();
        base->getDefaultRanges(low, range, high);
    }
    // The space the entries are written for: the base, the alternate of an
    // ICC-based base, or the alternate that DeviceN entries are converted to.
    ColorSpace* written = overDeviceN && tint && alternate ? alternate : base;
    if (written && written->getMode() == ColorSpaceMode::IccBased) {
        written = static_cast<IccBasedColorSpace*>(written)->getAlternate();
    }
    // A Lab space takes its components in its own ranges (L 0..100, a and b
    // in their "Range"): its entries, bytes for 0..1 of each range, go
    // through a lookup procedure that scales them, since a lookup string
    // over a CIE-based space whose inputs are mapped to 0..1 prints in
    // wrong colours in common PostScript interpreters.
    auto* lab = written && written->getMode() == ColorSpaceMode::Lab
                    ? static_cast<LabColorSpace*>(written)
                    : nullptr;
    const int entryBytes = overDeviceN && tint && alternate ? alternate->getComponentCount() : n;
    writeText("[/Indexed ");
    writeColorSpaceAt(base, false, false, !lab, depth + 1);
    if (lab) {
        writeFormatted(" {0:d}\n{{{1:d} mul <\n", high, entryBytes);
    } else {
        writeFormatted(" {0:d} <\n", high);
    }
    for (int i = 0; i <= high && table; ++i) {
        writeText(i % 8 == 0 ? "  " : "");
        if (overDeviceN && tint && alternate) {
            // The table holds DeviceN components: write them as the
            // alternate space's, through the tint transform.
            double in[kMaxFunctionValues] = {}, out[kMaxFunctionValues] = {};
            for (int j = 0; j < n && j < kMaxFunctionValues; ++j) {
                in[j] = table[i * n + j] / 255.0 * range[j] + low[j];
            }
            tint->evaluate(in, out);
            const int m = alternate->getComponentCount();
            const bool labAlternate = alternate->getMode() == ColorSpaceMode::Lab;
            for (int j = 0; j < m && j < kMaxFunctionValues; ++j) {
                double v = out[j];
                if (labAlternate) {
                    const LabRanges r = labRanges(static_cast<LabColorSpace*>(alternate));
                    if (j == 0) {
                        v *= 0.01;
                    } else if (j == 1) {
                        v = (v - r.aMin) / (r.aMax - r.aMin);
                    } else {
                        v = (v - r.bMin) / (r.bMax - r.bMin);
                    }
                }
                double scaled = v * 255 + 0.5;
                if (!(scaled > 0)) scaled = 0;
                if (scaled > 255) scaled = 255;
                writeFormatted("{0:02x}", static_cast<int>(scaled));
            }
        } else {
            for (int j = 0; j < n; ++j) writeFormatted("{0:02x}", table[i * n + j]);
        }
        if (i % 8 == 7 || i == high) writeText("\n");
    }
    if (lab) {
        writeFormatted("> exch {0:d} getinterval {{}} forall\n", entryBytes);
        writeText(" 3 -1 roll 255 div 100 mul\n");
        const LabRanges r = labRanges(lab);
        writeFormatted(" 3 -1 roll 255 div {0:.6g} mul {1:.6g} add\n", r.aMax - r.aMin, r.aMin);
        writeFormatted(" 3 -1 roll 255 div {0:.6g} mul {1:.6g} add}} bind]", r.bMax - r.bMin,
                       r.bMin);
    } else {
        writeText(">]");
    }
    if (record) {
        for (int i = 0; i <= high; ++i) {
            ColorValue color;
            color.components[0] = i * kColorComponentOne;
            CmykColor cmyk;
            indexed->getCmyk(color, &cmyk);
            addProcessColors(unit(cmyk.c), unit(cmyk.m), unit(cmyk.y), unit(cmyk.k));
        }
    }
    if (transfer) writeText(" {}");
}
