// Pattern dictionaries and halftone regions (ITU-T T.88 6.6, 6.7, 7.4.4,
// 7.4.5).
#include <vector>

#include "foundation/EngineError.h"
#include "imagecodecs/Jbig2Decoder.h"
#include "imagecodecs/Jbig2DecoderInternal.h"

// Unpacks a pattern dictionary whose patterns are coded side by side in one wide bitmap, then cuts
// that bitmap into equal slices. Pattern g lies at x = g * pw, so with pw = 8 pattern 2 covers
// columns 16 to 23. A header cut short is reported and stores nothing.
void Jbig2Decoder::readPatternDictionarySegment(const SegmentHeader& h) {
    uint32_t flags, pw, ph, grayMax;
    if (!readU8(&flags) || !readU8(&pw) || !readU8(&ph) || !readU32(&grayMax)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    const bool mmr = flags & 1;
    const int templ = static_cast<int>((flags >> 1) & 3);
    // The collective bitmap is (grayMax + 1) patterns wide: a 64-bit product
    // that newBitmap holds against the pixel budget.
    const int64_t count = static_cast<int64_t>(grayMax) + 1;
    const int64_t collectiveWidth = count * pw;
    if (pw == 0 || ph == 0) fail("Bad bitmap size in JBIG2 segment");
    // The first adaptive pixel sits one pattern width to the left on the same row, so each pixel
    // is predicted from the same spot in the previous pattern: with pw = 8, column 13 looks at
    // column 5.
    int atx[4] = {-static_cast<int>(pw), -3, 2, -2};
    int aty[4] = {0, -1, -2, -2};
    if (!mmr) {
        // Checked before any decoding so no contexts are touched for nothing.
        if (!Jbig2Bitmap::validSize(collectiveWidth, ph) ||
            static_cast<uint64_t>(collectiveWidth) * ph > budget)
            fail("Bad bitmap size in JBIG2 segment");
        prepareGenericContexts(templ, nullptr);
        startArithmetic();
    }
    // The 7 bytes taken off are the header fields read above: three single bytes and the 4-byte
    // grayMax.
    auto collective = decodeGenericBitmap(mmr, collectiveWidth, ph, templ, false, nullptr, atx, aty,
                                          static_cast<int32_t>(h.dataLength - 7));
    auto dict = std::make_unique<Jbig2PatternDictionary>(h.number, static_cast<uint32_t>(count));
    for (int64_t g = 0; g < count; ++g)
        dict->setBitmap(static_cast<uint32_t>(g),
                        collective->getSlice(g * pw, 0, static_cast<int>(pw), static_cast<int>(ph)));
    // release() hands the dictionary over to storeSegment; halftone regions later look it up by
    // this number.
    storeSegment(dict.release(), h.number);
}

// Decodes one grey value per grid cell, bit plane by bit plane, and draws the pattern with that
// index at the cell's position. The pattern dictionary must already be stored, since the number of
// planes depends on its size.
void Jbig2Decoder::readHalftoneRegionSegment(const SegmentHeader& h, bool immediate) {
    uint32_t w, ht, x, y, flags, gridW, gridH, gridXU, gridYU, vx, vy;
    int op;
    if (!readRegionInfo(&w, &ht, &x, &y, &op) || !readU8(&flags) || !readU32(&gridW) || !readU32(&gridH) ||
        !readU32(&gridXU) || !readU32(&gridYU) || !readU16(&vx) || !readU16(&vy)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    const bool mmr = flags & 1;
    const int templ = static_cast<int>((flags >> 1) & 3);
    const bool enableSkip = (flags >> 3) & 1;
    const int patternOp = static_cast<int>((flags >> 4) & 7);
    const int defaultPixel = static_cast<int>((flags >> 7) & 1);
    const int64_t gridX = static_cast<int32_t>(gridXU);
    const int64_t gridY = static_cast<int32_t>(gridYU);

    // The zero tests come first because ht is the divisor; the quotient test keeps w * ht within
    // 31 bits without computing a product that could overflow.
    if (w == 0 || ht == 0 || w >= 0x7fffffffu / ht) fail("Bad bitmap size in JBIG2 halftone segment");
    if (gridH == 0 || gridW >= 0x7fffffffu / gridH) fail("Bad grid size in JBIG2 halftone segment");
    if (h.referred.size() != 1) fail("Bad symbol dictionary reference in JBIG2 halftone segment");
    Jbig2Segment* s = lookupSegment(h.referred[0]);
    if (!s || s->getKind() != Jbig2SegmentKind::PatternDictionary)
        fail("Bad symbol dictionary reference in JBIG2 halftone segment");
    const auto* patterns = static_cast<Jbig2PatternDictionary*>(s);
    const uint32_t patternCount = patterns->getSize();
    // Smallest number of bits that can index every pattern: 17 patterns need 5 planes. A single
    // pattern needs none, so no plane is decoded and every cell keeps grey value 0.
    uint32_t planes = 0;
    while (planes < 32 && (uint64_t(1) << planes) < patternCount) ++planes;
    const Jbig2Bitmap* first = patterns->getBitmap(0);
    const int64_t pw = first->getWidth();
    const int64_t ph = first->getHeight();

    auto region = newBitmap(w, ht);
    if (defaultPixel)
        region->clearToOne();
    else
        region->clearToZero();
    // A grid finer than the region's own pixels (four cells a pixel and
    // more) comes from damaged data; each cell keeps a 32-bit grey value.
    const uint64_t cells = static_cast<uint64_t>(gridW) * gridH;
    // Dividing the budget by 4 matches the four bytes each cell takes in gray. The constant leaves
    // small regions some slack: 100 x 100 pixels allow 40000 + 65536 cells.
    if (cells > budget / 4 || cells > static_cast<uint64_t>(w) * ht * 4 + 65536)
        fail("Bad grid size in JBIG2 halftone segment");
    // Done once ahead of the plane loop, not per plane, because the planes follow one another in
    // the same coded data.
    if (planes > 0 && !mmr) {
        prepareGenericContexts(templ, nullptr);
        startArithmetic();
    }

    // Cell positions in 64 bits, in whole pixels (T.88 6.6.5.2): the
    // 1/256-pixel grid position is shifted down before any pixel size is
    // added.
    auto cellX = [&](int64_t m, int64_t n) { return (gridX + m * vy + n * vx) >> 8; };
    // With a zero origin, vx = 1024 and vy = 256, cell m = 1, n = 2 lands at x = (256 + 2048) >> 8
    // = 9 and y = (1024 - 512) >> 8 = 2.
    auto cellY = [&](int64_t m, int64_t n) { return (gridY + m * vx - n * vy) >> 8; };

    std::unique_ptr<Jbig2Bitmap> skip;
    if (enableSkip && gridW > 0) {
        skip = newBitmap(gridW, gridH);
        skip->clearToZero();
        for (int64_t m = 0; m < gridH; ++m) {
            for (int64_t n = 0; n < gridW; ++n) {
                const int64_t cx = cellX(m, n);
                const int64_t cy = cellY(m, n);
                // Marks cells whose pattern lies wholly outside the region. With pw = 8, cx = -8
                // is skipped, while cx = -7 still shows one column.
                if (cx + pw <= 0 || cx >= w || cy + ph <= 0 || cy >= ht)
                    skip->setPixel(static_cast<int>(n), static_cast<int>(m));
            }
        }
    }

    std::vector<uint32_t> gray(cells, 0);
    int atx[4] = {templ <= 1 ? 3 : 2, -3, 2, -2};
    int aty[4] = {-1, -1, -2, -2};
    for (uint32_t plane = 0; plane < planes; ++plane) {
        auto bits = decodeGenericBitmap(mmr, gridW, gridH, templ, false, skip.get(), atx, aty, -1);
        for (int64_t m = 0; m < gridH; ++m)
            for (int64_t n = 0; n < gridW; ++n) {
                uint32_t& g = gray[static_cast<size_t>(m * gridW + n)];
                // Planes arrive highest bit first and are Gray coded: each bit is XORed with the
                // bit decoded before it, which is now the lowest bit of g. Plane bits 1, 1, 0 give
                // g = 1, then 2, then 4.
                g = (g << 1) | (static_cast<uint32_t>(bits->getPixel(n, m)) ^ (g & 1));
            }
    }

    // Row by row, left to right: where patterns overlap, patternOp combines the later cell with
    // what earlier ones drew, so the order affects the result.
    for (int64_t m = 0; m < gridH; ++m) {
        checkProgress();
        addWork(gridW);
        for (int64_t n = 0; n < gridW; ++n) {
            if (skip && skip->getPixel(n, m)) continue;
            uint32_t g = gray[static_cast<size_t>(m * gridW + n)];
            // A grey value past the dictionary draws its last pattern.
            if (g >= patternCount) g = patternCount - 1;
            const Jbig2Bitmap* pattern = patterns->getBitmap(g);
            addWork(pattern->getDataSize());
            region->combine(*pattern, cellX(m, n), cellY(m, n), patternOp);
        }
    }

    if (immediate)
        placeRegion(std::move(region), x, y, op);
    else
        storeSegment(region.release(), h.number);
}
