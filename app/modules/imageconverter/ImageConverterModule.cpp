// The entry of the external image converter module:
//   kestrova5(argc, argv) with argv = { name, "convert", INPUT, [-compress M],
//   [-density XxY], -quality N, OUTPUT }
// reads the page from INPUT (a TIFF file) and writes OUTPUT in the format its
// extension names. The PostScript family (ps, eps, ps2, eps2, ps3, eps3,
// epsf) is written as raster PostScript by our own writer; every other format
// by ImageMagick's MagickWand library, whose resource policy (memory, disk,
// width, height, area) the module leaves as the system sets it, so a page
// beyond those limits fails.
//
// Both files are opened by the module itself and handed to the library as
// open streams, so no part of a file name is ever read as a format prefix,
// a pipe or a file list. Result: 0 written; 1 bad arguments; 2 the page
// could not be read (for example beyond the limits); 3 the output could not
// be written.
#include "RasterPostScriptWriter.h"

#include <wand/MagickWand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <vector>
#include <string>

namespace {

enum Result { Written = 0, BadArguments = 1, ReadFailed = 2, WriteFailed = 3 };

struct Arguments {
    std::string input;
    std::string output;
    std::string compression;
    double xDpi = 0, yDpi = 0;
    int quality = 0;
};

bool parseArguments(int argc, char** argv, Arguments* a) {
    // name, "convert", input, option pairs, output
    if (argc < 4 || argc % 2 != 0 || !argv || !argv[1] || std::strcmp(argv[1], "convert") != 0) return false;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) return false;
    }
    a->input = argv[2];
    a->output = argv[argc - 1];
    for (int i = 3; i + 1 < argc - 1; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "-compress") {
            a->compression = value;
        } else if (option == "-quality") {
            a->quality = std::atoi(value.c_str());
        } else if (option == "-density") {
            int x = 0, y = 0;
            if (std::sscanf(value.c_str(), "%dx%d", &x, &y) == 2 && x > 0 && y > 0 && x <= 100000 &&
                y <= 100000) {
                a->xDpi = x;
                a->yDpi = y;
            }
        } else {
            return false;
        }
    }
    return !a->input.empty() && !a->output.empty();
}

// The output's extension in upper case ("" when the name has none).
std::string upperExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

CompressionType compressionType(const std::string& name) {
    if (name == "JPEG") return JPEGCompression;
    if (name == "ZIP" || name == "Zip") return ZipCompression;
    if (name == "LZW") return LZWCompression;
    if (name == "RLE") return RLECompression;
    if (name == "Group4") return Group4Compression;
    if (name == "Fax") return FaxCompression;
    if (name == "None") return NoCompression;
    return UndefinedCompression;
}

// The PostScript language level of an extension of the family, else 0.
int postScriptLevel(const std::string& ext, bool* eps) {
    *eps = ext == "EPS" || ext == "EPS2" || ext == "EPS3" || ext == "EPSF";
    if (ext == "PS" || ext == "EPS" || ext == "EPSF") return 1;
    if (ext == "PS2" || ext == "EPS2") return 2;
    if (ext == "PS3" || ext == "EPS3") return 3;
    return 0;
}

// The image encoded by one of the library's coders, for a decode filter.
std::string encodedBlob(MagickWand* wand, const char* format, int quality, ImageType type) {
    MagickWand* clone = CloneMagickWand(wand);
    if (!clone) return std::string();
    std::string out;
    MagickSetImageType(clone, type);
    if (quality > 0) {
        MagickSetCompressionQuality(clone, static_cast<size_t>(quality));
        MagickSetImageCompressionQuality(clone, static_cast<size_t>(quality));
    }
    if (MagickSetFormat(clone, format) == MagickTrue && MagickSetImageFormat(clone, format) == MagickTrue) {
        size_t size = 0;
        unsigned char* blob = MagickGetImageBlob(clone, &size);
        if (blob) {
            out.assign(reinterpret_cast<const char*>(blob), size);
            MagickRelinquishMemory(blob);
        }
    }
    DestroyMagickWand(clone);
    return out;
}

void putLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// One element of a level 5 MAT-file: tag, data, padding to 8 bytes.
void matElement(std::string& out, uint32_t type, const std::string& data) {
    putLe32(out, type);
    putLe32(out, static_cast<uint32_t>(data.size()));
    out += data;
    out.append((8 - data.size() % 8) % 8, '\0');
}

// MATLAB level 5 MAT-file (MathWorks, "MAT-File Format"): one uint8 array
// "page" of height x width (grey) or height x width x 3 (colour), stored
// column by column. Written here because the system library's MAT coder
// may not load.
Result writeMatlab(MagickWand* wand, FILE* out) {
    const size_t w = MagickGetImageWidth(wand), h = MagickGetImageHeight(wand);
    ImageType type = MagickGetImageType(wand);
    const bool grey = type == BilevelType || type == GrayscaleType || type == GrayscaleMatteType;
    const size_t components = grey ? 1 : 3;
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || (w * h * components) >= 0xFFFFFF00u / 2)
        return WriteFailed;
    std::vector<uint8_t> pixels(w * h * components);
    if (MagickExportImagePixels(wand, 0, 0, w, h, grey ? "I" : "RGB", CharPixel, pixels.data()) != MagickTrue)
        return ReadFailed;
    std::string samples(pixels.size(), '\0');
    for (size_t k = 0; k < components; ++k) {
        for (size_t x = 0; x < w; ++x) {
            for (size_t y = 0; y < h; ++y) samples[k * w * h + x * h + y] = static_cast<char>(pixels[(y * w + x) * components + k]);
        }
    }
    std::string flags, dims, matrix;
    putLe32(flags, 9);   // mxUINT8_CLASS
    putLe32(flags, 0);
    putLe32(dims, static_cast<uint32_t>(h));
    putLe32(dims, static_cast<uint32_t>(w));
    if (components == 3) putLe32(dims, 3);
    matElement(matrix, 6, flags);     // miUINT32
    matElement(matrix, 5, dims);      // miINT32
    matElement(matrix, 1, "page");    // miINT8
    matElement(matrix, 2, samples);   // miUINT8
    std::string file = "MATLAB 5.0 MAT-file, Created by: Quorivex";
    file.resize(116, ' ');
    file.append(8, '\0');            // no subsystem data
    file += std::string("\x00\x01IM", 4);
    putLe32(file, 14);                // miMATRIX
    putLe32(file, static_cast<uint32_t>(matrix.size()));
    file += matrix;
    return std::fwrite(file.data(), 1, file.size(), out) == file.size() ? Written : WriteFailed;
}

