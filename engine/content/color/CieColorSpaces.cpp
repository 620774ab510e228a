/*
 * Builds the CalGray, CalRGB and Lab spaces from their arrays and converts their colours. Each
 * parser fails only when element 1 is no dictionary; a missing or malformed entry leaves the
 * member's default in place. The two Cal spaces treat their components as device values, so their
 * white point, gamma and matrix have no effect on conversion. Lab does depend on its parameters:
 * its parser derives rgbScale from the white point, getRgb applies both, and the gray and CMYK
 * conversions start from getRgb's result.
 */
#include "content/color/CieColorSpaces.h"

#include <cmath>

#include "content/color/DeviceColorSpaces.h"
#include "document/PdfObject.h"
#include "foundation/EngineError.h"

// Rows give R, G and B, columns weigh X, Y and Z. The extern declaration in the header gives this
// constant external linkage, which const alone would not.
const double kXyzToRgb[3][3] = {
    {3.240449, -1.537136, -0.498531},
    {-0.969265, 1.876011, 0.041556},
    {0.055643, -0.204026, 1.057229},
};

namespace {

// Element 1 of a CIE-based space's array as a dictionary, or null.
bool fetchParams(PdfArray* arr, PdfObject* dict) {
    // The length is tested first so that element 1 is read only when it exists. The caller owns
    // dict and must keep it while using the dictionary inside it.
    if (arr->getLength() < 2) return false;
    arr->get(1, dict);
    return dict->isDict();
}

// Each point is replaced as a whole or not at all: a WhitePoint of two numbers leaves all three
// defaults standing.
void readPoints(PdfDict* dict, double* whitePoint, double* blackPoint) {
    PdfObject value;
    readNumberArray(dict->lookup("WhitePoint", &value), 3, whitePoint);
    readNumberArray(dict->lookup("BlackPoint", &value), 3, blackPoint);
}

}  // namespace

// ---- CalGray ----

RefPtr<CalGrayColorSpace> CalGrayColorSpace::parse(PdfArray* arr, int) {
    PdfObject params;
    if (!fetchParams(arr, &params)) {
        engineError(ErrorKind::SyntaxError, -1, "Bad CalGray color space");
        return nullptr;
    }
    RefPtr<CalGrayColorSpace> space = makeRef<CalGrayColorSpace>();
    PdfDict* dict = params.getDict();
    readPoints(dict, space->whitePoint, space->blackPoint);
    PdfObject value;
    dict->lookup("Gamma", &value);
    // Gamma is a single number here, not the array of three that CalRGB takes; any other kind
    // keeps 1.
    if (value.isNumber()) space->gamma = value.getNumber();
    return space;
}

void CalGrayColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    gray->gray = clipComponent(color.components[0]);
}

void CalGrayColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    colorconv::grayToRgb(color.components[0], rgb);
}

void CalGrayColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    colorconv::grayToCmyk(color.components[0], cmyk);
}

void CalGrayColorSpace::getDefaultColor(ColorValue* color) const { color->components[0] = 0; }

// ---- CalRGB ----

RefPtr<CalRgbColorSpace> CalRgbColorSpace::parse(PdfArray* arr, int) {
    PdfObject params;
    if (!fetchParams(arr, &params)) {
        engineError(ErrorKind::SyntaxError, -1, "Bad CalRGB color space");
        return nullptr;
    }
    RefPtr<CalRgbColorSpace> space = makeRef<CalRgbColorSpace>();
    PdfDict* dict = params.getDict();
    readPoints(dict, space->whitePoint, space->blackPoint);
    PdfObject value;
    readNumberArray(dict->lookup("Gamma", &value), 3, space->gamma);
    // Read independently of Gamma, so a bad entry in one does not discard the other.
    readNumberArray(dict->lookup("Matrix", &value), 9, space->xyzMatrix);
    return space;
}

void CalRgbColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    const ColorComponent* c = color.components;
    gray->gray = colorconv::rgbToLuminance(c[0], c[1], c[2]);
}

void CalRgbColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    rgb->r = clipComponent(color.components[0]);
    rgb->g = clipComponent(color.components[1]);
    rgb->b = clipComponent(color.components[2]);
}

void CalRgbColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    const ColorComponent* c = color.components;
    colorconv::rgbToCmyk(c[0], c[1], c[2], cmyk);
}

void CalRgbColorSpace::getDefaultColor(ColorValue* color) const {
    color->components[0] = color->components[1] = color->components[2] = 0;
}

