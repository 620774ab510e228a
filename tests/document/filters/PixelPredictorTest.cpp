// PNG and TIFF prediction, and unpacking image rows into samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "content/interp/PageWorkBudget.h"
#include "document/filters/ImageSampleReader.h"
#include "document/filters/PixelPredictor.h"

using filtertest::bytes;

namespace {

// A decoder stand-in whose raw bytes are the stored bytes.
class RawSource : public MemorySourceStream {
public:
    explicit RawSource(const std::string& data)
        : MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr) {}
    int readRawChar() override { return readChar(); }
};

struct PredictorCase {
    const char* what;
    int predictor, columns, colors, bits;
    std::string input;
    std::string expected;
};

std::string predictByChar(const PredictorCase& c) {
    RawSource raw(c.input);
    PixelPredictor p(&raw, c.predictor, c.columns, c.colors, c.bits);
    EXPECT_TRUE(p.isValid()) << c.what;
    std::string out;
    for (;;) {
        const int peeked = p.peekChar();
        const int ch = p.readChar();
        EXPECT_EQ(peeked, ch) << c.what;
        if (ch < 0) break;
        out.push_back(static_cast<char>(ch));
    }
    return out;
}

std::string predictByBlock(const PredictorCase& c) {
    RawSource raw(c.input);
    PixelPredictor p(&raw, c.predictor, c.columns, c.colors, c.bits);
    std::string out;
    char buffer[5];
    int n;
    while ((n = p.readBlock(buffer, 5)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

TEST(PixelPredictor, UndoesPngAndTiffPrediction) {
    const std::vector<PredictorCase> cases = {
        {"PNG Up", 12, 3, 1, 8, bytes({2, 1, 2, 3, 2, 1, 1, 1}), bytes({1, 2, 3, 2, 3, 4})},
        {"PNG tag 0 copies", 12, 3, 1, 8, bytes({0, 7, 8, 9}), bytes({7, 8, 9})},
        {"PNG tag 7 copies", 12, 3, 1, 8, bytes({7, 7, 8, 9}), bytes({7, 8, 9})},
        {"PNG Sub", 10, 3, 1, 8, bytes({1, 10, 5, 5}), bytes({10, 15, 20})},
        {"PNG Sub, two bytes per pixel", 11, 2, 2, 8, bytes({1, 1, 2, 3, 4}),
         bytes({1, 2, 4, 6})},
        {"PNG Average", 13, 2, 1, 8, bytes({3, 10, 20, 3, 1, 1}), bytes({10, 25, 6, 16})},
        {"PNG Paeth picks up-left", 14, 2, 1, 8, bytes({0, 15, 20, 4, 251, 1}),
         bytes({15, 20, 10, 16})},
        {"PNG Paeth picks up when pa > pb = pc", 15, 2, 1, 8, bytes({0, 10, 6, 4, 2, 1}),
         bytes({10, 6, 12, 7})},
        {"PNG sums wrap", 12, 1, 1, 8, bytes({0, 200, 2, 100}), bytes({200, 44})},
        {"PNG row cut short repeats the previous row", 12, 3, 1, 8, bytes({2, 1, 2, 3, 2, 1}),
         bytes({1, 2, 3, 2, 2, 3})},
        {"PNG data ending after a tag", 12, 3, 1, 8, bytes({2, 1, 2, 3, 2}), bytes({1, 2, 3})},
        {"TIFF 8 bits, 2 colours", 2, 2, 2, 8, bytes({10, 20, 5, 5}), bytes({10, 20, 15, 25})},
        {"TIFF 1 bit, every bit a change", 2, 8, 1, 1, bytes({0xff, 0x80}), bytes({0xaa, 0xff})},
        {"TIFF 4 bits, 2 colours", 2, 3, 2, 4, bytes({0x12, 0x11, 0x1f}),
         bytes({0x12, 0x23, 0x32})},
        {"TIFF 2 bits keep the final byte's spare bits", 2, 3, 1, 2, bytes({0x57}),
         bytes({0x6f})},
        {"TIFF 16 bits", 2, 3, 1, 16, bytes({0x01, 0x00, 0x00, 0xff, 0xfe, 0x02}),
         bytes({0x01, 0x00, 0x01, 0xff, 0x00, 0x01})},
        {"other predictors copy rows", 5, 2, 1, 8, bytes({3, 4, 5, 6}), bytes({3, 4, 5, 6})},
    };
    for (const PredictorCase& c : cases) {
        EXPECT_EQ(predictByChar(c), c.expected) << c.what;
        EXPECT_EQ(predictByBlock(c), c.expected) << c.what << " (blocks)";
    }
}

TEST(PixelPredictor, RefusesImpossibleParameters) {
    RawSource raw("");
    struct Params {
        int columns, colors, bits;
        bool valid;
    };
    const Params cases[] = {
        {1, 1, 8, true},           {0, 1, 8, false},          {-5, 1, 8, false},
        {4, 0, 8, false},          {4, 33, 8, false},         {4, 32, 16, true},
        {4, 1, 0, false},          {4, 1, 17, false},         {1073741824, 2, 1, false},
        {200000000, 1, 16, false}, {2147483647, 1, 1, false},
    };
    for (const Params& c : cases) {
        PixelPredictor p(&raw, 12, c.columns, c.colors, c.bits);
        EXPECT_EQ(p.isValid(), c.valid) << c.columns << " " << c.colors << " " << c.bits;
        if (!p.isValid()) {
            EXPECT_EQ(p.readChar(), -1);
        }
    }
    // Accepted sizes are allocated only once a row has data: a huge row
    // over a tag byte alone costs nothing.
    const std::string tagOnly = bytes({2});
    RawSource tagSource(tagOnly);
    PixelPredictor huge(&tagSource, 12, 1000000000, 2, 1);
    EXPECT_TRUE(huge.isValid());
    EXPECT_EQ(huge.readChar(), -1);
}

TEST(ImageSampleReader, UnpacksRows) {
    {
        // 1 bit, width 10: two bytes a row; a final partial row is dropped.
        const std::string data = bytes({0xff, 0xc0, 0x80, 0x40, 0xff});
        MemorySourceStream s(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
        ImageSampleReader r(&s, 10, 1, 1);
        r.reset();
        const uint8_t* row = r.readRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 10), std::vector<uint8_t>(10, 1));
        row = r.readRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 10),
                  (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(r.readRow(), nullptr);
        // The same rows as stored, still packed.
        r.reset();
        const uint8_t* packed = r.readPackedRow();
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(packed, packed + 2), (std::vector<uint8_t>{0xff, 0xc0}));
        packed = r.readPackedRow();
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(packed, packed + 2), (std::vector<uint8_t>{0x80, 0x40}));
        EXPECT_EQ(r.readPackedRow(), nullptr);
    }
    {
        // Every byte value of 1-bit samples unpacks most significant bit first.
        std::string data;
        for (int v = 0; v < 256; ++v) data.push_back(static_cast<char>(v));
        MemorySourceStream s(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
        ImageSampleReader r(&s, 2048, 1, 1);
        r.reset();
        const uint8_t* row = r.readRow();
        ASSERT_NE(row, nullptr);
        int wrong = 0;
        for (int i = 0; i < 2048; ++i) wrong += row[i] != (((i >> 3) >> (7 - (i & 7))) & 1);
        EXPECT_EQ(wrong, 0);
    }
    {
        const std::string data = bytes({0xa5, 0xe4, 0x12, 0x34});
        MemorySourceStream s(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
        ImageSampleReader four(&s, 2, 1, 4);
        four.reset();
        const uint8_t* row = four.readRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[0], 10);
        EXPECT_EQ(row[1], 5);
        ImageSampleReader two(&s, 3, 1, 2);
        row = two.readRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{3, 2, 1}));
        // 16-bit samples give their most significant byte.
        ImageSampleReader sixteen(&s, 1, 1, 16);
        row = sixteen.readRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[0], 0x12);
    }
}

