// Images, image and form resources, shadings and tiling patterns in the
// PostScript output: the written text of the edge cases, the mended faults
// (stored ASCII data re-encoded, PostScript XObjects off by default, tile
// grid capped, non-finite shadings), and pages of every kind rendered by
// Ghostscript against `mutool draw` of the source at every level, as
// PostScript, EPS and form, with and without preloaded resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"

namespace {

// Calls the front end inside the test process, with a program name put in front because argument 0
// is not an option. The return value is the front end's own status; callers here take 0 as
// success.
int runFrontEnd(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"psconvert"};
    // The array holds pointers into the strings of args, so args has to stay alive and unchanged
    // until the front end returns. No null pointer closes the array; its length travels in argc
    // alone.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr);
}

// Two lowercase digits per byte, high half first, then the ">" that ends ASCIIHexDecode data:
// {255, 16} gives "ff10>". The same ">" also closes a PDF hex string, so a caller that opens one
// with "<" must not add its own.
std::string hexBytes(const std::vector<int>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int b : bytes) {
        // The masks keep only the low eight bits, so a value above 255 loses its upper bits
        // instead of reading past the digit table.
        s += digits[(b >> 4) & 15];
        s += digits[b & 15];
    }
    return s + ">";
}

// size x size samples of n components, a smooth pattern in each.
std::string sampleHex(int size, int n) {
    std::vector<int> bytes;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The product is formed before the integer division, and the final mask wraps large
            // sums around. With size 8, x 1, y 2 and c 1 the byte is 4 * 255 / 8 + 14 = 127 + 14 =
            // 141; with x 7, y 7 and c 3 it is 510 + 49 = 559, which wraps to 47. Bytes come out
            // row by row with the components of a pixel side by side, as PDF stores them.
            for (int c = 0; c < n; ++c) bytes.push_back(((x + c * 3) * 255 / size + y * 7) & 255);
        }
    }
    return hexBytes(bytes);
}


// The text before the bar holds the dictionary entries and the text after it the stream data. The
// filter is added here, so entries must not name one, and hex must bring its own end marker, as
// hexBytes() does. Nothing compares the amount of data with w and h, which lets a test ask for one
// row more than it supplies.
std::string imageObject(const std::string& entries, int w, int h, const std::string& hex) {
    return "stream:/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
           std::to_string(h) + " " + entries + " /Filter /ASCIIHexDecode|" + hex;
}

// A one-page document drawing XObject /X (object 100) over most of the
// page, with extra objects from 101 on; content is the page's content.
std::string writeXObjectPage(const qvxtest::TempDir& dir, const std::string& name,
                             const std::string& content, const std::vector<std::string>& objects,
                             const std::string& resources) {
    // The order sets the object numbers: the content stream comes first and becomes object 100,
    // which the page names as its /Contents, and the caller's objects follow from 101. An object
    // put in front of them would shift the "101 0 R" and "102 0 R" references written in the test
    // tables.
    std::vector<std::string> all = {"stream:|" + content};
    all.insert(all.end(), objects.begin(), objects.end());
    return pstest::writeDocument(
        dir, name, {pstest::PageSpec("0 0 200 200", "", 0,
                                     "/Contents 100 0 R /Resources << " + resources + " >>")},
        "", all);
}

// An image or a unit form fills the unit square, so this matrix gives it 160 points a side and
// leaves a border of 20 points on the 200 point page. The q and Q pair keeps the matrix from
// reaching content that follows.
const char* kDraw = "q 160 0 0 160 20 20 cm /X Do Q";

