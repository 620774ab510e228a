/*
 * Pulls image pixels on demand: a read that finds the buffer used up has fillBuffer decode one
 * pixel, run it through the tint function and store the resulting bytes. Call reset before
 * reading, since it creates the sample reader; until then reads return -1.
 */
#include "postscript/DeviceNAlternateEncoder.h"

#include "content/color/ColorValue.h"
#include "content/color/ImageColorMap.h"
#include "content/color/SeparationColorSpace.h"
#include "content/functions/PdfFunction.h"
#include "document/filters/ImageSampleReader.h"

DeviceNAlternateEncoder::DeviceNAlternateEncoder(Stream* source, int imageWidth, int imageHeight,
                                                 ImageColorMap* map)
    : ChainedStream(source, source->isEncoder()),
      width(imageWidth),
      height(imageHeight),
      colorMap(map),
      tintTransform(nullptr),
      bufferSize(0) {
    // For any other colour space tintTransform stays null and every read returns -1.
    ColorSpace* space = map->getColorSpace();
    if (space && space->getMode() == ColorSpaceMode::DeviceN) {
        auto* deviceN = static_cast<DeviceNColorSpace*>(space);
        tintTransform = deviceN->getTintFunction();
        if (deviceN->getAlternate()) bufferSize = deviceN->getAlternate()->getComponentCount();
    }
    if (bufferSize > 32) bufferSize = 32;
    // An index equal to the size marks the buffer as empty, so the next read converts a pixel.
    bufferIndex = bufferSize;
}

DeviceNAlternateEncoder::~DeviceNAlternateEncoder() = default;

void DeviceNAlternateEncoder::reset() {
    // Dropped first, so that unusable dimensions leave no reader and reads end at once.
    reader.reset();
    const int components = colorMap->getComponentCount();
    if (width > 0 && components > 0 && colorMap->getBits() > 0) {
        reader = std::make_unique<ImageSampleReader>(source, width, components, colorMap->getBits());
        reader->reset();
    }
    pixelIndex = 0;
    bufferIndex = bufferSize;
}

bool DeviceNAlternateEncoder::fillBuffer() {
    if (!reader || !tintTransform || bufferSize <= 0 || width <= 0 || height <= 0) return false;
    // Multiplied in 64 bits: 50000 x 50000 pixels would overflow an int.
    if (pixelIndex >= static_cast<int64_t>(width) * height) return false;
    uint8_t samples[kMaxColorComponents] = {};
    if (!reader->readPixel(samples)) return false;
    ColorValue color;
    colorMap->getColor(samples, &color);
    double in[kMaxFunctionValues] = {};
    const int count = colorMap->getComponentCount();
    // Components are scaled so that 65536 is 1.0; 32768 gives 0.5.
    for (int i = 0; i < count && i < kMaxFunctionValues; ++i) in[i] = color.components[i] / 65536.0;
    double out[kMaxFunctionValues] = {};
    tintTransform->evaluate(in, out);
    for (int i = 0; i < bufferSize; ++i) {
        // Each value becomes one byte: a tint transform whose result lies
        // outside 0..1 is clipped, never wrapped or mistaken for the end.
        const double v = out[i] * 255 + 0.5;
        // 0.5 gives 128, 1.2 gives 255, and a negative value or NaN gives 0.
        buffer[i] = v >= 255 ? 255 : (v > 0 ? static_cast<int>(v) : 0);
    }
    bufferIndex = 0;
    ++pixelIndex;
    return true;
}

int DeviceNAlternateEncoder::readChar() {
    if (bufferIndex >= bufferSize && !fillBuffer()) return -1;
    return buffer[bufferIndex++];
}

int DeviceNAlternateEncoder::peekChar() {
    // May convert a pixel, but leaves bufferIndex in place, so the next readChar returns the same
    // byte.
    if (bufferIndex >= bufferSize && !fillBuffer()) return -1;
    return buffer[bufferIndex];
}
