/*
 * Turns a page-range text into a flat list of page numbers and hands them out one at a time.
 * parse() resets the state, cuts the text at commas and has parseToken() classify and clamp each
 * piece; only when every piece is good does expand() fill pages_. removeDuplicates() blanks
 * repeats in place with -1 instead of erasing them, so next() must step over those entries, and
 * count_, not pages_.size(), is the number of pages handed out. position_ stays at -1 until
 * expand() has produced pages, which makes next() return 0 after a failure or an empty selection.
 */
#include "PageRangeParser.h"

#include <algorithm>
#include <cstdint>

namespace {

const char kInvalidRange[] = "Invalid custom pages range!";
const char kSyntaxErrorPrefix[] = "Analysis syntax error,near by '";

// The value of a digit string lowered to the page count (long strings stop
// counting once above it), then 0 raised to 1.
int pageNumber(std::string_view digits, int pageCount) {
    // Stopping as soon as value exceeds the page count keeps the next multiplication by 10 far
    // inside 64 bits, however long the string is. With 12 pages, "2507" goes 2, 25, stops, and is
    // lowered to 12.
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > pageCount) break;
    }
    if (value > pageCount) value = pageCount;
    return value == 0 ? 1 : static_cast<int>(value);
}

}  // namespace

std::string_view PageRangeParser::trimBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

bool PageRangeParser::isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void PageRangeParser::setSyntaxError(std::string_view text) {
    errorText_ = kSyntaxErrorPrefix;
    errorText_ += text;
    errorText_ += '\'';
}

bool PageRangeParser::parseToken(PageRangeToken& token, int pageCount) {
    // The trimmed text is stored back because text below is a view into token.text and because
    // parse() quotes it in the error message.
    token.text = std::string(trimBlanks(token.text));
    const std::string_view text = token.text;
    // A piece of spaces only is an error, while parse() skips a truly empty one: "1,,3" passes and
    // "1, ,3" fails.
    if (text.empty()) return false;
    if (isDigits(text)) {
        token.kind = 1;
        token.first = token.last = pageNumber(text, pageCount);
        return true;
    }
    if (text.size() > 1 && text.front() == '-' && isDigits(text.substr(1))) {
        token.kind = 2;
        token.first = 1;
        token.last = pageNumber(text.substr(1), pageCount);
        return true;
    }
    if (text.back() == '-' && isDigits(text.substr(0, text.size() - 1))) {
        token.kind = 3;
        token.first = pageNumber(text.substr(0, text.size() - 1), pageCount);
        token.last = pageCount;
        return true;
    }
    // Cutting at the first dash leaves a second one in the right-hand part, where isDigits()
    // rejects it, so "1-2-3" fails, as does "1 - 3" for its inner spaces.
    size_t dash = text.find('-');
    if (dash != std::string_view::npos && dash != 0 && dash != text.size() - 1 &&
        isDigits(text.substr(0, dash)) && isDigits(text.substr(dash + 1))) {
        token.kind = 4;
        token.first = pageNumber(text.substr(0, dash), pageCount);
        // Both ends are clamped separately: with 10 pages "12-15" becomes 10 to 10. A reversed
        // pair such as "7-5" is accepted here and adds no page in expand().
        token.last = pageNumber(text.substr(dash + 1), pageCount);
        return true;
    }
    return false;
}

bool PageRangeParser::parse(std::string_view text, int pageCount, bool keepDuplicates) {
    tokens_.clear();
    pages_.clear();
    count_ = 0;
    position_ = -1;
    errorText_.clear();
    if (pageCount < 0) pageCount = 0;
    if (text.empty()) {
        errorText_ = kInvalidRange;
        return false;
    }
    bool anyPiece = false;
    size_t start = 0;
    // A text ending in a comma gives one last empty piece at start == size, which is skipped; the
    // last piece sets start to size + 1 and ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = text.substr(start, comma - start);
        start = comma + 1;
        if (piece.empty()) continue;
        anyPiece = true;
        PageRangeToken token;
        token.text.assign(piece);
        if (!parseToken(token, pageCount)) {
            setSyntaxError(token.text);
            return false;
        }
        tokens_.push_back(std::move(token));
    }
    // Reached with nothing but commas, such as ",,"; the whole text is quoted since there is no
    // single piece to blame.
    if (!anyPiece) {
        setSyntaxError(text);
        return false;
    }
    if (!expand()) {
        errorText_ = kInvalidRange;
        return false;
    }
    if (!keepDuplicates) removeDuplicates();
    return true;
}

bool PageRangeParser::expand() {
    // Summed in 64 bits: every token may span the whole document.
    int64_t total = 0;
    for (const PageRangeToken& token : tokens_) {
        int64_t span = int64_t{token.last} - token.first + 1;
        // A reversed token has a span of zero or less and must not reduce the total of the others.
        if (span > 0) total += span;
        // Checked before pages_ is reserved or filled, so an oversized list costs no memory, and
        // the total fits the int count_ and the 32-bit indexes of removeDuplicates().
        if (total > kMaxPages) return false;
    }
    if (total == 0) return true;
    pages_.reserve(static_cast<size_t>(total));
    for (const PageRangeToken& token : tokens_) {
        // The 64-bit counter can step past a last page equal to the largest int without
        // overflowing.
        for (int64_t page = token.first; page <= token.last; ++page) {
            pages_.push_back(static_cast<int>(page));
        }
    }
    count_ = static_cast<int>(total);
    position_ = 0;
    return true;
}

void PageRangeParser::removeDuplicates() {
    // Marks every later repetition of a page; the first occurrence stays.
    // The entries are visited in page order (ties in list order), so the
    // cost is n log n and the extra memory one index per entry, whatever
    // the page numbers.
    std::vector<uint32_t> order(pages_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    // For the pages 3, 1, 3 the order becomes 1, 0, 2; the second 3, at index 2, is then marked
    // and count_ drops from 3 to 2.
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return pages_[a] < pages_[b]; });
    // Pages start at 1, so 0 matches none and the first entry visited is never marked.
    int previous = 0;
    for (uint32_t index : order) {
        int page = pages_[index];
        if (page == previous) {
            pages_[index] = -1;
            --count_;
        }
        previous = page;
    }
}

int PageRangeParser::next() {
    if (position_ < 0) return 0;
    while (static_cast<size_t>(position_) < pages_.size()) {
        int page = pages_[static_cast<size_t>(position_++)];
        if (page > 0) return page;
    }
    return 0;
}
