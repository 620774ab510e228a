// The CFF reader and converters against outside references: fontTools'
// reading of the URW base 35 OpenType fonts and of the CID-keyed CFF fonts
// embedded in the corpus, and Ghostscript's rendering of our Type 1,
// CIDFontType 0 and Type 0 output against FreeType's rendering of the
// source font (through PIL).

#include "FontFileTestUtil.h"

#include "fontfile/CffFontFile.h"
#include "fontfile/FontFileTables.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace fontfiletest;

namespace {

// Font names are appended straight to this path, so the trailing slash has to stay.
const char kUrwDir[] = "/usr/share/fonts/opentype/urw-base35/";

// Base names only: the callers add the directory and ".otf".
const char* const kUrwFonts[] = {
    "C059-BdIta", "C059-Bold", "C059-Italic", "C059-Roman", "D050000L",
    "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic", "NimbusMonoPS-Regular",
    "NimbusRoman-Bold", "NimbusRoman-BoldItalic", "NimbusRoman-Italic", "NimbusRoman-Regular",
    "NimbusSans-Bold", "NimbusSans-BoldItalic", "NimbusSans-Italic", "NimbusSans-Regular",
    "NimbusSansNarrow-Bold", "NimbusSansNarrow-BoldOblique", "NimbusSansNarrow-Oblique",
    "NimbusSansNarrow-Regular", "P052-Bold", "P052-BoldItalic", "P052-Italic", "P052-Roman",
    "StandardSymbolsPS", "URWBookman-Demi", "URWBookman-DemiItalic", "URWBookman-Light",
    "URWBookman-LightItalic", "URWGothic-Book", "URWGothic-BookOblique", "URWGothic-Demi",
    "URWGothic-DemiOblique", "Z003-MediumItalic",
};

// CID-keyed CFF programs (FontFile3 /Subtype /CIDFontType0C) in the corpus.
const struct {
    // Path relative to the corpus directory.
    const char* file;
    // Number of the PDF object whose stream holds the font program, passed to qpdf's
    // --show-object.
    int object;
} kCorpusCidFonts[] = {
    {"pdfjs/cid_cff.pdf", 13},         {"pdfjs/doc_1_3_pages.pdf", 35}, {"pdfjs/form_two_pages.pdf", 37},
    {"pdfjs/form_two_pages.pdf", 49},  {"pdfjs/highlight.pdf", 20},     {"pdfjs/issue15096.pdf", 42},
    {"pdfjs/issue17846.pdf", 17},      {"pdfjs/rotated_ink.pdf", 36},   {"pdfjs/text_clip_cff_cid.pdf", 9},
};

// Output callback for the font writers: the stream pointer is the std::string to grow. Appending
// by length rather than as a C string keeps zero bytes in binary font output.
void sink(void* s, const char* d, int n) {
    static_cast<std::string*>(s)->append(d, static_cast<size_t>(n));
}

// Reads n bytes at pos as a big-endian number, so 01 02 gives 258. There is no bounds check here:
// the caller must have made sure that pos + n lies within the data, and n may be at most 4 for the
// result to fit.
unsigned be(const std::string& d, size_t pos, int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(d[pos + static_cast<size_t>(i)]);
    return v;
}

// The "CFF " table of an OpenType font, read from its table directory.
std::string cffTable(const std::string& otf) {
    // The header takes 12 bytes, so the size test has to come before the table count is read.
    // "OTTO" is the tag of OpenType fonts with CFF outlines; other input, an empty string
    // included, yields an empty result.
    if (otf.size() < 12 || otf.compare(0, 4, "OTTO") != 0) return std::string();
    const unsigned numTables = be(otf, 4, 2);
    // The second condition keeps each 16-byte directory record inside the data even when the table
    // count claims more: record 0 needs 28 bytes, record 1 needs 44.
    for (unsigned i = 0; i < numTables && 12 + 16 * (i + 1) <= otf.size(); ++i) {
        const size_t rec = 12 + 16 * i;
        if (otf.compare(rec, 4, "CFF ") != 0) continue;
        // In a directory record the tag is at 0, the checksum at 4, the offset at 8 and the length
        // at 12.
        const size_t off = be(otf, rec + 8, 4);
        const size_t len = be(otf, rec + 12, 4);
        // The offset is tested first so that the subtraction cannot wrap around. Comparing the
        // length with what remains avoids adding two values taken from the file.
        if (off > otf.size() || len > otf.size() - off) return std::string();
        return otf.substr(off, len);
    }
    return std::string();
}

// fontTools' view of CFF fonts: per font a "font" line, an "enc" line
// (std, exp, none or 256 names) and a "charset" line of glyph names.
const char kFontToolsView[] = R"PY(
import io, sys
from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    if data[:4] == b'OTTO':
        cff = TTFont(path)['CFF '].cff
    else:
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(data), None)
    name = cff.fontNames[0]
    top = cff[name]
    print('font\t' + path + '\t' + name)
    enc = getattr(top, 'Encoding', None)
    if hasattr(top, 'ROS'):
        enc = 'none'
    elif enc == 'StandardEncoding':
        enc = 'std'
    elif enc == 'ExpertEncoding':
        enc = 'exp'
    else:
        enc = ' '.join(enc)
    print('enc\t' + enc)
    print('charset\t' + ' '.join(top.charset))
)PY";

