// The PostScript front end and its request object: argument checks and
// result codes, output names, page ranges, paper, the configuration swap,
// the page counter, and corpus documents written at every type code and run
// through Ghostscript.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PsTestSupport.h"
#include "foundation/Memory.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/Type1Programs.h"

namespace {

using pstest::PageSpec;

int runFrontEnd(std::vector<std::string> args, std::atomic<int>* counter = nullptr) {
    std::vector<const char*> argv = {"psconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), counter);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class PostScriptFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdf = pstest::writeDocument(dir, "three.pdf",
                                    {PageSpec(), PageSpec("0 0 300 300"), PageSpec("0 0 612 792", "", 90)},
                                    "/Title (Three pages)");
        qvxtest::writeFile(dir.file("junk.pdf"), "this is no PDF at all\n");
    }
    qvxtest::TempDir dir;
    pstest::ConfigScope outer;  // the object a caller had installed
    std::string pdf;
};

TEST_F(PostScriptFrontEndTest, ResultCodes) {
    const std::string out = dir.file("out.ps");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int expected;
    };
    const std::vector<Case> cases = {
        {"written", {pdf, out}, 0},
        {"help options are dropped", {"-help", "--help", "-?", pdf, out}, 0},
        {"range beyond the document", {"-f", "0", "-l", "9999", pdf, out}, 0},
        {"reversed range in a document", {"-f", "3", "-l", "2", pdf, out}, 0},
        {"one EPS page", {"-eps", "-f", "2", "-l", "2", pdf, out}, 0},
        {"one form page", {"-form", "-level3", "-f", "3", "-l", "3", pdf, out}, 0},
        {"known paper", {"-paper", "A4", pdf, out}, 0},
        {"custom paper", {"-paperw", "500", "-paperh", "700", pdf, out}, 0},
        {"two levels", {"-level1", "-level2", pdf, out}, 1},
        {"EPS and form", {"-eps", "-form", pdf, out}, 1},
        {"form at level 1 separable", {"-form", "-level1sep", pdf, out}, 1},
        {"version", {"-v", pdf, out}, 1},
        {"usage", {"-h", pdf, out}, 1},
        {"no file", {}, 1},
        {"three positional arguments", {pdf, out, "extra"}, 1},
        {"int option without a number", {"-f", "x", pdf, out}, 1},
        {"string option at the end", {pdf, out, "-paper"}, 1},
        {"unknown option stays positional", {"-bogus", pdf, out}, 1},
        {"missing file", {dir.file("missing.pdf"), out}, 1},
        {"not a PDF", {dir.file("junk.pdf"), out}, 1},
        {"folder that does not exist", {pdf, dir.file("no/such/out.ps")}, 2},
        {"print command", {pdf, "|lpr"}, 2},
        {"full disk", {pdf, "/dev/full"}, 2},
        {"unknown paper", {"-paper", "A7", pdf, out}, 99},
        {"over-long paper name refused by the parser", {"-paper", "letterletterletter", pdf, out}, 1},
        {"EPS of several pages", {"-eps", pdf, out}, 99},
        {"form of two pages", {"-form", "-l", "2", pdf, out}, 99},
    };
    EngineConfig* before = currentEngineConfig();
    for (const Case& c : cases) {
        std::remove(out.c_str());
        EXPECT_EQ(runFrontEnd(c.args), c.expected) << c.what;
        EXPECT_EQ(currentEngineConfig(), before) << c.what;
        if (c.expected == 99 || c.expected == 1) {
            EXPECT_FALSE(exists(out)) << c.what;
        }
        if (c.expected == 0) {
            EXPECT_TRUE(exists(out)) << c.what;
        }
    }
}

TEST_F(PostScriptFrontEndTest, OutputNamesAndPageRange) {
    const std::string data = qvxtest::readFile(pdf);
    const struct {
        const char* input;
        bool eps;
        const char* output;
    } cases[] = {
        {"a.pdf", false, "a.ps"},
        {"b.PDF", false, "b.ps"},
        {"c.Pdf", false, "c.Pdf.ps"},
        {"d", false, "d.ps"},
        {"e.pdf", true, "e.eps"},
    };
    for (const auto& c : cases) {
        const std::string input = dir.file(c.input);
        qvxtest::writeFile(input, data);
        std::vector<std::string> args = {input};
        if (c.eps) args = {"-eps", "-l", "1", input};
        EXPECT_EQ(runFrontEnd(args), 0) << c.input;
        EXPECT_TRUE(exists(dir.file(c.output))) << c.output;
    }
    std::atomic<int> counter{0};
    const std::string out = dir.file("range.ps");
    ASSERT_EQ(runFrontEnd({"-f", "0", "-l", "9999", pdf, out}, &counter), 0);
    EXPECT_EQ(counter.load(), 3);
    const std::string text = qvxtest::readFile(out);
    EXPECT_NE(text.find("%%Pages: 3\n"), std::string::npos);
    EXPECT_NE(text.find("%%Page: 3 3\n"), std::string::npos);
    EXPECT_NE(text.find("%%Title: Three pages\n"), std::string::npos);
}

