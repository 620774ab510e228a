// The transcribed font tables checked against independent sources: Python's
// fontTools (CFF standard strings, charsets, StandardEncoding, the Macintosh
// glyph order) and Ghostscript's own encodings (StandardEncoding and
// ExpertEncoding).
#include "fontfile/FontFileTables.h"

#include "FontFileTestUtil.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace fontfiletest;

namespace {

// Prints one line for each table: its tag, then the names in table order, separated by tabs. The
// tags are the keys that the tests look up.
const char* const fontToolsTables = R"PY(
from fontTools import cffLib
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder
def out(tag, seq):
    print(tag + '\t' + '\t'.join(seq))
out('strings', cffLib.cffStandardStrings)
out('isoadobe', cffLib.cffISOAdobeStrings)
out('expert', cffLib.cffIExpertStrings)
out('expertsubset', cffLib.cffExpertSubsetStrings)
out('standard', StandardEncoding)
out('mac', standardGlyphOrder)
)PY";

// Turns the script's output into lists of names by tag. If Python fails the map comes back empty,
// so callers must check the size before relying on a table.
std::map<std::string, std::vector<std::string>> loadFontToolsTables() {
    std::map<std::string, std::vector<std::string>> tables;
    std::string out;
    if (!runPython(fontToolsTables, {}, &out)) return tables;
    for (const std::string& line : splitLines(out)) {
        std::vector<std::string> fields = splitTabs(line);
        std::string tag = fields[0];
        // With the tag removed, position i in the list is entry i of the table.
        fields.erase(fields.begin());
        tables[tag] = fields;
    }
    return tables;
}

// Turns a charset from string numbers into names, so that it can be compared with the fontTools
// lists.
std::vector<std::string> charsetNames(const unsigned short* sids, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        // A number past the end of the string table becomes a visible mismatch instead of a read
        // out of bounds.
        names.push_back(sids[i] < cffStandardStringCount ? cffStandardStrings[sids[i]] : "<bad sid>");
    }
    return names;
}

// Codes without a glyph are null in these tables, while both references spell them ".notdef". The
// result has 256 entries, so a shift by one code shows up too.
std::vector<std::string> encodingNames(const char* const* encoding) {
    std::vector<std::string> names;
    for (int i = 0; i < 256; ++i) names.push_back(encoding[i] ? encoding[i] : ".notdef");
    return names;
}

TEST(FontFileTablesTest, MatchFontTools) {
    if (!haveFontTools()) QVX_SKIP_OR_FAIL() << "python3-fonttools is not installed";
    auto ref = loadFontToolsTables();
    // Needed because ref[...] quietly creates an empty list for a missing tag.
    ASSERT_EQ(ref.size(), 6u);

    std::vector<std::string> strings;
    for (int i = 0; i < cffStandardStringCount; ++i) {
        // Building a std::string from a null pointer is undefined, so a hole in the table is given
        // a name that cannot match.
        strings.push_back(cffStandardStrings[i] ? cffStandardStrings[i] : "<null>");
    }
    EXPECT_EQ(strings, ref["strings"]);
    EXPECT_EQ(charsetNames(cffIsoAdobeCharset, cffIsoAdobeCharsetCount), ref["isoadobe"]);
    EXPECT_EQ(charsetNames(cffExpertCharset, cffExpertCharsetCount), ref["expert"]);
    EXPECT_EQ(charsetNames(cffExpertSubsetCharset, cffExpertSubsetCharsetCount), ref["expertsubset"]);
    // In this charset the string number equals the glyph index, which is checked here without the
    // reference.
    for (int i = 0; i < cffIsoAdobeCharsetCount; ++i) EXPECT_EQ(cffIsoAdobeCharset[i], i);
    EXPECT_EQ(encodingNames(fontFileStandardEncoding), ref["standard"]);
}

// The Macintosh glyph order keeps ten older names; every other entry is the
// published one.
TEST(FontFileTablesTest, MacGlyphNamesDifferOnlyInTheOldSpellings) {
    if (!haveFontTools()) QVX_SKIP_OR_FAIL() << "python3-fonttools is not installed";
    auto ref = loadFontToolsTables();
    const std::vector<std::string>& mac = ref["mac"];
    // Must come before the loop, which indexes mac up to macStandardGlyphCount. It also stops the
    // test if the script failed and the list is empty.
    ASSERT_EQ(mac.size(), static_cast<size_t>(macStandardGlyphCount));
    // Maps a glyph index to the name in this program's table, then the one fontTools uses: entry 1
    // is "null" here and ".null" there.
    const std::map<int, std::pair<std::string, std::string>> oldNames = {
        {1, {"null", ".null"}},          {2, {"CR", "nonmarkingreturn"}},
        {151, {"mu1", "mu"}},            {159, {"Ohm", "Omega"}},
        {168, {"increment", "Delta"}},   {172, {"nbspace", "nonbreakingspace"}},
        {210, {"applelogo", "apple"}},   {218, {"overscore", "macron"}},
        {250, {"Idot", "Idotaccent"}},   {257, {"dmacron", "dcroat"}},
    };
    for (int i = 0; i < macStandardGlyphCount; ++i) {
        ASSERT_NE(macStandardGlyphNames[i], nullptr) << i;
        auto it = oldNames.find(i);
        if (it == oldNames.end()) {
            EXPECT_EQ(macStandardGlyphNames[i], mac[i]) << i;
        } else {
            EXPECT_EQ(macStandardGlyphNames[i], it->second.first) << i;
            // Checking the reference side as well ties each exception to its index, so a shifted
            // list or a changed fontTools name is noticed.
            EXPECT_EQ(mac[i], it->second.second) << i;
        }
    }
}

// Has Ghostscript print the encoding, one name per line in code order. A failed run returns an
// empty list, which cannot equal the 256 names it is compared with.
std::vector<std::string> ghostscriptEncoding(const std::string& name) {
    qvxtest::CommandResult r = qvxtest::runCommand(
        {"gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-c",
         "/" + name + " findencoding { = } forall quit"});
    if (r.exitCode != 0) return {};
    return splitLines(r.output);
}

TEST(FontFileTablesTest, EncodingsMatchGhostscript) {
    if (!qvxtest::haveTool("gs")) QVX_SKIP_OR_FAIL() << "gs is not installed";
    EXPECT_EQ(encodingNames(fontFileStandardEncoding), ghostscriptEncoding("StandardEncoding"));
    EXPECT_EQ(encodingNames(fontFileExpertEncoding), ghostscriptEncoding("ExpertEncoding"));
}

// Every name of the Expert Encoding is a glyph of the Expert charset.
TEST(FontFileTablesTest, ExpertEncodingNamesAreExpertCharsetGlyphs) {
    // Needs no outside tool, so this check still runs where fontTools and Ghostscript are absent.
    std::vector<std::string> charset = charsetNames(cffExpertCharset, cffExpertCharsetCount);
    int named = 0;
    for (int code = 0; code < 256; ++code) {
        if (!fontFileExpertEncoding[code]) continue;
        ++named;
        EXPECT_NE(std::find(charset.begin(), charset.end(), fontFileExpertEncoding[code]), charset.end())
            << code;
    }
    // The loop only looks at codes that have a name, so this count is what catches one that lost
    // its entry.
    EXPECT_EQ(named, 165);  // all glyphs of the charset but .notdef
}

}  // namespace
