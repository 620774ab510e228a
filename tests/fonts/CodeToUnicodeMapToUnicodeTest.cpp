// ToUnicode CMaps read into code-to-Unicode maps: bfchar, bfrange and its
// array form, code limits, the code space, precedence, malformed entries,
// usecmap of files in the ToUnicode folders, and the bounds on what one
// stream can demand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsTestSupport.h"
#include "foundation/ByteString.h"

namespace {

using Values = std::vector<uint32_t>;

using MapPtr = RefPtr<CodeToUnicodeMap>;

// The length comes from the string, so text after a NUL byte reaches the parser; one of the cases
// needs this.
MapPtr parse(const std::string& text, int width) {
    const ByteString bytes(text.data(), static_cast<int>(text.size()));
    return MapPtr(CodeToUnicodeMap::parseToUnicodeCMap(&bytes, width));
}

// The room may be smaller than 8, to see a sequence cut short, but not larger, as the array holds
// eight values.
Values lookup(const CodeToUnicodeMap* map, uint32_t code, int room = 8) {
    uint32_t out[8];
    const int n = map->lookup(code, out, room);
    return Values(out, out + n);
}

// What one code has to answer. Empty values mean that the code must be unmapped, which is how the
// cases show that an entry was dropped.
struct Expect {
    uint32_t code;
    Values values;
    int room = 8;
};

// One CMap text with its code width and the answers it must give. When message is null the log is
// not looked at; a message with a count of 0 demands that it does not appear.
struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<Expect> expected;
    const char* message = nullptr;  // a diagnostic that must appear ...
    int messageCount = 0;           // ... this many times
};