TEST_F(PostScriptFrontEndTest, ToolWritesToStandardOutput) {
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/psconvert";
    QVX_REQUIRE_REFERENCE(exists(tool), "the psconvert tool of this build");
    const qvxtest::CommandResult r = qvxtest::runCommand({tool, "-level3", pdf, "-"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.find("%!PS-Adobe-3.0\n"), 0u);
    EXPECT_NE(r.output.find("%%LanguageLevel: 3\n"), std::string::npos);
    EXPECT_NE(r.output.find("%%EOF\n"), std::string::npos);
    EXPECT_EQ(qvxtest::runCommand({tool, "-paper", "A7", pdf, "-"}).exitCode, 99);
}

// The tool says why it fails, on standard error, besides its result code.
TEST_F(PostScriptFrontEndTest, ToolSaysWhyItFails) {
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/psconvert";
    QVX_REQUIRE_REFERENCE(exists(tool), "the psconvert tool of this build");
    qvxtest::writeFile(dir.file("notes.pdf"), "plain text, not a PDF file\n");
    qvxtest::writeFile(dir.file("empty.pdf"), "");
    const struct {
        std::vector<std::string> args;
        int result;
        std::string message;
    } cases[] = {
        {{dir.file("missing.pdf")}, 1,
         "psconvert: " + dir.file("missing.pdf") + ": the document does not open: No such file or directory\n"},
        {{dir.file("notes.pdf"), "-"}, 1,
         "psconvert: " + dir.file("notes.pdf") +
             ": the document does not open: not a PDF file, or damaged beyond repair\n"},
        {{dir.file("empty.pdf")}, 1, "psconvert: " + dir.file("empty.pdf") + ": the document does not open: the file is empty\n"},
        {{dir.path()}, 1, "psconvert: " + dir.path() + ": the document does not open: a folder, not a PDF file\n"},
        {{pdf, dir.file("a.ps"), dir.file("b.ps")}, 1,
         "psconvert: bad arguments\nusage: psconvert [options] FILE.pdf [OUTPUT]\n"},
        {{pdf, dir.file("no/such/folder/out.ps")}, 2,
         "psconvert: " + dir.file("no/such/folder/out.ps") + ": cannot be written: No such file or directory\n"},
        {{"-paper", "A7", pdf, dir.file("a7.ps")}, 99,
         "psconvert: unknown paper, or an EPS or form range of more than one page\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const qvxtest::CommandResult r = qvxtest::runCommand(argv, true);
        EXPECT_EQ(r.exitCode, c.result) << c.message;
        EXPECT_EQ(r.output, c.message);
    }
}

// Each help option prints the usage with the options on standard output
// and succeeds; a help word given as an option's value is that value.
TEST_F(PostScriptFrontEndTest, ToolPrintsItsUsage) {
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/psconvert";
    QVX_REQUIRE_REFERENCE(exists(tool), "the psconvert tool of this build");
    for (const char* help : {"--help", "-help", "-h", "-?"}) {
        const qvxtest::CommandResult r = qvxtest::runCommand({tool, help});
        EXPECT_EQ(r.exitCode, 0) << help;
        EXPECT_EQ(r.output.find("usage: psconvert [options] FILE.pdf [OUTPUT]\n"), 0u) << help;
        EXPECT_NE(r.output.find("  -level3sep        : generate Level 3 separable PostScript\n"),
                  std::string::npos)
            << help << "\n" << r.output;
        EXPECT_NE(r.output.find("  -paper <string>   : "), std::string::npos) << help;
        EXPECT_NE(r.output.find("  -f <int>          : first page to print\n"), std::string::npos)
            << help;
    }
    // With other arguments, good or bad, help still wins and writes nothing.
    const std::string out = dir.file("help.ps");
    EXPECT_EQ(qvxtest::runCommand({tool, "-level3", pdf, out, "--help"}).exitCode, 0);
    EXPECT_FALSE(exists(out));
    EXPECT_EQ(qvxtest::runCommand({tool, "-f", "x", "-?"}).exitCode, 0);
    // "-h" as a password is no help.
    const qvxtest::CommandResult r = qvxtest::runCommand({tool, "-opw", "-h", pdf, out});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(exists(out));
    EXPECT_EQ(r.output, "");
}

TEST_F(PostScriptFrontEndTest, RequestOptions) {
    std::unique_ptr<PostScriptRequest> r = createPostScriptRequest();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->typeCode, 3);
    EXPECT_EQ(r->shrink, 1);
    EXPECT_EQ(r->center, 1);
    std::atomic<int> counter{0};
    const struct {
        int code;
        const char* text;
        intptr_t v1, v2;
        int taken;
    } calls[] = {
        {3301, "", 0, 0, 0},         {3301, nullptr, 0, 0, 0},  {3301, "in.pdf", 0, 0, 1},
        {3302, "out.ps", 0, 0, 1},   {3303, nullptr, 9, 0, 0},  {3303, nullptr, 0, 0, 0},
        {3303, nullptr, 7, 0, 1},    {3304, nullptr, 500, 0, 1}, {3305, nullptr, 5, 3, 1},
        {3306, "", 0, 0, 0},         {3307, "user", 0, 0, 1},   {3308, nullptr, 2, 0, 1},
        {3309, nullptr, 0, 0, 1},    {3311, nullptr, 1, 0, 1},
        {3399, nullptr, reinterpret_cast<intptr_t>(&counter), 0, 1},
        {3400, "x", 1, 1, 0},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(setPostScriptRequestOption(r.get(), c.code, c.text, c.v1, c.v2), c.taken) << c.code;
    }
    EXPECT_STREQ(r->inputPath.get(), "in.pdf");
    EXPECT_EQ(r->typeCode, 7);
    EXPECT_EQ(r->paperWidth, 0);  // a width without a height changes nothing
    EXPECT_EQ(r->firstPage, 5);
    EXPECT_EQ(r->lastPage, 5);
    EXPECT_EQ(r->ownerPassword.get(), nullptr);
    EXPECT_STREQ(r->userPassword.get(), "user");
    EXPECT_EQ(r->expand, 1);
    EXPECT_EQ(r->shrink, 0);
    EXPECT_EQ(r->duplex, 1);
    EXPECT_EQ(r->progressCounter, &counter);
    EXPECT_EQ(setPostScriptRequestOption(nullptr, 3301, "x", 0, 0), 0);
    freePostScriptRequest(std::move(r));
    freePostScriptRequest(nullptr);
}

TEST_F(PostScriptFrontEndTest, RequestArgumentVectors) {
    using Words = std::vector<std::string>;
    const struct {
        const char* what;
        std::function<void(PostScriptRequest*)> set;
        Words expected;
    } cases[] = {
        {"defaults", [](PostScriptRequest*) {}, {"", "in.pdf", "out.ps", "-level2"}},
        {"paper name wins over sizes",
         [](PostScriptRequest* r) {
             setPostScriptRequestOption(r, 3304, nullptr, 500, 600);
             setPostScriptRequestOption(r, 3304, "A4", 0, 0);
         },
         {"", "in.pdf", "out.ps", "-level2", "-paper", "A4"}},
        {"custom size",
         [](PostScriptRequest* r) { setPostScriptRequestOption(r, 3304, nullptr, 500, 600); },
         {"", "in.pdf", "out.ps", "-level2", "-paperw", "500", "-paperh", "600"}},
        {"empty paper name is passed",
         [](PostScriptRequest* r) { setPostScriptRequestOption(r, 3304, "", 0, 0); },
         {"", "in.pdf", "out.ps", "-level2", "-paper", ""}},
        {"first page only",
         [](PostScriptRequest* r) {
             setPostScriptRequestOption(r, 3303, nullptr, 6, 0);
             setPostScriptRequestOption(r, 3305, nullptr, 5, 0);
         },
         {"", "in.pdf", "out.ps", "-level3sep", "-f", "5"}},
        {"passwords and flags",
         [](PostScriptRequest* r) {
             setPostScriptRequestOption(r, 3303, nullptr, 8, 0);
             setPostScriptRequestOption(r, 3306, "own", 0, 0);
             setPostScriptRequestOption(r, 3307, "usr", 0, 0);
             setPostScriptRequestOption(r, 3308, nullptr, 1, 0);
             setPostScriptRequestOption(r, 3309, nullptr, 0, 0);
             setPostScriptRequestOption(r, 3310, nullptr, 0, 0);
             setPostScriptRequestOption(r, 3311, nullptr, 1, 0);
         },
         {"", "in.pdf", "out.ps", "-form", "-opw", "own", "-upw", "usr", "-expand", "-noshrink",
          "-nocenter", "-duplex"}},
    };
    char* words[4] = {};
    EXPECT_EQ(appendArguments(words, 0, 4, nullptr), 0);
    ASSERT_EQ(appendArguments(words, 1, 4, "  -f  3 -l 4 extra"), 4);  // room for three
    EXPECT_STREQ(words[1], "-f");
    EXPECT_STREQ(words[2], "3");
    EXPECT_STREQ(words[3], "-l");
    freePostScriptRequestArguments(words, 4);
    for (const auto& c : cases) {
        std::unique_ptr<PostScriptRequest> r = createPostScriptRequest();
        setPostScriptRequestOption(r.get(), 3301, "in.pdf", 0, 0);
        setPostScriptRequestOption(r.get(), 3302, "out.ps", 0, 0);
        c.set(r.get());
        std::vector<char*> vector(kRequestArgumentCapacity);
        const int count = buildPostScriptRequestArguments(r.get(), vector.data());
        Words words(vector.begin(), vector.begin() + count);
        EXPECT_EQ(words, c.expected) << c.what;
        freePostScriptRequestArguments(vector.data(), count);
        freePostScriptRequest(std::move(r));
    }
}

TEST_F(PostScriptFrontEndTest, RequestRuns) {
    struct Case {
        int type;
        int first, last;
        const char* paper;
        int flags;  // 1 expand, 2 no shrink, 4 no centre, 8 duplex
        int expected;
        std::vector<const char*> present;
    };
    const std::vector<Case> cases = {
        {3, 0, 0, nullptr, 0, 0, {"%%LanguageLevel: 2\n", "%%Pages: 3\n", "false pdfSetup\n"}},
        {2, 2, 0, "A4", 8, 0,
         {"%%LanguageLevel: 1\n", "%%DocumentCustomColors: (atend)\n", "%%Pages: 2\n",
          "595 842 pdfSetupPaper\n", "true pdfSetup\n"}},
        {5, 2, 2, nullptr, 1, 0, {"%%LanguageLevel: 3\n", "2.0400 2.0400 scale\n"}},
        {6, 2, 2, nullptr, 4, 0, {"%%LanguageLevel: 3\n", "%%Pages: 1\n"}},
        {7, 1, 2, nullptr, 0, 99, {}},
        {8, 2, 2, nullptr, 0, 0, {"%!PS-Adobe-3.0 Resource-Form\n", "/BBox [0 0 300 300] def\n"}},
        {7, 3, 3, nullptr, 0, 0, {"%%BoundingBox: 0 0 792 612\n"}},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("req.ps");
        std::remove(out.c_str());
        std::unique_ptr<PostScriptRequest> r = createPostScriptRequest();
        setPostScriptRequestOption(r.get(), 3301, pdf.c_str(), 0, 0);
        setPostScriptRequestOption(r.get(), 3302, out.c_str(), 0, 0);
        setPostScriptRequestOption(r.get(), 3303, nullptr, c.type, 0);
        setPostScriptRequestOption(r.get(), 3305, nullptr, c.first, c.last);
        if (c.paper) setPostScriptRequestOption(r.get(), 3304, c.paper, 0, 0);
        setPostScriptRequestOption(r.get(), 3308, nullptr, c.flags & 1, 0);
        setPostScriptRequestOption(r.get(), 3309, nullptr, !(c.flags & 2), 0);
        setPostScriptRequestOption(r.get(), 3310, nullptr, !(c.flags & 4), 0);
        setPostScriptRequestOption(r.get(), 3311, nullptr, (c.flags & 8) != 0, 0);
        EXPECT_EQ(runPostScriptRequest(r.get()), c.expected) << "type " << c.type;
        EXPECT_EQ(runPostScriptRequest(r.get()), c.expected) << "a request runs again";
        freePostScriptRequest(std::move(r));
        if (c.expected != 0) continue;
        const std::string text = qvxtest::readFile(out);
        for (const char* p : c.present) {
            EXPECT_NE(text.find(p), std::string::npos) << "type " << c.type << ": " << p;
        }
    }
    std::unique_ptr<PostScriptRequest> empty = createPostScriptRequest();
    EXPECT_NE(runPostScriptRequest(empty.get()), 0);  // no input or output
    freePostScriptRequest(std::move(empty));
}

TEST_F(PostScriptFrontEndTest, ConcurrentRunsKeepTheConfiguration) {
    EngineConfig* before = currentEngineConfig();
    auto worker = [&](int n) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(runFrontEnd({pdf, dir.file("t" + std::to_string(n) + ".ps")}), 0);
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(currentEngineConfig(), before);
}

// Passwords are tried as the raster path tries them: the ones given, and
// none when they do not open the file. A file protected only by an owner
// password converts whatever password a batch gives; one that needs its
// user password still needs it.
TEST_F(PostScriptFrontEndTest, APasswordThatDoesNotFitFallsBackToNone) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    const std::string ownerOnly = dir.file("owneronly.pdf"), locked = dir.file("locked.pdf");
    for (const auto& [user, file] : {std::pair<std::string, std::string>{"", ownerOnly},
                                     {"user", locked}}) {
        ASSERT_EQ(qvxtest::runCommand({"qpdf", "--encrypt", user, "owner", "128", "--use-aes=y",
                                       "--print=none", "--", pdf, file})
                      .exitCode,
                  0);
    }
    const struct {
        std::string file;
        std::vector<std::string> passwords;
        int expected;
    } cases[] = {
        {ownerOnly, {}, 0},
        {ownerOnly, {"-opw", "X", "-upw", "X"}, 0},
        {ownerOnly, {"-upw", "X"}, 0},
        {ownerOnly, {"-opw", "owner"}, 0},
        {locked, {}, 1},
        {locked, {"-opw", "X", "-upw", "X"}, 1},
        {locked, {"-upw", "user"}, 0},
        {locked, {"-opw", "owner", "-upw", "owner"}, 0},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file("pw.ps");
        std::remove(out.c_str());
        std::vector<std::string> args = c.passwords;
        args.insert(args.end(), {c.file, out});
        EXPECT_EQ(runFrontEnd(args), c.expected) << c.file << " " << ::testing::PrintToString(c.passwords);
        EXPECT_EQ(exists(out), c.expected == 0);
    }
}

