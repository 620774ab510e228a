#include "raster/state/RasterState.h"

#include <cstring>

#include "foundation/Memory.h"
#include "raster/state/HalftoneScreen.h"
#include "raster/RasterBitmap.h"
#include "raster/state/RasterClip.h"
#include "raster/state/RasterPattern.h"

namespace {

const RasterColor kBlack{{0, 0, 0, 0}};

}  // namespace

void RasterState::initCommon(int width, int height, bool antialias) {
    for (int i = 0; i < 256; ++i) {
        transferRed[i] = transferGreen[i] = transferBlue[i] = transferGray[i] =
            static_cast<uint8_t>(i);
    }
    strokePattern = new SolidColorPattern(kBlack);
    fillPattern = new SolidColorPattern(kBlack);
    clip = new RasterClip(0.0, 0.0, width, height, antialias);
}

RasterState::RasterState(int width, int height, bool antialias, const ScreenParams* params) {
    screen = new HalftoneScreen(params);
    initCommon(width, height, antialias);
}

RasterState::RasterState(int width, int height, bool antialias, const HalftoneScreen& s) {
    screen = new HalftoneScreen(s);
    initCommon(width, height, antialias);
}

RasterState::RasterState(const RasterState& o)
    : blendFunction(o.blendFunction),
      strokeAlpha(o.strokeAlpha),
      fillAlpha(o.fillAlpha),
      lineWidth(o.lineWidth),
      lineCap(o.lineCap),
      lineJoin(o.lineJoin),
      miterLimit(o.miterLimit),
      flatness(o.flatness),
      lineDashPhase(o.lineDashPhase),
      strokeAdjust(o.strokeAdjust),
      softMask(o.softMask),
      ownsSoftMask(0),
      nonIsolatedTarget(o.nonIsolatedTarget) {
    std::memcpy(matrix, o.matrix, sizeof(matrix));
    std::memcpy(transferRed, o.transferRed, 256);
    std::memcpy(transferGreen, o.transferGreen, 256);
    std::memcpy(transferBlue, o.transferBlue, 256);
    std::memcpy(transferGray, o.transferGray, 256);
    strokePattern = o.strokePattern->copy();
    fillPattern = o.fillPattern->copy();
    screen = new HalftoneScreen(*o.screen);
    if (o.lineDashCount > 0) {
        lineDash = static_cast<double*>(memAllocArray(o.lineDashCount, sizeof(double)));
        std::memcpy(lineDash, o.lineDash, sizeof(double) * size_t(o.lineDashCount));
        lineDashCount = o.lineDashCount;
    }
    clip = new RasterClip(*o.clip);
}

RasterState::~RasterState() {
    delete strokePattern;
    delete fillPattern;
    delete screen;
    memFree(lineDash);
    delete clip;
    if (ownsSoftMask) delete softMask;
}

void RasterState::setStrokePattern(RasterPattern* pattern) {
    delete strokePattern;
    strokePattern = pattern;
}

void RasterState::setFillPattern(RasterPattern* pattern) {
    delete fillPattern;
    fillPattern = pattern;
}

void RasterState::setLineDash(const double* dash, int count, double phase) {
    memFree(lineDash);
    lineDash = nullptr;
    lineDashCount = 0;
    if (count > 0) {
        lineDash = static_cast<double*>(memAllocArray(count, sizeof(double)));
        std::memcpy(lineDash, dash, sizeof(double) * size_t(count));
        lineDashCount = count;
    }
    lineDashPhase = phase;
}

void RasterState::setSoftMask(RasterBitmap* mask) {
    if (ownsSoftMask) delete softMask;
    softMask = mask;
    ownsSoftMask = 1;
}

void RasterState::setTransfer(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                              const uint8_t* gray) {
    std::memcpy(transferRed, red, 256);
    std::memcpy(transferGreen, green, 256);
    std::memcpy(transferBlue, blue, 256);
    std::memcpy(transferGray, gray, 256);
}
