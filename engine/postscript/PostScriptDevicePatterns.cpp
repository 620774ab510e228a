// PostScriptDevice: tiling patterns as a one-glyph Type 3 font shown on a
// grid, and function-based, axial and radial shadings as a few variable
// definitions, the shading's function as a procedure and one call of the
// procedure set's subdividing procedures ("funcSH", "axialSH",
// "radialSH").
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "content/color/ColorSpace.h"
#include "content/interp/ContentInterpreter.h"
#include "content/interp/PageWorkBudget.h"
#include "content/shading/Shading.h"
#include "content/state/GraphicsState.h"
#include <memory>

#include "document/FileSourceStream.h"
#include "document/Page.h"
#include "postscript/PostScriptDevice.h"

namespace {

// The printer repeats the cell in a loop over the tiles that can reach the
// clip box; a tiny step over a large area would have it loop for ever. The
// loop is bounded by the area it covers: kTilesPerSquarePoint tiles per
// square point of the clip box (tiles a quarter point apart, about one pixel
// of a 300-dpi printer), and never fewer than kMinTileBudget; rows beyond the
// bound are left out.
constexpr double kTilesPerSquarePoint = 16;
constexpr int64_t kMinTileBudget = 1000000;
constexpr int64_t kMaxTileBudget = int64_t(1) << 26;
// Tiling patterns drawn inside each other's cells.
constexpr int kMaxPatternNesting = 8;

bool finite(double v) { return std::isfinite(v); }

bool allFinite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!finite(v)) return false;
    }
    return true;
}

// Whether the procedure set's subdivision of an axial ("axialSH") or radial
// ("radialSH") shading shows the colours the shading has: the procedure
// halves [sMin, sMax] at least minDepth and at most 8 times, keeping a piece
// whose end colours differ by at most 0.004 in every component and painting
// it in the colour at its middle. A colour function that comes back to the
// same colour inside a piece (a stitching function repeating its pieces, a
// narrow sampled stripe) would be painted over, and a hard step inside a
// piece of 1/256 as a band of the average colour. So the colours are taken
// at every 256th of the range, the subdivision is followed, and a kept piece
// must have every colour inside it close to its start, and a piece of 1/256
// ends no more than a tenth of the full scale apart. When that fails the
// shading is left to the interpreter's flat pieces, which follow the colours
// to a finer grid.
constexpr int kCheckedParts = 256;

bool subdivisionShowsColours(Shading* shading, double sMin, double sMax, int minDepth,
                             bool radial) {
    constexpr int kParts = kCheckedParts;
    constexpr int kMaxDepth = 8;
    constexpr double kCloseDelta = 0.004;
    constexpr double kStepDelta = 0.1;
    const int nComps = std::clamp(shading->getColorSpace()->getComponentCount(), 0,
                                  kMaxColorComponents);
    double t0, t1;
    if (radial) {
        t0 = static_cast<RadialShading*>(shading)->t0;
        t1 = static_cast<RadialShading*>(shading)->t1;
    } else {
        t0 = static_cast<AxialShading*>(shading)->t0;
        t1 = static_cast<AxialShading*>(shading)->t1;
    }
    // The colours as "axialCol" and "radialCol" take them.
    std::vector<double> grid(static_cast<size_t>(kParts + 1) * nComps);
    for (int k = 0; k <= kParts; ++k) {
        const double sk = sMin + (static_cast<double>(k) / kParts) * (sMax - sMin);
        double t;
        if (radial) {
            t = sk * (t1 - t0) + t0;
            if (t < t0) {
                t = t0;
            } else if (t > t1) {
                t = t1;
            }
        } else {
            t = sk < 0 ? t0 : sk > 1 ? t1 : sk * (t1 - t0) + t0;
        }
        ColorValue color;
        if (radial) {
            static_cast<RadialShading*>(shading)->getColor(t, &color);
        } else {
            static_cast<AxialShading*>(shading)->getColor(t, &color);
        }
        for (int c = 0; c < nComps; ++c) {
            grid[static_cast<size_t>(k) * nComps + c] =
                static_cast<double>(color.components[c]) / kColorComponentOne;
        }
    }
    auto delta = [&](int a, int b) {
        double d = 0;
        for (int c = 0; c < nComps; ++c) {
            d = std::max(d, std::fabs(grid[static_cast<size_t>(a) * nComps + c] -
                                      grid[static_cast<size_t>(b) * nComps + c]));
        }
        return d;
    };
    // Depth-first over the pieces, without recursion: (start, depth).
    std::vector<std::pair<int, int>> pending = {{0, 0}};
    while (!pending.empty()) {
        const auto [i, depth] = pending.back();
        pending.pop_back();
        const int j = i + (kParts >> depth);
        const bool split =
            depth < minDepth || (depth < kMaxDepth && delta(i, j) > kCloseDelta);
        if (split) {
            pending.push_back({(i + j) / 2, depth + 1});
            pending.push_back({i, depth + 1});
            continue;
        }
        if (depth == kMaxDepth) {
            if (delta(i, j) > kStepDelta) return false;
            continue;
        }
        for (int k = i + 1; k < j; ++k) {
            if (delta(i, k) > kCloseDelta) return false;
        }
    }
    return true;
}

}  // namespace

