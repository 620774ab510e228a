/*
 * Builds JBIG2 test data from plain bitmaps and turns such data back into bitmaps by two separate
 * routes. The encoders walk an image in raster order, derive a context number for a pixel from
 * what is already coded, and feed both to an MqEncoder. Their bytes go behind region headers into
 * segments, which joined together form the page and globals strings that the decode functions
 * take. Functions ending in Into leave the encoder open, so several bitmaps can share one
 * arithmetic-coded stream; their wrappers finish it.
 */
#include "Jbig2TestSupport.h"

#include <sstream>

#include "MqEncoder.h"
#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "imagecodecs/Jbig2Decoder.h"
#include "support/TestPaths.h"

namespace qvxtest {

Bits sampleImage(int w, int h, uint32_t seed) {
    Bits b(w, h);
    // Xorshift never leaves the state 0, so the + 1 gives seed 0 a usable start. The same seed and
    // size reproduce the same image.
    uint32_t r = seed * 2654435761u + 1;
    auto next = [&]() {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        return r;
    };
    for (int y = 0; y < h; ++y) {
        const uint32_t kind = next() % 6;
        if (kind == 0) continue;  // blank row
        // Repeated rows give typical prediction something to hit. Row 0 has nothing above it and
        // falls through to random runs of 1 to 9 pixels.
        if (kind == 1 && y > 0) {
            for (int x = 0; x < w; ++x) b.set(x, y, b.get(x, y - 1));
            continue;
        }
        int colour = static_cast<int>(next() & 1);
        for (int x = 0; x < w;) {
            const int run = 1 + static_cast<int>(next() % 9);
            for (int k = 0; k < run && x < w; ++k, ++x) b.set(x, y, colour);
            colour ^= 1;
        }
    }
    return b;
}

std::string describe(const Bits& b) {
    std::string s = std::to_string(b.w) + "x" + std::to_string(b.h) + "\n";
    // Cropped to 100 by 40 pixels to keep failure output readable; the first line still gives the
    // full size.
    for (int y = 0; y < b.h && y < 40; ++y) {
        for (int x = 0; x < b.w && x < 100; ++x) s += b.get(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

void put32(std::string* s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>((v >> 8) & 0xff));
    s->push_back(static_cast<char>(v & 0xff));
}

// Serialises one segment: header, then data. The length field is the size of data, or all ones for
// unknownLength, in which case the data must let the decoder find its own end.
std::string segment(uint32_t number, int type, const std::string& data, const std::vector<uint32_t>& referred,
                    bool unknownLength) {
    std::string s;
    put32(&s, number);
    s.push_back(static_cast<char>(type));
    const uint32_t count = static_cast<uint32_t>(referred.size());
    if (count <= 4) {
        s.push_back(static_cast<char>(count << 5));
    } else {
        // Long form: the top three bits set mark a four-byte count, followed by one retention bit
        // per referred segment plus one for this segment, rounded up to bytes. Five references
        // need (5 + 8) / 8 = 1 byte, eight need 2.
        put32(&s, 0xe0000000u | count);
        s.append((count + 8) / 8, '\0');
    }
    for (uint32_t r : referred) {
        // The width of a reference depends on this segment's own number, not on the number
        // referred to: segment 256 writes one byte each, segment 257 two.
        if (number <= 256)
            s.push_back(static_cast<char>(r));
        else if (number <= 65536)
            put16(&s, r);
        else
            put32(&s, r);
    }
    s.push_back(1);  // page 1
    put32(&s, unknownLength ? 0xffffffffu : static_cast<uint32_t>(data.size()));
    return s + data;
}

std::string pageInfo(uint32_t w, uint32_t h, int defaultPixel, uint32_t striping) {
    std::string d;
    put32(&d, w);
    put32(&d, h);
    put32(&d, 0);
    put32(&d, 0);
    d.push_back(static_cast<char>(defaultPixel ? 4 : 0));
    put16(&d, striping);
    return d;
}

std::string regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int op) {
    std::string d;
    put32(&d, w);
    put32(&d, h);
    put32(&d, x);
    put32(&d, y);
    d.push_back(static_cast<char>(op));
    return d;
}

namespace {

// Context numbers written out pixel by pixel from the template layouts.
uint32_t genericContext(const Bits& b, int x, int y, int templ, const int* atx, const int* aty) {
    auto p = [&](int dx, int dy) { return static_cast<uint32_t>(b.get(x + dx, y + dy)); };
    auto at = [&](int i) { return static_cast<uint32_t>(b.get(x + atx[i], y + aty[i])); };
    switch (templ) {
        case 0:
            return p(-1, -2) << 15 | p(0, -2) << 14 | p(1, -2) << 13 | p(-2, -1) << 12 | p(-1, -1) << 11 |
                   p(0, -1) << 10 | p(1, -1) << 9 | p(2, -1) << 8 | p(-4, 0) << 7 | p(-3, 0) << 6 |
                   p(-2, 0) << 5 | p(-1, 0) << 4 | at(0) << 3 | at(1) << 2 | at(2) << 1 | at(3);
        case 1:
            return p(-1, -2) << 12 | p(0, -2) << 11 | p(1, -2) << 10 | p(2, -2) << 9 | p(-2, -1) << 8 |
                   p(-1, -1) << 7 | p(0, -1) << 6 | p(1, -1) << 5 | p(2, -1) << 4 | p(-3, 0) << 3 |
                   p(-2, 0) << 2 | p(-1, 0) << 1 | at(0);
        case 2:
            return p(-1, -2) << 9 | p(0, -2) << 8 | p(1, -2) << 7 | p(-2, -1) << 6 | p(-1, -1) << 5 |
                   p(0, -1) << 4 | p(1, -1) << 3 | p(-2, 0) << 2 | p(-1, 0) << 1 | at(0);
        default:
            return p(-3, -1) << 9 | p(-2, -1) << 8 | p(-1, -1) << 7 | p(0, -1) << 6 | p(1, -1) << 5 |
                   p(-4, 0) << 4 | p(-3, 0) << 3 | p(-2, 0) << 2 | p(-1, 0) << 1 | at(0);
    }
}

}  // namespace

void encodeGenericInto(MqEncoder& enc, const Bits& img, int templ, bool tpgdon, const int* atx, const int* aty,
                       const Bits* skip) {
    // Indexed by template and numbered in the bit order of genericContext; reordering the bits
    // there means changing these too.
    static const uint32_t ltpContexts[4] = {0x3953, 0x079A, 0x00E3, 0x018B};
    // Holds only what a decoder would know at this point. Contexts come from here rather than from
    // img, so skipped pixels or a badly placed adaptive pixel cannot leak values not yet coded.
    Bits seen(img.w, img.h);
    int ltp = 0;
    for (int y = 0; y < img.h; ++y) {
        if (tpgdon) {
            bool same = true;
            for (int x = 0; x < img.w && same; ++x) same = img.get(x, y) == img.get(x, y - 1);
            const int typical = same ? 1 : 0;
            // Codes whether the typical state changed, not the state itself: rows that are typical
            // 0, 1, 1, 0 send 0, 1, 0, 1.
            enc.encode(ltpContexts[templ], typical ^ ltp);
            ltp = typical;
            if (ltp) {
                // Nothing more is coded for a repeated row, but the rows below still need it in
                // their contexts.
                for (int x = 0; x < img.w; ++x) seen.set(x, y, img.get(x, y));
                continue;
            }
        }
        for (int x = 0; x < img.w; ++x) {
            if (skip && skip->get(x, y)) continue;
            enc.encode(genericContext(seen, x, y, templ, atx, aty), img.get(x, y));
            seen.set(x, y, img.get(x, y));
        }
    }
}

std::string encodeGeneric(const Bits& img, int templ, bool tpgdon, const int* atx, const int* aty,
                          const Bits* skip) {
    MqEncoder enc;
    encodeGenericInto(enc, img, templ, tpgdon, atx, aty, skip);
    return enc.finish();
}

std::string encodeGenericPlanes(const std::vector<Bits>& planes, int templ, const int* atx, const int* aty,
                                const Bits* skip) {
    MqEncoder enc;
    // One encoder runs through the planes in the order given, so the adapted statistics carry over
    // and there is a single finish at the end. Each plane still starts with its own empty
    // neighbourhood.
    for (const Bits& plane : planes) encodeGenericInto(enc, plane, templ, false, atx, aty, skip);
    return enc.finish();
}

// Codes img as a change from ref, pixel for pixel at the same coordinates; a shifted reference
// must be shifted by the caller. Template 0 reads two adaptive offsets, the first into the coded
// image and the second into ref; template 1 reads none.
void encodeRefinementInto(MqEncoder& enc, const Bits& img, const Bits& ref, int templ, bool tpgron,
                          const int* atx, const int* aty, int table) {
    Bits seen(img.w, img.h);
    // The typical-prediction bit takes the context of a pixel whose
    // template is all 0 but for the reference pixel under it (T.88
    // 6.3.5.6), here f(0, 0) in both layouts below.
    const uint32_t ltpContext = templ ? 0x0008 : 0x0040;
    // True when the 3 by 3 block of ref around the pixel has one colour, which is then stored in
    // value. A sum of 0 gives 0, a sum of 9 gives 1, and anything between is not predictable.
    auto uniform = [&](int x, int y, int* value) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) sum += ref.get(x + i, y + j);
        *value = sum == 9 ? 1 : 0;
        return sum == 0 || sum == 9;
    };
    int ltp = 0;
    for (int y = 0; y < img.h; ++y) {
        if (tpgron) {
            bool typical = true;
            for (int x = 0; x < img.w && typical; ++x) {
                int v;
                // One pixel that differs from its uniform reference block makes the whole row
                // non-typical. Pixels over mixed blocks do not count, as they are coded explicitly
                // anyway.
                if (uniform(x, y, &v) && img.get(x, y) != v) typical = false;
            }
            enc.encode(ltpContext, (typical ? 1 : 0) ^ ltp, table);
            ltp = typical ? 1 : 0;
        }
        for (int x = 0; x < img.w; ++x) {
            int v;
            // Even in a typical row only the predictable pixels are left out; the rest go on to
            // normal coding below.
            if (tpgron && ltp && uniform(x, y, &v)) {
                seen.set(x, y, v);
                continue;
            }
            auto r = [&](int dx, int dy) { return static_cast<uint32_t>(seen.get(x + dx, y + dy)); };
            auto f = [&](int dx, int dy) { return static_cast<uint32_t>(ref.get(x + dx, y + dy)); };
            uint32_t c;
            if (templ == 0)
                c = r(0, -1) << 12 | r(1, -1) << 11 | r(-1, 0) << 10 | f(0, -1) << 9 | f(1, -1) << 8 |
                    f(-1, 0) << 7 | f(0, 0) << 6 | f(1, 0) << 5 | f(-1, 1) << 4 | f(0, 1) << 3 | f(1, 1) << 2 |
                    r(atx[0], aty[0]) << 1 | f(atx[1], aty[1]);
            else
                c = r(-1, -1) << 9 | r(0, -1) << 8 | r(1, -1) << 7 | r(-1, 0) << 6 | f(0, -1) << 5 |
                    f(-1, 0) << 4 | f(0, 0) << 3 | f(1, 0) << 2 | f(0, 1) << 1 | f(1, 1);
            enc.encode(c, img.get(x, y), table);
            seen.set(x, y, img.get(x, y));
        }
    }
}