// Runs one conversion and returns the whole PostScript text. A failed run gives the marker
// "(failed)" instead, which a caller looking only for absent text has to rule out first. The
// output stays in out.ps in dir, where a caller can hand it to Ghostscript, until the next call on
// the same directory overwrites it.
std::string convert(const qvxtest::TempDir& dir, const std::string& pdf,
                    std::vector<std::string> options, const std::string& config = "") {
    const std::string out = dir.file("out.ps");
    // An empty configuration means that no -cfg option is passed at all, so a cfg file left in the
    // directory by an earlier call has no effect on this one.
    if (!config.empty()) {
        const std::string cfg = dir.file("cfg");
        qvxtest::writeFile(cfg, config);
        options.insert(options.end(), {"-cfg", cfg});
    }
    // The two paths go last, after the options and any -cfg pair: first the source, then the
    // output.
    options.insert(options.end(), {pdf, out});
    if (runFrontEnd(options) != 0) return "(failed)";
    return qvxtest::readFile(out);
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character after a hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- Written text of the edge cases ----

struct TextCase {
    // Shown through SCOPED_TRACE when a check fails, so it states the expected behaviour as well
    // as the input.
    const char* name;
    std::string resources;  // XObject entries etc.
    std::vector<std::string> objects;  // from 101
    // The page's content stream, which becomes object 100; the names it uses have to be defined in
    // resources.
    std::string content;
    // Only what sets the case apart, such as the level or -preload; the test adds the paper option
    // itself.
    std::vector<std::string> options;
    // Text of a configuration file, or empty to run without one.
    std::string config;
    // Each string has to occur somewhere in the output. Their order among each other is not
    // checked, so where order or adjacency matters the lines are joined in a single string.
    std::vector<std::string> present;
    // None of these may occur. A case with this list alone is also satisfied by output that draws
    // nothing, which is what several of the cases ask for.
    std::vector<std::string> absent;
};

// Runs a table of small documents through the front end and searches the written text for
// fragments. The fragments include line breaks and indentation, so a change in the layout of the
// output makes cases fail even if the drawing stays the same.
TEST(PostScriptImageTextTest, EdgeCasesWriteWhatTheyShould) {
    qvxtest::TempDir dir;
    // One row of 113 grey bytes is 226 hex digits, and the 112 bytes of gray112 are 224. The two
    // lie on either side of a boundary in the level 1 preload cases below: 224 digits give an
    // array of one string, 226 an array of two whose second string is empty.
    const std::string gray113 = imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8", 113, 1,
                                            sampleHex(1, 1).substr(0, 0) + std::string(226, 'a') + ">");
    const std::string gray112 = imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8", 112, 1,
                                            std::string(224, 'a') + ">");
    // Eight samples of one bit make a row of one byte, so the two bytes are the two rows: 11110000
    // and 00001111. With Decode [1 0] the ones are painted, the left half of the upper row and the
    // right half of the lower. It serves as the drawn image in the first case and as object 102
    // behind /Mask in the explicit mask cases.
    const std::string mask = "stream:/Type /XObject /Subtype /Image /Width 8 /Height 2 "
                             "/ImageMask true /Decode [1 0]|\xf0\x0f";
    // Each entry lists the fields of TextCase in order, ending with the present and absent
    // strings. As an example, the colour key [0 10] on samples ff and 00 keeps the first, since
    // 255 is outside the range, and masks the second: one rectangle of four numbers, "4 array"
    // with "[0 1 1 1] pr". The key [0 255] masks every sample, hence "0 array". The size before
    // pdfImClip is that of whatever masks: 1 2 for that keyed image, but 8 2 for the explicit mask
    // over an image of 2 by 2.
    const std::vector<TextCase> cases = {
        {"inverted image mask at level 2: decode 1 0, pdfImM, run-length and ASCII",
         "/XObject << /X 101 0 R >>", {mask}, std::string("1 0 0 rg ") + kDraw, {"-level2"}, "",
         {"  /Decode [1 0]\n", "pdfImM\n", "    /ASCII85Decode filter\n>>\npdfImM\n"}, {}},
        {"Flate image at level 2 (no decoding text there): run-length and ASCII",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Filter /FlateDecode|" + qvxtest::storedFlate("\x10\xf0")},
         kDraw, {"-level2"}, "",
         {"    /ASCII85Decode filter\n    /RunLengthDecode filter\n>>\npdfIm\n"}, {}},
        {"Flate image at level 3 is copied compressed with its decoding text",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Filter /FlateDecode|" + qvxtest::storedFlate("\x10\xf0")},
         kDraw, {"-level3"}, "",
         {"    /ASCII85Decode filter\n    << >> /FlateDecode filter\n>>\npdfIm\n"}, {}},
        {"colour key: top row painted, bottom row masked",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]", 1, 2, "ff00>")},
         kDraw, {"-level2"}, "",
         {"4 array 0\n[0 1 1 1] pr\n", "\npop 1 2 pdfImClip\n", "pdfImClipEnd\n"}, {}},
        {"colour key masking every pixel: no rectangle, still the clip",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 255]", 2, 2,
                      "00ff10ee>")},
         kDraw, {"-level2"}, "", {"0 array 0\n", "\npop 2 2 pdfImClip\n"}, {"] pr\n"}},
        {"colour key at level 3 is ImageType 4",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]", 1, 2, "ff00>")},
         kDraw, {"-level3"}, "", {"  /ImageType 4\n  /MaskColor [\n    0 10\n  ]\n"}, {" pdfImClip\n"}},
        {"explicit mask at level 1 is drawn without it",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 102 0 R", 2, 2,
                      "00ff10ee>"),
          mask},
         kDraw, {"-level1"}, "", {"pdfIm1\n"}, {" pdfImClip\n", "pdfMask\n"}},
        {"explicit mask at level 2 as clip rectangles",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 102 0 R", 2, 2,
                      "00ff10ee>"),
          mask},
         kDraw, {"-level2"}, "", {"pop 8 2 pdfImClip\n", "pdfImClipEnd\n"}, {}},
        {"explicit mask at level 3 as ImageType 3",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 102 0 R", 2, 2,
                      "00ff10ee>"),
          mask},
         kDraw, {"-level3"}, "",
         {"currentfile\n", "pdfMask\n", "  /ImageType 3\n", "  /DataSource maskStream\n",
          "pdfMaskEnd\n"},
         {}},
        {"DeviceN image at level 2: 8 bits, a 0 1 pair per alternate component, run-length",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace [/DeviceN [/Cyan /Magenta] /DeviceCMYK 102 0 R] "
                      "/BitsPerComponent 8",
                      2, 1, "ff0000ff>"),
          "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]|{ 0 0 }"},
         kDraw, {"-level2"}, "",
         {"  /BitsPerComponent 8\n", "  /Decode [0 1 0 1 0 1 0 1]\n",
          "    /RunLengthDecode filter\n"},
         {}},
        {"separation image at level 2 separable: pdfImSep with the full tint's CMYK and the "
         "Decode pair it scales bytes by, unscaled",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 "
                      "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] /BitsPerComponent 8",
                      2, 1, "00ff>")},
         kDraw, {"-level2sep"}, "", {"  /Decode [0 1]\n", "0 1 0 0 (Spot) pdfImSep\n"}, {}},
        {"Indexed over DeviceGray with highest index 9: two table lines",
         "/XObject << /X 101 0 R >>",
         {imageObject("/ColorSpace [/Indexed /DeviceGray 9 <00112233445566778899>] "
                      "/BitsPerComponent 8",
                      2, 1, "0009>")},
         kDraw, {"-level2"}, "", {"[/Indexed /DeviceGray 9 <\n  0011223344556677\n  8899\n>]"},
         {}},
        {"stored ASCIIHex data is re-encoded: text after its end marker never runs",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Filter /ASCIIHexDecode|80>\n%-EOD-\n(INJECTED) print\n"},
         kDraw, {"-level2"}, "", {"    /ASCII85Decode filter\n"}, {"(INJECTED) print"}},
        {"document mode without preload defines neither images nor forms",
         "/XObject << /X 101 0 R >>", {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8", 2, 1, "00ff>")},
         kDraw, {"-level2"}, "", {}, {"ImData_", "/f_"}},
        {"preloaded image without decoding text: one empty string more, filters in the dictionary",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Filter /FlateDecode|" + qvxtest::storedFlate("\x10\xf0")},
         kDraw, {"-level2", "-preload"}, "",
         {"2 array dup /ImData_101_0 exch def\n", "1 <> put\n", "ImData_101_0 0\n",
          "  /DataSource { pdfImStr }\n", "    /RunLengthDecode filter\n", ">>\nimage\npop pop\n"},
         {}},
        {"preloaded image uncompressed: no filter lines",
         "/XObject << /X 101 0 R >>", {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8", 2, 1, "00ff>")},
         kDraw, {"-level2", "-preload"}, "psUncompressPreloadedImages yes\n",
         {"  /DataSource { pdfImStr }\n>>\nimage\n"}, {"Decode filter\n>>\nimage"}},
        {"level 1 preload: 226 hex digits make two strings, the second empty",
         "/XObject << /X 101 0 R >>", {gray113}, kDraw, {"-level1", "-preload"}, "",
         {"2 array dup /ImData_101_0 exch def\n", "> put\ndup 1 <> put\npop\n"}, {}},
        {"level 1 preload: 224 hex digits fit one string",
         "/XObject << /X 101 0 R >>", {gray112}, kDraw, {"-level1", "-preload"}, "",
         {"1 array dup /ImData_101_0 exch def\n"}, {"dup 1 <"}},
        {"level 1 sampled image in a procedure reads an array, never currentfile",
         "/XObject << /X 101 0 R >>", {gray112}, kDraw, {"-level1", "-preload"}, "",
         {"{ pdfImStr } image pop pop\n"}, {"pdfIm1\n"}},
        {"inline image inside preloaded content: an array ending with an empty string",
         "", {}, "q 100 0 0 100 50 50 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\xf0 EI Q",
         {"-level2", "-preload"}, "psUncompressPreloadedImages yes\n",
         {"<>]\n0\n", "  /DataSource { pdfImStr }\n    /RunLengthDecode filter\n>>\nimage\npop pop\n"},
         {}},
        {"preloaded form without Matrix: identity",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1]|0 0 1 rg 0 0 1 1 re f"}, kDraw,
         {"-level2", "-preload"}, "",
         {"/f_101_0 {\nq\n[1 0 0 1 0 0] cm\n", "f_101_0\n"}, {}},
        {"preloaded form drawing itself: its procedure never calls itself",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X "
          "101 0 R >> >>|0 0 1 rg 0 0 1 1 re f 0.5 0 0 0.5 0 0 cm /X Do"},
         kDraw, {"-level2", "-preload"}, "",
         {"/f_101_0 {\nq\n[1 0 0 1 0 0] cm\n"}, {"cm\nf_101_0\nQ\n} def"}},
        {"preloaded form with a bad bounding box is neither defined nor called",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Form /BBox 5|0 0 1 rg 0 0 1 1 re f"}, kDraw,
         {"-level2", "-preload"}, "", {}, {"f_101_0"}},
        {"PostScript XObject left out unless the configuration asks",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /PS|(PASSTHROUGH) pop\n"}, "/X Do", {"-level2"}, "",
         {}, {"PASSTHROUGH"}},
        {"PostScript XObject copied when the configuration asks",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /PS|(PASSTHROUGH) pop\n"}, "/X Do", {"-level2"},
         "psPassThroughXObjects yes\n", {"(PASSTHROUGH) pop\n"}, {}},
        {"PostScript XObject at level 1 copies its level-1 alternate",
         "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /PS /Level1 102 0 R|(LEVEL2) pop\n",
          "stream:|(LEVEL1) pop\n"},
         "/X Do", {"-level1"}, "psPassThroughXObjects yes\n", {"(LEVEL1) pop\n"},
         {"(LEVEL2)"}},
        {"axial shading whose points nearly coincide writes nothing",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [10 10 10.005 10.005] "
          "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>"},
         "/S sh", {"-level2"}, "", {}, {" 0 axialSH\n"}},
        {"axial shading without extension stays within 0 and 1",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [50 0 150 0] "
          "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>"},
         "/S sh", {"-level2"}, "", {"0 1 0 axialSH\n"}, {}},
        {"concentric radial shading is enclosed, with extension circles",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 10 100 100 50] "
          "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] "
          "/N 1 >> >>"},
         "/S sh", {"-level2"}, "",
         {"/encl true def\n/a1 0 def\n/a2 360 def\n", "0 1 0 radialSH\n",
          "0 radialCol sc\n100 100 10 0 360 arc h f*\n", "1 radialCol sc\n100 100 50 0 360 arc h\n"},
         {}},
        {"radial shading with overflowing geometry is left to the subdivision",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [-1e308 0 1 1e308 0 1e308] "
          "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>"},
         "/S sh", {"-level2"}, "", {}, {" 0 radialSH\n"}},
        {"axial shading whose stitching function rises and falls is written whole",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
          "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] "
          "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
          "<< /FunctionType 2 /Domain [0 1] /N 1 >>] >> >>"},
         "/S sh", {"-level2"}, "", {"0 1 0 axialSH\n"}, {}},
        // The procedure's pieces would span the changes: the interpreter's
        // flat pieces are written instead.
        {"axial shading whose stitching function repeats its pieces is written as flat bands",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Domain [-2 2] "
          "/Function << /FunctionType 3 /Domain [-2 2] /Bounds [-1 0 1] /Encode [0 1 0 1 0 1 0 1] "
          "/Functions [102 0 R 102 0 R 102 0 R 102 0 R] >> >>",
          "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
          "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> "
          "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>] >>"},
         "/S sh", {"-level2"}, "", {"f\n"}, {" 0 axialSH\n"}},
        {"radial shading whose sampled function dips between its halves is written as flat rings",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [100 100 0 100 100 90] "
          "/Function 102 0 R >>",
          "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [9] /BitsPerSample 8|"
          "\xff\xff\xff\xff\xff\xff\x01\xff\xff"},
         "/S sh", {"-level2"}, "", {}, {" 0 radialSH\n"}},
        {"RGB shading at level 2 separable is subdivided",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
         "/S sh", {"-level2sep"}, "", {}, {" 0 axialSH\n"}},
        {"CMYK shading at level 2 separable is written and uses all process colours",
         "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 200 0] "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0 0 1] /N 1 >> >>"},
         "/S sh", {"-level2sep"}, "", {"axialSH\n", "%%DocumentProcessColors: Cyan Magenta Yellow Black"},
         {}},
        {"coloured tiling pattern of a single column: width 1",
         "/Pattern << /P 101 0 R >>",
         {"stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 300 "
          "/YStep 10 /Resources << >>|1 0 0 rg 0 0 5 5 re f"},
         "/Pattern cs /P scn 0 0 200 200 re f", {"-level2"}, "",
         {"/FontType 3 def\n", "1 0 setcharwidth\n", "/zarnCell0 findfont setfont\n"}, {}},
        {"uncoloured tiling pattern strokes in the fill colour",
         "/Pattern << /P 101 0 R >> /ColorSpace << /C [/Pattern /DeviceRGB] >>",
         {"stream:/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
          "/YStep 10 /Resources << >>|0 0 m 10 10 l S"},
         "/C cs 0 0 1 /P scn 0 0 200 200 re f", {"-level2"}, "",
         {"10 0 0 0 10 10 setcachedevice\n", "Sf\n"}, {}},
    };
    // All cases share one directory, so t.pdf and out.ps are rewritten each time round and a case
    // must not rely on files of the one before.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = writeXObjectPage(dir, "t.pdf", c.content, c.objects, c.resources);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-paper", "match"});
        const std::string text = convert(dir, pdf, options, c.config);
        // This has to come before the searches: the failure marker contains none of the absent
        // strings, so a case with an empty present list would otherwise pass on a failed
        // conversion. As an ASSERT it leaves the whole test, and the remaining cases do not run.
        ASSERT_NE(text, "(failed)");
        for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p;
        for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
        // The text checks above need no tool and run everywhere. Where Ghostscript is installed,
        // the file that convert() left behind must also be interpreted without an error message,
        // which catches output that has the right fragments in a program that does not run.
        if (pstest::haveGhostscript()) {
            EXPECT_EQ(pstest::ghostscriptErrors(dir.file("out.ps")), "");
        }
    }
}

