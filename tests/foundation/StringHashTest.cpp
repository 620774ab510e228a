#include "foundation/StringHash.h"

#include "foundation/ByteString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void* word(intptr_t n) {
    return reinterpret_cast<void*>(n);
}

}  // namespace

// The bucket index examples: the same hash for ByteString and C-string keys.
TEST(StringHash, BucketExamples) {
    struct Case {
        const char* key;
        int bucket;  // of 7
    };
    const Case cases[] = {{"", 0}, {"abc", 6}, {"Times-Roman", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        StringHash table(true);
        table.add(new ByteString(c.key), word(1));
        StringHashIter* it;
        table.startIteration(&it);
        ByteString* key = nullptr;
        void* value = nullptr;
        ASSERT_TRUE(table.nextEntry(&it, &key, &value));
        // The only entry sits in the expected bucket.
        EXPECT_EQ(it->bucket, c.bucket);
        table.endIteration(&it);
        EXPECT_EQ(it, nullptr);
        EXPECT_EQ(table.lookupCString(c.key), word(1));
    }
}

TEST(StringHash, GrowsAtTheEighthAddAndKeepsKeys) {
    StringHash table(true);
    EXPECT_EQ(table.getSize(), 7);
    for (int i = 0; i < 7; ++i) table.add(new ByteString(("k" + std::to_string(i)).c_str()), word(i + 1));
    EXPECT_EQ(table.getSize(), 7);
    table.add(new ByteString("k7"), word(8));
    EXPECT_EQ(table.getSize(), 15);
    for (int i = 8; i < 100; ++i) table.add(new ByteString(("k" + std::to_string(i)).c_str()), word(i + 1));
    EXPECT_EQ(table.getSize(), 127);
    EXPECT_EQ(table.getCount(), 100);
    for (int i = 0; i < 100; ++i) {
        ByteString key(("k" + std::to_string(i)).c_str());
        EXPECT_EQ(table.lookup(&key), word(i + 1)) << i;
    }
}

TEST(StringHash, EqualKeysAndRemoval) {
    StringHash table(true);
    table.add(new ByteString("a"), word(1));
    table.add(new ByteString("a"), word(2));
    ByteString a("a");
    EXPECT_EQ(table.lookup(&a), word(2));
    for (int i = 0; i < 6; ++i) table.add(new ByteString(("x" + std::to_string(i)).c_str()), word(10));
    EXPECT_EQ(table.getSize(), 15);  // the 8th add grew the table and reversed "a"'s chain
    EXPECT_EQ(table.lookup(&a), word(1));
    // Removing with a different but equal ByteString deletes the stored key
    // (the leak checker would catch it otherwise) and leaves the argument.
    EXPECT_EQ(table.remove(&a), word(1));
    EXPECT_EQ(table.lookup(&a), word(2));
    EXPECT_EQ(a.length(), 1);
    EXPECT_EQ(table.removeCString("a"), word(2));
    EXPECT_EQ(table.lookupCString("a"), nullptr);
    EXPECT_EQ(table.getCount(), 6);
    // Removing an absent key changes nothing.
    EXPECT_EQ(table.removeCString("a"), nullptr);
    ByteString absent("absent");
    EXPECT_EQ(table.remove(&absent), nullptr);
    EXPECT_EQ(table.getCount(), 6);
}

TEST(StringHash, CStringOperationsAndNulBytes) {
    StringHash table(true);
    table.add(new ByteString("Helvetica"), word(5));
    table.add(new ByteString("a\0b", 3), word(6));
    EXPECT_EQ(table.lookupCString("Helvetica"), word(5));
    EXPECT_EQ(table.lookupCString("Helvetic"), nullptr);
    EXPECT_EQ(table.lookupCString("a"), nullptr);
    ByteString withNul("a\0b", 3);
    EXPECT_EQ(table.lookup(&withNul), word(6));
    ByteString prefix("a");
    EXPECT_EQ(table.lookup(&prefix), nullptr);
    EXPECT_EQ(table.removeCString("a"), nullptr);
    EXPECT_EQ(table.remove(&withNul), word(6));
}

TEST(StringHash, Iteration) {
    StringHash empty(false);
    StringHashIter* it = nullptr;
    empty.startIteration(&it);
    ByteString* key = nullptr;
    void* value = nullptr;
    EXPECT_FALSE(empty.nextEntry(&it, &key, &value));
    EXPECT_EQ(it, nullptr);
    EXPECT_FALSE(empty.nextEntry(&it, &key, &value));  // a null iterator ends at once

    // Keys that do not own themselves: the table leaves them alive.
    std::vector<std::unique_ptr<ByteString>> keys;
    StringHash table(false);
    for (const char* k : {"abc", "Times-Roman", ""}) {
        keys.push_back(std::make_unique<ByteString>(k));
        table.add(keys.back().get(), word(static_cast<intptr_t>(keys.size())));
    }
    std::vector<std::string> seen;
    table.startIteration(&it);
    while (table.nextEntry(&it, &key, &value)) {
        seen.emplace_back(key->cString(), key->length());
    }
    EXPECT_EQ(it, nullptr);
    // Bucket order: "" in 0, "Times-Roman" in 5, "abc" in 6.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "Times-Roman", "abc"}));
}
