// Ascii85DecodeFilter: the ASCII85Decode filter (ISO 32000-1, 7.4.3).
// Groups of five characters "!" to "u" become four bytes, "z" stands for
// four zero bytes and "~" ends the data. No character is rejected: values
// outside the alphabet are used as they stand (modulo 2^32), and a final
// group cut short is padded with "u" and ends the data.
#pragma once

#include "document/Stream.h"

class Ascii85DecodeFilter : public ChainedStream {
public:
    explicit Ascii85DecodeFilter(Stream* source);
    ~Ascii85DecodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::Ascii85; }
    void reset() override;
    int readChar() override {
        const int c = peekChar();
        if (c >= 0) ++index_;
        return c;
    }
    int peekChar() override;
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

private:
    int nextNonSpace();

    int groupChars_[5];
    int groupBytes_[4];
    int index_;  // next group byte to hand out
    int count_;  // number of valid group bytes
    bool atEnd_;
};
