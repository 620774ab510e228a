/*
 * Converts tints of named colorants by running them through a tint function into an alternate
 * space, which then produces the grey, RGB or CMYK value. Both parse methods check the array,
 * build the alternate space and the function, and pass ownership to the constructor, which derives
 * the overprint mask and the non-marking flag from the names. The conversions call the function
 * and the alternate without a null check, so parse gives up when either cannot be built.
 */
#include "content/color/SeparationColorSpace.h"

#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"

namespace {

// The process-ink bit of a colorant name, 0 for any other name.
int processInkBit(const ByteString* name) {
    // One bit per ink, so that masks can be joined with OR; 15 stands for all four.
    if (name->compareCString("Cyan") == 0) return 1;
    if (name->compareCString("Magenta") == 0) return 2;
    if (name->compareCString("Yellow") == 0) return 4;
    if (name->compareCString("Black") == 0) return 8;
    return 0;
}

}  // namespace

// Goes from fixed-point components to doubles for the function and back again. Only the
// alternate's component count of outputs is taken over; other components of alternateColor are not
// set.
void mapTintsToAlternate(PdfFunction* function, const ColorValue& color, int count,
                         const ColorSpace* alternate, ColorValue* alternateColor) {
    double in[kMaxFunctionValues] = {};
    double out[kMaxFunctionValues] = {};
    // Bounded by the array size as well as by count; inputs past count stay 0.
    for (int i = 0; i < count && i < kMaxFunctionValues; ++i) {
        in[i] = componentToReal(color.components[i]);
    }
    function->evaluate(in, out);
    const int n = alternate->getComponentCount();
    for (int i = 0; i < n; ++i) alternateColor->components[i] = realToComponent(out[i]);
}

// ---- Separation ----

SeparationColorSpace::SeparationColorSpace(std::unique_ptr<ByteString> colorant,
                                           RefPtr<ColorSpace> alt, RefPtr<PdfFunction> function)
    : name(std::move(colorant)),
      alternate(std::move(alt)),
      tintFunction(std::move(function)),
      nonMarking(false) {
    // Reads the member, since the colorant parameter has already been moved from.
    nonMarking = name->compareCString("None") == 0;
    const int bit = processInkBit(name.get());
    // A name that is no process ink may reach any of the four through the alternate space, so it
    // claims them all: Magenta gives 2, a spot name gives 15.
    overprintMask = bit ? bit : 15;
}

RefPtr<SeparationColorSpace> SeparationColorSpace::parse(PdfArray* arr, int depth,
                                                         PageWorkBudget* budget) {
    if (arr->getLength() != 4) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Separation color space");
        return nullptr;
    }
    PdfObject value;
    arr->get(1, &value);
    if (!value.isName()) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Separation color space (name)");
        return nullptr;
    }
    // Copies the name, because value is reused for the alternate space on the next line.
    std::unique_ptr<ByteString> name(new ByteString(value.getName()));
    arr->get(2, &value);
    RefPtr<ColorSpace> alt = ColorSpace::parse(&value, depth + 1, budget);
    if (!alt) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Separation color space (alternate color space)");
        return nullptr;
    }
    RefPtr<PdfFunction> function = PdfFunction::parseElement(arr, 3, budget);
    // Fails without a message of its own, unlike the checks above.
    if (!function) return nullptr;
    return makeRef<SeparationColorSpace>(std::move(name), std::move(alt), std::move(function));
}

void SeparationColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    ColorValue alt;
    mapTintsToAlternate(tintFunction.get(), color, 1, alternate.get(), &alt);
    alternate->getGray(alt, gray);
}

void SeparationColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    ColorValue alt;
    mapTintsToAlternate(tintFunction.get(), color, 1, alternate.get(), &alt);
    alternate->getRgb(alt, rgb);
}

void SeparationColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    ColorValue alt;
    mapTintsToAlternate(tintFunction.get(), color, 1, alternate.get(), &alt);
    alternate->getCmyk(alt, cmyk);
}

void SeparationColorSpace::getDefaultColor(ColorValue* color) const {
    // The initial colour is full tint.
    color->components[0] = kColorComponentOne;
}

// ---- DeviceN ----

