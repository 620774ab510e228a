// What share of a page's work budget real pages use: every page of the
// files given (or of every PDF file in the folders given) is drawn as each
// output draws it, into the raster device (at DPI, default 72), the
// PostScript device (level 2, written to /dev/null) and the text device,
// and the share of PageWorkBudget::kMaxWork the page spent is printed, with
// "!" for a page drawn in part. The last lines name the largest share of
// each device and its page. Calibration of the budget: real pages must stay
// far below 1.
//
//   PageBudgetReport [-r DPI] FILE.pdf|FOLDER...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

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

// What the page's budget had spent by the page's end (the interpreter ends
// the page before its budget goes).
double shareOf(const OutputDevice& device) {
    return device.workBudget ? double(device.workBudget->workDone()) / PageWorkBudget::kMaxWork
                             : 0;
}

class ProbedRaster : public RasterDevice {
public:
    ProbedRaster() : RasterDevice(PixelMode::Bgr24, 1, false, kWhite, true, true) {}
    void finishPage() override {
        RasterDevice::finishPage();
        share = shareOf(*this);
    }
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    double share = 0;
};

class ProbedPostScript : public PostScriptDevice {
public:
    ProbedPostScript(PdfDocument* document, int page)
        : PostScriptDevice("/dev/null", document, page, page, PostScriptMode::Document) {}
    void finishPage() override {
        share = shareOf(*this);
        PostScriptDevice::finishPage();
    }
    double share = 0;
};

class ProbedText : public TextOutputDevice {
public:
    void finishPage() override {
        share = shareOf(*this);
        TextOutputDevice::finishPage();
    }
    double share = 0;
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

int main(int argc, char** argv) {
    double dpi = 72;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            dpi = std::atof(argv[++i]);
        } else {
            collect(argv[i], &files);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: PageBudgetReport [-r DPI] FILE.pdf|FOLDER...\n");
        return 2;
    }
    initEngineStrings();
    acquireRasterEngineConfig();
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