// What our reader says about one font, spelled the way the fontTools script prints it, so that the
// test can compare plain strings. The cid flag also tells whether cidMap should hold anything.
struct OurView {
    std::string name;
    std::string encoding;
    std::string charset;
    std::vector<int> cidMap;
    bool cid = false;
};

// Collects name, encoding, charset and CID map through the reader's public calls. Separators and
// placeholder names must stay in step with the Python script, since the comparison is exact.
OurView ourView(CffFontFile* font) {
    OurView v;
    v.name = font->getName();
    v.cid = font->topDict.firstOperator == 3102;
    const char* const* enc = font->getEncoding();
    // The two predefined encodings are recognised by the address of their shared table, not by
    // content. A font with its own table is therefore listed name by name even if the names happen
    // to agree with a predefined one.
    if (!enc) {
        v.encoding = "none";
    } else if (enc == fontFileStandardEncoding) {
        v.encoding = "std";
    } else if (enc == fontFileExpertEncoding) {
        v.encoding = "exp";
    } else {
        // Codes without a glyph become .notdef so that the line always has 256 names and each name
        // stays at the position of its code.
        for (int c = 0; c < 256; ++c) {
            if (c) v.encoding += ' ';
            v.encoding += enc[c] ? enc[c] : ".notdef";
        }
    }
    // Walks the glyphs in glyph order, because the script prints the charset in that order too.
    for (int g = 0; g < font->glyphCount; ++g) {
        if (g) v.charset += ' ';
        int ok = 1;
        const int value = font->charsetValue(g, &ok);
        if (v.cid) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "cid%05d", value);
            // Five digits with leading zeros is how fontTools names CID glyphs, so CID 34 becomes
            // cid00034. Glyph 0 is .notdef there, whatever number the charset gives.
            v.charset += g == 0 ? ".notdef" : buf;
        } else {
            char buf[256];
            // The name is appended at once, while the scratch buffer passed to the call is still
            // in scope.
            v.charset += font->stringForSid(value, buf, &ok);
        }
    }
    int count = 0;
    const MemArray<int> map = font->makeCidToGidMap(&count);
    // For a font without a CID map the count is expected to be 0, which leaves an empty vector;
    // the test checks this for fonts that are not CID-keyed.
    v.cidMap.assign(map.get(), map.get() + count);
    return v;
}

