#include "foundation/NameCodeTable.h"

#include "foundation/HashName.h"
#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <string>

TEST(NameCodeTable, GrowsBeforeHalfFullAndKeepsAllNames) {
    NameCodeTable table;
    EXPECT_EQ(table.getSize(), 31);
    for (int i = 0; i < 15; ++i) table.add(("g" + std::to_string(i)).c_str(), 100 + i);
    EXPECT_EQ(table.getSize(), 31);
    table.add("g15", 115);  // the 16th add grows first
    EXPECT_EQ(table.getSize(), 63);
    for (int i = 16; i < 200; ++i) table.add(("g" + std::to_string(i)).c_str(), 100 + i);
    EXPECT_EQ(table.getSize(), 511);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(table.lookup(("g" + std::to_string(i)).c_str()), 100 + i) << i;
    }
}

TEST(NameCodeTable, ReplaceCopyAndAbsentNames) {
    NameCodeTable table;
    MemBlockPtr<char> name(copyCString("Euro"));
    table.add(name.get(), 1);
    table.add(name.get(), 2);
    name.reset();  // the table keeps its own copy
    EXPECT_EQ(table.lookup("Euro"), 2);
    table.add("zero", 0);
    EXPECT_EQ(table.lookup("zero"), 0);
    EXPECT_EQ(table.lookup("never"), 0);
    EXPECT_EQ(table.lookup(""), 0);
    EXPECT_EQ(table.lookup("Eur"), 0);
}

TEST(NameCodeTable, CollidingNamesWrapPastTheEnd) {
    // Find two names whose home slot is the last of 31, so the second probes
    // past the end of the array to slot 0.
    std::string found[2];
    int n = 0;
    for (int i = 0; i < 100000 && n < 2; ++i) {
        std::string s = "n" + std::to_string(i);
        if (hashName(s.c_str(), 31) == 30) found[n++] = s;
    }
    ASSERT_EQ(n, 2);
    NameCodeTable table;
    table.add(found[0].c_str(), 7);
    table.add(found[1].c_str(), 8);
    EXPECT_EQ(table.lookup(found[0].c_str()), 7);
    EXPECT_EQ(table.lookup(found[1].c_str()), 8);
    // A third name homed at slot 0 now probes past the wrapped entry.
    std::string atZero;
    for (int i = 0; i < 100000; ++i) {
        std::string s = "z" + std::to_string(i);
        if (hashName(s.c_str(), 31) == 0) {
            atZero = s;
            break;
        }
    }
    ASSERT_FALSE(atZero.empty());
    EXPECT_EQ(table.lookup(atZero.c_str()), 0);
    table.add(atZero.c_str(), 9);
    EXPECT_EQ(table.lookup(atZero.c_str()), 9);
    EXPECT_EQ(table.lookup(found[1].c_str()), 8);
}