void PostScriptDevice::fillTilingPattern(GraphicsState* state, ContentInterpreter* caller,
                                         PdfObject* content,
                                         int paintType, PdfDict* resources,
                                         const double* patternMatrix, const double* patternBox,
                                         int x0, int y0, int x1, int y1, double xStep,
                                         double yStep) {
    // The cell's own paints are tested as they are written.
    notePaint(state, state->fillOpacity);
    if (x1 <= x0 || y1 <= y0) return;
    if (!allFinite({xStep, yStep, patternBox[0], patternBox[1], patternBox[2], patternBox[3],
                    patternMatrix[0], patternMatrix[1], patternMatrix[2], patternMatrix[3],
                    patternMatrix[4], patternMatrix[5]})) {
        return;
    }
    // Cap the grid: rows are dropped beyond the tile budget.
    const double area = std::fabs(state->clipXMax - state->clipXMin) *
                        std::fabs(state->clipYMax - state->clipYMin);
    int64_t maxTiles = kMinTileBudget;
    if (std::isfinite(area)) {
        maxTiles = int64_t(std::clamp(area * kTilesPerSquarePoint, double(kMinTileBudget),
                                      double(kMaxTileBudget)));
    }
    const int64_t columns = static_cast<int64_t>(x1) - x0;
    if (columns > maxTiles) {
        x1 = static_cast<int>(x0 + maxTiles);
    }
    const int64_t rowBudget = maxTiles / (static_cast<int64_t>(x1) - x0);
    if (static_cast<int64_t>(y1) - y0 > rowBudget) y1 = static_cast<int>(y0 + rowBudget);
    if (tilingPatternCount >= kMaxPatternNesting) return;
    const double width = paintType != 2 && x1 - 1 <= x0 ? 1 : xStep;
    TilingCellKey key;
    const bool keyed = tilingCellKey(content, paintType, patternBox, width, &key);
    const auto kept = keyed ? std::find(pageTilingCells.begin(), pageTilingCells.end(), key)
                            : pageTilingCells.end();
    if (kept != pageTilingCells.end()) {
        // Written before on this page, and defined in the output before
        // this fill: it costs what showing it again writes.
        writeFormatted("/zarnCell{0:d} findfont setfont\n", int(kept - pageTilingCells.begin()));
    } else {
        // The cell is a procedure of its own (a Type 3 font run by an
        // interpreter of its own), paid for before it is set up: a page of a
        // million fills stops where its work runs out.
        if (!setUpProcedure(workBudget)) return;
        PageWorkBudget* const cellBudget = caller ? caller->workBudget().get() : nullptr;
        const bool stoppedBefore = cellBudget && cellBudget->stopped();
        writeTilingCell(caller, content, paintType, resources, patternBox, width, xStep);
        // A cell cut short by the page's spent work, or that ended a text
        // clip pending around it, is not shown again.
        const bool keep = keyed && pageTilingCells.size() < kMaxPageTilingCells &&
                          !procedureCut(cellBudget, stoppedBefore) &&
                          textClipPending == key.textClipPending;
        if (keep) {
            const int name = int(pageTilingCells.size());
            pageTilingCells.push_back(key);
            writeFormatted("/zarnCell{0:d} exch definefont pop\n", name);
            writeFormatted("/zarnCell{0:d} findfont setfont\n", name);
        } else {
            writeFormatted("/zarnTile{0:d} exch definefont pop\n", tilingPatternCount);
            writeFormatted("/zarnTile{0:d} findfont setfont\n", tilingPatternCount);
        }
    }
    writeText("fCol\n");
    writeText("gsave ");
    writeMatrix(patternMatrix);
    writeText(" concat\n");
    writeFormatted("{0:d} 1 {1:d} {{ {2:.6g} exch {3:.6g} mul m {4:d} 1 {5:d} {{ pop (x) show }} for }} for\n",
                   y0, y1 - 1, x0 * xStep, yStep, x0, x1 - 1);
    writeText("grestore\n");
}

