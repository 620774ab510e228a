// Guard for tests that compare against an outside reference (a tool such as
// qpdf or jbig2dec, or the shared corpus and data): when the reference is
// missing, the test fails naming it when the environment variable CI is set
// (so CI never passes without its references) and is skipped otherwise.
// Defined only where TestPaths.h does not define it already.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestPaths.h"

#ifndef QVX_REQUIRE_REFERENCE
#define QVX_REQUIRE_REFERENCE(available, what)                                \
    do {                                                                      \
        if (!(available)) {                                                   \
            const char* ci = std::getenv("CI");                               \
            if (ci && *ci && std::string(ci) != "false")                      \
                FAIL() << "outside reference missing: " << (what);            \
            GTEST_SKIP() << "outside reference missing: " << (what);          \
        }                                                                     \
    } while (0)
#endif
