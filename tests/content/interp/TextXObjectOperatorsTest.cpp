// The text, XObject, image, marked-content and optional-content operators on
// written pages: glyph placement, image parameters and masks, inline images
// staying in step, hidden layers, self-drawing forms and Type 3 fonts,
// PostScript XObjects and annotation appearances.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "imagecodecs/Jpeg2000TestSupport.h"
#include "document/Annotation.h"
#include "content/interp/ContentInterpreter.h"
#include "document/Catalog.h"
#include "document/FileSourceStream.h"
#include "document/Page.h"
#include "content/color/ColorSpace.h"
#include "content/color/ImageColorMap.h"
#include "foundation/Memory.h"
#include "support/MutoolTrace.h"

namespace {

using interptest::FontConfig;
using interptest::linesOf;
using interptest::PageDoc;

const char* const kHelvetica =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
    "/Encoding /WinAnsiEncoding >> >>";

// The glyph lines' code and origin only.
std::vector<std::string> glyphOrigins(const qvxtest::RecordingDevice& device) {
    std::vector<std::string> out;
    for (const qvxtest::RecordedCall& c : device.only({"glyph"})) {
        const size_t advance = c.line.find(" advance=");
        const size_t code = c.line.find(" code=") + 1;
        out.push_back(c.line.substr(code, advance - code));
    }
    return out;
}

// Helvetica: "A" 667, space 278, "B" 667 thousandths.
TEST(TextOperatorsTest, GlyphPlacement) {
    FontConfig config;
    struct Case {
        const char* name;
        const char* content;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"advance by the widths", "BT /F1 10 Tf 5 7 Td (AB) Tj ET",
         {"code=65 origin=5,7", "code=66 origin=11.67,7"}},
        {"word spacing on a one-byte space only", "BT /F1 10 Tf 2 Tw ( B) Tj ET",
         {"code=32 origin=0,0", "code=66 origin=4.78,0"}},
        {"character spacing and horizontal scaling", "BT /F1 10 Tf 1 Tc 50 Tz (AB) Tj ET",
         {"code=65 origin=0,0", "code=66 origin=3.835,0"}},
        {"a TJ number moves back by n/1000 of the size", "BT /F1 12 Tf [(A) 1000 (B)] TJ ET",
         {"code=65 origin=0,0", "code=66 origin=-3.996,0"}},
        {"rise, leading and next line", "BT /F1 10 Tf 3 Ts 12 TL 0 50 Td T* (A) ' ET",
         {"code=65 origin=0,29"}},
        {"the double-quote operator sets the spacings", "BT /F1 10 Tf 0 20 Td 5 1 ( A) \" ET",
         {"code=32 origin=0,20", "code=65 origin=8.78,20"}},
        {"text matrix and TD set the leading", "BT /F1 10 Tf 2 0 0 2 10 10 Tm 0 -5 TD T* (A) Tj ET",
         {"code=65 origin=10,-10"}},
        {"no font: nothing shown", "BT (A) Tj [(B)] TJ ET", {}},
        {"a font tag the resources lack keeps the font", "BT /F1 10 Tf /F9 20 Tf (A) Tj (B) Tj ET",
         {"code=65 origin=0,0", "code=66 origin=6.67,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageDoc page(c.content, kHelvetica);
        ASSERT_TRUE(page.doc->isOk());
        EXPECT_EQ(glyphOrigins(*page.trace()), c.expected);
    }
}

// A device that takes whole strings gets one call per string, and the
// position still advances by the string's width.
TEST(TextOperatorsTest, WholeStringsAdvance) {
    FontConfig config;
    PageDoc page("BT /F1 10 Tf (AB) Tj 0 0 m 1 1 l S ET", kHelvetica);
    qvxtest::RecordingDevice device(false);
    device.glyphsSingly = false;
    qvxtest::tracePage(page.doc.get(), 1, &device);
    EXPECT_EQ(linesOf(device, {"drawWholeString"}),
              (std::vector<std::string>{"drawWholeString bytes=2"}));
}

// A one-page document whose optional-content group 20 is off and 21 on,
// named /Off and /On in the page's properties.
std::unique_ptr<PageDoc> layeredPage(const std::string& content, const std::string& resources,
                                     std::map<int, std::string> objects) {
    objects[20] = "<< /Type /OCG /Name (off) >>";
    objects[21] = "<< /Type /OCG /Name (on) >>";
    return std::make_unique<PageDoc>(
        content, "/Properties << /Off 20 0 R /On 21 0 R >> " + resources, objects, "4 0 R",
        "0 0 200 100", "/OCProperties << /OCGs [20 0 R 21 0 R] /D << /OFF [20 0 R] >> >>");
}

// Marked content: an "OC" section whose group is off hides text, paths,
// images and forms until its "EMC"; a visible group nested inside shows
// again; a hidden form is skipped; "ActualText" reaches the device.
TEST(MarkedContentTest, HiddenLayersDrawNothing) {
    FontConfig config;
    const std::string resources =
        std::string(kHelvetica) + " /XObject << /Im 22 0 R /Fm 23 0 R /Hid 24 0 R >>";
    const std::map<int, std::string> objects = {
        {22, "stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
             "/ColorSpace /DeviceGray|\x80"},
        {23, "stream:/Type /XObject /Subtype /Form /BBox [0 0 50 50]|0 0 9 9 re f"},
        {24, "stream:/Type /XObject /Subtype /Form /BBox [0 0 50 50] /OC 20 0 R|0 0 8 8 re f"},
    };
    auto page = layeredPage("/OC /Off BDC 0 0 1 1 re f BT /F1 10 Tf (A) Tj ET /Im Do /Fm Do "
                     "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI "
                     "/OC /On BDC 0 0 2 2 re f EMC 0 0 3 3 re f EMC "
                     "/Span << /ActualText <FEFF00410042> >> BDC 0 0 4 4 re f EMC /Hid Do "
                     "/Tag BMC EMC EMC 0 0 5 5 re f",
                     resources, objects);
    PdfDocument& doc = *page->doc;
    ASSERT_TRUE(doc.isOk());
    qvxtest::RecordingDevice device(false);
    qvxtest::tracePage(&doc, 1, &device);
    std::vector<std::string> drawn;
    for (const qvxtest::RecordedCall& c :
         device.only({"fill", "glyph", "drawSampledImage", "beginReplacementText",
                      "endReplacementText"})) {
        drawn.push_back(c.op == "fill" ? c.line.substr(0, c.line.find(" l ")) : c.line);
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"fill path=[m 0 0", "beginReplacementText unicode=41,42",
                                               "fill path=[m 0 0", "endReplacementText",
                                               "fill path=[m 0 0"}));
    // The fills drawn are the 2, 4 and 5 unit squares.
    const std::vector<qvxtest::RecordedCall> fills = device.only({"fill"});
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[0].path[2].points[0], 2);
    EXPECT_EQ(fills[1].path[2].points[0], 4);
    EXPECT_EQ(fills[2].path[2].points[0], 5);
}

