// Guards for tests that compare against an outside reference (a tool such
// as qpdf or jbig2dec, or the shared corpus and data): when the reference is
// missing, the test fails naming it when the environment variable CI is set
// (so CI never passes without its references) and is skipped otherwise.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define QVX_REQUIRE_REFERENCE(present, what)                                  \
    do {                                                                      \
        if (!(present)) {                                                     \
            if (std::getenv("CI")) FAIL() << "missing reference: " << (what); \
            GTEST_SKIP() << "missing reference: " << (what);                  \
        }                                                                     \
    } while (0)
