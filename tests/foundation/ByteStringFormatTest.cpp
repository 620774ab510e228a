/*
 * Checks the text that ByteString's formatter writes for brace placeholders such as "{0:8.2f}". A
 * table of fixed examples goes through three ways of output: a newly allocated string, an append
 * to an existing string, and a write into a caller's byte area. Two randomized tests then
 * translate printf directives into placeholders and compare the results, stepping around the
 * inputs where the two differ by design. The remaining tests cover variadic calls, a string
 * formatted into itself, and values, precisions or widths too large to write in full. The small
 * helpers turn results into std::string so that comparisons include the length and embedded NUL
 * bytes.
 */
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdarg>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies by length instead of stopping at the terminator, so a result such as "a\0b" is compared
// with all three bytes.
std::string text(const ByteString& s) {
    return std::string(s.cString(), static_cast<std::size_t>(s.length()));
}

// Formats from a runtime list instead of a parameter pack, which lets table rows with different
// argument counts share one loop. The returned string belongs to the caller, hence the unique_ptr.
std::string formatList(const char* fmt, const std::vector<FormatArg>& args) {
    std::unique_ptr<ByteString> s(
        ByteString::formatVa(fmt, FormatArgs(args.data(), static_cast<int>(args.size()))));
    return text(*s);
}

