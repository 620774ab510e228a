#include "document/filters/ImageSampleReader.h"

#include <array>
#include <cstring>

#include "content/interp/PageWorkBudget.h"
#include "document/Stream.h"
#include "foundation/Memory.h"

namespace {

// A byte of 1-bit samples as eight bytes of 0 or 1, in memory order.
constexpr std::array<std::array<uint8_t, 8>, 256> buildBitExpansion() {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int c = 0; c < 256; ++c)
        for (int b = 0; b < 8; ++b) t[c][b] = static_cast<uint8_t>((c >> (7 - b)) & 1);
    return t;
}

constexpr auto kBitExpansion = buildBitExpansion();

}  // namespace

ImageSampleReader::ImageSampleReader(Stream* stream, int width, int components, int bits,
                                     PageWorkBudget* budget)
    : stream_(stream),
      width_(width),
      components_(components),
      bits_(bits),
      values_(0),
      inputRowLength_(0),
      inputRow_(nullptr),
      unpackedRow_(nullptr),
      index_(0),
      budget_(budget) {
    if (bits_ < 1) bits_ = 1;
    if (components_ < 1) components_ = 1;
    // The product is formed in 64 bits: width and components both come
    // from the file. A row that cannot be addressed asks for -1 bytes,
    // which the allocator refuses.
    const int64_t values = width_ > 0 ? static_cast<int64_t>(width_) * components_ : 0;
    int inputSize = -1;
    int unpackedSize = -1;
    // Samples wider than 16 bits do not exist in PDF; they are refused
    // like an impossible size.
    if (bits_ <= 16 && values <= 2147483647 / bits_ - 7 &&
        (bits_ == 8 || width_ <= 2147483647 / components_)) {
        values_ = static_cast<int>(values);
        inputRowLength_ = static_cast<int>((values * bits_ + 7) / 8);
        inputSize = inputRowLength_;
        unpackedSize = bits_ == 1 ? ((values_ + 7) & ~7) : values_;
    }
    index_ = values_;
    inputBlock_.reset(static_cast<uint8_t*>(memAlloc(inputSize)));
    if (bits_ != 8) unpackedBlock_.reset(static_cast<uint8_t*>(memAlloc(unpackedSize)));
    inputRow_ = inputBlock_.get();
    unpackedRow_ = bits_ == 8 ? inputRow_ : unpackedBlock_.get();
}

ImageSampleReader::~ImageSampleReader() = default;

void ImageSampleReader::reset() { stream_->reset(); }

uint8_t* ImageSampleReader::readRow() {
    // An image without samples has no rows.
    if (values_ <= 0 || refused_) return nullptr;
    if (stream_->readBlock(reinterpret_cast<char*>(inputRow_), inputRowLength_) <
        inputRowLength_)
        return nullptr;

    if (bits_ == 8) return unpackedRow_;
    // The row's samples are paid for before they are unpacked (wider ones
    // cost no more than their bytes, paid with the image).
    if (bits_ < 8 &&
        !PageWorkBudget::payForLoad(budget_, PageWorkBudget::Load::UnpackedSamples, values_)) {
        refused_ = true;
        return nullptr;
    }
    if (bits_ == 1) {
        for (int i = 0; i < inputRowLength_; ++i)
            std::memcpy(unpackedRow_ + 8 * static_cast<size_t>(i), kBitExpansion[inputRow_[i]].data(), 8);
        return unpackedRow_;
    }

    // 2, 4 and other widths: the next bits bits, most significant first.
    const unsigned mask = (1u << bits_) - 1u;
    uint32_t buffer = 0;
    int count = 0;
    const uint8_t* in = inputRow_;
    for (int i = 0; i < values_; ++i) {
        while (count < bits_) {
            buffer = (buffer << 8) | *in++;
            count += 8;
        }
        count -= bits_;
        unsigned v = (buffer >> count) & mask;
        buffer &= (1u << count) - 1u;
        if (bits_ > 8) v >>= bits_ - 8;
        unpackedRow_[i] = static_cast<uint8_t>(v);
    }
    return unpackedRow_;
}

const uint8_t* ImageSampleReader::readPackedRow() {
    if (values_ <= 0) return nullptr;
    if (stream_->readBlock(reinterpret_cast<char*>(inputRow_), inputRowLength_) <
        inputRowLength_)
        return nullptr;
    return inputRow_;
}

bool ImageSampleReader::readPixel(uint8_t* out) {
    if (index_ >= values_) {
        if (!readRow()) return false;
        index_ = 0;
    }
    std::memcpy(out, unpackedRow_ + index_, static_cast<size_t>(components_));
    index_ += components_;
    return true;
}
