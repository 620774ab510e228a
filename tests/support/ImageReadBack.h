// Reading a written image file back through PIL (Debian's Python): the
// format, size, mode, depth, compression and resolution the file states, and
// the pixels of every frame as top-down RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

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

}  // namespace qvxtest
