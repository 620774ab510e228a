// Indexed colour spaces (ISO 32000-1, 8.6.6.3): one component, an index
// into a lookup table of colours of the base space.
#pragma once

#include <cstdint>

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "foundation/Memory.h"

class PageWorkBudget;
class IndexedColorSpace : public ColorSpace {
public:
    // The table has room for indexHigh + 1 entries of the base's component
    // count, zero-filled.
    IndexedColorSpace(RefPtr<ColorSpace> base, int indexHigh);
    ~IndexedColorSpace() override;

    static RefPtr<IndexedColorSpace> parse(PdfArray* arr, int depth, PageWorkBudget* budget = nullptr);

    ColorSpaceMode getMode() const override { return ColorSpaceMode::Indexed; }
    void getGray(const ColorValue& color, GrayColor* gray) const override;
    void getRgb(const ColorValue& color, RgbColor* rgb) const override;
    void getCmyk(const ColorValue& color, CmykColor* cmyk) const override;
    int getComponentCount() const override { return 1; }
    void getDefaultColor(ColorValue* color) const override;
    void getDefaultRanges(double* decodeLow, double* decodeRange, int maxImgPixel) const override;

    // The base-space colour of an index colour; an index outside
    // 0..indexHigh is clamped into the table.
    void mapColorToBase(const ColorValue& color, ColorValue* baseColor) const;

    ColorSpace* getBase() const { return base.get(); }
    int64_t functionSteps() const override { return base->functionSteps(); }
    int64_t rgbSteps() const override { return base->rgbSteps(); }
    int getIndexHigh() const { return indexHigh; }
    // Entry i (0..indexHigh) begins at byte i * base component count.
    const uint8_t* getLookupTable() const { return lookupTable.get(); }

private:
    RefPtr<ColorSpace> base;
    int indexHigh;
    MemArray<uint8_t> lookupTable;
};
