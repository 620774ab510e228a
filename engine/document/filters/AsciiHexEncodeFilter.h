// AsciiHexEncodeFilter: writes its source as hexadecimal text for the
// PostScript ASCIIHexDecode filter: lower-case digit pairs in lines of 64
// digits separated by LF, with ">" right after the last digit.
// The source is deleted with the filter only when it is an encoder itself.
#pragma once

#include "document/Stream.h"

class AsciiHexEncodeFilter : public ChainedStream {
public:
    explicit AsciiHexEncodeFilter(Stream* source);
    ~AsciiHexEncodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override;
    int readChar() override {
        if (readPtr_ >= endPtr_ && !fillBuffer()) return -1;
        return static_cast<unsigned char>(*readPtr_++);
    }
    int peekChar() override {
        if (readPtr_ >= endPtr_ && !fillBuffer()) return -1;
        return static_cast<unsigned char>(*readPtr_);
    }
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool = true) override { return false; }
    bool isEncoder() override { return true; }

private:
    bool fillBuffer();

    char buffer_[4];
    char* readPtr_;
    char* endPtr_;
    int lineLength_;
    bool atEnd_;
};
