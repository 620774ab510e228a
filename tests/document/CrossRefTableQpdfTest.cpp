// Compares the objects this table fetches with what qpdf reads from the same
// files. qpdf writes each file under test (classic table, object streams,
// leading junk, shifted offsets, encryption) and then a QDF copy of it, in
// which every object is preceded by "%% Original object ID: N G" and every
// stream qpdf can decode (the general-purpose filters) is stored decoded.
// Each object of the QDF copy is then compared with our fetch of (N, G):
// structurally, with references mapped back to the original numbers, and for
// streams also the decoded data.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CrossRefTableTestSupport.h"
#include "document/CrossRefTable.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

using qvxtest::PdfBuilder;
using Xref = PdfBuilder::Xref;

const char* const userPassword = "user";
const char* const ownerPassword = "owner";

bool runQpdf(std::vector<std::string> args) {
    args.insert(args.begin(), "qpdf");
    // 0: fine; 3: warnings (a damaged file was repaired).
    const int rc = qvxtest::runCommand(args).exitCode;
    return rc == 0 || rc == 3;
}

// QDF object number -> original (number, generation).
std::map<int, std::pair<int, int>> originalIds(const std::string& qdf) {
    std::map<int, std::pair<int, int>> ids;
    const std::string marker = "%% Original object ID: ";
    for (size_t at = qdf.find(marker); at != std::string::npos; at = qdf.find(marker, at + 1)) {
        int number, generation, qdfNumber;
        if (std::sscanf(qdf.c_str() + at + marker.size(), "%d %d\n%d 0 obj", &number, &generation,
                        &qdfNumber) == 3) {
            ids[qdfNumber] = {number, generation};
        }
    }
    return ids;
}

// True when every filter of the stream is one that qpdf decodes at the
// "generalized" level (so its QDF copy holds decoded data).
bool generalFilters(Stream* s) {
    static const std::set<std::string> general = {
        "FlateDecode", "Fl", "LZWDecode", "LZW", "ASCIIHexDecode", "AHx", "ASCII85Decode",
        "A85", "RunLengthDecode", "RL"};
    PdfObject filter;
    s->dict()->lookup("Filter", &filter);
    if (filter.isNull()) {
        return true;
    }
    if (filter.isName()) {
        return general.count(filter.getName()) > 0;
    }
    if (!filter.isArray()) {
        return false;
    }
    for (int i = 0; i < filter.getArray()->getLength(); ++i) {
        PdfObject f;
        filter.getArray()->get(i, &f);
        if (!f.isName() || !general.count(f.getName())) {
            return false;
        }
    }
    return true;
}

struct Comparison {
    int objects = 0;
    int streams = 0;
};

// Compares every object of the QDF copy of path with our fetch from path.
Comparison compareWithQpdf(const qvxtest::TempDir& dir, const std::string& path,
                           const std::string& owner, const std::string& user) {
    Comparison done;
    const std::string qdfPath = path + ".qdf";
    std::vector<std::string> args = {"--qdf", "--normalize-content=n", "--preserve-unreferenced",
                                     "--object-streams=disable", "--decode-level=generalized"};
    if (!user.empty() || !owner.empty()) {
        args.push_back("--password=" + (user.empty() ? owner : user));
    }
    args.push_back(path);
    args.push_back(qdfPath);
    EXPECT_TRUE(runQpdf(args));
    (void)dir;
    const std::string qdf = qvxtest::readFile(qdfPath);
    const auto ids = originalIds(qdf);
    EXPECT_GT(ids.size(), 5u);

    xreftest::FilePdf ours(path);
    xreftest::FilePdf theirs(qdfPath);
    EXPECT_TRUE(ours.get() && ours->isOk());
    EXPECT_TRUE(theirs.get() && theirs->isOk());
    if (!ours.get() || !ours->isOk() || !theirs.get() || !theirs->isOk()) {
        return done;
    }
    EXPECT_TRUE(ours.unlock(owner, user));

    // The encryption dictionary is not encrypted; fetching it through the
    // table decrypts its strings as if it were, as it does every object.
    PdfObject encrypt;
    ours->trailer()->getDict()->lookupRaw("Encrypt", &encrypt);

    xreftest::CanonicalOptions theirOptions;
    theirOptions.refMap = &ids;
    theirOptions.skipCoding = true;
    xreftest::CanonicalOptions ourOptions;
    ourOptions.skipCoding = true;
    for (const auto& [qdfNumber, original] : ids) {
        const auto [number, generation] = original;
        if (encrypt.isRef() && encrypt.getRefNumber() == number) {
            continue;
        }
        SCOPED_TRACE("object " + std::to_string(number) + " " + std::to_string(generation));
        PdfObject mine;
        PdfObject reference;
        ours->fetch(number, generation, &mine);
        theirs->fetch(qdfNumber, 0, &reference);
        EXPECT_EQ(xreftest::canonical(reference, theirOptions),
                  xreftest::canonical(mine, ourOptions));
        ++done.objects;
        if (mine.isStream() && reference.isStream()) {
            PdfObject qdfFilter;
            reference.getStream()->dict()->lookup("Filter", &qdfFilter);
            if (qdfFilter.isNull() && generalFilters(mine.getStream())) {
                EXPECT_EQ(xreftest::streamData(reference.getStream()),
                          xreftest::streamData(mine.getStream()));
                ++done.streams;
            }
        }
    }
    return done;
}

