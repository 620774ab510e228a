/*
 * Exercises FontFileBase: its bounds-checked integer readers, its range test and its whole-file
 * loader. The reader tests wrap a short byte list in Bytes and pass a flag by address: a failed
 * read returns 0 and clears the flag, while a good one leaves it alone, so one flag can cover a
 * run of reads. The file tests work in a temporary directory and preset the length to -5, which
 * shows whether the loader wrote to it.
 */
#include "fontfile/FontFileBase.h"

#include "foundation/Memory.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The readers' bytes are a separate heap block of exactly the given length,
// so that any read past it shows up under AddressSanitizer.
struct Bytes {
    // Members are initialised in declaration order, so data must stay declared before font, whose
    // initialiser uses it.
    explicit Bytes(std::vector<unsigned char> v)
        : data(static_cast<unsigned char*>(memAlloc(static_cast<int>(v.size())))),
          font(data, static_cast<int>(v.size()), 1) {
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!v.empty()) std::memcpy(data, v.data(), v.size());
    }
    unsigned char* data;
    FontFileBase font;
};

enum class Reader { Byte, Int16, Uint16, Uint32, Uint32LE, Uint8N, Uint24N, Uint32N, Uint0N };

// Widens every result to long long, so that -2 from int16At and 0xFFFE1234 from uint32At can share
// one expected-value column without wrapping.
long long readWith(const FontFileBase& f, Reader r, int pos, int* ok) {
    switch (r) {
    case Reader::Byte: return f.byteAt(pos, ok);
    case Reader::Int16: return f.int16At(pos, ok);
    case Reader::Uint16: return f.uint16At(pos, ok);
    case Reader::Uint32: return f.uint32At(pos, ok);
    case Reader::Uint32LE: return f.uint32LEAt(pos, ok);
    case Reader::Uint8N: return f.uintNAt(pos, 1, ok);
    case Reader::Uint24N: return f.uintNAt(pos, 3, ok);
    case Reader::Uint32N: return f.uintNAt(pos, 4, ok);
    case Reader::Uint0N: return f.uintNAt(pos, 0, ok);
    }
    // No row of the table expects -1, so a reader that reached this line would fail its
    // comparison.
    return -1;
}

TEST(FontFileBaseTest, ReadersValuesAndBounds) {
    Bytes b({0xFF, 0xFE, 0x12, 0x34, 0x56});
    struct Case {
        Reader reader;
        int pos;
        bool ok;
        long long value;
    };
    // Rows sit on both sides of each limit. With five bytes, a 16-bit read fits at 3 (0x34, 0x56
    // give 0x3456) but not at 4. Positions near INT_MAX catch a check that adds the width to the
    // position and overflows. A zero-byte read is good at 5, the end of the data, but not at 6.
    const Case cases[] = {
        {Reader::Byte, 0, true, 0xFF},        {Reader::Byte, 4, true, 0x56},
        {Reader::Byte, 5, false, 0},          {Reader::Byte, -1, false, 0},
        {Reader::Int16, 0, true, -2},         {Reader::Uint16, 0, true, 65534},
        {Reader::Uint16, 3, true, 0x3456},    {Reader::Uint16, 4, false, 0},
        {Reader::Int16, 4, false, 0},         {Reader::Uint16, -1, false, 0},
        {Reader::Uint16, INT_MAX, false, 0},  {Reader::Uint32, 0, true, 0xFFFE1234LL},
        {Reader::Uint32, 1, true, 0xFE123456LL}, {Reader::Uint32, 2, false, 0},
        {Reader::Uint32, INT_MAX - 1, false, 0}, {Reader::Uint32LE, 1, true, 0x563412FELL},
        {Reader::Uint32LE, 2, false, 0},      {Reader::Uint8N, 4, true, 0x56},
        {Reader::Uint24N, 2, true, 0x123456}, {Reader::Uint24N, 3, false, 0},
        {Reader::Uint32N, 1, true, 0xFE123456LL}, {Reader::Uint32N, INT_MAX - 2, false, 0},
        {Reader::Uint0N, 5, true, 0},         {Reader::Uint0N, 6, false, 0},
    };
    for (const Case& c : cases) {
        int ok = 1;
        long long v = readWith(b.font, c.reader, c.pos, &ok);
        EXPECT_EQ(ok, c.ok ? 1 : 0) << "reader " << static_cast<int>(c.reader) << " at " << c.pos;
        EXPECT_EQ(v, c.value) << "reader " << static_cast<int>(c.reader) << " at " << c.pos;
    }
    // uintNAt refuses a byte count it cannot hold.
    int ok = 1;
    // All five bytes exist here, so the refusal comes from the count and not from the bounds.
    EXPECT_EQ(b.font.uintNAt(0, 5, &ok), 0u);
    EXPECT_EQ(ok, 0);
    ok = 1;
    EXPECT_EQ(b.font.uintNAt(0, -1, &ok), 0u);
    EXPECT_EQ(ok, 0);
}

