// The byte-level writers: string literals with their line continuation,
// names, filtered names, DSC comment text, the Type 3 buffer and checked
// writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/ByteString.h"
#include "postscript/PostScriptWriter.h"

namespace {

// Everything a writer action writes, through a memory stream.
std::string written(const std::function<void(PostScriptWriter&)>& action) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    PostScriptWriter writer;
    writer.setOutput(writeToStdioStream, stream);
    action(writer);
    std::fclose(stream);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

ByteString bs(const std::string& s) { return ByteString(s.data(), static_cast<int>(s.size())); }

TEST(PostScriptWriterTest, WritesTextAsThePostScriptSyntaxNeedsIt) {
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
             ByteString s = bs(std::string("\xfe\xff\0T\0i\0\xe9", 8));
             w.writeTextLine(&s);
         },
         "Ti\\351\n"},
        {"text line is cut after 200 characters",
         [&](PostScriptWriter& w) { ByteString s = bs(threeHundred); w.writeTextLine(&s); },
         std::string(200, 'x') + "\n"},
        {"text line starting with a parenthesis", [](PostScriptWriter& w) {
             ByteString s = bs("(Title) \\ end\r\nnext");
             w.writeTextLine(&s);
         },
         "\\050Title) \\\\ end\\015\\012next\n"},
        {"formatted", [](PostScriptWriter& w) { w.writeFormatted("{0:d} {1:.6g} {{x}}\n", 3, 0.25); },
         "3 0.25 {x}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.action), c.expected) << c.what;
}

TEST(PostScriptWriterTest, FilteredNames) {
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
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    PostScriptWriter writer;
    writer.setOutput(writeToStdioStream, full);
    EXPECT_FALSE(writer.hasWriteFailed());
    writer.writeText("%!PS\n");
    EXPECT_TRUE(writer.hasWriteFailed());
    std::fclose(full);
}

}  // namespace
