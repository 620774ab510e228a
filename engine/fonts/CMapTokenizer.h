// CMapTokenizer: splits the text of a CMap (a CMap file, an embedded CMap
// stream or a ToUnicode CMap) into PostScript-style tokens, one byte of
// look-ahead at a time, for the CMap and ToUnicode parsers. It knows no CMap
// keywords and owns nothing: the caller prepares the byte source before the
// first token and closes it after the last.
//
// Bytes come through a CharSourceFunc, which returns the next byte (0-255),
// or -1 at the end of the input and on every call after it. Three sources are
// provided: a PDF stream, an open C file and a byte string read by length.
#pragma once

#include <cstdio>

class Stream;

// The next input byte 0-255, or -1 at the end (and on every later call).
using CharSourceFunc = int (*)(void* data);

// data: a Stream that the caller has reset; Stream::readChar.
int streamCharSource(void* data);
// data: a FILE open for reading; fgetc.
int fileCharSource(void* data);

// A cursor over bytes held in memory. The input ends at end, not at a NUL
// byte: a NUL is an ordinary (white-space) byte of the text.
struct StringCharCursor {
    const char* pos;
    const char* end;
};
// data: a StringCharCursor; the byte at pos, which then moves on by one.
int stringCharSource(void* data);

class CMapTokenizer {
public:
    CMapTokenizer(CharSourceFunc sourceFunc, void* sourceData)
        : sourceFunc(sourceFunc), sourceData(sourceData), lookAhead(-1) {}

    // The next byte without consuming it.
    int peekChar();
    // The next byte, consumed.
    int readChar();

    // Reads the next token into buffer (size bytes, at least 2) as a
    // NUL-terminated string of at most size - 1 bytes; bytes beyond that are
    // consumed but dropped. length receives the stored count. Returns 1 for a
    // token, 0 at the end of the input (buffer empty, length 0).
    int nextToken(char* buffer, int size, int* length);

    // The buffer size both CMap parsers use.
    static constexpr int tokenBufferSize = 256;

private:
    CharSourceFunc sourceFunc;
    void* sourceData;
    int lookAhead;
};
