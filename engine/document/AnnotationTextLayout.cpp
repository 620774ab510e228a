// Text layout of form-field appearances: the default appearance string
// ("DA", ISO 32000-1, 12.7.3.3) with its font and size, automatic sizes,
// single-line, multi-line and comb text fields, and list-box rows.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/Annotation.h"
#include "document/PdfTokenizer.h"
#include "fonts/FontDict.h"
#include "fonts/PdfFont.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"

namespace {

// Width of one byte at font size 1: the simple font's advance, or 0.5 for a
// CID-keyed or missing font.
double byteWidth(PdfFont* font, unsigned char c) {
    if (!font || font->isCidKeyed()) return 0.5;
    const char byte = static_cast<char>(c);
    uint32_t code = 0, unicode[8];
    int unicodeLength = 0;
    double dx = 0, dy = 0, ox = 0, oy = 0;
    font->nextChar(&byte, 1, &code, unicode, 8, &unicodeLength, &dx, &dy, &ox, &oy);
    return std::isfinite(dx) ? dx : 0;
}

double textWidth(PdfFont* font, const char* bytes, int length) {
    double sum = 0;
    for (int i = 0; i < length; ++i) sum += byteWidth(font, static_cast<unsigned char>(bytes[i]));
    return sum;
}

// A number at the start of a token (sign, digits, fraction, exponent); 0
// when there is none or it is not finite.
double parseLeadingNumber(const std::string& token) {
    size_t i = 0;
    while (i < token.size() && PdfTokenizer::isWhiteSpace(static_cast<unsigned char>(token[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    if (i >= token.size() || !(token[i] == '.' || (token[i] >= '0' && token[i] <= '9'))) return 0;
    double value = 0;
    const auto result = std::from_chars(token.data() + i, token.data() + token.size(), value,
                                        std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

// Keeps an automatically chosen size finite and within 0..maxAutoFontSize.
double clampAutoSize(double size) {
    if (!(size > 0)) return 0;
    return size < Annotation::maxAutoFontSize ? size : Annotation::maxAutoFontSize;
}

// The automatic size of one line: the height bound, lowered to what lets
// a text of width textWidth (at size 1) fill widthRoom; a text without width
// puts no bound on the size (rather than dividing by zero).
double autoLineSize(double heightBound, double widthRoom, double textWidth) {
    double size = heightBound;
    if (textWidth > 0) {
        const double widthBound = widthRoom / textWidth;
        if (widthBound < size) size = widthBound;
    }
    return clampAutoSize(std::floor(size));
}

std::string twoDigits(double v) {
    const std::unique_ptr<ByteString> s(ByteString::format("{0:.2f}", v));
    return std::string(s->cString(), static_cast<size_t>(s->length()));
}

// The "DA" string cut into tokens, with the positions of the last "Tf" font
// name and "Tm" matrix, and the font and size it selects.
struct DefaultAppearance {
    std::vector<std::string> tokens;
    int fontPos = -1;
    int matrixPos = -1;
    PdfFont* font = nullptr;
    double size = 0;

    DefaultAppearance(const ByteString* da, FontDict* fontDict, bool forceZapfDingbats) {
        if (!da) {
            engineError(ErrorKind::SyntaxError, -1, "Missing 'Tf' operator in field's DA string");
            return;
        }
        const int n = da->length();
        for (int i = 0; i < n;) {
            while (i < n && PdfTokenizer::isWhiteSpace(static_cast<unsigned char>(da->byteAt(i)))) {
                ++i;
            }
            const int start = i;
            while (i < n &&
                   !PdfTokenizer::isWhiteSpace(static_cast<unsigned char>(da->byteAt(i)))) {
                ++i;
            }
            if (i > start)
                tokens.emplace_back(da->cString() + start, static_cast<size_t>(i - start));
        }
        for (size_t i = 2; i < tokens.size(); ++i) {
            if (tokens[i] == "Tf") {
                fontPos = static_cast<int>(i) - 2;
            } else if (i >= 6 && tokens[i] == "Tm") {
                matrixPos = static_cast<int>(i) - 6;
            }
        }
        if (forceZapfDingbats && fontPos >= 0 && tokens[fontPos] != "/ZaDb") {
            tokens[fontPos] = "/ZaDb";
        }
        if (fontPos < 0) {
            engineError(ErrorKind::SyntaxError, -1, "Missing 'Tf' operator in field's DA string");
            return;
        }
        const std::string& name = tokens[fontPos];
        if (!name.empty() && name[0] == '/') {
            font = fontDict ? fontDict->lookup(name.c_str() + 1) : nullptr;
            if (!font) engineError(ErrorKind::SyntaxError, -1, "Unknown font in field's DA string");
        } else {
            engineError(ErrorKind::SyntaxError, -1,
                        "Invalid font name in 'Tf' operator in field's DA string");
        }
        size = parseLeadingNumber(tokens[fontPos + 1]);
    }

    void setSize(double newSize) {
        size = newSize;
        if (fontPos >= 0) tokens[fontPos + 1] = twoDigits(size);
    }

    // Writes the tokens, each followed by a space; with a "Tm" in them its
    // e and f operands become x and y, else a "Tm" line of its own follows.
    void write(ByteString* out, double x, double y, const char* xText = nullptr) {
        if (matrixPos >= 0) {
            tokens[matrixPos + 4] = xText ? std::string(xText) : twoDigits(x);
            tokens[matrixPos + 5] = twoDigits(y);
        }
        for (const std::string& t : tokens) {
            out->appendBytes(t.data(), static_cast<int>(t.size())).appendChar(' ');
        }
        if (matrixPos < 0) {
            if (xText) {
                out->appendFormat("1 0 0 1 {0:s} {1:.2f} Tm\n", xText, y);
            } else {
                out->appendFormat("1 0 0 1 {0:.2f} {1:.2f} Tm\n", x, y);
            }
        }
    }
};

double quaddedX(int quadding, double boxWidth, double bw, double textWidth) {
    if (quadding == 1) return (boxWidth - textWidth) / 2;
    if (quadding == 2) return boxWidth - bw - 2 - textWidth;
    return bw + 2;
}

// A UTF-16BE text (after its FE FF mark) with one byte per unit: the unit
// itself up to 255, else "?". At most maxFieldTextBytes bytes are kept.
std::unique_ptr<ByteString> convertFieldText(const ByteString* text) {
    const int n = text->length();
    const bool utf16 = n >= 2 && static_cast<unsigned char>(text->byteAt(0)) == 0xfe &&
                       static_cast<unsigned char>(text->byteAt(1)) == 0xff;
    const int64_t length = utf16 ? (n - 2) / 2 : n;
    if (length > Annotation::maxFieldTextBytes) {
        engineError(ErrorKind::SyntaxWarning, -1,
                    "Form field text longer than {0:d} bytes: the rest is not laid out",
                    static_cast<int>(Annotation::maxFieldTextBytes));
    }
    const int kept = static_cast<int>(std::min<int64_t>(length, Annotation::maxFieldTextBytes));
    if (utf16) {
        auto out = std::make_unique<ByteString>();
        for (int i = 0; i < kept; ++i) {
            const int unit = (static_cast<unsigned char>(text->byteAt(2 + 2 * i)) << 8) |
                             static_cast<unsigned char>(text->byteAt(3 + 2 * i));
            out->appendChar(unit <= 255 ? static_cast<char>(unit) : '?');
        }
        return out;
    }
    return std::make_unique<ByteString>(text->cString(), kept);
}

// Counts the lines, comb cells or list rows of one widget; false past
// maxFieldLines, which is reported once.
bool anotherLine(int* lines) {
    if (*lines == Annotation::maxFieldLines) {
        engineError(ErrorKind::SyntaxWarning, -1,
                    "Form field text has more than {0:d} lines: the rest is not laid out",
                    Annotation::maxFieldLines);
    }
    return ++*lines <= Annotation::maxFieldLines;
}

}  // namespace

void Annotation::appendEscapedText(const char* bytes, int length) {
    appearanceBuffer->appendChar('(');
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '(' || c == ')' || c == '\\') {
            appearanceBuffer->appendChar('\\').appendChar(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x80) {
            appearanceBuffer->appendFormat("\\{0:03o}", static_cast<int>(c));
        } else {
            appearanceBuffer->appendChar(static_cast<char>(c));
        }
    }
    appearanceBuffer->appendCString(") Tj\n");
}

void Annotation::breakTextLine(const ByteString* text, int start, PdfFont* font, double size,
                               double wMax, int* end, double* width, int* next) {
    const int n = text->length();
    const char* s = text->cString();
    int i = start;
    double sum = 0;
    while (i < n) {
        if (sum > wMax) break;
        if (s[i] == '\r' || s[i] == '\n') break;
        sum += byteWidth(font, static_cast<unsigned char>(s[i])) * size;
        ++i;
    }
    int lineEnd = i;
    if (sum > wMax) {
        // Break after the last word that precedes a run of spaces.
        for (int j = i - 1; j >= start; --j) {
            if (s[j] != ' ') continue;
            int runStart = j;
            while (runStart > start && s[runStart - 1] == ' ') --runStart;
            if (runStart > start) {
                lineEnd = runStart;
            }
            break;
        }
        if (lineEnd == start && start < n) lineEnd = start + 1;
    }
    *end = lineEnd;
    *width = textWidth(font, s + start, lineEnd - start) * size;
    int p = lineEnd;
    while (p < n && s[p] == ' ') ++p;
    if (p < n && s[p] == '\r') ++p;
    if (p < n && s[p] == '\n') ++p;
    *next = p;
}

bool Annotation::layoutTextField(const ByteString* rawText, const ByteString* da,
                                 FontDict* fontDict, bool multiline, int comb, int quadding,
                                 bool txField, bool forceZapfDingbats, int rotation) {
    const std::unique_ptr<ByteString> text(convertFieldText(rawText));
    DefaultAppearance appearanceText(da, fontDict, forceZapfDingbats);
    // The passes over the text: a single line is measured and written; a
    // comb written (each cell charged as it is written); multiple lines
    // broken (measuring each twice) and written (each line charged as it is
    // written), after being broken at each automatic size tried (20 down
    // to 2) until they fit.
    int64_t passes = 2;
    if (multiline && appearanceText.size == 0) {
        passes = 21;
    } else if (!multiline && comb > 0) {
        passes = 1;
    }
    if (!chargeLayout(passes * text->length())) return false;
    const double bw = border->width;
    const double w = rect.x2 - rect.x1, h = rect.y2 - rect.y1;
    ByteString* out = appearanceBuffer.get();

    if (txField) out->appendCString("/Tx BMC\n");
    out->appendCString("q\n");
    double dx = w, dy = h;
    if (rotation == 90) {
        out->appendFormat("0 1 -1 0 {0:.2f} 0 cm\n", w);
        dx = h;
        dy = w;
    } else if (rotation == 180) {
        out->appendFormat("-1 0 0 -1 {0:.2f} {1:.2f} cm\n", w, h);
    } else if (rotation == 270) {
        out->appendFormat("0 -1 1 0 0 {0:.2f} cm\n", h);
        dx = h;
        dy = w;
    }
    out->appendCString("BT\n");

    PdfFont* font = appearanceText.font;
    const int n = text->length();
    if (multiline) {
        const double wMax = dx - 2 * bw - 4;
        if (appearanceText.size == 0) {
            double size = 20;
            for (;;) {
                // The text does not fit once a line's baseline is below
                // 0.33 of the size; the lines after it only go lower.
                double y = dy - 3;
                for (int pos = 0; pos < n && !(0.33 * size > y);) {
                    int end, next;
                    double lw;
                    breakTextLine(text.get(), pos, font, size, wMax, &end, &lw, &next);
                    y -= size;
                    pos = next > pos ? next : pos + 1;
                }
                if (!(0.33 * size > y)) break;
                size -= 1;
                if (!(size > 1)) break;
            }
            appearanceText.setSize(clampAutoSize(size));
        }
        const double size = appearanceText.size;
        const double y = dy - 3;
        appearanceText.write(out, 0, y, "0");
        int lines = 0;
        double prevX = 0;
        for (int pos = 0; pos < n;) {
            if (!anotherLine(&lines)) break;
            if (!chargeLine()) return false;
            int end, next;
            double lw;
            breakTextLine(text.get(), pos, font, size, wMax, &end, &lw, &next);
            const double x = quaddedX(quadding, dx, bw, lw);
            out->appendFormat("{0:.2f} {1:.2f} Td\n", x - prevX, -size);
            appendEscapedText(text->cString() + pos, end - pos);
            prevX = x;
            pos = next > pos ? next : pos + 1;
        }
    } else if (comb > 0) {
        const double cw = (dx - 2 * bw) / comb;
        if (appearanceText.size == 0) {
            appearanceText.setSize(clampAutoSize(std::floor(std::min(dy - 2 * bw, cw))));
        }
        const double size = appearanceText.size;
        double x = bw + 2;
        if (quadding == 1) {
            x = (comb - n) * cw / 2 + bw + 2;
        } else if (quadding == 2) {
            x = (comb - n) * cw + bw + 2;
        }
        appearanceText.write(out, x, 0.5 * dy - 0.4 * size);
        int cells = 0;
        for (int j = 0; j < n; ++j) {
            if (!anotherLine(&cells)) break;
            if (!chargeLine()) return false;
            if (j > 0) out->appendFormat("{0:.2f} 0 Td\n", cw);
            appendEscapedText(text->cString() + j, 1);
        }
    } else {
        const double tw = textWidth(font, text->cString(), n);
        if (appearanceText.size == 0) {
            appearanceText.setSize(autoLineSize(dy - 2 * bw, dx - 4 - 2 * bw, tw));
        }
        const double size = appearanceText.size;
        const double x = quaddedX(quadding, dx, bw, tw * size);
        appearanceText.write(out, x, 0.5 * dy - 0.4 * size);
        appendEscapedText(text->cString(), n);
    }

    out->appendCString("ET\n");
    out->appendCString("Q\n");
    if (txField) out->appendCString("EMC\n");
    return true;
}

bool Annotation::layoutListBox(ByteString** options, const int* selected, int count, int topIndex,
                               const ByteString* da, FontDict* fontDict, int quadding) {
    DefaultAppearance appearanceText(da, fontDict, false);
    // Every option once, its text measured for an automatic size and then
    // measured and written in its row (each row charged as it is written).
    int64_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += options[i]->length();
    if (!chargeLayout((appearanceText.size == 0 ? 3 : 2) * bytes)) return false;
    const double bw = border->width;
    const double w = rect.x2 - rect.x1, h = rect.y2 - rect.y1;
    PdfFont* font = appearanceText.font;
    ByteString* out = appearanceBuffer.get();

    if (appearanceText.size == 0) {
        double mw = 0;
        for (int i = 0; i < count; ++i) {
            const double ow = textWidth(font, options[i]->cString(), options[i]->length());
            if (ow > mw) mw = ow;
        }
        appearanceText.setSize(autoLineSize(h - 2 * bw, w - 4 - 2 * bw, mw));
    }
    const double size = appearanceText.size;
    const double lh = 1.1 * size;
    double y = h - lh;
    int rows = 0;
    // A negative top index counts as the first option.
    for (int i = topIndex > 0 ? topIndex : 0; i < count; ++i) {
        if (!anotherLine(&rows)) break;
        if (!chargeLine()) return false;
        out->appendCString("q\n");
        if (selected[i]) {
            out->appendCString("0 g f\n");
            out->appendFormat("{0:.2f} {1:.2f} {2:.2f} {3:.2f} re f\n", bw, y - 0.2 * size,
                              w - 2 * bw, lh);
        }
        out->appendCString("BT\n");
        const double ow = textWidth(font, options[i]->cString(), options[i]->length()) * size;
        appearanceText.write(out, quaddedX(quadding, w, bw, ow), y);
        if (selected[i]) out->appendCString("1 g\n");
        appendEscapedText(options[i]->cString(), options[i]->length());
        out->appendCString("ET\n");
        out->appendCString("Q\n");
        y -= lh;
    }
    return true;
}
