// Helpers of the DCT decoder tests: test images, running cjpeg/djpeg, reading
// PNM files, building small JPEG streams segment by segment, and decoding
// through DctDecodeFilter.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/TestPaths.h"
#include "FilterTestSupport.h"
#include "document/filters/DctDecodeFilter.h"

namespace dcttest {

// Carries both a parsed PNM and the frame that decode reports. After parsePnm succeeds, samples
// holds exactly width x height x components bytes; decode fills in the three numbers alone.
struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    std::string samples;  // interleaved, rows top to bottom
};

// A binary PGM/PPM (P5/P6, maxval 255).
inline bool parsePnm(const std::string& file, Image* out) {
    size_t pos = 0;
    // Skips whitespace and # comments, then returns the next run of non-space bytes, leaving pos
    // on the byte that ended it. At the end of the data it returns an empty string, which atoi
    // turns into 0.
    auto token = [&]() -> std::string {
        while (pos < file.size()) {
            if (file[pos] == '#') {
                while (pos < file.size() && file[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(file[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        const size_t start = pos;
        while (pos < file.size() && !std::isspace(static_cast<unsigned char>(file[pos]))) ++pos;
        return file.substr(start, pos - start);
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return false;
    // The fields are filled in as they are read, so a later false return can leave out partly set.
    out->components = magic == "P5" ? 1 : 3;
    out->width = std::atoi(token().c_str());
    out->height = std::atoi(token().c_str());
    if (std::atoi(token().c_str()) != 255) return false;
    // Skipping exactly one byte matters: token() would also swallow leading samples that happen to
    // equal a space or '#'.
    ++pos;  // the single whitespace after maxval
    const size_t n = static_cast<size_t>(out->width) * out->height * out->components;
    if (file.size() < pos + n) return false;
    out->samples = file.substr(pos, n);
    return true;
}

// A test picture with gradients, edges and some noise, so that every
// frequency band carries data.
inline std::string makePnm(int width, int height, int components, unsigned seed) {
    std::string s = (components == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) +
                    "\n255\n";
    // Unsigned arithmetic wraps without undefined behaviour, so a seed reproduces the same picture
    // on each run.
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                state = state * 1103515245u + 12345u;
                // Can exceed 255: with width 16, x = 15 and c = 0 the horizontal part is 11475 /
                // 17 / 2 = 337. The clamp below catches this.
                int v = (x * (3 + c) * 255) / (width + 1) / 2 + (y * 255) / (height + 1) / 2;
                // Inverts every fourth diagonal of 7 x 5 tiles, shifted per component. The tile
                // size is out of step with the 8 x 8 DCT blocks, so edges fall at varying
                // positions inside them.
                if (((x / 7) + (y / 5) + c) % 4 == 0) v = 255 - v;
                // A disc of radius sqrt(width * height) / 4, which is 16 for a 64 x 64 picture.
                // Inside it values wrap modulo 256 instead of clamping.
                if ((x - width / 2) * (x - width / 2) + (y - height / 3) * (y - height / 3) < width * height / 16)
                    v = (v + 80 * c) & 255;
                // Noise from -8 to 8, taken from the upper bits because the low bits of such a
                // generator repeat quickly.
                v += static_cast<int>((state >> 16) % 17) - 8;
                s.push_back(static_cast<char>(v < 0 ? 0 : v > 255 ? 255 : v));
            }
        }
    }
    return s;
}

// cjpeg over a PNM; empty on failure.
inline std::string cjpeg(const qvxtest::TempDir& dir, const std::string& pnm, const std::vector<std::string>& args) {
    const std::string in = dir.file("in.pnm");
    const std::string out = dir.file("out.jpg");
    qvxtest::writeFile(in, pnm);
    // The file names are fixed per directory, so an earlier call's output must not be mistaken for
    // this one's.
    std::remove(out.c_str());
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-outfile");
    argv.push_back(out);
    argv.push_back(in);
    if (qvxtest::runCommand(argv).exitCode != 0) return std::string();
    return qvxtest::readFile(out);
}

// djpeg's decoding with the integer transform and plain replication; the
// exit code is 0 for a clean decode, 2 after warnings.
inline bool djpeg(const qvxtest::TempDir& dir, const std::string& jpeg, Image* out, int* exitCode = nullptr,
                  const std::vector<std::string>& extra = {}) {
    const std::string in = dir.file("ref.jpg");
    qvxtest::writeFile(in, jpeg);
    std::vector<std::string> argv = {"djpeg", "-dct", "int", "-nosmooth", "-pnm"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(in);
    const qvxtest::CommandResult r = qvxtest::runCommand(argv);
    // Stored before the checks, so the caller learns the code even when false is returned.
    if (exitCode) *exitCode = r.exitCode;
    return (r.exitCode == 0 || r.exitCode == 2) && parsePnm(r.output, out);
}

// Decodes through DctDecodeFilter over a memory source; reports the frame.
inline std::string decode(const std::string& jpeg, int colorTransform = -1, Image* frame = nullptr) {
    DctDecodeFilter filter(filtertest::memorySource(jpeg), colorTransform);
    filter.reset();
    std::string out;
    // Widened to 64 bits before multiplying, since 65535 x 65535 x 3 overflows an int.
    const int64_t expected = static_cast<int64_t>(filter.imageWidth()) * filter.imageHeight() * filter.imageComponents();
    // The reservation just saves reallocations; the cap of 2^28 bytes keeps a header with huge
    // dimensions from forcing a huge allocation.
    if (expected > 0 && expected < (int64_t{1} << 28)) out.reserve(static_cast<size_t>(expected));
    char buffer[4096];
    for (;;) {
        const int n = filter.readBlock(buffer, sizeof buffer);
        // End of data and a negative result both stop the loop, and whatever was decoded so far is
        // returned.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    if (frame) {
        frame->width = filter.imageWidth();
        frame->height = filter.imageHeight();
        frame->components = filter.imageComponents();
    }
    filter.close();
    return out;
}

// Largest difference between two sample strings of equal length (-1 when the
// lengths differ).
inline int maxDifference(const std::string& a, const std::string& b) {
    // Two empty strings compare as 0, so a caller should also check that something was decoded.
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Without the casts a signed char would make 0xFF against 0x00 differ by 1 instead of 255.
        const int d = std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
        if (d > worst) worst = d;
    }
    return worst;
}

// ---- building JPEG streams by hand

inline std::string word(int v) {
    // Big-endian, as JPEG stores 16-bit values: 300 becomes 01 2C. Higher bits are dropped.
    return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// The length field counts its own two bytes but not the marker: the 65-byte payload of dqtOnes
// gives 67, written 00 43. Payloads above 65533 bytes do not fit.
inline std::string segment(int marker, const std::string& payload) {
    return std::string{'\xFF', static_cast<char>(marker)} + word(static_cast<int>(payload.size()) + 2) + payload;
}

inline std::string soi() { return std::string("\xFF\xD8", 2); }
inline std::string eoi() { return std::string("\xFF\xD9", 2); }

// Quantization table 0 with every value 1.
inline std::string dqtOnes() { return segment(0xDB, std::string(1, '\0') + std::string(64, '\1')); }

// sampling packs the horizontal factor in the high four bits and the vertical in the low four, so
// 0x21 means 2 x 1.
struct FrameComponent {
    int id, sampling, quant;
};

// The marker selects the coding process, such as 0xC0 for baseline or 0xC2 for progressive. Height
// is written before width, as the frame header requires.
inline std::string frame(int marker, int precision, int height, int width, const std::vector<FrameComponent>& comps) {
    std::string p{static_cast<char>(precision)};
    p += word(height) + word(width);
    p.push_back(static_cast<char>(comps.size()));
    for (const FrameComponent& c : comps) {
        p.push_back(static_cast<char>(c.id));
        p.push_back(static_cast<char>(c.sampling));
        p.push_back(static_cast<char>(c.quant));
    }
    return segment(marker, p);
}

// classAndId: 0x00..0x03 DC tables, 0x10..0x13 AC tables.
inline std::string dht(int classAndId, const std::vector<int>& counts16, const std::string& symbols) {
    std::string p{static_cast<char>(classAndId)};
    // counts16[i] is the number of codes of length i + 1; a short list is padded with zeros, so
    // {0, 1} means a single two-bit code. The counts are not checked against the number of
    // symbols.
    for (int i = 0; i < 16; ++i) p.push_back(static_cast<char>(i < static_cast<int>(counts16.size()) ? counts16[i] : 0));
    return segment(0xC4, p + symbols);
}

// Each pair is a component id and its table byte, DC table in the high four bits and AC in the
// low. A baseline scan passes 0, 63, 0 for the last three. The entropy-coded data is not included
// and must be appended by the caller.
inline std::string sos(const std::vector<std::pair<int, int>>& idAndTables, int ss, int se, int ahal) {
    std::string p{static_cast<char>(idAndTables.size())};
    for (const auto& c : idAndTables) {
        p.push_back(static_cast<char>(c.first));
        p.push_back(static_cast<char>(c.second));
    }
    p.push_back(static_cast<char>(ss));
    p.push_back(static_cast<char>(se));
    p.push_back(static_cast<char>(ahal));
    return segment(0xDA, p);
}

// Offsets of every marker `code` (0xFF code) in the data.
inline std::vector<size_t> findMarkers(const std::string& jpeg, int code) {
    std::vector<size_t> at;
    // A plain byte scan that ignores segment lengths, so a matching pair inside a payload is
    // reported too. Writing i + 1 on the left avoids size() - 1 wrapping around on empty input.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == code) at.push_back(i);
    }
    return at;
}

}  // namespace dcttest
