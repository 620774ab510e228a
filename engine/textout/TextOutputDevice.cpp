#include "textout/TextOutputDevice.h"

#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// A glyph whose start lies further than this (in its own font size) beyond
// the end of the glyph before it is separated from it by a space.
constexpr double kSpaceGap = 0.15;
// A baseline that moves by more than this (in font sizes) starts a new line.
constexpr double kBaselineShift = 0.5;
// Text that goes back by more than this (in font sizes) starts a new line.
constexpr double kBackwards = 1.0;
// The spaces that set Layout's words at their columns, over a whole page:
// a page of many rows, each a word far to the right in a tiny font, would
// otherwise be written as gigabytes of spaces. Past them, a row's words
// follow one another a space apart from its start.
constexpr size_t kMaxLayoutPadding = size_t(16) << 20;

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

// A kept glyph: 56 bytes.
struct TextOutputDevice::Glyph {
    double x, y;    // origin, device space
    double dx, dy;  // advance, device space
    double size;    // font size, device units
    int op;         // index of the text-showing operation
    // The baseline's direction: kAlongAdvance when the advance is long
    // enough to tell it (it is worked out from the advance again where it
    // is read, to the same bits), else the index of its pair in
    // directions_.
    uint32_t direction;
    // Where its text ends in its block's text; it starts where the text
    // of the glyph before it in the block ends.
    uint32_t textEnd;
    bool space;  // the glyph stands for white space only
};

// Glyphs are kept in blocks of a fixed count, each reserved whole, so that
// a page that keeps many is never copied to grow (which would hold the old
// and the new copy at once), with the text of its glyphs beside them.
struct TextOutputDevice::GlyphBlock {
    std::vector<Glyph> glyphs;
    std::string text;  // UTF-8, white space as ' '
};

namespace {

constexpr size_t kBlockGlyphs = 4096;
constexpr uint32_t kAlongAdvance = UINT32_MAX;

}  // namespace

TextOutputDevice::TextOutputDevice() = default;
TextOutputDevice::~TextOutputDevice() = default;

size_t TextOutputDevice::keptGlyphBytes() { return sizeof(Glyph); }

void TextOutputDevice::beginPage(int, GraphicsState* state) {
    blocks_.clear();
    glyphCount_ = 0;
    directions_.clear();
    directions_.shrink_to_fit();
    op_ = 0;
    pageWidth_ = state ? state->deviceWidth : 0;
    pageHeight_ = state ? state->deviceHeight : 0;
}

void TextOutputDevice::beginShowOperator(GraphicsState*) { ++op_; }

