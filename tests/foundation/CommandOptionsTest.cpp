/*
 * Runs the command-line option parser over small argument lists and checks its result, the
 * arguments it leaves and the variables it stores into. Each run in the table-driven tests builds
 * fresh storage filled with marker values, a descriptor table pointing into it and an argv array,
 * which the parser shortens in place. Other tests cover the text checks for integers and numbers,
 * decimal parsing under a comma locale, and descriptor rows with out-of-range kinds.
 */
#include "foundation/CommandOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The initial values mark "not stored": an option that is absent or refused must leave -1 or the
// 'Z' bytes behind.
struct Storage {
    int32_t eps = -1;
    int32_t f = -1;
    double scale = -1.0;
    // Fifteen bytes hold 14 characters and the terminator, which is the boundary that the
    // fourteen-letter case tests.
    char paper[15];
    Storage() { std::memset(paper, 'Z', sizeof paper); }
};

// The rows hold addresses inside s, so s must outlive the table and stay where it is. The row with
// a null name ends the table, and the size column matters for the string buffer.
std::vector<OptionDesc> makeTable(Storage& s) {
    return {
        {"-eps", OptionKind::Flag, &s.eps, 0, "write EPS"},
        {"-f", OptionKind::Int, &s.f, 0, "first page"},
        {"-scale", OptionKind::Double, &s.scale, 0, "scale factor"},
        {"-paper", OptionKind::String, s.paper, sizeof s.paper, "paper size"},
        {nullptr, OptionKind::Flag, nullptr, 0, nullptr},
    };
}

// Runs the parser over "prog" followed by args; returns the result and
// leaves the remaining arguments (without "prog") in rest.
bool run(const std::vector<OptionDesc>& table, const std::vector<std::string>& args,
         std::vector<std::string>& rest) {
    // The array borrows the character pointers of args, so those strings must stay unchanged until
    // rest has been filled.
    std::vector<const char*> argv{"prog"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    int argc = static_cast<int>(argv.size());
    // Both argc and argv are updated: consumed entries disappear, the kept ones move up in order,
    // and argc becomes the new count including "prog".
    bool ok = parseCommandOptions(table.data(), &argc, argv.data());
    EXPECT_STREQ(argv[0], "prog");
    rest.assign(argv.begin() + 1, argv.begin() + argc);
    return ok;
}

}  // namespace

TEST(CommandOptions, ExampleTable) {
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    const std::string fourteen = "ABCDEFGHIJKLMN";
    struct Case {
        std::vector<std::string> args;
        bool result;
        std::vector<std::string> rest;
        int32_t eps;  // -1: not stored
        int32_t f;    // -1: not stored
        const char* paper;  // null: not stored
    };
    // A refused value stays among the arguments while its option is removed, as "-f x A" leaving
    // "x A" shows. A "--" in option position is removed and ends the parsing, but after "-paper"
    // it is taken as the value. Names are case-sensitive, and unknown options are kept without
    // making the result false. A lone "-" counts as an integer and stores 0.
    const Case cases[] = {
        {{"-f", "3", "A", "-eps", "B"}, true, {"A", "B"}, 1, 3, nullptr},
        {{"A", "-f"}, false, {"A"}, -1, -1, nullptr},
        {{"-f", "x", "A"}, false, {"x", "A"}, -1, -1, nullptr},
        {{"-f", "-eps", "A"}, false, {"A"}, 1, -1, nullptr},
        {{"-f", "+12"}, true, {}, -1, 12, nullptr},
        {{"-f", "-", "A"}, true, {"A"}, -1, 0, nullptr},
        {{"-f", "1.5"}, false, {"1.5"}, -1, -1, nullptr},
        {{"--", "-eps", "A"}, true, {"-eps", "A"}, -1, -1, nullptr},
        {{"-eps", "--", "-f", "3"}, true, {"-f", "3"}, 1, -1, nullptr},
        {{"-paper", "--"}, true, {}, -1, -1, "--"},
        {{"-paper", fourteen}, true, {}, -1, -1, "ABCDEFGHIJKLMN"},
        // A value longer than its buffer is refused, not cut: the option
        // alone is removed and nothing is stored.
        {{"-paper", twenty}, false, {twenty}, -1, -1, nullptr},
        {{"-paper"}, false, {}, -1, -1, nullptr},
        {{"-F", "A"}, true, {"-F", "A"}, -1, -1, nullptr},
        {{"-zzz", "A"}, true, {"-zzz", "A"}, -1, -1, nullptr},
        {{}, true, {}, -1, -1, nullptr},
        // A failed option does not stop the parsing.
        {{"-f", "x", "-eps", "-f", "7"}, false, {"x"}, 1, 7, nullptr},
        // Values outside the 32-bit range are clamped.
        {{"-f", "99999999999"}, true, {}, -1, 2147483647, nullptr},
        {{"-f", "-2147483648"}, true, {}, -1, -2147483647 - 1, nullptr},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        Storage s;
        std::vector<OptionDesc> table = makeTable(s);
        std::vector<std::string> rest;
        EXPECT_EQ(run(table, c.args, rest), c.result);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(s.eps, c.eps);
        EXPECT_EQ(s.f, c.f);
        if (c.paper) {
            EXPECT_STREQ(s.paper, c.paper);
            // Every byte after the text up to the end of the buffer is NUL.
            for (size_t k = std::strlen(c.paper); k < sizeof s.paper; ++k) {
                EXPECT_EQ(s.paper[k], '\0') << k;
            }
        } else {
            // An untouched first byte shows that no text was copied, not even the start of a value
            // that was too long.
            EXPECT_EQ(s.paper[0], 'Z');
        }
    }
}

