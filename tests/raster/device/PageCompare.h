// One page rendered by the render tool and by `mutool draw` at the same
// resolution, compared by the project's measure: the mean absolute
// difference over all RGB samples (0-255) and the share of pixels where a
// channel differs by more than 64, over the common area.
#pragma once

#include <string>

namespace qvxtest {

struct PageDifference {
    bool ok = false;  // both renderings and the comparison ran
    std::string failure;
    int width = 0, height = 0, referenceWidth = 0, referenceHeight = 0;
    double mean = -1, share = -1;
};

// workDir: a writable folder for the two PNG files.
PageDifference compareWithMutool(const std::string& file, int page, int dpi,
                                 const std::string& workDir);

}  // namespace qvxtest
