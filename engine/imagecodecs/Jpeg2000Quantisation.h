// Quantisation values of one sub-band (ITU-T T.800 Annex E) that both the
// code-block decoder and the dequantisation need.
#pragma once

#include <cstdint>

struct Jpeg2000TileComponent;

// The step value of a band: resolution 0 is the lowest band; otherwise
// subband 0 HL, 1 LH, 2 HH of that resolution level. A list shorter than the
// band needs gives its last value.
uint32_t jpeg2000StepValue(const Jpeg2000TileComponent& tc, uint32_t resolution, uint32_t subband);

// The band's magnitude bits (T.800 E.1): the guard bits plus the band's
// exponent less one; kept within 0..30 so that a coefficient always fits in
// 31 bits.
int jpeg2000MagnitudeBits(const Jpeg2000TileComponent& tc, uint32_t resolution, uint32_t subband);
