// The interpreter against mutool's trace of the same pages (the sequence of
// fill, stroke and clip calls with their paths and fill colours), its run
// over every page of the corpus, and the pagetrace tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InterpTestSupport.h"
#include "document/Catalog.h"
#include "support/MutoolTrace.h"

namespace {

using qvxtest::MutoolCall;
using qvxtest::PathElement;
using qvxtest::RecordedCall;

const std::vector<std::string> pathOps = {"fill",        "fillEvenOdd", "stroke",
                                          "clip",        "clipEvenOdd", "clipToStrokeOutline"};

bool isDeviceSpace(const std::string& name) {
    return name == "DeviceGray" || name == "DeviceRGB" || name == "DeviceCMYK";
}

std::string describe(const std::vector<PathElement>& path) {
    std::ostringstream s;
    for (const PathElement& e : path) {
        s << e.op;
        for (double v : e.points) s << ' ' << v;
        s << ' ';
    }
    return s.str();
}

// Empty when our path calls of the page equal mutool's, else the first
// difference.
std::string compareWithMutool(PdfDocument* doc, const std::string& file, int page,
                              const std::string& password) {
    std::vector<MutoolCall> theirs;
    if (!qvxtest::runMutoolTrace(file, page, password, &theirs)) return "mutool trace failed";
    std::vector<MutoolCall> reference;
    for (const MutoolCall& c : theirs) {
        for (const std::string& op : pathOps) {
            if (c.op == op) reference.push_back(c);
        }
    }
    qvxtest::RecordingDevice device;
    if (!qvxtest::tracePage(doc, page, &device)) return "no such page";
    // Shadings that we fill by pieces mutool paints whole (fill_shade, not
    // a path call): the pieces are left out.
    std::vector<RecordedCall> ours;
    bool inShading = false;
    for (const RecordedCall& c : device.calls) {
        if (c.op == "setShadingActive") inShading = c.line != "setShadingActive 0";
        if (inShading) continue;
        for (const std::string& op : pathOps) {
            if (c.op == op) ours.push_back(c);
        }
    }
    // The first clip is the crop box, which mutool does not report.
    if (!ours.empty() && ours[0].op == "clip") ours.erase(ours.begin());
    if (ours.size() != reference.size()) {
        return "mutool made " + std::to_string(reference.size()) + " path calls, we made " +
               std::to_string(ours.size());
    }
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::string where = "call " + std::to_string(i) + " (" + ours[i].op + "): ";
        if (ours[i].op != reference[i].op) return where + "mutool has " + reference[i].op;
        const auto a = qvxtest::normalizePath(ours[i].path);
        const auto b = qvxtest::normalizePath(reference[i].path);
        bool same = a.size() == b.size();
        for (size_t k = 0; same && k < a.size(); ++k) {
            same = a[k].op == b[k].op && a[k].points.size() == b[k].points.size();
            for (size_t j = 0; same && j < a[k].points.size(); ++j) {
                same = std::fabs(a[k].points[j] - b[k].points[j]) < 0.01;
            }
        }
        if (!same) return where + "path " + describe(a) + "; mutool's " + describe(b);
        if (ours[i].op.rfind("clip", 0) == 0) continue;
        if (isDeviceSpace(reference[i].colorSpace)) {
            bool sameColor = ours[i].colorSpace == reference[i].colorSpace &&
                             ours[i].color.size() == reference[i].color.size();
            for (size_t j = 0; sameColor && j < ours[i].color.size(); ++j) {
                sameColor = std::fabs(ours[i].color[j] - reference[i].color[j]) < 0.002;
            }
            if (!sameColor) return where + "colour differs from mutool's " + reference[i].colorSpace;
        }
    }
    return "";
}

struct WrittenPage {
    const char* name;
    std::string content;
    std::string mediaBox;
    std::string extra;  // more page dictionary entries
};

