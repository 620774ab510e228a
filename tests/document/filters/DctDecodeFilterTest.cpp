#include "document/filters/DctDecodeFilter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DctTestSupport.h"
#include "content/interp/PageWorkBudget.h"
#include "document/NestedSourceStream.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "support/ChildMemory.h"

namespace {

using dcttest::Image;

// Tolerance against djpeg. Two integer transforms that each stay within a
// level of the exact one differ by up to 2 per plane; the conversion to RGB
// scales chroma differences by up to 1.77 (116130 / 65536), so RGB samples
// may differ by 3 where the Y, Cb and Cr planes differ by no more than 2.
int tolerance(int components) { return components == 3 ? 3 : 2; }

// ---------------------------------------------------------------------------
// Against djpeg, on files made by cjpeg

struct CjpegCase {
    const char* name;
    int width, height, components;
    std::vector<std::string> args;
};

void PrintTo(const CjpegCase& c, std::ostream* os) { *os << c.name; }

class DctCjpegTest : public ::testing::TestWithParam<CjpegCase> {};

TEST_P(DctCjpegTest, MatchesDjpeg) {
    if (!qvxtest::haveTool("cjpeg") || !qvxtest::haveTool("djpeg")) QVX_SKIP_OR_FAIL() << "cjpeg/djpeg missing";
    const CjpegCase& c = GetParam();
    qvxtest::TempDir dir;
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        if (a == "@scans") {
            // One sequential scan per component: the whole-image path.
            a = dir.file("scans.txt");
            qvxtest::writeFile(a, "0;\n1;\n2;\n");
        }
    }
    const std::string jpeg = dcttest::cjpeg(dir, dcttest::makePnm(c.width, c.height, c.components, 7), args);
    ASSERT_FALSE(jpeg.empty());
    Image ref;
    ASSERT_TRUE(dcttest::djpeg(dir, jpeg, &ref));

    Image frame;
    const std::string ours = dcttest::decode(jpeg, -1, &frame);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_EQ(frame.components, c.components);
    ASSERT_EQ(ours.size(), ref.samples.size());
    EXPECT_LE(dcttest::maxDifference(ours, ref.samples), tolerance(c.components));

