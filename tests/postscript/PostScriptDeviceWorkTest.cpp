// What the PostScript device charges the page's work budget for the work it
// does at each use of a shading or an image, beyond what the interpreter
// charges every device: the colours its check of an axial or radial
// shading's subdivision takes, a shading's functions looked up again at
// each use, and level 1's conversion of every pixel of every use of an image.
// Each is measured as what a page's budget grows by with the uses, so that
// a page of many uses stops in part (bench/budgetkinds.sh measures how long
// a whole budget of each takes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "content/interp/PageWorkBudget.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "foundation/EngineConfig.h"
#include "postscript/PostScriptDevice.h"
#include "support/PdfBuilder.h"
#include "support/HeapWatch.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"
#include "support/Type1Programs.h"

namespace {

using pstest::PageSpec;

// The PostScript device of one page, keeping what the page's budget had
// spent on functions and on images when the page ended.
class ProbedPostScript : public PostScriptDevice {
public:
    ProbedPostScript(const std::string& out, PdfDocument* document, PostScriptMode mode)
        : PostScriptDevice(out.c_str(), document, 1, 1, mode) {}
    void beginPage(int pageNumber, GraphicsState* state) override {
        PostScriptDevice::beginPage(pageNumber, state);
        if (leave >= 0 && workBudget) workBudget->spendWork(workBudget->workLeft() - leave);
    }
    // The work left pinned at each path paint or clip, before its path is
    // written.
    void stroke(GraphicsState* state) override {
        pinAtPaint();
        PostScriptDevice::stroke(state);
    }
    void fill(GraphicsState* state) override {
        pinAtPaint();
        PostScriptDevice::fill(state);
    }
    void clip(GraphicsState* state) override {
        pinAtPaint();
        PostScriptDevice::clip(state);
    }
    void pinAtPaint() {
        if (leaveAtPaint >= 0 && workBudget) workBudget->spendWork(workBudget->workLeft() - leaveAtPaint);
    }
    void finishPage() override {
        if (workBudget) {
            functions = workBudget->workOf(PageWorkBudget::Kind::Functions);
            images = workBudget->workOf(PageWorkBudget::Kind::Images);
            procedures = workBudget->workOf(PageWorkBudget::Kind::Procedures);
            output = workBudget->workOf(PageWorkBudget::Kind::Output);
        }
        PostScriptDevice::finishPage();
    }
    int64_t leave = -1;  // when not negative, the work the page starts with
    int64_t leaveAtPaint = -1;  // when not negative, the work each path paint starts with
    int64_t functions = -1;
    int64_t images = -1;
    int64_t procedures = -1;
    int64_t output = -1;
};

struct Spent {
    int64_t functions = -1;
    int64_t images = -1;
    int64_t procedures = -1;
    int64_t output = -1;
};

// Writes a one-page document of content and resources (objects numbered
// from 100) and draws it at the level (or as EPS), into uses.ps; leave
// and leaveAtPaint: when not negative, the work the page, and each path
// paint or clip, starts with.
Spent drawPage(const qvxtest::TempDir& dir, const std::string& content,
               const std::string& resources, const std::vector<std::string>& objects,
               PostScriptLevel level, bool eps = false, int64_t leave = -1,
               int64_t leaveAtPaint = -1) {
    std::vector<std::string> all = {"stream:|" + content};
    all.insert(all.end(), objects.begin(), objects.end());
    const PageSpec page("0 0 612 792", "", 0,
                        "/Resources << " + resources + " >> /Contents 100 0 R");
    const std::string path = pstest::writeDocument(dir, "uses.pdf", {page}, "", all);
    pstest::ConfigScope config;
    config->setPSLevel(level);
    const auto document = pstest::openDocument(path);
    ProbedPostScript device(dir.file("uses.ps"), document.get(),
                            eps ? PostScriptMode::Eps : PostScriptMode::Document);
    device.leave = leave;
    device.leaveAtPaint = leaveAtPaint;
    document->drawPages(&device, 1, 1, {.useMediaBox = true, .crop = false});
    return {device.functions, device.images, device.procedures, device.output};
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

int64_t occurrences(const std::string& text, const std::string& what) {
    int64_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Writes two letter pages of the same content stream (object 100) at
// level 2, with resources and the objects from 100 on, and gives back the
// PostScript written.
std::string twoPagesAtLevel2(qvxtest::TempDir& dir, const std::string& resources,
                             const std::vector<std::string>& objects) {
    const PageSpec page("0 0 612 792", "", 0, "/Resources << " + resources + " >> /Contents 100 0 R");
    const std::string pdf = pstest::writeDocument(dir, "pages.pdf", {page, page}, "", objects);
    pstest::ConfigScope config;
    config->setPSLevel(PostScriptLevel::Level2);
    const auto document = pstest::openDocument(pdf);
    {
        PostScriptDevice device(dir.file("pages.ps").c_str(), document.get(), 1, 2,
                                PostScriptMode::Document);
        document->drawPages(&device, 1, 2, {.useMediaBox = true, .crop = false});
        EXPECT_TRUE(device.finish());
    }
    return qvxtest::readFile(dir.file("pages.ps"));
}

// Small clipped uses, each at a place of its own.
std::string clippedUses(const std::string& paint, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "q " + std::to_string(i * 6 % 600) + " " + std::to_string(i / 100 * 7) +
               " 5 5 re W n " + paint + " Q\n";
    }
    return out;
}

// A calculator program of a thousand operators and more whose colours vary
// along the axis, so that the check takes every colour it asks for.
const int kProgramOperators = 1000;
const std::string kProgram =
    "{ " + repeated("dup pop ", kProgramOperators / 2) + "dup 1 exch sub 0.5 }";

// Each use of a shading that the device writes itself pays, before the
// work, for the 257 colours its check takes (each its function's steps and
// a colour's own work) and for its function looked up again among those
// the document keeps (parsed and paid for at the first use only); a
// shading pattern is parsed where it is set, and pays for that there. Nine
// uses cost eight times what one use costs more than one. Without the
// check's charge a use of an axial or radial shading costs its look-up
// only; without the look-up's charge a use of a function-based shading
// costs nothing.
TEST(PostScriptDeviceWorkTest, ShadingUsesPayForTheColoursCheckedAndTheFunctionsParsed) {
    const int64_t steps = kProgramOperators;  // at least
    const int64_t colours =
        257 * (steps + PageWorkBudget::kCheckedColourSteps) / PageWorkBudget::kFunctionStepsPerWork;
    // The function kept by the document, looked up again at each use.
    const int64_t lookUp = PageWorkBudget::kKeptFunctionWork;
    const std::string function =
        "stream:/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]|" + kProgram;
    const std::string function2 = "stream:/FunctionType 4 /Domain [0 1 0 1] "
                                  "/Range [0 1 0 1 0 1]|{ " +
                                  repeated("dup pop ", kProgramOperators / 2) + "pop 0.5 }";
    const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] "
                              "/Function 101 0 R /Extend [true true] >>";
    const std::string radial = "<< /ShadingType 3 /ColorSpace /DeviceRGB "
                               "/Coords [306 396 0 306 396 500] /Function 101 0 R "
                               "/Extend [true true] >>";
    const std::string byFunction = "<< /ShadingType 1 /ColorSpace /DeviceRGB "
                                   "/Domain [0 1 0 1] /Function 101 0 R >>";
    auto rects = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += std::to_string(i * 6 % 600) + " " + std::to_string(i / 100 * 7) + " 5 5 re f\n";
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string content1, content9;
        std::string resources;
        std::string function;
        PostScriptLevel level;
        bool eps;
        int64_t perUse;  // at least
    };
    const Case cases[] = {
        {"axial sh, level 2", clippedUses("/S sh", 1), clippedUses("/S sh", 9),
         "/Shading << /S " + axial + " >>", function, PostScriptLevel::Level2, false,
         colours + lookUp},
        {"radial sh, level 3", clippedUses("/S sh", 1), clippedUses("/S sh", 9),
         "/Shading << /S " + radial + " >>", function, PostScriptLevel::Level3, false,
         colours + lookUp},
        {"axial sh, EPS", clippedUses("/S sh", 1), clippedUses("/S sh", 9),
         "/Shading << /S " + axial + " >>", function, PostScriptLevel::Level2, true,
         colours + lookUp},
        {"function-based sh, level 3", clippedUses("/S sh", 1), clippedUses("/S sh", 9),
         "/Shading << /S " + byFunction + " >>", function2, PostScriptLevel::Level3, false,
         lookUp},
        {"pattern set once, level 2", "/Pattern cs /P scn\n" + rects(1),
         "/Pattern cs /P scn\n" + rects(9),
         "/Pattern << /P << /PatternType 2 /Shading " + axial + " >> >>", function,
         PostScriptLevel::Level2, false, colours},
        {"pattern set at each use, level 3", "/Pattern cs\n" + clippedUses("/P scn 0 0 612 792 re f", 1),
         "/Pattern cs\n" + clippedUses("/P scn 0 0 612 792 re f", 9),
         "/Pattern << /P << /PatternType 2 /Shading " + axial + " >> >>", function,
         PostScriptLevel::Level3, false, colours + lookUp},
    };
    qvxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Spent one = drawPage(dir, c.content1, c.resources, {c.function}, c.level, c.eps);
        const Spent nine = drawPage(dir, c.content9, c.resources, {c.function}, c.level, c.eps);
        const int64_t perUse = (nine.functions - one.functions) / 8;
        EXPECT_GE(perUse, c.perUse);
        // Charged once: a program of 1,006 compiled operators costs a
        // little more than the thousand counted here, not twice as much.
        EXPECT_LT(perUse, c.perUse * 5 / 4);
    }
}

