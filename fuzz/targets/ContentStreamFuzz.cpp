// Content streams through the interpreter: the input is the content of a
// page whose resources hold one of everything an operator can name (fonts of
// several kinds, an image, an image mask, a form, a Type 3 font, shadings,
// patterns, graphics states with soft masks, a colour space, an optional
// content group), drawn once against the recording device and once against
// the raster device at a low resolution.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include <string>

#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "raster/device/RasterDevice.h"
#include "support/PdfBuilder.h"
#include "support/RecordingDevice.h"

namespace {

// Builds a one-page PDF around the input, which becomes the content stream, object 4. Everything
// else is fixed, so two runs differ only in the page's operators. Object numbers are written out
// by hand in the references, so renumbering an object means changing each place that names it.
std::string pageFile(const uint8_t* data, size_t size) {
    qvxtest::PdfBuilder b;
    // The only optional content group is listed as OFF, so content marked with /OC1 belongs to a
    // hidden layer.
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] "
                "/D << /OFF [20 0 R] >> >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The content reaches these resources by name, as in "/F3 12 Tf" or "/Sh1 sh"; renaming one
    // sends saved inputs that use it down another path. /F4 uses Identity-V, so its text runs
    // vertically, with /DW2 giving the default vertical metrics.
    b.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources "
             "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
             "/F2 << /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 32 "
             "/LastChar 34 /Widths [250 500 600] >> "
             "/F3 10 0 R /F4 << /Type /Font /Subtype /Type0 /BaseFont /Song "
             "/Encoding /Identity-V /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 "
             "/BaseFont /Song /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) "
             "/Supplement 2 >> /DW2 [880 -1000] >>] >> >> "
             "/XObject << /Im1 11 0 R /Im2 12 0 R /Fm1 13 0 R >> "
             "/Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
             "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
             "/Extend [true true] >> /Sh2 << /ShadingType 3 /ColorSpace /DeviceGray "
             "/Coords [50 50 0 50 50 40] /Function << /FunctionType 2 /Domain [0 1] "
             "/C0 [0] /C1 [1] /N 2 >> >> /Sh4 14 0 R >> "
             "/Pattern << /P1 15 0 R /P2 16 0 R /P3 << /PatternType 2 /Shading << "
             "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 100] /Function << "
             "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >> "
             "/ExtGState << /G1 << /CA 0.5 /ca 0.5 /BM /Multiply >> /G2 << /SMask << /S "
             "/Luminosity /G 13 0 R >> >> /G3 << /LW 3 /D [[2 1] 0] /Font [10 0 R 12] >> >> "
             "/ColorSpace << /CS1 [/Indexed /DeviceRGB 1 <FF000000FF00>] /CS2 [/Separation "
             "/Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] "
             "/N 1 >>] /CS3 [/Pattern /DeviceRGB] >> "
             "/Properties << /OC1 20 0 R >> >> >>");
    b.stream(4, "", std::string(reinterpret_cast<const char*>(data), size));
    // A Type 3 font whose glyphs are content streams: code 97 runs object 17 and code 98 runs
    // object 18. Its own resources name it again as /F3, so a glyph procedure can select the font
    // it belongs to.
    b.object(10,
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
             "/CharProcs << /a 17 0 R /b 18 0 R >> /Encoding << /Differences [97 /a /b] >> "
             "/FirstChar 97 /LastChar 98 /Widths [10 10] /Resources << /Font << /F3 10 0 R >> "
             ">> >>");
    // Two by two pixels of three bytes each make 12 bytes. The length is passed explicitly because
    // the data contain zero bytes, at which a plain C string would end.
    b.stream(11, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8",
             std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
    // One bit per pixel and eight pixels per row make one byte per row, two in all. /Decode [1 0]
    // swaps which bit value paints.
    b.stream(12, "/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true "
                 "/Decode [1 0]",
             std::string("\xa5\x5a", 2));
    // Used in two ways: drawn directly as /Fm1, and as the group of the luminosity soft mask in
    // /G2. Its grey colour space and the image inside it therefore matter to both.
    b.stream(13, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
                 "/Transparency /CS /DeviceGray /I true /K true >> /Resources << /XObject << "
                 "/Im1 11 0 R >> >>",
             "0.5 g 0 0 50 50 re f q 20 0 0 20 10 10 cm /Im1 Do Q");
    // Each vertex takes four bytes: flag, x, y and grey. The 12 bytes make three vertices, one
    // triangle. With /Decode mapping 0 to 255 onto 0 to 200, the second vertex's x byte 0xc8
    // becomes 200 * 200 / 255, about 157.
    b.stream(14, "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                 "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 200 0 200 0 1]",
             std::string("\x00\x00\x00\x00\x00\xc8\x00\x80\x00\x64\xc8\xff", 12));
    b.stream(15, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                 "/YStep 10 /Resources << >>",
             "1 0 0 rg 0 0 5 5 re f");
    // An uncoloured pattern: its cell sets no colour, and the content supplies one through /CS3,
    // the pattern space over DeviceRGB. Steps of 6 with a cell of 4 leave gaps of 2 units.
    b.stream(16, "/PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 4 4] /XStep 6 "
                 "/YStep 6 /Resources << >>",
             "0 0 m 4 4 l S");
    // This glyph starts with d1, which makes it a shape painted in the current colour. The next
    // one starts with d0, so it may set its own colour, and it shows text from within a glyph.
    b.stream(17, "", "10 0 0 0 10 10 d1 0 0 10 10 re f");
    b.stream(18, "", "10 0 d0 1 0 0 rg (a) Tj");
    b.object(20, "<< /Type /OCG /Name (Hidden) >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// Runs fn over the page document built around the input.
template <class Draw>
int withPage(const uint8_t* data, size_t size, Draw draw) {
    // The limit is 64 KiB, far below that of the other targets, because here the input is a
    // program that the interpreter runs.
    if (size > (1u << 16)) return 0;
    const std::string pdf = pageFile(data, size);
    // Declared outside the try block so that it outlives the document, which opens it by path; the
    // path stops working once the descriptor is closed.
    qvxfuzz::MemoryFile file(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size());
    if (!file.ok()) return 0;
    try {
        PdfDocument doc(new ByteString(file.path().c_str()), nullptr, nullptr);
        if (doc.isOk()) draw(&doc);
    } catch (const MemoryException&) {
    }
    return 0;
}

}  // namespace

QVX_FUZZ_TARGET(content_recording) {
    return withPage(data, size, [](PdfDocument* doc) {
        qvxtest::RecordingDevice device;
        doc->drawPage(&device, 1, {});
    });
}

QVX_FUZZ_TARGET(content_raster) {
    // The raster device reads its settings from the shared configuration,
    // held for the whole run as the converter holds it.
    static const bool configured = (acquireRasterEngineConfig(), true);
    (void)configured;
    return withPage(data, size, [](PdfDocument* doc) {
        const uint8_t white[3] = {255, 255, 255};
        RasterDevice device(PixelMode::Bgr24, 1, false, white, true, true);
        device.beginDocument(doc->crossRefTable());
        // At 18 dots per inch the page of 200 units is 200 / 72 * 18 = 50 pixels on a side, which
        // keeps each run cheap.
        doc->drawPage(&device, 1, {.resolutionX = 18, .resolutionY = 18});
    });
}
