/*
 * Caps how many bytes can be read from a source; a reset restarts the source and restores the full
 * allowance.
 */
#include "document/filters/LengthLimitFilter.h"

LengthLimitFilter::LengthLimitFilter(Stream* source, int limit)
    : ChainedStream(source, source->isEncoder()), limit_(limit), count_(0) {}

LengthLimitFilter::~LengthLimitFilter() = default;

void LengthLimitFilter::reset() {
    source->reset();
    count_ = 0;
}

bool LengthLimitFilter::isBinary(bool) { return source->isBinary(true); }
