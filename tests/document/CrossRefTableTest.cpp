#include "document/CrossRefTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CrossRefTableTestSupport.h"
#include "document/ObjectStream.h"
#include "document/security/DecryptingStream.h"
#include "support/PdfBuilder.h"

namespace {

using qvxtest::PdfBuilder;
using xreftest::fetched;
using xreftest::MemoryPdf;
using Xref = PdfBuilder::Xref;


std::string fetchedData(CrossRefTable* table, int n) {
    PdfObject o;
    table->fetch(n, 0, &o);
    return o.isStream() ? xreftest::streamData(o.getStream()) : "<not a stream>";
}

// Replaces every placeholder by a ten-digit offset (same length, so offsets
// written before stay right).
std::string patch(std::string data, const std::string& placeholder, size_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010zu", value);
    for (size_t at; (at = data.find(placeholder)) != std::string::npos;) {
        data.replace(at, placeholder.size(), digits);
    }
    return data;
}

// Catalog and page tree that every test file starts with.
void catalog(PdfBuilder& b) {
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
}

TEST(CrossRefTableTest, ReadsAClassicTable) {
    PdfBuilder b;
    catalog(b);
    b.object(3, "<< /Title (A title) /Producer <414243> >>");
    b.stream(4, "/Filter /ASCIIHexDecode", "68656C6C6F>", "5 0 R");
    b.object(5, "11");
    b.xref(Xref::Table, "/Root 1 0 R /Info 3 0 R");
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(PdfDocumentError::None, t->errorCode());
    EXPECT_EQ(1, t->rootNumber());
    EXPECT_EQ(0, t->rootGeneration());
    EXPECT_EQ(5, t->highestObjectNumber());
    EXPECT_EQ(b.lastSection(), t->lastSectionOffset());

    EXPECT_EQ("<< /Pages 2 0 R /Type /Catalog >>", fetched(t.get(), 1));
    // A stream whose Length is an indirect object.
    EXPECT_EQ("hello", fetchedData(t.get(), 4));

    PdfObject info, title;
    t->docInfo(&info);
    ASSERT_TRUE(info.isDict());
    info.getDict()->lookup("Title", &title);
    EXPECT_EQ("<41207469746c65>", xreftest::canonical(title));

    // The trailer resolves references through the table.
    PdfObject root;
    t->trailer()->getDict()->lookup("Root", &root);
    EXPECT_TRUE(root.isDict());

    // Wrong generation, the free object 0, numbers out of range.
    EXPECT_EQ("null", fetched(t.get(), 1, 1));
    EXPECT_EQ("null", fetched(t.get(), 0));
    EXPECT_EQ("null", fetched(t.get(), -1));
    EXPECT_EQ("null", fetched(t.get(), 100000));
}

TEST(CrossRefTableTest, ReadsCrossReferenceStreamsAndObjectStreams) {
    PdfBuilder b("1.5", std::string(300, 'j'));  // offsets count from the header
    b.compressed(1, "<< /Type /Catalog /Pages 2 0 R >>", 10);
    b.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 10);
    b.compressed(3, "(third) ", 10);
    b.objectStream(10, "", "", 4);  // the first object begins 4 bytes after the header
    b.compressed(4, "[4 0 R]", 12);
    b.objectStream(12);
    b.xref(Xref::Stream, "/Root 1 0 R", 11);
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(1, t->rootNumber());
    EXPECT_EQ(12, t->highestObjectNumber());
    EXPECT_EQ("<< /Pages 2 0 R /Type /Catalog >>", fetched(t.get(), 1));
    // Alternating between object streams, and any generation for
    // compressed objects.
    EXPECT_EQ("[ 4 0 R ]", fetched(t.get(), 4));
    EXPECT_EQ("<7468697264>", fetched(t.get(), 3, 7));
    EXPECT_EQ("[ 4 0 R ]", fetched(t.get(), 4));
    EXPECT_EQ("<< /Count 0.0000 /Kids [ ] /Type /Pages >>", fetched(t.get(), 2));

    const CrossRefEntry* e = t->entry(3);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(CrossRefEntryKind::Compressed, e->kind);
    EXPECT_EQ(10u, e->offset);
    EXPECT_EQ(2, e->generation);
}

