// Decoder benchmark: our DCT, Flate and JPEG 2000 decoders against
// libjpeg-turbo, zlib and OpenJPEG (the library behind opj_decompress, one
// thread) in the same process, each input decoded by both in turn, several
// rounds, the median CPU time kept. Prints throughput, the ratio ours /
// reference and the peak memory each decode added.
//
// A JPEG 2000 input is scored only when both decoders give the same image:
// before the timed rounds each decodes it once, and the samples are
// compared (the components our decoder serves against OpenJPEG's, opacity
// channels left out on both sides, irreversible coding within 3). An input
// that either decoder fails on, or whose samples differ (OpenJPEG applies
// palettes, which our decoder serves as indices), is listed apart with the
// reason and left out of the ratios.
//
//   DecoderBench [--rounds N] jpeg FILE... -- flate FILE... -- jpx FILE...
//
// JPEG files are whole JFIF files; Flate files are raw FlateDecode stream
// data (zlib format); JPEG 2000 files are JP2 files or bare code streams (as
// a JPXDecode stream holds them). bench/decoders.sh makes them and runs this.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <jpeglib.h>
#include <openjpeg.h>
#include <zlib.h>

#include "document/MemorySourceStream.h"
#include "document/Stream.h"
#include "document/filters/DctDecodeFilter.h"
#include "document/filters/FlateDecodeFilter.h"
#include "imagecodecs/Jpeg2000Decoder.h"

namespace {

std::string readFile(const char* path) {
    std::string data;
    FILE* f = std::fopen(path, "rb");
    if (!f) return data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
}

// Bytes the allocator holds in use; the peak of a decode is sampled by the
// decoders' own growth, so each run records the largest figure it saw.
size_t heapInUse() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// CPU time of the process: the decoders run in this thread alone, and the
// machine's other load does not count.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Result {
    double seconds = 0;
    size_t outputBytes = 0;
    size_t peakBytes = 0;
};

// Drains a stream in 64 KiB blocks, noting the heap's high-water mark.
Result drainStream(Stream* top) {
    static char buffer[65536];
    Result r;
    const size_t base = heapInUse();
    const double start = cpuSeconds();
    top->reset();
    int got;
    while ((got = top->readBlock(buffer, sizeof buffer)) > 0) {
        r.outputBytes += static_cast<size_t>(got);
        const size_t now = heapInUse();
        if (now > base && now - base > r.peakBytes) r.peakBytes = now - base;
    }
    top->close();
    r.seconds = cpuSeconds() - start;
    return r;
}

Result oursDct(const std::string& data) {
    auto* top = new DctDecodeFilter(
        new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr), -1);
    Result r = drainStream(top);
    delete top;
    return r;
}

Result oursFlate(const std::string& data) {
    auto* top = new FlateDecodeFilter(
        new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr), 1, 1,
        1, 8);
    Result r = drainStream(top);
    delete top;
    return r;
}

Result libjpegDct(const std::string& data) {
    Result r;
    const size_t base = heapInUse();
    const double start = cpuSeconds();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The samples our decoder delivers: RGB for YCbCr, CMYK as stored.
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    std::vector<unsigned char> row(rowBytes);
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, rows, 1);
        r.outputBytes += rowBytes;
        const size_t now = heapInUse();
        if (now > base && now - base > r.peakBytes) r.peakBytes = now - base;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    r.seconds = cpuSeconds() - start;
    return r;
}

Result zlibFlate(const std::string& data) {
    static unsigned char buffer[65536];
    Result r;
    const double start = cpuSeconds();
    z_stream z;
    std::memset(&z, 0, sizeof z);
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        const int rc = inflate(&z, Z_NO_FLUSH);
        r.outputBytes += sizeof buffer - z.avail_out;
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    r.seconds = cpuSeconds() - start;
    return r;
}

Result oursJpx(const std::string& data) {
    auto* top = new Jpeg2000Decoder(
        new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr));
    Result r = drainStream(top);
    delete top;
    return r;
}

