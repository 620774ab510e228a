#include "foundation/HashName.h"

#include <gtest/gtest.h>

TEST(HashName, Examples) {
    struct Case {
        const char* name;
        uint32_t buckets;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 7, 0},
        {"", 1, 0},
        {"abc", 0xFFFFFFFFu, 29798},  // the raw value
        {"abc", 7, 6},
        {"abc", 315, 188},
        {"Times-Roman", 0xFFFFFFFFu, 3623956124u},  // above 2^31: unsigned division
        {"Times-Roman", 7, 5},
        {"\xE9", 1000, 233},  // a high byte adds 233, never a negative value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hashName(c.name, c.buckets), c.expected);
    }
    // The counted form agrees on keys without NUL bytes and hashes NULs too.
    EXPECT_EQ(hashNameBytes("Times-Roman", 11, 7), 5u);
    EXPECT_EQ(hashNameBytes("a\0b", 3, 0xFFFFFFFFu), (97u * 17u + 0u) * 17u + 98u);
}