// A source that changes while its pages are written (emptied, cut, written
// over in place at the same size, replaced by another file) ends the run
// with result 3 after the page it changed under. The output is a pipe that
// the test reads: each page's image is larger than the pipe holds, so the
// run is still writing the page whose start the test has read when the
// test changes the file.
TEST_F(PostScriptFrontEndTest, ASourceThatChangesEndsTheRunWithItsResult) {
    // 256 x 256 RGB samples that run-length coding cannot shorten.
    std::string samples(256 * 256 * 3, '\0');
    uint32_t seed = 12345;
    for (char& c : samples) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 24);
    }
    const std::string page = "/Contents 100 0 R /Resources << /XObject << /X 101 0 R >> >>";
    auto document = [&](const std::string& name, const std::string& data) {
        return pstest::writeDocument(
            dir, name, {PageSpec("0 0 200 200", "", 0, page), PageSpec("0 0 200 200", "", 0, page),
                        PageSpec("0 0 200 200", "", 0, page)},
            "",
            {"stream:|q 200 0 0 200 0 0 cm /X Do Q",
             "stream:/Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8|" + data});
    };
    std::string otherSamples = samples;
    std::reverse(otherSamples.begin(), otherSamples.end());
    const std::string other = qvxtest::readFile(document("other.pdf", otherSamples));
    struct Change {
        const char* what;
        std::function<void(const std::string& path)> apply;
    };
    const Change changes[] = {
        {"emptied", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
        {"cut short", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1000), 0); }},
        {"written over at the same size",
         [&](const std::string& path) {
             FILE* f = std::fopen(path.c_str(), "r+b");
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(std::fwrite(other.data(), 1, other.size(), f), other.size());
             std::fclose(f);
         }},
        {"replaced",
         [&](const std::string& path) {
             qvxtest::writeFile(path + ".new", other);
             ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         }},
    };
    const struct {
        std::vector<std::string> options;
        const char* changeAfter;  // the text after which the file changes
        const char* neverWritten;  // a later page, when there is one
    } runs[] = {
        {{"-level2"}, "%%Page: 2 2\n", "%%Page: 3 3\n"},
        {{"-eps", "-f", "2", "-l", "2"}, "%%EndSetup\n", nullptr},
    };
    for (const auto& run : runs) {
        for (const Change& change : changes) {
            SCOPED_TRACE(::testing::PrintToString(run.options) + " " + change.what);
            const std::string source = document("source.pdf", samples);
            // An hour old, so that writing over it moves the modification
            // time on whatever the clock granularity.
            const time_t old = time(nullptr) - 3600;
            const struct timespec times[2] = {{old, 0}, {old, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
            const std::string pipe = dir.file("out.pipe");
            std::remove(pipe.c_str());
            ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
            std::string written;
            std::thread reader([&] {
                FILE* in = std::fopen(pipe.c_str(), "rb");
                if (!in) return;
                bool changed = false;
                char buffer[4096];
                size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
                    written.append(buffer, n);
                    if (!changed && written.find(run.changeAfter) != std::string::npos) {
                        change.apply(source);
                        changed = true;
                    }
                }
                std::fclose(in);
            });
            std::vector<std::string> args = run.options;
            args.insert(args.end(), {source, pipe});
            const int result = runFrontEnd(args);
            reader.join();
            EXPECT_EQ(result, kPostScriptSourceChanged);
            EXPECT_NE(written.find(run.changeAfter), std::string::npos);
            if (run.neverWritten) {
                EXPECT_EQ(written.find(run.neverWritten), std::string::npos);
            }
        }
    }
}