// The CID-to-glyph map that a charset line of fontTools implies.
std::vector<int> cidMapFromNames(const std::string& charset) {
    // Inverts the list from glyph order to CID order. For ".notdef cid00003 cid00001" the CIDs are
    // 0, 3, 1 and the map becomes 0, 2, 0, 1: CID 1 is glyph 2, CID 2 has no glyph and CID 3 is
    // glyph 1.
    std::vector<int> cids;
    std::istringstream in(charset);
    std::string name;
    while (in >> name) cids.push_back(name.compare(0, 3, "cid") == 0 ? std::stoi(name.substr(3)) : 0);
    int maxCid = 0;
    for (int c : cids) maxCid = c > maxCid ? c : maxCid;
    // The map ends at the highest CID in use, and gaps stay 0. The test compares whole vectors, so
    // our map must have this very length as well.
    std::vector<int> map(static_cast<size_t>(maxCid) + 1, 0);
    for (size_t g = 0; g < cids.size(); ++g) map[static_cast<size_t>(cids[g])] = static_cast<int>(g);
    return map;
}

// One font in the two forms the comparison needs. For URW fonts the path names the whole OpenType
// file while cff holds only its "CFF " table; for corpus fonts both are the same bytes.
struct Source {
    std::string path;  // file fontTools reads
    std::string cff;   // the CFF bytes we read
};

// Extracts the listed font programs into files in tmp. The returned paths point into that
// directory, so it has to outlive their use.
std::vector<Source> corpusCidFonts(const qvxtest::TempDir& tmp) {
    std::vector<Source> out;
    qvxtest::requireReference(qvxtest::haveTool("qpdf"), "qpdf");
    // Without qpdf the list is empty, and each caller decides what an empty list means.
    if (!qvxtest::haveTool("qpdf")) return out;
    int i = 0;
    for (const auto& f : kCorpusCidFonts) {
        const std::string pdf = qvxtest::corpusDir() + "/" + f.file;
        // Asking for filtered stream data makes qpdf undo the stream's compression, so the output
        // is the bare CFF program.
        qvxtest::CommandResult r = qvxtest::runCommand(
            {"qpdf", "--show-object=" + std::to_string(f.object), "--filtered-stream-data", pdf});
        // A missing PDF or a failed extraction drops just this entry. Callers see it only as a
        // shorter list.
        if (r.exitCode != 0 || r.output.empty()) continue;
        Source s;
        s.path = tmp.file("cid" + std::to_string(i++) + ".cff");
        s.cff = r.output;
        qvxtest::writeFile(s.path, s.cff);
        out.push_back(s);
    }
    return out;
}

std::vector<Source> urwFonts() {
    std::vector<Source> out;
    for (const char* name : kUrwFonts) {
        Source s;
        s.path = std::string(kUrwDir) + name + ".otf";
        s.cff = cffTable(qvxtest::readFile(s.path));
        // Fonts that yield no CFF table are left out, so a partial installation still gives a
        // usable list.
        if (!s.cff.empty()) out.push_back(s);
    }
    return out;
}

// The result may be null, which is why the callers assert on it before use. Each of them also
// keeps the CFF string alive for longer than the font.
std::unique_ptr<CffFontFile> parse(const std::string& cff) {
    return std::unique_ptr<CffFontFile>(
        CffFontFile::make(reinterpret_cast<const unsigned char*>(cff.data()), static_cast<int>(cff.size())));
}

}  // namespace