// Inline images of several kinds in a row: each image reaches the device
// with its size and colour space and the operators after each "EI" run, as
// mutool sees them.
TEST(ImageOperatorsTest, InlineImagesStayInStep) {
    const std::string content =
        "q 10 0 0 10 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q 0 0 1 1 re f "
        "q 10 0 0 10 20 0 cm BI /W 3 /H 1 /BPC 8 /CS /RGB /F /AHx ID 010203040506070809> EI Q "
        "0 0 2 2 re f "
        "q 10 0 0 10 40 0 cm BI /W 4 /H 2 /IM true /D [1 0] ID \x0f\xf0 EI Q 0 0 3 3 re f "
        "q 10 0 0 10 60 0 cm BI /W 2 /H 1 /BPC 4 /CS [/I /RGB 1 <000000ffffff>] ID \x01 EI "
        "Q 0 0 4 4 re f";
    PageDoc page(content);
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    std::vector<std::string> seen;
    for (const qvxtest::RecordedCall& c :
         device->only({"fill", "drawSampledImage", "drawStencilMask"})) {
        seen.push_back(c.op == "fill" ? "fill" : c.line.substr(0, c.line.find(" ctm=")));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "drawSampledImage size=2x2 cs=DeviceGray bits=8 mask=none inline=1", "fill",
                        "drawSampledImage size=3x1 cs=DeviceRGB bits=8 mask=none inline=1", "fill",
                        "drawStencilMask size=4x2 cs=None bits=1 mask=stencil invert=1 inline=1 "
                        "fill=DeviceGray[0]",
                        "fill",
                        "drawSampledImage size=2x1 cs=Indexed bits=4 mask=none inline=1", "fill"}));
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    std::vector<qvxtest::MutoolCall> theirs;
    ASSERT_TRUE(qvxtest::runMutoolTrace(page.path, 1, "", &theirs));
    std::vector<std::string> reference;
    for (const qvxtest::MutoolCall& c : theirs) {
        if (c.op == "fill") reference.push_back("fill");
        if (c.op == "fill_image" || c.op == "fill_image_mask") {
            reference.push_back(c.op + " " + std::to_string(c.width) + "x" +
                                std::to_string(c.height));
        }
    }
    EXPECT_EQ(reference, (std::vector<std::string>{"fill_image 2x2", "fill", "fill_image 3x1",
                                                   "fill", "fill_image_mask 4x2", "fill",
                                                   "fill_image 2x1", "fill"}));
}

