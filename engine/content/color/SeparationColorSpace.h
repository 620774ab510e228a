// Separation and DeviceN colour spaces (ISO 32000-1, 8.6.6.4 and 8.6.6.5):
// named colorants whose tints map through a tint-transform function into an
// alternate space, which does the conversion.
#pragma once

#include <memory>

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "content/functions/PdfFunction.h"

#include "foundation/ByteString.h"

// Declares two colour spaces that share one scheme: tints go through a tint function into an
// alternate space, which does the final conversion. The first has a single colorant and the second
// a list of them, with the component count equal to the number of names kept. Each object owns its
// names and holds references to its alternate space and function; these are set at construction,
// and no method declared here replaces them.
class PageWorkBudget;
class SeparationColorSpace : public ColorSpace {
public:
    // name must not be null, as the constructor compares it at once; alternate and function are
    // used unchecked by the conversions and step counts.
    SeparationColorSpace(std::unique_ptr<ByteString> name, RefPtr<ColorSpace> alternate,
                         RefPtr<PdfFunction> function);

    // Returns null when the array is malformed or a part of it cannot be built.
    static RefPtr<SeparationColorSpace> parse(PdfArray* arr, int depth,
                                              PageWorkBudget* budget = nullptr);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::Separation; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 1; }
    void getDefaultColor(ColorValue* color) const override;
    // True only for the colorant name None.
    bool isNonMarking() const override { return nonMarking; }

    const ByteString* getName() const { return name.get(); }
    // The pointer remains owned by this space; the same holds for the name and the function.
    ColorSpace* getAlternate() const { return alternate.get(); }
    PdfFunction* getTintFunction() const { return tintFunction.get(); }
    int64_t functionSteps() const override;
    int64_t rgbSteps() const override;

private:
    std::unique_ptr<ByteString> name;
    RefPtr<ColorSpace> alternate;
    RefPtr<PdfFunction> tintFunction;
    bool nonMarking;
};

class DeviceNColorSpace : public ColorSpace {
public:
    // Takes over the count names (up to 32).
    DeviceNColorSpace(int count, std::unique_ptr<ByteString>* names, RefPtr<ColorSpace> alternate,
                      RefPtr<PdfFunction> function);

    // Accepts an array of 4 or 5 elements and keeps at most kMaxColorComponents names.
    static RefPtr<DeviceNColorSpace> parse(PdfArray* arr, int depth,
                                           PageWorkBudget* budget = nullptr);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::DeviceN; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return componentCount; }
    void getDefaultColor(ColorValue* color) const override;
    // True only if no name differs from None; one other colorant is enough to make the space mark.
    bool isNonMarking() const override { return nonMarking; }

    // i must be below getComponentCount(); later slots of the array hold null.
    const ByteString* getName(int i) const { return names[i].get(); }
    ColorSpace* getAlternate() const { return alternate.get(); }
    PdfFunction* getTintFunction() const { return tintFunction.get(); }
    int64_t functionSteps() const override;
    int64_t rgbSteps() const override;

private:
    // Number of filled slots in names, and the number of tints read from a colour.
    int componentCount;
    std::unique_ptr<ByteString> names[kMaxColorComponents];
    RefPtr<ColorSpace> alternate;
    RefPtr<PdfFunction> tintFunction;
    bool nonMarking;
};

// Maps count tint components through function into the alternate space's
// colour (outputs the function does not write stay 0).
void mapTintsToAlternate(PdfFunction* function, const ColorValue& color, int count,
                         const ColorSpace* alternate, ColorValue* alternateColor);