// Line art written here: every path operator, painting and clipping mode,
// colours of the three device spaces, nested matrices, rotated and cropped
// pages.
TEST(TraceCorpusTest, WrittenPagesMatchMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string lineArt =
        "0.2 0.4 0.6 rg 10 10 80 40 re f 0 0 1 RG 3 w 1 J 1 j [6 2] 1 d "
        "20 20 m 60 90 l 100 20 140 90 180 30 c S "
        "0 1 0 0 k 150 10 m 190 10 l 190 50 l b 0.5 G 0 w 5 60 m 30 95 50 95 v 70 80 70 60 y s "
        "q 1.5 0 0 0.5 20 30 cm 0 0 1 0 K 0 0 m 40 40 l 0 40 l h B* Q "
        "q 40 40 100 40 re 60 50 20 20 re W* n 0.9 g 0 0 200 100 re f Q "
        "q 100 0 m 200 100 l 100 100 l W n 0 1 0 rg 120 50 50 40 re F Q "
        "0 0 m 10 0 l 10 10 l 0 10 l f* 50 50 -20 -30 re B";
    std::string bars;
    for (int i = 0; i < 12; ++i) {
        bars += std::to_string(0.08 * i) + " 0.3 0.5 rg " + std::to_string(10 + 15 * i) +
                " 5 10 " + std::to_string(7 * i + 3) + " re f ";
    }
    bars += "0 G 0.5 w 10 5 m";
    for (int i = 0; i < 12; ++i) {
        bars += " " + std::to_string(15 + 15 * i) + " " + std::to_string(90 - 5 * (i % 4)) + " l";
    }
    bars += " S";
    const std::vector<WrittenPage> pages = {
        {"line art", lineArt, "0 0 200 100", ""},
        {"bar chart", bars, "0 0 200 100", ""},
        {"rotated 90", lineArt, "0 0 200 100", "/Rotate 90"},
        {"rotated 270, offset media box", lineArt, "-50 -20 150 80", "/Rotate -90"},
        {"cropped", lineArt, "0 0 200 100", "/CropBox [30 20 170 90]"},
    };
    for (const WrittenPage& p : pages) {
        SCOPED_TRACE(p.name);
        interptest::PageDoc page(p.content, "", {}, "4 0 R " + p.extra, p.mediaBox);
        ASSERT_TRUE(page.doc->isOk());
        EXPECT_EQ(compareWithMutool(page.doc.get(), page.path, 1, ""), "");
    }
}

// Pages of the corpus whose vector content lies in their own contents (no
// forms, patterns, shadings or annotations, which later layers draw).
TEST(TraceCorpusTest, CorpusVectorPagesMatchMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(std::filesystem::is_directory(qvxtest::corpusDir()), "../shared/corpus");
    struct CorpusPage {
        const char* file;
        int page;
        const char* why;
    };
    const std::vector<CorpusPage> pages = {
        {"pdfjs/bug1743245.pdf", 1, "line art: hundreds of stroked polylines"},
        {"pypdf/011-google-doc-document_google-doc-document.pdf", 1, "ruled table, fills"},
        {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 10, "figure rules and clips"},
        {"pdfjs/smaskdim.pdf", 1, "fills under soft masks"},
        {"pdfjs/issue11656.pdf", 1, "strokes and clips"},
        {"pdfjs/alphatrans.pdf", 1, "fills with opacity"},
        {"pdfjs/rotated.pdf", 1, "a rotated page"},
    };
    for (const CorpusPage& p : pages) {
        SCOPED_TRACE(std::string(p.file) + " page " + std::to_string(p.page) + ": " + p.why);
        const std::string path = qvxtest::corpusDir() + "/" + p.file;
        PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(doc.isOk());
        EXPECT_EQ(compareWithMutool(&doc, path, p.page, ""), "");
    }
}

// Ends the process, naming the file, when one file has used more than the
// bound of processor time on the tracing thread: a hang is a failure of its
// own rather than a test that never ends. Processor time, not the clock, so
// that a busy machine does not turn a slow file into a false hang.
class HangWatch {
public:
    explicit HangWatch(std::chrono::seconds bound) : bound(bound) {
        if (pthread_getcpuclockid(pthread_self(), &tracer) != 0) tracer = CLOCK_THREAD_CPUTIME_ID;
        thread = std::thread([this] { watch(); });
    }
    ~HangWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }
    void start(const std::string& file) {
        std::lock_guard<std::mutex> lock(mutex);
        current = file;
        startedAt = cpuSeconds();
    }

