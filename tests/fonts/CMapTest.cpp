// CMaps: code trees from cidchar and cidrange blocks (and from bfchar and
// bfrange blocks that some producers write instead), lookups, identity
// CMaps, usecmap and UseCMap (with their nesting bounds), the cap on code
// tables, embedded CMap streams, and the cache of named CMaps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "fonts/CMap.h"
#include "fonts/FontsTestSupport.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

using CMapPtr = RefPtr<CMap>;

// Writes CMap programs as text files into the configured folder, or as streams of a small PDF,
// then loads them by name through getCMap or by object through CMap::parseFromObject. The results
// are judged by lookups of input bytes, by the writing mode and identity flag, and by how often a
// message was logged. The fixture is built anew for each test, but within a test the log adds up
// and loaded CMaps stay cached. A file must therefore be written before its name is first asked
// for, since a cached CMap hides later changes.
const ByteString collection("Adobe-Test");

// A config whose collection Adobe-Test reads CMaps from $DIR/cm.
class CMapTest : public ::testing::Test {
protected:
    fontstest::ScopedConfig config{{"cMapDir Adobe-Test $DIR/cm"}};
    fontstest::MessageLog log;

    void file(const std::string& name, const std::string& body) { config.write("cm/" + name, body); }
    // The returned pointer carries a reference of its own, which CMapPtr takes over and drops at
    // the end of its life. The pointer is null when the name matches neither a file nor an
    // identity CMap.
    CMapPtr get(const char* name) {
        const ByteString n(name);
        return CMapPtr(config.get()->getCMap(&collection, &n));
    }
};

// For unmapped input the CID is 0, and code and used tell where the walk through the tree stopped.
// When the input ends inside a longer code, only its first byte is used: 000100 against four-byte
// codes gives code 0 and used 1.
struct Lookup {
    std::string hex;  // input bytes
    uint32_t cid;
    uint32_t code;
    int used;
};

void expectLookups(const CMap* cmap, const std::vector<Lookup>& lookups, const char* what) {
    for (const Lookup& l : lookups) {
        const std::string bytes = fontstest::bytesOfHex(l.hex);
        // Start values that no case expects, so a lookup that leaves an output unset fails the
        // test.
        uint32_t code = 0xdeadbeef;
        int used = -1;
        const uint32_t cid = cmap->lookupCid(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), &code, &used);
        EXPECT_EQ(cid, l.cid) << what << " " << l.hex;
        EXPECT_EQ(code, l.code) << what << " " << l.hex;
        EXPECT_EQ(used, l.used) << what << " " << l.hex;
    }
}

