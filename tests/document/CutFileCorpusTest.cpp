// Files cut short, as an interrupted download or copy leaves them: real
// files, with plain cross-reference tables and with cross-reference streams,
// cut at many points. Every cut file whose catalog and first page survive
// opens with that page; the file cut just before its cross-reference data
// draws its first page as mutool draws the same cut file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "document/Catalog.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "support/RecordingDevice.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

struct CutFile {
    const char* file;
    bool streamXref;  // cross-reference data in a stream (else a plain table)
    double maxMean, maxShare;  // page 1 of the file cut before its cross-reference data
    const char* why;
};

// Limits against mutool: measured values with some margin; they are those of
// the whole files, since a cut file draws exactly as its whole file does.
const CutFile kFiles[] = {
    {"pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf", true, 12.0, 0.065,
     "pdfTeX, objects packed in object streams; mutool places the Type 1 text a little "
     "differently (measured 9.6, share 0.051)"},
    {"pypdf/026-latex-multicolumn_multicolumn.pdf", true, 11.0, 0.06,
     "LaTeX text in object streams, as the file above (measured 8.5, share 0.048)"},
    {"pdfjs/doc_1_3_pages.pdf", true, 1.5, 0.01,
     "linearized: a first-page cross-reference stream at the start (measured 0.1)"},
    {"pdfjs/basicapi.pdf", false, 1.5, 0.01, "a plain table, three pages (measured 0.9, share 0.006)"},
    {"pypdf/014-outlines_mistitled_outlines_example.pdf", false, 1.5, 0.01,
     "a plain table with an outline (measured 0.3)"},
};

// Where an object of the whole file ends: its "endobj" (for a packed object,
// that of its object stream); 0 when the table does not know it.
size_t objectEnd(CrossRefTable* table, const std::string& data, int number, int depth = 0) {
    const CrossRefEntry* e = table->entry(number);
    if (!e || depth > 1) return 0;
    if (e->kind == CrossRefEntryKind::Compressed) {
        return objectEnd(table, data, static_cast<int>(e->offset), depth + 1);
    }
    if (e->kind != CrossRefEntryKind::Uncompressed) return 0;
    const size_t at = data.find("endobj", data.find("%PDF-") + e->offset);
    return at == std::string::npos ? 0 : at + 6;
}

// The length a cut file must keep for its catalog and first page to
// survive: the ends of the catalog, of the page tree nodes from the root to
// page 1, and of page 1 itself.
size_t survivalLength(const std::string& path, const std::string& data) {
    auto doc = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
    if (!doc->isOk() || doc->pageCount() < 1) return 0;
    CrossRefTable* table = doc->crossRefTable();
    std::set<int> numbers = {table->rootNumber()};
    const ObjectRef page = doc->catalog()->pageRef(1);
    int number = page.number;
    int generation = page.generation;
    for (int level = 0; level < 32 && number > 0 && numbers.insert(number).second; ++level) {
        PdfObject node;
        table->fetch(number, generation, &node);
        PdfObject parent;
        if (!node.isDict() || !node.getDict()->lookupRaw("Parent", &parent)->isRef()) break;
        number = parent.getRefNumber();
        generation = parent.getRefGeneration();
    }
    size_t length = 0;
    for (int n : numbers) length = std::max(length, objectEnd(table, data, n));
    return length;
}

TEST(CutFileCorpusTest, CutFilesOpenWhenCatalogAndFirstPageSurvive) {
    qvxtest::TempDir dir;
    int surviving = 0, opened = 0;
    for (size_t f = 0; f < std::size(kFiles); ++f) {
        const CutFile& c = kFiles[f];
        const std::string path = qvxtest::corpusDir() + "/" + c.file;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) QVX_SKIP_OR_FAIL() << "corpus file missing: " << path;
        std::fclose(file);
        const std::string data = qvxtest::readFile(path);
        SCOPED_TRACE(c.file);
        const size_t needed = survivalLength(path, data);
        ASSERT_GT(needed, 0u);
        // Where the last cross-reference section of the file begins: the line
        // of the last cross-reference stream, or where "startxref" leads (a
        // linearized file's first "startxref" leads to its first-page
        // section instead, at the start).
        size_t xref;
        if (c.streamXref) {
            const size_t obj = data.rfind(" obj", data.rfind("/XRef"));
            ASSERT_NE(obj, std::string::npos);
            xref = data.find_last_of("\r\n", obj) + 1;
        } else {
            const size_t startxref = data.rfind("startxref");
            ASSERT_NE(startxref, std::string::npos);
            xref = data.find("%PDF-") + std::strtoul(data.c_str() + startxref + 9, nullptr, 10);
            EXPECT_EQ(0, data.compare(xref, 4, "xref"));
        }
        ASSERT_GE(xref, needed);
        ASSERT_LT(xref, data.size());

        // Cut points spread over the file from a fixed seed, and at the
        // edges of the surviving part.
        std::mt19937 random(68 + static_cast<unsigned>(f));
        std::vector<size_t> cuts = {needed, needed - 1, needed + 1, xref};
        for (int i = 0; i < 20; ++i) cuts.push_back(1 + random() % (data.size() - 1));
        for (size_t cut : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(data.size()) +
                         ", catalog and page 1 end at " + std::to_string(needed));
            auto doc = doctest::openData(dir, data.substr(0, cut), nullptr, "cut.pdf");
            if (cut < needed) continue;  // whatever it does, it ends cleanly
            ++surviving;
            ASSERT_TRUE(doc->isOk());
            ASSERT_GE(doc->pageCount(), 1);
            Page* page = doc->catalog()->page(1);
            ASSERT_NE(page, nullptr);
            qvxtest::RecordingDevice device;
            doc->drawPage(&device, 1, {.resolutionX = 18, .resolutionY = 18});
            ++opened;
        }

        // Cut before the cross-reference data, the file keeps every object:
        // its first page draws as the whole file's does, and as mutool draws
        // the same cut file.
        QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
        ASSERT_EQ(0, qvxtest::runCommand({QVX_PAGERENDER, "-r", "50", "-f", "1", "-l", "1", path,
                                          dir.file("whole")})
                         .exitCode);
        const std::string cutFile = dir.file("before-xref.pdf");
        qvxtest::writeFile(cutFile, data.substr(0, xref));
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, cutFile, 1, 50, &r,
                                                     &error))
            << error;
        qvxtest::RenderComparison same;
        ASSERT_TRUE(qvxtest::compareImages(dir.file("ours-1.png"), dir.file("whole-1.png"), &same,
                                           &error))
            << error;
        EXPECT_EQ(same.width, same.refWidth);
        EXPECT_EQ(same.height, same.refHeight);
        EXPECT_EQ(0, same.mean);
        std::printf("%s cut at %zu: mean %.3f, share %.5f\n", c.file, xref, r.mean, r.share);
        EXPECT_LE(std::abs(r.width - r.refWidth), 1);
        EXPECT_LE(std::abs(r.height - r.refHeight), 1);
        EXPECT_LE(r.mean, c.maxMean) << c.why;
        EXPECT_LE(r.share, c.maxShare) << c.why;
    }
    std::printf("%d of %d cut files whose catalog and first page survive opened\n", opened,
                surviving);
}

}  // namespace
