// The engine's formatter: numbered placeholders in braces ("{0:d}",
// "{1:.6g}", "{0:02x}", "{2:t}"), expanded into a ByteString.
//
// Every conversion builds its text in a 65-byte work area, filled from its
// end, without allocation; literal runs are appended whole. The formatter
// does not depend on the process locale.
#include <memory>

#include "foundation/ByteString.h"

#include "foundation/Memory.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace {

// The conversion names, in lookup order, and the kinds of argument they take.
enum class Conv { Signed, Unsigned, Double, Char, CStr, Str, Width };

struct Conversion {
    const char* name;
    Conv conv;
    int base;
    bool trim;
};

const Conversion kConversions[] = {
    {"d", Conv::Signed, 10, false},    {"x", Conv::Signed, 16, false},
    {"o", Conv::Signed, 8, false},     {"b", Conv::Signed, 2, false},
    {"ud", Conv::Unsigned, 10, false}, {"ux", Conv::Unsigned, 16, false},
    {"uo", Conv::Unsigned, 8, false},  {"ub", Conv::Unsigned, 2, false},
    {"ld", Conv::Signed, 10, false},   {"lx", Conv::Signed, 16, false},
    {"lo", Conv::Signed, 8, false},    {"lb", Conv::Signed, 2, false},
    {"uld", Conv::Unsigned, 10, false}, {"ulx", Conv::Unsigned, 16, false},
    {"ulo", Conv::Unsigned, 8, false}, {"ulb", Conv::Unsigned, 2, false},
    {"f", Conv::Double, 0, false},     {"g", Conv::Double, 0, true},
    {"c", Conv::Char, 0, false},       {"s", Conv::CStr, 0, false},
    {"t", Conv::Str, 0, false},        {"w", Conv::Width, 0, false},
};

const char kDigits[] = "0123456789abcdef";

constexpr int kWorkAreaSize = 65;
// Digits and point of a floating conversion; the sign comes on top.
constexpr int kMaxFloatText = 64;

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads decimal digits, saturating at INT_MAX.
int readNumber(const char*& p) {
    long long n = 0;
    while (isDigit(*p)) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) n = INT_MAX;
        ++p;
    }
    return static_cast<int>(n);
}

// Powers of ten as doubles, each the correctly rounded value of its decimal
// literal (pow() need not be exact).
const double kPow10[] = {
#include "foundation/ByteStringPow10.inc"
};
constexpr int kMaxPow10 = static_cast<int>(sizeof(kPow10) / sizeof(kPow10[0])) - 1;

// The decimal digits of a non-negative integral double, least significant
// first. Values of 2^64 and above are expanded exactly from their binary
// form, in limbs of nine decimal digits.
int integralDigits(double v, char* digits /* at least 360 */) {
    int n = 0;
    if (v < 18446744073709551616.0) {
        std::uint64_t u = static_cast<std::uint64_t>(v);
        do {
            digits[n++] = static_cast<char>(u % 10);
            u /= 10;
        } while (u != 0);
        return n;
    }
    int exp2 = 0;
    const double frac = std::frexp(v, &exp2);  // v = frac * 2^exp2, frac in [0.5, 1)
    std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 53));
    int shift = exp2 - 53;  // >= 12 here, <= 971
    constexpr std::uint32_t kLimb = 1000000000;
    std::uint32_t limbs[40];
    int count = 0;
    while (mantissa != 0) {
        limbs[count++] = static_cast<std::uint32_t>(mantissa % kLimb);
        mantissa /= kLimb;
    }
    while (shift > 0) {
        const int step = shift < 32 ? shift : 32;
        shift -= step;
        std::uint64_t carry = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t x = (static_cast<std::uint64_t>(limbs[i]) << step) + carry;
            limbs[i] = static_cast<std::uint32_t>(x % kLimb);
            carry = x / kLimb;
        }
        while (carry != 0) {
            limbs[count++] = static_cast<std::uint32_t>(carry % kLimb);
            carry /= kLimb;
        }
    }
    for (int i = 0; i < count; ++i) {
        std::uint32_t limb = limbs[i];
        for (int d = 0; d < 9; ++d) {
            digits[n++] = static_cast<char>(limb % 10);
            limb /= 10;
        }
    }
    while (n > 1 && digits[n - 1] == 0) --n;
    return n;
}

