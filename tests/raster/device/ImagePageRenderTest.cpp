// Pages with images, masks, transparency groups, soft masks, blend modes and
// tiling patterns, rendered by the render tool and by `mutool draw` at 150
// dpi and compared by the project's measure (see support/RenderCompare.h).
// Five pages are written here by a Python script (Flate, DCT, CCITT and
// Indexed images placed straight, rotated and flipped; stencil, colour-key,
// soft and stencil-image masks; isolated and non-isolated groups with alpha
// and luminosity soft masks; the sixteen blend modes; small and large tiling
// patterns); the rest are the image, transparency and tiling-pattern pages
// of the corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/RenderCompare.h"
#include "support/SuitePairs.h"
#include "support/TestPaths.h"

namespace {

// Writes the test PDF to argv[1].
const char* const kMakeImagePages = R"PY(
import io, sys, zlib
from PIL import Image

objs = {}
def obj(n, body):
    objs[n] = body.encode('latin-1') if isinstance(body, str) else body
def stream(n, entries, data):
    if isinstance(data, str):
        data = data.encode('latin-1')
    objs[n] = b'<< ' + entries.encode() + b' /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'

# Images: a Flate RGB gradient, an Indexed 4-bit image, a DCT grey image and a
# CCITT G4 bilevel image.
w, h = 32, 24
rgb = bytes(v for y in range(h) for x in range(w)
            for v in ((x * 255) // (w - 1), (y * 255) // (h - 1), ((x + y) * 6) % 256))
stream(10, '/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB '
           '/BitsPerComponent 8 /Filter /FlateDecode', zlib.compress(rgb))
idx = bytearray()
for y in range(8):
    for x in range(0, 8, 2):
        idx.append((((x + y) % 16) << 4) | ((x + 1 + y * 3) % 16))
pal = ''.join('%02x%02x%02x' % ((i * 17) % 256, (i * 53) % 256, (255 - i * 15) % 256) for i in range(16))
stream(11, '/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace [/Indexed /DeviceRGB 15 <%s>] '
           '/BitsPerComponent 4 /Filter /FlateDecode' % pal, zlib.compress(bytes(idx)))
g = Image.new('L', (48, 48))
g.putdata([min(255, (x * 5 + y * 3) % 256) if (x // 12 + y // 12) % 2 else 40 + x * 4 for y in range(48) for x in range(48)])
jb = io.BytesIO(); g.save(jb, 'JPEG', quality=95)
stream(12, '/Type /XObject /Subtype /Image /Width 48 /Height 48 /ColorSpace /DeviceGray '
           '/BitsPerComponent 8 /Filter /DCTDecode', jb.getvalue())
b = Image.new('1', (64, 64), 1)
b.putdata([0 if ((x - 32) ** 2 + (y - 32) ** 2 < 600 and (x // 8 + y // 8) % 2) else 1 for y in range(64) for x in range(64)])
tb = io.BytesIO(); b.save(tb, 'TIFF', compression='group4')
t = Image.open(io.BytesIO(tb.getvalue()))
offs, counts = t.tag_v2[273], t.tag_v2[279]
assert len(offs) == 1
raw = tb.getvalue()[offs[0]:offs[0] + counts[0]]
stream(13, '/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 '
           '/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 /Rows 64 /BlackIs1 false >>', raw)

# Masks: a 16 x 16 stencil (a ring), a colour-keyed image, an image with a
# soft mask, and images with stencil masks on the same and on a finer grid.
def bits(wd, ht, f):
    out = bytearray()
    for y in range(ht):
        row = 0; n = 0
        for x in range(wd):
            row = (row << 1) | (1 if f(x, y) else 0); n += 1
            if n == 8:
                out.append(row); row = 0; n = 0
        if n:
            out.append(row << (8 - n))
    return bytes(out)
ring = bits(16, 16, lambda x, y: 20 < (x - 7.5) ** 2 + (y - 7.5) ** 2 < 56)
stream(20, '/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true /BitsPerComponent 1', ring)
stream(21, '/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true /BitsPerComponent 1 '
           '/Decode [1 0]', ring)
key = bytes(v for y in range(16) for x in range(16)
            for v in ((255, 255, 255) if (x + y) % 5 == 0 else (200, 30 + x * 10, 40 + y * 12)))
stream(22, '/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 '
           '/Mask [255 255 255 255 255 255] /Filter /FlateDecode', zlib.compress(key))
sm = bytes((x * 8) % 256 for y in range(32) for x in range(32))
stream(23, '/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceGray /BitsPerComponent 8',
       sm)
stream(24, '/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8 '
           '/SMask 23 0 R /Filter /FlateDecode', zlib.compress(rgb))
stream(25, '/Type /XObject /Subtype /Image /Width 32 /Height 24 /ImageMask true /BitsPerComponent 1',
       bits(32, 24, lambda x, y: (x // 4 + y // 4) % 2 == 0))
stream(26, '/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8 '
           '/Mask 25 0 R /Filter /FlateDecode', zlib.compress(rgb))
stream(27, '/Type /XObject /Subtype /Image /Width 128 /Height 96 /ImageMask true /BitsPerComponent 1',
       bits(128, 96, lambda x, y: (x - 64) ** 2 + (y - 48) ** 2 < 1800))
stream(28, '/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8 '
           '/Mask 27 0 R /Filter /FlateDecode', zlib.compress(rgb))

# Groups and soft masks.
stripes = ''.join('%.2f %.2f %.2f rg %d 0 10 200 re f\n' % ((i % 3) / 2, ((i + 1) % 4) / 3, 0.6, i * 10)
                  for i in range(20))
stream(40, '/Type /XObject /Subtype /Form /BBox [0 0 80 80] /Group << /S /Transparency >>',
       '1 0 0 rg 0 0 50 50 re f 0 0 1 rg 30 30 50 50 re f')
stream(41, '/Type /XObject /Subtype /Form /BBox [0 0 80 80] /Group << /S /Transparency /I true >> '
           '/Resources << /ExtGState << /M << /BM /Multiply >> >> >>',
       '1 0.8 0 rg 0 0 50 50 re f /M gs 0 0.6 1 rg 30 30 50 50 re f')
stream(42, '/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> '
           '/Resources << /ExtGState << /H << /ca 0.3 >> >> >>',
       '0 g 110 10 40 80 re f /H gs 150 10 40 80 re f')
stream(43, '/Type /XObject /Subtype /Form /BBox [0 0 200 200] '
           '/Group << /S /Transparency /I true /CS /DeviceRGB >>',
       '1 1 1 rg 110 110 25 80 re f 1 0 0 rg 135 110 25 80 re f 0.5 0.5 0.5 rg 160 110 30 80 re f')
ext = ('/GA << /ca 0.5 >> /SA << /SMask << /S /Alpha /G 42 0 R >> >> '
       '/SL << /SMask << /S /Luminosity /G 43 0 R >> >> /N << /SMask /None >>')
page3 = (stripes +
         'q /GA gs 1 0 0 1 10 10 cm /F1 Do Q\n'
         'q 1 0 0 1 10 110 cm /F2 Do Q\n'
         'q /SA gs 0.1 0.2 0.9 rg 100 0 100 100 re f Q\n'
         'q /SL gs 0.1 0.6 0.1 rg 100 100 100 100 re f Q\n')

modes = ['Normal', 'Multiply', 'Screen', 'Overlay', 'Darken', 'Lighten', 'ColorDodge', 'ColorBurn',
         'HardLight', 'SoftLight', 'Difference', 'Exclusion', 'Hue', 'Saturation', 'Color', 'Luminosity']
bmext = ' '.join('/B%d << /BM /%s >>' % (i, m) for i, m in enumerate(modes))
page4 = stripes + ''.join('q /B%d gs 0.9 0.5 0.2 rg %d %d 40 40 re f 0.2 0.4 0.8 rg %d %d 20 20 re f Q\n'
                          % (i, 8 + (i % 4) * 48, 8 + (i // 4) * 48, 28 + (i % 4) * 48, 28 + (i // 4) * 48)
                          for i in range(16))

page1 = ('q 80 0 0 60 10 130 cm /I1 Do Q\n'
         'q 1 0 0 1 140 120 cm 0.866 0.5 -0.5 0.866 0 0 cm 50 0 0 40 0 0 cm /I1 Do Q\n'
         'q -60 0 0 40 190 70 cm /I1 Do Q\n'
         'q 60 0 0 -40 10 110 cm /I1 Do Q\n'
         'q 0 50 -50 0 120 70 cm /I2 Do Q\n'
         'q 50 0 0 50 10 10 cm /I2 Do Q\n'
         'q 50 0 0 50 70 10 cm /I3 Do Q\n'
         'q 60 0 0 60 130 10 cm /I4 Do Q\n')
page2 = (stripes +
         'q 1 0 0 rg 40 0 0 40 10 150 cm /M1 Do Q\n'
         'q 0 0 1 rg 40 0 0 40 60 150 cm /M2 Do Q\n'
         'q 0 0.6 0 rg 0.5 0.2 0.4 rg 40 0 0 40 110 150 cm /M1 Do Q\n'
         'q 60 0 0 60 10 80 cm /K1 Do Q\n'
         'q 80 0 0 60 100 80 cm /S1 Do Q\n'
         'q 80 0 0 60 10 10 cm /S2 Do Q\n'
         'q 80 0 0 60 100 10 cm /S3 Do Q\n'
         'q 0.7 -0.7 0.7 0.7 150 170 cm 1 1 0 rg 30 0 0 30 0 0 cm /M1 Do Q\n')

# Tiling patterns: a small coloured cell, an uncoloured cell under a rotated
# pattern matrix, a cell larger than the whole page (run per tile), and a
# stencil mask painted with a pattern.
stream(50, '/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12 '
           '/Resources << >>', '1 0.5 0 rg 0 0 6 6 re f 0 0.3 0.8 rg 6 6 6 6 re f')
stream(51, '/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 '
           '/Matrix [0.866 0.5 -0.5 0.866 0 0] /Resources << >>', '2 w 0 0 m 10 10 l S 3 3 4 4 re f')
stream(52, '/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 500 500] /XStep 520 /YStep 520 '
           '/Resources << >>', '0.2 0.7 0.3 rg 0 0 500 500 re f 1 1 0 rg 40 20 m 150 80 l 20 90 l h f')
page5 = ('/Pattern cs /P1 scn 10 110 80 80 re f\n'
         '/Cs cs 0.8 0.1 0.4 /P2 scn 110 110 80 80 re f\n'
         '/Pattern cs /P3 scn 10 10 180 90 re f\n'
         'q /Pattern cs /P1 scn 40 0 0 40 140 40 cm /M1 Do Q\n')
res5 = ('<< /Pattern << /P1 50 0 R /P2 51 0 R /P3 52 0 R >> /XObject << /M1 20 0 R >> '
        '/ColorSpace << /Cs [/Pattern /DeviceRGB] >> >>')

res1 = '<< /XObject << /I1 10 0 R /I2 11 0 R /I3 12 0 R /I4 13 0 R >> >>'
res2 = '<< /XObject << /M1 20 0 R /M2 21 0 R /K1 22 0 R /S1 24 0 R /S2 26 0 R /S3 28 0 R >> >>'
res3 = '<< /XObject << /F1 40 0 R /F2 41 0 R >> /ExtGState << %s >> >>' % ext
res4 = '<< /ExtGState << %s >> >>' % bmext
pages = [(page1, res1), (page2, res2), (page3, res3), (page4, res4), (page5, res5)]
kids = ' '.join('%d 0 R' % (100 + 2 * i) for i in range(len(pages)))
obj(1, '<< /Type /Catalog /Pages 2 0 R >>')
obj(2, '<< /Type /Pages /Kids [%s] /Count %d >>' % (kids, len(pages)))
for i, (content, res) in enumerate(pages):
    obj(100 + 2 * i, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources %s /Contents %d 0 R >>'
        % (res, 101 + 2 * i))
    stream(101 + 2 * i, '', content)

out = bytearray(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n')
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b'%d 0 obj\n' % n + objs[n] + b'\nendobj\n'
size = max(objs) + 1
xref = len(out)
out += b'xref\n0 %d\n' % size
for n in range(size):
    out += (b'%010d 00000 n \n' % offsets[n]) if n in offsets else b'0000000000 65535 f \n'
out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (size, xref)
open(sys.argv[1], 'wb').write(out)
)PY";

// One row of the table below, handed to the parameterised test as its parameter. The row picks the
// PDF and page to render, holds the two upper limits that the measured difference must not pass,
// and supplies the text for the failure trace. The test name is also built from file and page, so
// no two rows may give the same name: GoogleTest rejects duplicate parameter names when it
// registers the tests.
struct ImagePageCase {
    // Must not be null, because both the test and the name generator read file[0] to tell the two
    // kinds of row apart. A corpus path is relative to corpusDir() and has to end in a
    // four-character extension such as ".pdf", which the name generator cuts off by length.
    const char* file;  // a corpus path, or "" for the written PDF
    // Counted from 1: the rows for the written PDF use 1 to 5, matching page1 to page5 in the
    // script. A page added to the script is tested only once a row names it here.
    int page;
    // Inclusive limit for RenderComparison::mean; a page that measures exactly this value still
    // passes.
    double maxMean;
    // Inclusive limit for RenderComparison::share. It is checked apart from maxMean because the
    // two need not move together: the imagemagick rows allow a mean of 8.9 but a share of only
    // 0.001.
    double maxShare;
    // Shown in the trace of a failing case and nowhere used in a check. It records which
    // difference the limits make room for, so it should be updated along with them.
    const char* why;
};

// Common to all: mutool resamples images with its own filter, while ours
// box-filters; upright images cover the same pixels in both (those their
// area overlaps, ImagePlacementTest), but rotated ones are scanned by
// different rules, so the steps between enlarged samples and the edges of
// rotated images differ by a pixel, and vector edges by anti-aliasing. The
// limits are about 1.3 times what was measured.
const ImagePageCase kImagePages[] = {
    {"", 1, 3.2, 0.021, "Flate, Indexed, DCT and CCITT images, rotated and flipped: image edges"},
    {"", 2, 3.5, 0.032, "stencil, colour-key, soft and stencil-image masks: mask edges"},
    {"", 3, 1.8, 0.015, "isolated/non-isolated groups, alpha and luminosity soft masks: edges"},
    {"", 4, 2.7, 0.022, "the sixteen blend modes over stripes: square edges"},
    {"", 5, 4.0, 0.035, "small, rotated uncoloured and page-sized cells, a pattern-painted mask"},
    {"pdfjs/tiling-pattern-large-steps.pdf", 1, 2.7, 0.017, "tiling patterns with large steps"},
    {"pdfjs/tiling_patterns_variations.pdf", 1, 1.3, 0.012, "tiling pattern variations"},
    {"pdfjs/issue12213.pdf", 1, 2.2, 0.016, "image and text edges"},
    {"pypdf/019-grayscale-image_grayscale-image.pdf", 1, 2.4, 0.008,
     "grey image; the page is one pixel narrower here"},
    {"pypdf/018-base64-image_base64image.pdf", 1, 1.3, 0.002, "one image: its edges"},
    {"pypdf/007-imagemagick-images_imagemagick-lzw.pdf", 1, 8.9, 0.001,
     "an 8 x 8 page of one enlarged image: mutool smooths the sample steps, we keep them"},
    {"pypdf/007-imagemagick-images_imagemagick-CCITTFaxDecode.pdf", 1, 8.9, 0.001,
     "the same image, CCITT coded"},
    {"pypdf/003-pdflatex-image_pdflatex-image.pdf", 1, 1.9, 0.009, "image and text edges"},
    {"pdfjs/smaskdim.pdf", 1, 0.2, 0.001, "image with a soft mask of other dimensions"},
    {"pdfjs/scan-bad.pdf", 1, 0.1, 0.0001, "scanned page image"},
    {"pdfjs/large_jpeg_downscale.pdf", 1, 1.2, 0.0001, "a large JPEG shrunk by the box filter"},
    {"pdfjs/issue12963.pdf", 1, 3.1, 0.021, "images and text"},
    {"pdfjs/image-rotated-black-white-ratio.pdf", 1, 0.1, 0.001, "rotated bilevel image"},
    {"pdfjs/cmykjpeg.pdf", 1, 1.7, 0.006, "CMYK JPEG: colour conversion differs slightly"},
    {"pdfjs/blendmode.pdf", 1, 2.6, 0.007, "blend modes: edges"},
    {"pdfjs/bitmap-halftone.pdf", 1, 0.7, 0.003, "JBIG2 halftone region image"},
    {"pdfjs/alphatrans.pdf", 1, 1.2, 0.007, "transparent image, fills and shading"},
    // Knockout groups are drawn as plain groups (the device does not use the
    // knockout flag): later shapes do not knock out earlier ones, so the
    // hatched backdrop does not show through them as it does in mutool.
    {"pdfjs/knockout_groups_test.pdf", 1, 6.5, 0.047, "knockout groups drawn as plain groups"},
    // DeviceCMYK is converted by the plain formula; mutool manages colour
    // through an ICC profile, so every pixel of the photograph differs.
    {"pypdf/023-cmyk-image_cmyk-image.pdf", 1, 17.0, 0.16, "CMYK image: colour conversion"},
};

// One test per page, so that the pages render side by side.
class ImagePageRenderTest : public ::testing::TestWithParam<ImagePageCase> {
protected:
    // GoogleTest builds a new fixture object for each parameter, so each page gets its own TempDir
    // member. The written PDF has the same file name in five cases and relies on this to keep
    // those cases apart.
    qvxtest::TempDir dir;
};

// Turns the row into a readable file path first, either by finding the corpus file or by running
// the script, and then lets compareRenderWithMutool fill one RenderComparison that the limits are
// checked against. The set-up steps use fatal checks, since nothing after them makes sense without
// a file and a result; the limits use non-fatal ones, so a single run reports every limit that was
// passed.
TEST_P(ImagePageRenderTest, StaysWithinLimitsAgainstMutool) {
    // Stands ahead of the file work, so that the need for mutool is dealt with before a PDF is
    // written or a page is rendered.
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const ImagePageCase& c = GetParam();
    std::string file;
    // An empty string holds only its terminating zero, so file[0] is 0 for the written PDF and the
    // else branch runs.
    if (c.file[0]) {
        file = qvxtest::corpusDir() + "/" + c.file;
        // Opened only to learn whether the file can be read. A missing corpus file is then
        // reported by its path here, rather than turning up later as a failed render.
        std::FILE* f = std::fopen(file.c_str(), "rb");
        // Control must leave the test on this line when f is null, because fclose below needs an
        // open file.
        if (!f) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
        std::fclose(f);
    } else {
        // Each of the five written cases runs the script again and makes the whole PDF, even
        // though it compares just one page of it. No case therefore depends on another having run
        // first.
        file = dir.file("images.pdf");
        std::string out;
        // The path reaches the script as sys.argv[1], where it writes the PDF. The text in out is
        // added to the failure message, so a script error can be read from the test log.
        ASSERT_TRUE(qvxtest::runPython(kMakeImagePages, {file}, &out)) << out;
    }
    // Added by GoogleTest to failures raised from here to the end of the test, for instance
    // "written page 4: the sixteen blend modes over stripes: square edges". The empty file name is
    // replaced by "written" so that the trace still names its source.
    SCOPED_TRACE(std::string(c.file[0] ? c.file : "written") + " page " +
                 std::to_string(c.page) + ": " + c.why);
    qvxtest::RenderComparison d;
    std::string error;
    // Fatal, because the checks below read d and it holds a usable result only after success. The
    // 150 is the resolution in dpi; the limits in the table were measured at it, so changing it
    // means measuring them again.
    ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, c.page, 150, &d, &error))
        << error;
    // Printed ahead of the limit checks, so the figures appear for passing pages too. They are
    // what a new limit is worked out from: at the factor of 1.3 given above the table, a measured
    // mean of 2.0 leads to a limit of about 2.6.
    std::printf("%s page %d: mean %.3f, share %.5f\n", c.file[0] ? c.file : "written", c.page,
                d.mean, d.share);
    // One pixel of difference is allowed because page sizes seldom come to whole pixels. A written
    // page is 200 points wide, which at 150 dpi is 200 * 150 / 72 = 416.67 pixels, so one renderer
    // may settle on 416 and another on 417.
    EXPECT_LE(std::abs(d.width - d.refWidth), 1);
    EXPECT_LE(std::abs(d.height - d.refHeight), 1);
    // The upper limit alone would let a negative mean pass, so the lower end is checked as well.
    EXPECT_GE(d.mean, 0);
    EXPECT_LE(d.mean, c.maxMean);
    EXPECT_LE(d.share, c.maxShare);
}

// ValuesIn copies the rows, and each becomes a test of its own that can be filtered by the name
// built here. Parameter names must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, ImagePageRenderTest, ::testing::ValuesIn(kImagePages),
                         [](const ::testing::TestParamInfo<ImagePageCase>& info) {
                             std::string name = info.param.file[0] ? info.param.file : "written";
                             // Drops the leading directory: "pdfjs/blendmode.pdf" has its slash at
                             // index 5, so substr(6) leaves "blendmode.pdf". For "written" find
                             // returns npos, and npos + 1 wraps round to 0, which keeps the whole
                             // string. With the directory gone, files of the same name in two
                             // directories would clash if their page numbers matched.
                             name = name.substr(name.find('/') + 1);
                             // Cuts the extension by length, so "blendmode.pdf" with 13 characters
                             // keeps its first 9. "written" has no extension and must be left out
                             // of this step.
                             if (info.param.file[0]) name = name.substr(0, name.size() - 4);
                             // Keeps rows for the same file apart: the written PDF gives written_1
                             // to written_5.
                             name += "_" + std::to_string(info.param.page);
                             // Applied last, to the complete name, since corpus names hold
                             // characters such as "-" that GoogleTest does not accept in a
                             // parameter name.
                             return qvxtest::testNameOf(name);
                         });

// Files of one test suite that draw the same page by different codings
// (support/SuitePairs.h): their pages must come out alike, pixel for pixel.
TEST(SuitePageRenderTest, PagesOfOneSuiteRenderAlike) {
    // Shared by all pairs. The image names depend only on k, which starts again at 0 for each
    // pair, so a pair's images replace those of the pair before it.
    qvxtest::TempDir dir;
    for (const qvxtest::SuitePair& pair : qvxtest::suitePairs()) {
        // Lives for one pass of the loop, so a failure is labelled with its own pair only. The
        // non-fatal checks at the end let the loop go on to the next pair, while a failed ASSERT
        // ends the whole test.
        SCOPED_TRACE(std::string(pair.file) + ": " + pair.why);
        std::string images[2];
        int k = 0;
        // The order fixes the slots: images[0] comes from pair.file and images[1] from
        // pair.sameAs.
        for (const char* name : {pair.file, pair.sameAs}) {
            const std::string file = qvxtest::corpusDir() + "/" + name;
            std::FILE* f = std::fopen(file.c_str(), "rb");
            if (!f) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
            std::fclose(f);
            // The two renders need different prefixes, "page0" and "page1", because both images
            // must exist when they are compared.
            const std::string prefix = dir.file("page" + std::to_string(k));
            // Both files go through our own render tool at the same 72 dpi, so mutool is not
            // needed here and resolution cannot account for a difference.
            ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "72", file, prefix}).exitCode, 0);
            // The tool adds "-1.png" to the prefix, so the first file's image is "page0-1.png".
            // Only this one image of each file is compared.
            images[k++] = prefix + "-1.png";
        }
        qvxtest::RenderComparison d;
        std::string error;
        ASSERT_TRUE(qvxtest::compareImages(images[0], images[1], &d, &error)) << error;
        // Exact, unlike the one-pixel allowance against mutool: the same renderer at the same
        // resolution has no second rounding rule to allow for.
        EXPECT_EQ(d.width, d.refWidth);
        EXPECT_EQ(d.height, d.refHeight);
        // Compared with exactly 0 although the value is a floating-point one, because the pages
        // must match in every pixel and even a slight difference has to fail.
        EXPECT_EQ(d.mean, 0);
        EXPECT_EQ(d.share, 0);
    }
}

}  // namespace
