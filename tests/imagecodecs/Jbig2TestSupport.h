// Builders for JBIG2 test data: bilevel images, segment headers, generic
// and refinement region coding with the test-side MQ encoder, and decoding
// through Jbig2Decoder or the outside reference jbig2dec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

// A bilevel image, 1 black; pixels outside read 0.
struct Bits {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> px;
    Bits() = default;
    Bits(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
    int get(int64_t x, int64_t y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[static_cast<size_t>(y * w + x)];
    }
    void set(int x, int y, int v) { px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v); }
    bool operator==(const Bits& o) const { return w == o.w && h == o.h && px == o.px; }
};

// A pseudo-random image with runs, blank rows (for typical prediction) and
// repeated rows.
Bits sampleImage(int w, int h, uint32_t seed);
// Readable dump for failure messages.
std::string describe(const Bits& b);

void put32(std::string* s, uint32_t v);
void put16(std::string* s, uint32_t v);
// A segment header (short referred-to form unless more than 4 references)
// followed by its data.
std::string segment(uint32_t number, int type, const std::string& data,
                    const std::vector<uint32_t>& referred = {}, bool unknownLength = false);
std::string pageInfo(uint32_t w, uint32_t h, int defaultPixel = 0, uint32_t striping = 0);
std::string regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int op);

// Arithmetic coding of a generic region (T.88 6.2) and of a refinement
// region against reference at offset 0, 0 (T.88 6.3).
// Pixels set in skip (when given) are not coded and read as 0.
std::string encodeGeneric(const Bits& img, int templ, bool tpgdon, const int* atx, const int* aty,
                          const Bits* skip = nullptr);
// Several bitmaps coded one after the other with the same coder and contexts
// (the bit planes of a halftone region).
std::string encodeGenericPlanes(const std::vector<Bits>& planes, int templ, const int* atx, const int* aty,
                                const Bits* skip);
std::string encodeRefinement(const Bits& img, const Bits& reference, int templ, bool tpgron,
                             const int* atx, const int* aty);

class MqEncoder;
// The same codings into a running encoder, with the contexts of the given
// encoder table (generic regions use table 0).
void encodeGenericInto(MqEncoder& enc, const Bits& img, int templ, bool tpgdon, const int* atx, const int* aty,
                       const Bits* skip);
void encodeRefinementInto(MqEncoder& enc, const Bits& img, const Bits& reference, int templ, bool tpgron,
                          const int* atx, const int* aty, int table);

// Decodes an embedded JBIG2 stream through the filter; the page as bits
// (empty when the stream served nothing).
// A Width and Height above 0 go into the image's stream dictionary.
Bits decodeWithFilter(const std::string& page, const std::string* globals = nullptr, int width = 0,
                      int height = 0);
// The same data through jbig2dec; false when it produced no page.
bool decodeWithJbig2dec(const std::string& page, const std::string* globals, Bits* out);

}  // namespace qvxtest
