#include "foundation/ByteString.h"
#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace {

std::string text(const ByteString& s) {
    return std::string(s.cString(), static_cast<std::size_t>(s.length()));
}

// Appends until the string holds `length` bytes; true when no append
// replaced the buffer. A replacement always yields a new address, because
// the new buffer is allocated before the old one is released.
bool growsInPlace(ByteString& s, int length) {
    const char* buffer = s.cString();
    bool inPlace = true;
    while (s.length() < length) {
        s.appendChar('x');
        if (s.cString() != buffer) inPlace = false;
    }
    return inPlace;
}

}  // namespace

// The capacity classes: within a class a growing string keeps its buffer,
// and one byte past the class replaces it.
TEST(ByteString, CapacityClasses) {
    constexpr int MiB = 1048576;
    struct Row {
        int first;
        int last;
        int capacity;  // of the lengths first..last (documents the row)
    };
    const Row rows[] = {
        {0, 7, 8},           {8, 15, 16},          {16, 31, 32},
        {32, 63, 64},        {4096, 8191, 8192},   {262144, 524287, 524288},
        {524288, MiB - 1, MiB}, {MiB, 2 * MiB - 1, 2 * MiB}, {2 * MiB, 3 * MiB - 1, 3 * MiB},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "lengths " << r.first << ".." << r.last);
        std::string bytes(static_cast<std::size_t>(r.first), 'a');
        ByteString s(bytes.data(), r.first);
        EXPECT_TRUE(growsInPlace(s, r.last));
        const char* before = s.cString();
        s.appendChar('y');
        EXPECT_NE(s.cString(), before) << "one byte past the class replaces the buffer";
        EXPECT_EQ(s.byteAt(r.last), 'y');
        EXPECT_EQ(s.cString()[r.last + 1], '\0');
    }
}

TEST(ByteString, ConstructionAndCopies) {
    ByteString empty;
    EXPECT_EQ(empty.length(), 0);
    EXPECT_STREQ(empty.cString(), "");

    const char bytes[] = {'a', '\0', 'b'};
    ByteString withNul(bytes, 3);
    EXPECT_EQ(withNul.length(), 3);
    EXPECT_EQ(withNul.cString()[3], '\0');
    EXPECT_EQ(withNul.compareCString("a"), 1);

    ByteString hello("hello world");
    ByteString sub(hello, 6, 5);
    EXPECT_EQ(text(sub), "world");
    ByteString none(hello, 11, 0);
    EXPECT_EQ(none.length(), 0);

    std::unique_ptr<ByteString> copy(withNul.copy());
    EXPECT_EQ(copy->compare(withNul), 0);
    EXPECT_NE(copy->cString(), withNul.cString());
    copy->setByteAt(1, 'x');
    EXPECT_EQ(withNul.byteAt(1), '\0');
    EXPECT_EQ(text(*copy), "axb");
}

TEST(ByteString, Comparisons) {
    struct Row {
        std::string a;
        std::string b;
        int count;  // for compareCStringN; -1 skips it
        int compare;
        int compareCString;
        int compareCStringN;
    };
    const std::string hi200(1, static_cast<char>(200));
    const std::string lo100(1, static_cast<char>(100));
    // Signs only where the operation promises no exact value.
    const Row rows[] = {
        {"abc", "ab", 4, 1, 1, 1},
        {"ab", "abcd", 4, -2, -1, -1},
        {"abcdef", "abcd", 4, 2, 1, 0},
        {"abcd", "ab", 4, 2, 1, 1},
        {"abc", "abc", 3, 0, 0, 0},
        {"abc", "abd", 0, -1, -1, 0},
        {"", "", 5, 0, 0, 0},
        {"", "a", 5, -1, -1, -1},
        {hi200, lo100, 1, -156, -156, -156},  // byte 200 is -56 as a signed byte
        {"b", "a", 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.a + " vs " + r.b);
        ByteString a(r.a.data(), static_cast<int>(r.a.size()));
        ByteString b(r.b.data(), static_cast<int>(r.b.size()));
        EXPECT_EQ(a.compare(b), r.compare);
        EXPECT_EQ(a.compareCString(r.b.c_str()), r.compareCString);
        EXPECT_EQ(a.compareCStringN(r.b.c_str(), r.count), r.compareCStringN);
    }
}