TEST(FontFileBaseTest, FailedReadClearsFlagAndLaterReadsDoNotSetIt) {
    Bytes b({1, 2, 3, 4});
    int ok = 1;
    b.font.uint16At(0, &ok);
    EXPECT_EQ(ok, 1);
    // Needs bytes 1 to 4, but the last one is at 3.
    EXPECT_EQ(b.font.uint32At(1, &ok), 0u);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(b.font.byteAt(3, &ok), 4);  // succeeds, flag stays cleared
    EXPECT_EQ(ok, 0);
    ok = 7;  // a success never writes the flag
    b.font.byteAt(0, &ok);
    EXPECT_EQ(ok, 7);
}

TEST(FontFileBaseTest, HasRange) {
    Bytes b({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_TRUE(b.font.hasRange(10, 0));
    EXPECT_FALSE(b.font.hasRange(10, 1));
    EXPECT_TRUE(b.font.hasRange(0, 10));
    EXPECT_FALSE(b.font.hasRange(0, 11));
    EXPECT_FALSE(b.font.hasRange(0, -1));
    EXPECT_FALSE(b.font.hasRange(-1, 1));
    // 5 + INT_MAX overflows an int, so a test written as a plain sum could wrap to a negative
    // number and accept this.
    EXPECT_FALSE(b.font.hasRange(5, INT_MAX));
    EXPECT_FALSE(b.font.hasRange(INT_MAX, 1));
}

TEST(FontFileBaseTest, EmptyDataReadsNothing) {
    Bytes b({});
    int ok = 1;
    EXPECT_EQ(b.font.byteAt(0, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(b.font.hasRange(0, 0));
    EXPECT_FALSE(b.font.hasRange(0, 1));
}

TEST(FontFileBaseTest, ReadWholeFile) {
    qvxtest::TempDir dir;
    // The explicit length keeps the leading NUL; without it the string would be empty.
    const std::string data("\x00\x01\x02 font \xff", 10);
    qvxtest::writeFile(dir.file("f.bin"), data);
    int len = -5;
    const MemArray<unsigned char> buf = FontFileBase::readWholeFile(dir.file("f.bin").c_str(), &len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.get()), 10), data);

    qvxtest::writeFile(dir.file("empty"), "");
    len = -5;
    EXPECT_EQ(FontFileBase::readWholeFile(dir.file("empty").c_str(), &len), nullptr);
    // An empty file and a missing one both return null; only the length tells them apart, 0 here
    // and untouched for the missing file.
    EXPECT_EQ(len, 0);

    len = -5;
    EXPECT_EQ(FontFileBase::readWholeFile(dir.file("missing").c_str(), &len), nullptr);
    EXPECT_EQ(len, -5);
}

// A file whose size does not fit a 32-bit length is refused, not truncated:
// 4 GiB + 5 bytes would otherwise read back as a 5-byte font. The files are
// sparse, so they take no disk space.
TEST(FontFileBaseTest, ReadWholeFileRefusesFilesPastTwoGigabytes) {
    qvxtest::TempDir dir;
    // Cut to 32 bits, the first size becomes 5, while the other two turn negative as signed
    // values.
    const long long sizes[] = {(1LL << 32) + 5, (1LL << 31), (1LL << 31) + 100};
    for (long long size : sizes) {
        const std::string path = dir.file("big");
        int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Growing the file this way sets its size without writing any data.
        int rc = ::ftruncate(fd, static_cast<off_t>(size));
        ::close(fd);
        if (rc != 0) GTEST_SKIP() << "no sparse files below $TMPDIR";
        int len = -5;
        EXPECT_EQ(FontFileBase::readWholeFile(path.c_str(), &len), nullptr) << size;
        EXPECT_EQ(len, -5) << size;
        ::unlink(path.c_str());
    }
}

}  // namespace