// A source document of our own: every kind of value, an indirect Length,
// streams with and without filters, an incremental update with an object
// stream and a cross-reference stream.
std::string builtSource() {
    PdfBuilder b("1.5");
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 9 0 R >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.5 792] /Contents 4 0 R "
             "/Resources << /ProcSet [/PDF /Text] >> >>");
    const std::string content = "0 0 m 100 100 l S\nBT /F1 12 Tf (Hi) Tj ET";
    b.stream(4, "", content, "5 0 R");
    b.object(5, std::to_string(content.size()));
    b.object(6,
             "<< /Title (Tests \\(nested\\) \\376) /Flag true /None null /Neg -3.25 "
             "/Hex <00FF10> /Name /A#20B /Deep [[[1] 2] << /K [3 0 R] >>] >>");
    b.stream(7, "/Filter /ASCIIHexDecode", "48656c6c6f2c207170646621>");
    b.xref(Xref::Table, "/Root 1 0 R /Info 6 0 R");
    b.compressed(8, "[(in an object stream) 42 /N]", 10);
    b.compressed(9, "<< /Names [(a) [3 0 R /Fit]] >>", 10);
    b.objectStream(10);
    b.object(6, "<< /Title (Updated) /Producer (PdfBuilder) >>");
    b.xref(Xref::Stream, "/Root 1 0 R /Info 6 0 R", 11);
    return b.data();
}

// The file with a line of other bytes (not white space or a comment, which
// a reader would skip) inserted before its second "N G obj" line, and the
// number after the last "startxref" moved by as much.
std::string insertBeforeSecondObject(std::string data) {
    const std::string inserted = "(bytes an edit put here)\n";
    size_t at = std::string::npos;
    int seen = 0;
    for (size_t i = data.find(" 0 obj"); i != std::string::npos; i = data.find(" 0 obj", i + 1)) {
        size_t lineStart = data.rfind('\n', i);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        if (data.find_first_not_of("0123456789", lineStart) == i && ++seen == 2) {
            at = lineStart;
            break;
        }
    }
    EXPECT_NE(std::string::npos, at);
    if (at == std::string::npos) return data;
    data.insert(at, inserted);
    const size_t number = data.find_first_of("0123456789", data.rfind("startxref"));
    const size_t end = data.find_first_not_of("0123456789", number);
    const unsigned long offset = std::stoul(data.substr(number, end - number));
    data.replace(number, end - number, std::to_string(offset + inserted.size()));
    return data;
}

