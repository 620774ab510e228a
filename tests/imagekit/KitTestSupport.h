// Helpers of the imaging kit tests: pictures to encode, the kit image as
// plain RGB, and reading a written file back through PIL (Debian's Python).
#pragma once

#include "imagekit/KitImage.h"
#include "support/ImageReadBack.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kittest {

// A 24-bit picture with smooth gradients, a few flat areas and a fine texture,
// the mix a rendered page with a photo on it has. Thousands of colours.
void makePhoto(imagekit::KitImage& image, int width, int height);

// Brings a 24-bit picture to one of the depths the writers store:
// "1", "4", "8grey", "8pal" or "24".
bool toDepth(imagekit::KitImage& image, const std::string& depth);

// The picture as top-down rows of RGB bytes, read through colorAt().
std::vector<uint8_t> rgbOf(const imagekit::KitImage& image);

double meanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The PIL reader of tests/support.
using qvxtest::havePil;
using qvxtest::readBack;
using qvxtest::ReadBack;

}  // namespace kittest


#define KIT_REQUIRE_TOOL(tool) QVX_REQUIRE_REFERENCE(qvxtest::haveTool(tool), tool)
