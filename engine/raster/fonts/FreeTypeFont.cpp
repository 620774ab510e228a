#include "raster/fonts/FreeTypeFont.h"

#include <cmath>
#include <cstring>

#include FT_OUTLINE_H
#include FT_SIZES_H

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "raster/fonts/FreeTypeFontEngine.h"
#include "raster/fonts/FreeTypeFontFile.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/scan/RasterPath.h"
#include "foundation/Saturate.h"

namespace {

// A double as 16.16 fixed point, truncated and clamped.
FT_Fixed toFixed(double v) {
    const double f = v * 65536.0;
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return 0x7FFFFFFF;
    if (f <= -2147483647.0) return -0x7FFFFFFF;
    return FT_Fixed(f);
}

struct OutlineContext {
    RasterPath* path;
    double scale;  // 26.6 units to text space
    bool outOfMemory;
};

// The callbacks run inside FreeType's C code, which no exception may cross:
// an allocation failure stops the walk and is raised again afterwards.
template <typename F>
int guarded(OutlineContext* c, F step) {
    try {
        step();
        return 0;
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        c->outOfMemory = true;
        return 1;
    }
}

int outlineMoveTo(const FT_Vector* to, void* user) {
    OutlineContext* c = static_cast<OutlineContext*>(user);
    return guarded(c, [&] {
        // A subpath still running (or a lone point) is closed before the next.
        if (c->path->hasCurrentPoint()) c->path->close(false);
        c->path->moveTo(double(to->x) * c->scale, double(to->y) * c->scale);
    });
}

int outlineLineTo(const FT_Vector* to, void* user) {
    OutlineContext* c = static_cast<OutlineContext*>(user);
    return guarded(c, [&] {
        c->path->lineTo(double(to->x) * c->scale, double(to->y) * c->scale);
    });
}

// A quadratic segment as the cubic that traces it exactly.
int outlineConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    OutlineContext* c = static_cast<OutlineContext*>(user);
    double x0, y0;
    if (!c->path->currentPoint(&x0, &y0)) return 0;
    const double xc = double(control->x) * c->scale, yc = double(control->y) * c->scale;
    const double x3 = double(to->x) * c->scale, y3 = double(to->y) * c->scale;
    return guarded(c, [&] {
        c->path->curveTo((x0 + 2 * xc) / 3, (y0 + 2 * yc) / 3, (x3 + 2 * xc) / 3,
                         (y3 + 2 * yc) / 3, x3, y3);
    });
}

int outlineCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                   void* user) {
    OutlineContext* c = static_cast<OutlineContext*>(user);
    return guarded(c, [&] {
        c->path->curveTo(double(control1->x) * c->scale, double(control1->y) * c->scale,
                         double(control2->x) * c->scale, double(control2->y) * c->scale,
                         double(to->x) * c->scale, double(to->y) * c->scale);
    });
}

// The length of an outline's pieces in pixels, each its width and height
// and one more (its control polygon's, for curves: at least the curve's),
// as the renderer passes through them.
double outlineLength(const FT_Outline& outline) {
    double length = 0;
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        if (last < first || last >= outline.n_points) break;
        for (int i = first; i <= last; ++i) {
            const FT_Vector& a = outline.points[i];
            const FT_Vector& b = outline.points[i == last ? first : i + 1];
            length += (std::fabs(double(b.x) - double(a.x)) + std::fabs(double(b.y) - double(a.y))) / 64 + 1;
        }
        first = last + 1;
    }
    return length;
}

}  // namespace

