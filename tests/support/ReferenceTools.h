// Guards for tests that compare against an outside reference (a tool, PIL,
// ../shared): when the reference is missing the test is skipped on a
// developer's machine, but fails, naming what is missing, when the
// environment variable CI is set, so that CI never passes without checking.
#pragma once

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qvxtest {

inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

// True when Debian's Python imports PIL (python3-pil).
inline bool havePil() {
    static int known = -1;
    if (known < 0) known = runCommand({systemPython(), "-c", "import PIL.Image"}).exitCode == 0 ? 1 : 0;
    return known == 1;
}

}  // namespace qvxtest

// Use at the top of a test body: skips or (in CI) fails when available is
// false; what names the missing reference.
#define QVX_REQUIRE_REFERENCE(available, what)                                 \
    do {                                                                       \
        if (!(available)) {                                                    \
            if (qvxtest::runningInCi()) {                                      \
                FAIL() << "missing outside reference in CI: " << (what);       \
            }                                                                  \
            GTEST_SKIP() << "outside reference missing: " << (what);           \
        }                                                                      \
    } while (0)

#define QVX_REQUIRE_TOOL(tool) QVX_REQUIRE_REFERENCE(qvxtest::haveTool(tool), tool)
