// Drawings made through the Rasterizer API and the same drawings written as
// small PDFs and rendered by mutool draw at the same resolution must agree
// within one pixel along every edge: both images are cut at grey 128, and
// every pixel where they differ must have a pixel of its own value within
// one pixel in the other image. Two drawings need more room, for reasons of
// the reference's rules rather than ours: without anti-aliasing we paint
// every pixel an edge passes through and mutool only pixels whose centre is
// inside, so each lies within a pixel of the true edge and they may sit two
// apart; mutool's hairlines are anti-aliased 1-pixel lines whose pixels are
// lighter than grey 128, so any darkening counts as ink there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "raster/RasterBitmap.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "raster/paint/Rasterizer.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

constexpr int kPageW = 120, kPageH = 90;  // points
// Pixels per point. The 120 by 90 point page becomes 240 by 180 pixels, and mutool gets the
// matching resolution as 72 * kScale, so both images have the same size.
constexpr int kScale = 2;                  // 144 dpi
constexpr int kPixW = kPageW * kScale, kPixH = kPageH * kScale;

enum class OpKind { Move, Line, Curve, Close, Fill, EoFill, Stroke, Width, Cap, Join, Miter, Dash, Gray, Alpha, Adjust };

// One drawing step, replayed both as PDF text and as Rasterizer calls. The meaning of v depends on
// kind: coordinates for path steps, one number for most state steps, and for Dash the dash lengths
// followed by the phase as the last element.
struct Op {
    OpKind kind;
    std::vector<double> v;
};

// A named list of steps plus the settings for comparing its two renderings. The name is also the
// stem of the PDF and PGM files, so two drawings must not share one. As a bare pointer it does not
// own its text, which is why string literals are used.
struct Drawing {
    const char* name;
    bool antialias;
    std::vector<Op> ops;
    int tolerance = 1;          // pixels
    int referenceInk = 128;     // reference pixels below this are ink
};

