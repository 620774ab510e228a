#include "textout/TextOutputDevice.h"

#include "content/state/GraphicsState.h"

#include <algorithm>
#include <cmath>

namespace {

// A glyph whose start lies further than this (in its own font size) beyond
// the end of the glyph before it is separated from it by a space.
constexpr double kSpaceGap = 0.15;
// A baseline that moves by more than this (in font sizes) starts a new line.
constexpr double kBaselineShift = 0.5;
// Text that goes back by more than this (in font sizes) starts a new line.
constexpr double kBackwards = 1.0;

bool isWhite(char32_t c) {
    return c == 0x20 || c == 0xa0 || c == 0x09 || c == 0x1680 || (c >= 0x2000 && c <= 0x200b) ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

// Control characters and values that are no characters are not written.
bool isWritable(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    if (c >= 0xd800 && c <= 0xdfff) return false;
    if (c > 0x10ffff || c == 0xfeff || c == 0xfffe || c == 0xffff) return false;
    return true;
}

// The Latin ligatures of the presentation forms are written as their
// letters, so that words such as "find" read as typed.
const char32_t* ligatureLetters(char32_t c) {
    switch (c) {
    case 0xfb00: return U"ff";
    case 0xfb01: return U"fi";
    case 0xfb02: return U"fl";
    case 0xfb03: return U"ffi";
    case 0xfb04: return U"ffl";
    case 0xfb05: return U"\u017ft";
    case 0xfb06: return U"st";
    default: return nullptr;
    }
}

void trimRight(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        if (c >= 0xd800 && c <= 0xdfff) return;
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c <= 0x10ffff) {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

void TextOutputDevice::beginPage(int, GraphicsState* state) {
    glyphs_.clear();
    text_.clear();
    op_ = 0;
    pageWidth_ = state ? state->deviceWidth : 0;
    pageHeight_ = state ? state->deviceHeight : 0;
}

void TextOutputDevice::beginShowOperator(GraphicsState*) { ++op_; }

void TextOutputDevice::drawGlyph(GraphicsState* state, double x, double y, double dx, double dy,
                                 double originX, double originY, int, int, const int* unicode,
                                 int unicodeCount) {
    if (glyphs_.size() >= kMaxGlyphs) return;
    Glyph g{};
    state->transform(x - originX, y - originY, &g.x, &g.y);
    const double* m = state->matrix;
    g.dx = m[0] * dx + m[2] * dy;
    g.dy = m[1] * dx + m[3] * dy;
    g.size = state->getTransformedFontSize();
    if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.dx) ||
        !std::isfinite(g.dy) || !std::isfinite(g.size)) {
        return;
    }
    // Far outside any page: a crafted matrix, not text anyone can see.
    if (std::fabs(g.x) > 1e7 || std::fabs(g.y) > 1e7) return;
    g.size = std::clamp(g.size, 1e-3, 1e6);
    // Text that lies wholly outside the page is not part of what the page
    // shows.
    if (pageWidth_ > 0 && pageHeight_ > 0) {
        double reach = g.size;
        double x0 = std::min(g.x, g.x + g.dx) - reach * std::fabs(g.dirY);
        double x1 = std::max(g.x, g.x + g.dx) + reach * std::fabs(g.dirY);
        double y0 = std::min(g.y, g.y + g.dy) - reach;
        double y1 = std::max(g.y, g.y + g.dy) + reach * 0.25;
        if (x1 < 0 || x0 > pageWidth_ || y1 < 0 || y0 > pageHeight_) return;
    }
    double length = std::hypot(g.dx, g.dy);
    if (length > 1e-6 * g.size) {
        g.dirX = g.dx / length;
        g.dirY = g.dy / length;
    } else {
        double m11, m12, m21, m22;
        state->getFontTransformMatrix(&m11, &m12, &m21, &m22);
        double n = std::hypot(m11, m12);
        if (std::isfinite(n) && n > 0) {
            g.dirX = m11 / n;
            g.dirY = m12 / n;
        } else {
            g.dirX = 1;
            g.dirY = 0;
        }
    }
    g.op = op_;
    g.textStart = text_.size();
    bool allWhite = unicodeCount > 0;
    for (int i = 0; i < unicodeCount && unicode; ++i) {
        char32_t c = static_cast<char32_t>(unicode[i]);
        if (unicode[i] < 0) continue;
        if (isWhite(c)) {
            text_ += U' ';
            continue;
        }
        allWhite = false;
        if (const char32_t* letters = ligatureLetters(c)) {
            text_ += letters;
        } else if (isWritable(c)) {
            text_ += c;
        }
    }
    g.textCount = text_.size() - g.textStart;
    g.space = allWhite;
    glyphs_.push_back(g);
}

void TextOutputDevice::appendGlyphText(std::string& out, const Glyph& g, size_t* length) const {
    for (size_t i = 0; i < g.textCount; ++i) {
        char32_t c = text_[g.textStart + i];
        if (c == U' ') continue;
        appendUtf8(out, c);
        if (length) ++*length;
    }
}

TextOutputDevice::Step TextOutputDevice::follow(const Glyph& prev, const Glyph& g) {
    double ddx = g.x - (prev.x + prev.dx);
    double ddy = g.y - (prev.y + prev.dy);
    double along = ddx * prev.dirX + ddy * prev.dirY;
    double across = -ddx * prev.dirY + ddy * prev.dirX;
    double size = std::max(prev.size, g.size);
    bool sameDirection = prev.dirX * g.dirX + prev.dirY * g.dirY > 0.95;
    Step step;
    step.broken = !sameDirection || std::fabs(across) > kBaselineShift * size || along < -kBackwards * size;
    // The gap is judged by the size of the glyph that follows: a subscript
    // set apart from its letter by a thin space is a word of its own, as a
    // thin space between two letters of body text would be.
    step.gap = along > kSpaceGap * g.size;
    return step;
}

std::vector<TextLine> TextOutputDevice::rawLines(int mode) const {
    std::vector<TextLine> lines;
    TextLine line;
    bool lineStarted = false;
    const Glyph* prev = nullptr;
    auto endLine = [&]() {
        trimRight(line.text);
        if (!line.text.empty()) lines.push_back(std::move(line));
        line = TextLine();
        lineStarted = false;
    };
    for (const Glyph& g : glyphs_) {
        bool newLine = false;
        bool space = false;
        if (prev) {
            Step step = follow(*prev, g);
            if (mode == Raw2) {
                if (g.op != prev->op) {
                    newLine = true;
                } else if (step.broken || step.gap) {
                    space = true;
                }
            } else if (step.broken) {
                newLine = true;
            } else if (step.gap) {
                space = true;
            }
        }
        if (newLine) endLine();
        if (g.space) space = true;
        if (space && !line.text.empty() && line.text.back() != ' ') line.text += ' ';
        size_t before = line.text.size();
        appendGlyphText(line.text, g);
        if (!lineStarted && line.text.size() > before) {
            line.x = g.x;
            line.y = g.y;
            line.size = g.size;
            lineStarted = true;
        }
        prev = &g;
    }
    endLine();
    return lines;
}

std::vector<TextOutputDevice::Word> TextOutputDevice::buildWords() const {
    std::vector<Word> words;
    Word word{};
    bool open = false;
    const Glyph* prev = nullptr;
    auto endWord = [&]() {
        if (open && !word.text.empty()) words.push_back(std::move(word));
        word = Word{};
        open = false;
    };
    for (const Glyph& g : glyphs_) {
        if (prev) {
            Step step = follow(*prev, g);
            if (step.broken || step.gap) endWord();
        }
        prev = &g;
        if (g.space) {
            endWord();
            continue;
        }
        size_t before = word.text.size();
        size_t count = 0;
        appendGlyphText(word.text, g, &count);
        if (word.text.size() == before) continue;
        double left = std::min(g.x, g.x + g.dx), right = std::max(g.x, g.x + g.dx);
        if (!open) {
            word.x0 = left;
            word.x1 = right;
            word.y = g.y;
            word.size = g.size;
            word.length = 0;
            open = true;
        }
        word.x0 = std::min(word.x0, left);
        word.x1 = std::max(word.x1, right);
        word.length += count;
    }
    endWord();
    return words;
}

std::string TextOutputDevice::layoutText() const {
    std::vector<Word> words = buildWords();
    if (words.empty()) return std::string();

    // The pitch of a character column: the median width of a character.
    std::vector<double> widths;
    std::vector<double> sizes;
    widths.reserve(words.size());
    for (const Word& w : words) {
        sizes.push_back(w.size);
        if (w.length > 0 && w.x1 > w.x0) widths.push_back((w.x1 - w.x0) / static_cast<double>(w.length));
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    double pitch = widths.empty() ? 0 : median(widths);
    if (!(pitch > 0)) pitch = 0.5 * median(sizes);
    if (!(pitch > 0)) pitch = 1;

    double left = words[0].x0;
    for (const Word& w : words) left = std::min(left, w.x0);

    // Rows: words sorted by baseline; a word whose baseline lies within
    // part of a font size of the row's first word joins the row.
    std::stable_sort(words.begin(), words.end(),
                     [](const Word& a, const Word& b) { return a.y < b.y; });
    std::string out;
    size_t i = 0;
    bool firstRow = true;
    double previousY = 0, previousSize = 0;
    while (i < words.size()) {
        size_t end = i + 1;
        double rowY = words[i].y;
        double rowSize = words[i].size;
        while (end < words.size() &&
               words[end].y - rowY < 0.4 * std::max(std::min(rowSize, words[end].size), 1e-3)) {
            rowSize = std::max(rowSize, words[end].size);
            ++end;
        }
        std::stable_sort(words.begin() + static_cast<std::ptrdiff_t>(i),
                         words.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const Word& a, const Word& b) { return a.x0 < b.x0; });
        if (!firstRow && rowY - previousY > 2.0 * std::max(rowSize, previousSize)) out += '\n';
        std::string row;
        size_t cursor = 0;
        const Word* before = nullptr;
        for (size_t k = i; k < end; ++k) {
            const Word& w = words[k];
            double columnAt = std::floor((w.x0 - left) / pitch + 0.5);
            size_t column = columnAt > 0 ? static_cast<size_t>(std::min(columnAt, 4096.0)) : 0;
            if (before) {
                double gap = w.x0 - before->x1;
                double wordSpace = std::max(1.5 * pitch, 0.8 * std::max(w.size, before->size));
                if (gap <= wordSpace) {
                    column = cursor + 1;  // a space between words of one phrase
                } else {
                    column = std::max(column, cursor + 2);  // keep columns apart
                }
            }
            if (column > cursor) row.append(column - cursor, ' ');
            cursor = std::max(column, cursor);
            row += w.text;
            cursor += w.length;
            before = &w;
        }
        trimRight(row);
        out += row;
        out += '\n';
        firstRow = false;
        previousY = rowY;
        previousSize = rowSize;
        i = end;
    }
    return out;
}

std::string TextOutputDevice::pageText(int mode) const {
    if (mode != Raw1 && mode != Raw2) return layoutText();
    std::string out;
    for (const TextLine& line : rawLines(mode)) {
        out += line.text;
        out += '\n';
    }
    return out;
}
