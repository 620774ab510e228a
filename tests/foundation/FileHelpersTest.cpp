#include "foundation/FileHelpers.h"

#include "foundation/ByteString.h"
#include "support/AllocationFaults.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string text(const ByteString& s) {
    return std::string(s.cString(), static_cast<size_t>(s.length()));
}

std::string take(ByteString* s) {
    std::unique_ptr<ByteString> owned(s);
    return text(*owned);
}

std::string take(const std::unique_ptr<ByteString>& s) { return text(*s); }

std::string currentFolder() {
    std::vector<char> buffer(PATH_MAX);
    EXPECT_NE(getcwd(buffer.data(), buffer.size()), nullptr);
    return buffer.data();
}

using qvxtest::ScopedEnv;

}  // namespace

// The examples of the path and text helpers, with the Windows drive-letter
// cases in their Linux form: '\' and ':' are ordinary file-name bytes to the
// absolutising helpers but still split paths in parentDirOf.
TEST(FileHelpers, ExampleTable) {
    {
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(take(homeDirectory()), ".");
    }
    {
        ScopedEnv home("HOME", std::string());
        EXPECT_EQ(take(homeDirectory()), "");
    }
    {
        ScopedEnv home("HOME", std::string("/home/q"));
        EXPECT_EQ(take(homeDirectory()), "/home/q");
    }

    const std::string cwd = currentFolder();
    struct AppendCase {
        std::string path;
        const char* name;
        std::string expected;
    };
    const AppendCase appends[] = {
        {"/a", "b", "/a/b"},
        {"", "zarnrc", "/zarnrc"},  // the '/' is always added
        {"/a/", "b", "/a/b"},
        {"/a/./c/../", "b", "/a/b"},
        {"/..", "b", "/b"},
        {"rel", "x", cwd + "/rel/x"},
        {"C:\\a", "b", cwd + "/C:\\a/b"},
        {"/" + std::string(PATH_MAX, 'd'), "b", ""},  // too long: empty, never cut
        {std::string("/a\0b", 4), "c", ""},             // no file name holds a NUL
    };
    for (const AppendCase& c : appends) {
        SCOPED_TRACE(c.path.substr(0, 40) + " + " + c.name);
        ByteString path(c.path.data(), static_cast<int>(c.path.size()));
        EXPECT_EQ(appendPathComponent(&path, c.name), &path);
        EXPECT_EQ(text(path), c.expected);
    }

    struct AbsoluteCase {
        std::string path;
        std::string expected;
    };
    const AbsoluteCase absolutes[] = {
        {"", ""},
        {"/x/../y", "/y"},
        {"/", "/"},
        {"a/b/..", cwd + "/a"},
        {".", cwd},
        {"/" + std::string(PATH_MAX, 'd'), ""},
    };
    for (const AbsoluteCase& c : absolutes) {
        SCOPED_TRACE(c.path.substr(0, 40));
        ByteString path(c.path.c_str());
        EXPECT_EQ(toAbsolutePath(&path), &path);
        EXPECT_EQ(text(path), c.expected);
    }

    struct ParentCase {
        const char* path;
        const char* expected;
    };
    const ParentCase parents[] = {
        {"a/b/c.pdf", "a/b"}, {"a\\b/c", "a\\b"}, {"a/b\\c", "a"},  {"C:doc.pdf", "C:"},
        {"doc.pdf", ""},      {"/x", ""},         {"C:\\doc.pdf", "C:"}, {"", ""},
    };
    for (const ParentCase& c : parents) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(take(parentDirOf(c.path)), c.expected);
    }

    EXPECT_EQ(take(latin1ToUtf8Path("\xE9")), "\xC3\xA9");
    EXPECT_EQ(take(latin1ToUtf8Path("Abc-1.t1")), "Abc-1.t1");
    EXPECT_EQ(take(latin1ToUtf8Path("\x80\xFF")), "\xC2\x80\xC3\xBF");

    // readTextLine: the file's bytes, the buffer size, and what each call
    // gives until the first null (which ends each list).
    struct LineCase {
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    };
    const LineCase lineCases[] = {
        {"ab\r\nc", 511, {"ab\r\n", "c"}},
        {"ab\r\n", 3, {"ab", "\r\n"}},
        {"abc\r\n", 4, {"abc", "\r\n"}},
        {"ab\r\n", 4, {"ab\r", "\n"}},  // the LF did not fit and was pushed back
        {"a\rb", 511, {"a\r", "b"}},
        {"a\nb\n", 511, {"a\n", "b\n"}},
        {"last\r", 511, {"last\r"}},
        {"", 511, {}},
        {std::string("a\0b\n", 4), 511, {std::string("a\0b\n", 4)}},
        {"abc", 1, {}},  // a one-byte buffer only receives the terminator
    };
    qvxtest::TempDir dir;
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << testing::PrintToString(c.bytes));
        std::string file = dir.file("lines.txt");
        qvxtest::writeFile(file, c.bytes);
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<char> buffer(static_cast<size_t>(c.size), 'Z');
        std::vector<std::string> got;
        for (;;) {
            std::fill(buffer.begin(), buffer.end(), 'Z');
            char* line = readTextLine(buffer.data(), c.size, f);
            if (!line) break;
            EXPECT_EQ(line, buffer.data());
            // Lines may hold NUL bytes: the terminator is the last NUL in the
            // freshly filled buffer.
            size_t n = 0;
            for (size_t k = 0; k < buffer.size(); ++k) {
                if (buffer[k] == '\0') n = k;
            }
            got.emplace_back(line, n);
            ASSERT_LT(got.size(), 10u);
        }
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(got, c.lines);
        std::fclose(f);
    }
}

