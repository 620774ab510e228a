/*
 * Adds and finds glyph names by walking from a hashed slot until the name or an empty slot turns
 * up. add enlarges the array first when needed, and growTable places every name afresh because its
 * home slot depends on the slot count. Names are never removed, so an empty slot reliably ends a
 * search.
 */
#include "foundation/NameCodeTable.h"

#include "foundation/HashName.h"
#include "foundation/Memory.h"

#include <climits>
#include <cstring>
#include <utility>

NameCodeTable::NameCodeTable() : size(31), count(0) {
    slots.reset(static_cast<NameCodeSlot*>(memAllocArray(size, sizeof(NameCodeSlot))));
    for (int i = 0; i < size; ++i) slots[i].name = nullptr;
}

void NameCodeTable::growTable() {
    long long newSizeWide = 2LL * size + 1;
    if (newSizeWide > INT_MAX) throw MemoryException();
    int newSize = static_cast<int>(newSizeWide);
    MemArray<NameCodeSlot> newSlots(
        static_cast<NameCodeSlot*>(memAllocArray(newSize, sizeof(NameCodeSlot))));
    for (int i = 0; i < newSize; ++i) newSlots[i].name = nullptr;
    // Move every name (pointer and code) to its probe sequence in the new array.
    for (int i = 0; i < size; ++i) {
        if (!slots[i].name) continue;
        uint32_t h = hashName(slots[i].name, static_cast<uint32_t>(newSize));
        while (newSlots[h].name) {
            if (++h == static_cast<uint32_t>(newSize)) h = 0;
        }
        newSlots[h] = slots[i];
    }
    slots = std::move(newSlots);
    size = newSize;
}

void NameCodeTable::add(const char* name, int code) {
    // 31 / 2 is 15, so the sixteenth add grows the table to 63 slots. This comes before hashing
    // because h holds only for the current size.
    if (count >= size / 2) growTable();
    uint32_t h = hashName(name, static_cast<uint32_t>(size));
    while (slots[h].name) {
        if (std::strcmp(slots[h].name, name) == 0) {
            slots[h].code = code;
            ++count;
            return;
        }
        if (++h == static_cast<uint32_t>(size)) h = 0;
    }
    MemBlockPtr<char> copy(copyCString(name));
    names.push_back(std::move(copy));
    // names may reallocate later, but that moves only the owning pointers; the characters stay
    // put, so the slots' pointers remain valid.
    slots[h].name = names.back().get();
    slots[h].code = code;
    ++count;
}

int NameCodeTable::lookup(const char* name) const {
    int code = 0;
    return find(name, &code) ? code : 0;
}

bool NameCodeTable::find(const char* name, int* code) const {
    uint32_t h = hashName(name, static_cast<uint32_t>(size));
    while (slots[h].name) {
        if (std::strcmp(slots[h].name, name) == 0) {
            *code = slots[h].code;
            return true;
        }
        if (++h == static_cast<uint32_t>(size)) h = 0;
    }
    return false;
}
