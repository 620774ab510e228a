// PostScriptDevice: paths, their painting and clipping, shown strings with
// explicit per-glyph displacements, text clipping, and the two glyph-metric
// operators of Type 3 glyph procedures.
#include <algorithm>
#include <cmath>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsPath.h"
#include "content/state/GraphicsState.h"
#include "fonts/PdfFont.h"
#include "fonts/UnicodeOutputMap.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineError.h"
#include "postscript/PostScriptDevice.h"

namespace {

// The rectangle a subpath traces, when it is exactly one: four straight
// sides through five points whose last is the first. A subpath with a
// curve point is no rectangle, nor is an open one unless the painting
// closes it anyway (a fill or a clip).
bool subpathRectangle(const GraphicsSubpath* sub, bool filled, double* x, double* y, double* w,
                      double* h) {
    if (sub->getPointCount() != 5) return false;
    if (!filled && !sub->isClosed()) return false;
    for (int i = 0; i < 5; ++i) {
        if (sub->isControl(i)) return false;
    }
    const double x0 = sub->getX(0), y0 = sub->getY(0), x1 = sub->getX(1), y1 = sub->getY(1);
    const double x2 = sub->getX(2), y2 = sub->getY(2), x3 = sub->getX(3), y3 = sub->getY(3);
    if (sub->getX(4) != x0 || sub->getY(4) != y0) return false;
    if (x0 == x1 && x2 == x3 && y0 == y3 && y1 == y2) {
        *x = std::min(x0, x2);
        *y = std::min(y0, y1);
        *w = std::fabs(x2 - x0);
        *h = std::fabs(y1 - y0);
        return true;
    }
    if (x0 == x3 && x1 == x2 && y0 == y1 && y2 == y3) {
        *x = std::min(x0, x1);
        *y = std::min(y0, y2);
        *w = std::fabs(x1 - x0);
        *h = std::fabs(y2 - y0);
        return true;
    }
    return false;
}

}  // namespace

bool PostScriptDevice::writePath(const GraphicsPath* path, bool filled) {
    if (!path) return true;
    const int count = path->getSubpathCount();
    double x, y, w, h;
    const bool rectangle =
        count == 1 && subpathRectangle(path->getSubpath(0), filled, &x, &y, &w, &h);
    // The points' numbers are paid for before they are formatted (nothing
    // is written while muted, and nothing is paid).
    if (!isMuted()) {
        int64_t points = rectangle ? 2 : 0;
        for (int i = 0; i < count && !rectangle; ++i) points += path->getSubpath(i)->getPointCount();
        if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::WrittenPathPoints, points)) {
            return false;
        }
    }
    if (rectangle) {
        writeFormatted("{0:.6g} {1:.6g} {2:.6g} {3:.6g} re\n", x, y, w, h);
        return true;
    }
    for (int i = 0; i < count; ++i) {
        const GraphicsSubpath* sub = path->getSubpath(i);
        const int n = sub->getPointCount();
        if (n < 1) continue;
        writeFormatted("{0:.6g} {1:.6g} m\n", sub->getX(0), sub->getY(0));
        int j = 1;
        while (j < n) {
            if (sub->isControl(j) && j + 2 < n) {
                writeFormatted("{0:.6g} {1:.6g} {2:.6g} {3:.6g} {4:.6g} {5:.6g} c\n", sub->getX(j),
                               sub->getY(j), sub->getX(j + 1), sub->getY(j + 1), sub->getX(j + 2),
                               sub->getY(j + 2));
                j += 3;
            } else {
                writeFormatted("{0:.6g} {1:.6g} l\n", sub->getX(j), sub->getY(j));
                ++j;
            }
        }
        if (sub->isClosed()) writeText("h\n");
    }
    return true;
}

void PostScriptDevice::stroke(GraphicsState* state) {
    notePaint(state, state->strokeOpacity);
    if (!writePath(state->getPath(), false)) return;
    writeText(inType3Glyph && type3FillOnly ? "Sf\n" : "S\n");
}

void PostScriptDevice::fill(GraphicsState* state) {
    notePaint(state, state->fillOpacity);
    if (!writePath(state->getPath(), true)) return;
    writeText("f\n");
}

void PostScriptDevice::fillEvenOdd(GraphicsState* state) {
    notePaint(state, state->fillOpacity);
    if (!writePath(state->getPath(), true)) return;
    writeText("f*\n");
}

void PostScriptDevice::clip(GraphicsState* state) {
    if (!writePath(state->getPath(), true)) return;
    writeText("W\n");
}

