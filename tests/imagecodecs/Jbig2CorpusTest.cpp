// Every JBIG2 stream of the shared corpus (taken out with qpdf, globals
// included) decodes to the pixels jbig2dec gives, with two of its faults
// worked around below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Jbig2TestSupport.h"
#include "support/SuitePairs.h"
#include "support/TestPaths.h"

namespace {

// jbig2dec does not decode intermediate generic regions. Refining such a
// region into a page with OR, where it is the only thing on a blank page,
// gives the same page as placing the region and refining the page area
// under it with REPLACE, which jbig2dec does decode; this rewrites a stream
// of short-form segment headers that way.
std::string withoutIntermediateRegions(const std::string& in) {
    std::string out;
    size_t pos = 0;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
    while (pos + 11 <= in.size()) {
        const uint32_t number = static_cast<uint32_t>(byte(pos)) << 24 | byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
        const int flags = byte(pos + 4);
        const int count = byte(pos + 5) >> 5;
        const size_t refSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        size_t p = pos + 6 + count * refSize;
        p += (flags & 0x40) ? 4 : 1;
        if (p + 4 > in.size()) break;
        const uint32_t length = static_cast<uint32_t>(byte(p)) << 24 | byte(p + 1) << 16 | byte(p + 2) << 8 | byte(p + 3);
        std::string header = in.substr(pos, p + 4 - pos);
        std::string data = in.substr(p + 4, length);
        const int type = flags & 0x3f;
        if (type == 36) header[4] = static_cast<char>((flags & 0xc0) | 38);
        if ((type == 42 || type == 43) && count == 1) {
            header = in.substr(pos, 5) + std::string(1, '\0') + in.substr(pos + 6 + refSize, p + 4 - pos - 6 - refSize);
            data[16] = static_cast<char>((data[16] & ~7) | 4);
        }
        out += header + data;
        pos = p + 4 + length;
    }
    return out;
}

// jbig2dec fills a halftone region whose default pixel is 1 with one pixel
// in eight (the last of each byte of the region's rows) instead of with 1s
// (T.88 6.6.5, step 1); mutool and Ghostscript, which decode JBIG2 with
// it, draw the same stripes. The page T.88 gives comes from eight decodes
// in which every such region is moved k pixels left on the page, made k
// pixels wider, and its grid moved k pixels right within it: each decode
// is the same page but for which of the region's columns start as 1, and
// every pixel of the region takes its value from the decode in which its
// column does. Regions that skip cells are left alone (moving the grid
// would change which cells are coded), as is a stream whose headers do not
// parse; false when a region lies too near the page's left edge to move.
bool decodeWithJbig2decFillingHalftones(const std::string& page, const std::string* globals,
                                        qvxtest::Bits* out) {
    struct Region {
        size_t data;  // offset of the segment data in the stream
        uint32_t x, y, w, h;
    };
    auto u32 = [](const std::string& s, size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(s[i + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(s[i + 2])) << 8 |
               static_cast<uint8_t>(s[i + 3]);
    };
    auto put = [](std::string* s, size_t i, uint32_t v) {
        for (int b = 0; b < 4; ++b) (*s)[i + b] = static_cast<char>(v >> (24 - 8 * b));
    };
    std::vector<Region> regions;
    size_t pos = 0;
    while (pos + 11 <= page.size()) {
        const uint32_t number = u32(page, pos);
        const int flags = static_cast<uint8_t>(page[pos + 4]);
        const int count = static_cast<uint8_t>(page[pos + 5]) >> 5;
        if (count > 4) break;  // the long form of the referred-to list
        const size_t refSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        size_t p = pos + 6 + count * refSize + ((flags & 0x40) ? 4 : 1);
        if (p + 4 > page.size()) break;
        const uint32_t length = u32(page, p);
        p += 4;
        if (length > page.size() - p) break;
        const int type = flags & 0x3f;
        if ((type == 22 || type == 23) && length >= 34) {
            const int regionFlags = static_cast<uint8_t>(page[p + 17]);
            if ((regionFlags & 0x80) && !(regionFlags & 0x08)) {
                regions.push_back({p, u32(page, p + 8), u32(page, p + 12), u32(page, p), u32(page, p + 4)});
            }
        }
        pos = p + length;
    }
    std::vector<qvxtest::Bits> decodes(regions.empty() ? 1 : 8);
    for (uint32_t k = 0; k < decodes.size(); ++k) {
        std::string moved = page;
        for (const Region& r : regions) {
            if (r.x < 7) return false;
            put(&moved, r.data, r.w + k);
            put(&moved, r.data + 8, r.x - k);
            put(&moved, r.data + 26, u32(page, r.data + 26) + 256 * k);
        }
        if (!qvxtest::decodeWithJbig2dec(moved, globals, &decodes[k])) return false;
    }
    *out = decodes[0];
    for (const Region& r : regions) {
        for (int64_t y = r.y; y < int64_t(r.y) + r.h && y < out->h; ++y) {
            for (int64_t u = 0; u < r.w && r.x + u < out->w; ++u) {
                const size_t k = static_cast<size_t>((7 - u % 8 + 8) % 8);
                if (decodes[k].w != out->w || decodes[k].h != out->h) return false;
                out->set(static_cast<int>(r.x + u), static_cast<int>(y),
                         decodes[k].get(r.x + u, y));
            }
        }
    }
    return true;
}

TEST(Jbig2CorpusTest, EveryCorpusStreamMatchesJbig2dec) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("jbig2dec"), "jbig2dec");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    const std::string corpus = qvxtest::corpusDir();
    QVX_REQUIRE_REFERENCE(!qvxtest::readFile(corpus + "/index.tsv").empty(), corpus + "/index.tsv");
    qvxtest::TempDir dir;
    std::string listing;
    // The developer tool lists the streams and writes each one's raw data
    // and decoded globals into the folder, one line per stream.
    const std::string extract = qvxtest::readFile(std::string(QVX_SOURCE_DIR) + "/tools/jbig2_streams.py");
    ASSERT_FALSE(extract.empty()) << "tools/jbig2_streams.py missing";
    ASSERT_TRUE(qvxtest::runPython(extract, {corpus, dir.path()}, &listing));
    int streams = 0;
    for (const std::string& line : qvxtest::splitLines(listing)) {
        const auto fields = qvxtest::splitTabs(line);
        ASSERT_EQ(fields.size(), 3u) << line;
        SCOPED_TRACE(fields[0]);
        ASSERT_FALSE(fields[1].empty()) << "qpdf could not list the objects";
        const std::string page = qvxtest::readFile(fields[1]);
        const std::string globals = fields[2].empty() ? std::string() : qvxtest::readFile(fields[2]);
        const std::string* g = fields[2].empty() ? nullptr : &globals;
        const qvxtest::Bits ours = qvxtest::decodeWithFilter(page, g);
        qvxtest::Bits reference;
        const bool rewrite = fields[0].find("bitmap-refine-template1") != std::string::npos;
        ASSERT_TRUE(decodeWithJbig2decFillingHalftones(
            rewrite ? withoutIntermediateRegions(page) : page, g, &reference));
        EXPECT_TRUE(ours == reference) << "ours " << qvxtest::describe(ours) << "jbig2dec "
                                       << qvxtest::describe(reference);
        ++streams;
    }
    EXPECT_GT(streams, 0);
}

