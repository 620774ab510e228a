/*
 * Turns a PDF name or array into a colour space by dispatching on the family name. Device names
 * are tried first in both forms; the other array families go to their own parsers, which receive
 * the depth and, where nested spaces or functions may cost work, the budget. Failures found here
 * are reported and give null. The file also supplies the default decode ranges and the
 * number-array reader with which the CIE-based parsers fill their parameters.
 */
#include "content/color/ColorSpace.h"

#include "content/color/CieColorSpaces.h"
#include "content/color/DeviceColorSpaces.h"
#include "content/color/IccBasedColorSpace.h"
#include "content/color/IndexedColorSpace.h"
#include "content/color/PatternColorSpace.h"
#include "content/color/SeparationColorSpace.h"
#include "document/PdfObject.h"
#include "foundation/EngineError.h"

namespace {

// Deepest nesting of colour spaces (base, alternate, underlying spaces).
constexpr int kMaxColorSpaceDepth = 8;

// The device space of a family name (long or short form), or null.
RefPtr<ColorSpace> deviceSpace(const PdfObject& name) {
    // An unknown name gives null without a report, because parse goes on to try the other
    // families.
    if (name.isName("DeviceGray") || name.isName("G")) return makeRef<DeviceGrayColorSpace>();
    if (name.isName("DeviceRGB") || name.isName("RGB")) return makeRef<DeviceRgbColorSpace>();
    if (name.isName("DeviceCMYK") || name.isName("CMYK")) return makeRef<DeviceCmykColorSpace>();
    return nullptr;
}

}  // namespace

// 15 is 1 + 2 + 4 + 8, so a space counts as painting all four process inks unless a derived class
// changes the mask.
ColorSpace::ColorSpace() : overprintMask(15) {}

ColorSpace::~ColorSpace() {}

void ColorSpace::getDefaultRanges(double* decodeLow, double* decodeRange, int) const {
    // Both arrays need room for one entry per component, as counted by the derived class.
    const int n = getComponentCount();
    for (int i = 0; i < n; ++i) {
        decodeLow[i] = 0;
        decodeRange[i] = 1;
    }
}

RefPtr<ColorSpace> ColorSpace::parse(PdfObject* object, int depth, PageWorkBudget* budget) {
    // Depths 0 to 8 pass and 9 fails, which ends the recursion when a space refers to itself.
    if (depth > kMaxColorSpaceDepth) {
        engineError(ErrorKind::SyntaxError, -1, "Loop detected in color space objects");
        return nullptr;
    }
    if (object->isName()) {
        if (RefPtr<ColorSpace> space = deviceSpace(*object)) return space;
        // A bare Pattern name carries no underlying space, hence the null; the array form goes
        // through PatternColorSpace::parse.
        if (object->isName("Pattern")) return makeRef<PatternColorSpace>(nullptr);
        engineError(ErrorKind::SyntaxError, -1, "Bad color space '{0:s}'", object->getName());
        return nullptr;
    }
    // An empty array has no family to read and falls through to the final error.
    if (object->isArray() && object->getArray()->getLength() > 0) {
        PdfArray* arr = object->getArray();
        PdfObject family;
        arr->get(0, &family);
        if (!family.isName()) {
            engineError(ErrorKind::SyntaxError, -1, "Bad color space");
            return nullptr;
        }
        // A device family may also stand in an array; elements after the name are ignored.
        if (RefPtr<ColorSpace> space = deviceSpace(family)) return space;
        if (family.isName("CalGray")) return CalGrayColorSpace::parse(arr, depth);
        if (family.isName("CalRGB")) return CalRgbColorSpace::parse(arr, depth);
        if (family.isName("Lab")) return LabColorSpace::parse(arr, depth);
        if (family.isName("ICCBased")) return IccBasedColorSpace::parse(arr, depth, budget);
        if (family.isName("Indexed") || family.isName("I")) {
            return IndexedColorSpace::parse(arr, depth, budget);
        }
        if (family.isName("Separation")) return SeparationColorSpace::parse(arr, depth, budget);
        if (family.isName("DeviceN")) return DeviceNColorSpace::parse(arr, depth, budget);
        if (family.isName("Pattern")) return PatternColorSpace::parse(arr, depth, budget);
        engineError(ErrorKind::SyntaxError, -1, "Bad color space");
        return nullptr;
    }
    engineError(ErrorKind::SyntaxError, -1, "Bad color space - expected name or array");
    return nullptr;
}

bool readNumberArray(PdfObject* arrayValue, int count, double* values) {
    // The limit on count protects the fixed buffer below, and the length must match exactly: four
    // numbers are refused where three are wanted.
    if (count > kMaxColorComponents || !arrayValue->isArray() ||
        arrayValue->getArray()->getLength() != count) {
        return false;
    }
    // Numbers are gathered here first, so a wrong item in last place cannot leave values half
    // overwritten and the caller's defaults survive.
    double read[kMaxColorComponents];
    for (int i = 0; i < count; ++i) {
        PdfObject item;
        arrayValue->getArray()->get(i, &item);
        if (!item.isNumber()) return false;
        read[i] = item.getNumber();
    }
    for (int i = 0; i < count; ++i) values[i] = read[i];
    return true;
}