// Drawing that throws (here the engine's MemoryException for an image row
// no allocation may hold, at level 1: its samples of one bit, a byte each
// once read, which the page can afford to decode) leaves nothing allocated behind (the
// leak checker sees every object of the call) and puts the configuration
// that was installed before back; the next conversion runs with its own
// settings. The page is of the largest size, so that its image bound (by
// its device pixels) lets the 2 GB image through to the device, and the
// image fits in the page's work, which is paid for before it is drawn.
TEST_F(PostScriptFrontEndTest, AThrowingDeviceReleasesTheCallAndItsConfiguration) {
    const std::string huge = pstest::writeDocument(
        dir, "huge.pdf",
        {PageSpec("0 0 14400 14400", "", 0, "/Contents 100 0 R /Resources << /XObject << /X 101 0 R >> >>")},
        "",
        {"stream:|q 200 0 0 200 0 0 cm /X Do Q",
         "stream:/Type /XObject /Subtype /Image /Width 2147483647 /Height 1 /ColorSpace "
         "/DeviceGray /BitsPerComponent 1|" + std::string(64, '\x80')});
    EngineConfig* before = currentEngineConfig();
    const std::string out = dir.file("second.ps");
    EXPECT_THROW(runFrontEnd({"-level1", "-paper", "A3", "-noshrink", "-duplex", huge,
                              dir.file("huge.ps")}),
                 MemoryException);
    EXPECT_EQ(currentEngineConfig(), before);
    ASSERT_EQ(runFrontEnd({"-level3", pdf, out}), 0);
    EXPECT_EQ(currentEngineConfig(), before);
    const std::string text = qvxtest::readFile(out);
    EXPECT_NE(text.find("%%LanguageLevel: 3\n"), std::string::npos);
    EXPECT_NE(text.find("612 792 pdfSetupPaper\n"), std::string::npos);  // letter, not A3
    EXPECT_NE(text.find("false pdfSetup\n"), std::string::npos);          // no duplex
}

