// The imaging kit's PNG settings on rendered pages: each BMP file named on
// the command line is loaded by the kit and encoded to temporary files with
// each setting in turn: the kit's own (encodePng), the two it used before
// ("level 6": zlib's level 6 at memory level 5; "before": level 3 and
// run-length matching for pages that are nearly all paper; both every row
// unfiltered, written by libpng as then), and those given with -s or swept by -levels (zlib's levels,
// strategies and memory levels, rows unfiltered and with each row's filter
// chosen; level 3 with other matching tuned).
// A page given as page.bmp=reference.png is compared with that reference
// file (mutool's PNG of the same page). Prints each page's figures (with
// -pages), then per setting the total encoding time (thread CPU time, the
// median of the runs of each page), the total size, and the median and
// share of the per-page size ratios against the reference files. Run
// pinned to one core:
//
//   taskset -c 2 PngSettingsBench [-n RUNS] [-levels] [-pages] [-s NAME:SETTINGS]... page.bmp[=reference.png]...
//
// SETTINGS is a comma-separated list of key=value, the rest as the kit's own:
//   level=1..9  strategy=default|filtered|rle|huffman|auto  mem=1..9
//   window=8..15  buffer=BYTES  filters=none|libpng|chosen
//   mask=none+sub+up+avg+paeth (or all)
//   tune=GOOD/LAZY/NICE/CHAIN|off (zlib's deflateTune, unfiltered rows;
//   level= turns the kit's off, so tune= comes after it)
//   paper=ROWS (bands of at least ROWS rows of paper run-length matched,
//   unfiltered rows; 0 never)
// e.g. -s "chosen6:level=6,filters=chosen,mask=none+sub+up+paeth",
//      -s "fast8:level=3,tune=4/258/32/8".
#include "imagekit/KitImage.h"
#include "imagekit/codecs/KitCodecs.h"

#include <png.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using imagekit::KitImage;
using imagekit::PngRowFilters;
using imagekit::PngSettings;

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// CPU seconds and bytes of one encoding into a fresh temporary file.
bool timed(KitImage& image, const PngSettings& settings, double* seconds, long* bytes) {
    FILE* file = std::tmpfile();
    if (!file) return false;
    const double start = threadSeconds();
    const bool ok = imagekit::encodePngWith(image, file, settings);
    std::fflush(file);
    *seconds = threadSeconds() - start;
    *bytes = std::ftell(file);
    std::fclose(file);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Page {
    std::string bmp, reference;
    long referenceBytes = 0;  // 0: none
};

// One setting's results over all pages.
struct Totals {
    Totals(std::string n, PngSettings s) : name(std::move(n)), settings(s) {}
    std::string name;
    PngSettings settings;
    double seconds = 0;
    long bytes = 0, bytesWithRef = 0;
    std::vector<double> ratios;
};

bool parseSetting(const std::string& text, PngSettings* s) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        const int number = std::atoi(value.c_str());
        if (key == "level") {
            s->level = number;
            s->goodLength = s->maxLazy = s->niceLength = s->maxChain = 0;
        } else if (key == "tune") {
            if (value == "off") {
                s->goodLength = s->maxLazy = s->niceLength = s->maxChain = 0;
            } else if (std::sscanf(value.c_str(), "%d/%d/%d/%d", &s->goodLength, &s->maxLazy, &s->niceLength,
                                   &s->maxChain) != 4) {
                return false;
            }
        } else if (key == "paper") {
            s->plainBandRows = number;
        } else if (key == "mem") {
            s->memLevel = number;
        } else if (key == "window") {
            s->windowBits = number;
        } else if (key == "buffer") {
            s->bufferSize = number;
        } else if (key == "strategy") {
            if (value == "default") s->strategy = Z_DEFAULT_STRATEGY;
            else if (value == "filtered") s->strategy = Z_FILTERED;
            else if (value == "rle") s->strategy = Z_RLE;
            else if (value == "huffman") s->strategy = Z_HUFFMAN_ONLY;
            else if (value == "auto") s->strategy = imagekit::kPngStrategyAuto;
            else return false;
        } else if (key == "filters") {
            if (value == "none") s->filters = PngRowFilters::None;
            else if (value == "libpng") s->filters = PngRowFilters::Libpng;
            else if (value == "chosen") s->filters = PngRowFilters::Chosen;
            else return false;
        } else if (key == "mask") {
            int mask = 0;
            size_t p = 0;
            while (p <= value.size()) {
                size_t q = value.find('+', p);
                if (q == std::string::npos) q = value.size();
                const std::string f = value.substr(p, q - p);
                if (f == "none") mask |= PNG_FILTER_NONE;
                else if (f == "sub") mask |= PNG_FILTER_SUB;
                else if (f == "up") mask |= PNG_FILTER_UP;
                else if (f == "avg") mask |= PNG_FILTER_AVG;
                else if (f == "paeth") mask |= PNG_FILTER_PAETH;
                else if (f == "all") mask |= PNG_ALL_FILTERS;
                else return false;
                p = q + 1;
            }
            s->filterMask = mask;
        } else {
            return false;
        }
    }
    return true;
}

