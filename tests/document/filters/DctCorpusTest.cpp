// The DCT images of the real-world corpus (taken out by
// extractCorpusStreams), decoded by DctDecodeFilter under the
// sanitizers, and compared with djpeg where djpeg decodes them cleanly.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DctTestSupport.h"
#include "support/CorpusStreams.h"
#include "support/TestPaths.h"
#include "document/filters/DctDecodeFilter.h"

namespace {

TEST(DctCorpus, DecodesEveryDctImage) {
    qvxtest::TempDir dir;
    std::vector<qvxtest::CorpusStream> images;
    QVX_REQUIRE_REFERENCE(qvxtest::extractCorpusStreams(dir, "/DCTDecode", "DCT", "ColorTransform", &images),
                          "qpdf, Debian python3, ../shared/corpus");
    ASSERT_FALSE(images.empty());

    const bool haveDjpeg = qvxtest::haveTool("djpeg");
    qvxtest::requireReference(haveDjpeg, "djpeg");
    int compared = 0;
    for (const qvxtest::CorpusStream& image : images) {
        SCOPED_TRACE(image.label);
        const std::string jpeg = qvxtest::readFile(image.file);
        dcttest::Image frame;
        const std::string ours = dcttest::decode(jpeg, image.param, &frame);
        const size_t expected = static_cast<size_t>(frame.width > 0 ? frame.width : 0) *
                                static_cast<size_t>(frame.height > 0 ? frame.height : 0) *
                                static_cast<size_t>(frame.components);
        EXPECT_LE(ours.size(), expected);

        // Where djpeg decodes the image without a warning, so does this
        // decoder, and with the same samples (very large images are only
        // decoded, to keep the run short).
        if (!haveDjpeg || image.param != -1 || (frame.components != 1 && frame.components != 3)) continue;
        if (expected > 8000000) continue;
        dcttest::Image ref;
        int exitCode = -1;
        if (!dcttest::djpeg(dir, jpeg, &ref, &exitCode) || exitCode != 0) continue;
        ASSERT_EQ(ours.size(), ref.samples.size());
        EXPECT_LE(dcttest::maxDifference(ours, ref.samples), frame.components == 3 ? 3 : 2);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
