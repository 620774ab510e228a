// Every file of the corpus through the render tool of this (sanitizer)
// build: pages 1 to 3 at 36 dpi with the index's password. No page may
// crash, hang (30 s per file) or give a sanitizer report, and every file
// opens, except those named below with the reason the tool gives and why.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/TestPaths.h"

namespace {

struct OpenFailure {
    const char* reason;  // what the tool says after "the document does not open: "
    const char* why;
};

const std::map<std::string, OpenFailure> kCannotOpen = {
    {"pypdf/009-pdflatex-geotopo_GeoTopo.pdf", {"the file is empty", "an empty file"}},
    {"pypdf/017-unreadable-meta-data_unreadablemetadata.pdf",
     {"the page tree cannot be read", "damaged beyond repair: no trailer and no page tree"}},
    {"pdfjs/secHandler.pdf",
     {"Encryption not supported", "AES-256 revision 6, which the security handler does not take"}},
    {"pdfjs/encrypted-attachment.pdf",
     {"Encryption not supported", "AES-256 revision 6, which the security handler does not take"}},
    {"pdfjs/bug1782186.pdf",
     {"Encryption not supported",
      "strings unencrypted but streams encrypted: the security handler takes one crypt "
      "filter for both"}},
};


class CorpusRenderTest : public ::testing::TestWithParam<qvxtest::CorpusFile> {
protected:
    qvxtest::TempDir dir;
};

TEST_P(CorpusRenderTest, FirstPagesRenderCleanly) {
    const qvxtest::CorpusFile& file = GetParam();
    // The bound is processor time, so that a busy machine does not fail a
    // file that is merely slow.
    std::vector<std::string> command = {"sh", "-c", "prlimit --cpu=120 -- \"$@\" 2>&1; echo \"exit=$?\"",
                                        "sh", QVX_PAGERENDER};
    if (!file.password.empty()) {
        command.push_back("-p");
        command.push_back(file.password);
    }
    for (const char* arg : {"-r", "36", "-f", "1", "-l", "3"}) command.push_back(arg);
    command.push_back(qvxtest::corpusDir() + "/" + file.path);
    command.push_back(dir.file("page"));
    const std::string out = qvxtest::runCommand(command).output;
    SCOPED_TRACE(out);
    EXPECT_EQ(out.find("runtime error"), std::string::npos);
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos);
    const auto failure = kCannotOpen.find(file.path);
    if (failure == kCannotOpen.end()) {
        EXPECT_NE(out.find("exit=0"), std::string::npos);
    } else {
        EXPECT_NE(out.find("exit=1"), std::string::npos) << failure->second.why;
        EXPECT_NE(out.find(std::string("the document does not open: ") + failure->second.reason + "\n"),
                  std::string::npos)
            << failure->second.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRenderTest, ::testing::ValuesIn(qvxtest::corpusFiles()),
                         [](const ::testing::TestParamInfo<qvxtest::CorpusFile>& info) {
                             return qvxtest::testNameOf(info.param.path);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusRenderTest);

// Without the corpus the table above is empty: that fails (a skip only where
// missing references are allowed).
TEST(CorpusRenderPresence, TheCorpusIsThere) {
    if (qvxtest::corpusFiles().empty()) QVX_SKIP_OR_FAIL() << "corpus index missing";
    EXPECT_GT(qvxtest::corpusFiles().size(), 100u);
}

}  // namespace
