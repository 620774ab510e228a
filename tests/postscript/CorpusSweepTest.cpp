// Every corpus document (pages 1 to 3) converted by the psconvert tool at
// level 1 and level 3 and run through Ghostscript: the run ends with
// status 0, prints nothing but the bounding box of each page, and reaches
// every page the file announces. The corpus is split into groups, one test
// for each group and level, so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "PsTestSupport.h"

namespace {

using pstest::PageSpec;

constexpr int kGroups = 12;

// Documents the engine does not open, by design or because they are
// damaged beyond repair: psconvert answers 1 and writes nothing to run.
const struct {
    const char* file;
    const char* reason;
} kNotOpened[] = {
    {"pdfjs/bug1782186.pdf", "crypt filters that differ for strings and streams"},
    {"pdfjs/encrypted-attachment.pdf", "AES-256 encryption (revision 6)"},
    {"pdfjs/secHandler.pdf", "AES-256 encryption (revision 6)"},
    {"pypdf/009-pdflatex-geotopo_GeoTopo.pdf",
     "no header, no trailer: qpdf cannot recover it either"},
    {"pypdf/017-unreadable-meta-data_unreadablemetadata.pdf",
     "cross-reference data and page tree damaged: mutool finds no page tree either"},
};

std::string notOpenedReason(const std::string& file) {
    for (const auto& entry : kNotOpened) {
        if (file == entry.file) return entry.reason;
    }
    return "";
}

// Converts path (pages 1 to 3) at level and runs the output through
// Ghostscript's bbox device; "" when everything holds, else what failed.
std::string sweepOne(const qvxtest::TempDir& dir, const std::string& path,
                     const std::string& password, const char* level, int expectedResult) {
    const std::string ps = dir.file("sweep.ps");
    std::vector<std::string> argv = {QVX_PSCONVERT, level, "-f", "1", "-l", "3"};
    if (!password.empty()) argv.insert(argv.end(), {"-opw", password, "-upw", password});
    argv.insert(argv.end(), {path, ps});
    // The exit status comes back through a shell, which also keeps the
    // tool's own standard error out of the way.
    std::string command;
    for (const std::string& a : argv) command += "'" + a + "' ";
    const std::string script = dir.file("sweep.sh");
    qvxtest::writeFile(script, command + "2>/dev/null; echo \"exit=$?\"\n");
    const qvxtest::CommandResult convert = qvxtest::runCommand({"sh", script});
    const size_t at = convert.output.rfind("exit=");
    const int result = at == std::string::npos ? -1 : std::stoi(convert.output.substr(at + 5));
    if (result != expectedResult) return "psconvert answered " + std::to_string(result);
    if (expectedResult != 0) return "";

    const std::string text = qvxtest::readFile(ps);
    const size_t pagesAt = text.find("%%Pages: ");
    if (pagesAt == std::string::npos) return "no %%Pages comment";
    const int pages = std::stoi(text.substr(pagesAt + 9));
    const std::string gsScript = dir.file("gs.sh");
    qvxtest::writeFile(gsScript,
                       "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox \"$1\" 2>&1; echo \"exit=$?\"\n");
    const qvxtest::CommandResult run = qvxtest::runCommand({"sh", gsScript, ps});
    const size_t end = run.output.rfind("exit=");
    if (end == std::string::npos) return "Ghostscript did not run";
    std::string problems;
    if (run.output.substr(end) != "exit=0\n") problems += "Ghostscript " + run.output.substr(end);
    int boxes = 0;
    for (const std::string& line : qvxtest::splitLines(run.output.substr(0, end))) {
        if (line.rfind("%%HiResBoundingBox:", 0) == 0) {
            ++boxes;
        } else if (line.rfind("%%BoundingBox:", 0) != 0) {
            problems += line.substr(0, 200) + "\n";
        }
    }
    if (boxes != pages) {
        problems += std::to_string(boxes) + " of " + std::to_string(pages) + " pages ran\n";
    }
    return problems;
}

// A group of the corpus at one level, a test each.
class PostScriptCorpusSweepTest
    : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(PostScriptCorpusSweepTest, EveryDocumentRunsInGhostscriptToTheEnd) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const int group = std::get<0>(GetParam());
    const char* const level = std::get<1>(GetParam());
    const std::vector<qvxtest::CorpusFile> files = qvxtest::corpusFilesOfGroup(group, kGroups);
    QVX_REQUIRE_REFERENCE(!files.empty(), "../shared/corpus");
    qvxtest::TempDir dir;
    struct Job {
        std::string path, password, name;
        int expected;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string reason = notOpenedReason(files[i].path);
        jobs.push_back({qvxtest::corpusDir() + "/" + files[i].path, files[i].password,
                        files[i].path + (reason.empty() ? "" : " (not opened: " + reason + ")"),
                        reason.empty() ? 0 : 1});
    }
    if (group == 0) {
        // Two pages, the first with one Q more than its q.
        jobs.push_back({pstest::writeDocument(
                            dir, "stray-q.pdf",
                            {PageSpec("0 0 200 200", "", 0, "/Contents 100 0 R"),
                             PageSpec("0 0 200 200", "", 0, "/Contents 101 0 R")},
                            "", {"stream:|q 1 0 0 rg 0 0 50 50 re f Q Q 0 0 10 10 re f",
                                 "stream:|0 0 1 rg 0 0 90 90 re f"}),
                        "", "stray Q fixture", 0});
    }
    for (const Job& job : jobs) {
        EXPECT_EQ(sweepOne(dir, job.path, job.password, level, job.expected), "")
            << job.name << " " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(CorpusGroups, PostScriptCorpusSweepTest,
                         ::testing::Combine(::testing::Range(0, kGroups),
                                            ::testing::Values("-level1", "-level3")),
                         [](const ::testing::TestParamInfo<std::tuple<int, const char*>>& info) {
                             return qvxtest::testNameOf(std::to_string(std::get<0>(info.param)) +
                                                        std::get<1>(info.param));
                         });

}  // namespace
