// OwningStringHash: a StringHash whose values are objects of one type that
// the table owns. Its destructor deletes every value; remove hands the value
// back to the caller in a unique_ptr. Lookups and iteration keep the
// StringHash order and give typed pointers that stay the table's.
#pragma once

#include <memory>

#include "foundation/ByteString.h"
#include "foundation/StringHash.h"

template <class T>
class OwningStringHash {
public:
    // ownsKeys: the table deletes its keys too (else they must outlive it).
    explicit OwningStringHash(bool ownsKeys) : table(ownsKeys) {}
    ~OwningStringHash() {
        table.forEachValue([](void* value) { delete static_cast<T*>(value); });
    }
    OwningStringHash(const OwningStringHash&) = delete;
    OwningStringHash& operator=(const OwningStringHash&) = delete;

    // Adds an entry to a table that owns its keys. Nothing leaks when the
    // table cannot take it: the key is the table's from the call on, the
    // value is deleted.
    void add(std::unique_ptr<ByteString> key, std::unique_ptr<T> value) {
        table.add(key.release(), value.get());
        value.release();
    }
    // Adds an entry to a table that does not own its keys.
    void addBorrowedKey(ByteString* key, std::unique_ptr<T> value) {
        table.add(key, value.get());
        value.release();
    }

    T* lookup(const ByteString* key) const { return static_cast<T*>(table.lookup(key)); }
    T* lookupCString(const char* key) const { return static_cast<T*>(table.lookupCString(key)); }
    std::unique_ptr<T> remove(const ByteString* key) {
        return std::unique_ptr<T>(static_cast<T*>(table.remove(key)));
    }

    void startIteration(StringHashIter** iter) const { table.startIteration(iter); }
    bool nextEntry(StringHashIter** iter, ByteString** key, T** value) const {
        void* entry = nullptr;
        const bool more = table.nextEntry(iter, key, &entry);
        *value = static_cast<T*>(entry);
        return more;
    }
    void endIteration(StringHashIter** iter) const { table.endIteration(iter); }

    int getCount() const { return table.getCount(); }

private:
    StringHash table;
};
