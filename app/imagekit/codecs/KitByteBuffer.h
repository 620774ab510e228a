// KitByteBuffer: bytes of a file header or record being assembled, with
// little- and big-endian integer writers, then written out in one piece.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace imagekit {

class KitByteBuffer {
public:
    void byte(uint32_t v) { data_.push_back(static_cast<uint8_t>(v)); }
    void le16(uint32_t v) {
        byte(v);
        byte(v >> 8);
    }
    void le32(uint32_t v) {
        le16(v & 0xFFFF);
        le16(v >> 16);
    }
    void be16(uint32_t v) {
        byte(v >> 8);
        byte(v);
    }
    void be32(uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    }
    void append(const uint8_t* p, size_t n) { data_.insert(data_.end(), p, p + n); }
    void zeros(size_t n) { data_.insert(data_.end(), n, 0); }
    // Overwrites a little-endian 32-bit value written earlier.
    void patchLe32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t size() const { return data_.size(); }
    const uint8_t* data() const { return data_.data(); }
    void clear() { data_.clear(); }
    bool writeTo(FILE* f) const { return data_.empty() || std::fwrite(data_.data(), 1, data_.size(), f) == data_.size(); }

private:
    std::vector<uint8_t> data_;
};

}  // namespace imagekit