DeviceNColorSpace::DeviceNColorSpace(int count, std::unique_ptr<ByteString>* colorants,
                                     RefPtr<ColorSpace> alt, RefPtr<PdfFunction> function)
    : componentCount(count),
      alternate(std::move(alt)),
      tintFunction(std::move(function)),
      nonMarking(true) {
    // Starts empty and gathers bits in the loop, while nonMarking starts true and is cleared by
    // the first name other than None.
    overprintMask = 0;
    for (int i = 0; i < count; ++i) {
        names[i] = std::move(colorants[i]);
        if (names[i]->compareCString("None") != 0) nonMarking = false;
        const int bit = processInkBit(names[i].get());
        // Cyan and Black give 1 | 8 = 9. Another name, None included, sets 15, and later inks
        // cannot lower it because 15 | bit stays 15; the order of the names therefore does not
        // matter.
        overprintMask = bit ? overprintMask | bit : 15;
    }
}

RefPtr<DeviceNColorSpace> DeviceNColorSpace::parse(PdfArray* arr, int depth,
                                                   PageWorkBudget* budget) {
    // A fifth element is accepted but not read here.
    if (arr->getLength() != 4 && arr->getLength() != 5) {
        engineError(ErrorKind::SyntaxError, -1, "Bad DeviceN color space");
        return nullptr;
    }
    PdfObject value;
    arr->get(1, &value);
    if (!value.isArray()) {
        engineError(ErrorKind::SyntaxError, -1, "Bad DeviceN color space (names)");
        return nullptr;
    }
    int count = value.getArray()->getLength();
    if (count > kMaxColorComponents) {
        engineError(ErrorKind::SyntaxError, -1, "DeviceN color space with too many ({0:d} > {1:d}) components",
                    count, kMaxColorComponents);
        // Too many names do not reject the space: it continues with the first kMaxColorComponents,
        // which is also the size of the names arrays here and in the class.
        count = kMaxColorComponents;
    }
    std::unique_ptr<ByteString> names[kMaxColorComponents];
    for (int i = 0; i < count; ++i) {
        PdfObject item;
        value.getArray()->get(i, &item);
        if (!item.isName()) {
            engineError(ErrorKind::SyntaxError, -1, "Bad DeviceN color space (names)");
            return nullptr;
        }
        names[i].reset(new ByteString(item.getName()));
    }
    arr->get(2, &value);
    RefPtr<ColorSpace> alt = ColorSpace::parse(&value, depth + 1, budget);
    if (!alt) {
        engineError(ErrorKind::SyntaxError, -1, "Bad DeviceN color space (alternate color space)");
        return nullptr;
    }
    RefPtr<PdfFunction> function = PdfFunction::parseElement(arr, 3, budget);
    if (!function) return nullptr;
    // The constructor moves the first count strings out of the local array, leaving null pointers
    // behind.
    return makeRef<DeviceNColorSpace>(count, names, std::move(alt), std::move(function));
}

void DeviceNColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    ColorValue alt;
    mapTintsToAlternate(tintFunction.get(), color, componentCount, alternate.get(), &alt);
    alternate->getGray(alt, gray);
}

void DeviceNColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    ColorValue alt;
    mapTintsToAlternate(tintFunction.get(), color, componentCount, alternate.get(), &alt);
    alternate->getRgb(alt, rgb);
}

void DeviceNColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    ColorValue alt;
    mapTintsToAlternate(tintFunction.get(), color, componentCount, alternate.get(), &alt);
    alternate->getCmyk(alt, cmyk);
}

void DeviceNColorSpace::getDefaultColor(ColorValue* color) const {
    // Full tint for each colorant, as for Separation.
    for (int i = 0; i < componentCount; ++i) color->components[i] = kColorComponentOne;
}

// A conversion runs the tint function once and then whatever the alternate runs, so the costs add
// up: 40 steps of tint and 10 in the alternate make 50. An alternate that has a tint function
// itself adds its own in the same way.
int64_t SeparationColorSpace::functionSteps() const {
    return tintFunction->evaluationSteps() + alternate->functionSteps();
}

int64_t DeviceNColorSpace::functionSteps() const {
    return tintFunction->evaluationSteps() + alternate->functionSteps();
}

// Differs from functionSteps only in asking the alternate for its RGB cost, which may not equal
// its cost for grey or CMYK.
int64_t SeparationColorSpace::rgbSteps() const {
    return tintFunction->evaluationSteps() + alternate->rgbSteps();
}

int64_t DeviceNColorSpace::rgbSteps() const {
    return tintFunction->evaluationSteps() + alternate->rgbSteps();
}
