// pagestoimages: a developer tool that turns pages of a PDF file into image
// files through the raster conversion interface, the way the converter's
// image run does, so that every format can be produced from a shell. Not a
// product feature.
//
//   pagestoimages [-p PASSWORD] [-r DPI] [-f FIRST] [-l LAST] [-t FORMATCODE] FILE OUTPREFIX
//
// The file is opened without a password first, then with PASSWORD as the
// owner password, then as the user password. DPI (default 120) sets both
// resolutions, FORMATCODE (1..52, default 6, TIF) the format. Page N is
// written to OUTPREFIX followed by N in five digits and the format's
// extension (OUTPREFIX's folder is created when missing; an OUTPREFIX that
// ends with '/' keeps FILE's own name as the prefix). The external image
// converter module is loaded from the tool's folder when the format is one
// that it writes (the built-in formats do without it and its libraries).
//
// Exit code: 0 when every page was written (a page without area, which has
// nothing to draw, is left out and named on standard error, as the
// converter leaves it out), 1 when the document does not open (why, on
// standard error), 2 for a usage error, 3 when some page failed (the
// others are still written).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExternalConverter.h"
#include "FailureReasons.h"
#include "OpenFailure.h"
#include "ImageWriter.h"
#include "PathHelpers.h"
#include "RasterEngine.h"
#include "TemporaryFiles.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pagestoimages [-p PASSWORD] [-r DPI] [-f FIRST] [-l LAST] [-t FORMATCODE] "
                 "FILE OUTPREFIX\n");
    return 2;
}

bool parseNumber(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || errno || v < low || v > high) return false;
    *out = v;
    return true;
}

// Opens as the converter does: no password, then the password as owner
// password, then as user password.
int openDocument(const char* file, const char* password) {
    int handle = openRasterEngine(file, nullptr, nullptr);
    if (handle == kRasterEnginePasswordNeeded && password) {
        handle = openRasterEngine(file, password, nullptr);
        if (handle == kRasterEnginePasswordNeeded) handle = openRasterEngine(file, nullptr, password);
    }
    return handle;
}

int convert(const char* file, const char* password, long dpi, long first, long last, long format,
            const char* outPrefix) {
    const int handle = openDocument(file, password);
    if (handle < 1) {
        const std::string why = documentOpenFailure(file, password, password);
        std::fprintf(stderr, "pagestoimages: %s: the document does not open: %s\n", file, why.c_str());
        return 1;
    }
    const PathParts parts = splitPath(outPrefix);
    const std::string folder = parts.folder.empty() ? "./" : parts.folder;
    setRasterEngineOption(handle, RasterEngineOption::OutputFolder, folder.c_str(), 0);
    const std::string name = parts.name + parts.extension;
    setRasterEngineOption(handle, RasterEngineOption::NamePrefix, name.c_str(), 0);
    setRasterEngineOption(handle, RasterEngineOption::Format, nullptr, format);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionX, nullptr, dpi);
    setRasterEngineOption(handle, RasterEngineOption::ResolutionY, nullptr, dpi);
    const int pageCount = getRasterEnginePageCount(handle);
    if (last > pageCount) last = pageCount;
    int status = 0;
    for (long page = first; page <= last; ++page) {
        const int result = renderRasterEnginePage(handle, static_cast<int>(page));
        if (result == kRasterEnginePageNoArea) {
            // Left out, as the converter's image run leaves it out.
            std::fprintf(stderr, "pagestoimages: %s\n", leftOutReason({static_cast<int>(page)}).c_str());
        } else if (result == kRasterEnginePageTooLarge) {
            std::fprintf(stderr, "pagestoimages: page %ld: too large at this resolution (code %d)\n",
                         page, result);
            status = 3;
        } else if (result != kRasterEngineDone) {
            std::fprintf(stderr, "pagestoimages: page %ld: failed (code %d)\n", page, result);
            status = 3;
        } else if (getRasterEnginePageDrawnInPart(handle) == 1) {
            std::fprintf(stderr,
                         "pagestoimages: page %ld drawn in part: it needs too much work to draw\n",
                         page);
        }
    }
    if (closeRasterEngine(handle) != kRasterEngineDone) {
        std::fprintf(stderr, "pagestoimages: %s: the output was not completed\n", file);
        status = 3;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const char* password = nullptr;
    long dpi = 120, first = 1, last = 0x7fffffff, format = 6;
    int arg = 1;
    while (arg + 1 < argc && argv[arg][0] == '-' && argv[arg][1] && !argv[arg][2]) {
        const char option = argv[arg][1];
        const char* value = argv[arg + 1];
        bool ok = true;
        switch (option) {
            case 'p': password = value; break;
            case 'r': ok = parseNumber(value, 1, 100000, &dpi); break;
            case 'f': ok = parseNumber(value, 1, 0x7fffffff, &first); break;
            case 'l': ok = parseNumber(value, 1, 0x7fffffff, &last); break;
            case 't': ok = parseNumber(value, 1, 52, &format); break;
            default: ok = false; break;
        }
        if (!ok) return usage();
        arg += 2;
    }
    if (argc - arg != 2 || !argv[arg + 1][0]) return usage();
    // Ended by SIGTERM or SIGINT, the tool leaves no temporary file (a
    // multi-page TIFF being written, say) behind.
    removeTemporaryFilesOnSignals();
    const bool external = isExternalImageFormat(static_cast<int>(format));
    if (external) loadImageConverterLibrary();
    const int status = convert(argv[arg], password, dpi, first, last, format, argv[arg + 1]);
    if (external) unloadImageConverterLibrary();
    return status;
}
