// TextOutputDevice: an output device that draws nothing and collects the
// text of a page. Every shown glyph arrives with its Unicode values, its
// origin and advance in device space (y grows downwards) and its font size;
// after the page has been drawn the device builds words and lines from them
// and writes the page as text in one of three modes:
//
//   Layout (1)  the page's physical layout: lines sorted top to bottom,
//               words placed at columns in proportion to their position,
//               so columns and tables stay side by side;
//   Raw 1 (2)   the content stream's order: glyphs joined into words and
//               words into lines as they were drawn, a new line where the
//               baseline changes or the text goes backwards;
//   Raw 2 (3)   the content stream's order with one line per
//               text-showing operation.
//
// Text is UTF-8 with LF line ends. The device keeps only one page at a time:
// beginPage drops the glyphs of the page before. Each glyph is kept in a
// compact record, in blocks (no block is copied as the page grows), and is
// paid for through the page's work budget before it is kept
// (PageWorkBudget::Load::KeptTextBytes): a page that shows more glyphs
// than its work pays for stops there, drawn in part, so that what a page
// keeps is bounded whatever it shows.
#pragma once

#include "content/device/OutputDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One line of text as the raw modes build it, with where it stands.
struct TextLine {
    std::string text;  // UTF-8, no line end
    double x = 0;      // left end of the baseline, device space
    double y = 0;      // baseline, device space (y down)
    double size = 0;   // font size in device units
};

class TextOutputDevice : public OutputDevice {
public:
    enum Mode { Layout = 1, Raw1 = 2, Raw2 = 3 };

    // A page holds at most this many glyphs; the rest are dropped, so a
    // crafted page cannot grow the device without bound (a page drawn
    // with a work budget stops well before: each kept glyph is paid for).
    static constexpr size_t kMaxGlyphs = 4u << 20;

    TextOutputDevice();
    ~TextOutputDevice() override;

    bool isUpsideDown() override { return true; }
    bool drawsGlyphsSingly() override { return true; }
    bool runsType3Glyphs() override { return false; }
    bool wantsNonTextContent() override { return false; }

    void beginPage(int pageNumber, GraphicsState* state) override;
    void beginShowOperator(GraphicsState* state) override;
    void drawGlyph(GraphicsState* state, double x, double y, double dx, double dy,
                   double originX, double originY, int code, int codeBytes, const int* unicode,
                   int unicodeCount) override;

    // The lines of the page in a raw mode (Raw1 or Raw2), each handed to
    // take in order as it is made (none kept), or all of them at once.
    void forEachRawLine(int mode, const std::function<void(const TextLine&)>& take) const;
    std::vector<TextLine> rawLines(int mode) const;
    // The page's text in a mode: every line ends with LF; trailing spaces
    // are dropped. An unknown mode is taken as Layout.
    std::string pageText(int mode) const;

    // Size of the page in device units, as of beginPage.
    double pageWidth() const { return pageWidth_; }
    double pageHeight() const { return pageHeight_; }
    size_t glyphCount() const { return glyphCount_; }
    // The bytes a glyph takes when kept, besides the UTF-8 of its text:
    // what each is paid for with them.
    static size_t keptGlyphBytes();

private:
    struct Glyph;
    struct GlyphBlock;
    // A kept glyph as the passes over the page read it.
    struct Placed {
        const Glyph* glyph;
        double dirX, dirY;      // unit vector of the baseline
        std::string_view text;  // UTF-8, white space as ' '
    };
    struct Word {
        double x0, x1, y, size;
        size_t textStart;    // in the words' text
        uint32_t textBytes;
        uint32_t length;     // code points
    };

    // How a glyph follows the one drawn before it: on another line (other
    // direction, baseline moved, or going back), or after a gap wide
    // enough for a space.
    struct Step {
        bool broken;
        bool gap;
    };
    static Step follow(const Placed& prev, const Placed& g);

    // Calls visit(const Placed&) for every kept glyph, in the order drawn.
    template <class Visit>
    void forEachGlyph(Visit visit) const;
    std::string layoutText() const;
    std::vector<Word> buildWords(std::string* wordsText) const;
    static void appendGlyphText(std::string& out, std::string_view text, size_t* length = nullptr);

    std::vector<std::unique_ptr<GlyphBlock>> blocks_;
    size_t glyphCount_ = 0;
    // Baseline directions of glyphs whose advance is too short to tell it.
    std::vector<double> directions_;
    // The text of the glyph being kept.
    std::string glyphText_;
    int op_ = 0;
    double pageWidth_ = 0;
    double pageHeight_ = 0;
};

// Appends code point c to out as UTF-8 (nothing for surrogates and values
// outside Unicode).
void appendUtf8(std::string& out, char32_t c);
