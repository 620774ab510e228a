/*
 * Pins how a PdfDocument opens, fails and notices changes to its source file, using small PDFs
 * written into a scratch folder. Most tests build the bytes with onePage, manyPages or buildPdf
 * and let openData write and open them; those that must touch the file before the opening, or try
 * several passwords on it, construct PdfDocument from the path themselves. A failed opening still
 * leaves a document object, which is then asked for isOk and errorCode. Object numbers are part of
 * the checks: the page of the one-page file is object 3, and those of manyPages start at 10.
 */
#include "document/PdfDocument.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "DocumentTestSupport.h"
#include "document/Catalog.h"
#include "document/Page.h"

using doctest::buildPdf;
using doctest::openData;

namespace {

// Shared by onePage and the repair test. The checks rely on the page being object 3 and on its box
// being 200 wide, so a change here has to be carried into them.
const std::map<int, std::string> kOnePage = {
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"},
};

// The version text goes into the header as it stands, which lets tests pass text that is no
// number; junk is put before the header.
std::string onePage(const std::string& version = "1.7", const std::string& junk = "") {
    qvxtest::PdfBuilder b(version, junk);
    for (const auto& [number, body] : kOnePage) {
        b.object(number, body);
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// A document of n pages below one Pages node.
std::string manyPages(int n) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Pages are numbered from 10 to keep clear of objects 1 and 2. For n = 3 the list becomes "10
    // 0 R 11 0 R 12 0 R ", and the Pages node is written after the loop because it needs the
    // finished list.
    for (int i = 0; i < n; ++i) {
        kids += std::to_string(10 + i) + " 0 R ";
        b.object(10 + i, "<< /Type /Page /Parent 2 0 R >>");
    }
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

TEST(DocumentTest, OpensAndReadsVersionAndPages) {
    qvxtest::TempDir dir;
    auto doc = openData(dir, onePage("1.4"));
    ASSERT_TRUE(doc->isOk());
    EXPECT_EQ(doc->errorCode(), PdfDocumentError::None);
    EXPECT_DOUBLE_EQ(doc->pdfVersion(), 1.4);
    EXPECT_EQ(doc->pageCount(), 1);
    ASSERT_NE(doc->outline(), nullptr);
    ASSERT_NE(doc->optionalContent(), nullptr);
    // The argument is an object number, not a page number: object 3 is the page, object 2 the tree
    // node above it, and -1 must be refused without being used as an index.
    EXPECT_TRUE(doc->isPageObject(3));
    EXPECT_FALSE(doc->isPageObject(2));
    EXPECT_FALSE(doc->isPageObject(-1));
    // The name is kept as the full path, which starts with a slash because the scratch folder's
    // path is absolute.
    EXPECT_EQ(doc->fileNameWide()[0], static_cast<uint16_t>('/'));
}

TEST(DocumentTest, HeaderPosition) {
    qvxtest::TempDir dir;
    // Junk before the header: offsets count from the header.
    auto doc = openData(dir, onePage("1.7", std::string(300, 'x')), nullptr, "junk.pdf");
    ASSERT_TRUE(doc->isOk());
    EXPECT_DOUBLE_EQ(doc->pdfVersion(), 1.7);
    // A header at 1019 is not found: the version stays 0, the document is
    // still read (through the repair scan when the offsets do not fit).
    auto late = openData(dir, onePage("1.7", std::string(1019, 'x')), nullptr, "late.pdf");
    EXPECT_DOUBLE_EQ(late->pdfVersion(), 0);
}

TEST(DocumentTest, VersionText) {
    qvxtest::TempDir dir;
    // The text follows "%PDF-" directly. A leading space is passed over, a carriage return ends
    // the number, and text without a number gives 0; none of these keeps the document from
    // opening.
    const struct {
        const char* header;
        double version;
    } cases[] = {{"2.0", 2.0}, {" 1.4", 1.4}, {"abc", 0}, {"1.5\r", 1.5}};
    for (const auto& c : cases) {
        auto doc = openData(dir, onePage(c.header), nullptr, "v.pdf");
        EXPECT_TRUE(doc->isOk()) << c.header;
        EXPECT_DOUBLE_EQ(doc->pdfVersion(), c.version) << c.header;
    }
}

TEST(DocumentTest, ErrorCodes) {
    qvxtest::TempDir dir;
    // Missing file.
    PdfDocument missing(new ByteString(dir.file("none.pdf").c_str()), nullptr, nullptr);
    EXPECT_FALSE(missing.isOk());
    EXPECT_EQ(missing.errorCode(), PdfDocumentError::OpenFailed);

    // A catalog that is not a dictionary, also after the repair scan.
    auto badCatalog = openData(dir, buildPdf({{1, "42"}, {2, "<< /Type /Pages /Count 0 >>"}}),
                               nullptr, "cat.pdf");
    EXPECT_FALSE(badCatalog->isOk());
    EXPECT_EQ(badCatalog->errorCode(), PdfDocumentError::BadCatalog);

    // A negative page count makes the catalog unreadable.
    auto negative = openData(dir,
                             buildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [] /Count -1 >>"}}),
                             nullptr, "neg.pdf");
    EXPECT_EQ(negative->errorCode(), PdfDocumentError::BadCatalog);

    // Not a PDF file at all.
    auto garbage = openData(dir, std::string(5000, 'z'), nullptr, "garbage.pdf");
    // There is neither a cross-reference table nor a single object for the repair scan to find, so
    // the code is Damaged and not BadCatalog, which needs a file that could be read that far.
    EXPECT_FALSE(garbage->isOk());
    EXPECT_EQ(garbage->errorCode(), PdfDocumentError::Damaged);
}

TEST(DocumentTest, BrokenCrossReferenceIsRepaired) {
    qvxtest::TempDir dir;
    qvxtest::PdfBuilder b;
    for (const auto& [number, body] : kOnePage) {
        b.object(number, body);
    }
    // Only the table entries are shifted, by 7 bytes for the catalog and by -5 for the page; the
    // objects stay where they are and the entry of object 2 stays right. The shifts must be set
    // before xref() writes the table.
    b.wrongOffset(1, 7).wrongOffset(3, -5);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    auto doc = openData(dir, b.data());
    ASSERT_TRUE(doc->isOk());
    ASSERT_EQ(doc->pageCount(), 1);
    // The width comes from object 3, whose entry is wrong, so the value shows that the page itself
    // was found again and not just counted.
    EXPECT_DOUBLE_EQ(doc->catalog()->page(1)->mediaBox()->x2, 200);
}

// The file is only read, so a file without write permission opens.
TEST(DocumentTest, ReadOnlyFileOpens) {
    qvxtest::TempDir dir;
    const std::string path = dir.file("readonly.pdf");
    qvxtest::writeFile(path, onePage());
    // The mode is set after writing, since writeFile needs write permission itself.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
    EXPECT_TRUE(doc.isOk());
    EXPECT_EQ(doc.pageCount(), 1);
}

// The source is checked against what it was at the opening: a file left
// alone reads as it was; one cut, emptied, grown, written over in place at
// the same size, replaced by another file or removed does not.
TEST(DocumentTest, SourceChangesAreNoticed) {
    const std::string original = manyPages(3);
    std::string other = original;
    // Both texts are 8 characters long, so every offset in the file stays valid and the size
    // cannot give the change away.
    other.replace(other.find("/Count 3"), 8, "/Count 2");  // same size, other bytes
    ASSERT_EQ(other.size(), original.size());
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        bool noticed;
    };
    // Mode "r+b" writes from the start of the existing file without emptying or replacing it. With
    // "wb" the file would be truncated first, and the same-size case would no longer be a plain
    // overwrite.
    auto writeOver = [](const std::string& path, const std::string& data) {
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
        std::fclose(f);
    };
    const Case cases[] = {
        {"left alone", [](const std::string&) {}, false},
        {"read by another program", [](const std::string& path) { qvxtest::readFile(path); }, false},
        {"cut short", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 100), 0); }, true},
        {"emptied", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, true},
        {"grown", [&](const std::string& path) { writeOver(path, original + "% more\n"); }, true},
        {"written over at the same size", [&](const std::string& path) { writeOver(path, other); }, true},
        {"replaced by a renamed file",
         [&](const std::string& path) {
             // The bytes and the size equal those of the original, so this case is noticed only
             // through what identifies or dates the file, not through its contents.
             qvxtest::writeFile(path + ".new", original);
             ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         true},
        {"removed", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, because a change may leave the file cut, replaced or
        // gone.
        qvxtest::TempDir dir;
        const std::string path = dir.file("source.pdf");
        qvxtest::writeFile(path, original);
        // An hour old, so that a change now moves the modification time on
        // whatever the file system's clock granularity.
        const struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        // The time has to be set before the document opens, so that the old time is what the later
        // check is compared with.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(doc.isOk());
        // Asked once before the change as well, so that a true afterwards can only stem from the
        // change.
        EXPECT_FALSE(doc.sourceUnreadable());
        c.change(path);
        EXPECT_EQ(doc.sourceUnreadable(), c.noticed);
    }
}

TEST(DocumentTest, ProgressCounter) {
    qvxtest::TempDir dir;
    std::atomic<int> counter{0};
    auto twenty = openData(dir, manyPages(20), nullptr, "twenty.pdf", 0, &counter);
    ASSERT_TRUE(twenty->isOk());
    // The final count is not the number of pages: 20 pages leave 15 and 3 pages leave 10. A change
    // in how loading reports its steps shows up here.
    EXPECT_EQ(counter.load(), 15);
    // Set back so that the value read after the second opening owes nothing to the first.
    counter = 0;
    auto three = openData(dir, manyPages(3), nullptr, "three.pdf", 0, &counter);
    EXPECT_EQ(counter.load(), 10);
}

TEST(DocumentTest, SkipFlagLoadsNoPages) {
    qvxtest::TempDir dir;
    auto doc = openData(dir, manyPages(4), nullptr, "skip.pdf", 1);
    ASSERT_TRUE(doc->isOk());
    // With the flag set, the count is still known although no page has been loaded.
    EXPECT_EQ(doc->pageCount(), 4);
    // Object 10 is the first page, yet it is not known as one while the pages are unloaded. This
    // must be asked before page(4) below, which loads a page on demand.
    EXPECT_FALSE(doc->isPageObject(10));
    EXPECT_NE(doc->catalog()->page(4), nullptr);
}

// Encrypted files written by qpdf: the right passwords open them, a wrong
// one fails at once with code 4.
TEST(DocumentTest, EncryptedWithQpdf) {
    if (!qvxtest::haveTool("qpdf")) {
        QVX_SKIP_OR_FAIL() << "qpdf not installed";
    }
    qvxtest::TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    qvxtest::writeFile(plain, onePage());
    // The arguments follow the two passwords: first the key length, then options up to "--". The
    // second entry gives "qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- plain
    // out". Together they cover RC4 with both key lengths and AES with 128 and 256 bits.
    const struct {
        const char* name;
        std::vector<std::string> args;
    } schemes[] = {
        {"rc4-40.pdf", {"40"}},
        {"rc4-128.pdf", {"128", "--use-aes=n"}},
        {"aes-128.pdf", {"128", "--use-aes=y"}},
        {"aes-256-r5.pdf", {"256", "--force-R5"}},
    };
    for (const auto& s : schemes) {
        const std::string out = dir.file(s.name);
        // Without --allow-weak-crypto, newer qpdf releases refuse to write the RC4 files.
        std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "user",
                                         "owner"};
        argv.insert(argv.end(), s.args.begin(), s.args.end());
        argv.insert(argv.end(), {"--", plain, out});
        const auto result = qvxtest::runCommand(argv);
        // qpdf returns 3 when it wrote the file but had warnings, which is good enough here.
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 3) << s.name;

