/*
 * Turns raw image samples into gray, RGB or CMYK colours through tables prepared in advance. The
 * constructor checks the bit depth and Decode array and then builds the component tables; if a
 * check fails it clears ok and builds nothing, so ok must be tested before converting. Single
 * pixels go from the tables to a ColorValue and then through a colour space, while rows take one
 * of four paths chosen once. Tables of finished colours and bytes are built on the first row that
 * needs them, so row calls change the map.
 */
#include "content/color/ImageColorMap.h"

#include <new>
#include <utility>

#include "content/color/DeviceColorSpaces.h"
#include "content/color/IndexedColorSpace.h"
#include "content/color/SeparationColorSpace.h"
#include "document/PdfObject.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

// decode must be null, which selects the space's default ranges, or an array of low and high
// pairs. An object of another type makes the map invalid.
ImageColorMap::ImageColorMap(int bits, PdfObject* decode, RefPtr<ColorSpace> space)
    : colorSpace(std::move(space)), bitsPerComponent(bits) {
    // The bit depths of PDF images; anything else has no sample layout.
    if (!colorSpace || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
        ok = false;
        return;
    }
    const int maxPixel = (1 << bits) - 1;
    const int spaceCount = colorSpace->getComponentCount();
    if (decode->isNull()) {
        componentCount = spaceCount;
        colorSpace->getDefaultRanges(decodeLow, decodeRange, maxPixel);
    } else if (decode->isArray()) {
        // An odd last element is dropped by the division: 7 elements count as 3 pairs.
        componentCount = decode->getArray()->getLength() / 2;
        // Too few pairs leave components undefined and fail, whereas extra pairs are only reported
        // and ignored.
        if (componentCount < spaceCount) {
            ok = false;
            return;
        }
        if (componentCount > spaceCount) {
            engineError(ErrorKind::SyntaxError, -1, "Too many elements in Decode array");
            componentCount = spaceCount;
        }
        for (int i = 0; i < componentCount; ++i) {
            PdfObject lo, hi;
            decode->getArray()->get(2 * i, &lo);
            decode->getArray()->get(2 * i + 1, &hi);
            if (!lo.isNumber() || !hi.isNumber()) {
                ok = false;
                return;
            }
            decodeLow[i] = lo.getNumber();
            // Stored as a span, which is negative for an inverted image: Decode 1 0 gives low 1
            // and range -1, so the highest sample decodes to 0.
            decodeRange[i] = hi.getNumber() - decodeLow[i];
        }
    } else {
        ok = false;
        return;
    }
    buildTables();
}

ImageColorMap::~ImageColorMap() = default;

