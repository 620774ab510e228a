// Outside references (tools, ../shared) that a test needs: when one is
// missing the test is skipped on a developer machine, but fails in CI (the
// environment variable CI is set), naming what is missing, so that a
// reference never goes silently unchecked. A shared helper of the same name
// and meaning defined by TestPaths.h takes precedence.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestPaths.h"

#ifndef QVX_REQUIRE_REFERENCE
#define QVX_REQUIRE_REFERENCE(present, what)                                 \
    do {                                                                     \
        if (!(present)) {                                                    \
            if (std::getenv("CI")) {                                         \
                FAIL() << "missing outside reference: " << (what);           \
            } else {                                                         \
                GTEST_SKIP() << "missing outside reference: " << (what);     \
            }                                                                \
        }                                                                    \
    } while (0)
#endif