TEST(CffFontFileReferenceTest, NamesEncodingsCharsetsAndCidMapsMatchFontTools) {
    if (!haveFontTools()) QVX_SKIP_OR_FAIL() << "fontTools not available";
    qvxtest::TempDir tmp;
    std::vector<Source> fonts = urwFonts();
    // Counted before the corpus fonts are appended, so that the check for installed fonts looks at
    // the URW fonts alone.
    const size_t urwCount = fonts.size();
    std::vector<Source> cid = corpusCidFonts(tmp);
    fonts.insert(fonts.end(), cid.begin(), cid.end());
    if (urwCount == 0) QVX_SKIP_OR_FAIL() << "URW base 35 OpenType fonts not installed";
    QVX_REQUIRE_REFERENCE(std::filesystem::is_directory(qvxtest::corpusDir()), "the shared corpus");
    // Nine programs are listed; losing a few is tolerated, but fewer than five means the
    // extraction itself is not working.
    EXPECT_GE(cid.size(), 5u);

    std::vector<std::string> paths;
    for (const Source& s : fonts) paths.push_back(s.path);
    std::string out;
    // One Python run handles all the fonts, which is why its output has to be sorted out by path
    // afterwards.
    ASSERT_TRUE(runPython(kFontToolsView, paths, &out));
    std::map<std::string, std::vector<std::string>> ref;  // path -> name, enc, charset
    std::string current;
    for (const std::string& line : splitLines(out)) {
        std::vector<std::string> f = splitTabs(line);
        // A "font" line has three fields and opens a new record. The two-field lines that follow
        // are appended to it, so their printed order fixes the indexes used below: 0 name, 1
        // encoding, 2 charset.
        if (f.size() >= 3 && f[0] == "font") {
            current = f[1];
            ref[current] = {f[2]};
        } else if (f.size() >= 2 && !current.empty()) {
            ref[current].push_back(f[1]);
        }
    }

    int cidFonts = 0;
    for (const Source& s : fonts) {
        SCOPED_TRACE(s.path);
        auto font = parse(s.cff);
        ASSERT_TRUE(font);
        // Looking up a path the script did not report creates an empty entry. This assertion stops
        // the test there, before the indexes below would run past its end.
        ASSERT_EQ(3u, ref[s.path].size());
        const OurView v = ourView(font.get());
        EXPECT_EQ(ref[s.path][0], v.name);
        EXPECT_EQ(ref[s.path][1], v.encoding);
        EXPECT_EQ(ref[s.path][2], v.charset);
        if (v.cid) {
            ++cidFonts;
            EXPECT_EQ(cidMapFromNames(ref[s.path][2]), v.cidMap);
        } else {
            EXPECT_TRUE(v.cidMap.empty());
        }
    }
    // The number of fonts flagged as CID-keyed must equal the number of corpus programs, so a
    // program that loses the flag is noticed even though its own checks took the other branch.
    EXPECT_EQ(static_cast<int>(cid.size()), cidFonts);
}

namespace {

// Lists chart glyphs of OpenType fonts (font, glyph id, name, Unicode value)
// and compares Ghostscript renderings of glyph charts with FreeType's
// rendering of the same glyphs: ink and ink bounding box per cell.
const char kChartTool[] = R"PY(
import sys
from PIL import Image, ImageDraw, ImageFont
import numpy as np
SIZE, CELL, COLS = 40, 80, 8
def render(font, ch):
    im = Image.new('L', (3 * CELL, 3 * CELL), 0)
    ImageDraw.Draw(im).text((CELL, CELL), ch, font=font, fill=255)
    return np.asarray(im, dtype=float) / 255.0
def measure(a):
    ys, xs = np.nonzero(a > 0.5)
    if len(xs) == 0:
        return a.sum(), 0, 0
    return a.sum(), xs.max() - xs.min() + 1, ys.max() - ys.min() + 1
if sys.argv[1] == 'plan':
    from fontTools.ttLib import TTFont
    count = int(sys.argv[2])
    for path in sys.argv[3:]:
        font = ImageFont.truetype(path, SIZE)
        tt = TTFont(path)
        rev = {}
        for u, g in sorted(tt.getBestCmap().items()):
            rev.setdefault(g, u)
        n = 0
        for gid, g in enumerate(tt.getGlyphOrder()):
            if g not in rev or measure(render(font, chr(rev[g])))[0] < 20:
                continue
            print('%s\t%d\t%s\t%d' % (path, gid, g, rev[g]))
            n += 1
            if n == count:
                break
elif sys.argv[1] == 'compare':
    bad = 0
    for group in sys.argv[2:]:
        path, png, codes = group.split('\t')
        font = ImageFont.truetype(path, SIZE)
        page = 1.0 - np.asarray(Image.open(png).convert('L'), dtype=float) / 255.0
        for i, u in enumerate(int(x) for x in codes.split(',')):
            r, c = divmod(i, COLS)
            ours = measure(page[r * CELL:(r + 1) * CELL, c * CELL:(c + 1) * CELL])
            ref = measure(render(font, chr(u)))
            ok = abs(ours[0] - ref[0]) <= 0.08 * ref[0] + 15 and abs(ours[1] - ref[1]) <= 3 and abs(ours[2] - ref[2]) <= 3
            if not ok:
                bad += 1
                print('%s U+%04X: ink %.1f/%.1f box %dx%d/%dx%d' % (png, u, ours[0], ref[0], ours[1], ours[2], ref[1], ref[2]))
    print('bad\t%d' % bad)
else:
    for png in sys.argv[2:]:
        page = np.asarray(Image.open(png).convert('L'))
        print('%s\t%d' % (png, int((page < 128).sum())))
)PY";