private:
    double cpuSeconds() const {
        timespec now{};
        if (clock_gettime(tracer, &now) != 0) return 0;
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    void watch() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            changed.wait_for(lock, std::chrono::seconds(1), [&] { return stopping; });
            if (stopping) break;
            if (cpuSeconds() - startedAt > static_cast<double>(bound.count())) {
                std::fprintf(stderr, "HANG: tracing %s used more than %lld s of processor time\n",
                             current.c_str(), static_cast<long long>(bound.count()));
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    std::chrono::seconds bound;
    clockid_t tracer = CLOCK_THREAD_CPUTIME_ID;
    std::mutex mutex;
    std::condition_variable changed;
    std::string current = "(start)";
    double startedAt = 0;
    bool stopping = false;
    std::thread thread;
};

// Every page of every corpus file runs through the interpreter, as the
// pagetrace tool runs it, without a crash, a sanitizer finding or a hang;
// the corpus in groups, a test each, a file of many pages shared among them.
constexpr int kTraceGroups = 12;
constexpr int kTracePagesPerRun = 20;

class TraceCorpusGroups : public ::testing::TestWithParam<int> {};

TEST_P(TraceCorpusGroups, EveryCorpusPageTraces) {
    const std::vector<qvxtest::CorpusPageRun> runs =
        qvxtest::corpusPageRunsOfGroup(GetParam(), kTraceGroups, kTracePagesPerRun);
    QVX_REQUIRE_REFERENCE(!runs.empty(), "../shared/corpus/index.tsv");
    // The slowest run (20 pages of GeoTopo) uses about 10 s under the sanitizers.
    HangWatch watch(std::chrono::seconds(300));
    int pagesTraced = 0;
    for (const qvxtest::CorpusPageRun& run : runs) {
        const qvxtest::CorpusFile& file = run.file;
        watch.start(file.path);
        const std::string path = qvxtest::corpusDir() + "/" + file.path;
        ByteString* password = file.password.empty() ? nullptr : new ByteString(file.password.c_str());
        PdfDocument doc(new ByteString(path.c_str()), password, password);
        delete password;
        if (!doc.isOk()) continue;
        const int last = run.last > 0 ? std::min(run.last, doc.catalog()->pageCount())
                                      : doc.catalog()->pageCount();
        for (int page = run.first; page <= last; ++page) {
            qvxtest::RecordingDevice device;
            EXPECT_TRUE(qvxtest::tracePage(&doc, page, &device)) << file.path << " page " << page;
            ++pagesTraced;
        }
    }
    // Each group holds a dozen runs or more, some of many pages.
    EXPECT_GT(pagesTraced, 10);
}

INSTANTIATE_TEST_SUITE_P(CorpusGroups, TraceCorpusGroups, ::testing::Range(0, kTraceGroups));

// The tool itself: its output lines, its exit codes and the password option.
TEST(TraceCorpusTest, PagetraceTool) {
    interptest::PageDoc page("1 0 0 rg 10 10 20 20 re f");
    const std::string tool = QVX_PAGETRACE;
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), args.begin(), args.end());
        return qvxtest::runCommand(argv);
    };
    const qvxtest::CommandResult ok = run({page.path, "1"});
    EXPECT_EQ(ok.exitCode, 0);
    const std::vector<std::string> lines = qvxtest::splitLines(ok.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "beginPage 1");
    EXPECT_EQ(lines.back(), "finishPage");
    EXPECT_NE(ok.output.find("\nfill path=[m 10 90 l 30 90 l 30 70 l 10 70 l 10 90 h] "
                             "fill=DeviceRGB[1 0 0] alpha=1 blend=Normal clip=[0 0 200 100]\n"),
              std::string::npos);
    EXPECT_EQ(run({page.path, "2"}).exitCode, 1);
    EXPECT_EQ(run({page.path + ".missing", "1"}).exitCode, 1);
    EXPECT_EQ(run({page.path}).exitCode, 2);
    EXPECT_EQ(run({page.path, "x"}).exitCode, 2);

    const std::string locked = qvxtest::corpusDir() +
        "/pypdf/005-libreoffice-writer-password_libreoffice-writer-password.pdf";
    if (!std::filesystem::exists(locked)) QVX_SKIP_OR_FAIL() << "../shared/corpus";
    EXPECT_EQ(run({locked, "1"}).exitCode, 1);
    EXPECT_EQ(run({"-p", "openpassword", locked, "1"}).exitCode, 0);
}

}  // namespace
