// MemorySourceStream: a window of a memory buffer, read in place.
//
// The buffer is borrowed: it must outlive the stream and all its
// sub-streams. Positions count from the beginning of the buffer, not from the
// window's start. Windows are kept as indices, and a window never reaches
// outside the one it was cut from: a sub-stream that would begin past its
// parent's end, or a start moved past the end, gives an empty window.
#pragma once

#include <climits>
#include <cstdint>

#include "document/Stream.h"

class MemorySourceStream : public SourceStream {
public:
    // The window data[start .. start + length). Takes over the dictionary
    // value (null pointer: no dictionary).
    MemorySourceStream(const char* data, uint32_t start, uint32_t length, PdfObject* dict);

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override { readIndex = start; }
    int readChar() override { return readIndex < end() ? (data[readIndex++] & 0xff) : -1; }
    int peekChar() override { return readIndex < end() ? (data[readIndex] & 0xff) : -1; }
    int readBlock(char* buffer, int n) override;
    // The rest of the window (at most INT_MAX bytes of it at a time).
    int waitingBytes(const unsigned char** run) override {
        *run = reinterpret_cast<const unsigned char*>(data + readIndex);
        const uint64_t left = readIndex < end() ? end() - readIndex : 0;
        return static_cast<int>(left < INT_MAX ? left : INT_MAX);
    }
    void skipWaiting(int n) override { readIndex += static_cast<uint64_t>(n); }
    int position() override { return static_cast<int>(static_cast<uint32_t>(readIndex)); }
    void seek(uint32_t pos, int direction) override;

    std::unique_ptr<Stream> subStream(uint32_t start, bool limited, uint32_t length,
                                      PdfObject* dict) override;
    uint32_t startOffset() override { return start; }
    void moveStart(int delta) override;

private:
    uint64_t end() const { return static_cast<uint64_t>(start) + length; }

    const char* data;
    uint32_t start;
    uint32_t length;
    uint64_t readIndex;
};
