// ICCBased colour spaces (ISO 32000-1, 8.6.5.5). The profile is never
// interpreted: colours convert through the alternate space (the
// "Alternate" entry, or the device space of the component count).
#pragma once

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "document/PdfObject.h"

class PageWorkBudget;
class IccBasedColorSpace : public ColorSpace {
public:
    IccBasedColorSpace(int componentCount, RefPtr<ColorSpace> alternate, ObjectRef profileRef);

    static RefPtr<IccBasedColorSpace> parse(PdfArray* arr, int depth, PageWorkBudget* budget = nullptr);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::IccBased; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return componentCount; }
    void getDefaultColor(ColorValue* color) const override;
    void getDefaultRanges(double* decodeLow, double* decodeRange, int maxImgPixel) const override;
    // Its colours convert in the alternate space, at the alternate's cost.
    int64_t functionSteps() const override { return alternate->functionSteps(); }
    int64_t rgbSteps() const override { return alternate->rgbSteps(); }

    ColorSpace* getAlternate() const { return alternate.get(); }
    ObjectRef getProfileRef() const { return profileRef; }

    double rangeMin[4] = {0, 0, 0, 0};
    double rangeMax[4] = {1, 1, 1, 1};

private:
    int componentCount;  // 1, 3 or 4, the alternate's count
    RefPtr<ColorSpace> alternate;
    ObjectRef profileRef;
};
