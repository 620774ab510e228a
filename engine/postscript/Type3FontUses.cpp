// Type3FontUses: the uses of Type 3 fonts by the glyph procedures of
// others, and the check that keeps a glyph's text from leading back to a
// font being written.
#include "postscript/Type3FontUses.h"

#include <algorithm>

#include "content/interp/PageWorkBudget.h"

namespace {

// The next stamp of a set of marks; on wrapping, the marks are cleared
// first so that no old mark reads as new.
uint32_t nextStamp(uint32_t stamp, std::vector<uint32_t>* marks) {
    if (stamp == UINT32_MAX) {
        std::fill(marks->begin(), marks->end(), 0);
        return 1;
    }
    return stamp + 1;
}

}  // namespace

int Type3FontUses::indexOf(ObjectRef font) {
    const auto [it, fresh] =
        indexes_.try_emplace({font.number, font.generation}, static_cast<int>(uses_.size()));
    if (fresh) {
        uses_.emplace_back();
        isWriting_.push_back(0);
        answeredAt_.push_back(0);
        answer_.push_back(0);
        reachedAt_.push_back(0);
    }
    return it->second;
}

void Type3FontUses::beginFont(ObjectRef font) {
    const int index = indexOf(font);
    writing_.push_back(index);
    ++isWriting_[static_cast<size_t>(index)];
    answerStamp_ = nextStamp(answerStamp_, &answeredAt_);
}

void Type3FontUses::endFont() {
    if (writing_.empty()) return;
    --isWriting_[static_cast<size_t>(writing_.back())];
    writing_.pop_back();
    answerStamp_ = nextStamp(answerStamp_, &answeredAt_);
}

bool Type3FontUses::leadsBack(int start, PageWorkBudget* budget, bool* paid) {
    *paid = true;
    walkStamp_ = nextStamp(walkStamp_, &reachedAt_);
    pending_.clear();
    pending_.push_back(start);
    reachedAt_[static_cast<size_t>(start)] = walkStamp_;
    while (!pending_.empty()) {
        const size_t at = static_cast<size_t>(pending_.back());
        pending_.pop_back();
        if (isWriting_[at]) return true;
        // The font reached and the uses about to be followed from it.
        const std::vector<int>& next = uses_[at];
        if (!PageWorkBudget::payForLoad(budget, PageWorkBudget::Load::FontUseSteps,
                                        PageWorkBudget::kFontReachedSteps +
                                            static_cast<int64_t>(next.size()))) {
            *paid = false;
            return false;
        }
        ++fontsWalked_;
        for (const int used : next) {
            uint32_t& mark = reachedAt_[static_cast<size_t>(used)];
            if (mark == walkStamp_) continue;
            mark = walkStamp_;
            pending_.push_back(used);
        }
    }
    return false;
}

bool Type3FontUses::admit(ObjectRef font, PageWorkBudget* budget) {
    if (writing_.empty()) return true;
    const int index = indexOf(font);
    const size_t at = static_cast<size_t>(index);
    if (answeredAt_[at] != answerStamp_) {
        bool paid = true;
        const bool back = leadsBack(index, budget, &paid);
        // A walk not paid for tells nothing: the text is left out, and the
        // next use asks again (the page's work is spent by then).
        if (!paid) return false;
        answer_[at] = back;
        answeredAt_[at] = answerStamp_;
    }
    if (answer_[at]) return false;
    const int user = writing_.back();
    if (usePairs_.insert({user, index}).second) {
        uses_[static_cast<size_t>(user)].push_back(index);
        ++useCount_;
    }
    return true;
}
