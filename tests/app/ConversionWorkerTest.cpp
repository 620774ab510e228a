// The conversion worker driven through the fake window over real PDF files:
// the image loop against a recording raster interface (which opens the
// files with the engine and writes a small file per page), the PostScript
// and EPS loops through the real front end, checked with Ghostscript.
#include "ConversionWorker.h"

#include "FakeFileList.h"
#include "RasterPdfFixture.h"
#include "ExternalConverter.h"
#include "HtmlTextConversion.h"
#include "OutputFile.h"
#include "ImageWriter.h"
#include "PathHelpers.h"
#include "RunLog.h"
#include "StatusCodes.h"
#include "support/PdfBuilder.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using qvxtest::FakeDialogs;
using qvxtest::FakeFileListView;
using qvxtest::FakePower;
using qvxtest::FakeShell;
using qvxtest::ScopedEnv;
using qvxtest::TempDir;

// n pages of 200 x 200 points, each with a blue square.
std::string pagesPdf(int pages) {
    return apptest::pagesPdf(std::vector<apptest::PdfPage>(
        static_cast<size_t>(pages), apptest::PdfPage{"/MediaBox [0 0 200 200]", "0 0 1 rg 20 20 100 100 re f"}));
}

std::string corpusFile(const std::string& name) { return qvxtest::corpusDir() + "/" + name; }
const char kFourPages[] = "pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
const char kProtected[] =
    "pypdf/005-libreoffice-writer-password_libreoffice-writer-password.pdf";

// The raster interface of a test: documents are opened by the engine (page
// count and password check), options are recorded, and every rendered page
// becomes a small file named as the engine would name it.
class RecordingRaster : public RasterEngineCalls {
public:
    struct Doc {
        std::string path, folder, prefix;
        int pages = 0;
        int format = 6;
        int multiPage = 0;
    };

    int open(const std::string& path, const char* owner, const char* user) override {
        opens.push_back(path + "|" + (owner ? owner : "-") + "|" + (user ? user : "-"));
        int result = openDocumentPageCount(path, owner, user);
        if (result < 0) return result;
        PathParts parts = splitPath(path);
        docs[next] = Doc{path, parts.folder, parts.name, result, 6, 0};
        options.clear();
        return next++;
    }
    int setOption(int handle, int code, const char* text, int value) override {
        Doc& doc = docs.at(handle);
        if (code == RasterEngineOption::OutputFolder && text && *text) {
            doc.folder = text;
            if (doc.folder.back() != '/') doc.folder += '/';
        } else if (code == RasterEngineOption::NamePrefix && text && *text) {
            doc.prefix = text;
        } else if (code == RasterEngineOption::Format) {
            doc.format = value;
        } else if (code == RasterEngineOption::MultiPageTiff) {
            doc.multiPage = value;
        }
        options[code] = value;
        optionOrder.push_back(code);
        return 1;
    }
    int pageCount(int handle) override { return docs.at(handle).pages; }
    int renderPage(int handle, int page) override {
        Doc& doc = docs.at(handle);
        return render(doc, page, doc.folder + doc.prefix + ".tif");
    }
    int renderPageAs(int handle, int page, const std::string& name) override {
        Doc& doc = docs.at(handle);
        return render(doc, page,
                      doc.folder + name + "." + imageFormatExtension(normalizedImageFormat(doc.format)));
    }
    int close(int handle) override {
        docs.erase(handle);
        ++closes;
        return closeResult;
    }

    std::map<int, Doc> docs;
    int next = 1;
    int closes = 0;
    int closeResult = 1;
    std::vector<std::string> opens;
    std::map<int, int> options;  // of the last opened document
    std::vector<int> optionOrder;
    std::vector<int> pages;
    std::vector<std::string> written;  // file names, without folder
    std::string lastFolder;
    std::set<int> failingPages;
    std::set<int> tooLargePages;
    std::function<void(int page)> onRender;

private:
    int render(Doc& doc, int page, const std::string& path) {
        pages.push_back(page);
        if (onRender) onRender(page);
        if (page < 1 || page > doc.pages || failingPages.count(page)) return -5;
        if (tooLargePages.count(page)) return kRasterEnginePageTooLarge;
        if (path.rfind(qvxtest::corpusDir(), 0) == 0) {
            ADD_FAILURE() << "output into the shared corpus: " << path;
            return -5;
        }
        std::string old = fileExists(path.c_str()) ? qvxtest::readFile(path) : "";
        qvxtest::writeFile(path, old + "page " + std::to_string(page) + "\n");
        lastFolder = splitPath(path).folder;
        written.push_back(splitPath(path).name + splitPath(path).extension);
        return 1;
    }
};

// A panel and its worker over fakes, with Settings.ini in a fresh folder.
struct WorkerFixture {
    TempDir dir;
    ScopedEnv home{"QUORIVEX_HOME", dir.path()};
    ScopedEnv userHome{"HOME", dir.path()};
    FakeFileListView view;
    FakeDialogs dialogs;
    FakeShell shell;
    FakePower power;
    int exits = 0;
    FileListPanel panel{view, dialogs, shell, dir.file("Settings.ini")};
    RecordingRaster raster;
    ConversionWorker worker;

    // With realEngine the worker renders through the engine's raster
    // interface instead of the recording one; calls puts another in place.
    explicit WorkerFixture(int outputType = 0, bool realEngine = false,
                           RasterEngineCalls* calls = nullptr)
        : worker(panel, power, [this] { ++exits; },
                 calls ? *calls : realEngine ? rasterEngineCalls() : raster) {
        panel.onShow();
        panel.setOutputType(outputType);
        panel.setOutputMode(0);
        worker.setSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        options(2, 0, 0);
    }
    // [Settings] exists, after and log (the panel reads its settings again;
    // images are PNG).
    void options(int exists, int after, int log) {
        OptionSettings o = loadOptionSettings(panel.settingsPath());
        o.exists = exists;
        o.after = after;
        o.log = log;
        o.logpath = dir.file("logs");
        ASSERT_TRUE(saveOptionSettings(panel.settingsPath(), o));
        panel.onShow();
        panel.imageSettings.type = 3;
    }
    std::string pdf(const std::string& name, int pages) {
        std::string path = dir.file("in/" + name);
        makeDirectoryChain(path);
        qvxtest::writeFile(path, pagesPdf(pages));
        return path;
    }
    std::string add(const std::string& path) {
        EXPECT_TRUE(panel.addFile(path)) << path;
        return path;
    }
    // Presses Convert and waits for the run to end.
    void convert() {
        worker.onConvert();
        worker.join();
        EXPECT_FALSE(panel.converting);
        EXPECT_FALSE(worker.busy());
    }
    std::vector<std::string> statuses() const { return view.column(3); }
    std::vector<std::string> sorted(std::vector<std::string> v) const {
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Ghostscript's count of the pages a PostScript file shows (-1 when it
// fails).
int ghostscriptPages(const std::string& path, bool eps) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=nullpage"};
    if (eps) argv.push_back("-dEPSCrop");
    argv.insert(argv.end(),
                {"-c", "<< /EndPage { exch pop 0 eq dup { (PAGE\\n) print flush } if } >> setpagedevice",
                 "-f", path});
    qvxtest::CommandResult r = qvxtest::runCommand(argv);
    if (r.exitCode != 0) return -1;
    int pages = 0;
    for (size_t at = r.output.find("PAGE"); at != std::string::npos; at = r.output.find("PAGE", at + 4)) {
        ++pages;
    }
    return pages;
}

}  // namespace

// --- Image runs ------------------------------------------------------------------------

