// HTML text escaping, shared by the HTML conversion's index page and the HTML
// module's pages, so that both treat every character alike.
#pragma once

#include "Utf8Text.h"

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
        const size_t length = wellFormedUtf8Length(s + i, n - i);
        if (length > 0) {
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
