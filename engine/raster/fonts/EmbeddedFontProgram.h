// Reading a font program embedded in a PDF file (the decoded data of a
// FontFile, FontFile2 or FontFile3 stream) into memory for the font engine.
#pragma once

#include "foundation/Memory.h"

class PageWorkBudget;
class Stream;
class Type1FontFile;

// Most bytes an embedded font program may take; a larger one (a damaged or
// crafted stream that decodes without end) is refused.
constexpr int maxEmbeddedFontProgram = 64 << 20;

// Reads the stream from its start to its end into a new block (for a font
// loader) and stores the byte count in *length, each chunk paid for from
// budget (when given) before it is decoded. Null when the stream holds no
// data, more than maxEmbeddedFontProgram bytes (*tooLarge set, when
// given), or when the page cannot pay for it.
MemArray<unsigned char> readEmbeddedFontProgram(Stream* stream, int* length,
                                                PageWorkBudget* budget = nullptr,
                                                bool* tooLarge = nullptr);

// An embedded Type 1 program written anew by our own reader of it (the
// program PostScript output prints), for one the font engine cannot open
// as it stands though its parts are whole: a PFB program whose cipher
// starts with bytes that look like white space, or one whose cipher
// follows "eexec" at once (found through the stream's Length1), whether a
// simple font or a CID font shows it. Null, with *length 0, when our
// reader cannot read it either.
MemArray<unsigned char> rebuildEmbeddedType1Program(Stream* stream, int* length);
// The same from the program's bytes already read from stream.
MemArray<unsigned char> rebuildEmbeddedType1Program(const unsigned char* data, int dataLength, Stream* stream,
                                                    int* length);
// The same from our reader of the program.
MemArray<unsigned char> rebuildEmbeddedType1Program(Type1FontFile* reader, int* length);
