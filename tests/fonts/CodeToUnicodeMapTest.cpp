// Code-to-Unicode maps: lookup and replacement, the cidToUnicode and
// unicodeToUnicode file readers, and the LRU cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsTestSupport.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

namespace {

using Values = std::vector<uint32_t>;

// Turns the filled part of the array into a vector, so that a code without a mapping compares
// equal to an empty one. The room must not exceed 8, the size of the local array.
Values lookup(const CodeToUnicodeMap* map, uint32_t code, int room = 8) {
    uint32_t out[8];
    const int n = map->lookup(code, out, room);
    return Values(out, out + n);
}

using MapPtr = RefPtr<CodeToUnicodeMap>;

// Covers the two kinds of map that need no file: the identity, which answers with the code itself
// and keeps no table, and the one built from 256 values.
TEST(CodeToUnicodeMapTest, IdentityAndEightBitLookups) {
    MapPtr identity(CodeToUnicodeMap::createIdentity());
    EXPECT_EQ(lookup(identity.get(), 0x41), Values{0x41});
    // The highest 32-bit code shows that the identity has no upper limit.
    EXPECT_EQ(lookup(identity.get(), 0xFFFFFFFF), Values{0xFFFFFFFF});
    EXPECT_EQ(identity->directCount, 0);
    // Only the first value is passed on, with a count of 1. Were it stored, code 5 would answer 1
    // and not 5.
    const uint32_t v[4] = {1, 2};
    identity->replaceMapping(5, v, 1);  // changes nothing
    EXPECT_EQ(lookup(identity.get(), 5), Values{5});

    // A zero in the table means unmapped, not U+0000, so code 0x42 answers with nothing.
    uint32_t table[256] = {};
    table[0x41] = 0x391;
    MapPtr eight(CodeToUnicodeMap::make8Bit(table));
    EXPECT_EQ(lookup(eight.get(), 0x41), Values{0x391});
    EXPECT_EQ(lookup(eight.get(), 0x42), Values{});
    // The first code past the table has to give an empty answer, not a read beyond its end.
    EXPECT_EQ(lookup(eight.get(), 256), Values{});
    const ByteString name("x");
    EXPECT_FALSE(eight->matches(&name));  // maps from tables have no source name
}

// A code can have both a single value and a sequence record. lookup() takes the single value when
// it is not zero and the record otherwise, and the steps below go through both states for code 7.
TEST(CodeToUnicodeMapTest, ReplaceMappingPrecedence) {
    // All zero, so whatever a lookup finds was put there by replaceMapping().
    uint32_t table[256] = {};
    MapPtr map(CodeToUnicodeMap::make8Bit(table));
    const uint32_t seq1[] = {0x41, 0x42}, seq2[] = {0x43, 0x44, 0x45}, one[] = {0x46}, zero[] = {0};
    map->replaceMapping(7, seq1, 2);
    EXPECT_EQ(lookup(map.get(), 7), (Values{0x41, 0x42}));
    // With room for one value, a sequence is cut to its start; it does not fail.
    EXPECT_EQ(lookup(map.get(), 7, 1), (Values{0x41}));
    map->replaceMapping(7, seq2, 3);  // the code's record is reused
    EXPECT_EQ(lookup(map.get(), 7), (Values{0x43, 0x44, 0x45}));
    EXPECT_EQ(map->sequenceRecordCount(), 1);
    map->replaceMapping(7, one, 1);  // a single value hides the record
    EXPECT_EQ(lookup(map.get(), 7), (Values{0x46}));
    map->replaceMapping(7, zero, 1);  // ... and clearing it shows it again
    EXPECT_EQ(lookup(map.get(), 7), (Values{0x43, 0x44, 0x45}));
    map->replaceMapping(300, one, 1);  // beyond the map: ignored
    // The count is 9 while seq1 holds two values, so the count has to be refused before any value
    // is read. Eight is the most that a record takes.
    map->replaceMapping(8, seq1, 9);   // too many values: ignored
    EXPECT_EQ(lookup(map.get(), 8), Values{});
}

// Gives each test a folder that is its own and a log of the messages that the readers report.
class CodeToUnicodeFileTest : public ::testing::Test {
protected:
    qvxtest::TempDir dir;
    fontstest::MessageLog log;
    // Uses one file name for all calls, so each call replaces the text of the one before. A map
    // has to be parsed before the next write.
    std::string write(const std::string& text) {
        const std::string path = dir.file("map.txt");
        qvxtest::writeFile(path, text);
        return path;
    }
};

// The line number is the key: the first line belongs to CID 0, the second to CID 1. A line that
// cannot be read still has to use up its CID, or all later ones would shift.
TEST_F(CodeToUnicodeFileTest, CidToUnicodeLines) {
    const ByteString collection("Adobe-Test1");
    struct Case {
        const char* name;
        std::string text;
        std::vector<Values> expected;  // by CID
        int badLines;
        // The number of lines read, bad ones included: "41", a blank line and "43" give 3.
        int32_t directCount;
    };
    // 106 characters with its line end. Were it read in pieces, the rest would count as a line of
    // its own and 0x42 would no longer be at CID 1. The stray x after the value is no error.
    const std::string longLine = "0041" + std::string(100, ' ') + "x\n";
    const Case cases[] = {
        {"plain lines", "fffd\n41\n0x42\n", {{0xFFFD}, {0x41}, {0x42}}, 0, 3},
        {"CR LF and CR line ends", "41\r\n42\r43\n", {{0x41}, {0x42}, {0x43}}, 0, 3},
        {"blank line leaves its CID unmapped", "41\n\n43\n", {{0x41}, {}, {0x43}}, 1, 3},
        {"a long line is one line", longLine + "42\n", {{0x41}, {0x42}}, 0, 2},
        {"values above 16 bits", "1f600\n", {{0x1F600}}, 0, 1},
        {"empty file maps nothing", "", {{}, {}}, 0, 0},
        {"last line without an end", "41\n42", {{0x41}, {0x42}}, 0, 2},
    };
    for (const Case& c : cases) {
        log.clear();
        const ByteString path(write(c.text).c_str());
        MapPtr map(CodeToUnicodeMap::parseCidToUnicodeFile(&path, &collection));
        ASSERT_TRUE(map) << c.name;
        // The map goes by the name of the collection, not by the path of the file.
        EXPECT_TRUE(map->matches(&collection)) << c.name;
        EXPECT_FALSE(map->isIdentity()) << c.name;
        EXPECT_EQ(map->directCount, c.directCount) << c.name;
        for (size_t cid = 0; cid < c.expected.size(); ++cid) {
            EXPECT_EQ(lookup(map.get(), static_cast<uint32_t>(cid)), c.expected[cid]) << c.name << " CID " << cid;
        }
        EXPECT_EQ(log.count("Bad line"), c.badLines) << c.name;
    }
    // A file that cannot be opened gives null and one message, unlike an empty file, which gives a
    // map without entries.
    const ByteString missing(dir.file("none").c_str());
    EXPECT_EQ(CodeToUnicodeMap::parseCidToUnicodeFile(&missing, &collection), nullptr);
    EXPECT_EQ(log.count("Couldn't open cidToUnicode file"), 1);
}

// Each line starts with a code, followed by one to eight values. Values read before a bad token
// are kept, as in "0041 0042 zz", while values beyond the eighth are dropped without a message.
TEST_F(CodeToUnicodeFileTest, UnicodeToUnicodeLines) {
    struct Case {
        const char* line;
        Values expected;  // of code 0x41
        int badLines;
    };
    const Case cases[] = {
        {"0041 0042", {0x42}, 0},
        {"0041 0042 zz", {0x42}, 1},
        {"0041", {}, 1},
        {"0041 0042 0043", {0x42, 0x43}, 0},
        {"0041 1 2 3 4 5 6 7 8 9 a", {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"zz 0042", {}, 1},
        {"", {}, 1},
        {"0041\t0042", {0x42}, 0},
        // A surrogate pair is the one character beyond the Basic
        // Multilingual Plane that it stands for; a lone surrogate stays.
        {"0041 D835 DC5D", {0x1D45D}, 0},
        {"0041 0020 D835 DC5D 0042", {0x20, 0x1D45D, 0x42}, 0},
        {"0041 D835", {0xD835}, 0},
        {"0041 DC5D D835", {0xDC5D, 0xD835}, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        const ByteString path(write(std::string(c.line) + "\n").c_str());
        MapPtr map(CodeToUnicodeMap::parseUnicodeToUnicodeFile(&path));
        ASSERT_TRUE(map) << c.line;
        // Here the name of the map is the path of its file. The cache test below depends on that
        // to find its maps.
        EXPECT_TRUE(map->matches(&path));
        EXPECT_EQ(lookup(map.get(), 0x41), c.expected) << c.line;
        EXPECT_EQ(log.count("Bad line (1) in unicodeToUnicode"), c.badLines) << c.line;
    }
    // A code beyond Unicode is a bad line, not a request for a huge array.
    log.clear();
    const ByteString path(write("7fffffff 0041\n0041 0042\n").c_str());
    MapPtr map(CodeToUnicodeMap::parseUnicodeToUnicodeFile(&path));
    EXPECT_EQ(log.count("Bad line (1)"), 1);
    EXPECT_EQ(lookup(map.get(), 0x41), Values{0x42});
    // The map grows to one past its highest code, 0x41 + 1 = 0x42, which shows that the refused
    // code 0x7fffffff did not enlarge it.
    EXPECT_EQ(map->directCount, 0x42);
}

// Follows the reference counts as well as the order: the array, the cache and a finder each hold a
// reference of their own.
TEST(CodeToUnicodeLruCacheTest, MostRecentFirstAndReferences) {
    auto* cache = new CodeToUnicodeLruCache(4);
    CodeToUnicodeMap* maps[5];
    qvxtest::TempDir dir;
    // Five maps for four slots, each with a path ending in its own letter, so that the last one
    // forces another out.
    for (int i = 0; i < 5; ++i) {
        const std::string path = dir.file(std::string(1, static_cast<char>('A' + i)));
        qvxtest::writeFile(path, "41\n");
        const ByteString name(path.c_str());
        // Takes the reference out of the smart pointer. The array owns it from here on, and the
        // loop at the end has to give it back.
        maps[i] = CodeToUnicodeMap::parseUnicodeToUnicodeFile(&name).release();
    }
    // Each add goes to the front, so adding from D back to A leaves A first. E is held back for
    // later.
    for (int i = 3; i >= 0; --i) cache->add(maps[i]);  // A B C D
    const ByteString nameC(dir.file("C").c_str());
    // A hit moves the map to the front and adds a reference for the caller, who has to release it.
    CodeToUnicodeMap* found = cache->find(&nameC);
    EXPECT_EQ(found, maps[2]);
    EXPECT_EQ(found->getRefCount(), 3);  // creator, cache, finder
    found->release();
    const ByteString nameX(dir.file("X").c_str());
    EXPECT_EQ(cache->find(&nameX), nullptr);
    // Writes the slots as letters from front to back. An empty slot matches no map and adds
    // nothing.
    auto order = [&] {
        std::string s;
        for (int i = 0; i < cache->slotCount(); ++i) {
            for (int j = 0; j < 5; ++j) {
                if (cache->slot(i) == maps[j]) s.push_back(static_cast<char>('A' + j));
            }
        }
        return s;
    };
    // C went to the front, A and B moved back by one and D stayed last. The failed search for X
    // changed nothing.
    EXPECT_EQ(order(), "CABD");
    cache->add(maps[4]);
    EXPECT_EQ(order(), "ECAB");
    EXPECT_EQ(maps[3]->getRefCount(), 1);  // released by the cache
    // Gives back the references of the four maps still held, so every map is left with just its
    // creator's.
    delete cache;
    for (CodeToUnicodeMap* m : maps) {
        EXPECT_EQ(m->getRefCount(), 1);
        m->release();
    }
}

}  // namespace
