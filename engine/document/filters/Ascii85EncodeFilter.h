// Ascii85EncodeFilter: writes its source as base-85 text for the PostScript
// ASCII85Decode filter: lines of exactly 65 characters separated by LF, "z"
// for an all-zero group, and "~>" at the end.
// The source is deleted with the filter only when it is an encoder itself.
#pragma once

#include "document/Stream.h"

class Ascii85EncodeFilter : public ChainedStream {
public:
    explicit Ascii85EncodeFilter(Stream* source);
    ~Ascii85EncodeFilter() override;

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
    void put(char c);

    // Five digits, a line feed after any of them, and "~>".
    char buffer_[8];
    char* readPtr_;
    char* endPtr_;
    int lineLength_;
    bool atEnd_;
};