// A sampled tint transform is written out, its samples as numbers, at
// each use of its colour space, which takes longer than the bytes written
// are charged for: each use pays for its samples before they are written
// (as many as reading them costs), and the function itself, kept by the
// document, a look-up. With less work left than its samples cost, none is
// written, and what is written stays valid PostScript.
TEST(PostScriptDeviceWorkTest, SampledFunctionsArePaidForBeforeTheyAreWrittenOut) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const int64_t count = 4096;
    std::string samples(size_t(count), '\0');
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i * 7 >> 3);
    const std::vector<std::string> objects = {
        "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4096] /BitsPerSample 8|" + samples};
    const std::string resources = "/ColorSpace << /CS [/Separation /Spot /DeviceGray 101 0 R] >>";
    const std::string use = "/CS cs 0.5 sc 0 0 5 5 re f\n";
    const int64_t perUse = count / PageWorkBudget::kFunctionSamplesPerWork + PageWorkBudget::kKeptFunctionWork;
    for (const PostScriptLevel level : {PostScriptLevel::Level2, PostScriptLevel::Level3}) {
        SCOPED_TRACE(static_cast<int>(level));
        qvxtest::TempDir dir;
        const Spent one = drawPage(dir, use, resources, objects, level);
        const Spent nine = drawPage(dir, repeated(use, 9), resources, objects, level);
        EXPECT_EQ((nine.functions - one.functions) / 8, perUse);
        drawPage(dir, use, resources, objects, level, false, perUse / 4);
        const std::string written = qvxtest::readFile(dir.file("uses.ps"));
        EXPECT_EQ(written.find("zarnSamples"), std::string::npos);
        std::string error;
        EXPECT_TRUE(qvxtest::ghostscriptPng(dir.file("uses.ps"), dir.file("ps.png"), 72, false, &error))
            << error;
    }
}

