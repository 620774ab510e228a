// Reading a PDF value written as text (e.g. "<< /Filter /FlateDecode >>", or
// the object text that `qpdf --show-object` prints) with the engine's own
// object parser, for tests that need a dictionary or array to work on.
#pragma once

#include <string>

#include "document/PdfObject.h"

namespace qvxtest {

// Parses the first value of text into out, with no cross-reference table
// (references stay references) and no stream objects. False, with out left
// free, when the text holds no value.
bool parsePdfValue(const std::string& text, PdfObject* out);

}  // namespace qvxtest
