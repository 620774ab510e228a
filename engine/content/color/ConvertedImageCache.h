// ConvertedImageCache: images whose colours a device works out at length at
// every pixel (a DeviceN image's tint transform, a Lab image's or a CMYK
// one's conversion to RGB: ImageColorMap::pixelFunctionSteps), kept as the
// device converted them, so that an image drawn again is neither decoded
// nor converted again. Each device keeps its own (what it converts to is
// its own: the raster device's pixels, the PostScript device's bytes of the
// alternate space), for one document.
//
// An image is kept by its object and by what it was converted to (form),
// and only when its conversion depends on the image alone: an image object
// whose colour space is written in its own dictionary (a name there is a
// resource of the page or form that draws it, which another may define
// otherwise). The copies kept take at most kMaxBytes together, the least
// recently used dropped first; one larger than kMaxEntryBytes is not kept.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "document/PdfObject.h"
#include "foundation/ByteCappedCache.h"

class Stream;

class ConvertedImageCache {
public:
    static constexpr int64_t kMaxBytes = int64_t(32) << 20;
    static constexpr int64_t kMaxEntryBytes = int64_t(16) << 20;

    // The image's object when its conversion depends on the image alone
    // (see above); false for an inline image and for one whose colour space
    // is a resource name.
    static bool keyOf(const PdfObject* reference, Stream* stream, ObjectRef* key);

    // The bytes kept for the image in that form, or null.
    const std::vector<uint8_t>* find(ObjectRef key, int form);
    // Keeps the bytes (when they fit) and returns them as kept; null when
    // they were not kept.
    const std::vector<uint8_t>* keep(ObjectRef key, int form, std::vector<uint8_t> bytes);
    void clear() { kept.clear(); }

private:
    // The object's number and generation, and the form.
    ByteCappedCache<std::tuple<int, int, int>, std::vector<uint8_t>> kept{kMaxBytes};
};
