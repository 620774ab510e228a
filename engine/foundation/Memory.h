// Checked allocation for the engine's raw buffers and arrays.
//
// Sizes and counts are signed 32-bit values; a negative value or an array
// whose byte size would reach 2^31 - 1 is refused. Every failure throws
// MemoryException, so a null result only ever means "nothing was asked for"
// (a size or count of 0). Blocks come from the C heap, uninitialised.
#pragma once

// The engine's one exception: a bad size, an overflowing product or an
// exhausted heap. It carries no data; the catcher knows it by its type alone.
class MemoryException {
public:
    MemoryException() {}
    ~MemoryException() {}
};

void* memAlloc(int size);
void* memRealloc(void* block, int size);
void* memAllocArray(int count, int elementSize);
void* memReallocArray(void* block, int count, int elementSize);
void memFree(void* block);
char* copyCString(const char* text);
