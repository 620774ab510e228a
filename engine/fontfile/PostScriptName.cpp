/*
 * Appends arbitrary bytes as the body of a PostScript name, testing each one and escaping those
 * that would end the token.
 */
#include "fontfile/PostScriptName.h"

#include "foundation/ByteString.h"

bool needsPostScriptNameEscape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return true;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

void appendPostScriptName(ByteString* out, const char* text, int length) {
    static const char hexDigits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        // Unsigned, so that a byte from 0x80 up gives a table index of 8 to 15 below; '/' (0x2f)
        // comes out as #2f.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (needsPostScriptNameEscape(c)) {
            out->appendChar('#');
            out->appendChar(hexDigits[c >> 4]);
            out->appendChar(hexDigits[c & 0x0f]);
        } else {
            out->appendChar(static_cast<char>(c));
        }
    }
}
