// Font dictionaries: one slot per entry, ids of fonts held directly, lookup
// by resource name.
#include <gtest/gtest.h>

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

}  // namespace
