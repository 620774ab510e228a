/*
 * Turns an index colour into a colour of the base space through a byte table, then leaves the
 * conversion to grey, RGB or CMYK to that base space. parse reads a four-element array, has the
 * constructor size the table, and fills it from a stream or a string, lowering indexHigh when the
 * data runs short. Conversions clamp to indexHigh, so it must never exceed the last complete
 * entry.
 */
#include "content/color/IndexedColorSpace.h"

#include <cstring>

#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

IndexedColorSpace::IndexedColorSpace(RefPtr<ColorSpace> baseSpace, int high)
    : base(std::move(baseSpace)), indexHigh(high) {
    // Ask base, not baseSpace, which has been moved from by now. A base of 3 components with
    // indexHigh 255 takes 3 * 256 = 768 bytes.
    const int n = base->getComponentCount();
    const int size = n * (indexHigh + 1);
    lookupTable.reset(static_cast<uint8_t*>(memAlloc(size)));
    if (lookupTable) std::memset(lookupTable.get(), 0, static_cast<size_t>(size));
    overprintMask = base->getOverprintMask();
}

IndexedColorSpace::~IndexedColorSpace() = default;

RefPtr<IndexedColorSpace> IndexedColorSpace::parse(PdfArray* arr, int depth, PageWorkBudget* budget) {
    if (arr->getLength() != 4) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Indexed color space");
        return nullptr;
    }
    PdfObject value;
    arr->get(1, &value);
    RefPtr<ColorSpace> base = ColorSpace::parse(&value, depth + 1, budget);
    if (!base) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Indexed color space (base color space)");
        return nullptr;
    }
    arr->get(2, &value);
    if (!value.isInteger()) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Indexed color space (hival)");
        return nullptr;
    }
    const int hival = value.getInteger();
    if (hival < 0 || hival > 255) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Indexed color space (invalid indexHigh value)");
        return nullptr;
    }
    // Read the count before std::move gives the base away; it is also the stride of the table
    // entries below.
    const int n = base->getComponentCount();
    RefPtr<IndexedColorSpace> space = makeRef<IndexedColorSpace>(std::move(base), hival);
    uint8_t* table = space->lookupTable.get();
    arr->get(3, &value);
    if (value.isStream()) {
        Stream* stream = value.getStream();
        stream->reset();
        for (int i = 0; i <= hival; ++i) {
            for (int j = 0; j < n; ++j) {
                const int c = stream->readChar();
                if (c < 0) {
                    engineError(ErrorKind::SyntaxError, -1,
                                "Bad Indexed color space (lookup table stream too short)");
                    // Entry i is incomplete, so i - 1 becomes the last usable index. Data that
                    // ends within entry 0 gives -1, which the check after the branches rejects.
                    space->indexHigh = i - 1;
                    for (int k = j; k < n; ++k) table[i * n + k] = 255;
                    // The break leaves only the inner loop; with i at hival the outer loop ends
                    // too, and the stream is still closed below.
                    i = hival;  // no further entry
                    break;
                }
                table[i * n + j] = static_cast<uint8_t>(c);
            }
        }
        stream->close();
    } else if (value.isString()) {
        const ByteString* s = value.getString();
        if (s->length() < n * (hival + 1)) {
            engineError(ErrorKind::SyntaxError, -1,
                        "Bad Indexed color space (lookup table string too short)");
            // Whole entries only: 7 bytes with 3 components and hival 3 (12 wanted) give 7 / 3 - 1
            // = 1, so 6 bytes are copied. Bytes beyond a full table are ignored.
            space->indexHigh = s->length() / n - 1;
        }
        const int length = n * (space->indexHigh + 1);
        if (length > 0) std::memcpy(table, s->cString(), static_cast<size_t>(length));
    } else {
        engineError(ErrorKind::SyntaxError, -1, "Bad Indexed color space (lookup table)");
        return nullptr;
    }
    // Without one complete entry every index would point outside the table.
    if (space->indexHigh < 0) {
        engineError(ErrorKind::SyntaxError, -1, "Bad Indexed color space (lookup table)");
        return nullptr;
    }
    return space;
}

void IndexedColorSpace::mapColorToBase(const ColorValue& color, ColorValue* baseColor) const {
    // The component is 16.16 fixed point, so 131072 stands for index 2; adding 0.5 rounds to the
    // nearest entry.
    int index = static_cast<int>(color.components[0] / 65536.0 + 0.5);
    if (index < 0) index = 0;
    if (index > indexHigh) index = indexHigh;
    double low[kMaxColorComponents], range[kMaxColorComponents];
    base->getDefaultRanges(low, range, indexHigh);
    const int n = base->getComponentCount();
    const uint8_t* entry = lookupTable.get() + index * n;
    for (int i = 0; i < n; ++i) {
        // Scales the byte by 1/255 into the base's own range: with low -100 and range 200, byte
        // 255 gives 100 and byte 0 gives -100.
        baseColor->components[i] =
            realToComponent(entry[i] * 0.00392156862745098 * range[i] + low[i]);
    }
}

void IndexedColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    ColorValue baseColor;
    mapColorToBase(color, &baseColor);
    base->getGray(baseColor, gray);
}

void IndexedColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    ColorValue baseColor;
    mapColorToBase(color, &baseColor);
    base->getRgb(baseColor, rgb);
}

void IndexedColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    ColorValue baseColor;
    mapColorToBase(color, &baseColor);
    base->getCmyk(baseColor, cmyk);
}

void IndexedColorSpace::getDefaultColor(ColorValue* color) const { color->components[0] = 0; }

void IndexedColorSpace::getDefaultRanges(double* decodeLow, double* decodeRange,
                                         int maxImgPixel) const {
    // With low 0 and a range of maxImgPixel, samples spread over 0..maxImgPixel decode to
    // themselves, which makes the sample the index.
    decodeLow[0] = 0;
    decodeRange[0] = maxImgPixel;
}