void ImageColorMap::buildTables() {
    const double maxPixel = (1 << bitsPerComponent) - 1;
    // Samples are looked up by a single byte, so 16-bit images also get 256 entries. maxPixel
    // stays 65535 for them, and sampleValue has to return values on that scale. The size is a
    // power of two at every depth, which lets tableSize - 1 serve as an index mask.
    tableSize = bitsPerComponent > 8 ? 256 : 1 << bitsPerComponent;
    for (int i = 0; i < componentCount; ++i) {
        lookup[i].reset(static_cast<ColorComponent*>(memAllocArray(tableSize, sizeof(ColorComponent))));
        for (int k = 0; k < tableSize; ++k) {
            // Linear decoding from sample to component. With 4 bits and a range of 0..1, sample 5
            // gives 5 / 15, stored as 21845.
            lookup[i][k] = realToComponent(sampleValue(k) * decodeRange[i] / maxPixel + decodeLow[i]);
        }
    }

    const ColorSpaceMode mode = colorSpace->getMode();
    // An Indexed sample is resolved to components of the base space here, so that drawing a pixel
    // needs no palette access.
    if (mode == ColorSpaceMode::Indexed) {
        const IndexedColorSpace* indexed = static_cast<const IndexedColorSpace*>(colorSpace.get());
        secondSpace = indexed->getBase();
        secondComponentCount = secondSpace->getComponentCount();
        double low2[kMaxColorComponents], range2[kMaxColorComponents];
        secondSpace->getDefaultRanges(low2, range2, indexed->getIndexHigh());
        for (int j = 0; j < secondComponentCount; ++j) {
            secondLookup[j].reset(
                static_cast<ColorComponent*>(memAllocArray(tableSize, sizeof(ColorComponent))));
        }
        const uint8_t* table = indexed->getLookupTable();
        for (int k = 0; k < tableSize; ++k) {
            // The 0.5 rounds to the nearest index. With 2 bits, Decode 3 0 and a highest index of
            // 3, sample 1 gives -1 + 3 + 0.5 = 2.5 and so index 2.
            const double v = sampleValue(k) * decodeRange[0] / maxPixel + decodeLow[0] + 0.5;
            // Indexes outside the table are clamped into it.
            int x = 0;
            // Compared as a double before the cast, because a huge Decode value would not fit an
            // int.
            if (v >= indexed->getIndexHigh()) {
                x = indexed->getIndexHigh();
            } else if (v > 0) {
                x = static_cast<int>(v);
            }
            const uint8_t* entry = table + x * secondComponentCount;
            for (int j = 0; j < secondComponentCount; ++j) {
                // The factor is 1/255, which spreads a palette byte over the base component's
                // range: byte 51 in 0..1 becomes 0.2, stored as 13107.
                secondLookup[j][k] = realToComponent(entry[j] * 0.00392156862745098 * range2[j] + low2[j]);
            }
        }
    } else if (mode == ColorSpaceMode::Separation) {
        const SeparationColorSpace* separation =
            static_cast<const SeparationColorSpace*>(colorSpace.get());
        secondSpace = separation->getAlternate();
        secondComponentCount = secondSpace->getComponentCount();
        for (int j = 0; j < secondComponentCount; ++j) {
            secondLookup[j].reset(
                static_cast<ColorComponent*>(memAllocArray(tableSize, sizeof(ColorComponent))));
        }
        for (int k = 0; k < tableSize; ++k) {
            // Cleared for each entry, so an output the function leaves unset reads as 0 and not as
            // the previous entry's value.
            double in[kMaxFunctionValues] = {};
            double out[kMaxFunctionValues] = {};
            in[0] = sampleValue(k) * decodeRange[0] / maxPixel + decodeLow[0];
            // The tint function runs once per table entry, at most 256 times, however many pixels
            // the image has.
            separation->getTintFunction()->evaluate(in, out);
            for (int j = 0; j < secondComponentCount; ++j) {
                secondLookup[j][k] = realToComponent(out[j]);
            }
        }
    }

    // The single-component test comes first, so Indexed, Separation and gray images all share the
    // finished colour tables. A three-component ICCBased space reports its own mode and therefore
    // takes the generic path, even over an RGB alternate.
    if (componentCount == 1) {
        rowPath = RowPath::SingleComponent;
    } else if (mode == ColorSpaceMode::DeviceRgb) {
        rowPath = RowPath::DeviceRgb;
    } else if (mode == ColorSpaceMode::DeviceCmyk) {
        rowPath = RowPath::DeviceCmyk;
    } else {
        rowPath = RowPath::Generic;
    }
}

// Estimates the conversion cost of one pixel. Rows of single-component and DeviceRGB images count
// as 0, since they need table reads and simple arithmetic. DeviceCMYK rows do not, because their
// RGB interpolation costs 5 steps.
int64_t ImageColorMap::pixelFunctionSteps(bool rows, bool rgb) const {
    if (rows && rowPath != RowPath::Generic && rowPath != RowPath::DeviceCmyk) return 0;
    // With a second space only its own conversion counts, as the palette or tint step is already
    // in the tables.
    const ColorSpace* space = secondSpace ? secondSpace : colorSpace.get();
    return rgb ? space->rgbSteps() : space->functionSteps();
}

