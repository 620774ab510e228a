#include "RasterEngineCalls.h"

#if __has_include("RasterEngine.h")
#error "forward to RasterEngine"
#else
namespace {

// Until the raster conversion interface is part of the build, no document
// opens through it.
class UnavailableRasterCalls : public RasterEngineCalls {
public:
    int open(const std::string&, const char*, const char*) override { return -99; }
    int setOption(int, int, const char*, int) override { return -10; }
    int pageCount(int) override { return 0; }
    int renderPage(int, int) override { return -10; }
    int renderPageAs(int, int, const std::string&) override { return -10; }
    int close(int) override { return -10; }
};

}  // namespace

RasterEngineCalls& rasterEngineCalls() {
    static UnavailableRasterCalls calls;
    return calls;
}
#endif
