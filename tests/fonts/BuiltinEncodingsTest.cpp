// The built-in encodings against Ghostscript's encoding resources and the
// settled differences from PDF Reference Appendix D, and the configuration
// object's Mac Roman reverse map.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fonts/BuiltinEncodings.h"
#include "foundation/EngineConfig.h"
#include "support/TestPaths.h"
#include "support/ScopedEnv.h"

namespace {

// One row per built-in table, shared by the Ghostscript comparison and the shape test, so a change
// to a table has to be matched here for both.
struct EncodingCase {
    const char* ours;
    // Indexed by character code from 0 to 255, with a null pointer where the code has no glyph
    // name.
    const char* const* table;
    int names;                 // entries that are not empty
    const char* gsName;        // the encoding's name in Ghostscript
    // Only looked up on Ghostscript's search path, to see that the resource is there. The names
    // themselves come from running gs with gsName.
    const char* gsFile;        // the resource that defines it
    std::map<int, const char*> deviations;  // code -> our entry (null: empty)
};

std::vector<EncodingCase> encodingCases() {
    // The counts follow from the filled codes. WinAnsi has a name at every code from 0x20 to 0xFF,
    // which is 256 - 32 = 224, and Mac Roman has one fewer, 223, because 0x7F is empty. Changing
    // an entry between null and a name changes its count too.
    return {
        {"MacRoman", macRomanEncodingTable, 223, "MacRomanEncoding", "gs_mro_e.ps",
         {{0xAD, "notequal"}, {0xB0, "infinity"}, {0xB2, "lessequal"}, {0xB3, "greaterequal"},
          {0xB6, "partialdiff"}, {0xB7, "summation"}, {0xB8, "product"}, {0xB9, "pi"},
          {0xBA, "integral"}, {0xBD, "Omega"}, {0xC3, "radical"}, {0xC5, "approxequal"},
          {0xC6, "Delta"}, {0xD7, "lozenge"}, {0xF0, "apple"}}},
        {"MacExpert", macExpertEncodingTable, 165, "MacExpertEncoding", "gs_mex_e.ps", {}},
        {"WinAnsi", winAnsiEncodingTable, 224, "WinAnsiEncoding", "gs_wan_e.ps",
         {{0x7F, "bullet"}, {0x81, "bullet"}, {0x8D, "bullet"}, {0x8F, "bullet"},
          {0x90, "bullet"}, {0x9D, "bullet"}}},
        {"Standard", standardEncodingTable, 149, "StandardEncoding", "gs_std_e.ps", {}},
        {"Symbol", symbolEncodingTable, 188, "SymbolEncoding", "gs_sym_e.ps", {{0xA0, nullptr}}},
        {"ZapfDingbats", zapfDingbatsEncodingTable, 188, "DingbatsEncoding", "gs_dbt_e.ps",
         {{0x80, nullptr}, {0x81, nullptr}, {0x82, nullptr}, {0x83, nullptr}, {0x84, nullptr},
          {0x85, nullptr}, {0x86, nullptr}, {0x87, nullptr}, {0x88, nullptr}, {0x89, nullptr},
          {0x8A, nullptr}, {0x8B, nullptr}, {0x8C, nullptr}, {0x8D, nullptr}}},
    };
}

std::string entry(const char* const* table, int code) {
    // Null becomes an empty string because building a std::string from a null pointer is
    // undefined, and so that empty codes compare as plain text.
    return table[code] ? table[code] : "";
}

// The folders of Ghostscript's search path, as "gs -h" prints them.
std::vector<std::string> ghostscriptSearchPath() {
    std::vector<std::string> dirs;
    const auto help = qvxtest::runCommand({"gs", "-h"});
    bool inPath = false;
    for (const std::string& line : qvxtest::splitLines(help.output)) {
        // With a start position of 0, rfind can match only at the beginning of the line, so this
        // is a prefix test.
        if (line.rfind("Search path:", 0) == 0) {
            inPath = true;
            continue;
        }
        if (!inPath) continue;
        // The folders stand on indented lines below the heading, so the first line that is empty
        // or not indented ends the list.
        if (line.empty() || line[0] != ' ') break;
        size_t start = 0;
        while (start < line.size()) {
            // Folders are split at a space followed by a colon. For "   /a : /b" the first find
            // gives 5 and yields "/a", start becomes 7, and the rest of the line yields "/b".
            size_t end = line.find(" :", start);
            if (end == std::string::npos) end = line.size();
            std::string dir = line.substr(start, end - start);
            dir.erase(0, dir.find_first_not_of(' '));
            // For a piece of blanks only, the erase before has already emptied dir. Here npos + 1
            // wraps to 0, so the call is still valid and the piece is dropped by the next test.
            dir.erase(dir.find_last_not_of(' ') + 1);
            if (!dir.empty()) dirs.push_back(dir);
            // Steps over both characters of the separator. After the last piece this lands beyond
            // the line's end, which stops the loop.
            start = end + 2;
        }
    }
    return dirs;
}

// The first folder in search order wins, and an empty string means the file is in none of them.
std::string findInPath(const std::vector<std::string>& dirs, const std::string& file) {
    for (const std::string& dir : dirs) {
        // The error_code overload reports a folder that can't be read as "not a regular file"
        // instead of throwing, so the search goes on to the next one.
        std::error_code ec;
        if (std::filesystem::is_regular_file(dir + "/" + file, ec)) return dir + "/" + file;
    }
    return "";
}

TEST(BuiltinEncodingsTest, EqualGhostscriptEncodingsBarTheSettledDifferences) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const std::vector<std::string> searchPath = ghostscriptSearchPath();
    for (const EncodingCase& c : encodingCases()) {
        SCOPED_TRACE(c.ours);
        QVX_REQUIRE_REFERENCE(!findInPath(searchPath, c.gsFile).empty(),
                              std::string(c.gsFile) + " in gs's search path");
        // The PostScript program fetches the encoding array and prints each element followed by a
        // space, all on one line. The final "() =" ends that line, and quit keeps gs from waiting
        // for input.
        const auto r = qvxtest::runCommand(
            {"gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-c",
             std::string("/") + c.gsName + " findencoding { =only ( ) print } forall () = quit"});
        std::vector<std::string> gsNames;
        for (const std::string& line : qvxtest::splitLines(r.output)) {
            size_t start = 0;
            while (start < line.size()) {
                size_t end = line.find(' ', start);
                if (end == std::string::npos) end = line.size();
                // Consecutive or leading spaces give an empty piece, which must not be counted as
                // a name, or the later ones would shift to wrong codes.
                if (end > start) gsNames.push_back(line.substr(start, end - start));
                start = end + 1;
            }
        }
        // This has to be an ASSERT, since the loop below indexes gsNames with every code up to
        // 255.
        ASSERT_EQ(gsNames.size(), 256u) << r.output;
        for (int code = 0; code < 256; ++code) {
            // PostScript marks an unused code with .notdef, while our tables use null, so both are
            // brought to the empty string.
            const std::string theirs = gsNames[code] == ".notdef" ? "" : gsNames[code];
            const auto deviation = c.deviations.find(code);
            if (deviation == c.deviations.end()) {
                EXPECT_EQ(entry(c.table, code), theirs) << "code 0x" << std::hex << code;
            } else {
                // At a settled difference only our own entry is checked, and Ghostscript's name is
                // not consulted. A null deviation demands an empty code, as at 0xA0 in Symbol.
                EXPECT_EQ(entry(c.table, code), deviation->second ? deviation->second : "")
                    << "code 0x" << std::hex << code;
            }
        }
    }
}