TEST(CrossRefTableTest, NewestSectionWinsInIncrementalUpdates) {
    PdfBuilder b;
    catalog(b);
    b.object(3, "(three v1)");
    b.object(4, "(four v1)");
    b.xref(Xref::Table, "/Root 1 0 R /Info 4 0 R");
    b.object(3, "(three v2)");
    b.xref(Xref::Table, "/Root 1 0 R /Info 4 0 R");
    b.object(4, "(four v3)");
    b.object(5, "(five v3)");
    b.xref(Xref::Stream, "/Root 1 0 R /Info 3 0 R", 6);
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(xreftest::canonicalOfText("(three v2)"), fetched(t.get(), 3));
    EXPECT_EQ(xreftest::canonicalOfText("(four v3)"), fetched(t.get(), 4));
    EXPECT_EQ(xreftest::canonicalOfText("(five v3)"), fetched(t.get(), 5));
    // The newest trailer is the document's.
    PdfObject info;
    t->docInfo(&info);
    EXPECT_EQ(xreftest::canonicalOfText("(three v2)"), xreftest::canonical(info));
}

TEST(CrossRefTableTest, HybridFilesReadTheTableBeforeItsStream) {
    PdfBuilder b;
    catalog(b);
    b.object(3, "(two v1)");
    b.object(5, "(five v1)");
    const size_t first = b.xref(Xref::Table, "/Root 1 0 R");
    const size_t v1 = b.offsetOf(3);
    b.object(3, "(two v2)");
    const size_t v2 = b.offsetOf(3);
    b.object(5, "(five v2)");
    b.compressed(4, "(four)", 6);
    b.objectStream(6);
    // The stream section sends object 3 to its old version; the table
    // section that names the stream gets it right.
    b.wrongOffset(3, static_cast<long>(v1) - static_cast<long>(v2));
    const size_t stream = b.xrefSection(Xref::Stream, "", 7, false);
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", v2);
    const size_t table = b.offset();
    b.raw("xref\n3 1\n" + std::string(entry) + "trailer\n<< /Size 8 /Root 1 0 R /Prev " +
          std::to_string(first) + " /XRefStm " + std::to_string(stream) + " >>\n");
    b.startxref(table);
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(xreftest::canonicalOfText("(two v2)"), fetched(t.get(), 3));
    EXPECT_EQ(xreftest::canonicalOfText("(five v2)"), fetched(t.get(), 5));
    EXPECT_EQ(xreftest::canonicalOfText("(four)"), fetched(t.get(), 4));
}

TEST(CrossRefTableTest, SubsectionDeclaredFromOneMayBeginAtZero) {
    // Section 1 (older) lists objects 0, 1, 2 under the heading "1 3";
    // section 2 (newer) defines object 1 anew and must keep it.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /V (old) >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const size_t first = b.offset();
    char table[128];
    std::snprintf(table, sizeof table,
                  "xref\n1 3\n0000000000 65535 f\r\n%010zu 00000 n\r\n%010zu 00000 n\r\n",
                  b.offsetOf(1), b.offsetOf(2));
    b.raw(std::string(table) + "trailer\n<< /Size 3 /Root 1 0 R >>\n");
    b.startxref(first);
    {
        MemoryPdf t(b.data());
        ASSERT_TRUE(t->isOk());
        EXPECT_EQ(CrossRefEntryKind::Free, t->entry(0)->kind);
        EXPECT_NE(std::string::npos, fetched(t.get(), 1).find("/V <6f6c64>"));
        EXPECT_NE("null", fetched(t.get(), 2));
    }
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /V (new) >>");
    const size_t second = b.offset();
    std::snprintf(table, sizeof table, "xref\n1 1\n%010zu 00000 n\r\n", b.offsetOf(1));
    b.raw(std::string(table) + "trailer\n<< /Size 3 /Root 1 0 R /Prev " + std::to_string(first) +
          " >>\n");
    b.startxref(second);
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_NE(std::string::npos, fetched(t.get(), 1).find("/V <6e6577>"));
    EXPECT_NE("null", fetched(t.get(), 2));
}

