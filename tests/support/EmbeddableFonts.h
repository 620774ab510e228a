// Font programs of the machine's own fonts, ready to embed in the PDF files
// tests write: the URW Nimbus Sans Type 1 program whole, DejaVu Sans as a
// TrueType program and Nimbus Sans as a bare CFF program, both cut by
// fontTools to the glyphs of a text.
#pragma once

#include <string>

#include "support/TestPaths.h"
#include "support/Type1Programs.h"

namespace qvxtest {

struct EmbeddableFonts {
    std::string type1;   // the .t1 file as it is (binary encrypted part)
    Type1Parts type1Parts;
    std::string trueType;
    std::string cff;     // the 'CFF ' table of the OpenType file
};

// Prepares the programs in dir for the glyphs of text; false, with why in
// *error, when a font file or fontTools (python3-fonttools) is missing.
bool prepareEmbeddableFonts(const TempDir& dir, const std::string& text, EmbeddableFonts* out,
                            std::string* error);

}  // namespace qvxtest
