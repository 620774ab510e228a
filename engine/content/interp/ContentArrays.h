// Reading numbers out of the arrays of content resources (boxes, matrices,
// dash arrays).
#pragma once

#include "document/PdfObject.h"

// The first n elements of an array as numbers (integers converted, anything
// else 0); false when the array is shorter.
inline bool readNumbers(PdfArray* array, int n, double* out) {
    if (array->getLength() < n) return false;
    for (int i = 0; i < n; ++i) {
        PdfObject element;
        array->get(i, &element);
        out[i] = element.isNumber() ? element.getNumber() : 0;
    }
    return true;
}

// The first min(n, length) elements as numbers; the others keep their value.
inline void readLeadingNumbers(PdfArray* array, int n, double* out) {
    readNumbers(array, array->getLength() < n ? array->getLength() : n, out);
}
