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
    ASSERT_TRUE(read->isOk());  // the table reads; its stale entries are found by the scan
    EXPECT_EQ("<< /Pages 2 0 R /Type /Catalog >>", fetched(read.get(), 1));
    uint32_t end;
    EXPECT_FALSE(read->streamEnd(0, &end));  // lengths stay its own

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

// A table that reads but whose entries point to the wrong place (an object
// moved by an edit): the first fetch that finds no object, or another one,
// at an entry's offset scans the file once; the object is fetched where the
// scan found it and the entry is corrected. Entries that work, and entries
// for which the scan finds nothing, stay as they are.
TEST(CrossRefRepairTest, StaleEntriesAreCorrectedFromOneScan) {
    struct Case {
        const char* name;
        Xref xref;
        long delta;  // the error of the stale entries
    };
    const Case cases[] = {
        {"table, offsets a few bytes ahead", Xref::Table, 5},
        {"table, offsets a few bytes behind", Xref::Table, -9},
        {"stream, offsets far off", Xref::Stream, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.stream(3, "", "stream data");
        b.object(4, "(four)");
        // Only a cross-reference stream can point into an object stream.
        const bool objectStream = c.xref == Xref::Stream;
        if (objectStream) {
            b.compressed(5, "(in the object stream)", 6);
            b.objectStream(6);
        }
        b.object(7, "(seven)");
        b.raw("% padding that a far-off entry may land in\n" + std::string(400, ' ') + "\n");
        b.wrongOffset(3, c.delta).wrongOffset(6, c.delta).wrongOffset(7, c.delta);
        b.xref(c.xref, "/Root 1 0 R", 9);

        MemoryPdf t(b.data());
        ASSERT_TRUE(t->isOk());
        const uint32_t staleOffset = t->entry(7)->offset;
        EXPECT_NE(b.offsetOf(7), staleOffset);
        EXPECT_EQ(xreftest::canonicalOfText("(four)"), fetched(t.get(), 4));
        EXPECT_EQ(xreftest::canonicalOfText("(seven)"), fetched(t.get(), 7));
        EXPECT_EQ(b.offsetOf(7), t->entry(7)->offset);  // corrected for later fetches
        if (objectStream) {
            EXPECT_EQ(xreftest::canonicalOfText("(in the object stream)"), fetched(t.get(), 5));
        }
        PdfObject s;
        t->fetch(3, 0, &s);
        ASSERT_TRUE(s.isStream());
        EXPECT_EQ("stream data", xreftest::streamData(s.getStream()));
        EXPECT_EQ(b.offsetOf(4), t->entry(4)->offset);
        EXPECT_EQ("null", fetched(t.get(), 3, 1));  // another generation is not looked for
    }

    // The scan finds nothing better: the entry and the result stay.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.wrongOffset(2, 4);
    b.xref(Xref::Table, "/Root 1 0 R");
    std::string data = b.data();
    data.replace(b.offsetOf(2), 1, "9");  // object 2 is gone from the file
    MemoryPdf t(data);
    ASSERT_TRUE(t->isOk());
    const uint32_t before = t->entry(2)->offset;
    EXPECT_EQ("null", fetched(t.get(), 2));
    EXPECT_EQ(before, t->entry(2)->offset);
}

// A stream whose "Length" leads neither to "endstream" nor to "endobj" ends
// at the next "endstream" line (the end of line before it is not data), in
// a table read from its sections; a "Length" that leads to "endobj" keeps
// the parser's 5000 bytes of slack.
TEST(CrossRefRepairTest, WrongStreamLengthsEndAtEndstream) {
    const std::string data(7000, 'd');
    struct Case {
        const char* lengthText;
        size_t expected;
    };
    const Case cases[] = {
        {"0", data.size()},      // the data without its end of line
        {"100", data.size()},    // too short
        {"99999", data.size()},  // beyond the end of the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthText);
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.stream(3, "", data, c.lengthText);
        b.stream(4, "", "next");
        b.xref(Xref::Table, "/Root 1 0 R");
        MemoryPdf t(b.data());
        ASSERT_TRUE(t->isOk());
        PdfObject s;
        t->fetch(3, 0, &s);
        ASSERT_TRUE(s.isStream());
        EXPECT_EQ(c.expected, xreftest::streamData(s.getStream()).size());
        t->fetch(4, 0, &s);
        ASSERT_TRUE(s.isStream());
        EXPECT_EQ("next", xreftest::streamData(s.getStream()));
    }

    // "endstream" left out, "Length" right: the data and 5000 bytes more.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.object(3, "<< /Length 4 >>\nstream\nabcd\n");  // no "endstream" before "endobj"
    b.raw(std::string(6000, ' ') + "\n");
    b.stream(4, "", "next");
    b.xref(Xref::Table, "/Root 1 0 R");
    MemoryPdf t(b.data());
    PdfObject s;
    t->fetch(3, 0, &s);
    ASSERT_TRUE(s.isStream());
    EXPECT_EQ(5004u, xreftest::streamData(s.getStream()).size());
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

TEST(CrossRefRepairTest, FailsWithoutATrailerOrACatalog) {
    MemoryPdf t("%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<< /Size 2 >>\n", true);
    EXPECT_FALSE(t->isOk());
    EXPECT_EQ(PdfDocumentError::Damaged, t->errorCode());

    // A dictionary that only mentions a catalog is none, and neither is a
    // catalog whose page tree was cut off.
    for (const char* text : {"%PDF-1.4\n1 0 obj\n<< /Note /Catalog /Pages 2 0 R >>\nendobj\n"
                             "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n",
                             "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                             "2 0 obj\n<< "}) {
        MemoryPdf cut(text, true);
        EXPECT_FALSE(cut->isOk());
    }
}

// A file cut short has lost its trailer with its cross-reference data: the
// catalog is the last object whose dictionary has /Type /Catalog, and the
// document information the last dictionary that reads as one.
TEST(CrossRefRepairTest, CutFilesTakeTheLastCatalogAndInformation) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.object(3, "<< /Producer (old) >>");
    b.xref(Xref::Table, "/Root 1 0 R /Info 3 0 R");
    // An update, cut inside its cross-reference table.
    b.object(4, "<< /Type /Annot /Subtype /Text /CreationDate (D:2020) >>");
    b.object(5, "<< /Producer (new)\n/CreationDate (D:2021) >>");
    b.raw("6 0 obj\n<<\n/Pages 2 0 R\n/Type\n/Catalog\n>>\nendobj\n");
    b.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string whole = b.data();
    b.xref(Xref::Table, "/Root 6 0 R /Info 5 0 R");
    const std::string cut = b.data().substr(0, whole.size() + 30);
    // Cut in the old trailer as well: no trailer at all survives.
    for (const std::string& text : {cut, cut.substr(0, cut.find("trailer")) +
                                             whole.substr(whole.find("%%EOF") + 6)}) {
        MemoryPdf t(text, true);
        ASSERT_TRUE(t->isOk());
        // The old trailer, when it is whole, still names the catalog.
        const bool oldTrailer = text.find("trailer") != std::string::npos;
        EXPECT_EQ(oldTrailer ? 1 : 6, t->rootNumber());
        if (!oldTrailer) {
            EXPECT_EQ(xreftest::canonicalOfText("<< /Size 8 /Root 6 0 R /Info 5 0 R >>"),
                      xreftest::canonical(*t->trailer()));
            PdfObject info;
            t->docInfo(&info);
            ASSERT_TRUE(info.isDict());
            PdfObject producer;
            EXPECT_EQ("new", std::string(info.getDict()->lookup("Producer", &producer)
                                             ->getString()
                                             ->cString()));
        }
    }

    // A catalog without any information dictionary, whose name is cut in
    // two by the scan's 255-byte pieces of a long line.
    std::string text = "%PDF-1.4\n3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                       "9 0 obj\n<< /Pages 3 0 R /Filler (";
    text += std::string(255 - (text.size() - text.rfind('\n') - 1) - 12, 'x');
    text += ") /Type /Catalog >>\nendobj\n";
    MemoryPdf t(text, true);
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(9, t->rootNumber());
    PdfObject info;
    EXPECT_TRUE(t->docInfo(&info)->isNull());
}

// Objects packed in object streams are recovered from the streams' headers;
// a cross-reference stream's dictionary serves as the trailer.
TEST(CrossRefRepairTest, ObjectsInObjectStreamsAreRecovered) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(3, "(three, plain before the stream)");
    b.object(4, "(four, plain before the stream)");
    b.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 5);
    b.compressed(3, "(three, packed)", 5);
    b.compressed(4, "(four, packed first)", 5);
    b.objectStream(5);
    b.compressed(4, "(four, packed later)", 8);
    b.objectStream(8);
    b.object(9, "(nine)");
    b.compressed(9, "(nine, packed before its plain update)", 10);
    b.objectStream(10);
    b.object(9, "(nine, plain after the stream)");
    b.xref(Xref::Stream, "/Root 1 0 R", 6);
    {
        MemoryPdf t(b.data(), true);
        ASSERT_TRUE(t->isOk());
        EXPECT_EQ(1, t->rootNumber());
        EXPECT_EQ(xreftest::canonicalOfText("<< /Type /Pages /Kids [] /Count 0 >>"),
                  fetched(t.get(), 2));
        EXPECT_EQ(xreftest::canonicalOfText("(three, packed)"), fetched(t.get(), 3));
        EXPECT_EQ(xreftest::canonicalOfText("(four, packed later)"), fetched(t.get(), 4));
        EXPECT_EQ(xreftest::canonicalOfText("(nine, plain after the stream)"), fetched(t.get(), 9));
    }
    // The same file cut before its cross-reference stream: the catalog is
    // found among the objects, the packed ones too.
    PdfBuilder c;
    c.compressed(1, "<< /Type /Catalog /Pages 2 0 R >>", 5);
    c.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 5);
    c.objectStream(5, "", "", 0);
    const std::string cut = c.data();
    MemoryPdf t(cut, true);
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(1, t->rootNumber());
    EXPECT_EQ(xreftest::canonicalOfText("<< /Type /Pages /Kids [] /Count 0 >>"),
                  fetched(t.get(), 2));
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
    // Many unterminated objects that may be catalogs, without a trailer:
    // each is read only up to the next object line.
    {
        std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                           "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        for (int i = 3; i < 20000; ++i) {
            text += std::to_string(i) + " 0 obj [ /Catalog\n";
        }
        MemoryPdf t(text, true);
        ASSERT_TRUE(t->isOk());
        EXPECT_EQ(1, t->rootNumber());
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
