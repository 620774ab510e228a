// Unicode output maps: the UTF-8 and UCS-2 encoders against Python's codecs,
// the resident maps and unicodeMap files as one table of examples, the cache
// of file maps, and the reference counts of maps handed out by configuration
// objects.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fonts/UnicodeOutputMap.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/ResidentUnicodeTables.h"
#include "support/TestPaths.h"
#include "support/ScopedEnv.h"

namespace {

// Installs a configuration object for the life of the scope.
class InstalledConfig {
public:
    explicit InstalledConfig(const std::string& file)
        : config(std::make_unique<EngineConfig>(file.c_str())),
          previous(installEngineConfig(config.get())) {}
    ~InstalledConfig() { installEngineConfig(previous); }
    InstalledConfig(const InstalledConfig&) = delete;
    InstalledConfig& operator=(const InstalledConfig&) = delete;
    EngineConfig* operator->() const { return config.get(); }
    EngineConfig& get() const { return *config; }

private:
    std::unique_ptr<EngineConfig> config;
    EngineConfig* previous;
};

// Encodes u with the buffer prefilled; checks nothing is written past the
// result. "-" marks a result of 0.
std::string encodeHex(const UnicodeOutputMap* map, uint32_t u, int size) {
    char buf[24];
    std::memset(buf, 0x55, sizeof buf);
    const int n = map->encode(u, buf, size);
    for (int i = n > 0 ? n : 0; i < static_cast<int>(sizeof buf); ++i) {
        EXPECT_EQ(buf[i], 0x55) << "byte written past the result for U+" << std::hex << u;
    }
    if (n <= 0) return "-";
    std::string hex;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        hex.push_back(digits[(buf[i] >> 4) & 15]);
        hex.push_back(digits[buf[i] & 15]);
    }
    return hex;
}

class UnicodeOutputMapTest : public ::testing::Test {
protected:
    qvxtest::TempDir dir;
    qvxtest::ScopedEnv homeEnv{"HOME", dir.path()};

    std::string write(const std::string& name, const std::string& text) {
        qvxtest::writeFile(dir.file(name), text);
        return dir.file(name);
    }
};

