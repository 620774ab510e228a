/*
 * Keeps the next size_ characters of the source in a window ahead of the reader. Until reset fills
 * it, the window holds only -1, so the first reads look like the end of the data.
 */
#include "document/filters/LookaheadStream.h"

#include "foundation/Memory.h"

LookaheadStream::LookaheadStream(Stream* source, int size)
    : ChainedStream(source), size_(size < 1 ? 1 : size) {
    window_.reset(static_cast<int*>(memAllocArray(size_, static_cast<int>(sizeof(int)))));
    for (int i = 0; i < size_; ++i) window_[i] = -1;
}

LookaheadStream::~LookaheadStream() = default;

void LookaheadStream::reset() {
    source->reset();
    for (int i = 0; i < size_; ++i) window_[i] = source->readChar();
}

int LookaheadStream::readChar() {
    const int c = window_[0];
    for (int i = 1; i < size_; ++i) window_[i - 1] = window_[i];
    window_[size_ - 1] = source->readChar();
    return c;
}

int LookaheadStream::readBlock(char* buffer, int n) {
    // A block no longer than the window, or a window that holds the end of
    // the data, goes byte by byte.
    if (n <= size_ || window_[size_ - 1] < 0) return Stream::readBlock(buffer, n);
    for (int i = 0; i < size_; ++i) buffer[i] = static_cast<char>(window_[i]);
    // With a window of 4 and n of 10, 4 bytes come from the window and up to 6 straight from the
    // source, before the window is refilled.
    const int got = source->readBlock(buffer + size_, n - size_);
    for (int i = 0; i < size_; ++i) window_[i] = source->readChar();
    return size_ + (got > 0 ? got : 0);
}

bool LookaheadStream::isBinary(bool) { return source->isBinary(true); }
