// The PostScript device under allocation failure: pages of a document that
// reaches most of what writing allocates (fonts of every kind converted,
// images and masks, groups, annotations) are written again and again, with
// every allocation failing in turn; afterwards the leak checker must find
// nothing the failed runs left behind. Level 2 takes the fonts, the images
// and the annotations, level 3 the fonts again (CID fonts as CIDFonts). The
// page of shadings and patterns is left out: written as PostScript it makes
// some tens of thousands of allocations, too many to fail one by one in a
// test. One test per case, so that they run side by side.
//
// Disabled until the image output's filter chains hold their streams in
// owners: written images still leave their chains behind when an
// allocation fails (run it with --gtest_also_run_disabled_tests).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "PsTestSupport.h"
#include "postscript/PostScriptDevice.h"
#include "support/AllocationFaults.h"

class PostScriptDeviceFaultTest
    : public ::testing::TestWithParam<std::pair<PostScriptLevel, int>> {};

TEST_P(PostScriptDeviceFaultTest, DISABLED_WritingLeavesNothingBehind) {
    const auto [level, page] = GetParam();
    qvxtest::TempDir dir;
    std::string error;
    const std::string path = qvxtest::writeFaultDocument(dir, &error);
    ASSERT_FALSE(path.empty()) << error;
    const std::string out = dir.file("faults.ps");
    pstest::ConfigScope config;
    config->setPSLevel(level);
    auto document = pstest::openDocument(path);
    ASSERT_TRUE(document->isOk());
    const qvxtest::FaultWalk walk = qvxtest::walkAllocationFaults(
        [&] {
            PostScriptDevice device(out.c_str(), document.get(), page, page,
                                    PostScriptMode::Document);
            document->drawPages(&device, page, page, {.useMediaBox = true, .crop = false});
            device.finish();
        },
        40000);
    ASSERT_TRUE(walk.error.empty()) << walk.error;
    EXPECT_TRUE(walk.completed);
    EXPECT_EQ(walk.faults, walk.points);
    EXPECT_FALSE(walk.leaked);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PostScriptDeviceFaultTest,
    ::testing::Values(std::pair{PostScriptLevel::Level2, 1}, std::pair{PostScriptLevel::Level2, 2},
                      std::pair{PostScriptLevel::Level2, 4}, std::pair{PostScriptLevel::Level3, 1}),
    [](const ::testing::TestParamInfo<std::pair<PostScriptLevel, int>>& info) {
        return std::string(info.param.first == PostScriptLevel::Level3 ? "Level3" : "Level2") +
               "Page" + std::to_string(info.param.second);
    });