// Level 1 output converts every pixel of every use of an image to a grey
// (or, at level 1 separable, CMYK) byte, where the higher levels copy the
// image's data: each use pays a unit for kConvertedPixelsPerWork pixels
// before it is converted, besides what the interpreter charges every
// device for decoding it. Without that charge a use costs what it does at
// level 2.
TEST(PostScriptDeviceWorkTest, LevelOneImageUsesPayForEachPixelConverted) {
    const int side = 48;
    std::string pixels;
    for (int i = 0; i < side * side * 3; ++i) pixels += static_cast<char>(i * 16 & 255);
    const std::string image = "stream:/Type /XObject /Subtype /Image /Width 48 /Height 48 "
                              "/ColorSpace /DeviceRGB /BitsPerComponent 8|" + pixels;
    const std::string draw = "q 612 0 0 792 0 0 cm /I Do Q\n";
    auto perUse = [&](PostScriptLevel level) {
        qvxtest::TempDir dir;
        const Spent one = drawPage(dir, draw, "/XObject << /I 101 0 R >>", {image}, level);
        const Spent nine =
            drawPage(dir, repeated(draw, 9), "/XObject << /I 101 0 R >>", {image}, level);
        return (nine.images - one.images) / 8;
    };
    const int64_t copied = perUse(PostScriptLevel::Level2);
    EXPECT_GT(copied, 0);
    const int64_t converted = (int64_t(side) * side + PageWorkBudget::kConvertedPixelsPerWork - 1) /
                              PageWorkBudget::kConvertedPixelsPerWork;
    for (const PostScriptLevel level : {PostScriptLevel::Level1, PostScriptLevel::Level1Sep}) {
        SCOPED_TRACE(static_cast<int>(level));
        EXPECT_EQ(perUse(level), copied + converted);
    }
}

// A soft mask's group runs at every use of its mask (each "gs" that sets
// it), with the output muted: nothing of it is written. Level 1 converts
// an image of that group neither, nor pays for converting it: a use costs
// what it does at level 2, what the interpreter charges every device, and
// nothing of the image reaches the output. Level 1 separable still
// converts it, for the process colours its comments list, and pays for
// that at each use.
TEST(PostScriptDeviceWorkTest, LevelOneLeavesMutedImagesUnconverted) {
    const int side = 48;
    std::string pixels;
    for (int i = 0; i < side * side * 3; ++i) pixels += static_cast<char>(i * 16 & 255);
    const std::vector<std::string> objects = {
        "stream:/Type /XObject /Subtype /Image /Width 48 /Height 48 "
        "/ColorSpace /DeviceRGB /BitsPerComponent 8|" + pixels,
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency >> "
        "/Resources << /XObject << /I 101 0 R >> >>|612 0 0 792 0 0 cm /I Do"};
    const std::string resources =
        "/ExtGState << /M << /SMask << /S /Luminosity /G 102 0 R >> >> >> "
        "/XObject << /I 101 0 R >>";
    const std::string use = "q /M gs 0 0 1 rg 10 10 20 20 re f Q\n";
    auto perUse = [&](PostScriptLevel level, std::string* written) {
        qvxtest::TempDir dir;
        const Spent one = drawPage(dir, use, resources, objects, level);
        const Spent nine = drawPage(dir, repeated(use, 9), resources, objects, level);
        *written = qvxtest::readFile(dir.file("uses.ps"));
        return (nine.images - one.images) / 8;
    };
    std::string written;
    const int64_t copied = perUse(PostScriptLevel::Level2, &written);
    EXPECT_GT(copied, 0);
    const int64_t converted = (int64_t(side) * side + PageWorkBudget::kConvertedPixelsPerWork - 1) /
                              PageWorkBudget::kConvertedPixelsPerWork;
    EXPECT_EQ(perUse(PostScriptLevel::Level1, &written), copied);
    EXPECT_EQ(written.find(" pdfIm1\n"), std::string::npos);
    EXPECT_EQ(occurrences(written, "10 10 20 20 re\n"), 9);
    EXPECT_EQ(perUse(PostScriptLevel::Level1Sep, &written), copied + converted);
    EXPECT_EQ(written.find(" pdfIm1Sep\n"), std::string::npos);
}

// A stream read through, counting the bytes handed out.
class CountingStream : public ChainedStream {
public:
    explicit CountingStream(Stream* source) : ChainedStream(source, false) {}
    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override { source->reset(); }
    int readChar() override {
        const int c = source->readChar();
        if (c >= 0) ++read;
        return c;
    }
    int peekChar() override { return source->peekChar(); }
    int readBlock(char* buffer, int n) override {
        const int got = source->readBlock(buffer, n);
        if (got > 0) read += got;
        return got;
    }
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool last = true) override { return source->isBinary(last); }
    int64_t read = 0;
};

// The PostScript device of one page, noting for each image drawn whether
// the output was muted, whether the image was inline, and how many bytes
// of its data the device read.
class ImageReadProbe : public PostScriptDevice {
public:
    ImageReadProbe(const std::string& out, PdfDocument* document)
        : PostScriptDevice(out.c_str(), document, 1, 1, PostScriptMode::Document) {}
    struct Draw {
        bool muted;
        bool isInline;
        int64_t read;
    };
    void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                          int height, ImageColorMap* colorMap, const int* colorKeys,
                          bool isInline) override {
        CountingStream counted(stream);
        const bool muted = isMuted();
        PostScriptDevice::drawSampledImage(state, reference, &counted, width, height, colorMap,
                                           colorKeys, isInline);
        draws.push_back({muted, isInline, counted.read});
    }
    void drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                         int height, bool invert, bool isInline) override {
        CountingStream counted(stream);
        const bool muted = isMuted();
        PostScriptDevice::drawStencilMask(state, reference, &counted, width, height, invert, isInline);
        draws.push_back({muted, isInline, counted.read});
    }
    void finishPage() override {
        if (workBudget) functions = workBudget->workOf(PageWorkBudget::Kind::Functions);
        PostScriptDevice::finishPage();
    }
    std::vector<Draw> draws;
    int64_t functions = -1;
};

