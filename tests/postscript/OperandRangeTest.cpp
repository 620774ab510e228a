// Operands taken from the file stay within what their PostScript operators
// accept: a table of pages, each setting one value out of range,
// degenerate, not finite or past the range of PostScript reals (through
// an operator, an ExtGState key, a colour space, a function, a font, an
// image, a shading or the page box), written at every language level and
// run through Ghostscript, which must print every page without an error.
// A few values are checked as written as well (each as the raster device
// takes it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "postscript/PostScriptDevice.h"

namespace {

using pstest::PageSpec;

// A real that the PDF reader takes as infinity, and one past the range of
// PostScript reals (1e45).
const std::string kInf = "1" + std::string(400, '0') + ".0";
const std::string kHuge = "1" + std::string(45, '0') + ".0";

const std::string kStroke = "10 10 m 150 30 l 80 150 l h S ";
const std::string kText = "BT /F 12 Tf 20 20 Td (Hello) Tj [(A) -200 (B)] TJ ET ";
const std::string kFont = "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// One page: its content, resources and objects ("@0", "@1", ... in any of
// them stand for the page's own objects), extra page entries, and texts
// the page's output must hold.
struct Case {
    const char* what;
    std::string content;
    std::string resources;
    std::vector<std::string> objects;  // "stream:<dict entries>|<data>" or an object
    std::string pageEntries;
    std::vector<std::string> written;
};

std::string type3Font(const std::string& matrix) {
    return "/Font << /T << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [" +
           matrix + "] /CharProcs << /a @0 >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
           "/LastChar 97 /Widths [1000] >> >>";
}

std::string separation(const std::string& tint) {
    return "/ColorSpace << /S [/Separation /Spot /DeviceGray " + tint + "] >>";
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Line parameters, by operator and by ExtGState key.
        {"miter limit below 1 in an ExtGState", "/G gs " + kStroke,
         "/ExtGState << /G << /ML 0.3 >> >>", {}, "", {"1 M\n"}},
        {"miter limit 0", "0 M " + kStroke, "", {}, "", {"1 M\n"}},
        {"dash of zeros", "[0 0] 0 d " + kStroke, "", {}, "", {"[] 0 d\n"}},
        {"dash of negative lengths", "/G gs " + kStroke,
         "/ExtGState << /G << /D [[-3 -1] 0] >> >>", {}, "", {"[] 0 d\n"}},
        {"dash of lengths written as zeros", "[0.0000001 0.0000001] 0 d " + kStroke, "", {}, "",
         {"[] 0 d\n"}},
        {"dash with an infinite length and phase", "[" + kInf + " 2] " + kInf + " d " + kStroke,
         "", {}, "", {"[] 0 d\n"}},
        {"line caps and joins out of range", "5 J -1 j " + kStroke + "/G gs " + kStroke,
         "/ExtGState << /G << /LC -4 /LJ 9 >> >>", {}, "", {"0 J\n", "2 j\n"}},
        {"negative line width", "-2 w " + kStroke, "", {}, "", {"2 w\n"}},
        {"flatness out of range", "0 i " + kStroke + "/G gs " + kStroke,
         "/ExtGState << /G << /FL 1000 >> >>", {}, "", {"0.2 i\n", "100 i\n"}},
        {"numbers past the range of reals", kInf + " w " + kHuge + " 0 0 " + kHuge + " 0 0 cm " +
                                                 kStroke + "0 0 " + kHuge + " " + kInf + " re f",
         "", {}, "", {}},
        // Matrices and text.
        {"text under a singular matrix", "0 0 0 0 0 0 cm " + kStroke + kText, kFont, {}, "", {}},
        {"text under a tiny matrix", "0.0000000001 0 0 0.0000000001 0 0 cm " + kText, kFont, {},
         "", {"[0.0000000001 0 0 0.0000000001 0 0] cm\n"}},
        {"character spacing past reals", "BT /F 12 Tf " + kHuge + " Tc (Hello) Tj ET", kFont, {},
         "", {}},
        {"horizontal scaling past reals", "BT /F 12 Tf " + kHuge + " Tz (Hello) Tj ET", kFont,
         {}, "", {}},
        {"font size past reals", "BT /F " + kHuge + " Tf (Hello) Tj [(A) 500 (B)] TJ ET", kFont,
         {}, "", {}},
        {"text matrix past reals", "BT /F 12 Tf " + kHuge + " 0 0 " + kHuge + " 0 0 Tm (Hello) Tj ET",
         kFont, {}, "", {}},
        {"text position far off", "BT /F 12 Tf " + kInf + " " + kInf + " Td (Hello) Tj ET", kFont,
         {}, "", {}},
        {"Type 3 font of a singular matrix", "BT /T 12 Tf 20 20 Td (aaa) Tj 7 Tr (a) Tj ET",
         type3Font("0 0 0 0 0 0"), {"stream:|1000 0 0 0 750 750 d1 0 0 750 750 re f"}, "", {}},
        {"Type 3 font of a huge matrix", "BT /T 12 Tf 20 20 Td (aaa) Tj ET",
         type3Font(kHuge + " 0 0 " + kHuge + " 0 0"),
         {"stream:|1000 0 0 0 750 750 d1 0 0 750 750 re f"}, "", {}},
        // Colour spaces and colours.
        {"CalGray of a negative gamma and no white point", "/C cs 0.5 sc " + kStroke,
         "/ColorSpace << /C [/CalGray << /WhitePoint [0 0 0] /BlackPoint [-1 -1 -1] /Gamma -1 >>] >>",
         {}, "", {}},
        {"CalRGB of an infinite matrix", "/C cs 0.5 0.5 0.5 sc " + kStroke,
         "/ColorSpace << /C [/CalRGB << /WhitePoint [0.95 2 1.09] /Matrix [" + kInf +
             " 0 0 0 1 0 0 0 1] /Gamma [0 1 " + kInf + "] >>] >>",
         {}, "", {}},
        {"Lab of reversed and infinite ranges", "/C cs 50 0 0 sc /D cs 0 sc " + kStroke,
         "/ColorSpace << /C [/Lab << /WhitePoint [0.95 1 1.09] /Range [100 -100 -" + kInf + " " +
             kInf + "] >>] /D [/Indexed [/Lab << /WhitePoint [0.95 1 1.09] /Range [100 -100 50 "
             "-50] >>] 1 <ff000000ff00>] >>",
         {}, "", {}},
        {"colours out of range", "5 g -1 0 2 RG /I cs 300 sc " + kStroke + "0 0 9 9 re f",
         "/ColorSpace << /I [/Indexed /DeviceRGB 1 <ff000000ff00>] >>", {}, "",
         {"[1] sc\n", "[0 0 1] SC\n",
          "[/Indexed /DeviceRGB 1 <\n  ff000000ff00\n>] {} cs\n[0] sc\n[1] sc\n"}},
        {"tint transform of a negative exponent", "/S cs 0 sc " + kStroke + "0 0 9 9 re f",
         separation("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N -1 >>"), {}, "", {}},
        {"shading function of a fractional exponent below 0", "q 0 0 150 150 re W n /Sh sh Q",
         "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 150 0] "
         "/Domain [-1 1] /Function << /FunctionType 2 /Domain [-1 1] /C0 [0] /C1 [1] /N 0.5 >> >> >>",
         {}, "", {}},
        {"transfer function of a negative exponent", "/G gs 0 0 9 9 re f",
         "/ExtGState << /G << /TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N -1 >> >> >>",
         {}, "", {}},
        // Images and shadings.
        {"separation image of an infinite Decode", "q 100 0 0 100 10 10 cm /Im Do Q",
         "/XObject << /Im @0 >>",
         {"stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
          "/ColorSpace [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] "
          "/C1 [1] /N 1 >>] /Decode [-" + kInf + " 1]|\x80\x80\x80\x80"},
         "", {}},
        {"image mask under a matrix past reals", "q " + kHuge + " 0 0 " + kHuge +
                                                     " 0 0 cm BI /W 2 /H 2 /IM true ID \xff\xff EI Q",
         "", {}, "", {}},
        {"radial shading past reals", "q 0 0 150 150 re W n /Sh sh Q",
         "/Shading << /Sh << /ShadingType 3 /ColorSpace /DeviceGray /Coords [" + kHuge + " 50 0 "
             "50 -" + kHuge + " " + kHuge + "] /Extend [true true] /Function << /FunctionType 2 "
             "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>",
         {}, "", {}},
        // Page boxes.
        {"media box past reals", kStroke + kText, kFont, {},
         "/MediaBox [0 0 " + kHuge + " " + kHuge + "]", {}},
        {"media box of 1e20", kStroke + kText, kFont, {},
         "/MediaBox [0 0 100000000000000000000 100000000000000000000]", {}},
        {"user unit past reals", kStroke + kText, kFont, {}, "/UserUnit " + kHuge, {}},
    };
    return table;
}

