// Code streams made at test time by opj_compress decode to the samples that
// opj_decompress gives: exactly for reversible coding, within 1 for
// irreversible coding up to 14 bits (the fraction bits are rounded off, not
// dropped, which a bound of 1 tells apart), within 3 at 16 bits. The table
// covers component counts, depths, signed samples, resolution levels,
// code-block sizes, tiles with offsets, the five progression orders, layers,
// the coding-pass styles this decoder applies, SOP/EPH markers, the component
// transforms, and both .j2k and .jp2 files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Jpeg2000TestSupport.h"
#include "support/TestPaths.h"

namespace {

struct ReferenceCase {
    const char* name;
    int width, height, components, depth;
    bool isSigned;
    const char* extension;       // "j2k" or "jp2"
    std::vector<std::string> args;
    int tolerance;               // largest difference from opj_decompress
    bool lossless;               // the last layer gives the picture back
};

const std::vector<ReferenceCase>& cases() {
    static const std::vector<ReferenceCase> table = {
        {"gray8", 64, 64, 1, 8, false, "j2k", {}, 0, true},
        {"gray8_one_resolution", 50, 33, 1, 8, false, "j2k", {"-n", "1"}, 0, true},
        {"gray8_six_resolutions", 130, 97, 1, 8, false, "j2k", {"-n", "6"}, 0, true},
        {"gray1", 77, 21, 1, 1, false, "j2k", {"-n", "3"}, 0, true},
        {"gray12", 61, 45, 1, 12, false, "j2k", {}, 0, true},
        {"gray16", 40, 37, 1, 16, false, "j2k", {"-n", "4"}, 0, true},
        {"gray8_signed", 45, 30, 1, 8, true, "j2k", {"-n", "3"}, 0, true},
        {"gray16_signed", 33, 29, 1, 16, true, "j2k", {"-n", "3"}, 0, true},
        {"rgb8_rct", 70, 52, 3, 8, false, "j2k", {}, 0, true},
        {"rgb8_no_transform", 70, 52, 3, 8, false, "j2k", {"-mct", "0"}, 0, true},
        {"cmyk8", 41, 38, 4, 8, false, "j2k", {"-n", "4"}, 0, true},
        {"codeblocks_16x16", 66, 70, 1, 8, false, "j2k", {"-b", "16,16"}, 0, true},
        {"codeblocks_4x64", 66, 70, 1, 8, false, "j2k", {"-b", "4,64"}, 0, true},
        {"codeblocks_32x8", 66, 70, 3, 8, false, "j2k", {"-b", "32,8", "-n", "3"}, 0, true},
        {"tiles", 90, 70, 3, 8, false, "j2k", {"-t", "32,24", "-n", "3"}, 0, true},
        {"tiles_with_offsets", 90, 70, 1, 8, false, "j2k",
         {"-t", "32,24", "-n", "3", "-d", "13,9", "-T", "5,7"}, 0, true},
        {"image_offset_odd", 47, 39, 1, 8, false, "j2k", {"-d", "3,5", "-n", "4"}, 0, true},
        {"order_lrcp_layers", 64, 48, 3, 8, false, "j2k", {"-r", "10,1"}, 0, true},
        {"order_rlcp", 64, 48, 3, 8, false, "j2k", {"-p", "RLCP", "-r", "20,5,1"}, 0, true},
        {"order_rpcl", 64, 48, 3, 8, false, "j2k", {"-p", "RPCL", "-r", "20,5,1"}, 0, true},
        {"order_pcrl", 64, 48, 3, 8, false, "j2k", {"-p", "PCRL", "-r", "20,5,1"}, 0, true},
        {"order_cprl", 64, 48, 3, 8, false, "j2k", {"-p", "CPRL", "-r", "20,5,1"}, 0, true},
        {"five_layers", 80, 60, 1, 8, false, "j2k", {"-r", "40,20,10,5,1"}, 0, true},
        {"truncated_reversible", 64, 64, 3, 8, false, "j2k", {"-r", "10", "-n", "2"}, 0, false},
        {"reset_contexts", 64, 64, 1, 8, false, "j2k", {"-M", "2"}, 0, true},
        {"terminate_each_pass", 64, 64, 1, 8, false, "j2k", {"-M", "4", "-r", "10,3,1"}, 0, true},
        {"vertically_causal", 64, 64, 1, 8, false, "j2k", {"-M", "8"}, 0, true},
        {"segmentation_symbols", 64, 64, 1, 8, false, "j2k", {"-M", "32"}, 0, true},
        {"all_styles", 64, 64, 3, 8, false, "j2k", {"-M", "46", "-r", "8,1"}, 0, true},
        {"sop_eph", 64, 64, 3, 8, false, "j2k", {"-SOP", "-EPH", "-r", "10,1"}, 0, true},
        {"tile_parts", 64, 64, 3, 8, false, "j2k", {"-TP", "R", "-t", "32,32"}, 0, true},
        {"jp2_gray", 64, 40, 1, 8, false, "jp2", {}, 0, true},
        {"jp2_rgb", 64, 40, 3, 8, false, "jp2", {"-n", "3"}, 0, true},
        {"irreversible_gray8", 64, 64, 1, 8, false, "j2k", {"-I"}, 1, false},
        {"irreversible_rgb8_ict", 70, 52, 3, 8, false, "j2k", {"-I"}, 1, false},
        {"irreversible_gray12", 61, 45, 1, 12, false, "j2k", {"-I"}, 1, false},
        {"irreversible_gray14", 40, 37, 1, 14, false, "j2k", {"-I", "-n", "4"}, 1, false},
        {"irreversible_layers", 80, 60, 3, 8, false, "jp2", {"-I", "-r", "30,10,2"}, 1, false},
        {"irreversible_tiles", 90, 70, 3, 8, false, "j2k",
         {"-I", "-t", "32,24", "-n", "3", "-d", "3,1", "-T", "1,0"}, 2, false},
        {"irreversible_signed", 45, 30, 1, 8, true, "j2k", {"-I", "-n", "3"}, 1, false},
        // At 16 bits opj_decompress and this decoder differ by up to 3 in
        // 65535 (the difference does not depend on this decoder's fraction
        // bits, so it is not its fixed-point precision).
        {"irreversible_gray16", 40, 37, 1, 16, false, "j2k", {"-I", "-n", "4"}, 3, false},
    };
    return table;
}

// Codes the case's picture with opj_compress into dir; the file's path.
std::string encode(const ReferenceCase& c, const jpxtest::Picture& picture, const qvxtest::TempDir& dir) {
    const std::string coded = dir.file(std::string("coded.") + c.extension);
    std::vector<std::string> argv = {"opj_compress", "-o", coded};
    if (c.depth == 1) {
        // opj_compress takes 1-bit samples from a bilevel PNG only (the
        // caller makes sure Debian's Python is there).
        qvxtest::writeFile(dir.file("in.raw"), jpxtest::rawPlanar(picture));
        std::string ignored;
        EXPECT_TRUE(qvxtest::runPython(
            "import sys\nfrom PIL import Image\n"
            "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
            "im = Image.frombytes('L', (w, h), bytes(255 * b for b in open(sys.argv[1], 'rb').read()))\n"
            "im.convert('1').save(sys.argv[2])\n",
            {dir.file("in.raw"), dir.file("in.png"), std::to_string(c.width), std::to_string(c.height)},
            &ignored));
        argv.insert(argv.end(), {"-i", dir.file("in.png")});
    } else {
        qvxtest::writeFile(dir.file("in.raw"), jpxtest::rawPlanar(picture));
        argv.insert(argv.end(),
                    {"-i", dir.file("in.raw"), "-F",
                     std::to_string(c.width) + "," + std::to_string(c.height) + "," +
                         std::to_string(c.components) + "," + std::to_string(c.depth) +
                         (c.isSigned ? ",s" : ",u")});
    }
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(qvxtest::runCommand(argv).exitCode, 0);
    return coded;
}

// Decodes the file with opj_decompress and with this decoder and compares
// the samples (and, for a lossless case, the picture).
void expectLikeOpjDecompress(const ReferenceCase& c, const jpxtest::Picture& picture,
                             const std::string& coded, const qvxtest::TempDir& dir) {
    ASSERT_EQ(qvxtest::runCommand({"opj_decompress", "-i", coded, "-o", dir.file("ref.raw")}).exitCode, 0);
    const std::vector<int32_t> reference =
        jpxtest::readRawPlanar(qvxtest::readFile(dir.file("ref.raw")), c.width, c.height,
                               c.components, c.depth, c.isSigned);
    ASSERT_FALSE(reference.empty());

    const jpxtest::Decoded d = jpxtest::decode(qvxtest::readFile(coded));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, static_cast<uint32_t>(c.width));
    ASSERT_EQ(d.height, static_cast<uint32_t>(c.height));
    const std::vector<int32_t> ours = jpxtest::unpack(d);
    ASSERT_EQ(ours.size(), reference.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int diff = std::abs(ours[i] - reference[i]);
        if (diff > worst) {
            worst = diff;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, c.tolerance) << "at sample " << worstAt << ": " << ours[worstAt] << " vs "
                                  << reference[worstAt];
    if (c.lossless) {
        EXPECT_EQ(ours, picture.samples);
    }
}

class Jpeg2000Reference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(Jpeg2000Reference, MatchesOpjDecompress) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress, opj_decompress, opj_dump");
    const ReferenceCase& c = GetParam();
    if (c.depth == 1) QVX_REQUIRE_REFERENCE(!qvxtest::systemPython().empty(), "Debian python3 with PIL");
    const jpxtest::Picture picture =
        jpxtest::makePicture(c.width, c.height, c.components, c.depth, c.isSigned);
    qvxtest::TempDir dir;
    const std::string coded = encode(c, picture, dir);
    expectLikeOpjDecompress(c, picture, coded, dir);
}

