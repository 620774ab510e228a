/*
 * Splits a byte source into tokens with the help of a table of character classes. The tokenizer
 * skips white space and comments, then lets the first byte choose the form: parenthesised string,
 * hex string, lone square bracket or word. Bytes pass through a one-byte look-ahead, so a byte
 * that was peeked at has already left the source and must be fetched through the tokenizer.
 */
#include "fonts/CMapTokenizer.h"

#include "document/Stream.h"

namespace {

// 0: regular, 1: white space, 2: delimiter.
enum : unsigned char { Regular = 0, White = 1, Delimiter = 2 };

constexpr unsigned char classOf(int c) {
    switch (c) {
        case 0x00: case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20:
            return White;
        case '%': case '(': case ')': case '/': case '<': case '>':
        case '[': case ']': case '{': case '}':
            return Delimiter;
        default:
            return Regular;
    }
}

struct CharClassTable {
    unsigned char cls[256];
    constexpr CharClassTable() : cls() {
        for (int c = 0; c < 256; ++c) cls[c] = classOf(c);
    }
};

constexpr CharClassTable charClasses;

// The sign test keeps the end marker -1 from indexing the table; the end is thus neither white nor
// regular, which also ends a word.
inline bool isWhite(int c) { return c >= 0 && charClasses.cls[c] == White; }
inline bool isRegular(int c) { return c >= 0 && charClasses.cls[c] == Regular; }

}  // namespace

int streamCharSource(void* data) { return static_cast<Stream*>(data)->readChar(); }

int fileCharSource(void* data) {
    const int c = std::fgetc(static_cast<FILE*>(data));
    return c == EOF ? -1 : c;
}

int stringCharSource(void* data) {
    auto* cursor = static_cast<StringCharCursor*>(data);
    if (cursor->pos >= cursor->end) return -1;
    return static_cast<unsigned char>(*cursor->pos++);
}

int CMapTokenizer::peekChar() {
    // A negative look-ahead means both "nothing held" and "end reached", so the source is asked
    // again after its end and must keep answering -1.
    if (lookAhead < 0) lookAhead = sourceFunc(sourceData);
    return lookAhead;
}

int CMapTokenizer::readChar() {
    const int c = peekChar();
    lookAhead = -1;
    return c;
}

int CMapTokenizer::nextToken(char* buffer, int size, int* length) {
    // Skip white space and comments.
    int c;
    bool inComment = false;
    for (;;) {
        c = readChar();
        if (c < 0) {
            buffer[0] = '\0';
            *length = 0;
            return 0;
        }
        if (inComment) {
            if (c == '\n' || c == '\r') inComment = false;
        } else if (c == '%') {
            inComment = true;
        } else if (!isWhite(c)) {
            break;
        }
    }

    int n = 0;
    auto store = [&](int byte) {
        // One byte stays free for the NUL. An overlong hex string loses its closing '>', by which
        // the ToUnicode parser's isHexString then rejects it.
        if (n < size - 1) buffer[n++] = static_cast<char>(byte);
    };
    store(c);

    if (c == '(') {
        // Literal string: up to the first ')' not preceded by a backslash;
        // escapes are kept as they stand and parentheses do not nest.
        int previous = c;
        for (;;) {
            const int d = readChar();
            if (d < 0) break;
            store(d);
            if (d == ')' && previous != '\\') break;
            previous = d;
        }
    } else if (c == '<') {
        // Hex string: white space dropped, everything else kept up to '>'.
        for (;;) {
            const int d = readChar();
            if (d < 0) break;
            if (isWhite(d)) continue;
            store(d);
            if (d == '>') break;
        }
    } else if (c != '[' && c != ']') {
        // A word: regular bytes up to the next white space or delimiter.
        while (isRegular(peekChar())) store(readChar());
    }

    buffer[n] = '\0';
    *length = n;
    return 1;
}
