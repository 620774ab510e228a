/*
 * Exercises a growable array of untyped pointers, checking its capacity along with its contents.
 * An append to a full array doubles it from the initial 8 slots, and a removal that leaves it half
 * full halves it, down to one slot. Each test builds its own lists, so the capacities expected
 * depend only on the calls made within that test.
 */
#include "foundation/PtrList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes a recognizable pointer value out of a number. It points to no object and may only be
// compared, never dereferenced.
void* tag(intptr_t n) {
    return reinterpret_cast<void*>(n);
}

}  // namespace

TEST(PtrList, GrowsByDoublingAndKeepsOrder) {
    PtrList list;
    EXPECT_EQ(list.getLength(), 0);
    EXPECT_EQ(list.getCapacity(), 8);
    for (int i = 1; i <= 17; ++i) {
        list.append(tag(i));
        int expected = i <= 8 ? 8 : i <= 16 ? 16 : 32;
        EXPECT_EQ(list.getCapacity(), expected) << "after append " << i;
    }
    ASSERT_EQ(list.getLength(), 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(list.get(i), tag(i + 1));
}

TEST(PtrList, AppendAllGrowsSeveralStepsAndLeavesSourceAlone) {
    PtrList source;
    for (int i = 0; i < 20; ++i) source.append(tag(100 + i));
    PtrList target;
    target.appendAll(&source);
    // Twenty elements don't fit after one doubling, so the capacity has to go from 8 through 16 to
    // 32.
    EXPECT_EQ(target.getCapacity(), 32);
    ASSERT_EQ(target.getLength(), 20);
    ASSERT_EQ(source.getLength(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(target.get(i), tag(100 + i));
        EXPECT_EQ(source.get(i), tag(100 + i));
    }

    PtrList empty;
    target.appendAll(&empty);
    EXPECT_EQ(target.getLength(), 20);
    EXPECT_EQ(target.getCapacity(), 32);

    // Appending a list to itself doubles its contents without reading past
    // the slot array.
    PtrList self;
    for (int i = 0; i < 5; ++i) self.append(tag(i));
    // The source grows while it is being read, so the number of elements to copy must be the 5
    // present at the start.
    self.appendAll(&self);
    ASSERT_EQ(self.getLength(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(self.get(i), tag(i % 5));
}

TEST(PtrList, RemoveAtMovesAndShrinks) {
    PtrList list;
    list.append(tag(1));
    list.append(tag(2));
    list.append(tag(3));
    EXPECT_EQ(list.removeAt(0), tag(1));
    ASSERT_EQ(list.getLength(), 2);
    EXPECT_EQ(list.get(0), tag(2));
    EXPECT_EQ(list.get(1), tag(3));
    EXPECT_EQ(list.removeAt(1), tag(3));  // the last element: a stack pop
    EXPECT_EQ(list.getLength(), 1);

    // 16 slots with 9 elements: the removal that leaves 8 halves the array,
    // and the next append doubles it again.
    PtrList big;
    for (int i = 0; i < 9; ++i) big.append(tag(i));
    EXPECT_EQ(big.getCapacity(), 16);
    EXPECT_EQ(big.removeAt(8), tag(8));
    EXPECT_EQ(big.getCapacity(), 8);
    big.append(tag(42));
    EXPECT_EQ(big.getCapacity(), 16);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(big.get(i), tag(i));
    EXPECT_EQ(big.get(8), tag(42));
}

TEST(PtrList, ShrinksToOneSlotButNeverZero) {
    PtrList list;
    list.append(tag(1));
    list.append(tag(2));
    list.append(tag(3));
    list.append(tag(4));
    list.append(tag(5));
    // Starting from 5 elements in 8 slots, the lengths left are 4, 3, 2, 1 and 0. Three elements
    // in 4 slots are more than half, so that step keeps the capacity.
    const int expectedCapacity[] = {4, 4, 2, 1, 1};  // after each removal of the last
    for (int k = 0; k < 5; ++k) {
        list.removeAt(list.getLength() - 1);
        EXPECT_EQ(list.getCapacity(), expectedCapacity[k]) << "removal " << k;
    }
    EXPECT_EQ(list.getLength(), 0);
    list.append(tag(7));
    EXPECT_EQ(list.getCapacity(), 1);
    EXPECT_EQ(list.get(0), tag(7));
}

TEST(PtrList, NullElementsAndOutOfRangeIndexes) {
    PtrList list;
    list.append(nullptr);
    list.append(tag(9));
    EXPECT_EQ(list.getLength(), 2);
    EXPECT_EQ(list.get(0), nullptr);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(2), nullptr);
    EXPECT_EQ(list.removeAt(5), nullptr);
    EXPECT_EQ(list.removeAt(-1), nullptr);
    EXPECT_EQ(list.getLength(), 2);
    // A stored null comes back just like the null for a bad index; only the length shows that
    // something was removed.
    EXPECT_EQ(list.removeAt(0), nullptr);
    EXPECT_EQ(list.get(0), tag(9));
}

TEST(PtrList, DoesNotOwnElements) {
    std::vector<std::string*> strings;
    {
        PtrList list;
        for (int i = 0; i < 3; ++i) {
            strings.push_back(new std::string(1, static_cast<char>('a' + i)));
            list.append(strings.back());
        }
    }
    // The list is gone; its elements are still alive and ours to delete.
    EXPECT_EQ(*strings[2], "c");
    for (std::string* s : strings) delete s;
}
