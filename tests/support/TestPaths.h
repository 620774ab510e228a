// Paths and helpers shared by every test suite: where the real-world corpus
// and the published tables are, scratch folders below $TMPDIR, and running an
// outside reference tool (qpdf, mutool, gs, python3) to compare against.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvxtest {

// ../shared/corpus and ../shared/data beside the source tree.
std::string corpusDir();
std::string sharedDataDir();

// A fresh folder below $TMPDIR (default /tmp), removed with its contents when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Result of running an outside program.
struct CommandResult {
    int exitCode = -1;
    std::string output;   // standard output
};

// Runs argv (no shell involved) and captures its standard output; standard
// error goes to /dev/null, or, with withErrors, into the output as well.
CommandResult runCommand(const std::vector<std::string>& argv, bool withErrors = false);

// True when the program is on PATH (or is an absolute path that exists).
bool haveTool(const std::string& name);

// Debian's Python, which has fontTools, numpy and PIL (the python3 first on
// PATH may be another interpreter without them).
std::string systemPython();

// Runs a Python program (given as text) with arguments under systemPython();
// fills out with its standard output. False when it does not exit with 0.
bool runPython(const std::string& program, const std::vector<std::string>& args,
               std::string* out);

// True when systemPython() imports fontTools (python3-fonttools).
bool haveFontTools();

// The lines of a text without their '\n' (no empty last line for a final
// '\n'), and the tab-separated fields of a line (an empty line is one empty
// field).
std::vector<std::string> splitLines(const std::string& text);
std::vector<std::string> splitTabs(const std::string& line);

// True when the tests run under continuous integration (the variable CI is
// set to anything but "", "0" or "false"; CI sets CI=true).
bool inCi();

// True when the person running the tests said that the shared corpus,
// tables or outside reference tools may be missing here (the variable
// QVX_ALLOW_MISSING_REFERENCES set to anything but "", "0" or "false"), and
// the run is not under CI. Only then does a test that lacks one skip;
// otherwise it fails, so that a green run never hides a test that did not run.
bool missingReferencesAllowed();

// Adds a failure naming what is missing unless missingReferencesAllowed().
// For tests that go on with less when a reference is missing.
void requireReference(bool present, const std::string& what);

// The rows of the corpus's index.tsv: the file's path below corpusDir() and
// the password it needs (empty when none). Empty when the index is missing.
struct CorpusFile {
    std::string path;
    std::string password;
    int declaredPages = 0;  // the page count the file's page tree declares
};
std::vector<CorpusFile> corpusFiles();

// One of `groups` groups of the corpus (every groups-th row of the index,
// from row `group`): a sweep over the whole corpus runs as one test per
// group, so that no single test runs for long on a busy machine.
std::vector<CorpusFile> corpusFilesOfGroup(int group, int groups);

// A run of a corpus file's pages, from first to last (0: to the end).
struct CorpusPageRun {
    CorpusFile file;
    int first = 1;
    int last = 0;
};

// The corpus's files cut into runs of at most pagesPerRun of their declared
// pages (the last run of a file goes on to its end), in groups as
// corpusFilesOfGroup(): a file of many pages is shared among the groups.
std::vector<CorpusPageRun> corpusPageRunsOfGroup(int group, int groups, int pagesPerRun);

// A name GoogleTest takes for a parameterized test: every character but
// letters and digits becomes '_' ("pdfjs/a-b.pdf" becomes "pdfjs_a_b_pdf").
std::string testNameOf(std::string text);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

}  // namespace qvxtest

// Ends the running test because an outside reference tool or shared data it
// needs is missing: a failure, or a skip where the person running the tests
// allowed missing references (missingReferencesAllowed()). Used like
// QVX_SKIP_OR_FAIL():   if (!haveTool("gs")) QVX_SKIP_OR_FAIL() << "gs not found";
#define QVX_SKIP_OR_FAIL()                                                        \
    return ::testing::internal::AssertHelper(                                     \
               ::qvxtest::missingReferencesAllowed()                              \
                   ? ::testing::TestPartResult::kSkip                             \
                   : ::testing::TestPartResult::kFatalFailure,                    \
               __FILE__, __LINE__,                                                \
               ::qvxtest::missingReferencesAllowed()                              \
                   ? "Skipped: QVX_ALLOW_MISSING_REFERENCES is set"               \
                   : "missing reference (set QVX_ALLOW_MISSING_REFERENCES=1 to "  \
                     "skip instead)") =                                           \
        ::testing::Message()

// The same as a condition: ends the test (a failure, or a skip where
// missing references are allowed) when an outside reference is not
// available.
//   QVX_REQUIRE_REFERENCE(haveTool("gs"), "gs (ghostscript)");
#define QVX_REQUIRE_REFERENCE(available, what)                                    \
    do {                                                                          \
        if (!(available)) {                                                       \
            QVX_SKIP_OR_FAIL() << "outside reference missing: " << (what);        \
        }                                                                         \
    } while (0)