// While the output is muted (a soft mask's group, run at every use of its
// mask) nothing written reaches the output or is paid for, so an image's
// data is not read there to be encoded and dropped: 14,000 uses of a mask
// whose group draws an image encoded the image 14,000 times, unpaid. Only
// an inline image's data is read, to its end (data holding "EI" included),
// so that the content goes on after it; nor is a DeviceN image's data
// converted through its tint transform there, nor paid for. The image
// drawn outside the group is written whole at every level, and level 1
// separable still reads the muted image for the process colours its
// comments list, until it has found all four.
TEST(PostScriptDeviceWorkTest, MutedImagesAreNotEncoded) {
    const int side = 48;
    std::string pixels;
    for (int i = 0; i < side * side * 3; ++i) pixels += static_cast<char>(i * 16 & 255);
    const std::string inlineData = repeated("EI", 24);  // 4 x 4 RGB samples
    const std::string inlineMask = "EIEIEI";           // 16 x 3 one-bit samples
    const qvxtest::DeviceNImage deviceN = qvxtest::deviceNImage(side, 104);
    const std::vector<std::string> objects = {
        "stream:/Type /XObject /Subtype /Image /Width 48 /Height 48 "
        "/ColorSpace /DeviceRGB /BitsPerComponent 8|" + pixels,
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency >> "
        "/Resources << /XObject << /I 101 0 R /N 103 0 R >> >>|"
        "q 612 0 0 792 0 0 cm /I Do Q\n"
        "q 20 0 0 20 0 0 cm BI /W 4 /H 4 /CS /RGB /BPC 8 ID " + inlineData + " EI Q\n"
        "q 20 0 0 20 0 0 cm BI /W 16 /H 3 /IM true ID " + inlineMask + " EI Q\n"
        "q 50 0 0 50 0 0 cm /N Do Q\n",
        "stream:" + deviceN.imageDict + "|" + deviceN.imageData,
        "stream:" + deviceN.functionDict + "|" + deviceN.functionData};
    // Every pixel of the DeviceN image through its sampled function: three
    // outputs, each from the four corners of its cell.
    const int64_t conversion = int64_t(side) * side * (3 << 2) / PageWorkBudget::kFunctionStepsPerWork;
    const std::string resources =
        "/ExtGState << /M << /SMask << /S /Luminosity /G 102 0 R >> >> >> "
        "/XObject << /I 101 0 R >>";
    const std::string content =
        repeated("q /M gs 0 0 1 rg 10 10 20 20 re f Q\n", 3) + "q 100 0 0 100 0 0 cm /I Do Q\n";
    const int64_t imageBytes = int64_t(side) * side * 3;
    for (const PostScriptLevel level : {PostScriptLevel::Level1, PostScriptLevel::Level1Sep,
                                        PostScriptLevel::Level2, PostScriptLevel::Level3}) {
        SCOPED_TRACE(static_cast<int>(level));
        qvxtest::TempDir dir;
        const PageSpec page("0 0 612 792", "", 0,
                            "/Resources << " + resources + " >> /Contents 100 0 R");
        std::vector<std::string> all = {"stream:|" + content};
        all.insert(all.end(), objects.begin(), objects.end());
        const std::string path = pstest::writeDocument(dir, "uses.pdf", {page}, "", all);
        pstest::ConfigScope config;
        config->setPSLevel(level);
        const auto document = pstest::openDocument(path);
        std::vector<ImageReadProbe::Draw> draws;
        int64_t functions = -1;
        {
            ImageReadProbe device(dir.file("uses.ps"), document.get());
            document->drawPages(&device, 1, 1, {.useMediaBox = true, .crop = false});
            EXPECT_TRUE(device.finish());
            draws = device.draws;
            functions = device.functions;
        }
        // Three uses of the mask, four images each, then the image itself.
        ASSERT_EQ(draws.size(), 13u);
        for (size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(draws[i].muted);
            if (i % 4 == 1) {
                EXPECT_EQ(draws[i].read, int64_t(inlineData.size()));
            } else if (i % 4 == 2) {
                EXPECT_EQ(draws[i].read, int64_t(inlineMask.size()));
            } else if (level == PostScriptLevel::Level1Sep) {
                // Read until all four process colours are recorded.
                if (i == 0) {
                    EXPECT_GT(draws[i].read, 0);
                }
            } else {
                EXPECT_EQ(draws[i].read, 0);
            }
        }
        EXPECT_FALSE(draws[12].muted);
        EXPECT_EQ(draws[12].read, imageBytes);
        if (level != PostScriptLevel::Level1Sep) {
            EXPECT_GE(functions, 0);
            EXPECT_LT(functions, conversion);
        }
        const std::string written = qvxtest::readFile(dir.file("uses.ps"));
        EXPECT_EQ(occurrences(written, "10 10 20 20 re\n"), 3);
    }
}

