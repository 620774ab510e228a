/*
 * Builds integers digit by digit, hexadecimal by shifting in four bits at a time and decimal in 64
 * bits with a clamp at the end. The two scanning readers skip white space, take a sign and stop at
 * the first foreign byte, while the fixed-length reader rejects such a byte. On failure the
 * hexadecimal readers leave the caller's value untouched.
 */
#include "fonts/CMapNumbers.h"

namespace cmapnum {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool scanHex(const char* s, const char* end, uint32_t* value) {
    while (s < end && isCSpace(*s)) ++s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    // The prefix is skipped only when a digit follows it. Otherwise "0xg" reads as the digit 0 and
    // stops at the x.
    if (end - s >= 3 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hexDigitValue(s[2]) >= 0) {
        s += 2;
    }
    uint32_t v = 0;
    bool any = false;
    for (; s < end; ++s) {
        const int d = hexDigitValue(*s);
        if (d < 0) break;
        v = (v << 4) | static_cast<uint32_t>(d);
        any = true;
    }
    if (!any) return false;
    *value = negative ? 0u - v : v;
    return true;
}

int32_t scanDecimal(const char* s) {
    while (isCSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Digits after v has passed 2^31 are consumed but not added, so v cannot overflow:
        // 99999999999 stops at 9999999999 and is clamped to 2147483647.
        if (v <= INT64_C(0x80000000)) v = v * 10 + (*s - '0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool hexDigits(const char* chars, int count, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int d = hexDigitValue(chars[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace cmapnum