// Cell size and column count must equal CELL and COLS in the Python script, which cuts the page
// image into cells by its own constants.
const int kCell = 80;
const int kCols = 8;
const int kRows = 6;  // 48 glyphs per chart

// One cell of a chart. The name selects the glyph in Type 1 output, gid is the code shown for the
// other kinds, and the Unicode value lets FreeType draw the reference. The corpus test fills in
// gid only, with a CID.
struct ChartGlyph {
    int gid;
    std::string name;
    int unicode;
};

// Chart glyphs per font file: up to 48 glyphs with ink and a Unicode value.
std::map<std::string, std::vector<ChartGlyph>> planCharts(const std::vector<std::string>& otfs) {
    std::map<std::string, std::vector<ChartGlyph>> charts;
    std::string out;
    std::vector<std::string> args = {"plan", std::to_string(kCols * kRows)};
    args.insert(args.end(), otfs.begin(), otfs.end());
    // A failed script gives an empty map, which the test reports when it looks up its first font.
    if (!runPython(kChartTool, args, &out)) return charts;
    for (const std::string& line : splitLines(out)) {
        std::vector<std::string> f = splitTabs(line);
        if (f.size() == 4) charts[f[0]].push_back({std::stoi(f[1]), f[2], std::stoi(f[3])});
    }
    return charts;
}

// The output format under test. Type1 and Type1Binary call the same writer and differ only in the
// flag passed to it.
enum class Kind { Type1, Type1Binary, Cid, Type0 };

// One page of PostScript that defines a font from our output and shows
// the chart glyphs, one per cell, 40 units high.
std::string chartPage(CffFontFile* font, Kind kind, const std::string& fontName,
                      const std::vector<ChartGlyph>& glyphs) {
    // The font definition must precede the code that selects it, so the writer fills the string
    // first and the drawing commands follow.
    std::string ps;
    const char* name = fontName.c_str();
    switch (kind) {
    case Kind::Type1:
    case Kind::Type1Binary:
        font->writeType1Font(name, nullptr, kind == Kind::Type1 ? 1 : 0, sink, &ps);
        ps += "/" + fontName + " findfont 40 scalefont setfont\n";
        break;
    case Kind::Cid:
        font->writeCidType0Font(name, nullptr, 0, sink, &ps);
        // A CIDFont cannot be used with show by itself. Joining it with the Identity-H CMap makes
        // each two-byte code a CID, and pop removes the font that composefont leaves on the stack.
        ps += "\n/" + fontName + "-Identity-H /Identity-H [/" + fontName +
              " /CIDFont findresource] composefont pop\n";
        ps += "/" + fontName + "-Identity-H findfont 40 scalefont setfont\n";
        break;
    case Kind::Type0:
        font->writeType0Font(name, nullptr, 0, sink, &ps);
        ps += "/" + fontName + " findfont 40 scalefont setfont\n";
        break;
    }
    for (size_t i = 0; i < glyphs.size() && i < static_cast<size_t>(kCols * kRows); ++i) {
        const int r = static_cast<int>(i) / kCols;
        const int c = static_cast<int>(i) % kCols;
        char buf[128];
        // PostScript's y axis points up, so the row is flipped to put row 0 at the top, where the
        // script expects it. Glyph 0 starts at 20 426 and glyph 9, in row 1 and column 1, at 100
        // 346. The offsets leave room for overhanging ink.
        std::snprintf(buf, sizeof buf, "%d %d moveto ", c * kCell + kCell / 4, (kRows - r - 1) * kCell + kCell / 3);
        ps += buf;
        if (kind == Kind::Type1 || kind == Kind::Type1Binary) {
            // Showing by name reaches glyphs that the font's encoding does not cover.
            ps += "/" + glyphs[i].name + " glyphshow\n";
        } else {
            // The code is written as two bytes in hex, so 34 becomes <0022>.
            std::snprintf(buf, sizeof buf, "<%04x> show\n", glyphs[i].gid);
            ps += buf;
        }
    }
    ps += "showpage\n";
    return ps;
}

