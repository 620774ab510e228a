/*
 * Serves bytes from a borrowed memory buffer through a read index that counts from the buffer's
 * first byte. Block reads and seeks are held to the window between start and end(). Cutting a
 * sub-stream or moving the start only recomputes indices over the same data pointer, so no bytes
 * are copied.
 */
#include "document/MemorySourceStream.h"

#include <cstring>

MemorySourceStream::MemorySourceStream(const char* data, uint32_t start, uint32_t length,
                                       PdfObject* dict)
    : SourceStream(dict), data(data), start(start), length(length), readIndex(start) {}

int MemorySourceStream::readBlock(char* buffer, int n) {
    if (n <= 0) {
        return 0;
    }
    // The index may stand at or past the end; testing first keeps the unsigned subtraction from
    // wrapping.
    uint64_t available = readIndex < end() ? end() - readIndex : 0;
    uint64_t count = static_cast<uint64_t>(n) < available ? static_cast<uint64_t>(n) : available;
    if (count > 0) {
        std::memcpy(buffer, data + readIndex, static_cast<size_t>(count));
        readIndex += count;
    }
    return static_cast<int>(count);
}

void MemorySourceStream::seek(uint32_t pos, int direction) {
    // Signed 64-bit arithmetic lets a backward seek fall below the start before it is clamped: in
    // a window of 100 to 150, pos 80 from the end gives 70, raised to 100.
    int64_t i = direction >= 0 ? static_cast<int64_t>(pos)
                               : static_cast<int64_t>(end()) - static_cast<int64_t>(pos);
    if (i < static_cast<int64_t>(start)) {
        i = start;
    } else if (i > static_cast<int64_t>(end())) {
        i = static_cast<int64_t>(end());
    }
    readIndex = static_cast<uint64_t>(i);
}

std::unique_ptr<Stream> MemorySourceStream::subStream(uint32_t newStart, bool limited,
                                                      uint32_t newLength, PdfObject* dict) {
    uint64_t parentEnd = end();
    uint64_t from = newStart;
    uint64_t count;
    if (from > parentEnd) {
        // Begins past the parent's end: an empty window at that end.
        from = parentEnd;
        count = 0;
    } else if (!limited || from + newLength > parentEnd) {
        // A window of 20 bytes at 140 in a parent ending at 150 is cut to 10.
        count = parentEnd - from;
    } else {
        count = newLength;
    }
    return std::make_unique<MemorySourceStream>(data, static_cast<uint32_t>(from),
                                                static_cast<uint32_t>(count), dict);
}

void MemorySourceStream::moveStart(int delta) {
    // The end stays where it is; the start moves within [0, end].
    int64_t e = static_cast<int64_t>(end());
    int64_t s = static_cast<int64_t>(start) + delta;
    if (s < 0) {
        s = 0;
    } else if (s > e) {
        s = e;
    }
    start = static_cast<uint32_t>(s);
    // The length shrinks as the start advances: 100 + 50 moved by 20 becomes 120 + 30.
    length = static_cast<uint32_t>(e - s);
    readIndex = start;
}
