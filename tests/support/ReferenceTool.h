// Guards for tests that compare against an outside reference tool: the test
// is skipped when the tool is missing, except under CI (the CI environment
// variable set), where a missing reference fails the test and names it.
#pragma once

#include <gtest/gtest.h>

#include "support/TestPaths.h"

namespace qvxtest {

// True when the CI environment variable is set to a non-empty value.
bool runningInCI();

}  // namespace qvxtest

#define QVX_REQUIRE_TOOL(tool)                                                   \
    do {                                                                         \
        if (!qvxtest::haveTool(tool)) {                                          \
            if (qvxtest::runningInCI()) {                                        \
                FAIL() << "reference tool missing under CI: " << (tool);         \
            } else {                                                             \
                GTEST_SKIP() << "reference tool not installed: " << (tool);      \
            }                                                                    \
        }                                                                        \
    } while (0)
