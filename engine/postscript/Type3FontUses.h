// Type3FontUses: which Type 3 fonts the glyph procedures of each Type 3
// font show text in, as the PostScript output writes those procedures.
// A glyph procedure may show text in a font only when that font's glyphs
// cannot lead back to a font whose procedures are being written: the
// printer would recurse without end.
//
// Each use (user, used) is recorded once, however many strings show it,
// and the answer for a font is kept while the fonts being written stay
// the same, so that a glyph showing one font over and over (a form of tens
// of thousands of strings drawn many times in a glyph) asks once. A walk
// over the recorded uses pays for each font it reaches and each use it
// follows before it follows them (PageWorkBudget::Load::FontUseSteps).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "document/PdfObject.h"

class PageWorkBudget;

class Type3FontUses {
public:
    // The glyph procedures of font are about to be written (inside those of
    // the fonts begun before it and not yet ended), and are written.
    void beginFont(ObjectRef font);
    void endFont();
    // Whether some font's glyph procedures are being written.
    bool writing() const { return !writing_.empty(); }

    // Whether a glyph of the innermost font being written may show text in
    // font: true, the use recorded, unless font's glyphs lead back to a
    // font being written (or font is one), or the walk that would tell is
    // more than budget can pay for (the budget's work is then given up).
    // A null budget pays for anything.
    bool admit(ObjectRef font, PageWorkBudget* budget);

    // The uses recorded, and the fonts a walk has reached in all (for
    // tests).
    size_t useCount() const { return useCount_; }
    int64_t fontsWalked() const { return fontsWalked_; }

private:
    int indexOf(ObjectRef font);
    // Whether the font at index leads back to a font being written,
    // walking the uses; false for "no" and for "not paid for" alike, told
    // apart by *paid.
    bool leadsBack(int start, PageWorkBudget* budget, bool* paid);

    std::map<std::pair<int, int>, int> indexes_;
    // By font index: the fonts its glyphs use, each once.
    std::vector<std::vector<int>> uses_;
    std::set<std::pair<int, int>> usePairs_;
    size_t useCount_ = 0;
    // The fonts being written, innermost last, and by index whether each is.
    std::vector<int> writing_;
    std::vector<char> isWriting_;
    // Answers kept for the fonts being written now: valid where the stamp
    // is the current one (a new one each time the fonts being written
    // change). A use recorded meanwhile changes no answer: it starts at
    // the innermost font being written, so any way back through it passed
    // that font, already being written, before it.
    uint32_t answerStamp_ = 1;
    std::vector<uint32_t> answeredAt_;
    std::vector<char> answer_;
    // The walk's marks, a fresh stamp a walk.
    uint32_t walkStamp_ = 0;
    std::vector<uint32_t> reachedAt_;
    std::vector<int> pending_;
    int64_t fontsWalked_ = 0;
};
