// Damaged and hostile JPEG 2000 data end cleanly: header values that would
// drive huge or out-of-range arrays are refused, packet headers that claim
// more bit-planes than a coefficient holds decode as damaged code-blocks,
// truncated and mutated streams never crash or hang, and every JPX image of
// the real-world corpus decodes under the sanitizers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Jpeg2000TestSupport.h"
#include "support/CorpusStreams.h"
#include "support/TestPaths.h"

namespace {

using jpxtest::BitWriter;
using jpxtest::CodestreamShape;
using jpxtest::codestream;

// Overwrites bytes of a code stream at an offset.
std::string patch(std::string s, size_t at, const std::string& bytes) {
    s.replace(at, bytes.size(), bytes);
    return s;
}

// Offsets in the hand-made code stream: SIZ starts at 2 (marker), its
// fields at 6; the component fields at 42; COD follows SIZ.
constexpr size_t kCsiz = 2 + 2 + 2 + 2 + 32;
size_t codOffset(const CodestreamShape& c) { return 4 + 38 + 3 * c.components; }

TEST(Jpeg2000Hostile, HeadersEndCleanly) {
    const CodestreamShape base;
    const std::string good = codestream(base);
    CodestreamShape big;
    big.width = 60000;
    big.height = 60000;
    // One tile of 2^31 - 1 squared samples in three components: sizes whose
    // byte counts wrap around 64 bits.
    CodestreamShape hugeTile;
    hugeTile.width = 0x7fffffff;
    hugeTile.height = 0x7fffffff;
    hugeTile.components = 3;
    CodestreamShape manyTiles;
    manyTiles.width = 1000;
    manyTiles.height = 1000;
    manyTiles.tileWidth = 1;
    manyTiles.tileHeight = 1;
    CodestreamShape hugeBlocks;
    hugeBlocks.codeBlockExponents = 0x88;  // 1024 x 1024 code-blocks
    CodestreamShape deep;
    deep.ssiz = 24;  // 25 bits
    CodestreamShape styleThree;
    styleThree.quantisation = 0x43;
    // As many tiles and components as the header allows, and no data: the
    // tiles' components are never built.
    CodestreamShape wide;
    wide.width = 255;
    wide.height = 257;
    wide.tileWidth = 1;
    wide.tileHeight = 1;
    wide.components = 16384;
    wide.tileParts = false;
    CodestreamShape transformOfTwo;
    transformOfTwo.components = 2;
    transformOfTwo.mct = 1;
    CodestreamShape cocBeyond;
    cocBeyond.components = 300;
    cocBeyond.mainHeaderExtra = std::string("\xff\x53\x00\x0a\x01\x2c\x00\x01\x04\x04\x00\x01", 12);
    CodestreamShape qccBeyond;
    qccBeyond.components = 3;
    qccBeyond.mainHeaderExtra = std::string("\xff\x5d\x00\x05\x03\x40\x48", 7);
    const size_t cod = codOffset(base);
    // The tile-part of the single tile, repeated: the tile would be set up
    // twice.
    const size_t sot = good.find(std::string("\xff\x90", 2));
    const std::string tilePart = good.substr(sot, good.size() - 2 - sot);
    struct Case {
        const char* name;
        std::string data;
    };
    const Case cases[] = {
        {"no_components", patch(good, kCsiz, std::string("\0\0", 2))},
        {"too_many_components", patch(good, kCsiz, "\x40\x01")},
        {"image_beyond_the_allocation_limit", codestream(big)},
        {"million_tiles", codestream(manyTiles)},
        {"tile_bytes_beyond_64_bits", codestream(hugeTile)},
        {"code_blocks_above_4096_coefficients", codestream(hugeBlocks)},
        {"thirty_three_levels", patch(good, cod + 9, "\x21")},
        {"no_layers", patch(good, cod + 6, std::string("\0\0", 2))},
        {"depth_above_24_bits", codestream(deep)},
        {"quantisation_style_3", codestream(styleThree)},
        {"tiles_times_components_without_data", codestream(wide)},
        {"component_transform_of_two_components", codestream(transformOfTwo)},
        {"coc_component_beyond_csiz", codestream(cocBeyond)},
        {"qcc_component_beyond_csiz", codestream(qccBeyond)},
        {"zero_subsampling", patch(good, kCsiz + 3, std::string("\0", 1))},
        {"tile_set_up_twice", good.substr(0, good.size() - 2) + tilePart + "\xff\xd9"},
        {"tile_index_out_of_range", patch(good, sot + 4, std::string("\x00\x05", 2))},
        {"later_part_of_missing_tile", patch(good, sot + 10, "\x01")},
        {"missing_cod", good.substr(0, cod) + good.substr(cod + 14)},
        {"no_eoc", good.substr(0, good.size() - 2)},
        {"empty", std::string()},
        {"only_soc", std::string("\xff\x4f", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jpxtest::Decoded d = jpxtest::decode(c.data);
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(d.bytes.empty());
    }
}

// One code-block of an 8 x 4 image in one packet: the packet header as given.
std::string singleBlock(const std::string& packet) {
    CodestreamShape c;
    c.packets = packet;
    return codestream(c);
}

TEST(Jpeg2000Hostile, PacketHeadersBeyondTheCoefficients) {
    // Zero bit-planes beyond the 9 magnitude bits of the band: a damaged
    // code-block, decoded as all zero; the body byte is passed over.
    BitWriter zeroPlanes;
    zeroPlanes.bits(1, 1);   // packet not empty
    zeroPlanes.bits(1, 1);   // included (inclusion tree: value 0)
    zeroPlanes.bits(0, 40);  // zero bit-plane tree: 40 ...
    zeroPlanes.bits(1, 1);   // ... finished
    zeroPlanes.bits(0, 1);   // one coding pass
    zeroPlanes.bits(0, 1);   // Lblock stays 3
    zeroPlanes.bits(1, 3);   // one byte of data
    // More coding passes (164) than the band has bit-planes: the passes past
    // the last bit-plane are not decoded.
    BitWriter manyPasses;
    manyPasses.bits(1, 1);
    manyPasses.bits(1, 1);
    manyPasses.bits(1, 1);        // zero bit-planes 0
    manyPasses.bits(0xf, 4);      // pass count escape ...
    manyPasses.bits(0x1f, 5);
    manyPasses.bits(127, 7);      // ... 37 + 127
    manyPasses.bits(0, 1);
    manyPasses.bits(2, 3 + 7);    // two bytes of data
    // A length wider than 32 bits.
    BitWriter wideLength;
    wideLength.bits(7, 3);   // packet not empty, included, zero bit-planes 0
    wideLength.bits(0, 1);
    wideLength.bits(0x3fffffff, 30);  // Lblock grows by 30 ...
    wideLength.bits(0, 1);
    struct Case {
        const char* name;
        std::string data;
        bool decodes;
    };
    const Case cases[] = {
        {"zero_bit_planes_beyond_maximum", singleBlock(zeroPlanes.finish() + std::string("\x55", 1)), true},
        {"more_passes_than_bit_planes", singleBlock(manyPasses.finish() + std::string("\x12\x34", 2)), true},
        {"length_wider_than_32_bits", singleBlock(wideLength.finish() + std::string(8, '\x11')), false},
        {"header_cut_short", singleBlock(std::string("\xc0", 1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jpxtest::Decoded d = jpxtest::decode(c.data);
        EXPECT_EQ(d.ok, c.decodes);
        EXPECT_EQ(d.bytes.size(), c.decodes ? 32u : 0u);
    }
    // The damaged code-block stays zero: every sample is the level shift.
    EXPECT_EQ(jpxtest::decode(singleBlock(zeroPlanes.finish() + std::string("\x55", 1))).bytes,
              std::string(32, '\x80'));
}

TEST(Jpeg2000Hostile, SubsampledComponentsWithOddTileOrigins) {
    // Tile origins that are no multiple of the subsampling: every served
    // sample comes from inside its tile-component.
    CodestreamShape c;
    c.width = 13;
    c.height = 9;
    c.xo = 3;
    c.yo = 1;
    c.tileWidth = 5;
    c.tileHeight = 3;
    c.xr = 2;
    c.yr = 3;
    c.components = 2;
    c.levels = 1;
    const jpxtest::Decoded d = jpxtest::decode(codestream(c));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.bytes.size(), 13u * 9 * 2);
    // A pixel whose tile holds no sample of a component gets 0 for it.
    for (char b : d.bytes) EXPECT_TRUE(b == '\x80' || b == '\0');
}

// Streams made by opj_compress, cut at many lengths and with bytes changed
// at many places: each ends, with or without an image, and never crashes.
TEST(Jpeg2000Hostile, TruncatedAndMutatedStreams) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress");
    const std::vector<std::vector<std::string>> variants = {
        {"-r", "20,5,1", "-t", "32,24", "-SOP", "-EPH", "-n", "3"},
        {"-I", "-M", "46", "-b", "16,16", "-p", "RPCL"},
        {"-c", "[16,16]", "-n", "3", "-p", "PCRL", "-r", "20,1", "-t", "40,24"},
    };
    const jpxtest::Picture picture = jpxtest::makePicture(50, 40, 3, 8, false);
    uint32_t seed = 2024;
    for (size_t v = 0; v < variants.size(); ++v) {
        qvxtest::TempDir dir;
        qvxtest::writeFile(dir.file("in.raw"), jpxtest::rawPlanar(picture));
        std::vector<std::string> argv = {"opj_compress", "-i", dir.file("in.raw"), "-o",
                                         dir.file(v == 0 ? "a.j2k" : "a.jp2"), "-F", "50,40,3,8,u"};
        argv.insert(argv.end(), variants[v].begin(), variants[v].end());
        ASSERT_EQ(qvxtest::runCommand(argv).exitCode, 0);
        const std::string data = qvxtest::readFile(dir.file(v == 0 ? "a.j2k" : "a.jp2"));
        ASSERT_TRUE(jpxtest::decode(data).ok);
        for (size_t cut = 0; cut < data.size(); cut += 13) {
            const jpxtest::Decoded d = jpxtest::decode(data.substr(0, cut));
            EXPECT_TRUE(d.bytes.empty() || d.bytes.size() == 50u * 40 * 3);
        }
        for (int i = 0; i < 250; ++i) {
            std::string m = data;
            const int changes = 1 + i % 4;
            for (int k = 0; k < changes; ++k) {
                seed = seed * 1103515245u + 12345u;
                const size_t at = (seed >> 8) % m.size();
                seed = seed * 1103515245u + 12345u;
                m[at] = static_cast<char>(seed >> 24);
            }
            const jpxtest::Decoded d = jpxtest::decode(m);
            EXPECT_TRUE(d.bytes.empty() || d.bytes.size() <= size_t{1} << 24);
        }
    }
}

// Every JPX image of ../shared/corpus, decoded under the sanitizers and
// compared with opj_decompress where that gives the same components.
TEST(Jpeg2000Corpus, DecodesEveryJpxImage) {
    qvxtest::TempDir dir;
    std::vector<qvxtest::CorpusStream> streams;
    QVX_REQUIRE_REFERENCE(qvxtest::extractCorpusStreams(dir, "/JPXDecode", "JPX", "", &streams),
                          "qpdf, Debian python3, ../shared/corpus");
    int images = 0, compared = 0;
    for (const qvxtest::CorpusStream& stream : streams) {
        // opj_decompress knows the kind of data by the file name.
        const std::string data = qvxtest::readFile(stream.file);
        const std::string file = stream.file + (data.substr(0, 1) == "\xff" ? ".j2k" : ".jp2");
        qvxtest::writeFile(file, data);
        SCOPED_TRACE(stream.label);
        ++images;
        const jpxtest::Decoded d = jpxtest::decode(data);
        EXPECT_TRUE(d.ok);
        if (!d.ok || !jpxtest::haveOpenJpeg()) continue;
        // opj_decompress applies palettes and writes one raw plane per
        // component, opacity channels included; compare where the components
        // are the code stream's own, each served one with its plane.
        const std::string ref = dir.file("ref.raw");
        if (qvxtest::runCommand({"opj_decompress", "-i", file, "-o", ref}).exitCode != 0) continue;
        bool same = !d.depths.empty();
        for (uint32_t c = 0; c < d.components; ++c) same = same && d.depths[c] == d.depths[0] && d.depths[c] <= 16;
        if (!same) continue;
        const std::vector<int32_t> reference =
            jpxtest::readRawPlanar(qvxtest::readFile(ref), static_cast<int>(d.width),
                                   static_cast<int>(d.height), static_cast<int>(d.streamComponents),
                                   static_cast<int>(d.depths[0]), d.isSigned[0]);
        if (reference.empty()) continue;
        const std::vector<int32_t> ours = jpxtest::unpack(d);
        const size_t pixels = size_t{d.width} * d.height;
        ASSERT_EQ(ours.size(), pixels * d.components);
        int worst = 0;
        for (size_t i = 0; i < pixels; ++i)
            for (uint32_t k = 0; k < d.components; ++k)
                worst = std::max(worst, std::abs(ours[i * d.components + k] -
                                                 reference[i * d.streamComponents + d.served[k]]));
        EXPECT_LE(worst, 2);
        ++compared;
    }
    EXPECT_GT(images, 0);
    EXPECT_GT(compared, 0);
}

}  // namespace