TEST(CrossRefTableTest, PrevMayBeAReference) {
    PdfBuilder b;
    catalog(b);
    b.object(3, "(three)");
    const size_t first = b.xref(Xref::Table, "/Root 1 0 R");
    b.object(4, "(four)");
    b.xref(Xref::Table, "/Root 1 0 R /Prev " + std::to_string(first) + " 0 R", 0, false);
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(xreftest::canonicalOfText("(three)"), fetched(t.get(), 3));
    EXPECT_EQ(xreftest::canonicalOfText("(four)"), fetched(t.get(), 4));
}

// Section chains that lead back to themselves end; the objects stay readable.
TEST(CrossRefTableTest, SectionCyclesEnd) {
    struct Case {
        const char* name;
        std::string data;
    };
    std::vector<Case> cases;
    {  // A table whose Prev is its own offset.
        PdfBuilder b;
        catalog(b);
        b.xrefSection(Xref::Table, "/Root 1 0 R /Prev SELF000000", 0, false);
        b.startxref(b.lastSection());
        cases.push_back({"table Prev to itself", patch(b.data(), "SELF000000", b.lastSection())});
    }
    {  // A cross-reference stream whose Prev is its own offset.
        PdfBuilder b;
        catalog(b);
        b.xrefSection(Xref::Stream, "/Root 1 0 R /Prev SELF000000", 3, false);
        b.startxref(b.lastSection());
        cases.push_back({"stream Prev to itself", patch(b.data(), "SELF000000", b.lastSection())});
    }
    {  // Two sections whose Prev values point at each other.
        PdfBuilder b;
        catalog(b);
        b.xrefSection(Xref::Table, "/Root 1 0 R /Prev NEWER00000", 0, false);
        b.object(3, "(three)");
        b.xrefSection(Xref::Stream, "/Root 1 0 R", 4);
        b.startxref(b.lastSection());
        cases.push_back({"two-section cycle", patch(b.data(), "NEWER00000", b.lastSection())});
    }
    {  // A table whose XRefStm is the table itself.
        PdfBuilder b;
        catalog(b);
        b.xrefSection(Xref::Table, "/Root 1 0 R /XRefStm SELF000000", 0, false);
        b.startxref(b.lastSection());
        cases.push_back({"XRefStm to itself", patch(b.data(), "SELF000000", b.lastSection())});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPdf t(c.data);
        ASSERT_TRUE(t->isOk());
        EXPECT_EQ(1, t->rootNumber());
        EXPECT_EQ("<< /Count 0.0000 /Kids [ ] /Type /Pages >>", fetched(t.get(), 2));
    }
}

TEST(CrossRefTableTest, BrokenSectionsFailTheTable) {
    std::vector<std::pair<const char*, std::string>> cases;
    {
        PdfBuilder b;
        catalog(b);
        b.xref(Xref::Table, "/Root 1 0 R");
        b.raw("%" + std::string(1100, 'x') + "\n");
        cases.emplace_back("startxref too far from the end", b.data());
    }
    {
        PdfBuilder b;
        catalog(b);
        b.xrefSection(Xref::Table, "/Root 1 0 R");
        b.startxref(0);
        cases.emplace_back("startxref 0", b.data());
    }
    {
        PdfBuilder b;
        catalog(b);
        b.xref(Xref::Stream, "/Root 1 0 R", 3);
        std::string data = b.data();
        data.replace(data.find("/W [1 4 2]"), 10, "/W [1 5 2]");
        cases.emplace_back("width of 5", data);
    }
    {
        PdfBuilder b;
        catalog(b);
        b.object(4, "100");
        b.xref(Xref::Stream, "/Root 1 0 R", 3);
        std::string data = b.data();
        const size_t at = data.find("/Length", data.find("/Type /XRef"));
        data.replace(at, data.find(" >>", at) - at, "/Length 4 0 R");
        cases.emplace_back("stream section with an indirect Length", data);
    }
    {
        PdfBuilder b;
        catalog(b);
        b.xref(Xref::Table, "/Root 1 0 R");
        std::string data = b.data();
        data.replace(data.find("00000 n"), 7, "00000 x");
        cases.emplace_back("entry type x", data);
    }
    {
        PdfBuilder b;
        catalog(b);
        b.xref(Xref::Table, "/Root 1 0 R /Prev 999999");
        cases.emplace_back("Prev beyond the file", b.data());
    }
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        MemoryPdf t(data);
        EXPECT_FALSE(t->isOk());
        EXPECT_EQ(PdfDocumentError::Damaged, t->errorCode());
    }
}

