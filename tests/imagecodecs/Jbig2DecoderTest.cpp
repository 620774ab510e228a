// The JBIG2 decoder: bitmap combination, Huffman tables, generic and
// refinement regions written by the test-side encoder, MMR regions from
// libtiff's Group 4 coding, striped pages, and damaged streams. Decoded
// pages are compared with the source images and with jbig2dec.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Jbig2TestSupport.h"
#include "MqEncoder.h"
#include "imagecodecs/Jbig2Bitmap.h"
#include "imagecodecs/Jbig2HuffmanDecoder.h"
#include "document/MemorySourceStream.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"
#include "support/PdfBuilder.h"
#include "document/PdfDocument.h"
#include "document/CrossRefTable.h"
#include "foundation/ByteString.h"

using qvxtest::Bits;

namespace {

Bits bitsOf(const Jbig2Bitmap& b) {
    Bits out(b.getWidth(), b.getHeight());
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.set(x, y, b.getPixel(x, y));
    return out;
}

Jbig2Bitmap* bitmapOf(const Bits& b) {
    auto* bm = new Jbig2Bitmap(0, b.w, b.h);
    bm->clearToZero();
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            if (b.get(x, y)) bm->setPixel(x, y);
    return bm;
}

// The page a combination must give, pixel by pixel.
Bits combineByPixel(Bits dst, const Bits& src, int x, int y, int op) {
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i) {
            if (x + i < 0 || x + i >= dst.w || y + j < 0 || y + j >= dst.h) continue;
            const int d = dst.get(x + i, y + j), s = src.get(i, j);
            int r = d;
            switch (op) {
                case 0: r = d | s; break;
                case 1: r = d & s; break;
                case 2: r = d ^ s; break;
                case 3: r = 1 - (d ^ s); break;
                case 4: r = s; break;
            }
            dst.set(x + i, y + j, r);
        }
    return dst;
}

TEST(Jbig2BitmapTest, CombineMatchesPixelByPixelAtEveryOffsetAndOperator) {
    const Bits dst = qvxtest::sampleImage(29, 7, 3);
    const struct { int w, h; } sources[] = {{10, 3}, {24, 2}, {8, 8}, {1, 1}, {40, 9}};
    for (const auto& size : sources) {
        const Bits src = qvxtest::sampleImage(size.w, size.h, 7);
        for (int op = 0; op <= 7; ++op)
            for (int y = -9; y <= 8; y += 3)
                for (int x = -41; x <= 30; ++x) {
                    std::unique_ptr<Jbig2Bitmap> d(bitmapOf(dst));
                    std::unique_ptr<Jbig2Bitmap> s(bitmapOf(src));
                    // Spare bits of the source set to 1 must not leak.
                    const int spare = size.w % 8;
                    if (spare)
                        for (int j = 0; j < size.h; ++j)
                            s->getData()[j * s->getLineSize() + s->getLineSize() - 1] |=
                                static_cast<uint8_t>(0xff >> spare);
                    d->combine(*s, x, y, op);
                    ASSERT_EQ(bitsOf(*d), combineByPixel(dst, src, x, y, op))
                        << "source " << size.w << "x" << size.h << " at " << x << "," << y << " op " << op;
                }
    }
}

TEST(Jbig2BitmapTest, SliceExpandCursorAndSizeLimits) {
    const Bits src = qvxtest::sampleImage(13, 5, 11);
    std::unique_ptr<Jbig2Bitmap> b(bitmapOf(src));
    // Slices inside, across every edge and around the whole bitmap.
    const struct { int x, y, w, h; } slices[] = {{-2, 3, 6, 4}, {5, 1, 11, 3}, {8, 0, 5, 5}, {-9, -2, 30, 9}};
    for (const auto& c : slices) {
        std::unique_ptr<Jbig2Bitmap> slice(b->getSlice(c.x, c.y, c.w, c.h));
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i)
                EXPECT_EQ(slice->getPixel(i, j), src.get(i + c.x, j + c.y)) << c.x << "," << c.y << " " << i << "," << j;
    }

    b->expand(3, 1);  // not larger: unchanged
    EXPECT_EQ(b->getHeight(), 5);
    b->expand(8, 1);
    ASSERT_EQ(b->getHeight(), 8);
    for (int i = 5 * b->getLineSize(); i < 8 * b->getLineSize(); ++i) EXPECT_EQ(b->getData()[i], 0xff);

    Jbig2PixelCursor c;
    b->openPixelCursor(-3, 1, &c);
    for (int x = -3; x < 16; ++x) EXPECT_EQ(b->nextCursorPixel(&c), src.get(x, 1)) << x;
    b->openPixelCursor(0, 9, &c);
    EXPECT_EQ(b->nextCursorPixel(&c), 0);

    // Setting and clearing single pixels leaves their neighbours alone.
    b->clearToZero();
    b->setPixel(7, 2);
    b->setPixel(8, 2);
    b->clearPixel(7, 2);
    for (int x = 0; x < 13; ++x) EXPECT_EQ(b->getPixel(x, 2), x == 8) << x;

    const struct { int w, h; } bad[] = {{0, 1}, {1, 0}, {5, -1}, {2147483641, 1}, {80000, 300000}};
    for (const auto& s : bad) EXPECT_THROW(Jbig2Bitmap(0, s.w, s.h), MemoryException) << s.w << "x" << s.h;
}

// --- Huffman tables ---------------------------------------------------------

TEST(Jbig2HuffmanTest, StandardTablesAreCompletePrefixCodes) {
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE(n);
        const Jbig2HuffmanLine* t = jbig2StandardTable(n);
        ASSERT_NE(t, nullptr);
        double kraft = 0;
        for (; t->rangeLength != jbig2HuffmanEot; ++t) kraft += 1.0 / static_cast<double>(1u << t->prefixLength);
        EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
}

struct BitWriter {
    std::string bytes;
    int used = 8;
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((v >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
            ++used;
        }
    }
};

