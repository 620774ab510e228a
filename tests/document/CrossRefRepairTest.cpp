#include <gtest/gtest.h>

#include <string>

#include "CrossRefTableTestSupport.h"
#include "document/CrossRefTable.h"
#include "support/PdfBuilder.h"

namespace {

using qvxtest::PdfBuilder;
using xreftest::fetched;
using xreftest::MemoryPdf;
using Xref = PdfBuilder::Xref;

TEST(CrossRefRepairTest, RebuildsShiftedOffsets) {
    PdfBuilder b("1.4", "junk before the header\n");
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "", "some data", "100");  // Length too long: the scan corrects it
    b.object(4, "(four)");
    b.wrongOffset(1, 7).wrongOffset(4, -3);
    b.xref(Xref::Table, "/Root 1 0 R");

    MemoryPdf read(b.data());
    ASSERT_TRUE(read->isOk());  // the table reads, but leads nowhere
    EXPECT_EQ("null", fetched(read.get(), 1));
    uint32_t end;
    EXPECT_FALSE(read->streamEnd(0, &end));

    MemoryPdf repaired(b.data(), true);
    ASSERT_TRUE(repaired->isOk());
    EXPECT_EQ(1, repaired->rootNumber());
    EXPECT_EQ(4, repaired->highestObjectNumber());
    EXPECT_EQ("<< /Pages 2 0 R /Type /Catalog >>", fetched(repaired.get(), 1));
    EXPECT_EQ(xreftest::canonicalOfText("(four)"), fetched(repaired.get(), 4));
    // Entries count from the header, stream ends from the file's start.
    EXPECT_EQ(b.offsetOf(4), repaired->entry(4)->offset);
    PdfObject s;
    repaired->fetch(3, 0, &s);
    ASSERT_TRUE(s.isStream());
    EXPECT_EQ("some data\n", xreftest::streamData(s.getStream()));
}

TEST(CrossRefRepairTest, ScanRules) {
    const std::string text =
        "%PDF-1.4\n"
        "0 0 obj\n(object zero)\nendobj\n"                      // object 0 is ignored
        "7 0 obj\n(seven a)\nendobj\n"
        "7 0 obj (seven b) endobj\n"                            // same generation: later wins
        "8 1 obj\n(eight gen 1)\nendobj\n"
        "8 0 obj\n(eight gen 0)\nendobj\n"                      // lower generation: ignored
        "9 0obj\n(not an object line)\nendobj\n"
        "1 0 obj << /Type /Catalog >>\nendobj\n"                // text after obj is fine
        "trailer\n<< /Root 1 0 R /Size 10 >>\n"
        "   trailer << /Root 7 0 R >>\n"                        // indented: read after the keyword
        "trailer\n<< /Size 3 >>\n"                              // no Root: ignored
        "trailer\n<< /Root (not a reference) >>\n";
    MemoryPdf t(text, true);
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(7, t->rootNumber());
    EXPECT_EQ("null", fetched(t.get(), 0));
    EXPECT_EQ(xreftest::canonicalOfText("(seven b)"), fetched(t.get(), 7));
    EXPECT_EQ(xreftest::canonicalOfText("(eight gen 1)"), fetched(t.get(), 8, 1));
    EXPECT_EQ("null", fetched(t.get(), 9));
    EXPECT_EQ("<< /Type /Catalog >>", fetched(t.get(), 1));
    EXPECT_EQ(8, t->highestObjectNumber());
}

TEST(CrossRefRepairTest, FailsWithoutATrailerNamingACatalog) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.xref(Xref::Stream, "/Root 1 0 R", 3);  // no "trailer" line at all
    MemoryPdf t(b.data(), true);
    EXPECT_FALSE(t->isOk());
    EXPECT_EQ(PdfDocumentError::Damaged, t->errorCode());

    MemoryPdf t2("%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<< /Size 2 >>\n", true);
    EXPECT_FALSE(t2->isOk());
}

TEST(CrossRefRepairTest, ObjectsOnlyInObjectStreamsGetNoEntry) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 5);
    b.objectStream(5);
    b.xref(Xref::Stream, "/Root 1 0 R", 6);
    b.raw("trailer\n<< /Root 1 0 R >>\n");
    MemoryPdf t(b.data(), true);
    ASSERT_TRUE(t->isOk());
    EXPECT_NE("null", fetched(t.get(), 1));
    EXPECT_EQ("null", fetched(t.get(), 2));
}

TEST(CrossRefRepairTest, StreamEndsAreFoundByBinarySearch) {
    std::string text = "%PDF-1.4\n";
    std::vector<uint32_t> ends;
    for (int i = 0; i < 100; ++i) {
        text += "xx\n";
        ends.push_back(static_cast<uint32_t>(text.size()));
        text += (i % 2 ? "  endstream\n" : "endstream\n");
    }
    text += "trailer << /Root 1 0 R >>\n";
    MemoryPdf t(text, true);
    ASSERT_TRUE(t->isOk());
    uint32_t end = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        ASSERT_TRUE(t->streamEnd(ends[i], &end));
        EXPECT_EQ(ends[i], end);
        ASSERT_TRUE(t->streamEnd(ends[i] - 2, &end));
        EXPECT_EQ(ends[i], end);
    }
    EXPECT_TRUE(t->streamEnd(0, &end));
    EXPECT_EQ(ends[0], end);
    EXPECT_FALSE(t->streamEnd(ends.back() + 1, &end));
}

TEST(CrossRefRepairTest, HostileScansStayBounded) {
    // Object numbers far beyond what the file can hold are ignored.
    {
        MemoryPdf t("%PDF-1.4\n2000000000 0 obj\n(x)\nendobj\n"
                    "99999999999999999999 0 obj\n(y)\nendobj\n"
                    "1 0 obj\n<< >>\nendobj\ntrailer << /Root 1 0 R >>\n",
                    true);
        ASSERT_TRUE(t->isOk());
        EXPECT_LE(t->size(), 1024);
        EXPECT_EQ(1, t->highestObjectNumber());
    }
    // Many unterminated trailers: each is read only up to the next one.
    {
        std::string text = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer << /Root 1 0 R >>\n";
        for (int i = 0; i < 20000; ++i) {
            text += "trailer << /Size (\n";
        }
        MemoryPdf t(text, true);
        ASSERT_TRUE(t->isOk());
        EXPECT_EQ(1, t->rootNumber());
    }
}

}  // namespace