// Files of one test suite that code the same page in different ways
// (support/SuitePairs.h): their JBIG2 streams must decode to the same
// pixels. They are not in the corpus index (and so not in the test above),
// and jbig2dec is no reference for the first of each pair: it decodes the
// typical-prediction bit of a template 1 refinement with the wrong
// context, so the region refined from a blank reference comes out as
// noise, and it leaves the page of Huffman-coded refined and aggregate
// symbols blank.
TEST(Jbig2CorpusTest, SuiteFilesDecodeToTheirSuitesPage) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    const std::string extract = qvxtest::readFile(std::string(QVX_SOURCE_DIR) + "/tools/jbig2_streams.py");
    ASSERT_FALSE(extract.empty()) << "tools/jbig2_streams.py missing";
    for (const qvxtest::SuitePair& pair : qvxtest::suitePairs()) {
        SCOPED_TRACE(std::string(pair.file) + ": " + pair.why);
        // A corpus of the two files for the developer tool, which lists the
        // files of an index.
        qvxtest::TempDir corpus;
        qvxtest::TempDir out;
        std::string index = "path\tpassword\tpages\n";
        for (const char* name : {pair.file, pair.sameAs}) {
            const std::string data = qvxtest::readFile(qvxtest::corpusDir() + "/" + name);
            if (data.empty()) QVX_SKIP_OR_FAIL() << "corpus file missing: " << name;
            const std::string flat = std::string(name).substr(std::string(name).find('/') + 1);
            qvxtest::writeFile(corpus.file(flat), data);
            index += flat + "\t\t1\n";
        }
        qvxtest::writeFile(corpus.file("index.tsv"), index);
        std::string listing;
        ASSERT_TRUE(qvxtest::runPython(extract, {corpus.path(), out.path()}, &listing));
        std::vector<qvxtest::Bits> pages;
        for (const std::string& line : qvxtest::splitLines(listing)) {
            const auto fields = qvxtest::splitTabs(line);
            ASSERT_EQ(fields.size(), 3u) << line;
            ASSERT_FALSE(fields[1].empty()) << line;
            const std::string globals = fields[2].empty() ? std::string() : qvxtest::readFile(fields[2]);
            pages.push_back(qvxtest::decodeWithFilter(qvxtest::readFile(fields[1]),
                                                      fields[2].empty() ? nullptr : &globals));
        }
        ASSERT_EQ(pages.size(), 2u) << listing;
        EXPECT_GT(pages[0].w, 0);
        EXPECT_TRUE(pages[0] == pages[1]) << qvxtest::describe(pages[0]) << qvxtest::describe(pages[1]);
    }
}

}  // namespace
