// Decoder benchmark: our DCT and Flate decoders against libjpeg-turbo and
// zlib in the same process, each input decoded by both in turn, several
// rounds, the median kept. Prints throughput, the ratio ours / reference and
// the peak memory each decode added.
//
//   DecoderBench [--rounds N] jpeg FILE... -- flate FILE...
//
// JPEG files are whole JFIF files; Flate files are raw FlateDecode stream
// data (zlib format). bench/decoders.sh makes both and runs this.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <jpeglib.h>
#include <zlib.h>

#include "document/MemorySourceStream.h"
#include "document/Stream.h"
#include "document/filters/DctDecodeFilter.h"
#include "document/filters/FlateDecodeFilter.h"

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
    const auto start = std::chrono::steady_clock::now();
    top->reset();
    int got;
    while ((got = top->readBlock(buffer, sizeof buffer)) > 0) {
        r.outputBytes += static_cast<size_t>(got);
        const size_t now = heapInUse();
        if (now > base && now - base > r.peakBytes) r.peakBytes = now - base;
    }
    top->close();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    const auto start = std::chrono::steady_clock::now();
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
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

Result zlibFlate(const std::string& data) {
    static unsigned char buffer[65536];
    Result r;
    const auto start = std::chrono::steady_clock::now();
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
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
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
    for (int i = 0; i < rounds; ++i) {
        o = ours(data);
        f = reference(data);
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
    std::vector<std::string> jpegs, flates;
    std::vector<std::string>* list = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "jpeg") == 0) {
            list = &jpegs;
        } else if (std::strcmp(argv[i], "flate") == 0) {
            list = &flates;
        } else if (std::strcmp(argv[i], "--") == 0) {
            list = nullptr;
        } else if (list) {
            list->push_back(argv[i]);
        } else {
            std::fprintf(stderr, "usage: DecoderBench [--rounds N] jpeg FILE... -- flate FILE...\n");
            return 2;
        }
    }
    std::vector<double> jpegRatios, flateRatios;
    for (const std::string& path : jpegs) {
        const std::string data = readFile(path.c_str());
        jpegRatios.push_back(compare("jpeg", baseName(path), data, rounds, oursDct, libjpegDct).ratio);
    }
    for (const std::string& path : flates) {
        const std::string data = readFile(path.c_str());
        flateRatios.push_back(compare("flate", baseName(path), data, rounds, oursFlate, zlibFlate).ratio);
    }
    if (!jpegRatios.empty()) std::printf("jpeg  median ratio ours / libjpeg-turbo: %.2f\n", median(jpegRatios));
    if (!flateRatios.empty()) std::printf("flate median ratio ours / zlib: %.2f\n", median(flateRatios));
    return 0;
}
