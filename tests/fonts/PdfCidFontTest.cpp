// CID-keyed fonts: collection and Unicode map, the construction failures,
// horizontal and vertical metrics, the CIDToGIDMap with its size cap.
#include <gtest/gtest.h>

#include <string>

#include "fonts/FontsTestSupport.h"
#include "fonts/PdfCidFont.h"
#include "fonts/PdfFontTestSupport.h"

namespace {

using fontstest::FontDoc;

// The results of one nextChar call. The zeros matter for unicode, which stays 0 when the code has
// no Unicode value.
struct Metrics {
    uint32_t cid = 0;
    int unicodeCount = 0;
    uint32_t unicode = 0;
    double dx = 0, dy = 0, ox = 0, oy = 0;
    int used = 0;
};

// Decodes just the first code of bytes; used tells how many bytes it took. The capacity passed for
// Unicode values must stay equal to the size of u.
Metrics next(const PdfFont& font, const std::string& bytes) {
    Metrics m;
    uint32_t u[8];
    m.used = font.nextChar(bytes.data(), static_cast<int>(bytes.size()), &m.cid, u, 8,
                           &m.unicodeCount, &m.dx, &m.dy, &m.ox, &m.oy);
    // u is not initialised, so its first element may be read only when the font reported at least
    // one value.
    if (m.unicodeCount > 0) m.unicode = u[0];
    return m;
}

// A Type 0 font (object 10) over descendant 11 with the given entries.
std::map<int, std::string> type0(const std::string& descendant, const std::string& font = "",
                                 const std::string& encoding = "/Identity-H",
                                 const std::string& subtype = "CIDFontType2") {
    // The descendant's collection is Adobe-Identity, so a CID has a Unicode value without a
    // ToUnicode entry. The descendant text goes into object 11 and the font text into object 10; a
    // test must put each entry in the dictionary it belongs to.
    return {{10, "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding " + encoding +
                     " /DescendantFonts [11 0 R] " + font + " >>"},
            {11, "<< /Type /Font /Subtype /" + subtype +
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> " +
                     descendant + " >>"}};
}

// Makes the two-byte code, high byte first, that the Identity CMaps read as the CID itself: 0x0141
// becomes the bytes 01 41. Bits above the low sixteen are lost, so c must not exceed 0xFFFF.
std::string cid(unsigned c) { return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)}; }

// Widths are given in thousandths and come out of nextChar divided by 1000. In horizontal mode the
// vertical advance and the origin offsets must stay 0.
TEST(PdfCidFontTest, HorizontalWidths) {
    fontstest::ScopedConfig config;
    struct Case {
        const char* entries;
        unsigned cid;
        double width;
    };
    // "W" mixes two forms: a first CID with a list, and first, last and one width. In the first
    // entry CID 2 takes the second list value, 600, giving 0.6; CID 15 lies in 10 to 20 and gets
    // 0.7; CID 3 is in neither and gets the default 1.0. The name /X takes up no CID, so 600
    // belongs to CID 6. The unfinished "7" at the end adds nothing. A "DW" written as the real
    // 500.0 is not taken, and the default of 1000 stays.
    const Case cases[] = {
        {"/DW 1000 /W [1 [500 600] 10 20 700]", 1, 0.5},
        {"/DW 1000 /W [1 [500 600] 10 20 700]", 2, 0.6},
        {"/DW 1000 /W [1 [500 600] 10 20 700]", 15, 0.7},
        {"/DW 1000 /W [1 [500 600] 10 20 700]", 3, 1.0},
        {"/W [5 [400 /X 600]]", 6, 0.6},
        {"/W [10 20 500 15 15 900]", 15, 0.9},
        {"/W [10 20 500 15 15 900]", 12, 0.5},
        {"/W [10 20 500 15 15 900]", 18, 1.0},
        {"/W [1 2 500 7]", 2, 0.5},
        {"/DW 500.0", 9, 1.0},
        {"/DW 500", 9, 0.5},
    };
    for (const Case& c : cases) {
        FontDoc doc(type0(c.entries));
        auto font = doc.font(10);
        // A font may be null or made but not valid, so both are tested before the metrics are
        // read.
        ASSERT_TRUE(font && font->valid && font->isCidKeyed()) << c.entries;
        const Metrics m = next(*font, cid(c.cid));
        EXPECT_EQ(m.cid, c.cid);
        EXPECT_EQ(m.used, 2);
        EXPECT_NEAR(m.dx, c.width, 1e-9) << c.entries << " cid " << c.cid;
        EXPECT_EQ(m.dy, 0);
        EXPECT_EQ(m.ox, 0);
        EXPECT_EQ(m.oy, 0);
        EXPECT_EQ(m.unicode, c.cid) << "Adobe-Identity maps each CID to itself";
    }
}

