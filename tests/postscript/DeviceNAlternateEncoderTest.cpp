// DeviceN image samples turned into bytes of the alternate space through
// the tint transform.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../content/ContentTestSupport.h"
#include "content/color/ColorSpace.h"
#include "content/color/ImageColorMap.h"
#include "document/MemorySourceStream.h"
#include "postscript/DeviceNAlternateEncoder.h"

namespace {

using contenttest::ObjectDoc;

TEST(DeviceNAlternateEncoderTest, PixelsBecomeAlternateSpaceBytes) {
    // Two inks a, b; CMYK alternate (a, b, 0, a*b); the last function also
    // overshoots its 0..1 outputs (2a) to show the clipping.
    const struct {
        const char* tint;
        std::vector<int> expected;
    } cases[] = {
        {"stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]|{ 2 copy mul 0 exch }",
         {255, 0, 0, 0, 128, 255, 0, 128}},
        {"stream:/FunctionType 4 /Domain [0 1 0 1] /Range [-5 5 -5 5 -5 5 -5 5]|"
         "{ pop 2 mul dup neg 0.5 0.5 }",
         {255, 0, 128, 128, 255, 0, 128, 128}},
    };
    for (const auto& c : cases) {
        ObjectDoc doc({{3, "[/DeviceN [/A /B] /DeviceCMYK 4 0 R]"}, {4, c.tint}});
        PdfObject spaceObj;
        doc.fetch(3, &spaceObj);
        RefPtr<ColorSpace> space = ColorSpace::parse(&spaceObj);
        ASSERT_NE(space, nullptr);
        PdfObject null;
        null.initNull();
        ImageColorMap map(8, &null, std::move(space));
        ASSERT_TRUE(map.isOk());
        static const char samples[] = {'\xff', '\x00', '\x80', '\xff'};
        auto* source = new MemorySourceStream(samples, 0, sizeof(samples), nullptr);
        {
            DeviceNAlternateEncoder encoder(source, 2, 1, &map);
            for (int pass = 0; pass < 2; ++pass) {  // reset starts over
                encoder.reset();
                std::vector<int> bytes;
                for (int b; (b = encoder.peekChar()) >= 0;) {
                    EXPECT_EQ(encoder.readChar(), b);
                    bytes.push_back(b);
                    ASSERT_LE(bytes.size(), 16u);
                }
                EXPECT_EQ(bytes, c.expected) << c.tint;
                EXPECT_EQ(encoder.readChar(), -1);
            }
        }
        delete source;  // not an encoder: the filter left it to its owner
    }
}

}  // namespace