TEST(CrossRefTableTest, TrailerWithoutRootIsRebuiltFromTheScan) {
    PdfBuilder b;
    catalog(b);
    b.stream(3, "", "0123456789", "4");  // Length wrong: the scan corrects it
    b.xref(Xref::Table, "/Root 1 0 R");
    b.object(4, "(four)");
    b.xref(Xref::Table, "/Info 4 0 R");
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ(1, t->rootNumber());
    // The data runs up to the "endstream" line, its line end included.
    EXPECT_EQ("0123456789\n", fetchedData(t.get(), 3));
}

TEST(CrossRefTableTest, SizesFromTheFileAreBounded) {
    std::vector<std::pair<const char*, std::string>> cases;
    {
        PdfBuilder b;
        catalog(b);
        b.xref(Xref::Table, "/Root 1 0 R");
        std::string data = b.data();
        data.replace(data.find("xref\n0 3\n"), 9, "xref\n0 2000000000\n");
        cases.emplace_back("huge subsection count", data);
    }
    {
        PdfBuilder b;
        catalog(b);
        b.xref(Xref::Stream, "/Root 1 0 R", 3);
        std::string data = b.data();
        data.replace(data.find("/Size 4"), 7, "/Size 2000000000");
        cases.emplace_back("huge Size", data);
    }
    {
        PdfBuilder b;
        catalog(b);
        b.xref(Xref::Stream, "/Root 1 0 R", 3);
        std::string data = b.data();
        data.replace(data.find("/Index [0 4 ]"), 13, "/Index [2000000000 4]");
        cases.emplace_back("huge Index", data);
    }
    {
        PdfBuilder b;
        catalog(b);
        const size_t at = b.offsetOf(1);
        char entry[64];
        std::snprintf(entry, sizeof entry, "xref\n2000000000 1\n%010zu 00000 n\r\n", at);
        b.xref(Xref::Table, "/Root 1 0 R");
        std::string data = b.data();
        data.replace(data.find("xref\n"), 5, entry);
        cases.emplace_back("huge first object number", data);
    }
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        MemoryPdf t(data);
        EXPECT_LE(t->size(), 65536);
        EXPECT_LE(t->highestObjectNumber(), 65536);
    }
}

// An array or dictionary parsed from the file is kept and handed out shared:
// one that a page names at every use (an ExtGState of thousands of entries
// set thousands of times) is parsed once. A stream is parsed at every fetch
// (each reader has a position of its own). The bytes parsed are counted, and
// the objects kept are bounded: past keptObjectCount the least recently used
// is parsed again.
TEST(CrossRefTableTest, ArraysAndDictionariesAreParsedOnceAndKept) {
    std::string entries, elements;
    for (int i = 0; i < 5000; ++i) {
        entries += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
        elements += std::to_string(i) + " ";
    }
    const int smallCount = CrossRefTable::keptObjectCount + 1;
    PdfBuilder b;
    catalog(b);
    b.object(3, "<< " + entries + ">>");
    b.object(4, "[" + elements + "]");
    b.stream(5, "", "0 0 1 rg 0 0 10 10 re f");
    for (int i = 0; i < smallCount; ++i) b.object(10 + i, "<< /N " + std::to_string(i) + " >>");
    b.xref(Xref::Table, "/Root 1 0 R");
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());

    struct Case {
        int number;
        size_t atLeast;  // bytes its parse reads
        bool kept;
    };
    const Case cases[] = {{3, entries.size(), true}, {4, elements.size(), true}, {5, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        PdfObject first, second;
        const int64_t start = t->bytesParsed();
        t->fetch(c.number, 0, &first);
        const int64_t once = t->bytesParsed() - start;
        EXPECT_GE(once, int64_t(c.atLeast) + CrossRefTable::fetchOverheadBytes);
        t->fetch(c.number, 0, &second);
        EXPECT_EQ(t->bytesParsed() - start, c.kept ? once : 2 * once);
        if (c.kept) {
            EXPECT_EQ(first.getKind(), second.getKind());
            EXPECT_TRUE(first.isDict() ? first.getDict() == second.getDict()
                                       : first.getArray() == second.getArray());
        } else {
            EXPECT_NE(first.getStream(), second.getStream());
        }
    }
    // A shared value outlives its entry in the table.
    PdfObject held;
    t->fetch(3, 0, &held);
    for (int i = 0; i < smallCount; ++i) {
        PdfObject o;
        t->fetch(10 + i, 0, &o);
    }
    PdfObject n;
    held.getDict()->lookup("K4999", &n);
    EXPECT_EQ(n.isInteger() ? n.getInteger() : -1, 4999);
    // The least recently used were dropped: object 3 and the first small one
    // are parsed again, the last small one is still kept.
    for (const auto& [number, parsedAgain] :
         std::vector<std::pair<int, bool>>{{10, true}, {3, true}, {10 + smallCount - 1, false}}) {
        SCOPED_TRACE(number);
        const int64_t start = t->bytesParsed();
        PdfObject o;
        t->fetch(number, 0, &o);
        EXPECT_EQ(t->bytesParsed() > start, parsedAgain);
    }
}

