// The libFuzzer entry point of one fuzz executable: runs the target that the
// build names in QVX_FUZZ_TARGET_NAME.
#include <cstdio>
#include <cstdlib>

#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qvxfuzz::TargetFunction target = qvxfuzz::findTarget(QVX_FUZZ_TARGET_NAME);
    if (!target) {
        std::fprintf(stderr, "no fuzz target '%s' (have: %s)\n", QVX_FUZZ_TARGET_NAME,
                     qvxfuzz::targetNames());
        std::abort();
    }
    return target(data, size);
}
