// The built-in glyph-name table against the Adobe Glyph List it is generated
// from, and the resident Unicode output tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BuiltinGlyphNames.h"
#include "foundation/NameCodeTable.h"
#include "foundation/ResidentUnicodeTables.h"
#include "support/TestPaths.h"

namespace {

// Collects the rows up to the end row, whose name() is null. A repeated name would silently
// overwrite the earlier entry here, so the map can't reveal duplicates; the comparison test looks
// for those separately while it counts rows.
std::map<std::string, uint32_t> tableAsMap() {
    std::map<std::string, uint32_t> m;
    for (const GlyphNameUnicodeRow* r = glyphNameUnicodeTable; r->name(); ++r) {
        m[r->name()] = r->unicode;
    }
    return m;
}

TEST(GlyphNamesTest, TableMatchesGlyphListWithSettledDifferences) {
    const std::string path = qvxtest::sharedDataDir() + "/agl/glyphlist.txt";
    std::ifstream in(path);
    if (!in) QVX_SKIP_OR_FAIL() << "no " << path;

    // Expected table built from the list itself.
    std::map<std::string, uint32_t> expected;
    // Both counters pin the list: 4281 entries less 81 without exactly one code leave the 4200
    // single-valued names expected below.
    int listNames = 0, multiValueNames = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        ++listNames;
        const size_t semi = line.find(';');
        // Must stop the test here: with no semicolon, semi + 1 would wrap to 0 and the name itself
        // would be parsed as hexadecimal.
        ASSERT_NE(semi, std::string::npos) << line;
        const std::string name = line.substr(0, semi);
        std::istringstream values(line.substr(semi + 1));
        std::vector<uint32_t> codes;
        std::string hex;
        while (values >> hex) codes.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
        // A table row holds one code, so a name that stands for a sequence of characters can't be
        // represented and is left out. "lamedholam" is such a name, which is why the lookup test
        // expects 0 for it.
        if (codes.size() != 1) {
            ++multiValueNames;
            continue;
        }
        expected[name] = codes[0];
    }
    EXPECT_EQ(listNames, 4281);
    EXPECT_EQ(multiValueNames, 81);
    EXPECT_EQ(expected.size(), 4200u);

    // The six private-use values replaced by the standard character.
    const std::map<std::string, std::pair<uint32_t, uint32_t>> standardized = {
        {"copyrightsans", {0x00A9, 0xF8E9}}, {"copyrightserif", {0x00A9, 0xF6D9}},
        {"registersans", {0x00AE, 0xF8E8}},  {"registerserif", {0x00AE, 0xF6DA}},
        {"trademarksans", {0x2122, 0xF8EA}}, {"trademarkserif", {0x2122, 0xF6DB}},
    };
    for (const auto& [name, values] : standardized) {
        // Each pair holds the table's value first and the list's value second. The list's value is
        // checked before it is overwritten, so a glyph list that differs in one of these six names
        // fails here rather than being masked by the replacement.
        ASSERT_EQ(expected.at(name), values.second) << name;
        expected[name] = values.first;
    }
    // The 42 added names.
    for (int c = 0x21; c <= 0x7E; ++c) {
        // Selects single-character names for 0x21 to 0x40 (32, digits included), 0x5C to 0x60 (5)
        // and 0x7B to 0x7E (4), 41 in all. Letters are left out because the list already has them,
        // and "[" (0x5B) has no row, so its lookup gives 0. With "exclamleft" that makes 42.
        const bool punctuation = c <= 0x40 || (c >= 0x5C && c <= 0x60) || c >= 0x7B;
        if (punctuation) expected[std::string(1, static_cast<char>(c))] = static_cast<uint32_t>(c);
    }
    expected["exclamleft"] = 0x21;
    // 4200 + 42 holds only if none of the added names was in the list already; an overlap would
    // overwrite an entry and leave the map smaller.
    ASSERT_EQ(expected.size(), 4242u);

