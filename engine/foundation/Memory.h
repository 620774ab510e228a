// Checked allocation for the engine's raw buffers and arrays.
//
// Sizes and counts are signed 32-bit values; a negative value or an array
// whose byte size would reach 2^31 - 1 is refused. Every failure throws
// MemoryException, so a null result only ever means "nothing was asked for"
// (a size or count of 0). Blocks come from the C heap, uninitialised.
#pragma once

#include <memory>
#include <new>

// The engine's one exception: a bad size, an overflowing product or an
// exhausted heap. It carries no data; the catcher knows it by its type alone.
// It is a std::bad_alloc, so one handler catches it and the C++ library's own
// allocation failures alike.
class MemoryException : public std::bad_alloc {
public:
    MemoryException() {}
    const char* what() const noexcept override { return "engine memory exception"; }
};

// Blocks of this many bytes and more are mapped from the system on their
// own (Memory.cpp sets the C library's limit): each is taken new, faulted
// in page by page as it is first written, and given back when freed.
constexpr long kMemMappedBlockBytes = long(32) << 20;

void* memAlloc(int size);
void* memRealloc(void* block, int size);
void* memAllocArray(int count, int elementSize);
void* memReallocArray(void* block, int count, int elementSize);
void memFree(void* block);
char* copyCString(const char* text);

// Frees a block of memAlloc and its kin; a unique_ptr with it owns such a
// block, so the block goes on every path out of a scope, exceptions included.
struct MemFreeDeleter {
    void operator()(const void* block) const { memFree(const_cast<void*>(block)); }
};
template <class T>
using MemBlockPtr = std::unique_ptr<T, MemFreeDeleter>;
template <class T>
using MemArray = std::unique_ptr<T[], MemFreeDeleter>;

// Resizes the array a owns to count elements with memReallocArray. When that
// throws, a still owns its block, unchanged.
template <class T>
void memReallocInto(MemArray<T>& a, int count) {
    T* resized = static_cast<T*>(memReallocArray(a.get(), count, static_cast<int>(sizeof(T))));
    (void)a.release();  // the block moved into resized (or was freed for 0)
    a.reset(resized);
}
