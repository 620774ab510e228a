/*
 * Keeps the table in a function-local static, built on the first call and shared from then on, so
 * the returned reference stays good for the rest of the test run.
 */
#include "support/SuitePairs.h"

namespace qvxtest {

const std::vector<SuitePair>& suitePairs() {
    static const std::vector<SuitePair> pairs = {
        {"pdfjs/bitmap-refine-template1-tpgron.pdf", "pdfjs/bitmap-refine-template1.pdf",
         "JBIG2 refinement template 1 with typical prediction: the same refinement without it"},
        {"pdfjs/bitmap-symbol-symhuffrefine-textrefine.pdf", "pdfjs/bitmap-refine-template1.pdf",
         "JBIG2 Huffman symbol dictionaries, one of refined and aggregate symbols, and a Huffman text region "
         "with refinement: the same page as a refinement region"},
    };
    return pairs;
}

}  // namespace qvxtest
