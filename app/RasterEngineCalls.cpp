/*
 * Forwards the interface's calls to the engine's free functions, passing paths and names as C
 * strings and handing result codes back as they come, except for the drawn-in-part answer.
 */
#include "RasterEngineCalls.h"

#include "RasterEngine.h"

namespace {

class EngineRasterCalls : public RasterEngineCalls {
public:
    int open(const std::string& path, const char* ownerPassword,
             const char* userPassword) override {
        return openRasterEngine(path.c_str(), ownerPassword, userPassword);
    }
    int setOption(int handle, int code, const char* text, int value) override {
        return setRasterEngineOption(handle, code, text, value);
    }
    int pageCount(int handle) override { return getRasterEnginePageCount(handle); }
    int renderPage(int handle, int page) override { return renderRasterEnginePage(handle, page); }
    int renderPageAs(int handle, int page, const std::string& name) override {
        return renderRasterEnginePageAs(handle, page, name.c_str());
    }
    int pageDrawnInPart(int handle) override {
        // Any answer other than 1 becomes 0, so callers get a plain yes or no.
        return getRasterEnginePageDrawnInPart(handle) == 1 ? 1 : 0;
    }
    int close(int handle) override { return closeRasterEngine(handle); }
};

}  // namespace

RasterEngineCalls& rasterEngineCalls() {
    // Built on the first call and shared by every caller.
    static EngineRasterCalls calls;
    return calls;
}
