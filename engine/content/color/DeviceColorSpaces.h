// The three device colour spaces: DeviceGray (1 component), DeviceRGB (3)
// and DeviceCMYK (4). Their conversions are fixed formulas (ISO 32000-1,
// 10.3, with a 16-corner interpolation for CMYK to RGB).
#pragma once

#include "content/color/ColorSpace.h"

class DeviceGrayColorSpace : public ColorSpace {
public:
    ColorSpaceMode getMode() const override { return ColorSpaceMode::DeviceGray; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 1; }
    void getDefaultColor(ColorValue* color) const override;
};

class DeviceRgbColorSpace : public ColorSpace {
public:
    ColorSpaceMode getMode() const override { return ColorSpaceMode::DeviceRgb; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 3; }
    void getDefaultColor(ColorValue* color) const override;
};

class DeviceCmykColorSpace : public ColorSpace {
public:
    ColorSpaceMode getMode() const override { return ColorSpaceMode::DeviceCmyk; }
    // A colour's RGB (sixteen corners, each weighed by four factors) costs
    // about what five function steps do: a row of CMYK pixels converts in
    // about five sixths of the time a row of Lab ones does (six steps;
    // bench/ImageColorMapBench). Its grey and CMYK cost no more than its
    // bytes.
    int64_t rgbSteps() const override { return 5; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 4; }
    void getDefaultColor(ColorValue* color) const override;
};

// The conversions shared with the other spaces, on raw 16.16 components.
namespace colorconv {
// Gray of DeviceGray and CalGray colours.
void grayToRgb(ColorComponent g, RgbColor* rgb);
void grayToCmyk(ColorComponent g, CmykColor* cmyk);
// Gray with the weights 0.3, 0.59, 0.11 (DeviceRGB).
ColorComponent rgbToGray(ColorComponent r, ColorComponent g, ColorComponent b);
// Gray with the weights 0.299, 0.587, 0.114 (CalRGB, Lab).
ColorComponent rgbToLuminance(ColorComponent r, ColorComponent g, ColorComponent b);
void rgbToCmyk(ColorComponent r, ColorComponent g, ColorComponent b, CmykColor* cmyk);
ColorComponent cmykToGray(ColorComponent c, ColorComponent m, ColorComponent y, ColorComponent k);
void cmykToRgb(ColorComponent c, ColorComponent m, ColorComponent y, ColorComponent k,
               RgbColor* rgb);
}  // namespace colorconv
