// The CIE-based colour spaces CalGray, CalRGB and Lab (ISO 32000-1,
// 8.6.5). Their parameters are read and kept (PostScript output writes them
// as CIE-based spaces), but the conversions are fixed: CalGray as DeviceGray,
// CalRGB as DeviceRGB with luminance weights, Lab through XYZ to sRGB-like
// primaries with a square-root curve.
#pragma once

#include "content/color/ColorSpace.h"

class CalGrayColorSpace : public ColorSpace {
public:
    // arr: the colour-space array (element 0 is the family name).
    static RefPtr<CalGrayColorSpace> parse(PdfArray* arr, int depth);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::CalGray; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 1; }
    void getDefaultColor(ColorValue* color) const override;

    double whitePoint[3] = {1, 1, 1};
    double blackPoint[3] = {0, 0, 0};
    double gamma = 1;
};

class CalRgbColorSpace : public ColorSpace {
public:
    static RefPtr<CalRgbColorSpace> parse(PdfArray* arr, int depth);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::CalRgb; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 3; }
    void getDefaultColor(ColorValue* color) const override;

    double whitePoint[3] = {1, 1, 1};
    double blackPoint[3] = {0, 0, 0};
    double gamma[3] = {1, 1, 1};
    double xyzMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

class LabColorSpace : public ColorSpace {
public:
    static RefPtr<LabColorSpace> parse(PdfArray* arr, int depth);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::Lab; }
    // A pixel's conversion (cubes, a matrix and three square roots) costs
    // about what six function steps do: so an image in Lab is paid for
    // before it is converted, and its conversion kept, as a tint
    // transform's is.
    int64_t functionSteps() const override { return 6; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 3; }
    void getDefaultColor(ColorValue* color) const override;
    void getDefaultRanges(double* decodeLow, double* decodeRange, int maxImgPixel) const override;

    double whitePoint[3] = {1, 1, 1};
    double blackPoint[3] = {0, 0, 0};
    double aMin = -100, aMax = 100, bMin = -100, bMax = 100;
    double rgbScale[3] = {1, 1, 1};
};

// The XYZ-to-RGB coefficients shared by the Lab parser and conversion.
extern const double kXyzToRgb[3][3];