std::string encodeRefinement(const Bits& img, const Bits& ref, int templ, bool tpgron, const int* atx,
                             const int* aty) {
    MqEncoder enc;
    encodeRefinementInto(enc, img, ref, templ, tpgron, atx, aty, 0);
    return enc.finish();
}

Bits decodeWithFilter(const std::string& page, const std::string* globals, int width, int height) {
    PdfObject globalsObject;
    if (globals)
        globalsObject.initStream(
            new MemorySourceStream(globals->data(), 0, static_cast<uint32_t>(globals->size()), nullptr));
    else
        globalsObject.initNull();
    PdfObject dict;
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    // The dictionary gets its size entries only when both are positive, so passing 0 tests a
    // stream without them.
    if (width > 0 && height > 0) {
        PdfObject w, h;
        dict.getDict()->add(copyCString("Width"), w.initInteger(width));
        dict.getDict()->add(copyCString("Height"), h.initInteger(height));
    }
    auto* source = new MemorySourceStream(page.data(), 0, static_cast<uint32_t>(page.size()), &dict);
    Jbig2Decoder decoder(source, &globalsObject);
    decoder.reset();
    Bits out;
    // Without a page the result stays a default Bits. Otherwise its size comes from the decoded
    // bitmap, not from the width and height arguments.
    if (const Jbig2Bitmap* bitmap = decoder.page()) {
        out = Bits(bitmap->getWidth(), bitmap->getHeight());
        const int lineSize = bitmap->getLineSize();
        std::vector<char> row(static_cast<size_t>(lineSize));
        for (int y = 0; y < out.h; ++y) {
            // A short read ends the copy and leaves the remaining rows as the Bits constructor
            // made them.
            if (decoder.readBlock(row.data(), lineSize) != lineSize) break;
            // The filter's output has the opposite polarity to Bits, hence the inversion. Pixels
            // are packed high bit first: a byte 0x7f becomes 0x80 and sets only the leftmost of
            // its eight pixels.
            for (int x = 0; x < out.w; ++x) out.set(x, y, ((static_cast<uint8_t>(~row[x >> 3]) >> (7 - (x & 7))) & 1));
        }
    }
    decoder.close();
    return out;
}

