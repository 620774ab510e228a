// The byte-level writers: string literals with their line continuation,
// names, filtered names, DSC comment text, the Type 3 buffer and checked
// writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/ByteString.h"
#include "postscript/PostScriptWriter.h"
#include "support/AllocationFaults.h"

namespace {

// Everything a writer action writes, through a memory stream.
std::string written(const std::function<void(PostScriptWriter&)>& action) {
    // The block behind buffer is allocated by open_memstream, and buffer and size are dependable
    // only after an fflush or fclose, so nothing reads them before the stream is closed.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    PostScriptWriter writer;
    writer.setOutput(writeToStdioStream, stream);
    action(writer);
    // The writer gathers bytes before it passes them on, so it has to be flushed while the stream
    // is still open; without this the end of the text would be missing.
    writer.flushOutput();
    std::fclose(stream);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// Built from pointer and length rather than as a C string, so that NUL bytes inside a case reach
// the writer.
ByteString bs(const std::string& s) { return ByteString(s.data(), static_cast<int>(s.size())); }

TEST(PostScriptWriterTest, WritesTextAsThePostScriptSyntaxNeedsIt) {
    // 100 bytes force exactly one continuation: 63 before the break, where the opening parenthesis
    // makes up the 64th character, and 37 after it.
    const std::string hundred(100, 'a');
    const std::string threeHundred(300, 'x');
    struct Case {
        const char* what;
        std::function<void(PostScriptWriter&)> action;
        std::string expected;
    };
    const Case cases[] = {
        {"string continues after 63 bytes, then every 64",
         [&](PostScriptWriter& w) { ByteString s = bs(hundred); w.writeString(&s); },
         "(" + std::string(63, 'a') + "\\\n" + std::string(37, 'a') + ")"},
        {"string escapes", [](PostScriptWriter& w) {
             // Parentheses and the backslash get a backslash in front, the letter stays, and the
             // control and high bytes become three octal digits: newline (10) is \012 and 0xe9
             // (233) is \351.
             ByteString s = bs(std::string("(a)\\\n\xe9", 6));
             w.writeString(&s);
         },
         "(\\(a\\)\\\\\\012\\351)"},
        {"string with NUL", [](PostScriptWriter& w) {
             ByteString s = bs(std::string("a\0b", 3));
             w.writeString(&s);
         },
         "(a\\000b)"},
        {"one-line string never continues",
         [&](PostScriptWriter& w) { ByteString s = bs(hundred); w.writeStringOneLine(&s); },
         "(" + hundred + ")"},
        {"name", [](PostScriptWriter& w) { w.writeName("A B/C#"); }, "A#20B#2fC#"},
        {"name delimiters", [](PostScriptWriter& w) { w.writeName("a(b)<c>[d]{e}%\x7f"); },
         "a#28b#29#3cc#3e#5bd#5d#7be#7d#25#7f"},
        {"text line in UTF-16 keeps the low bytes", [](PostScriptWriter& w) {
             // After the byte order mark fe ff come the pairs 00 54, 00 69 and 00 e9. The mark and
             // the high bytes vanish, T and i stay, and e9 turns into the octal \351.
             ByteString s = bs(std::string("\xfe\xff\0T\0i\0\xe9", 8));
             w.writeTextLine(&s);
         },
         "Ti\\351\n"},
        {"text line is cut after 200 characters",
         [&](PostScriptWriter& w) { ByteString s = bs(threeHundred); w.writeTextLine(&s); },
         std::string(200, 'x') + "\n"},
        {"text line starting with a parenthesis", [](PostScriptWriter& w) {
             // Only the parenthesis at the very start is written in octal; the closing one stays.
             // The backslash is doubled, and CR and LF become \015 and \012, so the text keeps to
             // one line.
             ByteString s = bs("(Title) \\ end\r\nnext");
             w.writeTextLine(&s);
         },
         "\\050Title) \\\\ end\\015\\012next\n"},
        {"formatted", [](PostScriptWriter& w) { w.writeFormatted("{0:d} {1:.6g} {{x}}\n", 3, 0.25); },
         "3 0.25 {x}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.action), c.expected) << c.what;
}

// The text of every number as the output writes it, through writeReal
// (six significant digits below 0.1, capped at 1e10, NaN as 0) and through
// a "{0:.6g}" placeholder (six fraction digits): rounding at the last
// digit, negative zero and values that round to it, tiny and huge
// magnitudes, values past 32 bits and non-finite ones. The PostScript
// files compared elsewhere rest on these texts.
TEST(PostScriptWriterTest, NumbersKeepTheirText) {
    // The two forms part below 0.1: 0.0999999 keeps its six significant digits in writeReal, while
    // six fraction digits round it up to 0.1. Likewise -1e-7 is -0.0000001 in one and -0 in the
    // other. writeReal still writes 1e-40 with 40 fraction digits; 1e-41 is already 0.
    const struct {
        double value;
        const char* real;
        const char* sixDigits;
    } cases[] = {
        {0.0, "0", "0"},
        {-0.0, "0", "0"},
        {1.0, "1", "1"},
        {-1.0, "-1", "-1"},
        {0.5, "0.5", "0.5"},
        {100.1, "100.1", "100.1"},
        {-0.05, "-0.05", "-0.05"},
        {612.0, "612", "612"},
        {1.0 / 3.0, "0.333333", "0.333333"},
        {2.0 / 3.0, "0.666667", "0.666667"},
        {0.1234565, "0.123457", "0.123457"},
        {0.1234575, "0.123458", "0.123458"},
        {1.9999995, "2", "2"},
        {2.0000005, "2.000001", "2.000001"},
        {999999.9999995, "1000000", "1000000"},
        {123456.7890125, "123456.789013", "123456.789013"},
        {0.0999999, "0.0999999", "0.1"},
        {0.09999999, "0.1", "0.1"},
        {0.0000005, "0.0000005", "0.000001"},
        {0.00000049999999, "0.0000005", "0"},
        {0.0000012345678, "0.00000123457", "0.000001"},
        {-0.0000012345678, "-0.00000123457", "-0.000001"},
        {-1e-7, "-0.0000001", "-0"},
        {1e-10, "0.0000000001", "0"},
        {1e-30, "0.000000000000000000000000000001", "0"},
        {1e-40, "0.0000000000000000000000000000000000000001", "0"},
        {1e-41, "0", "0"},
        {-1e-41, "-0", "-0"},
        {1e-300, "0", "0"},
        {5e-324, "0", "0"},
        {4294967295.5, "4294967295.5", "4294967295.5"},
        {9999999999.9999, "9999999999.9999", "9999999999.9999"},
        {1e10, "10000000000", "10000000000"},
        {-1e10, "-10000000000", "-10000000000"},
        {1.5e10, "10000000000", "10000000000"},
        {-1e300, "-10000000000", "-10000000000"},
        {HUGE_VAL, "10000000000", "10000000000"},
        {-HUGE_VAL, "-10000000000", "-10000000000"},
        {std::nan(""), "0", "0"},
    };
    for (const auto& c : cases) {
        // Both forms go through one writer with a bar between them, which is in neither text, so a
        // digit that slips from one to the other shows.
        const std::string out = written([&](PostScriptWriter& w) {
            w.writeReal(c.value);
            w.writeChar('|');
            w.writeFormatted("{0:.6g}", c.value);
        });
        EXPECT_EQ(out, std::string(c.real) + "|" + c.sixDigits) << c.value;
    }
}

// Bytes reach the output in large blocks, not a write per number, and in
// the order written, a block larger than the gathering one included; what
// is gathered is handed over at flushOutput.
namespace {
int blockWrites = 0;
bool countedWrite(FILE* stream, const char* bytes, int length) {
    ++blockWrites;
    return writeToStdioStream(stream, bytes, length);
}
}  // namespace

TEST(PostScriptWriterTest, OutputGoesInLargeBlocksInOrder) {
    const std::string big(100000, 'b');
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += std::to_string(i) + " 0.5 l\n";
    expected += big + "end\n";
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    blockWrites = 0;
    {
        PostScriptWriter writer;
        writer.setOutput(countedWrite, stream);
        // The writer gathers in one block all along: none is taken again
        // at each hand-over.
        EXPECT_EQ(qvxtest::countAllocations([&] {
                      for (int i = 0; i < 20000; ++i) writer.writeFormatted("{0:d} {1:.6g} l\n", i, 0.5);
                  }),
                  0);
        writer.writeBytes(big.data(), static_cast<int>(big.size()));
        writer.writeText("end\n");
        // This fflush brings size up to date; otherwise the comparison below could pass on a stale
        // value. What is still missing afterwards sits in the writer, not in stdio.
        std::fflush(stream);
        EXPECT_LT(size, expected.size()) << "the last bytes wait for flushOutput";
        writer.flushOutput();
        EXPECT_FALSE(writer.hasWriteFailed());
    }
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, size), expected);
    std::free(buffer);
    // The expected text is 328894 bytes long, so twelve writes mean more than 27000 bytes each on
    // average, against the 20002 calls made to the writer.
    EXPECT_LE(blockWrites, 12) << "for " << expected.size() << " bytes";
}

TEST(PostScriptWriterTest, FilteredNames) {
    // A name that starts with a digit gets an f in front, a space or a NUL becomes # and two hex
    // digits, a comma stays, and an empty name stays empty.
    const struct {
        std::string name;
        const char* expected;
    } cases[] = {
        {"1Font", "f1Font"},
        {"Times Bold", "Times#20Bold"},
        {"Arial,Bold", "Arial,Bold"},
        {std::string("a\0b", 3), "a#00b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ByteString name = bs(c.name);
        EXPECT_STREQ(PostScriptWriter::filterName(&name)->cString(), c.expected);
    }
}

TEST(PostScriptWriterTest, Type3BufferTakesTheOutputWhileItExists) {
    ByteString* glyph = nullptr;
    const std::string out = written([&](PostScriptWriter& w) {
        w.writeText("before\n");
        w.startType3Buffer();
        w.writeText("q\n");
        w.writeFormatted("{0:d} w\n", 2);
        w.writeChar('S');
        // Taking the buffer ends the redirection, so the next text goes to the output again, and
        // the test then owns the string, which it deletes at the end.
        glyph = w.takeType3Buffer();
        w.writeText("after\n");
    });
    EXPECT_EQ(out, "before\nafter\n");
    ASSERT_NE(glyph, nullptr);
    EXPECT_STREQ(glyph->cString(), "q\n2 w\nS");
    delete glyph;
}

// While muted, every kind of write is dropped, to the output and to a
// glyph procedure's buffer alike (formatted text into the buffer once
// went past the mute).
TEST(PostScriptWriterTest, MutedWritesGoNowhere) {
    auto everyKind = [](PostScriptWriter& w) {
        w.writeText("text ");
        w.writeFormatted("{0:d} {1:.6g} ", 48, 0.5);
        w.writeChar('c');
        ByteString s = bs("str");
        w.writeString(&s);
        w.writeName("name");
        w.writeReal(1e-9);
    };
    ByteString* glyph = nullptr;
    const std::string out = written([&](PostScriptWriter& w) {
        w.writeText("[");
        w.setMuted(true);
        everyKind(w);
        // The buffer is started while muted and still has to exist afterwards: the g written once
        // the mute is lifted must land in it and not between the brackets.
        w.startType3Buffer();
        everyKind(w);
        w.setMuted(false);
        w.writeText("g");
        glyph = w.takeType3Buffer();
        w.setMuted(true);
        everyKind(w);
        w.setMuted(false);
        w.writeText("]");
    });
    EXPECT_EQ(out, "[]");
    ASSERT_NE(glyph, nullptr);
    EXPECT_STREQ(glyph->cString(), "g");
    delete glyph;
}

TEST(PostScriptWriterTest, AFailedWriteIsRemembered) {
    // /dev/full is a Linux device that refuses every write with a no-space error.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without buffering, the failure meets the write itself; a buffered stream could take the five
    // bytes and report the trouble only when flushed or closed. setvbuf has to come before any
    // other operation on the stream.
    std::setvbuf(full, nullptr, _IONBF, 0);
    PostScriptWriter writer;
    writer.setOutput(writeToStdioStream, full);
    EXPECT_FALSE(writer.hasWriteFailed());
    writer.writeText("%!PS\n");
    writer.flushOutput();
    EXPECT_TRUE(writer.hasWriteFailed());
    std::fclose(full);
}

}  // namespace
