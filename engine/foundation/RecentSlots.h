// RecentSlots: a few slots for things kept to be reused, the oldest replaced once all are
// taken: small caches whose entries are found by a scan.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <typename Entry, size_t kSlots>
class RecentSlots {
public:
    // Stores entry, in place of the oldest once every slot is taken, and
    // returns the stored one.
    Entry& add(Entry&& entry) {
        if (entries.size() < kSlots) {
            entries.push_back(std::move(entry));
            return entries.back();
        }
        Entry& replaced = entries[next];
        next = (next + 1) % kSlots;
        replaced = std::move(entry);
        return replaced;
    }

    typename std::vector<Entry>::iterator begin() { return entries.begin(); }
    typename std::vector<Entry>::iterator end() { return entries.end(); }

private:
    std::vector<Entry> entries;
    size_t next = 0;
};