// Runs Ghostscript on a program of several pages; the page images are
// stem01.png, stem02.png, ...
bool renderWithGs(const std::string& ps, const qvxtest::TempDir& tmp, const std::string& stem) {
    const std::string psPath = tmp.file(stem + ".ps");
    qvxtest::writeFile(psPath, ps);
    // At 72 dpi one point is one pixel, which makes the page 640 by 480 pixels and each cell 80 by
    // 80, as the script assumes. Antialiasing keeps the summed ink comparable with FreeType's grey
    // levels.
    qvxtest::CommandResult r = qvxtest::runCommand(
        {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r72", "-dTextAlphaBits=4",
         "-dGraphicsAlphaBits=4", "-dDEVICEWIDTHPOINTS=" + std::to_string(kCols * kCell),
         "-dDEVICEHEIGHTPOINTS=" + std::to_string(kRows * kCell), "-dFIXEDMEDIA",
         "-sOutputFile=" + tmp.file(stem + "%02d.png"), psPath});
    if (r.exitCode != 0) ADD_FAILURE() << stem << ": gs failed: " << r.output.substr(0, 600);
    return r.exitCode == 0;
}

std::string pagePath(const qvxtest::TempDir& tmp, const std::string& stem, int page) {
    char buf[16];
    // Must match the %02d pattern given to Ghostscript, which numbers pages from 1.
    std::snprintf(buf, sizeof buf, "%02d.png", page);
    return tmp.file(stem + buf);
}

}  // namespace

