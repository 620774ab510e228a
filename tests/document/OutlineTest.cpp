#include "document/Outline.h"

#include <gtest/gtest.h>

#include <string>

#include "DocumentTestSupport.h"
#include "document/Action.h"
#include "foundation/PtrList.h"

using doctest::OpenedDoc;

namespace {

// A document whose catalog's "Outlines" is object 4 with the given body,
// plus the given items.
std::map<int, std::string> withOutline(const std::string& outlines,
                                       std::map<int, std::string> items) {
    items[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>";
    items[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    items[3] = "<< /Type /Page /Parent 2 0 R >>";
    items[4] = outlines;
    return items;
}

OutlineItem* item(PdfDocument* doc, int i) {
    return (*doc->outline()->items())[static_cast<size_t>(i)].get();
}

std::u32string title(OutlineItem* it) {
    return doctest::text(it->title(), it->titleLength());
}

TEST(OutlineTest, NoItemList) {
    for (const char* outlines : {"<< /Count 0 >>", "<< /First << /Title (x) >> /Last 10 0 R >>",
                                 "[1 2]"}) {
        OpenedDoc d(withOutline(outlines, {{10, "<< /Title (x) >>"}}));
        ASSERT_TRUE(d.doc->isOk());
        EXPECT_EQ(d.doc->outline()->items(), nullptr) << outlines;
    }
}

TEST(OutlineTest, SiblingChain) {
    OpenedDoc d(withOutline("<< /First 10 0 R /Last 12 0 R /Count 3 >>",
                            {{10, "<< /Title (One) /Next 11 0 R /Dest [0 /Fit] /A << /S /Named "
                                  "/N /NextPage >> /Count 2 >>"},
                             {11, "<< /Title <FEFF00410042> /Next 12 0 R /Dest 7 "
                                  "/A << /S /Named /N /NextPage >> /Count -3 >>"},
                             {12, "<< /Title <8041> /Next 13 0 R /A << /S /Named /N /Last >> >>"},
                             {13, "<< /Title (not read) >>"}}));
    ASSERT_TRUE(d.doc->isOk());
    ASSERT_NE(d.doc->outline()->items(), nullptr);
    ASSERT_EQ(d.doc->outline()->items()->size(), 3u);
    OutlineItem* first = item(d.doc.get(), 0);
    EXPECT_EQ(title(first), U"One");
    EXPECT_TRUE(first->isOpen());
    ASSERT_NE(first->action(), nullptr);
    EXPECT_EQ(first->action()->kind(), ActionKind::GoTo);  // "Dest" wins over "A"
    EXPECT_EQ(title(item(d.doc.get(), 1)), U"AB");
    EXPECT_FALSE(item(d.doc.get(), 1)->isOpen());
    EXPECT_EQ(item(d.doc.get(), 1)->action(), nullptr);  // a bad "Dest" does not fall back
    EXPECT_EQ(title(item(d.doc.get(), 2)), U"\u2022A");
    ASSERT_NE(item(d.doc.get(), 2)->action(), nullptr);
    EXPECT_EQ(item(d.doc.get(), 2)->action()->kind(), ActionKind::Named);
    EXPECT_TRUE(item(d.doc.get(), 2)->nextRef()->isRef());
}

TEST(OutlineTest, ChainEndsAndLoops) {
    // "Last" never reached: the chain runs until "Next" is missing.
    OpenedDoc unreached(withOutline("<< /First 10 0 R /Last 99 0 R >>",
                                    {{10, "<< /Title (a) /Next 11 0 R >>"},
                                     {11, "<< /Title (b) /Next 12 0 R >>"},
                                     {12, "<< /Title (c) /Next 5 >>"}}));
    EXPECT_EQ(unreached.doc->outline()->items()->size(), 3u);

    // Item 2 leads back to item 1.
    OpenedDoc loop(withOutline("<< /First 10 0 R /Last 12 0 R >>",
                               {{10, "<< /Title (a) /Next 11 0 R >>"},
                                {11, "<< /Title (b) /Next 10 0 R >>"},
                                {12, "<< /Title (c) >>"}}));
    EXPECT_EQ(loop.doc->outline()->items()->size(), 2u);

    // A long chain with a loop at its end is read once.
    std::map<int, std::string> items;
    for (int i = 10; i < 2010; ++i) {
        items[i] = "<< /Title (x) /Next " + std::to_string(i == 2009 ? 1000 : i + 1) + " 0 R >>";
    }
    OpenedDoc longLoop(withOutline("<< /First 10 0 R /Last 5000 0 R >>", items));
    EXPECT_EQ(longLoop.doc->outline()->items()->size(), 2000u);
}

// No conversion uses the outline and it may list a million items: opening
// a document does not read it; the first call for it does. (The items sit
// in an object stream, whose parses the table counts.)
TEST(OutlineTest, ReadWhenFirstAskedFor) {
    qvxtest::PdfBuilder b;
    for (const auto& [number, body] : withOutline("<< /First 10 0 R /Last 12 0 R >>", {})) {
        b.object(number, body);
    }
    for (int i = 10; i <= 12; ++i) {
        b.compressed(i, "<< /Title (x) /Next " + std::to_string(i + 1) + " 0 R >>", 20);
    }
    b.objectStream(20);
    b.xref(qvxtest::PdfBuilder::Xref::Stream, "/Root 1 0 R", 21);
    qvxtest::TempDir dir;
    const std::unique_ptr<PdfDocument> doc = doctest::openData(dir, b.data());
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->crossRefTable()->objectStreamParses(), 0);
    ASSERT_NE(doc->outline()->items(), nullptr);
    EXPECT_EQ(doc->outline()->items()->size(), 3u);
    EXPECT_EQ(doc->crossRefTable()->objectStreamParses(), 1);
}

}  // namespace
