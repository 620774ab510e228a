// Fuzz targets: each one feeds arbitrary bytes to one reader of the engine.
//
// A target is written once with QVX_FUZZ_TARGET(name) { ... return 0; } and
// registers itself by name. The libFuzzer build (fuzz/CMakeLists.txt) links
// every target into one executable per name whose entry point runs that
// target; the test suite links the same sources and replays the saved
// regression inputs of fuzz/regressions/<name>/ through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvxfuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

// Records a target; returns true so that it can initialise a static.
bool registerTarget(const char* name, TargetFunction function);
// The target of that name, or null.
TargetFunction findTarget(const char* name);
// The names of all targets, in registration order, separated by spaces.
const char* targetNames();

}  // namespace qvxfuzz

#define QVX_FUZZ_TARGET(name)                                                            \
    static int qvxFuzzTarget_##name(const uint8_t* data, size_t size);                  \
    [[maybe_unused]] static const bool qvxFuzzRegistered_##name =                        \
        ::qvxfuzz::registerTarget(#name, qvxFuzzTarget_##name);                          \
    static int qvxFuzzTarget_##name([[maybe_unused]] const uint8_t* data,                \
                                    [[maybe_unused]] size_t size)
