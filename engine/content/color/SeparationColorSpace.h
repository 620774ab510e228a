// Separation and DeviceN colour spaces (ISO 32000-1, 8.6.6.4 and 8.6.6.5):
// named colorants whose tints map through a tint-transform function into an
// alternate space, which does the conversion.
#pragma once

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"

class ByteString;

class SeparationColorSpace : public ColorSpace {
public:
    // Takes over name and one reference each of alternate and function.
    SeparationColorSpace(ByteString* name, ColorSpace* alternate, PdfFunction* function);
    ~SeparationColorSpace() override;

    static SeparationColorSpace* parse(PdfArray* arr, int depth);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::Separation; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 1; }
    void getDefaultColor(ColorValue* color) const override;
    bool isNonMarking() const override { return nonMarking; }

    const ByteString* getName() const { return name; }
    ColorSpace* getAlternate() const { return alternate.get(); }
    PdfFunction* getTintFunction() const { return tintFunction.get(); }

private:
    ByteString* name;
    RefPtr<ColorSpace> alternate;
    RefPtr<PdfFunction> tintFunction;
    bool nonMarking;
};

class DeviceNColorSpace : public ColorSpace {
public:
    // Takes over the count names (up to 32) and one reference each of
    // alternate and function.
    DeviceNColorSpace(int count, ByteString** names, ColorSpace* alternate, PdfFunction* function);
    ~DeviceNColorSpace() override;

    static DeviceNColorSpace* parse(PdfArray* arr, int depth);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::DeviceN; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return componentCount; }
    void getDefaultColor(ColorValue* color) const override;
    bool isNonMarking() const override { return nonMarking; }

    const ByteString* getName(int i) const { return names[i]; }
    ColorSpace* getAlternate() const { return alternate.get(); }
    PdfFunction* getTintFunction() const { return tintFunction.get(); }

private:
    int componentCount;
    ByteString* names[kMaxColorComponents] = {};
    RefPtr<ColorSpace> alternate;
    RefPtr<PdfFunction> tintFunction;
    bool nonMarking;
};

// Maps count tint components through function into the alternate space's
// colour (outputs the function does not write stay 0).
void mapTintsToAlternate(PdfFunction* function, const ColorValue& color, int count,
                         const ColorSpace* alternate, ColorValue* alternateColor);