TEST(CffFontFileReferenceTest, GhostscriptRendersOurFontsLikeFreeType) {
    if (!qvxtest::haveTool("gs")) QVX_SKIP_OR_FAIL() << "gs not available";
    if (!haveFontTools()) QVX_SKIP_OR_FAIL() << "fontTools not available";
    const struct {
        const char* font;
        Kind kind;
    } cases[] = {
        {"NimbusSans-Regular", Kind::Type1},     {"C059-BdIta", Kind::Type1Binary},
        {"StandardSymbolsPS", Kind::Type1},      {"D050000L", Kind::Type1},
        {"NimbusRoman-Italic", Kind::Cid},       {"URWGothic-Demi", Kind::Cid},
        {"NimbusMonoPS-Bold", Kind::Type0},      {"P052-Roman", Kind::Type0},
    };
    std::vector<std::string> otfs;
    for (const auto& c : cases) {
        const std::string otf = std::string(kUrwDir) + c.font + ".otf";
        if (!cffTable(qvxtest::readFile(otf)).empty()) otfs.push_back(otf);
    }
    // The test needs every font in the table, so a single missing one is enough to skip or fail.
    if (otfs.size() != std::size(cases)) QVX_SKIP_OR_FAIL() << "URW base 35 OpenType fonts not installed";
    const std::map<std::string, std::vector<ChartGlyph>> charts = planCharts(otfs);

    qvxtest::TempDir tmp;
    std::string ps = "%!PS\n";
    std::vector<std::string> groups = {"compare"};
    int page = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        const std::string otf = std::string(kUrwDir) + c.font + ".otf";
        const std::string cff = cffTable(qvxtest::readFile(otf));
        auto font = parse(cff);
        ASSERT_TRUE(font);
        const auto it = charts.find(otf);
        ASSERT_TRUE(it != charts.end());
        ASSERT_GE(it->second.size(), 20u);
        // All pages share one PostScript program, so each font gets its own name. The name uses
        // the page number before it is raised and the image the one after: Chart0 is drawn on
        // chart01.png.
        ps += chartPage(font.get(), c.kind, "Chart" + std::to_string(page), it->second);
        std::string codes;
        // The codes keep the chart order, because the script finds the cell of a code from its
        // position in the list.
        for (const ChartGlyph& g : it->second) codes += (codes.empty() ? "" : ",") + std::to_string(g.unicode);
        groups.push_back(otf + "\t" + pagePath(tmp, "chart", ++page) + "\t" + codes);
    }
    ASSERT_TRUE(renderWithGs(ps, tmp, "chart"));
    std::string out;
    ASSERT_TRUE(runPython(kChartTool, groups, &out));
    // The script prints a line per mismatched glyph before the total, so the whole output is shown
    // when the test fails.
    EXPECT_NE(std::string::npos, out.find("bad\t0\n")) << out;
}

TEST(CffFontFileReferenceTest, GhostscriptLoadsCorpusCidFonts) {
    if (!qvxtest::haveTool("gs")) QVX_SKIP_OR_FAIL() << "gs not available";
    if (!haveFontTools()) QVX_SKIP_OR_FAIL() << "Python imaging not available";
    qvxtest::TempDir tmp;
    const std::vector<Source> fonts = corpusCidFonts(tmp);
    if (fonts.empty()) QVX_SKIP_OR_FAIL() << "no corpus CID fonts";
    std::string ps = "%!PS\n";
    std::vector<std::string> args = {"ink"};
    int page = 0;
    for (const Source& s : fonts) {
        SCOPED_TRACE(s.path);
        auto font = parse(s.cff);
        ASSERT_TRUE(font);
        int count = 0;
        const MemArray<int> map = font->makeCidToGidMap(&count);
        // Up to 48 CIDs that have glyphs, .notdef left out.
        std::vector<ChartGlyph> glyphs;
        for (int cid = 1; cid < count && glyphs.size() < static_cast<size_t>(kCols * kRows); ++cid) {
            // A map value of 0 means that the CID has no glyph. The CID, not the glyph index, goes
            // into gid, since that is the code chartPage shows.
            if (map[cid] > 0) glyphs.push_back({cid, std::string(), 0});
        }
        // Each font is written in both composite forms, giving two pages with separate font names
        // and images.
        for (Kind kind : {Kind::Cid, Kind::Type0}) {
            ps += chartPage(font.get(), kind, "Corpus" + std::to_string(page), glyphs);
            args.push_back(pagePath(tmp, "corpus", ++page));
        }
    }
    ASSERT_TRUE(renderWithGs(ps, tmp, "corpus"));
    std::string out;
    ASSERT_TRUE(runPython(kChartTool, args, &out));
    const std::vector<std::string> lines = splitLines(out);
    // One line per image is expected; a different count would mean that some page was not
    // measured.
    ASSERT_EQ(static_cast<size_t>(page), lines.size());
    for (const std::string& line : lines) {
        std::vector<std::string> f = splitTabs(line);
        ASSERT_EQ(2u, f.size());
        EXPECT_GT(std::stoi(f[1]), 0) << f[0];  // every chart has ink
    }
}