// A DeviceN image is printed in its alternate space, each pixel converted
// through the tint transform. At levels 2 and 3 an image object is
// converted once, paid for before it is, and each later use is written
// from the copy kept: nine uses cost less than a conversion more than one
// (each use still reads its colour space, and with it the function, anew).
// What is printed is the page Ghostscript draws from the PDF itself
// (mutool draws such an image without its tint transform). Level 1, which
// converts every pixel one at a time, pays for the conversion at each use.
TEST(PostScriptDeviceWorkTest, DeviceNImagesArePaidForFirstAndConvertedOnce) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const int side = 128;
    const qvxtest::DeviceNImage image = qvxtest::deviceNImage(side, 102);
    const std::vector<std::string> objects = {"stream:" + image.imageDict + "|" + image.imageData,
                                              "stream:" + image.functionDict + "|" + image.functionData};
    auto uses = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += "q 150 0 0 150 " + std::to_string(i % 4 * 150) + " " + std::to_string(i / 4 * 150) +
                   " cm /I Do Q\n";
        }
        return out;
    };
    // Every pixel through the sampled function: three outputs, each from
    // the four corners of its cell.
    const int64_t conversion = int64_t(side) * side * (3 << 2) / PageWorkBudget::kFunctionStepsPerWork;
    struct Case {
        PostScriptLevel level;
        bool once;
    };
    for (const Case c : {Case{PostScriptLevel::Level2, true}, Case{PostScriptLevel::Level3, true},
                         Case{PostScriptLevel::Level1, false}}) {
        SCOPED_TRACE(static_cast<int>(c.level));
        qvxtest::TempDir dir;
        const Spent one = drawPage(dir, uses(1), "/XObject << /I 101 0 R >>", objects, c.level);
        const Spent nine = drawPage(dir, uses(9), "/XObject << /I 101 0 R >>", objects, c.level);
        EXPECT_GE(one.functions, conversion);
        if (c.once) {
            EXPECT_LT(nine.functions - one.functions, conversion);
            std::string error;
            ASSERT_TRUE(qvxtest::ghostscriptPng(dir.file("uses.ps"), dir.file("ps.png"), 72, false,
                                                &error)) << error;
            ASSERT_TRUE(qvxtest::ghostscriptPng(dir.file("uses.pdf"), dir.file("pdf.png"), 72, false,
                                                &error)) << error;
            qvxtest::RenderComparison r;
            ASSERT_TRUE(qvxtest::compareImages(dir.file("ps.png"), dir.file("pdf.png"), &r, &error))
                << error;
            // The same samples, each converted by the same function; only
            // the rounding of the alternate's bytes differs.
            EXPECT_LT(r.mean, 2.0);
            EXPECT_LT(r.share, 0.005);
        } else {
            EXPECT_GE(nine.functions - one.functions, 8 * conversion);
        }
    }
}

// Level 2 (and EPS, written at level 2) draws an image through a mask of
// its own, a stencil or a colour key, inside a clip of the rectangles of
// its painted pixels. Reading the mask and writing the rectangles are paid
// for before they are done: with the page left less than the rectangles
// cost, not one is written, nor the image; with enough, all are. An image
// drawn again on the page clips to the rectangles kept from its first draw
// (Ghostscript prints each draw as mutool draws it), and the next page
// writes them again, to stand alone.
TEST(PostScriptDeviceWorkTest, MaskClipsArePaidForFirstAndWrittenOncePerPage) {
    // A checkerboard of single pixels: rows of 32 one-pixel runs that no
    // run of the next row continues, 2,048 rectangles.
    const int side = 64;
    const int64_t rectangles = side * side / 2;
    std::string stencil, keyed;
    for (int y = 0; y < side; ++y) {
        stencil += std::string(side / 8, y % 2 ? '\x55' : '\xaa');
        for (int x = 0; x < side; ++x) keyed += (x + y) % 2 ? '\xc8' : '\x00';
    }
    const std::string rgb("\xff\x00\x00\x00\xa0\x00\x00\x00\xff\xff\xc0\x00", 12);
    const struct {
        const char* name;
        std::vector<std::string> objects;
    } cases[] = {
        {"stencil mask",
         {"stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
          "/BitsPerComponent 8 /Mask 102 0 R|" + rgb,
          "stream:/Type /XObject /Subtype /Image /Width 64 /Height 64 /ImageMask true|" + stencil}},
        {"colour key",
         {"stream:/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Mask [0 10]|" + keyed}},
    };
    const std::string once = "q 576 0 0 576 18 0 cm /I Do Q\n";
    const std::string thrice =
        once + "q 192 0 0 192 18 600 cm /I Do Q\nq 96 0 0 96 402 650 cm /I Do Q\n";
    const int64_t pixels = side * side / PageWorkBudget::kMaskClipPixelsPerWork;
    const int64_t written = rectangles * PageWorkBudget::kMaskClipRectangleWork;
    for (const auto& c : cases) {
        for (const bool eps : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (eps ? ", EPS" : ", level 2"));
            qvxtest::TempDir dir;
            const std::string resources = "/XObject << /I 101 0 R >>";
            drawPage(dir, once, resources, c.objects, PostScriptLevel::Level2, eps,
                     pixels + written / 2);
            std::string ps = qvxtest::readFile(dir.file("uses.ps"));
            EXPECT_EQ(occurrences(ps, " pr\n"), 0);
            EXPECT_EQ(occurrences(ps, "pdfIm\n"), 0);
            drawPage(dir, once, resources, c.objects, PostScriptLevel::Level2, eps,
                     4 * (pixels + written) + 20000);
            ps = qvxtest::readFile(dir.file("uses.ps"));
            EXPECT_EQ(occurrences(ps, " pr\n"), rectangles);
            EXPECT_EQ(occurrences(ps, "pdfIm\n"), 1);

            drawPage(dir, thrice, resources, c.objects, PostScriptLevel::Level2, eps);
            ps = qvxtest::readFile(dir.file("uses.ps"));
            EXPECT_EQ(occurrences(ps, " pr\n"), rectangles);
            EXPECT_EQ(occurrences(ps, "pdfIm\n"), 3);
            QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
            QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
            qvxtest::RenderComparison r;
            std::string error;
            ASSERT_TRUE(qvxtest::comparePostScriptWithMutool(dir.file("uses.ps"), dir, dir.file("uses.pdf"),
                                                             1, 72, &r, &error, eps))
                << error;
            std::printf("%s: mean %.2f share %.4f\n", c.name, r.mean, r.share);
            // The edges of the cells, which Ghostscript and mutool smooth
            // apart (measured 2.2, share 0.024 for the stencil, as our own
            // raster output measures; 1.7, 0.006 for the colour key).
            EXPECT_LT(r.mean, 3.0);
            EXPECT_LT(r.share, 0.035);
        }
    }
    // Two pages that draw the image: each writes its rectangles.
    qvxtest::TempDir dir;
    std::vector<std::string> objects = {"stream:|" + thrice};
    objects.insert(objects.end(), cases[0].objects.begin(), cases[0].objects.end());
    const std::string ps = twoPagesAtLevel2(dir, "/XObject << /I 101 0 R >>", objects);
    EXPECT_EQ(occurrences(ps, " pr\n"), 2 * rectangles);
    EXPECT_EQ(pstest::ghostscriptErrors(dir.file("pages.ps")), "");
}

