#include "support/SuitePairs.h"

namespace qvxtest {

const std::vector<SuitePair>& suitePairs() {
    static const std::vector<SuitePair> pairs = {
        {"pdfjs/bitmap-refine-template1-tpgron.pdf", "pdfjs/bitmap-refine-template1.pdf",
         "JBIG2 refinement template 1 with typical prediction: the same refinement without it"},
    };
    return pairs;
}

}  // namespace qvxtest
