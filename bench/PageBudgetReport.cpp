// What share of a page's work budget real pages use: every page of the
// files given (or of every PDF file in the folders given) is drawn as each
// output draws it, into the raster device (at DPI, default 72), the
// PostScript device (level 2, written to /dev/null) and the text device,
// and the share of PageWorkBudget::kMaxWork the page spent is printed, with
// "!" for a page drawn in part. The last lines name the largest share of
// each device and its page. Calibration of the budget: real pages must stay
// far below 1.
//
// With -t, each page is drawn N times (-n, default 3) into each device (or
// only the one -d names) and the least processor time of the runs is
// printed with the share, and the seconds the whole budget would take at
// that pace ("s/budget"): the measure of bench/budgetkinds.sh, whose pages
// each spend the whole budget on one kind of work. With -preload the
// PostScript device preloads resources (forms written as procedures in its
// set-up), as psconvert -preload does; -level writes PostScript of that
// language level (1, 1sep, 2, 2sep, 3 or 3sep; default 2) and -eps writes
// EPS, as psconvert's options of those names do.
//
//   PageBudgetReport [-r DPI] [-t [-n N] [-d raster|ps|text]] [-preload] [-level L] [-eps]
//                    FILE.pdf|FOLDER...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include "content/interp/PageWorkBudget.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "postscript/PostScriptDevice.h"
#include "raster/device/RasterDevice.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

namespace {

constexpr int kKinds = int(PageWorkBudget::Kind::Count);
const char* const kKindNames[kKinds] = {"ops",    "pixels", "scan",   "pieces",
                                        "text",   "images", "funcs",  "output",
                                        "objs",   "appear", "procs",  "other"};

// What the page's budget had spent by the page's end (the interpreter ends
// the page before its budget goes), in all and on each kind of work, as
// shares of the whole.
struct Spent {
    double share = 0;
    double kinds[kKinds] = {};
    void take(const OutputDevice& device) {
        *this = Spent();
        const PageWorkBudget* b = device.workBudget;
        if (!b) return;
        share = double(b->workDone()) / PageWorkBudget::kMaxWork;
        for (int k = 0; k < kKinds; ++k) {
            kinds[k] = double(b->workOf(PageWorkBudget::Kind(k))) / PageWorkBudget::kMaxWork;
        }
    }
};

class ProbedRaster : public RasterDevice {
public:
    ProbedRaster() : RasterDevice(PixelMode::Bgr24, 1, false, kWhite, true, true) {}
    void finishPage() override {
        RasterDevice::finishPage();
        spent.take(*this);
        share = spent.share;
    }
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    double share = 0;
    Spent spent;
};

// The kind of PostScript output drawn (-eps).
PostScriptMode postScriptMode = PostScriptMode::Document;

class ProbedPostScript : public PostScriptDevice {
public:
    ProbedPostScript(PdfDocument* document, int page)
        : PostScriptDevice("/dev/null", document, page, page, postScriptMode) {}
    void finishPage() override {
        spent.take(*this);
        share = spent.share;
        PostScriptDevice::finishPage();
    }
    double share = 0;
    Spent spent;
};

class ProbedText : public TextOutputDevice {
public:
    void finishPage() override {
        spent.take(*this);
        share = spent.share;
        TextOutputDevice::finishPage();
    }
    double share = 0;
    Spent spent;
};

struct Largest {
    double share = 0;
    std::string where;
    void note(double s, const std::string& at) {
        if (s > share) {
            share = s;
            where = at;
        }
    }
};

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One draw of a page into one device: its share of the budget, whether it
// stopped, and the processor time it took.
struct Draw {
    double share = 0;
    bool stopped = false;
    double seconds = 0;
    Spent spent;
};

Draw drawRaster(PdfDocument* doc, ProbedRaster* device, int page, double dpi) {
    Draw d;
    device->share = 0;
    const double start = processorSeconds();
    d.stopped = doc->drawPage(device, page, {.resolutionX = dpi, .resolutionY = dpi}) ==
                PageDrawResult::InPart;
    d.seconds = processorSeconds() - start;
    d.share = device->share;
    d.spent = device->spent;
    return d;
}

Draw drawPostScript(PdfDocument* doc, int page) {
    Draw d;
    const double start = processorSeconds();
    ProbedPostScript ps(doc, page);
    d.stopped = doc->drawPages(&ps, page, page, {.useMediaBox = true, .crop = false}) > 0;
    d.seconds = processorSeconds() - start;
    d.share = ps.share;
    d.spent = ps.spent;
    return d;
}

Draw drawText(PdfDocument* doc, ProbedText* device, int page) {
    Draw d;
    device->share = 0;
    const double start = processorSeconds();
    drawPageText(doc, page, 72, device, &d.stopped);
    d.seconds = processorSeconds() - start;
    d.share = device->share;
    d.spent = device->spent;
    return d;
}

void collect(const std::string& path, std::vector<std::string>* files) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string full = path + "/" + name;
        if (stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            names.push_back(full);
        } else if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".pdf") == 0) {
            names.push_back(full);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) collect(n, files);
}

}  // namespace

