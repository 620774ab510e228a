// The PostScript device under allocation failure: pages of a document that
// reaches most of what writing allocates (fonts of every kind converted,
// images and masks, shadings and patterns, groups, annotations) are written
// again and again, with allocations failing in turn; afterwards the leak
// checker must find nothing the failed runs left behind. Level 2 takes every
// page, level 3 the fonts again (CID fonts as CIDFonts). Writing a page makes
// some thousands of allocations, most of them the same few repeated in loops,
// so each run fails the first allocation made from a call stack not failed
// before. One test per case, so that they run side by side. CID fonts left
// out of their documents are walked apart: the stand-ins written for them
// hold code-to-Unicode and Unicode output maps while they allocate.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "PsTestSupport.h"
#include "document/Catalog.h"
#include "postscript/PostScriptDevice.h"
#include "support/AllocationFaults.h"
#include "support/CidFontFixtures.h"

class PostScriptDeviceFaultTest
    : public ::testing::TestWithParam<std::pair<PostScriptLevel, int>> {};

TEST_P(PostScriptDeviceFaultTest, WritingLeavesNothingBehind) {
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
    const auto write = [&] {
        // Writing leaves the page released; a run that failed between the
        // device's setup and the drawing left it loaded: every run starts
        // alike.
        document->catalog()->releasePage(page);
        PostScriptDevice device(out.c_str(), document.get(), page, page, PostScriptMode::Document);
        document->drawPages(&device, page, page, {.useMediaBox = true, .crop = false});
        device.finish();
    };
    // A first writing fills the document's caches (fonts, images), as in
    // the converter's second and later pages.
    write();
    const qvxtest::FaultWalk walk =
        qvxtest::walkAllocationFaults(write, 40000, qvxtest::FaultPoints::EachCallStack);
    ASSERT_TRUE(walk.error.empty()) << walk.error;
    EXPECT_TRUE(walk.completed);
    EXPECT_GT(walk.runs, 0);
    EXPECT_EQ(walk.faults, walk.runs);
    EXPECT_FALSE(walk.leaked);
}

class PostScriptCidStandInFaultTest : public ::testing::TestWithParam<std::string (*)()> {};

TEST_P(PostScriptCidStandInFaultTest, WritingLeavesNothingBehind) {
    qvxtest::TempDir dir;
    std::string missing;
    const std::string path = qvxtest::fixtureOrCorpusFile(dir, GetParam(), nullptr, &missing);
    QVX_REQUIRE_REFERENCE(!path.empty(), missing);
    const std::string out = dir.file("faults.ps");
    pstest::ConfigScope config;
    config->setPSLevel(PostScriptLevel::Level2);
    auto document = pstest::openDocument(path);
    ASSERT_TRUE(document->isOk());
    const auto write = [&] {
        document->catalog()->releasePage(1);
        PostScriptDevice device(out.c_str(), document.get(), 1, 1, PostScriptMode::Document);
        document->drawPages(&device, 1, 1, {.useMediaBox = true, .crop = false});
        device.finish();
    };
    write();
    EXPECT_TRUE(qvxtest::walkLeftNothing(
        qvxtest::walkAllocationFaults(write, 20000, qvxtest::FaultPoints::EachCallStack)));
}

INSTANTIATE_TEST_SUITE_P(Fonts, PostScriptCidStandInFaultTest,
                         ::testing::Values(qvxtest::nonEmbeddedIdentityFontPdf,
                                           qvxtest::japaneseHorizontalFontPdf),
                         [](const ::testing::TestParamInfo<std::string (*)()>& info) {
                             return std::string(info.index == 0 ? "IdentityWithToUnicode"
                                                                : "JapaneseCollection");
                         });

INSTANTIATE_TEST_SUITE_P(
    Pages, PostScriptDeviceFaultTest,
    ::testing::Values(std::pair{PostScriptLevel::Level2, 1}, std::pair{PostScriptLevel::Level2, 2},
                      std::pair{PostScriptLevel::Level2, 3}, std::pair{PostScriptLevel::Level2, 4},
                      std::pair{PostScriptLevel::Level3, 1}),
    [](const ::testing::TestParamInfo<std::pair<PostScriptLevel, int>>& info) {
        return std::string(info.param.first == PostScriptLevel::Level3 ? "Level3" : "Level2") +
               "Page" + std::to_string(info.param.second);
    });
