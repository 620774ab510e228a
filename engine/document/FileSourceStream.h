// FileSourceStream: a window of an open PDF file read through a 256-byte
// buffer.
//
// The file handle is borrowed (the document closes it). All streams over one
// file share its read position: reset() saves the position and seeks to the
// window's start, close() puts the saved position back, so a pass over one
// sub-stream may nest inside a pass over another. The buffer refills from
// wherever the file stands and never seeks by itself.
//
// Offsets are 32-bit as the PDF format's cross-reference data gives them; the
// file itself is positioned with 64-bit offsets, and the end of a limited
// window (start + length) is computed in 64 bits so that it never wraps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "document/Stream.h"

class FileSourceStream : public SourceStream {
public:
    // A window from start; limited to length bytes when limited. Takes over
    // the dictionary value (null pointer: no dictionary).
    FileSourceStream(FILE* file, uint32_t start, bool limited, uint32_t length, PdfObject* dict);
    // Closes first, restoring a pending saved position.
    ~FileSourceStream() override;

    StreamCodecKind kind() override { return StreamCodecKind::File; }
    void reset() override;
    void close() override;
    int readChar() override {
        return (readPtr < endPtr || fillBuffer()) ? (*readPtr++ & 0xff) : -1;
    }
    int peekChar() override {
        return (readPtr < endPtr || fillBuffer()) ? (*readPtr & 0xff) : -1;
    }
    int readBlock(char* buffer, int n) override;
    // The rest of the buffer: the file is not read.
    int waitingBytes(const unsigned char** run) override {
        *run = reinterpret_cast<const unsigned char*>(readPtr);
        return static_cast<int>(endPtr - readPtr);
    }
    void skipWaiting(int n) override { readPtr += n; }
    int position() override;
    void seek(uint32_t pos, int direction) override;

    std::unique_ptr<Stream> subStream(uint32_t start, bool limited, uint32_t length,
                                      PdfObject* dict) override;
    uint32_t startOffset() override { return start; }
    void moveStart(int delta) override;

private:
    static constexpr int bufferSize = 256;

    // Refills the empty buffer from the file's current position; false at
    // the end of the window or of the file.
    bool fillBuffer();

    FILE* file;
    uint32_t start;
    bool limited;
    uint32_t length;
    char buffer[bufferSize];
    char* readPtr;
    char* endPtr;
    uint64_t bufferOffset;  // file offset of buffer[0]
    int64_t savedPosition;
    bool saved;
    // True while the buffer holds the whole window, read from its start;
    // heldPass while a pass reads it from there, the file left where it was.
    bool windowHeld = false;
    bool heldPass = false;
};