// A fine tiling pattern over a whole page is written with every tile: a
// half-point hatch over A4 has about two million tiles, and the printer's
// loop covers them all (rows used to be dropped beyond a million tiles).
// A step tiny against the page is still bounded by the area it covers.
TEST(PostScriptImageTextTest, FineTilingCoversThePage) {
    qvxtest::TempDir dir;
    struct Case {
        // Kept as text so that the PDF gets these very digits. It is the pattern's horizontal
        // step, the width of its cell and the width of the painted bar, so neighbouring bars touch
        // and the page shows horizontal lines.
        const char* step;
        // Bounds on rows times columns. A step of 0.5 both ways needs 595 / 0.5 = 1190 columns and
        // 842 / 0.5 = 1684 rows, 2,003,960 tiles, and the upper bound of 1200 * 1700 leaves room
        // for a few at the edges. A step of 0.001 would need 595,000 columns, about a thousand
        // million tiles; the limit by area is 16 * 595 * 842 = 8,015,840, just under 8,100,000.
        int64_t minTiles, maxTiles;
    };
    // A4 is 595 x 842 points: at 16 tiles per square point at most 8.0
    // million tiles are written.
    for (const Case& c : {Case{"0.5", int64_t(1190) * 1684, int64_t(1200) * 1700},
                          Case{"0.001", 7000000, 8100000}}) {
        SCOPED_TRACE(c.step);
        // The cell is 0.25 high while YStep is 0.5, so painted lines alternate with equal gaps,
        // and a lost row would leave a wider gap. The vertical step is the same in both cases;
        // only the horizontal one changes.
        const std::string pdf = pstest::writeDocument(
            dir, "fine.pdf",
            {pstest::PageSpec("0 0 595 842", "", 0,
                              "/Contents 100 0 R /Resources << /Pattern << /P 101 0 R >> >>")},
            "",
            {"stream:|/Pattern cs /P scn 0 0 595 842 re f",
             std::string("stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 ") + c.step +
                 " 0.25] /XStep " + c.step + " /YStep 0.5 /Resources << >>|0 0 0 rg 0 0 " + c.step +
                 " 0.25 re f"});
        // A failed conversion needs no check of its own here, since the marker text does not
        // contain the loop that is searched for next.
        const std::string text = convert(dir, pdf, {"-level2", "-paper", "match"});
        // The loop line: "y0 1 y1 { x exch step mul m x0 1 x1 { pop (x) show } for } for".
        const size_t end = text.find(" { pop (x) show } for } for");
        ASSERT_NE(end, std::string::npos);
        // Goes back from the tail of the loop to the start of its line. If no line break came
        // before it, rfind() would return npos, and adding 1 wraps that to 0, the start of the
        // text.
        const size_t start = text.rfind('\n', end) + 1;
        long long y0 = 0, y1 = 0, x0 = 0, x1 = 0;
        // The two step factors are skipped with %*s, which stores nothing and is not counted, so a
        // full match returns 4. Any other count means that the loop is written in another form and
        // the bounds cannot be relied on.
        ASSERT_EQ(std::sscanf(text.c_str() + start, "%lld 1 %lld { %*s exch %*s mul m %lld 1 %lld",
                              &y0, &y1, &x0, &x1),
                  4);
        // A PostScript for loop includes its final value, so bounds of 0 and 1189 stand for 1190
        // tiles.
        const int64_t rows = y1 - y0 + 1, columns = x1 - x0 + 1;
        // The lower bound catches dropped rows or columns, the upper one a grid that has outgrown
        // the page. Both are needed, because a cap that is too strict passes the second check and
        // a missing cap passes the first.
        EXPECT_GE(rows * columns, c.minTiles);
        EXPECT_LE(rows * columns, c.maxTiles);
    }
}

