// QVX_REQUIRE_REFERENCE: the check that a test's outside reference (a tool
// such as gs or Debian's Python, or the published data in ../shared) is
// there. When it is missing the test is skipped on a developer's machine,
// but fails, naming what is missing, when the environment variable CI is
// set, so that a CI run never passes without its references.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace qvxtest {

inline bool runningInCI() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

}  // namespace qvxtest

#define QVX_REQUIRE_REFERENCE(available, what)                                   \
    do {                                                                         \
        if (!(available)) {                                                      \
            if (qvxtest::runningInCI()) {                                        \
                FAIL() << "outside reference missing: " << (what);               \
            } else {                                                             \
                GTEST_SKIP() << "outside reference missing: " << (what);         \
            }                                                                    \
        }                                                                        \
    } while (0)