// Some values worked out: <F0> to <1FF> from 0x41 stops at 0xFF with 0x41 + 0x0F = 0x50.
// <D835DFFE> is 0x1D7FE, and two codes later 0x1D800, which no longer has the same high surrogate;
// hence the counting is done in code points. In the last case <00F0> to <0105> lies only partly in
// the code space and is dropped whole: 0x104 keeps 0x104 and does not become 0x60 + 0x14 = 0x74.
const Case cases[] = {
    {"bfchar", "1 beginbfchar <01> <0041> endbfchar", 16, {{1, {0x41}}}},
    {"keyword as first token does nothing", "beginbfchar <01> <0041> endbfchar", 16, {{1, {}}}},
    {"sequence with blanks inside the hex string",
     "2 beginbfchar <01> <0041> <02> <0041 0042> endbfchar", 16,
     {{1, {0x41}}, {2, {0x41, 0x42}}, {2, {0x41}, 1}}},
    {"bfrange increments", "1 beginbfrange <20> <22> <0041> endbfrange", 8,
     {{0x20, {0x41}}, {0x21, {0x42}}, {0x22, {0x43}}, {0x23, {}}}},
    {"bfrange increments the last value of a sequence",
     "1 beginbfrange <20> <21> <0041 0301> endbfrange", 8,
     {{0x20, {0x41, 0x301}}, {0x21, {0x41, 0x302}}}},
    {"bfrange array shorter than the range",
     "1 beginbfrange <20> <22> [<0041> <0042>] endbfrange", 8,
     {{0x20, {0x41}}, {0x21, {0x42}}, {0x22, {}}}},
    {"bfrange array element that is not hex",
     "1 beginbfrange <20> <22> [<0041> x <0043>] endbfrange", 8,
     {{0x20, {0x41}}, {0x21, {}}, {0x22, {0x43}}}, "Illegal entry in bfrange", 1},
    {"range above the 8-bit limit is dropped", "1 beginbfrange <0100> <01FF> <0041> endbfrange", 8,
     {{0xFF, {}}, {0x100, {}}}, "Invalid entry in bfrange", 1},
    {"range end above the limit stops at the limit", "1 beginbfrange <F0> <1FF> <0041> endbfrange", 8,
     {{0xF0, {0x41}}, {0xFF, {0x50}}, {0x100, {}}}, "Invalid entry in bfrange", 1},
    {"dropped array range is consumed whole",
     "2 beginbfrange <0100> <0101> [<0041> <0042>] <30> <30> <0050> endbfrange", 8,
     {{0x30, {0x50}}}, "Illegal entry", 0},
    {"bfchar above the 8-bit limit is dropped", "1 beginbfchar <0141> <0041> endbfchar", 8,
     {{0x141, {}}}, "Invalid entry in bfchar", 1},
    {"bfchar above the 16-bit limit is dropped", "1 beginbfchar <01000000> <0041> endbfchar", 16,
     {{0x1000000, {}}, {0, {}}}, "Invalid entry in bfchar", 1},
    {"source code longer than four bytes", "1 beginbfchar <0000000041> <0041> endbfchar", 32,
     {{0x41, {}}}, "Illegal entry in bfchar", 1},
    {"empty destination clears", "2 beginbfchar <41> <0042> <41> <> endbfchar", 8, {{0x41, {}}}},
    // UTF-16 destinations: a surrogate pair is one character beyond the
    // Basic Multilingual Plane; a lone surrogate stays as it is.
    {"surrogate pair in bfchar", "2 beginbfchar <41> <D835 DC00> <42> <D83D DE00> endbfchar", 8,
     {{0x41, {0x1D400}}, {0x42, {0x1F600}}}},
    {"surrogate pairs mixed with BMP characters",
     "2 beginbfchar <41> <0041D835DC5D0042> <42> <D835DC34D835DC52> endbfchar", 8,
     {{0x41, {0x41, 0x1D45D, 0x42}}, {0x41, {0x41}, 1}, {0x42, {0x1D434, 0x1D452}}}},
    {"surrogate pair in bfrange counts on in code points",
     "1 beginbfrange <61> <63> <D835DFFE> endbfrange", 8,
     {{0x61, {0x1D7FE}}, {0x62, {0x1D7FF}}, {0x63, {0x1D800}}}},
    {"surrogate pair after a BMP character in bfrange",
     "1 beginbfrange <61> <62> <0020D835DC5D> endbfrange", 8,
     {{0x61, {0x20, 0x1D45D}}, {0x62, {0x20, 0x1D45E}}}},
    {"surrogate pairs in a bfrange array",
     "1 beginbfrange <30> <31> [<D835DC68> <D835DC1A0301>] endbfrange", 8,
     {{0x30, {0x1D468}}, {0x31, {0x1D41A, 0x301}}}},
    {"nine surrogate pairs keep the first eight", "1 beginbfchar <41> <" + [] {
         // Builds the pairs D835DC00 to D835DC08, which are 0x1D400 to 0x1D408. They are 18 UTF-16
         // units but nine characters, and eight characters have to remain, so the limit counts
         // characters after the pairs are joined. The digit i has to stay below 10 to keep each
         // unit at four digits.
         std::string d;
         for (int i = 0; i < 9; ++i) d += "D835DC0" + std::to_string(i);
         return d;
     }() + "> endbfchar", 8,
     {{0x41, {0x1D400, 0x1D401, 0x1D402, 0x1D403, 0x1D404, 0x1D405, 0x1D406, 0x1D407}}}},
    {"lone surrogates stay", "3 beginbfchar <41> <D835> <42> <DC00D835> <43> <D8350041> endbfchar", 8,
     {{0x41, {0xD835}}, {0x42, {0xDC00, 0xD835}}, {0x43, {0xD835, 0x41}}}},
    {"a later sequence replaces an earlier one",
     "2 beginbfchar <41> <00410042> <41> <00430044> endbfchar", 8, {{0x41, {0x43, 0x44}}}},
    {"a single value after a sequence hides it",
     "2 beginbfchar <41> <00410042> <41> <0045> endbfchar", 8, {{0x41, {0x45}}}},
    {"text after a NUL byte is read",
     std::string("1 beginbfchar <01> <0041>\0<02> <0042> endbfchar", 47), 8,
     {{1, {0x41}}, {2, {0x42}}}},
    {"pair that is not two hex strings", "2 beginbfchar <41> 0042 <43> <0044> endbfchar", 8,
     {{0x41, {}}, {0x43, {0x44}}}, "Illegal entry in bfchar", 1},
    {"destination that is not hex", "1 beginbfchar <41> <00zz> endbfchar", 8, {{0x41, {}}},
     "Illegal entry in ToUnicode CMap", 1},
    {"pair cut by the end keyword", "1 beginbfchar <41> endbfchar 1 beginbfchar <42> <0043> endbfchar",
     8, {{0x41, {}}, {0x42, {0x43}}}, "Illegal entry in bfchar", 1},
    {"triple cut by the end of the text", "1 beginbfrange <41> <42>", 8, {{0x41, {}}},
     "Illegal entry in bfrange", 1},
    {"reversed range sets nothing", "1 beginbfrange <42> <41> <0041> endbfrange", 8,
     {{0x41, {}}, {0x42, {}}}, "Illegal", 0},
    {"missing usecmap file", "/Nowhere usecmap 1 beginbfchar <41> <0042> endbfchar", 8,
     {{0x41, {0x42}}}, "Couldn't find ToUnicode CMap file for 'Nowhere'", 1},
    {"code grows the map", "1 beginbfchar <1234> <0041> endbfchar", 16, {{0x1234, {0x41}}}},
    // Entries outside the code space are no characters of the font, as
    // other readers take them; codes of a length no range has are kept.
    {"entries outside the code space",
     "1 begincodespacerange <0104> <012A> endcodespacerange "
     "3 beginbfchar <0104> <0104> <00E0> <0141> <41> <0042> endbfchar "
     "2 beginbfrange <0110> <0111> <0050> <00F0> <0105> <0060> endbfrange",
     16, {{0x104, {0x104}}, {0xE0, {}}, {0x41, {0x42}}, {0x111, {0x51}}, {0xF0, {}}, {0x100, {}}},
     "Invalid entry in b", 2},
};