TEST(Jbig2HuffmanTest, DecodesStandardAndBuiltTables) {
    BitWriter w;
    w.put(0b0, 1), w.put(0b0101, 4);                  // B.1: 5
    w.put(0b111, 3), w.put(0x12345678, 32);           // B.1: 65808 + v
    w.put(0b111111, 6);                               // B.2: out of band
    w.put(0b11111111, 8), w.put(0x10, 32);            // B.3: lower range, -257 - 16
    w.put(0b1110, 4), w.put(0b101, 3);                // B.2: 3 + 5
    MemorySourceStream s(w.bytes.data(), 0, static_cast<uint32_t>(w.bytes.size()), nullptr);
    Jbig2HuffmanDecoder d;
    d.setStream(&s);
    int v = 0;
    EXPECT_TRUE(d.decodeInt(jbig2StandardTable(1), &v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(d.decodeInt(jbig2StandardTable(1), &v));
    EXPECT_EQ(v, 65808 + 0x12345678);
    v = 99;
    EXPECT_FALSE(d.decodeInt(jbig2StandardTable(2), &v));
    EXPECT_EQ(v, 99);
    EXPECT_TRUE(d.decodeInt(jbig2StandardTable(3), &v));
    EXPECT_EQ(v, -257 - 16);
    EXPECT_TRUE(d.decodeInt(jbig2StandardTable(2), &v));
    EXPECT_EQ(v, 8);
    EXPECT_EQ(d.readBits(0), 0u);

    Jbig2HuffmanLine lines[] = {{10, 2, 0, 0}, {11, 0, 0, 0}, {12, 1, 0, 0}, {13, 2, 0, 0}, {0, 0, jbig2HuffmanEot, 0}};
    Jbig2HuffmanDecoder::buildTable(lines, 4);
    EXPECT_EQ(lines[0].value, 12);
    EXPECT_EQ(lines[0].prefixCode, 0u);
    EXPECT_EQ(lines[1].value, 10);
    EXPECT_EQ(lines[1].prefixCode, 2u);
    EXPECT_EQ(lines[2].value, 13);
    EXPECT_EQ(lines[2].prefixCode, 3u);
    EXPECT_EQ(lines[3].rangeLength, jbig2HuffmanEot);
}

// --- Regions through the whole decoder ---------------------------------------

bool referenceAgrees(const std::string& stream, const Bits& expected, const std::string* globals = nullptr) {
    Bits ref;
    if (!qvxtest::decodeWithJbig2dec(stream, globals, &ref)) return false;
    return ref == expected;
}

// The stream decodes to expected through the filter, and jbig2dec, the
// outside reference, agrees.
void expectDecodes(const std::string& stream, const Bits& expected) {
    const Bits got = qvxtest::decodeWithFilter(stream);
    EXPECT_EQ(got, expected) << qvxtest::describe(got);
    const bool haveJbig2dec = qvxtest::haveTool("jbig2dec");
    if (haveJbig2dec) {
        EXPECT_TRUE(referenceAgrees(stream, expected));
    }
    QVX_REQUIRE_REFERENCE(haveJbig2dec, "jbig2dec");
}

std::string genericRegionSegment(uint32_t number, int type, const Bits& img, uint32_t x, uint32_t y, int op,
                                 int templ, bool tpgdon, const int* atx, const int* aty) {
    std::string d = qvxtest::regionInfo(img.w, img.h, x, y, op);
    d.push_back(static_cast<char>((templ << 1) | (tpgdon ? 8 : 0)));
    for (int i = 0; i < (templ == 0 ? 4 : 1); ++i) {
        d.push_back(static_cast<char>(atx[i]));
        d.push_back(static_cast<char>(aty[i]));
    }
    return qvxtest::segment(number, type, d + qvxtest::encodeGeneric(img, templ, tpgdon, atx, aty));
}

const std::string kEndOfPage = qvxtest::segment(99, 49, "");

TEST(Jbig2DecoderTest, GenericRegionsAllTemplatesWithAdaptivePixelsAndTypicalPrediction) {
    const bool haveJbig2dec = qvxtest::haveTool("jbig2dec");
    const struct { int templ; bool tpgdon; int atx[4]; int aty[4]; } cases[] = {
        {0, false, {3, -3, 2, -2}, {-1, -1, -2, -2}},
        {0, true, {-12, -3, 2, -2}, {0, -1, -2, -2}},
        {0, true, {5, -1, 7, -8}, {-2, -1, -1, -3}},
        {0, false, {15, -15, 16, -16}, {-1, -2, -2, -1}},  // at and beyond the reach of the row registers
        {0, false, {-100, 120, -15, 0}, {0, -1, 0, -5}},
        {1, false, {3}, {-1}},
        {1, true, {-5}, {-2}},
        {2, true, {2}, {-1}},
        {3, false, {2}, {-1}},
        {3, true, {-7}, {-1}},
        {2, false, {-16}, {0}},
    };
    // Wide regions and narrow ones (which are decoded pixel by pixel).
    for (const int width : {67, 20})
    for (const auto& c : cases) {
        SCOPED_TRACE("template " + std::to_string(c.templ) + (c.tpgdon ? " TPGDON" : "") + " A1 " +
                     std::to_string(c.atx[0]) + "," + std::to_string(c.aty[0]) + " width " + std::to_string(width));
        const Bits img = qvxtest::sampleImage(width, 41, static_cast<uint32_t>(c.templ * 10 + c.atx[0] + 50));
        const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(img.w, img.h)) +
                                   genericRegionSegment(1, 38, img, 0, 0, 0, c.templ, c.tpgdon, c.atx, c.aty) +
                                   kEndOfPage;
        const Bits got = qvxtest::decodeWithFilter(stream);
        EXPECT_EQ(got, img) << qvxtest::describe(got);
        if (haveJbig2dec) {
            EXPECT_TRUE(referenceAgrees(stream, img));
        }
        // The same region with its length left open: the coded data ends
        // at its marker, a row count follows, and the next segment (here
        // the region again, with XOR, clearing the page) is found.
        std::string open = genericRegionSegment(1, 38, img, 0, 0, 0, c.templ, c.tpgdon, c.atx, c.aty);
        open.replace(7, 4, "\xff\xff\xff\xff");
        qvxtest::put32(&open, static_cast<uint32_t>(img.h));
        const std::string unknown = qvxtest::segment(0, 48, qvxtest::pageInfo(img.w, img.h)) + open +
                                    genericRegionSegment(2, 38, img, 0, 0, 2, c.templ, c.tpgdon, c.atx, c.aty);
        EXPECT_EQ(qvxtest::decodeWithFilter(unknown), Bits(img.w, img.h));
    }
    QVX_REQUIRE_REFERENCE(haveJbig2dec, "jbig2dec");
}

TEST(Jbig2DecoderTest, RefinementRegionsOfThePageAndOfAnIntermediateRegion) {
    const bool haveJbig2dec = qvxtest::haveTool("jbig2dec");
    const Bits base = qvxtest::sampleImage(45, 30, 5);
    Bits target = base;
    for (int y = 0; y < target.h; ++y)
        for (int x = 0; x < target.w; ++x)
            if ((x * 7 + y * 3) % 23 == 0) target.set(x, y, 1 - target.get(x, y));
    const int nominalX[4] = {3, -3, 2, -2}, nominalY[4] = {-1, -1, -2, -2};
    for (int templ = 0; templ <= 1; ++templ)
        for (bool tpgron : {false, true}) {
            SCOPED_TRACE("refinement template " + std::to_string(templ) + (tpgron ? " TPGRON" : ""));
            const int atx[2] = {-1, 1}, aty[2] = {-1, 1};
            std::string refine = qvxtest::regionInfo(target.w, target.h, 0, 0, 4);
            refine.push_back(static_cast<char>(templ | (tpgron ? 2 : 0)));
            if (templ == 0)
                for (int i = 0; i < 2; ++i) {
                    refine.push_back(static_cast<char>(atx[i]));
                    refine.push_back(static_cast<char>(aty[i]));
                }
            refine += qvxtest::encodeRefinement(target, base, templ, tpgron, atx, aty);
            const std::string page = qvxtest::segment(0, 48, qvxtest::pageInfo(base.w, base.h));
            // The page area as reference: generic region first, then the
            // refinement of what it placed.
            const std::string ofPage = page +
                                       genericRegionSegment(1, 38, base, 0, 0, 0, 0, false, nominalX, nominalY) +
                                       qvxtest::segment(2, 42, refine) + kEndOfPage;
            EXPECT_EQ(qvxtest::decodeWithFilter(ofPage), target);
            // jbig2dec decodes the typical-prediction bit of template 1
            // with the context of the reference pixel right of the one
            // under the current pixel, and so misreads such regions.
            if (haveJbig2dec && !(templ == 1 && tpgron)) {
                EXPECT_TRUE(referenceAgrees(ofPage, target));
            }
            // An intermediate region refined into the page.
            const std::string ofRegion = page +
                                         genericRegionSegment(1, 36, base, 0, 0, 0, 0, false, nominalX, nominalY) +
                                         qvxtest::segment(2, 42, refine, {1}) + kEndOfPage;
            EXPECT_EQ(qvxtest::decodeWithFilter(ofRegion), target);
            // (jbig2dec does not decode intermediate generic regions.)
        }
    QVX_REQUIRE_REFERENCE(haveJbig2dec, "jbig2dec");
}

// Group 4 data written by libtiff (through Pillow): strip bytes and pixels.
bool groupFourSample(int w, int h, int seed, std::string* coded, Bits* pixels) {
    const std::string program = R"(
import sys, io, random
from PIL import Image
w, h, seed, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
random.seed(seed)
im = Image.new('1', (w, h), 1)
for y in range(h):
    x = 0
    while x < w:
        run = random.randrange(1, 40)
        if random.random() < 0.4:
            for k in range(x, min(w, x + run)): im.putpixel((k, y), 0)
        x += run
im.save(path, compression='group4', tiffinfo={278: h})
t = Image.open(path)
photometric = t.tag_v2.get(262)
data = open(path, 'rb').read()
off, n = t.tag_v2.get(273)[0], t.tag_v2.get(279)[0]
t.load()
bits = ''.join('1' if ((t.getpixel((x, y)) == 0) == (photometric == 0)) else '0'
               for y in range(h) for x in range(w))
print(data[off:off + n].hex())
print(bits)
)";
    qvxtest::TempDir dir;
    std::string out;
    if (!qvxtest::runPython(program, {std::to_string(w), std::to_string(h), std::to_string(seed), dir.file("g4.tif")},
                            &out))
        return false;
    const auto lines = qvxtest::splitLines(out);
    if (lines.size() < 2) return false;
    coded->clear();
    for (size_t i = 0; i + 1 < lines[0].size(); i += 2)
        coded->push_back(static_cast<char>(std::stoi(lines[0].substr(i, 2), nullptr, 16)));
    // The sample bit of G4 coding: 0 is coded white, 1 black.
    *pixels = Bits(w, h);
    for (int i = 0; i < w * h; ++i) pixels->px[static_cast<size_t>(i)] = lines[1][static_cast<size_t>(i)] == '1';
    return true;
}

