/*
 * Reads CI afresh on each call; unset and empty both give false.
 */
#include "support/ReferenceTool.h"

#include <cstdlib>

namespace qvxtest {

bool runningInCI() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

}  // namespace qvxtest
