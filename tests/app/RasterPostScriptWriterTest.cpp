// The external image converter's raster PostScript writer under allocation
// failure, objects included: every encoder chain it builds is released
// however writing ends.
#include "RasterPostScriptWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/AllocationFaults.h"
#include "support/TestPaths.h"

TEST(RasterPostScriptWriter, EncoderChainsLeaveNothingOnAllocationFailure) {
    RasterPostScriptPage page;
    page.width = 4;
    page.height = 2;
    // Three bytes for each pixel, 4 * 2 * 3 = 24, so a change of width or height needs a new count
    // here.
    page.samples.assign(24, 0x40);
    struct Case {
        int level;
        const char* compression;
    };
    for (const Case c : {Case{1, "None"}, Case{2, "RLE"}, Case{2, "None"}, Case{3, "Zip"}}) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.compression);
        qvxtest::TempDir dir;
        const std::string path = dir.file("page.ps");
        // Handed to the fault walk as a callable it can run repeatedly, so each run opens the file
        // afresh, and "wb" empties what an earlier run left. The pointer closes the file on every
        // way out, including an exception from the writer, so the open file does not count as a
        // leak of the writer's.
        const auto write = [&] {
            const std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"),
                                                            std::fclose);
            ASSERT_TRUE(out);
            EXPECT_TRUE(writeRasterPostScript(out.get(), page, c.level, false, c.compression));
        };
        EXPECT_TRUE(qvxtest::walkLeftNothing(qvxtest::walkAllocationFaults(
            write, 1000, qvxtest::FaultPoints::Every, qvxtest::FaultKinds::WithObjects)));
    }
}