bool PostScriptDevice::tilingCellKey(PdfObject* content, int paintType, const double* box,
                                     double width, TilingCellKey* key) const {
    // Written where every later fill of the page reads what it defined:
    // not into a procedure (a glyph's, a form's, another cell's), which may
    // run later or never, nor while the output is muted or collected.
    if (inProcedure(true) || isMuted() || isCollectingType3() || !content || !content->isStream()) {
        return false;
    }
    auto* const source = dynamic_cast<FileSourceStream*>(content->getStream()->sourceStream());
    if (!source) return false;
    key->contentOffset = source->startOffset();
    key->paintType = paintType;
    std::copy(box, box + 4, key->box);
    key->width = width;
    key->textClipPending = textClipPending;
    return true;
}

// The cell as a one-glyph Type 3 font dictionary, left on the stack.
void PostScriptDevice::writeTilingCell(ContentInterpreter* caller, PdfObject* content,
                                       int paintType, PdfDict* resources,
                                       const double* patternBox, double width, double xStep) {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    writeType3FontHead(identity, patternBox);
    writeText("Encoding 120 /x put\n");
    writeText("/CharProcs 1 dict def\n");
    writeText("CharProcs begin\n");
    PdfRect box;
    box.x1 = patternBox[0];
    box.y1 = patternBox[1];
    box.x2 = patternBox[2];
    box.y2 = patternBox[3];
    // The cell's work counts against the page that paints it.
    auto interpreter = std::make_unique<ContentInterpreter>(
        document, this, resources, &box, nullptr, nullptr, nullptr,
        caller ? caller->workBudget() : nullptr);
    writeText("/x {\n");
    const bool outerFillOnly = type3FillOnly;
    const bool outerInGlyph = inType3Glyph;
    if (paintType == 2) {
        writeFormatted("{0:.6g} 0 {1:.6g} {2:.6g} {3:.6g} {4:.6g} setcachedevice\n", xStep,
                       patternBox[0], patternBox[1], patternBox[2], patternBox[3]);
        type3FillOnly = true;
    } else {
        writeFormatted("{0:.6g} 0 setcharwidth\n", width);
        type3FillOnly = false;
    }
    ++tilingPatternCount;
    inType3Glyph = true;
    const size_t outerSaves = openSaveFrame();
    interpreter->interpret(content, true);
    // Released here, so that the saves the cell leaves open are restored
    // inside its procedure.
    interpreter.reset();
    closeSaveFrame(outerSaves);
    --tilingPatternCount;
    // The flags come back to what they were: a pattern drawn inside a
    // glyph procedure or another cell leaves that procedure's state intact.
    inType3Glyph = outerInGlyph;
    type3FillOnly = outerFillOnly;
    writeText("} def\n");
    writeText("end\n");
    writeText("currentdict end\n");
}

// The shading's function(s) as "/func"; twoInputs for function-based
// shadings.
void PostScriptDevice::writeShadingFunctions(const ShadingFunctions& functions, bool twoInputs) {
    const int count = functions.getCount();
    if (count == 1) {
        writeText("/func ");
        convertFunction(functions.get(0));
        writeText("def\n");
        return;
    }
    writeText("/func {\n");
    for (int i = 0; i < count; ++i) {
        if (i < count - 1) writeText(twoInputs ? "2 copy\n" : "dup\n");
        convertFunction(functions.get(i));
        writeText("exec\n");
        if (i < count - 1) writeText(twoInputs ? "3 1 roll\n" : "exch\n");
    }
    writeText("} def\n");
}