void TextOutputDevice::drawGlyph(GraphicsState* state, double x, double y, double dx, double dy,
                                 double originX, double originY, int, int, const int* unicode,
                                 int unicodeCount) {
    if (glyphCount_ >= kMaxGlyphs) return;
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
        double x0 = std::min(g.x, g.x + g.dx);
        double x1 = std::max(g.x, g.x + g.dx);
        double y0 = std::min(g.y, g.y + g.dy) - reach;
        double y1 = std::max(g.y, g.y + g.dy) + reach * 0.25;
        if (x1 < 0 || x0 > pageWidth_ || y1 < 0 || y0 > pageHeight_) return;
    }
    // The baseline's direction: along the advance, or where the advance
    // is too short to tell it, the font's.
    const bool alongAdvance = std::hypot(g.dx, g.dy) > 1e-6 * g.size;
    double dirX = 1, dirY = 0;
    if (!alongAdvance) {
        double m11, m12, m21, m22;
        state->getFontTransformMatrix(&m11, &m12, &m21, &m22);
        double n = std::hypot(m11, m12);
        if (std::isfinite(n) && n > 0) {
            dirX = m11 / n;
            dirY = m12 / n;
        }
    }
    g.op = op_;
    // The glyph's text, in UTF-8 with white space as ' ', is made first, so
    // that the glyph is paid for with it before it is kept.
    glyphText_.clear();
    bool allWhite = unicodeCount > 0;
    for (int i = 0; i < unicodeCount && unicode; ++i) {
        char32_t c = static_cast<char32_t>(unicode[i]);
        if (unicode[i] < 0) continue;
        if (isWhite(c)) {
            glyphText_ += ' ';
            continue;
        }
        allWhite = false;
        if (const char32_t* letters = ligatureLetters(c)) {
            for (; *letters; ++letters) appendUtf8(glyphText_, *letters);
        } else if (isWritable(c)) {
            appendUtf8(glyphText_, c);
        }
    }
    g.space = allWhite;
    // A direction of the font's is kept apart, once for a run of glyphs
    // that share it.
    const size_t pairs = directions_.size() / 2;
    const bool newDirection =
        !alongAdvance &&
        !(pairs > 0 && std::bit_cast<uint64_t>(directions_[2 * pairs - 2]) == std::bit_cast<uint64_t>(dirX) &&
          std::bit_cast<uint64_t>(directions_[2 * pairs - 1]) == std::bit_cast<uint64_t>(dirY));
    const int64_t bytes = int64_t(sizeof(Glyph) + glyphText_.size() + (newDirection ? 2 * sizeof(double) : 0));
    if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::KeptTextBytes, bytes)) return;
    g.direction = kAlongAdvance;
    if (!alongAdvance) {
        if (newDirection) {
            directions_.push_back(dirX);
            directions_.push_back(dirY);
        }
        g.direction = static_cast<uint32_t>(directions_.size() / 2 - 1);
    }
    if (blocks_.empty() || blocks_.back()->glyphs.size() == kBlockGlyphs) {
        auto block = std::make_unique<GlyphBlock>();
        block->glyphs.reserve(kBlockGlyphs);
        blocks_.push_back(std::move(block));
    }
    GlyphBlock& block = *blocks_.back();
    block.text += glyphText_;
    g.textEnd = static_cast<uint32_t>(block.text.size());
    block.glyphs.push_back(g);
    ++glyphCount_;
}

void TextOutputDevice::appendGlyphText(std::string& out, std::string_view text, size_t* length) {
    for (char c : text) {
        if (c == ' ') continue;
        out += c;
        // A code point counts at its first byte.
        if (length && (static_cast<unsigned char>(c) & 0xc0) != 0x80) ++*length;
    }
}

template <class Visit>
void TextOutputDevice::forEachGlyph(Visit visit) const {
    for (const std::unique_ptr<GlyphBlock>& block : blocks_) {
        const std::string_view blockText(block->text);
        uint32_t start = 0;
        for (const Glyph& g : block->glyphs) {
            Placed p{&g, 0, 0, blockText.substr(start, g.textEnd - start)};
            if (g.direction == kAlongAdvance) {
                const double length = std::hypot(g.dx, g.dy);
                p.dirX = g.dx / length;
                p.dirY = g.dy / length;
            } else {
                p.dirX = directions_[2 * size_t(g.direction)];
                p.dirY = directions_[2 * size_t(g.direction) + 1];
            }
            visit(p);
            start = g.textEnd;
        }
    }
}

TextOutputDevice::Step TextOutputDevice::follow(const Placed& prev, const Placed& g) {
    const Glyph& a = *prev.glyph;
    const Glyph& b = *g.glyph;
    double ddx = b.x - (a.x + a.dx);
    double ddy = b.y - (a.y + a.dy);
    double along = ddx * prev.dirX + ddy * prev.dirY;
    double across = -ddx * prev.dirY + ddy * prev.dirX;
    double size = std::max(a.size, b.size);
    bool sameDirection = prev.dirX * g.dirX + prev.dirY * g.dirY > 0.95;
    Step step;
    step.broken = !sameDirection || std::fabs(across) > kBaselineShift * size || along < -kBackwards * size;
    // The gap is judged by the size of the glyph that follows: a subscript
    // set apart from its letter by a thin space is a word of its own, as a
    // thin space between two letters of body text would be.
    step.gap = along > kSpaceGap * b.size;
    return step;
}

