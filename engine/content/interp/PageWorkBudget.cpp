#include "content/interp/PageWorkBudget.h"

#include <cmath>

PageWorkBudget::PageWorkBudget(double devicePixels) {
    // Computed in floating point: a page of absurd size (or not a number)
    // gets the floor, a huge one no more than an int64 holds.
    const double wanted = std::fabs(devicePixels) * double(kImageBytesPerPixel);
    imageBytesLimit_ = kMinImageBytes;
    if (wanted > double(imageBytesLimit_)) {
        imageBytesLimit_ = wanted < 1.0e17 ? int64_t(wanted) : int64_t(1.0e17);
    }
}

bool PageWorkBudget::spendImageBytes(int64_t bytes) {
    if (bytes < 0 || bytes > imageBytesLimit_ ||
        bytes > pageImageBytesLimit() - imageBytesUsed_) {
        return false;
    }
    imageBytesUsed_ += bytes;
    return true;
}
