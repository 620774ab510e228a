// The glyph cache of RasterFont: slot and set sizes from the glyph box
// (computed in 64 bits, with glyphs too large to cache left out), hits,
// age-ordered replacement within a set, and sub-pixel positions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "foundation/Memory.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFont.h"

namespace {

const double kIdentity[4] = {1, 0, 0, 1};

// A font whose glyphs are w x h blocks filled with the code's low byte; it
// counts the glyphs it makes.
class CountingFont : public RasterFont {
public:
    CountingFont(int x0, int y0, int x1, int y1, bool aa)
        : RasterFont(nullptr, kIdentity, kIdentity, aa) {
        xMin = x0;
        yMin = y0;
        xMax = x1;
        yMax = y1;
        initCache();
    }
    bool makeGlyph(int code, int, int, GlyphBitmap* g) override {
        ++made;
        if (code < 0) return false;
        const int rowBytes = antialias ? w : (w + 7) >> 3;
        g->x = 1;
        g->y = 2;
        g->w = w;
        g->h = h;
        g->antialiased = antialias;
        g->ownedData.reset(static_cast<uint8_t*>(memAllocArray(h, rowBytes)));
        std::memset(g->ownedData.get(), code & 0xFF, size_t(h * rowBytes));
        g->data = g->ownedData.get();
        return true;
    }
    RasterPath* getGlyphPath(int) override { return nullptr; }

    // Gets a glyph, checks its contents, and releases it as the rasterizer
    // does; returns whether it came from the cache.
    bool draw(int code, int xFrac = 0) {
        const int before = made;
        GlyphBitmap g;
        EXPECT_TRUE(getGlyph(code, xFrac, 0, &g));
        EXPECT_EQ(g.w, w);
        EXPECT_EQ(g.data[0], code & 0xFF);
        EXPECT_EQ(g.x, 1);
        return made == before;
    }