TEST(CodeToUnicodeMapToUnicodeTest, Cases) {
    fontstest::ScopedConfig config;  // no ToUnicode folders
    fontstest::MessageLog log;
    for (const Case& c : cases) {
        // Needed so that the count below covers this case alone; several cases expect the same
        // message.
        log.clear();
        MapPtr map = parse(c.text, c.width);
        for (const Expect& e : c.expected) {
            // The room comes from the case, so a sequence can be asked for both whole and cut.
            EXPECT_EQ(lookup(map.get(), e.code, e.room), e.values) << c.name << " code " << e.code;
        }
        if (c.message) {
            EXPECT_EQ(log.count(c.message), c.messageCount) << c.name;
        }
    }
}

// Merging works on a map that already has entries: codes named in the text are overwritten, here
// 0x42, and the others keep their values. The parse function of the other tests starts from a map
// without entries.
TEST(CodeToUnicodeMapToUnicodeTest, MergeKeepsEarlierMappings) {
    uint32_t table[256] = {};
    table[0x41] = 0x41;
    table[0x42] = 0x42;
    MapPtr map(CodeToUnicodeMap::make8Bit(table));
    const ByteString text("1 beginbfchar <42> <0062> endbfchar");
    map->mergeToUnicodeCMap(&text, 8);
    EXPECT_EQ(lookup(map.get(), 0x41), Values{0x41});
    EXPECT_EQ(lookup(map.get(), 0x42), Values{0x62});
}

