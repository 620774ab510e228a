// HTML text escaping, shared by the HTML conversion's index page and the HTML
// module's pages, so that both treat every character alike.
#pragma once

#include <cstddef>
#include <string>

// Appends the UTF-8 text escaped for HTML: the markup characters as
// entities; a control character, or a byte that does not start a well-formed
// UTF-8 sequence, becomes U+FFFD (HTML text may hold neither).
inline void appendHtmlEscaped(std::string& out, const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += "\xEF\xBF\xBD";
                else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) valid = (s[i + k] & 0xc0) == 0x80;
        if (valid && length == 3) {
            unsigned int cp = ((c & 0x0fu) << 12) | ((s[i + 1] & 0x3fu) << 6);
            valid = cp >= 0x800 && !(cp >= 0xd800 && cp <= 0xdfff);
        } else if (valid && length == 4) {
            unsigned int cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3fu) << 12);
            valid = cp >= 0x10000 && cp <= 0x10ffff;
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
}

inline std::string htmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    appendHtmlEscaped(out, text);
    return out;
}