// Needs no outside tool, so it checks the tables even on a machine without Ghostscript.
TEST(BuiltinEncodingsTest, ShapeOfEveryTable) {
    for (const EncodingCase& c : encodingCases()) {
        SCOPED_TRACE(c.ours);
        for (int code = 0; code < 0x20; ++code) EXPECT_EQ(c.table[code], nullptr) << code;
        EXPECT_EQ(entry(c.table, 0x20), "space");
        int names = 0;
        std::map<std::string, std::vector<int>> codesOf;
        for (int code = 0; code < 256; ++code) {
            if (!c.table[code]) continue;
            ++names;
            // Codes are visited in ascending order, so each list is sorted and can be compared
            // directly with the ascending lists below.
            codesOf[c.table[code]].push_back(code);
        }
        EXPECT_EQ(names, c.names);
        // Only Mac Roman and WinAnsi repeat names, and only these.
        std::map<std::string, std::vector<int>> repeated;
        for (const auto& [name, codes] : codesOf) {
            if (codes.size() > 1) repeated[name] = codes;
        }
        // Stays empty for the other tables, which therefore may not repeat a name at all.
        std::map<std::string, std::vector<int>> expected;
        if (c.table == macRomanEncodingTable) expected = {{"space", {0x20, 0xCA}}};
        if (c.table == winAnsiEncodingTable) {
            // The seven bullets are the six deviations listed for WinAnsi plus 0x95, its regular
            // place.
            expected = {{"space", {0x20, 0xA0}},
                        {"hyphen", {0x2D, 0xAD}},
                        {"bullet", {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x95, 0x9D}}};
        }
        EXPECT_EQ(repeated, expected);
    }
}

