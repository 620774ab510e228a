// AsciiHexDecodeFilter: the ASCIIHexDecode filter (ISO 32000-1, 7.4.2).
// Pairs of hexadecimal digits become bytes; white space is skipped and ">"
// ends the data. Malformed text never fails: a byte that is no digit counts
// as a 0 nibble, and text that ends without ">" delivers one final 0 byte.
#pragma once

#include "document/Stream.h"

class AsciiHexDecodeFilter : public ChainedStream {
public:
    explicit AsciiHexDecodeFilter(Stream* source);
    ~AsciiHexDecodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::AsciiHex; }
    void reset() override;
    int readChar() override {
        const int c = peekChar();
        buffered_ = -1;
        return c;
    }
    int peekChar() override;
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

private:
    int buffered_;  // the decoded byte waiting to be handed out, -1 when none
    bool atEnd_;
};
