#include "foundation/ByteString.h"
#include "foundation/EngineStrings.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

// The first call marks the texts ready once; concurrent and later calls
// return once it is done, and the engine's texts serve afterwards.
TEST(EngineStrings, InitialisesOnceFromAnyThread) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([] {
            initEngineStrings();
            EXPECT_TRUE(engineStringsReady());
        });
    }
    for (auto& t : threads) t.join();
    initEngineStrings();
    EXPECT_TRUE(engineStringsReady());
    std::unique_ptr<ByteString> s(ByteString::format("{0:02x}{1:s}", 171, "!"));
    EXPECT_STREQ(s->cString(), "ab!");
}