// Fills color and returns the space its components belong to, which is the one that must convert
// it. For Indexed and Separation that is the base or alternate space, not the image's own.
const ColorSpace* ImageColorMap::pixelColor(const uint8_t* samples, ColorValue* color) const {
    if (secondSpace) {
        for (int j = 0; j < secondComponentCount; ++j) {
            // One sample selects all components of the second space. The mask keeps stray high
            // bits from reading past the table.
            color->components[j] = secondLookup[j][samples[0] & (tableSize - 1)];
        }
        return secondSpace;
    }
    for (int i = 0; i < componentCount; ++i) {
        color->components[i] = lookup[i][samples[i] & (tableSize - 1)];
    }
    return colorSpace.get();
}

void ImageColorMap::getGray(const uint8_t* samples, GrayColor* gray) {
    ColorValue color;
    pixelColor(samples, &color)->getGray(color, gray);
}

void ImageColorMap::getRgb(const uint8_t* samples, RgbColor* rgb) {
    ColorValue color;
    pixelColor(samples, &color)->getRgb(color, rgb);
}

void ImageColorMap::getCmyk(const uint8_t* samples, CmykColor* cmyk) {
    ColorValue color;
    pixelColor(samples, &color)->getCmyk(color, cmyk);
}

// Gives the components in the image's own space, bypassing the base or alternate: an Indexed image
// yields its decoded index, so sample 7 under the default 8-bit decoding is stored as 7 * 0x10000.
void ImageColorMap::getColor(const uint8_t* samples, ColorValue* color) const {
    const double maxPixel = (1 << bitsPerComponent) - 1;
    for (int i = 0; i < componentCount; ++i) {
        color->components[i] =
            realToComponent(sampleValue(samples[i]) * decodeRange[i] / maxPixel + decodeLow[i]);
    }
}

// Valid for single-component maps only, because the conversions are handed the address of one lone
// sample byte.
void ImageColorMap::buildColorTables() {
    // Testing grayTable is enough, as both tables are set together at the end, once they are
    // completely filled.
    if (grayTable) return;
    MemArray<GrayColor> gray(
        static_cast<GrayColor*>(memAllocArray(tableSize, sizeof(GrayColor))));
    MemArray<RgbColor> rgb(static_cast<RgbColor*>(memAllocArray(tableSize, sizeof(RgbColor))));
    for (int k = 0; k < tableSize; ++k) {
        const uint8_t sample = static_cast<uint8_t>(k);
        // memAllocArray supplies raw memory, so each entry is constructed in place before it is
        // written.
        new (&gray[k]) GrayColor();
        new (&rgb[k]) RgbColor();
        getGray(&sample, &gray[k]);
        getRgb(&sample, &rgb[k]);
    }
    grayTable = std::move(gray);
    rgbTable = std::move(rgb);
}

// Kept apart from the gray and RGB tables so that it is built only when a CMYK row is asked for.
void ImageColorMap::buildCmykTable() {
    if (cmykTable) return;
    MemArray<CmykColor> cmyk(
        static_cast<CmykColor*>(memAllocArray(tableSize, sizeof(CmykColor))));
    for (int k = 0; k < tableSize; ++k) {
        const uint8_t sample = static_cast<uint8_t>(k);
        new (&cmyk[k]) CmykColor();
        getCmyk(&sample, &cmyk[k]);
    }
    cmykTable = std::move(cmyk);
}

