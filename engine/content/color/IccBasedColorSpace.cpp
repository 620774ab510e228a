/*
 * Reads an ICCBased colour space array and converts its colours by handing them to an alternate
 * space. parse settles the component count first, then an alternate with exactly that count, then
 * the optional component ranges. The conversions rely on that match, because they pass the
 * ColorValue on without checking it.
 */
#include "content/color/IccBasedColorSpace.h"

#include "content/color/DeviceColorSpaces.h"
#include "document/Stream.h"
#include "foundation/EngineError.h"

IccBasedColorSpace::IccBasedColorSpace(int count, RefPtr<ColorSpace> alt, ObjectRef ref)
    : componentCount(count), alternate(std::move(alt)), profileRef(ref) {}

RefPtr<IccBasedColorSpace> IccBasedColorSpace::parse(PdfArray* arr, int depth, PageWorkBudget* budget) {
    if (arr->getLength() < 2) {
        engineError(ErrorKind::SyntaxError, -1, "Bad ICCBased color space");
        return nullptr;
    }
    PdfObject raw;
    // The unresolved entry is read first, since resolving it loses the object reference that
    // identifies the profile. A direct entry gets the reference 0, 0.
    arr->getRaw(1, &raw);
    const ObjectRef ref = raw.isRef() ? raw.getRef() : ObjectRef{0, 0};
    PdfObject stream;
    arr->get(1, &stream);
    if (!stream.isStream() || !stream.getStream()->dict()) {
        engineError(ErrorKind::SyntaxError, -1, "Bad ICCBased color space (stream)");
        return nullptr;
    }
    PdfDict* dict = stream.getStream()->dict();
    PdfObject value;
    dict->lookup("N", &value);
    if (!value.isInteger()) {
        engineError(ErrorKind::SyntaxError, -1, "Bad ICCBased color space (N)");
        return nullptr;
    }
    int n = value.getInteger();
    if (n > 4) {
        engineError(ErrorKind::SyntaxError, -1,
                    "ICCBased color space with too many ({0:d} > 4) components", n);
        // A count above 4 is reported but treated as 4, so such a space goes on as a CMYK-like
        // one, while 2, 0 or a negative count is refused below.
        n = 4;
    }
    // Profiles of 1, 3 and 4 components are the ones with a device
    // counterpart; any other count cannot be converted.
    if (n != 1 && n != 3 && n != 4) {
        engineError(ErrorKind::SyntaxError, -1, "Bad ICCBased color space - invalid N");
        return nullptr;
    }
    RefPtr<ColorSpace> alt;
    dict->lookup("Alternate", &value);
    if (!value.isNull()) {
        // depth + 1 counts the nesting, since an alternate may itself be an ICCBased space.
        alt = ColorSpace::parse(&value, depth + 1, budget);
        // An alternate of another component count would read components the
        // colour does not have.
        if (alt && alt->getComponentCount() != n) {
            engineError(ErrorKind::SyntaxError, -1,
                        "Bad ICCBased color space (alternate color space)");
            alt.reset();
        }
    }
    // Reached with no alternate when the entry is missing, fails to parse or has the wrong count.
    // None of these is fatal, as the device space of n components takes over.
    if (!alt) {
        if (n == 1) {
            alt = makeRef<DeviceGrayColorSpace>();
        } else if (n == 3) {
            alt = makeRef<DeviceRgbColorSpace>();
        } else {
            alt = makeRef<DeviceCmykColorSpace>();
        }
    }
    RefPtr<IccBasedColorSpace> space = makeRef<IccBasedColorSpace>(n, std::move(alt), ref);
    dict->lookup("Range", &value);
    // A Range of any other length is ignored whole, leaving 0..1 for each component. n is the
    // count after the cut to 4, so it must then hold 8 numbers.
    if (value.isArray() && value.getArray()->getLength() == 2 * n) {
        for (int i = 0; i < n; ++i) {
            PdfObject lo, hi;
            value.getArray()->get(2 * i, &lo);
            value.getArray()->get(2 * i + 1, &hi);
            // A non-number keeps the default.
            if (lo.isNumber()) space->rangeMin[i] = lo.getNumber();
            if (hi.isNumber()) space->rangeMax[i] = hi.getNumber();
        }
    }
    return space;
}

void IccBasedColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    alternate->getGray(color, gray);
}

void IccBasedColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    alternate->getRgb(color, rgb);
}

void IccBasedColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    alternate->getCmyk(color, cmyk);
}

void IccBasedColorSpace::getDefaultColor(ColorValue* color) const {
    for (int i = 0; i < componentCount; ++i) {
        // Picks the value nearest to 0 that the range allows: 0 for -100..100, 0.2 for 0.2..1
        // (stored as 13107) and -0.5 for -1..-0.5.
        const double v = rangeMin[i] > 0 ? rangeMin[i] : rangeMax[i] < 0 ? rangeMax[i] : 0;
        color->components[i] = realToComponent(v);
    }
}

// Images without a Decode array take the alternate's ranges; rangeMin and rangeMax play no part
// here.
void IccBasedColorSpace::getDefaultRanges(double* decodeLow, double* decodeRange,
                                          int maxImgPixel) const {
    alternate->getDefaultRanges(decodeLow, decodeRange, maxImgPixel);
}
