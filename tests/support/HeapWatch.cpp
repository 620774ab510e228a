/*
 * Measures a piece of work through allocation hooks that stay installed but count only while a
 * flag is up. Each function resets its counter, raises the flag, runs the work and reads the
 * counter. Without AddressSanitizer the work still runs and no number comes back.
 */
#include "support/HeapWatch.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
// The heap's bytes in use, as the test build's allocator counts them (freed
// blocks it holds back for its checks not included), and its hooks on every
// allocation and release.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace qvxtest {

namespace {

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> heapWatched{false};
std::atomic<size_t> heapPeak{0};
std::atomic<size_t> heapTaken{0};

void noteAllocation(const volatile void*, size_t size) {
    if (!heapWatched.load(std::memory_order_relaxed)) return;
    heapTaken.fetch_add(size, std::memory_order_relaxed);
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t seen = heapPeak.load(std::memory_order_relaxed);
    // A failed exchange puts the present peak into seen, so the loop ends once another thread has
    // stored a higher one.
    while (now > seen && !heapPeak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

// Empty because a release can only lower the count, never raise the peak.
void noteRelease(const volatile void*) {}

bool hookHeap() {
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease) != 0;
    return hooked;
}
#endif

}  // namespace

std::optional<size_t> heapPeakGrowth(const std::function<void()>& work) {
#if defined(__SANITIZE_ADDRESS__)
    if (!hookHeap()) return std::nullopt;
    const size_t start = __sanitizer_get_current_allocated_bytes();
    // Starting the peak at the present count keeps the difference from going below zero: work that
    // allocates nothing gives 0.
    heapPeak = start;
    heapWatched = true;
    work();
    heapWatched = false;
    return heapPeak.load() - start;
#else
    work();
    return std::nullopt;
#endif
}

std::optional<size_t> heapBytesTaken(const std::function<void()>& work) {
#if defined(__SANITIZE_ADDRESS__)
    if (!hookHeap()) return std::nullopt;
    heapTaken = 0;
    heapWatched = true;
    work();
    heapWatched = false;
    return heapTaken.load();
#else
    work();
    return std::nullopt;
#endif
}

}  // namespace qvxtest