// A used file is read at the place where usecmap stands, so what follows in the using text
// overrides it. A file that is already being read is refused, which ends a cycle.
TEST(CodeToUnicodeMapToUnicodeTest, UseCMapFilesNestAndStopAtCycles) {
    fontstest::ScopedConfig config({"toUnicodeDir $DIR/tu"});
    config.write("tu/Base", "1 beginbfchar <41> <0061> endbfchar 1 beginbfchar <42> <0062> endbfchar");
    config.write("tu/Middle", "/Base usecmap 1 beginbfchar <42> <0042> endbfchar");
    // Loop1 and Loop2 use each other. Each also has an entry of its own after the usecmap, to show
    // that reading goes on once the inner use is refused.
    config.write("tu/Loop1", "/Loop2 usecmap 1 beginbfchar <43> <0063> endbfchar");
    config.write("tu/Loop2", "/Loop1 usecmap 1 beginbfchar <44> <0064> endbfchar");
    fontstest::MessageLog log;

    // The order of reading is Base, then the rest of Middle, then this text. Code 0x41 goes from
    // 0x61 to 0x41, and 0x42 from 0x62 to 0x42.
    MapPtr map = parse("/Middle usecmap 1 beginbfchar <41> <0041> endbfchar", 8);
    EXPECT_EQ(lookup(map.get(), 0x41), Values{0x41});  // the text's own entry comes later
    EXPECT_EQ(lookup(map.get(), 0x42), Values{0x42});  // Middle's over Base's
    EXPECT_TRUE(log.messages().empty());

    // Loop1 opens Loop2, whose request for Loop1 is refused with the one message. Loop2 then sets
    // 0x44, and Loop1 sets 0x43 after it.
    map = parse("/Loop1 usecmap", 8);
    EXPECT_EQ(lookup(map.get(), 0x43), Values{0x63});
    EXPECT_EQ(lookup(map.get(), 0x44), Values{0x64});
    EXPECT_EQ(log.count("used again inside itself"), 1);

    // A name that would leave the folders is not opened.
    log.clear();
    // The file does exist, one level above the configured folder, so the name with ".." would
    // reach it if it were joined to the folder and opened. The failure therefore comes from the
    // name and not from a missing file.
    config.write("outside", "1 beginbfchar <45> <0065> endbfchar");
    map = parse("/../outside usecmap", 8);
    EXPECT_EQ(lookup(map.get(), 0x45), Values{});
    EXPECT_EQ(log.count("Couldn't find ToUnicode CMap file"), 1);
}

// Maps all 65536 codes to a two-value sequence three times over. A code that already has a record
// gets it rewritten, so the count stays at 65536 and does not reach 196608, and repeating a range
// costs no more memory.
TEST(CodeToUnicodeMapToUnicodeTest, OneRecordPerCode) {
    std::string text;
    for (int i = 0; i < 3; ++i) text += "1 beginbfrange <0000> <FFFF> <00410042> endbfrange\n";
    MapPtr map = parse(text, 16);
    EXPECT_EQ(map->sequenceRecordCount(), 0x10000);
    // The last value counts up without wrapping at 16 bits: 0x42 + 0xFFFF is 0x10041.
    EXPECT_EQ(lookup(map.get(), 0xFFFF), (Values{0x41, 0x42 + 0xFFFF}));
    EXPECT_EQ(map->directCount, 0x10000);
}

TEST(CodeToUnicodeMapToUnicodeTest, MappingsPerParseAreCapped) {
    // Each range sets 65536 codes; after the cap nothing more is set.
    std::string text;
    // Rounded down and then raised by two, so the ranges together ask for more than the cap, by
    // over one full range, whatever the cap's remainder is. The entry added after them then surely
    // falls beyond it.
    const int64_t ranges = CodeToUnicodeMap::maxToUnicodeMappings / 0x10000 + 2;
    for (int64_t i = 0; i < ranges; ++i) text += "1 beginbfrange <0000> <FFFF> <0041> endbfrange\n";
    text += "1 beginbfchar <0001> <0099> endbfchar";
    MapPtr map = parse(text, 16);
    // Code 1 keeps 0x41 + 1 = 0x42 from the ranges, and the later 0x99 is not set. The ranges
    // repeat the same codes, so the cap counts assignments and not distinct codes.
    EXPECT_EQ(lookup(map.get(), 1), Values{0x42});
}

}  // namespace