void PostScriptDevice::clipEvenOdd(GraphicsState* state) {
    if (!writePath(state->getPath(), true)) return;
    writeText("W*\n");
}

void PostScriptDevice::clipToStrokeOutline(GraphicsState* state) {
    if (!writePath(state->getPath(), false)) return;
    writeText("Ws\n");
}

// ---- Text ----

bool PostScriptDevice::glyphsPlaceable(const GraphicsState* state, const PdfFont* font,
                                       const std::vector<double>& displacements,
                                       const std::vector<double>& origins) {
    // The glyphs' size in device space: the font size through the text and
    // current matrices, and for a Type 3 font its own matrix over an em of
    // 1000 units.
    double size = state->getTransformedFontSize();
    if (font->fontType == PdfFontType::Type3) {
        const double* fm = font->fontMatrix;
        size *= 1000 * std::max({std::fabs(fm[0]), std::fabs(fm[1]), std::fabs(fm[2]), std::fabs(fm[3])});
    }
    if (!(size <= kMaxDeviceReach)) return false;
    // Each glyph's origin: the current point, the rise, the displacements
    // before it (text space through the text matrix's 2 x 2 part), then
    // the current matrix.
    const double* t = state->textMatrix;
    double x = state->currentX + state->textRise * t[2];
    double y = state->currentY + state->textRise * t[3];
    if (origins.size() >= 2) {
        x -= origins[0] * t[0] + origins[1] * t[2];
        y -= origins[0] * t[1] + origins[1] * t[3];
    }
    for (size_t i = 0;; i += 2) {
        double dx, dy;
        state->transform(x, y, &dx, &dy);
        if (!(std::fabs(dx) <= kMaxDeviceReach && std::fabs(dy) <= kMaxDeviceReach)) return false;
        if (i + 1 >= displacements.size()) return true;
        x += displacements[i] * t[0] + displacements[i + 1] * t[2];
        y += displacements[i] * t[1] + displacements[i + 1] * t[3];
    }
}

