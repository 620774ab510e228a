#include "IniFile.h"

#include "ConfigParserReference.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvxtest::TempDir;

// A file as a person might edit it: odd case, blanks around names and
// values, CR LF line ends, comments, an entry before any section, a line
// without '=', a repeated key and a repeated section.
const char kHandEdited[] =
    "\xEF\xBB\xBF"
    "stray=before any section\r\n"
    "; a comment\r\n"
    "  [ settings ]  \r\n"
    "OUTTYPE = 3\r\n"
    "\toutMode\t=\t1 \r\n"
    "output=  /data/out dir/  \r\n"
    "# outType=4\r\n"
    "no equals sign here\r\n"
    "outtype=4\r\n"
    "empty=\r\n"
    "[IMAGE]\n"
    "Pattern=$F-$Y ####\n"
    "counter=12abc\n"
    "width=abc\n"
    "height=-17\n"
    "xdpi=+300dpi\n"
    "ydpi=99999999999\n"
    "rotate=-99999999999\n"
    "[Settings]\n"
    "log=1\n";

}  // namespace

TEST(IniFile, ReadsAHandEditedFile) {
    IniFile file = IniFile::parse(kHandEdited);
    struct TextCase {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const TextCase texts[] = {
        {"Settings", "outType", "3"},          // first of two, any case
        {"SETTINGS", "OutMode", "1"},          // tabs and blanks trimmed
        {"Settings", "output", "/data/out dir/"},
        {"Settings", "empty", ""},
        {"Settings", "stray", std::nullopt},   // before any section
        {"Settings", "no equals sign here", std::nullopt},
        {"Settings", "log", std::nullopt},     // only the first [Settings] counts
        {"Image", "pattern", "$F-$Y ####"},
        {"Text", "pageFirst", std::nullopt},   // missing section
        {"Image", "missing", std::nullopt},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(file.find(c.section, c.key), c.value);
        EXPECT_EQ(file.readString(c.section, c.key, "dflt"), c.value.value_or("dflt"));
    }

    struct IntCase {
        const char* section;
        const char* key;
        int expected;
    };
    const IntCase ints[] = {
        {"settings", "outtype", 3},
        {"settings", "outmode", 1},
        {"settings", "empty", 42},     // empty value: the default
        {"settings", "missing", 42},
        {"image", "counter", 12},      // leading number
        {"image", "width", 0},         // no number
        {"image", "height", -17},
        {"image", "xdpi", 300},
        {"image", "ydpi", INT_MAX},    // saturated, no overflow
        {"image", "rotate", INT_MIN},
        {"text", "pageEnd", 42},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(file.readInt(c.section, c.key, 42), c.expected);
    }
}

TEST(IniFile, WritesInPlaceAppendsAndCreates) {
    IniFile file = IniFile::parse(
        "; kept\n"
        "[Settings]\n"
        "OutType = 3\n"
        "output=/x/\n"
        "\n"
        "[Image]\n"
        "type=5\n");
    EXPECT_TRUE(file.set("settings", "outType", "1"));    // replaced where it stood
    EXPECT_TRUE(file.set("Settings", "password", "pw"));  // appended after the last entry
    EXPECT_TRUE(file.set("Html", "dpi", "-72"));          // new section at the end
    EXPECT_TRUE(file.set("Image", "pattern", ""));
    EXPECT_EQ(file.text(),
              "; kept\n"
              "[Settings]\n"
              "outType=1\n"
              "output=/x/\n"
              "password=pw\n"
              "\n"
              "[Image]\n"
              "type=5\n"
              "pattern=\n"
              "\n"
              "[Html]\n"
              "dpi=-72\n");

    EXPECT_TRUE(file.remove("SETTINGS", "Password"));
    EXPECT_FALSE(file.remove("Settings", "password"));
    EXPECT_EQ(file.find("Settings", "password"), std::nullopt);

    // Anything that would not read back as written is refused.
    const struct {
        const char* section;
        const char* key;
        std::string value;
    } refused[] = {
        {"Settings", "output", "/a\n[Settings]\npassword=x"},
        {"Settings", "output", "/a\r/"},
        {"Settings", "output", std::string("/a\0/", 4)},
        {"Set]tings", "k", "v"},
        {"", "k", "v"},
        {"Settings", "a=b", "v"},
        {"Settings", "", "v"},
        {"Settings", ";k", "v"},
        {"Settings", " k", "v"},
    };
    const std::string before = file.text();
    for (const auto& r : refused) {
        EXPECT_FALSE(file.set(r.section, r.key, r.value)) << r.section << "/" << r.key;
    }
    EXPECT_EQ(file.text(), before);
}

TEST(IniFile, SaveReplacesTheFileWithMode0600) {
    TempDir dir;
    const std::string path = dir.path() + "/new/folder/Settings.ini";
    IniFile file = IniFile::load(path);  // missing: empty
    EXPECT_EQ(file.text(), "");
    ASSERT_TRUE(file.set("Settings", "outType", "2"));
    ASSERT_TRUE(file.save(path));  // folders and file created
    EXPECT_EQ(qvxtest::readFile(path), "[Settings]\noutType=2\n");

    // An existing world-readable file comes back private.
    const std::string open = dir.file("Settings.ini");
    qvxtest::writeFile(open, "[Image]\r\ntype=1\r\n");
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    IniFile loaded = IniFile::load(open);
    ASSERT_TRUE(loaded.set("Image", "type", "7"));
    ASSERT_TRUE(loaded.save(open));
    struct stat info;
    ASSERT_EQ(stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(qvxtest::readFile(open), "[Image]\ntype=7\n");

    // No temporary file stays behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2);  // "new" and Settings.ini

    // A folder that cannot be written: false, nothing changed.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
        EXPECT_FALSE(loaded.save(dir.file("other.ini")));
        chmod(dir.path().c_str(), 0700);
    }
}

// Our writer's output read back by Python's configparser (the reference INI
// reader): every section, key and value the same. Keys compare in lower
// case, as configparser folds them.
TEST(IniFile, WrittenFileReadsTheSameInConfigParser) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool(qvxtest::systemPython()), "/usr/bin/python3");
    TempDir dir;
    const std::string path = dir.file("Settings.ini");
    qvxtest::writeFile(path, "; written by hand\n[Settings]\noutType=1\n\n[Image]\ntype=5\n");

    IniFile file = IniFile::load(path);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } entries[] = {
        {"Settings", "output", "/home/user/out put/"},
        {"Settings", "outType", "4"},
        {"Settings", "logpath", "C:\\logs\\"},
        {"Image", "pattern", "$F_%d_$Y####"},
        {"Image", "pagecustom", "1,3,5-7,-5,9-"},
        {"Image", "scolor", "High Color (24bits)"},
        {"Image", "sizetype", "A4 ; not a comment # either"},
        {"Image", "counter", "-3"},
        {"Html", "dpi", "150"},
        {"Html", "note", "a=b:c"},
        {"Text", "empty", ""},
        {"Text", "utf8", "r\xC3\xA9sum\xC3\xA9"},
    };
    for (const auto& e : entries) ASSERT_TRUE(file.set(e.section, e.key, e.value));
    ASSERT_TRUE(file.save(path));

    std::vector<apptest::ConfigEntry> seen;
    ASSERT_TRUE(apptest::readWithConfigParser(path, &seen));

    // What configparser saw, checked entry by entry against our reader.
    const IniFile reread = IniFile::load(path);
    for (const apptest::ConfigEntry& e : seen) {
        EXPECT_EQ(reread.find(e.section, e.key), e.value) << e.section << "/" << e.key;
    }
    // And every entry we wrote was seen by configparser.
    for (const auto& e : entries) {
        std::string lowerKey = e.key;
        for (char& c : lowerKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool found = false;
        for (const apptest::ConfigEntry& s : seen) {
            found = found || (s.section == e.section && s.key == lowerKey && s.value == e.value);
        }
        EXPECT_TRUE(found) << e.section << "/" << e.key;
    }
    EXPECT_EQ(seen.size(), std::size(entries) + 1);  // + [Image] type from the hand-written part
}