// "00" to "99": the digits of a number are made two at a time.
const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of u, most significant first, ending at end; returns
// where they start (at most 10 digits).
char* uint32Digits(std::uint32_t u, char* end) {
    char* s = end;
    while (u >= 100) {
        const unsigned pair = u % 100;
        u /= 100;
        s -= 2;
        std::memcpy(s, kDigitPairs + 2 * pair, 2);
    }
    if (u >= 10) {
        s -= 2;
        std::memcpy(s, kDigitPairs + 2 * u, 2);
    } else {
        *--s = static_cast<char>('0' + u);
    }
    return s;
}

// The decimal digits of u, most significant first, ending at end; returns
// where they start (at most 20 digits). Pairs are taken in 64 bits only
// until the rest fits in 32, whose arithmetic is the cheaper: most numbers
// written fit there from the start.
char* uint64Digits(std::uint64_t u, char* end) {
    char* s = end;
    while (u > UINT32_MAX) {
        const unsigned pair = static_cast<unsigned>(u % 100);
        u /= 100;
        s -= 2;
        std::memcpy(s, kDigitPairs + 2 * pair, 2);
    }
    return uint32Digits(static_cast<std::uint32_t>(u), s);
}

// The text of the common conversion, v (the rounded, scaled magnitude)
// below 2^64, laid out as doubleToDigits's general path lays it out
// (fraction zeros dropped when trimmed, the point written unless trimmed
// away, at least one integer digit) without a digit at a time. False,
// with nothing written, when the text would not fit within limit bytes,
// which the general path cuts to its rightmost ones.
bool layOutShortFixed(double v, int p, bool trim, bool negative, int limit, char* area,
                      int areaSize, char*& start, int& length) {
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* d = uint64Digits(static_cast<std::uint64_t>(v), end);
    const int nd = static_cast<int>(end - d);
    // The fraction is the last p digit positions: those of v that lie
    // there, after lead zeros when v has fewer digits than p.
    const int inFraction = nd < p ? nd : p;
    const int lead = p - inFraction;
    int shown = p;  // fraction digits written
    if (trim) {
        int zeros = 0;
        while (zeros < inFraction && end[-1 - zeros] == '0') ++zeros;
        shown = zeros == inFraction ? 0 : p - zeros;
    }
    const bool point = shown > 0 || !trim;
    const int integerDigits = nd > p ? nd - p : 1;
    const int total = integerDigits + (point ? 1 : 0) + shown;
    if (total > limit) return false;
    char* out = area + areaSize - total - (negative ? 1 : 0);
    start = out;
    length = total + (negative ? 1 : 0);
    if (negative) *out++ = '-';
    if (nd > p) {
        std::memcpy(out, d, static_cast<std::size_t>(integerDigits));
    } else {
        *out = '0';
    }
    out += integerDigits;
    if (point) *out++ = '.';
    const int zerosFirst = shown < lead ? shown : lead;
    std::memset(out, '0', static_cast<std::size_t>(zerosFirst));
    out += zerosFirst;
    std::memcpy(out, end - inFraction, static_cast<std::size_t>(shown - zerosFirst));
    return true;
}

void putText(char* area, int areaSize, const char* text, char*& start, int& length) {
    const int n = static_cast<int>(std::strlen(text));
    start = area + areaSize - n;
    std::memcpy(start, text, static_cast<std::size_t>(n));
    length = n;
}

}  // namespace

void ByteString::uintToDigits(unsigned value, char* area, int areaSize, bool zeroFill, int width,
                              int base, char*& start, int& length) {
    if (base != 2 && base != 8 && base != 16) base = 10;
    const unsigned b = static_cast<unsigned>(base);
    int i = areaSize;
    do {
        area[--i] = kDigits[value % b];
        value /= b;
    } while (value != 0 && i > 0);
    if (zeroFill) {
        while (i > 0 && areaSize - i < width) area[--i] = '0';
    }
    start = area + i;
    length = areaSize - i;
}

void ByteString::intToDigits(int value, char* area, int areaSize, bool zeroFill, int width,
                             int base, char*& start, int& length) {
    const bool negative = value < 0;
    // The magnitude in unsigned arithmetic, so -2^31 has one too.
    const unsigned magnitude =
        negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    if (!negative) {
        uintToDigits(magnitude, area, areaSize, zeroFill, width, base, start, length);
        return;
    }
    // Leave one byte for the sign, and count it in the width.
    uintToDigits(magnitude, area + 1, areaSize - 1, zeroFill, width - 1, base, start, length);
    *--start = '-';
    ++length;
}