// Level 1 writes each pixel of a sampled image converted to a grey byte,
// level 1 separable to four CMYK bytes (a plane of each row at a time on
// the page; interleaved in an array inside a procedure, here a preloaded
// page): packed samples, decode arrays, several components and a colour
// table each give every pixel its own colour. A row past the end of the
// data is black (no ink at level 1 separable) on the page, and ends the
// array in a procedure.
namespace {

// Collects pairs of digits and passes over all other characters, so line breaks and the "> <"
// between two strings of an array do not interrupt a byte, even when it is split across them. Only
// lowercase letters count as digits. A single digit left at the end is dropped: "1b 0" gives just
// 27.
std::vector<int> hexValues(const std::string& text) {
    std::vector<int> out;
    // The first digit of a pair that still waits for its second; -1 means that none is waiting,
    // which 0 could not express because it is a digit value.
    int high = -1;
    for (const char c : text) {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// The bytes of the one level 1 image of text: the hex digits after its
// operator on the page (planes interleaved again when separable), or the
// array written in front of it in a procedure.
std::vector<int> levelOneImageBytes(const std::string& text, int width, int height, bool separable,
                                    bool inProcedure) {
    // The operands in front of the level 1 image operator, used to find the image in the text:
    // width, height, 8 bits, and a matrix that turns the rows over so that the first is on top.
    // For 5 by 2 this is "5 2 8 [5 0 0 -2 0 2] ".
    const std::string head = std::to_string(width) + " " + std::to_string(height) + " 8 [" +
                             std::to_string(width) + " 0 0 " + std::to_string(-height) + " 0 " +
                             std::to_string(height) + "] ";
    const int components = separable ? 4 : 1;
    // In a procedure the data stands before the operator, so the search runs backwards from the
    // operator to the nearest "[<" and then forwards to the closing ">]". The pixels are already
    // interleaved there, so the bytes are returned as they are, however many there may be; a
    // shortened array is visible to the caller.
    if (inProcedure) {
        const size_t op = text.find(head + "{ pdfImStr }");
        if (op == std::string::npos) return {};
        const size_t start = text.rfind("[<", op);
        const size_t end = text.find(">]", start);
        // Both positions are tested together because find() with a start of npos returns npos as
        // well. The empty result differs from the pixels a caller expects, so a missing image
        // fails the comparison.
        if (start == std::string::npos || end == std::string::npos) return {};
        return hexValues(text.substr(start + 2, end - start - 2));
    }
    const std::string op = head + (separable ? "pdfIm1Sep\n" : "pdfIm1\n");
    const size_t start = text.find(op);
    if (start == std::string::npos) return {};
    // Allows three characters per byte, two for the digits and one towards line breaks. The slice
    // may reach into the text after the image, where stray letters from a to f also read as
    // digits, so values beyond the expected count have no meaning and are not used. The cast to
    // size_t comes first so that the product is not formed in int.
    const std::vector<int> stored = hexValues(
        text.substr(start + op.size(), size_t(width) * height * components * 3));
    if (stored.size() < size_t(width) * height * components) return {};
    std::vector<int> out(size_t(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int c = 0; c < components; ++c) {
            for (int x = 0; x < width; ++x) {
                // On the page each row holds one run of width bytes per component, one after
                // another. For width 2 and four components, pixel x 1 of row 1 has its component 2
                // at stored index (4 + 2) * 2 + 1 = 13, and it moves to (2 + 1) * 4 + 2 = 14. With
                // a single component the two indexes are equal and the loop merely copies.
                out[(size_t(y) * width + x) * components + c] =
                    stored[(size_t(y) * components + c) * width + x];
            }
        }
    }
    return out;
}

}  // namespace

// Compares the exact bytes of level 1 images, both on the page and in a procedure. The expected
// bytes are written out by hand in the table, so the test does not repeat the converter's own
// arithmetic.
TEST(PostScriptImageTextTest, LevelOneImagesWriteEachPixelsColour) {
    struct Case {
        const char* name;
        // Entries for imageObject(): colour space, depth and, where wanted, a decode array.
        std::string entries;
        int width;
        std::vector<std::string> rows;  // the stored samples of each row, in hex
        bool lastRowMissing;            // one row more than the data holds
        bool separable;
        // One byte per pixel for grey, or four in CMYK order with the pixels one after another
        // when separable. It has as many entries as rows; a missing last row is not listed and is
        // added by the loop below.
        std::vector<std::vector<int>> bytes;  // the bytes written for each stored row
    };
    // The CMYK colours that the test data spells in hex: 00ff8040 is 0, 255, 128, 64 and ff000010
    // is 255, 0, 0, 16. They appear both as direct samples and as the two entries of the colour
    // table.
    const std::vector<int> cyanish = {0, 255, 128, 64}, blackish = {255, 0, 0, 16};
    auto join = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> out;
        for (const std::vector<int>& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Rows start on a byte boundary, so five samples of two bits take two bytes: 1b is 00 01 10 11
    // and the top of the second byte is the fifth sample. A two-bit sample v stands for 85 * v,
    // and Decode [1 0] turns that into 255 - 85 * v, so 0 1 2 3 0 becomes 255 170 85 0 255. In the
    // indexed case the top three bits of 40 are 0 1 0 and those of c0 are 1 1 0.
    const std::vector<Case> cases = {
        // Samples 0 1 2 3 0 and 3 0 2 1 3, five of two bits a row.
        {"grey of two bits, inverted by its decode array",
         "/ColorSpace /DeviceGray /BitsPerComponent 2 /Decode [1 0]", 5, {"1b00", "c9c0"}, false,
         false, {{255, 170, 85, 0, 255}, {0, 255, 85, 170, 0}}},
        {"grey of eight bits, its last row missing", "/ColorSpace /DeviceGray /BitsPerComponent 8",
         3, {"1080ff", "00017f"}, true, false, {{16, 128, 255}, {0, 1, 127}}},
        {"CMYK of eight bits, separable, its last row missing",
         "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 2, {"00ff8040ff000010"}, true, true,
         {join({cyanish, blackish})}},
        // Indexes 0 1 0 and 1 1 0.
        {"indexed CMYK of one bit, separable",
         "/ColorSpace [/Indexed /DeviceCMYK 1 <00ff8040ff000010>] /BitsPerComponent 1", 3,
         {"40", "c0"}, false, true,
         {join({cyanish, blackish, cyanish}), join({blackish, blackish, cyanish})}},
    };
    qvxtest::TempDir dir;
    for (const Case& c : cases) {
        // Each stored row once, a pixel at a time, and 200 times over, a
        // row at a time.
        for (const int repeat : {1, 200}) {
            std::string hex;
            std::vector<int> stored;
            // Builds the image data and the expected bytes side by side, so that both always hold
            // the same rows in the same order.
            for (int r = 0; r < repeat; ++r) {
                for (size_t y = 0; y < c.rows.size(); ++y) {
                    hex += c.rows[y];
                    stored.insert(stored.end(), c.bytes[y].begin(), c.bytes[y].end());
                }
            }
            // The declared height counts the missing row although no data is added for it. With
            // two stored rows, 200 repeats and a missing row the image claims 401 rows and
            // supplies 400.
            const int height = repeat * int(c.rows.size()) + (c.lastRowMissing ? 1 : 0);
            // Zeros for one row, or nothing if the data is complete. Zero is right for both kinds
            // of output: as a grey level it is black, as CMYK it is no ink. The length comes from
            // the first stored row because all rows of an image are equally long.
            const std::vector<int> missing(c.lastRowMissing ? c.bytes[0].size() : 0, 0);
            const std::vector<int> whole = join({stored, missing});
            for (const bool inProcedure : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(repeat) +
                             (inProcedure ? " times, in a procedure" : " times, on the page"));
                const std::string pdf = writeXObjectPage(
                    dir, "t.pdf", kDraw, {imageObject(c.entries, c.width, height, hex + ">")},
                    "/XObject << /X 101 0 R >>");
                std::vector<std::string> options = {c.separable ? "-level1sep" : "-level1"};
                // Preloading moves the page's content into a procedure, where an image cannot read
                // its data from the file behind the operator; that is what makes the array form
                // appear.
                if (inProcedure) options.push_back("-preload");
                const std::string text = convert(dir, pdf, options);
                // Level 1 ends the array of a procedure with the data;
                // separable output keeps the missing row there too.
                const bool cut = inProcedure && !c.separable;
                // A conversion that failed, or an image that was not found, gives an empty vector
                // here and so fails the comparison without a check of its own.
                EXPECT_EQ(levelOneImageBytes(text, c.width, height, c.separable, inProcedure),
                          cut ? stored : whole);
            }
        }
    }
}

// Both pages use the same resources and the same content, so the image is drawn twice while its
// data should be set up once.
TEST(PostScriptImageTextTest, AnImageOnTwoPagesIsDefinedOnce) {
    qvxtest::TempDir dir;
    const std::string res = "/Contents 100 0 R /Resources << /XObject << /X 101 0 R >> >>";
    const std::string pdf = pstest::writeDocument(
        dir, "two.pdf",
        {pstest::PageSpec("0 0 200 200", "", 0, res), pstest::PageSpec("0 0 200 200", "", 0, res)},
        "",
        {std::string("stream:|") + kDraw,
         imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8", 2, 1, "00ff>")});
    const std::string text = convert(dir, pdf, {"-level2", "-preload"});
    // The digits 101 are the object number of the image, the second of the extra objects. The
    // first string matches the definition only, the second the place of use, which comes once per
    // page. A failed conversion yields 0 for both and does not pass.
    EXPECT_EQ(countOf(text, "/ImData_101_0 exch def"), 1u);
    EXPECT_EQ(countOf(text, "ImData_101_0 0\n"), 2u);
}

// With a step of 0.00001 a page of 200 points would need 20 million tiles in each direction, far
// too many for any printer to work through.
TEST(PostScriptImageTextTest, ATinyPatternStepWritesABoundedGrid) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    const std::string pdf = writeXObjectPage(
        dir, "tiny.pdf", "/Pattern cs /P scn 0 0 200 200 re f",
        {"stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 0.00001 "
         "/YStep 0.00001 /Resources << >>|0 0 1 rg 0 0 1 1 re f"},
        "/Pattern << /P 101 0 R >>");
    const std::string text = convert(dir, pdf, {"-level2", "-paper", "match"});
    ASSERT_NE(text, "(failed)");
    // Whatever the interpreter hands over, the loop bounds stay small
    // enough for a printer to finish.
    const size_t at = text.find("{ pop (x) show }");
    // The loop is looked for but not demanded, since the pattern may also be written in another
    // way. Without it the test only asks that the conversion succeeds.
    if (at != std::string::npos) {
        const size_t line = text.rfind('\n', at) + 1;
        int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
        double a = 0, b = 0;
        // Unlike the scan in FineTilingCoversThePage this one stores the two step factors too, so
        // a full match counts 6.
        ASSERT_EQ(std::sscanf(text.c_str() + line, "%d 1 %d { %lf exch %lf mul m %d 1 %d", &y0, &y1,
                              &a, &b, &x0, &x1),
                  6);
        // The subtraction and the product are made in long long, as bounds that fit an int can
        // still have a product that does not. At sixteen tiles per square point, the density
        // FineTilingCoversThePage works with, this page may get 200 * 200 * 16 = 640,000 tiles,
        // which is below the limit.
        EXPECT_LE((static_cast<long long>(y1) - y0 + 1) * (static_cast<long long>(x1) - x0 + 1),
                  1000000LL);
    }
}

// ---- Rendering against mutool ----

struct RenderPage {
    // Identifies the page in traces and printed lines, gives the parameterised test its name, and
    // is the key by which Ps2pdfOfOurFileRendersLikeTheSource picks its pages.
    const char* name;
    std::string resources;
    std::vector<std::string> objects;
    std::string content;
    // Limits at levels 2 and 3, at level 1 (grey only) and at the
    // separable levels (colours written as CMYK, which Ghostscript turns
    // back into RGB by its own conversion, far from mutool's).
    double maxMean, maxShare, maxMeanLevel1, maxShareLevel1, maxMeanSep, maxShareSep;
    // What the picture shows and why the limits are what they are; it is printed with a failure,
    // so the measured values in it should be kept in step with the limits.
    const char* why;
};

// Builds the table afresh on each call; the size and the names of the test instances come from it
// as well as the pages themselves, so it must return the same order every time. Binary data in it
// is written in C string literals, where a zero byte would end the text; the inline image
// therefore uses 01 where a pure colour would have 00.
std::vector<RenderPage> renderPages() {
    // Eight by eight pixels of three bytes, 192 in all. The images that share this data, plain,
    // masked, colour keyed or inside a form, can be compared with each other when only one of them
    // goes wrong.
    const std::string rgb = sampleHex(8, 3);
    const std::string gray = sampleHex(8, 1);
    const std::string cmyk = sampleHex(8, 4);
    const std::string x = "/XObject << /X 101 0 R >>";
    // Level 1 turns every colour into grey; mutool draws colour, so the
    // level 1 limits of colour pages allow for the whole colour difference
    // and only catch a page that goes wrong altogether. Limits are the
    // measured values with some margin. (A DeviceN image is checked as
    // written text: mutool's own rendering of it does not follow its tint
    // transform, so it is no reference here.)
    return {
        {"DeviceGray", x, {imageObject("/ColorSpace /DeviceGray /BitsPerComponent 8", 8, 8, gray)},
         kDraw, 3.0, 0.02, 3.0, 0.02, 17.0, 0.02, "smooth grey samples (measured 0.0)"},
        {"DeviceRGB", x, {imageObject("/ColorSpace /DeviceRGB /BitsPerComponent 8", 8, 8, rgb)},
         kDraw, 3.0, 0.02, 50.0, 0.75, 25.0, 0.28, "colour samples (measured 0.0), grey at level 1 (measured 43.8)"},
        {"DeviceCMYK", x, {imageObject("/ColorSpace /DeviceCMYK /BitsPerComponent 8", 8, 8, cmyk)},
         kDraw, 25.0, 0.25, 26.0, 0.42, 25.0, 0.25, "CMYK to RGB differs between Ghostscript and mutool (measured 21.1, level 1 22.3)"},
        {"Indexed 2-bit", x,
         {imageObject("/ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ffffff00>] "
                      "/BitsPerComponent 2",
                      4, 4, "1b1be4e41b1be4e4>")},
         kDraw, 3.0, 0.02, 80.0, 0.75, 30.0, 0.38, "four flat colours (measured 0.0), grey at level 1 (measured 69.5)"},
        {"Separation", x,
         {imageObject("/ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                      "/C0 [1 1 1] /C1 [0 0.5 0] /N 1 >>] /BitsPerComponent 8",
                      8, 8, gray)},
         kDraw, 1.0, 0.01, 24.0, 0.1, 20.0, 0.15, "tints through the alternate (measured 0.3, level 1 20.8)"},
        {"ICCBased", x,
         {imageObject("/ColorSpace [/ICCBased 102 0 R] /BitsPerComponent 8", 8, 8, rgb),
          "stream:/N 3 /Alternate /DeviceRGB|not a profile"},
         kDraw, 3.0, 0.02, 50.0, 0.75, 25.0, 0.28, "drawn through the alternate RGB (measured 0.0, level 1 43.8)"},
        {"stencil mask", x,
         {"stream:/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true|"
          "\x81\x42\x24\x18\x18\x24\x42\x81"},
         std::string("0 0.5 0 rg ") + kDraw, 1.0, 0.01, 37.0, 0.56, 33.0, 0.56, "a green cross (measured 0.0), grey at level 1 (measured 32.3)"},
        {"colour key", x,
         {imageObject("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 40 0 255 0 255]", 8, 8,
                      rgb)},
         std::string("0 0 1 rg 0 0 200 200 re f ") + kDraw, 1.0, 0.01, 96.0, 1.0, 60.0, 0.8, "masked pixels show the blue below (measured 0.0); level 1 grey (measured 83.0)"},
        {"explicit mask", x,
         {imageObject("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 102 0 R", 8, 8, rgb),
          "stream:/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true|"
          "\xff\x81\x81\x81\x81\x81\x81\xff"},
         std::string("1 1 0 rg 0 0 200 200 re f ") + kDraw, 1.0, 0.01, 110.0, 1.0, 60.0, 0.55, "a frame of the image over yellow (measured 0.0); level 1 draws it unmasked, grey (measured 94.8)"},
        {"1-bit grey image as mask", x,
         {imageObject("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 102 0 R", 8, 8, rgb),
          "stream:/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
          "/BitsPerComponent 1|\xff\x81\x81\x81\x81\x81\x81\xff"},
         std::string("1 1 0 rg 0 0 200 200 re f ") + kDraw, 1.0, 0.01, 110.0, 1.0, 60.0, 0.55, "a mask without ImageMask: the image shows where its samples are 1, a frame over yellow (measured 0.0); level 1 draws it unmasked, grey (measured 98.9)"},
        {"inline image", "",
         {},
         "q 160 0 0 160 20 20 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID \xff\x01\x01\x01\xff\x01\x01\x01"
         "\xff\xff\xff\x01 EI Q",
         1.0, 0.01, 80.0, 0.75, 30.0, 0.38, "four flat colours (measured 0.0), grey at level 1 (measured 69.2)"},
        {"axial shading", "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Extend [true true] "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
         "/S sh", 16.0, 0.01, 93.0, 1.0, 62.0, 0.95, "Ghostscript anti-aliases the edges of the subdivided stripes, a stripe pattern of small differences (measured 13.1, share 0); level 1 grey (measured 80.9)"},
        {"radial shading", "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [80 80 5 100 100 90] /Extend [true true] "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.4 0] /N 1 >> >>"},
         "/S sh", 7.0, 0.01, 70.0, 0.75, 62.0, 1.0, "subdivided rings against smooth ones (measured 5.7); level 1 grey (measured 60.6)"},
        {"function shading", "/Shading << /S 101 0 R >>",
         {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [200 0 0 200 0 0] "
          "/Function 102 0 R >>",
          "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]|{ 2 copy mul 3 1 roll }"},
         "/S sh", 12.0, 0.01, 55.0, 0.65, 50.0, 0.52, "subdivided squares against a smooth surface (measured 9.6); level 1 grey (measured 47.6)"},
        {"form holding an image and a pattern", "/XObject << /X 101 0 R >>",
         {"stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 102 "
          "0 R >> /Pattern << /P 103 0 R >> >>|/Pattern cs /P scn 0 0 0.5 1 re f "
          "q 0.5 0 0 1 0.5 0 cm /I Do Q",
          imageObject("/ColorSpace /DeviceRGB /BitsPerComponent 8", 8, 8, rgb),
          "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.2 0.2] /XStep 0.2 "
          "/YStep 0.2 /Resources << /XObject << /J 102 0 R >> >>|q 0.1 0 0 0.1 0 0 cm /J Do Q"},
         kDraw, 2.0, 0.02, 60.0, 0.75, 16.0, 0.17,
         "a form drawn once or as a preloaded procedure, with an image in a pattern cell "
         "(a procedure body at every level)"},
        {"coloured tiling pattern", "/Pattern << /P 101 0 R >>",
         {"stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
          "/YStep 20 /Resources << >>|1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f"},
         "/Pattern cs /P scn 10 10 180 180 re f", 1.0, 0.01, 48.0, 0.47, 23.0, 0.25, "a checker of red and blue (measured 0.0); level 1 grey (measured 41.5)"},
        {"uncoloured tiling pattern", "/Pattern << /P 101 0 R >> /ColorSpace << /C [/Pattern /DeviceRGB] >>",
         {"stream:/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 16 16] /XStep 16 "
          "/YStep 16 /Resources << >>|2 w 0 0 m 16 16 l S 4 4 6 6 re f"},
         "/C cs 0 0.6 0 /P scn 10 10 180 180 re f", 5.0, 0.01, 21.0, 0.25, 16.0, 0.26, "thin green diagonals, edge pixels differ (measured 3.7; level 1 grey 17.6)"},
    };
}

// Converts one page, has Ghostscript draw the result to a PNG and compares that with mutool's
// drawing of the source PDF. It works with fixed file names in dir, so calls on one directory must
// follow each other. An ASSERT in here ends only this function, and the caller's loop goes on to
// its next variant.
void renderAndCompare(const qvxtest::TempDir& dir, const std::string& pdf, int page,
                      const std::vector<std::string>& options, bool eps, bool form, double maxMean,
                      double maxShare, const std::string& pageSize) {
    const std::string ps = dir.file("page.ps");
    std::vector<std::string> args = options;
    // First and last page are the same number, so the output holds just the page that mutool is
    // asked to draw.
    args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page), pdf, ps});
    ASSERT_EQ(runFrontEnd(args), 0);
    std::string run = ps;
    // Form output defines a resource and paints nothing by itself, so a small driver has to put it
    // on a page. The page size is set first because setpagedevice starts a new, empty page; then
    // the definition is copied in, and execform paints the form before showpage puts the page out.
    if (form) {
        run = dir.file("driver.ps");
        qvxtest::writeFile(run, "<< /PageSize [" + pageSize + "] >> setpagedevice\n" +
                                    qvxtest::readFile(ps) +
                                    "/Foo /Form findresource execform showpage\n");
    }
    // At 72 dots per inch one pixel is one point, the resolution that mutool is given below too.
    // Four bits of anti-aliasing for text and graphics soften the edges, as mutool does by
    // default. BATCH and NOPAUSE make Ghostscript finish without waiting for a key.
    const std::string png = dir.file("gs.png");
    std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sDEVICE=png16m", "-r72", "-dTextAlphaBits=4",
                                   "-dGraphicsAlphaBits=4", "-sOutputFile=" + png};
    // Makes the page as large as the bounding box of the EPS file; otherwise Ghostscript would use
    // its default paper and the sizes checked below would differ.
    if (eps) gs.push_back("-dEPSCrop");
    gs.push_back(run);
    ASSERT_EQ(qvxtest::runCommand(gs).exitCode, 0);
    qvxtest::RenderComparison r;
    std::string error;
    ASSERT_TRUE(qvxtest::compareImageWithMutool(png, dir, pdf, page, 72, &r, &error)) << error;
    // Printed for passing runs too, so that the limits in the tables can be set from measured
    // values.
    std::printf("  mean %.3f, share %.5f\n", r.mean, r.share);
    // The two renderers may round a page size that is not a whole number of pixels differently, so
    // one pixel of difference is accepted each way.
    EXPECT_LE(std::abs(r.width - r.refWidth), 1);
    EXPECT_LE(std::abs(r.height - r.refHeight), 1);
    EXPECT_LE(r.mean, maxMean);
    EXPECT_LE(r.share, maxShare);
}

