// Glyphs rendered through FontEngine compared with outside references:
// FreeType's own rendering through PIL for upright glyphs, sub-pixel
// positions and quarter turns (a quarter turn of an exact-area coverage
// bitmap is the bitmap turned), and the outline itself, measured by
// fontTools, for any other matrix and for glyph paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "foundation/Memory.h"
#include "raster/fonts/FontEngine.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFont.h"
#include "raster/fonts/RasterFontFile.h"
#include "raster/scan/RasterPath.h"
#include "support/TestPaths.h"

using fonttest::Program;

namespace {

// Arguments: key|kind|path|a|b|chars. Kind L or 1: PIL's rendering at pixel
// size a, pen at x = b, anti-aliased or 1-bit; prints key, char, left and
// top of the bitmap relative to the origin (y down), w, h, hex pixels. Kind
// O: the outline mapped by the 2 x 2 matrix a (per em) through fontTools;
// prints key, char, bounds (y up) and area.
const char* kReferenceProgram = R"PY(
import sys
from PIL import ImageFont
from fontTools.agl import UV2AGL
def glyphset(path):
    if path.endswith('.t1'):
        from fontTools.t1Lib import T1Font
        f = T1Font(path); f.parse()
        return f.getGlyphSet(), (lambda ch: UV2AGL[ord(ch)]), 1.0 / f.font['FontMatrix'][0]
    from fontTools.ttLib import TTFont
    f = TTFont(path)
    cmap = f.getBestCmap()
    return f.getGlyphSet(), (lambda ch: cmap[ord(ch)]), f['head'].unitsPerEm
for req in sys.argv[1:]:
    key, kind, path, a, b, chars = req.split('|')
    if kind in ('L', '1'):
        font = ImageFont.truetype(path, int(a))
        for ch in chars:
            m, off = font.getmask2(ch, mode=kind, anchor='ls', start=(float(b), 0))
            w, h = m.size
            px = [m.getpixel((x, y)) for y in range(h) for x in range(w)]
            data = bytes(px) if kind == 'L' else bytes(255 if v else 0 for v in px)
            print(key, ch, off[0], off[1], w, h, data.hex(), sep='\t')
    else:
        from fontTools.pens.boundsPen import BoundsPen
        from fontTools.pens.areaPen import AreaPen
        from fontTools.pens.transformPen import TransformPen
        gs, name, upem = glyphset(path)
        mat = [float(v) / upem for v in a.split(',')] + [0, 0]
        for ch in chars:
            bp = BoundsPen(gs); ap = AreaPen(gs)
            gs[name(ch)].draw(TransformPen(bp, mat))
            gs[name(ch)].draw(TransformPen(ap, mat))
            print(key, ch, *bp.bounds, ap.value, sep='\t')
)PY";

// Coverage by pixel, keyed relative to the glyph origin (x right, y down).
using Coverage = std::map<std::pair<int, int>, int>;

struct Reference {
    std::vector<std::string> fields;
};

std::map<std::string, Reference> runReferences(const std::vector<std::string>& requests) {
    std::map<std::string, Reference> result;
    std::string out;
    if (!qvxtest::runPython(kReferenceProgram, requests, &out)) return result;
    for (const std::string& line : qvxtest::splitLines(out)) {
        std::vector<std::string> f = qvxtest::splitTabs(line);
        if (f.size() >= 3) result[f[0] + "/" + f[1]] = Reference{f};
    }
    return result;
}

Coverage referenceCoverage(const Reference& r) {
    Coverage c;
    const int left = std::stoi(r.fields[2]), top = std::stoi(r.fields[3]);
    const int w = std::stoi(r.fields[4]), h = std::stoi(r.fields[5]);
    const std::string& hex = r.fields[6];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y * w + x) * 2;
            const int v = at + 2 <= hex.size() ? std::stoi(hex.substr(at, 2), nullptr, 16) : 0;
            if (v) c[{left + x, top + y}] = v;
        }
    }
    return c;
}

Coverage glyphCoverage(const GlyphBitmap& g) {
    Coverage c;
    const int rowBytes = g.antialiased ? g.w : (g.w + 7) >> 3;
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) {
            int v = g.antialiased ? g.data[y * rowBytes + x]
                                  : ((g.data[y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1) * 255;
            if (v) c[{x - g.x, y - g.y}] = v;
        }
    }
    return c;
}

// The reference turned by quarter turns counter-clockwise (y up).
Coverage turned(const Coverage& c, int quarterTurns) {
    Coverage out;
    for (const auto& [p, v] : c) {
        auto [u, w] = p;
        for (int i = 0; i < quarterTurns; ++i) {
            const int nu = w, nw = -u - 1;
            u = nu;
            w = nw;
        }
        out[{u, w}] = v;
    }
    return out;
}

