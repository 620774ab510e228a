// The Pattern colour space (ISO 32000-1, 8.6.6.2): no colour of its own;
// painting takes the current pattern. An uncoloured pattern's colour is in
// the underlying space.
#pragma once

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"

class PageWorkBudget;
class PatternColorSpace : public ColorSpace {
public:
    // underlying may be null.
    explicit PatternColorSpace(RefPtr<ColorSpace> underlying);

    static RefPtr<PatternColorSpace> parse(PdfArray* arr, int depth, PageWorkBudget* budget = nullptr);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::Pattern; }
    // Black.
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 0; }
    // Leaves the colour untouched.
    void getDefaultColor(ColorValue*) const override {}

    ColorSpace* getUnderlying() const { return underlying.get(); }

private:
    RefPtr<ColorSpace> underlying;
};