// Each page of renderPages() in every variant of the front end, one test per
// page so that no test runs for long on a busy machine.
class PostScriptImageRenderPages : public ::testing::TestWithParam<int> {};

// Converts one page of the table in twelve combinations of level, mode and preloading. The source
// PDF is written once and only the options change, so a failure in a single variant points to the
// output path of that variant.
TEST_P(PostScriptImageRenderPages, WrittenPagesStayCloseToMutool) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    struct Variant {
        const char* level;
        const char* mode;  // "", "-eps" or "-form"
        bool preload;
    };
    // A selection, not the full product of the three settings. Each level, plain and separable,
    // occurs at least once, as do EPS and form output, the form both with and without preloading.
    const Variant variants[] = {
        {"-level1", "", false}, {"-level2", "", false}, {"-level3", "", false},
        {"-level2", "", true},  {"-level3", "", true},  {"-level1", "-eps", true},
        {"-level2", "-eps", false}, {"-level3", "-form", false}, {"-level2", "-form", true},
        {"-level1sep", "", true}, {"-level2sep", "", false}, {"-level3sep", "", true},
    };
    const std::vector<RenderPage> pages = renderPages();
    // The parameter is an index into the table, checked before use because an access past the end
    // of a vector is not caught by the subscript.
    ASSERT_LT(static_cast<size_t>(GetParam()), pages.size());
    const RenderPage& p = pages[static_cast<size_t>(GetParam())];
    const std::string pdf = writeXObjectPage(dir, "r.pdf", p.content, p.objects, p.resources);
    for (const Variant& v : variants) {
        SCOPED_TRACE(std::string(p.name) + " " + v.level + " " + v.mode +
                     (v.preload ? " preload" : "") + ": " + p.why);
        std::printf("%s %s %s%s\n", p.name, v.level, v.mode, v.preload ? " -preload" : "");
        std::vector<std::string> options = {v.level, "-paper", "match"};
        // An empty mode is plain PostScript and must not reach the front end as an empty argument.
        if (v.mode[0]) options.push_back(v.mode);
        if (v.preload) options.push_back("-preload");
        const std::string level = v.level;
        // The level decides which pair of limits applies. "-level1sep" is matched as separable,
        // not as level 1, because its output has CMYK colours and not grey; the comparison with
        // "-level1" is for equality for the same reason.
        const bool sep = level.find("sep") != std::string::npos;
        const bool level1 = level == "-level1";
        renderAndCompare(dir, pdf, 1, options, std::string(v.mode) == "-eps",
                         std::string(v.mode) == "-form",
                         sep ? p.maxMeanSep : level1 ? p.maxMeanLevel1 : p.maxMean,
                         sep ? p.maxShareSep : level1 ? p.maxShareLevel1 : p.maxShare,
                         "200 200");
    }
}

