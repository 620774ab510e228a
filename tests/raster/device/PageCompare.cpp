/*
 * Renders one page with two programs, then has a Python script measure how far the two PNG files
 * differ. Each step needs the files of the one before, so the first failure returns early with its
 * reason in failure and ok still false.
 */
#include "raster/device/PageCompare.h"

#include <sstream>

#include "support/TestPaths.h"

namespace qvxtest {

namespace {

// Compares two PNG files; prints "W H W2 H2 MEAN SHARE".
const char* const kComparePng = R"(
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int32)
b = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int32)
h = min(a.shape[0], b.shape[0]); w = min(a.shape[1], b.shape[1])
d = np.abs(a[:h, :w] - b[:h, :w])
print(a.shape[1], a.shape[0], b.shape[1], b.shape[0], d.mean(), (d.max(axis=2) > 64).mean())
)";

}  // namespace

PageDifference compareWithMutool(const std::string& file, int page, int dpi,
                                 const std::string& workDir) {
    PageDifference r;
    const std::string res = std::to_string(dpi), pageText = std::to_string(page);
    // The file names in workDir are fixed, so calls running at the same time need separate
    // folders.
    const std::string prefix = workDir + "/ours";
    const CommandResult ours =
        runCommand({QVX_PAGERENDER, "-r", res, "-f", pageText, "-l", pageText, file, prefix});
    if (ours.exitCode != 0) {
        r.failure = "render tool exit code " + std::to_string(ours.exitCode);
        return r;
    }
    const std::string reference = workDir + "/ref.png";
    const CommandResult ref = runCommand(
        {"mutool", "draw", "-q", "-r", res, "-F", "png", "-o", reference, file, pageText});
    if (ref.exitCode != 0) {
        r.failure = "mutool exit code " + std::to_string(ref.exitCode);
        return r;
    }
    std::string out;
    // The render tool adds the page number to the prefix: page 3 is read from "ours-3.png". Our
    // image goes first because the script prints the first image's size first.
    if (!runPython(kComparePng, {prefix + "-" + pageText + ".png", reference}, &out)) {
        r.failure = "comparison script failed";
        return r;
    }
    std::istringstream in(out);
    in >> r.width >> r.height >> r.referenceWidth >> r.referenceHeight >> r.mean >> r.share;
    // One missing or malformed number among the six fails the stream; fields read before it keep
    // their values, so check ok first.
    r.ok = static_cast<bool>(in);
    if (!r.ok) r.failure = "unreadable comparison output: " + out;
    return r;
}

}  // namespace qvxtest
