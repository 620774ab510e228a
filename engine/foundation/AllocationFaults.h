// Allocation faults on demand, for the tests only (the test build compiles
// the allocating files with QVX_ALLOCATION_FAULTS; elsewhere the counting
// step is empty and memFailAfter and memFaultFired do not exist).
//
// memFailAfter(n) lets n more allocations through the mem functions and
// ByteString's buffers succeed and makes the next one throw MemoryException,
// once; a negative n switches the faults off. Walking n over every
// allocation of a page shows that no exception between an allocation and
// its release leaks. memFaultPoint() is the counting step each allocation
// takes; memFaultFired() tells whether the fault asked for was thrown since
// the last memFailAfter (the engine may have turned it into a failure
// result). The count is per thread.
#pragma once

void memFailAfter(long count);
bool memFaultFired();
// The allocations still to succeed before the fault (negative when off).
long memAllocationsBeforeFault();

#ifdef QVX_ALLOCATION_FAULTS
void memFaultPoint();
#else
inline void memFaultPoint() {}
#endif