// The procedures the set-up writes (a Type 3 font's glyphs; forms, when
// resources are preloaded) run under the budget of the page whose
// resources reach them, and what they spend is that page's: a procedure
// that stops (here at an image far larger than any page may decode) leaves
// its page drawn in part, and the run says so, as a page that drew the same
// content itself would; a later page that calls the procedure cut short is
// drawn in part too. Without the stop the pages are whole. The file runs
// clean in Ghostscript either way.
TEST_F(PostScriptFrontEndTest, SetUpProceduresAreThePagesWork) {
    const std::string huge = "stream:/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
                             "/ColorSpace /DeviceGray /BitsPerComponent 8|0000";
    const std::string small = "stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                              "/ColorSpace /DeviceGray /BitsPerComponent 8|0000";
    const std::string type3 =
        "/Resources << /Font << /T 100 0 R >> >> /Contents 102 0 R";
    const std::string form = "/Resources << /XObject << /X 100 0 R >> >> /Contents 102 0 R";
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> objects;
        std::vector<std::string> options;
    };
    auto glyphFont = [](const std::string& image) {
        return std::vector<std::string>{
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 101 0 R /b 101 0 R >> "
            "/Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
            "/Widths [1000 1000] /Resources << /XObject << /I 103 0 R >> >> >>",
            "stream:|1000 0 d0 q 1000 0 0 1000 0 0 cm /I Do Q",
            "stream:|BT /T 20 Tf 100 100 Td (a) Tj ET", image};
    };
    auto preloadedForm = [](const std::string& image) {
        return std::vector<std::string>{
            "stream:/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
            "/Resources << /XObject << /I 103 0 R >> >>|q 10 0 0 10 0 0 cm /I Do Q",
            "<< >>", "stream:|/X Do", image};
    };
    const Case cases[] = {
        {"Type 3 glyph", type3, glyphFont(huge), {}},
        {"preloaded form", form, preloadedForm(huge), {"-preload"}},
        {"Type 3 glyph, small image", type3, glyphFont(small), {}},
        {"preloaded form, small image", form, preloadedForm(small), {"-preload"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stops = c.objects.back() == huge;
        const PageSpec page("0 0 612 792", "", 0, c.page);
        const std::string path = pstest::writeDocument(dir, "setup.pdf", {page, page}, "", c.objects);
        const std::vector<std::vector<std::string>> runs = {
            {"-level1"}, {"-level2"}, {"-level3"}, {"-eps", "-f", "2", "-l", "2"}};
        for (const std::vector<std::string>& run : runs) {
            SCOPED_TRACE(run[0]);
            const std::string out = dir.file("setup.ps");
            std::vector<const char*> argv = {"psconvert"};
            for (const std::string& o : run) argv.push_back(o.c_str());
            for (const std::string& o : c.options) argv.push_back(o.c_str());
            argv.push_back(path.c_str());
            argv.push_back(out.c_str());
            std::vector<int> inPart;
            EXPECT_EQ(runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr,
                                            &inPart),
                      0);
            const std::vector<int> pages =
                run.size() > 1 ? std::vector<int>{2} : std::vector<int>{1, 2};
            EXPECT_EQ(inPart, stops ? pages : std::vector<int>{});
            if (pstest::haveGhostscript()) {
                EXPECT_EQ(pstest::ghostscriptErrors(out), "");
            }
        }
    }
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
}

