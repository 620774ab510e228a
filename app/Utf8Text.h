// UTF-8 as the program meets it in file names: on Linux a name is bytes,
// and nothing makes those bytes well-formed UTF-8. What is shown of a name
// keeps its well-formed characters and spells every other byte out; the
// name itself (for opening the file and naming its outputs) stays as it is.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts s (n bytes
// available): 1 to 4, or 0 when s starts none (a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF, a sequence
// cut short).
inline size_t wellFormedUtf8Length(const unsigned char* s, size_t n) {
    if (n == 0) return 0;
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    const size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (length == 0 || length > n) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((s[k] & 0xc0) != 0x80) return 0;
    }
    if (length == 3) {
        const unsigned int cp = ((c & 0x0fu) << 12) | ((s[1] & 0x3fu) << 6);
        if (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    } else if (length == 4) {
        const unsigned int cp = ((c & 0x07u) << 18) | ((s[1] & 0x3fu) << 12);
        if (cp < 0x10000 || cp > 0x10ffff) return 0;
    }
    return length;
}

// text as it can be shown: its well-formed UTF-8 unchanged, every other
// byte as "\xHH" (two capital hexadecimal digits). The result is always
// well-formed UTF-8; text that already is comes back unchanged.
inline std::string readableText(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const size_t length = wellFormedUtf8Length(s + i, n - i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", s[i]);
        out += hex;
        ++i;
    }
    return out;
}
