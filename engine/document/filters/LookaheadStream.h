// LookaheadStream: keeps the next few bytes of its source visible at once
// (peekAt), for decoders that must look at a marker before consuming it.
// Owns its source and its window.
#pragma once

#include "document/Stream.h"
#include "foundation/Memory.h"

class LookaheadStream : public ChainedStream {
public:
    // size >= 1 bytes of look-ahead (a smaller size is taken as 1).
    LookaheadStream(Stream* source, int size);
    ~LookaheadStream() override;

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    // Resets the source and fills the window with its first bytes.
    void reset() override;
    int readChar() override;
    // The bytes readChar would give, taken from the source in one block.
    int readBlock(char* buffer, int n) override;
    int peekChar() override { return window_[0]; }
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool last = true) override;

    // The byte i places ahead (0 is the next one), -1 past the end of the
    // source; 0 <= i < size.
    int peekAt(int i) const { return window_[i]; }

private:
    MemArray<int> window_;
    int size_;
};
