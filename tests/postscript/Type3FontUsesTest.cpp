// The PostScript output's record of which Type 3 fonts the glyphs of
// others show: text whose font leads back to a font being written is
// refused, each use is recorded once, a font is walked from once while the
// fonts being written stay the same, and each walk pays for the fonts it
// reaches before it follows their uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "postscript/Type3FontUses.h"

namespace {

ObjectRef font(int number) { return {number, 0}; }

// A script of begins ('b'), ends ('e') and admits ('a', expecting
// admitted or refused) over fonts by number.
struct Step {
    char what;
    int font;
    bool admitted;
};

TEST(Type3FontUsesTest, TextLeadingBackToAFontBeingWrittenIsRefused) {
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"text in its own font", {{'b', 1, true}, {'a', 1, false}, {'a', 2, true}}},
        {"a font shown before it is written, whose glyphs show the first",
         {{'b', 1, true}, {'a', 2, true}, {'e', 0, true}, {'b', 2, true}, {'a', 1, false}}},
        {"a way back through a font written in between",
         {{'b', 1, true}, {'a', 2, true}, {'e', 0, true},
          {'b', 2, true}, {'a', 3, true}, {'e', 0, true},
          {'b', 3, true}, {'a', 1, false}, {'a', 2, false}, {'a', 4, true}}},
        {"an outer font being written, shown from an inner one",
         {{'b', 1, true}, {'b', 2, true}, {'a', 1, false}, {'a', 3, true}, {'e', 0, true},
          {'a', 1, false}}},
        // Answers kept while the fonts being written stayed the same are
        // asked again once they change.
        {"a font refused while written, shown once it is done",
         {{'b', 1, true}, {'a', 1, false}, {'e', 0, true}, {'b', 2, true}, {'a', 1, true}}},
        {"a font admitted, then refused once its user is being written",
         {{'b', 1, true}, {'a', 2, true}, {'e', 0, true}, {'b', 3, true}, {'a', 1, true},
          {'b', 2, true}, {'a', 1, false}, {'e', 0, true}, {'a', 1, true}}},
        {"nothing being written: anything shown", {{'a', 1, true}, {'a', 1, true}}},
    };
    for (const auto& c : cases) {
        Type3FontUses uses;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.what == 'b') uses.beginFont(font(s.font));
            if (s.what == 'e') uses.endFont();
            if (s.what == 'a') {
                EXPECT_EQ(uses.admit(font(s.font), nullptr), s.admitted) << c.what << ", step " << i;
            }
        }
    }
}

// A chain of fonts 0 .. count - 1, the glyphs of each showing the one
// before it, all written.
void writeChain(Type3FontUses* uses, int count) {
    for (int k = 0; k < count; ++k) {
        uses->beginFont(font(k));
        if (k > 0) {
            EXPECT_TRUE(uses->admit(font(k - 1), nullptr));
        }
        uses->endFont();
    }
}

// A glyph that shows one font over and over (a form of thousands of
// strings drawn many times in it) records the use once and walks once; a
// change of the fonts being written walks again.
TEST(Type3FontUsesTest, TextShownOverAndOverIsRecordedAndWalkedOnce) {
    Type3FontUses uses;
    writeChain(&uses, 50);
    uses.beginFont(font(100));
    ASSERT_TRUE(uses.admit(font(49), nullptr));
    const size_t recorded = uses.useCount();
    const int64_t walked = uses.fontsWalked();
    EXPECT_EQ(recorded, 50u);  // the chain's 49 and this one
    EXPECT_EQ(walked - 49 * 50 / 2, 50);  // the whole chain, once
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(uses.admit(font(49), nullptr));
    EXPECT_EQ(uses.useCount(), recorded);
    EXPECT_EQ(uses.fontsWalked(), walked);
    uses.endFont();
    uses.beginFont(font(101));
    EXPECT_TRUE(uses.admit(font(49), nullptr));
    EXPECT_EQ(uses.fontsWalked(), walked + 50);
}

// Each font the walk reaches is paid for, with the uses it follows from
// it, before they are followed: with the page's work spent, nothing is
// walked; with a unit left, as many fonts as it pays for. A walk not paid
// for refuses the text and is not kept as an answer.
TEST(Type3FontUsesTest, EachFontReachedIsPaidForBeforeItsUsesAreFollowed) {
    // Each font of the chain but the first uses one font.
    const int64_t stepsPerFont = PageWorkBudget::kFontReachedSteps + 1;
    const struct {
        int64_t workLeft;
        int64_t walked;
    } cases[] = {
        {0, 0},
        {1, (PageWorkBudget::kFontUseStepsPerWork + stepsPerFont - 1) / stepsPerFont},
        {3, (3 * PageWorkBudget::kFontUseStepsPerWork + stepsPerFont - 1) / stepsPerFont},
    };
    for (const auto& c : cases) {
        Type3FontUses uses;
        writeChain(&uses, 200);
        uses.beginFont(font(1000));
        PageWorkBudget budget(612.0 * 792);
        budget.spendWork(PageWorkBudget::kMaxWork - c.workLeft);
        ASSERT_EQ(budget.workLeft(), c.workLeft);
        const int64_t before = uses.fontsWalked();
        EXPECT_FALSE(uses.admit(font(199), &budget)) << c.workLeft;
        EXPECT_EQ(uses.fontsWalked() - before, c.walked) << c.workLeft;
        EXPECT_TRUE(budget.workSpent()) << c.workLeft;
        // The next use asks again, and is admitted once it can be paid.
        EXPECT_TRUE(uses.admit(font(199), nullptr)) << c.workLeft;
        EXPECT_EQ(uses.fontsWalked() - before, c.walked + 200) << c.workLeft;
    }
}

// What a walk pays: kFontReachedSteps for each font reached and a step
// for each use followed, kFontUseStepsPerWork steps to a unit.
TEST(Type3FontUsesTest, AWalkPaysForTheFontsReachedAndTheUsesFollowed) {
    Type3FontUses uses;
    // Fonts 1 .. 40 each show every font before them (and 0).
    for (int k = 1; k <= 40; ++k) {
        uses.beginFont(font(k));
        for (int j = 0; j < k; ++j) ASSERT_TRUE(uses.admit(font(j), nullptr));
        uses.endFont();
    }
    uses.beginFont(font(100));
    PageWorkBudget budget(612.0 * 792);
    ASSERT_TRUE(uses.admit(font(40), &budget));
    // 41 fonts reached, 40 + 39 + ... + 1 uses followed.
    const int64_t steps = 41 * PageWorkBudget::kFontReachedSteps + 40 * 41 / 2;
    EXPECT_EQ(budget.workDone(), steps / PageWorkBudget::kFontUseStepsPerWork);
    EXPECT_EQ(budget.workOf(PageWorkBudget::Kind::Text), budget.workDone());
}

}  // namespace
