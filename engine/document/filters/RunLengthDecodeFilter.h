// RunLengthDecodeFilter: the RunLengthDecode filter (ISO 32000-1, 7.4.5).
// A length byte below 128 copies the next length + 1 bytes, one above 128
// repeats the next byte 257 - length times, and 128 ends the data. A run cut
// short by the end of the source is completed with 0xFF bytes.
#pragma once

#include "document/Stream.h"

class RunLengthDecodeFilter : public ChainedStream {
public:
    explicit RunLengthDecodeFilter(Stream* source);
    ~RunLengthDecodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::RunLength; }
    void reset() override;
    int readChar() override {
        if (readPtr_ >= endPtr_ && !fillBuffer()) return -1;
        return *readPtr_++;
    }
    int peekChar() override {
        if (readPtr_ >= endPtr_ && !fillBuffer()) return -1;
        return *readPtr_;
    }
    int readBlock(char* buffer, int n) override;
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

private:
    bool fillBuffer();

    unsigned char buffer_[128];
    unsigned char* readPtr_;
    unsigned char* endPtr_;
    bool atEnd_;
};
