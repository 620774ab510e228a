// Files of the shared corpus that belong to one test suite and code the
// same page in different ways, so that their pages must come out alike,
// pixel for pixel. They are not in the corpus index, and mutool (with the
// jbig2dec inside it) draws the first of each pair wrong, so the second is
// the reference.
#pragma once

#include <vector>

namespace qvxtest {

struct SuitePair {
    const char* file;    // below corpusDir()
    const char* sameAs;  // the file whose page it must equal
    const char* why;
};

const std::vector<SuitePair>& suitePairs();

}  // namespace qvxtest
