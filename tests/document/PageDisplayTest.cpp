// Page display through a recording device: the order of the device calls,
// which annotations are drawn in printing and display mode, regenerated
// form appearances reaching the interpreter, the drawing box of slices,
// and the corpus's form and annotation files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "content/interp/ContentInterpreter.h"
#include "content/state/GraphicsState.h"
#include "document/Annotation.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "support/AllocationFaults.h"
#include "support/RecordingDevice.h"

namespace {

// Records the page-slice request and the rotation the page begins with, and
// may refuse the page.
class PageDevice : public qvxtest::RecordingDevice {
public:
    // Set to true, the slice request is answered with false, and the page is expected to end
    // there: no "beginPage", no painting.
    bool refuse = false;
    // Stays -1 until a page begins, a value no normalised rotation has, so a page that never
    // started can't pass for one with rotation 0.
    int beginRotation = -1;

    // Records the bare name as both op and line and drops the arguments, so the request takes its
    // place in the same sequence as the calls the base class records. The return value decides
    // whether the page goes on.
    bool preparePageSlice(Page*, double, double, int, bool, bool, int, int, int, int, bool,
                          AbortCallback, void*) override {
        qvxtest::RecordedCall call;
        call.op = call.line = "preparePageSlice";
        calls.push_back(call);
        return !refuse;
    }
    // Takes the rotation from the state at the start of the page, then passes the call on, without
    // which "beginPage" would be missing from the recorded calls that the tests count.
    void beginPage(int pageNumber, GraphicsState* state) override {
        beginRotation = state->rotation;
        RecordingDevice::beginPage(pageNumber, state);
    }
    // Keeps the names and their order and drops arguments and colours, so a whole page can be
    // compared with a short list of words.
    std::vector<std::string> ops(const std::vector<std::string>& wanted) const {
        std::vector<std::string> out;
        for (const auto& c : only(wanted)) out.push_back(c.op);
        return out;
    }
    int count(const std::string& op) const { return static_cast<int>(only({op}).size()); }
};

// Calls outside this list are filtered out before the comparison, so the expected sequences hold
// just the page's frame, its painting and its flushes.
const std::vector<std::string> kOrderOps = {"preparePageSlice", "beginPage", "fill",
                                            "stroke",           "flush",     "finishPage"};

// A one-page document: page dictionary entries pageExtra, catalog entries
// catalogExtra, further objects.
std::unique_ptr<doctest::OpenedDoc> pageDoc(const std::string& pageExtra,
                                            const std::map<int, std::string>& objects = {},
                                            const std::string& catalogExtra = "") {
    // Entries 1 to 3 are set after the copy, so objects passed in under those numbers are
    // replaced. Callers number theirs from 10.
    std::map<int, std::string> all = objects;
    all[1] = "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>";
    all[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    all[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageExtra + " >>";
    return std::make_unique<doctest::OpenedDoc>(all);
}

// Objects of a document with a content stream (4) and an appearance (5).
std::unique_ptr<doctest::OpenedDoc> streamDoc(const std::string& pageExtra,
                                              const std::map<int, std::string>& objects,
                                              const std::string& catalogExtra = "") {
    // Built by hand because objects 4 and 5 are streams. Further objects must use other numbers
    // than 1 to 5, which are already taken here.
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageExtra + " >>");
    // One rectangle and one fill, so the page content adds exactly one "fill" to the record. It is
    // drawn when pageExtra names 4 0 R as "Contents"; the appearance in object 5 likewise counts
    // as one fill per annotation drawn.
    b.stream(4, "", "0 0 10 10 re f");
    b.stream(5, "/Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f");
    for (const auto& [number, body] : objects) b.object(number, body);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    // The holder starts from an empty object map and then has its document replaced. That keeps
    // the new document and the directory it was opened from under one owner, so both last as long
    // as the returned pointer.
    auto d = std::make_unique<doctest::OpenedDoc>(std::map<int, std::string>{});
    d->doc = doctest::openData(d->dir, b.data(), nullptr, "stream.pdf");
    return d;
}

TEST(PageDisplayTest, CallOrderOfContentsAndAnnotations) {
    // Fills can come only from the content stream and strokes only from the link's border, so the
    // position of each in the sequence tells which part of the page was being drawn when a flush
    // came.
    struct OrderCase {
        const char* name;
        std::string page;
        bool refuse;
        std::vector<std::string> expected;
    } cases[] = {
        {"contents then a link border",
         "/Contents 4 0 R /Annots [10 0 R]",
         false,
         {"preparePageSlice", "beginPage", "fill", "flush", "stroke", "flush", "finishPage"}},
        {"no contents: one flush before the annotations",
         "/Annots [10 0 R]",
         false,
         {"preparePageSlice", "beginPage", "flush", "stroke", "flush", "finishPage"}},
        {"no annotations: no flush after them",
         "/Contents 4 0 R",
         false,
         {"preparePageSlice", "beginPage", "fill", "flush", "finishPage"}},
        {"the device refuses the page",
         "/Contents 4 0 R /Annots [10 0 R]",
         true,
         {"preparePageSlice"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The link is in every document, but the page reaches it only through "Annots". Flag 4
        // makes it drawn in printing and in display mode alike, so the result does not hang on the
        // default options.
        auto d = streamDoc(c.page, {{10, "<< /Subtype /Link /Rect [1 1 5 5] /F 4 >>"}});
        PageDevice device;
        device.refuse = c.refuse;
        d->doc->drawPage(&device, 1, {});
        EXPECT_EQ(device.ops(kOrderOps), c.expected);
    }
}

// A device that runs out of memory while painting: the page's interpreter,
// its graphics states, the content stream and the annotation list are freed
// on the way out (the sanitizer build's leak check fails the test
// otherwise), and the next page of the batch draws normally.
TEST(PageDisplayTest, DeviceOutOfMemoryLeavesNothingBehind) {
    // Throws before passing the call on, so a failed paint operation leaves no record. The two
    // switches choose whether the page content or the annotation after it is the point of failure.
    class FailingDevice : public PageDevice {
    public:
        bool failFill = true;
        bool failStroke = false;
        void fill(GraphicsState* state) override {
            if (failFill) throw MemoryException();
            PageDevice::fill(state);
        }
        void stroke(GraphicsState* state) override {
            if (failStroke) throw MemoryException();
            PageDevice::stroke(state);
        }
    };
    struct FailCase {
        const char* name;
        bool failFill, failStroke;
    } cases[] = {
        {"fill of the page content", true, false},
        {"stroke of a link border after the content", false, true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = streamDoc("/Contents 4 0 R /Annots [10 0 R]",
                           {{10, "<< /Subtype /Link /Rect [1 1 5 5] /F 4 >>"}});
        FailingDevice device;
        device.failFill = c.failFill;
        device.failStroke = c.failStroke;
        // The exception has to come out of drawPage to the caller; a page that swallowed it would
        // fail here.
        EXPECT_THROW(d->doc->drawPage(&device, 1, {}),
                     MemoryException);
        // A fresh device on the same document: its failStroke is already false, so with failFill
        // cleared nothing throws. A single fill shows that the content ran once, with nothing left
        // over from the abandoned page.
        FailingDevice next;
        next.failFill = false;
        d->doc->drawPage(&next, 1, {});
        EXPECT_EQ(next.count("fill"), 1);
    }
}

// The flag values are sums of bits: 2 is hidden, 4 is print and 32 is no view. So 36 (32 + 4) is
// printed but not displayed, 6 (2 + 4) stays hidden in spite of its print bit, and 0 is displayed
// but not printed.
TEST(PageDisplayTest, AnnotationFlagsAndOptionalContent) {
    const std::string oc = "/OCProperties << /OCGs [30 0 R] /D << /OFF [30 0 R] >> >>";
    struct FlagCase {
        std::string annot;
        bool drawnPrinting;
        bool drawnDisplay;
        // Used by the cases that give no rectangle of their own; the last one overrides it with a
        // rectangle of zero width.
        std::string rect = "[1 1 5 5]";
    } cases[] = {
        {"/F 0", false, true},
        {"/F 2", false, false},
        {"/F 4", true, true},
        {"/F 6", false, false},
        {"/F 32", false, false},
        {"/F 36", true, false},
        {"/F 4 /OC 30 0 R", false, false},    // hidden group
        {"/F 4 /OC 31 0 R", true, true},      // not optional content
        {"/F 4", false, false, "[3 3 3 9]"},  // empty rectangle
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.annot + " " + c.rect);
        // The page has no "Contents", so a fill can come only from the annotation's appearance,
        // and the number of fills is 1 or 0 as the annotation is drawn or left out.
        auto d = streamDoc(
            "/Annots [10 0 R]",
            {{10, "<< /Subtype /Square /Rect " + c.rect + " /AP << /N 5 0 R >> " + c.annot + " >>"},
             {30, "<< /Type /OCG /Name (hidden) >>"},
             {31, "<< /Type /Foo >>"}},
            oc);
        // Both modes run on the same document, so a decision made for printing must not stick for
        // display. The device is new each time and its counts start at zero.
        for (bool printing : {true, false}) {
            PageDevice device;
            d->doc->drawPage(&device, 1, {.printing = printing});
            EXPECT_EQ(device.count("fill"), (printing ? c.drawnPrinting : c.drawnDisplay) ? 1 : 0)
                << "printing " << printing;
            EXPECT_EQ(device.count("stroke"), 0);  // only links get the border
        }
    }
}

// The device-space bounding box of a recorded path.
std::vector<double> pathBox(const qvxtest::RecordedCall& call) {
    // Starts inside out, so the first point replaces all four values. A path without points gives
    // back these limits, which match no expected box.
    std::vector<double> box = {1e30, 1e30, -1e30, -1e30};
    for (const auto& element : call.path) {
        // Points are stored flat as x, y, x, y; the bound i + 1 keeps the read of y inside the
        // vector.
        for (size_t i = 0; i + 1 < element.points.size(); i += 2) {
            box[0] = std::min(box[0], element.points[i]);
            box[1] = std::min(box[1], element.points[i + 1]);
            box[2] = std::max(box[2], element.points[i]);
            box[3] = std::max(box[3], element.points[i + 1]);
        }
    }
    return box;
}

TEST(PageDisplayTest, AppearanceFillsTheRectangleAndLinksGetTheirBorder) {
    // A rotated form box mapped onto the rectangle 100 100 120 140; the
    // device is upside down at 72 dpi on a 792-unit page.
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>");
    // The matrix turns (x, y) into (-y, x), so the box 0 0 10 10 covers -10 0 0 10. Fitting that
    // to the rectangle takes a scale of 2 and 4 and a shift of 120 and 100: x runs from -10 * 2 +
    // 120 = 100 to 120, y from 100 to 10 * 4 + 100 = 140.
    b.stream(5, "/BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0]", "0 0 10 10 re f");
    // This link has an appearance as well as a border, and both are expected: the fill from the
    // form and a green dashed stroke of width 2 around the rectangle.
    b.object(10,
             "<< /Subtype /Link /Rect [100 100 120 140] /AP << /N 5 0 R >> /Border [0 0 2 [3]] "
             "/C [0 1 0] /F 4 >>");
    b.object(11, "<< /Subtype /Link /Rect [10 10 30 20] /BS << /S /U >> /F 4 >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    qvxtest::TempDir dir;
    auto doc = doctest::openData(dir, b.data());
    PageDevice device;
    doc->drawPage(&device, 1, {});
    const auto fills = device.only({"fill"});
    const auto strokes = device.only({"stroke"});
    // Sizes are asserted, not just expected, because the lines below index into both vectors. The
    // strokes follow the order of "Annots": link 10 first, then link 11.
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(strokes.size(), 2u);
    // The y values are flipped on the 792-unit page: 792 - 140 = 652 and 792 - 100 = 692. The
    // border of the same link must give the same box.
    EXPECT_EQ(pathBox(fills[0]), (std::vector<double>{100, 652, 120, 692}));
    EXPECT_EQ(pathBox(strokes[0]), (std::vector<double>{100, 652, 120, 692}));
    EXPECT_EQ(strokes[0].color, (std::vector<double>{0, 1, 0}));
    EXPECT_NE(strokes[0].line.find("width=2"), std::string::npos);
    EXPECT_NE(strokes[0].line.find("dash=[3]"), std::string::npos);
    // The underlined link: its bottom edge only, in the default blue.
    ASSERT_EQ(strokes[1].path.size(), 2u);
    EXPECT_EQ(pathBox(strokes[1]), (std::vector<double>{10, 782, 30, 782}));
    EXPECT_EQ(strokes[1].color, (std::vector<double>{0, 0, 1}));
}

TEST(PageDisplayTest, RegeneratesWidgetsOnlyWhenNeedAppearancesIsTrue) {
    // The widget has no "AP", so without regeneration there is nothing to draw. With it, the red
    // background gives the one fill and the blue border the one stroke.
    const std::string widget =
        "<< /Subtype /Widget /FT /Tx /F 4 /Rect [10 10 110 30] /V (Hi) /DA (/Helv 12 Tf) "
        "/MK << /BG [1 0 0] /BC [0 0 1] >> >>";
    // The number 1 is not the boolean true and must count like false.
    struct NeedCase {
        const char* need;
        int fills;
        int strokes;
    } cases[] = {{"true", 1, 1}, {"1", 0, 0}, {"false", 0, 0}};
    for (const NeedCase& c : cases) {
        SCOPED_TRACE(c.need);
        auto d = pageDoc(
            "/Annots [10 0 R]", {{10, widget}},
            std::string("/AcroForm << /Fields [10 0 R] /NeedAppearances ") + c.need + " >>");
        PageDevice device;
        d->doc->drawPage(&device, 1, {});
        // Asserted because the colour checks below take element 0 of each list.
        ASSERT_EQ(device.count("fill"), c.fills);
        ASSERT_EQ(device.count("stroke"), c.strokes);
        if (c.fills) {
            const auto fill = device.only({"fill"})[0];
            EXPECT_EQ(fill.color, (std::vector<double>{1, 0, 0}));
            EXPECT_EQ(device.only({"stroke"})[0].color, (std::vector<double>{0, 0, 1}));
        }
    }
}

// The pixels of page n of pdf drawn at 72 dpi, as RGB rows.
std::string pagePixels(PdfDocument* doc, RasterDevice* device, int n) {
    // Copies width * 3 bytes from each row and steps by the row stride, so padding at the end of a
    // row can't make two equal pages differ.
    doc->drawPage(device, n, {});
    const RasterBitmap* page = device->getBitmap();
    std::string pixels;
    for (int y = 0; y < page->getHeight(); ++y) {
        pixels.append(reinterpret_cast<const char*>(page->getFirstRow() + y * page->getRowStride()),
                      static_cast<size_t>(page->getWidth()) * 3);
    }
    return pixels;
}

// A form over three pages, the second without widgets, whose
// "NeedAppearances" asks for generated appearances: the field tree is walked
// once for the document (the catalog keeps the widgets it found), and the
// pages drawn one after another have the pixels that each page has when it
// is drawn alone, first, in a document of its own.
TEST(PageDisplayTest, FormWalkedOnceForTheDocumentDrawsTheSamePixels) {
    // The raster documents' configuration, with the standard fonts found;
    // released after every document and device below.
    struct RasterConfig {
        // Declared first in the test, so it is destroyed last: C++ destroys locals in reverse
        // order.
        RasterConfig() { acquireRasterEngineConfig(); }
        ~RasterConfig() { releaseRasterEngineConfig(); }
    } config;
    const std::string mk = " /F 4 /MK << /BG [0.9 0.9 1] /BC [0 0 0.6] >>";
    // Fields 20 and 24 have their widgets as kids: 22 takes its type and value from 20, and 25 and
    // 26 take their type from 24. Object 23 is field and widget in one. Page 1 shows 22 and 23,
    // page 3 shows 25 and 26, and page 2 has no "Annots". "Ff" 131072 is the bit that makes a
    // choice field a combo box.
    std::map<int, std::string> objects = {
        {1,
         "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 23 0 R 24 0 R] "
         "/NeedAppearances true /DA (/Helv 0 Tf 0 g) "
         "/DR << /Font << /Helv 30 0 R /ZaDb 31 0 R >> >> >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [22 0 R 23 0 R] >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [25 0 R 26 0 R] >>"},
        {20, "<< /T (name) /FT /Tx /V (Quorivex) /Kids [22 0 R] >>"},
        {22, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [20 150 180 175]" + mk + " >>"},
        {23,
         "<< /Type /Annot /Subtype /Widget /T (ok) /FT /Btn /V /Yes /AS /Yes "
         "/DA (/ZaDb 0 Tf 0 g) /Rect [20 100 44 124]" + mk + " >>"},
        {24, "<< /T (choices) /FT /Ch /Kids [25 0 R 26 0 R] >>"},
        {25,
         "<< /Type /Annot /Subtype /Widget /Parent 24 0 R /T (combo) /Ff 131072 "
         "/Opt [(Alpha) (Beta)] /V (Beta) /Rect [20 150 180 175]" + mk + " >>"},
        {26,
         "<< /Type /Annot /Subtype /Widget /Parent 24 0 R /T (list) /Opt [(One) (Two) (Three)] "
         "/V (Two) /DA (/Helv 12 Tf 0 g) /Rect [20 60 180 120]" + mk + " >>"},
        {30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {31, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
    };
    const std::string pdf = doctest::buildPdf(objects);
    const uint8_t white[3] = {255, 255, 255};

    // Each page drawn alone in a document of its own.
    std::vector<std::string> alone;
    // A new document and a new device for each page, so these pixels owe nothing to pages drawn
    // earlier. They are the yardstick for the shared document below.
    for (int n = 1; n <= 3; ++n) {
        qvxtest::TempDir dir;
        auto doc = doctest::openData(dir, pdf);
        RasterDevice device(PixelMode::Rgb24, 1, false, white, true, true);
        device.beginDocument(doc->crossRefTable());
        alone.push_back(pagePixels(doc.get(), &device, n));
    }
    // The generated appearances were drawn: pages 1 and 3 hold ink, page 2
    // none.
    auto inked = [](const std::string& pixels) {
        // Counts bytes, not pixels: on white paper every byte is 0xff, and a coloured pixel adds
        // up to three. The background 0.9 0.9 1 changes two bytes per pixel, so the text field of
        // 160 by 25 points alone gives about 8000, well above the limit of 1000.
        return std::count_if(pixels.begin(), pixels.end(), [](char c) { return c != '\xff'; });
    };
    EXPECT_GT(inked(alone[0]), 1000);
    EXPECT_EQ(inked(alone[1]), 0);
    EXPECT_GT(inked(alone[2]), 1000);

    // From here on one document and one device serve all three pages in turn.
    qvxtest::TempDir dir;
    auto doc = doctest::openData(dir, pdf);
    RasterDevice device(PixelMode::Rgb24, 1, false, white, true, true);
    device.beginDocument(doc->crossRefTable());
    EXPECT_EQ(pagePixels(doc.get(), &device, 1), alone[0]);
    // Asked for after page 1 was drawn with regeneration on. The three entries of "Fields" (20,
    // 23, 24) and the three kids (22, 25, 26) make six visits.
    const FormFieldIndex* fields = doc->catalog()->formFields();
    ASSERT_NE(fields, nullptr);
    // "Fields" and the kids of fields 20 and 24.
    EXPECT_EQ(fields->visits(), 6);
    EXPECT_EQ(pagePixels(doc.get(), &device, 2), alone[1]);
    EXPECT_EQ(pagePixels(doc.get(), &device, 3), alone[2]);
    // The same pointer and an unchanged count after all three pages: the index was neither built
    // anew nor walked again.
    EXPECT_EQ(doc->catalog()->formFields(), fields);
    EXPECT_EQ(fields->visits(), 6);

    // Once the first page is drawn, the page without widgets costs what it
    // costs with "NeedAppearances" false, counted in allocations: the tree
    // is not walked again for it.
    auto secondPageAllocations = [&](const std::string& data) {
        qvxtest::TempDir dir;
        auto doc = doctest::openData(dir, data);
        RasterDevice device(PixelMode::Rgb24, 1, false, white, true, true);
        device.beginDocument(doc->crossRefTable());
        // Drawn outside the count, so that one-time work such as walking the field tree is done
        // before the measurement starts.
        pagePixels(doc.get(), &device, 1);
        return qvxtest::countAllocations([&] { pagePixels(doc.get(), &device, 2); });
    };
    std::map<int, std::string> flagOff = objects;
    // The catalog text holds "true" once, as the value of "NeedAppearances". The file is built
    // again from the changed objects, so the longer word upsets no offsets.
    flagOff[1].replace(flagOff[1].find("true"), 4, "false");
    EXPECT_EQ(secondPageAllocations(pdf), secondPageAllocations(doctest::buildPdf(flagOff)));
}

TEST(PageDisplayTest, RotationAndCropHandedToTheInterpreter) {
    // The expected value is the sum of both rotations brought into 0 to 270: 270 + 90 = 360 gives
    // 0, and 0 - 90 gives 270.
    struct RotateCase {
        int pageRotate;
        int rotate;
        int expected;
    } cases[] = {{270, 90, 0}, {0, -90, 270}, {90, 90, 180}, {0, 0, 0}};
    for (const RotateCase& c : cases) {
        auto d = pageDoc("/Rotate " + std::to_string(c.pageRotate));
        PageDevice device;
        d->doc->drawPage(&device, 1, {.rotate = c.rotate, .crop = false, .printing = false});
        EXPECT_EQ(device.beginRotation, c.expected) << c.pageRotate << " + " << c.rotate;
    }

    // Whole-page drawing: the crop box is handed on (and clips) only with
    // the media box as the drawing box.
    auto d = pageDoc("/CropBox [10 20 300 400]");
    for (bool useMediaBox : {false, true}) {
        PageDevice device;
        d->doc->drawPage(&device, 1, {.useMediaBox = useMediaBox, .printing = false});
        // With the crop box as the drawing box no clip call is expected; with the media box the
        // smaller crop box has to be clipped to.
        EXPECT_EQ(device.count("clip") > 0, useMediaBox) << useMediaBox;
    }
}

TEST(PageDisplayTest, DrawBoxOfSlices) {
    // Worked out for rotation 0, upright: x runs from 10 + 10 * 0.5 = 15 to 15 + 30 * 0.5 = 30, y
    // from 20 + 20 = 40 to 80. Upside down, y counts from the top of the crop box: 400 - 20 = 380
    // down to 340. At 90 and 270 the axes swap, so the slice's y picks the page's x: 10 + 20 = 30
    // to 70.
    auto d = pageDoc("/CropBox [10 20 300 400]");
    Page* page = d->doc->catalog()->page(1);
    // Slice 10, 20, 30 x 40 pixels at 144 x 72 dpi: kx 0.5, ky 1.
    struct SliceCase {
        int rotate;
        bool upsideDown;
        bool useMediaBox;
        PdfRect expected;
    } cases[] = {
        {0, false, false, {15, 40, 30, 80}},       {0, true, false, {15, 340, 30, 380}},
        {0, false, true, {5, 20, 20, 60}},         {90, true, false, {30, 25, 70, 40}},
        {90, false, false, {240, 25, 280, 40}},    {180, true, false, {280, 40, 295, 80}},
        {180, false, false, {280, 340, 295, 380}}, {270, true, false, {240, 380, 280, 395}},
        {270, false, false, {30, 380, 70, 395}},
    };
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + (c.upsideDown ? " down" : " up") +
                     (c.useMediaBox ? " media" : ""));
        PdfRect box;
        bool crop = true;
        page->computeDrawBox(144, 72, c.rotate, c.useMediaBox, c.upsideDown, 10, 20, 30, 40, &box,
                             &crop);
        EXPECT_DOUBLE_EQ(box.x1, c.expected.x1);
        EXPECT_DOUBLE_EQ(box.y1, c.expected.y1);
        EXPECT_DOUBLE_EQ(box.x2, c.expected.x2);
        EXPECT_DOUBLE_EQ(box.y2, c.expected.y2);
        // A slice keeps the flag set whichever box it was measured from, unlike the whole-page
        // call on the crop box below.
        EXPECT_TRUE(crop);
    }
    PdfRect box;
    bool crop = true;
    // Negative slice values ask for the whole box. The drawing box is then the crop box itself, so
    // the flag is cleared: there is nothing left to clip.
    page->computeDrawBox(72, 72, 0, false, true, -1, -1, -1, -1, &box, &crop);
    EXPECT_EQ(box.x1, 10);
    EXPECT_EQ(box.y2, 400);
    EXPECT_FALSE(crop);
    // The call above cleared the flag; it is set again so that both calls start from the same
    // value.
    crop = true;
    page->computeDrawBox(72, 72, 0, true, true, -1, -1, -1, -1, &box, &crop);
    EXPECT_EQ(box.x2, 612);
    EXPECT_TRUE(crop);
}

TEST(PageDisplayTest, PageRangesAndPrintCommands) {
    auto d = pageDoc("");
    // The document has one page. A range is cut to the pages that exist, so -5 to 9 draws one
    // page, while a reversed range or one wholly outside draws none.
    struct RangeCase {
        int first, last, pages;
    } cases[] = {{1, 1, 1}, {2, 1, 0}, {0, 0, 0}, {-5, 9, 1}, {2, 2, 0}};
    for (const RangeCase& c : cases) {
        PageDevice device;
        d->doc->drawPages(&device, c.first, c.last, {});
        EXPECT_EQ(device.count("beginPage"), c.pages) << c.first << ".." << c.last;
    }

    const std::string configPath = d->dir.file("engine.cfg");
    qvxtest::writeFile(configPath, "printCommands yes\ndrawAnnotations no\n");
    EngineConfig* config = new EngineConfig(configPath.c_str());
    // Installing hands back the configuration in force before. It has to be put back before the
    // new one is deleted, or the engine would be left with a pointer to freed memory.
    EngineConfig* previous = installEngineConfig(config);
    auto withAnnots =
        streamDoc("/Annots [10 0 R]", {{10, "<< /Subtype /Link /Rect [1 1 5 5] /F 4 >>"}});
    PageDevice device;
    // Capturing starts right before the draw and ends right after it, so the text compared below
    // holds this page's output and nothing from opening the document.
    testing::internal::CaptureStdout();
    withAnnots->doc->drawPage(&device, 1, {});
    const std::string out = testing::internal::GetCapturedStdout();
    installEngineConfig(previous);
    delete config;
    // The page has no "CropBox", so the media box is printed for both.
    EXPECT_EQ(out,
              "***** page 1 *****\n***** MediaBox = ll:0,0 ur:612,792\n"
              "***** CropBox = ll:0,0 ur:612,792\n***** Rotate = 0\n");
    EXPECT_EQ(device.count("stroke"), 0);  // annotations switched off
}

// Each page's annotations as pikepdf reads them: per page "path<TAB>page<TAB>
// count<TAB>x1,y1,x2,y2,F ..." for every dictionary with a four-element
// "Rect" (normalised, non-numbers as 0), and "path<TAB>0<TAB>page count".
const char* const kAnnotationReference = R"(
import sys, decimal, pikepdf
def num(o):
    if isinstance(o, bool): return 0.0
    if isinstance(o, (int, float, decimal.Decimal)): return float(o)
    return 0.0
for path in sys.argv[1:]:
    try:
        pdf = pikepdf.open(path)
    except Exception:
        continue
    print(f"{path}\t0\t{len(pdf.pages)}")
    for pno, page in enumerate(pdf.pages[:20], 1):
        annots = page.obj.get('/Annots')
        rows = []
        for a in (annots if isinstance(annots, pikepdf.Array) else []):
            if not isinstance(a, pikepdf.Dictionary): continue
            r = a.get('/Rect')
            if not isinstance(r, pikepdf.Array) or len(r) != 4: continue
            x1, y1, x2, y2 = [num(x) for x in r]
            f = a.get('/F')
            f = int(f) if isinstance(f, int) and not isinstance(f, bool) else 0
            rows.append("%.3f,%.3f,%.3f,%.3f,%d" % (min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2), f))
        print(f"{path}\t{pno}\t{len(rows)}\t" + " ".join(rows))
)";

// Writes the same form as the script above, three decimals and single spaces between rows, because
// the two are compared as strings. A page without annotations gives "0" and a tab, as it does
// there.
std::string annotationRows(const AnnotationList& list) {
    std::string rows;
    for (int i = 0; i < list.count(); ++i) {
        const PdfRect& r = list.annotation(i)->getRect();
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "%s%.3f,%.3f,%.3f,%.3f,%d", i ? " " : "", r.x1, r.y1,
                      r.x2, r.y2, list.annotation(i)->getFlags());
        rows += buffer;
    }
    return std::to_string(list.count()) + "\t" + rows;
}

// The corpus's form and annotation files: every page drawn in both modes,
// every form's widgets regenerated and drawn on the recording device, and
// the annotation lists checked against pikepdf's reading of the files.
TEST(PageDisplayTest, CorpusFormsAndAnnotationsDraw) {
    std::ifstream index(qvxtest::corpusDir() + "/index.tsv");
    if (!index) {
        QVX_SKIP_OR_FAIL() << "no corpus at " << qvxtest::corpusDir();
    }
    std::vector<std::pair<std::string, std::string>> files;  // path, password
    std::string line;
    while (std::getline(index, line)) {
        const auto fields = qvxtest::splitTabs(line);
        // A line needs at least a name and a password field, which may be empty.
        if (fields.size() < 2) continue;
        const std::string& name = fields[0];
        if (name.find("annot") != std::string::npos || name.find("form") != std::string::npos ||
            name.find("widget") != std::string::npos) {
            files.emplace_back(qvxtest::corpusDir() + "/" + name, fields[1]);
        }
    }
    std::vector<std::string> args;
    for (const auto& f : files) {
        // The script opens files without a password, so those that need one are left out of the
        // reference. They are still opened and drawn below.
        if (f.second.empty()) args.push_back(f.first);
    }
    std::string referenceText;
    const bool haveReference = qvxtest::runPython(kAnnotationReference, args, &referenceText);
    qvxtest::requireReference(haveReference, "Debian's python3 with pikepdf");
    std::map<std::string, std::string> reference;  // "path\tpage" -> "count\trows"
    for (const std::string& row : qvxtest::splitLines(referenceText)) {
        // Splits at the second tab: the key is path and page number, the value is the rest. For
        // page 0 the value is just the page count.
        const size_t a = row.find('\t'), b = row.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        reference[row.substr(0, b)] = row.substr(b + 1);
    }

    int opened = 0, compared = 0;
    for (const auto& [path, pw] : files) {
        SCOPED_TRACE(path);
        ByteString password(pw.c_str());
        PdfDocument doc(new ByteString(path.c_str()), pw.empty() ? nullptr : &password,
                        pw.empty() ? nullptr : &password);
        // A file that does not open is passed over, not failed; the minimum at the end keeps the
        // test from passing with hardly any files read.
        if (!doc.isOk()) continue;
        ++opened;
        const auto count = reference.find(path + "\t0");
        // Page numbers are comparable only when both readers find the same number of pages. If a
        // damaged file's tree is read differently, its annotation rows are not compared.
        const bool sameTree = count != reference.end() &&
                              count->second.substr(0, count->second.find('\t')) ==
                                  std::to_string(doc.pageCount());
        // The same limit of 20 pages as in the script, so each page drawn here can have a
        // reference row.
        const int pages = std::min(doc.pageCount(), 20);
        for (int n = 1; n <= pages; ++n) {
            for (bool printing : {true, false}) {
                PageDevice device;
                doc.drawPage(&device, n, {.printing = printing});
                // Whatever its annotations hold, a page must begin once and finish once in either
                // mode.
                EXPECT_EQ(device.count("beginPage"), 1);
                EXPECT_EQ(device.count("finishPage"), 1);
            }
            Page* page = doc.catalog()->page(n);
            PdfObject annots;
            page->annotations()->fetch(doc.crossRefTable(), &annots);
            AnnotationList list(&doc, &annots);
            const auto expected = reference.find(path + "\t" + std::to_string(n));
            if (sameTree && expected != reference.end()) {
                // Compared before the appearances are regenerated, so the list is checked as it
                // was read from the file.
                EXPECT_EQ(annotationRows(list), expected->second) << "page " << n;
                ++compared;
            }
            // Regenerate whatever the form says, and draw the widgets.
            if (doc.catalog()->acroForm()->isDict()) list.regenerateAppearances();
            PageDevice device;
            // Draws the annotations without going through drawPage, so the page's own content is
            // left out and the regenerated list is used, not one read afresh. Nothing is expected
            // of the recorded calls; the point is that each annotation can be drawn.
            ContentInterpreter interpreter(&doc, &device, n, page->resources(), 72, 72,
                                           page->mediaBox(), nullptr, 0, nullptr, nullptr);
            for (int i = 0; i < list.count(); ++i) list.annotation(i)->draw(&interpreter, false);
        }
    }
    // Keeps the test from passing on a corpus where few files matched or opened. The same holds
    // for the comparisons below when a reference was available.
    EXPECT_GT(opened, 10);
    if (haveReference) {
        EXPECT_GT(compared, 10);
    }
}

}  // namespace