// Image parameters and masks: what reaches the device, and images whose
// parameters are bad (nothing drawn, the content after them still runs).
TEST(ImageOperatorsTest, ImageParametersAndMasks) {
    struct Case {
        const char* name;
        const char* image;  // the image's dictionary entries
        const char* data;
        std::string expected;  // the image line up to " ctm=", or "" for none
    };
    const std::string rgb = "/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                            "/ColorSpace /DeviceRGB ";
    const std::vector<Case> cases = {
        {"plain", "", "\1\2\3\4\5\6", "drawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=none inline=0"},
        {"colour key", "/Mask [0 255 0 255 0 255]", "\1\2\3\4\5\6",
         "drawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=colorkey inline=0"},
        {"colour key out of order: keying dropped", "/Mask [10 5]", "\1\2\3\4\5\6",
         "drawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=none inline=0"},
        {"stencil mask", "/Mask 30 0 R", "\1\2\3\4\5\6",
         "drawImageWithStencil size=2x1 cs=DeviceRGB bits=8 mask=stencil masksize=4x4 maskinvert=0"},
        {"soft mask", "/SMask 31 0 R", "\1\2\3\4\5\6",
         "drawImageWithSoftMask size=2x1 cs=DeviceRGB bits=8 mask=softmask masksize=3x3 maskbits=8"},
        {"soft mask of zero width", "/SMask 32 0 R", "\1\2\3\4\5\6", ""},
        // A mask stream that cannot serve is left out; the image is drawn.
        {"stencil mask of negative height", "/Mask 33 0 R", "\1\2\3\4\5\6",
         "drawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=none inline=0"},
        // A 1-bit image of one component is a stencil without "ImageMask":
        // it shows the image where its samples are 1 (after its Decode).
        {"1-bit grey mask", "/Mask 34 0 R", "\1\2\3\4\5\6",
         "drawImageWithStencil size=2x1 cs=DeviceRGB bits=8 mask=stencil masksize=4x4 maskinvert=1"},
        {"1-bit grey mask with Decode [1 0]", "/Mask 35 0 R", "\1\2\3\4\5\6",
         "drawImageWithStencil size=2x1 cs=DeviceRGB bits=8 mask=stencil masksize=4x4 maskinvert=0"},
        {"1-bit mask without a colour space, ImageMask false", "/Mask 36 0 R", "\1\2\3\4\5\6",
         "drawImageWithStencil size=2x1 cs=DeviceRGB bits=8 mask=stencil masksize=4x4 maskinvert=1"},
        {"1-bit Indexed mask", "/Mask 37 0 R", "\1\2\3\4\5\6",
         "drawImageWithStencil size=2x1 cs=DeviceRGB bits=8 mask=stencil masksize=4x4 maskinvert=1"},
        {"8-bit grey mask", "/Mask 38 0 R", "\1\2\3\4\5\6",
         "drawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=none inline=0"},
        {"1-bit RGB mask", "/Mask 39 0 R", "\1\2\3\4\5\6",
         "drawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=none inline=0"},
        {"mask without bits", "/Mask 40 0 R", "\1\2\3\4\5\6",
         "drawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=none inline=0"},
        {"colour space from the resources", "/ColorSpace /CS1", "\1\2",
         "drawSampledImage size=2x1 cs=Indexed bits=8 mask=none inline=0"},
        {"no colour space", "/ColorSpace null", "\1\2", ""},
        {"zero width", "/Width 0", "", ""},
        {"image mask with 8 bits", "/ImageMask true /ColorSpace null", "\1\2", ""},
        {"image mask read with 1 bit", "/ImageMask true /BitsPerComponent null /ColorSpace null",
         "\1", "drawStencilMask size=2x1 cs=None bits=1 mask=stencil invert=0 inline=0 "
               "fill=DeviceGray[0]"},
    };
    const std::map<int, std::string> masks = {
        {30, "stream:/Subtype /Image /Width 4 /Height 4 /ImageMask true|\1\2\3\4"},
        {31, "stream:/Subtype /Image /Width 3 /Height 3 /BitsPerComponent 8 /ColorSpace "
             "/DeviceGray|123456789"},
        {32, "stream:/Subtype /Image /Width 0 /Height 3 /BitsPerComponent 8 /ColorSpace "
             "/DeviceGray|123"},
        {33, "stream:/Subtype /Image /Width 4 /Height -4 /ImageMask true|\1\2\3\4"},
        {34, "stream:/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
             "/BitsPerComponent 1|\1\2\3\4"},
        {35, "stream:/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
             "/BitsPerComponent 1 /Decode [1 0]|\1\2\3\4"},
        {36, "stream:/Subtype /Image /Width 4 /Height 4 /ImageMask false /BitsPerComponent 1|"
             "\1\2\3\4"},
        {37, "stream:/Subtype /Image /Width 4 /Height 4 /ColorSpace [/Indexed /DeviceRGB 1 "
             "<000000ffffff>] /BitsPerComponent 1|\1\2\3\4"},
        {38, "stream:/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8|0123456789abcdef"},
        {39, "stream:/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 1|\1\2\3\4\5\6\7\10\11\12\13\14"},
        {40, "stream:/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray|\1\2\3\4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects = masks;
        // Later entries of the image dictionary are not looked at: the
        // case's entries come first so that they win.
        objects[20] = std::string("stream:") + c.image + " " + rgb + "|" + c.data;
        PageDoc page("/Im Do 0 0 1 1 re f",
                     "/XObject << /Im 20 0 R >> /ColorSpace << /CS1 [/Indexed /DeviceRGB 1 "
                     "<000000ffffff>] >>",
                     objects);
        ASSERT_TRUE(page.doc->isOk());
        auto device = page.trace();
        std::vector<std::string> images;
        for (const qvxtest::RecordedCall& c2 :
             device->only({"drawSampledImage", "drawStencilMask", "drawImageWithStencil",
                           "drawImageWithSoftMask"})) {
            images.push_back(c2.line.substr(0, c2.line.find(" ctm=")));
        }
        EXPECT_EQ(images, c.expected.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.expected});
        EXPECT_EQ(device->only({"fill"}).size(), 1u);
    }
}