// A tiling pattern's cell is written as a font the first time the page's
// content fills with it, paid for then (a procedure set up, and its bytes);
// later fills of the same cell on the page show that font again, and pay
// only for the few bytes that show it. Nine fills cost one cell; a second
// page writes the cell again. Ghostscript draws what mutool draws. Without
// the kept cell every fill sets up and writes the cell anew.
TEST(PostScriptDeviceWorkTest, ATilingCellIsWrittenOncePerPageAndShownAgain) {
    // A path of 120 curves, some kilobytes of cell.
    std::string path = "2 2 m\n";
    for (int i = 0; i < 120; ++i) {
        path += std::to_string(2 + i % 7) + " " + std::to_string(17 - i % 5) + " " +
                std::to_string(16 - i % 3) + " " + std::to_string(3 + i % 4) + " " +
                std::to_string(4 + i % 11) + " " + std::to_string(2 + i % 13) + " c\n";
    }
    const std::string coloured = "stream:/PatternType 1 /PaintType 1 /TilingType 1 "
                                 "/BBox [0 0 20 20] /XStep 24 /YStep 24 /Resources << >>|"
                                 "q 2 w 0 0.4 0.8 RG " + path + "S Q 1 0.5 0 rg 4 4 5 5 re f\n";
    const std::string uncoloured = "stream:/PatternType 1 /PaintType 2 /TilingType 1 "
                                   "/BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << >>|" +
                                   path + "f\n";
    const std::string form = "stream:/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                             "/Resources << /Pattern << /P 101 0 R >> >>|"
                             "/Pattern cs /P scn 0 0 612 792 re f";
    // Fills side by side, each in a clip of its own, the pattern's cells
    // where the page puts them; "@" in a fill is its place.
    auto fills = [](const std::string& fill, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            const std::string at = std::to_string(i % 3 * 200) + " " + std::to_string(i / 3 * 250);
            std::string placed = fill;
            if (const size_t p = placed.find('@'); p != std::string::npos) placed.replace(p, 1, at);
            out += "q " + at + " 190 240 re W n " + placed + " Q\n";
        }
        return out;
    };
    const struct {
        const char* name;
        std::string fill, resources;
        std::vector<std::string> objects;
        PostScriptLevel level;
        bool eps;
    } cases[] = {
        {"coloured, level 2", "/Pattern cs /P scn 0 0 612 792 re f",
         "/Pattern << /P 101 0 R >>", {coloured}, PostScriptLevel::Level2, false},
        {"coloured, in a form, level 3", "/X Do", "/XObject << /X 102 0 R >>",
         {coloured, form}, PostScriptLevel::Level3, false},
        {"uncoloured, level 1", "/C cs 0.3 /P scn 0 0 612 792 re f",
         "/Pattern << /P 101 0 R >> /ColorSpace << /C [/Pattern /DeviceGray] >>", {uncoloured},
         PostScriptLevel::Level1, false},
        {"text filled and stroked, EPS",
         "BT /F 100 Tf 2 Tr 1 0 0 1 @ Tm 10 40 Td /Pattern cs /P scn (Ab) Tj ET",
         "/Pattern << /P 101 0 R >> /Font << /F << /Type /Font /Subtype /Type1 "
         "/BaseFont /Helvetica >> >>",
         {coloured}, PostScriptLevel::Level2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvxtest::TempDir dir;
        const Spent one = drawPage(dir, fills(c.fill, 1), c.resources, c.objects, c.level, c.eps);
        const std::string onePs = qvxtest::readFile(dir.file("uses.ps"));
        const Spent nine = drawPage(dir, fills(c.fill, 9), c.resources, c.objects, c.level, c.eps);
        const std::string ps = qvxtest::readFile(dir.file("uses.ps"));
        EXPECT_EQ(occurrences(ps, "/FontType 3 def\n"), 1);
        EXPECT_EQ(occurrences(ps, "(x) show"), 9);
        // No procedure set up again, and a few hundred bytes a fill, where
        // the cell takes thousands.
        EXPECT_EQ(nine.procedures, one.procedures);
        const size_t cell = onePs.find("currentdict end\n") - onePs.find("/FontType 3 def\n");
        EXPECT_LT(int64_t(ps.size() - onePs.size()) / 8, int64_t(cell) / 4);
        EXPECT_LT(nine.output - one.output, (one.output + 1) * 2);
        QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
        QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::comparePostScriptWithMutool(dir.file("uses.ps"), dir, dir.file("uses.pdf"),
                                                         1, 72, &r, &error, c.eps))
            << error;
        std::printf("%s: mean %.2f share %.4f\n", c.name, r.mean, r.share);
        // The cells' thin strokes, which Ghostscript and mutool smooth
        // apart (measured up to 3.8 and 0.015, as the cell written at each
        // fill measured).
        EXPECT_LT(r.mean, 5.0);
        EXPECT_LT(r.share, 0.03);
    }
    // Two pages: each defines the cell before it shows it.
    qvxtest::TempDir dir;
    const std::vector<std::string> objects = {"stream:|" + fills(cases[0].fill, 4), coloured};
    const std::string ps = twoPagesAtLevel2(dir, "/Pattern << /P 101 0 R >>", objects);
    EXPECT_EQ(occurrences(ps, "/FontType 3 def\n"), 2);
    EXPECT_EQ(occurrences(ps, "(x) show"), 8);
    EXPECT_EQ(pstest::ghostscriptErrors(dir.file("pages.ps")), "");
}

