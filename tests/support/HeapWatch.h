// The most the heap held while a piece of work ran, as the test build's
// allocator counts it (AddressSanitizer's count of the bytes in use, read
// at every allocation): a bound on what the work allocated that the
// machine's state does not change, for tests that show a charge is made
// before what it pays for is allocated; and what it took in all, for tests
// that show a block is kept rather than taken again.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace qvxtest {

// The peak beyond what the heap held when work started; nothing without
// the test build's allocator.
std::optional<size_t> heapPeakGrowth(const std::function<void()>& work);
// The bytes of every block allocated while work ran, freed or not: what it
// took from the heap in all; nothing without the test build's allocator.
std::optional<size_t> heapBytesTaken(const std::function<void()>& work);

}  // namespace qvxtest
