// StringHash: a chained hash table from ByteString keys to one-word values.
//
// Values are untyped words (pointers, or integers cast to pointers) that the
// table never owns; 0 stands both for an absent key and for a stored 0.
// Keys are the ByteString objects passed to add, not copies: a table made
// with ownsKeys deletes them when their entry goes away, one made without
// leaves them to their owner (an owning table takes the key at add, also
// when the add fails). The table grows to 2n+1 buckets before an add
// would make it more than full. Keys match when they have the same length
// and the same bytes; the C-string operations find keys without NUL bytes.
#pragma once

#include "foundation/Memory.h"

class ByteString;

// One entry of a chain.
struct StringHashBucket {
    ByteString* key;
    void* value;
    StringHashBucket* next;
};

// The state of one iteration; made by startIteration, deleted by nextEntry at
// the end or by endIteration.
struct StringHashIter {
    int bucket;               // -1 before the first step
    StringHashBucket* entry;  // the entry last returned, or null
};

class StringHash {
public:
    explicit StringHash(bool ownsKeys);
    ~StringHash();
    StringHash(const StringHash&) = delete;
    StringHash& operator=(const StringHash&) = delete;

    // Puts a new entry at the head of key's chain; no check for an equal key
    // already present (the newest one is found first).
    void add(ByteString* key, void* value);
    void* lookup(const ByteString* key) const;
    void* lookupCString(const char* key) const;
    // Unlinks the entry that lookup would find and returns its value (null
    // when absent); with ownsKeys its stored key is deleted.
    void* remove(const ByteString* key);
    void* removeCString(const char* key);

    // Walks every entry, bucket 0 first and in chain order within a bucket.
    // The table must not change while an iteration is open.
    void startIteration(StringHashIter** iter) const;
    // The next entry's stored key (borrowed) and value, or false at the end,
    // where the iterator is deleted and *iter set to null.
    bool nextEntry(StringHashIter** iter, ByteString** key, void** value) const;
    // Ends an iteration before its end.
    void endIteration(StringHashIter** iter) const;
    // Calls visit(value) for every entry in iteration order without
    // allocating anything, so that a destructor can walk the table.
    template <class Visit>
    void forEachValue(Visit visit) const {
        for (int b = 0; b < size; ++b) {
            for (const StringHashBucket* entry = buckets[b]; entry; entry = entry->next) {
                visit(entry->value);
            }
        }
    }

    int getCount() const { return count; }
    // Number of buckets.
    int getSize() const { return size; }

private:
    StringHashBucket* findBucket(const ByteString* key, int* bucket) const;
    StringHashBucket* findBucketCString(const char* key, int* bucket) const;
    int hashString(const ByteString* key) const;
    void rehashLarger();
    void* unlink(StringHashBucket* entry, int bucket);

    bool ownsKeys;
    int size;
    int count;
    MemArray<StringHashBucket*> buckets;
};
