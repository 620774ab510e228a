// Helpers of the fonts tests: a recorder of the fonts layer's diagnostics,
// and a configuration object built from given configuration lines and
// installed as the engine's current one for the life of the helper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineConfig.h"
#include "support/FontMessageLog.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

namespace fontstest {

// Records every diagnostic of the fonts layer while it lives.
using MessageLog = qvxtest::FontMessageLog;

// A configuration object made from configuration lines (with HOME pointing
// at an empty folder), installed as the current one; the previous object is
// put back when the helper goes away. lines may use "$DIR" for the helper's
// scratch folder.
class ScopedConfig {
public:
    explicit ScopedConfig(const std::vector<std::string>& lines = {});
    ~ScopedConfig();
    ScopedConfig(const ScopedConfig&) = delete;
    ScopedConfig& operator=(const ScopedConfig&) = delete;

    EngineConfig* get() const { return config.get(); }
    const std::string& dir() const { return scratch.path(); }
    // Writes a file in the scratch folder (sub-folders are made).
    void write(const std::string& relativePath, const std::string& data) const;

private:
    qvxtest::TempDir scratch;
    qvxtest::TempDir home;
    qvxtest::ScopedEnv homeEnv;
    std::unique_ptr<EngineConfig> config;
    EngineConfig* previous;
};

// Bytes of a hexadecimal text ("8141" -> 0x81 0x41).
std::string bytesOfHex(const std::string& hex);

}  // namespace fontstest
