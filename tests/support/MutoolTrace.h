// A reader of the XML that `mutool trace FILE PAGE` prints: the device calls
// of one page as mutool's interpreter makes them. Paths come out in device
// space (each call's "transform" applied), so they compare directly with the
// paths a RecordingDevice keeps.
#pragma once

#include <string>
#include <vector>

#include "support/RecordingDevice.h"

namespace qvxtest {

struct MutoolCall {
    // fill, fillEvenOdd, stroke, clip, clipEvenOdd, clipToStrokeOutline, or
    // mutool's own element name for every other call (fill_text, ...).
    std::string op;
    std::vector<PathElement> path;
    std::string colorSpace;      // as mutool names it ("DeviceRGB", "Indexed(7,DeviceRGB)")
    std::vector<double> color;
    // "glyph": one glyph of a text call, its Unicode values (those of the
    // entries without a glyph that follow a ligature merged in), its glyph name or
    // glyph number as mutool writes it, and its origin in device space.
    std::vector<int> unicode;
    std::string glyph;
    double x = 0, y = 0;
    // fill_image, fill_image_mask, clip_image_mask: the image size (the
    // colour space in colorSpace).
    int width = 0, height = 0;
};

// Runs mutool trace on a page (password may be empty); false when mutool does
// not run or prints no page.
bool runMutoolTrace(const std::string& file, int page, const std::string& password,
                    std::vector<MutoolCall>* calls);

// The calls of mutool's output text.
std::vector<MutoolCall> parseMutoolTrace(const std::string& xml);

// A path with what both sides may write differently taken out: a lineto
// that stays within 0.01 of the point before it, and the lineto back to the
// subpath's start just before a closepath.
std::vector<PathElement> normalizePath(const std::vector<PathElement>& path);

}  // namespace qvxtest