// Decodes with the external jbig2dec tool as an independent check. Returns false, with out
// untouched, if the tool's output is not a complete binary PBM.
bool decodeWithJbig2dec(const std::string& page, const std::string* globals, Bits* out) {
    TempDir dir;
    std::vector<std::string> argv = {"jbig2dec", "-q", "-t", "pbm", "-o", dir.file("out.pbm")};
    if (globals) {
        // The globals file must precede the page file on the command line. With a page alone, -e
        // tells the tool that the stream has no file header.
        writeFile(dir.file("globals.jb2"), *globals);
        argv.push_back(dir.file("globals.jb2"));
    } else {
        argv.push_back("-e");
    }
    writeFile(dir.file("page.jb2"), page);
    argv.push_back(dir.file("page.jb2"));
    runCommand(argv);
    const std::string pbm = readFile(dir.file("out.pbm"));
    // Binary PBM: "P4", width, height, then rows of (width + 7) / 8 bytes.
    std::istringstream in(pbm);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    if (magic != "P4" || w <= 0 || h <= 0) return false;
    // Exactly one whitespace byte separates the height from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like whitespace.
    in.get();
    const size_t offset = static_cast<size_t>(in.tellg());
    const size_t lineSize = static_cast<size_t>((w + 7) / 8);
    // Guards the indexing below against truncated output; a 10 by 3 image needs 2 * 3 = 6 bytes
    // after the header.
    if (pbm.size() < offset + lineSize * h) return false;
    *out = Bits(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out->set(x, y, (static_cast<uint8_t>(pbm[offset + y * lineSize + (x >> 3)]) >> (7 - (x & 7))) & 1);
    return true;
}

}  // namespace qvxtest