TEST(PdfCidFontTest, MetricsEntriesPastTheCapAreIgnored) {
    // A list of more widths than a font has CIDs: those past the cap are
    // ignored. The same for "W2".
    fontstest::ScopedConfig config;
    // The expected sizes and the last CID come from the font's own constant, so the test follows a
    // change of the cap. The cap must stay at or below 65536, since cap - 1 has to fit the
    // two-byte code used below.
    const int cap = PdfCidFont::maxMetricsEntries;
    std::string widths, vertical;
    // Goes ten entries past the cap in both lists. A "W" list has one number per CID, while a "W2"
    // list has three: the advance, then the origin's x and y.
    for (int i = 0; i < cap + 10; ++i) {
        widths += "500 ";
        vertical += "-900 250 800 ";
    }
    FontDoc doc(type0("/DW 1000 /W [0 [" + widths + "]] /W2 [0 [" + vertical + "]]"));
    auto font = doc.font(10);
    ASSERT_TRUE(font && font->valid);
    const auto& cidFont = static_cast<const PdfCidFont&>(*font);
    // Each list element becomes a range of its own, so the number of ranges equals the number of
    // CIDs kept.
    EXPECT_EQ(cidFont.widthRanges.size(), static_cast<size_t>(cap));
    EXPECT_EQ(cidFont.verticalRanges.size(), static_cast<size_t>(cap));
    // The last CID within the cap must still have its width of 500, not the "DW" of 1000; this
    // shows that the list was cut at its end and not dropped whole.
    EXPECT_NEAR(next(*font, cid(cap - 1)).dx, 0.5, 1e-9);
}

// Vertical metrics are checked through a font encoded with Identity-V, which sets writing mode 1.
// The advance is then in dy and dx is 0.
TEST(PdfCidFontTest, VerticalMetrics) {
    fontstest::ScopedConfig config;
    struct Case {
        const char* entries;
        unsigned cid;
        double dy, ox, oy;
    };
    // "DW2" gives the origin's y and then the advance, so [900 -1100] yields oy 0.9 and dy -1.1.
    // With three elements it is ignored and the defaults 880 and -1000 apply. "W2" puts the
    // advance first: -1000 250 772 yields dy -1.0, ox 0.25 and oy 0.772. Where "W2" does not cover
    // the CID, ox is half of "DW": 1000 gives 0.5 and 600 gives 0.3, and the "W" entry of 300 for
    // CID 1 does not alter that.
    const Case cases[] = {
        {"/DW2 [900 -1100]", 1, -1.1, 0.5, 0.9},
        {"/DW2 [900 -1100 5]", 1, -1.0, 0.5, 0.88},
        {"/W2 [120 [-1000 250 772]]", 120, -1.0, 0.25, 0.772},
        {"/W2 [1 1 -900 500 880 10 20 -1000 500 880]", 1, -0.9, 0.5, 0.88},
        {"/W2 [1 1 -900 500 880 10 20 -1000 500 880]", 15, -1.0, 0.5, 0.88},
        {"/DW 600 /W [1 1 300]", 1, -1.0, 0.3, 0.88},
    };
    for (const Case& c : cases) {
        FontDoc doc(type0(c.entries, "", "/Identity-V"));
        auto font = doc.font(10);
        ASSERT_TRUE(font && font->valid) << c.entries;
        EXPECT_EQ(font->getWritingMode(), 1);
        const Metrics m = next(*font, cid(c.cid));
        EXPECT_EQ(m.dx, 0);
        EXPECT_NEAR(m.dy, c.dy, 1e-9) << c.entries;
        EXPECT_NEAR(m.ox, c.ox, 1e-9) << c.entries;
        EXPECT_NEAR(m.oy, c.oy, 1e-9) << c.entries;
    }
}