    int rows = 0;
    std::set<std::string> seen;
    for (const GlyphNameUnicodeRow* r = glyphNameUnicodeTable; r->name(); ++r) {
        ++rows;
        EXPECT_TRUE(seen.insert(r->name()).second) << "duplicate " << r->name();
        // Zero is what a lookup returns for an absent name, so no row may carry it as its value.
        EXPECT_GE(r->unicode, 0x0001u) << r->name();
        EXPECT_LE(r->unicode, 0xFFE6u) << r->name();
    }
    EXPECT_EQ(rows, 4242);
    EXPECT_EQ(rows, glyphNameUnicodeTableRows);
    // The end row sits at index 4242, just past the counted rows, and has a zero code as well as a
    // null name.
    EXPECT_EQ(glyphNameUnicodeTable[rows].unicode, 0u);
    EXPECT_EQ(tableAsMap(), expected);
}

TEST(GlyphNamesTest, LoadedIntoNameCodeTable) {
    NameCodeTable table;
    int rows = 0;
    for (const GlyphNameUnicodeRow* r = glyphNameUnicodeTable; r->name(); ++r, ++rows) {
        table.add(r->name(), static_cast<int>(r->unicode));
    }
    ASSERT_EQ(rows, 4242);
    // Looks the names up in a second pass, after the last add, so that an entry lost or misplaced
    // while the table grew would show.
    for (const GlyphNameUnicodeRow* r = glyphNameUnicodeTable; r->name(); ++r) {
        ASSERT_EQ(table.lookup(r->name()), static_cast<int>(r->unicode)) << r->name();
    }
    // An expected value of 0 means the name is absent. That covers the empty name, and "uni0041"
    // too: the lookup is by exact name and doesn't work out a code from the digits.
    const struct {
        const char* name;
        int value;
    } cases[] = {
        {"controlSTX", 0x0001},
        {"space", 0x0020},
        {"A", 0x0041},
        {"a", 0x0061},
        {"Delta", 0x2206},
        {"Omega", 0x2126},
        {"mu", 0x00B5},
        {"Ohm", 0x2126},
        {"increment", 0x2206},
        {"Scedilla", 0x015E},
        {"scedilla", 0x015F},
        {"Tcommaaccent", 0x0162},
        {"tcommaaccent", 0x0163},
        {"afii10023", 0x0401},
        {"Asmall", 0xF761},
        {"fi", 0xFB01},
        {"Euro", 0x20AC},
        {"wonmonospace", 0xFFE6},
        {"bracketleft", 0x005B},
        {"[", 0},
        {"]", 0x005D},
        {"\\", 0x005C},
        {"\"", 0x0022},
        {"quotedbl", 0x0022},
        {"0", 0x0030},
        {"@", 0x0040},
        {"~", 0x007E},
        {"nbspace", 0x00A0},
        {"nonbreakingspace", 0x00A0},
        {"!", 0x0021},
        {"exclam", 0x0021},
        {"exclamleft", 0x0021},
        {"trademarkserif", 0x2122},
        {"", 0},
        {"uni0041", 0},
        {"lamedholam", 0},
        {"dalethatafpatah", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.lookup(c.name), c.value) << c.name;
        // The search over the table itself answers as the loaded copy.
        EXPECT_EQ(builtinGlyphNameUnicode(c.name), c.value) << c.name;
    }
    for (const GlyphNameUnicodeRow* r = glyphNameUnicodeTable; r->name(); ++r) {
        ASSERT_EQ(builtinGlyphNameUnicode(r->name()), static_cast<int>(r->unicode)) << r->name();
        // The first row has no predecessor, so r[-1] may be read only from the second row on. The
        // strict comparison requires ascending strcmp order, which puts upper case before lower
        // case, and rules out equal neighbours.
        if (r != glyphNameUnicodeTable) {
            EXPECT_LT(std::strcmp(r[-1].name(), r->name()), 0) << r->name();
        }
    }
    EXPECT_EQ(builtinGlyphNameUnicode(nullptr), 0);
}

TEST(GlyphNamesTest, CommittedTableIsWhatTheGeneratorMakes) {
    const std::string python = qvxtest::systemPython();
    const std::string list = qvxtest::sharedDataDir() + "/agl/glyphlist.txt";
    if (!qvxtest::haveTool(python) || !std::ifstream(list)) QVX_SKIP_OR_FAIL();
    const std::string src = QVX_SOURCE_DIR;
    // Only the exit code is judged, so a difference between the committed .inc file and the
    // generator's result has to reach this test as a nonzero exit.
    const auto r =
        qvxtest::runCommand({python, src + "/tools/gen_glyph_names.py", "--glyphlist", list,
                             "--out", src + "/engine/foundation/BuiltinGlyphNames.inc", "--check"});
    EXPECT_EQ(r.exitCode, 0);
}