        // The same text is handed over as both passwords, so each must be tried in its own role
        // and a mismatch in the other role must not stop the opening.
        for (const char* pw : {"user", "owner"}) {
            ByteString password(pw);
            PdfDocument doc(new ByteString(out.c_str()), &password, &password);
            EXPECT_TRUE(doc.isOk()) << s.name << " " << pw;
            EXPECT_EQ(doc.pageCount(), 1) << s.name;
        }
        ByteString wrong("wrong");
        PdfDocument doc(new ByteString(out.c_str()), &wrong, &wrong);
        EXPECT_FALSE(doc.isOk()) << s.name;
        EXPECT_EQ(doc.errorCode(), PdfDocumentError::Encrypted) << s.name;
        // The user password is not empty, so opening without any password must fail just as a
        // wrong one does.
        PdfDocument none(new ByteString(out.c_str()), nullptr, nullptr);
        EXPECT_EQ(none.errorCode(), PdfDocumentError::Encrypted) << s.name;
    }
}

// A security handler other than the standard one does not open.
TEST(DocumentTest, UnknownSecurityHandler) {
    qvxtest::TempDir dir;
    // The handler's name in object 4 is what sets this file apart. The failure shares its code
    // with a wrong password, so callers cannot tell the two apart by errorCode.
    auto doc = openData(dir,
                        buildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                  {3, "<< /Type /Page /Parent 2 0 R >>"},
                                  {4, "<< /Filter /Other /V 1 /R 2 >>"}},
                                 "/Root 1 0 R /Encrypt 4 0 R"));
    EXPECT_FALSE(doc->isOk());
    EXPECT_EQ(doc->errorCode(), PdfDocumentError::Encrypted);
}

}  // namespace