TEST(ImageSampleReader, ReadsPixelsRowByRow) {
    const std::string data = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    MemorySourceStream s(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
    ImageSampleReader r(&s, 2, 3, 8);
    r.reset();
    uint8_t pixel[3];
    std::vector<int> seen;
    while (r.readPixel(pixel)) seen.insert(seen.end(), pixel, pixel + 3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Twelve bytes make two rows; the thirteenth is the start of a row that
    // never completes.
    EXPECT_EQ(s.readChar(), -1);
}

// Given the page's budget, a reader of samples narrower than 8 bits pays
// for each row's samples, kUnpackedSampleWeight each, before it unpacks
// them: a row the page cannot afford is not handed out, nor any after it,
// and the page's work is given up. Rows of 8 or 16 bits, and rows read
// packed, pay nothing (their bytes were paid with the image).
TEST(ImageSampleReader, PaysForEachRowBeforeUnpackingIt) {
    using B = PageWorkBudget;
    struct Case {
        const char* what;
        int width, components, bits;
        bool paid;
    };
    // 48 samples a row: 3 units at the weight.
    const Case cases[] = {
        {"1 bit", 48, 1, 1, true},   {"2 bits", 48, 1, 2, true},
        {"4 bits, RGB", 16, 3, 4, true}, {"8 bits", 48, 1, 8, false},
        {"16 bits", 48, 1, 16, false},
    };
    constexpr int kRows = 6;
    constexpr int64_t kRowWork = 48 * B::kUnpackedSampleWeight / B::kImageBytesPerWork;
    static_assert(kRowWork * B::kImageBytesPerWork == 48 * B::kUnpackedSampleWeight,
                  "a row's samples cost whole units");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data(size_t(c.width * c.components * c.bits / 8) * kRows, '\x6c');
        const auto rowsRead = [&](B* budget, bool packed) {
            MemorySourceStream s(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
            ImageSampleReader r(&s, c.width, c.components, c.bits, budget);
            r.reset();
            const int64_t before = budget->workDone();
            int rows = 0;
            while (packed ? r.readPackedRow() != nullptr : r.readRow() != nullptr) {
                ++rows;
                // Each row unpacked and handed out was paid for, and no more.
                EXPECT_EQ(budget->workDone() - before, c.paid && !packed ? rows * kRowWork : 0);
            }
            EXPECT_EQ(r.refused(), budget->workSpent());
            return rows;
        };
        // A page with its whole budget pays for every row, the data's end
        // refusing nothing.
        B full(612 * 792);
        EXPECT_EQ(rowsRead(&full, false), kRows);
        EXPECT_EQ(full.workDone(), c.paid ? kRows * kRowWork : 0);
        EXPECT_FALSE(full.stopped());
        // Left two rows' work and a unit: two rows, then none.
        B shortOf(612 * 792);
        shortOf.spendWork(B::kMaxWork - 2 * kRowWork - 1);
        EXPECT_EQ(rowsRead(&shortOf, false), c.paid ? 2 : kRows);
        EXPECT_EQ(shortOf.workSpent(), c.paid);
        EXPECT_EQ(shortOf.stopped(), c.paid);
        // Packed rows are not unpacked: all are read, and nothing is paid.
        B packedBudget(612 * 792);
        packedBudget.spendWork(B::kMaxWork);
        EXPECT_EQ(rowsRead(&packedBudget, true), kRows);
        EXPECT_FALSE(packedBudget.stopped());
    }
}

TEST(ImageSampleReader, ImpossibleSizes) {
    const std::string data = bytes({1, 2, 3});
    MemorySourceStream s(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
    // The sample count overflows 32 bits: refused before any allocation.
    EXPECT_THROW(ImageSampleReader(&s, 1 << 30, 4, 8), MemoryException);
    EXPECT_THROW(ImageSampleReader(&s, 1 << 28, 4, 4), MemoryException);
    EXPECT_THROW(ImageSampleReader(&s, 1, 1, 17), MemoryException);
    // An image without samples has no rows (and reads nothing).
    ImageSampleReader empty(&s, 0, 3, 8);
    uint8_t pixel[3];
    EXPECT_EQ(empty.readRow(), nullptr);
    EXPECT_FALSE(empty.readPixel(pixel));
}

}  // namespace
