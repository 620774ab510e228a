// Replays the inputs that fuzzing once found faults with (fuzz/regressions/
// <target>/<file>) through the same fuzz targets, under the sanitizers of the
// test build, and runs every target over a few edge inputs, so that a fixed
// fault stays fixed and every target keeps working between fuzzing runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "support/TestPaths.h"

namespace {

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    std::istringstream in(qvxfuzz::targetNames());
    std::string name;
    while (in >> name) names.push_back(name);
    return names;
}

std::string regressionsDir() { return std::string(QVX_SOURCE_DIR) + "/fuzz/regressions"; }

TEST(FuzzRegressionTest, EveryTargetTakesEdgeInputs) {
    const std::vector<std::string> names = targetNames();
    ASSERT_FALSE(names.empty());
    const std::vector<std::string> inputs = {
        std::string(), std::string(1, '\0'), std::string(1, '\xff'), std::string(64, '\0'),
        std::string(4096, '\xff'), "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (const std::string& input : inputs) {
            EXPECT_EQ(0, qvxfuzz::findTarget(name.c_str())(
                             reinterpret_cast<const uint8_t*>(input.data()), input.size()));
        }
    }
}

TEST(FuzzRegressionTest, SavedInputsReplayCleanly) {
    namespace fs = std::filesystem;
    const fs::path root = regressionsDir();
    ASSERT_TRUE(fs::is_directory(root)) << root;
    for (const auto& folder : fs::directory_iterator(root)) {
        if (!folder.is_directory()) continue;
        const std::string name = folder.path().filename().string();
        SCOPED_TRACE(name);
        const qvxfuzz::TargetFunction target = qvxfuzz::findTarget(name.c_str());
        ASSERT_NE(nullptr, target) << "a regression folder names no target";
        for (const auto& file : fs::directory_iterator(folder.path())) {
            SCOPED_TRACE(file.path().filename().string());
            const std::string data = qvxtest::readFile(file.path().string());
            EXPECT_EQ(0, target(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        }
    }
}

}  // namespace