TEST(Jbig2DecoderTest, MmrRegionsFromLibtiffGroupFourCoding) {
    const struct { int w, h, seed; } cases[] = {{73, 29, 1}, {8, 8, 2}, {300, 12, 3}, {1, 5, 4}, {129, 64, 5}};
    bool havePython = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string coded;
        Bits pixels;
        if (!groupFourSample(c.w, c.h, c.seed, &coded, &pixels)) {
            havePython = false;
            break;
        }
        std::string region = qvxtest::regionInfo(c.w, c.h, 0, 0, 0);
        region.push_back(1);  // MMR
        const std::string page = qvxtest::segment(0, 48, qvxtest::pageInfo(c.w, c.h));
        const std::string known = page + qvxtest::segment(1, 38, region + coded) + kEndOfPage;
        EXPECT_EQ(qvxtest::decodeWithFilter(known), pixels) << qvxtest::describe(qvxtest::decodeWithFilter(known));
        // Unknown length: the data ends with EOFB, then a row count.
        std::string rows;
        qvxtest::put32(&rows, static_cast<uint32_t>(c.h));
        const std::string unknown = page + qvxtest::segment(1, 38, region + coded + rows, {}, true) +
                                    genericRegionSegment(2, 38, Bits(3, 2), 0, 0, 0, 3, false,
                                                         std::vector<int>{2}.data(), std::vector<int>{-1}.data()) +
                                    kEndOfPage;
        EXPECT_EQ(qvxtest::decodeWithFilter(unknown), pixels);
        // A length that ends a few bytes into the rows: the region fails
        // part-way and is dropped whole, rows already decoded included (it
        // covers the page, which is decoded into directly).
        if (c.h > 8) {
            std::string cut = qvxtest::segment(1, 38, region + coded);
            cut.replace(7, 4, std::string("\0\0\0\x14", 4));
            EXPECT_EQ(qvxtest::decodeWithFilter(page + cut + kEndOfPage), Bits(c.w, c.h));
        }
    }
    QVX_REQUIRE_REFERENCE(havePython, "Debian's python3 with PIL (libtiff Group 4)");
}

TEST(Jbig2DecoderTest, StripedPageOfUnknownHeightGrowsWithItsRegions) {
    const Bits region = qvxtest::sampleImage(20, 30, 9);
    const int at[4] = {3, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};
    std::string stripeEnd;
    qvxtest::put32(&stripeEnd, 99);
    for (int defaultPixel : {0, 1}) {
        const std::string stream =
            qvxtest::segment(0, 48, qvxtest::pageInfo(20, 0xffffffffu, defaultPixel, 0x8040)) +
            genericRegionSegment(1, 38, region, 0, 60, 4, 0, false, at, aty) + qvxtest::segment(2, 50, stripeEnd) +
            kEndOfPage;
        const Bits got = qvxtest::decodeWithFilter(stream);
        ASSERT_EQ(got.h, 100);
        ASSERT_EQ(got.w, 20);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 20; ++x)
                EXPECT_EQ(got.get(x, y), y >= 60 && y < 90 ? region.get(x, y - 60) : defaultPixel) << x << "," << y;
    }
}

// A pattern dictionary in the globals and a halftone region on the page,
// with skipped cells; the first column of cells starts 1.17 pixels left of
// the region and is partly visible, so it is drawn (T.88 6.6.5.1 shifts the
// grid position to whole pixels before adding the pattern width).
struct HalftoneSample {
    std::string globals, page;
    Bits expected;
    bool firstColumnDrawn = false;
};

// op and defaultPixel: the region's pattern combination operator and the
// value the region starts with (T.88 6.6.5).
HalftoneSample halftoneSample(int op = 0, int defaultPixel = 0) {
    const int pw = 8, ph = 8, patterns = 4;
    Bits collective(pw * patterns, ph);
    for (int g = 0; g < patterns; ++g)
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) collective.set(g * pw + x, y, (x + y * (g + 1)) % (g + 2) == 0);
    const int patAtx[4] = {-pw, -3, 2, -2}, patAty[4] = {0, -1, -2, -2};
    std::string dict = std::string("\x00\x08\x08", 3);
    qvxtest::put32(&dict, patterns - 1);
    dict += qvxtest::encodeGeneric(collective, 0, false, patAtx, patAty);
    HalftoneSample out;
    out.globals = qvxtest::segment(1, 16, dict);

    const int gw = 6, gh = 5, rw = 40, rh = 30;
    const int64_t gx = -300, gy = 0, vx = 2048, vy = 0;
    Bits skip(gw, gh);
    std::vector<uint32_t> gray(gw * gh);
    for (int m = 0; m < gh; ++m)
        for (int n = 0; n < gw; ++n) {
            const int64_t x = (gx + m * vy + n * vx) >> 8, y = (gy + m * vx - n * vy) >> 8;
            skip.set(n, m, x + pw <= 0 || x >= rw || y + ph <= 0 || y >= rh);
            gray[m * gw + n] = static_cast<uint32_t>((m * 3 + n) % patterns);
        }
    std::vector<Bits> planes;
    for (int bit = 1; bit >= 0; --bit) {
        Bits plane(gw, gh);
        for (int i = 0; i < gw * gh; ++i) {
            const uint32_t code = gray[i] ^ (gray[i] >> 1);
            plane.px[i] = skip.px[i] ? 0 : (code >> bit) & 1;
        }
        planes.push_back(plane);
    }
    const int atx[4] = {3, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};
    std::string region = qvxtest::regionInfo(rw, rh, 0, 0, 0);
    // Arithmetic, template 0, skip, the operator and the default pixel.
    region.push_back(static_cast<char>(0x08 | op << 4 | defaultPixel << 7));
    qvxtest::put32(&region, gw);
    qvxtest::put32(&region, gh);
    qvxtest::put32(&region, static_cast<uint32_t>(gx));
    qvxtest::put32(&region, static_cast<uint32_t>(gy));
    qvxtest::put16(&region, static_cast<uint32_t>(vx));
    qvxtest::put16(&region, static_cast<uint32_t>(vy));
    region += qvxtest::encodeGenericPlanes(planes, 0, atx, aty, &skip);
    out.page = qvxtest::segment(2, 48, qvxtest::pageInfo(rw, rh)) + qvxtest::segment(3, 22, region, {1}) +
               kEndOfPage;

    Bits& expected = out.expected;
    expected = Bits(rw, rh);
    std::fill(expected.px.begin(), expected.px.end(), static_cast<uint8_t>(defaultPixel));
    for (int m = 0; m < gh; ++m)
        for (int n = 0; n < gw; ++n) {
            if (skip.get(n, m)) continue;
            const int64_t x0 = (gx + m * vy + n * vx) >> 8, y0 = (gy + m * vx - n * vy) >> 8;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    if (x0 + x < 0 || x0 + x >= rw || y0 + y >= rh) continue;
                    const int px = static_cast<int>(x0 + x), py = static_cast<int>(y0 + y);
                    const int d = expected.get(px, py), p = collective.get(gray[m * gw + n] * pw + x, y);
                    const int v[5] = {d | p, d & p, d ^ p, 1 - (d ^ p), p};
                    expected.set(px, py, v[op]);
                }
        }
    out.firstColumnDrawn = !skip.get(0, 0);
    return out;
}

