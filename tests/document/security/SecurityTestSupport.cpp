/*
 * Turns the text form of one PDF object into a PdfObject tree, so that a test can write its input
 * as text. parseObjectText runs a recursive-descent parser over the string, and a nested array
 * element or dictionary value goes through the same parse call one level deeper. The parser keeps
 * a single position that moves forward, except when a number turns out not to begin a reference
 * and the words after it are given back. A failure at any depth ends the whole parse, and the
 * partly built result is freed.
 */
#include "SecurityTestSupport.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace qvxsectest {

namespace {

class TextParser {
public:
    explicit TextParser(const std::string& t) : text(t), pos(0) {}

    bool parse(PdfObject* out, int depth) {
        // The outermost value has depth 0, so 51 levels are accepted and the next is refused. This
        // bounds the recursion on deeply nested input.
        if (depth > 50) {
            return false;
        }
        skipSpace();
        if (pos >= text.size()) {
            return false;
        }
        char c = text[pos];
        // Tested before the single '<' below; otherwise a dictionary would be taken for a hex
        // string.
        if (c == '<' && pos + 1 < text.size() && text[pos + 1] == '<') {
            pos += 2;
            out->initDict(static_cast<CrossRefTable*>(nullptr));
            for (;;) {
                skipSpace();
                if (text.compare(pos, 2, ">>") == 0) {
                    pos += 2;
                    return true;
                }
                if (pos >= text.size() || text[pos] != '/') {
                    return false;
                }
                ++pos;
                std::string key = readName();
                PdfObject value;
                if (!parse(&value, depth + 1)) {
                    return false;
                }
                out->getDict()->add(copyCString(key.c_str()), &value);
            }
        }
        if (c == '[') {
            ++pos;
            out->initArray(nullptr);
            for (;;) {
                skipSpace();
                if (pos < text.size() && text[pos] == ']') {
                    ++pos;
                    return true;
                }
                PdfObject value;
                if (!parse(&value, depth + 1)) {
                    return false;
                }
                out->getArray()->add(&value);
            }
        }
        if (c == '<') {
            ++pos;
            std::string bytes;
            std::string digits;
            while (pos < text.size() && text[pos] != '>') {
                if (std::isxdigit(static_cast<unsigned char>(text[pos]))) {
                    digits += text[pos];
                }
                ++pos;
            }
            ++pos;
            // An odd last digit counts as if a 0 followed it: <ABC> gives the bytes AB and C0.
            if (digits.size() % 2) {
                digits += '0';
            }
            for (size_t i = 0; i < digits.size(); i += 2) {
                bytes += static_cast<char>(std::strtol(digits.substr(i, 2).c_str(), nullptr, 16));
            }
            out->initString(new ByteString(bytes.data(), static_cast<int>(bytes.size())));
            return true;
        }
        if (c == '(') {
            return parseLiteral(out);
        }
        if (c == '/') {
            ++pos;
            out->initName(copyCString(readName().c_str()));
            return true;
        }
        std::string word = readWord();
        if (word == "true" || word == "false") {
            out->initBoolean(word == "true");
            return true;
        }
        if (word == "null") {
            out->initNull();
            return true;
        }
        // A stray delimiter such as ')' gives an empty word. Refusing it keeps the array loop from
        // going round without moving on.
        if (word.empty()) {
            return false;
        }
        if (word.find('.') != std::string::npos) {
            out->initReal(std::strtod(word.c_str(), nullptr));
            return true;
        }
        int number = std::atoi(word.c_str());
        // "N G R" is a reference.
        size_t save = pos;
        // Looks two words ahead: "7 0 R" becomes a reference, while in "7 0 2" the third word is
        // not R, so the result is the integer 7 and pos returns to just after it.
        skipSpace();
        std::string gen = readWord();
        skipSpace();
        std::string r = readWord();
        if (!gen.empty() && std::isdigit(static_cast<unsigned char>(gen[0])) && r == "R") {
            out->initRef(number, std::atoi(gen.c_str()));
            return true;
        }
        pos = save;
        out->initInteger(number);
        return true;
    }

private:
    static bool isDelimiter(char c) {
        // strchr also finds the terminating NUL, so a zero byte ends a word or name too.
        return std::strchr("()<>[]{}/%", c) != nullptr || std::isspace(static_cast<unsigned char>(c));
    }

    void skipSpace() {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
    }

    std::string readWord() {
        std::string w;
        while (pos < text.size() && !isDelimiter(text[pos])) {
            w += text[pos++];
        }
        return w;
    }

    std::string readName() {
        std::string w;
        while (pos < text.size() && !isDelimiter(text[pos])) {
            // #41 becomes 'A'. A '#' with fewer than two characters after it is kept as it stands.
            if (text[pos] == '#' && pos + 2 < text.size()) {
                w += static_cast<char>(std::strtol(text.substr(pos + 1, 2).c_str(), nullptr, 16));
                pos += 3;
            } else {
                w += text[pos++];
            }
        }
        return w;
    }

    // Balanced inner parentheses belong to the content: in (a(b)c) nesting goes 1, 2, 1, 0 and the
    // bytes are a(b)c.
    bool parseLiteral(PdfObject* out) {
        ++pos;
        std::string bytes;
        int nesting = 1;
        while (pos < text.size()) {
            char c = text[pos++];
            if (c == '\\' && pos < text.size()) {
                char e = text[pos++];
                switch (e) {
                case 'n': bytes += '\n'; break;
                case 'r': bytes += '\r'; break;
                case 't': bytes += '\t'; break;
                case 'b': bytes += '\b'; break;
                case 'f': bytes += '\f'; break;
                case '\n': break;
                default:
                    // One to three octal digits: \101 takes v through 1, 8 and 65, which is 'A'.
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int k = 0; k < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++k) {
                            v = v * 8 + (text[pos++] - '0');
                        }
                        bytes += static_cast<char>(v);
                    } else {
                        bytes += e;
                    }
                }
                // Skips the nesting count below, so an escaped parenthesis needs no partner.
                continue;
            }
            if (c == '(') {
                ++nesting;
            } else if (c == ')' && --nesting == 0) {
                out->initString(new ByteString(bytes.data(), static_cast<int>(bytes.size())));
                return true;
            }
            bytes += c;
        }
        return false;
    }

    // A reference, not a copy: the string has to outlive the parser.
    const std::string& text;
    size_t pos;
};

}  // namespace

bool parseObjectText(const std::string& text, PdfObject* out) {
    TextParser parser(text);
    // Text after the first complete value is not looked at.
    if (!parser.parse(out, 0)) {
        out->free();
        return false;
    }
    return true;
}

}  // namespace qvxsectest