// At the separable levels only DeviceCMYK shadings are written (all four
// process colours are then used); a shading without functions is left to
// the interpreter's subdivision.
bool PostScriptDevice::shadingWritable(Shading* shading) {
    ColorSpace* space = shading->getColorSpace();
    if (!space) return false;
    if (languageLevel == PostScriptLevel::Level2Sep || languageLevel == PostScriptLevel::Level3Sep) {
        if (space->getMode() != ColorSpaceMode::DeviceCmyk) return false;
        usedProcessColors |= 0xf;
    }
    return true;
}

bool PostScriptDevice::spendShadingColours(const ShadingFunctions& functions) {
    // The colours the subdivision check takes, each an evaluation of every
    // function (a calculator function of a thousand operators costs about
    // 2 ms a use), the colour made from the outputs (in the functions'
    // evaluation steps) and its look-up and comparisons, which cost about
    // PageWorkBudget::kCheckedColourSteps steps besides: a page of
    // many uses pays before they are taken. Once the work is spent the
    // shading is left out (the fill is then done, with nothing drawn) and
    // the stop is told.
    const int64_t steps = functions.evaluationSteps();
    const int64_t colourSteps = steps < INT64_MAX - PageWorkBudget::kCheckedColourSteps
                                    ? steps + PageWorkBudget::kCheckedColourSteps
                                    : INT64_MAX;
    if (!workBudget || workBudget->spendFunctionEvaluations(kCheckedParts + 1, colourSteps)) {
        return true;
    }
    ContentInterpreter::reportStop(workBudget, -1);
    return false;
}

bool PostScriptDevice::fillFunctionShading(GraphicsState* state, FunctionShading* shading) {
    notePaint(state, state->fillOpacity);
    const ShadingFunctions& functions = shading->getFunctions();
    if (functions.getCount() < 1) return false;
    const double* m = shading->getMatrix();
    if (!allFinite({m[0], m[1], m[2], m[3], m[4], m[5], shading->getX0(), shading->getY0(),
                    shading->getX1(), shading->getY1()})) {
        return false;
    }
    if (!shadingWritable(shading)) return false;
    writeText("/mat ");
    writeMatrix(m);
    writeText(" def\n");
    writeFormatted("/n {0:d} def\n", shading->getColorSpace()->getComponentCount());
    writeShadingFunctions(functions, true);
    writeFormatted("{0:.6g} {1:.6g} {2:.6g} {3:.6g} 0 funcSH\n", shading->getX0(),
                   shading->getY0(), shading->getX1(), shading->getY1());
    return true;
}

bool PostScriptDevice::fillAxialShading(GraphicsState* state, AxialShading* shading) {
    notePaint(state, state->fillOpacity);
    const ShadingFunctions& functions = shading->getFunctions();
    if (functions.getCount() < 1) return false;
    if (!allFinite({shading->x0, shading->y0, shading->x1, shading->y1, shading->t0,
                    shading->t1})) {
        return false;
    }
    if (!shadingWritable(shading)) return false;
    double xMin, yMin, xMax, yMax;
    state->getUserClipBox(&xMin, &yMin, &xMax, &yMax);
    const double dx = shading->x1 - shading->x0;
    const double dy = shading->y1 - shading->y0;
    if (std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01) return true;
    const double mul = 1 / (dx * dx + dy * dy);
    const double corners[4][2] = {{xMin, yMin}, {xMin, yMax}, {xMax, yMin}, {xMax, yMax}};
    double tMin = 0, tMax = 0;
    for (int i = 0; i < 4; ++i) {
        const double t =
            ((corners[i][0] - shading->x0) * dx + (corners[i][1] - shading->y0) * dy) * mul;
        if (i == 0) {
            tMin = tMax = t;
        } else if (t < tMin) {
            tMin = t;
        } else if (t > tMax) {
            tMax = t;
        }
    }
    if (tMin < 0 && !shading->extend0) tMin = 0;
    if (tMax > 1 && !shading->extend1) tMax = 1;
    if (!allFinite({tMin, tMax})) return false;
    if (!spendShadingColours(functions)) return true;
    if (!subdivisionShowsColours(shading, tMin, tMax, 2, false)) return false;
    writeFormatted("/t0 {0:.6g} def\n", shading->t0);
    writeFormatted("/t1 {0:.6g} def\n", shading->t1);
    writeFormatted("/dt {0:.6g} def\n", shading->t1 - shading->t0);
    writeFormatted("/x0 {0:.6g} def\n", shading->x0);
    writeFormatted("/y0 {0:.6g} def\n", shading->y0);
    writeFormatted("/dx {0:.6g} def\n", dx);
    writeFormatted("/x1 {0:.6g} def\n", shading->x1);
    writeFormatted("/y1 {0:.6g} def\n", shading->y1);
    writeFormatted("/dy {0:.6g} def\n", dy);
    writeFormatted("/xMin {0:.6g} def\n", xMin);
    writeFormatted("/yMin {0:.6g} def\n", yMin);
    writeFormatted("/xMax {0:.6g} def\n", xMax);
    writeFormatted("/yMax {0:.6g} def\n", yMax);
    writeFormatted("/n {0:d} def\n", shading->getColorSpace()->getComponentCount());
    writeShadingFunctions(functions, false);
    writeFormatted("{0:.6g} {1:.6g} 0 axialSH\n", tMin, tMax);
    return true;
}

