// The standard-font metrics against the Adobe Font Metrics files they are
// generated from, the width lookups, the substitute fonts and aliases, and
// the life of the width tables with the configuration objects.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/BuiltinEncodings.h"
#include "fonts/StandardFontMetrics.h"
#include "foundation/EngineConfig.h"
#include "support/TestPaths.h"
#include "support/ScopedEnv.h"

namespace {

// Checks the built-in rows of the standard fonts against parsed AFM text, against fixed spot
// values and against each other. readAfm collects a file's box and widths into the struct below;
// findStandardFont gets a row by exact name, and widthOrMarker asks that row for one glyph. A
// row's widthTable is null unless a configuration object is alive, so the fixture holds one for
// the length of each test. The last test does without the fixture because it must start with no
// such object.
struct AfmMetrics {
    int bbox[4] = {0, 0, 0, 0};
    std::vector<std::pair<std::string, int>> widths;  // glyph name, WX
};

// Goes by the first word of each line and skips lines it does not know. False means only that the
// file could not be opened; a file without metrics still gives true, with nothing added.
bool readAfm(const std::string& path, AfmMetrics* out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "FontBBox") {
            for (int& v : out->bbox) words >> v;
        } else if (key == "C") {
            // A glyph line is a list of fields parted by semicolons, such as "C 65 ; WX 667 ; N A
            // ; ...", which yields {"A", 667}. The whole line is split afresh, and the first word
            // of each part tells which value follows.
            std::string name;
            int width = -1;
            std::string part;
            std::istringstream fields(line);
            while (std::getline(fields, part, ';')) {
                std::istringstream f(part);
                std::string k;
                f >> k;
                if (k == "WX") f >> width;
                if (k == "N") f >> name;
            }
            out->widths.emplace_back(name, width);
        }
    }
    return true;
}

// The users' way to a row: an exact scan from row 0.
const StandardFontEntry* findStandardFont(const char* name) {
    // The result points into the table itself, so callers may compare addresses as well as
    // contents.
    for (const StandardFontEntry& e : standardFontTable) {
        if (std::strcmp(e.fontName, name) == 0) return &e;
    }
    return nullptr;
}

// Returns the width, or -1 for an absent glyph, which no uint16_t can equal. The preset 12345 also
// checks the contract of widthOf: it must write the width when it returns true and leave it
// untouched when it returns false. The row needs a live width table.
int widthOrMarker(const StandardFontEntry* font, const char* glyph) {
    uint16_t w = 12345;
    const bool found = font->widthTable->widthOf(glyph, &w);
    EXPECT_EQ(found, w != 12345) << font->fontName << " " << glyph;
    return found ? w : -1;
}

// The width tables exist while a configuration object lives.
class StandardFontMetricsTest : public ::testing::Test {
protected:
    // Member order matters: HOME must point to the temporary directory before the configuration
    // object is built. Destruction runs the other way, so the configuration goes first.
    qvxtest::TempDir home;
    qvxtest::ScopedEnv homeEnv{"HOME", home.path()};
    EngineConfig config{nullptr};
};

