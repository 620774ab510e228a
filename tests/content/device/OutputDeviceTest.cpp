// The base behaviour of the output-device interface: point mapping through
// the default matrix, the order of the state sync, inline-image draining and
// the forwarding of the masked image forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/color/DeviceColorSpaces.h"
#include "content/color/ImageColorMap.h"
#include "content/device/OutputDevice.h"
#include "content/state/GraphicsState.h"
#include "document/MemorySourceStream.h"
#include "document/Page.h"
#include "support/RecordingDevice.h"

namespace {

// Answers the three queries that have no default and nothing else.
struct BareDevice : OutputDevice {
    bool isUpsideDown() override { return false; }
    bool drawsGlyphsSingly() override { return true; }
    bool runsType3Glyphs() override { return true; }
};

TEST(OutputDeviceTest, DefaultsOfTheQueries) {
    BareDevice d;
    EXPECT_FALSE(d.fillsTilingPatterns());
    EXPECT_FALSE(d.fillsShadings());
    EXPECT_FALSE(d.drawsForms());
    EXPECT_TRUE(d.wantsNonTextContent());
    EXPECT_FALSE(d.wantsGlyphCount());
    EXPECT_EQ(d.textEnabled, 1);
    EXPECT_TRUE(d.preparePageSlice(nullptr, 72, 72, 0, false, true, 0, 0, 0, 0, true, nullptr,
                                   nullptr));
    EXPECT_FALSE(d.beginType3Glyph(nullptr, 0, 0, 0, 0, 0, nullptr, 0));
    EXPECT_FALSE(d.fillFunctionShading(nullptr, nullptr));
    EXPECT_FALSE(d.fillAxialShading(nullptr, nullptr));
    EXPECT_FALSE(d.fillRadialShading(nullptr, nullptr));
}

TEST(OutputDeviceTest, PointsMapThroughTheDefaultMatrix) {
    BareDevice d;
    const double m[6] = {2, 0, 0, -2, 10, 100};
    d.setDefaultMatrix(m);
    const double inverse[6] = {0.5, 0, 0, -0.5, -5, 50};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(d.defaultMatrixInverse[i], inverse[i]) << i;
    double ux, uy;
    d.deviceToUser(14, 90, &ux, &uy);
    EXPECT_DOUBLE_EQ(ux, 2);
    EXPECT_DOUBLE_EQ(uy, 5);

    // Plus 0.5, truncated toward zero; huge values saturate.
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    d.setDefaultMatrix(identity);
    struct Case {
        double user;
        int device;
    };
    for (const Case& c : {Case{-1.3, 0}, Case{2.5, 3}, Case{-2.6, -2}, Case{1e300, 2147483647},
                          Case{-1e300, -2147483647 - 1}}) {
        int dx, dy;
        d.userToDevice(c.user, 0, &dx, &dy);
        EXPECT_EQ(dx, c.device) << c.user;
    }
    // A matrix without an inverse maps every device point to the origin.
    const double flat[6] = {1, 2, 2, 4, 0, 0};
    d.setDefaultMatrix(flat);
    d.deviceToUser(3, 4, &ux, &uy);
    EXPECT_EQ(ux, 0);
    EXPECT_EQ(uy, 0);
}

TEST(OutputDeviceTest, SyncAllStateCallsNineteenNotificationsFillColourFirst) {
    qvxtest::RecordingDevice d;
    GraphicsState state(72, 72, PdfRect{0, 0, 10, 10}, 0, false);
    d.syncAllState(&state);
    std::vector<std::string> ops;
    for (const auto& call : d.calls) ops.push_back(call.op);
    const std::vector<std::string> expected = {
        "syncAllState",           "onLineDashChange",        "onFlatnessChange",
        "onLineJoinChange",       "onLineCapChange",         "onMiterLimitChange",
        "onLineWidthChange",      "onStrokeAdjustChange",    "onFillColorSpaceChange",
        "onFillColorChange",      "onStrokeColorSpaceChange", "onStrokeColorChange",
        "onBlendModeChange",      "onFillOpacityChange",     "onStrokeOpacityChange",
        "onFillOverprintChange",  "onStrokeOverprintChange", "onOverprintModeChange",
        "onTransferChange",       "onFontChange"};
    EXPECT_EQ(ops, expected);
}

// The bytes an inline image takes: rows times bytes per row, read from the
// stream's start; nothing for an image that is a stream object of its own.
TEST(OutputDeviceTest, InlineImagesAreDrained) {
    const std::string data(100, 'x');
    BareDevice d;
    struct Case {
        const char* name;
        bool stencil;
        int width, height;
        bool isInline;
        int consumed;
    };
    for (const Case& c : {Case{"stencil 10x3", true, 10, 3, true, 6},
                          Case{"RGB 8-bit 5x2", false, 5, 2, true, 30},
                          Case{"not inline", false, 5, 2, false, 0},
                          Case{"past the end of the data", true, 800, 10, true, 100},
                          Case{"negative size", true, -8, 3, true, 0}}) {
        SCOPED_TRACE(c.name);
        MemorySourceStream stream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
        PdfObject noDecode;
        noDecode.initNull();
        ImageColorMap map(8, &noDecode, makeRef<DeviceRgbColorSpace>());
        if (c.stencil) {
            d.drawStencilMask(nullptr, nullptr, &stream, c.width, c.height, false, c.isInline);
        } else {
            d.drawSampledImage(nullptr, nullptr, &stream, c.width, c.height, &map, nullptr,
                               c.isInline);
        }
        EXPECT_EQ(stream.position(), c.consumed);
    }
}

// The masked forms and the stencil soft mask forward to the plain operations.
TEST(OutputDeviceTest, MaskedFormsForward) {
    qvxtest::RecordingDevice d;
    GraphicsState state(72, 72, PdfRect{0, 0, 10, 10}, 0, false);
    PdfObject noDecode;
    noDecode.initNull();
    ImageColorMap map(8, &noDecode, makeRef<DeviceGrayColorSpace>());
    d.OutputDevice::setSoftMaskFromStencil(&state, nullptr, nullptr, 4, 4, true, false);
    d.OutputDevice::drawImageWithStencil(&state, nullptr, nullptr, 3, 2, &map, nullptr, 1, 1,
                                         false);
    d.OutputDevice::drawImageWithSoftMask(&state, nullptr, nullptr, 3, 2, &map, nullptr, 1, 1,
                                          &map);
    ASSERT_EQ(d.calls.size(), 3u);
    EXPECT_EQ(d.calls[0].line.rfind("drawStencilMask size=4x4 cs=None bits=1 mask=stencil invert=1 inline=0", 0), 0u);
    EXPECT_EQ(d.calls[1].line.rfind("drawSampledImage size=3x2 cs=DeviceGray bits=8 mask=none inline=0", 0), 0u);
    EXPECT_EQ(d.calls[2].line.rfind("drawSampledImage size=3x2 cs=DeviceGray bits=8 mask=none inline=0", 0), 0u);
}

// The glyph line of the trace: Unicode values in hexadecimal (nothing when
// unknown), the code and the origin.
TEST(OutputDeviceTest, GlyphTraceLine) {
    qvxtest::RecordingDevice d;
    GraphicsState state(72, 72, PdfRect{0, 0, 10, 10}, 0, false);
    const int unicode[2] = {0x41, 0x301};
    d.drawGlyph(&state, 12.5, 700, 6, 0, 0, 0, 65, 1, unicode, 2);
    d.drawGlyph(&state, 1, 2, 0, 0, 0, 0, 7, 1, nullptr, 0);
    ASSERT_EQ(d.calls.size(), 2u);
    EXPECT_EQ(d.calls[0].line.rfind("glyph unicode=41,301 code=65 origin=12.5,700 ", 0), 0u);
    EXPECT_EQ(d.calls[1].line.rfind("glyph unicode= code=7 origin=1,2 ", 0), 0u);
}

}  // namespace