// The set-up walks the page's resources and fetches every XObject they
// name, several times over when forms are preloaded: each fetch costs the
// page what reading it from the file takes. A page naming 100,000 distinct
// small forms, each drawn once, spends more than a page may when they are
// preloaded, and is drawn in part; a page of a thousand such forms is
// whole.
TEST_F(PostScriptFrontEndTest, TheSetUpWalkPaysForWhatItFetches) {
    struct Case {
        int forms;
        bool preload;
        bool stops;
    };
    const Case cases[] = {{100000, true, true}, {1000, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.forms) + (c.preload ? " preloaded" : ""));
        std::vector<std::string> objects = {"", ""};
        std::string names, draws;
        for (int i = 0; i < c.forms; ++i) {
            objects.push_back("stream:/Type /XObject /Subtype /Form /BBox [0 0 10 10]|0 0 1 1 re f");
            names += "/X" + std::to_string(i) + " " + std::to_string(102 + i) + " 0 R ";
            draws += "/X" + std::to_string(i) + " Do\n";
        }
        objects[0] = "<< /XObject << " + names + ">> >>";
        objects[1] = "stream:|" + draws;
        const PageSpec page("0 0 612 792", "", 0, "/Resources 100 0 R /Contents 101 0 R");
        const std::string path = pstest::writeDocument(dir, "walk.pdf", {page}, "", objects);
        const std::string out = dir.file("walk.ps");
        std::vector<const char*> argv = {"psconvert", "-level2"};
        if (c.preload) argv.push_back("-preload");
        argv.push_back(path.c_str());
        argv.push_back(out.c_str());
        std::vector<int> inPart;
        EXPECT_EQ(runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr, &inPart), 0);
        EXPECT_EQ(inPart, c.stops ? std::vector<int>{1} : std::vector<int>{});
    }
}