    int made = 0;
    int w = 4, h = 4;
};

TEST(GlyphCache, SizesFromTheGlyphBox) {
    struct Row {
        const char* name;
        int x0, y0, x1, y1;
        bool aa;
        int glyphW, glyphH, glyphSize, sets;
    } rows[] = {
        // 12-pixel font with a 14 x 16 box: 17 x 19 slots; the most sets
        // (128 x 8 slots, 330,752 bytes) fit the budget of one font.
        {"small", 0, -12, 14, 4, true, 17, 19, 323, 128},
        {"small_1bit", 0, -12, 14, 4, false, 17, 19, 57, 128},
        // 21-pixel text: 64 sets (452,608 bytes).
        {"text_at_150dpi", -2, -24, 21, 7, true, 26, 34, 884, 64},
        {"5000_bytes", -10, -40, 87, 7, true, 100, 50, 5000, 8},
        {"20000_bytes", 0, 0, 197, 97, true, 200, 100, 20000, 2},
        // One set even above the budget of one font (512 KB).
        {"90000_bytes", 0, 0, 297, 297, true, 300, 300, 90000, 1},
        // Slots above the cacheable limit: nothing is cached.
        {"too_large", 0, 0, 600, 600, true, 0, 0, 0, 0},
        // A box spanning the whole int range must not overflow.
        {"whole_int_range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, true, 0, 0, 0, 0},
        {"inverted", 10, 10, -20, -20, true, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CountingFont f(r.x0, r.y0, r.x1, r.y1, r.aa);
        EXPECT_EQ(f.getGlyphW(), r.glyphW);
        EXPECT_EQ(f.getGlyphH(), r.glyphH);
        EXPECT_EQ(f.getGlyphSize(), r.glyphSize);
        EXPECT_EQ(f.getCacheSets(), r.sets);
        // Without a cache every glyph is made afresh and handed over.
        EXPECT_FALSE(f.draw(3));
        EXPECT_EQ(f.draw(3), r.sets > 0);
    }
}

TEST(GlyphCache, HitsAndReplacementOfTheOldest) {
    CountingFont f(0, -12, 14, 4, true);
    const int s = f.getCacheSets();
    ASSERT_GT(s, 1);
    // Codes 0, s, ..., 7s fill set 0.
    for (int code = 0; code < 8 * s; code += s) EXPECT_FALSE(f.draw(code));
    EXPECT_TRUE(f.draw(0));        // hit: 0 is now the newest
    EXPECT_TRUE(f.draw(7 * s));
    EXPECT_FALSE(f.draw(8 * s));   // a ninth code replaces the oldest, s
    EXPECT_TRUE(f.draw(0));
    EXPECT_TRUE(f.draw(2 * s));
    EXPECT_FALSE(f.draw(s));       // s was evicted; it replaces 3s, now the oldest
    EXPECT_FALSE(f.draw(3 * s));
    // Other sets are untouched.
    EXPECT_FALSE(f.draw(1));
    EXPECT_TRUE(f.draw(1));
    EXPECT_TRUE(f.draw(8 * s));
    EXPECT_EQ(f.made, 12);
    // A code the font has not is not cached either.
    GlyphBitmap g;
    EXPECT_FALSE(f.getGlyph(-8, 0, 0, &g));
}

// The glyphs of a page of text stay cached: the printable codes of a simple
// font at all four sub-pixel positions are each made once, however often the
// page draws them.
TEST(GlyphCache, HoldsEveryGlyphOfATextPage) {
    CountingFont f(-2, -24, 21, 7, true);  // 21-pixel text at 150 dpi
    for (int pass = 0; pass < 3; ++pass) {
        for (int code = 32; code < 127; ++code) {
            for (int frac = 0; frac < 4; ++frac) EXPECT_EQ(f.draw(code, frac), pass > 0);
        }
    }
    EXPECT_EQ(f.made, 95 * 4);
}

// A font may hand out glyph data it keeps itself (no ownedData): the cache
// keeps a copy of its own and leaves the font's data alone.
TEST(GlyphCache, CopiesGlyphDataItDoesNotOwn) {
    class SharedDataFont : public CountingFont {
    public:
        SharedDataFont() : CountingFont(0, -12, 14, 4, true) {}
        bool makeGlyph(int code, int xFrac, int yFrac, GlyphBitmap* g) override {
            GlyphBitmap own;
            if (!CountingFont::makeGlyph(code, xFrac, yFrac, &own)) return false;
            std::memcpy(rows, own.data, sizeof rows);
            *g = std::move(own);
            g->ownedData.reset();
            g->data = rows;
            return true;
        }
        uint8_t rows[16];
    } f;
    EXPECT_FALSE(f.draw(40));
    EXPECT_FALSE(f.draw(41));  // the font's rows now hold glyph 41
    EXPECT_TRUE(f.draw(40));   // the cached copy still holds 40
    EXPECT_EQ(f.rows[0], 41);
}

TEST(GlyphCache, SubPixelPositionsAndOversizedGlyphs) {
    struct Row {
        const char* name;
        int boxH;
        bool aa;
        bool separate;  // xFrac 0 and 2 cached apart
    } rows[] = {
        {"antialiased", 16, true, true},
        {"taller_than_50", 60, true, false},
        {"one_bit", 16, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CountingFont f(0, 0, 14, r.boxH, r.aa);
        EXPECT_FALSE(f.draw(5, 0));
        EXPECT_EQ(f.draw(5, 2), !r.separate);
        EXPECT_TRUE(f.draw(5, 2));
        EXPECT_TRUE(f.draw(5, 0));
    }
    // A glyph larger than its slot is handed over each time, not cached.
    CountingFont f(0, 0, 14, 16, true);
    f.w = 30;
    EXPECT_FALSE(f.draw(7));
    EXPECT_FALSE(f.draw(7));
}

}  // namespace