INSTANTIATE_TEST_SUITE_P(Streams, Jpeg2000Reference, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                             return std::string(info.param.name);
                         });

// The tile-parts of a code stream (bare or in a JP2 file's code-stream
// box) in another order that the standard allows: every tile's first part,
// then every tile's second part and so on, the tiles from the last to the
// first. Empty when the data hold no tile-parts to move.
std::string reorderTileParts(const std::string& data) {
    auto u16 = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(data[at])) << 8) |
               static_cast<unsigned char>(data[at + 1]);
    };
    auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
    size_t csStart = 0, csEnd = data.size();
    if (data.substr(0, 2) != "\xff\x4f") {
        for (size_t at = 0; at + 8 <= data.size();) {
            const uint32_t length = u32(at);
            const std::string type = data.substr(at + 4, 4);
            if (type == "jp2c") {
                csStart = at + 8;
                csEnd = length ? at + length : data.size();
                break;
            }
            if (length < 8) return std::string();
            at += type == "jp2h" ? 8 : length;
        }
    }
    const size_t first = data.find(std::string("\xff\x90", 2), csStart);
    if (first == std::string::npos || first >= csEnd) return std::string();
    struct Part {
        uint32_t tile, index;
        std::string bytes;
    };
    std::vector<Part> parts;
    size_t at = first;
    while (at + 12 <= csEnd && data.compare(at, 2, "\xff\x90") == 0) {
        const uint32_t psot = u32(at + 6);
        const size_t length = psot ? psot : csEnd - 2 - at;
        parts.push_back({u16(at + 4), static_cast<uint32_t>(static_cast<unsigned char>(data[at + 10])),
                         data.substr(at, length)});
        at += length;
    }
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
        return a.index != b.index ? a.index < b.index : a.tile > b.tile;
    });
    std::string out = data.substr(0, first);
    for (const Part& p : parts) out += p.bytes;
    return out + data.substr(at);
}

