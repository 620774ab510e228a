// Object streams are parsed once per document while a few of them are in
// use, however the objects a reader fetches alternate between them.

#include "CrossRefTableTestSupport.h"
#include "DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "support/AllocationFaults.h"

namespace {

using qvxtest::PdfBuilder;

// A document of the given number of pages whose page objects alternate
// between object streams, each also declaring `fillers` more objects in its
// header: the same pair repeated, as a crafted file does to make every parse
// of the stream expensive.
std::string alternatingObjectStreams(int pages, int streams, int fillers) {
    PdfBuilder b;
    const int firstStream = pages + 10;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(3 + p) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    // The fillers come first, numbered like the stream's first page: its
    // real entry, queued after them, is the one the table keeps.
    for (int s = 0; s < streams && s < pages; ++s) {
        for (int i = 0; i < fillers; ++i) b.compressed(3 + s, "", firstStream + s);
    }
    for (int p = 0; p < pages; ++p) {
        b.compressed(3 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                     firstStream + p % streams);
    }
    for (int s = 0; s < streams; ++s) b.objectStream(firstStream + s);
    b.xref(PdfBuilder::Xref::Stream, "/Root 1 0 R", firstStream + streams);
    return b.data();
}

}  // namespace

// Opening reads every page object once; with the pages alternating between
// two crowded object streams each stream is still parsed once, so the work
// grows with the file and not with pages times declared objects.
TEST(ObjectStreamCacheTest, AlternatingStreamsAreParsedOnce) {
    struct Case {
        int pages;
        int streams;
        int fillers;
        int parses;
    };
    const Case cases[] = {
        {40, 2, 20000, 2},
        {1000, 2, 20000, 2},
        {10000, 2, 20000, 2},
        {2 * CrossRefTable::objectStreamCacheSize, CrossRefTable::objectStreamCacheSize, 10,
         CrossRefTable::objectStreamCacheSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages in " + std::to_string(c.streams));
        qvxtest::TempDir dir;
        auto doc = doctest::openData(dir, alternatingObjectStreams(c.pages, c.streams, c.fillers));
        ASSERT_TRUE(doc->isOk());
        EXPECT_EQ(c.pages, doc->pageCount());
        EXPECT_EQ(c.parses, doc->crossRefTable()->objectStreamParses());
    }
}

// More streams than the cache keeps: the least recently used go and are
// parsed again when needed, without reading their headers again; every
// object still reads.
TEST(ObjectStreamCacheTest, EvictedStreamsSkipTheirHeaders) {
    const int streams = CrossRefTable::objectStreamCacheSize + 2;
    xreftest::MemoryPdf t(alternatingObjectStreams(streams * 2, streams, 50));
    ASSERT_TRUE(t->isOk());
    PdfObject page;
    for (int round = 0; round < 2; ++round) {
        for (int p = 0; p < streams * 2; ++p) {
            t->fetch(3 + p, 0, &page);
            ASSERT_TRUE(page.isDict()) << p;
            page.free();
        }
    }
    // Round robin over more streams than the cache keeps: two loads of each
    // stream per round, one header read each.
    EXPECT_EQ(4 * streams, t->objectStreamLoads());
    EXPECT_EQ(streams, t->objectStreamParses());
}

// A crowded header that turns out to be broken is read once: the objects of
// that stream then read as Null at once.
TEST(ObjectStreamCacheTest, RefusedHeaderIsReadOnce) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    for (int i = 0; i < 20000; ++i) b.compressed(3, "", 10);
    b.compressed(3, "(three)", 10);
    b.compressed(4, "(four)", 10);
    b.objectStream(10);
    b.xref(PdfBuilder::Xref::Stream, "/Root 1 0 R", 11);
    std::string data = b.data();
    // The header's last offset becomes a word: the whole header is refused.
    const size_t header = data.find("stream\n", data.find("10 0 obj")) + 7;
    const size_t lastPair = data.rfind(" 4 ", data.find('\n', header));
    ASSERT_NE(std::string::npos, lastPair);
    data.replace(lastPair + 3, 1, "x");
    xreftest::MemoryPdf t(data);
    ASSERT_TRUE(t->isOk());
    PdfObject object;
    for (int round = 0; round < 3; ++round) {
        for (int n : {3, 4}) {
            t->fetch(n, 0, &object);
            EXPECT_TRUE(object.isNull());
            object.free();
        }
    }
    EXPECT_EQ(1, t->objectStreamParses());
}

// Reading objects from object streams with allocations failing in turn,
// objects' own included, leaves nothing behind.
TEST(ObjectStreamCacheTest, ReadingLeavesNothingOnAllocationFailure) {
    const std::string pdf = alternatingObjectStreams(4, 2, 1);
    const auto read = [&] {
        xreftest::MemoryPdf t(pdf);
        PdfObject page;
        for (int number = 3; number < 7; ++number) t->fetch(number, 0, &page);
    };
    EXPECT_TRUE(qvxtest::walkLeftNothing(qvxtest::walkAllocationFaults(
        read, 20000, qvxtest::FaultPoints::Every, qvxtest::FaultKinds::WithObjects)));
}
