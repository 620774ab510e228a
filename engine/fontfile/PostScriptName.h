// PostScriptName: names taken from a file (glyph names, font names) written
// as one PostScript name token.
//
// A PostScript name ends at a blank, a line end, a delimiter ( ) < > [ ] { }
// / or the comment character %, so a name from a PDF file or a font program
// could otherwise close the token and put its own code into the output.
// Such bytes, and every byte outside printable ASCII, are written as "#"
// and two lower-case hexadecimal digits. The page fonts, the converted font
// programs and the Type 3 fonts all use this one form, so that a glyph name
// in an encoding still finds the same name in a font's CharStrings.
#pragma once

class ByteString;

// True for a byte that cannot stand in a PostScript name token as it is.
bool needsPostScriptNameEscape(unsigned char c);

// Appends the length bytes of text as the body of a name token (the caller
// writes the "/").
void appendPostScriptName(ByteString* out, const char* text, int length);