// Replaces "@k" by the k-th object's reference.
std::string withReferences(std::string text, int firstObject, size_t count) {
    for (size_t k = count; k-- > 0;) {
        const std::string key = "@" + std::to_string(k);
        const std::string ref = std::to_string(firstObject + static_cast<int>(k)) + " 0 R";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), ref);
        }
    }
    return text;
}

// A document of the cases, one page each.
std::string writeCases(const qvxtest::TempDir& dir, const std::vector<Case>& all) {
    std::vector<PageSpec> pages;
    std::vector<std::string> objects;
    for (const Case& c : all) {
        const int content = 100 + static_cast<int>(objects.size());
        const int first = content + 1;
        std::string media = "0 0 200 200";
        std::string entries = c.pageEntries;
        if (entries.rfind("/MediaBox [", 0) == 0) {
            media = entries.substr(11, entries.find(']') - 11);
            entries.clear();
        }
        pages.push_back(PageSpec(media, "", 0,
                                 "/Contents " + std::to_string(content) + " 0 R /Resources << " +
                                     withReferences(c.resources, first, c.objects.size()) + " >> " +
                                     entries));
        objects.push_back("stream:|" + c.content);
        for (const std::string& o : c.objects) {
            objects.push_back(withReferences(o, first, c.objects.size()));
        }
    }
    return pstest::writeDocument(dir, "cases.pdf", pages, "", objects);
}

