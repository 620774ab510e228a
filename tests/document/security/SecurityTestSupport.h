// Test helper for the security tests: serves bytes from memory as a source
// stream. (Object text such as `qpdf --show-object` prints is read with
// qvxtest::parsePdfValue, support/PdfValueText.h.)
#pragma once

#include <string>

#include "document/PdfObject.h"
#include "document/Stream.h"

namespace qvxsectest {

// Stored bytes for a decrypting stream to read. Records its deletion in
// *deleted (when given), so a test can see that its owner released it.
class StringSource : public SourceStream {
public:
    explicit StringSource(std::string data, bool* deleted = nullptr)
        : SourceStream(nullptr), data_(std::move(data)), deleted_(deleted) {}
    ~StringSource() override {
        if (deleted_) {
            *deleted_ = true;
        }
    }
    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override { pos_ = 0; }
    int readChar() override { return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_++]) : -1; }
    int peekChar() override { return pos_ < data_.size() ? static_cast<unsigned char>(data_[pos_]) : -1; }
    int position() override { return static_cast<int>(pos_); }
    void seek(uint32_t pos, int) override { pos_ = pos < data_.size() ? pos : data_.size(); }
    std::unique_ptr<Stream> subStream(uint32_t, bool, uint32_t, PdfObject*) override {
        return nullptr;
    }
    uint32_t startOffset() override { return 0; }
    void moveStart(int) override {}

private:
    std::string data_;
    size_t pos_ = 0;
    bool* deleted_;
};

}  // namespace qvxsectest
