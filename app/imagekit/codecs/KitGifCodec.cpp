// GIF files through giflib, for images of 8 bits or fewer.
//
// The codec option chooses how the pixels are coded: LZW (giflib's own
// encoder), "no compression" or run-length coding. The last two write the LZW
// code stream themselves (GIF89a, appendix F) and hand it to giflib as
// already-compressed data, so every GIF reader decodes them:
// - no compression: only literal codes, with a clear code just before the
//   code width would grow, so every code keeps the initial width;
// - run-length: a run of one colour is sent as codes that stand for ever
//   longer runs of that colour. A decoder that meets the code it is about to
//   define takes the previous string plus its first pixel (the "KwKwK"
//   case), so after a run code of length n the next free code stands for a
//   run of n + 1; the encoder mirrors the decoder's table to know which codes
//   stand for which runs.
#include "imagekit/codecs/KitCodecs.h"

#include <gif_lib.h>

#include <vector>

namespace imagekit {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kTableLimit = 4093;   // clear well before the 4096-entry table is full

// Writes LZW codes, least significant bit first, and mirrors the decoder's
// table size and code width.
class GifCodeWriter {
public:
    explicit GifCodeWriter(int minCodeSize)
        : minCodeSize_(minCodeSize), clearCode_(1 << minCodeSize), endCode_(clearCode_ + 1),
          width_(minCodeSize + 1) {}

    void clear() {
        put(clearCode_);
        width_ = minCodeSize_ + 1;
        nextFree_ = clearCode_ + 2;
        first_ = true;
    }

    // Emits a data code; returns true when the decoder adds a table entry
    // for it (the entry's code is then nextFree() - 1).
    bool emit(int code) {
        put(code);
        if (first_) {
            first_ = false;
            return false;
        }
        ++nextFree_;
        if (nextFree_ == (1 << width_) && width_ < kMaxCodeBits) ++width_;
        return true;
    }

    void finish() {
        put(endCode_);
        if (bitCount_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
        bits_ = 0;
        bitCount_ = 0;
    }

    bool first() const { return first_; }
    int nextFree() const { return nextFree_; }
    int width() const { return width_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    void put(int code) {
        bits_ |= static_cast<uint32_t>(code) << bitCount_;
        bitCount_ += width_;
        while (bitCount_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            bitCount_ -= 8;
        }
    }

    int minCodeSize_;
    int clearCode_;
    int endCode_;
    int width_ = 0;
    int nextFree_ = 0;
    bool first_ = true;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    std::vector<uint8_t> bytes_;
};

// The image's palette indices, top row first, as one sequence.
std::vector<uint8_t> indexStream(const KitImage& image) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.topRow(y);
        for (int x = 0; x < image.width(); ++x) out.push_back(static_cast<uint8_t>(image.indexAt(row, x)));
    }
    return out;
}

std::vector<uint8_t> uncompressedCodes(const std::vector<uint8_t>& pixels, int minCodeSize) {
    GifCodeWriter w(minCodeSize);
    w.clear();
    int limit = 1 << (minCodeSize + 1);
    for (uint8_t p : pixels) {
        if (!w.first() && w.nextFree() + 1 >= limit) w.clear();
        w.emit(p);
    }
    w.finish();
    return std::move(w.bytes());
}

std::vector<uint8_t> runLengthCodes(const std::vector<uint8_t>& pixels, int minCodeSize) {
    GifCodeWriter w(minCodeSize);
    // runCode[c][n]: the code that stands for n pixels of colour c (0: none).
    std::vector<std::vector<int>> runCode(256);
    std::vector<int> touched;
    int prevColor = -1;   // colour of the previous code's run, -1 when mixed
    int prevLength = 0;
    auto reset = [&] {
        w.clear();
        for (int c : touched) runCode[static_cast<size_t>(c)].clear();
        touched.clear();
        prevColor = -1;
        prevLength = 0;
    };
    reset();
    size_t i = 0;
    while (i < pixels.size()) {
        int color = pixels[i];
        size_t run = 1;
        while (i + run < pixels.size() && pixels[i + run] == color) ++run;
        i += run;
        while (run > 0) {
            if (w.nextFree() >= kTableLimit) reset();
            std::vector<int>& codes = runCode[static_cast<size_t>(color)];
            // The longest run code already defined that fits.
            int length = 1, code = color;
            for (size_t n = std::min(run, codes.empty() ? size_t{0} : codes.size() - 1); n > 1; --n) {
                if (codes[n] != 0) {
                    length = static_cast<int>(n);
                    code = codes[n];
                    break;
                }
            }
            // The code about to be defined stands for one more than the last run.
            if (!w.first() && prevColor == color && static_cast<size_t>(prevLength) + 1 <= run &&
                prevLength + 1 > length) {
                length = prevLength + 1;
                code = w.nextFree();
            }
            bool added = w.emit(code);
            if (added) {
                if (prevColor == color) {
                    // The new entry is the previous run plus one pixel of this colour.
                    size_t n = static_cast<size_t>(prevLength) + 1;
                    if (codes.size() <= n) {
                        if (codes.empty()) touched.push_back(color);
                        codes.resize(n + 1, 0);
                    }
                    if (codes[n] == 0) codes[n] = w.nextFree() - 1;
                }
            }
            prevColor = color;
            prevLength = length;
            run -= static_cast<size_t>(length);
        }
    }
    w.finish();
    return std::move(w.bytes());
}

int writeToFile(GifFileType* gif, const GifByteType* data, int length) {
    FILE* f = static_cast<FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), f));
}