// Writes pages first..last at the level in the mode; the file's text.
std::string convert(const qvxtest::TempDir& dir, const std::string& pdf, PostScriptLevel level,
                    PostScriptMode mode, int first, int last) {
    pstest::ConfigScope config;
    config->setPSLevel(level);
    auto doc = pstest::openDocument(pdf);
    EXPECT_TRUE(doc->isOk());
    const std::string out = dir.file("out.ps");
    {
        PostScriptDevice device(out.c_str(), doc.get(), first, last, mode);
        doc->drawPages(&device, first, last, {.useMediaBox = true, .crop = true});
        EXPECT_TRUE(device.finish());
    }
    return qvxtest::readFile(out);
}

std::string ghostscriptRun(const qvxtest::TempDir& dir, const std::string& ps) {
    const std::string path = dir.file("run.ps");
    qvxtest::writeFile(path, ps);
    return pstest::ghostscriptErrors(path);
}

const char* levelName(PostScriptLevel level) {
    switch (level) {
    case PostScriptLevel::Level1: return "level 1";
    case PostScriptLevel::Level1Sep: return "level 1 separable";
    case PostScriptLevel::Level2: return "level 2";
    case PostScriptLevel::Level2Sep: return "level 2 separable";
    case PostScriptLevel::Level3: return "level 3";
    case PostScriptLevel::Level3Sep: return "level 3 separable";
    }
    return "";
}

// Every level as a document (one run over all pages; a failing run is
// taken apart page by page to name the case), a test each; and an EPS file
// (level 3 separable) of each page with a page entry of its own, since EPS
// sets up the page differently.
const PostScriptLevel kOperandLevels[] = {
    PostScriptLevel::Level1, PostScriptLevel::Level1Sep, PostScriptLevel::Level2,
    PostScriptLevel::Level2Sep, PostScriptLevel::Level3, PostScriptLevel::Level3Sep};

class PostScriptOperandLevels : public ::testing::TestWithParam<PostScriptLevel> {};

TEST_P(PostScriptOperandLevels, EveryPageRunsAtEveryLevel) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::vector<Case>& all = cases();
    qvxtest::TempDir dir;
    const std::string pdf = writeCases(dir, all);
    const int pageCount = static_cast<int>(all.size());
    const PostScriptLevel level = GetParam();
    const std::string ps = convert(dir, pdf, level, PostScriptMode::Document, 1, pageCount);
    if (ghostscriptRun(dir, ps).empty()) return;
    for (int page = 1; page <= pageCount; ++page) {
        const std::string one = convert(dir, pdf, level, PostScriptMode::Document, page, page);
        EXPECT_EQ(ghostscriptRun(dir, one), "") << all[size_t(page - 1)].what << " at "
                                                << levelName(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PostScriptOperandLevels, ::testing::ValuesIn(kOperandLevels),
                         [](const ::testing::TestParamInfo<PostScriptLevel>& info) {
                             return qvxtest::testNameOf(levelName(info.param));
                         });

TEST(PostScriptOperandRangeTest, EveryPageRunsAsEps) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::vector<Case>& all = cases();
    qvxtest::TempDir dir;
    const std::string pdf = writeCases(dir, all);
    const int pageCount = static_cast<int>(all.size());
    for (int page = 1; page <= pageCount; ++page) {
        if (all[size_t(page - 1)].pageEntries.empty()) continue;
        const std::string eps =
            convert(dir, pdf, PostScriptLevel::Level3Sep, PostScriptMode::Eps, page, page);
        EXPECT_EQ(ghostscriptRun(dir, eps), "") << all[size_t(page - 1)].what << " as EPS";
    }
}

// The values written where the raster device's reading of them is plain.
TEST(PostScriptOperandRangeTest, ValuesAsTheRasterDeviceTakesThem) {
    const std::vector<Case>& all = cases();
    qvxtest::TempDir dir;
    const std::string pdf = writeCases(dir, all);
    for (int page = 1; page <= static_cast<int>(all.size()); ++page) {
        const Case& c = all[size_t(page - 1)];
        if (c.written.empty()) continue;
        const std::string ps =
            convert(dir, pdf, PostScriptLevel::Level2, PostScriptMode::Document, page, page);
        const std::string body = "\n" + pstest::pageBody(ps);
        for (const std::string& w : c.written) {
            EXPECT_NE(body.find("\n" + w), std::string::npos) << c.what << ": " << w << "\n" << body;
        }
    }
}

}  // namespace
