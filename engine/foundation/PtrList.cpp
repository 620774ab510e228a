#include "foundation/PtrList.h"

#include "foundation/Memory.h"

#include <climits>
#include <cstring>

PtrList::PtrList() : capacity(8), length(0), increment(0) {
    data.reset(static_cast<void**>(memAllocArray(capacity, sizeof(void*))));
}

// One growth step. The capacity changes only together with a successful
// reallocation, so a failure leaves the list as it was.
void PtrList::grow() {
    int step = increment > 0 ? increment : capacity;
    if (step > INT_MAX - capacity) throw MemoryException();
    int newCapacity = capacity + step;
    memReallocInto(data, newCapacity);
    capacity = newCapacity;
}

// One shrink step, taken after a removal has lowered the length.
void PtrList::shrink() {
    int threshold = increment > 0 ? increment : capacity / 2;
    if (threshold > 0 && capacity - length >= threshold) {
        int newCapacity = capacity - threshold;
        memReallocInto(data, newCapacity);
        capacity = newCapacity;
    }
}

void PtrList::append(void* p) {
    if (length >= capacity) grow();
    data[length++] = p;
}

void PtrList::appendAll(const PtrList* other) {
    int n = other->length;  // read first: other may be this list
    if (n == 0) return;
    long long needed = static_cast<long long>(length) + n;
    if (needed > INT_MAX) throw MemoryException();
    while (needed > capacity) grow();
    // After growing, other->data is current even when other is this list; the
    // source range [0, n) and the target [length, length + n) do not overlap.
    std::memcpy(data.get() + length, other->data.get(), static_cast<size_t>(n) * sizeof(void*));
    length += n;
}

void* PtrList::removeAt(int i) {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(length)) return nullptr;
    void* p = data[i];
    if (i < length - 1) {
        std::memmove(data.get() + i, data.get() + i + 1,
                     static_cast<size_t>(length - i - 1) * sizeof(void*));
    }
    --length;
    shrink();
    return p;
}
