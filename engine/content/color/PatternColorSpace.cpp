/*
 * Parses a Pattern space with its optional underlying space, and answers each colour conversion
 * with black, whatever colour is passed in.
 */
#include "content/color/PatternColorSpace.h"

#include "document/PdfObject.h"
#include "foundation/EngineError.h"

PatternColorSpace::PatternColorSpace(RefPtr<ColorSpace> under) : underlying(std::move(under)) {}

RefPtr<PatternColorSpace> PatternColorSpace::parse(PdfArray* arr, int depth, PageWorkBudget* budget) {
    if (arr->getLength() != 1 && arr->getLength() != 2) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Pattern color space");
        return nullptr;
    }
    // Stays null for a one-element array, which is valid; an underlying space that is given but
    // fails to parse rejects the whole space.
    RefPtr<ColorSpace> under;
    if (arr->getLength() == 2) {
        PdfObject value;
        arr->get(1, &value);
        under = ColorSpace::parse(&value, depth + 1, budget);
        if (!under) {
            engineError(ErrorKind::SyntaxError, -1, "Bad Pattern color space (underlying color space)");
            return nullptr;
        }
    }
    return makeRef<PatternColorSpace>(std::move(under));
}

void PatternColorSpace::getGray(const ColorValue&, GrayColor* gray) const { gray->gray = 0; }

void PatternColorSpace::getRgb(const ColorValue&, RgbColor* rgb) const {
    rgb->r = rgb->g = rgb->b = 0;
}

void PatternColorSpace::getCmyk(const ColorValue&, CmykColor* cmyk) const {
    cmyk->c = cmyk->m = cmyk->y = 0;
    // Black is made with the K component alone; the other inks stay 0.
    cmyk->k = kColorComponentOne;
}