FreeTypeFont::FreeTypeFont(FreeTypeFontFile* file, const double* m, const double* t)
    : RasterFont(file, m, t, file->getEngine()->getAntialias()), ftFile(file) {
    FT_Face face = file->getFace();
    if (FT_New_Size(face, &sizeObj) != 0) {
        sizeObj = nullptr;
        return;
    }
    FT_Activate_Size(sizeObj);
    double size = std::floor(std::sqrt(m[2] * m[2] + m[3] * m[3]) + 0.5);
    if (!(size >= 1)) size = 1;
    if (size > maxPixelSize) size = maxPixelSize;
    pixelSize = int(size);
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0) {
        FT_Done_Size(sizeObj);
        sizeObj = nullptr;
        return;
    }
    textScale = std::sqrt(t[2] * t[2] + t[3] * t[3]) / pixelSize;

    // The glyph box: the face's box in em units mapped by the matrix.
    double div = face->units_per_EM > 0 ? double(face->units_per_EM) : 1000.0;
    if (face->bbox.xMax > 20000) div *= 65536.0;
    const double bx[2] = {double(face->bbox.xMin), double(face->bbox.xMax)};
    const double by[2] = {double(face->bbox.yMin), double(face->bbox.yMax)};
    bool first = true;
    for (double x : bx) {
        for (double y : by) {
            const int px = saturatingInt((x * m[0] + y * m[2]) / div);
            const int py = saturatingInt((x * m[1] + y * m[3]) / div);
            if (first) {
                xMin = xMax = px;
                yMin = yMax = py;
                first = false;
            } else {
                xMin = std::min(xMin, px);
                xMax = std::max(xMax, px);
                yMin = std::min(yMin, py);
                yMax = std::max(yMax, py);
            }
        }
    }
    if (xMin == xMax) {
        xMin = 0;
        xMax = pixelSize;
    }
    if (yMin == yMax) {
        yMin = 0;
        yMax = saturatingInt(1.2 * pixelSize);
    }

    glyphTransform.xx = toFixed(m[0] / pixelSize);
    glyphTransform.xy = toFixed(m[2] / pixelSize);
    glyphTransform.yx = toFixed(m[1] / pixelSize);
    glyphTransform.yy = toFixed(m[3] / pixelSize);
    const double g = pixelSize * textScale;
    if (g > 0) {
        outlineTransform.xx = toFixed(t[0] / g);
        outlineTransform.xy = toFixed(t[2] / g);
        outlineTransform.yx = toFixed(t[1] / g);
        outlineTransform.yy = toFixed(t[3] / g);
    }
}

FreeTypeFont::~FreeTypeFont() {
    if (sizeObj) FT_Done_Size(sizeObj);
}

bool FreeTypeFont::loadGlyph(int code, FT_Matrix* transform, FT_Vector* offset, FT_Int32 flags) {
    if (!sizeObj) return false;
    const int gid = ftFile->glyphIndex(code);
    if (gid < 0 || ftFile->glyphUnloadable(gid)) return false;
    // A TrueType composite is walked part by part at each load, whatever
    // its points: the walk is paid for first. One whose parts gather more
    // points than an outline holds cannot load, and is not asked for.
    const ProgramGlyphs::Walk walk = ftFile->glyphWalk(gid);
    if (walk.components > 0) {
        if (walk.points > maxOutlinePoints) {
            ftFile->noteGlyphUnloadable(gid);
            return false;
        }
        if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::GlyphComponents,
                                        walk.components)) {
            return false;
        }
    }
    // The program makes the glyph's outline point by point: a glyph loaded
    // before (from this file or another of the same program) is paid for
    // by its points first; one loaded for the first time, once its points
    // are known, before anything uses them (one that fails, once it has
    // failed: below).
    const int known = ftFile->glyphPoints(gid);
    if (known >= 0 && !ftFile->payForGlyphLoad(workBudget, known)) return false;
    FT_Face face = ftFile->getFace();
    FT_Activate_Size(sizeObj);
    FT_Set_Transform(face, transform, offset);
    auto loaded = [&] {
        if (known >= 0) return true;
        const FT_GlyphSlot slot = face->glyph;
        const int points = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0
                               ? int(slot->outline.n_points)
                               : 0;
        ftFile->noteGlyphPoints(gid, points);
        return ftFile->payForGlyphLoad(workBudget, points);
    };
    if (FT_Load_Glyph(face, FT_UInt(gid), flags) == 0) return loaded();
    // A program whose hinting instructions cannot run (a damaged or cut
    // 'fpgm' or 'prep' stops FreeType's interpreter for every glyph) still
    // has its outlines: the glyph is drawn without hinting.
    int runs = 1;
    if (!(flags & FT_LOAD_NO_HINTING)) {
        ++runs;
        if (FT_Load_Glyph(face, FT_UInt(gid), flags | FT_LOAD_NO_HINTING) == 0) return loaded();
    }
    // A glyph that does not load unhinted fails in its own program (a
    // charstring of more curves than an outline holds, say): at any size,
    // at every use.
    ftFile->noteGlyphUnloadable(gid);
    // A first load that failed is paid for now, what it did being known
    // only as a bound: each run may have made as many points as an outline
    // holds before it stopped (a charstring of more curves than that makes
    // them all), and grown the face's slot to them. Noted as grown, the
    // slot costs the face's later loads nothing more.
    if (known < 0 &&
        PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::GlyphPoints,
                                   int64_t(runs - 1) * maxOutlinePoints)) {
        (void)ftFile->payForGlyphLoad(workBudget, maxOutlinePoints);
    }
    return false;
}

bool FreeTypeFont::glyphUnloadable(int code) const {
    const int gid = ftFile->glyphIndex(code);
    return gid >= 0 && ftFile->glyphUnloadable(gid);
}