// samples holds one byte per component, interleaved by pixel, and must cover count pixels; out
// needs room for count colours. The paths differ in speed, while the formulas match those of
// getGray for one pixel.
void ImageColorMap::getGrayRow(const uint8_t* samples, GrayColor* out, int count) {
    const int mask = tableSize - 1;
    switch (rowPath) {
    case RowPath::SingleComponent:
        buildColorTables();
        for (int x = 0; x < count; ++x) out[x] = grayTable[samples[x] & mask];
        break;
    case RowPath::DeviceRgb:
        for (int x = 0; x < count; ++x, samples += 3) {
            // The components go in unclipped, as Decode may have put them outside 0..1; only the
            // final gray is clipped.
            out[x].gray = colorconv::rgbToGray(lookup[0][samples[0] & mask], lookup[1][samples[1] & mask],
                                               lookup[2][samples[2] & mask]);
        }
        break;
    case RowPath::DeviceCmyk:
        for (int x = 0; x < count; ++x, samples += 4) {
            out[x].gray = colorconv::cmykToGray(lookup[0][samples[0] & mask], lookup[1][samples[1] & mask],
                                                lookup[2][samples[2] & mask], lookup[3][samples[3] & mask]);
        }
        break;
    case RowPath::Generic:
        for (int x = 0; x < count; ++x, samples += componentCount) getGray(samples, &out[x]);
        break;
    }
}

void ImageColorMap::getRgbRow(const uint8_t* samples, RgbColor* out, int count) {
    const int mask = tableSize - 1;
    switch (rowPath) {
    case RowPath::SingleComponent:
        buildColorTables();
        for (int x = 0; x < count; ++x) out[x] = rgbTable[samples[x] & mask];
        break;
    case RowPath::DeviceRgb:
        for (int x = 0; x < count; ++x, samples += 3) {
            // DeviceRGB needs no conversion but still a clip: Decode 0 2 turns the highest sample
            // into 0x20000, which must come out as 0x10000.
            out[x].r = clipComponent(lookup[0][samples[0] & mask]);
            out[x].g = clipComponent(lookup[1][samples[1] & mask]);
            out[x].b = clipComponent(lookup[2][samples[2] & mask]);
        }
        break;
    case RowPath::DeviceCmyk:
        for (int x = 0; x < count; ++x, samples += 4) {
            colorconv::cmykToRgb(lookup[0][samples[0] & mask], lookup[1][samples[1] & mask],
                                 lookup[2][samples[2] & mask], lookup[3][samples[3] & mask], &out[x]);
        }
        break;
    case RowPath::Generic:
        // Goes through the colour space for each pixel, stepping by the component count.
        for (int x = 0; x < count; ++x, samples += componentCount) getRgb(samples, &out[x]);
        break;
    }
}

void ImageColorMap::getCmykRow(const uint8_t* samples, CmykColor* out, int count) {
    const int mask = tableSize - 1;
    switch (rowPath) {
    case RowPath::SingleComponent:
        buildCmykTable();
        for (int x = 0; x < count; ++x) out[x] = cmykTable[samples[x] & mask];
        break;
    case RowPath::DeviceRgb:
        for (int x = 0; x < count; ++x, samples += 3) {
            colorconv::rgbToCmyk(lookup[0][samples[0] & mask], lookup[1][samples[1] & mask],
                                 lookup[2][samples[2] & mask], &out[x]);
        }
        break;
    case RowPath::DeviceCmyk:
        for (int x = 0; x < count; ++x, samples += 4) {
            // The inks pass straight through, so the clip that the conversion formulas would apply
            // has to be done here.
            out[x].c = clipComponent(lookup[0][samples[0] & mask]);
            out[x].m = clipComponent(lookup[1][samples[1] & mask]);
            out[x].y = clipComponent(lookup[2][samples[2] & mask]);
            out[x].k = clipComponent(lookup[3][samples[3] & mask]);
        }
        break;
    case RowPath::Generic:
        for (int x = 0; x < count; ++x, samples += componentCount) getCmyk(samples, &out[x]);
        break;
    }
}