Result writePostScript(MagickWand* wand, const Arguments& a, int level, bool eps, FILE* out) {
    RasterPostScriptPage page;
    page.width = static_cast<int>(MagickGetImageWidth(wand));
    page.height = static_cast<int>(MagickGetImageHeight(wand));
    if (page.width <= 0 || page.height <= 0) return ReadFailed;
    double xRes = 0, yRes = 0;
    MagickGetImageResolution(wand, &xRes, &yRes);
    page.xDpi = a.xDpi > 0 ? a.xDpi : xRes > 0 ? xRes : 72;
    page.yDpi = a.yDpi > 0 ? a.yDpi : yRes > 0 ? yRes : 72;
    ImageType type = MagickGetImageType(wand);
    const bool bilevel = type == BilevelType;
    const bool grey = bilevel || type == GrayscaleType || type == GrayscaleMatteType;
    page.components = grey ? 1 : 3;
    const size_t w = static_cast<size_t>(page.width), h = static_cast<size_t>(page.height);
    std::vector<uint8_t> pixels(w * h * page.components);
    if (MagickExportImagePixels(wand, 0, 0, w, h, grey ? "I" : "RGB", CharPixel, pixels.data()) != MagickTrue)
        return ReadFailed;
    if (bilevel) {
        page.bitsPerComponent = 1;
        const size_t rowBytes = (w + 7) / 8;
        page.samples.assign(rowBytes * h, 0);
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                if (pixels[y * w + x] >= 128) page.samples[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    } else {
        page.samples = std::move(pixels);
    }
    std::string compression = a.compression;
    if (level >= 2 && compression == "JPEG" && !bilevel) {
        page.encoded = encodedBlob(wand, "JPEG", a.quality, grey ? GrayscaleType : TrueColorType);
        page.encodedFilter = compression = "DCTDecode";
    } else if (level >= 2 && compression == "Fax" && bilevel) {
        page.encoded = encodedBlob(wand, "GROUP4", 0, BilevelType);
        page.encodedFilter = compression = "CCITTFaxDecode";
    }
    return writeRasterPostScript(out, page, level, eps, compression) ? Written : WriteFailed;
}

Result convert(const Arguments& a) {
    FILE* in = std::fopen(a.input.c_str(), "rb");
    if (!in) return ReadFailed;
    MagickWand* wand = NewMagickWand();
    MagickSetFormat(wand, "TIFF");
    bool read = MagickReadImageFile(wand, in) == MagickTrue && MagickGetNumberImages(wand) > 0;
    std::fclose(in);
    if (!read) {
        DestroyMagickWand(wand);
        return ReadFailed;
    }
    MagickResetIterator(wand);
    MagickNextImage(wand);
    const std::string ext = upperExtension(a.output);
    bool eps = false;
    const int level = postScriptLevel(ext, &eps);
    Result result = WriteFailed;
    FILE* out = ext.empty() ? nullptr : std::fopen(a.output.c_str(), "wb");
    if (out) {
        if (level > 0) {
            result = writePostScript(wand, a, level, eps, out);
        } else if (ext == "MAT") {
            result = writeMatlab(wand, out);
        } else {
            CompressionType c = compressionType(a.compression);
            // The library's run-length DIB is one its own reader refuses;
            // DIB files are written uncompressed.
            if (ext == "DIB") c = NoCompression;
            if (c != UndefinedCompression) {
                MagickSetCompression(wand, c);
                MagickSetImageCompression(wand, c);
            }
            if (a.quality > 0) {
                MagickSetCompressionQuality(wand, static_cast<size_t>(a.quality));
                MagickSetImageCompressionQuality(wand, static_cast<size_t>(a.quality));
            }
            bool ok = MagickSetFormat(wand, ext.c_str()) == MagickTrue &&
                      MagickSetImageFormat(wand, ext.c_str()) == MagickTrue;
            if (ok && ext == "PTIF") {
                // The pyramid writer adds its smaller levels as images of
                // their own, which it can only do into memory, not into an
                // open file; the file name itself never reaches the library.
                size_t length = 0;
                unsigned char* blob = MagickGetImageBlob(wand, &length);
                ok = blob && length > 0 && std::fwrite(blob, 1, length, out) == length;
                if (blob) MagickRelinquishMemory(blob);
            } else if (ok) {
                ok = MagickWriteImageFile(wand, out) == MagickTrue;
            }
            result = ok ? Written : WriteFailed;
        }
        if (std::fclose(out) != 0) result = WriteFailed;
        if (result != Written) std::remove(a.output.c_str());
    }
    DestroyMagickWand(wand);
    return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kestrova5(int argc, char** argv) {
    Arguments a;
    if (!parseArguments(argc, argv, &a)) return BadArguments;
    if (IsMagickWandInstantiated() != MagickTrue) {
        MagickWandGenesis();
        // One page at a time on the converter's worker thread: the library's
        // own worker threads would only compete with it. (This narrows the
        // system's policy; it never widens it.)
        MagickSetResourceLimit(ThreadResource, 1);
    }
    return convert(a);
}

// The library's state goes when the module is unloaded.
__attribute__((destructor)) static void endImageConverter() {
    if (IsMagickWandInstantiated() == MagickTrue) MagickWandTerminus();
}