// Output of a range table for u, as the resident maps write it.
std::string rangeOutput(const UnicodeOutputRange* table, int count, uint32_t u) {
    for (int i = 0; i < count; ++i) {
        if (u >= table[i].firstUnicode && u <= table[i].lastUnicode) {
            // Codes run in step with the characters of a row: the third character of a range gets
            // the first output code plus 2.
            const uint32_t code = table[i].firstOutputCode + (u - table[i].firstUnicode);
            std::string out;
            // Writes the code high byte first. "ffi" for U+FB03 is the three-byte code 0x666669,
            // taken apart by shifts of 16, 8 and 0 into 0x66, 0x66 and 0x69.
            for (int b = table[i].byteCount; b > 0; --b) {
                out.push_back(static_cast<char>((code >> (8 * (b - 1))) & 0xFF));
            }
            return out;
        }
    }
    // An empty result stands for a character outside every range; the sample cases use "" for
    // that.
    return "";
}

TEST(GlyphNamesTest, ResidentRangeTables) {
    const struct {
        const char* name;
        const UnicodeOutputRange* table;
        int count;
        bool singleByte;
    } tables[] = {
        {"Latin1", latin1UnicodeRanges, latin1UnicodeRangeCount, false},
        {"ASCII7", ascii7UnicodeRanges, ascii7UnicodeRangeCount, false},
        {"Symbol", symbolUnicodeRanges, symbolUnicodeRangeCount, true},
        {"ZapfDingbats", zapfDingbatsUnicodeRanges, zapfDingbatsUnicodeRangeCount, true},
    };
    EXPECT_EQ(latin1UnicodeRangeCount, 60);
    EXPECT_EQ(ascii7UnicodeRangeCount, 131);
    EXPECT_EQ(symbolUnicodeRangeCount, 121);
    EXPECT_EQ(zapfDingbatsUnicodeRangeCount, 30);
    for (const auto& t : tables) {
        for (int i = 0; i < t.count; ++i) {
            const UnicodeOutputRange& r = t.table[i];
            EXPECT_LE(r.firstUnicode, r.lastUnicode) << t.name << " row " << i;
            if (i > 0) {
                // Rows must ascend without overlap, so at most one row can match a character and
                // the first hit in rangeOutput is the only one.
                EXPECT_GT(r.firstUnicode, t.table[i - 1].lastUnicode) << t.name << " row " << i;
            }
            EXPECT_GE(r.byteCount, 1);
            EXPECT_LE(r.byteCount, 3);
            if (t.singleByte) {
                EXPECT_EQ(r.byteCount, 1) << t.name << " row " << i;
            }
            // The last value of a range still fits in the row's byte count.
            const uint64_t lastCode = uint64_t{r.firstOutputCode} + (r.lastUnicode - r.firstUnicode);
            // The sum is made in 64 bits so that it can't wrap and pass by accident. A one-byte
            // row starting at 0xFE and covering three characters would end at 0x100 and fail,
            // since the limit is 256.
            EXPECT_LT(lastCode, uint64_t{1} << (8 * r.byteCount)) << t.name << " row " << i;
        }
    }

    // The table number indexes tables above: 0 is Latin1, 1 ASCII7, 2 Symbol and 3 ZapfDingbats.
    // Reordering that array would run these samples against the wrong table.
    const struct {
        int table;
        uint32_t u;
        const char* bytes;
    } cases[] = {
        {0, 0x00E9, "\xE9"}, {0, 0x00AD, ""},     {0, 0x2014, "--"},   {0, 0xFB03, "ffi"},
        {0, 0x0009, ""},     {0, 0x000B, ""},     {0, 0x000A, "\n"},   {0, 0x000D, "\r"},
        {0, 0x0152, "OE"},   {0, 0x2026, "..."},  {0, 0xF7E0, "\xC0"}, {0, 0xF7FE, "\xDE"},
        {1, 0x0060, ""},     {1, 0x005F, "_"},    {1, 0x0061, "a"},    {1, 0x00D2, "O"},
        {1, 0x00FE, ""},     {1, 0x00BD, "1/2"},  {1, 0x00A9, "(c)"},  {1, 0x007E, "~"},
        {2, 0x03B1, "a"},    {2, 0x03B2, "b"},    {2, 0x2264, "\xA3"}, {2, 0x0041, ""},
        {2, 0xF8FE, "\xFE"}, {3, 0x2460, "\xAC"}, {3, 0x2469, "\xB5"}, {3, 0x2701, "!"},
        {3, 0x2705, ""},     {3, 0x27BE, "\xFE"},
    };
    for (const auto& c : cases) {
        const auto& t = tables[c.table];
        EXPECT_EQ(rangeOutput(t.table, t.count, c.u), std::string(c.bytes))
            << t.name << " U+" << std::hex << c.u;
    }
}

