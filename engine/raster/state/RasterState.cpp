/*
 * Builds, copies and tears down one level of the graphics state. The two constructors that start
 * afresh differ only in how they make the screen and leave the rest to initCommon. The copy
 * constructor duplicates what the state owns but borrows the soft mask by pointer, so the state
 * owning the mask has to outlive the use its copies make of it.
 */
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
    // Entry i holds i (200 maps to 200), which matches the initial true of transferIdentity.
    for (int i = 0; i < 256; ++i) {
        transferRed[i] = transferGreen[i] = transferBlue[i] = transferGray[i] =
            static_cast<uint8_t>(i);
    }
    strokePattern = std::make_unique<SolidColorPattern>(kBlack);
    fillPattern = std::make_unique<SolidColorPattern>(kBlack);
    clip = std::make_unique<RasterClip>(0.0, 0.0, width, height, antialias);
}

RasterState::RasterState(int width, int height, bool antialias, const ScreenParams* params) {
    screen = std::make_unique<HalftoneScreen>(params);
    initCommon(width, height, antialias);
}

RasterState::RasterState(int width, int height, bool antialias, const HalftoneScreen& s) {
    screen = std::make_unique<HalftoneScreen>(s);
    initCommon(width, height, antialias);
}

// ownedSoftMask and savedState stay null in the copy, so the mask has one owner and the copy
// starts unlinked.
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
      nonIsolatedTarget(o.nonIsolatedTarget) {
    std::memcpy(matrix, o.matrix, sizeof(matrix));
    std::memcpy(transferRed, o.transferRed, 256);
    std::memcpy(transferGreen, o.transferGreen, 256);
    std::memcpy(transferBlue, o.transferBlue, 256);
    std::memcpy(transferGray, o.transferGray, 256);
    transferIdentity = o.transferIdentity;
    // Neither pattern may be null here, since each is cloned through its own virtual copy.
    strokePattern = o.strokePattern->copy();
    fillPattern = o.fillPattern->copy();
    screen = std::make_unique<HalftoneScreen>(*o.screen);
    // Without a dash the copy keeps its initial null array and count of 0.
    if (o.lineDashCount > 0) {
        lineDash.reset(static_cast<double*>(memAllocArray(o.lineDashCount, sizeof(double))));
        std::memcpy(lineDash.get(), o.lineDash.get(), sizeof(double) * size_t(o.lineDashCount));
        lineDashCount = o.lineDashCount;
    }
    clip = std::make_unique<RasterClip>(*o.clip);
}

// Moving the link out of a state empties it before that state is deleted, so the nested destructor
// finds nothing below it and deep saves do not use up the stack.
RasterState::~RasterState() {
    // The states saved below go one by one rather than by recursion.
    std::unique_ptr<RasterState> below = std::move(savedState);
    while (below) below = std::move(below->savedState);
}

void RasterState::setStrokePattern(std::unique_ptr<RasterPattern> pattern) {
    strokePattern = std::move(pattern);
}

void RasterState::setFillPattern(std::unique_ptr<RasterPattern> pattern) {
    fillPattern = std::move(pattern);
}

// Copies the dash, so the caller keeps its array, which must not be this state's own lineDash:
// that is freed first. A count of 0 or less leaves no dash but still sets the phase.
void RasterState::setLineDash(const double* dash, int count, double phase) {
    lineDash.reset();
    lineDashCount = 0;
    if (count > 0) {
        lineDash.reset(static_cast<double*>(memAllocArray(count, sizeof(double))));
        std::memcpy(lineDash.get(), dash, sizeof(double) * size_t(count));
        lineDashCount = count;
    }
    lineDashPhase = phase;
}

// Frees the mask this state owned before; a borrowed one is only let go. Null leaves the state
// without a mask.
void RasterState::setSoftMask(RasterBitmap* mask) {
    ownedSoftMask.reset(mask);
    softMask = mask;
}

void RasterState::setTransfer(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                              const uint8_t* gray) {
    std::memcpy(transferRed, red, 256);
    std::memcpy(transferGreen, green, 256);
    std::memcpy(transferBlue, blue, 256);
    std::memcpy(transferGray, gray, 256);
    // Assumed true until an entry differs: a red table starting with 255 ends the loop after i =
    // 0.
    transferIdentity = true;
    for (int i = 0; i < 256 && transferIdentity; ++i) {
        transferIdentity = transferRed[i] == i && transferGreen[i] == i && transferBlue[i] == i &&
                           transferGray[i] == i;
    }
}
