// PtrList: the engine's growable sequence of untyped pointers.
//
// The list keeps its elements in the order they were added and owns only its
// slot array; the elements are borrowed (null is a valid element) and whoever
// fills a list deletes what it owns before deleting the list. The slot array
// doubles when it fills and halves as soon as half of it is free, never going
// below one slot.
#pragma once

#include "foundation/Memory.h"

class PtrList {
public:
    PtrList();
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    int getLength() const { return length; }
    // Element i, 0 <= i < length. An index outside that range gives null
    // rather than reading outside the slot array.
    void* get(int i) const {
        return static_cast<unsigned>(i) < static_cast<unsigned>(length) ? data[i] : nullptr;
    }
    // Number of slots in the slot array.
    int getCapacity() const { return capacity; }

    void append(void* p);
    // Appends every element of other, in order; other is left unchanged.
    void appendAll(const PtrList* other);
    // Removes element i and returns it; the elements behind it move down by
    // one. An index outside 0..length-1 changes nothing and gives null.
    void* removeAt(int i);

private:
    void grow();
    void shrink();

    MemArray<void*> data;
    int capacity;
    int length;
    int increment;  // 0: double when growing, halve when shrinking
};