// A conversion whose result fails to grow part-way leaves nothing behind.
TEST(FileHelpers, Latin1ToUtf8PathLeavesNothingOnAllocationFailure) {
    const auto convert = [] { take(latin1ToUtf8Path("Sch\xF6ne Schrift \xE0 la fran\xE7" "aise.t1")); };
    EXPECT_TRUE(qvxtest::walkLeftNothing(qvxtest::walkAllocationFaults(convert, 1000)));
}

TEST(FileHelpers, OpenFileUtf8OpensNonAsciiNames) {
    qvxtest::TempDir dir;
    qvxtest::writeFile(dir.file("caf\xC3\xA9.cfg"), "e-acute");
    qvxtest::writeFile(dir.file("\xE2\x82\xAC.cmap"), "euro");
    qvxtest::writeFile(dir.file("\xC3\x80\xC2\x80"), "two Latin-1 characters");

    struct Case {
        std::string name;
        const char* content;  // null: the open fails
    };
    const Case cases[] = {
        {"caf\xC3\xA9.cfg", "e-acute"},
        {"caf\xE9.cfg", "e-acute"},  // a lone 0xE9 stands for U+00E9
        {"\xE2\x82\xAC.cmap", "euro"},
        {"\xC0\x80", "two Latin-1 characters"},  // overlong NUL: two characters, no NUL
        {"missing\xC3\xA9", nullptr},
        // An overlong '/' is not a separator: this does not reach ../x.
        {"..\xC0\xAFx", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        FILE* f = openFileUtf8(dir.file(c.name).c_str(), "rb");
        if (!c.content) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        char buffer[64];
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        EXPECT_EQ(std::string(buffer, n), c.content);
    }

    // Names are limited to 260 characters; a longer one is refused, never
    // cut down to a name that may exist.
    std::string prefix = dir.path() + "/\xC3\xA9";  // 'é' counts as one character
    int prefixChars = static_cast<int>(dir.path().size()) + 2;
    ASSERT_LT(prefixChars, 100);
    std::string at260 = prefix + std::string(static_cast<size_t>(260 - prefixChars), 'n');
    qvxtest::writeFile(at260, "260");
    qvxtest::writeFile(at260 + "x", "261");
    FILE* f = openFileUtf8(at260.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(openFileUtf8((at260 + "x").c_str(), "r"), nullptr);
}

TEST(FileHelpers, CreateTempFileIsExclusiveInTmpdir) {
    qvxtest::TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path() + "/");  // a trailing '/' is not doubled
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        ByteString* name = nullptr;
        FILE* file = nullptr;
        ASSERT_TRUE(createTempFile(&name, &file, "wb", i % 2 ? ".pfb" : nullptr));
        std::string path = take(name);
        EXPECT_EQ(path.rfind(dir.path() + "/x_" + std::to_string(getpid()) + "_", 0), 0u) << path;
        if (i % 2) {
            EXPECT_EQ(path.substr(path.size() - 4), ".pfb");
        }
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        std::fputs("font program", file);
        std::fclose(file);
        EXPECT_EQ(qvxtest::readFile(path), "font program");
        EXPECT_TRUE(names.insert(path).second) << "name used twice: " << path;
    }

    // A missing temporary folder: false, results untouched.
    ScopedEnv missing("TMPDIR", dir.path() + "/no-such-folder");
    ByteString* name = reinterpret_cast<ByteString*>(0x1);
    FILE* file = reinterpret_cast<FILE*>(0x1);
    EXPECT_FALSE(createTempFile(&name, &file, "wb", nullptr));
    EXPECT_EQ(name, reinterpret_cast<ByteString*>(0x1));
    EXPECT_EQ(file, reinterpret_cast<FILE*>(0x1));
    // An extension that would reach another folder is refused.
    ScopedEnv back("TMPDIR", dir.path());
    EXPECT_FALSE(createTempFile(&name, &file, "wb", "/../x"));
    EXPECT_EQ(name, reinterpret_cast<ByteString*>(0x1));
}