TEST(CrossRefTableTest, BrokenObjectStreamsReadAsNull) {
    struct Case {
        const char* name;
        const char* extraDict;
        const char* length;
    };
    const Case cases[] = {
        {"N 0", "/N 0", ""},
        {"N 1000001", "/N 1000001", ""},
        {"N beyond its header", "/N 900", ""},
        {"N inside itself", "/N 3 0 R", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 10);
        b.compressed(3, "5", 10);
        b.objectStream(10, c.extraDict, c.length);
        b.xref(Xref::Stream, "/Root 1 0 R", 11);
        std::string data = b.data();
        if (std::string(c.extraDict).find("/N ") == 0) {
            // Rename the builder's own /N (keeping every offset), so that
            // the test's is the one found.
            data.replace(data.find("/N 2 "), 5, "/X 2 ");
        }
        MemoryPdf t(data);
        ASSERT_TRUE(t->isOk());
        EXPECT_EQ("null", fetched(t.get(), 2));
        EXPECT_EQ("null", fetched(t.get(), 3));
        ObjectStream direct(t.get(), 10);
        EXPECT_FALSE(direct.isOk());
    }
}

// An object stream whose "Length" needs the object stream itself cannot have
// it: its data runs up to its "endstream", and its objects read.
TEST(CrossRefTableTest, ObjectStreamWhoseLengthIsInsideItselfEndsAtEndstream) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 10);
    b.compressed(3, "5", 10);
    b.objectStream(10, "", "3 0 R");
    b.xref(Xref::Stream, "/Root 1 0 R", 11);
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ("<< /Count 0.0000 /Kids [ ] /Type /Pages >>", fetched(t.get(), 2));
    EXPECT_EQ("5.0000", fetched(t.get(), 3));
    ObjectStream direct(t.get(), 10);
    EXPECT_TRUE(direct.isOk());
}

TEST(CrossRefTableTest, ObjectStreamsReachingEachOtherEnd) {
    // The Length of each object stream lives in the other one: the lookup
    // ends (the one needed while it is being read is Null), and each stream
    // then runs up to its "endstream".
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 10);
    b.compressed(3, "1000", 10);
    b.compressed(4, "1000", 20);
    b.objectStream(10, "", "4 0 R");
    b.objectStream(20, "", "3 0 R");
    b.xref(Xref::Stream, "/Root 1 0 R", 11);
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    for (int n : {2, 3, 4, 2}) {
        EXPECT_EQ(n == 2 ? "<< /Count 0.0000 /Kids [ ] /Type /Pages >>" : "1000.0000",
                  fetched(t.get(), n));
    }
}

TEST(CrossRefTableTest, ObjectStreamWhoseLengthLivesInAnother) {
    // Loading object stream 10 loads object stream 20 on the way (for the
    // Length); both stay cached, neither leaks, and both keep answering as
    // the fetches alternate without being parsed again.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.compressed(2, "<< /Type /Pages /Kids [] /Count 0 >>", 20);
    b.compressed(3, "(in ten)", 10);
    b.objectStream(10, "", "4 0 R");
    b.compressed(4, "00", 20);
    b.objectStream(20);
    b.xref(Xref::Stream, "/Root 1 0 R", 11);
    // Object 4 (in stream 20) holds stream 10's real length.
    std::string data = b.data();
    const size_t at = data.find("stream\n", data.find("10 0 obj")) + 7;
    const size_t length = data.find("\nendstream", at) - at;
    ASSERT_LT(length, 100u);
    const size_t four = data.find("\n00\n", data.find("20 0 obj"));
    ASSERT_NE(std::string::npos, four);
    data[four + 1] = static_cast<char>('0' + length / 10);
    data[four + 2] = static_cast<char>('0' + length % 10);
    MemoryPdf t(data);
    ASSERT_TRUE(t->isOk());
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(xreftest::canonicalOfText("(in ten)"), fetched(t.get(), 3));
        EXPECT_EQ("<< /Count 0.0000 /Kids [ ] /Type /Pages >>", fetched(t.get(), 2));
    }
    EXPECT_EQ(2, t->objectStreamParses());
}