// One object stream of 65,542 objects indexed by a cross-reference stream
// with "/W [1 3 2]", as a common browser's print engine writes it: the
// 2-byte index of the objects beyond 65,535 wraps, so their entries name an
// index that holds another object. The catalog and the page tree are among
// them.
std::string wrappedIndexSource() {
    constexpr int count = 65542;
    const int catalog = count - 1, pages = count, page = count + 1, content = count + 2,
              xrefNumber = count + 3;
    std::string header, objects;
    for (int n = 2; n < 2 + count; ++n) {
        header += std::to_string(n) + " " + std::to_string(objects.size()) + " ";
        if (n == catalog) {
            objects += "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>\n";
        } else if (n == pages) {
            objects += "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>\n";
        } else if (n == page) {
            objects += "<< /Type /Page /Parent " + std::to_string(pages) +
                       " 0 R /MediaBox [0 0 100 100] /Contents " + std::to_string(content) +
                       " 0 R >>\n";
        } else {
            objects += "[" + std::to_string(n) + "]\n";
        }
    }
    header += "\n";
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    const size_t objectStreamOffset = out.size();
    out += "1 0 obj\n<< /Type /ObjStm /N " + std::to_string(count) + " /First " +
           std::to_string(header.size()) + " /Length " +
           std::to_string(header.size() + objects.size()) + " >>\nstream\n" + header + objects +
           "\nendstream\nendobj\n";
    const std::string drawing = "0 0 1 rg 10 10 80 80 re f";
    const size_t contentOffset = out.size();
    out += std::to_string(content) + " 0 obj\n<< /Length " + std::to_string(drawing.size()) +
           " >>\nstream\n" + drawing + "\nendstream\nendobj\n";
    const size_t xrefOffset = out.size();
    std::string rows;
    const auto row = [&rows](int type, size_t field2, int field3) {
        rows += static_cast<char>(type);
        for (int shift = 16; shift >= 0; shift -= 8) rows += static_cast<char>(field2 >> shift);
        rows += static_cast<char>(field3 >> 8);
        rows += static_cast<char>(field3);
    };
    row(0, 0, 0xFFFF);
    row(1, objectStreamOffset, 0);
    for (int index = 0; index < count; ++index) row(2, 1, index & 0xFFFF);
    row(1, contentOffset, 0);
    row(1, xrefOffset, 0);
    out += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " +
           std::to_string(xrefNumber + 1) + " /W [1 3 2] /Root " + std::to_string(catalog) +
           " 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    return out;
}

class CrossRefTableQpdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qvxtest::haveTool("qpdf")) {
            QVX_SKIP_OR_FAIL() << "qpdf is not installed";
        }
    }
    qvxtest::TempDir dir;
};

TEST_F(CrossRefTableQpdfTest, IncrementalUpdatesOfOurOwn) {
    const std::string path = dir.file("built.pdf");
    qvxtest::writeFile(path, builtSource());
    const Comparison c = compareWithQpdf(dir, path, "", "");
    EXPECT_GE(c.objects, 10);
    EXPECT_GE(c.streams, 3);
}

TEST_F(CrossRefTableQpdfTest, FilesWrittenByQpdf) {
    const std::string source = qvxtest::corpusDir() + "/pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
    QVX_REQUIRE_REFERENCE(std::filesystem::exists(source), "the shared corpus");
    const std::string built = dir.file("built.pdf");
    qvxtest::writeFile(built, builtSource());
    for (const std::string& input : {source, built}) {
        SCOPED_TRACE(input);
        const std::string classic = dir.file("classic.pdf");
        const std::string objstm = dir.file("objstm.pdf");
        ASSERT_TRUE(runQpdf({"--object-streams=disable", input, classic}));
        ASSERT_TRUE(runQpdf({"--object-streams=generate", input, objstm}));

        const std::string data = qvxtest::readFile(classic);
        const std::string junk = dir.file("junk.pdf");
        qvxtest::writeFile(junk, std::string(400, '#') + "\n" + data);
        // Bytes inserted after the header line move every object and the
        // table itself: only the repair scan finds them.
        const std::string shifted = dir.file("shifted.pdf");
        const size_t line = data.find('\n') + 1;
        qvxtest::writeFile(shifted, data.substr(0, line) + "%" + std::string(36, 'x') + "\n" +
                                        data.substr(line));
        // Bytes inserted before the second object by an edit that kept
        // "startxref" right: the sections read, but every later entry is
        // stale (the object streams' too).
        std::vector<std::string> stale;
        for (const std::string& file : {classic, objstm}) {
            stale.push_back(dir.file("stale-" + std::to_string(stale.size()) + ".pdf"));
            qvxtest::writeFile(stale.back(), insertBeforeSecondObject(qvxtest::readFile(file)));
        }

        for (const std::string& path : {classic, objstm, junk, shifted, stale[0], stale[1]}) {
            SCOPED_TRACE(path);
            const Comparison c = compareWithQpdf(dir, path, "", "");
            EXPECT_GE(c.objects, 6);
            EXPECT_GE(c.streams, 1);
        }
        xreftest::FilePdf repaired(shifted);
        EXPECT_TRUE(repaired.repaired);
        for (const std::string& path : stale) {
            xreftest::FilePdf corrected(path);
            EXPECT_FALSE(corrected.repaired) << path;
        }
    }
}