bool FreeTypeFont::getGlyph(int code, int xFrac, int, GlyphBitmap* glyph) {
    return RasterFont::getGlyph(code, xFrac, 0, glyph);
}

int64_t FreeTypeFont::bitmapBytes(int64_t w, int64_t h) const {
    return antialias ? w * h : ((w + 7) >> 3) * h;
}

bool FreeTypeFont::makeGlyph(int code, int xFrac, int, GlyphBitmap* glyph) {
    FT_Vector offset;
    offset.x = FT_Pos(xFrac) * 16;
    offset.y = 0;
    const FreeTypeFontEngine* engine = ftFile->getEngine();
    FT_Int32 flags = antialias ? FT_LOAD_NO_BITMAP : 0;
    if (engine->getHintingDisabled()) {
        flags |= FT_LOAD_NO_HINTING;
    } else if (ftFile->isTrueType()) {
        if (antialias) flags |= FT_LOAD_NO_AUTOHINT;
    } else if (ftFile->isType1()) {
        flags |= FT_LOAD_TARGET_LIGHT;
    }
    tooLarge = false;
    // The glyph's program runs at the font's size: paid for before it does.
    if (glyphUnloadable(code) ||
        !PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::GlyphLoad, 1)) {
        return false;
    }
    if (!loadGlyph(code, &glyphTransform, &offset, flags)) return false;
    FT_GlyphSlot slot = ftFile->getFace()->glyph;
    // A glyph larger than a cache slot is not rendered: rendering it would
    // take time and memory in proportion to its box at every use, and its
    // outline is filled instead, paid for as a path before it is drawn.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const int64_t w = (int64_t(box.xMax) - box.xMin) / 64 + 2;
        const int64_t h = (int64_t(box.yMax) - box.yMin) / 64 + 2;
        if (bitmapBytes(w, h) > maxGlyphBytes) {
            tooLarge = true;
            return false;
        }
        // Rendering takes time in proportion to the box, to the box times
        // the outline's points, and to the outline's length times the
        // pixels a row holds: paid for first.
        const int64_t points = slot->outline.n_points > 0 ? slot->outline.n_points : 0;
        if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::RenderedGlyphPixels, w * h) ||
            !PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::RenderedGlyphPointPixels,
                                        points * w * h) ||
            !PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::RenderedGlyphCellWalks,
                                        PageWorkBudget::renderedGlyphCellWalks(outlineLength(slot->outline), w, h))) {
            return false;
        }
    }
    if (FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
        return false;
    }
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return false;
    if (bm.pixel_mode != (antialias ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO)) return false;
    if (bitmapBytes(bm.width, bm.rows) > maxGlyphBytes) {
        tooLarge = true;
        return false;
    }
    const int w = int(bm.width), h = int(bm.rows);
    const int rowBytes = antialias ? w : (w + 7) >> 3;
    const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
    if (pitch < rowBytes) return false;
    MemArray<uint8_t> data(static_cast<uint8_t*>(memAllocArray(h, rowBytes)));
    for (int r = 0; r < h; ++r) {
        const int srcRow = bm.pitch < 0 ? h - 1 - r : r;
        std::memcpy(data.get() + int64_t(r) * rowBytes, bm.buffer + int64_t(srcRow) * pitch,
                    size_t(rowBytes));
    }
    glyph->x = -slot->bitmap_left;
    glyph->y = slot->bitmap_top;
    glyph->w = w;
    glyph->h = h;
    glyph->antialiased = antialias ? 1 : 0;
    glyph->data = data.get();
    glyph->ownedData = std::move(data);
    return true;
}

RasterPath* FreeTypeFont::getGlyphPath(int code) {
    // The glyph's program runs at the font's size: paid for before it does.
    if (glyphUnloadable(code) ||
        !PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::GlyphOutline, 1) ||
        !loadGlyph(code, &outlineTransform, nullptr, FT_LOAD_NO_BITMAP)) {
        return nullptr;
    }
    // The outline is read where the load left it, in the glyph slot: a copy
    // of the glyph (FT_Get_Glyph) would refuse an advance of 32,768 pixels
    // or more, and poster lettering would lose its outline.
    FT_GlyphSlot slot = ftFile->getFace()->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
    static const FT_Outline_Funcs funcs = {outlineMoveTo, outlineLineTo, outlineConicTo,
                                           outlineCubicTo, 0, 0};
    auto path = std::make_unique<RasterPath>();
    OutlineContext context{path.get(), textScale / 64.0, false};
    FT_Outline_Decompose(&slot->outline, &funcs, &context);
    if (context.outOfMemory) throw MemoryException();
    if (path->hasCurrentPoint()) path->close(false);
    return path.release();
}
