// RunLengthEncodeFilter: writes its source in the run-length format of the
// RunLengthDecode filter (ISO 32000-1, 7.4.5), one run per refill: repeats
// of 2 to 128 equal bytes and literal runs of 1 to 128 bytes. The
// end-of-data byte 128 is never written; the text simply ends.
// The source is deleted with the filter only when it is an encoder itself.
#pragma once

#include "document/Stream.h"

class RunLengthEncodeFilter : public ChainedStream {
public:
    explicit RunLengthEncodeFilter(Stream* source);
    ~RunLengthEncodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override;
    int readChar() override {
        if (readPtr_ >= endPtr_ && !fillBuffer()) return -1;
        return *readPtr_++;
    }
    int peekChar() override {
        if (readPtr_ >= endPtr_ && !fillBuffer()) return -1;
        return *readPtr_;
    }
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool = true) override { return true; }
    bool isEncoder() override { return true; }

private:
    bool fillBuffer();

    // A length byte, up to 128 data bytes, and up to two bytes read ahead
    // for the next run (between the end pointer and the next end pointer).
    unsigned char buffer_[132];
    unsigned char* readPtr_;
    unsigned char* endPtr_;
    unsigned char* nextEnd_;
    bool atEnd_;
};