TEST(UnicodeEncodersTest, AgreeWithPythonCodecsOverAllUnicodeValues) {
    const std::string python = qvxtest::systemPython();
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool(python), python);
    qvxtest::TempDir dir;
    // Surrogate values go through "surrogatepass", the codec's form of them.
    const std::string program =
        "import sys\n"
        "open(sys.argv[1], 'wb').write(b''.join(chr(u).encode('utf-8', 'surrogatepass')"
        " for u in range(0x110000)))\n"
        "open(sys.argv[2], 'wb').write(b''.join(chr(u).encode('utf-16-be', 'surrogatepass')"
        " for u in range(0x10000)))\n";
    std::string out;
    ASSERT_TRUE(qvxtest::runPython(program, {dir.file("utf8"), dir.file("ucs2")}, &out));
    const struct {
        UnicodeEncodeFunction encoder;
        const char* file;
        uint32_t end;  // values above end have no output
    } cases[] = {{utf8UnicodeEncoder, "utf8", 0x10FFFF}, {ucs2UnicodeEncoder, "ucs2", 0xFFFF}};
    for (const auto& c : cases) {
        const std::string expected = qvxtest::readFile(dir.file(c.file));
        std::string ours;
        ours.reserve(expected.size());
        char buf[8];
        for (uint32_t u = 0; u <= c.end; ++u) ours.append(buf, c.encoder(u, buf, 8));
        ASSERT_EQ(ours.size(), expected.size()) << c.file;
        EXPECT_TRUE(ours == expected) << c.file;
        for (uint32_t u : {c.end + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(c.encoder(u, buf, 8), 0);
    }
}

TEST_F(UnicodeOutputMapTest, ResidentAndFileMapsEncode) {
    const std::string file = write("test.map",
                                   "0041 005a 61\n"
                                   "0042 b1b2b3b4b5\n"
                                   "00e9 c3a9\n"
                                   "0100 abc\n"
                                   "0101 a\n"
                                   "0102 0x41\n"
                                   "0103 0104 62 further tokens\n"
                                   "# a comment line\n"
                                   "0044\n"
                                   "\n"
                                   "3000 a1a1a1a1a1\n"
                                   "3001 3001 a1a1a1a1a1\n"
                                   "3002 c1c2c3c4c5c6\n"
                                   "3002 d1d1d1d1d1\n"
                                   "3003 000102030405060708090a0b0c0d0e0f10\n"
                                   "3004 000102030405060708090a0b0c0d0e0f\n");
    const std::string wide = write("wide.map", "0041 005a 0061\n");
    // A NUL byte, bare CR line ends and a line longer than the read buffer.
    const std::string garbage = write("garbage.map", std::string("\0\x01\xff 0041 41\r", 12) +
                                                         "0042 42\r" + std::string(600, '7') +
                                                         "\n0043 43 00 00\n");
    const std::string config = write("config",
                                     "unicodeMap Test " + file + "\n" +
                                     "unicodeMap Wide " + wide + "\n" +
                                     "unicodeMap Garbage " + garbage + "\n" +
                                     "unicodeMap Latin1 " + wide + "\n");
    InstalledConfig c(config);
    const struct {
        const char* map;
        uint32_t u;
        int size;
        const char* bytes;
    } cases[] = {
        {"UTF-8", 0x41, 8, "41"},
        {"UTF-8", 0xE9, 8, "C3A9"},
        {"UTF-8", 0x20AC, 8, "E282AC"},
        {"UTF-8", 0x10FFFF, 8, "F48FBFBF"},
        {"UTF-8", 0x110000, 8, "-"},
        {"UTF-8", 0x20AC, 2, "-"},
        {"UCS-2", 0x20AC, 8, "20AC"},
        {"UCS-2", 0x10000, 8, "-"},
        {"UCS-2", 0x41, 1, "-"},
        {"Latin1", 0xE9, 8, "E9"},
        {"Latin1", 0xA0, 8, "20"},
        {"Latin1", 0xAD, 8, "-"},
        {"Latin1", 0x2026, 8, "2E2E2E"},
        {"Latin1", 0xFB01, 8, "6669"},
        {"Latin1", 0x2014, 1, "-"},
        {"Latin1", 0x41, 8, "41"},  // resident: the unicodeMap line has no effect
        {"ASCII7", 0x60, 8, "-"},
        {"ASCII7", 0xC5, 8, "41"},
        {"ASCII7", 0xBD, 8, "312F32"},
        {"Symbol", 0x3B1, 8, "61"},
        {"ZapfDingbats", 0x2469, 8, "B5"},
        {"Test", 0x41, 8, "61"},
        {"Test", 0x4D, 8, "6D"},
        {"Test", 0x5A, 8, "7A"},
        {"Test", 0x42, 8, "62"},         // the range row decides ...
        {"Test", 0x42, 0, "-"},          // ... even when its byte does not fit
        {"Test", 0x40, 8, "-"},
        {"Test", 0x5B, 8, "-"},
        {"Test", 0xE9, 8, "C3A9"},
        {"Test", 0xE9, 1, "-"},
        {"Test", 0x100, 8, "BC"},        // three digits: one byte, upper bits dropped
        {"Test", 0x101, 8, "-"},         // one digit: a row of zero bytes
        {"Test", 0x102, 8, "0041"},      // "%x" takes the 0x prefix
        {"Test", 0x104, 8, "63"},        // tokens past the third are ignored
        {"Test", 0x44, 8, "64"},         // the line of one token is skipped
        {"Test", 0x3000, 8, "A1A1A1A1A1"},
        {"Test", 0x3000, 4, "-"},
        {"Test", 0x3001, 8, "-"},        // five bytes on a three-token line: skipped
        {"Test", 0x3002, 16, "C1C2C3C4C5C6"},  // the first record wins
        {"Test", 0x3003, 24, "-"},       // more than 16 bytes: skipped
        {"Test", 0x3004, 16, "000102030405060708090A0B0C0D0E0F"},
        {"Wide", 0x41, 8, "0061"},
        {"Wide", 0x5A, 8, "007A"},
        {"Garbage", 0x41, 8, "-"},
        {"Garbage", 0x42, 8, "42"},
        {"Garbage", 0x43, 8, "00"},
        {"Garbage", 0x7777, 8, "-"},
    };
    for (const auto& t : cases) {
        const ByteString name(t.map);
        UnicodeOutputMap* map = c->getUnicodeMap(&name);
        ASSERT_NE(map, nullptr) << t.map;
        EXPECT_EQ(encodeHex(map, t.u, t.size), t.bytes) << t.map << " U+" << std::hex << t.u;
        map->release();
    }
    for (const char* absent : {"latin1", "UTF8", "Nothing", ""}) {
        const ByteString name(absent);
        EXPECT_EQ(c->getUnicodeMap(&name), nullptr) << absent;
    }
}

TEST_F(UnicodeOutputMapTest, ResidentMapKinds) {
    InstalledConfig c("");
    const struct {
        const char* name;
        UnicodeOutputMapKind kind;
        int producesUnicode;
    } cases[] = {
        {"Latin1", UnicodeOutputMapKind::Resident, 0},
        {"ASCII7", UnicodeOutputMapKind::Resident, 0},
        {"Symbol", UnicodeOutputMapKind::Resident, 0},
        {"ZapfDingbats", UnicodeOutputMapKind::Resident, 0},
        {"UTF-8", UnicodeOutputMapKind::Function, 1},
        {"UCS-2", UnicodeOutputMapKind::Function, 1},
    };
    for (const auto& t : cases) {
        const ByteString name(t.name);
        UnicodeOutputMap* map = c->findResidentUnicodeMap(&name);
        ASSERT_NE(map, nullptr) << t.name;
        EXPECT_EQ(map->getKind(), t.kind);
        EXPECT_EQ(map->getProducesUnicode(), t.producesUnicode);
        EXPECT_TRUE(map->matches(&name));
        map->release();
    }
}

TEST_F(UnicodeOutputMapTest, CacheKeepsTheFourMostRecentlyUsed) {
    std::string config;
    for (const char* n : {"A", "B", "C", "D", "E"}) {
        config += std::string("unicodeMap ") + n + " " + write(n, "0041 01\n") + "\n";
    }
    config += "unicodeMap Missing " + dir.file("missing") + "\n";
    config += "unicodeMap Empty " + write("empty", "") + "\n";
    InstalledConfig c(write("config", config));

    const auto encodeA = [&](const char* n) {
        const ByteString name(n);
        UnicodeOutputMap* map = c->getUnicodeMap(&name);
        if (!map) return std::string("<none>");
        const std::string out = encodeHex(map, 0x41, 8);
        map->release();
        return out;
    };
    for (const char* n : {"A", "B", "C", "D"}) EXPECT_EQ(encodeA(n), "01") << n;
    // Changed files show whether a map is read again.
    for (const char* n : {"A", "B", "C", "D", "E"}) write(n, "0041 02\n");
    EXPECT_EQ(encodeA("A"), "01");  // a hit, moved to the front
    EXPECT_EQ(encodeA("E"), "02");  // read; B, the least recently used, goes
    EXPECT_EQ(encodeA("C"), "01");
    EXPECT_EQ(encodeA("D"), "01");
    EXPECT_EQ(encodeA("A"), "01");
    EXPECT_EQ(encodeA("B"), "02");  // read again
    // A failed read is not remembered: the next request tries again.
    EXPECT_EQ(encodeA("Missing"), "<none>");
    write("missing", "0041 03\n");
    EXPECT_EQ(encodeA("Missing"), "03");
    // An empty file is a map that encodes nothing.
    EXPECT_EQ(encodeA("Empty"), "-");
}

TEST_F(UnicodeOutputMapTest, MapsOutliveTheCacheWhileHeld) {
    InstalledConfig c(write("config", "unicodeMap F " + write("f", "0041 61\n") + "\n"));
    const ByteString name("F");
    UnicodeOutputMap* held = c->getUnicodeMap(&name);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->getRefCount(), 2);  // the cache's and ours
    for (const char* other : {"G", "H", "I", "J"}) {
        const ByteString n(other);
        EXPECT_EQ(c->getUnicodeMap(&n), nullptr);
    }
    EXPECT_EQ(encodeHex(held, 0x41, 8), "61");
    held->release();
}

