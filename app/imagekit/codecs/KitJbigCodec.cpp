// JBIG (ITU-T T.82) bi-level files through JBIG-KIT: one plane, a set bit
// for a black pixel.
#include "imagekit/codecs/KitCodecs.h"

// jbig.h has no C++ linkage block of its own.
extern "C" {
#include <jbig.h>
}

#include <vector>

namespace imagekit {

namespace {

struct JbigSink {
    FILE* file;
    bool ok;
};

void jbigOut(unsigned char* start, size_t length, void* user) {
    JbigSink* sink = static_cast<JbigSink*>(user);
    if (sink->ok && std::fwrite(start, 1, length, sink->file) != length) sink->ok = false;
}

}  // namespace

bool encodeJbig(KitImage& image, FILE* file) {
    size_t rowBytes = (static_cast<size_t>(image.width()) + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) rowAsBits(image, y, true, &bits[rowBytes * static_cast<size_t>(y)]);
    unsigned char* planes[1] = {bits.data()};
    JbigSink sink{file, true};
    jbg_enc_state state;
    jbg_enc_init(&state, static_cast<unsigned long>(image.width()), static_cast<unsigned long>(image.height()), 1,
                 planes, jbigOut, &sink);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return sink.ok ? true : image.fail("Cannot write file");
}

}  // namespace imagekit
