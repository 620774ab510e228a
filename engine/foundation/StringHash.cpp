/*
 * Keeps entries in singly linked chains that hang from an array of buckets. A bucket number
 * depends on the current size, so growing the array re-links the entries and makes an earlier hash
 * stale. Lookups and removals share one search per key form, and both removals end in unlink,
 * which frees the single entry. The state of an iteration lives on the heap until nextEntry
 * reaches the end or endIteration is called.
 */
#include "foundation/StringHash.h"

#include "foundation/ByteString.h"
#include "foundation/HashName.h"
#include "foundation/Memory.h"

#include <climits>
#include <memory>
#include <utility>

StringHash::StringHash(bool ownsKeysArg)
    : ownsKeys(ownsKeysArg), size(7), count(0) {
    buckets.reset(static_cast<StringHashBucket**>(memAllocArray(size, sizeof(StringHashBucket*))));
    // Null ends a chain, so each bucket must hold null before the first add or walk.
    for (int i = 0; i < size; ++i) buckets[i] = nullptr;
}

// Frees the entries, and the keys if owned. Values are not touched, so whoever owns them must
// delete them before this runs.
StringHash::~StringHash() {
    for (int i = 0; i < size; ++i) {
        StringHashBucket* entry = buckets[i];
        while (entry) {
            StringHashBucket* next = entry->next;
            if (ownsKeys) delete entry->key;
            delete entry;
            entry = next;
        }
    }
}

void StringHash::add(ByteString* key, void* value) {
    // A table that owns its keys owns this one from here on, also when the
    // table cannot grow or take the entry.
    std::unique_ptr<ByteString> owned(ownsKeys ? key : nullptr);
    // With 7 buckets, the eighth add finds count at 7 and grows the array to 15 first. This has to
    // precede the hash, which uses the current size.
    if (count >= size) rehashLarger();
    int h = hashString(key);
    buckets[h] = new StringHashBucket{key, value, buckets[h]};
    owned.release();
    ++count;
}

void* StringHash::lookup(const ByteString* key) const {
    int h;
    StringHashBucket* entry = findBucket(key, &h);
    return entry ? entry->value : nullptr;
}

void* StringHash::lookupCString(const char* key) const {
    int h;
    StringHashBucket* entry = findBucketCString(key, &h);
    return entry ? entry->value : nullptr;
}

// key may be the stored key itself: it is read only during the search, before unlink deletes it.
void* StringHash::remove(const ByteString* key) {
    int h;
    StringHashBucket* entry = findBucket(key, &h);
    return entry ? unlink(entry, h) : nullptr;
}

void* StringHash::removeCString(const char* key) {
    int h;
    StringHashBucket* entry = findBucketCString(key, &h);
    return entry ? unlink(entry, h) : nullptr;
}

// Takes entry out of bucket's chain, deletes it (and its stored key when the
// table owns its keys) and returns its value.
void* StringHash::unlink(StringHashBucket* entry, int bucket) {
    // link is the pointer that leads to entry, so the head and the middle of a chain are handled
    // alike. The loop has no null test: entry must be in this bucket.
    StringHashBucket** link = &buckets[bucket];
    while (*link != entry) link = &(*link)->next;
    *link = entry->next;
    void* value = entry->value;
    if (ownsKeys) delete entry->key;
    delete entry;
    --count;
    return value;
}

void StringHash::startIteration(StringHashIter** iter) const {
    *iter = new StringHashIter{-1, nullptr};
}

// When this returns false, key and value are not written. A null iterator, as left by a finished
// walk, gives false again.
bool StringHash::nextEntry(StringHashIter** iter, ByteString** key, void** value) const {
    StringHashIter* it = *iter;
    if (!it) return false;
    if (it->entry) it->entry = it->entry->next;
    // Skips empty buckets; since bucket starts at -1, the first step looks at bucket 0.
    while (!it->entry) {
        if (++it->bucket >= size) {
            delete it;
            *iter = nullptr;
            return false;
        }
        it->entry = buckets[it->bucket];
    }
    *key = it->entry->key;
    *value = it->entry->value;
    return true;
}

void StringHash::endIteration(StringHashIter** iter) const {
    delete *iter;
    *iter = nullptr;
}

StringHashBucket* StringHash::findBucket(const ByteString* key, int* bucket) const {
    *bucket = hashString(key);
    for (StringHashBucket* entry = buckets[*bucket]; entry; entry = entry->next) {
        if (entry->key->compare(*key) == 0) return entry;
    }
    return nullptr;
}

// This hash must give the same bucket as hashString for the same bytes, or keys stored by add
// would not be found here.
StringHashBucket* StringHash::findBucketCString(const char* key, int* bucket) const {
    *bucket = static_cast<int>(hashName(key, static_cast<uint32_t>(size)));
    for (StringHashBucket* entry = buckets[*bucket]; entry; entry = entry->next) {
        if (entry->key->compareCString(key) == 0) return entry;
    }
    return nullptr;
}

int StringHash::hashString(const ByteString* key) const {
    return static_cast<int>(hashNameBytes(key->cString(), key->length(),
                                          static_cast<uint32_t>(size)));
}

// Doubles the bucket array (2n+1). Entries are re-linked, not copied: the old
// chains are taken in bucket order, each from its head, and every entry is
// pushed onto the head of its new chain.
void StringHash::rehashLarger() {
    long long newSizeWide = 2LL * size + 1;
    if (newSizeWide > INT_MAX) throw MemoryException();
    int oldSize = size;
    int newSize = static_cast<int>(newSizeWide);
    // Allocated before a member changes, so a failure here leaves the table as it was.
    MemArray<StringHashBucket*> newBuckets(
        static_cast<StringHashBucket**>(memAllocArray(newSize, sizeof(StringHashBucket*))));
    for (int i = 0; i < newSize; ++i) newBuckets[i] = nullptr;
    const MemArray<StringHashBucket*> oldBuckets = std::exchange(buckets, std::move(newBuckets));
    // hashString reads size, so the new size must be in place before the entries are hashed again.
    size = newSize;
    for (int i = 0; i < oldSize; ++i) {
        while (StringHashBucket* entry = oldBuckets[i]) {
            oldBuckets[i] = entry->next;
            int h = hashString(entry->key);
            entry->next = buckets[h];
            buckets[h] = entry;
        }
    }
}