void TextOutputDevice::forEachRawLine(int mode, const std::function<void(const TextLine&)>& take) const {
    TextLine line;
    bool lineStarted = false;
    Placed prev{};
    auto endLine = [&]() {
        trimRight(line.text);
        if (!line.text.empty()) take(line);
        line.text.clear();
        line.x = line.y = line.size = 0;
        lineStarted = false;
    };
    forEachGlyph([&](const Placed& p) {
        const Glyph& g = *p.glyph;
        bool newLine = false;
        bool space = false;
        if (prev.glyph) {
            Step step = follow(prev, p);
            if (mode == Raw2) {
                if (g.op != prev.glyph->op) {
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
        appendGlyphText(line.text, p.text);
        if (!lineStarted && line.text.size() > before) {
            line.x = g.x;
            line.y = g.y;
            line.size = g.size;
            lineStarted = true;
        }
        prev = p;
    });
    endLine();
}

std::vector<TextLine> TextOutputDevice::rawLines(int mode) const {
    std::vector<TextLine> lines;
    forEachRawLine(mode, [&](const TextLine& line) { lines.push_back(line); });
    return lines;
}

std::vector<TextOutputDevice::Word> TextOutputDevice::buildWords(std::string* wordsText) const {
    std::vector<Word> words;
    Word word{};
    bool open = false;
    Placed prev{};
    auto endWord = [&]() {
        if (open) words.push_back(word);
        word = Word{};
        open = false;
    };
    forEachGlyph([&](const Placed& p) {
        const Glyph& g = *p.glyph;
        if (prev.glyph) {
            Step step = follow(prev, p);
            if (step.broken || step.gap) endWord();
        }
        prev = p;
        if (g.space) {
            endWord();
            return;
        }
        size_t before = wordsText->size();
        size_t count = 0;
        appendGlyphText(*wordsText, p.text, &count);
        if (wordsText->size() == before) return;
        double left = std::min(g.x, g.x + g.dx), right = std::max(g.x, g.x + g.dx);
        if (!open) {
            word.x0 = left;
            word.x1 = right;
            word.y = g.y;
            word.size = g.size;
            word.textStart = before;
            word.length = 0;
            open = true;
        }
        word.x0 = std::min(word.x0, left);
        word.x1 = std::max(word.x1, right);
        word.textBytes = static_cast<uint32_t>(wordsText->size() - word.textStart);
        word.length += static_cast<uint32_t>(count);
    });
    endWord();
    return words;
}

std::string TextOutputDevice::layoutText() const {
    std::string wordsText;
    std::vector<Word> words = buildWords(&wordsText);
    if (words.empty()) return std::string();

    // The pitch of a character column: the median width of a character.
    double pitch = 0;
    {
        std::vector<double> widths;
        widths.reserve(words.size());
        for (const Word& w : words) {
            if (w.length > 0 && w.x1 > w.x0) widths.push_back((w.x1 - w.x0) / static_cast<double>(w.length));
        }
        auto median = [](std::vector<double>& v) {
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        pitch = widths.empty() ? 0 : median(widths);
        if (!(pitch > 0)) {
            widths.clear();
            for (const Word& w : words) widths.push_back(w.size);
            pitch = 0.5 * median(widths);
        }
    }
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
    size_t paddingLeft = kMaxLayoutPadding;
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
            if (column > cursor + 1 && column - cursor > paddingLeft) column = cursor + (before ? 1 : 0);
            if (column > cursor) {
                row.append(column - cursor, ' ');
                paddingLeft -= std::min(paddingLeft, column - cursor);
            }
            cursor = std::max(column, cursor);
            row.append(wordsText, w.textStart, w.textBytes);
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
    forEachRawLine(mode, [&](const TextLine& line) {
        out += line.text;
        out += '\n';
    });
    return out;
}