// An embedded font program that cannot be written (of each kind) is
// replaced by a standard font of its family and style, or, for a CID font,
// by nothing; the run tells which font, from which page, and what stands
// in. A program that is written, and a font that is not embedded, are not
// told. Page 1 shows a standard font, pages 2 and 3 the font under test
// (told once, with page 2) and an embedded CID font whose program is no
// TrueType program.
TEST_F(PostScriptFrontEndTest, EmbeddedProgramsThatCannotBeWrittenAreTold) {
    const char kUrwSans[] = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    const std::string urw = qvxtest::readFile(kUrwSans);
    QVX_REQUIRE_REFERENCE(!urw.empty(), kUrwSans);
    const std::string junk(400, 'x');
    const auto descriptor = [](int flags, const std::string& file) {
        return "<< /Type /FontDescriptor /FontName /Broken+Face /Flags " + std::to_string(flags) +
               " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
               "/CapHeight 700 /StemV 80 " + file + " >>";
    };
    struct Case {
        const char* what;
        std::string subtype;   // of the font under test
        std::string fontFile;  // descriptor entry, pointing at object 103
        std::string program;   // object 103
        int flags;
        const char* standIn;   // null: the font is not told
    };
    const std::string type1Lengths = "/Length1 200 /Length2 200 /Length3 0";
    const Case cases[] = {
        {"Type 1 program that is no program", "Type1", "/FontFile 103 0 R",
         "stream:" + type1Lengths + "|" + junk, 32, "Helvetica"},
        {"TrueType program that is no program", "TrueType", "/FontFile2 103 0 R",
         "stream:|" + junk, 32, "Helvetica"},
        {"CFF program that is no program", "Type1", "/FontFile3 103 0 R",
         "stream:/Subtype /Type1C|" + junk, 32, "Helvetica"},
        {"serif bold italic", "Type1", "/FontFile 103 0 R",
         "stream:" + type1Lengths + "|" + junk, 2 + 64 + 262144, "Times-BoldItalic"},
        {"sans italic", "TrueType", "/FontFile2 103 0 R", "stream:|" + junk, 32 + 64,
         "Helvetica-Oblique"},
        {"whole Type 1 program", "Type1", "/FontFile 103 0 R",
         "stream:/Length1 " + std::to_string(qvxtest::splitType1(urw).clear.size()) + " /Length2 " +
             std::to_string(qvxtest::splitType1(urw).binary.size()) + " /Length3 " +
             std::to_string(qvxtest::splitType1(urw).trailer.size()) + "|" + urw,
         32, nullptr},
        {"not embedded", "TrueType", "", "<< >>", 32, nullptr},
    };
    const std::string cid = "<< /Type /Font /Subtype /Type0 /BaseFont /Broken+Cid /Encoding "
                            "/Identity-H /DescendantFonts [105 0 R] >>";
    const std::string cidDescendant =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Broken+Cid /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 106 0 R >>";
    const std::string cidDescriptor =
        "<< /Type /FontDescriptor /FontName /Broken+Cid /Flags 4 /FontBBox [0 0 1000 1000] "
        "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 107 0 R >>";
    const std::string shows = "/Resources << /Font << /S 108 0 R /F 101 0 R /C 104 0 R >> >> ";
    // Widths that differ: equal ones would make the font fixed pitch.
    std::string widths;
    for (int code = 32; code <= 126; ++code) widths += code % 2 ? "500 " : "600 ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = pstest::writeDocument(
            dir, "fonts.pdf",
            {PageSpec("0 0 200 200", "", 0, "/Resources << /Font << /S 108 0 R >> >> /Contents 100 0 R"),
             PageSpec("0 0 200 200", "", 0, shows + "/Contents 100 0 R"),
             PageSpec("0 0 200 200", "", 0, shows + "/Contents 100 0 R")},
            "",
            {"stream:|BT /S 12 Tf 20 100 Td (Hello) Tj ET",
             "<< /Type /Font /Subtype /" + c.subtype +
                 " /BaseFont /Broken+Face /FirstChar 32 /LastChar 126 /Widths [" + widths +
                 "] /Encoding /WinAnsiEncoding /FontDescriptor 102 0 R >>",
             descriptor(c.flags, c.fontFile), c.program, cid, cidDescendant, cidDescriptor,
             "stream:|" + junk,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
        std::vector<FontProgramSubstitution> expected;
        if (c.standIn) expected.push_back({"Broken+Face", 2, c.standIn});
        expected.push_back({"Broken+Cid", 2, ""});
        // The same for EPS output of page 3 alone, which names page 3.
        std::vector<FontProgramSubstitution> expectedEps = expected;
        for (FontProgramSubstitution& font : expectedEps) font.page = 3;
        const struct {
            std::vector<std::string> options;
            const std::vector<FontProgramSubstitution>& told;
        } runs[] = {{{"-level1"}, expected}, {{"-level3"}, expected},
                    {{"-eps", "-f", "3", "-l", "3"}, expectedEps}};
        for (const auto& run : runs) {
            SCOPED_TRACE(run.options[0]);
            const std::string out = dir.file("fonts.ps");
            std::vector<const char*> argv = {"psconvert"};
            for (const std::string& o : run.options) argv.push_back(o.c_str());
            argv.push_back(path.c_str());
            argv.push_back(out.c_str());
            std::vector<FontProgramSubstitution> told;
            ASSERT_EQ(runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr,
                                            nullptr, nullptr, &told),
                      0);
            // Compared as texts, so that a failure shows them.
            const auto text = [](const std::vector<FontProgramSubstitution>& fonts) {
                std::string t;
                for (const FontProgramSubstitution& f : fonts) {
                    t += f.fontName + " page " + std::to_string(f.page) + " -> " + f.standIn + "\n";
                }
                return t;
            };
            EXPECT_EQ(text(told), text(run.told));
            // What stands in is what the page font is made from.
            if (c.standIn) {
                EXPECT_NE(qvxtest::readFile(out).find(std::string("/F101_0 /") + c.standIn + " "),
                          std::string::npos);
            }
        }
    }
}