// OpenJPEG reading from memory.
struct MemoryInput {
    const std::string* data;
    size_t at = 0;
};

OPJ_SIZE_T opjRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* in = static_cast<MemoryInput*>(user);
    if (in->at >= in->data->size()) return static_cast<OPJ_SIZE_T>(-1);
    const size_t take = std::min<size_t>(n, in->data->size() - in->at);
    std::memcpy(buffer, in->data->data() + in->at, take);
    in->at += take;
    return take;
}

OPJ_OFF_T opjSkip(OPJ_OFF_T n, void* user) {
    auto* in = static_cast<MemoryInput*>(user);
    const size_t left = in->data->size() - in->at;
    const size_t step = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), left);
    in->at += step;
    return static_cast<OPJ_OFF_T>(step);
}

OPJ_BOOL opjSeek(OPJ_OFF_T n, void* user) {
    auto* in = static_cast<MemoryInput*>(user);
    if (n < 0 || static_cast<size_t>(n) > in->data->size()) return OPJ_FALSE;
    in->at = static_cast<size_t>(n);
    return OPJ_TRUE;
}

// Decodes with OpenJPEG; null when it fails. The caller destroys the image.
opj_image_t* openJpegImage(const std::string& data) {
    const bool boxed = data.size() > 4 && static_cast<unsigned char>(data[0]) != 0xff;
    opj_codec_t* codec = opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_setup_decoder(codec, &params);
    MemoryInput in{&data};
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(stream, &in, nullptr);
    opj_stream_set_user_data_length(stream, data.size());
    opj_stream_set_read_function(stream, opjRead);
    opj_stream_set_skip_function(stream, opjSkip);
    opj_stream_set_seek_function(stream, opjSeek);
    opj_image_t* image = nullptr;
    if (!(opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
          opj_end_decompress(codec, stream)) &&
        image) {
        opj_image_destroy(image);
        image = nullptr;
    }
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return image;
}

// OpenJPEG's components that match what our decoder serves: those of the
// first one's size that are not opacity channels.
std::vector<const opj_image_comp_t*> servedLike(const opj_image_t* image) {
    std::vector<const opj_image_comp_t*> comps;
    const uint32_t w = image->comps[0].w, h = image->comps[0].h;
    for (uint32_t c = 0; c < image->numcomps; ++c)
        if (image->comps[c].w == w && image->comps[c].h == h && image->comps[c].alpha == 0)
            comps.push_back(&image->comps[c]);
    return comps;
}

// The bytes our decoder serves: each component at its depth, 8 bits or
// less as one byte, more as two (the images benchmarked are 8 or 16 bits).
Result openJpegJpx(const std::string& data) {
    Result r;
    const size_t base = heapInUse();
    const double start = cpuSeconds();
    if (opj_image_t* image = openJpegImage(data)) {
        const size_t now = heapInUse();
        if (now > base) r.peakBytes = now - base;
        // Interleave as the served bytes are, so both sides deliver the same.
        const std::vector<const opj_image_comp_t*> comps = servedLike(image);
        const uint32_t w = image->comps[0].w, h = image->comps[0].h;
        const size_t nc = comps.size();
        std::vector<unsigned char> row(static_cast<size_t>(w) * nc * 2);
        for (uint32_t y = 0; y < h; ++y) {
            size_t n = 0;
            for (size_t c = 0; c < nc; ++c) {
                const OPJ_INT32* src = comps[c]->data + static_cast<size_t>(y) * w;
                if (comps[c]->prec > 8) {
                    for (uint32_t x = 0; x < w; ++x) {
                        row[(x * nc + c) * 2] = static_cast<unsigned char>(src[x] >> 8);
                        row[(x * nc + c) * 2 + 1] = static_cast<unsigned char>(src[x]);
                    }
                    n += 2 * size_t{w};
                } else {
                    for (uint32_t x = 0; x < w; ++x) row[x * nc + c] = static_cast<unsigned char>(src[x]);
                    n += w;
                }
            }
            r.outputBytes += n;
        }
        opj_image_destroy(image);
    }
    r.seconds = cpuSeconds() - start;
    return r;
}