TEST_F(CMapTest, CodeTreeCases) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<Lookup> lookups;
        // Text to look for in the log and how often it must occur; a count of 0 demands that the
        // case stays silent.
        const char* message;
        int messageCount;
    };
    // The CID of a range is its first CID plus the distance between the last bytes: 81ff in a
    // range from 8140 at 100 gives 100 + 0xbf = 291. Only the first code's lead bytes are entered,
    // so 8240 stops after one byte. A reversed range still creates the table for its lead byte,
    // which is why 8150 uses two bytes although it maps to nothing. The digits between the angle
    // brackets set the code length, so <0x41> is a two-byte code with the value 0x41.
    const Case cases[] = {
        {"mixed lengths",
         "2 begincidrange <8140> <817e> 633 <20> <7e> 1 endcidrange",
         {{"8141", 634, 0x8141, 2}, {"41", 34, 0x41, 1}, {"85", 0, 0x85, 1}, {"81", 0, 0x81, 1}},
         "Illegal", 0},
        {"only the last byte ranges",
         "1 begincidrange <8140> <84ff> 100 endcidrange",
         {{"81ff", 291, 0x81ff, 2}, {"8240", 0, 0x82, 1}}, "Illegal", 0},
        {"reversed last bytes map nothing", "1 begincidrange <8150> <8240> 5 endcidrange",
         {{"8150", 0, 0x8150, 2}, {"8240", 0, 0x82, 1}}, "Invalid CID", 0},
        {"one-byte code over a lead byte",
         "1 begincidrange <8140> <8141> 7 endcidrange 1 begincidchar <81> 9 endcidchar",
         {{"8140", 7, 0x8140, 2}}, "Invalid CID (81 - 81 [1 bytes]) in CMap", 1},
        {"two-byte code turns a leaf into a lead byte",
         "1 begincidchar <81> 9 endcidchar 1 begincidchar <8140> 7 endcidchar",
         {{"8140", 7, 0x8140, 2}, {"81", 0, 0x81, 1}}, "Invalid CID", 0},
        {"four-byte codes", "1 begincidrange <00010000> <000100ff> 50 endcidrange",
         {{"00010010", 66, 0x00010010, 4}, {"000100", 0, 0, 1}}, "Illegal", 0},
        {"odd-length and non-hex cidchar codes",
         "3 begincidchar <414> 1 x 2 <42> 3 endcidchar", {{"42", 3, 0x42, 1}},
         "Illegal entry in cidchar block in CMap", 2},
        {"cidchar cut by its end keyword", "1 begincidchar <41> endcidchar", {{"41", 0, 0x41, 1}},
         "Illegal entry in cidchar block in CMap", 1},
        {"codes of more than four bytes", "1 begincidchar <0000000041> 5 endcidchar "
                                          "1 begincidrange <0000000041> <0000000042> 6 endcidrange",
         {{"41", 0, 0x41, 1}, {"00", 0, 0, 1}}, "Illegal entry", 2},
        {"malformed cidrange entries are skipped silently",
         "3 begincidrange <41> <4142> 1 x <42> 2 <43> <43> 3 endcidrange",
         {{"43", 3, 0x43, 1}, {"41", 0, 0x41, 1}}, "Illegal", 0},
        {"cidrange cut by the end of the text", "1 begincidrange <41> <42>",
         {{"41", 0, 0x41, 1}}, "Illegal entry in cidrange block in CMap", 1},
        {"later entries replace earlier ones",
         "1 begincidchar <41> 1 endcidchar 1 begincidchar <41> 2 endcidchar", {{"41", 2, 0x41, 1}},
         "Illegal", 0},
        {"hex values read as %x reads them", "1 begincidchar <0x41> 8 endcidchar",
         {{"0041", 8, 0x41, 2}}, "Illegal", 0},
        {"no blocks", "/CMapName /X def", {{"1234", 0, 0x12, 1}}, "Illegal", 0},
        // Encoding CMaps written with the blocks of a ToUnicode CMap: the
        // destination's bytes, as a big-endian number, are the CID.
        {"bfchar entries map codes to CIDs",
         "2 beginbfchar <0003> <0104> <0004> <00E0> endbfchar",
         {{"0003", 0x104, 3, 2}, {"0004", 0xE0, 4, 2}, {"0005", 0, 5, 2}}, "Illegal", 0},
        {"bfrange entries, plain and as arrays",
         "2 beginbfrange <0010> <0012> <0100> <0020> <0022> [<0200> <0300>] endbfrange",
         {{"0011", 0x101, 0x11, 2}, {"0012", 0x102, 0x12, 2}, {"0021", 0x300, 0x21, 2},
          {"0022", 0, 0x22, 2}},
         "Illegal", 0},
        {"bad bf entries", "2 beginbfchar <41> /space <42> <0005> endbfchar 1 beginbfrange <43> <44> x endbfrange",
         {{"42", 5, 0x42, 1}, {"41", 0, 0x41, 1}, {"43", 0, 0x43, 1}},
         "Illegal entry in bf", 2},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Counts below concern this case alone.
        log.clear();
        // Each case needs a name of its own, or get would return the cached CMap of an earlier
        // case.
        const std::string name = "Case" + std::to_string(i++);
        file(name, c.body);
        CMapPtr cmap = get(name.c_str());
        ASSERT_TRUE(cmap) << c.name;
        EXPECT_FALSE(cmap->isIdentityMap);
        expectLookups(cmap.get(), c.lookups, c.name);
        EXPECT_EQ(log.count(c.message), c.messageCount) << c.name;
    }
}

