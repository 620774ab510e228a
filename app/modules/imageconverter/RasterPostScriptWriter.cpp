/*
 * Turns one page image into a PostScript or EPS program. writeRasterPostScript checks the page,
 * picks the data with its matching decode filters, then writes the header, the encoded samples and
 * the closing lines in that order. LZW and Flate compression happen in memory before the first
 * write, while run-length and text encoding happen in writeEncoded as the data streams out. A
 * failure before the header leaves the output untouched; a later one can leave it partly written.
 */
#include "RasterPostScriptWriter.h"

#include "document/MemorySourceStream.h"
#include "document/filters/Ascii85EncodeFilter.h"
#include "document/filters/AsciiHexEncodeFilter.h"
#include "document/filters/RunLengthEncodeFilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include <zlib.h>

namespace {

// A number for PostScript text, independent of the process locale.
std::string number(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    // Trailing zeros go, and then the point if nothing follows it: 595.4400 becomes 595.44 and
    // 600.0000 becomes 600. The point stops the loop, so zeros of the whole part stay.
    std::string text(buffer, result.ptr);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Packs codes of varying width into bytes, high bit first. Fewer than 8 bits wait between calls,
// so a 12-bit code fits the accumulator easily. A code must fit its stated width, or it would
// spill into the waiting bits. As a first call, put(256, 9) emits 0x80 and keeps one zero bit.
class BitWriter {
public:
    void put(uint32_t code, int bits) {
        acc_ = acc_ << bits | code;
        count_ += bits;
        while (count_ >= 8) {
            out_.push_back(static_cast<char>(acc_ >> (count_ - 8)));
            count_ -= 8;
        }
        acc_ &= (uint32_t{1} << count_) - 1;
    }
    std::string finish() {
        if (count_ > 0) out_.push_back(static_cast<char>(acc_ << (8 - count_)));
        count_ = 0;
        return std::move(out_);
    }

private:
    uint32_t acc_ = 0;
    int count_ = 0;
    std::string out_;
};

std::string flateEncode(const std::vector<uint8_t>& data) {
    // size is the buffer's capacity going in and the compressed length coming out. An empty result
    // can stand for failure because a finished zlib stream is never empty.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

// Runs data through the engine's encoder chain (optionally run-length, then
// ASCII85 or hexadecimal text) into out; false on a write error.
bool writeEncoded(FILE* out, const std::string& data, bool runLength, bool hex) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
    const auto source = std::make_unique<MemorySourceStream>(
        data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
    // An encoder deletes the encoder it reads from, never the plain source:
    // the run-length encoder passes to the text encoder once that exists.
    std::unique_ptr<Stream> runs;
    if (runLength) runs = std::make_unique<RunLengthEncodeFilter>(source.get());
    Stream* const chain = runs ? runs.get() : source.get();
    std::unique_ptr<Stream> text;
    if (hex) {
        text = std::make_unique<AsciiHexEncodeFilter>(chain);
    } else {
        text = std::make_unique<Ascii85EncodeFilter>(chain);
    }
    (void)runs.release();  // text deletes it now
    text->reset();
    char buffer[65536];
    bool ok = true;
    int n;
    while (ok && (n = text->readBlock(buffer, sizeof buffer)) > 0) {
        // readhexstring takes the digits only: the hex text's closing '>'
        // would be read as a stray token after the image.
        if (hex) n = static_cast<int>(std::remove(buffer, buffer + n, '>') - buffer);
        // A block that held only '>' leaves n at 0, which still counts as success, so reading goes
        // on.
        ok = std::fwrite(buffer, 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    }
    return ok;
}

}  // namespace

std::string lzwEncode(const uint8_t* data, size_t size) {
    constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258;
    // The table maps (prefix code, byte) to a code.
    std::vector<uint16_t> next(4096 * 256, 0);
    BitWriter bits;
    int width = 9;
    uint32_t nextCode = kFirst;
    bits.put(kClear, width);
    if (size == 0) {
        bits.put(kEnd, width);
        return bits.finish();
    }
    uint32_t prefix = data[0];
    for (size_t i = 1; i < size; ++i) {
        uint8_t c = data[i];
        // Zero marks an absent entry, which works because table codes start at 258. For the bytes
        // A A A, the first pair is new, so 65 goes out and the pair becomes 258; the third byte
        // then finds 258. The stream is 256, 65, 258, 257.
        uint16_t found = next[prefix * 256 + c];
        if (found != 0) {
            prefix = found;
            continue;
        }
        bits.put(prefix, width);
        next[prefix * 256 + c] = static_cast<uint16_t>(nextCode++);
        // The decoder, one entry behind, widens its codes one code early.
        if (nextCode >= (uint32_t{1} << width) && width < 12) ++width;
        // Starts over before the 12-bit codes run out. The clear code still goes out at the old
        // width; only after it do both sides return to 9 bits.
        if (nextCode >= 4095) {
            bits.put(kClear, width);
            std::fill(next.begin(), next.end(), 0);
            nextCode = kFirst;
            width = 9;
        }
        prefix = c;
    }
    bits.put(prefix, width);
    // The decoder adds an entry on reading the last prefix, though none is added here. At nextCode
    // 511 it therefore expects the end code in 10 bits, not 9.
    if (nextCode + 1 >= (uint32_t{1} << width) && width < 12) ++width;
    bits.put(kEnd, width);
    return bits.finish();
}

bool writeRasterPostScript(FILE* out, const RasterPostScriptPage& page, int level, bool eps,
                           const std::string& compression) {
    if (!out || page.width <= 0 || page.height <= 0) return false;
    if (page.components != 1 && page.components != 3) return false;
    const int bpc = page.components == 1 && page.bitsPerComponent == 1 ? 1 : 8;
    // A 10-pixel bilevel row takes (10 + 7) / 8 = 2 bytes, a 10-pixel RGB row 30. The samples must
    // match this size even when the caller's encoded data is written instead.
    const uint64_t rowBytes = (uint64_t(page.width) * page.components * bpc + 7) / 8;
    if (page.samples.size() != rowBytes * page.height) return false;
    if (level < 1 || level > 3) level = 1;
    const double xDpi = page.xDpi > 0 ? page.xDpi : 72, yDpi = page.yDpi > 0 ? page.yDpi : 72;
    const double w = page.width * 72.0 / xDpi, h = page.height * 72.0 / yDpi;
    const std::string W = number(w), H = number(h);

    // The data and its decode filters.
    std::string data, filters;
    bool runLength = false;
    if (level >= 2) {
        if (!page.encoded.empty() && compression == page.encodedFilter) {
            data = page.encoded;
            if (compression == "DCTDecode") filters = " /DCTDecode filter";
            if (compression == "CCITTFaxDecode") {
                filters = " << /K -1 /Columns " + std::to_string(page.width) + " /Rows " +
                          std::to_string(page.height) + " /BlackIs1 false >> /CCITTFaxDecode filter";
            }
        } else if (compression == "LZW") {
            data = lzwEncode(page.samples.data(), page.samples.size());
            filters = " /LZWDecode filter";
        } else if (compression == "Zip" && level >= 3) {
            data = flateEncode(page.samples);
            if (data.empty()) return false;
            filters = " /FlateDecode filter";
        } else if (compression == "None") {
            data.assign(page.samples.begin(), page.samples.end());
        } else {
            // Zip at level 2 also ends up here. The data stays raw for now, as writeEncoded
            // applies the run-length step.
            data.assign(page.samples.begin(), page.samples.end());
            runLength = true;
            filters = " /RunLengthDecode filter";
        }
    } else {
        data.assign(page.samples.begin(), page.samples.end());
    }

    std::string head;
    head += eps ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-3.0\n";
    head += "%%Creator: Quorivex\n";
    // Rounded up so that the box covers the whole image: 595.44 gives 596. The small offset keeps
    // rounding noise just above 612 from giving 613.
    head += "%%BoundingBox: 0 0 " + std::to_string(static_cast<long>(std::ceil(w - 1e-6))) + " " +
            std::to_string(static_cast<long>(std::ceil(h - 1e-6))) + "\n";
    head += "%%HiResBoundingBox: 0 0 " + W + " " + H + "\n";
    head += "%%LanguageLevel: " + std::to_string(level) + "\n";
    if (!eps) head += "%%DocumentMedia: Page " + W + " " + H + " 0 () ()\n";
    head += "%%Pages: 1\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n";
    // setpagedevice needs level 2, and an EPS file, meant to be placed on another page, must not
    // use it.
    if (!eps && level >= 2) head += "%%BeginPageSetup\n<< /PageSize [" + W + " " + H + "] >> setpagedevice\n%%EndPageSetup\n";
    head += "gsave\n" + W + " " + H + " scale\n";
    const std::string pw = std::to_string(page.width), ph = std::to_string(page.height);
    // Maps the unit square to samples, flipped because rows run from the top: at height 100, y = 1
    // gives -100 + 100 = 0, the first row.
    const std::string matrix = "[" + pw + " 0 0 -" + ph + " 0 " + ph + "]";
    if (level == 1) {
        head += "/line " + std::to_string(rowBytes) + " string def\n";
        head += pw + " " + ph + " " + std::to_string(bpc) + " " + matrix +
                " {currentfile line readhexstring pop}";
        head += page.components == 3 ? " false 3 colorimage\n" : " image\n";
    } else {
        head += page.components == 3 ? "/DeviceRGB setcolorspace\n" : "/DeviceGray setcolorspace\n";
        // The filters undo the encoding in reverse, ASCII85 first and then the compression. The
        // header must end right after the image operator, since currentfile reads the samples from
        // there.
        head += "<< /ImageType 1 /Width " + pw + " /Height " + ph + " /BitsPerComponent " +
                std::to_string(bpc) + " /Decode [" + (page.components == 3 ? "0 1 0 1 0 1" : "0 1") +
                "] /ImageMatrix " + matrix + "\n   /DataSource currentfile /ASCII85Decode filter" + filters +
                " >> image\n";
    }
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;
    if (!writeEncoded(out, data, runLength, level == 1)) return false;
    std::string tail = "\ngrestore\n";
    tail += "showpage\n%%PageTrailer\n%%Trailer\n%%EOF\n";
    return std::fwrite(tail.data(), 1, tail.size(), out) == tail.size();
}
