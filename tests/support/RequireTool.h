// Outside references a test needs (a tool on PATH, ../shared data): when one
// is missing the test is skipped on a developer machine, but fails in CI
// (the environment variable CI is set), naming what is missing, so that a
// comparison never passes without having run.
//
//   QVX_REQUIRE(qvxtest::haveTool("gs"), "gs (ghostscript)");
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

namespace qvxtest {

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

}  // namespace qvxtest

#define QVX_REQUIRE(condition, what)                                     \
    do {                                                                 \
        if (!(condition)) {                                              \
            if (qvxtest::inCi()) {                                       \
                FAIL() << "missing outside reference in CI: " << (what); \
            } else {                                                     \
                GTEST_SKIP() << "missing outside reference: " << (what); \
            }                                                            \
        }                                                                \
    } while (0)