TEST_F(CMapTest, WritingModeAndIdentity) {
    file("V1", "/WMode 1 def /WMode 0 def /WMode 1 def");
    // The number ends at the first character that is not a digit, so 7x is read as 7, and values
    // other than 0 and 1 are kept.
    file("Plain", "/WMode 7x");
    file("UsesV", "/V1 usecmap");
    EXPECT_EQ(get("V1")->writingMode, 1);
    EXPECT_EQ(get("Plain")->writingMode, 7);
    EXPECT_EQ(get("UsesV")->writingMode, 0);  // not taken over

    CMapPtr h = get("Identity-H");
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->isIdentityMap);
    EXPECT_EQ(h->writingMode, 0);
    // An identity CMap takes two bytes as both code and CID. A single remaining byte gives CID 0
    // and is still consumed, so a caller that steps by used moves on.
    expectLookups(h.get(), {{"1234", 0x1234, 0x1234, 2}, {"12", 0, 0x12, 1}}, "Identity-H");
    EXPECT_EQ(get("Identity-V")->writingMode, 1);
    EXPECT_TRUE(get("Identity")->isIdentityMap);

    // The identity flag is taken over from the used CMap, yet with an entry present lookups go
    // through the code tree: 1234 yields CID 0 after one byte, not 0x1234 after two.
    file("UsesIdentity", "/Identity-H usecmap 1 begincidchar <41> 5 endcidchar");
    CMapPtr u = get("UsesIdentity");
    EXPECT_TRUE(u->isIdentityMap);
    expectLookups(u.get(), {{"41", 5, 0x41, 1}, {"1234", 0, 0x12, 1}}, "UsesIdentity");

    // A file of an identity name is read as a file.
    file("Identity-V", "1 begincidchar <41> 3 endcidchar");
    CMapPtr fileV = get("Identity-V");  // cached identity CMap from above
    EXPECT_TRUE(fileV->isIdentityMap);
    // The cache holds four CMaps, so four fresh names push out Identity-V. Even an empty file
    // gives a CMap that fills a place.
    for (const char* n : {"A", "B", "C", "D"}) {
        file(n, "");
        get(n);
    }
    fileV = get("Identity-V");  // pushed out of the cache: read again, now from the file
    EXPECT_FALSE(fileV->isIdentityMap);
    expectLookups(fileV.get(), {{"41", 3, 0x41, 1}}, "Identity-V file");

    EXPECT_FALSE(get("Nothing"));
    EXPECT_EQ(log.count("Couldn't find 'Nothing' CMap file for 'Adobe-Test' collection"), 1);
}

TEST_F(CMapTest, UseCMapMergesAndIsBounded) {
    file("H", "1 begincidrange <8140> <817e> 633 endcidrange 1 begincidchar <41> 1 endcidchar");
    file("V", "/H usecmap 1 begincidchar <8141> 9 endcidchar");
    // Entries are merged at the point where usecmap stands, so whatever comes later wins. Here H
    // replaces the file's own CID 6 for 8141 with 634, while in V the entry after usecmap replaces
    // H's.
    file("After", "1 begincidrange <8140> <817e> 5 endcidrange /H usecmap");
    // H maps 41 as a one-byte code, but here 41 is already the lead byte of 4142. The longer code
    // is kept and the clash is logged.
    file("Collide", "1 begincidchar <4142> 5 endcidchar /H usecmap");
    file("Missing", "/Gone usecmap 1 begincidchar <41> 2 endcidchar");
    file("Self", "/Self usecmap 1 begincidchar <41> 2 endcidchar");
    // Ping reads Pong, which asks for Ping again. That inner request is refused by name, so Ping
    // ends up with both files' entries and the message names Ping.
    file("Ping", "/Pong usecmap 1 begincidchar <41> 2 endcidchar");
    file("Pong", "/Ping usecmap 1 begincidchar <42> 3 endcidchar");
    // Chain0 to Chain11 each use the next file, and only Chain12, twelve steps down, has an entry.
    // The nesting limit cuts the chain before that, so 41 stays unmapped.
    for (int i = 0; i < 12; ++i) {
        file("Chain" + std::to_string(i), "/Chain" + std::to_string(i + 1) + " usecmap");
    }
    file("Chain12", "1 begincidchar <41> 4 endcidchar");

    expectLookups(get("V").get(), {{"8141", 9, 0x8141, 2}, {"8142", 635, 0x8142, 2}, {"41", 1, 0x41, 1}},
                  "V over H");
    expectLookups(get("After").get(), {{"8141", 634, 0x8141, 2}}, "usecmap after entries");
    // Checked before Collide is loaded, because the log is not cleared in this test: replacing one
    // mapping by another of the same length is no collision.
    EXPECT_EQ(log.count("Collision in usecmap"), 0);
    expectLookups(get("Collide").get(), {{"4142", 5, 0x4142, 2}}, "collision");
    EXPECT_EQ(log.count("Collision in usecmap"), 1);
    expectLookups(get("Missing").get(), {{"41", 2, 0x41, 1}}, "missing");
    EXPECT_EQ(log.count("Couldn't find 'Gone'"), 1);

    expectLookups(get("Self").get(), {{"41", 2, 0x41, 1}}, "self");
    EXPECT_EQ(log.count("CMap 'Self' uses itself"), 1);
    expectLookups(get("Ping").get(), {{"41", 2, 0x41, 1}, {"42", 3, 0x42, 1}}, "ping");
    EXPECT_EQ(log.count("CMap 'Ping' uses itself"), 1);

    CMapPtr chain = get("Chain0");
    // Reaching the limit costs the deeper entries, not the CMap itself.
    ASSERT_TRUE(chain);
    expectLookups(chain.get(), {{"41", 0, 0x41, 1}}, "chain too deep");
    EXPECT_EQ(log.count("usecmap nested too deeply"), 1);
}

