#include "document/FileSourceStream.h"

#include <sys/types.h>

#include <cstring>

FileSourceStream::FileSourceStream(FILE* file, uint32_t start, bool limited, uint32_t length,
                                   PdfObject* dict)
    : SourceStream(dict),
      file(file),
      start(start),
      limited(limited),
      length(length),
      readPtr(buffer),
      endPtr(buffer),
      bufferOffset(start),
      savedPosition(0),
      saved(false) {}

FileSourceStream::~FileSourceStream() {
    close();
}

void FileSourceStream::reset() {
    // A window the buffer holds whole (a pattern's cell, a small form, run
    // over and over) is read again from there: the file is neither asked
    // where it stands nor moved, each of which is a call into the system
    // that costs more than running such a cell.
    if (windowHeld) {
        readPtr = buffer;
        endPtr = buffer + length;
        bufferOffset = start;
        heldPass = true;
        return;
    }
    heldPass = false;
    savedPosition = ftello(file);
    saved = savedPosition >= 0;
    fseeko(file, static_cast<off_t>(start), SEEK_SET);
    readPtr = endPtr = buffer;
    bufferOffset = start;
}

void FileSourceStream::close() {
    heldPass = false;
    if (saved) {
        fseeko(file, static_cast<off_t>(savedPosition), SEEK_SET);
        saved = false;
    }
}

bool FileSourceStream::fillBuffer() {
    bufferOffset += static_cast<uint64_t>(endPtr - buffer);
    readPtr = endPtr = buffer;
    uint64_t n = bufferSize;
    if (limited) {
        uint64_t end = static_cast<uint64_t>(start) + length;
        if (bufferOffset >= end) {
            return false;
        }
        if (bufferOffset + bufferSize > end) {
            n = end - bufferOffset;
        }
    }
    size_t got = std::fread(buffer, 1, static_cast<size_t>(n), file);
    endPtr = buffer + got;
    windowHeld = limited && bufferOffset == start && length > 0 && got == length;
    return got > 0;
}

int FileSourceStream::readBlock(char* out, int n) {
    int count = 0;
    while (count < n) {
        if (readPtr >= endPtr && !fillBuffer()) {
            break;
        }
        int run = static_cast<int>(endPtr - readPtr);
        if (run > n - count) {
            run = n - count;
        }
        std::memcpy(out + count, readPtr, static_cast<size_t>(run));
        readPtr += run;
        count += run;
    }
    return count;
}

int FileSourceStream::position() {
    // 32-bit offsets, as the PDF data gives them.
    return static_cast<int>(static_cast<uint32_t>(bufferOffset + static_cast<uint64_t>(readPtr - buffer)));
}

void FileSourceStream::seek(uint32_t pos, int direction) {
    if (heldPass) {
        // The pass began without moving the file: where it stood is kept
        // now, as reset keeps it, for close to go back to.
        heldPass = false;
        savedPosition = ftello(file);
        saved = savedPosition >= 0;
    }
    if (direction >= 0) {
        fseeko(file, static_cast<off_t>(pos), SEEK_SET);
        bufferOffset = pos;
    } else {
        fseeko(file, 0, SEEK_END);
        off_t size = ftello(file);
        if (size < 0) {
            size = 0;
        }
        off_t back = static_cast<off_t>(pos);
        if (back > size) {
            back = size;
        }
        fseeko(file, size - back, SEEK_SET);
        off_t here = ftello(file);
        bufferOffset = here < 0 ? 0 : static_cast<uint64_t>(here);
    }
    readPtr = endPtr = buffer;
    windowHeld = false;
}

std::unique_ptr<Stream> FileSourceStream::subStream(uint32_t newStart, bool newLimited,
                                                    uint32_t newLength, PdfObject* dict) {
    return std::make_unique<FileSourceStream>(file, newStart, newLimited, newLength, dict);
}

void FileSourceStream::moveStart(int delta) {
    start += static_cast<uint32_t>(delta);  // 32-bit offsets wrap, never overflow
    readPtr = endPtr = buffer;
    bufferOffset = start;
    windowHeld = false;
}
