// RefCounted: the engine's one reference-count helper.
//
// A shared object derives from RefCounted<Count> and starts with a count of 1,
// the reference held by whoever created it. incRef() adds a reference;
// decRef() removes one and returns the count that remains, so the holder that
// sees 0 deletes the object (releaseRef() does both steps).
//
// Two counters exist:
//   RefCounted<int>               plain count, for objects used by one thread
//                                 at a time (PDF arrays, dictionaries, streams);
//   RefCounted<std::atomic<int>>  (LockedRefCounted) for objects that several
//                                 threads share and release concurrently.
//
// A count never goes below 0: releasing more references than exist is a
// programming error, but it does not wrap the counter.
#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

template <typename Count = int>
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // Adds one reference; returns the new count.
    int incRef() { return ++refCount; }

    // Removes one reference; returns the count that remains (0: delete now).
    int decRef() {
        if constexpr (std::is_same_v<Count, std::atomic<int>>) {
            int old = refCount.load(std::memory_order_relaxed);
            while (old > 0 &&
                   !refCount.compare_exchange_weak(old, old - 1, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed)) {
            }
            return old > 0 ? old - 1 : 0;
        } else {
            if (refCount > 0) {
                --refCount;
            }
            return refCount;
        }
    }

    int getRefCount() const { return refCount; }

protected:
    RefCounted() : refCount(1) {}
    ~RefCounted() = default;

private:
    Count refCount;
};

using LockedRefCounted = RefCounted<std::atomic<int>>;

// Drops one reference of obj and deletes it when that was the last one
// (through its virtual destructor when T has one). A null pointer is ignored.
template <typename T>
void releaseRef(T* obj) {
    if (obj && obj->decRef() == 0) {
        delete obj;
    }
}

// Holding one reference of a shared object in a std::unique_ptr: the holder
// releases its reference when it goes away (exceptions included), through
// releaseRef, so the last holder deletes the object.
struct RefReleaser {
    template <typename T>
    void operator()(T* object) const {
        releaseRef(object);
    }
};

template <typename T>
using RefPtr = std::unique_ptr<T, RefReleaser>;

// A new shared object, held by the reference its creator starts with.
template <typename T, typename... Args>
RefPtr<T> makeRef(Args&&... args) {
    return RefPtr<T>(new T(std::forward<Args>(args)...));
}