void addSetting(std::vector<Totals>& settings, const std::string& name, const std::string& text) {
    PngSettings s;
    if (!parseSetting(text, &s)) {
        std::fprintf(stderr, "bad setting %s: %s\n", name.c_str(), text.c_str());
        std::exit(2);
    }
    settings.push_back(Totals{name, s});
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, arg = 1;
    bool levels = false, perPage = false;
    std::vector<Totals> settings;
    settings.push_back(Totals{"kit", PngSettings{}});
    // The former settings as libpng wrote them, rows unfiltered.
    addSetting(settings, "level 6", "level=6,mem=5,filters=libpng,mask=none");
    addSetting(settings, "before", "level=3,strategy=auto,filters=libpng,mask=none");
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "-n") == 0 && arg + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++arg]));
        } else if (std::strcmp(argv[arg], "-levels") == 0) {
            levels = true;
        } else if (std::strcmp(argv[arg], "-pages") == 0) {
            perPage = true;
        } else if (std::strcmp(argv[arg], "-s") == 0 && arg + 1 < argc) {
            const std::string item = argv[++arg];
            const size_t colon = item.find(':');
            addSetting(settings, item.substr(0, colon), colon == std::string::npos ? "" : item.substr(colon + 1));
        } else {
            break;
        }
    }
    if (arg >= argc) {
        std::fprintf(stderr,
                     "usage: PngSettingsBench [-n RUNS] [-levels] [-pages] [-s NAME:SETTINGS]... "
                     "page.bmp[=reference.png]...\n");
        return 2;
    }
    if (levels) {
        // Levels 4 to 9 (zlib's levels 1 to 3 match without lazy evaluation,
        // which on rendered pages gives files one and a half to three times
        // as large) unfiltered and with each row's filter chosen by the
        // writer; libpng's own choice; then the other strategies, filter sets
        // and zlib's memory levels at level 6.
        for (int level = 4; level <= 9; ++level) {
            const std::string l = std::to_string(level);
            addSetting(settings, "none " + l, "level=" + l + ",filters=none");
            addSetting(settings, "chosen " + l, "level=" + l + ",filters=chosen");
        }
        addSetting(settings, "libpng 6", "level=6,filters=libpng");
        addSetting(settings, "none 6 auto", "level=6,filters=none,strategy=auto");
        addSetting(settings, "none 6 filtered", "level=6,filters=none,strategy=filtered");
        addSetting(settings, "chosen 6 filtered", "level=6,filters=chosen,strategy=filtered");
        addSetting(settings, "chosen 6 sub+up", "level=6,filters=chosen,mask=none+sub+up");
        addSetting(settings, "chosen 6 paeth", "level=6,filters=chosen,mask=none+sub+up+paeth");
        for (int mem = 3; mem <= 9; ++mem) {
            const std::string m = std::to_string(mem);
            addSetting(settings, "none 6 mem" + m, "level=6,filters=none,mem=" + m);
        }
        addSetting(settings, "none 6 buf64k", "level=6,filters=none,buffer=65536");
        // Level 3 (matching without lazy evaluation) with every matched
        // string entering the hash table (lazy length 258) or only those of
        // short matches, other nice lengths, hash chains and memory levels.
        for (const char* tune : {"4/258/32/4", "4/258/32/16", "4/258/32/64", "4/258/128/32", "4/32/32/32"}) {
            addSetting(settings, std::string("fast ") + tune, std::string("level=3,mem=6,tune=") + tune);
        }
        for (int rows : {0, 8, 16, 64}) {
            const std::string r = std::to_string(rows);
            addSetting(settings, "fast paper" + r, "paper=" + r);
        }
        for (int mem : {5, 7, 8}) {
            const std::string m = std::to_string(mem);
            addSetting(settings, "fast mem" + m, "mem=" + m);
        }
    }
    std::vector<Page> pages;
    for (; arg < argc; ++arg) {
        Page page;
        page.bmp = argv[arg];
        const size_t eq = page.bmp.find('=');
        if (eq != std::string::npos) {
            page.reference = page.bmp.substr(eq + 1);
            page.bmp.resize(eq);
            struct stat st {};
            if (stat(page.reference.c_str(), &st) == 0) page.referenceBytes = long(st.st_size);
        }
        pages.push_back(page);
    }

    if (perPage) {
        std::printf("%-34s %10s", "page", "ref bytes");
        for (const Totals& t : settings) std::printf(" %12s", t.name.c_str());
        std::printf("   (size / reference; seconds)\n");
    }
    for (const Page& page : pages) {
        KitImage image;
        if (!image.load(page.bmp.c_str(), imagekit::KitFormatBmp) || image.bpp() != 24) {
            std::fprintf(stderr, "%s: not a 24-bit BMP (%s)\n", page.bmp.c_str(), image.lastError().c_str());
            return 1;
        }
        std::vector<std::vector<double>> times(settings.size());
        std::vector<long> bytes(settings.size());
        // One round first, not counted, so that no setting pays for the
        // page's first touches.
        for (size_t s = 0; s < settings.size(); ++s) {
            double t;
            if (!timed(image, settings[s].settings, &t, &bytes[s])) return 1;
        }
        for (int r = 0; r < runs; ++r) {
            for (size_t s = 0; s < settings.size(); ++s) {
                double t;
                if (!timed(image, settings[s].settings, &t, &bytes[s])) return 1;
                times[s].push_back(t);
            }
        }
        for (size_t s = 0; s < settings.size(); ++s) {
            Totals& t = settings[s];
            t.seconds += median(times[s]);
            t.bytes += bytes[s];
            if (page.referenceBytes > 0) {
                t.bytesWithRef += bytes[s];
                t.ratios.push_back(double(bytes[s]) / double(page.referenceBytes));
            }
        }
        if (!perPage) continue;
        std::string name = page.bmp;
        if (name.size() > 34) name = name.substr(name.size() - 34);
        std::printf("%-34s %10ld", name.c_str(), page.referenceBytes);
        for (size_t s = 0; s < settings.size(); ++s) {
            std::printf(" %5.2f %6.4f", page.referenceBytes > 0 ? double(bytes[s]) / double(page.referenceBytes) : 0.0,
                        median(times[s]));
        }
        std::printf("\n");
    }
    long refBytes = 0;
    for (const Page& page : pages) refBytes += page.referenceBytes;
    std::printf("%zu pages, %zu with a reference file; time/kit and size/kit against the kit's own setting\n",
                pages.size(), settings[0].ratios.size());
    std::printf("%-18s %9s %8s %12s %8s %10s %11s %7s\n", "setting", "seconds", "time/kit", "bytes", "size/kit",
                "total/ref", "median/ref", "larger");
    for (const Totals& t : settings) {
        const double larger = double(std::count_if(t.ratios.begin(), t.ratios.end(), [](double r) { return r > 1; }));
        std::printf("%-18s %9.3f %8.3f %12ld %8.3f %10.3f %11.3f %6.0f%%\n", t.name.c_str(), t.seconds,
                    t.seconds / settings[0].seconds, t.bytes, double(t.bytes) / double(settings[0].bytes),
                    refBytes > 0 ? double(t.bytesWithRef) / double(refBytes) : 0.0, median(t.ratios),
                    t.ratios.empty() ? 0.0 : 100.0 * larger / double(t.ratios.size()));
    }
    return 0;
}