TEST_F(UnicodeOutputMapTest, TwoConfigurationsHandOutAndReleaseBalancedCounts) {
    auto first = std::make_unique<EngineConfig>("");
    auto second = std::make_unique<EngineConfig>("");
    EXPECT_EQ(liveEngineConfigCount(), 2);
    const ByteString utf8("UTF-8"), latin1("Latin1");

    std::vector<UnicodeOutputMap*> held;
    for (EngineConfig* config : {first.get(), second.get(), first.get()}) {
        held.push_back(config->getUnicodeMap(&utf8));
        held.push_back(config->findResidentUnicodeMap(&latin1));
    }
    // Each object has its own resident maps; hand-outs of one object share them.
    EXPECT_EQ(held[0], held[4]);
    EXPECT_NE(held[0], held[2]);
    EXPECT_EQ(held[0]->getRefCount(), 3);
    EXPECT_EQ(held[2]->getRefCount(), 2);

    // Threads taking and giving back references leave the counts balanced.
    std::vector<std::thread> threads;
    for (EngineConfig* config : {first.get(), second.get(), first.get(), second.get()}) {
        threads.emplace_back([config, &utf8] {
            for (int i = 0; i < 2000; ++i) config->getUnicodeMap(&utf8)->release();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(held[0]->getRefCount(), 3);
    EXPECT_EQ(held[2]->getRefCount(), 2);

    for (UnicodeOutputMap* map : held) map->release();
    EXPECT_EQ(held[0]->getRefCount(), 1);  // the configuration's own reference
    first.reset();
    EXPECT_EQ(held[2]->getRefCount(), 1);
    EXPECT_EQ(encodeHex(held[2], 0x20AC, 8), "E282AC");
    second.reset();
    EXPECT_EQ(liveEngineConfigCount(), 0);
}

TEST_F(UnicodeOutputMapTest, ResidentFontLookupsSettleOwnership) {
    InstalledConfig c(write("config",
                            "psResidentFont Arial-Test ArialPS\n"
                            "psResidentFont16 Ryumin-Test V Ryumin-Light-V UTF-8\n"));
    const ByteString font("Arial-Test"), font16("Ryumin-Test");
    // The 8-bit lookup hands out a copy that the caller owns.
    std::unique_ptr<ByteString> first = c->getPSResidentFont(&font);
    std::unique_ptr<ByteString> second = c->getPSResidentFont(&font);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->cString(), "ArialPS");
    first.reset();
    EXPECT_STREQ(second->cString(), "ArialPS");
    // The 16-bit entries stay the configuration's.
    const ResidentFont16* entry = c->getPSResidentFont16(&font16, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(c->getPSResidentFont16(&font16, 1), entry);
    EXPECT_STREQ(entry->psFontName->cString(), "Ryumin-Light-V");
    UnicodeOutputMap* map = c->getUnicodeMap(entry->encoding.get());
    ASSERT_NE(map, nullptr);
    map->release();
}

}  // namespace
