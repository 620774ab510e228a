// Arithmetic helpers of the rasterizer: the rounded byte product and the
// conversion of device coordinates, which may come from any double a page
// asks for, into integers that the scan converter can still add to and scale
// by 4 without overflowing.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/Memory.h"

// Rounded division of a product of two bytes by 255.
inline int div255(int x) {
    return (x + (x >> 8) + 0x80) >> 8;
}

// An opacity (any double) as the paint pipe's input alpha byte:
// round(a * 255) within 0..255, not a number giving 0.
inline uint8_t opacityByte(double a) {
    if (!(a > 0)) return 0;
    if (a >= 1) return 255;
    return static_cast<uint8_t>(std::floor(a * 255.0 + 0.5));
}

// Device coordinates (pixels) are clamped to +-kDeviceCoordLimit before any
// integer work; anti-aliased paths are 4 times larger, and the integer
// helpers below accept +-kIntCoordLimit, so 4 * x + 3 always fits an int.
constexpr double kDeviceCoordLimit = 67108864.0;  // 2^26
constexpr int kIntCoordLimit = 268435456;          // 2^28

// Clamps a device coordinate; NaN becomes 0.
inline double clampDeviceCoord(double v) {
    if (!(v == v)) return 0.0;
    if (v < -kDeviceCoordLimit) return -kDeviceCoordLimit;
    if (v > kDeviceCoordLimit) return kDeviceCoordLimit;
    return v;
}

// floor and ceil into the safe integer range; NaN gives 0.
inline int floorToInt(double v) {
    if (!(v == v)) return 0;
    double f = std::floor(v);
    if (f < -kIntCoordLimit) return -kIntCoordLimit;
    if (f > kIntCoordLimit) return kIntCoordLimit;
    return static_cast<int>(f);
}

inline int ceilToInt(double v) {
    if (!(v == v)) return 0;
    double f = std::ceil(v);
    if (f < -kIntCoordLimit) return -kIntCoordLimit;
    if (f > kIntCoordLimit) return kIntCoordLimit;
    return static_cast<int>(f);
}

// New capacity of a growing array: initial slots at first, then doubled until
// `needed` fits. Computed in 64 bits; a count beyond an int is refused the way
// the memory functions refuse it.
inline int growCapacity(int capacity, int64_t needed, int initial) {
    int64_t c = capacity > 0 ? capacity : initial;
    while (c < needed) c *= 2;
    if (c > INT32_MAX) throw MemoryException();
    return static_cast<int>(c);
}