struct CorpusDocument {
    const char* file;
    const char* password;
};

const CorpusDocument kCorpusDocuments[] = {
    {"pypdf/001-trivial_minimal-document.pdf", nullptr},
    {"pypdf/005-libreoffice-writer-password_libreoffice-writer-password.pdf", "openpassword"},
    {"pdfjs/ArabicCIDTrueType.pdf", nullptr},
};

// A test for each document of kCorpusDocuments, at every level and mode.
class PostScriptFrontEndCorpusDocuments : public ::testing::TestWithParam<CorpusDocument> {};

TEST_P(PostScriptFrontEndCorpusDocuments, CorpusDocumentsAtEveryLevelAndModeRunInGhostscript) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string corpus = qvxtest::corpusDir();
    QVX_REQUIRE_REFERENCE(exists(corpus + "/index.tsv"), "../shared/corpus");
    pstest::ConfigScope outer;
    const CorpusDocument& d = GetParam();
    qvxtest::TempDir dir;
    const char* const levels[] = {"-level1", "-level1sep", "-level2", "-level2sep", "-level3",
                                  "-level3sep"};
    const char* const modes[] = {"", "-eps", "-form"};
    for (const char* level : levels) {
        for (const char* mode : modes) {
            const bool form = std::string(mode) == "-form";
            if (form && std::string(level).rfind("-level1", 0) == 0) continue;
            const std::string out = dir.file("corpus.ps");
            std::vector<std::string> args = {level};
            if (mode[0]) args.insert(args.end(), {mode, "-l", "1"});
            if (d.password) args.insert(args.end(), {"-opw", d.password, "-upw", d.password});
            args.insert(args.end(), {corpus + "/" + d.file, out});
            ASSERT_EQ(runFrontEnd(args), 0) << d.file << " " << level << " " << mode;
            std::string run = out;
            if (form) {
                run = dir.file("driver.ps");
                qvxtest::writeFile(run, qvxtest::readFile(out) +
                                            "/Foo /Form findresource execform showpage\n");
            }
            EXPECT_EQ(pstest::ghostscriptErrors(run), "") << d.file << " " << level << " " << mode;
        }
    }
    // Without its password a protected document does not open.
    if (d.password) {
        EXPECT_EQ(runFrontEnd({corpus + "/" + d.file, dir.file("p.ps")}), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, PostScriptFrontEndCorpusDocuments,
                         ::testing::ValuesIn(kCorpusDocuments),
                         [](const ::testing::TestParamInfo<CorpusDocument>& info) {
                             return qvxtest::testNameOf(info.param.file);
                         });

}  // namespace