TEST(CommandOptions, DoubleValuesIgnoreTheLocale) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // The copy is needed because a later setlocale call may overwrite the string that the first
    // one returned.
    std::string savedLocale = saved ? saved : "C";
    // A locale with a decimal comma, when the machine has one.
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // A missing mantissa reads as 0, and values beyond the double range are clamped to the largest
    // finite one with their sign. An exponent without digits and a decimal comma are refused, the
    // comma even where the locale would use it.
    const Case cases[] = {
        {"2.5", true, 2.5},   {"-1.5", true, -1.5}, {".5", true, 0.5},   {"5.", true, 5.0},
        {"+2.5E-3", true, 0.0025}, {"1e10", true, 1e10}, {"", true, 0.0}, {"-", true, 0.0},
        {".", true, 0.0},     {"1e999", true, 1.7976931348623157e308},
        {"-1e999", true, -1.7976931348623157e308},
        {"1e", false, 0},     {"1,5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Storage s;
        std::vector<OptionDesc> table = makeTable(s);
        std::vector<std::string> rest;
        EXPECT_EQ(run(table, {"-scale", c.text}, rest), c.ok);
        // A refused value must leave the marker -1.0 in place.
        EXPECT_EQ(s.scale, c.ok ? c.value : -1.0);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // loop uses EXPECT checks, which do not return early, so a failed comparison still reaches
    // this line.
    std::setlocale(LC_NUMERIC, savedLocale.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no de_DE locale: checked under the C locale only";
}

TEST(CommandOptions, TextTests) {
    struct Case {
        const char* text;
        bool integer;
        bool number;
    };
    // Text accepted as an integer is also accepted as a number. An empty text or a lone sign
    // passes both checks, and a lone point passes as a number. An exponent needs a digit before it
    // and another after it, so ".e5" and "1e+" fail.
    const Case cases[] = {
        {"12", true, true},     {"-7", true, true},       {"+12", true, true},
        {"1.5", false, true},   {"12abc", false, false},  {" 1", false, false},
        {"", true, true},       {"-", true, true},        {"+", true, true},
        {"-1.5", false, true},  {".5", false, true},      {"5.", false, true},
        {"1e10", false, true},  {"+2.5E-3", false, true}, {"1e", false, false},
        {"1e+", false, false},  {"e5", false, false},     {".e5", false, false},
        {"1.2.3", false, false}, {"1x", false, false},    {".", false, true},
        {"--1", false, false},  {"\xD9\xA3", false, false},  // a non-ASCII digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isIntegerText(c.text), c.integer);
        EXPECT_EQ(isNumberText(c.text), c.number);
    }
}

TEST(CommandOptions, UnmatchedAndBadRows) {
    int32_t flag = 0;
    // Kind 4 is passed over even when the name fits, so the search goes on to the later row of the
    // same name. Kind -1 is found by name, and the error appears only when the parser acts on it.
    const OptionDesc table[] = {
        {"-eps", static_cast<OptionKind>(4), &flag, 0, "never matched"},
        {"-bad", static_cast<OptionKind>(-1), &flag, 0, "internal error"},
        {"-eps", OptionKind::Flag, &flag, 0, "the match"},
        {nullptr, OptionKind::Flag, nullptr, 0, nullptr},
    };
    EXPECT_EQ(findOptionDesc(table, "-eps"), &table[2]);
    EXPECT_EQ(findOptionDesc(table, "-bad"), &table[1]);
    EXPECT_EQ(findOptionDesc(table, "-none"), nullptr);

    const OptionDesc onlyKind4[] = {
        {"-eps", static_cast<OptionKind>(4), &flag, 0, ""},
        {nullptr, OptionKind::Flag, nullptr, 0, nullptr},
    };
    std::vector<std::string> rest;
    // The two pointers select the vector's range constructor. The end lies past the null-name row,
    // so the copied table is still terminated.
    EXPECT_TRUE(run({onlyKind4, onlyKind4 + 2}, {"-eps", "A"}, rest));
    EXPECT_EQ(rest, (std::vector<std::string>{"-eps", "A"}));
    EXPECT_EQ(flag, 0);

    // A negative kind drops the option, stores nothing and keeps the result.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run({table, table + 4}, {"-bad", "A"}, rest));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal error in arg table\n");
    EXPECT_EQ(rest, (std::vector<std::string>{"A"}));
    EXPECT_EQ(flag, 0);

    // Entry 0 is the program's name and is never examined.
    const char* argv[] = {"-eps", "A"};
    int argc = 2;
    // Entry 0 matches the flag row by name, so examining it would store 1 and shorten the list.
    EXPECT_TRUE(parseCommandOptions(table, &argc, argv));
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(flag, 0);
}
