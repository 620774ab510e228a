// Reading a font program embedded in a PDF file (the decoded data of a
// FontFile, FontFile2 or FontFile3 stream) into memory for the font engine.
#pragma once

#include "foundation/Memory.h"

class Stream;

// Most bytes an embedded font program may take; a larger one (a damaged or
// crafted stream that decodes without end) is refused.
constexpr int maxEmbeddedFontProgram = 64 << 20;

// Reads the stream from its start to its end into a new block (for a font
// loader) and stores the byte count in *length. Null when the stream holds
// no data or more than maxEmbeddedFontProgram bytes.
MemArray<unsigned char> readEmbeddedFontProgram(Stream* stream, int* length);
