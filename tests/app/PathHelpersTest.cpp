/*
 * Checks the path helpers against real files and folders as well as plain strings: locating the
 * executable's folder, creating and testing folders, file sizes, splitting and cleaning names, and
 * reading dropped URI lists. Tests that touch the disk work in a temporary folder of their own.
 * The current folder and the environment belong to the whole process, so tests that change them
 * must put them back.
 */
#include "PathHelpers.h"

#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvxtest::ScopedEnv;
using qvxtest::TempDir;

// Gives an empty string when getcwd fails; otherwise the result is copied before the buffer goes
// away.
std::string currentFolder() {
    std::vector<char> buffer(PATH_MAX);
    return getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
}

bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A failed ASSERT leaves only this helper, not the calling test, and requires it to return void.
void makeFileOfSize(const std::string& path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: no disk space needed
    close(fd);
}

}  // namespace

TEST(PathHelpers, ModuleFilePathIsTheExecutablesFolder) {
    const std::string folder = moduleFilePath("");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(isFolder(folder));
    // Ties the result to the running program: the test executable must be named test_app and lie
    // in that folder.
    EXPECT_EQ(access((folder + "test_app").c_str(), X_OK), 0) << folder;
    EXPECT_EQ(moduleFilePath("Settings.ini"), folder + "Settings.ini");
}

TEST(PathHelpers, MakeDirectoryChainCreatesWhatASlashEnds) {
    TempDir dir;
    const std::string base = dir.path();
    makeDirectoryChain(base + "/out/new/");
    EXPECT_TRUE(isFolder(base + "/out"));
    EXPECT_TRUE(isFolder(base + "/out/new"));

    // Without a closing slash the last part counts as a file name, so only the folders before it
    // are created.
    makeDirectoryChain(base + "/second/last");
    EXPECT_TRUE(isFolder(base + "/second"));
    EXPECT_FALSE(isFolder(base + "/second/last"));

    // Existing folders, a file in the way and an empty path change nothing.
    qvxtest::writeFile(base + "/file", "x");
    makeDirectoryChain(base + "/out/new/");
    makeDirectoryChain(base + "/file/sub/");
    makeDirectoryChain("");
    EXPECT_TRUE(isFolder(base + "/out/new"));
    EXPECT_FALSE(isFolder(base + "/file/sub"));
}

TEST(PathHelpers, FileAndFolderExistence) {
    TempDir dir;
    const std::string file = dir.file("a.pdf");
    const std::string folder = dir.file("sub");
    qvxtest::writeFile(file, "%PDF");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Remembered to show that the existence checks leave the current folder alone, and to return
    // to it after the chdir below.
    const std::string before = currentFolder();

    struct Case {
        const char* path;
        int file;
        int folder;
    };
    const std::string missing = dir.file("missing");
    // The pointers refer to the strings above, which must outlive the table. Null and empty paths
    // count as absent.
    const Case cases[] = {
        {file.c_str(), 1, 0},    {folder.c_str(), 0, 1}, {missing.c_str(), 0, 0},
        {nullptr, 0, 0},         {"", 0, 0},             {"/", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(fileExists(c.path), c.file);
        EXPECT_EQ(folderExists(c.path), c.folder);
    }
    EXPECT_EQ(currentFolder(), before);

    // Relative paths are taken against the current folder.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(fileExists("a.pdf"), 1);
    EXPECT_EQ(folderExists("sub"), 1);
    ASSERT_EQ(chdir(before.c_str()), 0);

    // A file that cannot be read and a folder that cannot be entered count
    // as absent (root reads and enters everything).
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
        // Without the execute bit a folder cannot be entered, even though its owner may still read
        // it.
        ASSERT_EQ(chmod(folder.c_str(), 0600), 0);
        EXPECT_EQ(fileExists(file.c_str()), 0);
        EXPECT_EQ(folderExists(folder.c_str()), 0);
        chmod(folder.c_str(), 0755);
    }
}

TEST(PathHelpers, FileSizeKbRoundsToNearestAndIsAtLeastOne) {
    TempDir dir;
    struct Case {
        off_t bytes;
        int64_t kb;
    };
    // Halves round up: 1535 bytes are just under 1.5 KB and give 1, while 1536 are exactly 1.5 KB
    // and give 2. Up to 511 bytes would round to 0 and are raised to 1.
    const Case cases[] = {
        {0, 1},    {1, 1},    {511, 1},    {512, 1},   {1535, 1},
        {1536, 2}, {2047, 2}, {10240, 10}, {3LL << 30, 3LL << 20},  // beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = dir.file("f" + std::to_string(c.bytes));
        makeFileOfSize(path, c.bytes);
        EXPECT_EQ(fileSizeKb(path.c_str()), c.kb);
    }
    // 0 is kept for a missing file or a null path, so it cannot be confused with an empty file,
    // which gives 1.
    EXPECT_EQ(fileSizeKb(dir.file("missing").c_str()), 0);
    EXPECT_EQ(fileSizeKb(nullptr), 0);
    EXPECT_EQ(fileSizeKb(dir.path().c_str()), 1);
}

