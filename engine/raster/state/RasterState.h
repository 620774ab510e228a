// RasterState: one level of the rasterizer's graphics-state stack: the
// matrix, the stroke and fill paint sources, the halftone screen, blend
// function, opacities, line parameters and dash, the clip region, the soft
// mask and the transfer tables. A saved state is a deep copy, except that the
// soft mask is shared and owned only by the state that set it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Memory.h"
#include "raster/RasterTypes.h"

class HalftoneScreen;
class RasterBitmap;
class RasterClip;
class RasterPattern;
struct ScreenParams;

class RasterState {
public:
    // The clip starts as the whole bitmap, 0, 0 to width, height.
    RasterState(int width, int height, bool antialias, const ScreenParams* screenParams);
    RasterState(int width, int height, bool antialias, const HalftoneScreen& screen);
    explicit RasterState(const RasterState& other);  // the copy a save makes
    RasterState& operator=(const RasterState&) = delete;
    ~RasterState();

    void setStrokePattern(std::unique_ptr<RasterPattern> pattern);
    void setFillPattern(std::unique_ptr<RasterPattern> pattern);
    void setLineDash(const double* dash, int count, double phase);
    void setSoftMask(RasterBitmap* mask);           // takes ownership
    void setTransfer(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                     const uint8_t* gray);

    double matrix[6] = {1, 0, 0, 1, 0, 0};
    std::unique_ptr<RasterPattern> strokePattern;
    std::unique_ptr<RasterPattern> fillPattern;
    std::unique_ptr<HalftoneScreen> screen;
    BlendFunction blendFunction = nullptr;
    double strokeAlpha = 1.0;
    double fillAlpha = 1.0;
    double lineWidth = 0.0;
    int lineCap = 0;
    int lineJoin = 0;
    double miterLimit = 10.0;
    double flatness = 1.0;
    MemArray<double> lineDash;
    int lineDashCount = 0;
    double lineDashPhase = 0.0;
    int strokeAdjust = 0;
    std::unique_ptr<RasterClip> clip;
    // The soft mask: the state's own (ownedSoftMask) or the state's below,
    // which a copy borrows.
    RasterBitmap* softMask = nullptr;
    std::unique_ptr<RasterBitmap> ownedSoftMask;
    int nonIsolatedTarget = 0;
    uint8_t transferRed[256];
    uint8_t transferGreen[256];
    uint8_t transferBlue[256];
    uint8_t transferGray[256];
    // Whether the four transfer tables give each value itself (as they do
    // until setTransfer sets others).
    bool transferIsIdentity() const { return transferIdentity; }
    std::unique_ptr<RasterState> savedState;  // the state a save put this one over

private:
    void initCommon(int width, int height, bool antialias);
    bool transferIdentity = true;
};