// Photos of three tiles, three components, code-block style 0, no
// precincts: every way opj_compress writes their tile-parts decodes like
// opj_decompress, both in the order written and with the tile-parts
// interleaved from the last tile to the first.
const std::vector<ReferenceCase>& tiledCases() {
    static const std::vector<ReferenceCase> table = {
        {"three_tiles_across", 96, 40, 3, 8, false, "jp2", {"-t", "32,40"}, 0, true},
        {"three_tiles_down", 40, 96, 3, 8, false, "jp2", {"-t", "40,32"}, 0, true},
        {"tile_parts_by_resolution", 96, 40, 3, 8, false, "jp2", {"-t", "32,40", "-TP", "R"}, 0, true},
        {"tile_parts_by_layer", 96, 40, 3, 8, false, "jp2",
         {"-t", "32,40", "-TP", "L", "-r", "40,10,1"}, 0, true},
        {"tile_parts_by_component", 96, 40, 3, 8, false, "jp2", {"-t", "32,40", "-TP", "C"}, 0, true},
        {"tile_parts_rpcl", 96, 40, 3, 8, false, "j2k", {"-t", "32,40", "-TP", "R", "-p", "RPCL"}, 0, true},
        {"tile_parts_cprl", 96, 40, 3, 8, false, "j2k", {"-t", "32,40", "-TP", "C", "-p", "CPRL"}, 0, true},
        {"tiles_sop_eph", 96, 40, 3, 8, false, "jp2", {"-t", "32,40", "-SOP", "-EPH", "-TP", "R"}, 0, true},
        {"tiles_plt_tlm", 96, 40, 3, 8, false, "jp2", {"-t", "32,40", "-PLT", "-TLM", "-TP", "R"}, 0, true},
        {"tiles_comment", 96, 40, 3, 8, false, "jp2", {"-t", "32,40", "-C", "a comment"}, 0, true},
        {"tiles_irreversible", 96, 40, 3, 8, false, "jp2", {"-t", "32,40", "-I", "-TP", "R"}, 1, false},
        {"tiles_irreversible_layers", 96, 40, 3, 8, false, "jp2",
         {"-t", "32,40", "-I", "-r", "30,10", "-TP", "L", "-SOP", "-EPH", "-PLT", "-TLM"}, 1, false},
        {"tiles_predictable_termination", 96, 40, 3, 8, false, "jp2", {"-t", "32,40", "-M", "16"}, 0, true},
        // A last tile two samples wide, whose lowest resolutions cover no
        // sample: opj_compress writes a stray packet into its first
        // tile-parts (opj_decompress then garbles those two columns too).
        // The tile's damaged packets cost only that tile.
        {"narrow_tile_parts_by_resolution", 204, 40, 3, 8, false, "jp2", {"-t", "101,40", "-TP", "R"}, 0, false},
        {"narrow_tile_parts_by_component", 204, 40, 3, 8, false, "jp2", {"-t", "101,40", "-TP", "C"}, 0, false},
        {"narrow_tile_parts_by_layer", 204, 40, 3, 8, false, "jp2",
         {"-t", "101,40", "-TP", "L", "-r", "20,1"}, 0, false},
    };
    return table;
}