void ByteString::doubleToDigits(double value, char* area, int areaSize, int precision, bool trim,
                                char*& start, int& length) {
    if (std::isnan(value)) {
        putText(area, areaSize, "nan", start, length);
        return;
    }
    const bool negative = value < 0;  // -0.0 is not negative
    if (std::isinf(value)) {
        putText(area, areaSize, negative ? "-inf" : "inf", start, length);
        return;
    }
    const int p = precision < 0 ? 0 : precision;
    const double m = std::fabs(value);

    // v = floor(m * 10^p + 0.5), each step in double precision; the volatile
    // keeps the compiler from fusing the multiply and the add.
    double v = 0.0;
    if (m != 0.0) {
        if (p > kMaxPow10) {
            putText(area, areaSize, negative ? "-inf" : "inf", start, length);
            return;
        }
        volatile double scaled = m * kPow10[p];
        if (std::isinf(scaled)) {
            putText(area, areaSize, negative ? "-inf" : "inf", start, length);
            return;
        }
        v = std::floor(scaled + 0.5);
    }

    const int limit = areaSize - 1 < kMaxFloatText ? areaSize - 1 : kMaxFloatText;
    if (v < 18446744073709551616.0 &&
        layOutShortFixed(v, p, trim, negative, limit, area, areaSize, start, length)) {
        return;
    }

    char digits[360];
    const int nd = integralDigits(v, digits);
    auto digitAt = [&](long long k) -> char { return k < nd ? digits[k] : 0; };

    int i = areaSize;
    int written = 0;
    // Fraction digits: positions 0 .. p-1 of v; "g" skips trailing zeros.
    long long k = 0;
    if (trim) {
        while (k < p && k < nd && digits[k] == 0) ++k;
        if (k >= nd) k = p;  // everything below the integer part is zero
    }
    const bool hasFraction = k < p;
    for (; k < p && written < limit; ++k, ++written) area[--i] = static_cast<char>('0' + digitAt(k));
    if (written < limit && (hasFraction || !trim)) {
        area[--i] = '.';
        ++written;
    }
    // Integer digits: positions p and up, at least one.
    k = p;
    do {
        if (written >= limit) break;
        area[--i] = static_cast<char>('0' + digitAt(k));
        ++written;
        ++k;
    } while (k < nd);
    if (negative) area[--i] = '-';
    start = area + i;
    length = areaSize - i;
}

std::unique_ptr<ByteString> ByteString::formatVa(const char* fmt, FormatArgs args) {
    auto s = std::make_unique<ByteString>();
    s->appendFormatVa(fmt, args);
    return s;
}

