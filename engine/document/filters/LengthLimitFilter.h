// LengthLimitFilter: passes at most a given number of bytes of its source.
// One of the encoder streams that the PostScript output lays over data it
// does not own: the source is deleted with the filter only when it is an
// encoder itself.
#pragma once

#include "document/Stream.h"

class LengthLimitFilter : public ChainedStream {
public:
    // limit < 0 passes everything.
    LengthLimitFilter(Stream* source, int limit);
    ~LengthLimitFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override;
    int readChar() override {
        // Without a limit nothing is counted (the count could overflow).
        if (limit_ >= 0) {
            if (count_ >= limit_) return -1;
            ++count_;
        }
        return source->readChar();
    }
    int peekChar() override {
        if (limit_ >= 0 && count_ >= limit_) return -1;
        return source->peekChar();
    }
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool last = true) override;
    bool isEncoder() override { return true; }

private:
    int limit_;
    int count_;
};
