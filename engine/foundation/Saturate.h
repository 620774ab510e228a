// Conversion of a real number to an int that cannot overflow: a plain cast of
// a value outside the int range (or of NaN) is undefined, and such values
// come straight from damaged or crafted files.
#pragma once

#include <cstdint>

// v truncated toward zero, saturated to the int range; NaN gives 0.
inline int32_t saturatingInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