// A path's points are written out as numbers, which takes longer than
// their bytes are charged: each paint or clip pays for its path's points
// before it writes them. A paint that the work left cannot pay for writes
// none of its path (nor its operator), and the page stops; one that can
// writes it whole. With the charge after the writing, or without it, the
// path would be written either way.
TEST(PostScriptDeviceWorkTest, PathPointsArePaidForBeforeTheyAreWritten) {
    const int curves = 300;
    std::string path = "100 100 m\n";
    for (int i = 0; i < curves; ++i) {
        const std::string x = std::to_string(100 + i % 400), y = std::to_string(100 + i / 2);
        path += x + ".25 " + y + ".5 " + x + ".75 " + y + ".25 " + x + ".5 " + y + ".75 c\n";
    }
    const double cost = (1 + 3 * curves) * PageWorkBudget::kWrittenPathPointWork;
    auto count = [](const std::string& text, const std::string& what) {
        int64_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const struct {
        const char* paint;
        const char* written;
    } cases[] = {{"1 w S", "\nS\n"}, {"f", "\nf\n"}, {"W n", "\nW\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paint);
        qvxtest::TempDir dir;
        const std::string content = path + c.paint + "\n";
        drawPage(dir, content, "", {}, PostScriptLevel::Level2, false, -1, int64_t(cost) - 1);
        std::string ps = qvxtest::readFile(dir.file("uses.ps"));
        EXPECT_EQ(count(ps, " c\n"), 0);
        EXPECT_EQ(count(ps, c.written), 0);
        drawPage(dir, content, "", {}, PostScriptLevel::Level2, false, -1, int64_t(cost) + 1000);
        ps = qvxtest::readFile(dir.file("uses.ps"));
        EXPECT_EQ(count(ps, " c\n"), curves);
        EXPECT_EQ(count(ps, c.written), 1);
    }
}

// The device of a document's set-up, given a budget afterwards to walk
// more resources under, keeping what that budget had spent (in all and on
// output) when the first byte after the walk began was written.
class FontWalkProbe : public PostScriptDevice {
public:
    using PostScriptDevice::PostScriptDevice;
    void noteWritten(int64_t bytes) override {
        if (watching && workBudget && spentAtFirstWrite < 0) {
            spentAtFirstWrite = workBudget->workDone();
            outputAtFirstWrite = workBudget->workOf(PageWorkBudget::Kind::Output);
        }
        PostScriptDevice::noteWritten(bytes);
    }
    bool watching = false;
    int64_t spentAtFirstWrite = -1;
    int64_t outputAtFirstWrite = -1;
};

// An embedded Type 1 program is rebuilt and written out, in hex, once in
// the document: the device pays for its bytes as a font program written
// before it makes it (for the bytes read) and before it writes a byte of it
// (for the rest), beyond what its output costs once written. So the output
// work spent when the resource's first byte goes out covers the whole
// program at that weight. A budget that can pay for reading the program but
// not for making or writing it writes none of it, and the walk stops; the
// next font dictionary that names the program, under a budget of its own,
// writes it and pays for it; refused before it is made, it takes none of the
// heap making it does. One that can pay for the program writes it,
// and a font dictionary that names it later uses the one written and pays
// nothing for it. With the charge after the writing, or without it, the
// program would be written by the first walk either way, and the output
// spent before its first byte would be none or half of it; without the
// charge before the making, the program would be made to be refused.
TEST(PostScriptDeviceWorkTest, FontProgramsArePaidForBeforeTheyAreWritten) {
    qvxtest::Type1ProgramText t;
    t.fontName = "QvxWritten";
    std::string curves;
    for (int i = 0; i < 6000; ++i) curves += "1 2 1 -2 1 0 rrcurveto ";
    t.glyphs = {{".notdef", "0 500 hsbw endchar"},
                {"A", "0 1000 hsbw 100 100 rmoveto " + curves + "closepath endchar"}};
    const qvxtest::Type1Parts parts = qvxtest::writeType1Program(t);
    const std::string program = parts.clear + parts.binary + parts.trailer;
    const int64_t read = static_cast<int64_t>(program.size());
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /QvxWritten /FirstChar 65 "
                             "/LastChar 65 /Widths [1000] /FontDescriptor 102 0 R >>";
    // Page 1 alone is set up; pages 2 and 3 name the program through font
    // dictionaries of their own.
    const std::vector<std::string> objects = {
        "stream:|",
        font,
        "<< /Type /FontDescriptor /FontName /QvxWritten /Flags 32 /FontBBox [0 0 1000 1000] "
        "/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile 103 0 R >>",
        "stream:/Length1 " + std::to_string(parts.clear.size()) + " /Length2 " +
            std::to_string(parts.binary.size()) + " /Length3 " + std::to_string(parts.trailer.size()) +
            "|" + program,
        font};
    const std::vector<PageSpec> pages = {
        PageSpec("0 0 612 792", "", 0, "/Contents 100 0 R"),
        PageSpec("0 0 612 792", "", 0, "/Resources << /Font << /F 101 0 R >> >> /Contents 100 0 R"),
        PageSpec("0 0 612 792", "", 0, "/Resources << /Font << /G 104 0 R >> >> /Contents 100 0 R")};
    const std::string header = "%%BeginResource: font QvxWritten\n";

    struct Walk {
        int64_t before = 0, outputBefore = 0;
        int64_t spentAtFirstWrite = -1, outputAtFirstWrite = -1;
        int64_t output = 0;  // output work of the walk, in all
        bool stopped = false;
    };
    struct Run {
        Walk first, again;
        size_t firstTaken = 0;  // heap bytes the first walk took
        std::string ps;
    };
    // Walks page 2's resources under a budget that has `leave` work left
    // (all of it when negative), then page 3's under a fresh one.
    auto run = [&](const qvxtest::TempDir& dir, int64_t leave) {
        const std::string pdf = pstest::writeDocument(dir, "program.pdf", pages, "", objects);
        pstest::ConfigScope config;
        config->setPSLevel(PostScriptLevel::Level2);
        const auto document = pstest::openDocument(pdf);
        Run r;
        {
            FontWalkProbe device(dir.file("program.ps").c_str(), document.get(), 1, 1,
                                 PostScriptMode::Document);
            auto walk = [&](int pageNumber, int64_t left) {
                PageWorkBudget budget(612.0 * 792.0);
                if (left >= 0) budget.spendWork(budget.workLeft() - left);
                Walk w;
                w.before = budget.workDone();
                w.outputBefore = budget.workOf(PageWorkBudget::Kind::Output);
                device.workBudget = &budget;
                device.watching = true;
                device.spentAtFirstWrite = device.outputAtFirstWrite = -1;
                device.walkResources(document->catalog()->page(pageNumber)->resources());
                device.watching = false;
                device.workBudget = nullptr;
                w.spentAtFirstWrite = device.spentAtFirstWrite;
                w.outputAtFirstWrite = device.outputAtFirstWrite;
                w.output = budget.workOf(PageWorkBudget::Kind::Output) - w.outputBefore;
                w.stopped = budget.stopped();
                return w;
            };
            const std::optional<size_t> taken =
                qvxtest::heapBytesTaken([&] { r.first = walk(2, leave); });
            EXPECT_TRUE(taken.has_value());
            r.firstTaken = taken.value_or(0);
            r.again = walk(3, -1);
            EXPECT_TRUE(device.finish());
        }
        r.ps = qvxtest::readFile(dir.file("program.ps"));
        return r;
    };

    // Whole: the program as written, and what the walk spent before it.
    qvxtest::TempDir dir;
    const Run all = run(dir, -1);
    const size_t start = all.ps.find(header);
    ASSERT_NE(start, std::string::npos);
    const size_t end = all.ps.find("%%EndResource\n", start);
    ASSERT_NE(end, std::string::npos);
    const int64_t written = static_cast<int64_t>(end - start - header.size());
    ASSERT_GT(written, read);  // the encrypted part in hex
    ASSERT_GE(all.first.spentAtFirstWrite, 0);
    const int64_t paidBefore = all.first.outputAtFirstWrite - all.first.outputBefore;
    EXPECT_GE(paidBefore, written / PageWorkBudget::kWrittenFontProgramBytesPerWork - 1);
    // What reading the program and making its font cost, before any of it
    // is paid for as written.
    const int64_t reading = all.first.spentAtFirstWrite - all.first.before - paidBefore;
    EXPECT_FALSE(all.first.stopped);
    // Named again: written once, and not paid for again.
    EXPECT_EQ(occurrences(all.ps, header), 1);
    EXPECT_LT(all.again.output, written / PageWorkBudget::kWrittenFontProgramBytesPerWork / 8);

    // What the program costs before it is made, and in all before it is
    // written.
    const int64_t made = read / PageWorkBudget::kWrittenFontProgramBytesPerWork;
    const int64_t whole = written / PageWorkBudget::kWrittenFontProgramBytesPerWork;
    const struct {
        const char* name;
        int64_t leave;
        bool writes;
    } cases[] = {
        {"enough for the whole program", reading + whole + 2, true},
        {"enough to make it, not to write it", reading + made + (whole - made) / 2, false},
        {"not enough to make it", reading + made / 2, false},
    };
    std::vector<size_t> taken;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvxtest::TempDir caseDir;
        const Run r = run(caseDir, c.leave);
        taken.push_back(r.firstTaken);
        EXPECT_EQ(occurrences(r.ps, header), 1);
        if (c.writes) {
            EXPECT_GE(r.first.spentAtFirstWrite, 0);
            EXPECT_LT(r.again.output, whole / 8);
            continue;
        }
        // What cannot be paid for stops the walk before a byte is written;
        // the next font that names the program writes it, and pays for it.
        EXPECT_TRUE(r.first.stopped);
        EXPECT_EQ(r.first.spentAtFirstWrite, -1);
        EXPECT_GE(r.again.outputAtFirstWrite - r.again.outputBefore, whole - 1);
    }
    // Refused before it is made, the program takes none of the heap that
    // making it does (its private part decrypted, room for it in hex).
    EXPECT_LT(taken[2] + static_cast<size_t>(read), taken[1]);
}

}  // namespace