TEST(ByteString, InsertEraseAndCase) {
    struct Row {
        const char* start;
        int index;
        int count;
        const char* afterErase;
    };
    const Row erases[] = {
        {"abcdef", 2, 100, "ab"},     {"abcdef", 1, 2, "adef"},   {"abcdef", 0, 6, ""},
        {"abcdef", -1, 2, "abcdef"},  {"abcdef", 2, 0, "abcdef"}, {"abcdef", 6, 1, "abcdef"},
        {"abcdef", 9, 1, "abcdef"},   {"abcdef", 3, -4, "abcdef"},
        {"abcdef", 1, INT_MAX, "abcdef"},  // index + count beyond 2^31 - 1
    };
    for (const Row& r : erases) {
        SCOPED_TRACE(testing::Message() << r.index << "," << r.count);
        ByteString s(r.start);
        const char* buffer = s.cString();
        s.erase(r.index, r.count);
        EXPECT_EQ(text(s), r.afterErase);
        EXPECT_EQ(s.cString(), buffer);
    }

    ByteString s("bd");
    s.insertChar(0, 'a').insertChar(2, 'c').insertChar(4, 'e');
    EXPECT_EQ(text(s), "abcde");
    s.insertCString(5, "gh").insertString(5, ByteString("f"));
    EXPECT_EQ(text(s), "abcdefgh");
    const char nul[] = {'\0', '1'};
    s.appendBytes(nul, 2).appendString(ByteString(nul, 2)).appendCString("z");
    EXPECT_EQ(text(s), std::string("abcdefgh\0001\0001z", 13));

    const char raw[] = {'a', 'z', '{', static_cast<char>(233), 'A', 'Z', '@', '['};
    ByteString c(raw, 8);
    c.toUpperCase();
    EXPECT_EQ(text(c), std::string("AZ{\xe9" "AZ@[", 8));
    c.toLowerCase();
    EXPECT_EQ(text(c), std::string("az{\xe9" "az@[", 8));
}

// clear() keeps the buffer; growth afterwards compares capacity classes of
// the lengths, not the size of the buffer actually held.
TEST(ByteString, ClearKeepsBufferUntilClassChanges) {
    ByteString s(std::string(100, 'q').c_str());
    const char* big = s.cString();
    s.clear();
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.cString(), big);
    s.appendCString("1234567");
    EXPECT_EQ(s.cString(), big);
    s.appendChar('8');  // capacity(7) = 8, capacity(8) = 16: a new, smaller buffer
    EXPECT_NE(s.cString(), big);
    EXPECT_EQ(text(s), "12345678");
}

// Appending or inserting a string into itself, or a C string that points
// into its own buffer, reads the bytes before the buffer moves.
TEST(ByteString, SelfReferencingArguments) {
    ByteString s("abcdefg");  // 7 bytes: any growth replaces the buffer
    s.appendString(s);
    EXPECT_EQ(text(s), "abcdefgabcdefg");
    s.insertCString(1, s.cString() + 10);
    EXPECT_EQ(text(s), "adefgbcdefgabcdefg");
    ByteString t("xy");
    t.insertString(1, t);
    EXPECT_EQ(text(t), "xxyy");
    t.appendBytes(t.cString() + 1, 2);
    EXPECT_EQ(text(t), "xxyyxy");
}

// Growth past the 32-bit length and negative counts throw MemoryException
// before anything changes (no wrap-around, no huge copy).
TEST(ByteString, LengthOverflowAndNegativeCountsThrow) {
    ByteString s("abc");
    const char dummy = 'x';
    EXPECT_THROW(s.appendBytes(&dummy, INT_MAX), MemoryException);
    EXPECT_THROW(s.appendBytes(&dummy, INT_MAX - 2), MemoryException);
    EXPECT_THROW(s.appendBytes(&dummy, -1), MemoryException);
    EXPECT_THROW(s.insertString(0, s).appendBytes(&dummy, INT_MAX - 5), MemoryException);
    EXPECT_EQ(text(s), "abcabc");
    EXPECT_THROW(ByteString(&dummy, -1), MemoryException);
}
