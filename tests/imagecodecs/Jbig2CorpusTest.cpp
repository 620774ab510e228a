// Every JBIG2 stream of the shared corpus (taken out with qpdf, globals
// included) decodes to the pixels jbig2dec gives.
#include <gtest/gtest.h>

#include <string>

#include "Jbig2TestSupport.h"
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
        ASSERT_TRUE(qvxtest::decodeWithJbig2dec(rewrite ? withoutIntermediateRegions(page) : page, g, &reference));
        EXPECT_TRUE(ours == reference) << "ours " << qvxtest::describe(ours) << "jbig2dec "
                                       << qvxtest::describe(reference);
        ++streams;
    }
    EXPECT_GT(streams, 0);
}

}  // namespace
