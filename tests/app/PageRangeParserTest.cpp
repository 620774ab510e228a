/*
 * Checks how a typed page list such as "1,3,5-7" becomes a sequence of page numbers, and which
 * message a bad list gives. Most cases go through run, which parses the text, drains the parser
 * and packs the result into an Outcome to compare with the table. The later tests look at the
 * parsed tokens and at the limit on the total.
 */
#include "PageRangeParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
    bool ok;
    std::vector<int> pages;
    std::string error;
};

// Drains the parser with next(), which returns 0 once the pages are used up; 0 cannot be a page,
// as pages start at 1. The loop needs count() to stay the total: if it fell with each next(), the
// loop would end halfway. After a failed parse both must give 0.
Outcome run(const std::string& text, int pageCount, bool keepDuplicates) {
    PageRangeParser parser;
    Outcome outcome;
    outcome.ok = parser.parse(text, pageCount, keepDuplicates);
    if (outcome.ok) {
        for (int i = 0; i < parser.count(); ++i) outcome.pages.push_back(parser.next());
        EXPECT_EQ(parser.next(), 0) << text;
    } else {
        EXPECT_EQ(parser.count(), 0);
        EXPECT_EQ(parser.next(), 0);
    }
    outcome.error = parser.errorText();
    return outcome;
}

// The text must match to the letter, including the missing space after the comma. near is the
// offending token without its outer spaces.
std::string syntax(const std::string& near) {
    return "Analysis syntax error,near by '" + near + "'";
}

}  // namespace

TEST(PageRangeParser, Table) {
    const std::string invalid = "Invalid custom pages range!";
    struct Case {
        std::string text;
        int pageCount;
        bool keep;
        Outcome expected;
    };
    // On 10 pages "-5" means 1 to 5 and "9-" means 9 and 10. Without duplicates the first
    // occurrence keeps its place, so "-5" adds only 2 and 4 after 1, 3, 5, 6, 7. Numbers are
    // clamped into the document: "9-" on 5 pages starts at 5 and gives just that page. A reversed
    // range is valid but selects nothing.
    const Case cases[] = {
        {"1,3,5-7,-5,9-", 10, true, {true, {1, 3, 5, 6, 7, 1, 2, 3, 4, 5, 9, 10}, ""}},
        {"1,3,5-7,-5,9-", 10, false, {true, {1, 3, 5, 6, 7, 2, 4, 9, 10}, ""}},
        {"3", 2, true, {true, {2}, ""}},
        {"0", 2, true, {true, {1}, ""}},
        {"0-0", 2, true, {true, {1}, ""}},
        {"-0", 4, true, {true, {1}, ""}},
        {"0-", 3, true, {true, {1, 2, 3}, ""}},
        {"-5", 3, true, {true, {1, 2, 3}, ""}},
        {"9-", 5, true, {true, {5}, ""}},
        {"999", 12, true, {true, {12}, ""}},
        {"99999999999999999999", 7, true, {true, {7}, ""}},  // beyond 32 bits
        {"2-1", 5, true, {true, {}, ""}},
        {"7-5", 9, true, {true, {}, ""}},
        {" 2 , 4 ", 5, true, {true, {2, 4}, ""}},
        {",,2,,4,,", 5, true, {true, {2, 4}, ""}},
        {"1,1,1", 5, true, {true, {1, 1, 1}, ""}},
        {"1,1,1", 5, false, {true, {1}, ""}},
        {"1\t", 5, true, {false, {}, syntax("1\t")}},  // only spaces are blanks
        {"", 5, true, {false, {}, invalid}},
        {",,,", 5, true, {false, {}, syntax(",,,")}},
        {"1;2", 5, true, {false, {}, syntax("1;2")}},
        {"1,  ,2", 5, true, {false, {}, syntax("")}},
        {"5-x", 9, true, {false, {}, syntax("5-x")}},
        {"1, 5-x ,2", 9, true, {false, {}, syntax("5-x")}},
        {"-", 9, true, {false, {}, syntax("-")}},
        {"--5", 9, true, {false, {}, syntax("--5")}},
        {"5--", 9, true, {false, {}, syntax("5--")}},
        {"1-2-3", 9, true, {false, {}, syntax("1-2-3")}},
        {"a", 9, true, {false, {}, syntax("a")}},
        {"1.5", 9, true, {false, {}, syntax("1.5")}},
        {"+3", 9, true, {false, {}, syntax("+3")}},
        {"3 4", 9, true, {false, {}, syntax("3 4")}},
        {"1-", 0, true, {true, {}, ""}},  // a document without pages
        {"3", -1, true, {true, {1}, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" on " + std::to_string(c.pageCount));
        const Outcome got = run(c.text, c.pageCount, c.keep);
        EXPECT_EQ(got.ok, c.expected.ok);
        EXPECT_EQ(got.pages, c.expected.pages);
        EXPECT_EQ(got.error, c.expected.error);
    }
}

TEST(PageRangeParser, TokenKinds) {
    PageRangeParser parser;
    ASSERT_TRUE(parser.parse(" 4 ,-2,7-,2-3", 8, true));
    const struct {
        const char* text;
        // The kinds are 1 for a single page, 2 for an open start, 3 for an open end and 4 for a
        // full range. first and last are already resolved: "7-" on 8 pages ends at 8.
        int kind, first, last;
    } expected[] = {{"4", 1, 4, 4}, {"-2", 2, 1, 2}, {"7-", 3, 7, 8}, {"2-3", 4, 2, 3}};
    ASSERT_EQ(parser.tokens().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(parser.tokens()[i].text, expected[i].text);
        EXPECT_EQ(parser.tokens()[i].kind, expected[i].kind);
        EXPECT_EQ(parser.tokens()[i].first, expected[i].first);
        EXPECT_EQ(parser.tokens()[i].last, expected[i].last);
    }
}

// Open-ended tokens on a large document would select more pages than any
// run converts: the total is counted in 64 bits and refused above the cap,
// before anything is allocated. Long tokens and messages are never cut.
TEST(PageRangeParser, BoundsOnHostileLists) {
    std::string manyOpen;
    for (int i = 0; i < 20; ++i) manyOpen += "1-,";
    const Outcome capped = run(manyOpen, 1000000, true);  // 20 million pages
    EXPECT_FALSE(capped.ok);
    EXPECT_EQ(capped.error, "Invalid custom pages range!");
    // The sum is 4,294,967,294, which a signed 32-bit total would hold as -2 and so pass as below
    // the cap.
    EXPECT_FALSE(run("1-,1-", 2147483647, true).ok);  // sum beyond 32 bits

    const int atCap = static_cast<int>(PageRangeParser::kMaxPages);
    PageRangeParser full;
    ASSERT_TRUE(full.parse("1-", atCap, true));
    EXPECT_EQ(full.count(), atCap);
    PageRangeParser overCap;
    // The cap itself is accepted, one page more is not. Page 1 counts twice because duplicates are
    // kept.
    EXPECT_FALSE(overCap.parse("1-,1", atCap, true));

    const std::string longToken = std::string(300, '1') + "-x";
    const Outcome bad = run("1," + longToken, 9, true);
    EXPECT_EQ(bad.error, syntax(longToken));
}
