/*
 * Hands a page to the external converter module and loads and frees that module. The module's
 * handle and entry are shared by the whole file: loading fills both, unloading clears both, and
 * writeExternal reads the entry alone. Each hand-off writes a temporary TIFF, turns the settings
 * into an argument vector, calls the entry and then checks the output file. The module must stay
 * loaded for as long as a page may be written, as the entry points into its code.
 */
#include "ExternalConverter.h"

#include "ImageWriter.h"
#include "PathHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Loaded before the worker starts and freed after it has ended, so the
// worker reads it without a lock.
void* moduleHandle = nullptr;
// Stays null when the module lacks the entry; writeExternal then fails the page just as it does
// with no module.
ImageConverterEntry moduleEntry = nullptr;

// The "-compress" method of the formats that take one, or null.
const char* compressionMethod(int format, int c) {
    switch (format) {
    case ImageFormatMng:
        return c == CompressionJpeg ? "JPEG" : "ZIP";
    case ImageFormatPs2:
    case ImageFormatEps2:
    case ImageFormatPs3:
    case ImageFormatEps3: {
        // Level 2 has no Zip here: CompressionZip gives "Zip" for the two level 3 formats and
        // "None" for the two level 2 ones.
        bool level3 = format == ImageFormatPs3 || format == ImageFormatEps3;
        switch (c) {
        case CompressionCcittG3:
            return "Fax";
        case CompressionJpeg:
            return "JPEG";
        case CompressionLzw:
            return "LZW";
        case CompressionZip:
            return level3 ? "Zip" : "None";
        case CompressionRle:
            return "RLE";
        default:
            return "None";
        }
    }
    case ImageFormatPalm:
        return c == CompressionCcittG3 ? "Fax" : c == CompressionRle ? "RLE" : "None";
    case ImageFormatPtif:
        switch (c) {
        case CompressionNone:
            return "None";
        case CompressionLzw:
            return "LZW";
        case CompressionPackbits:
        case CompressionRle:
            return "RLE";
        case CompressionCcittG4:
            return "Group4";
        case CompressionCcittG3:
            return "Fax";
        case CompressionZip:
            return "Zip";
        default:
            return "JPEG";
        }
    case ImageFormatPict:
        return c == CompressionJpeg ? "JPEG" : "RLE";
    default:
        return nullptr;
    }
}


}  // namespace

int loadImageConverterLibraryFrom(const std::string& folder) {
    if (moduleHandle) return 0;
    std::string path = folder + kImageConverterModuleName;
    // An empty folder leaves the bare module name, which dlopen would look up in the system's
    // library folders; it is refused here.
    if (path.empty() || path[0] != '/') return 0;  // only an absolute path, never a search
    // RTLD_NOW resolves the module's function references at load, so a missing one fails here and
    // not in the middle of a run.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return 0;
    moduleHandle = handle;
    moduleEntry = reinterpret_cast<ImageConverterEntry>(dlsym(handle, kImageConverterEntryName));
    return 1;
}

int loadImageConverterLibrary() { return loadImageConverterLibraryFrom(moduleFilePath("")); }

void unloadImageConverterLibrary() {
    if (!moduleHandle) return;
    // The entry is cleared together with the handle, as its address is no longer valid after
    // dlclose.
    dlclose(moduleHandle);
    moduleHandle = nullptr;
    moduleEntry = nullptr;
}

ImageConverterEntry imageConverterEntry() { return moduleEntry; }

ImageConverterEntry replaceImageConverterEntry(ImageConverterEntry entry) {
    ImageConverterEntry old = moduleEntry;
    moduleEntry = entry;
    return old;
}

std::vector<std::string> imageConverterArguments(int formatCode, int compression, bool fixedSize, int xDpi,
                                                 int yDpi, int quality, const std::string& inputPath,
                                                 const std::string& outputPath) {
    std::vector<std::string> args = {"kestrova.dll", "convert", inputPath};
    // A format without a method gets no "-compress" pair at all, and the later arguments move up.
    if (const char* method = compressionMethod(formatCode, compression)) {
        args.push_back("-compress");
        args.push_back(method);
    }
    if (formatCode >= ImageFormatPs && formatCode <= ImageFormatEps3) {
        args.push_back("-density");
        // With 300 by 600 dpi this gives "300x600"; with a fixed output size the resolution is not
        // passed on and it is "72x72".
        args.push_back(fixedSize ? std::string("72x72") : std::to_string(xDpi) + "x" + std::to_string(yDpi));
    }
    args.push_back("-quality");
    args.push_back(std::to_string(quality));
    args.push_back(outputPath);
    return args;
}

bool ImageWriter::writeExternal(const char* path) {
    ImageConverterEntry entry = moduleEntry;
    if (!entry) return false;  // no module: the page fails, nothing is written
    std::string tiff = createPrivateTemporaryFile("qvx_convert_", ".tif");
    if (tiff.empty()) return false;
    const TemporaryNote note(tiff, false);
    const int saved = compression_;
    // writeTiff takes its compression from the member, so the user's choice is set aside for this
    // call. It must be back before the arguments are built, as "-compress" tells the user's choice
    // and not that of the temporary file.
    compression_ = targetDepth_ == 1 ? CompressionCcittG4 : CompressionLzw;
    bool ok = writeTiff(tiff.c_str(), false);
    compression_ = saved;
    if (ok) {
        std::vector<std::string> args =
            imageConverterArguments(format_, compression_, outputWidth_ > 0 && outputHeight_ > 0, xDpi_, yDpi_,
                                    quality_, tiff, path);
        // The entry takes writable char pointers, so they point into the strings of args, which
        // must neither change nor go before the call returns. The closing null is not counted: 8
        // arguments make argc 8 and an array of 9.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int result = entry(static_cast<int>(args.size()), argv.data());
        struct stat info;
        // An answer of 0 is not enough: a regular file with at least one byte must also be at
        // path.
        ok = result == 0 && ::stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    }
    ::unlink(tiff.c_str());
    return ok;
}
