// For tests that compare against an outside reference (a tool, Debian's
// Python, ../shared): when it is missing, the test fails naming it if the
// environment variable CI is set, and is skipped otherwise. A missing
// reference therefore never lets a test pass in CI.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

namespace qvxtest {

inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

}  // namespace qvxtest

// Use at the top of a test body; what names the missing reference.
#define QVX_REQUIRE_REFERENCE(available, what)                                 \
    do {                                                                       \
        if (!(available)) {                                                    \
            if (::qvxtest::runningInCi()) {                                    \
                FAIL() << "reference missing in CI: " << (what);               \
            } else {                                                           \
                GTEST_SKIP() << "reference missing: " << (what);               \
            }                                                                  \
        }                                                                      \
    } while (0)