TEST(Jbig2DecoderTest, HalftoneRegionWithPatternsFromTheGlobals) {
    const HalftoneSample h = halftoneSample();
    ASSERT_TRUE(h.firstColumnDrawn);  // the partly visible first column is drawn
    EXPECT_EQ(qvxtest::decodeWithFilter(h.page, &h.globals), h.expected)
        << qvxtest::describe(qvxtest::decodeWithFilter(h.page, &h.globals));
    const bool haveJbig2dec = qvxtest::haveTool("jbig2dec");
    if (haveJbig2dec) {
        EXPECT_TRUE(referenceAgrees(h.page, h.expected, &h.globals));
    }
    QVX_REQUIRE_REFERENCE(haveJbig2dec, "jbig2dec");
}

// The region starts as its default pixel and every cell's pattern is
// combined into it by the region's operator (T.88 6.6.5): with a default
// pixel of 1, OR leaves the region black, AND keeps what every pattern
// over a pixel has. (jbig2dec starts such a region with one pixel in eight
// set, so it is no reference here.)
TEST(Jbig2DecoderTest, HalftoneRegionStartsAsItsDefaultPixel) {
    const char* const names[5] = {"OR", "AND", "XOR", "XNOR", "REPLACE"};
    for (int defaultPixel = 0; defaultPixel <= 1; ++defaultPixel) {
        for (int op = 0; op < 5; ++op) {
            SCOPED_TRACE(std::string(names[op]) + " from " + std::to_string(defaultPixel));
            const HalftoneSample h = halftoneSample(op, defaultPixel);
            const Bits got = qvxtest::decodeWithFilter(h.page, &h.globals);
            EXPECT_EQ(got, h.expected) << qvxtest::describe(got);
        }
    }
}

// Through a PDF file: the factory makes the decoder for "JBIG2Decode",
// finds the globals by reference in the parameters (Flate-compressed
// there), and the stream serves the page inverted, row by row.
TEST(Jbig2DecoderTest, FilterFactoryMakesTheDecoderWithItsGlobals) {
    const HalftoneSample h = halftoneSample();
    std::string compressed;
    {
        // zlib framing around one stored block.
        const int n = static_cast<int>(h.globals.size());
        compressed = std::string("\x78\x01\x01", 3);
        compressed.push_back(static_cast<char>(n & 0xff));
        compressed.push_back(static_cast<char>((n >> 8) & 0xff));
        compressed.push_back(static_cast<char>(~n & 0xff));
        compressed.push_back(static_cast<char>((~n >> 8) & 0xff));
        compressed += h.globals;
    }
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "/Filter /FlateDecode", compressed);
    b.stream(4, "/Type /XObject /Subtype /Image /Width 40 /Height 30 /BitsPerComponent 1 /Filter [/JBIG2Decode] "
                "/DecodeParms [<< /JBIG2Globals 3 0 R >>]",
             h.page);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    qvxtest::TempDir dir;
    const std::string path = dir.file("jbig2.pdf");
    qvxtest::writeFile(path, b.data());
    PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
    ASSERT_TRUE(doc.isOk());
    PdfObject image;
    doc.crossRefTable()->fetch(4, 0, &image);
    ASSERT_TRUE(image.isStream());
    Stream* stream = image.getStream();
    EXPECT_EQ(stream->kind(), StreamCodecKind::Jbig2);
    for (int pass = 0; pass < 2; ++pass) {
        stream->reset();
        Bits got(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int byte = 0; byte < 5; ++byte) {
                const int c = stream->readChar();
                ASSERT_GE(c, 0);
                for (int bit = 0; bit < 8; ++bit) got.set(byte * 8 + bit, y, ((c >> (7 - bit)) & 1) ^ 1);
            }
        EXPECT_EQ(stream->readChar(), -1);
        EXPECT_EQ(got, h.expected);
        stream->close();
    }
}

// A user Huffman table (code table segment) serves the delta heights of a
// Huffman-coded symbol dictionary whose class bitmap is stored
// uncompressed; an arithmetic-coded text region places its two symbols.
TEST(Jbig2DecoderTest, CodeTableSymbolDictionaryAndTextRegion) {
    // Lines 0..3 (prefix length 1, range 2 bits), 4..7 (2, 2), lower and
    // upper range (3 each): prefix size 3, range size 2, no out-of-band.
    std::string table = std::string("\x14", 1);
    qvxtest::put32(&table, 0);
    qvxtest::put32(&table, 8);
    BitWriter lines;
    lines.put(1, 3), lines.put(2, 2), lines.put(2, 3), lines.put(2, 2), lines.put(3, 3), lines.put(3, 3);
    table += lines.bytes + std::string(2, '\0');  // padding: jbig2dec reads ahead

    const Bits glyphs[2] = {qvxtest::sampleImage(3, 5, 41), qvxtest::sampleImage(4, 5, 42)};
    std::string dict = std::string("\x00\x0d", 2);  // Huffman; delta height from the user table
    qvxtest::put32(&dict, 2);  // exported
    qvxtest::put32(&dict, 2);  // new
    BitWriter classBits;
    classBits.put(0b10, 2), classBits.put(0b01, 2);        // delta height 5 (user table: 4 + 1)
    classBits.put(0b1110, 4), classBits.put(0b000, 3);    // width 3 (B.2)
    classBits.put(0b10, 2);                                // delta width 1 (B.2)
    classBits.put(0b111111, 6);                            // end of class (B.2 out-of-band)
    classBits.put(0b00000, 5);                             // collective size 0: uncompressed (B.1)
    dict += classBits.bytes;
    for (int y = 0; y < 5; ++y) {
        int v = 0;
        for (int x = 0; x < 7; ++x) v |= (x < 3 ? glyphs[0].get(x, y) : glyphs[1].get(x - 3, y)) << (7 - x);
        dict.push_back(static_cast<char>(v));
    }
    BitWriter exports;
    exports.put(0b00000, 5), exports.put(0b00010, 5);  // runs 0 (not exported), 2 (exported)
    dict += exports.bytes;

    enum { IADT, IAFS, IADS, IAID };
    qvxtest::MqEncoder enc;
    enc.encodeInt(0, IADT);  // strip origin
    enc.encodeInt(0, IADT);  // first strip
    enc.encodeInt(0, IAFS);
    enc.encodeIAID(0, 1, IAID);
    enc.encodeInt(2, IADS);
    enc.encodeIAID(1, 1, IAID);
    enc.encodeInt(0, IADS, true);  // end of strip
    std::string text = qvxtest::regionInfo(16, 8, 1, 2, 0);
    text += std::string("\x00\x10", 2);  // arithmetic, corner top-left
    qvxtest::put32(&text, 2);
    text += enc.finish();

    const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(20, 12)) + qvxtest::segment(1, 53, table) +
                               qvxtest::segment(2, 0, dict, {1}) + qvxtest::segment(3, 6, text, {2}) + kEndOfPage;
    Bits expected(20, 12);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 3; ++x) expected.set(1 + x, 2 + y, glyphs[0].get(x, y));
        for (int x = 0; x < 4; ++x) expected.set(1 + 4 + x, 2 + y, expected.get(1 + 4 + x, 2 + y) | glyphs[1].get(x, y));
    }
    expectDecodes(stream, expected);
}