    if (c.components == 3) {
        // The luminance plane before conversion: within 2 of djpeg's.
        Image gray;
        ASSERT_TRUE(dcttest::djpeg(dir, jpeg, &gray, nullptr, {"-grayscale"}));
        const std::string ycc = dcttest::decode(jpeg, 0);
        ASSERT_EQ(ycc.size(), gray.samples.size() * 3);
        std::string y;
        for (size_t i = 0; i < ycc.size(); i += 3) y.push_back(ycc[i]);
        EXPECT_LE(dcttest::maxDifference(y, gray.samples), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DctCjpegTest,
    ::testing::Values(
        CjpegCase{"Baseline1x1", 61, 45, 3, {"-quality", "90", "-sample", "1x1"}},
        CjpegCase{"Baseline2x2", 61, 45, 3, {"-quality", "85", "-sample", "2x2"}},
        CjpegCase{"Baseline2x1", 61, 45, 3, {"-quality", "85", "-sample", "2x1"}},
        CjpegCase{"Baseline1x2", 40, 37, 3, {"-sample", "1x2"}},
        CjpegCase{"LowQuality", 50, 50, 3, {"-quality", "8", "-sample", "2x2"}},
        CjpegCase{"Optimized", 33, 17, 3, {"-optimize", "-sample", "2x2"}},
        CjpegCase{"RestartRows", 64, 48, 3, {"-sample", "2x2", "-restart", "1"}},
        CjpegCase{"RestartBlocks", 70, 40, 3, {"-sample", "2x1", "-restart", "3B"}},
        CjpegCase{"Progressive2x2", 61, 45, 3, {"-progressive", "-sample", "2x2"}},
        CjpegCase{"Progressive1x1", 61, 45, 3, {"-progressive", "-sample", "1x1", "-quality", "95"}},
        CjpegCase{"ProgressiveRestart", 64, 40, 3, {"-progressive", "-sample", "2x2", "-restart", "2B"}},
        CjpegCase{"SequentialScans", 45, 30, 3, {"-sample", "2x2", "-scans", "@scans"}},
        CjpegCase{"Gray", 37, 29, 1, {"-quality", "80"}},
        CjpegCase{"GrayProgressive", 37, 29, 1, {"-progressive"}},
        CjpegCase{"GrayRestart", 40, 24, 1, {"-restart", "2B"}},
        CjpegCase{"Tiny", 1, 1, 3, {"-sample", "2x2"}}),
    [](const ::testing::TestParamInfo<CjpegCase>& info) { return std::string(info.param.name); });

// The Adobe CMYK JPEG that PIL writes (Adobe marker, transform 0, values
// stored inverted the Photoshop way) comes out as stored: the complement of
// what PIL hands back after its own inversion.
TEST(DctDecodeFilter, AdobeCmykMatchesPil) {
    const std::string python = qvxtest::systemPython();
    if (python.empty() || !qvxtest::haveTool(python)) QVX_SKIP_OR_FAIL() << "no system python";
    qvxtest::TempDir dir;
    const std::string script = dir.file("cmyk.py");
    qvxtest::writeFile(script,
                       "import sys\n"
                       "from PIL import Image\n"
                       "w, h = 45, 27\n"
                       "data = bytes(((x * 5 + c * 60) ^ (y * 9)) & 255 for y in range(h) for x in range(w)"
                       " for c in range(4))\n"
                       "Image.frombytes('CMYK', (w, h), data).save(sys.argv[1], quality=92)\n"
                       "sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())\n");
    const std::string jpegPath = dir.file("cmyk.jpg");
    const qvxtest::CommandResult r = qvxtest::runCommand({python, script, jpegPath});
    if (r.exitCode != 0) QVX_SKIP_OR_FAIL() << "PIL cannot write CMYK JPEG";
    const std::string jpeg = qvxtest::readFile(jpegPath);
    ASSERT_NE(jpeg.find("Adobe"), std::string::npos);

    Image frame;
    const std::string ours = dcttest::decode(jpeg, -1, &frame);
    EXPECT_EQ(frame.components, 4);
    ASSERT_EQ(ours.size(), r.output.size());
    std::string inverted = r.output;
    for (char& ch : inverted) ch = static_cast<char>(255 - static_cast<unsigned char>(ch));
    EXPECT_LE(dcttest::maxDifference(ours, inverted), 2);
}

// ---------------------------------------------------------------------------
// Damaged data

TEST(DctDecodeFilter, TruncatedBaselineDeliversWholeMcuRows) {
    if (!qvxtest::haveTool("cjpeg") || !qvxtest::haveTool("djpeg")) QVX_SKIP_OR_FAIL() << "cjpeg/djpeg missing";
    qvxtest::TempDir dir;
    const int w = 64, h = 64;
    const std::string jpeg = dcttest::cjpeg(dir, dcttest::makePnm(w, h, 3, 3), {"-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    Image ref;
    ASSERT_TRUE(dcttest::djpeg(dir, jpeg, &ref));

    const size_t scanStart = dcttest::findMarkers(jpeg, 0xDA).at(0);
    const size_t mcuRowBytes = static_cast<size_t>(w) * 16 * 3;
    const size_t cut = scanStart + (jpeg.size() - scanStart) * 5 / 8;
    const std::string ours = dcttest::decode(jpeg.substr(0, cut));
    ASSERT_GT(ours.size(), 0u);
    EXPECT_LT(ours.size(), ref.samples.size());
    EXPECT_EQ(ours.size() % mcuRowBytes, 0u);
    EXPECT_LE(dcttest::maxDifference(ours, ref.samples.substr(0, ours.size())), tolerance(3));
}

TEST(DctDecodeFilter, TruncatedProgressiveDeliversEveryRow) {
    if (!qvxtest::haveTool("cjpeg") || !qvxtest::haveTool("djpeg")) QVX_SKIP_OR_FAIL() << "cjpeg/djpeg missing";
    qvxtest::TempDir dir;
    const int w = 48, h = 40;
    const size_t size = static_cast<size_t>(w) * h * 3;
    const std::string jpeg = dcttest::cjpeg(dir, dcttest::makePnm(w, h, 3, 5), {"-progressive", "-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    Image ref;
    ASSERT_TRUE(dcttest::djpeg(dir, jpeg, &ref));
    const std::vector<size_t> scans = dcttest::findMarkers(jpeg, 0xDA);
    ASSERT_GE(scans.size(), 6u);

    // Cut inside a scan: every row is still delivered.
    EXPECT_EQ(dcttest::decode(jpeg.substr(0, scans[2] + 30)).size(), size);
    EXPECT_EQ(dcttest::decode(jpeg.substr(0, scans[0] + 40)).size(), size);

    // Cut after the first k scans: the picture approaches the full one as
    // scans are added, and the last cut (the whole file) matches it.
    auto meanError = [&](const std::string& data) {
        const std::string ours = dcttest::decode(data);
        EXPECT_EQ(ours.size(), size);
        if (ours.size() != size) return 1e9;
        double total = 0;
        for (size_t i = 0; i < size; ++i) {
            total += std::abs(static_cast<unsigned char>(ours[i]) - static_cast<unsigned char>(ref.samples[i]));
        }
        return total / static_cast<double>(size);
    };
    const double afterDc = meanError(jpeg.substr(0, scans[1]));
    const double afterHalf = meanError(jpeg.substr(0, scans[scans.size() / 2]));
    const double afterAll = meanError(jpeg);
    EXPECT_LT(afterHalf, afterDc);
    EXPECT_LT(afterAll, afterHalf);
    EXPECT_LT(afterAll, 0.5);
}

// A progressive image is decoded whole at its reset, scan after scan; the
// visits past one for each coefficient are paid from the page's budget
// before the scan that makes them. With the budget cut between what the
// first k scans and the first k + 1 cost, the picture is that of the first
// k scans and the page is stopped: a scan paid for after it was decoded
// would show in the picture. The costs are those of the image cut after k
// scans, decoded with a budget to spare.
TEST(DctDecodeFilter, ProgressiveScansArePaidForBeforeTheyAreDecoded) {
    if (!qvxtest::haveTool("cjpeg")) QVX_SKIP_OR_FAIL() << "cjpeg missing";
    qvxtest::TempDir dir;
    const std::string jpeg =
        dcttest::cjpeg(dir, dcttest::makePnm(160, 120, 3, 7), {"-progressive", "-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    std::vector<size_t> cuts = dcttest::findMarkers(jpeg, 0xDA);
    ASSERT_GE(cuts.size(), 6u);
    cuts.erase(cuts.begin());  // a cut after the first scan, the second, ...
    cuts.push_back(jpeg.size());
    // Decodes data with `left` units of the page's work left; the samples,
    // the work paid and whether the page was stopped.
    struct Decoded {
        std::string samples;
        int64_t paid;
        bool stopped;
    };
    auto decodeWith = [](const std::string& data, int64_t left) {
        PageWorkBudget budget(612.0 * 792.0);
        budget.spendWork(PageWorkBudget::kMaxWork - left);
        const int64_t before = budget.workDone();
        DctDecodeFilter filter(filtertest::memorySource(data), -1);
        filter.setWorkBudget(&budget);
        filter.reset();
        // (A scan refused gives the page's work up: all that was left.)
        Decoded d{{}, budget.workDone() - before, budget.stopped()};
        char buffer[4096];
        for (int n; (n = filter.readBlock(buffer, sizeof buffer)) > 0;) d.samples.append(buffer, size_t(n));
        filter.close();
        return d;
    };
    std::vector<Decoded> scans;
    for (size_t cut : cuts) {
        scans.push_back(decodeWith(jpeg.substr(0, cut), PageWorkBudget::kMaxWork / 2));
        EXPECT_FALSE(scans.back().stopped);
    }
    // The first scans (as many visits as the frame has coefficients) are
    // paid with the image's bytes; the rest cost.
    EXPECT_EQ(scans.front().paid, 0);
    EXPECT_GT(scans.back().paid, 100);
    int cutsTried = 0;
    for (size_t k = 0; k + 1 < scans.size(); ++k) {
        if (scans[k + 1].paid - scans[k].paid < 2) continue;
        SCOPED_TRACE(k);
        const Decoded d = decodeWith(jpeg, (scans[k].paid + scans[k + 1].paid) / 2);
        EXPECT_TRUE(d.stopped);
        EXPECT_EQ(d.samples, scans[k].samples);
        ++cutsTried;
    }
    EXPECT_GE(cutsTried, 3);
    // Without a budget nothing is paid, and the whole picture comes out.
    EXPECT_EQ(dcttest::decode(jpeg), scans.back().samples);
}

TEST(DctDecodeFilter, RestartMarkerOutOfOrderEndsTheData) {
    if (!qvxtest::haveTool("cjpeg")) QVX_SKIP_OR_FAIL() << "cjpeg missing";
    qvxtest::TempDir dir;
    const int w = 64, h = 64;
    std::string jpeg = dcttest::cjpeg(dir, dcttest::makePnm(w, h, 1, 9), {"-restart", "1"});
    ASSERT_FALSE(jpeg.empty());
    const std::string whole = dcttest::decode(jpeg);
    ASSERT_EQ(whole.size(), static_cast<size_t>(w) * h);

    // RST0 after the first MCU row, RST1 after the second: make RST1 an RST5.
    const std::vector<size_t> rst1 = dcttest::findMarkers(jpeg, 0xD1);
    ASSERT_EQ(rst1.size(), 1u);
    jpeg[rst1[0] + 1] = static_cast<char>(0xD5);
    const std::string cut = dcttest::decode(jpeg);
    EXPECT_EQ(cut, whole.substr(0, static_cast<size_t>(w) * 16));
}

// Random damage to real files (bytes changed in the headers and in the coded
// data, cuts) must give a clean result: never more than the frame, nothing
// for the sanitizers to report.
TEST(DctDecodeFilter, RandomDamageIsHandled) {
    if (!qvxtest::haveTool("cjpeg")) QVX_SKIP_OR_FAIL() << "cjpeg missing";
    qvxtest::TempDir dir;
    const std::vector<std::vector<std::string>> variants = {
        {"-sample", "2x2", "-restart", "2B"},
        {"-progressive", "-sample", "2x1"},
        {"-progressive", "-grayscale"},
    };
    unsigned state = 2024;
    auto next = [&state](unsigned bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (const std::vector<std::string>& args : variants) {
        const std::string jpeg = dcttest::cjpeg(dir, dcttest::makePnm(40, 24, 3, 11), args);
        ASSERT_FALSE(jpeg.empty());
        for (int trial = 0; trial < 150; ++trial) {
            std::string damaged = jpeg;
            const unsigned edits = 1 + next(4);
            for (unsigned e = 0; e < edits; ++e) {
                // Half the edits land in the first 300 bytes, where the
                // header segments are.
                const size_t at = next(2) ? next(300) % damaged.size() : next(static_cast<unsigned>(damaged.size()));
                damaged[at] = static_cast<char>(next(256));
            }
            if (next(4) == 0) damaged.resize(next(static_cast<unsigned>(damaged.size())));
            Image frame;
            const std::string out = dcttest::decode(damaged, -1, &frame);
            const long long limit = static_cast<long long>(frame.width > 0 ? frame.width : 0) *
                                    (frame.height > 0 ? frame.height : 0) * frame.components;
            ASSERT_LE(static_cast<long long>(out.size()), limit) << "trial " << trial;
        }
    }
}

// ---------------------------------------------------------------------------
// Hand-made streams

// An 8x8 grey image whose only coefficient is a DC value of 64: every sample
// is 136. DC table: one 1-bit code for size 7; AC table: one 1-bit code for
// end of block; data: 0, 1000000, 0, then 1-bits of padding.
std::string dcOnlyGray(const std::string& frameSegment, const std::string& scanSegment, const std::string& extra = "") {
    using namespace dcttest;
    return soi() + extra + dqtOnes() + frameSegment + dht(0x00, {1}, "\x07") + dht(0x10, {1}, std::string(1, '\0')) +
           scanSegment + std::string("\x40\x7F", 2) + eoi();
}

std::string grayFrame() { return dcttest::frame(0xC0, 8, 8, 8, {{1, 0x11, 0}}); }
std::string graySos() { return dcttest::sos({{1, 0x00}}, 0, 63, 0); }

// The colour transform: the parameter, an Adobe marker (which wins, and
// whose 255 hands the choice to the automatic rule), JFIF and the component
// identifiers. Each component of the 8x8 image has a DC value of 64 only.
TEST(DctDecodeFilter, ColorTransformSources) {
    using namespace dcttest;
    auto image = [](int id0, int id1, int id2, const std::string& extra) {
        return soi() + extra + dqtOnes() + frame(0xC0, 8, 8, 8, {{id0, 0x11, 0}, {id1, 0x11, 0}, {id2, 0x11, 0}}) +
               dht(0x00, {1}, "\x07") + dht(0x10, {1}, std::string(1, '\0')) +
               sos({{id0, 0}, {id1, 0}, {id2, 0}}, 0, 63, 0) + std::string("\x40\x20\x10\x1F", 4) + eoi();
    };
    auto adobe = [](int transform) {
        return segment(0xEE, std::string("Adobe\0\x64\0\0\0\0", 11) + std::string(1, static_cast<char>(transform)));
    };
    const std::string jfif = segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    std::string converted, plain;
    for (int i = 0; i < 64; ++i) converted += "\x93\x80\x96";  // 147, 128, 150
    plain = std::string(192, static_cast<char>(136));
    struct Case {
        const char* name;
        int parameter;
        std::string jpeg;
        bool convert;
    };
    const Case cases[] = {
        {"AdobeOneBeatsParameterZero", 0, image(1, 2, 3, adobe(1)), true},
        {"AdobeZeroBeatsParameterOne", 1, image(1, 2, 3, adobe(0)), false},
        {"ParameterZero", 0, image(1, 2, 3, ""), false},
        {"AutomaticIds123", -1, image(1, 2, 3, ""), true},
        {"AutomaticRgbIds", -1, image(82, 71, 66, ""), false},
        {"JfifBeatsRgbIds", -1, image(82, 71, 66, jfif), true},
        {"Adobe255IsAutomatic", 0, image(1, 2, 3, adobe(255)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.jpeg, c.parameter), c.convert ? converted : plain);
    }
}

TEST(DctDecodeFilter, HandMadeDcOnlyImage) {
    EXPECT_EQ(dcttest::decode(dcOnlyGray(grayFrame(), graySos())), std::string(64, static_cast<char>(136)));
    // Sampling 2x2 on a one-component frame decodes with 8x8 MCUs.
    EXPECT_EQ(dcttest::decode(dcOnlyGray(dcttest::frame(0xC0, 8, 8, 8, {{1, 0x22, 0}}), graySos())),
              std::string(64, static_cast<char>(136)));
    // Garbage, a second SOI, a comment and an Exif segment are passed over.
    const std::string extra = std::string("junk\xFF\xD8", 6) + dcttest::segment(0xFE, "comment") +
                              dcttest::segment(0xE1, std::string("Exif\0\0", 6)) +
                              dcttest::segment(0xE0, std::string("JFXX\0\x10", 6));
    EXPECT_EQ(dcttest::decode(dcOnlyGray(grayFrame(), graySos(), extra)), std::string(64, static_cast<char>(136)));
}

struct RefusedCase {
    const char* name;
    std::string jpeg;
};

// Every one of these yields no data at all, cleanly.
TEST(DctDecodeFilter, RefusedHeadersYieldNoData) {
    using namespace dcttest;
    // A DC table whose counts promise 257 codes (one stored symbol): nine
    // 1-bits reach symbol index 256, past the stored ones.
    std::vector<int> overfull(16, 0);
    overfull[7] = 255;
    overfull[8] = 2;
    const std::string overfullTable = soi() + dqtOnes() + grayFrame() + dht(0x00, overfull, std::string(1, '\0')) +
                                      dht(0x10, {1}, std::string(1, '\0')) + graySos() +
                                      std::string("\xFF\x00\xFF\x00\xFF\x00", 6) + eoi();
    const RefusedCase cases[] = {
        {"DcSelectorAbove3", dcOnlyGray(grayFrame(), sos({{1, 0x40}}, 0, 63, 0))},
        {"AcSelectorAbove3", dcOnlyGray(grayFrame(), sos({{1, 0x0F}}, 0, 63, 0))},
        {"SymbolIndexPastTheTable", overfullTable},
        {"SamplingNotDividingTheLargest",
         dcOnlyGray(frame(0xC0, 8, 8, 16, {{1, 0x31, 0}, {2, 0x21, 0}}), sos({{1, 0}, {2, 0}}, 0, 63, 0))},
        {"Lossless", dcOnlyGray(frame(0xC3, 8, 8, 8, {{1, 0x11, 0}}), graySos())},
        {"Arithmetic", dcOnlyGray(frame(0xC9, 8, 8, 8, {{1, 0x11, 0}}), graySos())},
        {"Precision12", dcOnlyGray(frame(0xC0, 12, 8, 8, {{1, 0x11, 0}}), graySos())},
        {"NoComponents", dcOnlyGray(frame(0xC0, 8, 8, 8, {}), graySos())},
        {"FiveComponents",
         dcOnlyGray(frame(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}}),
                    graySos())},
        {"SamplingZero", dcOnlyGray(frame(0xC0, 8, 8, 8, {{1, 0x10, 0}}), graySos())},
        {"SamplingFive", dcOnlyGray(frame(0xC0, 8, 8, 8, {{1, 0x51, 0}}), graySos())},
        {"QuantSelectorAbove3", dcOnlyGray(frame(0xC0, 8, 8, 8, {{1, 0x11, 4}}), graySos())},
        {"ScanNamesNoComponent", dcOnlyGray(grayFrame(), sos({{9, 0}}, 0, 63, 0))},
        {"ScanBandReversed", dcOnlyGray(grayFrame(), sos({{1, 0}}, 5, 4, 0))},
        {"ShortApp14", dcOnlyGray(grayFrame(), graySos(), segment(0xEE, "Adobe"))},
        {"App14NotAdobe", dcOnlyGray(grayFrame(), graySos(), segment(0xEE, "Adoxe" + std::string(7, '\0')))},
        {"BadRestartLength", dcOnlyGray(grayFrame(), graySos(), segment(0xDD, word(1) + word(1)))},
        {"ZeroHeight", dcOnlyGray(frame(0xC0, 8, 0, 8, {{1, 0x11, 0}}), graySos())},
        {"EndBeforeScan", soi() + dqtOnes() + grayFrame()},
        {"Empty", std::string()},
        // A progressive frame too large for the whole-image planes.
        {"HugeProgressive",
         dcOnlyGray(frame(0xC2, 8, 20000, 20000, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}),
                    sos({{1, 0}, {2, 0}, {3, 0}}, 0, 0, 0))},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool peekAgrees = false;
        DctDecodeFilter filter(filtertest::memorySource(c.jpeg), -1);
        EXPECT_EQ(filtertest::readByChar(&filter, &peekAgrees), "");
        EXPECT_TRUE(peekAgrees);
    }
}

// A frame header between the scans of a progressive image would change the
// size of planes already in use: it ends the scans, and the image of the
// first frame is still delivered in full.
TEST(DctDecodeFilter, SecondFrameHeaderEndsTheScans) {
    if (!qvxtest::haveTool("cjpeg")) QVX_SKIP_OR_FAIL() << "cjpeg missing";
    qvxtest::TempDir dir;
    const int w = 40, h = 24;
    std::string jpeg = dcttest::cjpeg(dir, dcttest::makePnm(w, h, 3, 1), {"-progressive"});
    ASSERT_FALSE(jpeg.empty());
    const std::vector<size_t> scans = dcttest::findMarkers(jpeg, 0xDA);
    ASSERT_GE(scans.size(), 2u);
    const std::string bigger =
        dcttest::frame(0xC2, 8, 3000, 4000, {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}});
    jpeg.insert(scans[1], bigger);
    Image frame;
    const std::string ours = dcttest::decode(jpeg, -1, &frame);
    EXPECT_EQ(frame.width, w);
    EXPECT_EQ(frame.height, h);
    EXPECT_EQ(ours.size(), static_cast<size_t>(w) * h * 3);
}

// ---------------------------------------------------------------------------
// Stream behaviour

TEST(DctDecodeFilter, StreamOperations) {
    const std::string jpeg = dcOnlyGray(grayFrame(), graySos());
    DctDecodeFilter filter(filtertest::memorySource(jpeg), -1);
    EXPECT_EQ(filter.kind(), StreamCodecKind::Dct);
    EXPECT_TRUE(filter.isBinary(true));
    EXPECT_EQ(filter.postScriptFilter(1, "  "), nullptr);
    std::unique_ptr<ByteString> ps = filter.postScriptFilter(2, "  ");
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(std::string(ps->cString(), static_cast<size_t>(ps->length())), "  << >> /DCTDecode filter\n");

    // Resetting again without a close releases the first pass's buffers (the
    // leak checker watches), and every pass delivers the same bytes.
    filter.reset();
    EXPECT_EQ(filter.readChar(), 136);
    filter.reset();
    bool peekAgrees = false;
    EXPECT_EQ(filtertest::readByChar(&filter, &peekAgrees), std::string(64, static_cast<char>(136)));
    EXPECT_TRUE(peekAgrees);
    EXPECT_EQ(filtertest::readByBlock(&filter, 7), std::string(64, static_cast<char>(136)));
    // After a close there is nothing to read until the next reset.
    EXPECT_EQ(filter.readChar(), -1);
    EXPECT_EQ(filter.peekChar(), -1);
    filter.reset();  // left open: the destructor closes
}

TEST(DctDecodeFilter, ProgressiveResetWithoutCloseDoesNotLeak) {
    using namespace dcttest;
    // A one-scan progressive DC image: the whole-image path.
    const std::string jpeg = soi() + dqtOnes() + frame(0xC2, 8, 8, 8, {{1, 0x11, 0}}) + dht(0x00, {1}, "\x07") +
                             sos({{1, 0x00}}, 0, 0, 0) + std::string("\x40\x7F", 2) + eoi();
    DctDecodeFilter filter(filtertest::memorySource(jpeg), -1);
    filter.reset();
    filter.reset();
    std::string out;
    for (int c; (c = filter.readChar()) >= 0;) out.push_back(static_cast<char>(c));
    EXPECT_EQ(out, std::string(64, static_cast<char>(136)));
}

// Inline image data has no length: the content stream goes on right after
// the JPEG data. The decoder reads ahead in blocks from ordinary streams, but
// over the open-ended data of an inline image it reads nothing past the end
// marker, on both ways of assembling the image.
TEST(DctDecodeFilter, InlineImageDataIsNotReadPast) {
    using namespace dcttest;
    const std::string sequential = dcOnlyGray(grayFrame(), graySos());
    const std::string progressive = soi() + dqtOnes() + frame(0xC2, 8, 8, 8, {{1, 0x11, 0}}) +
                                    dht(0x00, {1}, "\x07") + sos({{1, 0x00}}, 0, 0, 0) +
                                    std::string("\x40\x7F", 2) + eoi();
    for (const std::string& jpeg : {sequential, progressive}) {
        const std::string data = jpeg + "\nEI Q\n";
        Stream* content = filtertest::memorySource(data);
        content->reset();
        Stream* image = new DctDecodeFilter(new NestedSourceStream(content, nullptr, false, 0), -1);
        EXPECT_EQ(filtertest::readByBlock(image, 1000), std::string(64, static_cast<char>(136)));
        delete image;
        std::string rest;
        for (int c; (c = content->readChar()) >= 0;) rest += static_cast<char>(c);
        EXPECT_EQ(rest, "\nEI Q\n");
        delete content;
    }
}

// A one-scan progressive DC image of the given frame size (the whole-image
// path), with data for its first block only.
std::string progressiveDcImage(int width, int height, int components, const std::string& data) {
    using namespace dcttest;
    std::vector<FrameComponent> comps;
    std::vector<std::pair<int, int>> scan;
    for (int c = 1; c <= components; ++c) {
        comps.push_back({c, 0x11, 0});
        scan.push_back({c, 0x00});
    }
    return soi() + dqtOnes() + frame(0xC2, 8, height, width, comps) + dht(0x00, {1}, "\x07") +
           sos(scan, 0, 0, 0) + data + eoi();
}

// Frame headers that declare 1 GB of coefficient planes before any data is
// seen: the image fails cleanly without the memory ever being taken.
TEST(DctDecodeFilter, WholeImagePlanesStayWithinTheBudget) {
    // The measure sees memory that is really taken (it is approximate: the
    // resident size at the fork and the child's own count differ by a few
    // megabytes, more under the sanitizers' allocator).
    const std::optional<long> touched = qvxtest::childPeakGrowthKb([] {
        std::vector<char> block(size_t{64} << 20, 1);
        return block[block.size() / 2] == 1;
    });
    ASSERT_TRUE(touched.has_value());
    EXPECT_GT(*touched, 32 << 10);

    const std::string scan16(16, '\x55');
    const struct {
        const char* name;
        int side;
        int components;
    } cases[] = {{"gray 23168", 23168, 1}, {"colour 13376", 13376, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = progressiveDcImage(c.side, c.side, c.components, scan16);
        const int64_t planes = int64_t{c.side} * c.side * c.components * 2;
        ASSERT_GT(planes, int64_t{1000} << 20);
        ASSERT_LT(planes, int64_t{0x7fffffff} * c.components);
        const std::optional<long> growthKb =
            qvxtest::childPeakGrowthKb([&] { return dcttest::decode(jpeg).empty(); });
        ASSERT_TRUE(growthKb.has_value()) << "the child did not yield an empty image";
        EXPECT_LT(*growthKb, DctDecoder::wholeImageBudget() / 1024 / 8);
    }
}

// The budget is a setting: an image fits exactly when its planes (64
// coefficients of 2 bytes per unit) do. The configuration file's
// "imageMemoryLimit" (MiB) sets it unless a caller has set its own.
TEST(DctDecodeFilter, WholeImageBudgetIsASetting) {
    const std::string jpeg = progressiveDcImage(8, 8, 1, std::string("\x40\x7F", 2));
    const std::string full(64, static_cast<char>(136));
    EXPECT_EQ(DctDecoder::wholeImageBudget(), DctDecoder::kDefaultWholeImageBudget);
    DctDecoder::setWholeImageBudget(64 * 2 - 1);
    EXPECT_EQ(dcttest::decode(jpeg), "");
    DctDecoder::setWholeImageBudget(64 * 2);
    EXPECT_EQ(dcttest::decode(jpeg), full);
    DctDecoder::setWholeImageBudget(0);
    EXPECT_EQ(DctDecoder::wholeImageBudget(), DctDecoder::kDefaultWholeImageBudget);
    EXPECT_EQ(dcttest::decode(jpeg), full);

    qvxtest::TempDir dir;
    const std::string configPath = dir.file("engine.cfg");
    qvxtest::writeFile(configPath, "imageMemoryLimit 3\n");
    EngineConfig config(configPath.c_str());
    EngineConfig* previous = installEngineConfig(&config);
    EXPECT_EQ(DctDecoder::wholeImageBudget(), int64_t{3} << 20);
    // 1024 x 1024 grey needs 2 MiB of planes, 2048 x 1024 needs 4.
    EXPECT_EQ(dcttest::decode(progressiveDcImage(1024, 1024, 1, std::string(16384 / 8, '\0'))).size(),
              size_t{1024} * 1024);
    EXPECT_EQ(dcttest::decode(progressiveDcImage(2048, 1024, 1, std::string(32768 / 8, '\0'))), "");
    installEngineConfig(previous);
    EXPECT_EQ(DctDecoder::wholeImageBudget(), DctDecoder::kDefaultWholeImageBudget);
}

// The image dictionary's own size bounds the planes: a progressive frame
// larger than the declared Width or Height yields no data, one that fits
// decodes; sequential frames read row by row are not affected.
TEST(DctDecodeFilter, ProgressiveFrameLargerThanTheImageYieldsNothing) {
    const std::string jpeg = progressiveDcImage(8, 8, 1, std::string("\x40\x7F", 2));
    const struct {
        int width, height;
        size_t bytes;
    } cases[] = {{0, 0, 64}, {8, 8, 64}, {16, 9, 64}, {7, 8, 0}, {8, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        DctDecodeFilter filter(filtertest::memorySource(jpeg), -1, c.width, c.height);
        filter.reset();
        std::string out;
        for (int ch; (ch = filter.readChar()) >= 0;) out.push_back(static_cast<char>(ch));
        filter.close();
        EXPECT_EQ(out.size(), c.bytes);
    }
}

// A colour progressive frame of 16384 x 12288 pixels (201 megapixels, 4:2:0)
// keeps its coefficients in 16 bits at each component's own size (604 MB,
// where 32-bit planes at full size would take 2.4 GB) and decodes within the
// default budget, in a child process. Its one scan gives every
// unit a DC value of 0: grey 128. Only the first rows are read: the rest are
// transformed as they are read.
TEST(DctDecodeFilter, ColourProgressiveOf200MegapixelsDecodes) {
    using namespace dcttest;
    const int w = 16384, h = 12288;
    const size_t units = static_cast<size_t>(w / 16) * (h / 16) * 6;
    // One 1-bit code "0" for DC size 0 per unit.
    const std::string jpeg = soi() + dqtOnes() +
                             frame(0xC2, 8, h, w, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}) +
                             dht(0x00, {1}, std::string(1, '\0')) + sos({{1, 0x00}, {2, 0x00}, {3, 0x00}}, 0, 0, 0) +
                             std::string(units / 8, '\0') + eoi();
    const std::optional<long> growthKb = qvxtest::childPeakGrowthKb([&] {
        DctDecodeFilter filter(filtertest::memorySource(jpeg), -1);
        filter.reset();
        std::string rows(static_cast<size_t>(w) * 3 * 17, '\0');
        const bool ok = filter.imageWidth() == w && filter.imageHeight() == h &&
                        filter.readBlock(rows.data(), static_cast<int>(rows.size())) == static_cast<int>(rows.size()) &&
                        rows == std::string(rows.size(), static_cast<char>(128));
        filter.close();
        return ok;
    });
    ASSERT_TRUE(growthKb.has_value()) << "the child did not decode the first rows";
    EXPECT_LT(*growthKb, 700L << 10);
}

}  // namespace