TEST_F(StandardFontMetricsTest, EveryWidthAndBoundingBoxEqualsTheAfmFiles) {
    const std::string dir = qvxtest::sharedDataDir() + "/afm";
    // Counts every glyph compared. The loops below would pass without checking anything if a file
    // yielded no glyph lines; the total at the end rules that out.
    int rows = 0;
    for (const StandardFontEntry& font : standardFontTable) {
        SCOPED_TRACE(font.fontName);
        AfmMetrics afm;
        QVX_REQUIRE_REFERENCE(readAfm(dir + "/" + font.fontName + ".afm", &afm),
                              dir + "/" + font.fontName + ".afm");
        ASSERT_NE(font.widthTable, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(font.boundingBox[i], afm.bbox[i]) << i;
        for (const auto& [name, width] : afm.widths) {
            EXPECT_EQ(widthOrMarker(&font, name.c_str()), width) << name;
        }
        rows += static_cast<int>(afm.widths.size());
        // The one row that the files do not have, and names absent everywhere.
        const bool helveticaBold = std::strcmp(font.fontName, "Helvetica-Bold") == 0;
        EXPECT_EQ(widthOrMarker(&font, "dbldaggerumlaut"), helveticaBold ? 556 : -1);
        rows += helveticaBold ? 1 : 0;
        // Near misses of real names: another case, one letter too many, and the empty string. The
        // lookup must match whole names exactly.
        for (const char* absent : {".notdef", "", "1", "Space", "spacex"}) {
            EXPECT_EQ(widthOrMarker(&font, absent), -1) << absent;
        }
    }
    // All glyph lines of the AFM files plus the one extra Helvetica-Bold row.
    EXPECT_EQ(rows, 4173);
}

TEST_F(StandardFontMetricsTest, WidthsAcrossTheFamilies) {
    // Spot values written out here, so this test needs no AFM files. The same glyph is asked of
    // several families to show that each row has widths of its own: Euro is 750 in Symbol, 556 in
    // Helvetica-Oblique and absent from ZapfDingbats.
    const struct {
        const char* font;
        const char* glyph;
        int width;  // -1: absent
    } cases[] = {
        {"Courier", "space", 600},           {"Helvetica", "space", 278},
        {"Times-Roman", "space", 250},       {"Symbol", "space", 250},
        {"ZapfDingbats", "space", 278},      {"Helvetica-Bold", "A", 722},
        {"Helvetica-BoldOblique", "A", 722}, {"Helvetica", "A", 667},
        {"Times-Italic", "A", 611},          {"Times-BoldItalic", "A", 667},
        {"Times-Roman", "a", 444},           {"Times-Bold", "a", 500},
        {"Symbol", "Euro", 750},             {"Helvetica-Oblique", "Euro", 556},
        {"Times-Bold", "Euro", 500},         {"Courier-Oblique", "Euro", 600},
        {"ZapfDingbats", "Euro", -1},        {"Symbol", "Omega", 768},
        {"Times-Roman", "Omega", -1},        {"ZapfDingbats", "a1", 974},
        {"Helvetica", "a1", -1},             {"Symbol", "A", -1},
        {"Helvetica", "dbldaggerumlaut", -1}, {"Symbol", "fraction", 167},
    };
    for (const auto& c : cases) {
        const StandardFontEntry* font = findStandardFont(c.font);
        ASSERT_NE(font, nullptr) << c.font;
        EXPECT_EQ(widthOrMarker(font, c.glyph), c.width) << c.font << " " << c.glyph;
    }
}

TEST_F(StandardFontMetricsTest, TableRowsAndNameScan) {
    const char* const names[] = {
        "Courier",     "Courier-Bold",     "Courier-BoldOblique", "Courier-Oblique",
        "Helvetica",   "Helvetica-Bold",   "Helvetica-BoldOblique", "Helvetica-Oblique",
        "Symbol",      "Times-Bold",       "Times-BoldItalic",    "Times-Italic",
        "Times-Roman", "ZapfDingbats",
    };
    // Pins the row order, since other tests address rows by number, such as 5 for Helvetica-Bold.
    // Adding or moving a row means updating them too.
    for (int i = 0; i < standardFontCount; ++i) {
        EXPECT_STREQ(standardFontTable[i].fontName, names[i]);
        // Compares pointers, not contents: rows 8 and 13, Symbol and ZapfDingbats, refer to their
        // own encoding tables, and the other rows share the standard one.
        const char* const* expected = i == 8    ? symbolEncodingTable
                                      : i == 13 ? zapfDingbatsEncodingTable
                                                : standardEncodingTable;
        EXPECT_EQ(standardFontTable[i].defaultEncoding, expected) << names[i];
    }
    EXPECT_EQ(findStandardFont("Times-Roman"), &standardFontTable[12]);
    for (const char* none : {"times-roman", "Times Roman", "Times", "Arial", "Times-Roman "}) {
        EXPECT_EQ(findStandardFont(none), nullptr) << none;
    }
}

TEST_F(StandardFontMetricsTest, SubstitutionClassPicksTheSubstituteFont) {
    // The class is a family base plus style: 0 for fixed pitch, 8 for serif, 4 for neither, then 1
    // for italic and 2 for bold. So serif | bold gives 8 + 2 = 10. Fixed pitch wins over serif,
    // symbolic changes nothing, and -1, with all bits set, gives 0 + 1 + 2 = 3.
    constexpr int fixed = 1, serif = 2, symbolic = 4, italic = 64, bold = 262144;
    const struct {
        int flags;
        int cls;
        const char* font;
    } cases[] = {
        {0, 4, "Helvetica"},
        {italic, 5, "Helvetica-Oblique"},
        {bold, 6, "Helvetica-Bold"},
        {bold | italic, 7, "Helvetica-BoldOblique"},
        {fixed, 0, "Courier"},
        {fixed | italic, 1, "Courier-Oblique"},
        {fixed | bold, 2, "Courier-Bold"},
        {fixed | bold | italic, 3, "Courier-BoldOblique"},
        {fixed | serif, 0, "Courier"},
        {serif, 8, "Times-Roman"},
        {serif | italic, 9, "Times-Italic"},
        {serif | bold, 10, "Times-Bold"},
        {serif | bold | italic, 11, "Times-BoldItalic"},
        {symbolic, 4, "Helvetica"},
        {-1, 3, "Courier-BoldOblique"},
    };
    for (const auto& c : cases) {
        const int cls = substitutionClass(c.flags);
        EXPECT_EQ(cls, c.cls) << c.flags;
        // The class is used as an index just below, so a value out of range has to end the test
        // here.
        ASSERT_GE(cls, 0);
        ASSERT_LT(cls, standardFontSubstituteCount);
        EXPECT_STREQ(standardFontSubstituteTable[cls]->fontName, c.font) << c.flags;
    }
}

TEST_F(StandardFontMetricsTest, AliasMapIsSortedAndNamesStandardFonts) {
    // Orders names by the first differing character, taken as signed char. When one name is the
    // start of another, its terminating 0 decides, so "Arial" comes before "ArialMT". Equal names
    // are not less, so a duplicate alias fails the check as well.
    const auto signedLess = [](const char* a, const char* b) {
        for (; *a && *b && *a == *b; ++a, ++b) {
        }
        return static_cast<signed char>(*a) < static_cast<signed char>(*b);
    };
    for (int i = 0; i < base14AliasCount; ++i) {
        const Base14Alias& row = base14AliasMap[i];
        EXPECT_NE(findStandardFont(row.standardName), nullptr) << row.alias;
        if (i > 0) {
            EXPECT_TRUE(signedLess(base14AliasMap[i - 1].alias, row.alias)) << row.alias;
        }
        // Aliases are stored without spaces, as in "TimesNewRomanPSMT".
        EXPECT_EQ(std::strchr(row.alias, ' '), nullptr) << row.alias;
    }
    // Fixed rows from the start, middle and later part of the map. An alias inserted or removed
    // shifts the rows after it and shows up here.
    const struct {
        int row;
        const char* alias;
        const char* font;
    } spots[] = {
        {0, "Arial", "Helvetica"},
        {10, "ArialMT", "Helvetica"},
        {28, "CourierNewPSMT", "Courier"},
        {41, "Symbol,Italic", "Symbol"},
        {63, "TimesNewRomanPSMT,Italic", "Times-Italic"},
        {64, "ZapfDingbats", "ZapfDingbats"},
    };
    for (const auto& s : spots) {
        EXPECT_STREQ(base14AliasMap[s.row].alias, s.alias);
        EXPECT_STREQ(base14AliasMap[s.row].standardName, s.font);
    }
}

TEST(StandardFontWidthTablesTest, FollowTheLiveConfigurationObjects) {
    qvxtest::TempDir home;
    qvxtest::ScopedEnv homeEnv("HOME", home.path());
    // With another configuration object alive, the tables would already exist and the null check
    // below would say nothing about their start.
    ASSERT_EQ(liveEngineConfigCount(), 0);
    EXPECT_EQ(standardFontTable[0].widthTable, nullptr);

    auto first = std::make_unique<EngineConfig>(nullptr);
    // Row 5 is Helvetica-Bold, the one font with a width for dbldaggerumlaut, which makes that
    // glyph a good probe for the right table.
    const BuiltinFontWidthTable* table = standardFontTable[5].widthTable;
    ASSERT_NE(table, nullptr);
    // A second object alive at once shares the set; the first one going
    // leaves it in place for the second.
    auto second = std::make_unique<EngineConfig>(nullptr);
    EXPECT_EQ(standardFontTable[5].widthTable, table);
    first.reset();
    EXPECT_EQ(widthOrMarker(&standardFontTable[5], "dbldaggerumlaut"), 556);
    second.reset();
    // When the last object goes, every row's pointer is cleared. The saved table pointer must not
    // be used from here on.
    for (const StandardFontEntry& e : standardFontTable) EXPECT_EQ(e.widthTable, nullptr);

    // Built again over the same rows: the same answers.
    EngineConfig again(nullptr);
    // Rows 5, 8 and 0 are Helvetica-Bold, Symbol and Courier.
    EXPECT_EQ(widthOrMarker(&standardFontTable[5], "dbldaggerumlaut"), 556);
    EXPECT_EQ(widthOrMarker(&standardFontTable[8], "Omega"), 768);
    EXPECT_EQ(widthOrMarker(&standardFontTable[0], "Euro"), 600);
}

}  // namespace