TEST(CrossRefTableTest, StreamsNeedingThemselvesEnd) {
    PdfBuilder b;
    catalog(b);
    b.stream(3, "", "abc", "3 0 R");
    b.stream(4, "/Filter 4 0 R /DecodeParms 4 0 R", "abc");
    // A chain in which every stream names the next one twice: without a
    // bound the resolution takes 2^40 fetches.
    for (int n = 10; n < 50; ++n) {
        const std::string next = std::to_string(n + 1) + " 0 R";
        b.stream(n, "/Filter " + next + " /DecodeParms " + next, "abc");
    }
    b.xref(Xref::Table, "/Root 1 0 R");
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    // A Length that needs its own stream is none: the data runs up to its
    // "endstream".
    EXPECT_EQ("abc", fetchedData(t.get(), 3));
    EXPECT_EQ("abc", fetchedData(t.get(), 4));
    EXPECT_EQ("abc", fetchedData(t.get(), 10));
}

// A stream without a usable "Length" (none, not a number, out of range, or a
// reference to an object that cannot be read) runs up to the keyword
// "endstream", without the end of line before it (writers also put the
// keyword right after the data); a "Length" that leads to "endstream" is
// trusted even when the data holds the keyword.
TEST(CrossRefTableTest, StreamsWithoutAUsableLengthEndAtEndstream) {
    struct Case {
        const char* name;
        std::string body;  // the object after "3 0 obj\n"
        std::string expected;
    };
    const std::string data = "q 1 0 0 rg 0 0 10 10 re f Q";
    const std::vector<Case> cases = {
        {"no Length", "<< >>\nstream\n" + data + "\nendstream", data},
        {"real Length", "<< /Length 27.0 >>\nstream\n" + data + "\nendstream", data},
        {"negative Length", "<< /Length -27 >>\nstream\n" + data + "\nendstream", data},
        {"Length beyond 32 bits", "<< /Length 4294967296 >>\nstream\n" + data + "\nendstream",
         data},
        {"Length a string", "<< /Length (27) >>\nstream\n" + data + "\nendstream", data},
        {"Length null", "<< /Length null >>\nstream\n" + data + "\nendstream", data},
        {"Length of a missing object", "<< /Length 99 0 R >>\nstream\n" + data + "\nendstream",
         data},
        {"Length of a name", "<< /Length 4 0 R >>\nstream\n" + data + "\nendstream", data},
        {"CR LF before endstream", "<< >>\nstream\r\n" + data + "\r\nendstream", data},
        {"CR before endstream", "<< >>\nstream\r\n" + data + "\rendstream", data},
        {"no line end before endstream", "<< >>\nstream\n" + data + "endstream", data},
        {"blanks before endstream stay data", "<< >>\nstream\n" + data + "\n  endstream",
         data + "\n  "},
        {"the keyword only where a token ends", "<< >>\nstream\n" + data + " endstreamX\nendstream",
         data + " endstreamX"},
        {"data ending in a line end", "<< >>\nstream\n" + data + "\n\nendstream", data + "\n"},
        {"no data", "<< >>\nstream\nendstream", ""},
        {"right Length over an endstream line in the data",
         "<< /Length 15 >>\nstream\nab\nendstream\ncd\nendstream", "ab\nendstream\ncd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        catalog(b);
        b.object(3, c.body);
        b.object(4, "/NotANumber");
        b.stream(5, "", "next");
        b.xref(Xref::Table, "/Root 1 0 R");
        MemoryPdf t(b.data());
        ASSERT_TRUE(t->isOk());
        EXPECT_EQ(c.expected, fetchedData(t.get(), 3));
        EXPECT_EQ("next", fetchedData(t.get(), 5));
    }
    // A rebuilt table takes the recorded end, its line end included, with a
    // "Length" or without one.
    {
        PdfBuilder b;
        catalog(b);
        b.object(3, "<< >>\nstream\n" + data + "\nendstream");
        b.xref(Xref::Table, "/Root 1 0 R");
        MemoryPdf rebuilt(b.data(), true);
        ASSERT_TRUE(rebuilt->isOk());
        EXPECT_EQ(data + "\n", fetchedData(rebuilt.get(), 3));
    }
    // No "endstream" anywhere after the data: the stream fails.
    PdfBuilder b;
    catalog(b);
    b.object(3, "<< >>\nstream\n" + data);
    b.xref(Xref::Table, "/Root 1 0 R");
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    EXPECT_EQ("<not a stream>", fetchedData(t.get(), 3));
}

// RC4 is its own inverse: "decrypting" plain text encrypts it.
std::string rc4Crypt(const std::string& text, const uint8_t* key, int keyLength, int number) {
    DecryptingStream s(new MemorySourceStream(text.data(), 0, static_cast<uint32_t>(text.size()),
                                              nullptr),
                       key, CipherKind::Rc4, keyLength, number, 0);
    return xreftest::streamData(&s);
}

std::string hexOf(const std::string& bytes) {
    std::string hex = "<";
    char digits[4];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    return hex + ">";
}

TEST(CrossRefTableTest, DecryptsIndirectObjectsOnly) {
    const uint8_t key[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    PdfBuilder b;
    catalog(b);
    b.object(3, "[ " + hexOf(rc4Crypt("secret", key, 5, 3)) + " ]");
    b.stream(4, "/Filter /AHx", rc4Crypt("68656C6C6F>", key, 5, 4));
    b.compressed(5, "(plain in an object stream)", 6);
    b.objectStream(6);
    b.xref(Xref::Stream, "/Root 1 0 R /ID [(plain id) (plain id)]", 7);

    // The object stream's data must be encrypted as a whole.
    std::string data = b.data();
    const size_t at = data.find("stream\n", data.find("6 0 obj")) + 7;
    const size_t end = data.find("\nendstream", at);
    data.replace(at, end - at, rc4Crypt(data.substr(at, end - at), key, 5, 6));

    MemoryPdf t(data);
    ASSERT_TRUE(t->isOk());
    const ByteString owner("o"), user("u"), id("plain id");
    t->setEncryption(-4, false, key, 5, 1, CipherKind::Rc4, &owner, &user, &id);
    EXPECT_TRUE(t->isEncrypted());
    EXPECT_EQ(-4, t->permissionFlags());
    EXPECT_EQ(5, t->fileKeyLength());

    EXPECT_EQ(xreftest::canonicalOfText("[(secret)]"), fetched(t.get(), 3));
    EXPECT_EQ("hello", fetchedData(t.get(), 4));
    EXPECT_EQ(xreftest::canonicalOfText("(plain in an object stream)"), fetched(t.get(), 5));
    PdfObject ids;
    t->trailer()->getDict()->lookup("ID", &ids);
    EXPECT_EQ(xreftest::canonicalOfText("[(plain id) (plain id)]"), xreftest::canonical(ids));
}

// An encrypted stream without "Length" is decrypted from its first byte to
// the last one before the end of line of its "endstream" line: no stray
// byte decrypted from the line end follows the text.
TEST(CrossRefTableTest, EncryptedStreamWithoutLengthDecryptsToItsEnd) {
    const uint8_t key[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    const std::string text = "BT /F1 12 Tf (secret) Tj ET";
    const std::string encrypted = rc4Crypt(text, key, 5, 3);
    ASSERT_NE('\r', encrypted.back());  // the fixture's own line end stays the only one
    PdfBuilder b;
    catalog(b);
    b.stream(3, "", encrypted, "none");
    b.xref(Xref::Table, "/Root 1 0 R");
    MemoryPdf t(b.data());
    ASSERT_TRUE(t->isOk());
    const ByteString owner("o"), user("u"), id("id");
    t->setEncryption(-4, false, key, 5, 1, CipherKind::Rc4, &owner, &user, &id);
    EXPECT_EQ(text, fetchedData(t.get(), 3));
}

}  // namespace
