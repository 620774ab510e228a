/*
 * Measures how far two renderings of a page lie apart by running outside programs and reading back
 * the numbers a Python script prints. Each route ends in compareImages: a PNG from the render tool
 * or from Ghostscript goes through compareImageWithMutool, which draws the reference first. The
 * intermediate images have fixed names inside the caller's directory, so a later call with the
 * same directory overwrites them. A failing step stops the chain and leaves its reason in *error,
 * which success doesn't touch.
 */
#include "support/RenderCompare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace qvxtest {

namespace {

// Compares two PNG files; prints "W H W2 H2 MEAN SHARE CELLSHARE INK INK2".
const char* const kComparePng = R"(
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int32)
b = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int32)
h = min(a.shape[0], b.shape[0]); w = min(a.shape[1], b.shape[1])
d = np.abs(a[:h, :w] - b[:h, :w])
ch, cw = h // 16 * 16, w // 16 * 16
cell = 0.0
if ch and cw:
    ia = (255 - a[:ch, :cw]).max(axis=2) > 64
    ib = (255 - b[:ch, :cw]).max(axis=2) > 64
    ca = ia.reshape(ch // 16, 16, cw // 16, 16).any(axis=(1, 3))
    cb = ib.reshape(ch // 16, 16, cw // 16, 16).any(axis=(1, 3))
    cell = (ca != cb).mean()
ink = lambda x: int(((255 - x[:h, :w]).max(axis=2) > 64).sum())
print(a.shape[1], a.shape[0], b.shape[1], b.shape[0], d.mean(), (d.max(axis=2) > 64).mean(), cell,
      ink(a), ink(b))
)";

}  // namespace

bool compareRenderWithMutool(const std::string& renderTool, const TempDir& dir,
                             const std::string& file, int page, int dpi, RenderComparison* out,
                             std::string* error) {
    const std::string dpiText = std::to_string(dpi), pageText = std::to_string(page);
    const std::string prefix = dir.file("ours");
    const CommandResult ours = runCommand(
        {renderTool, "-r", dpiText, "-f", pageText, "-l", pageText, file, prefix});
    if (ours.exitCode != 0) {
        *error = "the render tool ended with " + std::to_string(ours.exitCode);
        return false;
    }
    // The page number goes in without padding: page 3 is looked for as ours-3.png, so the render
    // tool has to name its output that way.
    return compareImageWithMutool(prefix + "-" + pageText + ".png", dir, file, page, dpi, out,
                                  error);
}

bool compareImageWithMutool(const std::string& image, const TempDir& dir, const std::string& file,
                            int page, int dpi, RenderComparison* out, std::string* error) {
    const std::string dpiText = std::to_string(dpi), pageText = std::to_string(page);
    const std::string reference = dir.file("ref.png");
    // A ref.png left by an earlier call would make the check below take an old page for a new one.
    std::remove(reference.c_str());
    const CommandResult ref = runCommand(
        {"mutool", "draw", "-q", "-r", dpiText, "-F", "png", "-o", reference, file, pageText});
    // mutool draws a page whose content has errors it stepped over (unknown
    // operators, say) and then ends with 1: the page it wrote is the
    // reference. Any other failure, or no page, is one.
    std::FILE* written = std::fopen(reference.c_str(), "rb");
    if (written) std::fclose(written);
    // After the close, written serves only as a flag that the file exists. Exit code 1 with a file
    // passes, 1 without a file fails, and 2 fails even with a file.
    if (ref.exitCode != 0 && !(ref.exitCode == 1 && written)) {
        *error = "mutool draw ended with " + std::to_string(ref.exitCode);
        return false;
    }
    return compareImages(image, reference, out, error);
}

bool ghostscriptPng(const std::string& postScript, const std::string& png, int dpi, bool epsCrop,
                    std::string* error) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=png16m", "-r" + std::to_string(dpi),
                                     "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                     "-sOutputFile=" + png};
    if (epsCrop) argv.push_back("-dEPSCrop");
    argv.push_back(postScript);
    const CommandResult gs = runCommand(argv);
    // Stricter than for mutool: a nonzero exit is refused even if a PNG was written.
    if (gs.exitCode != 0) {
        *error = "gs ended with " + std::to_string(gs.exitCode);
        return false;
    }
    return true;
}

void expectPostScriptNearMutool(const std::string& postScript, const TempDir& dir,
                                const std::string& file, bool epsCrop, const std::string& label,
                                double maxMean, double maxShare) {
    RenderComparison r;
    std::string error;
    // A failed ASSERT returns from this helper only; the calling test runs on unless it checks for
    // fatal failures. At 72 dpi one pixel is one point.
    ASSERT_TRUE(comparePostScriptWithMutool(postScript, dir, file, 1, 72, &r, &error, epsCrop))
        << error;
    std::printf("%s: mean %.3f, share %.5f, ink %.3f\n", label.c_str(), r.mean, r.share,
                r.inkRatio());
    // The mean and share cover only the common area, so a page cut short could still score well;
    // the sizes need their own check.
    EXPECT_LE(std::abs(r.width - r.refWidth), 1);
    EXPECT_LE(std::abs(r.height - r.refHeight), 1);
    EXPECT_LE(r.mean, maxMean);
    EXPECT_LE(r.share, maxShare);
}

bool comparePostScriptWithMutool(const std::string& postScript, const TempDir& dir,
                                 const std::string& file, int page, int dpi,
                                 RenderComparison* out, std::string* error, bool epsCrop) {
    const std::string png = dir.file("gs.png");
    // The && keeps mutool from running after a Ghostscript failure, so *error keeps that reason.
    return ghostscriptPng(postScript, png, dpi, epsCrop, error) &&
           compareImageWithMutool(png, dir, file, page, dpi, out, error);
}

// Cells cover whole blocks of 16 pixels only: for 612 x 792 pixels that is 608 x 784, or 38 x 49 =
// 1862 cells, and the right and bottom remainders don't count. An image under 16 pixels either way
// gives a cellShare of 0.
bool compareImages(const std::string& image, const std::string& reference, RenderComparison* out,
                   std::string* error) {
    std::string text;
    if (!runPython(kComparePng, {image, reference}, &text)) {
        *error = "the comparison script failed";
        return false;
    }
    // The order must match the script's print call, since the values carry no names.
    std::istringstream in(text);
    in >> out->width >> out->height >> out->refWidth >> out->refHeight >> out->mean >> out->share >>
        out->cellShare >> out->inkPixels >> out->refInkPixels;
    // One check covers all nine values, because a failed extraction makes the later ones fail too.
    // By then *out may be partly overwritten.
    if (!in) {
        *error = "the comparison printed no result";
        return false;
    }
    return true;
}

}  // namespace qvxtest