// The -t report: the least processor time of `runs` draws of each page into
// each device asked for.
void timePages(const std::vector<std::string>& files, double dpi, int runs,
               const std::string& only) {
    std::printf("%-24s %4s %-6s %7s %7s %8s", "file", "page", "device", "cpu s", "share",
                "s/budget");
    for (const char* kind : kKindNames) std::printf(" %6s", kind);
    std::printf("\n");
    for (const std::string& file : files) {
        try {
            std::unique_ptr<PdfDocument> doc = openPdfDocument(file.c_str(), nullptr, nullptr);
            if (!doc->isOk()) continue;
            ProbedRaster rasterDevice;
            rasterDevice.beginDocument(doc->crossRefTable());
            ProbedText textDevice;
            for (int page = 1; page <= doc->pageCount(); ++page) {
                for (const char* device : {"raster", "ps", "text"}) {
                    if (!only.empty() && only != device) continue;
                    Draw best;
                    for (int run = 0; run < runs; ++run) {
                        const Draw d = std::strcmp(device, "raster") == 0
                                           ? drawRaster(doc.get(), &rasterDevice, page, dpi)
                                       : std::strcmp(device, "ps") == 0
                                           ? drawPostScript(doc.get(), page)
                                           : drawText(doc.get(), &textDevice, page);
                        if (run == 0 || d.seconds < best.seconds) best = d;
                    }
                    const std::string name = file.substr(file.rfind('/') + 1);
                    std::printf("%-24s %4d %-6s %7.3f %6.4f%s %8.2f", name.c_str(), page, device,
                                best.seconds, best.share, best.stopped ? "!" : " ",
                                best.share > 0 ? best.seconds / best.share : 0.0);
                    for (double k : best.spent.kinds) std::printf(" %6.3f", k);
                    std::printf("\n");
                    std::fflush(stdout);
                }
            }
        } catch (const std::bad_alloc&) {
            std::printf("%-40s out of memory\n", file.c_str());
        }
    }
}

int main(int argc, char** argv) {
    double dpi = 72;
    bool timed = false;
    int runs = 3;
    std::string only;
    bool preload = false;
    PostScriptLevel level = PostScriptLevel::Level2;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            dpi = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "-t") == 0) {
            timed = true;
        } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "-preload") == 0) {
            preload = true;
        } else if (std::strcmp(argv[i], "-eps") == 0) {
            postScriptMode = PostScriptMode::Eps;
        } else if (std::strcmp(argv[i], "-level") == 0 && i + 1 < argc) {
            static const std::pair<const char*, PostScriptLevel> kLevels[] = {
                {"1", PostScriptLevel::Level1},    {"1sep", PostScriptLevel::Level1Sep},
                {"2", PostScriptLevel::Level2},    {"2sep", PostScriptLevel::Level2Sep},
                {"3", PostScriptLevel::Level3},    {"3sep", PostScriptLevel::Level3Sep}};
            const char* name = argv[++i];
            bool known = false;
            for (const auto& [levelName, value] : kLevels) {
                if (std::strcmp(name, levelName) == 0) {
                    level = value;
                    known = true;
                }
            }
            if (!known) {
                std::fprintf(stderr, "PageBudgetReport: unknown level %s\n", name);
                return 2;
            }
        } else {
            collect(argv[i], &files);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: PageBudgetReport [-r DPI] [-t [-n N] [-d raster|ps|text]] [-preload] "
                     "[-level L] [-eps] FILE.pdf|FOLDER...\n");
        return 2;
    }
    initEngineStrings();
    acquireRasterEngineConfig();
    if (preload) currentEngineConfig()->setPSPreload(1);
    currentEngineConfig()->setPSLevel(level);
    if (timed) {
        timePages(files, dpi, runs, only);
        releaseRasterEngineConfig();
        return 0;
    }
    Largest raster, postScript, text;
    std::printf("%-70s %5s %9s %9s %9s\n", "file", "page", "raster", "ps", "text");
    for (const std::string& file : files) {
        try {
            std::unique_ptr<PdfDocument> doc =
                openPdfDocument(file.c_str(), nullptr, nullptr);
            if (!doc->isOk()) continue;
            ProbedRaster rasterDevice;
            rasterDevice.beginDocument(doc->crossRefTable());
            ProbedText textDevice;
            for (int page = 1; page <= doc->pageCount(); ++page) {
                const std::string at = file + " " + std::to_string(page);
                rasterDevice.share = 0;
                const bool rasterStop =
                    doc->drawPage(&rasterDevice, page, {.resolutionX = dpi, .resolutionY = dpi}) ==
                    PageDrawResult::InPart;
                bool psStop = false;
                double psShare = 0;
                {
                    ProbedPostScript ps(doc.get(), page);
                    psStop = doc->drawPages(&ps, page, page, {.useMediaBox = true, .crop = false}) > 0;
                    psShare = ps.share;
                }
                textDevice.share = 0;
                bool textStop = false;
                drawPageText(doc.get(), page, 72, &textDevice, &textStop);
                std::printf("%-70s %5d %8.5f%s %8.5f%s %8.5f%s\n", file.c_str(), page,
                            rasterDevice.share, rasterStop ? "!" : " ", psShare, psStop ? "!" : " ",
                            textDevice.share, textStop ? "!" : " ");
                std::fflush(stdout);
                raster.note(rasterDevice.share, at);
                postScript.note(psShare, at);
                text.note(textDevice.share, at);
            }
        } catch (const std::bad_alloc&) {
            std::printf("%-70s out of memory\n", file.c_str());
        }
    }
    std::printf("largest raster %.5f (%s)\n", raster.share, raster.where.c_str());
    std::printf("largest ps     %.5f (%s)\n", postScript.share, postScript.where.c_str());
    std::printf("largest text   %.5f (%s)\n", text.share, text.where.c_str());
    releaseRasterEngineConfig();
    return 0;
}
