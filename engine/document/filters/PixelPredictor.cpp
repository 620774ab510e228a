#include "document/filters/PixelPredictor.h"

#include <cstdint>
#include <cstring>

#include "document/Stream.h"
#include "foundation/Memory.h"

namespace {

// The widest pixel: 32 components of 16 bits.
constexpr int kMaxPixelBytes = 64;

int absolute(int v) { return v < 0 ? -v : v; }

}  // namespace

PixelPredictor::PixelPredictor(Stream* owner, int predictor, int width, int components,
                               int bits)
    : owner_(owner),
      predictor_(predictor),
      width_(width),
      components_(components),
      bits_(bits),
      values_(0),
      pixelBytes_(1),
      rowLength_(0),
      position_(0),
      valid_(false) {
    // Every size is checked before it is formed, so that no product
    // overflows and the row stays below 2^31 bytes.
    if (width < 1 || components < 1 || components > 32 || bits < 1 || bits > 16) return;
    if (width >= 2147483647 / components) return;
    values_ = width * components;
    if (values_ >= 2147483640 / bits) return;
    pixelBytes_ = (components * bits + 7) / 8;
    if (pixelBytes_ < 1) pixelBytes_ = 1;
    rowLength_ = (values_ * bits + 7) / 8 + pixelBytes_;
    // The row is allocated when the first row is read: the parameters come
    // from the file, and a stream that is never read costs nothing.
    position_ = rowLength_;
    valid_ = true;
}

PixelPredictor::~PixelPredictor() = default;

void PixelPredictor::restart() {
    if (!valid_) return;
    if (row_) std::memset(row_.get(), 0, static_cast<size_t>(rowLength_));
    position_ = rowLength_;
}

int PixelPredictor::readBlock(char* buffer, int n) {
    int copied = 0;
    while (copied < n) {
        if (position_ >= rowLength_ && !nextRow()) break;
        int run = rowLength_ - position_;
        if (run > n - copied) run = n - copied;
        std::memcpy(buffer + copied, row_.get() + position_, static_cast<size_t>(run));
        position_ += run;
        copied += run;
    }
    return copied;
}

// Fetches and decodes the next row. The row buffer holds the previous row
// on entry (zeros before the first), preceded by pixel-bytes zero bytes that
// stand left of the first pixel.
bool PixelPredictor::nextRow() {
    if (!valid_) return false;
    int method = predictor_;
    if (predictor_ >= 10) {
        // PNG: every row starts with its own filter-type byte.
        int tag = owner_->readRawChar();
        if (tag < 0) return false;
        method = tag + 10;
    }
    // A row without a single byte ends the data.
    const int firstByte = owner_->readRawChar();
    if (firstByte < 0) return false;
    if (!row_) {
        row_.reset(static_cast<unsigned char*>(memAlloc(rowLength_)));
        std::memset(row_.get(), 0, static_cast<size_t>(rowLength_));
    }

    // The previous row's bytes, kept for pixel-bytes + 1 places so that the
    // up-left neighbour is at hand after the row has been overwritten.
    const int pb = pixelBytes_;
    const int ring = pb + 1;
    unsigned char previous[kMaxPixelBytes + 1];
    std::memset(previous, 0, sizeof previous);

    for (int i = pb; i < rowLength_; ++i) {
        const int up = row_[i];
        previous[i % ring] = static_cast<unsigned char>(up);
        const int c = i == pb ? firstByte : owner_->readRawChar();
        // A row cut short keeps the previous row's bytes from here on.
        if (c < 0) break;
        const int left = row_[i - pb];
        const int upLeft = previous[(i - pb) % ring];
        int value;
        switch (method) {
            case 11:  // Sub
                value = left + c;
                break;
            case 12:  // Up
                value = up + c;
                break;
            case 13:  // Average
                value = ((left + up) >> 1) + c;
                break;
            case 14: {  // Paeth
                const int p = left + up - upLeft;
                const int pa = absolute(p - left);
                const int pb2 = absolute(p - up);
                const int pc = absolute(p - upLeft);
                if (pa <= pb2 && pa <= pc)
                    value = left + c;
                else if (pb2 <= pc)
                    value = up + c;
                else
                    value = upLeft + c;
                break;
            }
            default:  // None, TIFF input, and any unknown method: copy
                value = c;
                break;
        }
        row_[i] = static_cast<unsigned char>(value & 0xff);
    }

    if (predictor_ == 2) undoTiffPrediction();
    position_ = pb;
    return true;
}

// TIFF predictor 2: each sample holds its difference from the previous
// sample of the same component in the row; sums are taken modulo 2^bits.
void PixelPredictor::undoTiffPrediction() {
    const int pb = pixelBytes_;
    if (bits_ == 8) {
        for (int i = pb; i < rowLength_; ++i)
            row_[i] = static_cast<unsigned char>(row_[i] + row_[i - components_]);
        return;
    }
    if (bits_ == 16) {
        // Samples of two bytes, most significant first.
        const int step = 2 * components_;
        for (int i = pb; i + 1 < rowLength_; i += 2) {
            const unsigned sum = ((static_cast<unsigned>(row_[i]) << 8) | row_[i + 1]) +
                                 ((static_cast<unsigned>(row_[i - step]) << 8) |
                                  row_[i - step + 1]);
            row_[i] = static_cast<unsigned char>((sum >> 8) & 0xff);
            row_[i + 1] = static_cast<unsigned char>(sum & 0xff);
        }
        return;
    }

    // Other widths: samples packed most significant bit first. Each sum is
    // written back in place; bits after the last sample keep their input.
    unsigned sums[33];
    std::memset(sums, 0, sizeof sums);
    const unsigned mask = (1u << bits_) - 1u;
    unsigned char* data = row_.get() + pb;
    int64_t bitPos = 0;
    int component = 0;
    for (int k = 0; k < values_; ++k) {
        unsigned sample = 0;
        for (int b = 0; b < bits_; ++b) {
            const int64_t at = bitPos + b;
            const unsigned bit = (data[at >> 3] >> (7 - static_cast<int>(at & 7))) & 1u;
            sample = (sample << 1) | bit;
        }
        sums[component] = (sums[component] + sample) & mask;
        const unsigned sum = sums[component];
        for (int b = 0; b < bits_; ++b) {
            const int64_t at = bitPos + b;
            const int shift = 7 - static_cast<int>(at & 7);
            const unsigned bit = (sum >> (bits_ - 1 - b)) & 1u;
            data[at >> 3] = static_cast<unsigned char>(
                (data[at >> 3] & ~(1u << shift)) | (bit << shift));
        }
        bitPos += bits_;
        if (++component == components_) component = 0;
    }
}
