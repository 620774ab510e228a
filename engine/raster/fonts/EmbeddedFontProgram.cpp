#include "raster/fonts/EmbeddedFontProgram.h"

#include "fonts/PdfFont.h"

MemArray<unsigned char> readEmbeddedFontProgram(Stream* stream, int* length) {
    // One more byte than the cap is "too large": the reader then gives null.
    bool tooLarge = false;
    return fontread::readStreamData(stream, maxEmbeddedFontProgram, length, &tooLarge);
}