bool PostScriptDevice::fillRadialShading(GraphicsState* state, RadialShading* shading) {
    notePaint(state, state->fillOpacity);
    const ShadingFunctions& functions = shading->getFunctions();
    if (functions.getCount() < 1) return false;
    const double x0 = shading->x0, y0 = shading->y0, r0 = shading->r0;
    const double x1 = shading->x1, y1 = shading->y1, r1 = shading->r1;
    // Non-finite values would make the angle loop below run for ever.
    if (!allFinite({x0, y0, r0, x1, y1, r1, shading->t0, shading->t1})) return false;
    if (!shadingWritable(shading)) return false;
    double xMin, yMin, xMax, yMax;
    state->getUserClipBox(&xMin, &yMin, &xMax, &yMax);
    const double h = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    const double dr = r1 - r0;
    const bool enclosed = h == 0 || (dr != 0 && std::fabs(dr) >= h);
    double a1 = 0, a2 = 360;
    if (!enclosed) {
        const double theta = dr == 0 ? 0 : std::asin(dr / h);
        const double alpha = std::atan2(y1 - y0, x1 - x0);
        a1 = (180 / M_PI) * (alpha + theta) + 90;
        a2 = (180 / M_PI) * (alpha - theta) - 90;
        if (!allFinite({a1, a2})) return false;
        if (a2 < a1) a2 += 360 * std::ceil((a1 - a2) / 360);
        while (a2 < a1) a2 += 360;
    }
    double sMin = 0, sMax = 1;
    if (!enclosed) {
        constexpr double kEps = 0.000001;
        auto solve = [&](double num, double den, double* out) {
            if (std::fabs(den) <= kEps) return false;
            *out = num / den;
            return true;
        };
        double sLeft = 0, sRight = 0, sBottom = 0, sTop = 0, sZero = 0, sDiag = 0;
        const bool hasLeft = solve(xMin - (x0 + r0), (x1 + r1) - (x0 + r0), &sLeft);
        const bool hasRight = solve(xMax - (x0 - r0), (x1 - r1) - (x0 - r0), &sRight);
        const bool hasBottom = solve(yMin - (y0 + r0), (y1 + r1) - (y0 + r0), &sBottom);
        const bool hasTop = solve(yMax - (y0 - r0), (y1 - r1) - (y0 - r0), &sTop);
        const bool hasDr = std::fabs(dr) > kEps;
        if (hasDr) {
            sZero = -r0 / dr;
            sDiag = (std::sqrt((xMax - xMin) * (xMax - xMin) + (yMax - yMin) * (yMax - yMin)) -
                     r0) /
                    dr;
        }
        if (shading->extend0) {
            bool taken = false;
            if (x0 < x1 && hasLeft && sLeft < 0) {
                sMin = sLeft;
                taken = true;
            } else if (x0 > x1 && hasRight && sRight < 0) {
                sMin = sRight;
                taken = true;
            }
            if (y0 < y1 && hasBottom && sBottom < 0) {
                if (!taken || sBottom > sMin) sMin = sBottom;
                taken = true;
            } else if (y0 > y1 && hasTop && sTop < 0) {
                if (!taken || sTop > sMin) sMin = sTop;
                taken = true;
            }
            if (hasDr && sZero < 0 && (!taken || sZero > sMin)) sMin = sZero;
        }
        if (shading->extend1) {
            bool taken = false;
            if (x1 < x0 && hasLeft && sLeft > 1) {
                sMax = sLeft;
                taken = true;
            } else if (x1 > x0 && hasRight && sRight > 1) {
                sMax = sRight;
                taken = true;
            }
            if (y1 < y0 && hasBottom && sBottom > 1) {
                if (!taken || sBottom < sMax) sMax = sBottom;
                taken = true;
            } else if (y1 > y0 && hasTop && sTop > 1) {
                if (!taken || sTop < sMax) sMax = sTop;
                taken = true;
            }
            if (hasDr && sDiag > 1 && (!taken || sDiag < sMax)) sMax = sDiag;
        }
        if (!allFinite({sMin, sMax})) return false;
    }
    if (!spendShadingColours(functions)) return true;
    if (!subdivisionShowsColours(shading, sMin, sMax, 1, true)) return false;
    // The circles drawn lie between those at sMin and sMax; arcs beyond the
    // interpreter's reach are left to the interpreter's own fills.
    for (const double s : {sMin, sMax}) {
        const double r = std::fabs(r0 + s * dr);
        const double cx = x0 + s * (x1 - x0), cy = y0 + s * (y1 - y0);
        for (const double x : {cx - r, cx + r}) {
            for (const double y : {cy - r, cy + r}) {
                double dx, dy;
                state->transform(x, y, &dx, &dy);
                if (!(std::fabs(dx) <= kMaxDeviceReach && std::fabs(dy) <= kMaxDeviceReach)) {
                    return false;
                }
            }
        }
    }
    const double t0 = shading->t0, t1 = shading->t1;
    writeFormatted("/x0 {0:.6g} def\n", x0);
    writeFormatted("/x1 {0:.6g} def\n", x1);
    writeFormatted("/dx {0:.6g} def\n", x1 - x0);
    writeFormatted("/y0 {0:.6g} def\n", y0);
    writeFormatted("/y1 {0:.6g} def\n", y1);
    writeFormatted("/dy {0:.6g} def\n", y1 - y0);
    writeFormatted("/r0 {0:.6g} def\n", r0);
    writeFormatted("/r1 {0:.6g} def\n", r1);
    writeFormatted("/dr {0:.6g} def\n", dr);
    writeFormatted("/t0 {0:.6g} def\n", t0);
    writeFormatted("/t1 {0:.6g} def\n", t1);
    writeFormatted("/dt {0:.6g} def\n", t1 - t0);
    writeFormatted("/n {0:d} def\n", shading->getColorSpace()->getComponentCount());
    writeFormatted("/encl {0:s} def\n", enclosed ? "true" : "false");
    writeFormatted("/a1 {0:.6g} def\n", a1);
    writeFormatted("/a2 {0:.6g} def\n", a2);
    writeShadingFunctions(functions, false);
    writeFormatted("{0:.6g} {1:.6g} 0 radialSH\n", sMin, sMax);
    if (enclosed) {
        const char* colorLine = isSeparable() ? "{0:.6g} radialCol aload pop k\n"
                                              : "{0:.6g} radialCol sc\n";
        const bool startSmaller = shading->extend0 && r0 <= r1;
        const bool endSmaller = !startSmaller && shading->extend1 && r1 < r0;
        if (startSmaller || endSmaller) {
            writeFormatted(colorLine, startSmaller ? t0 : t1);
            writeFormatted("{0:.6g} {1:.6g} {2:.6g} 0 360 arc h f*\n", startSmaller ? x0 : x1,
                           startSmaller ? y0 : y1, startSmaller ? r0 : r1);
        }
        const bool startLarger = shading->extend0 && r0 > r1;
        const bool endLarger = !startLarger && shading->extend1 && r1 >= r0;
        if (startLarger || endLarger) {
            writeFormatted(colorLine, startLarger ? t0 : t1);
            writeFormatted("{0:.6g} {1:.6g} {2:.6g} 0 360 arc h\n", startLarger ? x0 : x1,
                           startLarger ? y0 : y1, startLarger ? r0 : r1);
            writeFormatted("{0:.6g} {1:.6g} m {2:.6g} {3:.6g} l {4:.6g} {5:.6g} l {6:.6g} {7:.6g} l h f*\n",
                           xMin, yMin, xMin, yMax, xMax, yMax, xMax, yMin);
        }
    }
    return true;
}
