// Every published CMap file (../shared/data/cmap, installed beside the
// executable by the build) loads through the default configuration without
// an "Illegal entry" diagnostic, and every code of its cidchar and cidrange
// lines (and of the CMap it uses, for the V maps) decodes to the CID and byte
// count that the lines give, as read by a plain line reader of the test.
// The installed cidToUnicode files are checked against their published
// sources the same way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/CMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsTestSupport.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Code (its byte count in the top bits) -> CID.
using Expected = std::unordered_map<uint64_t, uint32_t>;

uint64_t key(int bytes, uint32_t code) { return (uint64_t(bytes) << 32) | code; }

// Whitespace-separated words of a CMap file, comment lines left out.
std::vector<std::string> words(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '%') continue;
        std::istringstream ls(line);
        for (std::string w; ls >> w;) out.push_back(w);
    }
    return out;
}

bool hexWord(const std::string& w, int* bytes, uint32_t* value) {
    if (w.size() < 4 || w.front() != '<' || w.back() != '>' || w.size() % 2) return false;
    *bytes = static_cast<int>(w.size() - 2) / 2;
    *value = static_cast<uint32_t>(std::stoul(w.substr(1, w.size() - 2), nullptr, 16));
    return true;
}

// Reads the cidchar and cidrange lines of a file (after those of the CMap it
// uses) into expected, later lines replacing earlier ones.
void readExpected(const fs::path& path, Expected* expected, int depth = 0) {
    ASSERT_LT(depth, 4) << path;
    const std::vector<std::string> w = words(path);
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == "usecmap" && i > 0 && w[i - 1][0] == '/') {
            readExpected(path.parent_path() / w[i - 1].substr(1), expected, depth + 1);
        } else if (w[i] == "begincidchar") {
            for (++i; w[i] != "endcidchar"; i += 2) {
                int n;
                uint32_t code;
                ASSERT_TRUE(hexWord(w[i], &n, &code)) << path << " " << w[i];
                (*expected)[key(n, code)] = static_cast<uint32_t>(std::stoul(w[i + 1]));
            }
        } else if (w[i] == "begincidrange") {
            for (++i; w[i] != "endcidrange"; i += 3) {
                int n, n2;
                uint32_t lo, hi;
                ASSERT_TRUE(hexWord(w[i], &n, &lo) && hexWord(w[i + 1], &n2, &hi) && n == n2)
                    << path << " " << w[i];
                const uint32_t cid = static_cast<uint32_t>(std::stoul(w[i + 2]));
                for (uint32_t c = lo; c <= hi; ++c) (*expected)[key(n, c)] = cid + (c - lo);
            }
        }
    }
}

std::string collectionOf(const std::string& folder) {
    if (folder == "deprecated") return "Adobe-Japan2";
    return folder.substr(0, folder.rfind('-'));
}

std::string installedDataDir() {
    std::unique_ptr<char[]> buf(new char[4096]);
    const ssize_t n = readlink("/proc/self/exe", buf.get(), 4095);
    return fs::path(std::string(buf.get(), n > 0 ? static_cast<size_t>(n) : 0)).parent_path() / "data";
}

struct CMapDeleter {
    void operator()(CMap* c) const { c->release(); }
};

TEST(CMapDataTest, EveryPublishedCMapDecodesItsOwnLines) {
    const fs::path shared = fs::path(qvxtest::sharedDataDir()) / "cmap";
    QVX_REQUIRE_REFERENCE(fs::is_directory(shared), shared.string());
    fontstest::ScopedConfig config;  // default folders only
    fontstest::MessageLog log;
    const fs::path installed = fs::path(installedDataDir()) / "cmap";
    int files = 0;
    for (const auto& folder : fs::directory_iterator(shared)) {
        if (!folder.is_directory()) continue;
        const std::string folderName = folder.path().filename().string();
        const ByteString collection(collectionOf(folderName).c_str());
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            SCOPED_TRACE(folderName + "/" + name);
            // The build installs the same file beside the executable.
            EXPECT_EQ(qvxtest::readFile((installed / folderName / name).string()),
                      qvxtest::readFile(entry.path().string()));
            log.clear();
            const ByteString cmapName(name.c_str());
            std::unique_ptr<CMap, CMapDeleter> cmap(config.get()->getCMap(&collection, &cmapName));
            ASSERT_TRUE(cmap);
            EXPECT_FALSE(cmap->isIdentityMap);
            EXPECT_EQ(log.count("Illegal entry"), 0);
            EXPECT_EQ(log.count("Invalid CID"), 0);
            EXPECT_EQ(log.count("Too many code tables"), 0);
            Expected expected;
            readExpected(entry.path(), &expected);
            ASSERT_FALSE(expected.empty());
            int wrong = 0;
            for (const auto& [k, cid] : expected) {
                const int n = static_cast<int>(k >> 32);
                const uint32_t code = static_cast<uint32_t>(k);
                unsigned char bytes[4];
                for (int i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(code >> (8 * (n - 1 - i)));
                uint32_t gotCode;
                int used;
                const uint32_t got = cmap->lookupCid(bytes, n, &gotCode, &used);
                if ((got != cid || used != n || gotCode != code) && ++wrong <= 3) {
                    ADD_FAILURE() << std::hex << "code " << code << " (" << n << " bytes): CID " << got
                                  << " used " << used << ", expected CID " << cid;
                }
            }
            EXPECT_EQ(wrong, 0);
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}

TEST(CMapDataTest, InstalledCidToUnicodeFilesFollowTheirSources) {
    const fs::path shared = fs::path(qvxtest::sharedDataDir()) / "cid-to-unicode";
    QVX_REQUIRE_REFERENCE(fs::is_directory(shared), shared.string());
    fontstest::ScopedConfig config;
    for (const char* collection : {"Adobe-CNS1", "Adobe-GB1", "Adobe-Japan1", "Adobe-KR", "Adobe-Korea1"}) {
        SCOPED_TRACE(collection);
        // The source is a ToUnicode-style CMap from CIDs to UTF-16.
        const std::string source = qvxtest::readFile((shared / (std::string(collection) + "-UCS2")).string());
        const ByteString text(source.data(), static_cast<int>(source.size()));
        RefPtr<CodeToUnicodeMap> reference = CodeToUnicodeMap::parseToUnicodeCMap(&text, 16);
        const ByteString name(collection);
        std::unique_ptr<CodeToUnicodeMap, void (*)(CodeToUnicodeMap*)> map(
            config.get()->getCIDToUnicode(&name), [](CodeToUnicodeMap* m) { m->release(); });
        ASSERT_TRUE(map);
        EXPECT_GT(map->directCount, 1000);
        int wrong = 0;
        for (uint32_t cid = 0; cid < 0x10000; ++cid) {
            uint32_t want[8], got[8];
            const int n = reference->lookup(cid, want, 8);
            uint32_t first = n > 0 ? want[0] : 0;
            if (n > 1 && first >= 0xD800 && first <= 0xDBFF) {
                first = 0x10000 + ((first - 0xD800) << 10) + (want[1] - 0xDC00);
            }
            // The one settled difference (tools/gen_cid_to_unicode.py): the
            // half-width space of Adobe-Japan1 reads as U+0020.
            if (name.compareCString("Adobe-Japan1") == 0 && cid == 231) first = 0x20;
            const int m = map->lookup(cid, got, 8);
            if ((m > 0 ? got[0] : 0) != first && ++wrong <= 3) {
                ADD_FAILURE() << std::hex << "CID " << cid << ": " << (m > 0 ? got[0] : 0) << " for " << first;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
