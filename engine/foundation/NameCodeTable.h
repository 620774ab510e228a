// NameCodeTable: an open-addressed table from NUL-terminated glyph names to
// integer codes, with linear probing from the name's home slot (hashName).
//
// The table owns copies of its names (in names; the slots point to them) and
// stores codes, not pointers. It grows
// to 2n+1 slots before it would become half full, so every probe ends at an
// empty slot. A name that is absent looks up as 0.
#pragma once

#include <vector>

#include "foundation/Memory.h"

struct NameCodeSlot {
    const char* name;  // the table's copy, or null for an empty slot
    int code;    // meaningful only when name is set
};

class NameCodeTable {
public:
    NameCodeTable();
    NameCodeTable(const NameCodeTable&) = delete;
    NameCodeTable& operator=(const NameCodeTable&) = delete;

    // Stores a copy of name with code, or replaces the code of a name that is
    // already present.
    void add(const char* name, int code);
    // The name's code, or 0 when the name is absent.
    int lookup(const char* name) const;
    // True with the name's code in *code when the name is present (a code
    // of 0 included).
    bool find(const char* name, int* code) const;

    // Number of slots.
    int getSize() const { return size; }

private:
    void growTable();

    MemArray<NameCodeSlot> slots;
    std::vector<MemBlockPtr<char>> names;
    int size;
    int count;  // adds made so far (replacements included); drives growth only
};
