// A recorder of the fonts layer's diagnostics, for the tests of every area
// whose work builds fonts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/ByteString.h"
#include "foundation/EngineError.h"

namespace qvxtest {

// Records every diagnostic of the fonts layer while it lives.
class FontMessageLog {
public:
    FontMessageLog();
    ~FontMessageLog();
    FontMessageLog(const FontMessageLog&) = delete;
    FontMessageLog& operator=(const FontMessageLog&) = delete;

    std::vector<std::string> messages() const;
    // Messages that contain text.
    int count(const std::string& text) const;
    void clear();

private:
    static void observe(ErrorKind kind, const ByteString* message, void* context);
    mutable std::mutex mutex;
    std::vector<std::string> recorded;
};

}  // namespace qvxtest