struct InkBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
};

InkBox inkBox(const Coverage& c) {
    InkBox b;
    for (const auto& [p, v] : c) {
        b.x0 = std::min(b.x0, p.first);
        b.y0 = std::min(b.y0, p.second);
        b.x1 = std::max(b.x1, p.first + 1);
        b.y1 = std::max(b.y1, p.second + 1);
    }
    return b;
}

// Mean absolute difference over the union of both boxes.
double meanDifference(const Coverage& a, const Coverage& b) {
    InkBox ba = inkBox(a), bb = inkBox(b);
    const int x0 = std::min(ba.x0, bb.x0), x1 = std::max(ba.x1, bb.x1);
    const int y0 = std::min(ba.y0, bb.y0), y1 = std::max(ba.y1, bb.y1);
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            auto ia = a.find({x, y}), ib = b.find({x, y});
            sum += std::abs((ia == a.end() ? 0 : ia->second) - (ib == b.end() ? 0 : ib->second));
        }
    }
    return sum / std::max(1, (x1 - x0) * (y1 - y0));
}

const double kFlip[6] = {1, 0, 0, -1, 0, 0};  // a page's y axis: up in user space

// ---- FreeType through PIL --------------------------------------------------

// Hinting is on in both, and PIL drives the same FreeType, so upright
// glyphs and quarter turns agree to the pixel (FreeType hints before it
// turns): ink box edges equal, mean coverage difference over the glyph box
// within 1. Two rows need room of their own: the CFF program converted to
// Type 1 goes through FreeType's Type 1 hinter instead of its CFF hinter
// (the ink box stays, a few stems move: 30); for 1-bit glyphs PIL hints for
// the monochrome target where the font engine keeps the normal one, which
// moves stems by a pixel (ink box within 1, mean within 80, under a third of
// the pixels). PIL rounds a pen start to whole pixels, so sub-pixel
// positions are checked against the outline below.
enum RefFont { T1, OTF, TTF };
struct PilRow {
    const char* name;
    Program program;
    RefFont ref;
    int size, quarterTurns;
    bool antialias;
    int boxTolerance;
    double meanTolerance;
};

const PilRow kPilRows[] = {
    {"Type1_9px", Program::Type1File, T1, 9, 0, true, 0, 1},
    {"Type1_23px", Program::Type1File, T1, 23, 0, true, 0, 1},
    {"Type1_20px_turn1", Program::Type1File, T1, 20, 1, true, 0, 1},
    {"OpenType_17px", Program::OpenTypeFile, OTF, 17, 0, true, 0, 1},
    {"OpenType_17px_turn2", Program::OpenTypeFile, OTF, 17, 2, true, 0, 1},
    {"BareCff_12px", Program::BareCff, OTF, 12, 0, true, 0, 1},
    {"BareCff_30px", Program::BareCff, OTF, 30, 0, true, 0, 1},
    {"CffAsType1_17px", Program::CffAsType1, OTF, 17, 0, true, 1, 30},
    {"TrueType_11px", Program::TrueTypeMemory, TTF, 11, 0, true, 0, 1},
    {"TrueType_26px", Program::TrueTypeMemory, TTF, 26, 0, true, 0, 1},
    {"TrueType_18px_turn3", Program::TrueTypeMemory, TTF, 18, 3, true, 0, 1},
    {"TrueType_15px_mono", Program::TrueTypeMemory, TTF, 15, 0, false, 1, 80},
};
const char kPilChars[] = "AgQR&e8";

std::string refPath(RefFont f) {
    return f == T1 ? fonttest::nimbusSansType1()
                   : f == OTF ? fonttest::nimbusRomanOpenType() : fonttest::dejaVuSans();
}

std::string pilKey(const PilRow& r) { return r.name; }