// An arithmetic symbol dictionary, and a text region that refines its one
// symbol (one column wider) as it places it.
TEST(Jbig2DecoderTest, ArithmeticSymbolDictionaryAndRefinedTextInstance) {
    const Bits glyph = qvxtest::sampleImage(5, 6, 51);
    Bits refined(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) refined.set(x, y, x < 5 ? glyph.get(x, y) ^ ((x + y) % 4 == 0) : y % 2);
    const int atx[4] = {3, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};

    // Integer procedures each have their own contexts; generic coding
    // uses encoder table 0.
    enum { GENERIC = 0, IADH, IADW, IAEX, IADT, IAFS, IADS, IARI, IARDW, IARDH, IARDX, IARDY, REFINE };
    qvxtest::MqEncoder denc;
    denc.encodeInt(6, IADH);
    denc.encodeInt(5, IADW);
    qvxtest::encodeGenericInto(denc, glyph, 0, false, atx, aty, nullptr);
    denc.encodeInt(0, IADW, true);  // end of the height class
    denc.encodeInt(0, IAEX);        // not exported: none
    denc.encodeInt(1, IAEX);        // exported: the symbol
    std::string dict = std::string("\x00\x00", 2);
    for (int i = 0; i < 4; ++i) {
        dict.push_back(static_cast<char>(atx[i]));
        dict.push_back(static_cast<char>(aty[i]));
    }
    qvxtest::put32(&dict, 1);
    qvxtest::put32(&dict, 1);
    dict += denc.finish();

    qvxtest::MqEncoder tenc;
    tenc.encodeInt(0, IADT);
    tenc.encodeInt(0, IADT);
    tenc.encodeInt(0, IAFS);
    // One symbol: a symbol ID of no bits.
    tenc.encodeInt(1, IARI);
    tenc.encodeInt(1, IARDW);
    tenc.encodeInt(0, IARDH);
    tenc.encodeInt(0, IARDX);
    tenc.encodeInt(0, IARDY);
    qvxtest::encodeRefinementInto(tenc, refined, glyph, 1, false, nullptr, nullptr, REFINE);
    tenc.encodeInt(0, IADS, true);
    std::string text = qvxtest::regionInfo(10, 8, 2, 1, 0);
    text += std::string("\x80\x12", 2);  // refinement (template 1), corner top-left
    qvxtest::put32(&text, 1);
    text += tenc.finish();

    const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(12, 10)) + qvxtest::segment(1, 0, dict) +
                               qvxtest::segment(2, 6, text, {1}) + kEndOfPage;
    Bits expected(12, 10);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) expected.set(2 + x, 1 + y, refined.get(x, y));
    expectDecodes(stream, expected);
}

// A dictionary of refinement/aggregation coding built on another one: a
// refined copy of the input symbol, then an aggregate of the input symbol
// and that copy; a text region places the aggregate.
TEST(Jbig2DecoderTest, SymbolDictionaryWithRefinedAndAggregateSymbols) {
    const Bits glyph = qvxtest::sampleImage(5, 6, 61);
    Bits refined(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) refined.set(x, y, x < 5 ? glyph.get(x, y) ^ ((x * y) % 5 == 1) : 1);
    const int atx[4] = {3, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};
    enum { GENERIC = 0, IADH, IADW, IAEX, IAAI, IADT, IAFS, IADS, IARI, IARDX, IARDY, IAID, REFINE };
    auto dictionaryHeader = [&](uint16_t flags) {
        std::string d;
        qvxtest::put16(&d, flags);
        for (int i = 0; i < 4; ++i) {
            d.push_back(static_cast<char>(atx[i]));
            d.push_back(static_cast<char>(aty[i]));
        }
        return d;
    };

    qvxtest::MqEncoder a;
    a.encodeInt(6, IADH);
    a.encodeInt(5, IADW);
    qvxtest::encodeGenericInto(a, glyph, 0, false, atx, aty, nullptr);
    a.encodeInt(0, IADW, true);
    a.encodeInt(0, IAEX);
    a.encodeInt(1, IAEX);
    std::string first = dictionaryHeader(0);
    qvxtest::put32(&first, 1);
    qvxtest::put32(&first, 1);
    first += a.finish();

    // Three symbols in all: codes of 2 bits.
    qvxtest::MqEncoder b;
    b.encodeInt(6, IADH);
    b.encodeInt(6, IADW);
    b.encodeInt(1, IAAI);
    b.encodeIAID(0, 2, IAID);
    b.encodeInt(0, IARDX);
    b.encodeInt(0, IARDY);
    qvxtest::encodeRefinementInto(b, refined, glyph, 1, false, nullptr, nullptr, REFINE);
    b.encodeInt(4, IADW);  // width 10
    b.encodeInt(2, IAAI);
    b.encodeInt(0, IADT);
    b.encodeInt(0, IADT);
    b.encodeInt(0, IAFS);
    b.encodeIAID(0, 2, IAID);
    b.encodeInt(0, IARI);
    b.encodeInt(1, IADS);  // next at 4 + 1
    b.encodeIAID(1, 2, IAID);
    b.encodeInt(0, IARI);
    b.encodeInt(0, IADS, true);
    b.encodeInt(0, IADW, true);
    b.encodeInt(1, IAEX);  // the input symbol is not exported
    b.encodeInt(2, IAEX);
    std::string second = dictionaryHeader(0x1002);  // refinement/aggregation, refinement template 1
    qvxtest::put32(&second, 2);
    qvxtest::put32(&second, 2);
    second += b.finish();

    qvxtest::MqEncoder t;
    t.encodeInt(0, IADT);
    t.encodeInt(0, IADT);
    t.encodeInt(0, IAFS);
    t.encodeIAID(1, 1, IAID);
    t.encodeInt(0, IADS, true);
    std::string text = qvxtest::regionInfo(12, 6, 1, 2, 0);
    text += std::string("\x00\x10", 2);
    qvxtest::put32(&text, 1);
    text += t.finish();

    const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(14, 9)) + qvxtest::segment(1, 0, first) +
                               qvxtest::segment(2, 0, second, {1}) + qvxtest::segment(3, 6, text, {2}) + kEndOfPage;
    Bits expected(14, 9);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            const int v = (x < 5 && glyph.get(x, y)) || (x >= 5 && refined.get(x - 5, y));
            expected.set(1 + x, 2 + y, v);
        }
    expectDecodes(stream, expected);
}

// A template 1 refinement bitmap coded as a code word of its own, as a
// Huffman-coded segment holds each one, with or without its final marker.
// The encoder's contexts go on from the bitmaps it coded before, as the
// decoder's do within one segment.
std::string refinementWord(qvxtest::MqEncoder& e, const Bits& target, const Bits& reference, bool marker) {
    e.restart();
    qvxtest::encodeRefinementInto(e, target, reference, 1, false, nullptr, nullptr, 0);
    std::string data = e.finish();
    if (!marker) data.resize(data.size() - 2);
    return data;
}

// The size of a refinement word (B.1, for a size under 272).
void putWordSize(BitWriter* w, size_t n) {
    ASSERT_LT(n, 272u);
    if (n < 16)
        w->put(0b0, 1), w->put(n, 4);
    else
        w->put(0b10, 2), w->put(n - 16, 8);
}

// The data of a Huffman symbol dictionary of one symbol, stored
// uncompressed: delta height (B.4), width (B.2), end of class, collective
// bitmap size 0 (B.1), the rows, export runs 0 and 1 (B.1). The symbol is
// 3 to 8 wide and 4 to 11 high.
std::string storedSymbolDictionary(const Bits& glyph) {
    std::string d = std::string("\x00\x01", 2);
    qvxtest::put32(&d, 1);
    qvxtest::put32(&d, 1);
    BitWriter f;
    f.put(0b1110, 4), f.put(glyph.h - 4, 3);  // B.4: 4 + n
    f.put(0b1110, 4), f.put(glyph.w - 3, 3);  // B.2: 3 + n
    f.put(0b111111, 6);                       // B.2: out of band
    f.put(0b0, 1), f.put(0, 4);               // B.1: 0
    d += f.bytes;
    for (int y = 0; y < glyph.h; ++y) {
        int v = 0;
        for (int x = 0; x < glyph.w; ++x) v |= glyph.get(x, y) << (7 - x);
        d.push_back(static_cast<char>(v));
    }
    BitWriter fx;
    fx.put(0b0, 1), fx.put(0, 4);  // not exported: 0
    fx.put(0b0, 1), fx.put(1, 4);  // exported: 1
    return d + fx.bytes;
}

