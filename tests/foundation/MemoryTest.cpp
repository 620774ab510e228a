/*
 * Checks the allocation functions at their limits: a size of zero gives null, a negative or too
 * large request throws MemoryException, and a resize that throws leaves the old block usable and
 * still the caller's to free.
 */
#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Memory, SizeZeroGivesNullAndNegativeThrows) {
    EXPECT_EQ(memAlloc(0), nullptr);
    EXPECT_THROW(memAlloc(-1), MemoryException);
    EXPECT_EQ(memRealloc(nullptr, 0), nullptr);
    void* p = memAlloc(8);
    EXPECT_THROW(memRealloc(p, -1), MemoryException);
    std::memset(p, 1, 8);  // still valid after the failed resize
    EXPECT_EQ(memRealloc(p, 0), nullptr);
    p = memRealloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    memFree(p);
    memFree(nullptr);
}

struct ArrayCase {
    int count;
    int elementSize;
    bool throws;
};

TEST(Memory, ArrayChecksInOrder) {
    // A zero count wins over a bad element size: 0 x -5 gives null, while 1 x 0 throws. The large
    // cases throw although their products fit in an int: 268435455 x 8 is 2147483640, below
    // 2147483647.
    const ArrayCase cases[] = {
        {0, 0, false},          {0, -5, false},       {1, 0, true},
        {-1, 4, true},          {1, -4, true},        {2147483647, 1, true},
        {268435455, 8, true},   {536870911, 4, true}, {3, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.elementSize);
        if (c.throws) {
            EXPECT_THROW(memAllocArray(c.count, c.elementSize), MemoryException);
            void* block = memAlloc(4);
            EXPECT_THROW(memReallocArray(block, c.count, c.elementSize), MemoryException);
            memFree(block);
        } else {
            void* p = memAllocArray(c.count, c.elementSize);
            EXPECT_EQ(p == nullptr, c.count == 0);
            memFree(p);
        }
    }
    void* block = memAlloc(4);
    EXPECT_EQ(memReallocArray(block, 0, 0), nullptr);
}

TEST(Memory, CopyCString) {
    char* e = copyCString("");
    EXPECT_EQ(e[0], '\0');
    memFree(e);
    char* s = copyCString("abc");
    EXPECT_STREQ(s, "abc");
    memFree(s);
}
