// EexecWriter: writes the encrypted private part of a Type 1 font program.
//
// Every plaintext byte goes through the eexec cipher of the Adobe Type 1
// Font Format (initial key 55665, constants 52845 and 22719) and is written
// either as the cipher byte itself or, in hex mode, as two upper-case hex
// digits with a line break after every 64 digits. One writer serves the
// encrypted part of one font: its cipher register and column carry across
// every write.
#pragma once

#include "fontfile/FontFileBase.h"

struct EexecWriter {
    EexecWriter(FontWriteFunc func, void* outStream, int hexFlag)
        : writeFunc(func), stream(outStream), hex(hexFlag), r(55665), column(0) {}

    // Encrypts and writes the bytes of a NUL-terminated text (up to the NUL).
    void writeText(const char* text);
    // Encrypts and writes count bytes, NULs included.
    void writeBytes(const char* data, int count);

    FontWriteFunc writeFunc;
    void* stream;      // the caller's stream, passed back unchanged
    int hex;           // boolean: hex digits instead of binary
    unsigned short r;  // cipher register
    int column;        // hex digits written on the current line

private:
    void writeByte(unsigned char plain);
};