// Huffman coding all through: a dictionary with one symbol stored
// uncompressed; a dictionary of refinement/aggregation coding over it (a
// refined copy, then an aggregate of the input symbol and that copy); a
// text region with refinement that places the copy refined once more and
// the aggregate as it is. Each refinement bitmap is arithmetic-coded data
// of its own size (BMSIZE) starting at a byte boundary, and the Huffman
// codes go on right after those bytes, whether the coded data ends with
// its marker or not (without it the arithmetic decoder reads on into the
// Huffman codes that follow).
TEST(Jbig2DecoderTest, HuffmanRefinementAggregateDictionaryAndRefinedText) {
    const Bits glyph = qvxtest::sampleImage(5, 6, 71);
    Bits refined(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) refined.set(x, y, x < 5 ? glyph.get(x, y) ^ ((x + 2 * y) % 5 == 0) : y % 2);
    Bits again(7, 6);  // the text region's refinement of `refined`
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) again.set(x, y, x < 6 ? refined.get(x, y) ^ ((x * y) % 4 == 3) : (y + 1) % 3 == 0);

    for (bool marker : {true, false}) {
        SCOPED_TRACE(marker ? "coded data with its marker" : "coded data without a marker");
        // The input dictionary: one symbol of 5 x 6.
        const std::string first = storedSymbolDictionary(glyph);

        // The refinement/aggregation dictionary: Huffman, refinement
        // template 1, tables B.4, B.2, B.1, B.1. Three symbols in all: IDs
        // of 2 bits. Each segment below codes one refinement bitmap, with
        // contexts of its own.
        std::string second = std::string("\x10\x03", 2);
        qvxtest::put32(&second, 2);  // exported
        qvxtest::put32(&second, 2);  // new
        BitWriter d;
        d.put(0b1110, 4), d.put(2, 3);  // delta height 6 (B.4)
        d.put(0b1110, 4), d.put(3, 3);  // width 6 (B.2)
        d.put(0b0, 1), d.put(1, 4);     // one instance (B.1)
        d.put(0, 2);                    // symbol 0
        d.put(0b0, 1), d.put(0b0, 1);   // RDX, RDY 0 (B.15)
        qvxtest::MqEncoder secondCoder;
        const std::string copyData = refinementWord(secondCoder, refined, glyph, marker);
        putWordSize(&d, copyData.size());
        second += d.bytes + copyData;
        BitWriter a;
        a.put(0b1110, 4), a.put(2, 3);  // delta width 5: width 11 (B.2)
        a.put(0b0, 1), a.put(2, 4);     // two instances (B.1)
        a.put(0b0, 1);                  // first strip: -1 (B.11)
        a.put(0b0, 1);                  // delta T 1: strip 0 (B.11)
        a.put(0b00, 2), a.put(0, 7);    // first S 0 (B.6)
        a.put(0, 2), a.put(0b0, 1);     // symbol 0, not refined
        a.put(0b00, 2), a.put(1, 1);    // delta S 1 (B.8): next at 4 + 1
        a.put(1, 2), a.put(0b0, 1);     // symbol 1, not refined
        a.put(0b01, 2);                 // end of strip (B.8 out of band)
        a.put(0b111111, 6);             // end of the height class (B.2)
        a.put(0b0, 1), a.put(1, 4);     // not exported: the input symbol (B.1)
        a.put(0b0, 1), a.put(2, 4);     // exported: both new ones
        second += a.bytes;

        // The text region: Huffman with refinement (template 1), corner
        // top-left, tables B.6, B.8, B.11, B.14 (x4), B.1; two instances.
        std::string text = qvxtest::regionInfo(20, 6, 1, 2, 0);
        text += std::string("\x80\x13", 2);
        text += std::string("\x00\x00", 2);
        qvxtest::put32(&text, 2);
        // Symbol ID codes: run-code lengths (RUNCODE1 and RUNCODE2 of one
        // bit, the rest unused), then both symbols of code length 1.
        BitWriter ids;
        for (int i = 0; i < 35; ++i) ids.put(i == 1 || i == 2 ? 1 : 0, 4);
        ids.put(0b0, 1), ids.put(0b0, 1);
        text += ids.bytes;
        BitWriter t;
        t.put(0b0, 1);                              // first strip: -1 (B.11)
        t.put(0b0, 1);                              // strip 0 (B.11)
        t.put(0b00, 2), t.put(0, 7);                // first S 0 (B.6)
        t.put(0b0, 1), t.put(0b1, 1);               // symbol 0, refined
        t.put(0b110, 3), t.put(0b0, 1);             // RDW 1, RDH 0 (B.14)
        t.put(0b0, 1), t.put(0b0, 1);               // RDX, RDY 0 (B.14)
        qvxtest::MqEncoder textCoder;
        const std::string againData = refinementWord(textCoder, again, refined, marker);
        putWordSize(&t, againData.size());
        text += t.bytes + againData;
        BitWriter u;
        u.put(0b00, 2), u.put(1, 1);   // delta S 1 (B.8): next at 6 + 1
        u.put(0b1, 1), u.put(0b0, 1);  // symbol 1, not refined
        u.put(0b01, 2);               // end of strip (B.8 out of band)
        text += u.bytes;

        const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(24, 10)) + qvxtest::segment(1, 0, first) +
                                   qvxtest::segment(2, 0, second, {1}) + qvxtest::segment(3, 6, text, {2}) +
                                   kEndOfPage;
        // The refined instance covers S 0..6; the aggregate starts at 6 + 1.
        Bits expected(24, 10);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 7; ++x) expected.set(1 + x, 2 + y, again.get(x, y));
            for (int x = 0; x < 11; ++x) {
                const int v = (x < 5 && glyph.get(x, y)) || (x >= 5 && refined.get(x - 5, y));
                expected.set(1 + 7 + x, 2 + y, expected.get(1 + 7 + x, 2 + y) | v);
            }
        }
        const Bits got = qvxtest::decodeWithFilter(stream);
        EXPECT_EQ(got, expected) << qvxtest::describe(got);
    }
}

// Several refinement bitmaps in one Huffman-coded segment, each of its own
// size, the contexts going on from one to the next: a dictionary refines
// the input symbol and then that copy; a text region refines both copies
// as it places them. Each word ends well before the segment does, so the
// decoder must hold the next word to its own size however many came
// before it (the words counted twice once left the second one short, the
// dictionary failed and the page stayed blank).
TEST(Jbig2DecoderTest, HuffmanSegmentsWithSeveralRefinementBitmaps) {
    const Bits glyph = qvxtest::sampleImage(5, 6, 83);
    Bits copyA(6, 6), copyB(7, 6), againA(7, 6), againB(7, 7);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) copyA.set(x, y, x < 5 ? glyph.get(x, y) ^ ((x + y) % 4 == 1) : y % 3 == 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) copyB.set(x, y, x < 6 ? copyA.get(x, y) ^ ((2 * x + y) % 5 == 2) : y % 2);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) againA.set(x, y, x < 6 ? copyA.get(x, y) ^ ((x * y) % 5 == 4) : (y + 1) % 2);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) againB.set(x, y, y < 6 ? copyB.get(x, y) ^ ((x + 3 * y) % 7 == 0) : x % 3 == 1);

    for (bool marker : {true, false}) {
        SCOPED_TRACE(marker ? "coded data with its marker" : "coded data without a marker");
        // The refinement/aggregation dictionary: Huffman, refinement
        // template 1; three symbols in all, IDs of 2 bits. One height class
        // of two refined symbols.
        std::string dict = std::string("\x10\x03", 2);
        qvxtest::put32(&dict, 2);  // exported
        qvxtest::put32(&dict, 2);  // new
        qvxtest::MqEncoder dictCoder;
        BitWriter d1;
        d1.put(0b1110, 4), d1.put(2, 3);  // delta height 6 (B.4)
        d1.put(0b1110, 4), d1.put(3, 3);  // width 6 (B.2)
        d1.put(0b0, 1), d1.put(1, 4);     // one instance (B.1)
        d1.put(0, 2);                     // symbol 0: the input symbol
        d1.put(0b0, 1), d1.put(0b0, 1);   // RDX, RDY 0 (B.15)
        const std::string wordA = refinementWord(dictCoder, copyA, glyph, marker);
        putWordSize(&d1, wordA.size());
        BitWriter d2;
        d2.put(0b10, 2);                 // delta width 1: width 7 (B.2)
        d2.put(0b0, 1), d2.put(1, 4);    // one instance (B.1)
        d2.put(1, 2);                    // symbol 1: the copy just made
        d2.put(0b0, 1), d2.put(0b0, 1);  // RDX, RDY 0 (B.15)
        const std::string wordB = refinementWord(dictCoder, copyB, copyA, marker);
        putWordSize(&d2, wordB.size());
        BitWriter d3;
        d3.put(0b111111, 6);           // end of the height class (B.2)
        d3.put(0b0, 1), d3.put(1, 4);  // not exported: the input symbol (B.1)
        d3.put(0b0, 1), d3.put(2, 4);  // exported: both copies
        dict += d1.bytes + wordA + d2.bytes + wordB + d3.bytes;

        // The text region: Huffman with refinement (template 1), corner
        // top-left, tables B.6, B.8, B.11, B.14 (x4), B.1; two instances,
        // both refined.
        std::string text = qvxtest::regionInfo(20, 7, 1, 2, 0);
        text += std::string("\x80\x13", 2);
        text += std::string("\x00\x00", 2);
        qvxtest::put32(&text, 2);
        BitWriter ids;  // both symbols of code length 1, as above
        for (int i = 0; i < 35; ++i) ids.put(i == 1 || i == 2 ? 1 : 0, 4);
        ids.put(0b0, 1), ids.put(0b0, 1);
        qvxtest::MqEncoder textCoder;
        BitWriter t1;
        t1.put(0b0, 1);                    // first strip: -1 (B.11)
        t1.put(0b0, 1);                    // strip 0 (B.11)
        t1.put(0b00, 2), t1.put(0, 7);     // first S 0 (B.6)
        t1.put(0b0, 1), t1.put(0b1, 1);    // copy A, refined
        t1.put(0b110, 3), t1.put(0b0, 1);  // RDW 1, RDH 0 (B.14)
        t1.put(0b0, 1), t1.put(0b0, 1);    // RDX, RDY 0 (B.14)
        const std::string wordC = refinementWord(textCoder, againA, copyA, marker);
        putWordSize(&t1, wordC.size());
        BitWriter t2;
        t2.put(0b00, 2), t2.put(1, 1);     // delta S 1 (B.8): next at 6 + 1
        t2.put(0b1, 1), t2.put(0b1, 1);    // copy B, refined
        t2.put(0b0, 1), t2.put(0b110, 3);  // RDW 0, RDH 1 (B.14)
        t2.put(0b0, 1), t2.put(0b0, 1);    // RDX, RDY 0 (B.14)
        const std::string wordD = refinementWord(textCoder, againB, copyB, marker);
        putWordSize(&t2, wordD.size());
        BitWriter t3;
        t3.put(0b01, 2);  // end of strip (B.8 out of band)
        text += ids.bytes + t1.bytes + wordC + t2.bytes + wordD + t3.bytes;

        const std::string stream =
            qvxtest::segment(0, 48, qvxtest::pageInfo(24, 10)) +
            qvxtest::segment(1, 0, storedSymbolDictionary(glyph)) + qvxtest::segment(2, 0, dict, {1}) +
            qvxtest::segment(3, 6, text, {2}) + kEndOfPage;
        Bits expected(24, 10);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) expected.set(1 + x, 2 + y, againA.get(x, y));
            for (int x = 0; x < 7; ++x) expected.set(1 + 7 + x, 2 + y, againB.get(x, y));
        }
        const Bits got = qvxtest::decodeWithFilter(stream);
        EXPECT_EQ(got, expected) << qvxtest::describe(got);
    }
}

