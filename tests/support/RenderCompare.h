// A rendered page against `mutool draw` of the same page at the same
// resolution, by the project's one measure: the mean absolute difference
// over all RGB samples (0-255) and the share of pixels where any channel
// differs by more than 64, over the common area of the two images.
#pragma once

#include <string>

#include "support/TestPaths.h"

namespace qvxtest {

struct RenderComparison {
    int width = 0, height = 0;        // ours
    int refWidth = 0, refHeight = 0;  // mutool's
    double mean = -1;
    double share = -1;
    // The share of the cells of 16 x 16 pixels that hold ink (a pixel more
    // than 64 below white in a channel) on one page but not on the other:
    // where a stand-in font of another design draws the same text, glyph
    // shapes hardly count, while missing or misplaced text does.
    double cellShare = -1;
    // Pixels that hold ink, on the common area: ours and mutool's. Where
    // text goes missing their ratio falls far below 1.
    long inkPixels = -1, refInkPixels = -1;
    double inkRatio() const { return refInkPixels > 0 ? double(inkPixels) / double(refInkPixels) : -1; }
};

// Renders page of file with the render tool (its path in renderTool) and with
// mutool into dir, and compares the two. False, with the reason in *error,
// when either tool or the comparison fails.
bool compareRenderWithMutool(const std::string& renderTool, const TempDir& dir,
                             const std::string& file, int page, int dpi, RenderComparison* out,
                             std::string* error);

// The same for a page already rendered into the PNG file image by other
// means (e.g. Ghostscript drawing converted output).
bool compareImageWithMutool(const std::string& image, const TempDir& dir, const std::string& file,
                            int page, int dpi, RenderComparison* out, std::string* error);

// PostScript or PDF drawn by Ghostscript at dpi (every page; a file of one
// page gives one PNG), anti-aliased as mutool draws, into the PNG file png
// (an EPS file cropped to its bounding box when epsCrop). False, with the
// reason in *error, when Ghostscript fails.
bool ghostscriptPng(const std::string& postScript, const std::string& png, int dpi, bool epsCrop,
                    std::string* error);

// PostScript (a file our PostScript output wrote of page of file) drawn by
// Ghostscript as above into dir, and compared with mutool's drawing of that
// page. False, with the reason in *error, when Ghostscript, mutool or the
// comparison fails.
bool comparePostScriptWithMutool(const std::string& postScript, const TempDir& dir,
                                 const std::string& file, int page, int dpi,
                                 RenderComparison* out, std::string* error,
                                 bool epsCrop = false);

// PostScript of page 1 of file drawn by Ghostscript and held against
// mutool's drawing of that page by the measure, within maxMean and
// maxShare and a pixel of its size; what is measured is printed after
// label. Test failures when it is not.
void expectPostScriptNearMutool(const std::string& postScript, const TempDir& dir,
                                const std::string& file, bool epsCrop, const std::string& label,
                                double maxMean, double maxShare);

// Two PNG files compared by the same measure, the second as the reference
// (e.g. Ghostscript drawing converted output against our own raster output).
bool compareImages(const std::string& image, const std::string& reference, RenderComparison* out,
                   std::string* error);

}  // namespace qvxtest