// The range ends at the size of the table, so a page added to renderPages() gets its test without
// a change here.
INSTANTIATE_TEST_SUITE_P(Pages, PostScriptImageRenderPages,
                         ::testing::Range(0, static_cast<int>(renderPages().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name and wants each name once in a suite, so the page's name is
                             // passed through a conversion, and two pages must not end up with the
                             // same result.
                             return qvxtest::testNameOf(
                                 renderPages()[static_cast<size_t>(info.param)].name);
                         });

// Decode arrays that reverse or narrow the samples, and 16-bit samples
// (which PostScript images cannot declare and are written as their high
// bytes), on one page of six images: every variant draws them as mutool
// does. Limits are the measured values with some margin; what remains at
// levels 2 and 3 is the edges of the samples, which Ghostscript and mutool
// place a pixel apart, and the CalRGB tones.
TEST(PostScriptImageRenderTest, DecodeArraysAndWideSamplesStayCloseToMutool) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    // size x size samples of n components as 16-bit values: the pattern of
    // sampleHex in the high bytes, a different one in the low bytes.
    auto wideHex = [](int size, int n) {
        std::vector<int> bytes;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                for (int c = 0; c < n; ++c) {
                    // The high byte is the value sampleHex() gives for the same pixel, so a 16-bit
                    // image should look like its 8-bit counterpart. The low byte follows another
                    // rule: for size 8, x 1, y 2 and c 1 the pair is 141 and (141 * 37 + 1) & 255
                    // = 98. Output made from the low bytes would thus show a clearly different
                    // picture.
                    const int v = ((x + c * 3) * 255 / size + y * 7) & 255;
                    bytes.push_back(v);
                    bytes.push_back((v * 37 + x) & 255);
                }
            }
        }
        return hexBytes(bytes);
    };
    // One colour space for an 8-bit and a 16-bit image with the same reversed decode array, so the
    // pair differs in depth alone.
    const std::string calRgb =
        "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] /Matrix [0.4124 0.2126 "
        "0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]";
    // Grey below the colour-keyed image, whose keyed pixels show it.
    std::string content = "0.5 g 140 10 60 60 re f ";
    std::string xobjects;
    // Decode [255 0] turns an index s into 255 - s, so samples fc fd fe ff choose entries 3 2 1 0.
    // Decode [0.2 0.7] squeezes the greys into the middle of the scale. The colour key is given in
    // 16-bit units: 30000 is 117 * 256 + 48, so red values with a high byte below 117 are masked,
    // whatever green and blue are, since their ranges cover everything.
    const std::vector<std::string> images = {
        imageObject("/ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ffffff00>] "
                    "/BitsPerComponent 8 /Decode [255 0]",
                    4, 1, "fcfdfeff>"),
        imageObject("/ColorSpace " + calRgb + " /BitsPerComponent 8 /Decode [1 0 1 0 1 0]", 8, 8,
                    sampleHex(8, 3)),
        imageObject("/ColorSpace " + calRgb + " /BitsPerComponent 16 /Decode [1 0 1 0 1 0]", 8, 8,
                    wideHex(8, 3)),
        imageObject("/ColorSpace /DeviceGray /BitsPerComponent 16 /Decode [1 0]", 8, 8,
                    wideHex(8, 1)),
        imageObject("/ColorSpace /DeviceGray /BitsPerComponent 16 /Decode [0.2 0.7]", 8, 8,
                    wideHex(8, 1)),
        imageObject("/ColorSpace /DeviceRGB /BitsPerComponent 16 /Mask [0 30000 0 65535 0 65535]",
                    8, 8, wideHex(8, 3)),
    };
    for (size_t i = 0; i < images.size(); ++i) {
        // Matches the numbering of writeXObjectPage(), where the first object after the content is
        // 101.
        const std::string n = std::to_string(101 + i);
        xobjects += "/I" + n + " " + n + " 0 R ";
        // Places the images in two rows of three, each 60 points wide with 5 points between. The
        // sixth, i = 5, lands at 10 + 130 = 140 and 110 - 100 = 10, exactly on the grey square
        // painted at the start of the content. The arithmetic is unsigned and the rows are 100
        // points apart, so there is room for two rows and no more.
        content += "q 60 0 0 60 " + std::to_string(10 + 65 * (i % 3)) + " " +
                   std::to_string(110 - 100 * (i / 3)) + " cm /I" + n + " Do Q ";
    }
    const std::string pdf =
        writeXObjectPage(dir, "decode.pdf", content, images, "/XObject << " + xobjects + ">>");
    struct Variant {
        std::vector<std::string> options;
        double maxMean, maxShare;
        const char* why;
    };
    // Chosen so that the samples travel by different routes: inline behind the operator, through
    // preloaded arrays, inside a form's procedure, converted to CMYK and converted to grey.
    const Variant variants[] = {
        {{"-level2"}, 3.5, 0.02, "data after the image operator (measured 2.2, share 0.010)"},
        {{"-level3"}, 3.5, 0.02, "the colour key as a mask colour (measured 2.0, share 0.008)"},
        {{"-level2", "-preload"}, 3.5, 0.02, "data from arrays of the set-up (measured 2.2, share 0.010)"},
        {{"-level3", "-form"}, 3.5, 0.02, "a form's procedure (measured 2.0, share 0.008)"},
        {{"-level3sep"}, 4.5, 0.02, "colours written as CMYK (measured 3.0, share 0.008)"},
        {{"-level1"}, 35.0, 0.4, "grey only (measured 26.7, share 0.318)"},
    };
    for (const Variant& v : variants) {
        std::string name;
        for (const std::string& o : v.options) name += o + " ";
        SCOPED_TRACE(name + v.why);
        std::vector<std::string> options = v.options;
        options.insert(options.end(), {"-paper", "match"});
        // Read back from the options so that a variant cannot ask for a form without also getting
        // the driver that paints it.
        const bool form = std::find(options.begin(), options.end(), "-form") != options.end();
        renderAndCompare(dir, pdf, 1, options, false, form, v.maxMean, v.maxShare, "200 200");
    }
}