// Page selection and naming, table-driven over one five-page file: which
// pages are rendered and under which names.
TEST(ConversionWorker, ImagePagesAndNames) {
    struct Case {
        const char* what;
        int selPages;
        std::string custom;
        int rename;
        std::string pattern;
        int counter;
        std::vector<int> pages;
        std::vector<std::string> names;
        std::string status;
    };
    const Case cases[] = {
        // Numbered names count the position in the page list.
        {"odd", 2, "", 0, "", 0, {1, 3, 5}, {"doc0001.png", "doc0002.png", "doc0003.png"}, "Completed"},
        {"even", 1, "", 0, "", 0, {2, 4}, {"doc0001.png", "doc0002.png"}, "Completed"},
        {"first", 3, "", 0, "", 0, {1}, {"doc0001.png"}, "Completed"},
        {"last", 4, "", 0, "", 0, {5}, {"doc0001.png"}, "Completed"},
        // A range beyond the document is clamped to its last page.
        {"clamped", 5, "4-99", 0, "", 0, {4, 5}, {"doc0001.png", "doc0002.png"}, "Completed"},
        // A repeated page is converted twice.
        {"repeat", 5, "2,2", 0, "", 0, {2, 2}, {"doc0001.png", "doc0002.png"}, "Completed"},
        // -3 is the range up to page 3, and 0 is read as page 1.
        {"up to, zero", 5, "1,-3,0", 0, "", 0, {1, 1, 2, 3, 1},
         {"doc0001.png", "doc0002.png", "doc0003.png", "doc0004.png", "doc0005.png"}, "Completed"},
        {"bad list", 5, "x", 0, "", 0, {}, {}, "Failed"},
        {"pattern", 2, "", 1, "$F_##", 7, {1, 3, 5}, {"doc_07.png", "doc_08.png", "doc_09.png"},
         "Completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerFixture f;
        f.add(f.pdf("doc.pdf", 5));
        f.panel.imageSettings.selPages = c.selPages;
        f.panel.imageSettings.pagecustom = c.custom;
        f.panel.imageSettings.rename = c.rename;
        f.panel.imageSettings.pattern = c.pattern;
        f.panel.imageSettings.counter = c.counter;
        f.convert();
        EXPECT_EQ(f.raster.pages, c.pages);
        EXPECT_EQ(f.raster.written, c.names);
        EXPECT_EQ(f.statuses(), std::vector<std::string>{c.status});
        EXPECT_EQ(f.raster.closes, 1);
        EXPECT_TRUE(f.raster.docs.empty());
    }
}

// One page on an even-page selection: the page list is empty and the row
// fails; the document is closed all the same.
TEST(ConversionWorker, EmptyPageListFails) {
    WorkerFixture f;
    f.add(f.pdf("one.pdf", 1));
    f.panel.imageSettings.selPages = 1;
    f.convert();
    EXPECT_TRUE(f.raster.pages.empty());
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
    EXPECT_EQ(f.raster.closes, 1);
}

// The image settings reach the engine as numbered options, in order.
TEST(ConversionWorker, ImageOptions) {
    WorkerFixture f;
    f.add(f.pdf("doc.pdf", 1));
    ImageSettings& s = f.panel.imageSettings;
    s.type = 2;  // JPEG: quality from jpg_pos
    s.jpg_pos = 33;
    s.tif_pos = 66;
    s.xdpi = 150;
    s.ydpi = 200;
    s.rotate = 90;
    s.sizecustom = 1;
    s.width = 300;
    s.height = 400;
    s.scolor = "256 GRAYSCALE (8bits)";
    s.compression = 4;
    f.convert();
    using O = std::map<int, int>;
    EXPECT_EQ(f.raster.options,
              (O{{RasterEngineOption::ImageWidth, 300}, {RasterEngineOption::ImageHeight, 400},
                 {RasterEngineOption::ResolutionX, 150}, {RasterEngineOption::ResolutionY, 200},
                 {RasterEngineOption::Rotation, 90}, {RasterEngineOption::Grayscale, 1},
                 {RasterEngineOption::BitsPerPixel, 8}, {RasterEngineOption::Compression, 4},
                 {RasterEngineOption::Format, 3}, {RasterEngineOption::Quality, 33}}));
    EXPECT_EQ(f.raster.optionOrder,
              (std::vector<int>{13, 14, 7, 8, 15, 12, 6, 10, 5, 9}));
    EXPECT_EQ(f.raster.written, std::vector<std::string>{"doc0001.jpg"});

    EXPECT_EQ(colorChoiceFrom("2 black/white (1bits)").bitsPerPixel, 1);
    EXPECT_EQ(colorChoiceFrom("16 Colorized (4bits)").bitsPerPixel, 4);
    EXPECT_FALSE(colorChoiceFrom("16 Colorized (4bits)").grayscale);
    EXPECT_EQ(colorChoiceFrom("High Color (24bits)").bitsPerPixel, 24);
}

// The existing-file policies with the names of the files the engine
// writes, ".jp2" and "VICAR" included. The ask policy names the existing
// file; Skip writes nothing and the row says "Skipped". The log names the
// file written.
TEST(ConversionWorker, ExistingFilePolicies) {
    using A = ExistingFileAnswer;
    struct Case {
        int policy;
        int type;
        std::vector<std::string> existing;
        A answer;  // the ask question's
        std::vector<std::string> written;
        bool asked;
        std::string status;
    };
    const Case cases[] = {
        {2, 3, {"doc0001.png"}, A::Skip, {"doc0001001.png"}, false, "Completed"},
        {2, 3, {"doc0001.png", "doc0001001.png"}, A::Skip, {"doc0001002.png"}, false, "Completed"},
        {1, 3, {"doc0001.png"}, A::Skip, {"doc0001.png"}, false, "Completed"},
        {0, 3, {"doc0001.png"}, A::Overwrite, {"doc0001.png"}, true, "Completed"},
        {0, 3, {"doc0001.png"}, A::NewName, {"doc0001001.png"}, true, "Completed"},
        {0, 3, {"doc0001.png"}, A::Skip, {}, true, "Skipped"},
        {0, 3, {}, A::Skip, {"doc0001.png"}, false, "Completed"},
        // The existence check uses the extension written.
        {2, 10, {"doc0001.jp2"}, A::Skip, {"doc0001001.jp2"}, false, "Completed"},
        {2, 10, {"doc0001.j2k"}, A::Skip, {"doc0001.jp2"}, false, "Completed"},
        {2, 37, {"doc0001.VICAR"}, A::Skip, {"doc0001001.VICAR"}, false, "Completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.policy) + " " + std::to_string(c.type) + " " +
                     std::to_string(static_cast<int>(c.answer)));
        WorkerFixture f;
        f.options(c.policy, 0, 1);
        std::string path = f.add(f.pdf("doc.pdf", 1));
        for (const std::string& name : c.existing) qvxtest::writeFile(f.dir.file("in/" + name), "x");
        f.panel.imageSettings.type = c.type;
        f.view.existingAnswer = c.answer;
        f.convert();
        EXPECT_EQ(f.raster.written, c.written);
        if (c.asked) {
            EXPECT_EQ(f.view.existingAsked, std::vector<std::string>{f.dir.file("in/doc0001.png")});
        } else {
            EXPECT_TRUE(f.view.existingAsked.empty());
        }
        EXPECT_EQ(f.statuses(), std::vector<std::string>{c.status});
        std::string log =
            qvxtest::readFile(f.dir.file("logs/" + RunLog::dailyFileName(std::time(nullptr))));
        if (!c.written.empty()) {
            EXPECT_NE(log.find("[Output]: " + f.dir.file("in/" + c.written[0]) + "\r\n"),
                      std::string::npos)
                << log;
        }
        // The summary counts the row.
        EXPECT_EQ(f.view.runStatus.back(),
                  c.status == "Skipped" ? "Finished: 0 completed, 0 failed, 1 skipped"
                                        : "Finished: 1 completed, 0 failed, 0 skipped");
    }

    // A skipped multi-page TIFF writes nothing either.
    WorkerFixture g;
    g.options(0, 0, 0);
    g.add(g.pdf("scan.pdf", 2));
    qvxtest::writeFile(g.dir.file("in/scan.tif"), "old");
    g.panel.imageSettings.type = 5;
    g.panel.imageSettings.multpage = 1;
    g.convert();
    EXPECT_TRUE(g.raster.written.empty());
    EXPECT_EQ(g.statuses(), std::vector<std::string>{"Skipped"});
    EXPECT_EQ(qvxtest::readFile(g.dir.file("in/scan.tif")), "old");
}

namespace {

// The "[Output]" lines of the day's run log, without their tag.
std::vector<std::string> outputLines(const WorkerFixture& f) {
    std::string log = qvxtest::readFile(f.dir.file("logs/" + RunLog::dailyFileName(std::time(nullptr))));
    std::vector<std::string> lines;
    for (const std::string& line : qvxtest::splitLines(log)) {
        std::string text = line.substr(0, line.find('\r'));
        if (text.rfind("[Output]: ", 0) == 0) lines.push_back(text.substr(10));
    }
    return lines;
}

}  // namespace

// The ask policy's Skip passes over one output file, not the document: the
// other pages are written and the row ends "Completed", or "Skipped" when
// nothing was written. "[Output]" names only the files written, a run of
// consecutive pages in the design's form.
TEST(ConversionWorker, SkipAnswerPassesOverOneFile) {
    struct Case {
        const char* pattern;  // empty: numbered names
        std::vector<int> existing;
        std::vector<int> written;
        std::vector<std::string> outputs;
        const char* status;
    };
    const Case cases[] = {
        {"", {3}, {1, 2, 4, 5}, {"doc0001 - doc0002.png", "doc0004 - doc0005.png"}, "Completed"},
        {"", {1}, {2, 3, 4, 5}, {"doc0002 - doc0005.png"}, "Completed"},
        {"", {2, 4}, {1, 3, 5}, {"doc0001.png", "doc0003.png", "doc0005.png"}, "Completed"},
        {"", {1, 2, 3, 4, 5}, {}, {}, "Skipped"},
        {"", {}, {1, 2, 3, 4, 5}, {"doc0001 - doc0005.png"}, "Completed"},
        {"$F_##", {3}, {1, 2, 4, 5}, {"doc_01-doc_02.png", "doc_04-doc_05.png"}, "Completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.existing.size()));
        WorkerFixture f;
        f.options(0, 0, 1);
        f.add(f.pdf("doc.pdf", 5));
        bool byPattern = *c.pattern != 0;
        f.panel.imageSettings.rename = byPattern ? 1 : 0;
        f.panel.imageSettings.pattern = c.pattern;
        f.panel.imageSettings.counter = 1;
        auto name = [&](int page) {
            char text[32];
            std::snprintf(text, sizeof text, byPattern ? "doc_%02d.png" : "doc%04d.png", page);
            return std::string(text);
        };
        for (int page : c.existing) qvxtest::writeFile(f.dir.file("in/" + name(page)), "old");
        f.view.existingAnswer = ExistingFileAnswer::Skip;
        f.convert();
        std::vector<std::string> written;
        for (int page : c.written) written.push_back(name(page));
        EXPECT_EQ(f.raster.written, written);
        EXPECT_EQ(f.view.existingAsked.size(), c.existing.size());
        for (int page : c.existing) EXPECT_EQ(qvxtest::readFile(f.dir.file("in/" + name(page))), "old");
        EXPECT_EQ(f.statuses(), std::vector<std::string>{c.status});
        std::vector<std::string> outputs;
        for (const std::string& line : c.outputs) outputs.push_back(f.dir.file("in/") + line);
        EXPECT_EQ(outputLines(f), outputs);
        EXPECT_EQ(f.view.runStatus.back(), std::string(c.status) == "Skipped"
                                               ? "Finished: 0 completed, 0 failed, 1 skipped"
                                               : "Finished: 1 completed, 0 failed, 0 skipped");
    }

    // The raster PostScript and the EPS pages pass over the one file too.
    struct KindCase {
        int outputType;
        int type;
        const char* extension;
    };
    for (const KindCase& k : {KindCase{1, 1, ".ps"}, KindCase{2, 0, ".eps"}}) {
        SCOPED_TRACE(k.extension);
        WorkerFixture f(k.outputType);
        f.options(0, 0, 0);
        f.add(f.pdf("doc.pdf", 3));
        (k.outputType == 2 ? f.panel.epsSettings : f.panel.psSettings).type = k.type;
        qvxtest::writeFile(f.dir.file(std::string("in/doc0002") + k.extension), "old");
        f.convert();
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        EXPECT_EQ(qvxtest::readFile(f.dir.file(std::string("in/doc0002") + k.extension)), "old");
        for (const char* page : {"in/doc0001", "in/doc0003"}) {
            EXPECT_TRUE(fileExists(f.dir.file(page + std::string(k.extension)).c_str())) << page;
        }
    }
}

// A stopped row names in the log only the pages it wrote, and the run's
// end counts it.
TEST(ConversionWorker, StoppedRowLogsWhatItWroteAndIsCounted) {
    WorkerFixture f;
    f.options(2, 0, 1);
    f.add(f.pdf("doc.pdf", 5));
    f.raster.onRender = [&](int page) {
        if (page == 3) f.worker.onConvert();  // Stop while page 3 is drawn
    };
    f.convert();
    EXPECT_EQ(f.raster.written, (std::vector<std::string>{"doc0001.png", "doc0002.png", "doc0003.png"}));
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Aborted"});
    EXPECT_EQ(outputLines(f), std::vector<std::string>{f.dir.file("in/doc0001 - doc0003.png")});
    EXPECT_EQ(f.view.runStatus.back(), "Stopped: 0 completed, 0 failed, 0 skipped, 1 aborted");
}

// Stop aborts the row being converted and leaves the later rows alone;
// Continue then converts only the rows not done, the aborted one included.
TEST(ConversionWorker, StopAndContinue) {
    WorkerFixture f;
    std::string a = f.add(f.pdf("a.pdf", 2));
    std::string b = f.add(f.pdf("b.pdf", 3));
    std::string c = f.add(f.pdf("c.pdf", 1));
    f.options(2, 6, 0);  // "Open Output" must not follow a stopped run
    int rendered = 0;
    f.raster.onRender = [&](int) {
        if (++rendered == 3) f.worker.onConvert();  // the Stop press, during b's first page
    };
    f.convert();
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Aborted", "-"}));
    EXPECT_EQ(f.raster.pages, (std::vector<int>{1, 2, 1}));
    // The stop showed at once, the run's end told the counts.
    EXPECT_EQ(f.view.runStatus[1], "Stopping\u2026");
    EXPECT_EQ(f.view.runStatus.back(), "Stopped: 1 completed, 0 failed, 0 skipped, 1 aborted");
    EXPECT_TRUE(f.shell.opened.empty());
    EXPECT_EQ(f.panel.records[0].done, 1);
    EXPECT_EQ(f.panel.records[1].done, 0);

    f.raster.onRender = nullptr;
    f.raster.pages.clear();
    f.raster.opens.clear();
    f.raster.written.clear();
    f.view.answers.push_back(MessageResult::Yes);
    f.convert();
    EXPECT_EQ(f.view.messages.back(),
              "Some files has been processed,\r\nYes = Continue convert, No = New convert");
    EXPECT_EQ(f.raster.opens, (std::vector<std::string>{b + "|-|-", c + "|-|-"}));
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Completed", "Completed"}));
    // b's first page was written before the stop: the continued file
    // replaces it rather than writing a second set beside it.
    EXPECT_EQ(f.raster.written,
              (std::vector<std::string>{"b0001.png", "b0002.png", "b0003.png", "c0001.png"}));
    EXPECT_FALSE(fileExists(f.dir.file("in/b0001001.png").c_str()));
    EXPECT_EQ(qvxtest::readFile(f.dir.file("in/b0001.png")), "page 1\n");
    // The line counts the whole list, the row done before the stop too.
    EXPECT_EQ(f.view.runStatus.back(), "Finished: 3 completed, 0 failed, 0 skipped");
    EXPECT_EQ(f.shell.opened, std::vector<std::string>{"folder:" + f.dir.file("in/")});
}

// A row is done only for the output it was converted to. After a stopped
// PNG run, a change of output type or of a setting that changes the images
// leaves no row done for the next run: Convert asks nothing and converts
// every row anew, and the line under the list counts only what this run
// wrote. With the same output the question comes, and Continue converts
// only the rows left.
TEST(ConversionWorker, ContinueOnlyForTheOutputRowsWereConvertedTo) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const char kQuestion[] = "Some files has been processed,\r\nYes = Continue convert, No = New convert";
    struct Case {
        const char* what;
        std::function<void(FileListPanel&)> change;
        bool asked;
    };
    const Case cases[] = {
        {"same output", [](FileListPanel&) {}, true},
        {"PostScript", [](FileListPanel& p) { p.setOutputType(OutputType::PostScript); }, false},
        {"resolution", [](FileListPanel& p) { p.imageSettings.xdpi = 300; }, false},
        {"format", [](FileListPanel& p) { p.imageSettings.type = 2; }, false},
        {"pages", [](FileListPanel& p) { p.imageSettings.selPages = PageSelection::Last; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerFixture f;
        const std::string a = f.add(f.pdf("a.pdf", 1));
        const std::string b = f.add(f.pdf("b.pdf", 2));
        const std::string d = f.add(f.pdf("d.pdf", 1));
        f.raster.onRender = [&](int) {
            if (f.raster.pages.size() == 2) f.worker.onConvert();  // Stop during b
        };
        f.convert();
        ASSERT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Aborted", "-"}));

        f.raster.onRender = nullptr;
        f.raster.opens.clear();
        c.change(f.panel);
        f.view.answers.push_back(MessageResult::Yes);
        const size_t messages = f.view.messages.size();
        f.convert();
        const bool asked = f.view.messages.size() > messages && f.view.messages.back() == kQuestion;
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Completed", "Completed"}));
        EXPECT_EQ(f.view.runStatus.back(), "Finished: 3 completed, 0 failed, 0 skipped");
        if (c.asked) {
            EXPECT_EQ(f.raster.opens, (std::vector<std::string>{b + "|-|-", d + "|-|-"}));
        } else if (f.panel.outputType == OutputType::Image) {
            EXPECT_EQ(f.raster.opens, (std::vector<std::string>{a + "|-|-", b + "|-|-", d + "|-|-"}));
        } else {
            // Every row got its PostScript file, the one done as PNG too.
            const std::pair<const char*, int> files[] = {{"a", 1}, {"b", 2}, {"d", 1}};
            for (const auto& [name, pages] : files) {
                EXPECT_EQ(ghostscriptPages(f.dir.file("in/" + std::string(name) + ".ps"), false), pages)
                    << name;
            }
        }
    }
}

// The line under the list tells how the last run went only while the rows
// are as the run left them: every change of the list takes it away, while
// an Add that adds nothing leaves it.
TEST(ConversionWorker, RunSummaryGoesWhenTheListChanges) {
    struct Change {
        const char* what;
        std::function<void(WorkerFixture&)> apply;
    };
    const Change changes[] = {
        {"files added", [](WorkerFixture& f) {
             f.dialogs.files = {f.pdf("new.pdf", 1)};
             f.panel.addFiles();
         }},
        {"row removed", [](WorkerFixture& f) {
             f.view.selected = {1};
             f.panel.removeSelected();
         }},
        {"row moved", [](WorkerFixture& f) {
             f.view.selected = {1};
             f.panel.moveUp();
         }},
        {"list cleared", [](WorkerFixture& f) { f.panel.clearAll(); }},
        {"row opened again", [](WorkerFixture& f) {
             f.panel.records[1].pages = FileRecord::kRestricted;
             f.view.selected = {1};
             f.dialogs.password = "secret";
             f.panel.setPassword();
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        WorkerFixture f;
        f.add(f.pdf("a.pdf", 1));
        std::string damaged = f.add(f.pdf("b.pdf", 1));
        qvxtest::writeFile(damaged, "%PDF-1.4\nnothing\n");
        f.convert();
        const std::string summary = "Finished: 1 completed, 1 failed, 0 skipped";
        ASSERT_EQ(f.view.runStatus.back(), summary);
        f.dialogs.files = {f.dir.file("in/missing.pdf")};
        f.panel.addFiles();
        EXPECT_EQ(f.view.runStatus.back(), summary);
        c.apply(f);
        EXPECT_EQ(f.view.runStatus.back(), "");
    }
}

// Files that do not convert end with their status words.
TEST(ConversionWorker, FailuresShowTheirWords) {
    std::string protectedFile = corpusFile(kProtected);
    QVX_REQUIRE_REFERENCE(fileExists(protectedFile.c_str()), "the shared corpus");
    WorkerFixture f;
    std::string damaged = f.add(f.pdf("damaged.pdf", 2));
    qvxtest::writeFile(damaged, "%PDF-1.4\nnothing here\n");
    f.panel.setOutputMode(1);
    f.view.folder = f.dir.file("out/");
    f.panel.listPassword = "wrong";
    f.add(protectedFile);  // "Restricted"
    f.add(f.pdf("failing.pdf", 3));
    f.raster.failingPages = {2};
    f.convert();
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Failed", "Failed", "Failed"}));
    // No password, then the list password as owner, then as user.
    EXPECT_EQ(std::count_if(f.raster.opens.begin(), f.raster.opens.end(),
                            [&](const std::string& s) { return s.rfind(protectedFile, 0) == 0; }),
              3);
    EXPECT_EQ(f.raster.opens[1], protectedFile + "|-|-");
    EXPECT_EQ(f.raster.opens[2], protectedFile + "|wrong|-");
    EXPECT_EQ(f.raster.opens[3], protectedFile + "|-|wrong");
    // The page that failed does not stop the pages after it.
    EXPECT_EQ(f.raster.written, (std::vector<std::string>{"failing0001.png", "failing0003.png"}));

    // The right password opens it. (Outputs never go beside a corpus file.)
    WorkerFixture g;
    g.panel.setOutputMode(1);
    g.view.folder = g.dir.file("out/");
    g.panel.listPassword = "openpassword";
    g.add(protectedFile);
    g.convert();
    EXPECT_EQ(g.statuses(), std::vector<std::string>{"Completed"});
}

// A PDF whose trailer names an encryption dictionary (its entries), with one
// empty page; the dictionary need not be sound, only what it asks for.
std::string encryptedPdf(const std::string& encrypt) {
    qvxtest::PdfBuilder b("1.7");
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    b.object(4, "<< " + encrypt + " >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table,
           "/Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> "
           "<00112233445566778899aabbccddeeff>]");
    return b.data();
}

// A file encrypted with AES-256 revision 6, which the engine does not read.
std::string revisionSixPdf() {
    const std::string h32(64, 'a'), h48(96, 'b');
    return encryptedPdf("/Filter /Standard /V 5 /R 6 /Length 256 /P -4 /O <" + h48 + "> /U <" + h48 +
                        "> /OE <" + h32 + "> /UE <" + h32 + "> /Perms <" + h32.substr(0, 32) + ">");
}

// Every failed row tells why: in its note (the row's tooltip), in the
// record, and in the run log after "[State]".
TEST(ConversionWorker, FailuresTellTheirReasons) {
    std::string protectedFile = corpusFile(kProtected);
    QVX_REQUIRE_REFERENCE(fileExists(protectedFile.c_str()), "the shared corpus");
    const std::string h32(64, 'a');
    struct Case {
        const char* what;
        std::string password;
        std::string reason;
    };
    const Case cases[] = {
        {"damaged", "", "Not a PDF file or damaged"},
        {"missing", "", "File missing"},
        {"protected", "", "Password needed"},
        {"protected", "wrong", "Wrong password"},
        {"revision 6", "", "Encryption not supported"},
        {"two crypt filters", "", "Encryption not supported"},
        {"page not written", "", "A page could not be written"},
        {"no pages", "", "No pages selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.password);
        WorkerFixture f;
        f.options(2, 0, 1);
        f.panel.setOutputMode(1);
        f.view.folder = f.dir.file("out/");
        f.panel.listPassword = c.password;
        std::string what = c.what;
        std::string path = f.dir.file("in/file.pdf");
        makeDirectoryChain(path);
        if (what == "protected") {
            path = protectedFile;
        } else if (what == "revision 6") {
            qvxtest::writeFile(path, revisionSixPdf());
        } else if (what == "two crypt filters") {
            qvxtest::writeFile(path, encryptedPdf("/Filter /Standard /V 4 /R 4 /Length 128 /P -4 "
                                                  "/O <" + h32 + "> /U <" + h32 + "> /CF << /StdCF << "
                                                  "/CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /Identity"));
        } else {
            f.pdf("file.pdf", 3);
        }
        f.add(path);
        if (what == "damaged") qvxtest::writeFile(path, "%PDF-1.4\nnothing here\n");
        if (what == "missing") std::remove(path.c_str());
        if (what == "page not written") f.raster.failingPages = {2};
        if (what == "no pages") {
            f.panel.imageSettings.selPages = 5;
            f.panel.imageSettings.pagecustom = "x";
        }
        f.convert();
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
        EXPECT_EQ(f.panel.records[0].failureReason, c.reason);
        EXPECT_EQ(f.view.notes[0], c.reason);
        std::string log =
            qvxtest::readFile(f.dir.file("logs/" + RunLog::dailyFileName(std::time(nullptr))));
        EXPECT_NE(log.find("[State]: Failed\r\n[Reason]: " + c.reason + "\r\n"), std::string::npos)
            << log;
    }
}

// A page too large to draw at the chosen resolution fails its row with the
// reason "Page too large" (in the list and the run log) unless another
// failure came first; the other pages are written.
TEST(ConversionWorker, PageTooLargeShowsItsReason) {
    const struct {
        std::set<int> failing, tooLarge;
        int multiPage;
        std::string reason;
    } cases[] = {
        {{}, {2}, 0, "Page too large"},
        {{}, {2}, 1, "Page too large"},
        {{1}, {2}, 0, "A page could not be written"},
        {{3}, {2}, 0, "Page too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason + " " + std::to_string(c.multiPage));
        WorkerFixture f;
        f.options(2, 0, 1);
        f.add(f.pdf("big.pdf", 3));
        f.panel.imageSettings.type = c.multiPage ? 5 : 3;
        f.panel.imageSettings.multpage = c.multiPage;
        f.raster.failingPages = c.failing;
        f.raster.tooLargePages = c.tooLarge;
        f.convert();
        EXPECT_EQ(f.raster.pages, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
        const std::string log =
            qvxtest::readFile(f.dir.file("logs/" + RunLog::dailyFileName(std::time(nullptr))));
        EXPECT_NE(log.find("[State]: Failed\r\n[Reason]: " + c.reason + "\r\n"), std::string::npos)
            << log;
    }
}

// Paths past 250 characters (the output folder, a name built from it):
// the row says why, and the log names no output, since none was written.
// An empty destination folder box.
TEST(ConversionWorker, OutputFolderLengthAndChoice) {
    WorkerFixture f;
    f.options(2, 0, 1);
    f.add(f.pdf("doc.pdf", 2));
    f.panel.setOutputMode(1);
    std::string longFolder = f.dir.file(std::string(250 - f.dir.path().size(), 'd') + "/");
    f.view.folder = longFolder;
    f.convert();
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Path too long"});
    std::string log = qvxtest::readFile(f.dir.file("logs/" + RunLog::dailyFileName(std::time(nullptr))));
    EXPECT_NE(log.find("[Input]: " + f.dir.file("in/doc.pdf") +
                       "\r\n[State]: Path too long\r\n[Reason]: " + FailureReason::PathTooLong + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(f.view.notes[0], FailureReason::PathTooLong);
    EXPECT_TRUE(f.raster.pages.empty());
    EXPECT_EQ(f.raster.closes, 1);

    WorkerFixture g;
    g.add(g.pdf("doc.pdf", 2));
    g.panel.setOutputMode(1);
    std::string folder = g.dir.file(std::string(240 - g.dir.path().size(), 'd'));  // no '/'
    g.view.folder = folder;
    g.convert();
    EXPECT_EQ(g.statuses(), std::vector<std::string>{"Path too long"});
    EXPECT_TRUE(g.raster.pages.empty());
    EXPECT_TRUE(folderExists((folder + "/").c_str()));  // created, with its '/'

    // An empty destination folder box: beside the source.
    WorkerFixture h;
    h.add(h.pdf("doc.pdf", 1));
    h.panel.setOutputMode(1);
    h.view.folder = "";
    h.convert();
    EXPECT_EQ(h.raster.lastFolder, h.dir.file("in/"));
    EXPECT_EQ(h.panel.records[0].outputLocation, h.dir.file("in/"));
}

// A multi-page TIFF: one file named after the source, every page appended.
TEST(ConversionWorker, MultiPageTiff) {
    WorkerFixture f;
    f.add(f.pdf("scan.pdf", 3));
    qvxtest::writeFile(f.dir.file("in/scan.tif"), "old");
    f.panel.imageSettings.type = 5;
    f.panel.imageSettings.multpage = 1;
    f.convert();
    EXPECT_EQ(f.raster.options[RasterEngineOption::MultiPageTiff], 1);
    EXPECT_EQ(f.raster.written,
              (std::vector<std::string>{"scan001.tif", "scan001.tif", "scan001.tif"}));
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});

    // A multi-page file that cannot be completed on closing fails the row.
    WorkerFixture g;
    g.add(g.pdf("scan.pdf", 2));
    g.panel.imageSettings.type = 5;
    g.panel.imageSettings.multpage = 1;
    g.raster.closeResult = -7;
    g.convert();
    EXPECT_EQ(g.statuses(), std::vector<std::string>{"Failed"});
}

// The run log: the lines of each row and the daily file they go to.
TEST(ConversionWorker, RunLogLinesAndFile) {
    WorkerFixture f;
    f.options(2, 0, 1);
    std::string one = f.add(f.pdf("one.pdf", 1));
    std::string three = f.add(f.pdf("three.pdf", 3));
    std::string damaged = f.add(f.pdf("bad.pdf", 1));
    qvxtest::writeFile(damaged, "not a pdf");
    std::time_t before = std::time(nullptr);
    f.convert();
    std::string folder = f.dir.file("in/");
    std::string text = qvxtest::readFile(f.dir.file("logs/" + RunLog::dailyFileName(before)));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 12u) << text;
    for (size_t i : {0u, 4u, 8u}) {
        EXPECT_EQ(lines[i].rfind("[Time]: ", 0), 0u) << lines[i];
        int y, mo, d, h, mi, s;
        EXPECT_EQ(std::sscanf(lines[i].c_str(), "[Time]: %d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
    }
    EXPECT_EQ(lines[1], "[Input]: " + one);
    EXPECT_EQ(lines[2], "[Output]: " + folder + "one0001.png");
    EXPECT_EQ(lines[3], "[State]: Completed");
    EXPECT_EQ(lines[5], "[Input]: " + three);
    EXPECT_EQ(lines[6], "[Output]: " + folder + "three0001 - three0003.png");
    EXPECT_EQ(lines[7], "[State]: Completed");
    EXPECT_EQ(lines[9], "[Input]: " + damaged);
    EXPECT_EQ(lines[10], "[State]: Failed");
    EXPECT_EQ(lines[11], "[Reason]: Not a PDF file or damaged");
    EXPECT_TRUE(f.panel.runLog.text().empty());
}

// After a run that was not stopped the action of [Settings] after reaches
// the fakes, with the first row's output location.
TEST(ConversionWorker, AfterConversionActions) {
    struct Case {
        int after;
        std::vector<std::string> power;
        int opened;
        int exits;
    };
    const Case cases[] = {{0, {}, 0, 0}, {1, {"powerOff"}, 0, 0}, {2, {"suspend"}, 0, 0},
                          {3, {"reboot"}, 0, 0}, {4, {"endSession"}, 0, 0}, {5, {}, 0, 1},
                          {6, {}, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        WorkerFixture f;
        f.options(2, c.after, 0);
        f.add(f.pdf("doc.pdf", 1));
        f.convert();
        EXPECT_EQ(f.power.calls, c.power);
        EXPECT_EQ(static_cast<int>(f.shell.opened.size()), c.opened);
        EXPECT_EQ(f.exits, c.exits);
        // The controls are given back and the main window told.
        EXPECT_EQ(f.view.convertingSignals, (std::vector<int>{1, 0}));
        EXPECT_FALSE(f.view.convertShowsStop);
        EXPECT_TRUE(f.view.enabled[PanelControl::AddFiles]);
    }
}

// The worker's thread makes no call to the window once converting reads 0:
// a Convert press that then waits for that thread cannot wait for a thread
// that waits for the window.
TEST(ConversionWorker, NoWindowCallAfterTheRunEnds) {
    struct WatchingView : FakeFileListView {
        const FileListPanel* panel = nullptr;
        std::thread::id uiThread = std::this_thread::get_id();
        std::atomic<int> lateCalls{0};
        void check() {
            if (std::this_thread::get_id() != uiThread && panel && !panel->converting) ++lateCalls;
        }
        void setCellText(int row, int column, const std::string& text) override {
            check();
            FakeFileListView::setCellText(row, column, text);
        }
        void setRowSelected(int row, bool on) override {
            check();
            FakeFileListView::setRowSelected(row, on);
        }
        void clearSelection() override { check(); FakeFileListView::clearSelection(); }
        void focusList() override { check(); }
        void ensureVisible(int) override { check(); }
        void enableControl(PanelControl control, bool enable) override {
            check();
            FakeFileListView::enableControl(control, enable);
        }
        void showConvertAsStop(bool running) override {
            check();
            FakeFileListView::showConvertAsStop(running);
        }
        void convertingChanged(int value) override {
            check();
            FakeFileListView::convertingChanged(value);
        }
    };
    TempDir dir;
    ScopedEnv home{"QUORIVEX_HOME", dir.path()};
    ScopedEnv userHome{"HOME", dir.path()};
    WatchingView view;
    FakeDialogs dialogs;
    FakeShell shell;
    FakePower power;
    FileListPanel panel(view, dialogs, shell, dir.file("Settings.ini"));
    view.panel = &panel;
    RecordingRaster raster;
    ConversionWorker worker(panel, power, [] {}, raster);
    panel.onShow();
    panel.setOutputType(0);
    std::string path = dir.file("doc.pdf");
    qvxtest::writeFile(path, pagesPdf(2));
    ASSERT_TRUE(panel.addFile(path));
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(worker.onConvert());
        worker.join();
    }
    EXPECT_EQ(view.lateCalls, 0);
    EXPECT_EQ(view.convertingSignals, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

// Convert with an empty list; the HTML and text runs without their
// libraries.
TEST(ConversionWorker, NothingToConvert) {
    WorkerFixture f;
    EXPECT_FALSE(f.worker.onConvert());
    EXPECT_EQ(f.view.messages, std::vector<std::string>{"Can't convert, please add files first!"});

    for (int type : {3, 4}) {
        WorkerFixture g(type);
        g.add(g.pdf("doc.pdf", 1));
        setConverterModuleFolder(g.dir.path() + "/");  // a folder without the modules
        g.convert();
        setConverterModuleFolder("");
        ASSERT_EQ(g.view.messages.size(), 1u);
        EXPECT_NE(g.view.messages[0].find(type == 3 ? "htmdll" : "txtdll"), std::string::npos);
        EXPECT_EQ(g.statuses(), std::vector<std::string>{"-"});
    }
}

// --- PostScript and EPS runs ------------------------------------------------------------------

TEST(ConversionWorker, PostScriptPageSpans) {
    struct Case {
        int pages, range, first, last;
        PageSpan want;
    };
    const Case cases[] = {
        {10, 0, 3, 5, {1, 10, 10}}, {4, 1, 3, 5, {3, 4, 2}},   {2, 1, 3, 5, {1, 2, 2}},
        {9, 1, 3, 5, {3, 5, 3}},    {-4, 0, 3, 5, {1, -4, -4}}, {0, 0, 1, 5, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        PageSpan s = postScriptPageSpan(c.pages, c.range, c.first, c.last);
        EXPECT_EQ(s.first, c.want.first) << c.pages;
        EXPECT_EQ(s.last, c.want.last) << c.pages;
        EXPECT_EQ(s.count, c.want.count) << c.pages;
    }
    const int kinds[][2] = {{0, 1}, {1, 26}, {2, 2}, {3, 3}, {4, 28}, {5, 4}, {6, 5},
                            {7, 30}, {8, 6}, {9, 7}, {10, 27}, {11, 8}, {12, 3}};
    for (const auto& k : kinds) EXPECT_EQ(postScriptKindCode(static_cast<PostScriptKind>(k[0])), k[1]) << k[0];
}

// Whole-document PostScript of every vector kind over a corpus file, read
// back by Ghostscript with its page count; the poller's percentages come
// in order and the row ends "Completed".
TEST(ConversionWorker, WholeDocumentPostScript) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    std::string source = corpusFile(kFourPages);
    QVX_REQUIRE_REFERENCE(fileExists(source.c_str()), "the shared corpus");
    struct Case {
        int type;  // [PS] type
        int range, first, last;
        int pages;
    };
    const Case cases[] = {
        {0, 0, 1, 5, 4}, {2, 0, 1, 5, 4}, {3, 1, 2, 3, 2}, {5, 0, 1, 5, 4},
        {6, 1, 3, 9, 2},  // a range beyond the document ends at its last page
        {3, 1, 2147483647, 2147483647, 4},  // one that starts beyond it is the whole document
        {8, 0, 1, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WorkerFixture f(1);
        f.panel.setOutputMode(1);
        f.view.folder = f.dir.file("out");
        f.add(source);
        f.panel.psSettings.type = c.type;
        f.panel.psSettings.PageRange = c.range;
        f.panel.psSettings.pageFirst = c.first;
        f.panel.psSettings.pageEnd = c.last;
        f.panel.psSettings.PsSize = 5;
        f.convert();
        std::string out = f.dir.file("out/") + splitPath(source).name + ".ps";
        EXPECT_EQ(f.panel.records[0].outputLocation, out);
        EXPECT_EQ(ghostscriptPages(out, false), c.pages);
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        int previous = 0;
        for (const std::string& cell : f.view.cellWrites) {
            if (cell == "-" || cell == kConvertingText || cell == "100" || cell == "Completed") continue;
            int percent = std::atoi(cell.c_str());
            EXPECT_GT(percent, previous) << cell;
            EXPECT_LT(percent, 100);
            previous = percent;
        }
        EXPECT_EQ(f.view.cellWrites.back(), "Completed");
    }
}

// The poller shows the pages begun as rising percentages of the range
// while the front end writes a long document.
TEST(ConversionWorker, PostScriptProgressInOrder) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    WorkerFixture f(1);
    f.worker.setSleep([](int) { std::this_thread::yield(); });
    f.add(f.pdf("long.pdf", 300));
    f.panel.psSettings.PageRange = 1;
    f.panel.psSettings.pageFirst = 51;
    f.panel.psSettings.pageEnd = 250;
    f.convert();
    std::vector<int> shown;
    for (const std::string& cell : f.view.cellWrites) {
        if (cell != "-" && cell != kConvertingText && cell != "100" && cell != "Completed") {
            shown.push_back(std::atoi(cell.c_str()));
        }
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
    EXPECT_GE(shown.front(), 1);
    EXPECT_LE(shown.back(), 99);
    EXPECT_EQ(f.view.cellWrites.back(), "Completed");
    EXPECT_EQ(ghostscriptPages(f.dir.file("in/long.ps"), false), 200);
}

// A file the front end cannot open: no percentage, "Failed".
TEST(ConversionWorker, PostScriptOfADamagedFileFails) {
    WorkerFixture f(1);
    std::string path = f.add(f.pdf("gone.pdf", 2));
    qvxtest::writeFile(path, "%PDF-1.4\n");
    f.convert();
    EXPECT_EQ(f.view.cellWrites, (std::vector<std::string>{"-", "Converting...", "Failed"}));
}

// EPS and PostScript forms, one file per page, each read by Ghostscript;
// Stop during the pages aborts the row.
TEST(ConversionWorker, PerPageEpsAndForms) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    std::string source = corpusFile(kFourPages);
    QVX_REQUIRE_REFERENCE(fileExists(source.c_str()), "the shared corpus");
    {
        WorkerFixture f(2);
        f.options(2, 0, 1);
        f.panel.setOutputMode(1);
        f.view.folder = f.dir.file("eps/");
        f.add(source);
        f.panel.epsSettings.type = 0;
        f.panel.epsSettings.PageRange = 1;
        f.panel.epsSettings.pageFirst = 2;
        f.panel.epsSettings.pageEnd = 4;
        f.convert();
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        std::string name = splitPath(source).name;
        for (int i = 1; i <= 3; ++i) {
            std::string path = f.dir.file("eps/") + name + "000" + std::to_string(i) + ".eps";
            EXPECT_EQ(qvxtest::readFile(path).rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u) << path;
            EXPECT_EQ(ghostscriptPages(path, true), 1) << path;
        }
        EXPECT_FALSE(fileExists((f.dir.file("eps/") + name + "0004.eps").c_str()));
        EXPECT_EQ(f.view.cellWrites,
                  (std::vector<std::string>{"-", "Converting...", "33", "66", "100", "Completed"}));
        // The log names the files written, a run of them as one line.
        EXPECT_EQ(outputLines(f), std::vector<std::string>{f.dir.file("eps/") + name + "0001 - " + name + "0003.eps"});
    }
    {
        WorkerFixture f(1);
        f.panel.setOutputMode(1);
        f.view.folder = f.dir.file("forms/");
        f.add(source);
        f.panel.psSettings.type = 9;  // PostScript form
        f.convert();
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        std::string name = splitPath(source).name;
        for (int i = 1; i <= 4; ++i) {
            std::string path = f.dir.file("forms/") + name + "000" + std::to_string(i) + ".ps";
            EXPECT_EQ(ghostscriptPages(path, false), 0) << path;  // runs clean, defines a form
        }
    }
}

// The raster kinds go through the raster interface with their format
// codes, the paper as an image size, and the names of the files written
// (".ps2" for level 2).
TEST(ConversionWorker, RasterPostScript) {
    struct Case {
        int type;  // [PS] or [EPS] type
        bool eps;
        int format;
        std::string name;
    };
    const Case cases[] = {{1, false, 27, "doc0001.ps"}, {4, false, 29, "doc0001.ps2"},
                          {7, false, 31, "doc0001.ps3"}, {1, true, 28, "doc0001.eps"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        WorkerFixture f(c.eps ? 2 : 1);
        f.options(2, 0, 1);
        f.add(f.pdf("doc.pdf", 2));
        qvxtest::writeFile(f.dir.file("in/" + c.name), "old");
        PostScriptSettings& s = c.eps ? f.panel.epsSettings : f.panel.psSettings;
        s.type = c.type;
        s.PsSize = 5;
        s.color = 4;
        f.convert();
        EXPECT_EQ(f.raster.options[RasterEngineOption::Format], c.format);
        EXPECT_EQ(f.raster.options[RasterEngineOption::ImageWidth], 594);
        EXPECT_EQ(f.raster.options[RasterEngineOption::ImageHeight], 842);
        EXPECT_EQ(f.raster.options[RasterEngineOption::BitsPerPixel], 4);
        EXPECT_EQ(f.raster.options[RasterEngineOption::Grayscale], 1);
        std::string stem = splitPath(c.name).name, ext = splitPath(c.name).extension;
        EXPECT_EQ(f.raster.written, (std::vector<std::string>{stem + "001" + ext, "doc0002" + ext}));
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        // The log names the files written: the numbered one alone.
        EXPECT_EQ(outputLines(f), (std::vector<std::string>{f.dir.file("in/" + stem + "001" + ext),
                                                            f.dir.file("in/doc0002" + ext)}));
    }
}

// When every numbered name is taken the row fails and nothing is written.
TEST(ConversionWorker, NoFreeNameFailsTheRow) {
    WorkerFixture f;
    f.add(f.pdf("doc.pdf", 1));
    qvxtest::writeFile(f.dir.file("in/doc0001.png"), "x");
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", k);
        qvxtest::writeFile(f.dir.file(std::string("in/doc0001") + number + ".png"), "x");
    }
    f.convert();
    EXPECT_TRUE(f.raster.written.empty());
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
    EXPECT_EQ(f.panel.records[0].failureReason, FailureReason::NoFreeName);
}

// --- Through the engine ---------------------------------------------------------------------

namespace {

struct ImageFacts {
    std::string format;
    int width = 0, height = 0, frames = 0;
};

// ImageMagick's view of an image file: format, size of the first frame and
// the number of frames.
ImageFacts identify(const std::string& path) {
    qvxtest::CommandResult r = qvxtest::runCommand({"identify", "-format", "%m %w %h\n", path});
    ImageFacts facts;
    if (r.exitCode != 0) return facts;
    std::vector<std::string> lines = qvxtest::splitLines(r.output);
    facts.frames = static_cast<int>(lines.size());
    char format[32] = {};
    if (!lines.empty()) std::sscanf(lines[0].c_str(), "%31s %d %d", format, &facts.width, &facts.height);
    facts.format = format;
    return facts;
}

// The size of mutool's drawing of a page at a resolution.
std::pair<int, int> mutoolPageSize(const TempDir& dir, const std::string& pdf, int page, int dpi) {
    std::string png = dir.file("mutool-" + std::to_string(page) + ".png");
    qvxtest::runCommand({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-F", "png", "-o", png,
                         pdf, std::to_string(page)});
    ImageFacts facts = identify(png);
    return {facts.width, facts.height};
}

}  // namespace

// Image runs through the engine's raster interface: the files written are
// the images named, of mutool's page size; the failures show their words.
TEST(ConversionWorker, ImageRunsThroughTheEngine) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify (ImageMagick)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    std::string source = corpusFile(kFourPages);
    std::string protectedFile = corpusFile(kProtected);
    QVX_REQUIRE_REFERENCE(fileExists(source.c_str()), "the shared corpus");

    WorkerFixture f(0, true);
    f.options(2, 0, 0);
    f.panel.setOutputMode(1);
    f.view.folder = f.dir.file("out/");
    f.panel.listPassword = "wrong";
    f.add(source);
    f.add(protectedFile);  // "Restricted": the list password is wrong
    std::string damaged = f.add(f.pdf("damaged.pdf", 2));
    qvxtest::writeFile(damaged, "%PDF-1.4\nnothing\n");
    f.panel.imageSettings.selPages = 2;  // odd pages: 1 and 3
    f.panel.imageSettings.xdpi = f.panel.imageSettings.ydpi = 72;
    f.convert();
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Failed", "Failed"}));
    std::string name = splitPath(source).name;
    for (int i : {1, 2}) {
        int page = 2 * i - 1;
        ImageFacts facts = identify(f.dir.file("out/") + name + "000" + std::to_string(i) + ".png");
        std::pair<int, int> reference = mutoolPageSize(f.dir, source, page, 72);
        EXPECT_EQ(facts.format, "PNG") << i;
        EXPECT_NEAR(facts.width, reference.first, 1) << i;
        EXPECT_NEAR(facts.height, reference.second, 1) << i;
    }
    EXPECT_FALSE(fileExists((f.dir.file("out/") + name + "0003.png").c_str()));

    // A multi-page TIFF of every page, and the protected file with its password.
    WorkerFixture g(0, true);
    g.panel.setOutputMode(1);
    g.view.folder = g.dir.file("out/");
    g.panel.listPassword = "openpassword";
    g.add(source);
    g.add(protectedFile);
    g.panel.imageSettings.type = 5;
    g.panel.imageSettings.multpage = 1;
    g.panel.imageSettings.xdpi = g.panel.imageSettings.ydpi = 72;
    g.convert();
    EXPECT_EQ(g.statuses(), (std::vector<std::string>{"Completed", "Completed"}));
    EXPECT_EQ(identify(g.dir.file("out/") + name + ".tif").frames, 4);
    EXPECT_EQ(identify(g.dir.file("out/") + splitPath(protectedFile).name + ".tif").frames, 1);
}

// A format of the external converter without its module writes nothing,
// and the row says so.
TEST(ConversionWorker, ExternalFormatWithoutModuleFails) {
    unloadImageConverterLibrary();
    WorkerFixture f(0, true);
    f.add(f.pdf("doc.pdf", 1));
    f.panel.imageSettings.type = 20;  // PSD
    f.convert();
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
    EXPECT_FALSE(fileExists(f.dir.file("in/doc0001.psd").c_str()));
}

// batchrun over a folder of corpus files: PNG files named by the pattern
// of the settings in the destination folder, each status change printed;
// a non-PDF file in the folder is not added, and named. Then EPS pages of
// one file.
TEST(ConversionWorker, BatchRunTool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify (ImageMagick)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    std::string tool = std::string(QVX_BINARY_DIR) + "/tools/batchrun";
    ASSERT_TRUE(fileExists(tool.c_str())) << tool;
    std::string four = corpusFile(kFourPages);
    std::string three = corpusFile("pdfjs/basicapi.pdf");
    QVX_REQUIRE_REFERENCE(fileExists(four.c_str()), "the shared corpus");
    TempDir dir;
    makeDirectoryChain(dir.file("in/"));
    makeDirectoryChain(dir.file("home/"));
    qvxtest::writeFile(dir.file("in/four.pdf"), qvxtest::readFile(four));
    qvxtest::writeFile(dir.file("in/three.pdf"), qvxtest::readFile(three));
    qvxtest::writeFile(dir.file("in/notes.pdf"), "not a PDF");
    qvxtest::writeFile(dir.file("home/Settings.ini"),
                       "[Settings]\noutType=1\noutMode=1\noutput=" + dir.file("out/") +
                           "\nexists=2\n[Image]\ntype=3\nxdpi=72\nydpi=72\nselPages=4\nrename=1\n"
                           "pattern=$F-last-#\ncounter=7\n[EPS]\ntype=0\n");
    ScopedEnv userHome{"HOME", dir.path()};
    qvxtest::CommandResult r = qvxtest::runCommand(
        {tool, "--home", dir.file("home"), "--type", "image", dir.file("in")}, true);
    // The file that does not open is named, and the exit code says that
    // not every file was converted.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(dir.file("in/four.pdf") + ": Completed\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(dir.file("in/three.pdf") + ": Completed\n"), std::string::npos);
    EXPECT_NE(r.output.find("batchrun: " + dir.file("in/notes.pdf") + " - Not a PDF file or damaged\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(identify(dir.file("out/four-last-7.png")).format, "PNG");
    EXPECT_EQ(identify(dir.file("out/three-last-7.png")).format, "PNG");

    r = qvxtest::runCommand({tool, "--home", dir.file("home"), "--type", "eps", dir.file("in/three.pdf")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(ghostscriptPages(dir.file("out/three000" + std::to_string(i) + ".eps"), true), 1) << i;
    }

    // Level 2 raster PostScript through the external converter's module:
    // the names checked and written end in ".ps2".
    qvxtest::writeFile(dir.file("out/three0001.ps2"), "old");
    qvxtest::writeFile(dir.file("home/Settings.ini"),
                       "[Settings]\noutMode=1\noutput=" + dir.file("out/") +
                           "\nexists=2\n[PS]\ntype=4\nPsSize=5\nxdpi=72\nydpi=72\nPageRange=1\n"
                           "pageFirst=2\npageEnd=3\n");
    r = qvxtest::runCommand({tool, "--home", dir.file("home"), "--type", "ps", dir.file("in/three.pdf")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(qvxtest::readFile(dir.file("out/three0001.ps2")), "old");
    for (const char* name : {"three0001001.ps2", "three0002.ps2"}) {
        EXPECT_EQ(ghostscriptPages(dir.file(std::string("out/") + name), false), 1) << name;
    }
    EXPECT_EQ(qvxtest::runCommand({tool, "--type", "pdf", "x.pdf"}).exitCode, 2);
}

// --- Outputs that cannot be completed ----------------------------------------------------

namespace {

// Pages that do not compress to nothing: a grid of small squares of
// differing colours, and lines of text for the text outputs.
std::string busyPdf(int pages) {
    std::string content;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 16) & 0x7fff) / 32767.0;
    };
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            char square[96];
            std::snprintf(square, sizeof square, "%.3f %.3f %.3f rg %d %d 5 5 re f\n", next(), next(),
                          next(), 10 + 5 * x, 380 + 5 * y);
            content += square;
        }
    }
    content += "0 g BT /F1 8 Tf 10 360 Td 9 TL\n";
    for (int i = 0; i < 36; ++i) {
        content += "(Line " + std::to_string(i) + " of the words that the text output keeps) '\n";
    }
    content += "ET\n";
    return apptest::pagesPdf(std::vector<apptest::PdfPage>(
        static_cast<size_t>(pages), apptest::PdfPage{"/MediaBox [0 0 220 600]", content}));
}

// A 2 MiB tmpfs mounted on a fresh folder while the object lives (the tests
// run as root).
class SmallDisk {
public:
    SmallDisk() {
        mounted_ = qvxtest::runCommand({"mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", dir_.path()})
                       .exitCode == 0;
    }
    ~SmallDisk() {
        if (mounted_) qvxtest::runCommand({"umount", dir_.path()});
    }
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Fills the disk with a file of its own until only free bytes are left.
    bool fill(int64_t free) {
        struct statvfs info;
        if (statvfs(dir_.path().c_str(), &info) != 0) return false;
        int64_t size = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize) - free;
        if (size <= 0) return true;
        FILE* filler = std::fopen(dir_.file("filler").c_str(), "wb");
        if (!filler) return false;
        std::string block(4096, 'f');
        bool ok = true;
        for (; size > 0 && ok; size -= static_cast<int64_t>(block.size())) {
            size_t n = size < static_cast<int64_t>(block.size()) ? static_cast<size_t>(size) : block.size();
            ok = std::fwrite(block.data(), 1, n, filler) == n;
        }
        return std::fclose(filler) == 0 && ok;
    }
    bool makeReadOnly() {
        return qvxtest::runCommand({"mount", "-o", "remount,ro", dir_.path()}).exitCode == 0;
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// The regular files below folder, as paths relative to it.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Without throwing: a watcher thread reads folders that the run is
        // renaming or removing at the same moment.
        std::error_code kind;
        if (it->is_regular_file(kind)) {
            files.push_back(it->path().lexically_relative(folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The names in folder, folders and hidden ones included.
std::vector<std::string> entriesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string todaysLog(const WorkerFixture& f) {
    return qvxtest::readFile(f.dir.file("logs/" + RunLog::dailyFileName(std::time(nullptr))));
}

// The lines of a run log, each checked to be one of the program's own: a
// known tag, and no line break inside it but its CR LF end.
std::vector<std::string> logLines(const std::string& log) {
    static const char* const kTags[] = {"[Time]: ", "[Input]: ", "[Output]: ", "[State]: ",
                                        "[Reason]: ", "[Setting]: "};
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = log.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_TRUE(std::any_of(std::begin(kTags), std::end(kTags),
                                [&](const char* tag) { return line.rfind(tag, 0) == 0; }))
            << line;
        lines.push_back(line);
    }
    EXPECT_EQ(start, log.size()) << "a log that does not end with a whole line";
    return lines;
}

// The output kinds of a run: the output type and its settings.
struct OutputKind {
    const char* what;
    int outputType;
    std::function<void(FileListPanel&)> settings;
};

const std::vector<OutputKind>& outputKinds() {
    static const std::vector<OutputKind> kinds = {
        {"png", 0, [](FileListPanel& p) { p.imageSettings.type = 3; }},
        {"multi-page tiff", 0,
         [](FileListPanel& p) {
             p.imageSettings.type = 5;
             p.imageSettings.multpage = 1;
         }},
        {"ps", 1, [](FileListPanel& p) { p.psSettings.type = 3; }},
        {"eps", 2, [](FileListPanel& p) { p.epsSettings.type = 0; }},
        {"html", 3, [](FileListPanel&) {}},
        {"text", 4, [](FileListPanel&) {}},
    };
    return kinds;
}

}  // namespace

// A page without area (its crop box lies beside its media box) has nothing
// to show: PostScript, EPS, HTML and text write it as an empty page and
// complete (HtmlTextConversion.EmptyPageIsWrittenAsTheOtherOutputsWriteIt).
// No image can be drawn of it: the image outputs and the raster PostScript
// kinds leave it out and write the other pages, a multi-page TIFF holding
// them, at mutool's page size; the row completes, and its note and the
// log's "[Reason]" name the page. A row none of whose pages has anything to
// draw fails, naming them.
TEST(ConversionWorker, PageWithoutAreaIsLeftOutOfImagesAndNamed) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify (ImageMagick)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    unloadImageConverterLibrary();
    ASSERT_EQ(loadImageConverterLibrary(), 1) << "the external image converter module";
    std::vector<apptest::PdfPage> pages;
    for (int k = 1; k <= 4; ++k) {
        pages.push_back({k == 3 ? "/MediaBox [0 0 300 200] /CropBox [400 400 500 500]" : "/MediaBox [0 0 300 200]",
                         "0 0 1 rg 20 20 100 100 re f"});
    }
    const std::string note = "Page 3 left out: it has no area to draw";
    struct Case {
        const char* what;
        int outputType;
        std::function<void(FileListPanel&)> settings;
        std::vector<std::string> files;  // written beside the source
        int tiffFrames;                  // of doc.tif, or 0
    };
    const Case cases[] = {
        {"png", 0, [](FileListPanel& p) { p.imageSettings.type = 3; },
         {"doc0001.png", "doc0002.png", "doc0004.png"}, 0},
        {"multi-page tiff", 0,
         [](FileListPanel& p) {
             p.imageSettings.type = 5;
             p.imageSettings.multpage = 1;
         },
         {"doc.tif"}, 3},
        {"raster PostScript", 1, [](FileListPanel& p) { p.psSettings.type = 1; },
         {"doc0001.ps", "doc0002.ps", "doc0004.ps"}, 0},
    };
    // Each kind over the whole document, then over page 3 alone: with
    // nothing to draw on any page chosen, nothing is written, and the row
    // fails, naming the page.
    for (const Case& c : cases) {
        for (bool onlyPageThree : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (onlyPageThree ? ", page 3 alone" : ""));
            WorkerFixture f(c.outputType, true);
            f.options(2, 0, 1);
            c.settings(f.panel);
            f.panel.imageSettings.xdpi = f.panel.imageSettings.ydpi = 72;
            f.panel.psSettings.xdpi = f.panel.psSettings.ydpi = 72;
            if (onlyPageThree) {
                f.panel.imageSettings.selPages = PageSelection::Custom;
                f.panel.imageSettings.pagecustom = "3";
                f.panel.psSettings.PageRange = SwitchOn;
                f.panel.psSettings.pageFirst = f.panel.psSettings.pageEnd = 3;
            }
            const std::string pdf = f.dir.file("in/doc.pdf");
            makeDirectoryChain(pdf);
            qvxtest::writeFile(pdf, apptest::pagesPdf(pages));
            f.add(pdf);
            f.convert();
            const std::string state = onlyPageThree ? "Failed" : "Completed";
            EXPECT_EQ(f.statuses(), std::vector<std::string>{state});
            EXPECT_EQ(f.view.notes[0], note);
            EXPECT_EQ(f.panel.records[0].failureReason, onlyPageThree ? note : "");
            EXPECT_NE(todaysLog(f).find("[State]: " + state + "\r\n[Reason]: " + note + "\r\n"),
                      std::string::npos)
                << todaysLog(f);
            std::vector<std::string> written;
            for (const auto& entry : std::filesystem::directory_iterator(f.dir.file("in"))) {
                const std::string name = entry.path().filename().string();
                if (name != "doc.pdf") written.push_back(name);
            }
            EXPECT_EQ(f.sorted(written), onlyPageThree ? std::vector<std::string>{} : c.files);
            if (onlyPageThree) continue;
            const std::pair<int, int> size = mutoolPageSize(f.dir, pdf, 1, 72);
            if (c.tiffFrames > 0) {
                const ImageFacts facts = identify(f.dir.file("in/doc.tif"));
                EXPECT_EQ(facts.frames, c.tiffFrames);
                EXPECT_EQ(std::make_pair(facts.width, facts.height), size);
            } else if (c.outputType == OutputType::Image) {
                const ImageFacts facts = identify(f.dir.file("in/doc0004.png"));
                EXPECT_EQ(std::make_pair(facts.width, facts.height), size);
            } else {
                for (const std::string& name : c.files) {
                    EXPECT_EQ(ghostscriptPages(f.dir.file("in/" + name), false), 1) << name;
                }
            }
        }
    }
    unloadImageConverterLibrary();
}

// A full disk, a folder that may not be written, a plain file standing
// where the output folder should be and a source file that is gone: every
// kind of output fails its row with the reason, the run log says it too,
// and no output file is left behind, complete or not, nor named in the
// log.
TEST(ConversionWorker, OutputsThatCannotBeWrittenLeaveNothing) {
    enum Condition { DiskFull, ReadOnly, NotAFolder, Vanished };
    struct Case {
        Condition condition;
        const char* reason;
    };
    const Case conditions[] = {
        {DiskFull, FailureReason::DiskFull},
        {ReadOnly, FailureReason::OutputFolderNotWritable},
        {NotAFolder, FailureReason::OutputFolderNotWritable},
        {Vanished, FailureReason::FileMissing},
    };
    for (const Case& c : conditions) {
        for (const OutputKind& kind : outputKinds()) {
            SCOPED_TRACE(std::string(kind.what) + " / " + c.reason);
            SmallDisk disk;
            ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs (the tests run as root)";
            WorkerFixture f(kind.outputType, true);
            f.options(2, 0, 1);
            kind.settings(f.panel);
            f.panel.setOutputMode(1);
            std::string out = disk.file("out/");
            if (c.condition == NotAFolder) {
                qvxtest::writeFile(disk.file("out"), "not a folder\n");
            } else {
                makeDirectoryChain(out);
            }
            f.view.folder = out;
            std::string source = f.pdf("doc.pdf", 1);
            qvxtest::writeFile(source, busyPdf(4));
            f.add(source);
            if (c.condition == DiskFull) {
                ASSERT_TRUE(disk.fill(4096));
            } else if (c.condition == ReadOnly) {
                ASSERT_TRUE(disk.makeReadOnly());
            } else if (c.condition == Vanished) {
                ASSERT_EQ(::unlink(source.c_str()), 0);
            }
            f.convert();
            EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
            EXPECT_EQ(f.panel.records[0].failureReason, c.reason);
            EXPECT_NE(todaysLog(f).find(std::string("[Reason]: ") + c.reason + "\r\n"), std::string::npos)
                << todaysLog(f);
            EXPECT_EQ(filesBelow(out), std::vector<std::string>{});
            EXPECT_EQ(outputLines(f), std::vector<std::string>{});
        }
    }
}

// batchrun ended by SIGTERM or SIGINT (Ctrl+C) while it writes its output
// ends by that signal and leaves no hidden temporary file or folder in the
// output folder (nor an output under its name, which only a complete one
// takes), as after Stop: a multi-page TIFF, a text file of the text module
// and the staging folder of an HTML set with the module's pages in it.
TEST(ConversionWorker, BatchRunEndedBySignalLeavesNoTemporaryFile) {
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/batchrun";
    ASSERT_TRUE(fileExists(tool.c_str())) << tool;
    struct Kind {
        const char* what;
        const char* settings;
    };
    const Kind kinds[] = {
        {"multi-page tiff", "outType=0\n[Image]\ntype=5\nmultpage=1\nxdpi=300\nydpi=300\n"},
        {"text", "outType=4\n"},
        {"html", "outType=3\n[Html]\ndpi=150\n"},
    };
    for (const Kind& kind : kinds) {
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(signal));
            TempDir dir;
            makeDirectoryChain(dir.file("home/"));
            makeDirectoryChain(dir.file("out/"));
            const std::string source = dir.file("doc.pdf");
            qvxtest::writeFile(source, busyPdf(200));
            qvxtest::writeFile(dir.file("home/Settings.ini"),
                               "[Settings]\noutMode=1\noutput=" + dir.file("out/") + "\nexists=2\n" + kind.settings);
            ScopedEnv userHome{"HOME", dir.path()};
            // The child starts with both signals at their default action, as a
            // shell's foreground job does, whatever the test runner ignores.
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t signals, none;
            sigemptyset(&signals);
            sigaddset(&signals, SIGTERM);
            sigaddset(&signals, SIGINT);
            sigemptyset(&none);
            posix_spawnattr_setsigdefault(&attributes, &signals);
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
            std::vector<std::string> args = {tool, "--home", dir.file("home"), source};
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            pid_t child = 0;
            const int spawned = posix_spawn(&child, tool.c_str(), &files, &attributes, argv.data(), environ);
            posix_spawn_file_actions_destroy(&files);
            posix_spawnattr_destroy(&attributes);
            ASSERT_EQ(spawned, 0);

            // The hidden file holds a page once it is written; the hidden
            // folder, the first page's files.
            auto writing = [&] {
                for (const std::string& name : entriesIn(dir.file("out"))) {
                    const std::string path = dir.file("out/" + name);
                    struct stat info;
                    if (name.rfind(".qvx-", 0) != 0 || ::stat(path.c_str(), &info) != 0) continue;
                    if (S_ISDIR(info.st_mode) ? !entriesIn(path).empty() : info.st_size > 0) return true;
                }
                return false;
            };
            int status = 0;
            bool ended = false;
            for (int tries = 0; tries < 12000 && !writing(); ++tries) {
                if (::waitpid(child, &status, WNOHANG) == child) {
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_FALSE(ended) << "the run ended before its output was begun";
            if (!ended) {
                EXPECT_TRUE(writing());
                ::kill(child, signal);
                ASSERT_EQ(::waitpid(child, &status, 0), child);
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_EQ(entriesIn(dir.file("out")), std::vector<std::string>{});
        }
    }
}

// Three pages, the second of which needs more work than a page may take: an
// inline image declaring 2 x 10^8 rows is left out (whatever its data), and
// the rest of the page is drawn.
std::string pageTwoDrawnInPartPdf() {
    const apptest::PdfPage page{"/MediaBox [0 0 200 200]", "0 0 1 rg 20 20 100 100 re f"};
    const apptest::PdfPage costly{
        "/MediaBox [0 0 200 200]",
        "BI /W 8 /H 200000000 /BPC 1 /CS /G ID\n" + std::string(64, '\xff') +
            "\nEI 0 0 1 rg 20 20 100 100 re f"};
    return apptest::pagesPdf({page, costly, page});
}

// Every kind of output writes a page that needs too much work as far as it
// was drawn: the row completes, marked "Completed (in part)" where a plain
// row says "Completed", the run's summary counts it among the completed, and
// the run log names the page once, in the "[Reason]" line that follows
// "[State]" (the HTML and text modules tell that some page was, not which),
// as does the row's note.
TEST(ConversionWorker, PagesDrawnInPartAreNamedInTheRowsReason) {
    for (const OutputKind& kind : outputKinds()) {
        SCOPED_TRACE(kind.what);
        WorkerFixture f(kind.outputType, true);
        f.options(2, 0, 1);
        kind.settings(f.panel);
        f.panel.imageSettings.xdpi = f.panel.imageSettings.ydpi = 72;
        f.panel.htmlSettings.dpi = 72;
        const std::string source = f.pdf("doc.pdf", 1);
        qvxtest::writeFile(source, pageTwoDrawnInPartPdf());
        f.add(source);
        f.add(f.pdf("plain.pdf", 1));
        f.convert();
        EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed (in part)", "Completed"}));
        EXPECT_EQ(f.view.runStatus.back(), "Finished: 2 completed (1 in part), 0 failed, 0 skipped");
        EXPECT_EQ(f.panel.records[0].result, StatusCode::Completed);
        const bool module = kind.outputType == 3 || kind.outputType == 4;
        const std::string reason = module
                                       ? "Some pages drawn in part: they need too much work to draw"
                                       : "Page 2 drawn in part: it needs too much work to draw";
        const std::vector<std::string> lines = logLines(todaysLog(f));
        const auto state = std::find(lines.begin(), lines.end(), "[State]: Completed");
        ASSERT_NE(state, lines.end()) << todaysLog(f);
        ASSERT_NE(state + 1, lines.end()) << todaysLog(f);
        EXPECT_EQ(*(state + 1), "[Reason]: " + reason);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("[Reason]", 0) == 0; }),
                  1);
        EXPECT_EQ(f.view.notes[0], reason);
    }
}

// A file whose encryption the engine does not read (AES-256 revision 6)
// fails in every kind of output with one story: the row's note and the
// log's "[Reason]" say "Encryption not supported", and the "[State]" line
// above it says "Failed", never that the file is damaged or its password
// wrong. A damaged file keeps the HTML run's own words for that.
TEST(ConversionWorker, EncryptionNotReadGivesOneStateInEveryOutput) {
    const std::string revisionSix = revisionSixPdf();
    for (const OutputKind& kind : outputKinds()) {
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (damaged ? " damaged" : " revision 6"));
            WorkerFixture f(kind.outputType, true);
            f.options(2, 0, 1);
            kind.settings(f.panel);
            const std::string source = f.pdf("doc.pdf", 1);
            if (!damaged) qvxtest::writeFile(source, revisionSix);
            f.add(source);
            if (damaged) qvxtest::writeFile(source, "%PDF-1.4\nnothing here\n");
            f.convert();
            EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
            const std::string reason = damaged ? FailureReason::NotPdfOrDamaged : FailureReason::EncryptionNotSupported;
            EXPECT_EQ(f.view.notes[0], reason);
            const std::string state = damaged && kind.outputType == 3
                                          ? "[State]: Failed: PDF file is damaged or Incorrect password."
                                          : "[State]: Failed";
            const std::vector<std::string> lines = logLines(todaysLog(f));
            std::vector<std::string> states;
            std::copy_if(lines.begin(), lines.end(), std::back_inserter(states),
                         [](const std::string& l) { return l.rfind("[State]", 0) == 0; });
            EXPECT_EQ(states, std::vector<std::string>{state}) << todaysLog(f);
            const auto at = std::find(lines.begin(), lines.end(), state);
            ASSERT_NE(at, lines.end());
            ASSERT_NE(at + 1, lines.end());
            EXPECT_EQ(*(at + 1), "[Reason]: " + reason);
        }
    }
}

// A row shows that it is being converted from the moment the run takes it,
// in every kind of output: "Converting..." before its first page is done
// (a large page may take long to draw, and "-" is the look of a row still
// waiting), then its percentages; an HTML row counts its pages as the
// others do.
TEST(ConversionWorker, RowsShowTheyAreConvertedFromTheirFirstMoment) {
    for (const OutputKind& kind : outputKinds()) {
        SCOPED_TRACE(kind.what);
        WorkerFixture f(kind.outputType, true);
        kind.settings(f.panel);
        f.panel.imageSettings.xdpi = f.panel.imageSettings.ydpi = 36;
        f.panel.htmlSettings.dpi = 72;
        const std::string source = f.pdf("doc.pdf", 1);
        qvxtest::writeFile(source, busyPdf(12));
        f.add(source);
        f.convert();
        ASSERT_GE(f.view.cellWrites.size(), 3u);
        EXPECT_EQ(f.view.cellWrites[0], "-");  // the new run's reset
        EXPECT_EQ(f.view.cellWrites[1], kConvertingText);
        EXPECT_EQ(f.view.cellWrites.back(), "Completed");
        // Percentages come between, for the whole-document kinds as the
        // module or the front end begins each page.
        std::vector<int> shown;
        for (size_t i = 2; i + 1 < f.view.cellWrites.size(); ++i) {
            shown.push_back(std::atoi(f.view.cellWrites[i].c_str()));
        }
        EXPECT_FALSE(shown.empty());
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        for (int percent : shown) {
            EXPECT_GE(percent, 1);
            EXPECT_LE(percent, 100);
        }
    }
    // At the moment the first page of a row is drawn, the row says so.
    WorkerFixture f;
    f.add(f.pdf("doc.pdf", 2));
    std::vector<std::string> whileDrawing;
    f.raster.onRender = [&](int) { whileDrawing.push_back(f.view.rows[0][3]); };
    f.convert();
    EXPECT_EQ(whileDrawing, (std::vector<std::string>{kConvertingText, "50"}));
}

namespace {

// A run of a developer tool: its command line, and what its output
// (standard output and error together) says.
struct ToolRun {
    std::vector<std::string> argv;
    std::string said;
};

// Runs each tool and checks its exit code and what it says.
void expectToolsSay(const std::vector<ToolRun>& runs, int exitCode) {
    for (const ToolRun& run : runs) {
        SCOPED_TRACE(run.argv[0]);
        ASSERT_TRUE(fileExists(run.argv[0].c_str())) << run.argv[0];
        const qvxtest::CommandResult r = qvxtest::runCommand(run.argv, true);
        EXPECT_EQ(r.exitCode, exitCode) << r.output;
        EXPECT_NE(r.output.find(run.said), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("password"), std::string::npos) << r.output;
    }
}

}  // namespace

// The developer tools tell a page drawn in part on standard error, each in
// its own words, and still succeed.
TEST(ConversionWorker, ToolsTellPagesDrawnInPart) {
    TempDir dir;
    const std::string pdf = dir.file("doc.pdf");
    qvxtest::writeFile(pdf, pageTwoDrawnInPartPdf());
    makeDirectoryChain(dir.file("home/"));
    const std::string tools = std::string(QVX_BINARY_DIR) + "/tools/";
    ScopedEnv userHome{"HOME", dir.path()};
    expectToolsSay({
        {{tools + "pagerender", "-r", "36", pdf, ""},
         "pagerender: page 2 drawn in part: it needs too much work to draw\n"},
        {{tools + "pagestoimages", "-r", "72", "-t", "4", pdf, dir.file("page")},
         "pagestoimages: page 2 drawn in part: it needs too much work to draw\n"},
        {{tools + "psconvert", "-level2", pdf, dir.file("doc.ps")},
         "psconvert: page 2 drawn in part: it needs too much work to draw\n"},
        {{tools + "textextract", pdf}, "textextract: page 2 drawn in part: it needs too much work to draw\n"},
        {{tools + "batchrun", "--home", dir.file("home"), "--type", "image", pdf},
         "batchrun: " + pdf + ": Page 2 drawn in part: it needs too much work to draw\n"},
    }, 0);
}

// Every tool that opens a document gives the reason the converter's row
// gives for encryption the engine does not read (AES-256 revision 6),
// rather than a password question or an error number.
TEST(ConversionWorker, ToolsTellEncryptionNotSupported) {
    TempDir dir;
    const std::string pdf = dir.file("doc.pdf");
    qvxtest::writeFile(pdf, revisionSixPdf());
    makeDirectoryChain(dir.file("home/"));
    const std::string tools = std::string(QVX_BINARY_DIR) + "/tools/";
    ScopedEnv userHome{"HOME", dir.path()};
    const std::string why = ": the document does not open: Encryption not supported\n";
    expectToolsSay({
        {{tools + "pagerender", "-r", "36", pdf, ""}, "pagerender: " + pdf + why},
        {{tools + "pagerender", "-p", "secret", pdf, ""}, "pagerender: " + pdf + why},
        {{tools + "pagestoimages", "-r", "72", "-t", "4", pdf, dir.file("page")}, "pagestoimages: " + pdf + why},
        {{tools + "psconvert", "-level2", pdf, dir.file("doc.ps")}, "psconvert: " + pdf + why},
        {{tools + "textextract", pdf}, "textextract: " + pdf + why},
        {{tools + "pagetrace", pdf, "1"}, "pagetrace: " + pdf + why},
        {{tools + "batchrun", "--home", dir.file("home"), "--type", "ps", pdf},
         "batchrun: " + pdf + ": Encryption not supported\n"},
    }, 1);
}

// The outputs that write PostScript (vector PostScript, EPS, PostScript
// forms), which name what they leave out of a page, and images, which draw
// it and say nothing.
struct NamingCase {
    OutputKind kind;
    bool named;
};
std::vector<NamingCase> postScriptKindsAndImages() {
    return {
        {outputKinds()[2], true},
        {outputKinds()[3], true},
        {{"postscript form", 1, [](FileListPanel& p) { p.psSettings.type = 9; }}, true},
        {outputKinds()[0], false},
    };
}

// Converts one document of the given bytes in kind's settings, images at
// 72 dpi.
void convertDocument(WorkerFixture& f, const OutputKind& kind, const std::string& bytes) {
    f.options(2, 0, 1);
    kind.settings(f.panel);
    f.panel.imageSettings.xdpi = f.panel.imageSettings.ydpi = 72;
    const std::string source = f.pdf("doc.pdf", 1);
    qvxtest::writeFile(source, bytes);
    f.add(source);
    f.convert();
}

// psconvert at levels 1 and 3 and as EPS of the given page: it succeeds,
// tells `told` on standard error and says nothing containing `untold`.
void expectPsConvertTells(const std::string& bytes, int page, const std::string& told,
                          const std::string& untold) {
    TempDir dir;
    const std::string pdf = dir.file("doc.pdf");
    qvxtest::writeFile(pdf, bytes);
    const std::string tools = std::string(QVX_BINARY_DIR) + "/tools/";
    const std::string eps = std::to_string(page);
    for (const char* kind : {"-level1", "-level3", "-eps"}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> argv = {tools + "psconvert", kind};
        if (std::string(kind) == "-eps") argv.insert(argv.end(), {"-f", eps, "-l", eps});
        argv.insert(argv.end(), {pdf, dir.file("doc.ps")});
        const qvxtest::CommandResult r = qvxtest::runCommand(argv, true);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(told), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(untold), std::string::npos) << r.output;
    }
}

// Three pages: the second needs too much work (as above), the third fills
// a square at half opacity.
std::string transparentPageThreePdf() {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [10 0 R 12 0 R 14 0 R] /Count 3 >>");
    const std::string square = "0 0 1 rg 20 20 100 100 re f";
    const std::string contents[] = {
        square,
        "BI /W 8 /H 200000000 /BPC 1 /CS /G ID\n" + std::string(64, '\xff') + "\nEI " + square,
        "/H gs " + square};
    for (int i = 0; i < 3; ++i) {
        b.object(10 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << "
                             "/ExtGState << /H << /ca 0.5 >> >> >> /Contents " +
                                 std::to_string(11 + 2 * i) + " 0 R >>");
        b.stream(11 + 2 * i, "", contents[i]);
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// Vector PostScript, EPS and PostScript forms are written without the
// transparency a page uses: the row still completes, marked where it shows
// its state and counted in the line under the list, and says so after what
// it says of the pages drawn in part, in a "[Reason]" line of its own and in
// its note. Images draw the transparency: they say nothing of it.
TEST(ConversionWorker, PagesPrintedWithoutTheirTransparencyAreNamed) {
    const std::string inPart = "Page 2 drawn in part: it needs too much work to draw";
    const std::string transparency =
        "Page 3 uses transparency that PostScript cannot carry; it is printed without it (the "
        "raster kinds print it as drawn)";
    for (const auto& c : postScriptKindsAndImages()) {
        SCOPED_TRACE(c.kind.what);
        WorkerFixture f(c.kind.outputType, true);
        convertDocument(f, c.kind, transparentPageThreePdf());
        // Page 2 is drawn in part, page 3 printed without its transparency.
        EXPECT_EQ(f.statuses(), std::vector<std::string>{c.named
                                                             ? "Completed (in part, without transparency)"
                                                             : "Completed (in part)"});
        EXPECT_EQ(f.view.runStatus.back(),
                  c.named ? "Finished: 1 completed (1 in part, 1 without transparency), 0 failed, 0 skipped"
                          : "Finished: 1 completed (1 in part), 0 failed, 0 skipped");
        std::vector<std::string> reasons = {"[Reason]: " + inPart};
        if (c.named) reasons.push_back("[Reason]: " + transparency);
        const std::vector<std::string> lines = logLines(todaysLog(f));
        const auto state = std::find(lines.begin(), lines.end(), "[State]: Completed");
        ASSERT_NE(state, lines.end()) << todaysLog(f);
        EXPECT_EQ(std::vector<std::string>(state + 1, std::min(state + 1 + 2, lines.end())),
                  reasons)
            << todaysLog(f);
        EXPECT_EQ(f.view.notes[0], c.named ? inPart + ". " + transparency : inPart);
    }
}

// psconvert names such a page on standard error, and still succeeds.
TEST(ConversionWorker, PsConvertTellsPagesPrintedWithoutTransparency) {
    expectPsConvertTells(transparentPageThreePdf(), 3,
                         "psconvert: page 3 uses transparency that PostScript cannot carry; "
                         "it is printed without it (the raster kinds print it as drawn)\n",
                         "page 1 uses");
}

// Two pages: the first shows Helvetica, the second a TrueType font whose
// embedded program is no TrueType program.
std::string unwritableFontProgramPdf() {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>");
    b.object(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << "
                 "/F 20 0 R >> >> /Contents 12 0 R >>");
    b.object(11, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << "
                 "/F 21 0 R >> >> /Contents 12 0 R >>");
    b.stream(12, "", "BT /F 12 Tf 20 100 Td (Hello) Tj ET");
    b.object(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Widths that differ: equal ones would make the font fixed pitch.
    std::string widths;
    for (int code = 72; code <= 111; ++code) widths += code % 2 ? "500 " : "600 ";
    b.object(21, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Broken /FirstChar 72 "
                 "/LastChar 111 /Widths [" + widths + "] /Encoding /WinAnsiEncoding "
                 "/FontDescriptor 22 0 R >>");
    b.object(22, "<< /Type /FontDescriptor /FontName /ABCDEF+Broken /Flags 34 /FontBBox [0 -200 "
                 "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                 "/FontFile2 23 0 R >>");
    b.stream(23, "", std::string(300, 'x'));
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// An embedded font program that PostScript output cannot carry is printed
// in a standard font of its family: the row completes and says so in its
// note and in a "[Reason]" line of the log, and psconvert on standard
// error. Images draw the program themselves: they say nothing of it.
TEST(ConversionWorker, EmbeddedFontProgramsThatCannotBeWrittenAreNamed) {
    const std::string told = "Page 2: the embedded font ABCDEF+Broken could not be written into "
                             "PostScript; it is printed in Times-Roman";
    for (const auto& c : postScriptKindsAndImages()) {
        SCOPED_TRACE(c.kind.what);
        WorkerFixture f(c.kind.outputType, true);
        convertDocument(f, c.kind, unwritableFontProgramPdf());
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        const std::vector<std::string> lines = logLines(todaysLog(f));
        const auto state = std::find(lines.begin(), lines.end(), "[State]: Completed");
        ASSERT_NE(state, lines.end()) << todaysLog(f);
        const bool reason = state + 1 != lines.end() && state[1] == "[Reason]: " + told;
        EXPECT_EQ(reason, c.named) << todaysLog(f);
        EXPECT_EQ(f.view.notes[0], c.named ? told : "");
    }

    expectPsConvertTells(unwritableFontProgramPdf(), 2,
                         "psconvert: page 2: the embedded font ABCDEF+Broken could not be "
                         "written into PostScript; it is printed in Times-Roman\n",
                         "page 1");
}

// batchrun adds the files that open, as the window does, and names the
// others in the window's words; the exit code says that not every file
// was converted. Every file added and completed exits with 0.
TEST(ConversionWorker, BatchRunNamesFilesNotAdded) {
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/batchrun";
    ASSERT_TRUE(fileExists(tool.c_str())) << tool;
    TempDir dir;
    makeDirectoryChain(dir.file("in/"));
    makeDirectoryChain(dir.file("one/"));
    makeDirectoryChain(dir.file("home/"));
    const std::string good = dir.file("in/b-good.pdf");
    qvxtest::writeFile(good, pagesPdf(1));
    qvxtest::writeFile(dir.file("one/good.pdf"), pagesPdf(1));
    qvxtest::writeFile(dir.file("in/a-empty.pdf"), "");
    qvxtest::writeFile(dir.file("in/c-notes.pdf"), "not a PDF");
    qvxtest::writeFile(dir.file("in/d-notes.txt"), "not a PDF either, nor named as one");
    qvxtest::writeFile(dir.file("home/Settings.ini"),
                       "[Settings]\noutMode=1\noutput=" + dir.file("out/") + "\nexists=2\n");
    ScopedEnv userHome{"HOME", dir.path()};
    const std::string named = "batchrun: These files were not added:\n"
                              "batchrun: " + dir.file("in/a-empty.pdf") + " - File is empty\n"
                              "batchrun: " + dir.file("in/c-notes.pdf") + " - Not a PDF file or damaged\n";
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        int exitCode;
        std::string said;  // on standard error, whole lines
    } cases[] = {
        {"a folder", {dir.file("in")}, 1, named},
        {"a file that does not open", {dir.file("one/good.pdf"), dir.file("in/c-notes.pdf")}, 1,
         "batchrun: This file was not added:\nbatchrun: " + dir.file("in/c-notes.pdf") +
             " - Not a PDF file or damaged\n"},
        {"a file that is not there", {dir.file("one/good.pdf"), dir.file("none.pdf")}, 1,
         "batchrun: This file was not added:\nbatchrun: " + dir.file("none.pdf") +
             " - File missing\n"},
        {"every file added", {dir.file("one")}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {tool, "--home", dir.file("home"), "--type", "ps"};
        argv.insert(argv.end(), c.inputs.begin(), c.inputs.end());
        const qvxtest::CommandResult r = qvxtest::runCommand(argv, true);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        if (c.said.empty()) {
            EXPECT_EQ(r.output.find("not added"), std::string::npos) << r.output;
        } else {
            EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        }
        // The files that open are converted all the same.
        EXPECT_NE(r.output.find("good.pdf: Completed\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("d-notes"), std::string::npos) << r.output;
    }
}

// batchrun given a folder whose entries it cannot read names the folder in
// the words of the window's folder chooser, converts the files it was given
// besides, and exits with 1, as not every file was converted. (Run as root,
// the tool runs without the capabilities by which root reads any folder.)
TEST(ConversionWorker, BatchRunNamesAFolderItCannotRead) {
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/batchrun";
    ASSERT_TRUE(fileExists(tool.c_str())) << tool;
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        QVX_REQUIRE_REFERENCE(qvxtest::haveTool("setpriv"), "setpriv (util-linux)");
        argv = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
    }
    TempDir dir;
    const std::string locked = dir.file("locked");
    makeDirectoryChain(locked + "/");
    makeDirectoryChain(dir.file("home/"));
    qvxtest::writeFile(locked + "/a.pdf", pagesPdf(1));
    const std::string good = dir.file("good.pdf");
    qvxtest::writeFile(good, pagesPdf(1));
    qvxtest::writeFile(dir.file("home/Settings.ini"),
                       "[Settings]\noutMode=1\noutput=" + dir.file("out/") + "\nexists=2\n");
    ScopedEnv userHome{"HOME", dir.path()};
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    argv.insert(argv.end(), {tool, "--home", dir.file("home"), "--type", "ps", locked, good});
    const qvxtest::CommandResult r = qvxtest::runCommand(argv, true);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("batchrun: This folder cannot be opened:\nbatchrun: " + locked +
                            "\nbatchrun: No file was added.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("add files first"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(good + ": Completed\n"), std::string::npos) << r.output;
}

// batchrun takes the list password as command-line tools do, from a file or
// from standard input ("-"), so that it never shows in the process list:
// every output type opens the protected file with it, and it is written
// neither to Settings.ini nor to the log. Without it, or with a wrong one,
// the row fails and says why, once. --help tells how.
TEST(ConversionWorker, BatchRunTakesThePasswordFromAFileOrStandardInput) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    const std::string tool = std::string(QVX_BINARY_DIR) + "/tools/batchrun";
    ASSERT_TRUE(fileExists(tool.c_str())) << tool;
    TempDir dir;
    const std::string password = "secret word";
    makeDirectoryChain(dir.file("home/"));
    qvxtest::writeFile(dir.file("plain.pdf"), pagesPdf(2));
    const std::string pdf = dir.file("locked.pdf");
    ASSERT_EQ(qvxtest::runCommand({"qpdf", "--encrypt", password, "owner", "128", "--use-aes=y", "--",
                                   dir.file("plain.pdf"), pdf})
                  .exitCode,
              0);
    qvxtest::writeFile(dir.file("password.txt"), password + "\n");
    qvxtest::writeFile(dir.file("wrong.txt"), "guess\r\n");
    qvxtest::writeFile(dir.file("home/Settings.ini"), "[Settings]\noutMode=1\noutput=" + dir.file("out/") +
                                                          "\nexists=2\nlog=1\nlogpath=" + dir.file("logs/") +
                                                          "\n");
    ScopedEnv userHome{"HOME", dir.path()};
    const struct Case {
        const char* what;
        const char* type;
        std::vector<std::string> options;
        bool fromStandardInput;
        int exitCode;
        std::string said;  // once, whole lines
    } cases[] = {
        {"no password", "ps", {}, false, 1, "batchrun: " + pdf + ": Password needed\n"},
        {"a wrong one", "image", {"--password-file", dir.file("wrong.txt")}, false, 1,
         "batchrun: " + pdf + ": Wrong password\n"},
        {"images", "image", {"--password-file", dir.file("password.txt")}, false, 0, pdf + ": Completed\n"},
        {"PostScript", "ps", {"--password-file", dir.file("password.txt")}, false, 0, pdf + ": Completed\n"},
        {"EPS", "eps", {"--password-file", dir.file("password.txt")}, false, 0, pdf + ": Completed\n"},
        {"HTML", "html", {"--password-file", dir.file("password.txt")}, false, 0, pdf + ": Completed\n"},
        {"text", "text", {"--password-file", dir.file("password.txt")}, false, 0, pdf + ": Completed\n"},
        {"standard input", "text", {"--password-file", "-"}, true, 0, pdf + ": Completed\n"},
        {"no such file", "ps", {"--password-file", dir.file("none.txt")}, false, 2,
         "batchrun: the password cannot be read from " + dir.file("none.txt") +
             ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {tool, "--home", dir.file("home"), "--type", c.type};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(pdf);
        if (c.fromStandardInput) {
            argv.insert(argv.begin(), {"/bin/sh", "-c", "printf '%s\\n' \"$0\" | exec \"$@\"", password});
        }
        const qvxtest::CommandResult r = qvxtest::runCommand(argv, true);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        const size_t at = r.output.find(c.said);
        EXPECT_NE(at, std::string::npos) << r.output;
        if (at != std::string::npos) {
            EXPECT_EQ(r.output.find(c.said, at + 1), std::string::npos) << "said twice:\n" << r.output;
        }
    }
    // The password is in no file the runs wrote but the outputs.
    for (const std::string& folder : {dir.file("home"), dir.file("logs")}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(qvxtest::readFile(entry.path().string()).find(password), std::string::npos)
                << entry.path();
        }
    }
    EXPECT_TRUE(folderExists(dir.file("logs").c_str()));

    const qvxtest::CommandResult help = qvxtest::runCommand({tool, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("[--password-file FILE]"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("or of standard input when FILE is -"), std::string::npos) << help.output;
}

// psconvert ends a run that runs out of memory (here an image row at level 1
// that no allocation may hold: its samples of one bit, a byte each once
// read, which the page can afford to decode) with the output-failed code
// and a line that says why, rather than aborting on the engine's
// exception.
TEST(ConversionWorker, PsConvertEndsCleanlyWhenMemoryRunsOut) {
    TempDir dir;
    const std::string pdf = dir.file("huge.pdf");
    qvxtest::writeFile(
        pdf, qvxtest::onePagePdf("14400 14400", "<< /XObject << /X 10 0 R >> >>",
                                 "q 200 0 0 200 0 0 cm /X Do Q",
                                 {{10, "stream:/Type /XObject /Subtype /Image /Width 2147483647 "
                                       "/Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1\n" +
                                           std::string(64, '\x80')}}));
    const std::string tools = std::string(QVX_BINARY_DIR) + "/tools/";
    const qvxtest::CommandResult r =
        qvxtest::runCommand({tools + "psconvert", "-level1", pdf, dir.file("huge.ps")}, true);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("psconvert: the output was not written: out of memory\n"),
              std::string::npos)
        << r.output;
}

// The engine's raster interface, calling beforeSecondPage with the source
// file's path just before the second page of a run is drawn.
class HookedRaster : public RasterEngineCalls {
public:
    int open(const std::string& path, const char* o, const char* u) override {
        source = path;
        return engine.open(path, o, u);
    }
    int setOption(int h, int code, const char* text, int value) override {
        return engine.setOption(h, code, text, value);
    }
    int pageCount(int h) override { return engine.pageCount(h); }
    int renderPage(int h, int page) override {
        if (++rendered == 2) beforeSecondPage(source);
        return engine.renderPage(h, page);
    }
    int renderPageAs(int h, int page, const std::string& name) override {
        if (++rendered == 2) beforeSecondPage(source);
        return engine.renderPageAs(h, page, name);
    }
    int close(int h) override { return engine.close(h); }

    RasterEngineCalls& engine = rasterEngineCalls();
    std::function<void(const std::string&)> beforeSecondPage;
    std::string source;
    int rendered = 0;
};

// An HTML set whose disk fills part-way: the row fails for that reason and
// nothing is left in the output folder, neither page files nor a folder.
TEST(ConversionWorker, HtmlSetThatFailsPartWayLeavesNothing) {
    SmallDisk disk;
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs (the tests run as root)";
    WorkerFixture f(3, true);
    f.options(2, 0, 1);
    f.panel.setOutputMode(1);
    f.panel.htmlSettings.dpi = 72;
    const std::string out = disk.file("out/");
    makeDirectoryChain(out);
    f.view.folder = out;
    const std::string source = f.pdf("doc.pdf", 1);
    qvxtest::writeFile(source, busyPdf(40));
    f.add(source);
    // Room for a few pages of the set, not for all forty.
    ASSERT_TRUE(disk.fill(256 * 1024));
    // Seen while the set is written: page files below the output folder.
    std::atomic<bool> done{false};
    std::atomic<bool> pagesSeen{false};
    std::thread watcher([&] {
        while (!done && !pagesSeen) {
            for (const std::string& file : filesBelow(out)) {
                if (file.find("/page2.html") != std::string::npos) pagesSeen = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    f.convert();
    done = true;
    watcher.join();
    EXPECT_TRUE(pagesSeen);
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
    EXPECT_EQ(f.panel.records[0].failureReason, FailureReason::DiskFull);
    EXPECT_EQ(entriesIn(out), std::vector<std::string>{});
    EXPECT_EQ(outputLines(f), std::vector<std::string>{});
}

// A source emptied, cut short or written over in place at the same size
// while its pages convert, to images, PostScript or EPS: the row fails for
// that reason and no page drawn from the changed file is written.
TEST(ConversionWorker, SourceChangedDuringConversion) {
    struct Change {
        const char* what;
        std::function<void(const std::string& path)> apply;
    };
    const Change changes[] = {
        {"emptied", [](const std::string& path) { EXPECT_EQ(::truncate(path.c_str(), 0), 0); }},
        {"cut short",
         [](const std::string& path) {
             const off_t size = static_cast<off_t>(qvxtest::readFile(path).size());
             EXPECT_EQ(::truncate(path.c_str(), size / 2), 0);
         }},
        {"written over at the same size",
         [](const std::string& path) {
             const std::string other(qvxtest::readFile(path).size(), ' ');
             FILE* file = std::fopen(path.c_str(), "r+b");
             ASSERT_NE(file, nullptr);
             EXPECT_EQ(std::fwrite(other.data(), 1, other.size(), file), other.size());
             std::fclose(file);
         }},
    };
    struct Kind {
        const char* what;
        int outputType;
        std::function<void(FileListPanel&)> settings;
        int pages;
        std::vector<std::string> written;
        const char* changeAfter = nullptr;  // the output file after which the source changes
    };
    // Images change before their second page; PostScript, EPS and text when
    // the row first shows progress (a whole-document run while its front
    // end writes pages, the EPS run after its first file); HTML once its
    // first page file is there (in the folder the set is written into
    // before it takes its name), and nothing of the set is left.
    const Kind kinds[] = {
        {"png", 0, [](FileListPanel& p) { p.imageSettings.type = 3; }, 3, {"doc0001.png"}},
        {"multi-page tiff", 0,
         [](FileListPanel& p) {
             p.imageSettings.type = 5;
             p.imageSettings.multpage = 1;
         },
         3, {}},
        {"ps", 1, [](FileListPanel& p) { p.psSettings.type = 3; }, 20, {}},
        {"eps", 2, [](FileListPanel& p) { p.epsSettings.type = 0; }, 3, {"doc0001.eps"}},
        // Text is read so fast that a busy machine's poller could first show
        // the progress of 20 pages after the last was read: 200 leave it
        // far from the end.
        {"text", 4, [](FileListPanel&) {}, 200, {}},
        {"html", 3, [](FileListPanel& p) { p.htmlSettings.dpi = 72; }, 20, {}, "/page1.html"},
    };
    for (const Kind& kind : kinds) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(kind.what) + ", " + change.what);
            HookedRaster raster;
            raster.beforeSecondPage = change.apply;
            WorkerFixture f(kind.outputType, true, &raster);
            f.options(2, 0, 1);
            kind.settings(f.panel);
            f.panel.setOutputMode(1);
            f.view.folder = f.dir.file("out/");
            const std::string source = f.pdf("doc.pdf", 1);
            qvxtest::writeFile(source, busyPdf(kind.pages));
            // An hour old, so that writing over it moves the modification
            // time on whatever the clock granularity.
            const time_t old = std::time(nullptr) - 3600;
            const struct timespec times[2] = {{old, 0}, {old, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
            f.add(source);
            std::atomic<bool> changed{false};
            std::atomic<bool> done{false};
            std::thread watcher;
            if (kind.changeAfter) {
                // The first file whose path below the output folder ends so.
                const std::string out = f.dir.file("out");
                const std::string suffix = kind.changeAfter;
                auto firstThere = [out, suffix] {
                    for (const std::string& file : filesBelow(out)) {
                        if (file.size() >= suffix.size() &&
                            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
                            return true;
                        }
                    }
                    return false;
                };
                watcher = std::thread([&, firstThere] {
                    while (!done && !firstThere()) {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                    if (!done && !changed.exchange(true)) change.apply(source);
                });
            } else if (kind.outputType != 0) {
                f.view.onCellText = [&](int, int column, const std::string& text) {
                    const bool percent = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
                    if (column == 3 && percent && !changed.exchange(true)) change.apply(source);
                };
            }
            f.convert();
            done = true;
            if (watcher.joinable()) watcher.join();
            EXPECT_TRUE(kind.outputType == 0 || changed);
            EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
            EXPECT_EQ(f.panel.records[0].failureReason, FailureReason::SourceChanged);
            EXPECT_NE(todaysLog(f).find(std::string("[Reason]: ") + FailureReason::SourceChanged + "\r\n"),
                      std::string::npos);
            EXPECT_EQ(filesBelow(f.dir.file("out")), kind.written);
            if (kind.changeAfter) {
                EXPECT_EQ(entriesIn(f.dir.file("out")), std::vector<std::string>{});
            }
        }
    }
}

// Source names that are empty, only dots, carry a line break (one that
// would forge a log line among them) or fill the file system's limit:
// every output of every kind lands inside the chosen folder under a name
// without control characters, every row ends with a final status, and
// every line of the run log is one the program wrote.
TEST(ConversionWorker, OutputNamesStayInTheChosenFolder) {
    const std::string longName = std::string(251, 'n') + ".pdf";  // 255 bytes
    const std::string forged = "new\n[State]: Completed.pdf";
    const std::string names[] = {".pdf", "..pdf", "...pdf", "line\nbreak.pdf", forged, longName};
    std::vector<OutputKind> kinds = outputKinds();
    kinds.push_back({"png by pattern", 0, [](FileListPanel& p) {
                         p.imageSettings.type = 3;
                         p.imageSettings.rename = 1;
                         p.imageSettings.pattern = "$F";
                     }});
    for (const OutputKind& kind : kinds) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(kind.what) + " / " + name.substr(0, 16));
            WorkerFixture f(kind.outputType, true);
            f.options(2, 0, 1);
            kind.settings(f.panel);
            f.panel.setOutputMode(1);
            std::string chosen = f.dir.file("chosen/out/");
            makeDirectoryChain(chosen);
            f.view.folder = chosen;
            std::string source = f.dir.file("in/") + name;
            makeDirectoryChain(source);
            qvxtest::writeFile(source, pagesPdf(2));
            f.add(source);
            f.convert();
            std::string status = f.statuses().at(0);
            if (name == longName) {
                EXPECT_TRUE(status == "Completed" || status == "Path too long" ||
                            status == "Failed")
                    << status;
            } else {
                EXPECT_EQ(status, "Completed");
            }
            // A row that wrote nothing names no output, and tells why.
            if (status != "Completed") {
                EXPECT_EQ(outputLines(f), std::vector<std::string>{});
                EXPECT_FALSE(f.panel.records[0].failureReason.empty());
                EXPECT_EQ(f.view.notes[0], f.panel.records[0].failureReason);
                EXPECT_NE(todaysLog(f).find("[Reason]: " + f.panel.records[0].failureReason + "\r\n"),
                          std::string::npos);
            }
            if (status == "Path too long") {
                EXPECT_EQ(f.panel.records[0].failureReason, FailureReason::PathTooLong);
            }
            // Nothing beside the chosen folder, nothing outside the run's folders.
            std::vector<std::string> besideChosen;
            for (const auto& entry : std::filesystem::directory_iterator(f.dir.file("chosen"))) {
                besideChosen.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(besideChosen, std::vector<std::string>{"out"});
            for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) {
                std::string entryName = entry.path().filename().string();
                EXPECT_TRUE(entryName == "in" || entryName == "chosen" || entryName == "logs" ||
                            entryName == "Settings.ini" || entryName == "Kestrova")
                    << entryName;
            }
            std::vector<std::string> written = filesBelow(chosen);
            if (status == "Completed") {
                EXPECT_FALSE(written.empty());
            }
            for (const std::string& file : written) {
                EXPECT_EQ(file.find('\n'), std::string::npos) << file;
                EXPECT_NE(file.rfind('.', 0), 0u) << file;  // no hidden file
                EXPECT_EQ(file.find(".qvx-"), std::string::npos) << file;
            }
            // One row, one "[State]" line; the name is logged escaped.
            const std::vector<std::string> lines = logLines(todaysLog(f));
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("[State]: ", 0) == 0; }),
                      1);
            if (name == forged) {
                EXPECT_NE(std::find(lines.begin(), lines.end(),
                                    "[Input]: " + f.dir.file("in/") + "new\\n[State]: Completed.pdf"),
                          lines.end());
            }
        }
    }
}

// Settings that no dialog writes: a counter at the int's end stops with
// no free name, an output type or PostScript kind outside the lists and
// a range that ends before it starts fail every row.
TEST(ConversionWorker, OutOfRangeSettingsStillEndEveryRow) {
    {
        WorkerFixture f;
        f.add(f.pdf("doc.pdf", 3));
        f.panel.imageSettings.rename = 1;
        f.panel.imageSettings.pattern = "$F#";
        f.panel.imageSettings.counter = INT_MAX;
        f.convert();
        EXPECT_EQ(f.raster.written, std::vector<std::string>{"doc2147483647.png"});
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
        EXPECT_EQ(f.panel.records[0].failureReason, FailureReason::NoFreeName);
    }
    struct Case {
        const char* what;
        int outputType;
        std::function<void(FileListPanel&)> settings;
    };
    const Case cases[] = {
        {"output type", 0, [](FileListPanel& p) { p.outputType = 99; }},
        {"PostScript kind", 1, [](FileListPanel& p) { p.psSettings.type = INT_MAX; }},
        {"EPS kind", 2, [](FileListPanel& p) { p.epsSettings.type = 7; }},
        {"PostScript range", 1,
         [](FileListPanel& p) {
             p.psSettings.PageRange = 1;
             p.psSettings.pageFirst = 5;
             p.psSettings.pageEnd = 2;
         }},
        {"EPS range", 2,
         [](FileListPanel& p) {
             p.epsSettings.PageRange = 1;
             p.epsSettings.pageFirst = 3;
             p.epsSettings.pageEnd = 1;
         }},
        {"text range", 4,
         [](FileListPanel& p) {
             p.textSettings.PageRange = 1;
             p.textSettings.pageFirst = 4;
             p.textSettings.pageEnd = 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerFixture f(c.outputType);
        f.add(f.pdf("a.pdf", 5));
        f.add(f.pdf("b.pdf", 5));
        c.settings(f.panel);
        f.convert();
        EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Failed", "Failed"}));
        EXPECT_EQ(filesBelow(f.dir.file("in")), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    }
}

// No output replaces one that the same run wrote. A pattern without a
// counter names every page alike: the first page replaces a file of an
// earlier run as the policy says (overwrite, or the ask policy answered
// Overwrite), and each later page gets a number added, as "New name"
// gives, without a question; the log names the files written. Two files
// of one name from two folders converted into one folder keep both
// outputs, on every output type.
TEST(ConversionWorker, NoOutputReplacesOneOfTheSameRun) {
    for (int policy : {0, 1}) {
        SCOPED_TRACE(policy);
        WorkerFixture f;
        f.options(policy, 0, 1);
        f.view.existingAnswer = ExistingFileAnswer::Overwrite;
        f.add(f.pdf("doc.pdf", 3));
        qvxtest::writeFile(f.dir.file("in/doc.png"), "an earlier run's\n");
        f.panel.imageSettings.rename = 1;
        f.panel.imageSettings.pattern = "$F";
        f.convert();
        EXPECT_EQ(f.raster.written, (std::vector<std::string>{"doc.png", "doc001.png", "doc002.png"}));
        EXPECT_EQ(outputLines(f), (std::vector<std::string>{f.dir.file("in/doc.png"), f.dir.file("in/doc001.png"),
                                                             f.dir.file("in/doc002.png")}));
        EXPECT_EQ(f.view.existingAsked,
                  policy == 0 ? std::vector<std::string>{f.dir.file("in/doc.png")} : std::vector<std::string>{});
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
    }

    struct Kind {
        OutputKind kind;
        size_t filesPerRow;
    };
    const std::vector<OutputKind>& kinds = outputKinds();
    const Kind cases[] = {
        {kinds[0], 2}, {kinds[1], 1}, {kinds[2], 1}, {kinds[3], 2}, {kinds[5], 1},
        {{"png by pattern", 0,
          [](FileListPanel& p) {
              p.imageSettings.type = 3;
              p.imageSettings.rename = 1;
              p.imageSettings.pattern = "$F";
          }},
         2},
    };
    for (const Kind& c : cases) {
        SCOPED_TRACE(c.kind.what);
        WorkerFixture f(c.kind.outputType, true);
        f.options(1, 0, 1);
        c.kind.settings(f.panel);
        f.panel.setOutputMode(1);
        const std::string out = f.dir.file("out/");
        f.view.folder = out;
        for (const char* source : {"a/doc.pdf", "b/doc.pdf"}) f.add(f.pdf(source, 2));
        f.convert();
        EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Completed"}));
        EXPECT_EQ(filesBelow(out).size(), 2 * c.filesPerRow);
    }
}

// The output folder removed during a run. Between two files, every output
// type makes it again and the later file completes; where a plain file
// has taken its place and it cannot be made, the later file fails with
// "Output folder not writable" and the log names no output of it. Removed
// while a multi-page TIFF is written, the file is never completed, and
// the log does not name it.
TEST(ConversionWorker, OutputFolderRemovedDuringTheRun) {
    for (bool replacedByFile : {false, true}) {
        for (const OutputKind& kind : outputKinds()) {
            SCOPED_TRACE(std::string(kind.what) + (replacedByFile ? ", a file in its place" : ""));
            WorkerFixture f(kind.outputType, true);
            f.options(2, 0, 1);
            kind.settings(f.panel);
            f.panel.setOutputMode(1);
            const std::string out = f.dir.file("out/");
            f.view.folder = out;
            f.add(f.pdf("a.pdf", 2));
            f.add(f.pdf("b.pdf", 2));
            f.view.onCellText = [&](int row, int column, const std::string& text) {
                if (row != 0 || column != 3 || text != "Completed") return;
                std::filesystem::remove_all(out);
                if (replacedByFile) qvxtest::writeFile(f.dir.file("out"), "not a folder\n");
            };
            f.convert();
            if (replacedByFile) {
                EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Failed"}));
                EXPECT_EQ(f.panel.records[1].failureReason, FailureReason::OutputFolderNotWritable);
                const std::string log = todaysLog(f);
                const std::string second = log.substr(log.find("[Input]: " + f.dir.file("in/b.pdf")));
                EXPECT_EQ(second.find("[Output]"), std::string::npos) << second;
            } else {
                EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Completed", "Completed"}));
                EXPECT_FALSE(filesBelow(out).empty());
            }
        }
    }

    HookedRaster raster;
    WorkerFixture f(0, true, &raster);
    f.options(2, 0, 1);
    f.panel.imageSettings.type = 5;
    f.panel.imageSettings.multpage = 1;
    f.panel.setOutputMode(1);
    const std::string out = f.dir.file("out/");
    f.view.folder = out;
    f.add(f.pdf("doc.pdf", 3));
    raster.beforeSecondPage = [&](const std::string&) { std::filesystem::remove_all(out); };
    f.convert();
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"Failed"});
    EXPECT_EQ(filesBelow(out), std::vector<std::string>{});
    EXPECT_EQ(outputLines(f), std::vector<std::string>{});
}

// Settings and ranges give the same answer on every output type. A kind
// outside its section's list in Settings.ini reads as the default kind,
// and the run log says so once; HTML takes a range by the text run's
// rules: one that ends before it starts names no page, one past the end
// of the document converts the pages there are.
TEST(ConversionWorker, SettingsAndRangesAgreeOnEveryType) {
    struct KindCase {
        int outputType;
        bool eps;
        int type;
        std::string output;
        std::string note;
    };
    const KindCase kinds[] = {
        {2, true, 7, "doc0001.eps", "[EPS] type=7 is out of range (0 to 1); 0 is used"},
        {1, false, 12, "doc.ps", "[PS] type=12 is out of range (0 to 9); 3 is used"},
    };
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.note);
        WorkerFixture f(c.outputType, true);
        f.options(2, 0, 1);
        // A value no dialog writes, as a hand-edited file holds it.
        ASSERT_TRUE(writeSettingsEntries(f.panel.settingsPath(), c.eps ? "EPS" : "PS",
                                         {{"type", std::to_string(c.type)}}));
        f.panel.onShow();
        f.add(f.pdf("doc.pdf", 1));
        f.convert();
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        EXPECT_TRUE(fileExists(f.dir.file("in/" + c.output).c_str()));
        const std::vector<std::string> lines = logLines(todaysLog(f));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Setting]: " + c.note), 1);
    }
    // The HTML resolution beyond its range is brought into it, and the
    // [Settings] exists and after that the run reads itself are read as
    // their defaults: each is named once.
    {
        WorkerFixture f(3, true);
        f.options(2, 0, 1);
        ASSERT_TRUE(writeSettingsEntries(f.panel.settingsPath(), "Html", {{"dpi", "10000"}}));
        ASSERT_TRUE(writeSettingsEntries(f.panel.settingsPath(), "Settings",
                                         {{"exists", "7"}, {"after", "-1"}}));
        f.panel.onShow();
        f.add(f.pdf("doc.pdf", 1));
        f.convert();
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"Completed"});
        EXPECT_EQ(apptest::pngSize(f.dir.file("in/doc/page1.png")), (apptest::Size{1667, 1667}));
        const std::vector<std::string> lines = logLines(todaysLog(f));
        for (const char* note : {"[Html] dpi=10000 is out of range (72 to 600); 600 is used",
                                 "[Settings] after=-1 is out of range (0 to 6); 0 is used",
                                 "[Settings] exists=7 is out of range (0 to 2); 2 is used"}) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("[Setting]: ") + note), 1)
                << note;
        }
    }

    struct RangeCase {
        int first, last;
        std::string status;
        std::vector<int> pages;  // converted, of eleven
    };
    const RangeCase ranges[] = {
        {3, 2, "Failed", {}},
        {12, 20, "Completed", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {9, 20, "Completed", {9, 10, 11}},
    };
    for (const RangeCase& r : ranges) {
        for (int type : {3, 4}) {
            SCOPED_TRACE(std::to_string(r.first) + "-" + std::to_string(r.last) + (type == 3 ? " html" : " text"));
            WorkerFixture f(type, true);
            f.panel.htmlSettings = {r.first, r.last, 72, 1};
            f.panel.textSettings.PageRange = 1;
            f.panel.textSettings.pageFirst = r.first;
            f.panel.textSettings.pageEnd = r.last;
            f.panel.textSettings.pagebreak = 1;
            const std::string source = f.pdf("doc.pdf", 1);
            qvxtest::writeFile(source, apptest::textPagesPdf(11));
            f.add(source);
            f.convert();
            EXPECT_EQ(f.statuses(), std::vector<std::string>{r.status});
            if (r.status == "Failed") {
                EXPECT_EQ(f.panel.records[0].failureReason, FailureReason::NoPagesSelected);
                EXPECT_EQ(filesBelow(f.dir.file("in")), std::vector<std::string>{"doc.pdf"});
                continue;
            }
            std::vector<int> pages;
            if (type == 3) {
                for (int page = 1; page <= 11; ++page) {
                    if (fileExists(f.dir.file("in/doc/page" + std::to_string(page) + ".html").c_str())) {
                        pages.push_back(page);
                    }
                }
                EXPECT_NE(qvxtest::readFile(f.dir.file("in/doc/index.html"))
                              .find("src=\"page" + std::to_string(r.pages[0]) + ".html\""),
                          std::string::npos);
            } else {
                const std::string text = qvxtest::readFile(f.dir.file("in/doc.txt"));
                for (int page = 1; page <= 11; ++page) {
                    if (text.find("Page " + std::to_string(page) + " of the test\n") != std::string::npos) {
                        pages.push_back(page);
                    }
                }
            }
            EXPECT_EQ(pages, r.pages);
        }
    }
}