void PostScriptDevice::drawWholeString(GraphicsState* state, const ByteString* text) {
    PdfFont* font = state->font;
    if (state->textRender == 3 || !text || text->length() == 0 || !font) return;
    // Under a collapsed user space no glyph shows, and the interpreter
    // could not place one (see userSpaceCollapsed); a clip by the text
    // still clips everything away.
    if (userSpaceCollapsed(state)) {
        if (state->textRender & 4) textClipPending = true;
        return;
    }
    if (cutFonts.count({font->objectId.number, font->objectId.generation})) useCutProcedure();
    if (type3FontUses.writing() && font->fontType == PdfFontType::Type3) {
        // A glyph showing text in a Type 3 font whose glyphs lead back to
        // a font being written would make the printer recurse without end.
        // (A check the page cannot pay for leaves the text out too; the
        // page is drawn in part.)
        if (!type3FontUses.admit(font->objectId, workBudget)) {
            if (!workBudget || !workBudget->workSpent()) {
                engineError(ErrorKind::SyntaxError, -1, "Type 3 glyph shows its own font");
            }
            return;
        }
    }
    const int writingMode = font->getWritingMode();
    const bool cid = font->isCidKeyed();
    // Held by its owner: the text's bytes and advances below allocate.
    RefPtr<UnicodeOutputMap> unicodeMap;
    int* codeToGid = nullptr;
    if (cid) {
        bool found = false;
        const ByteString* encoding = cidFontEncoding(font->objectId, &found);
        if (found && !encoding) return;  // no substitute was found for it
        if (encoding) unicodeMap.reset(currentEngineConfig()->getUnicodeMap(encoding));
    } else {
        codeToGid = simpleFontMap(font->objectId);
    }

    // Vertical text in a font written here: the font shows it with its
    // horizontal origins, so each glyph is moved back by its origin
    // displacement (the PDF font's vertical metrics), as images place it.
    const bool placeByOrigins = cid && writingMode == 1 && !unicodeMap;
    std::vector<double> origins;
    ByteString bytes;
    std::vector<double> displacements;
    displacements.reserve(static_cast<size_t>(cid ? 8 : text->length()) * 2);
    const char* p = text->cString();
    int left = text->length();
    while (left > 0) {
        uint32_t code = 0;
        uint32_t unicode[8];
        int unicodeCount = 0;
        double dx = 0, dy = 0, ox = 0, oy = 0;
        int n = font->nextChar(p, left, &code, unicode, 8, &unicodeCount, &dx, &dy, &ox, &oy);
        if (n < 1) n = 1;
        if (n > left) n = left;
        dx *= state->fontSize;
        dy *= state->fontSize;
        const bool space = n == 1 && *p == ' ';
        if (writingMode == 1) {
            dy += state->charSpacing;
            if (space) dy += state->wordSpacing;
        } else {
            dx += state->charSpacing;
            if (space) dx += state->wordSpacing;
        }
        dx *= state->horizScaling;
        if (placeByOrigins) {
            origins.push_back(ox * state->fontSize);
            origins.push_back(oy * state->fontSize);
        }
        if (cid && unicodeMap) {
            for (int i = 0; i < unicodeCount && i < 8; ++i) {
                char buffer[8];
                const int length = unicodeMap->encode(unicode[i], buffer, 8);
                bytes.appendBytes(buffer, length);
                displacements.push_back(dx);
                displacements.push_back(dy);
            }
        } else if (cid) {
            // A font drawn with a stand-in subset shows the subset's glyph.
            int glyph = 0;
            const uint32_t shown = standInSubsetGlyph(font, code, &glyph) ? uint32_t(glyph) : code;
            bytes.appendChar(static_cast<char>((shown >> 8) & 0xff));
            bytes.appendChar(static_cast<char>(shown & 0xff));
            displacements.push_back(dx);
            displacements.push_back(dy);
        } else if (!codeToGid || code > 255 || codeToGid[code] >= 0) {
            bytes.appendChar(static_cast<char>(code & 0xff));
            displacements.push_back(dx);
            displacements.push_back(dy);
        }
        p += n;
        left -= n;
    }
    unicodeMap.reset();

    if (!displacements.empty() && !glyphsPlaceable(state, font, displacements, origins)) {
        // Glyphs this far off the page, or this large, show nothing; an
        // interpreter, which places glyphs in fixed-point device
        // coordinates, would stop at them (limitcheck). The text position
        // still moves on as if they had been shown.
        double x = 0, y = 0;
        for (size_t i = 0; i + 1 < displacements.size(); i += 2) {
            x += displacements[i];
            y += displacements[i + 1];
        }
        writeFormatted("{0:.6g} {1:.6g} pdfTextMat dtransform rmoveto\n", x, y);
        if (state->textRender & 4) textClipPending = true;
        return;
    }
    if (placeByOrigins && !displacements.empty() && origins.size() == displacements.size()) {
        // Glyph i goes to pen i - origin i: start at the first glyph's
        // place, step by the advance plus the change of origin, and end
        // where the pen ends.
        writeFormatted("{0:.6g} {1:.6g} pdfTextMat dtransform rmoveto\n", -origins[0], -origins[1]);
        for (size_t i = 0; i + 2 < displacements.size(); i += 2) {
            displacements[i] += origins[i] - origins[i + 2];
            displacements[i + 1] += origins[i + 1] - origins[i + 3];
        }
        displacements[displacements.size() - 2] += origins[origins.size() - 2];
        displacements[displacements.size() - 1] += origins[origins.size() - 1];
    }
    if (!displacements.empty()) {
        writeString(&bytes);
        writeText("\n[");
        for (size_t i = 0; i < displacements.size(); ++i) {
            if (i > 0) writeText("\n");
            writeFormatted("{0:.6g}", displacements[i]);
        }
        writeText("] Tj\n");
    }
    if (state->textRender & 4) textClipPending = true;
}

void PostScriptDevice::onTextObjectEnd(GraphicsState*) {
    if (textClipPending) {
        writeText("Tclip\n");
        textClipPending = false;
    }
}

// d0 and d1 mean something only inside a glyph procedure that the font
// set-up is writing; anywhere else (a stray operator in page content) they
// are ignored, so that a d1 cannot divert the rest of the page into a
// glyph buffer.
void PostScriptDevice::setType3GlyphWidth(GraphicsState*, double wx, double wy) {
    if (type3Nesting == 0 || isCollectingType3()) return;
    writeFormatted("{0:.6g} {1:.6g} setcharwidth\n", wx, wy);
    writeText("q\n");
    type3NeedsRestore = true;
}

void PostScriptDevice::setType3GlyphBox(GraphicsState*, double wx, double wy, double llx,
                                        double lly, double urx, double ury) {
    if (type3Nesting == 0 || isCollectingType3()) return;
    type3Metrics[0] = wx;
    type3Metrics[1] = wy;
    type3Metrics[2] = llx;
    type3Metrics[3] = lly;
    type3Metrics[4] = urx;
    type3Metrics[5] = ury;
    startType3Buffer();
    writeText("q\n");
    type3FillOnly = true;
    type3Cacheable = true;
    type3NeedsRestore = true;
}