// --- Damaged and hostile streams ---------------------------------------------

// A page of 64 x 32 with two generic regions of one picture: an
// intermediate region, kept for refinement and never drawn on the page, and
// the picture drawn at (5, 3). (jbig2dec draws a different page for the
// intermediate region; without it, it agrees with the decoder.)
Bits validSampleImage() { return qvxtest::sampleImage(50, 20, 21); }

std::string validSample() {
    const Bits img = validSampleImage();
    const int atx[4] = {3, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};
    return qvxtest::segment(0, 48, qvxtest::pageInfo(64, 32)) +
           genericRegionSegment(1, 36, img, 0, 0, 0, 0, true, atx, aty) +
           genericRegionSegment(2, 38, img, 5, 3, 2, 1, false, atx, aty) + kEndOfPage;
}

TEST(Jbig2DecoderTest, TruncatedAndCorruptedStreamsEndCleanly) {
    const std::string good = validSample();
    // The whole stream gives its page of 64 x 32 with the picture at (5, 3);
    // every cut gives no page (the page information is not complete) or
    // the page of 64 x 32.
    const qvxtest::Bits whole = qvxtest::decodeWithFilter(good);
    const Bits img = validSampleImage();
    Bits expected(64, 32);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) expected.set(5 + x, 3 + y, img.get(x, y));
    EXPECT_EQ(whole.w, expected.w);
    EXPECT_EQ(whole.h, expected.h);
    EXPECT_TRUE(whole.px == expected.px);
    const size_t pageInfoEnd = qvxtest::segment(0, 48, qvxtest::pageInfo(64, 32)).size();
    for (size_t n = 0; n < good.size(); ++n) {
        const qvxtest::Bits cut = qvxtest::decodeWithFilter(good.substr(0, n));
        if (n < pageInfoEnd) {
            EXPECT_EQ(cut.w * cut.h, 0) << n;
        } else {
            EXPECT_EQ(cut.w, 64) << n;
            EXPECT_EQ(cut.h, 32) << n;
        }
    }
    uint32_t r = 12345;
    for (int round = 0; round < 400; ++round) {
        std::string bad = good;
        for (int k = 0; k < 3; ++k) {
            r = r * 1103515245u + 12345u;
            bad[(r >> 8) % bad.size()] = static_cast<char>(r >> 24);
        }
        qvxtest::decodeWithFilter(bad);
    }
}