// Indexed images over CIE-based bases (Lab, CalRGB, CalGray, and ICC-based
// spaces written as their CIE-based alternates), every entry of a 256-entry
// table used, with the Decode arrays [0 255] and [255 0]: Ghostscript's
// drawing of our PostScript at levels 2 and 3 against our own raster output
// of the page. Limits: the measured values with about half again as margin;
// what remains is how Ghostscript turns CIE colours into RGB.
struct CieBase {
    const char* name;
    // Inserted as the base of an Indexed space; an ICC-based one refers to object 102, which then
    // has to be the first of objects.
    std::string space;  // the Indexed space's base
    std::vector<std::string> objects;  // from 102
    // Bytes per entry of the colour table. It must agree with the base, as the table is built with
    // 256 times this many bytes.
    int components;
    double maxMean, maxShare;
    const char* why;
};

// The ICC-based entries carry a stream that is no valid profile and name Lab or CalRGB as their
// alternate, so the colour has to come through the alternate and the limits equal those of that
// space used directly.
std::vector<CieBase> cieBases() {
    const std::string lab = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]";
    const std::string narrowLab = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-60 40 -30 90] >>]";
    const std::string calRgb =
        "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] /Matrix [0.4124 0.2126 "
        "0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]";
    const std::string calGray = "[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]";
    return {
        {"Lab", lab, {}, 3, 10.0, 0.02, "Ghostscript draws Lab a little lighter (measured 6.6, share 0.013)"},
        {"Lab with narrow ranges", narrowLab, {}, 3, 10.0, 0.02, "as Lab (measured 6.7, share 0.008)"},
        {"ICC-based written as Lab", "[/ICCBased 102 0 R]",
         {"stream:/N 3 /Alternate " + lab + "|not a profile"}, 3, 10.0, 0.02,
         "its alternate Lab (measured 6.6, share 0.013)"},
        {"CalRGB", calRgb, {}, 3, 3.0, 0.012, "(measured 1.9, share 0.008)"},
        {"ICC-based written as CalRGB", "[/ICCBased 102 0 R]",
         {"stream:/N 3 /Alternate " + calRgb + "|not a profile"}, 3, 3.0, 0.012,
         "its alternate CalRGB (measured 1.9, share 0.008)"},
        {"CalGray", calGray, {}, 1, 3.0, 0.012, "(measured 1.7, share 0.008)"},
    };
}

// A test for each base of cieBases().
class PostScriptIndexedCieImages : public ::testing::TestWithParam<int> {};