// Whether both decoders give the same image; empty when they do, else why
// not.
std::string compareJpx(const std::string& data) {
    auto* ours = new Jpeg2000Decoder(
        new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr));
    ours->reset();
    std::string served;
    for (int c; (c = ours->readChar()) >= 0;) served.push_back(static_cast<char>(c));
    const bool decoded = ours->decoded();
    const Jpeg2000Image& im = ours->image();
    const uint32_t w = im.Xsiz - im.XOsiz, h = im.Ysiz - im.YOsiz;
    std::vector<uint32_t> depths;
    std::vector<bool> isSigned;
    for (uint32_t c : ours->servedComponents()) {
        depths.push_back(im.defaults[c]->bitDepth);
        isSigned.push_back(im.defaults[c]->isSigned);
    }
    ours->close();
    delete ours;
    opj_image_t* image = openJpegImage(data);
    std::string why;
    char text[160];
    if (!decoded || !image) {
        why = !decoded && !image ? "both fail" : !decoded ? "ours fails" : "OpenJPEG fails";
    } else {
        const std::vector<const opj_image_comp_t*> comps = servedLike(image);
        bool same = comps.size() == depths.size() && comps[0]->w == w && comps[0]->h == h;
        for (size_t c = 0; same && c < comps.size(); ++c) same = comps[c]->prec == depths[c];
        if (!same) {
            std::snprintf(text, sizeof text, "output differs: %zu components of %ux%u, OpenJPEG %zu of %ux%u",
                          depths.size(), w, h, comps.size(), image->comps[0].w, image->comps[0].h);
            why = text;
        } else {
            // Rows start on byte boundaries; samples are packed most
            // significant bit first.
            size_t bit = 0;
            int worst = 0;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x)
                    for (size_t c = 0; c < depths.size(); ++c) {
                        int64_t v = 0;
                        for (uint32_t i = 0; i < depths[c]; ++i, ++bit) {
                            const size_t at = bit / 8;
                            const int b = at < served.size() ? (static_cast<unsigned char>(served[at]) >> (7 - bit % 8)) & 1 : 0;
                            v = (v << 1) | b;
                        }
                        if (isSigned[c] && (v >> (depths[c] - 1)) & 1) v -= int64_t{1} << depths[c];
                        const int64_t d = v - comps[c]->data[static_cast<size_t>(y) * w + x];
                        worst = std::max(worst, static_cast<int>(std::min<int64_t>(d < 0 ? -d : d, 1 << 30)));
                    }
                bit = (bit + 7) / 8 * 8;
            }
            if (worst > 3) {
                std::snprintf(text, sizeof text, "samples differ by up to %d", worst);
                why = text;
            }
        }
    }
    if (image) opj_image_destroy(image);
    return why;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
    std::string name;
    double ratio;
};