TEST(PathHelpers, DefaultOutputFolderSitsInTheHomeFolder) {
    struct Case {
        const char* home;
        const char* expected;
    };
    // A home folder that ends in a slash, the root included, must not lead to a double slash.
    const Case cases[] = {
        {"/home/q", "/home/q/Kestrova/Quorivex/"},
        {"/home/q/", "/home/q/Kestrova/Quorivex/"},
        {"/", "/Kestrova/Quorivex/"},
    };
    for (const Case& c : cases) {
        ScopedEnv home("HOME", std::string(c.home));
        EXPECT_EQ(defaultOutputFolder("/Quorivex/"), c.expected);
    }
}

// The folder ends at the last '/'; only without one at the last '\', and
// without either at the last ':'. The extension starts at the name's last
// dot.
TEST(PathHelpers, SplitPathTable) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // A backslash stays in the name once the path has a '/', and the dot in "/in.d/" starts no
    // extension because it belongs to the folder. In ".hidden" the only dot is the first
    // character, so the name is empty.
    const Case cases[] = {
        {"/in/report.pdf", "/in/", "report", ".pdf"},
        {"/in/archive.tar.gz", "/in/", "archive.tar", ".gz"},
        {"/in.d/noext", "/in.d/", "noext", ""},
        {"/in/a\\b.pdf", "/in/", "a\\b", ".pdf"},
        {"C:\\in\\report.pdf", "C:\\in\\", "report", ".pdf"},
        {"C:report.pdf", "C:", "report", ".pdf"},
        {"report.pdf", "", "report", ".pdf"},
        {"/in/.hidden", "/in/", "", ".hidden"},
        {"/in/", "/in/", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.folder, c.folder);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
        // The three parts joined must give the path back, so no character is lost or doubled.
        EXPECT_EQ(parts.folder + parts.name + parts.extension, c.path);
    }
}

TEST(PathHelpers, FileNameSafeReplacesSeparatorsAndControls) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each replaced character becomes one underscore, so the length stays the same. The explicit
    // length 5 keeps the text after the embedded NUL, where a plain literal would end. The bytes
    // of é lie above 0x7F and must not be taken for controls.
    const Case cases[] = {
        {"03-07-2011 9:05:01", "03-07-2011 9_05_01"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a\\b", "a_b"},
        {std::string("a\0b\n\x7f", 5), "a_b__"},
        {"report #1 $F é", "report #1 $F é"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileNameSafe(c.in), c.out);
}

// Dropped files come as a list of URIs: local "file:" URIs give their paths
// with every %HH escape decoded to its byte, a name that is not UTF-8
// included; comments, other schemes and other hosts give nothing.
TEST(PathHelpers, FilesFromUriList) {
    struct Case {
        std::string list;
        std::vector<std::string> files;
    };
    // Incomplete or non-hex escapes stay as typed: "%4." and "%zz" are kept. An escaped NUL drops
    // the whole URI, since it would cut the path short. The scheme matches in either case, the
    // last line needs no line end, and a closing NUL after the list is ignored. "%2F" decodes to a
    // slash that is not merged, hence "//root".
    const Case cases[] = {
        {"file:///tmp/caf%E9.pdf\r\nfile:///tmp/a%20b.PDF\r\n", {"/tmp/caf\xE9.pdf", "/tmp/a b.PDF"}},
        {"# comment\nfile://localhost/x/%C3%A9t%C3%A9.pdf\nFILE:/y.pdf", {"/x/\xC3\xA9t\xC3\xA9.pdf", "/y.pdf"}},
        {"http://example.com/a.pdf\r\nfile://otherhost/a.pdf\r\nfile:relative.pdf\r\n", {}},
        {std::string("file:///a%.pdf\r\nfile:///b%4.pdf\r\nfile:///c%zz\r\n") + '\0',
         {"/a%.pdf", "/b%4.pdf", "/c%zz"}},
        {"file:///nul%00.pdf\r\nfile://\r\nfile:///%2Froot\r\n", {"//root"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(filesFromUriList(c.list), c.files);
    }
}
