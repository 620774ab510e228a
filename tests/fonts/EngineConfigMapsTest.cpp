// The configuration object's CMap and character-to-Unicode lookups: the
// bundled data found from the executable's folder, configured folders and
// files before it, the caches of four, the choice of a unicodeToUnicode file
// by font name, and two threads fetching at once with balanced references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fonts/CMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsTestSupport.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"

namespace {

// Decodes the hex digits to raw bytes and returns the CID of the code at their start. The code
// value and the number of bytes used are dropped, so a test passes exactly one code: "0041"
// becomes the two bytes 00 and 41.
uint32_t cidOf(CMap* cmap, const std::string& hex) {
    const std::string bytes = fontstest::bytesOfHex(hex);
    uint32_t code;
    int used;
    return cmap->lookupCid(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()), &code, &used);
}

// Gives only the first of up to eight Unicode values. 0 stands for "no mapping", so a code mapped
// to U+0000 looks the same as an unmapped one.
uint32_t unicodeOf(CodeToUnicodeMap* map, uint32_t code) {
    uint32_t out[8];
    return map->lookup(code, out, 8) > 0 ? out[0] : 0;
}

TEST(EngineConfigMapsTest, BundledDataAndConfiguredFilesFirst) {
    fontstest::ScopedConfig config({"cMapDir Adobe-Japan1 $DIR/mine", "cidToUnicode Adobe-GB1 $DIR/gb"});
    // The file name within the configured folder is the CMap name itself. It holds a single entry,
    // so CID 7 for code 0041 shows which file was read.
    config.write("mine/UniJIS-UCS2-H", "1 begincidchar <0041> 7 endcidchar");
    // One hexadecimal Unicode value per line, the line's position being the CID: CID 0 gives 0 and
    // CID 1 gives U+4E00, hence a directCount of 2 below.
    config.write("gb", "0\n4e00\n");
    EngineConfig* c = config.get();
    const ByteString japan1("Adobe-Japan1"), korea1("Adobe-Korea1"), gb1("Adobe-GB1");

    const ByteString mine("UniJIS-UCS2-H"), bundled("90ms-RKSJ-V");
    CMap* own = c->getCMap(&japan1, &mine);
    ASSERT_TRUE(own);
    EXPECT_EQ(cidOf(own, "0041"), 7u);  // the configured folder comes first
    own->release();
    CMap* v = c->getCMap(&japan1, &bundled);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->writingMode, 1);
    EXPECT_EQ(cidOf(v, "8140"), 633u);   // horizontal entries from 90ms-RKSJ-H
    EXPECT_EQ(cidOf(v, "8142"), 7888u);  // vertical forms of its own
    v->release();

    CodeToUnicodeMap* k = c->getCIDToUnicode(&korea1);  // bundled file
    ASSERT_TRUE(k);
    EXPECT_EQ(unicodeOf(k, 1), 0x20u);
    k->release();
    CodeToUnicodeMap* g = c->getCIDToUnicode(&gb1);  // configured file
    ASSERT_TRUE(g);
    EXPECT_EQ(g->directCount, 2);
    EXPECT_EQ(unicodeOf(g, 1), 0x4E00u);
    g->release();
    // A collection with no configured and no bundled file gives null, not an empty map, so callers
    // must check before they release.
    const ByteString none("Adobe-None");
    EXPECT_EQ(c->getCIDToUnicode(&none), nullptr);
}

TEST(EngineConfigMapsTest, CidToUnicodeCacheKeepsFour) {
    fontstest::ScopedConfig config({"cidToUnicode C1 $DIR/1", "cidToUnicode C2 $DIR/2", "cidToUnicode C3 $DIR/3",
                                    "cidToUnicode C4 $DIR/4", "cidToUnicode C5 $DIR/5"});
    // File i holds just the number i, so CID 0 maps to U+000i and the value tells which file a map
    // came from.
    for (int i = 1; i <= 5; ++i) config.write(std::to_string(i), std::to_string(i) + "\n");
    std::vector<CodeToUnicodeMap*> first;
    for (int i = 1; i <= 5; ++i) {
        const ByteString name(("C" + std::to_string(i)).c_str());
        first.push_back(config.get()->getCIDToUnicode(&name));
        ASSERT_TRUE(first.back());
    }
    // Each fetch hands the caller a reference of its own besides the cache's. Once the fifth map
    // takes a place, C1 is left with the test's reference alone, while the other four count two.
    EXPECT_EQ(first[0]->getRefCount(), 1);  // pushed out by the fifth
    for (int i = 1; i < 5; ++i) EXPECT_EQ(first[i]->getRefCount(), 2);
    const ByteString c5("C5"), c1("C1");
    CodeToUnicodeMap* again = config.get()->getCIDToUnicode(&c5);
    EXPECT_EQ(again, first[4]);
    again->release();
    again = config.get()->getCIDToUnicode(&c1);  // read again
    // The comparison of addresses means something only because first[0] is still held here: had it
    // been released, the new map could have been given the same address.
    EXPECT_NE(again, first[0]);
    EXPECT_EQ(unicodeOf(again, 0), 1u);
    again->release();
    for (CodeToUnicodeMap* m : first) m->release();
}

