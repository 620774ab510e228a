// Allocation faults for the device tests: a walk that runs a piece of work
// once per allocation it makes, failing that allocation with
// MemoryException, and a document whose pages reach most of what the engine
// allocates while drawing (every font kind, images with every kind of mask,
// shadings, patterns, groups and soft masks, annotations with and without
// appearances, optional content).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/TestPaths.h"

namespace qvxtest {

// What a walk found.
struct FaultWalk {
    long points = 0;          // allocations of one whole run
    long runs = 0;            // runs made with an allocation failing
    long faults = 0;          // runs that met the injected MemoryException
    bool completed = false;   // a run got through with no fault left to inject
    bool leaked = true;       // the leak checker found unreachable blocks afterwards
    std::string error;        // not empty when the walk itself could not run
};

// Which allocations of a run a walk fails: every one, or, for work too large
// to fail allocation by allocation, the first made from each call stack
// (allocations repeated in a loop come from one stack; the same allocating
// function reached from elsewhere does not).
enum class FaultPoints { Every, EachCallStack };

// Which allocations count: those of the mem functions and ByteString's
// buffers, or objects created with new as well (the C++ allocation failure,
// which the engine lets pass like MemoryException).
enum class FaultKinds { MemFunctions, WithObjects };

// Runs work once whole to count its allocations, then once with each chosen
// one failing in turn (at most maxRuns runs), then asks the leak checker
// whether anything allocated on the way is unreachable. An exception other
// than MemoryException ends the walk and propagates. With objects, a failing
// new throws MemoryException too (it is a std::bad_alloc).
// A walk of many runs may be split into parts, each walked by a test of its
// own: part k of n fails the chosen allocations k, k + n, k + 2n ...
struct FaultShare {
    long part = 0;
    long parts = 1;
};

FaultWalk walkAllocationFaults(const std::function<void()>& work, long maxRuns,
                               FaultPoints points = FaultPoints::Every,
                               FaultKinds kinds = FaultKinds::MemFunctions,
                               FaultShare share = {});

// The allocations that work makes through the mem functions and
// ByteString's buffers: a measure of how much it does that the machine's
// speed does not change.
long countAllocations(const std::function<void()>& work);

// What every walk over a piece of work must show: it could run, each run
// met its fault, a run got through with none left, and nothing leaked.
::testing::AssertionResult walkLeftNothing(const FaultWalk& walk);

// Pages of the document writeFaultDocument writes: text in every font kind,
// images and masks, painting (shadings, patterns, groups, soft masks), and
// annotations with parameters fetched by reference (dash arrays, transfer
// functions, CIE and ICC-based colour spaces, a shading pattern's matrix).
constexpr int kFaultDocumentPages = 4;

// Writes the document into dir and returns its path; empty, with why in
// *error, when a font file or fontTools it is built from is missing.
std::string writeFaultDocument(const TempDir& dir, std::string* error);

}  // namespace qvxtest
