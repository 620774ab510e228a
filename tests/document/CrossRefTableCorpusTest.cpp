// Every file of the real-world corpus (many damaged or fuzzed on purpose)
// gets a table, read or rebuilt, and every object of it is fetched and its
// stream data read, without crash, hang or sanitizer finding.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CrossRefTableTestSupport.h"
#include "document/CrossRefTable.h"
#include "support/TestPaths.h"

namespace {

struct CorpusFile {
    std::string path;
    std::string password;
};

std::vector<CorpusFile> corpusFiles() {
    std::vector<CorpusFile> files;
    std::ifstream index(qvxtest::corpusDir() + "/index.tsv");
    std::string line;
    std::getline(index, line);  // column names
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        CorpusFile f;
        std::getline(fields, f.path, '\t');
        std::getline(fields, f.password, '\t');
        if (!f.path.empty()) {
            files.push_back(f);
        }
    }
    return files;
}

TEST(CrossRefTableCorpusTest, EveryFileSetsUpAndEveryObjectFetches) {
    const std::vector<CorpusFile> files = corpusFiles();
    if (files.empty()) {
        QVX_SKIP_OR_FAIL() << "no corpus at " << qvxtest::corpusDir();
    }
    int usable = 0;
    int objects = 0;
    std::set<std::string> unusable;
    for (const CorpusFile& f : files) {
        SCOPED_TRACE(f.path);
        xreftest::FilePdf pdf(qvxtest::corpusDir() + "/" + f.path);
        ASSERT_NE(nullptr, pdf.get());
        if (!pdf->isOk()) {
            unusable.insert(f.path);
            continue;
        }
        ++usable;
        // Whether a password fits is the security handler's matter; the
        // objects are fetched either way (decrypted when it fits).
        pdf.unlock("", f.password);
        for (int i = 0; i < pdf->size(); ++i) {
            const CrossRefEntry* e = pdf->entry(i);
            if (e->kind == CrossRefEntryKind::Free) {
                continue;
            }
            PdfObject o;
            pdf->fetch(i, e->kind == CrossRefEntryKind::Uncompressed ? e->generation : 0, &o);
            ++objects;
            if (o.isStream()) {
                // Enough of the data to run every decoder, not all of a
                // large image.
                xreftest::streamData(o.getStream(), 1u << 16);
            }
        }
        PdfObject info;
        pdf->docInfo(&info);
    }
    // The files whose cross-reference data neither reads nor repairs into a
    // table; every other file must set up.
    const std::set<std::string> kExpectedUnusable = {
        "pypdf/009-pdflatex-geotopo_GeoTopo.pdf",  // an empty file
    };
    EXPECT_EQ(unusable, kExpectedUnusable);
    EXPECT_GT(usable, static_cast<int>(files.size()) * 9 / 10);
    EXPECT_GT(objects, 1000);
}

}  // namespace