// The reference here is the project's own raster output and not mutool, so the test asks whether
// PostScript and raster output agree on the colours. Each of the two decode arrays is tested at
// both levels.
TEST_P(PostScriptIndexedCieImages, IndexedImagesOverCieBasesPrintInTheirColours) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    qvxtest::TempDir dir;
    const std::vector<CieBase> bases = cieBases();
    ASSERT_LT(static_cast<size_t>(GetParam()), bases.size());
    const CieBase& b = bases[static_cast<size_t>(GetParam())];
    // Entries in the middle of each component's range, each different.
    std::vector<int> table;
    for (int i = 0; i < 256; ++i) {
        // The mask keeps the varying part between 0 and 127, so each byte lies between 64 and 191,
        // away from both ends of its range. For entry 5 and component 1 the value is 64 + (435 &
        // 127) = 64 + 51 = 115. The step depends on the component, so the components do not rise
        // together.
        for (int c = 0; c < b.components; ++c) table.push_back(64 + ((i * (37 + 50 * c)) & 127));
    }
    std::vector<int> samples;
    // One sample for each index, which fills the image of 16 by 16 exactly. With Decode [255 0]
    // the sample i selects entry 255 - i, so the same table appears in reverse order.
    for (int i = 0; i < 256; ++i) samples.push_back(i);
    for (const char* decode : {"[0 255]", "[255 0]"}) {
        // The table string opens with "<" here and is closed by the ">" that hexBytes() appends,
        // so only the bracket of the array remains to be added.
        const std::string image = imageObject(
            "/ColorSpace [/Indexed " + b.space + " 255 <" + hexBytes(table) +
                "] /BitsPerComponent 8 /Decode " + decode,
            16, 16, hexBytes(samples));
        // The image must be first to become object 101, which the page draws; the objects of the
        // base follow from 102, the number that its space refers to.
        std::vector<std::string> objects = {image};
        objects.insert(objects.end(), b.objects.begin(), b.objects.end());
        const std::string pdf = writeXObjectPage(dir, "indexed.pdf", kDraw, objects,
                                                 "/XObject << /X 101 0 R >>");
        // Drawn once for each decode array and used for both levels. The last argument is only the
        // start of the output name; page 1 ends up in ours-1.png, which is read below.
        const qvxtest::CommandResult ours = qvxtest::runCommand(
            {QVX_PAGERENDER, "-r", "72", pdf, dir.file("ours")});
        ASSERT_EQ(ours.exitCode, 0);
        for (const char* level : {"-level2", "-level3"}) {
            SCOPED_TRACE(std::string(b.name) + " /Decode " + decode + " " + level + ": " +
                         b.why);
            const std::string ps = dir.file("indexed.ps");
            ASSERT_EQ(runFrontEnd({level, "-paper", "match", pdf, ps}), 0);
            const std::string png = dir.file("gs.png");
            // No anti-aliasing options are given, unlike in renderAndCompare(): the page consists
            // of square samples, and what is compared is their colour.
            ASSERT_EQ(qvxtest::runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                           "-sDEVICE=png16m", "-r72",
                                           "-sOutputFile=" + png, ps})
                          .exitCode,
                      0);
            qvxtest::RenderComparison r;
            std::string error;
            ASSERT_TRUE(qvxtest::compareImages(png, dir.file("ours-1.png"), &r, &error))
                << error;
            std::printf("%s %s %s: mean %.3f, share %.5f\n", b.name, decode, level, r.mean,
                        r.share);
            // The sizes have to be equal, without the tolerance of renderAndCompare(), since the
            // page measures 200 points both ways and comes to whole pixels at 72 dots per inch.
            EXPECT_EQ(r.width, r.refWidth);
            EXPECT_EQ(r.height, r.refHeight);
            EXPECT_LE(r.mean, b.maxMean);
            EXPECT_LE(r.share, b.maxShare);
        }
    }
}

// Without a function for names GoogleTest numbers the instances; the number is the position in
// cieBases(), and the trace gives the name of the base.
INSTANTIATE_TEST_SUITE_P(Bases, PostScriptIndexedCieImages,
                         ::testing::Range(0, static_cast<int>(cieBases().size())));

struct CorpusImagePage {
    // Path below the corpus directory, with forward slashes.
    const char* file;
    // Counted from 1, as the -f and -l options and mutool count pages.
    int page;
    double maxMean, maxShare;
    const char* why;
};

// Limits at levels 2 and 3: the measured values with about half again as
// margin.
const CorpusImagePage kCorpusPages[] = {
    {"pypdf/008-reportlab-inline-image_inline-image.pdf", 1, 0.5, 0.003,
     "an inline image and text (measured 0.07)"},
    {"pypdf/023-cmyk-image_cmyk-image.pdf", 1, 20.0, 0.14,
     "a CMYK photograph: Ghostscript's CMYK conversion differs from mutool's (measured 14.3)"},
    {"pdfjs/tiling_patterns_variations.pdf", 1, 2.0, 0.02,
     "tiling patterns of several kinds (measured 1.0)"},
};

// A test for each page of kCorpusPages.
class PostScriptImageCorpusPages : public ::testing::TestWithParam<int> {};

TEST_P(PostScriptImageCorpusPages, CorpusPagesStayCloseToMutool) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    // The index needs no check here because the instantiation takes its range from the size of
    // this same array.
    const CorpusImagePage& c = kCorpusPages[GetParam()];
    const std::string file = qvxtest::corpusDir() + "/" + c.file;
    // Opened only to find out whether the file is there, and closed again at once; the converter
    // opens it by its path.
    std::FILE* f = std::fopen(file.c_str(), "rb");
    // A missing file is reported by name, and the macro decides whether that skips the test or
    // fails it. Without this step the conversion would fail instead and look like an error of the
    // converter.
    if (!f) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
    std::fclose(f);
    for (const char* level : {"-level2", "-level3"}) {
        for (bool preload : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + " " + level + (preload ? " preload" : "") +
                         ": " + c.why);
            std::printf("%s %s%s\n", c.file, level, preload ? " -preload" : "");
            std::vector<std::string> options = {level, "-paper", "match"};
            if (preload) options.push_back("-preload");
            // The page size is needed only for the driver of a form, so an empty string will do
            // here.
            renderAndCompare(dir, file, c.page, options, false, false, c.maxMean, c.maxShare,
                             "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PostScriptImageCorpusPages,
                         ::testing::Range(0, static_cast<int>(std::size(kCorpusPages))));

// Sends a page from PDF to PostScript and back through ps2pdf, then compares both PDFs as drawn by
// mutool. With the same renderer on both sides, differences between the rasterisers of Ghostscript
// and mutool drop out, and most limits can be tighter than in the direct comparison. The axial
// shading is the exception.
TEST(PostScriptImageRenderTest, Ps2pdfOfOurFileRendersLikeTheSource) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("ps2pdf"), "ps2pdf (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    const std::vector<RenderPage> pages = renderPages();
    struct RoundTrip {
        // Has to be spelled exactly as in renderPages(), since a name that matches no page there
        // runs no check.
        const char* name;
        double maxMean, maxShare;
        const char* why;
    };
    const RoundTrip trips[] = {
        {"DeviceRGB", 1.0, 0.01, "measured 0.0"},
        {"explicit mask", 1.0, 0.01, "measured 0.0"},
        {"inline image", 1.0, 0.01, "measured 0.0"},
        {"axial shading", 30.0, 0.01,
         "the subdivided stripes come back as many fills, which mutool anti-aliases at their "
         "seams: small differences over the whole ramp (measured 23.7, share 0)"},
        {"coloured tiling pattern", 1.0, 0.01, "measured 0.0"},
    };
    for (const RoundTrip& trip : trips) {
        for (const RenderPage& p : pages) {
            // One operand is made a std::string so that the texts are compared; two plain
            // character pointers would be compared by address.
            if (p.name != std::string(trip.name)) continue;
            SCOPED_TRACE(std::string(p.name) + ": " + trip.why);
            const std::string pdf =
                writeXObjectPage(dir, "src.pdf", p.content, p.objects, p.resources);
            const std::string ps = dir.file("mid.ps");
            // Level 3 is used because it can carry explicit masks as masked images, which the
            // "explicit mask" page relies on to come back whole.
            ASSERT_EQ(runFrontEnd({"-level3", "-paper", "match", pdf, ps}), 0);
            const std::string back = dir.file("back.pdf");
            ASSERT_EQ(qvxtest::runCommand({"ps2pdf", ps, back}).exitCode, 0);
            const std::string png = dir.file("back.png");
            ASSERT_EQ(qvxtest::runCommand({"mutool", "draw", "-q", "-r", "72", "-F", "png", "-o",
                                           png, back, "1"})
                          .exitCode,
                      0);
            qvxtest::RenderComparison r;
            std::string error;
            // The source PDF is the reference and the drawing of the returned PDF is the
            // candidate, both at 72 dots per inch, matching the -r given to mutool above.
            ASSERT_TRUE(qvxtest::compareImageWithMutool(png, dir, pdf, 1, 72, &r, &error)) << error;
            std::printf("%s: mean %.3f, share %.5f\n", p.name, r.mean, r.share);
            EXPECT_LE(r.mean, trip.maxMean);
            EXPECT_LE(r.share, trip.maxShare);
        }
    }
}

}  // namespace