TEST_F(CrossRefTableQpdfTest, ObjectStreamWhoseIndexWraps) {
    const std::string path = dir.file("wrapped.pdf");
    qvxtest::writeFile(path, wrappedIndexSource());
    ASSERT_EQ(0, qvxtest::runCommand({"qpdf", "--check", path}).exitCode);
    const Comparison c = compareWithQpdf(dir, path, "", "");
    EXPECT_GE(c.objects, 65542);
    xreftest::FilePdf t(path);
    ASSERT_TRUE(t.get() && t->isOk());
    EXPECT_FALSE(t.repaired);
    EXPECT_EQ(xreftest::canonicalOfText("<< /Type /Pages /Kids [65543 0 R] /Count 1 >>"),
              xreftest::fetched(t.get(), 65542));
}

TEST_F(CrossRefTableQpdfTest, EncryptedFiles) {
    const std::string source = qvxtest::corpusDir() + "/pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
    QVX_REQUIRE_REFERENCE(std::filesystem::exists(source), "the shared corpus");
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"RC4 40", {"40"}},
        {"RC4 128", {"128", "--use-aes=n"}},
        {"AES 128", {"128", "--use-aes=y"}},
        {"AES 256 revision 5", {"256", "--force-R5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* streams : {"--object-streams=disable", "--object-streams=generate"}) {
            SCOPED_TRACE(streams);
            const std::string path = dir.file("encrypted.pdf");
            std::vector<std::string> args = {"--allow-weak-crypto", streams, "--encrypt",
                                             userPassword, ownerPassword};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"--", source, path});
            ASSERT_TRUE(runQpdf(args));

            const Comparison byUser = compareWithQpdf(dir, path, "", userPassword);
            EXPECT_GE(byUser.objects, 10);
            EXPECT_GE(byUser.streams, 4);
            if (std::string(streams) == "--object-streams=disable") {
                const Comparison byOwner = compareWithQpdf(dir, path, ownerPassword, "");
                EXPECT_EQ(byUser.objects, byOwner.objects);
            }

            xreftest::FilePdf wrong(path);
            ASSERT_TRUE(wrong->isOk());
            EXPECT_FALSE(wrong.unlock("", "wrong"));
            EXPECT_FALSE(wrong.unlock("wrong", ""));
        }
    }
}

TEST_F(CrossRefTableQpdfTest, ZeroLengthKeyFailsCleanly) {
    const std::string source = qvxtest::corpusDir() + "/pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
    QVX_REQUIRE_REFERENCE(std::filesystem::exists(source), "the shared corpus");
    const std::string path = dir.file("encrypted.pdf");
    ASSERT_TRUE(runQpdf({"--allow-weak-crypto", "--object-streams=disable", "--encrypt",
                         userPassword, ownerPassword, "128", "--use-aes=n", "--", source, path}));
    std::string data = qvxtest::readFile(path);
    const size_t standard = data.find("/Filter /Standard");
    ASSERT_NE(std::string::npos, standard);
    const size_t at = data.find("/Length 128", data.rfind("<<", standard));
    ASSERT_NE(std::string::npos, at);
    data.replace(at, 11, "/Length 000");
    qvxtest::writeFile(path, data);
    xreftest::FilePdf t(path);
    ASSERT_TRUE(t->isOk());
    EXPECT_FALSE(t.unlock("", userPassword));
    EXPECT_FALSE(t.unlock("", ""));
}

}  // namespace