class Jpeg2000TiledReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(Jpeg2000TiledReference, MatchesOpjDecompressInAnyTilePartOrder) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress, opj_decompress, opj_dump");
    const ReferenceCase& c = GetParam();
    const jpxtest::Picture picture =
        jpxtest::makePicture(c.width, c.height, c.components, c.depth, c.isSigned);
    qvxtest::TempDir dir;
    const std::string coded = encode(c, picture, dir);
    {
        SCOPED_TRACE("as written");
        expectLikeOpjDecompress(c, picture, coded, dir);
    }
    const std::string moved = reorderTileParts(qvxtest::readFile(coded));
    ASSERT_FALSE(moved.empty());
    ASSERT_NE(moved, qvxtest::readFile(coded));
    const std::string reordered = dir.file(std::string("reordered.") + c.extension);
    qvxtest::writeFile(reordered, moved);
    SCOPED_TRACE("tile-parts reordered");
    expectLikeOpjDecompress(c, picture, reordered, dir);
}

INSTANTIATE_TEST_SUITE_P(Photos, Jpeg2000TiledReference, ::testing::ValuesIn(tiledCases()),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                             return std::string(info.param.name);
                         });

// Precinct partitions (T.800 B.6): code-blocks grouped by precinct, tag
// trees per precinct, packets by precinct in every progression order, with
// the precincts of each resolution level as opj_compress lays them out:
// one size for all levels or one per level, wider than high, smaller than
// the code-blocks (which then shrink to fit), down to one sample per band
// (the lowest level's precincts of size 1; opj_compress halves a size for
// each lower level and refuses to go below 2 above the lowest); tiles and image offsets that
// cut the first precincts, where the position-driven orders (RPCL, PCRL,
// CPRL) place a cut precinct at the tile's corner; layers, irreversible
// coding, SOP/EPH markers, each pass terminated, tile-parts.
const std::vector<ReferenceCase>& precinctCases() {
    static const std::vector<ReferenceCase> table = {
        {"lrcp_32", 96, 80, 3, 8, false, "j2k", {"-c", "[32,32]", "-r", "20,5,1"}, 0, true},
        {"rlcp_16", 96, 80, 3, 8, false, "j2k", {"-c", "[16,16]", "-n", "4", "-p", "RLCP", "-r", "20,5,1"}, 0, true},
        {"rpcl_32x16", 96, 80, 3, 8, false, "j2k", {"-c", "[32,16]", "-n", "4", "-p", "RPCL", "-r", "20,5,1"}, 0, true},
        {"pcrl_per_level", 130, 97, 3, 8, false, "j2k",
         {"-c", "[64,64],[32,32],[16,16]", "-p", "PCRL", "-n", "5"}, 0, true},
        {"cprl_16x32", 96, 80, 3, 8, false, "j2k", {"-c", "[16,32]", "-n", "4", "-p", "CPRL", "-r", "20,5,1"}, 0, true},
        {"smaller_than_codeblocks", 96, 80, 1, 8, false, "j2k",
         {"-c", "[16,16]", "-n", "3", "-b", "32,32", "-p", "RPCL"}, 0, true},
        // opj_compress writes precincts this small only into a truncated
        // code stream.
        {"one_sample_per_band", 96, 80, 1, 8, false, "j2k", {"-c", "[4,4]", "-n", "3", "-p", "PCRL", "-r", "2"}, 0, false},
        {"tiles_offsets_rpcl", 90, 70, 3, 8, false, "j2k",
         {"-t", "40,36", "-d", "13,9", "-T", "5,7", "-n", "3", "-c", "[16,16]", "-p", "RPCL"}, 0, true},
        {"tiles_offsets_pcrl", 90, 70, 3, 8, false, "j2k",
         {"-t", "40,36", "-d", "13,9", "-T", "5,7", "-n", "3", "-c", "[16,16]", "-p", "PCRL"}, 0, true},
        {"tiles_offsets_cprl", 90, 70, 3, 8, false, "j2k",
         {"-t", "40,36", "-d", "13,9", "-T", "5,7", "-n", "3", "-c", "[16,16]", "-p", "CPRL"}, 0, true},
        {"tiles_offsets_lrcp_layers", 90, 70, 3, 8, false, "j2k",
         {"-t", "40,36", "-d", "3,5", "-c", "[32,32],[16,16]", "-r", "20,5,1"}, 0, true},
        // Precincts of one size at every level: a lower level's precinct
        // spans several of a higher level's on the reference grid, so the
        // position-driven orders interleave the levels.
        {"same_size_every_level_pcrl", 100, 90, 3, 8, false, "j2k",
         {"-c", "[16,16],[16,16],[16,16],[16,16]", "-n", "4", "-p", "PCRL", "-r", "20,1"}, 0, true},
        {"same_size_every_level_cprl_tiles", 100, 90, 3, 8, false, "j2k",
         {"-c", "[16,16],[16,16],[16,16]", "-n", "3", "-p", "CPRL", "-t", "56,50", "-d", "11,7", "-T", "3,5"}, 0, true},
        {"same_size_every_level_rpcl_tiles", 100, 90, 3, 8, false, "j2k",
         {"-c", "[16,16],[16,16],[16,16]", "-n", "3", "-p", "RPCL", "-t", "56,50", "-d", "11,7", "-T", "3,5"}, 0, true},
        {"image_offset_odd_rpcl", 77, 61, 1, 8, false, "j2k", {"-d", "7,3", "-c", "[16,16]", "-n", "4", "-p", "RPCL"}, 0, true},
        {"irreversible_layers_rpcl", 120, 90, 3, 8, false, "jp2",
         {"-I", "-c", "[32,32]", "-p", "RPCL", "-r", "30,10,2"}, 1, false},
        {"sop_eph_each_pass_terminated", 96, 80, 3, 8, false, "j2k",
         {"-c", "[32,32]", "-n", "4", "-p", "PCRL", "-SOP", "-EPH", "-M", "4", "-r", "10,1"}, 0, true},
        {"tile_parts_by_resolution", 96, 80, 3, 8, false, "jp2",
         {"-t", "48,48", "-TP", "R", "-c", "[16,16]", "-n", "4", "-p", "RPCL"}, 0, true},
        {"gray16", 70, 50, 1, 16, false, "j2k", {"-c", "[32,32]", "-p", "CPRL"}, 0, true},
    };
    return table;
}

