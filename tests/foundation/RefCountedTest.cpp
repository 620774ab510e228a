/*
 * Checks when a reference-counted object dies, with a plain int count and an atomic one. Counted's
 * destructor raises a tally in the test's own frame, which shows whether a release deleted the
 * object.
 */
#include "foundation/RefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

template <typename Count>
class Counted : public RefCounted<Count> {
public:
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() { ++*deletions; }

private:
    int* deletions;
};

}  // namespace

TEST(RefCounted, LastReleaseDeletes) {
    int deletions = 0;
    auto* obj = new Counted<int>(&deletions);
    EXPECT_EQ(obj->getRefCount(), 1);
    EXPECT_EQ(obj->incRef(), 2);
    releaseRef(obj);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(obj->getRefCount(), 1);
    releaseRef(obj);
    EXPECT_EQ(deletions, 1);
    releaseRef(static_cast<Counted<int>*>(nullptr));
}

TEST(RefCounted, CountNeverGoesBelowZero) {
    int deletions = 0;
    Counted<int> plain(&deletions);
    EXPECT_EQ(plain.decRef(), 0);
    EXPECT_EQ(plain.decRef(), 0);
    LockedRefCounted* locked = new Counted<std::atomic<int>>(&deletions);
    EXPECT_EQ(locked->decRef(), 0);
    EXPECT_EQ(locked->decRef(), 0);
    // Reaching zero through decRef deletes nothing, so the test deletes the object itself, through
    // its full type.
    delete static_cast<Counted<std::atomic<int>>*>(locked);
    // Only the heap object has died; plain lives until the test returns.
    EXPECT_EQ(deletions, 1);
}

TEST(RefCounted, LockedCountSurvivesConcurrentHolders) {
    int deletions = 0;
    auto* obj = new Counted<std::atomic<int>>(&deletions);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([obj] {
            for (int i = 0; i < 10000; ++i) {
                // The creator's reference is held throughout, so the count stays between 1 and 5
                // and no thread's release is the last.
                obj->incRef();
                releaseRef(obj);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(obj->getRefCount(), 1);
    releaseRef(obj);
    EXPECT_EQ(deletions, 1);
}