// Used by the single-component and DeviceRGB byte rows. Each sample value owns four consecutive
// bytes, so value k starts at 4 * k.
void ImageColorMap::buildByteTables() {
    if (byteTable) return;
    // Gray, red, green and blue bytes per sample value; for DeviceRGB maps
    // the red, green and blue columns hold each component's own byte.
    MemArray<uint8_t> bytes(static_cast<uint8_t*>(memAllocArray(tableSize, 4)));
    if (rowPath == RowPath::SingleComponent) {
        buildColorTables();
        for (int k = 0; k < tableSize; ++k) {
            uint8_t* e = bytes.get() + 4 * k;
            e[0] = componentToByte(grayTable[k].gray);
            e[1] = componentToByte(rgbTable[k].r);
            e[2] = componentToByte(rgbTable[k].g);
            e[3] = componentToByte(rgbTable[k].b);
        }
    } else {
        for (int k = 0; k < tableSize; ++k) {
            uint8_t* e = bytes.get() + 4 * k;
            // A DeviceRGB gray depends on three samples together, so no single-sample entry can
            // hold it. The column stays 0 and gray rows take the chunked route.
            e[0] = 0;
            for (int c = 0; c < 3 && c < componentCount; ++c) e[1 + c] = componentToByte(lookup[c][k]);
        }
    }
    byteTable = std::move(bytes);
}

// Writes one byte per pixel, rounding the 16.16 gray to 0..255.
void ImageColorMap::getGrayByteRow(const uint8_t* samples, uint8_t* out, int count) {
    if (rowPath == RowPath::SingleComponent) {
        // One table read a sample.
        buildByteTables();
        const int mask = tableSize - 1;
        for (int x = 0; x < count; ++x) out[x] = byteTable[4 * (samples[x] & mask)];
        return;
    }
    // Converted in chunks through a small buffer of 16.16 colours.
    GrayColor chunk[256];
    // At least 1, so that samples still advances if the component count were 0.
    const int stride = componentCount > 0 ? componentCount : 1;
    while (count > 0) {
        // 600 pixels are converted as 256, 256 and 88, which keeps the buffer small and of fixed
        // size for rows of every width.
        const int n = count < 256 ? count : 256;
        getGrayRow(samples, chunk, n);
        for (int x = 0; x < n; ++x) *out++ = componentToByte(chunk[x].gray);
        samples += n * stride;
        count -= n;
    }
}

// Writes three bytes per pixel in the order red, green, blue.
void ImageColorMap::getRgbByteRow(const uint8_t* samples, uint8_t* out, int count) {
    const int mask = tableSize - 1;
    if (rowPath == RowPath::SingleComponent) {
        buildByteTables();
        for (int x = 0; x < count; ++x, out += 3) {
            const uint8_t* e = byteTable.get() + 4 * (samples[x] & mask);
            out[0] = e[1];
            out[1] = e[2];
            out[2] = e[3];
        }
        return;
    }
    if (rowPath == RowPath::DeviceRgb) {
        // Each component through its own table of bytes.
        buildByteTables();
        for (int x = 0; x < count; ++x, samples += 3, out += 3) {
            // The offsets 1, 2 and 3 pick the red, green and blue columns, each indexed by its own
            // sample, since the components may have different Decode ranges. Clipping and rounding
            // were done when the table was built, so the bytes equal those of the chunked route.
            out[0] = byteTable[4 * (samples[0] & mask) + 1];
            out[1] = byteTable[4 * (samples[1] & mask) + 2];
            out[2] = byteTable[4 * (samples[2] & mask) + 3];
        }
        return;
    }
    // DeviceCMYK and generic images get here; their colour depends on several samples at once, so
    // a per-sample byte table cannot serve them.
    RgbColor chunk[256];
    const int stride = componentCount > 0 ? componentCount : 1;
    while (count > 0) {
        const int n = count < 256 ? count : 256;
        getRgbRow(samples, chunk, n);
        for (int x = 0; x < n; ++x) {
            *out++ = componentToByte(chunk[x].r);
            *out++ = componentToByte(chunk[x].g);
            *out++ = componentToByte(chunk[x].b);
        }
        samples += n * stride;
        count -= n;
    }
}
