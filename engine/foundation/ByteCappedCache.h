// ByteCappedCache: values kept by key, the most recently used first, that
// take at most maxBytes together (each value counts the bytes it is kept
// with): keeping one more drops the least recently used until all fit.
// Callers choose what is worth keeping and how large one may be; a value
// stays at its address until it is dropped or replaced.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <utility>

template <typename Key, typename Value>
class ByteCappedCache {
public:
    explicit ByteCappedCache(int64_t maxBytes) : maxBytes(maxBytes) {}

    // The value kept under key, now the most recently used; null if none.
    Value* find(const Key& key) {
        auto it = index.find(key);
        if (it == index.end()) return nullptr;
        entries.splice(entries.begin(), entries, it->second);
        return &it->second->value;
    }
    // Keeps value under key in place of what was there, and returns it as
    // kept.
    Value* keep(const Key& key, Value value, int64_t bytes) {
        auto it = index.find(key);
        if (it != index.end()) {
            held -= it->second->bytes;
            entries.erase(it->second);
            index.erase(it);
        }
        while (!entries.empty() && held + bytes > maxBytes) {
            held -= entries.back().bytes;
            index.erase(entries.back().key);
            entries.pop_back();
        }
        entries.push_front(Entry{key, std::move(value), bytes});
        index[key] = entries.begin();
        held += bytes;
        return &entries.front().value;
    }
    void clear() {
        entries.clear();
        index.clear();
        held = 0;
    }
    int64_t heldBytes() const { return held; }

private:
    struct Entry {
        Key key;
        Value value;
        int64_t bytes;
    };
    const int64_t maxBytes;
    std::list<Entry> entries;  // most recently used first
    std::map<Key, typename std::list<Entry>::iterator> index;
    int64_t held = 0;
};