// PDF numbers need a point as decimal separator, hence the classic locale whatever the global one
// is. The default stream precision keeps six significant digits, far finer than a pixel at this
// page size. Values under 0.0001 would come out with an exponent, which PDF syntax does not have.
std::string num(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

// The drawing as PDF content (user space: points, y up) and resources.
std::string pdfContent(const Drawing& d, std::string* extGStates) {
    std::string c;
    int gsCount = 0;
    for (const Op& op : d.ops) {
        // Writes the first n operands, each followed by a space, ready for the operator. Nothing
        // checks the length of op.v, so a step must carry at least n values.
        auto nums = [&](size_t n) {
            std::string s;
            for (size_t i = 0; i < n; ++i) s += num(op.v[i]) + " ";
            return s;
        };
        switch (op.kind) {
            case OpKind::Move: c += nums(2) + "m\n"; break;
            case OpKind::Line: c += nums(2) + "l\n"; break;
            case OpKind::Curve: c += nums(6) + "c\n"; break;
            case OpKind::Close: c += "h\n"; break;
            case OpKind::Fill: c += "f\n"; break;
            case OpKind::EoFill: c += "f*\n"; break;
            case OpKind::Stroke: c += "S\n"; break;
            case OpKind::Width: c += nums(1) + "w\n"; break;
            case OpKind::Cap: c += nums(1) + "J\n"; break;
            case OpKind::Join: c += nums(1) + "j\n"; break;
            case OpKind::Miter: c += nums(1) + "M\n"; break;
            case OpKind::Dash: {
                c += "[";
                // Stops one short of the end because the last value is the phase: {12, 6, 3}
                // becomes "[12 6 ] 3 d".
                for (size_t i = 0; i + 1 < op.v.size(); ++i) c += num(op.v[i]) + " ";
                c += "] " + num(op.v.back()) + " d\n";
                break;
            }
            // PDF keeps separate fill and stroke colours; g sets the first and G the second, as
            // the two pattern calls do on the Rasterizer side.
            case OpKind::Gray: c += nums(1) + "g " + nums(1) + "G\n"; break;
            case OpKind::Alpha:
            case OpKind::Adjust: {
                // Alpha and stroke adjustment have no content operator of their own. Each use gets
                // a fresh name, G0, G1 and so on, whose dictionary goes to extGStates while the
                // content only selects it with gs. Alpha 0.75 yields "/G0 << /ca 0.75 /CA 0.75
                // >>", covering fills and strokes alike.
                const std::string name = "G" + std::to_string(gsCount++);
                *extGStates += "/" + name +
                               (op.kind == OpKind::Alpha ? " << /ca " + num(op.v[0]) + " /CA " + num(op.v[0]) + " >> "
                                                         : " << /SA true >> ");
                c += "/" + name + " gs\n";
                break;
            }
        }
    }
    return c;
}

// Replays the same steps through the Rasterizer. Graphics state set by one step stays in force for
// later ones, as in the PDF content, so the order of steps matters equally on both sides.
void drawWithRasterizer(const Drawing& d, RasterBitmap* bm) {
    Rasterizer r(bm, d.antialias, nullptr);
    r.clear(RasterColor{{255, 255, 255, 0}}, 255);
    // Maps y-up points to y-down pixels: x' = 2x and y' = 180 - 2y, so the point (10, 8) lands at
    // (20, 164).
    const double m[6] = {kScale, 0, 0, -kScale, 0, double(kPixH)};
    r.setMatrix(m);
    auto path = std::make_unique<RasterPath>();
    for (const Op& op : d.ops) {
        switch (op.kind) {
            case OpKind::Move: path->moveTo(op.v[0], op.v[1]); break;
            case OpKind::Line: path->lineTo(op.v[0], op.v[1]); break;
            case OpKind::Curve: path->curveTo(op.v[0], op.v[1], op.v[2], op.v[3], op.v[4], op.v[5]); break;
            case OpKind::Close: path->close(false); break;
            case OpKind::Fill:
            case OpKind::EoFill:
                r.fill(*path, op.kind == OpKind::EoFill);
                // In PDF a painting operator also ends the current path. Starting a new one here
                // matches that; otherwise the next paint would include the earlier shapes again.
                path = std::make_unique<RasterPath>();
                break;
            case OpKind::Stroke:
                r.stroke(*path);
                path = std::make_unique<RasterPath>();
                break;
            case OpKind::Width: r.setLineWidth(op.v[0]); break;
            case OpKind::Cap: r.setLineCap(int(op.v[0])); break;
            case OpKind::Join: r.setLineJoin(int(op.v[0])); break;
            case OpKind::Miter: r.setMiterLimit(op.v[0]); break;
            // The count leaves out the last element, which is passed separately as the phase.
            case OpKind::Dash: r.setLineDash(op.v.data(), int(op.v.size()) - 1, op.v.back()); break;
            case OpKind::Gray: {
                // Scales 0..1 to a byte, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128.
                const uint8_t g = uint8_t(op.v[0] * 255 + 0.5);
                r.setFillPattern(std::make_unique<SolidColorPattern>(RasterColor{{g, g, g, 0}}));
                r.setStrokePattern(std::make_unique<SolidColorPattern>(RasterColor{{g, g, g, 0}}));
                break;
            }
            case OpKind::Alpha:
                r.setFillAlpha(op.v[0]);
                r.setStrokeAlpha(op.v[0]);
                break;
            case OpKind::Adjust: r.setStrokeAdjust(1); break;
        }
    }
}

// Reads a binary PGM with one byte per pixel. Returns false for another magic number or maximum
// value, and also when the data ends before w * h bytes, because the short read leaves the stream
// failed.
bool readPgm(const std::string& data, int* w, int* h, std::vector<uint8_t>* pixels) {
    std::istringstream in(data);
    std::string magic;
    int maxval;
    in >> magic >> *w >> *h >> maxval;
    if (magic != "P5" || maxval != 255) return false;
    // Exactly one whitespace byte separates the header from the pixels. Left in place, it would
    // shift the image by one pixel; skipping whitespace in general could swallow pixels whose
    // value happens to be 10 or 32.
    in.get();
    pixels->resize(size_t(*w) * size_t(*h));
    in.read(reinterpret_cast<char*>(pixels->data()), std::streamsize(pixels->size()));
    return bool(in);
}

// Pixels where the two ink masks differ with no pixel of the same value
// within one pixel in the other mask.
int edgeMismatches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h,
                   const Drawing& d, std::string* where) {
    // The reference is recognised by its address, so it must be passed as b; only its threshold
    // can vary, ours stays at 128. The comparison is strict: a pixel of exactly 128 counts as
    // paper.
    auto ink = [&](const std::vector<uint8_t>& img, int x, int y) {
        return img[size_t(y) * w + x] < (&img == &b ? d.referenceInk : 128);
    };
    const int t = d.tolerance;
    // Searches the square of side 2t + 1 around the pixel, including the pixel itself. Positions
    // outside the page are skipped, so they never supply a match.
    auto near = [&](const std::vector<uint8_t>& img, int x, int y, bool value) {
        for (int dy = -t; dy <= t; ++dy) {
            for (int dx = -t; dx <= t; ++dx) {
                const int xx = x + dx, yy = y + dy;
                if (xx >= 0 && yy >= 0 && xx < w && yy < h && ink(img, xx, yy) == value) return true;
            }
        }
        return false;
    };
    int bad = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool ia = ink(a, x, y), ib = ink(b, x, y);
            if (ia == ib) continue;
            // Both directions are needed: the ink must have ink near it in the other image, and
            // the paper must have paper near it. Say our ink ends at x = 20 on a straight vertical
            // edge. If the reference ends at 21, pixel 21 passes, with our ink at 20 and reference
            // paper at 22. If it ends at 22, pixels 21 and 22 both fail at tolerance 1 and pass at
            // tolerance 2.
            if (!near(b, x, y, ia) || !near(a, x, y, ib)) {
                // Keeps only the first position in scan order, topmost row first, while the count
                // goes on.
                if (bad++ == 0) *where = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return bad;
}

Op mv(double x, double y) { return {OpKind::Move, {x, y}}; }
Op ln(double x, double y) { return {OpKind::Line, {x, y}}; }
Op cv(double a, double b, double c, double d, double e, double f) { return {OpKind::Curve, {a, b, c, d, e, f}}; }
Op cl() { return {OpKind::Close, {}}; }
// Always stores one value, so steps without operands, such as Fill or Adjust, carry a zero that
// both replays ignore.
Op op(OpKind k, double v = 0) { return {k, {v}}; }

// A five-pointed star in a single closed outline. Successive points lie 144 degrees apart,
// starting at the top, so the outline goes twice round the middle. The inner pentagon therefore
// has winding number 2: filled under the nonzero rule, empty under even-odd.
std::vector<Op> star(double cx, double cy, double r) {
    std::vector<Op> v;
    for (int i = 0; i < 5; ++i) {
        const double a = 1.5708 + i * 2 * 2.0 * 3.14159265 / 5;
        v.push_back(i == 0 ? mv(cx + r * std::cos(a), cy + r * std::sin(a)) : ln(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    v.push_back(cl());
    return v;
}

std::vector<Drawing> drawings() {
    std::vector<Drawing> list;
    for (bool aa : {true, false}) {
        for (OpKind rule : {OpKind::Fill, OpKind::EoFill}) {
            Drawing d{rule == OpKind::Fill ? (aa ? "nonzero-aa" : "nonzero") : (aa ? "evenodd-aa" : "evenodd"), aa, {}};
            d.ops.push_back(op(OpKind::Gray, 0));
            for (const Op& o : star(30, 45, 26)) d.ops.push_back(o);
            // A ring drawn as two circles in the same direction, apart
            // from the star (thin slivers between shapes are cut at grey 128
            // differently by any two anti-aliasing rules).
            const double cx = 86, cy = 45, ro = 28, ri = 14, k = 0.5523;
            // Four Bezier quarters per circle, with control points k * r from the ends, about 15.5
            // for r = 28. Since both circles run the same way, the inner disc has winding number
            // 2: nonzero paints a full disc, even-odd leaves the hole.
            for (double r : {ro, ri}) {
                d.ops.push_back(mv(cx + r, cy));
                d.ops.push_back(cv(cx + r, cy + k * r, cx + k * r, cy + r, cx, cy + r));
                d.ops.push_back(cv(cx - k * r, cy + r, cx - r, cy + k * r, cx - r, cy));
                d.ops.push_back(cv(cx - r, cy - k * r, cx - k * r, cy - r, cx, cy - r));
                d.ops.push_back(cv(cx + k * r, cy - r, cx + r, cy - k * r, cx + r, cy));
                d.ops.push_back(cl());
            }
            d.ops.push_back(op(rule));
            if (!aa) d.tolerance = 2;
            list.push_back(d);
        }
    }
    {
        Drawing d{"caps", true, {op(OpKind::Gray, 0), op(OpKind::Width, 9)}};
        // The numbers 0, 1 and 2 are PDF's butt, round and projecting square caps, passed
        // unchanged to setLineCap.
        for (int cap = 0; cap < 3; ++cap) {
            d.ops.push_back(op(OpKind::Cap, cap));
            d.ops.push_back(mv(20, 20 + 25 * cap));
            d.ops.push_back(ln(95, 26 + 25 * cap));
            d.ops.push_back(op(OpKind::Stroke));
        }
        list.push_back(d);
    }
    {
        Drawing d{"joins", true, {op(OpKind::Gray, 0), op(OpKind::Width, 7), op(OpKind::Miter, 10)}};
        // Joins 0, 1 and 2 are miter, round and bevel in PDF. Both corners of each zigzag measure
        // about 30 degrees, a miter ratio of about 3.8, so the limit of 10 lets the miters stand.
        for (int join = 0; join < 3; ++join) {
            const double x = 12 + 36 * join;
            d.ops.push_back(op(OpKind::Join, join));
            d.ops.push_back(mv(x, 35));
            d.ops.push_back(ln(x + 12, 85));
            d.ops.push_back(ln(x + 24, 45));
            d.ops.push_back(ln(x + 30, 70));
            d.ops.push_back(op(OpKind::Stroke));
        }
        // A corner whose miter ratio (2.6) passes the limit 2 is bevelled.
        d.ops.push_back(op(OpKind::Join, 0));
        d.ops.push_back(op(OpKind::Miter, 2));
        d.ops.push_back(op(OpKind::Width, 4));
        d.ops.push_back(mv(70, 5));
        d.ops.push_back(ln(100, 12));
        d.ops.push_back(ln(80, 25));
        d.ops.push_back(op(OpKind::Stroke));
        // A closed square: joins all round.
        d.ops.push_back(mv(10, 8));
        d.ops.push_back(ln(30, 8));
        d.ops.push_back(ln(30, 25));
        d.ops.push_back(ln(10, 25));
        // Closing gives the start point a join instead of two caps. The limit of 2 still applies
        // here, but a right angle has a ratio of only 1.41, so these corners keep their miters.
        d.ops.push_back(cl());
        d.ops.push_back(op(OpKind::Stroke));
        list.push_back(d);
    }
    {
        // Dashes of 12 with gaps of 6, started 3 into the pattern, so the first dash is only 9
        // long.
        Drawing d{"dashes", true, {op(OpKind::Gray, 0), op(OpKind::Width, 4), {OpKind::Dash, {12, 6, 3}}}};
        d.ops.push_back(mv(10, 15));
        d.ops.push_back(ln(110, 20));
        d.ops.push_back(op(OpKind::Stroke));
        d.ops.push_back(op(OpKind::Cap, 1));
        // With width 4, the round caps reach 2 into the gap of 4 from either side, so neighbouring
        // dashes just about touch.
        d.ops.push_back({OpKind::Dash, {6, 4, 0}});
        d.ops.push_back(mv(10, 40));
        d.ops.push_back(cv(40, 90, 80, 0, 110, 60));
        d.ops.push_back(op(OpKind::Stroke));
        list.push_back(d);
    }
    {
        // Width 0 asks for the thinnest line the device can draw, not for an invisible one.
        Drawing d{"hairlines", true, {op(OpKind::Gray, 0), op(OpKind::Width, 0)}};
        d.referenceInk = 250;
        for (int i = 0; i < 8; ++i) {
            d.ops.push_back(mv(60, 45));
            d.ops.push_back(ln(60 + 50 * std::cos(i * 0.7 + 0.1), 45 + 40 * std::sin(i * 0.7 + 0.1)));
            d.ops.push_back(op(OpKind::Stroke));
        }
        list.push_back(d);
    }
    {
        // The 0.6 point line is 1.2 pixels wide, and the rectangles below start at fractional
        // pixel positions, such as 10.3 points = 20.6 pixels. Adjust has to precede the strokes it
        // should affect.
        Drawing d{"stroke-adjust", true, {op(OpKind::Gray, 0), op(OpKind::Adjust), op(OpKind::Width, 0.6)}};
        for (int i = 0; i < 6; ++i) {
            d.ops.push_back(mv(10.3 + 17 * i, 10.2 + 3 * i));
            d.ops.push_back(ln(22.1 + 17 * i, 10.2 + 3 * i));
            d.ops.push_back(ln(22.1 + 17 * i, 70.7 - 4 * i));
            d.ops.push_back(ln(10.3 + 17 * i, 70.7 - 4 * i));
            d.ops.push_back(cl());
            d.ops.push_back(op(OpKind::Stroke));
        }
        list.push_back(d);
    }
    {
        // Black at alpha 0.75 over white gives a grey near 64, still ink at the 128 cut. An alpha
        // below about one half would leave a single layer counted as paper.
        Drawing d{"alpha", true, {op(OpKind::Gray, 0), op(OpKind::Alpha, 0.75)}};
        for (const Op& o : star(60, 45, 40)) d.ops.push_back(o);
        d.ops.push_back(op(OpKind::Fill));
        d.ops.push_back(op(OpKind::Width, 6));
        d.ops.push_back(mv(5, 5));
        d.ops.push_back(ln(115, 85));
        d.ops.push_back(op(OpKind::Stroke));
        list.push_back(d);
    }
    return list;
}

}  // namespace

TEST(RasterizerAgainstMutool, EdgesAgreeWithinOnePixel) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    for (const Drawing& d : drawings()) {
        SCOPED_TRACE(d.name);
        std::string gs;
        // Must run before object 3 is written, since it fills gs, which goes into the page's
        // resources.
        const std::string content = pdfContent(d, &gs);
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kPageW) + " " +
                        std::to_string(kPageH) + "] /Resources << /ExtGState << " + gs +
                        ">> >> /Contents 4 0 R >>");
        b.stream(4, "", content);
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        const std::string pdf = dir.file(std::string(d.name) + ".pdf");
        const std::string pgm = dir.file(std::string(d.name) + ".pgm");
        qvxtest::writeFile(pdf, b.data());
        // Grey output gives the one-channel PGM that readPgm expects. -A takes the bits of
        // anti-aliasing, with 0 turning it off, and the final argument selects page 1.
        auto res = qvxtest::runCommand({"mutool", "draw", "-q", "-r", std::to_string(72 * kScale), "-c", "gray",
                                        "-A", d.antialias ? "8" : "0", "-o", pgm, pdf, "1"});
        // The ASSERT checks end the whole test, including the drawings still to come, because the
        // steps after them need a usable reference. The EXPECT checks further down let the loop go
        // on.
        ASSERT_EQ(res.exitCode, 0);
        int w = 0, h = 0;
        std::vector<uint8_t> ref;
        ASSERT_TRUE(readPgm(qvxtest::readFile(pgm), &w, &h, &ref));
        // edgeMismatches indexes both buffers with w and h, so the sizes must agree before it
        // runs.
        ASSERT_EQ(w, kPixW);
        ASSERT_EQ(h, kPixH);

        RasterBitmap bm(kPixW, kPixH, 1, PixelMode::Gray8, 1, 1);
        drawWithRasterizer(d, &bm);
        // Copies the image as one block, which relies on rows lying top to bottom without padding,
        // the same layout as the PGM pixels.
        std::vector<uint8_t> ours(bm.getFirstRow(), bm.getFirstRow() + size_t(kPixW) * kPixH);
        // The drawing must have painted something for the comparison to count.
        size_t inked = 0;
        for (uint8_t v : ours) inked += v < 128;
        // Two blank images would agree perfectly, so at least 201 of the 43200 pixels must be ink.
        EXPECT_GT(inked, size_t(200));
        std::string where;
        EXPECT_EQ(edgeMismatches(ours, ref, w, h, d, &where), 0) << "first at " << where;
    }
}