// The text matrix of a font size turned by quarter turns (y up).
void turnedMatrix(double s, int quarterTurns, double* t) {
    static const double q[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
    for (int i = 0; i < 4; ++i) t[i] = s * q[quarterTurns & 3][i];
}

TEST(GlyphRendering, MatchesFreeTypeThroughPil) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    QVX_REQUIRE_REFERENCE(qvxtest::haveFontTools(), "Debian's python3 with PIL and fontTools");
    std::vector<std::string> requests;
    for (const PilRow& r : kPilRows) {
        requests.push_back(pilKey(r) + "|" + (r.antialias ? "L" : "1") + "|" + refPath(r.ref) + "|" +
                           std::to_string(r.size) + "|0|" +
                           kPilChars);
    }
    const auto refs = runReferences(requests);
    ASSERT_FALSE(refs.empty()) << "the PIL reference did not run";

    FontEngine aaEngine(true, false, true);
    FontEngine monoEngine(true, false, false);
    int idNumber = 0;
    for (const PilRow& r : kPilRows) {
        SCOPED_TRACE(r.name);
        FontEngine& engine = r.antialias ? aaEngine : monoEngine;
        RasterFontFile* file = fonttest::loadProgram(engine, r.program, ++idNumber);
        ASSERT_NE(file, nullptr);
        double t[4];
        turnedMatrix(r.size, r.quarterTurns, t);
        RasterFont* font = engine.getFont(file, t, kFlip);
        file->release();
        for (const char* ch = kPilChars; *ch; ++ch) {
            SCOPED_TRACE(std::string("glyph ") + *ch);
            auto ref = refs.find(pilKey(r) + "/" + *ch);
            ASSERT_NE(ref, refs.end());
            GlyphBitmap g;
            ASSERT_TRUE(font->getGlyph((unsigned char)*ch, 0, 0, &g));
            const Coverage ours = glyphCoverage(g);
            const Coverage theirs = turned(referenceCoverage(ref->second), r.quarterTurns);
            const InkBox a = inkBox(ours), b = inkBox(theirs);
            EXPECT_NEAR(a.x0, b.x0, r.boxTolerance);
            EXPECT_NEAR(a.y0, b.y0, r.boxTolerance);
            EXPECT_NEAR(a.x1, b.x1, r.boxTolerance);
            EXPECT_NEAR(a.y1, b.y1, r.boxTolerance);
            EXPECT_LE(meanDifference(ours, theirs), r.meanTolerance);
        }
    }
}

// ---- The outline through fontTools --------------------------------------

// Any matrix and sub-pixel position: without hinting the rendered glyph is the exact outline's
// coverage. Its ink box lies within a pixel of the outline's bounds (a
// pixel the outline enters is inked; a quarter pixel more for the fixed-
// point rounding of FreeType's CFF engine, seen on a rotated '&'), and its total coverage equals the
// outline's area to within the anti-aliasing's rounding (3 %).
struct OutlineRow {
    const char* name;
    Program program;
    RefFont ref;
    double t[4];  // text matrix, pixels per em
    int xFrac;    // pen position, quarter pixels
};

const OutlineRow kOutlineRows[] = {
    {"Type1_rotated30", Program::Type1File, T1, {25.98, 15, -15, 25.98}, 0},
    {"Type1_skewed_frac2", Program::Type1File, T1, {24, 0, 8.4, 24}, 2},
    {"OpenType_wide", Program::OpenTypeFile, OTF, {38, 0, 0, 22}, 0},
    {"BareCff_rotated200_frac1", Program::BareCff, OTF, {-28.19, -10.26, 10.26, -28.19}, 1},
    {"TrueType_skewed_rotated", Program::TrueTypeMemory, TTF, {20, 10, -4, 24}, 0},
    {"TrueType_mirrored_frac3", Program::TrueTypeMemory, TTF, {-26, 0, 0, 26}, 3},
    {"TrueType_upright_frac2", Program::TrueTypeMemory, TTF, {22, 0, 0, 22}, 2},
};
const char kOutlineChars[] = "AgQ&";

std::string matrixArg(const double* t) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += (i ? "," : "") + std::to_string(t[i]);
    return s;
}

TEST(GlyphRendering, MatchesOutlineUnderAnyMatrix) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    QVX_REQUIRE_REFERENCE(qvxtest::haveFontTools(), "Debian's python3 with PIL and fontTools");
    std::vector<std::string> requests;
    for (const OutlineRow& r : kOutlineRows) {
        requests.push_back(std::string(r.name) + "|O|" + refPath(r.ref) + "|" + matrixArg(r.t) +
                           "||" + kOutlineChars);
    }
    const auto refs = runReferences(requests);
    ASSERT_FALSE(refs.empty()) << "the fontTools reference did not run";

    FontEngine engine(true, true, true);  // hinting disabled
    int idNumber = 0;
    for (const OutlineRow& r : kOutlineRows) {
        SCOPED_TRACE(r.name);
        RasterFontFile* file = fonttest::loadProgram(engine, r.program, ++idNumber);
        ASSERT_NE(file, nullptr);
        RasterFont* font = engine.getFont(file, r.t, kFlip);
        file->release();
        for (const char* ch = kOutlineChars; *ch; ++ch) {
            SCOPED_TRACE(std::string("glyph ") + *ch);
            auto ref = refs.find(std::string(r.name) + "/" + *ch);
            ASSERT_NE(ref, refs.end());
            const double shift = r.xFrac * 0.25;
            const double bx0 = std::stod(ref->second.fields[2]) + shift;
            const double by0 = std::stod(ref->second.fields[3]);
            const double bx1 = std::stod(ref->second.fields[4]) + shift;
            const double by1 = std::stod(ref->second.fields[5]);
            const double area = std::fabs(std::stod(ref->second.fields[6]));
            GlyphBitmap g;
            ASSERT_TRUE(font->getGlyph((unsigned char)*ch, r.xFrac, 0, &g));
            const Coverage ours = glyphCoverage(g);
            const InkBox b = inkBox(ours);
            // Ink box in y-up units against the outline's bounds.
            EXPECT_NEAR(b.x0, bx0, 1.25);
            EXPECT_NEAR(b.x1, bx1, 1.25);
            EXPECT_NEAR(-b.y1, by0, 1.25);
            EXPECT_NEAR(-b.y0, by1, 1.25);
            double ink = 0;
            for (const auto& [p, v] : ours) ink += v / 255.0;
            EXPECT_NEAR(ink, area, 0.03 * area);
        }
    }
}

