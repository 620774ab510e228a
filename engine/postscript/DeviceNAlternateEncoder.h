// DeviceNAlternateEncoder: turns the samples of a DeviceN image into bytes
// of the colour space's alternate space, through the space's tint
// transform, for PostScript levels that cannot express DeviceN: one byte
// per alternate component and pixel, pixels in image order.
//
// The colour map is borrowed. The source (the image data) is deleted with
// this stream only when it is itself an encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "document/Stream.h"

class ImageColorMap;
class ImageSampleReader;
class PdfFunction;

class DeviceNAlternateEncoder : public ChainedStream {
public:
    DeviceNAlternateEncoder(Stream* source, int width, int height, ImageColorMap* colorMap);
    ~DeviceNAlternateEncoder() override;

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override;
    int readChar() override;
    int peekChar() override;
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool = true) override { return true; }
    bool isEncoder() override { return true; }

private:
    // Converts the next pixel; false when the image is finished.
    bool fillBuffer();

    int width;
    int height;
    ImageColorMap* colorMap;        // borrowed
    PdfFunction* tintTransform;     // borrowed from the colour map's space
    std::unique_ptr<ImageSampleReader> reader;
    int64_t pixelIndex = 0;
    int bufferIndex = 32;
    int bufferSize;                 // the alternate space's component count
    int buffer[32] = {};
};
