/*
 * Checks how a catalog turns a page tree into numbered pages, and which other entries of the root
 * dictionary it hands out. Each test gives object bodies keyed by object number to OpenedDoc, then
 * asks the opened document or its catalog for counts, pages, page references and attributes. Most
 * tests get their objects from a helper that fixes objects 1 and 2, the root and the top Pages
 * node. Leaves are told apart by object number or by media box width, while an empty page shows a
 * width of 50 and the reference number -1.
 */
#include "document/Catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "DocumentTestSupport.h"
#include "document/Page.h"
#include "foundation/PtrList.h"

using doctest::OpenedDoc;

namespace {

// A catalog over a Pages node 2 with the given entries, plus objects.
std::map<int, std::string> tree(const std::string& pagesEntries,
                                std::map<int, std::string> more = {}) {
    // Objects 1 and 2 are written last and replace what the caller passed under those numbers. A
    // test that needs another root has to set objects[1] after this call.
    more[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    more[2] = "<< /Type /Pages " + pagesEntries + " >>";
    return more;
}

// Each leaf's box is as wide as its object number, so the width alone tells which leaf was loaded:
// object 11 gives 11 - 0 = 11.
const std::map<int, std::string> kThreeLeaves = {
    {10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"},
    {11, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 11 11] >>"},
    {12, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 12 12] >>"},
};

// The page must not be null, as it is dereferenced without a check.
double width(Page* page) {
    return page->mediaBox()->x2 - page->mediaBox()->x1;
}

TEST(CatalogTest, PageCountRules) {
    // The same three kids give 1, 1 or 3 pages. A missing or real Count makes the whole tree one
    // page, while an integer 0 makes the leaves be counted.
    const struct {
        const char* entries;
        int pages;
    } cases[] = {
        {"/Kids [10 0 R 11 0 R 12 0 R] /Count 3", 3},
        {"/Kids [10 0 R 11 0 R 12 0 R]", 1},             // no Count
        {"/Kids [10 0 R 11 0 R 12 0 R] /Count 3.0", 1},  // a real Count
        {"/Kids [10 0 R 11 0 R 12 0 R] /Count 0", 3},    // counted
        {"/Count 0", 1},                                 // the Pages node is the page
    };
    for (const auto& c : cases) {
        OpenedDoc d(tree(c.entries, kThreeLeaves));
        ASSERT_TRUE(d.doc->isOk()) << c.entries;
        EXPECT_EQ(d.doc->pageCount(), c.pages) << c.entries;
        // Page 1 has to exist in every case, even for the Pages node without Kids.
        EXPECT_NE(d.doc->catalog()->page(1), nullptr);
    }
}

TEST(CatalogTest, CountAboveLeavesGivesEmptyPages) {
    // The file holds five objects (1, 2 and 10 to 12), and a Count of 5 is kept as given although
    // there are only three leaves.
    OpenedDoc d(tree("/Kids [10 0 R 11 0 R 12 0 R] /Count 5", kThreeLeaves));
    ASSERT_TRUE(d.doc->isOk());
    Catalog* catalog = d.doc->catalog();
    ASSERT_EQ(catalog->pageCount(), 5);
    for (int n = 1; n <= 3; ++n) {
        // Page n is object 9 + n, so page 2 is object 11 with a width of 11.
        EXPECT_DOUBLE_EQ(width(catalog->page(n)), 9 + n);
        EXPECT_EQ(catalog->pageRef(n).number, 9 + n);
    }
    for (int n = 4; n <= 5; ++n) {
        // A page past the last leaf is still a Page object, not null. Only the reference number -1
        // tells that no object stands behind it.
        EXPECT_DOUBLE_EQ(width(catalog->page(n)), 50);
        EXPECT_EQ(catalog->pageRef(n).number, -1);
    }
}

// A tiny file cannot declare a hundred million pages: the count is bounded
// by the objects the file holds, and the tables grow only on request.
TEST(CatalogTest, HugeCountIsBounded) {
    OpenedDoc d(tree("/Kids [10 0 R] /Count 100000000", {{10, "<< /Type /Page >>"}}));
    ASSERT_TRUE(d.doc->isOk());
    Catalog* catalog = d.doc->catalog();
    // Only a range is asserted for the three objects 1, 2 and 10, so the exact bound may change
    // without breaking this test.
    EXPECT_LE(catalog->pageCount(), 4);
    EXPECT_GE(catalog->pageCount(), 1);
    EXPECT_EQ(catalog->pageRef(1).number, 10);
}

TEST(CatalogTest, PageNumberIsRangeChecked) {
    OpenedDoc d(tree("/Kids [10 0 R 11 0 R 12 0 R] /Count 3", kThreeLeaves));
    Catalog* catalog = d.doc->catalog();
    // The numbers just outside 1 to 3 catch an off-by-one, and the huge one catches an index used
    // before its range check.
    for (int n : {0, -1, 4, 1 << 30}) {
        EXPECT_EQ(catalog->page(n), nullptr) << n;
        EXPECT_EQ(catalog->pageRef(n).number, -1) << n;
        // There is nothing to compare here: the call only has to return for a page that does not
        // exist.
        catalog->releasePage(n);
    }
}

TEST(CatalogTest, ReleasedPageIsLoadedAgain) {
    OpenedDoc d(tree("/Kids [10 0 R 11 0 R 12 0 R] /Count 3", kThreeLeaves));
    Catalog* catalog = d.doc->catalog();
    ASSERT_NE(catalog->page(2), nullptr);
    catalog->releasePage(2);
    // The addresses are not compared, since a new page may land where the old one was. The number
    // and width show that leaf 11 was loaded again.
    Page* again = catalog->page(2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->number(), 2);
    EXPECT_DOUBLE_EQ(width(again), 11);
}

TEST(CatalogTest, InteriorNodesAndInheritance) {
    // 2 -> [20 -> [10 11], 12]; node 20 has no Count, so it counts as one
    // page: only its first leaf is reachable and page 2 is leaf 12.
    OpenedDoc noCount(tree("/Kids [20 0 R 12 0 R] /Count 2",
                           {{20, "<< /Type /Pages /Kids [10 0 R 11 0 R] >>"},
                            {10, kThreeLeaves.at(10)},
                            {11, kThreeLeaves.at(11)},
                            {12, kThreeLeaves.at(12)}}));
    ASSERT_TRUE(noCount.doc->isOk());
    EXPECT_EQ(noCount.doc->catalog()->pageRef(1).number, 10);
    EXPECT_EQ(noCount.doc->catalog()->pageRef(2).number, 12);

    // With Count 2 on node 20, leaf 11 becomes page 2 and leaf 12 moves to page 3. Leaf 10 has no
    // entries of its own, so page 1 shows what comes down: Rotate from node 2 and CropBox from
    // node 20.
    OpenedDoc counted(tree("/Kids [20 0 R 12 0 R] /Count 3 /Rotate 90",
                           {{20, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 "
                                 "/CropBox [1 1 5 5] >>"},
                            {10, "<< /Type /Page >>"},
                            {11, kThreeLeaves.at(11)},
                            {12, kThreeLeaves.at(12)}}));
    Catalog* catalog = counted.doc->catalog();
    EXPECT_EQ(catalog->pageRef(2).number, 11);
    EXPECT_EQ(catalog->pageRef(3).number, 12);
    Page* first = catalog->page(1);
    EXPECT_EQ(first->rotation(), 90);
    EXPECT_TRUE(first->isCropped());
    EXPECT_DOUBLE_EQ(first->cropBox()->x2, 5);
    // No node gives an ArtBox, so it takes the crop box.
    EXPECT_DOUBLE_EQ(first->attributes()->artBox()->x2, 5);
    // No ancestor of leaf 10 has a MediaBox either. A good page then gets the default width of
    // 612, unlike the 50 of an empty page.
    EXPECT_DOUBLE_EQ(first->mediaBox()->x2, 612);
    // Leaf 12 hangs directly under node 2, so the CropBox of its sibling node 20 must not reach
    // it.
    EXPECT_FALSE(catalog->page(3)->isCropped());
}

// Loops in the page tree end: a branch that leads back to an ancestor gives
// empty pages, and leaf counting visits every node once.
TEST(CatalogTest, PageTreeLoops) {
    OpenedDoc loop(tree("/Kids [10 0 R 20 0 R] /Count 3",
                        {{10, "<< /Type /Page >>"},
                         {20, "<< /Type /Pages /Kids [2 0 R] /Count 2 >>"}}));
    ASSERT_TRUE(loop.doc->isOk());
    Catalog* catalog = loop.doc->catalog();
    EXPECT_EQ(catalog->pageRef(1).number, 10);
    // Page 2 falls into node 20, whose only kid is its own ancestor 2.
    EXPECT_EQ(catalog->pageRef(2).number, -1);
    EXPECT_DOUBLE_EQ(width(catalog->page(3)), 50);

    OpenedDoc counting(tree("/Kids [10 0 R 20 0 R] /Count 0",
                            {{10, "<< /Type /Page >>"},
                             {20, "<< /Type /Pages /Kids [2 0 R 20 0 R 11 0 R] >>"},
                             {11, "<< /Type /Page >>"}}));
    ASSERT_TRUE(counting.doc->isOk());
    // The leaves are 10 and 11. The links from node 20 to 2 and to itself add nothing.
    EXPECT_EQ(counting.doc->pageCount(), 2);

    // Nodes shared many times over cannot make the count explode.
    std::map<int, std::string> objects;
    // Each of the 60 nodes names the next one twice, so following every path would reach the leaf
    // 2^60 times. Visiting each node once finds it once.
    for (int i = 20; i < 80; ++i) {
        objects[i] = "<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R " +
                     std::to_string(i + 1) + " 0 R] >>";
    }
    objects[80] = "<< /Type /Page >>";
    OpenedDoc shared(tree("/Kids [20 0 R] /Count 0", objects));
    ASSERT_TRUE(shared.doc->isOk());
    EXPECT_EQ(shared.doc->pageCount(), 1);
}

// A chain of nested nodes deeper than any real tree ends with an empty page
// instead of exhausting the stack, whether the count is given or counted.
TEST(CatalogTest, DeepTreesEnd) {
    for (const char* count : {"1", "0"}) {
        std::map<int, std::string> objects;
        // This makes 3000 nested nodes, 20 to 3019, above the single leaf 3020.
        for (int i = 20; i < 3020; ++i) {
            objects[i] = "<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] /Count " +
                         count + " >>";
        }
        objects[3020] = "<< /Type /Page >>";
        OpenedDoc d(tree(std::string("/Kids [20 0 R] /Count ") + count, objects));
        ASSERT_TRUE(d.doc->isOk()) << count;
        ASSERT_GE(d.doc->pageCount(), 0) << count;
        // Counting may give up before it reaches the leaf and find no page at all, so page 1 is
        // looked at only when there is one.
        if (d.doc->pageCount() > 0) {
            EXPECT_EQ(d.doc->catalog()->pageRef(1).number, -1) << count;
        }
    }
}

TEST(CatalogTest, BadPagesGiveEmptyPages) {
    OpenedDoc d(tree("/Kids [10 0 R 11 0 R 12 0 R 13 0 R] /Count 4",
                     {{10, "<< /Type /Page /Contents 5 >>"},
                      {11, "<< /Type /Page /Annots /Name >>"},
                      {12, "(not a dictionary)"},
                      {13, "<< /Type /Page /Contents [] /Annots [] >>"}}));
    ASSERT_TRUE(d.doc->isOk());
    Catalog* catalog = d.doc->catalog();
    // 12 is skipped as a child, so the last good leaf moves up.
    EXPECT_EQ(catalog->pageRef(1).number, -1);
    // Objects 10 and 11 are dictionaries and keep their places as pages 1 and 2, but a number as
    // Contents and a name as Annots make them load as empty pages. The empty arrays of 13 are
    // accepted.
    EXPECT_EQ(catalog->pageRef(2).number, -1);
    EXPECT_EQ(catalog->pageRef(3).number, 13);
    EXPECT_DOUBLE_EQ(width(catalog->page(1)), 50);
    // The count stays 4 while only three children remain, so page 4 lies past the last leaf.
    EXPECT_DOUBLE_EQ(width(catalog->page(4)), 50);
}

TEST(CatalogTest, UnreadableRootFailsTheCatalog) {
    const char* roots[] = {
        "<< /Type /Catalog /Pages << /Count 1 >> >>",  // not a reference
        "<< /Type /Catalog /Pages 5 0 R >>",           // to a non-dictionary
    };
    for (const char* root : roots) {
        // Object 5 is an array, which the second root's Pages reference leads to. The first root
        // does not use it.
        OpenedDoc d({{1, root}, {5, "[1 2 3]"}});
        EXPECT_FALSE(d.doc->isOk()) << root;
        EXPECT_EQ(d.doc->errorCode(), PdfDocumentError::BadCatalog) << root;
    }
}

TEST(CatalogTest, KeptEntriesAndBaseUri) {
    std::map<int, std::string> objects = tree("/Kids [10 0 R] /Count 1", {{10, "<< /Type /Page >>"}});
    objects[1] =
        "<< /Type /Catalog /Pages 2 0 R /URI << /Base (http://example.com/) >> "
        "/Outlines << /Count 0 >> /OCProperties 7 0 R /AcroForm << /Fields [] >> "
        "/StructTreeRoot 8 0 R >>";
    objects[7] = "<< /OCGs [] >>";
    objects[8] = "<< /Type /StructTreeRoot /K [] >>";
    OpenedDoc d(objects);
    ASSERT_TRUE(d.doc->isOk());
    Catalog* catalog = d.doc->catalog();
    EXPECT_EQ(catalog->baseUri()->compareCString("http://example.com/"), 0);
    EXPECT_TRUE(catalog->outlines()->isDict());
    EXPECT_TRUE(catalog->ocProperties()->isDict());
    EXPECT_TRUE(catalog->acroForm()->isDict());
    // An entry the root lacks comes back as a null object, not as a null pointer.
    EXPECT_TRUE(catalog->metadata()->isNull());
    // Kept resolved, for readers that want it.
    ASSERT_TRUE(catalog->structTreeRoot()->isDict());
    EXPECT_TRUE(catalog->structTreeRoot()->getDict()->isType("StructTreeRoot"));

    // Without a base, the folder of the document.
    OpenedDoc plain(tree("/Kids [10 0 R] /Count 1", {{10, "<< /Type /Page >>"}}));
    const std::string expected = "file://localhost" + plain.dir.path();
    EXPECT_EQ(plain.doc->catalog()->baseUri()->compareCString(expected.c_str()), 0)
        << plain.doc->catalog()->baseUri()->cString();
}

TEST(CatalogTest, EmbeddedFiles) {
    // Object 10 is listed twice and object 99 does not exist, so array 30 is read for pages 10 and
    // 11 only. Of its three annotations just the first is an attachment with an EF entry, which
    // adds one file per page. Node 21 lists itself as a kid, so the walk of the name tree has to
    // end on a loop.
    std::map<int, std::string> objects =
        tree("/Kids [10 0 R 10 0 R 11 0 R 99 0 R] /Count 3",
             {{10, "<< /Type /Page /Annots 30 0 R >>"},
              {11, "<< /Type /Page /Annots 30 0 R >>"},
              {30, "[<< /Subtype /FileAttachment /FS << /F (att.txt) /EF << /F 40 0 R >> >> >> "
                   "<< /Subtype /FileAttachment /FS << /F (noef.txt) >> >> "
                   "<< /Subtype /Link >>]"},
              {20, "<< /Names [(key1) << /UF <FEFF00E9> /F (f1) /EF << /F 40 0 R >> >> "
                   "(key2) << /EF << /F 41 0 R >> >>] >>"},
              {21, "<< /Kids [20 0 R 21 0 R] >>"},
              {40, "(data)"},
              {41, "(data)"}});
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 21 0 R >> >>";
    OpenedDoc d(objects);
    ASSERT_TRUE(d.doc->isOk());
    const auto& files = d.doc->catalog()->embeddedFiles();
    // Two from the name tree (named by UF, then by the key), then the
    // attachment of the shared "Annots" array once per distinct page.
    ASSERT_EQ(files.size(), 4u);
    auto nameOf = [&](int i) {
        const EmbeddedFile* f = files[static_cast<size_t>(i)].get();
        return doctest::text(f->name(), f->nameLength());
    };
    // The UF string is UTF-16 with a byte order mark, 00E9 being the one character. It wins over
    // the F name "f1".
    EXPECT_EQ(nameOf(0), U"\u00e9");
    EXPECT_EQ(nameOf(1), U"key2");
    EXPECT_EQ(nameOf(2), U"att.txt");
    EXPECT_EQ(nameOf(3), U"att.txt");
    EXPECT_EQ(files[0]->streamRef()->getRefNumber(), 40);
}

}  // namespace