TEST_F(CMapTest, CodeTablesAreCapped) {
    std::string body = "5000 begincidchar\n";
    char line[64];
    for (int i = 0; i < 5000; ++i) {
        // The two middle bytes hold i, so each code needs a last-level table of its own: i = 1
        // writes <00000100> with CID 2, and i = 4999 writes <00138700>.
        std::snprintf(line, sizeof line, "<00%04x00> %d\n", i, i + 1);
        body += line;
    }
    body += "endcidchar 1 begincidchar <41> 7 endcidchar";
    file("Big", body);
    CMapPtr cmap = get("Big");
    ASSERT_TRUE(cmap);
    // The walk for 00138700 stops at its second byte, so the cap was reached before the first code
    // under 0013, at i = 4864. The code <41> comes after that and is still entered, since a
    // one-byte code needs no new table.
    expectLookups(cmap.get(), {{"00000100", 2, 0x100, 4}, {"00138700", 0, 0x13, 2}, {"41", 7, 0x41, 1}},
                  "capped");
    // Logged once, however many codes are refused.
    EXPECT_EQ(log.count("Too many code tables"), 1);
}

TEST_F(CMapTest, CacheKeepsFourAndCountsReferences) {
    for (const char* n : {"A", "B", "C", "D", "E"}) file(n, "1 begincidchar <41> 1 endcidchar");
    // This release is that of CMapPtr: it hands out the raw pointer and keeps the reference
    // counted. The release called on the CMap itself further down gives a reference back.
    CMap* a = get("A").release();
    EXPECT_EQ(a->getRefCount(), 2);  // cache + caller
    CMap* again = get("A").release();
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->getRefCount(), 3);
    again->release();
    for (const char* n : {"B", "C", "D", "E"}) get(n);
    EXPECT_EQ(a->getRefCount(), 1);  // pushed out; the caller's reference remains
    CMapPtr reread = get("A");
    // The old CMap is still alive through the reference held here, so its address cannot have been
    // reused and the comparison proves a second read.
    EXPECT_NE(reread.get(), a);
    a->release();
}

TEST_F(CMapTest, EmbeddedStreamsWithUseCMap) {
    file("H", "1 begincidchar <41> 1 endcidchar 1 begincidchar <42> 2 endcidchar");
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "/UseCMap /H", "/WMode 1 def 1 begincidchar <42> 20 endcidchar");
    b.stream(4, "/UseCMap 3 0 R", "1 begincidchar <43> 30 endcidchar");
    // Streams 5 and 6 use each other. Such a loop ends at the nesting limit, whereas files that
    // use each other are recognized by name.
    b.stream(5, "/UseCMap 6 0 R", "1 begincidchar <41> 50 endcidchar");
    b.stream(6, "/UseCMap 5 0 R", "1 begincidchar <42> 60 endcidchar");
    // A number is neither a name nor a stream: it is reported, and the CMap is still built.
    b.stream(7, "/UseCMap 12", "");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    qvxtest::TempDir dir;
    const std::string path = dir.file("cmap.pdf");
    qvxtest::writeFile(path, b.data());
    PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
    ASSERT_TRUE(doc.isOk());
    auto parse = [&](int num) {
        PdfObject obj;
        doc.crossRefTable()->fetch(num, 0, &obj);
        return CMapPtr(CMap::parseFromObject(&collection, &obj));
    };
    CMapPtr s3 = parse(3);
    ASSERT_TRUE(s3);
    EXPECT_EQ(s3->mapName, nullptr);
    EXPECT_EQ(s3->writingMode, 1);
    // H is merged before the stream's own blocks are read, so 42 gives 20 instead of H's 2.
    expectLookups(s3.get(), {{"41", 1, 0x41, 1}, {"42", 20, 0x42, 1}}, "stream over file");
    expectLookups(parse(4).get(), {{"41", 1, 0x41, 1}, {"42", 20, 0x42, 1}, {"43", 30, 0x43, 1}},
                  "stream over stream");
    CMapPtr loop = parse(5);  // 5 uses 6 uses 5 ...: bounded
    ASSERT_TRUE(loop);
    expectLookups(loop.get(), {{"41", 50, 0x41, 1}, {"42", 60, 0x42, 1}}, "stream loop");
    EXPECT_EQ(log.count("usecmap nested too deeply"), 1);
    EXPECT_TRUE(parse(7));
    EXPECT_EQ(log.count("Invalid Encoding in Type 0 font"), 1);

    PdfObject name;
    name.initName(copyCString("NoSuch"));
    // A name object is looked up like a CMap file; an unknown one gives null and a message of its
    // own.
    EXPECT_FALSE(CMap::parseFromObject(&collection, &name));
    EXPECT_EQ(log.count("Unknown CMap 'NoSuch' for character collection 'Adobe-Test'"), 1);
}

}  // namespace