namespace {

// The formatter proper, writing through out: a ByteString to append to,
// or a caller's fixed area (formatInto).
template <class Sink>
void formatTo(Sink& out, const char* fmt, FormatArgs args) {
    int taken = 0;
    const char* p = fmt;
    while (*p != '\0') {
        if (*p == '}') {
            out.bytes("}", 1);
            ++p;
            if (*p == '}') ++p;
            continue;
        }
        if (*p != '{') {
            const char* run = p;
            while (*p != '\0' && *p != '{' && *p != '}') ++p;
            out.bytes(run, static_cast<int>(p - run));
            continue;
        }
        if (p[1] == '{') {
            out.bytes("{", 1);
            p += 2;
            continue;
        }
        if (!isDigit(p[1])) return;

        // Placeholder: {number:[-][0][width][.precision]name}
        ++p;
        const int number = readNumber(p);
        if (*p != ':') return;
        ++p;
        bool flip = false;
        if (*p == '-') {
            flip = true;
            ++p;
        }
        const bool zeroFill = *p == '0';
        int width = readNumber(p);
        int precision = 0;
        if (*p == '.') {
            ++p;
            precision = readNumber(p);
        }
        // The conversion's name runs to the closing brace: matched by its
        // length and bytes (a number written to PostScript or a page's text
        // meets this for every value).
        const char* close = p;
        while (*close != '\0' && *close != '}' && close - p < 4) ++close;
        if (*close != '}') return;
        const std::size_t nameLength = static_cast<std::size_t>(close - p);
        const Conversion* conv = nullptr;
        for (const Conversion& c : kConversions) {
            // A shorter name differs at its end, before c.name[nameLength].
            if (c.name[0] == p[0] && std::strncmp(c.name, p, nameLength) == 0 &&
                c.name[nameLength] == '\0') {
                conv = &c;
                p = close + 1;
                break;
            }
        }
        if (conv == nullptr) return;

        // Arguments are taken in order of first use.
        if (number > taken) return;
        if (number == taken) {
            if (taken >= args.count()) return;
            ++taken;
        }
        const FormatArg& arg = args[number];
        const FormatArg::Kind kind = arg.kind();
        const bool isInteger = kind == FormatArg::Kind::Int || kind == FormatArg::Kind::UInt;
        const bool isText = kind == FormatArg::Kind::CString || kind == FormatArg::Kind::String;
        // An integer argument as its 32 bits, whether given signed or unsigned.
        const unsigned bits = kind == FormatArg::Kind::Int   ? static_cast<unsigned>(arg.intValue())
                              : kind == FormatArg::Kind::UInt ? arg.uintValue()
                                                              : 0u;

        char area[kWorkAreaSize];
        char* text = nullptr;
        int len = 0;
        bool rightAligned = true;  // numbers align right by default
        switch (conv->conv) {
        case Conv::Signed:
        case Conv::Unsigned: {
            if (!isInteger) return;
            if (conv->conv == Conv::Signed) {
                ByteString::intToDigits(static_cast<int>(bits), area, kWorkAreaSize, zeroFill, width, conv->base,
                            text, len);
            } else {
                ByteString::uintToDigits(bits, area, kWorkAreaSize, zeroFill, width, conv->base, text, len);
            }
            break;
        }
        case Conv::Double: {
            double d = 0.0;
            if (kind == FormatArg::Kind::Double) {
                d = arg.doubleValue();
            } else if (kind == FormatArg::Kind::Int) {
                d = arg.intValue();
            } else if (kind == FormatArg::Kind::UInt) {
                d = arg.uintValue();
            } else {
                return;
            }
            ByteString::doubleToDigits(d, area, kWorkAreaSize, precision, conv->trim, text, len);
            break;
        }
        case Conv::Char: {
            if (!isInteger) return;
            area[0] = static_cast<char>(bits & 0xffu);
            text = area;
            len = 1;
            rightAligned = false;
            break;
        }
        case Conv::CStr:
        case Conv::Str: {
            if (!isText) return;
            if (kind == FormatArg::Kind::CString) {
                const char* s = arg.cStringValue();
                if (s != nullptr) {
                    const std::size_t n = std::strlen(s);
                    if (n > static_cast<std::size_t>(INT_MAX)) throw MemoryException();
                    text = const_cast<char*>(s);
                    len = static_cast<int>(n);
                }
            } else {
                const ByteString* t = arg.stringValue();
                if (t != nullptr) {
                    text = const_cast<char*>(t->cString());
                    // "s" stops at the first NUL; "t" writes every byte.
                    len = conv->conv == Conv::Str ? t->length()
                                                  : static_cast<int>(std::strlen(t->cString()));
                }
            }
            rightAligned = false;
            break;
        }
        case Conv::Width:
            if (!isInteger) return;
            out.repeat(' ', static_cast<int>(bits));
            continue;
        }

        const int fill = width > len ? width - len : 0;
        const bool fillBefore = rightAligned != flip;
        if (fillBefore && fill > 0) text = out.fillBefore(fill, text);
        out.bytes(text, len);
        if (!fillBefore) out.repeat(' ', fill);
    }
}

}  // namespace

// Appends to a string.
struct ByteString::AppendSink {
    ByteString& s;
    void bytes(const char* b, int n) { s.appendBytes(b, n); }
    void repeat(char c, int n) { s.appendRepeated(c, n); }
    // The text may lie in this string's own buffer ("{0:t}" of the target
    // itself), which the fill may replace: find it again.
    char* fillBefore(int fill, char* text) {
        const std::less_equal<const char*> le;
        const char* const start = s.buffer_.get();
        const bool own = text != nullptr && le(start, text) && le(text, start + s.length_);
        const std::ptrdiff_t offset = own ? text - start : 0;
        s.appendRepeated(' ', fill);
        return own ? s.buffer_.get() + offset : text;
    }
};

ByteString& ByteString::appendFormatVa(const char* fmt, FormatArgs args) {
    AppendSink out{*this};
    formatTo(out, fmt, args);
    return *this;
}

namespace {

// Writes into a fixed area as far as it reaches, counting every byte.
struct AreaSink {
    char* area;
    int size;
    long long total = 0;
    void bytes(const char* b, int n) {
        if (n > 0 && total + n <= size) std::memcpy(area + total, b, static_cast<std::size_t>(n));
        total += n;
    }
    void repeat(char c, int n) {
        if (n > 0 && total + n <= size) std::memset(area + total, c, static_cast<std::size_t>(n));
        total += n > 0 ? n : 0;
    }
    char* fillBefore(int fill, char* text) {
        repeat(' ', fill);
        return text;
    }
};

}  // namespace

long long ByteString::formatInto(char* area, int areaSize, const char* fmt, FormatArgs args) {
    AreaSink out{area, areaSize};
    formatTo(out, fmt, args);
    return out.total;
}