// Area and bounds of a path, its curves flattened finely.
void pathMeasure(const RasterPath& path, double* area, double* box) {
    const RasterPoint* p = path.getPoints();
    const uint8_t* f = path.getFlags();
    std::vector<std::vector<RasterPoint>> polys;
    for (int i = 0; i < path.getLength(); ++i) {
        if (f[i] & PathPointFlag::firstOfSubpath) polys.emplace_back();
        if (f[i] & PathPointFlag::curveControl) {
            const RasterPoint a = p[i - 1], b = p[i], c = p[i + 1], d = p[i + 2];
            for (int k = 1; k <= 64; ++k) {
                const double s = k / 64.0, u = 1 - s;
                polys.back().push_back({u * u * u * a.x + 3 * u * u * s * b.x + 3 * u * s * s * c.x + s * s * s * d.x,
                                        u * u * u * a.y + 3 * u * u * s * b.y + 3 * u * s * s * c.y + s * s * s * d.y});
            }
            i += 2;
        } else {
            polys.back().push_back(p[i]);
        }
    }
    *area = 0;
    box[0] = box[1] = 1e30;
    box[2] = box[3] = -1e30;
    for (const auto& poly : polys) {
        for (size_t i = 0; i < poly.size(); ++i) {
            const RasterPoint& a = poly[i];
            const RasterPoint& b = poly[(i + 1) % poly.size()];
            *area += a.x * b.y - b.x * a.y;
            box[0] = std::min(box[0], a.x);
            box[1] = std::min(box[1], a.y);
            box[2] = std::max(box[2], a.x);
            box[3] = std::max(box[3], a.y);
        }
    }
    *area = std::fabs(*area) / 2;
}

// Glyph paths are in text space: the outline mapped by the text matrix
// alone, whatever the current matrix. At 1000 units per em the hinting
// FreeType applies at the font's pixel size moves points by well under a
// unit; area within 0.5 %, bounds within 1.5 units.
TEST(GlyphRendering, PathsMatchOutline) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    QVX_REQUIRE_REFERENCE(qvxtest::haveFontTools(), "Debian's python3 with PIL and fontTools");
    const double t[4] = {1000, 0, 300, 1000};
    const double ctm[6] = {2, 0.4, -0.4, -2, 7, 9};  // does not reach the path
    struct Row {
        Program program;
        RefFont ref;
    } rows[] = {{Program::Type1File, T1}, {Program::BareCff, OTF}, {Program::TrueTypeMemory, TTF}};
    std::vector<std::string> requests;
    for (const Row& r : rows) {
        requests.push_back(std::to_string(int(r.program)) + "|O|" + refPath(r.ref) + "|" +
                           matrixArg(t) + "||" + kOutlineChars);
    }
    const auto refs = runReferences(requests);
    ASSERT_FALSE(refs.empty()) << "the fontTools reference did not run";
    FontEngine engine(true, false, true);
    int idNumber = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.program));
        RasterFontFile* file = fonttest::loadProgram(engine, r.program, ++idNumber);
        ASSERT_NE(file, nullptr);
        RasterFont* font = engine.getFont(file, t, ctm);
        file->release();
        for (const char* ch = kOutlineChars; *ch; ++ch) {
            SCOPED_TRACE(std::string("glyph ") + *ch);
            auto ref = refs.find(std::to_string(int(r.program)) + "/" + *ch);
            ASSERT_NE(ref, refs.end());
            std::unique_ptr<RasterPath> path(font->getGlyphPath((unsigned char)*ch));
            ASSERT_NE(path, nullptr);
            double area, box[4];
            pathMeasure(*path, &area, box);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], std::stod(ref->second.fields[2 + i]), 1.5);
            const double refArea = std::fabs(std::stod(ref->second.fields[6]));
            EXPECT_NEAR(area, refArea, 0.005 * refArea);
        }
    }
}

}  // namespace
