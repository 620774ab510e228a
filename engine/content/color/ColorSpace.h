// ColorSpace: the colour-space family. A space tells how many components
// its colours have, what its initial colour is, how image samples decode,
// and converts its colours to gray, RGB and CMYK for the output devices.
//
//   DeviceGrayColorSpace, DeviceRgbColorSpace, DeviceCmykColorSpace  (DeviceColorSpaces.h)
//   CalGrayColorSpace, CalRgbColorSpace, LabColorSpace               (CieColorSpaces.h)
//   IccBasedColorSpace                                               (IccBasedColorSpace.h)
//   IndexedColorSpace                                                (IndexedColorSpace.h)
//   SeparationColorSpace, DeviceNColorSpace                          (SeparationColorSpace.h)
//   PatternColorSpace                                                (PatternColorSpace.h)
//
// ColorSpace::parse builds any of them from a PDF name or array. The
// CIE-based spaces keep their parameters but convert by fixed formulas: no
// colour management takes place.
//
// Spaces are immutable once parsed and shared by reference count: copy()
// hands out another reference and the last releaseRef() deletes the space
// with what it owns.
#pragma once

#include "content/color/ColorValue.h"
#include "foundation/RefCounted.h"

class PageWorkBudget;
class PdfArray;
class PdfObject;

enum class ColorSpaceMode : int {
    DeviceGray = 0,
    CalGray = 1,
    DeviceRgb = 2,
    CalRgb = 3,
    DeviceCmyk = 4,
    Lab = 5,
    IccBased = 6,
    Indexed = 7,
    Separation = 8,
    DeviceN = 9,
    Pattern = 10,
};

class ColorSpace : public RefCounted<int> {
public:
    virtual ~ColorSpace();

    // A new space from a name or an array, or null (reported) when the
    // object is no usable colour space. Callers outside the family pass
    // depth 0; spaces nested deeper than 8 levels fail. The functions of
    // Separation and DeviceN spaces are paid for from budget (when given)
    // as they are parsed.
    static RefPtr<ColorSpace> parse(PdfObject* object, int depth = 0,
                                    PageWorkBudget* budget = nullptr);

    // Another reference to this (immutable) space.
    RefPtr<ColorSpace> copy() {
        incRef();
        return RefPtr<ColorSpace>(this);
    }

    virtual ColorSpaceMode getMode() const = 0;
    virtual void getGray(const ColorValue& color, GrayColor* gray) const = 0;
    virtual void getRgb(const ColorValue& color, RgbColor* rgb) const = 0;
    virtual void getCmyk(const ColorValue& color, CmykColor* cmyk) const = 0;
    virtual int getComponentCount() const = 0;
    // The colour set when the space becomes current.
    virtual void getDefaultColor(ColorValue* color) const = 0;
    // The decoded value of sample 0 and the span to the largest sample, for
    // each component (maxImgPixel: the largest sample value). Default: 0
    // and 1 for every component.
    virtual void getDefaultRanges(double* decodeLow, double* decodeRange, int maxImgPixel) const;
    virtual bool isNonMarking() const { return false; }
    // The function steps one colour's conversion takes (the tint transform
    // of a Separation or DeviceN space, through the spaces it rests on): 0
    // for spaces that convert without a function.
    virtual int64_t functionSteps() const { return 0; }
    // The same for its conversion to RGB, which may cost more (DeviceCMYK's
    // sixteen corners weighed): every space that rests on another asks it
    // of that one, so the cost is the same whichever path reaches it.
    virtual int64_t rgbSteps() const { return functionSteps(); }

    // Bits of the process inks the space paints: 1 cyan, 2 magenta, 4
    // yellow, 8 black.
    int getOverprintMask() const { return overprintMask; }

protected:
    ColorSpace();

    int overprintMask;
};

// Reads a dictionary entry that must be an array of exactly count numbers
// into values; otherwise values keep what they held and the result is false.
bool readNumberArray(PdfObject* arrayValue, int count, double* values);