TEST(Jbig2DecoderTest, HostileSizesAndCountsFailTheSegmentOnly) {
    using qvxtest::put32;
    using qvxtest::segment;
    const std::string page = segment(0, 48, qvxtest::pageInfo(16, 8));
    auto region = [](uint32_t w, uint32_t h) {
        std::string d = qvxtest::regionInfo(w, h, 0, 0, 0);
        d.push_back(0);
        d.append(8, '\0');
        return d;
    };
    std::string longRefs;
    put32(&longRefs, 5);
    longRefs += "\x26\xff\xff\xff\xff";  // 2^29 - 1 referred-to segments
    std::string textRegion = qvxtest::regionInfo(16, 8, 0, 0, 0);
    textRegion += std::string("\x00\x00", 2);
    put32(&textRegion, 0xffffffffu);  // instances without data
    std::string symbols = std::string("\x00\x00", 2) + std::string(8, '\0');
    put32(&symbols, 1);
    put32(&symbols, 0xffffffffu);  // new symbols
    std::string patterns = std::string("\x00\xff\xff", 3);
    put32(&patterns, 0xfffffffeu);  // grey values: a 2^40-pixel collective bitmap
    std::string halftone = qvxtest::regionInfo(16, 8, 0, 0, 0);
    halftone.push_back(0);
    put32(&halftone, 0x10000);
    put32(&halftone, 0x7fff);
    put32(&halftone, 0x80000000u);
    put32(&halftone, 0x7fffffffu);
    halftone += std::string("\xff\xff\xff\xff", 4);
    std::string farGrid = qvxtest::regionInfo(16, 8, 0, 0, 0);
    farGrid.push_back(0x08);  // skip enabled
    put32(&farGrid, 3);
    put32(&farGrid, 3);
    put32(&farGrid, 0x7fffffffu);
    put32(&farGrid, 0x80000000u);
    farGrid += std::string("\xff\xff\xff\xff", 4);
    farGrid.append(64, '\0');
    const std::string patternDict =
        segment(1, 16, std::string("\x00\x04\x04\x00\x00\x00\x01", 7) + std::string(20, '\0'));
    const struct { const char* name; std::string stream; } cases[] = {
        {"huge page", segment(0, 48, qvxtest::pageInfo(0x7fffffffu, 0x7fffffffu))},
        {"zero page", segment(0, 48, qvxtest::pageInfo(0, 8))},
        {"zero region", page + segment(1, 38, region(0, 5))},
        {"huge region", page + segment(1, 38, region(0xffffffffu, 0xffffffffu))},
        {"long referred-to count", page + longRefs},
        {"endless text region", page + segment(1, 6, textRegion)},
        {"endless symbol dictionary", page + segment(1, 0, symbols)},
        {"huge pattern dictionary", page + segment(1, 16, patterns)},
        {"huge halftone grid", page + patternDict + segment(2, 22, halftone, {1})},
        {"halftone grid at the ends of the coordinate range", page + patternDict + segment(2, 22, farGrid, {1})},
        {"striped page past its budget", segment(0, 48, qvxtest::pageInfo(4096, 0xffffffffu, 0, 0x8010)) +
                                             segment(1, 38, qvxtest::regionInfo(1, 1, 0, 0x7ffffff0u, 0) +
                                                                std::string("\x06", 1) + std::string("\x02\xff", 2) + std::string(4, '\0'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bits got = qvxtest::decodeWithFilter(c.stream + kEndOfPage);
        if (c.stream.compare(0, page.size(), page) == 0) {
            // The page survives the bad segment.
            EXPECT_EQ(got.w, 16);
            EXPECT_EQ(got.h, 8);
        }
    }
}

// A refinement region as large as the budget allows, coded in a few hundred
// bytes (a blank page refined into a few bars and a diagonal), decodes to
// its image and agrees with jbig2dec: a small hostile stream can ask for
// every one of these pixels, so each must be cheap to decode.
TEST(Jbig2DecoderTest, LargeRefinementRegionsFromFewBytes) {
    const int size = 4096;
    Bits target(size, size);
    for (int y = 1000; y < 1400; ++y)
        for (int x = 500; x < 3500; ++x) target.set(x, y, 1);
    for (int y = 2000; y < 4000; ++y)
        for (int x = 3000; x < 3040; ++x) target.set(x, y, 1);
    for (int k = 0; k < size; ++k) target.set(k, k, 1);
    const Bits blank(size, size);
    const struct { int templ; bool tpgron; } cases[] = {{0, false}, {1, true}};
    const bool haveJbig2dec = qvxtest::haveTool("jbig2dec");
    for (const auto& c : cases) {
        SCOPED_TRACE("refinement template " + std::to_string(c.templ) + (c.tpgron ? " TPGRON" : ""));
        const int atx[2] = {-1, -1}, aty[2] = {-1, -1};
        std::string refine = qvxtest::regionInfo(size, size, 0, 0, 4);
        refine.push_back(static_cast<char>(c.templ | (c.tpgron ? 2 : 0)));
        if (c.templ == 0)
            for (int i = 0; i < 2; ++i) {
                refine.push_back(static_cast<char>(atx[i]));
                refine.push_back(static_cast<char>(aty[i]));
            }
        refine += qvxtest::encodeRefinement(target, blank, c.templ, c.tpgron, atx, aty);
        const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(size, size)) +
                                   qvxtest::segment(1, 42, refine) + kEndOfPage;
        EXPECT_LT(stream.size(), 4096u);
        EXPECT_TRUE(qvxtest::decodeWithFilter(stream) == target);
        if (haveJbig2dec) {
            EXPECT_TRUE(referenceAgrees(stream, target));
        }
    }
    QVX_REQUIRE_REFERENCE(haveJbig2dec, "jbig2dec");
}

// A segment that fails (here a region of width 0) is dropped; what was
// placed before it and what follows it are served.
TEST(Jbig2DecoderTest, RegionsAroundABadSegmentAreServed) {
    const Bits a = qvxtest::sampleImage(12, 6, 31), b = qvxtest::sampleImage(9, 7, 32);
    const int atx[4] = {3, -3, 2, -2}, aty[4] = {-1, -1, -2, -2};
    std::string zero = qvxtest::regionInfo(0, 5, 0, 0, 0);
    zero.push_back(0);
    zero.append(8, '\0');
    zero += qvxtest::encodeGeneric(Bits(1, 5), 0, false, atx, aty);
    const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(24, 20)) +
                               genericRegionSegment(1, 38, a, 0, 0, 0, 0, false, atx, aty) +
                               qvxtest::segment(2, 38, zero) +
                               genericRegionSegment(3, 38, b, 10, 10, 0, 1, false, atx, aty) + kEndOfPage;
    Bits expected(24, 20);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) expected.set(x, y, a.get(x, y));
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) expected.set(10 + x, 10 + y, b.get(x, y));
    EXPECT_EQ(qvxtest::decodeWithFilter(stream), expected);
}

// The image's own Width and Height bound the page: a page information
// segment far larger than the image gives no page rather than a huge one.
TEST(Jbig2DecoderTest, PageSizeIsHeldToTheImageDictionary) {
    const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(4000, 4000)) + kEndOfPage;
    EXPECT_EQ(qvxtest::decodeWithFilter(stream, nullptr, 100, 100).w, 0);
    EXPECT_EQ(qvxtest::decodeWithFilter(stream, nullptr, 4000, 4000).w, 4000);
}

// Coordinates that keep growing (Huffman codes of the largest values, data
// all ones; arithmetic data of noise) stay in range, and every instance is
// counted whether or not its symbol exists.
// A generic region of millions of one-pixel rows costs its rows, not only
// its pixels: coded in a few hundred bytes it would otherwise keep the
// decoder busy for long within the pixel budget. It is refused at the work
// bound, and the page stays blank.
TEST(Jbig2DecoderTest, TallRegionsOfNarrowRowsAreChargedForTheirRows) {
    const uint32_t height = 6u << 20;
    std::string region = qvxtest::regionInfo(1, height, 0, 0, 0);
    region.push_back(0);           // arithmetic, template 0, no typical prediction
    region.append(8, '\0');        // adaptive pixels
    uint32_t r = 7;
    for (int i = 0; i < 400; ++i) {
        r = r * 1103515245u + 12345u;
        region.push_back(static_cast<char>(r >> 24));
    }
    const std::string stream = qvxtest::segment(0, 48, qvxtest::pageInfo(1, height)) +
                               qvxtest::segment(1, 38, region) + kEndOfPage;
    const Bits got = qvxtest::decodeWithFilter(stream);
    ASSERT_EQ(got.w, 1);
    ASSERT_EQ(got.h, static_cast<int>(height));
    int64_t black = 0;
    for (int y = 0; y < got.h; ++y) black += got.get(0, y);
    EXPECT_EQ(black, 0);
}

TEST(Jbig2DecoderTest, TextRegionsWithRunawayCoordinatesEnd) {
    const std::string page = qvxtest::segment(0, 48, qvxtest::pageInfo(32, 16));
    const std::string dictionaryData = [] {
        const Bits glyph = qvxtest::sampleImage(3, 4, 2);
        std::string d = std::string("\x00\x01", 2);  // Huffman, tables B.4, B.2, B.1
        qvxtest::put32(&d, 1);
        qvxtest::put32(&d, 1);
        // delta height 4 (B.4: 1110 + 3 bits 000), width 3 (B.2: 1110 + 000),
        // OOB (B.2: 111111), collective size 0 (B.1: 0 + 0000), then the
        // uncompressed 3 x 4 bitmap, then export runs 0 and 1 (B.1).
        BitWriter w;
        w.put(0b1110000, 7), w.put(0b1110000, 7), w.put(0b111111, 6), w.put(0b00000, 5);
        std::string bits = w.bytes;
        std::string raw;
        for (int y = 0; y < 4; ++y) {
            int v = 0;
            for (int x = 0; x < 3; ++x) v |= glyph.get(x, y) << (7 - x);
            raw.push_back(static_cast<char>(v));
        }
        BitWriter runs;
        runs.put(0b00000, 5), runs.put(0b00001, 5);
        return d + bits + raw + runs.bytes;
    }();
    for (bool huffman : {true, false}) {
        std::string text = qvxtest::regionInfo(32, 16, 0, 0, 0);
        text.push_back(0);
        text.push_back(huffman ? 1 : 0);
        if (huffman) text += std::string("\x00\x00", 2);
        qvxtest::put32(&text, 1000);
        // Huffman: a symbol ID table giving the one symbol a 1-bit code
        // (run code 1 has prefix length 1, all others none), then ones.
        std::string body = huffman ? std::string("\x01", 1) + std::string(17, '\0') : std::string();
        uint32_t r = 99;
        for (int i = 0; i < 3000; ++i) {
            r = r * 1103515245u + 12345u;
            body.push_back(huffman ? '\xff' : static_cast<char>(r >> 24));
        }
        const std::string stream = page + qvxtest::segment(1, 0, dictionaryData) +
                                   qvxtest::segment(2, 6, text + body, {1}) + kEndOfPage;
        const Bits got = qvxtest::decodeWithFilter(stream);
        EXPECT_EQ(got.w, 32);
        EXPECT_EQ(got.h, 16);
    }
}

}  // namespace
