/*
 * Checks a log that gathers labelled lines in memory and appends them to a file named after the
 * day. Times are passed in as fixed values, so UtcZone has to be in place before one is formatted
 * or turned into a file name. Two tests look only at the gathered text, one carries a single log
 * through several flushes, and the last takes the same path through the panel and its saved
 * settings.
 */
#include "RunLog.h"

#include "FakeFileList.h"
#include "FileListPanel.h"
#include "Settings.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using qvxtest::ScopedEnv;
using qvxtest::TempDir;

// Local time is UTC for these tests.
struct UtcZone {
    // Members are initialised before the constructor body runs, so TZ already holds UTC when tzset
    // reads it.
    ScopedEnv tz{"TZ", std::string("UTC")};
    UtcZone() { tzset(); }
    ~UtcZone() { tzset(); }
};

const std::time_t kMarch7 = 1299488702;  // 2011-03-07 09:05:02 UTC

}  // namespace

TEST(RunLog, LinesTimeAndFileName) {
    UtcZone utc;
    // The hour has no leading zero, while month, day, minutes and seconds are padded to two
    // digits. Five hours later the hour simply has two digits, 14.
    EXPECT_EQ(RunLog::formatTime(kMarch7), "2011/03/07 9:05:02");
    EXPECT_EQ(RunLog::formatTime(kMarch7 + 5 * 3600), "2011/03/07 14:05:02");
    EXPECT_EQ(RunLog::dailyFileName(kMarch7), "Quorivex_2011_03_07.log");
    RunLog log;
    log.append("[Input]", "/in/a.pdf");
    log.append("[State]", "Completed");
    EXPECT_EQ(log.text(), "[Input]: /in/a.pdf\r\n[State]: Completed\r\n");
}

// Names from the file system may hold any byte: control characters are
// written escaped, so a name cannot break its line or add one of its own.
TEST(RunLog, ControlCharactersAreEscaped) {
    // The explicit length of 14 keeps the text after the nul byte, which would otherwise end the
    // string at "nul". Doubling a backslash keeps a name that really holds a backslash and an n
    // apart from an escaped line break.
    const struct {
        std::string text, logged;
    } cases[] = {
        {"/in/new\n[State]: Completed.pdf", "/in/new\\n[State]: Completed.pdf"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0bell\a del\x7f", 14), "nul\\x00bell\\x07 del\\x7F"},
        {"back\\slash", "back\\\\slash"},
        {"\xc3\xa9t\xc3\xa9.pdf", "\xc3\xa9t\xc3\xa9.pdf"},  // UTF-8 stays as it is
    };
    for (const auto& c : cases) {
        RunLog log;
        log.append("[Input]", c.text);
        EXPECT_EQ(log.text(), "[Input]: " + c.logged + "\r\n");
    }
}

TEST(RunLog, FlushAppendsToTheDailyFile) {
    UtcZone utc;
    TempDir dir;
    ScopedEnv home("QUORIVEX_HOME", dir.path());
    const std::string folder = dir.file("logs/new");  // no trailing slash, not there yet
    struct Step {
        bool enabled;
        std::string folder;
        std::time_t now;
        std::string line;
        std::string file;  // written file, empty for none
    };
    // One log runs through all the steps, so a line left behind by one step would turn up in the
    // file of the next.
    const Step steps[] = {
        {true, folder, kMarch7, "one", folder + "/Quorivex_2011_03_07.log"},
        {false, folder, kMarch7, "dropped", ""},
        {true, folder, kMarch7 + 3600, "two", folder + "/Quorivex_2011_03_07.log"},
        {true, folder, kMarch7 + 86400, "next day", folder + "/Quorivex_2011_03_08.log"},
        // An empty folder falls back to the default log folder.
        {true, "", kMarch7, "default", dir.path() + "/Quorivex_2011_03_07.log"},
    };
    RunLog log;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        log.append("[Input]", s.line);
        EXPECT_EQ(log.flush(s.enabled, s.folder, s.now), s.file);
        EXPECT_EQ(log.text(), "");  // emptied in every case
    }
    // Steps an hour apart share the day's file, the second added after the first, and the line
    // flushed while logging was disabled is missing.
    EXPECT_EQ(qvxtest::readFile(folder + "/Quorivex_2011_03_07.log"),
              "[Input]: one\r\n[Input]: two\r\n");
    EXPECT_EQ(qvxtest::readFile(folder + "/Quorivex_2011_03_08.log"), "[Input]: next day\r\n");
    EXPECT_EQ(qvxtest::readFile(dir.path() + "/Quorivex_2011_03_07.log"), "[Input]: default\r\n");
}

TEST(RunLog, PanelWritesTheRunsLinesWhereTheSettingsSay) {
    UtcZone utc;
    TempDir dir;
    ScopedEnv home("QUORIVEX_HOME", dir.path());
    ScopedEnv userHome("HOME", dir.path());
    qvxtest::FakeFileListView view;
    qvxtest::FakeDialogs dialogs;
    qvxtest::FakeShell shell;
    FileListPanel panel(view, dialogs, shell, dir.file("Settings.ini"));
    OptionSettings options;
    options.log = 1;
    options.logpath = dir.file("runlogs/");
    // The panel is given only the path of this file, so the options must be saved before it needs
    // them. This folder ends in a slash, unlike the one in the flush test, and the file path still
    // has just one.
    ASSERT_TRUE(saveOptionSettings(panel.settingsPath(), options));
    panel.onShow();
    panel.appendLog("[Time]", RunLog::formatTime(kMarch7));
    panel.appendLog("[Output]", "/out/a0001.png");
    EXPECT_EQ(panel.flushRunLog(kMarch7), dir.file("runlogs/Quorivex_2011_03_07.log"));
    EXPECT_EQ(qvxtest::readFile(dir.file("runlogs/Quorivex_2011_03_07.log")),
              "[Time]: 2011/03/07 9:05:02\r\n[Output]: /out/a0001.png\r\n");
}