// Runs one encoder on a buffer filled with 0x55 and checks that the bytes from the returned length
// on still hold it. The buffer has 8 bytes even when a smaller size is passed, so a write beyond
// that size but inside the buffer is noticed as well. After a result of 0 the whole buffer must be
// untouched.
std::string encode(int (*f)(uint32_t, char*, int), uint32_t u, int size, int* result) {
    char buf[8];
    std::memset(buf, 0x55, sizeof buf);
    *result = f(u, buf, size);
    for (int i = *result; i < 8; ++i) EXPECT_EQ(buf[i], 0x55) << "byte written past the result";
    return std::string(buf, static_cast<size_t>(*result > 0 ? *result : 0));
}

TEST(GlyphNamesTest, Utf8AndUcs2Encoders) {
    // Covers both sides of each change in length, such as 0x7FF with two bytes and 0x800 with
    // three. 0x20AC splits into the bits 0010, 000010 and 101100, giving E2 82 AC. A surrogate
    // such as 0xD800 is encoded like other three-byte values, while values above 0x10FFFF give 0.
    // So does a buffer too small for the full sequence: nothing is written in part.
    const struct {
        uint32_t u;
        int size;
        const char* bytes;
        int result;
    } utf8[] = {
        {0x7F, 8, "\x7F", 1},
        {0x80, 8, "\xC2\x80", 2},
        {0x7FF, 8, "\xDF\xBF", 2},
        {0x800, 8, "\xE0\xA0\x80", 3},
        {0xFFFF, 8, "\xEF\xBF\xBF", 3},
        {0x10000, 8, "\xF0\x90\x80\x80", 4},
        {0x10FFFF, 8, "\xF4\x8F\xBF\xBF", 4},
        {0x110000, 8, "", 0},
        {0xD800, 8, "\xED\xA0\x80", 3},
        {0x20AC, 2, "", 0},
        {0x20AC, 3, "\xE2\x82\xAC", 3},
        {0x41, 0, "", 0},
        {0x10000, 3, "", 0},
        {0xFFFFFFFF, 8, "", 0},
    };
    for (const auto& c : utf8) {
        int result = -1;
        EXPECT_EQ(encode(utf8UnicodeEncoder, c.u, c.size, &result), std::string(c.bytes, c.result))
            << std::hex << c.u;
        EXPECT_EQ(result, c.result) << std::hex << c.u;
    }
    // Two bytes, high byte first. 0x10000 gives 0 rather than a surrogate pair, and a larger
    // buffer still receives only two bytes.
    const struct {
        uint32_t u;
        int size;
        const char* bytes;
        int result;
    } ucs2[] = {
        {0x20AC, 2, "\x20\xAC", 2}, {0xFFFF, 2, "\xFF\xFF", 2}, {0x10000, 2, "", 0},
        {0x41, 1, "", 0},           {0x41, 4, "\x00\x41", 2},
    };
    for (const auto& c : ucs2) {
        int result = -1;
        // The expected string is built with an explicit length because "\x00\x41" starts with a
        // NUL, at which a plain C string conversion would stop.
        EXPECT_EQ(encode(ucs2UnicodeEncoder, c.u, c.size, &result), std::string(c.bytes, c.result))
            << std::hex << c.u;
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