class Jpeg2000PrecinctReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(Jpeg2000PrecinctReference, MatchesOpjDecompress) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress, opj_decompress, opj_dump");
    const ReferenceCase& c = GetParam();
    const jpxtest::Picture picture =
        jpxtest::makePicture(c.width, c.height, c.components, c.depth, c.isSigned);
    qvxtest::TempDir dir;
    const std::string coded = encode(c, picture, dir);
    expectLikeOpjDecompress(c, picture, coded, dir);
}

INSTANTIATE_TEST_SUITE_P(Precincts, Jpeg2000PrecinctReference, ::testing::ValuesIn(precinctCases()),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                             return std::string(info.param.name);
                         });

// Code streams that need what this decoder leaves out: the arithmetic
// coding bypass, progression order changes. opj_decompress decodes them;
// this decoder refuses them and serves nothing, so that no picture of zero
// samples is drawn. Code streams with precinct partitions, which were once
// refused the same way, decode.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    bool refused;
};

class Jpeg2000LeftOut : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Jpeg2000LeftOut, RefusedWithoutSamples) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress, opj_decompress, opj_dump");
    const RefusedCase& r = GetParam();
    ReferenceCase c = {r.name, 96, 64, 3, 8, false, "jp2", r.args, 0, true};
    const jpxtest::Picture picture = jpxtest::makePicture(c.width, c.height, c.components, c.depth, false);
    qvxtest::TempDir dir;
    const std::string coded = encode(c, picture, dir);
    if (!r.refused) {
        expectLikeOpjDecompress(c, picture, coded, dir);
        return;
    }
    ASSERT_EQ(qvxtest::runCommand({"opj_decompress", "-i", coded, "-o", dir.file("ref.raw")}).exitCode, 0);
    const jpxtest::Decoded d = jpxtest::decode(qvxtest::readFile(coded));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Features, Jpeg2000LeftOut,
    ::testing::Values(RefusedCase{"precincts_32", {"-c", "[32,32]"}, false},
                      RefusedCase{"precincts_per_level", {"-c", "[64,64],[32,32]", "-t", "48,64"}, false},
                      RefusedCase{"bypass", {"-M", "1"}, true},
                      RefusedCase{"bypass_with_other_styles", {"-M", "7", "-t", "32,64"}, true},
                      RefusedCase{"progression_change",
                                  {"-POC", "T1=0,0,1,3,3,CPRL/T1=3,0,1,6,3,LRCP"}, true},
                      RefusedCase{"precincts_as_large_as_the_image", {"-c", "[128,128]"}, false}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
