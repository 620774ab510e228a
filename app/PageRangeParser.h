// PageRangeParser: the pages a custom page-range list such as
// "1,3,5-7,-5,9-" selects in a document of a given page count.
//
// The list is cut at commas (empty pieces skipped); each piece, with spaces
// at both ends removed, is one token:
//   kind 1  n     page n
//   kind 2  -n    pages 1 to n
//   kind 3  n-    pages n to the page count
//   kind 4  a-b   pages a to b (none when a > b)
// where n, a and b are strings of the digits 0-9. Every number above the
// page count is lowered to it, and 0 means page 1. The pages come out in
// token order, repeated pages included unless duplicates are removed (then
// the first occurrence of each page stays).
//
// A list may select at most kMaxPages pages in all; a longer one fails as an
// invalid range rather than allocate without bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PageRangeToken {
    std::string text;  // trimmed
    int kind = 0;      // 1 to 4 as above; 0 until classified
    int first = 0;
    int last = 0;
};

class PageRangeParser {
public:
    static constexpr int64_t kMaxPages = int64_t{1} << 24;

    PageRangeParser() = default;

    // True on success; on failure errorText() says why and no page is
    // handed out. A parser serves one parse.
    bool parse(std::string_view text, int pageCount, bool keepDuplicates);

    // Number of pages next() hands out.
    int count() const { return count_; }

    // The next page in order, skipping removed duplicates; 0 when none is
    // left.
    int next();

    const std::string& errorText() const { return errorText_; }
    const std::vector<PageRangeToken>& tokens() const { return tokens_; }

private:
    static bool parseToken(PageRangeToken& token, int pageCount);
    bool expand();
    void removeDuplicates();
    void setSyntaxError(std::string_view text);
    static std::string_view trimBlanks(std::string_view text);
    static bool isDigits(std::string_view text);

    std::vector<PageRangeToken> tokens_;
    std::vector<int> pages_;
    int count_ = 0;
    int position_ = -1;
    std::string errorText_;
};
