// Font dictionaries: one slot per entry, ids of fonts held directly, lookup
// by resource name.
#include <gtest/gtest.h>

#include <string>

#include "content/interp/PageWorkBudget.h"
#include "fonts/FontDict.h"
#include "fonts/FontsTestSupport.h"
#include "fonts/PdfFontTestSupport.h"
#include "foundation/ByteString.h"

namespace {

using fontstest::FontDoc;

TEST(FontDictTest, SlotsIdsAndLookup) {
    fontstest::ScopedConfig config;
    FontDoc doc({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                 {12, "<< /F1 5 0 R /F2 << /Type /Font /Subtype /TrueType /BaseFont /Arial >> "
                      "/Bad 42 /Cid << /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 >>] >> "
                      "/F1 << /Subtype /Type3 >> >>"}});
    PdfObject fonts;
    doc.fetch(12, &fonts);
    fontstest::MessageLog log;
    const ObjectRef ref{12, 0};
    FontDict dict(doc.xref(), &ref, fonts.getDict());
    ASSERT_EQ(dict.getFontCount(), 5);
    EXPECT_EQ(log.count("font resource is not a dictionary"), 1);
    EXPECT_EQ(dict.getFont(2), nullptr);
    EXPECT_EQ(dict.getFont(3), nullptr) << "a CID font that failed leaves an empty slot";

    PdfFont* f1 = dict.lookup("F1");
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1, dict.getFont(0)) << "the earlier of two equal keys";
    EXPECT_EQ(f1->objectId.number, 5);
    EXPECT_EQ(f1->objectId.generation, 0);
    PdfFont* f2 = dict.lookup("F2");
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->objectId.number, 1);
    EXPECT_EQ(f2->objectId.generation, 100000 + 12);
    for (const char* missing : {"f1", "F1 ", "Bad", "Cid", ""}) EXPECT_EQ(dict.lookup(missing), nullptr) << missing;
}

TEST(FontDictTest, DirectFontDictionariesGiveIdsByContent) {
    fontstest::ScopedConfig config;
    FontDoc doc({{12, "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"},
                 {13, "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>"}});
    PdfObject a, b, a2;
    doc.fetch(12, &a);
    doc.fetch(13, &b);
    doc.fetch(12, &a2);
    // Both Font dictionaries held directly by their resources (no reference):
    // their first entries must not share an id, or devices take one for the
    // other; yet the same resources read again (the PostScript output's walk
    // before the pages, then each page's interpreter) give the same id, or
    // the page cannot find the font set up for it.
    FontDict first(doc.xref(), nullptr, a.getDict());
    FontDict second(doc.xref(), nullptr, b.getDict());
    FontDict again(doc.xref(), nullptr, a2.getDict());
    for (const FontDict* d : {&first, &second, &again}) {
        ASSERT_NE(d->getFont(0), nullptr);
        EXPECT_EQ(d->getFont(0)->objectId.number, 0);
        EXPECT_GE(d->getFont(0)->objectId.generation, FontDict::uniqueGenerationBase);
    }
    EXPECT_NE(first.getFont(0)->objectId.generation, second.getFont(0)->objectId.generation);
    EXPECT_EQ(first.getFont(0)->objectId.generation, again.getFont(0)->objectId.generation);
}

// A dictionary may name one font thousands of times, and each entry is a
// font made (its objects read, its program looked at): each is paid for
// before it is made, and a dictionary the page cannot pay for whole stops
// there. The CID font's malformed "W" is reported at each build, which
// counts them: with the page left three and a half fonts' work, three are
// made and the set is cut.
TEST(FontDictTest, EachFontIsPaidForBeforeItIsMade) {
    fontstest::ScopedConfig config;
    std::string entries;
    for (int i = 0; i < 10; ++i) entries += "/F" + std::to_string(i) + " 5 0 R ";
    FontDoc doc({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H "
                     "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Helvetica "
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                     "/W [/Bad /Bad] >>] >>"},
                 {12, "<< " + entries + ">>"}});
    PdfObject fonts;
    doc.fetch(12, &fonts);
    const ObjectRef ref{12, 0};
    for (const bool shortOfWork : {false, true}) {
        SCOPED_TRACE(shortOfWork ? "left three and a half fonts' work" : "a whole page's work");
        PageWorkBudget budget(612.0 * 792.0);
        if (shortOfWork) budget.spendWork(budget.workLeft() - PageWorkBudget::kFontMadeWork * 7 / 2);
        const int64_t before = budget.workDone();
        fontstest::MessageLog log;
        FontDict dict(doc.xref(), &ref, fonts.getDict(), &budget);
        EXPECT_EQ(log.count("Bad widths array in Type 0 font"), shortOfWork ? 3 : 10);
        EXPECT_EQ(dict.cut(), shortOfWork);
        if (!shortOfWork) {
            EXPECT_GE(budget.workDone() - before, 10 * PageWorkBudget::kFontMadeWork);
        }
    }
}

}  // namespace