TEST(BuiltinEncodingsTest, SingleCodes) {
    // Chosen where the tables are easily confused. Code 0x27, for example, is quotesingle in Mac
    // Roman but quoteright in Standard, which keeps quotesingle at 0xA9.
    const struct {
        const char* const* table;
        int code;
        const char* name;  // "" for an empty code
    } cases[] = {
        {macRomanEncodingTable, 0xCA, "space"},        {macRomanEncodingTable, 0xDB, "currency"},
        {macRomanEncodingTable, 0xBD, "Omega"},        {macRomanEncodingTable, 0xF0, "apple"},
        {macRomanEncodingTable, 0x7F, ""},             {macRomanEncodingTable, 0x27, "quotesingle"},
        {macRomanEncodingTable, 0x60, "grave"},        {winAnsiEncodingTable, 0x80, "Euro"},
        {winAnsiEncodingTable, 0xA0, "space"},         {winAnsiEncodingTable, 0xAD, "hyphen"},
        {winAnsiEncodingTable, 0x9D, "bullet"},        {standardEncodingTable, 0x27, "quoteright"},
        {standardEncodingTable, 0x60, "quoteleft"},    {standardEncodingTable, 0xA9, "quotesingle"},
        {standardEncodingTable, 0xC1, "grave"},        {standardEncodingTable, 0x80, ""},
        {standardEncodingTable, 0xA0, ""},             {symbolEncodingTable, 0xA0, ""},
        {symbolEncodingTable, 0xA1, "Upsilon1"},       {symbolEncodingTable, 0xFE, "bracerightbt"},
        {symbolEncodingTable, 0xF0, ""},               {zapfDingbatsEncodingTable, 0x21, "a1"},
        {zapfDingbatsEncodingTable, 0x80, ""},         {zapfDingbatsEncodingTable, 0x8D, ""},
        {zapfDingbatsEncodingTable, 0xA1, "a101"},     {zapfDingbatsEncodingTable, 0xFE, "a191"},
        {macExpertEncodingTable, 0x3D, "threequartersemdash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry(c.table, c.code), c.name) << "code 0x" << std::hex << c.code;
    }
}

TEST(BuiltinEncodingsTest, MacRomanReverseMapOfTheConfiguration) {
    qvxtest::TempDir home;
    // HOME has to be redirected before the configuration is constructed. As locals are destroyed
    // in reverse order, the configuration also goes away before HOME and the folder do.
    qvxtest::ScopedEnv homeEnv("HOME", home.path());
    EngineConfig config(nullptr);
    // An unknown name gives 0, and matching is case-sensitive, so "Space" is unknown. Zero can't
    // be mistaken for a real code because the table is empty below 0x20.
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"space", 32}, {"apple", 240}, {"quoteright", 213}, {"Euro", 0},
        {"Space", 0},  {"APPLE", 0},   {"", 0},             {"currency", 0xDB},
    };
    for (const auto& c : cases) EXPECT_EQ(config.macRomanCodeForName(c.name), c.code) << c.name;
    // Every name maps to the lowest code it stands at.
    for (int code = 255; code >= 0; --code) {
        const char* name = macRomanEncodingTable[code];
        if (!name) continue;
        // If no smaller code carries the name, the code itself is the lowest. For 0xCA the search
        // finds "space" at 0x20, so 32 is expected for both codes.
        int lowest = code;
        for (int other = 0; other < code; ++other) {
            // Wrapping one side in std::string compares the text; two plain pointers would compare
            // addresses.
            if (macRomanEncodingTable[other] && std::string(macRomanEncodingTable[other]) == name) {
                lowest = other;
                break;
            }
        }
        EXPECT_EQ(config.macRomanCodeForName(name), lowest) << name;
    }
}

// The committed tables are what the generators make from the published data.
TEST(BuiltinEncodingsTest, CommittedTablesAreWhatTheGeneratorsMake) {
    const std::string python = qvxtest::systemPython();
    const std::string afm = qvxtest::sharedDataDir() + "/afm";
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool(python), python);
    QVX_REQUIRE_REFERENCE(std::filesystem::is_directory(afm), afm);
    const std::string src = QVX_SOURCE_DIR;
    // Both paths begin with a slash because they are appended directly to the source folder.
    const struct {
        const char* generator;
        const char* output;
    } generators[] = {
        {"/tools/gen_builtin_encodings.py", "/engine/fonts/BuiltinEncodings.inc"},
        {"/tools/gen_standard_font_widths.py", "/engine/fonts/StandardFontWidths.inc"},
    };
    for (const auto& g : generators) {
        const auto r = qvxtest::runCommand(
            {python, src + g.generator, "--afm", afm, "--out", src + g.output, "--check"});
        // The exit code alone decides, so the generator has to report a mismatch through a nonzero
        // status.
        EXPECT_EQ(r.exitCode, 0) << g.generator;
    }
}

}  // namespace