// Inline image data drained to the end of the content when its size says
// more than the content holds, in 64-bit arithmetic (100000 x 100000 bytes):
// the page ends at once.
// A JPEG 2000 image that its decoder refuses (here for the arithmetic
// coding bypass it leaves out) is left out of the page, so that what lies
// beneath it shows; a decodable one beside it is drawn.
TEST(ImageOperatorsTest, RefusedJpxImageIsNotDrawn) {
    jpxtest::CodestreamShape good;
    jpxtest::CodestreamShape refused;
    refused.width = 16;
    std::string bypass = jpxtest::codestream(refused);
    const size_t cod = bypass.find(std::string("\xff\x52", 2));
    ASSERT_NE(cod, std::string::npos);
    bypass[cod + 12] = 1;  // code-block style: bypass
    const std::map<int, std::string> objects = {
        {10, "stream:/Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8 /Filter /JPXDecode|" + jpxtest::codestream(good)},
        {11, "stream:/Type /XObject /Subtype /Image /Width 16 /Height 4 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8 /Filter /JPXDecode|" + bypass},
    };
    PageDoc page("1 0 0 rg 0 0 200 100 re f q 80 0 0 40 0 0 cm /B Do Q q 80 0 0 40 100 0 cm /A Do Q",
                 "/XObject << /A 10 0 R /B 11 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    std::vector<std::string> images;
    for (const qvxtest::RecordedCall& c : device->only({"drawSampledImage"}))
        images.push_back(c.line.substr(0, c.line.find(" ctm=")));
    EXPECT_EQ(images, (std::vector<std::string>{
                          "drawSampledImage size=8x4 cs=DeviceGray bits=8 mask=none inline=0"}));
}

// An inline image of 100 million declared samples (within the page's image
// bound) whose data ends after three bytes: drawing or draining it stops at
// the end of the data.
TEST(ImageOperatorsTest, HugeInlineImageStopsAtTheEnd) {
    for (const char* visibility : {"", "/OC /Off BDC "}) {
        SCOPED_TRACE(*visibility ? "hidden" : "visible");
        auto page = layeredPage(std::string(visibility) +
                                    "BI /W 10000 /H 10000 /BPC 8 /CS /G ID \x01\x02\x03",
                                "", {});
        ASSERT_TRUE(page->doc->isOk());
        qvxtest::RecordingDevice device(false);
        EXPECT_TRUE(qvxtest::tracePage(page->doc.get(), 1, &device));
        EXPECT_EQ(device.only({"drawSampledImage"}).size(), *visibility ? 0u : 1u);
    }
}

// An image object drawn again: its stored data, when small, is read from
// the file once and decoded anew from memory at each draw, and its colour
// map is made once, unless its colour space is a name that the resources in
// use define (each form may define it otherwise).
class KeptImageDevice : public qvxtest::RecordingDevice {
public:
    KeptImageDevice() : RecordingDevice(false) {}
    struct Draw {
        const ImageColorMap* map;
        std::string space;
        bool fromFile;
        std::string samples;  // the decoded data
    };
    std::vector<Draw> draws;
    void drawSampledImage(GraphicsState*, PdfObject*, Stream* stream, int, int,
                          ImageColorMap* colorMap, const int*, bool) override {
        Draw d{colorMap, colorSpaceName(colorMap->getColorSpace()),
               dynamic_cast<FileSourceStream*>(stream->sourceStream()) != nullptr, {}};
        stream->reset();
        for (int c; (c = stream->readChar()) >= 0;) d.samples += static_cast<char>(c);
        stream->close();
        draws.push_back(std::move(d));
    }
};

TEST(ImageOperatorsTest, ImagesDrawnAgainKeepTheirDataAndColourMap) {
    const std::string big(300 * 300, '\x80');
    struct Case {
        const char* name;
        std::string image;      // object 20
        std::string resources;  // of the page and of both forms
        std::string form2Resources;
        // Per draw (page, form 1, form 2): the space, whether the map is
        // the first draw's, whether the data came from the file.
        std::vector<std::string> spaces;
        std::vector<bool> firstMap;
        bool fromFile;
        std::string samples;
    };
    const std::string gray = "stream:/Type /XObject /Subtype /Image /Width 3 /Height 1 "
                             "/BitsPerComponent 8 /Filter /ASCIIHexDecode ";
    const Case cases[] = {
        {"device space by name", gray + "/ColorSpace /DeviceGray|00ff80>", "", "",
         {"DeviceGray", "DeviceGray", "DeviceGray"}, {true, true, true}, false, std::string("\x00\xff\x80", 3)},
        {"space written in the image", gray + "/ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>]|000101>",
         "", "", {"Indexed", "Indexed", "Indexed"}, {true, true, true}, false, std::string("\x00\x01\x01", 3)},
        {"a resource name, defined otherwise in form 2", gray + "/ColorSpace /CS0|000101>",
         "/ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <ff000000ff00>] >>",
         "/ColorSpace << /CS0 /DeviceGray >>", {"Indexed", "Indexed", "DeviceGray"},
         {true, false, false}, false, std::string("\x00\x01\x01", 3)},
        {"data too large to keep", "stream:/Type /XObject /Subtype /Image /Width 300 /Height 300 "
         "/BitsPerComponent 8 /ColorSpace /DeviceGray|" + big, "", "",
         {"DeviceGray", "DeviceGray", "DeviceGray"}, {true, true, true}, true, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xobjects = "/XObject << /I 20 0 R /F1 21 0 R /F2 22 0 R >> ";
        const std::string formDict = "stream:/Type /XObject /Subtype /Form /BBox [0 0 200 100] ";
        PageDoc page("q 10 0 0 10 0 0 cm /I Do Q /F1 Do /F2 Do", xobjects + c.resources,
                     {{20, c.image},
                      {21, formDict + "/Resources << " + c.resources + " /XObject << /I 20 0 R >> >>|/I Do"},
                      {22, formDict + "/Resources << " + c.form2Resources +
                               " /XObject << /I 20 0 R >> >>|/I Do"}});
        ASSERT_TRUE(page.doc->isOk());
        KeptImageDevice device;
        qvxtest::tracePage(page.doc.get(), 1, &device);
        ASSERT_EQ(device.draws.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const KeptImageDevice::Draw& d = device.draws[i];
            EXPECT_EQ(d.space, c.spaces[i]);
            EXPECT_EQ(d.map == device.draws[0].map, c.firstMap[i]);
            EXPECT_EQ(d.fromFile, c.fromFile);
            EXPECT_EQ(d.samples, c.samples);
        }
    }
}

// Forms that draw themselves, directly or through another form, are cut
// where they meet themselves: each form is drawn once per chain.
TEST(FormOperatorsTest, SelfDrawingFormsEndQuickly) {
    const std::map<int, std::string> objects = {
        {20, "stream:/Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /A 20 0 R "
             "/B 21 0 R >> >>|0 0 1 1 re f /A Do /A Do /B Do /B Do"},
        {21, "stream:/Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /A 20 0 R "
             "/B 21 0 R >> >>|0 0 2 2 re f /A Do /A Do /B Do /B Do"},
    };
    PageDoc page("/A Do", "/XObject << /A 20 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    // A draws its square and B twice; each B draws its square (A and B are
    // cut inside it).
    EXPECT_EQ(device->only({"fill"}).size(), 3u);
}

// A chain of distinct forms: the 101st form inside the page still runs, one
// enclosed by 101 forms is skipped.
TEST(FormOperatorsTest, NestingBound) {
    std::map<int, std::string> objects;
    for (int i = 0; i < 105; ++i) {
        objects[20 + i] = "stream:/Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << "
                          "/N " + std::to_string(21 + i) + " 0 R >> >>|0 0 1 1 re f /N Do";
    }
    objects[125] = "stream:/Subtype /Form /BBox [0 0 100 100]|0 0 1 1 re f";
    PageDoc page("/N Do", "/XObject << /N 20 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    EXPECT_EQ(page.trace()->only({"fill"}).size(), 101u);
}

// Form parameters: the matrix and box, a transparency group, an unknown
// form type that still runs, and a bad box that skips the form.
TEST(FormOperatorsTest, FormParameters) {
    const std::map<int, std::string> objects = {
        {20, "stream:/Subtype /Form /FormType 2 /BBox [0 0 10 10] /Matrix [2 0 0 2 5 5] "
             "/Group << /S /Transparency /I true >>|0 0 1 1 re f"},
        {21, "stream:/Subtype /Form /BBox 5|0 0 1 1 re f"},
    };
    PageDoc page("/A Do /B Do", "/XObject << /A 20 0 R /B 21 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    EXPECT_EQ(linesOf(*device, {"beginGroup", "fill", "paintGroup"}),
              (std::vector<std::string>{
                  "beginGroup box=[0 0 10 10] space=None isolated=1 knockout=0 softmask=0",
                  "fill path=[m 5 5 l 7 5 l 7 7 l 5 7 l 5 5 h] fill=DeviceGray[0] alpha=1 "
                  "blend=Normal clip=[5 5 25 25]",
                  "paintGroup box=[0 0 10 10]"}));
}

// A Type 3 glyph whose procedure shows a glyph of its own font, and two
// fonts that show each other's glyphs: the cycle is cut and the page ends.
TEST(Type3Test, SelfShowingType3FontsEndQuickly) {
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 "
        "0 0] /FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Differences [97 /a] >> "
        "/CharProcs << /a 22 0 R >> /Resources << /Font << /T 20 0 R /U 21 0 R >> >> >>";
    std::map<int, std::string> objects = {
        {20, font},
        {21, std::string(font).replace(font.find("22 0 R"), 6, "23 0 R")},
        {22, "stream:|1000 0 0 0 1000 1000 d1 0 0 100 100 re f "
             "BT /T 1 Tf (aaaaaaaaaa) Tj /U 1 Tf (aaaaaaaaaa) Tj ET"},
        {23, "stream:|1000 0 d0 0 0 50 50 re f BT /T 1 Tf (aaaaaaaaaa) Tj ET"},
    };
    PageDoc page("BT /T 10 Tf (aaa) Tj ET", "/Font << /T 20 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    // Three glyphs of T on the page; each runs its procedure, whose U glyphs
    // run theirs; inside those, T is cut.
    EXPECT_EQ(device->only({"beginType3Glyph"}).size(), 3u + 3u * 20u + 3u * 10u * 10u);
    EXPECT_EQ(device->only({"setType3GlyphBox"}).size(), 3u);
    EXPECT_EQ(device->only({"setType3GlyphWidth"}).size(), 30u);
    const std::vector<qvxtest::RecordedCall> first = device->only({"beginType3Glyph"});
    EXPECT_EQ(first[0].line, "beginType3Glyph unicode= code=97 origin=0,0 advance=0.1,0");
}

// A chain of distinct Type 3 fonts, each glyph showing the next font's
// glyph: procedures run eight deep, glyphs past that are not drawn.
TEST(Type3Test, NestingBound) {
    std::map<int, std::string> objects;
    for (int i = 0; i < 12; ++i) {
        const std::string next = std::to_string(20 + 2 * (i + 1));
        objects[20 + 2 * i] =
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
            "0.001 0 0] /FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Differences [97 "
            "/a] >> /CharProcs << /a " + std::to_string(21 + 2 * i) +
            " 0 R >> /Resources << /Font << /N " + next + " 0 R >> >> >>";
        objects[21 + 2 * i] = "stream:|1000 0 d0 BT /N 1 Tf (a) Tj ET";
    }
    objects[44] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    PageDoc page("BT /T 10 Tf (a) Tj ET", "/Font << /T 20 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    EXPECT_EQ(device->only({"beginType3Glyph"}).size(), 9u);
    EXPECT_EQ(device->only({"setType3GlyphWidth"}).size(), 8u);
}

// What glyph procedures paint: fills and strokes as their operation and
// colour ("fill DeviceRGB[0 0 1]"), the other calls as their operation; a
// run of equal entries counts once (shadings and patterns paint in pieces).
std::vector<std::string> paintsInGlyphs(const qvxtest::RecordingDevice& device) {
    std::vector<std::string> out;
    int depth = 0;
    for (const qvxtest::RecordedCall& c : device.calls) {
        if (c.op == "beginType3Glyph") ++depth;
        if (c.op == "endType3Glyph") --depth;
        if (depth == 0) continue;
        std::string entry;
        if (c.op == "fill" || c.op == "stroke") {
            const std::string key = " " + c.op + "=";
            const size_t at = c.line.find(key) + key.size();
            entry = c.op + " " + c.line.substr(at, c.line.find(" alpha=") - at);
        } else if (c.op == "drawSampledImage" || c.op == "drawStencilMask" ||
                   c.op == "onTransferChange" || c.op == "applySoftMask") {
            entry = c.op;
        }
        if (!entry.empty() && (out.empty() || out.back() != entry)) out.push_back(entry);
    }
    return out;
}

// A glyph procedure that gives its metrics with "d1" describes a shape
// that the text's colour paints: after "d1" its colour operators, shading
// and images of colours are ignored, in it, in its forms and in the
// glyphs it shows itself; stencil masks paint in the text's colour. The
// same procedure after "d0" paints in its own colours. Soft-mask groups
// and pattern cells keep their colours inside a shape.
TEST(Type3Test, D1GlyphsPaintTheirShapeInTheTextColour) {
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 "
        "0 0] /FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Differences [97 /a] >> "
        "/CharProcs << /a 21 0 R >> /Resources << /Shading << /Sh 30 0 R >> /XObject << /Im 31 "
        "0 R /Mk 32 0 R /Fm 33 0 R >> /ExtGState << /Tr 34 0 R /Sm 35 0 R >> /Pattern << /P 37 "
        "0 R >> /Font << /U 38 0 R >> >> >>";
    const std::string square = " 0 0 1000 1000 re f";
    struct Case {
        const char* name;
        std::string procedure;  // after the metrics
        std::vector<std::string> asShape, inOwnColours;
        std::string page = "0 1 0 RG 0 0 1 rg BT /T 10 Tf (a) Tj ET";
    };
    const std::string blue = "fill DeviceRGB[0 0 1]";
    const Case cases[] = {
        {"gray", "0 g" + square, {blue}, {"fill DeviceGray[0]"}},
        {"rgb", "1 0 0 rg" + square, {blue}, {"fill DeviceRGB[1 0 0]"}},
        {"cmyk", "0 1 1 0 k" + square, {blue}, {"fill DeviceCMYK[0 1 1 0]"}},
        {"colour space and colour", "/DeviceGray cs 0.5 sc" + square, {blue},
         {"fill DeviceGray[0.5]"}},
        {"colour space and scn", "/DeviceRGB cs 1 1 0 scn" + square, {blue},
         {"fill DeviceRGB[1 1 0]"}},
        {"stroke colours", "1 0 0 RG 0 0 1000 1000 re S /DeviceGray CS 0.5 SC 0 0 10 10 re S "
                           "/DeviceGray CS 0.25 SCN 0 0 10 10 re S 0 0 0 1 K 0 0 10 10 re S "
                           "0.5 G 0 0 10 10 re S",
         {"stroke DeviceRGB[0 1 0]"},
         {"stroke DeviceRGB[1 0 0]", "stroke DeviceGray[0.5]", "stroke DeviceGray[0.25]",
          "stroke DeviceCMYK[0 0 0 1]", "stroke DeviceGray[0.5]"}},
        {"rendering intent and pattern colour", "/Perceptual ri /Pattern cs /P scn" + square,
         {blue}, {"fill DeviceRGB[1 0 0]"}},
        {"shading", "/Sh sh", {}, {"fill DeviceGray[0.25]"}},
        {"image", "q 1000 0 0 1000 0 0 cm /Im Do Q" + square, {blue},
         {"drawSampledImage", blue}},
        {"inline image", "q 1000 0 0 1000 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID EI\nEI Q" + square,
         {blue}, {"drawSampledImage", blue}},
        {"stencil mask", "q 1000 0 0 1000 0 0 cm /Mk Do Q", {"drawStencilMask"},
         {"drawStencilMask"}},
        {"form", "/Fm Do", {blue}, {"fill DeviceRGB[1 0 0]"}},
        {"transfer function", "/Tr gs" + square, {blue}, {"onTransferChange", blue}},
        {"soft mask", "/Sm gs" + square, {"fill DeviceGray[0.5]", "applySoftMask", blue},
         {"fill DeviceGray[0.5]", "applySoftMask", blue}},
        {"glyph of a d0 font", "BT /U 1 Tf (a) Tj ET", {blue}, {"fill DeviceRGB[1 0 0]"}},
        {"text in a pattern colour", "0 g" + square, {"fill DeviceRGB[1 0 0]"},
         {"fill DeviceGray[0]"}, "/Pattern cs /P scn BT /T 10 Tf (a) Tj ET"},
    };
    for (const Case& c : cases) {
        for (const char* metrics : {"1000 0 0 0 1000 1000 d1 ", "1000 0 d0 "}) {
            const bool shape = metrics[std::strlen(metrics) - 2] == '1';
            SCOPED_TRACE(std::string(c.name) + (shape ? ", d1" : ", d0"));
            const std::map<int, std::string> objects = {
                {20, font},
                {21, "stream:|" + std::string(metrics) + c.procedure},
                {30, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1000 0] /Function "
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.25] /N 1 >> >>"},
                {31, "stream:/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8|\x10\x20"},
                {32, "stream:/Subtype /Image /Width 8 /Height 1 /ImageMask true|\x55"},
                {33, "stream:/Subtype /Form /BBox [0 0 1000 1000]|1 0 0 rg 0 0 1000 1000 re f"},
                {34, "<< /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>"},
                {35, "<< /SMask << /S /Luminosity /G 36 0 R >> >>"},
                {36, "stream:/Subtype /Form /BBox [0 0 1000 1000] /Group << /S /Transparency "
                     ">>|0.5 g 0 0 1000 1000 re f"},
                {37, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2000 2000] "
                     "/XStep 2000 /YStep 2000|1 0 0 rg 0 0 2000 2000 re f"},
                {38, std::string(font).replace(font.find("21 0 R"), 6, "39 0 R")},
                {39, "stream:|1000 0 d0 1 0 0 rg" + square},
            };
            PageDoc page(c.page, "/Font << /T 20 0 R >> /Pattern << /P 37 0 R >>", objects);
            ASSERT_TRUE(page.doc->isOk());
            auto device = page.trace();
            EXPECT_EQ(paintsInGlyphs(*device), shape ? c.asShape : c.inOwnColours);
        }
    }
}

// "d1" outside a glyph procedure is ignored, and a glyph's shape ends with
// the glyph: the page's colours after both are painted.
TEST(Type3Test, ColoursAfterD1GlyphsAndStrayD1) {
    const std::map<int, std::string> objects = {
        {20, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
             "0.001 0 0] /FirstChar 97 /LastChar 97 /Widths [1000] /Encoding << /Differences "
             "[97 /a] >> /CharProcs << /a 21 0 R >> >>"},
        {21, "stream:|1000 0 0 0 1000 1000 d1 0 g 0 0 1000 1000 re f"},
    };
    PageDoc page("0 0 1 rg BT /T 10 Tf (a) Tj ET 1 0 0 rg 0 0 1 1 re f "
                 "1000 0 0 0 1000 1000 d1 0 1 0 rg 0 0 1 1 re f",
                 "/Font << /T 20 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    std::vector<std::string> fills;
    for (const qvxtest::RecordedCall& c : device->only({"fill"})) {
        const size_t at = c.line.find(" fill=") + 6;
        fills.push_back(c.line.substr(at, c.line.find(" alpha=") - at));
    }
    EXPECT_EQ(fills, (std::vector<std::string>{"DeviceRGB[0 0 1]", "DeviceRGB[1 0 0]",
                                               "DeviceRGB[0 1 0]"}));
}

// The corpus's Type 3 fonts that show each other's glyphs end.
TEST(Type3Test, CorpusType3CyclesEnd) {
    FontConfig config;
    for (const char* file : {"pdfjs/ContentStreamCycleType3insideType3.pdf",
                             "pdfjs/ContentStreamNoCycleType3insideType3.pdf"}) {
        SCOPED_TRACE(file);
        const std::string path = qvxtest::corpusDir() + "/" + file;
        QVX_REQUIRE_REFERENCE(std::filesystem::exists(path), path.c_str());
        PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(doc.isOk());
        qvxtest::RecordingDevice device;
        // The glyphs of the cycle also fill with a tiling pattern whose
        // cells show them again; the device takes the tiling whole here, so
        // that only the glyph cycle is counted (the cells are the pattern
        // tests' part).
        device.tilingByDevice = true;
        EXPECT_TRUE(qvxtest::tracePage(&doc, 1, &device));
        EXPECT_LT(device.only({"beginType3Glyph"}).size(), 100u);
    }
}

// PostScript XObjects reach the device only when the configuration turns
// their pass-through on.
TEST(FormOperatorsTest, PostScriptXObjectsOffUnlessConfigured) {
    FontConfig config;
    const std::map<int, std::string> objects = {
        {20, "stream:/Subtype /PS /Level1 21 0 R|(hello) print"},
        {21, "stream:|(level 1) print"},
    };
    PageDoc page("/P Do", "/XObject << /P 20 0 R >>", objects);
    ASSERT_TRUE(page.doc->isOk());
    EXPECT_TRUE(page.trace()->only({"passThroughPostScript"}).empty());
    currentEngineConfig()->setPSPassThroughXObjects(1);
    EXPECT_EQ(linesOf(*page.trace(), {"passThroughPostScript"}),
              (std::vector<std::string>{"passThroughPostScript level1=1"}));
    currentEngineConfig()->setPSPassThroughXObjects(0);
}

// An annotation appearance is scaled so that its box fills the rectangle;
// borders: a dashed box, an underline.
TEST(AnnotationAppearanceTest, AppearanceFillsTheRectangle) {
    const std::map<int, std::string> objects = {
        {20, "stream:/Subtype /Form /BBox [0 0 10 20]|0 0 10 20 re f"},
    };
    PageDoc page("", "", objects, "4 0 R", "0 0 300 300");
    ASSERT_TRUE(page.doc->isOk());
    PdfObject appearance;
    PdfObject ref;
    ref.initRef(20, 0);
    ref.fetch(page.doc->crossRefTable(), &appearance);
    struct Case {
        const char* name;
        const AnnotationBorder& border;
        std::vector<std::string> expected;
    };
    // The border owns its dash array.
    MemArray<double> dash(static_cast<double*>(memAllocArray(2, sizeof(double))));
    dash[0] = 3;
    dash[1] = 1;
    const AnnotationBorder dashed(AnnotationBorderKind::Dashed, 2, std::move(dash), 2, 1, 0, 0);
    const AnnotationBorder underline(AnnotationBorderKind::Underlined, 1, nullptr, 0, 0, 0, 0);
    const std::vector<Case> cases = {
        {"dashed box", dashed,
         {"fill path=[m 100 100 l 150 100 l 150 200 l 100 200 l 100 100 h] fill=DeviceGray[0] alpha=1 "
          "blend=Normal clip=[100 100 150 200]",
          "stroke path=[m 100 100 l 150 100 l 150 200 l 100 200 l 100 100 h] stroke=DeviceRGB[1 0 0] "
          "alpha=1 blend=Normal width=2 cap=0 join=0 miter=10 dash=[3 1] phase=0 clip=[0 0 300 300]"}},
        {"underline", underline,
         {"fill path=[m 100 100 l 150 100 l 150 200 l 100 200 l 100 100 h] fill=DeviceGray[0] alpha=1 "
          "blend=Normal clip=[100 100 150 200]",
          "stroke path=[m 100 100 l 150 100] stroke=DeviceRGB[0 0 0] alpha=1 blend=Normal "
          "width=1 cap=0 join=0 miter=10 dash=[] phase=0 clip=[0 0 300 300]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvxtest::RecordingDevice device(false);
        Page* p = page.doc->catalog()->page(1);
        {
            ContentInterpreter interpreter(page.doc.get(), &device, 1, p->resources(), 72, 72,
                                           p->cropBox(), p->cropBox(), 0, nullptr, nullptr);
            interpreter.drawAnnotationAppearance(&appearance, &c.border, 100, 100, 150, 200);
            // An empty rectangle draws nothing, border included.
            interpreter.drawAnnotationAppearance(&appearance, &c.border, 100, 100, 100, 200);
        }
        EXPECT_EQ(linesOf(device, {"fill", "stroke"}), c.expected);
    }
}

}  // namespace

namespace {

// The pagetrace tool prints glyphs (Unicode in hexadecimal, code, origin)
// and images (size, colour space, bits, mask kind); standard fonts find
// their metrics.
TEST(PageTraceToolTest, ShowsGlyphsAndImages) {
    PageDoc page("q 10 0 0 10 5 5 cm BI /W 2 /H 1 /BPC 8 /CS /RGB ID \1\2\3\4\5\6 EI Q "
                 "BT /F1 10 Tf 20 30 Td (A) Tj ET",
                 kHelvetica);
    ASSERT_TRUE(page.doc->isOk());
    const qvxtest::CommandResult result = qvxtest::runCommand({QVX_PAGETRACE, page.path, "1"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("\ndrawSampledImage size=2x1 cs=DeviceRGB bits=8 mask=none "
                                 "inline=1 ctm="),
              std::string::npos);
    EXPECT_NE(result.output.find("\nglyph unicode=41 code=65 origin=20,30 advance=6.67,0 "),
              std::string::npos);

    // A character beyond the Basic Multilingual Plane, which a ToUnicode map
    // gives as a surrogate pair, is printed as its one code point.
    PageDoc astral("BT /F1 10 Tf 20 30 Td (AB) Tj ET",
                   "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                   "/ToUnicode 5 0 R >> >>",
                   {{5, "stream:|2 beginbfchar <41> <D835DC5D> <42> <0078D83DDE00> endbfchar"}});
    ASSERT_TRUE(astral.doc->isOk());
    const qvxtest::CommandResult traced = qvxtest::runCommand({QVX_PAGETRACE, astral.path, "1"});
    EXPECT_EQ(traced.exitCode, 0);
    EXPECT_NE(traced.output.find("\nglyph unicode=1D45D code=65 "), std::string::npos) << traced.output;
    EXPECT_NE(traced.output.find("\nglyph unicode=78,1F600 code=66 "), std::string::npos)
        << traced.output;
}

}  // namespace