// Each failing case has one fault and must give its message exactly once. The later parts check
// where the Unicode values of a valid font come from.
TEST(PdfCidFontTest, ConstructionFailuresAndUnicode) {
    fontstest::ScopedConfig config;
    struct Case {
        std::map<int, std::string> objects;
        const char* message;  // "" for a valid font
    };
    // A correct collection, used by the two encoding cases so that the encoding is their only
    // fault.
    const std::string info = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >>";
    const Case cases[] = {
        {{{10, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>"}}, ""},
        {{{10, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 >>] >>"}},
         "Missing CIDSystemInfo dictionary in Type 0 descendant font"},
        {{{10, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
               "/CIDSystemInfo << /Registry /Adobe /Ordering (Identity) >> >>] >>"}},
         "Invalid CIDSystemInfo dictionary in Type 0 descendant font"},
        {{{10, "<< /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 " + info + " >>] >>"}},
         "Missing Encoding entry in Type 0 font"},
        {{{10, "<< /Subtype /Type0 /Encoding 5 /DescendantFonts [<< /Subtype /CIDFontType2 " + info + " >>] >>"}},
         "Invalid Encoding in Type 0 font"},
    };
    for (const Case& c : cases) {
        // A new log for each case, made before the font, keeps the counts of the cases apart.
        fontstest::MessageLog log;
        FontDoc doc(c.objects);
        auto font = doc.font(10);
        if (*c.message) {
            // Both outcomes count as a failure: no font at all, or a font marked as not valid.
            EXPECT_FALSE(font && font->valid) << c.message;
            EXPECT_EQ(log.count(c.message), 1) << c.message;
        } else {
            // An empty DescendantFonts array makes the font Unknown, a simple font.
            ASSERT_TRUE(font);
            EXPECT_FALSE(font->isCidKeyed());
        }
    }

    // A collection without a configured map: one diagnostic, no Unicode.
    fontstest::MessageLog log;
    FontDoc japan({{10, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                        "/CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Zz9) >> >>] >>"}});
    auto font = japan.font(10);
    ASSERT_TRUE(font && font->valid);
    EXPECT_EQ(log.count("Unknown character collection 'Adobe-Zz9'"), 1);
    // The font stays usable without a map: the code still decodes, but with no Unicode values.
    EXPECT_EQ(next(*font, cid(5)).unicodeCount, 0);

    // With ToUnicode the map is asked by code.
    FontDoc withToUnicode(type0("", "/ToUnicode 30 0 R"),
                          {{30, {"", "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                     "1 beginbfchar <0005> <0041> endbfchar"}}});
    // The collection alone would give 5 for this CID; 0x41 shows that the ToUnicode map goes
    // first.
    EXPECT_EQ(next(*withToUnicode.font(10), cid(5)).unicode, 0x41u);
}

// "ToUnicode" given as the name Identity-H or Identity-V, where the codes
// are the CIDs: each code is its own Unicode value, and the font counts as
// one with a ToUnicode map (asked by code), whatever its collection. Other
// names, and the same name under a CMap whose codes are not the CIDs, are
// ignored: the collection decides as without a ToUnicode entry.
TEST(PdfCidFontTest, ToUnicodeGivenAsIdentityName) {
    fontstest::ScopedConfig config;
    // Differs from type0 in that the ordering can be chosen, which the cases need in order to
    // compare a collection with a map to one without.
    auto font = [](const std::string& ordering, const std::string& toUnicode,
                   const std::string& encoding) {
        return std::map<int, std::string>{
            {10, "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding " + encoding +
                     " /DescendantFonts [11 0 R] /ToUnicode " + toUnicode + " >>"},
            {11, "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (" + ordering + ") /Supplement 0 >> >>"}};
    };
    struct Case {
        std::string ordering, toUnicode, encoding;
        bool byCode;
        // For an ordering without a map, a count of 0 shows that the ToUnicode entry was ignored,
        // because nothing else could supply a value.
        int unicodeCount;  // of the code 0x0141, whose CID is 0x0141 or 0x0241
        uint32_t unicode;
    };
    // The Zz9 rows tell the two sources apart: a value there can come only from the ToUnicode
    // name. The string (Identity-H) is not a name and is ignored. For the Identity ordering the
    // value is 0x141 either way under an Identity encoding, so byCode is what shows which source
    // was used.
    const Case cases[] = {
        {"Identity", "/Identity-H", "/Identity-H", true, 1, 0x141},
        {"Identity", "/Identity-V", "/Identity-H", true, 1, 0x141},
        {"Identity", "/Identity-H", "/Identity-V", true, 1, 0x141},
        {"Zz9", "/Identity-H", "/Identity-H", true, 1, 0x141},
        {"Zz9", "/UniGB-UCS2-H", "/Identity-H", false, 0, 0},
        {"Zz9", "(Identity-H)", "/Identity-H", false, 0, 0},
        {"Identity", "/Identity", "/Identity-H", false, 1, 0x141},
        // Codes that are not the CIDs: the collection's identity by CID.
        {"Identity", "/Identity-H", "30 0 R", false, 1, 0x241},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordering + " " + c.toUnicode + " " + c.encoding);
        // Stream 30 is the shifting CMap of the last case: codes from 0x0100 map to CIDs from 512,
        // which is 0x200, so code 0x0141 becomes CID 0x0241. That CID is the Unicode value
        // expected when the collection decides.
        FontDoc doc(font(c.ordering, c.toUnicode, c.encoding),
                    {{30, {"/Type /CMap /CMapName /Shift", "/CIDInit /ProcSet findresource begin "
                           "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                           "1 begincidrange <0100> <01FF> 512 endcidrange endcmap end"}}});
        const std::unique_ptr<PdfFont> made = doc.font(10);
        ASSERT_TRUE(made && made->valid && made->isCidKeyed());
        // The cast relies on the isCidKeyed check just above.
        const auto* f = static_cast<const PdfCidFont*>(made.get());
        EXPECT_EQ(f->codeToUnicodeByCode, c.byCode);
        const Metrics m = next(*f, cid(0x141));
        EXPECT_EQ(m.unicodeCount, c.unicodeCount);
        EXPECT_EQ(m.unicode, c.unicode);
    }
}

// The map is read only for a CIDFontType2 descendant; with CIDFontType0 the entry is passed over
// without a diagnostic, even when its name is unknown.
TEST(PdfCidFontTest, CidToGidMap) {
    fontstest::ScopedConfig config;
    struct Case {
        std::string entry;
        const char* subtype;
        int length;
        int diagnostics;
    };
    // An entry takes two bytes, so this holds exactly one entry more than the cap.
    const std::string big(2 * PdfCidFont::maxCidToGidEntries + 2, '\1');
    const Case cases[] = {
        {"/CIDToGIDMap 30 0 R", "CIDFontType2", 2, 0},
        {"/CIDToGIDMap /Identity", "CIDFontType2", 0, 0},
        {"/CIDToGIDMap /Other", "CIDFontType2", 0, 1},
        {"/CIDToGIDMap /Other", "CIDFontType0", 0, 0},
        {"/CIDToGIDMap 30 0 R", "CIDFontType0", 0, 0},
        {"/CIDToGIDMap 31 0 R", "CIDFontType2", PdfCidFont::maxCidToGidEntries, 0},
        {"/CIDToGIDMap 32 0 R", "CIDFontType2", 0, 1},
    };
    for (const Case& c : cases) {
        fontstest::MessageLog log;
        // Five bytes make two big-endian entries, 0x0003 and 0x0102; the odd last byte is dropped.
        // The explicit length is needed because the data start with a zero byte.
        fontstest::StreamMap streams = {{30, {"", std::string("\0\3\1\2\7", 5)}}};
        // The streams at and past the cap only where a case uses them.
        if (c.entry.find("31 0 R") != std::string::npos) {
            // Cut to exactly the cap, which must still be accepted in full.
            streams[31] = {"", big.substr(0, 2 * PdfCidFont::maxCidToGidEntries)};
        }
        // One entry too many: the map is refused as a whole, with length 0 and one diagnostic, and
        // not shortened to the cap.
        if (c.entry.find("32 0 R") != std::string::npos) streams[32] = {"", big};
        FontDoc doc(type0(c.entry, "", "/Identity-H", c.subtype), streams);
        auto font = doc.font(10);
        ASSERT_TRUE(font && font->valid) << c.entry;
        auto* cidFont = static_cast<PdfCidFont*>(font.get());
        EXPECT_EQ(cidFont->cidToGidMapLength, c.length) << c.entry << " " << c.subtype;
        EXPECT_EQ(log.count("CIDToGIDMap"), c.diagnostics) << c.entry << " " << c.subtype;
        // Length 2 occurs only for stream 30 under CIDFontType2, so the entries compared here are
        // known.
        if (c.length == 2) {
            EXPECT_EQ(cidFont->cidToGidMap[0], 3u);
            EXPECT_EQ(cidFont->cidToGidMap[1], 0x102u);
        }
    }
}

}  // namespace