// Runs ours and the reference alternately and prints one line.
Row compare(const char* kind, const std::string& name, const std::string& data, int rounds,
            const std::function<Result(const std::string&)>& ours,
            const std::function<Result(const std::string&)>& reference) {
    std::vector<double> oursTimes, refTimes;
    Result o, f;
    size_t oursPeak = 0, refPeak = 0;
    // QVX_BENCH_OURS_ONLY=1 runs ours alone (for profiling).
    const bool oursOnly = std::getenv("QVX_BENCH_OURS_ONLY") != nullptr;
    // A small input is decoded several times in a round, so that a round
    // takes at least 20 ms and the clock's grain and the caches' state do
    // not decide its figure; the first decodes find the count.
    auto repeats = [&data](const std::function<Result(const std::string&)>& decode) {
        const double once = std::max(decode(data).seconds, 1e-6);
        return static_cast<int>(std::min(1000.0, std::max(1.0, 0.02 / once)));
    };
    const int oursRepeats = repeats(ours), refRepeats = oursOnly ? 1 : repeats(reference);
    auto round = [&data](const std::function<Result(const std::string&)>& decode, int times) {
        Result r = decode(data);
        for (int k = 1; k < times; ++k) r.seconds += decode(data).seconds;
        r.seconds /= times;
        return r;
    };
    for (int i = 0; i < rounds; ++i) {
        o = round(ours, oursRepeats);
        f = oursOnly ? o : round(reference, refRepeats);
        oursTimes.push_back(o.seconds);
        refTimes.push_back(f.seconds);
        oursPeak = std::max(oursPeak, o.peakBytes);
        refPeak = std::max(refPeak, f.peakBytes);
    }
    const double ot = median(oursTimes), rt = median(refTimes);
    const bool isJpeg = std::strcmp(kind, "jpeg") == 0;
    // JPEG throughput in megapixels (output samples / components is not
    // known here, so megabytes of samples are given for both kinds).
    std::printf("%-5s %-40s out %8.2f MB  ours %8.1f MB/s  ref %8.1f MB/s  ratio %5.2f  peak ours %7.1f MB  ref %7.1f MB%s\n",
                kind, name.c_str(), o.outputBytes / 1e6, o.outputBytes / 1e6 / ot,
                f.outputBytes / 1e6 / rt, ot / rt, oursPeak / 1e6, refPeak / 1e6,
                o.outputBytes != f.outputBytes ? "  (OUTPUT SIZES DIFFER)" : "");
    (void)isJpeg;
    return {name, ot / rt};
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<std::string> jpegs, flates, jpxs;
    std::vector<std::string>* list = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "jpeg") == 0) {
            list = &jpegs;
        } else if (std::strcmp(argv[i], "flate") == 0) {
            list = &flates;
        } else if (std::strcmp(argv[i], "jpx") == 0) {
            list = &jpxs;
        } else if (std::strcmp(argv[i], "--") == 0) {
            list = nullptr;
        } else if (list) {
            list->push_back(argv[i]);
        } else {
            std::fprintf(stderr, "usage: DecoderBench [--rounds N] jpeg FILE... -- flate FILE... -- jpx FILE...\n");
            return 2;
        }
    }
    std::vector<double> jpegRatios, flateRatios, jpxRatios;
    for (const std::string& path : jpegs) {
        const std::string data = readFile(path.c_str());
        jpegRatios.push_back(compare("jpeg", baseName(path), data, rounds, oursDct, libjpegDct).ratio);
    }
    for (const std::string& path : flates) {
        const std::string data = readFile(path.c_str());
        flateRatios.push_back(compare("flate", baseName(path), data, rounds, oursFlate, zlibFlate).ratio);
    }
    std::vector<std::string> apart;
    for (const std::string& path : jpxs) {
        const std::string data = readFile(path.c_str());
        const std::string why = compareJpx(data);
        if (!why.empty()) {
            apart.push_back(baseName(path) + ": " + why);
            continue;
        }
        jpxRatios.push_back(compare("jpx", baseName(path), data, rounds, oursJpx, openJpegJpx).ratio);
    }
    for (const std::string& line : apart) std::printf("jpx   not scored: %s\n", line.c_str());
    if (!jpegRatios.empty()) std::printf("jpeg  median ratio ours / libjpeg-turbo: %.2f\n", median(jpegRatios));
    if (!flateRatios.empty()) std::printf("flate median ratio ours / zlib: %.2f\n", median(flateRatios));
    if (!jpxRatios.empty())
        std::printf("jpx   median ratio ours / OpenJPEG: %.2f, largest %.2f (%zu scored, %zu not)\n",
                    median(jpxRatios), *std::max_element(jpxRatios.begin(), jpxRatios.end()),
                    jpxRatios.size(), apart.size());
    return 0;
}
