// EexecWriter: writes the encrypted private part of a Type 1 font program,
// and the text that every Type 1 program written here shares.
//
// Every plaintext byte goes through the eexec cipher of the Adobe Type 1
// Font Format (initial key 55665, constants 52845 and 22719) and is written
// either as the cipher byte itself or, in hex mode, as two upper-case hex
// digits with a line break after every 64 digits. One writer serves the
// encrypted part of one font: its cipher register and column carry across
// every write.
#pragma once

#include "fontfile/FontFileBase.h"

class ByteString;

struct EexecWriter {
    EexecWriter(FontWriteFunc func, void* outStream, int hexFlag)
        : writeFunc(func), stream(outStream), hex(hexFlag), r(55665), column(0) {}

    // Encrypts and writes the bytes of a NUL-terminated text (up to the NUL).
    void writeText(const char* text);
    // Encrypts and writes count bytes, NULs included.
    void writeBytes(const char* data, int count);

    // The start of the encrypted part: the four leading bytes the format
    // puts first, "dup /Private 32 dict dup begin", the procedures RD, ND
    // and NP, MinFeature and password.
    void writePrivateStart();
    // The end of the encrypted part, after the last CharStrings entry: the
    // two "end" lines, the puts of CharStrings and Private, definefont and
    // "mark currentfile closefile".
    void writeFontEnd();
    // Plain again: a line end when a hex line is open, eight lines of 64
    // zeros and "cleartomark".
    void writeTrailer();

    FontWriteFunc writeFunc;
    void* stream;      // the caller's stream, passed back unchanged
    int hex;           // boolean: hex digits instead of binary
    unsigned short r;  // cipher register
    int column;        // hex digits written on the current line

private:
    // Encrypts one byte into out (one cipher byte, or two hex digits and a
    // line break where the line is full): the count of bytes put there.
    int encodeByte(unsigned char plain, char* out);
};

// The lenIV bytes put in front of every charstring written: any fixed
// values serve.
const int charstringLenIV = 4;

// Type 1 charstring encryption (key 4330, Adobe Type 1 Font Format 7.3) of
// the bytes of s from start on, in place.
void encryptCharstring(ByteString* s, int start);

// Writes the "/Encoding ... def" entry of a font dictionary for a table of
// 256 glyph names (null = no glyph): "StandardEncoding" for the shared
// standard table, else an array of 256 names, .notdef where the table (or
// a null table) has none, each name written as one name token.
void writeType1Encoding(const char* const* table, FontWriteFunc outputFunc, void* outputStream);
