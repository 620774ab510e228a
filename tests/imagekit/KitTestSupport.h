// Helpers of the imaging kit tests: pictures to encode, the kit image as
// plain RGB, and reading a written file back through PIL (Debian's Python).
#pragma once

#include "imagekit/KitImage.h"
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

// What PIL reports of a file.
struct ReadBack {
    bool ok = false;
    std::string format;     // PIL's format name
    int width = 0, height = 0;
    std::string mode;       // PIL mode of the (first) frame
    int bits = 0;           // bits per pixel as the file's header states it
    std::string kind;       // PNG colour type, TIFF photometric, JPEG "progressive"/"baseline"
    int compression = 0;    // TIFF compression tag
    double xDpi = 0, yDpi = 0;
    int frames = 0;
    std::vector<std::vector<uint8_t>> rgb;   // per frame, top-down RGB
};

ReadBack readBack(const std::string& path);

// True when Debian's Python imports PIL (python3-pil).
bool havePil();

// Several files in one run of Python (starting it is the slow part).
std::vector<ReadBack> readBack(const std::vector<std::string>& paths);

}  // namespace kittest


#define KIT_REQUIRE_TOOL(tool) QVX_REQUIRE_REFERENCE(qvxtest::haveTool(tool), tool)