TEST(EngineConfigMapsTest, UnicodeToUnicodeByFontName) {
    fontstest::ScopedConfig config({"unicodeToUnicode Arial $DIR/arial", "unicodeToUnicode Bold $DIR/bold"});
    config.write("arial", "0041 0061\n");
    config.write("bold", "0041 0062\n");
    struct Case {
        const char* font;
        uint32_t unicodeOfA;  // 0: no map
    };
    // A key matches anywhere in the font name, with case respected: "XBoldY" contains "Bold" and
    // gets 0x62, but "arial" does not contain "Arial" and gets no map.
    for (const Case& c : {Case{"Arial", 0x61}, Case{"XBoldY", 0x62}, Case{"Times", 0}, Case{"arial", 0}}) {
        const ByteString font(c.font);
        CodeToUnicodeMap* map = config.get()->getUnicodeToUnicode(&font);
        EXPECT_EQ(map ? unicodeOf(map, 0x41) : 0, c.unicodeOfA) << c.font;
        if (map) map->release();
    }
    // Both keys occur: one of the two files, the same one every time, shared.
    const ByteString both("Arial,Bold");
    CodeToUnicodeMap* a = config.get()->getUnicodeToUnicode(&both);
    CodeToUnicodeMap* b = config.get()->getUnicodeToUnicode(&both);
    ASSERT_TRUE(a);
    // Equal pointers show that the second fetch shares the loaded map. Each fetch still counts a
    // reference, so both are released.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(unicodeOf(a, 0x41) == 0x61 || unicodeOf(a, 0x41) == 0x62);
    a->release();
    b->release();
}

TEST(EngineConfigMapsTest, TwoThreadsFetchAtOnce) {
    fontstest::ScopedConfig config({"unicodeToUnicode Font $DIR/u2u"});
    config.write("u2u", "0041 0061\n0042 0062 0063\n");
    EngineConfig* c = config.get();
    // Seven CMaps against a cache of four, so entries are pushed out and read again while the
    // threads run.
    const std::vector<std::pair<std::string, std::string>> cmaps = {
        {"Adobe-Japan1", "90ms-RKSJ-H"}, {"Adobe-Japan1", "90ms-RKSJ-V"}, {"Adobe-GB1", "GBK-EUC-H"},
        {"Adobe-GB1", "GBK-EUC-V"},      {"Adobe-CNS1", "B5pc-H"},       {"Adobe-Korea1", "KSCms-UHC-H"},
        {"Adobe-Japan1", "Identity-H"},
    };
    const std::vector<std::string> collections = {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1",
                                                  "Adobe-KR"};
    // References taken before the threads run: afterwards each must be held
    // by this test and, at most, by its cache.
    std::vector<CMap*> heldCMaps;
    for (const auto& [coll, name] : cmaps) {
        const ByteString cs(coll.c_str()), ns(name.c_str());
        heldCMaps.push_back(c->getCMap(&cs, &ns));
        ASSERT_TRUE(heldCMaps.back());
    }

    // Seed and round shift the starting point, so the threads ask for different entries at the
    // same time: seed 3 in round 1 starts at index 4, B5pc-H, while seed 0 starts at index 1.
    auto work = [&](int seed) {
        for (int round = 0; round < 4; ++round) {
            // Nothing is released until all seven are fetched, so a CMap pushed out of the cache
            // meanwhile must live on through this thread's reference.
            std::vector<CMap*> got;
            for (size_t i = 0; i < cmaps.size(); ++i) {
                const auto& [coll, name] = cmaps[(i + seed + round) % cmaps.size()];
                const ByteString cs(coll.c_str()), ns(name.c_str());
                got.push_back(c->getCMap(&cs, &ns));
            }
            for (CMap* m : got) {
                // A fatal assertion would return from the lambda with the remaining CMaps
                // unreleased and spoil the counts checked at the end.
                EXPECT_TRUE(m);
                if (m) {
                    cidOf(m, "8141");
                    m->release();
                }
            }
            for (size_t i = 0; i < collections.size(); ++i) {
                const ByteString cs(collections[(i + seed) % collections.size()].c_str());
                CodeToUnicodeMap* m = c->getCIDToUnicode(&cs);
                EXPECT_TRUE(m);
                if (m) {
                    unicodeOf(m, 100);
                    m->release();
                }
            }
            const ByteString font("MyFont-Bold");
            CodeToUnicodeMap* u = c->getUnicodeToUnicode(&font);
            EXPECT_TRUE(u);
            if (u) u->release();
        }
    };
    std::thread t1(work, 0), t2(work, 3);
    // Both threads must have ended before the counts are read, since a fetch in progress holds
    // extra references. The lambda also uses this test's locals by reference.
    t1.join();
    t2.join();

    for (size_t i = 0; i < cmaps.size(); ++i) {
        const ByteString cs(cmaps[i].first.c_str()), ns(cmaps[i].second.c_str());
        CMap* now = c->getCMap(&cs, &ns);
        // The same pointer means the CMap is still cached: held, cached and just fetched make 3.
        // Otherwise it was pushed out, leaving 1 on the old object and 2 on the newly read one. A
        // reference leaked by a thread would raise these numbers, and one released too often would
        // lower them.
        if (now == heldCMaps[i]) {
            EXPECT_EQ(now->getRefCount(), 3) << cmaps[i].second;  // this test twice, the cache
        } else {
            EXPECT_EQ(heldCMaps[i]->getRefCount(), 1) << cmaps[i].second;
            EXPECT_EQ(now->getRefCount(), 2) << cmaps[i].second;
        }
        now->release();
        heldCMaps[i]->release();
    }
}

}  // namespace
