#include "foundation/Memory.h"

#include "foundation/AllocationFaults.h"

#include <malloc.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// Working blocks of a few hundred kilobytes to a few megabytes (a clip's
// flattened path, a scanner's crossings) are made and dropped thousands of
// times on a busy page. The C library starts out handing the top of its heap
// back to the system whenever more than 128 KiB lies free there, and raises
// that limit only once it has freed a block it mapped on its own: until then
// each new block is faulted in again page by page (clips of long curves set
// one after another after a page of nested clips took 923,000 page faults
// and five times the processor time they took alone). The limits are set at
// once to where the library's own raising stops: blocks of 32 MiB and more
// are mapped on their own and given back when freed, and at most 64 MiB free
// at the heap's top is kept for the next blocks.
const bool kHeapLimitsSet = [] {
    mallopt(M_MMAP_THRESHOLD, int(kMemMappedBlockBytes));
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
}();
}  // namespace

#ifdef QVX_ALLOCATION_FAULTS
namespace {
thread_local long allocationsBeforeFault = -1;
thread_local bool faultFired = false;
thread_local void (*faultObserver)() = nullptr;
}  // namespace

void memObserveFaultPoints(void (*observer)()) { faultObserver = observer; }

void memFailAfter(long count) {
    allocationsBeforeFault = count;
    faultFired = false;
}

bool memFaultFired() { return faultFired; }

long memAllocationsBeforeFault() { return allocationsBeforeFault; }

void memFaultPoint() {
    if (allocationsBeforeFault < 0) return;
    if (faultObserver) faultObserver();
    if (allocationsBeforeFault-- == 0) {
        faultFired = true;
        throw MemoryException();
    }
}
#endif

void* memAlloc(int size) {
    if (size < 0) throw MemoryException();
    if (size == 0) return nullptr;
    memFaultPoint();
    void* p = std::malloc(static_cast<size_t>(size));
    if (!p) throw MemoryException();
    return p;
}

void* memRealloc(void* block, int size) {
    if (size < 0) throw MemoryException();
    if (size == 0) {
        if (block) std::free(block);
        return nullptr;
    }
    memFaultPoint();
    void* p = block ? std::realloc(block, static_cast<size_t>(size))
                    : std::malloc(static_cast<size_t>(size));
    if (!p) throw MemoryException();
    return p;
}

// The array forms test in a fixed order: count 0, element size, negative
// count, then the quotient bound, so the product is formed only when it fits.
static void checkArray(int count, int elementSize) {
    if (elementSize <= 0) throw MemoryException();
    if (count < 0) throw MemoryException();
    if (count >= INT_MAX / elementSize) throw MemoryException();
}

void* memAllocArray(int count, int elementSize) {
    if (count == 0) return nullptr;
    checkArray(count, elementSize);
    return memAlloc(count * elementSize);
}

void* memReallocArray(void* block, int count, int elementSize) {
    if (count == 0) {
        memFree(block);
        return nullptr;
    }
    checkArray(count, elementSize);
    return memRealloc(block, count * elementSize);
}

void memFree(void* block) {
    if (block) std::free(block);
}

char* copyCString(const char* text) {
    size_t len = std::strlen(text);
    if (len >= static_cast<size_t>(INT_MAX)) throw MemoryException();
    char* p = static_cast<char*>(memAlloc(static_cast<int>(len) + 1));
    std::memcpy(p, text, len + 1);
    return p;
}
