// For a test that needs something from outside the project (a reference tool
// such as qpdf or Debian's Python with pikepdf, or the ../shared folder):
// when it is missing the test fails naming it where the environment variable
// CI is set, and is skipped otherwise. Use at the top of a test body.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define QVX_REQUIRE_OUTSIDE(available, what)                                  \
    do {                                                                      \
        if (!(available)) {                                                   \
            if (std::getenv("CI")) FAIL() << "missing in CI: " << (what);     \
            GTEST_SKIP() << "missing: " << (what);                            \
        }                                                                     \
    } while (0)