bool writeCodes(GifFileType* gif, const std::vector<uint8_t>& codes) {
    GifByteType block[256];
    size_t pos = 0;
    while (pos < codes.size()) {
        size_t n = std::min<size_t>(255, codes.size() - pos);
        block[0] = static_cast<GifByteType>(n);
        std::copy(codes.begin() + static_cast<long>(pos), codes.begin() + static_cast<long>(pos + n), block + 1);
        if (EGifPutCodeNext(gif, block) == GIF_ERROR) return false;
        pos += n;
    }
    return EGifPutCodeNext(gif, nullptr) != GIF_ERROR;
}

}  // namespace

bool encodeGif(KitImage& image, FILE* file) {
    if (image.bpp() > 8) return image.fail("GIF images must be 8 bit or less");
    if (image.width() > 65535 || image.height() > 65535) return image.fail("Image too large for GIF");
    uint32_t mode = image.codecOption(KitFormatGif);
    int colors = image.paletteSize();
    GifColorType map[256];
    for (int i = 0; i < colors; ++i) {
        const KitColor& c = image.palette()[i];
        map[i] = GifColorType{c.red, c.green, c.blue};
    }
    int error = 0;
    GifFileType* gif = EGifOpen(file, writeToFile, &error);
    if (!gif) return image.fail("GIF: cannot start the file");
    ColorMapObject* colorMap = GifMakeMapObject(colors, map);
    bool ok = colorMap != nullptr &&
              EGifPutScreenDesc(gif, image.width(), image.height(), image.bpp(), 0, colorMap) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) != GIF_ERROR;
    if (ok) {
        int minCodeSize = image.bpp() < 2 ? 2 : image.bpp();
        if (mode == kGifNone || mode == kGifRle) {
            std::vector<uint8_t> pixels = indexStream(image);
            ok = writeCodes(gif, mode == kGifNone ? uncompressedCodes(pixels, minCodeSize)
                                                  : runLengthCodes(pixels, minCodeSize));
        } else {
            std::vector<GifPixelType> line(static_cast<size_t>(image.width()));
            for (int y = 0; ok && y < image.height(); ++y) {
                const uint8_t* row = image.topRow(y);
                for (int x = 0; x < image.width(); ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(image.indexAt(row, x));
                ok = EGifPutLine(gif, line.data(), image.width()) != GIF_ERROR;
            }
        }
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR) ok = false;
    GifFreeMapObject(colorMap);
    return ok ? true : image.fail("GIF: cannot write the file");
}

}  // namespace imagekit
