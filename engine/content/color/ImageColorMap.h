// ImageColorMap: turns the samples of an image into colours.
//
// Built from the image's bits per component, its "Decode" entry and its
// colour space, it precomputes for every possible sample value the decoded
// component (lookup), and for Indexed and Separation spaces the colour in the
// base or alternate space (secondLookup), so that the index lookup and the
// tint function run once per sample value rather than once per pixel.
//
// Samples arrive one byte per component, as ImageSampleReader delivers them:
// samples of 1, 2, 4 and 8 bits as their values, 16-bit samples as their
// most significant byte. The tables therefore hold one entry per byte value
// the reader can deliver (2^bits entries, 256 for 16 bits, where entry h
// stands for the 16-bit sample h * 257, so that 255 decodes as the largest
// sample).
//
// The row conversions are the hot path of image drawing: for one-component
// images they read a table of finished colours (built on first use), for
// DeviceRGB and DeviceCMYK images they convert inline; only other
// multi-component spaces pay a colour-space call per pixel. The byte rows
// of one-component and DeviceRGB images come straight from tables of
// finished bytes.
#pragma once

#include <cstdint>

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "foundation/Memory.h"

class PdfObject;

class ImageColorMap {
public:
    // decode: the "Decode" entry or a null object.
    ImageColorMap(int bitsPerComponent, PdfObject* decode, RefPtr<ColorSpace> colorSpace);
    ~ImageColorMap();
    ImageColorMap(const ImageColorMap&) = delete;
    ImageColorMap& operator=(const ImageColorMap&) = delete;

    // False when the bit depth or the Decode array is unusable; the image is
    // then dropped and the map must not convert.
    bool isOk() const { return ok; }

    // One pixel: samples holds one byte per component.
    void getGray(const uint8_t* samples, GrayColor* gray);
    void getRgb(const uint8_t* samples, RgbColor* rgb);
    void getCmyk(const uint8_t* samples, CmykColor* cmyk);
    // The decoded colour in the image's own space (an index for Indexed, a
    // tint for Separation); no table is used.
    void getColor(const uint8_t* samples, ColorValue* color) const;

    // count pixels of samples (getComponentCount() bytes each).
    void getGrayRow(const uint8_t* samples, GrayColor* out, int count);
    void getRgbRow(const uint8_t* samples, RgbColor* out, int count);
    void getCmykRow(const uint8_t* samples, CmykColor* out, int count);
    // The same as bytes ((v * 255 + 0x8000) >> 16): one gray byte, or red,
    // green and blue bytes, per pixel.
    void getGrayByteRow(const uint8_t* samples, uint8_t* out, int count);
    void getRgbByteRow(const uint8_t* samples, uint8_t* out, int count);

    // The function steps converting a pixel takes, to RGB (rgb) or to grey
    // or CMYK: in the row conversions (rows), none where they read tables
    // (one component, DeviceRGB), the RGB of DeviceCMYK worked out inline,
    // else the space's own (a DeviceN image's tint transform, run at every
    // pixel of every use); one pixel at a time (getGray, getRgb, getCmyk),
    // those of the space the pixel is converted in (the alternate of a
    // Separation space, the base of an Indexed one, after their tables).
    // The spaces say what each costs (ColorSpace::functionSteps, rgbSteps).
    // A device pays for them before it converts an image's pixels.
    int64_t pixelFunctionSteps(bool rows, bool rgb) const;
    // The entries of the tables of a map of these bits: a map of one
    // component converts each through its space (a Separation's tint
    // transform at every sample value) when it is made or first converts,
    // and is paid for that before it is made.
    static int64_t tableEntries(int bitsPerComponent) {
        return bitsPerComponent >= 8 ? 256 : int64_t(1) << (bitsPerComponent > 0 ? bitsPerComponent : 0);
    }

    ColorSpace* getColorSpace() const { return colorSpace.get(); }
    int getBits() const { return bitsPerComponent; }
    int getComponentCount() const { return componentCount; }
    double getDecodeLow(int i) const { return decodeLow[i]; }
    double getDecodeRange(int i) const { return decodeRange[i]; }

private:
    // How the row conversions work for this map.
    enum class RowPath { SingleComponent, DeviceRgb, DeviceCmyk, Generic };

    // The sample value a delivered byte stands for.
    int sampleValue(int byte) const { return bitsPerComponent > 8 ? byte * 257 : byte; }
    void buildTables();
    // The grey and RGB colours of every sample value of a map of one
    // component, and apart (a CMYK output alone asks for it) the CMYK.
    void buildColorTables();
    void buildCmykTable();
    void buildByteTables();
    // The colour to convert for one pixel: from secondLookup in secondSpace,
    // or from lookup in colorSpace.
    const ColorSpace* pixelColor(const uint8_t* samples, ColorValue* color) const;

    RefPtr<ColorSpace> colorSpace;
    int bitsPerComponent;
    int componentCount = 0;
    ColorSpace* secondSpace = nullptr;  // belongs to colorSpace
    int secondComponentCount = 0;
    int tableSize = 0;                  // entries of every table
    MemArray<ColorComponent> lookup[kMaxColorComponents];
    MemArray<ColorComponent> secondLookup[kMaxColorComponents];
    double decodeLow[kMaxColorComponents] = {};
    double decodeRange[kMaxColorComponents] = {};
    bool ok = true;

    RowPath rowPath = RowPath::Generic;
    // Finished colours per sample value of one-component maps (grey and RGB
    // built together on the first row conversion, CMYK on the first CMYK
    // one).
    MemArray<GrayColor> grayTable;
    MemArray<RgbColor> rgbTable;
    MemArray<CmykColor> cmykTable;
    // Finished bytes per sample value (built on the first byte-row
    // conversion): gray, red, green, blue of one-component maps; the bytes
    // of each component of DeviceRGB maps.
    MemArray<uint8_t> byteTable;
};