// ---- Lab ----

RefPtr<LabColorSpace> LabColorSpace::parse(PdfArray* arr, int) {
    PdfObject params;
    if (!fetchParams(arr, &params)) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Lab color space");
        return nullptr;
    }
    RefPtr<LabColorSpace> space = makeRef<LabColorSpace>();
    PdfDict* dict = params.getDict();
    readPoints(dict, space->whitePoint, space->blackPoint);
    PdfObject value;
    // The order is aMin, aMax, bMin, bMax. The four bounds change together or stay at -100 to 100.
    double ranges[4] = {space->aMin, space->aMax, space->bMin, space->bMax};
    if (readNumberArray(dict->lookup("Range", &value), 4, ranges)) {
        space->aMin = ranges[0];
        space->aMax = ranges[1];
        space->bMin = ranges[2];
        space->bMax = ranges[3];
    }
    const double* w = space->whitePoint;
    for (int i = 0; i < 3; ++i) {
        // The reciprocal of what the matrix makes of the white point, so that white (L* 100, a*
        // and b* 0) reaches exactly full strength in each channel, up to rounding. For a white
        // point of 1, 1, 1 the red row sums to 1.204782 and the scale is about 0.83. This must
        // follow readPoints.
        space->rgbScale[i] =
            1 / (kXyzToRgb[i][0] * w[0] + kXyzToRgb[i][1] * w[1] + kXyzToRgb[i][2] * w[2]);
    }
    return space;
}

void LabColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    // CIE L*a*b* to XYZ (ISO 32000-1, 8.6.5.4), then to linear RGB.
    auto f = [](double t) {
        // A cube above 6/29 and a straight line below it; both pieces give about 0.008856 at the
        // joint, so dark colours show no step.
        return t >= 0.20689655172413793 ? t * t * t
                                        : 0.12841854934601665 * (t - 0.13793103448275862);
    };
    // Components hold 65536 per unit and the last factor is 1/116: L* 100 gives t = 1, and L* 0
    // gives 16/116, for which f is 0 up to rounding. The factors below likewise fold 65536 into
    // the divisors 500 for a* and 200 for b*, so an a* of 50 adds 0.1 to t.
    const double t = (color.components[0] / 65536.0 + 16) * 0.008620689655172414;
    const double x = f(t + color.components[1] * 3.0517578125e-08) * whitePoint[0];
    const double y = f(t) * whitePoint[1];
    const double z = f(t - color.components[2] * 7.62939453125e-08) * whitePoint[2];
    ColorComponent* out[3] = {&rgb->r, &rgb->g, &rgb->b};
    for (int i = 0; i < 3; ++i) {
        double v = rgbScale[i] * (kXyzToRgb[i][0] * x + kXyzToRgb[i][1] * y + kXyzToRgb[i][2] * z);
        // Written as a negated test so that NaN also becomes 0; v < 0 would let it through to the
        // square root and the integer cast. After clamping, v = 0.25 yields 0.5 * 65536 = 32768.
        if (!(v > 0)) v = 0;
        if (v > 1) v = 1;
        *out[i] = static_cast<ColorComponent>(std::sqrt(v) * 65536);
    }
}

void LabColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    RgbColor rgb;
    getRgb(color, &rgb);
    gray->gray = colorconv::rgbToLuminance(rgb.r, rgb.g, rgb.b);
}

void LabColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    RgbColor rgb;
    getRgb(color, &rgb);
    colorconv::rgbToCmyk(rgb.r, rgb.g, rgb.b, cmyk);
}

// Picks the value nearest to zero that the range allows: a range of 10 to 100 starts at 10, one of
// -100 to -10 at -10, and one that spans zero at 0.
void LabColorSpace::getDefaultColor(ColorValue* color) const {
    color->components[0] = 0;
    color->components[1] = realToComponent(aMin > 0 ? aMin : aMax < 0 ? aMax : 0);
    color->components[2] = realToComponent(bMin > 0 ? bMin : bMax < 0 ? bMax : 0);
}

// Replaces the 0 to 1 default, since Lab components have wider ranges: with the default bounds a*
// starts at -100 with a span of 200. The sample maximum plays no part.
void LabColorSpace::getDefaultRanges(double* decodeLow, double* decodeRange, int) const {
    decodeLow[0] = 0;
    decodeRange[0] = 100;
    decodeLow[1] = aMin;
    decodeRange[1] = aMax - aMin;
    decodeLow[2] = bMin;
    decodeRange[2] = bMax - bMin;
}
