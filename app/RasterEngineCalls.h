// RasterEngineCalls: the raster conversion interface (open a PDF file, set
// numbered options (RasterEngineOption), count its pages, render pages into
// image files, close) as the run loops call it. rasterEngineCalls() forwards
// to the engine's own calls; tests put a fake in its place to watch what a
// loop asks for.
#pragma once

#include "RasterEngine.h"

#include <string>

class RasterEngineCalls {
public:
    virtual ~RasterEngineCalls() = default;
    // A handle above 0, or -2 the file is missing, -3 it does not open as a
    // PDF document, -4 it needs a password neither given one satisfies, -99
    // any other failure. Null passwords stand for none.
    virtual int open(const std::string& path, const char* ownerPassword,
                     const char* userPassword) = 0;
    // 1 when taken, -10 for a bad handle, -11 for an unknown code.
    virtual int setOption(int handle, int code, const char* text, int value) = 0;
    virtual int pageCount(int handle) = 0;
    // Renders a page into the engine's own name (the multi-page TIFF when
    // that is on): 1 when the page was written, a negative code otherwise.
    virtual int renderPage(int handle, int page) = 0;
    // Renders a page into name (no folder; the engine adds its output folder
    // and the format's extension): 1 when written, else a negative code.
    virtual int renderPageAs(int handle, int page, const std::string& name) = 0;
    // 1 when the page last rendered was drawn in part (too much work to
    // draw it all), else 0.
    virtual int pageDrawnInPart(int handle) {
        (void)handle;
        return 0;
    }
    // 1, or a negative code when a multi-page file could not be completed
    // (the document is closed all the same).
    virtual int close(int handle) = 0;
};

// The engine's raster conversion interface.
RasterEngineCalls& rasterEngineCalls();
