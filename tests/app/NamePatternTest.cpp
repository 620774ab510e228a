#include "NamePattern.h"

#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvxtest::ScopedEnv;
using qvxtest::TempDir;

// 7 March 2011, 09:05:01 UTC.
const std::time_t kMarch7 = 1299488701;

std::string makeFile(const TempDir& dir, const std::string& name, off_t size) {
    const std::string path = dir.file(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
}

// Local time is UTC for the life of the object.
struct UtcZone {
    ScopedEnv tz{"TZ", std::string("UTC")};
    UtcZone() { tzset(); }
    ~UtcZone() { tzset(); }
};

}  // namespace

TEST(NamePattern, ExamplesWithCounters) {
    TempDir dir;
    const std::string report = makeFile(dir, "report.pdf", 100);
    const std::string hashed = makeFile(dir, "a#b.pdf", 100);
    struct Case {
        const std::string* path;
        const char* pattern;
        int counter;
        const char* name;
    };
    const Case cases[] = {
        {&report, "$F####", 7, "report0007"},
        {&report, "$F_#", 7, "report_7"},
        {&report, "##-$F", 7, "07-report"},
        {&report, "a###b##", 7, "a007b07"},
        {&report, "$F##", 12345, "report12345"},   // wider counters are never cut
        {&report, "$F###", -3, "report-03"},       // the sign counts
        {&report, "$F##", -3, "report-3"},
        {&report, "$F####", 0, "report0000"},
        {&report, "", 1, "report0001"},            // empty: "$F####"
        {&report, "$f####", 2, "$f0002"},          // placeholders are case-sensitive
        {&report, "$N", 7, "report.pdf"},
        {&report, "$O$T", 7, ".pdfPDF File"},
        {&report, "noruns", 7, "noruns"},
        {&hashed, "$F####", 5, "a5b0005"},         // a '#' of the name is a run too
        {&report, "#", 2147483647, "2147483647"},
        {&report, "############", -2147483647 - 1, "-02147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.counter));
        NamePattern pattern;
        pattern.prepare(*c.path, c.pattern, kMarch7);
        EXPECT_EQ(pattern.format(c.counter), c.name);
    }

    // Counting pages of a file: the counter restarts per file.
    NamePattern pattern;
    pattern.prepare(report, "$F####", kMarch7);
    EXPECT_EQ(pattern.format(0), "report0000");
    EXPECT_EQ(pattern.format(1), "report0001");
    EXPECT_EQ(pattern.format(2), "report0002");
    EXPECT_EQ(pattern.text(), "report####");
}

TEST(NamePattern, SizesAndDates) {
    TempDir dir;
    struct SizeCase {
        off_t bytes;
        const char* text;
    };
    const SizeCase sizes[] = {
        {0, "0 0KB"},       {1, "1 1KB"},       {1023, "1023 1KB"},
        {1024, "1024 1KB"}, {2047, "2047 1KB"}, {2048, "2048 2KB"},
        {5LL << 30, "5368709120 5242880KB"},  // beyond 32 bits, counted in full
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.bytes);
        NamePattern pattern;
        pattern.prepare(makeFile(dir, "s.pdf", c.bytes), "$S $K", kMarch7);
        EXPECT_EQ(pattern.format(0), c.text);
    }

    NamePattern missing;
    missing.prepare(dir.file("gone.pdf"), "$F $S $K [$C$A$I]", kMarch7);
    EXPECT_EQ(missing.format(0), "gone 0 0KB []");

    // The current date is taken in UTC and not padded.
    NamePattern today;
    today.prepare(dir.file("gone.pdf"), "$U $Y $M $D", kMarch7);
    EXPECT_EQ(today.format(0), "201137 2011 3 7");
    today.prepare(dir.file("gone.pdf"), "$U", 1293839999);  // 31 Dec 2010 23:59:59 UTC
    EXPECT_EQ(today.format(0), "20101231");
}

// File times are local times "MM-DD-YYYY H:MM:SS"; in a name their ':'
// become '_'.
TEST(NamePattern, FileTimesAreLocalAndSafeInNames) {
    TempDir dir;
    const std::string path = makeFile(dir, "t.pdf", 10);
    const struct timespec times[2] = {{kMarch7 + 3600, 0}, {kMarch7, 0}};  // access, modify
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    {
        UtcZone utc;
        NamePattern pattern;
        pattern.prepare(path, "$I|$A", kMarch7);
        EXPECT_EQ(pattern.modifiedTime(), "03-07-2011 9:05:01");
        EXPECT_EQ(pattern.format(0), "03-07-2011 9_05_01|03-07-2011 10_05_01");
    }
    {
        ScopedEnv tz("TZ", std::string("EST5"));
        tzset();
        NamePattern pattern;
        pattern.prepare(path, "$I", kMarch7);
        EXPECT_EQ(pattern.format(0), "03-07-2011 4_05_01");
    }
    tzset();

    // The creation time has the same form.
    NamePattern created;
    created.prepare(path, "$C", kMarch7);
    const std::string name = created.format(0);
    EXPECT_EQ(name.size() >= 18 ? name.substr(2, 1) + name.substr(5, 1) : "", "--") << name;
    EXPECT_EQ(name.find(':'), std::string::npos);
}

// Values replaced in the table's order: a later placeholder inside an
// earlier value is replaced further, an earlier one stays literal; no value
// brings a separator into the name.
TEST(NamePattern, SubstitutionOrderAndSafeValues) {
    TempDir dir;
    struct Case {
        const char* file;
        const char* pattern;
        const char* name;
    };
    const Case cases[] = {
        {"a$Yb.pdf", "$F", "a2011b"},
        {"a$Fb.pdf", "$N", "a$Fb.pdf"},
        {"x$K.pdf", "$F", "x0KB"},
        {"back\\slash.pdf", "$F", "back_slash"},
        {"co:lon.pdf", "$N", "co_lon.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        NamePattern pattern;
        pattern.prepare(dir.file(c.file), c.pattern, kMarch7);
        EXPECT_EQ(pattern.format(0), c.name);
    }
}
