// HalftoneScreen: the threshold matrix that turns grey values into black and
// white pixels for 1-bit output. The matrix is square, a power of two on a
// side, and tiles the page: pixel (x, y) is compared with
// thresholds[((y & sizeMask) << sizeLog2) + (x & sizeMask)]; a grey at or
// above the threshold is white. Three kinds are built: a dispersed (Bayer)
// screen, a clustered dot screen and a stochastic clustered screen.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

enum class HalftoneKind {
    Dispersed = 0,
    Clustered = 1,
    StochasticClustered = 2,
};

struct ScreenParams {
    HalftoneKind kind = HalftoneKind::Dispersed;
    int size = 2;         // requested side in pixels
    int dotRadius = 2;    // stochastic clustered screen only
    double gamma = 1.0;   // exponent applied to the thresholds
    double blackThreshold = 0.0;
    double whiteThreshold = 1.0;
};

class HalftoneScreen {
public:
    // The largest side the matrix grows to, whatever size is asked for.
    static constexpr int kMaxScreenSize = 1024;

    // Null params give the defaults of ScreenParams.
    explicit HalftoneScreen(const ScreenParams* params);
    HalftoneScreen(const HalftoneScreen& other);
    HalftoneScreen& operator=(const HalftoneScreen&) = delete;
    ~HalftoneScreen();

    uint8_t threshold(int x, int y) const {
        return thresholds[((y & sizeMask) << sizeLog2) + (x & sizeMask)];
    }

    MemArray<uint8_t> thresholds;
    int screenSize = 2;
    int sizeMask = 1;
    int sizeLog2 = 1;

private:
    void buildDispersed();
    void buildClustered();
    void buildStochasticClustered(int radius);
    void fillDispersed(int i, int j, int val, int delta, int offset);
    int torusDistance(int x0, int y0, int x1, int y1) const;
};