std::string spaces(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

// The attribute makes the compiler check the values from parameter 2 on against the format in
// parameter 1. It sits on a separate declaration because GCC does not accept it in this position
// on a definition.
std::string printfText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printfText(const char* fmt, ...) {
    // Longer text would be cut by vsnprintf. The longest use here is DBL_MAX under "%.0f", which
    // needs 309 digits and fits.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Drops trailing fraction zeros and a bare point, as "g" does.
std::string trimmed(std::string s) {
    // Without a point the trailing zeros belong to the integer, so "120" must stay as it is. With
    // one, "2.500" becomes "2.5", and "3.00" first becomes "3." and then "3".
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

// Only the types the placeholders can take are accepted; wider integers and
// anything else fail to compile.
static_assert(FormatArgument<int> && FormatArgument<unsigned> && FormatArgument<char> &&
              FormatArgument<unsigned char> && FormatArgument<short> && FormatArgument<double> &&
              FormatArgument<float> && FormatArgument<const char*> && FormatArgument<char*> &&
              FormatArgument<char[4]> && FormatArgument<ByteString> &&
              FormatArgument<ByteString*> && FormatArgument<const ByteString*> &&
              FormatArgument<std::nullptr_t> && FormatArgument<std::int32_t> &&
              FormatArgument<std::uint32_t>);
static_assert(!FormatArgument<long> && !FormatArgument<unsigned long> &&
              !FormatArgument<long long> && !FormatArgument<std::int64_t> &&
              !FormatArgument<std::uint64_t> && !FormatArgument<std::size_t> &&
              !FormatArgument<std::ptrdiff_t> && !FormatArgument<bool> &&
              !FormatArgument<ErrorKind> && !FormatArgument<long double> &&
              !FormatArgument<void*> && !FormatArgument<const unsigned char*> &&
              !FormatArgument<std::string>);

// The requires expression only asks whether the call would compile; nothing is formatted. One
// unsupported type in the pack is enough to make it false.
template <class... Args>
constexpr bool formatAccepts = requires(const Args&... args) { ByteString::format("", args...); };
static_assert(formatAccepts<int, double, const char*> && !formatAccepts<int, long long>);

// The documented behaviour of every conversion, flag and malformed form.
TEST(ByteStringFormat, ExampleTable) {
    // There is no terminator in this array, so the length 3 must be passed along explicitly. Both
    // strings are declared before the rows because some rows hold their addresses.
    const char nulBytes[] = {'a', '\0', 'b'};
    const ByteString withNul(nulBytes, 3);
    const ByteString helv("Helv");
    struct Row {
        const char* format;
        std::vector<FormatArg> args;
        std::string expected;
    };
    // Precision counts decimals for "g" too: 0.12345 under ".4g" gives "0.1235", while 1234567
    // keeps its whole integer part. Numbers align right and strings left, and "-" swaps the side.
    // Zero fill stops once sign, zeros and digits reach 65 bytes, and spaces supply the rest:
    // width 100 for 5 is 35 spaces, 64 zeros and the digit. A malformed placeholder ends the text
    // at that point and keeps what came before. An index may be repeated, but index 1 cannot
    // appear before index 0.
    const Row rows[] = {
        {"{0:.6g}", {0.5}, "0.5"},
        {"{0:.6g}", {1.0 / 3.0}, "0.333333"},
        {"{0:.6g}", {2.0 / 3.0}, "0.666667"},
        {"{0:.6g}", {123.456}, "123.456"},
        {"{0:.6g}", {1234567.0}, "1234567"},
        {"{0:.6g}", {0.0000001}, "0"},
        {"{0:.6g}", {-0.0000001}, "-0"},
        {"{0:.6g}", {-2.5}, "-2.5"},
        {"{0:.4g}", {0.12345}, "0.1235"},
        {"{0:.4g}", {0.0001}, "0.0001"},
        {"{0:.4g}", {0.00001}, "0"},
        {"{0:.2f}", {0.5}, "0.50"},
        {"{0:.2f}", {0.125}, "0.13"},
        {"{0:.2f}", {2.675}, "2.68"},
        {"{0:.2f}", {1.005}, "1.00"},
        {"{0:.2f}", {-0.001}, "-0.00"},
        {"{0:.2f}", {612.0}, "612.00"},
        {"{0:.3f}", {-0.0}, "0.000"},
        {"{0:f}", {3.0}, "3."},
        {"{0:g}", {2.5}, "3"},
        {"{0:g}", {-0.4}, "-0"},
        {"{0:2g}", {1.0}, " 1"},
        {"{0:8.2f}", {3.14159}, spaces(4) + "3.14"},
        {"{0:08.2f}", {3.14159}, spaces(4) + "3.14"},
        {"{0:-8.2f}", {3.14159}, "3.14" + spaces(4)},
        {"{0:5d}", {42}, spaces(3) + "42"},
        {"{0:-5d}", {42}, "42" + spaces(3)},
        {"{0:05d}", {-42}, "-0042"},
        {"{0:-05d}", {-42}, "-0042"},
        {"{0:02x}", {10}, "0a"},
        {"{0:02x}", {255}, "ff"},
        {"{0:02x}", {4096}, "1000"},
        {"{0:02x}", {-1}, "-1"},
        {"{0:x}", {-255}, "-ff"},
        {"{0:ux}", {-1}, "ffffffff"},
        {"{0:03o}", {10}, "012"},
        {"{0:b}", {5}, "101"},
        {"{0:d}", {INT_MIN}, "-2147483648"},
        {"{0:x}", {INT_MIN}, "-80000000"},
        {"{0:o}", {INT_MIN}, "-20000000000"},
        {"{0:b}", {INT_MIN}, "-1" + std::string(31, '0')},
        {"{0:ud}", {INT_MIN}, "2147483648"},
        {"{0:0100d}", {5}, spaces(35) + std::string(64, '0') + "5"},
        {"{0:0100d}", {-5}, spaces(35) + "-" + std::string(63, '0') + "5"},
        {"{0:5s}", {"ab"}, "ab" + spaces(3)},
        {"{0:-5s}", {"ab"}, spaces(3) + "ab"},
        {"{0:1s}", {"abc"}, "abc"},
        {"{0:c}", {65}, "A"},
        {"{0:-3c}", {65}, spaces(2) + "A"},
        {"{0:c}", {0}, std::string(1, '\0')},
        {"{0:t}", {&withNul}, std::string(nulBytes, 3)},
        {"{0:.6g}{1:w}", {3.0, 1}, "3 "},
        {"{0:.6g}{1:w}", {3.0, 0}, "3"},
        {"{0:d}{1:5w}", {7, 2}, "7  "},
        {"{0:d}{1:w}", {7, -3}, "7"},
        {"{{{0:.4g} exp}}", {2.2}, "{2.2 exp}"},
        {"{{0:d}}", {}, "{0:d}"},
        {"a}b", {}, "a}b"},
        {"a}}b", {}, "a}b"},
        {"a{{b", {}, "a{b"},
        {"{0:d} {0:d} {0:x}", {255}, "255 255 ff"},
        {"x{1:d}{0:d}", {1, 2}, "x"},
        {"ab{0:q}cd", {1}, "ab"},
        {"ab{0:d", {1}, "ab"},
        {"ab{0}cd", {1}, "ab"},
        {"ab{0:lld}cd", {1}, "ab"},
        {"ab{x}cd", {}, "ab"},
        {"ab{", {}, "ab"},
        {"", {}, ""},
        // The remaining names and forms.
        {"{0:ld}|{0:lx}|{0:lo}|{0:lb}", {-10}, "-10|-a|-12|-1010"},
        {"{0:uld}|{0:ulx}|{0:ulo}|{0:ulb}", {10u}, "10|a|12|1010"},
        {"{0:uo}|{0:ub}|{0:ud}", {4294967295u}, "37777777777|" + std::string(32, '1') + "|4294967295"},
        {"{0:0-5d}", {1}, ""},
        {"{0:.d}", {7}, "7"},
        {"{0:.f}", {7.25}, "7."},
        {"{0:.2f} {0:.2f} {1:.2f} {2:.2f} re s", {1.0, 2.0, 3.5}, "1.00 1.00 2.00 3.50 re s"},
        {"/F{0:d}_{1:d} /{2:t} {3:.6g} {4:.6g}", {3, 0, &helv, 12.0, -0.25},
         "/F3_0 /Helv 12 -0.25"},
        {"x_{0:d}_{1:d}_", {1234, 99}, "x_1234_99_"},
        {"\\{0:03o}", {8}, "\\010"},
        {"{0:09}", {1}, ""},
        {"{0:d}{1:d}", {1}, "1"},                       // a missing argument ends the text
        {"{0:d}!", {2.5}, ""},                           // a double is no integer
        {"{0:s}!", {5}, ""},                             // nor an integer a string
        {"{0:.2f}|{1:.1g}", {3, 7u}, "3.00|7"},          // integers widen exactly for f and g
        {"[{0:s}][{1:t}]", {nullptr, static_cast<const ByteString*>(nullptr)}, "[][]"},
        {"{0:s}", {&withNul}, "a"},                      // "s" stops at a NUL
        {"{0:t}", {"text"}, "text"},
        {"{0:c}", {321}, "A"},                           // low byte of the value
        {"{12345678901234567890:d}", {1}, ""},
        {"{0:f}|{0:g}|{0:.3f}", {std::nan("")}, "nan|nan|nan"},
        {"{0:8f}|{1:-6g}|", {HUGE_VAL, -HUGE_VAL}, "     inf|-inf  |"},
    };
    // Each row is formatted four times with the same expected text, so a difference between the
    // ways of output shows up under the same trace.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(formatList(r.format, r.args), r.expected);
        // The leading "<" shows that appending keeps the existing text, also for rows whose
        // placeholder fails and adds nothing.
        ByteString target("<");
        target.appendFormatVa(r.format, FormatArgs(r.args.data(), static_cast<int>(r.args.size())));
        EXPECT_EQ(text(target), "<" + r.expected);
        // Into a fixed area: the whole text's length, and the text where it fits.
        char area[128];
        const long long length = ByteString::formatInto(
            area, int(sizeof area), r.format, FormatArgs(r.args.data(), static_cast<int>(r.args.size())));
        EXPECT_EQ(length, static_cast<long long>(r.expected.size()));
        if (length <= static_cast<long long>(sizeof area)) {
            // The returned length bounds the read, so the check needs no terminator in the area
            // and counts a NUL inside the text.
            EXPECT_EQ(std::string(area, size_t(length)), r.expected);
        }
        // Only the capacity shrinks to two bytes. The result must still be the full length, which
        // tells a caller how much room the text needs.
        EXPECT_EQ(ByteString::formatInto(area, 2, r.format,
                                         FormatArgs(r.args.data(), static_cast<int>(r.args.size()))),
                  length);
    }
}

TEST(ByteStringFormat, VariadicCalls) {
    ByteString name("F1");
    // Mixes value types in one pack; the ByteString goes in by reference here and by pointer
    // further down. The last value, 16u under "ux", prints as hexadecimal 10.
    std::unique_ptr<ByteString> s(
        ByteString::format("{0:d} {1:s} {2:t} {3:.2f} {4:c} {5:ux}", 42, "x", name, 0.5, 'q', 16u));
    EXPECT_EQ(text(*s), "42 x F1 0.50 q 10");
    s->appendFormat(" {0:t}|{1:s}", s.get(), name.cString());
    EXPECT_EQ(text(*s), "42 x F1 0.50 q 10 42 x F1 0.50 q 10 |F1");  // the target as it stood
    // A forwarding writer of its own, as the PostScript output has.
    auto writer = [&s](const char* fmt, const auto&... args) {
        // Packing the arguments inside the call expression keeps the temporary pack alive until
        // appendFormatVa returns.
        s->appendFormatVa(fmt, makeFormatArgs(args...));
    };
    s->clear();
    writer("{0:.2f} {1:.2f} l", 1.5, 2);
    EXPECT_EQ(text(*s), "1.50 2.00 l");
    // A 64-bit value is not accepted as an argument, so the caller has to narrow it. The mask
    // keeps the low 31 bits, which drops 2^40 and leaves 5.
    std::int64_t wide = (std::int64_t{1} << 40) + 5;
    s->clear().appendFormat("{0:d}", static_cast<int>(wide & 0x7fffffff));
    EXPECT_EQ(text(*s), "5");
}

// Formatting a string into itself, with its field filled before the text.
TEST(ByteStringFormat, TargetAsOwnArgument) {
    ByteString s("abcdefg");
    // For a string "-" means right alignment, so three spaces precede the seven bytes. Growing
    // from 7 to 17 bytes also replaces the buffer that the argument is read from.
    s.appendFormat("{0:-10t}", s);
    EXPECT_EQ(text(s), "abcdefg" + spaces(3) + "abcdefg");
}

// Fixed-point conversions agree with C's printf away from rounding ties
// (the formatter rounds half up after a double-precision scaling, printf
// rounds the exact binary value).
TEST(ByteStringFormat, FixedPointAgreesWithPrintf) {
    // The fixed seed repeats the same engine output on each run, so a failing case can be
    // reproduced with the same standard library.
    std::mt19937_64 rng(20261212);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    std::uniform_int_distribution<int> scale(-7, 9);
    std::uniform_int_distribution<int> precisionOf(0, 9);
    std::uniform_int_distribution<int> widthOf(0, 16);
    int compared = 0;
    for (int i = 0; i < 6000; ++i) {
        double m = unit(rng) * std::pow(10.0, scale(rng));
        if (rng() & 1) m = -m;
        const int p = precisionOf(rng);
        // Scaling by the precision moves the rounding decision to the units place, where a tie
        // shows as a fraction near 0.5. For 2.675 with precision 2 the scaled value is about
        // 267.5, so that case is skipped.
        const long double scaled = std::fabs(static_cast<long double>(m)) * std::pow(10.0L, p);
        // Just below 1e12 neighbouring doubles are about 0.0001 apart, well inside the 0.001
        // margin kept around ties. For larger values the error of the scaling could decide the
        // rounding.
        if (scaled >= 1e12L) continue;
        const long double frac = scaled - std::floor(scaled);
        if (std::fabs(frac - 0.5L) < 1e-3L) continue;  // too near a tie
        const int w = widthOf(rng);
        char fmt[64];
        // Width 8 and precision 2 give "{0:8.2f}|{0:-8.2f}|{0:.2g}". Width 0 is written out as
        // well and must add no padding.
        std::snprintf(fmt, sizeof fmt, "{0:%d.%df}|{0:-%d.%df}|{0:.%dg}", w, p, w, p, p);
        // With precision 0, "f" still writes the point; printf does not.
        std::string fixed = printfText("%.*f", p, m);
        const std::string general = trimmed(fixed);
        if (p == 0) fixed += ".";
        // The padding is applied to the finished text, so sign, digits and the added point all
        // count towards the width.
        const std::string want =
            printfText("%*s|%-*s|%s", w, fixed.c_str(), w, fixed.c_str(), general.c_str());
        std::unique_ptr<ByteString> got(ByteString::format(fmt, m));
        ASSERT_EQ(text(*got), want) << "value " << printfText("%.17g", m) << " format " << fmt;
        ++compared;
    }
    // Guards against the skips above discarding so many samples that the test passes with little
    // compared.
    EXPECT_GT(compared, 4000);
}

// Integer conversions against printf where the two agree on the form:
// decimal with sign, and the unsigned bases.
TEST(ByteStringFormat, IntegersAgreeWithPrintf) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> widthOf(0, 14);
    for (int i = 0; i < 3000; ++i) {
        // Shifting by 0 to 31 bits spreads the samples over short and long numbers. Only an
        // unshifted word can have its top bit set, so negative values come from that case alone.
        const std::uint32_t bits = rng() >> (rng() % 32);
        const int value = static_cast<int>(bits);
        const int w = widthOf(rng);
        char fmt[96];
        std::snprintf(fmt, sizeof fmt, "{0:%dd}{0:0%dd}{0:-%dd}|{0:%dux}{0:0%duo}{0:ud}", w, w,
                      w, w, w);
        // Each "*" takes its width ahead of the value. The unsigned directives receive bits, while
        // the formatter gets the signed value and must show the same 32 bits for its "u" forms.
        const std::string want = printfText("%*d%0*d%-*d|%*x%0*o%u", w, value, w, value, w,
                                            value, w, bits, w, bits, bits);
        std::unique_ptr<ByteString> got(ByteString::format(fmt, value));
        ASSERT_EQ(text(*got), want) << fmt << " " << value;
    }
}

// Values whose scaled magnitude reaches 2^53 and beyond get the exact
// decimal digits of the double that the scaling produced; the text keeps
// its rightmost 64 bytes, and a scaling that overflows writes "inf".
TEST(ByteStringFormat, LargeValuesAreBounded) {
    // The list starts at 2^53, continues with 2^64 and ends at the largest finite double.
    const double values[] = {9007199254740992.0, 1.8446744073709552e19, 1e22, 1e23,
                             3.0e40, 1e63, 1e64, 1e300, DBL_MAX};
    for (double v : values) {
        SCOPED_TRACE(printfText("%.17g", v));
        const std::string exact = printfText("%.0f", v);  // glibc prints exact digits
        std::string want = exact + ".";
        // DBL_MAX has 309 digits, 310 bytes with the point, so the last 63 digits and the point
        // remain. The minus sign is added outside this limit, as the second half of the expected
        // text shows.
        if (want.size() > 64) want = want.substr(want.size() - 64);
        std::unique_ptr<ByteString> got(ByteString::format("{0:.0f}|{1:.0f}", v, -v));
        EXPECT_EQ(text(*got), want + "|-" + want);
    }
    // 1e300 times 10^20 and DBL_MAX times 100 exceed the double range, and 10^400 does so by
    // itself. Zero under "g" must still give "0" although its power of ten overflows.
    std::unique_ptr<ByteString> s(ByteString::format("{0:.20f}|{1:.2f}|{2:.400f}|{3:.400g}",
                                                     1e300, -DBL_MAX, 1.0, 0.0));
    EXPECT_EQ(text(*s), "inf|-inf|inf|0");
    // The full text would be "0." and 70 zeros, so keeping the rightmost 64 bytes loses the point.
    // The "g" form drops the zeros and is left with "0".
    s = ByteString::format("{0:.70f}|{0:.70g}", 0.0);
    EXPECT_EQ(text(*s), std::string(64, '0') + "|0");
    s = ByteString::format("{0:.80f}", 1e-300);
    EXPECT_LE(s->length(), 64);
    s = ByteString::format("{0:.99999999999f}", 1.5);
    EXPECT_EQ(text(*s), "inf") << "a saturated precision overflows the scaling";
    // A saturated width cannot fit beside the target's text: refused before
    // anything is appended.
    ByteString target("ab");
    EXPECT_THROW(target.appendFormat("{0:99999999999d}", 1), MemoryException);
    EXPECT_EQ(text(target), "ab");
}
