// Paint sources of the rasterizer. RasterPattern gives the colour at a
// device pixel; SolidColorPattern, the one kind the raster device sets, gives
// the same colour everywhere.
#pragma once

#include <memory>

#include "raster/RasterTypes.h"

class RasterPattern {
public:
    virtual std::unique_ptr<RasterPattern> copy() const = 0;
    virtual ~RasterPattern() = default;
    virtual void getColor(int x, int y, RasterColor* out) const = 0;
    // True when the colour does not depend on the position.
    virtual bool isStatic() const = 0;
};

class SolidColorPattern : public RasterPattern {
public:
    explicit SolidColorPattern(const RasterColor& color);
    std::unique_ptr<RasterPattern> copy() const override;
    void getColor(int x, int y, RasterColor* out) const override;
    bool isStatic() const override { return true; }

    uint8_t patternColor[3];
};
