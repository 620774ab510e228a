// ByteString: the engine's string type, a counted run of bytes in a heap
// buffer that always ends with a NUL byte.
//
// The count lets a string hold any byte, NUL included (PDF strings,
// passwords, decrypted data); the terminator lets cString() be handed to C
// functions as text. The string owns its buffer (a std::unique_ptr to the
// array) and never shares it: every copy is deep.
//
// Buffer growth follows a rule that depends on the length alone: the buffer
// holds capacity(length) bytes, the smallest power of two above the length
// (at least 8) below 1 MiB, and the smallest multiple of 1 MiB above the
// length from there on. A growing operation replaces the buffer only when
// capacity(new length) differs from capacity(old length); shrinking
// operations keep the buffer.
//
// Lengths are signed 32-bit. An operation whose result would be longer than
// 2^31 - 1 bytes, or that is given a negative count, throws MemoryException
// before it changes anything. A failed buffer allocation throws the
// platform's std::bad_alloc, also before any change.
//
// Formatting (format, appendFormat) uses the engine's own placeholder syntax
// ("{0:d}", "{1:s}", "{0:.6g}", "{0:02x}", ...; "%" means nothing to it).
// The arguments are checked at compile time: see FormatArg below.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>

class ByteString;

// One argument of a formatting call, tagged with its kind.
//
// Only the types the placeholder syntax can take are accepted: 32-bit (and
// narrower) integers and characters, floating-point values, C strings and
// ByteStrings (by pointer or by reference). Every other type -- in
// particular 64-bit integers (long, long long, size_t, int64_t), bool,
// enumerations and other pointers -- is a compile error, so a value wider
// than the "l" conversions' 32 bits cannot slip through: the caller writes
// an explicit static_cast<int>() (or <unsigned>()) where a narrowing is
// really meant.
//
// A null C-string or ByteString pointer formats as no text.
class FormatArg {
public:
    enum class Kind { Int, UInt, Double, CString, String };

    FormatArg(int v) : kind_(Kind::Int) { value_.i = v; }
    FormatArg(unsigned v) : kind_(Kind::UInt) { value_.u = v; }
    FormatArg(short v) : FormatArg(static_cast<int>(v)) {}
    FormatArg(unsigned short v) : FormatArg(static_cast<int>(v)) {}
    FormatArg(char v) : FormatArg(static_cast<int>(v)) {}
    FormatArg(signed char v) : FormatArg(static_cast<int>(v)) {}
    FormatArg(unsigned char v) : FormatArg(static_cast<int>(v)) {}
    FormatArg(double v) : kind_(Kind::Double) { value_.d = v; }
    FormatArg(float v) : FormatArg(static_cast<double>(v)) {}
    FormatArg(const char* s) : kind_(Kind::CString) { value_.s = s; }
    FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
    FormatArg(std::nullptr_t) : FormatArg(static_cast<const char*>(nullptr)) {}
    FormatArg(const ByteString* t) : kind_(Kind::String) { value_.t = t; }
    FormatArg(ByteString* t) : FormatArg(static_cast<const ByteString*>(t)) {}
    FormatArg(const ByteString& t) : FormatArg(&t) {}

    // Anything else is refused at compile time (see above).
    template <class T>
    FormatArg(T) = delete;

    Kind kind() const { return kind_; }
    int intValue() const { return value_.i; }
    unsigned uintValue() const { return value_.u; }
    double doubleValue() const { return value_.d; }
    const char* cStringValue() const { return value_.s; }
    const ByteString* stringValue() const { return value_.t; }

private:
    Kind kind_;
    union {
        int i;
        unsigned u;
        double d;
        const char* s;
        const ByteString* t;
    } value_;
};

// A read-only view of a call's arguments: the "captured argument list" that
// the Va forms of the formatter take. A writer with its own variadic entry
// passes its arguments on like this:
//
//   template <FormatArgument... Args>
//   void Writer::printf(const char* fmt, const Args&... args) {
//       out->appendFormatVa(fmt, makeFormatArgs(args...));
//   }
class FormatArgs {
public:
    FormatArgs() : items_(nullptr), count_(0) {}
    FormatArgs(const FormatArg* items, int count) : items_(items), count_(count) {}
    template <std::size_t N>
    FormatArgs(const std::array<FormatArg, N>& items)
        : items_(items.data()), count_(static_cast<int>(N)) {}

    int count() const { return count_; }
    const FormatArg& operator[](int i) const { return items_[i]; }

private:
    const FormatArg* items_;
    int count_;
};

// A type that a formatting call accepts as an argument.
template <class T>
concept FormatArgument = std::is_constructible_v<FormatArg, const T&>;

// Packs a variadic call's arguments into an array of tagged values; the
// array lives in the caller's frame for the duration of the call.
template <FormatArgument... Args>
std::array<FormatArg, sizeof...(Args)> makeFormatArgs(const Args&... args) {
    return {FormatArg(args)...};
}

class ByteString {
public:
    // Empty string (length 0, an 8-byte buffer).
    ByteString();
    // Copies a NUL-terminated text.
    explicit ByteString(const char* text);
    // Copies count bytes (NULs allowed); count must be 0 or more.
    ByteString(const char* bytes, int count);
    // Copies count bytes of source beginning at start; the caller keeps
    // 0 <= start, 0 <= count, start + count <= source.length().
    ByteString(const ByteString& source, int start, int count);
    ByteString(const ByteString& source);
    ~ByteString();

    // Assignment would hide a buffer replacement; copy with copy() or the
    // copy constructor instead.
    ByteString& operator=(const ByteString&) = delete;

    // A new deep copy, owned by the caller.
    std::unique_ptr<ByteString> copy() const;

    int length() const { return length_; }
    // The buffer as NUL-terminated text (it may hold NULs before its end).
    // Valid until an operation that grows the string across a capacity
    // class, or until the string is destroyed.
    const char* cString() const { return buffer_.get(); }
    char* cString() { return buffer_.get(); }
    // index from 0 to length() - 1.
    char byteAt(int index) const { return buffer_[index]; }
    void setByteAt(int index, char byte) { buffer_[index] = byte; }

    // Modifying operations; each returns the string itself.
    ByteString& clear();
    ByteString& appendChar(char byte);
    ByteString& appendString(const ByteString& other);
    ByteString& appendCString(const char* text);
    ByteString& appendBytes(const char* bytes, int count);
    // index from 0 to length(), both included (length() appends).
    ByteString& insertChar(int index, char byte);
    ByteString& insertString(int index, const ByteString& other);
    ByteString& insertCString(int index, const char* text);
    // Removes up to count bytes from index; arguments that select nothing
    // (index < 0, count <= 0, index >= length()) leave the string unchanged.
    ByteString& erase(int index, int count);
    // ASCII letters only, independent of the locale.
    ByteString& toUpperCase();
    ByteString& toLowerCase();

    // Comparisons: negative, 0 or positive; bytes compare as signed 8-bit
    // values. compare() gives the length difference when one string is a
    // prefix of the other; the C-string forms give exactly 1 or -1 then.
    int compare(const ByteString& other) const;
    int compareCString(const char* text) const;
    int compareCStringN(const char* text, int count) const;

    // ---- Formatting ----
    //
    // Placeholders: "{" number ":" ["-"] ["0"] [width] ["." precision] name "}"
    // with the names d x o b ud ux uo ub ld lx lo lb uld ulx ulo ulb (32-bit
    // integers), f g (doubles, fixed-point, never an exponent), c (a byte),
    // s (C string), t (ByteString), w (that many spaces). "{{" writes "{",
    // "}}" or "}" writes "}". Arguments are numbered in order of first use;
    // a number may be reused. A malformed placeholder, a number beyond the
    // next unused one, a missing argument or an argument of a kind the
    // conversion cannot take ends the formatting silently: what was written
    // before it stays.
    //
    // Integers are accepted by the integer conversions, "c", "w", "f" and
    // "g"; doubles only by "f" and "g"; C strings and ByteStrings by "s" and
    // "t". "f" and "g" write NaN as "nan" and the infinities as "inf" and
    // "-inf"; their text is at most 64 bytes of digits and point (the
    // rightmost ones), plus the sign.

    // A new string holding the formatted text.
    template <FormatArgument... Args>
    static std::unique_ptr<ByteString> format(const char* fmt, const Args&... args) {
        const auto items = makeFormatArgs(args...);
        return formatVa(fmt, FormatArgs(items));
    }
    static std::unique_ptr<ByteString> formatVa(const char* fmt, FormatArgs args);

    // Appends the formatted text to this string; returns this string.
    template <FormatArgument... Args>
    ByteString& appendFormat(const char* fmt, const Args&... args) {
        const auto items = makeFormatArgs(args...);
        return appendFormatVa(fmt, FormatArgs(items));
    }
    ByteString& appendFormatVa(const char* fmt, FormatArgs args);
    // The formatted text written into a caller's area of areaSize bytes
    // (no terminator), as far as it fits; returns the whole text's length,
    // so that a caller whose area was too small can tell and make room.
    // A writer that hands out full blocks formats into its one block
    // instead of a string that would take its memory again after each.
    static long long formatInto(char* area, int areaSize, const char* fmt, FormatArgs args);

    // Digit routines of the conversions. Each writes its text into the end
    // of the caller's work area (areaSize bytes, 65 for the formatter) and
    // reports where the text starts and how long it is. Integer routines
    // zero-fill up to width when zeroFill is set, never past the area.
    static void intToDigits(int value, char* area, int areaSize, bool zeroFill, int width,
                            int base, char*& start, int& length);
    static void uintToDigits(unsigned value, char* area, int areaSize, bool zeroFill, int width,
                             int base, char*& start, int& length);
    // Fixed-point text of value with precision digits after the point; trim
    // drops trailing fraction zeros and a bare point ("g").
    static void doubleToDigits(double value, char* area, int areaSize, int precision, bool trim,
                               char*& start, int& length);

private:
    struct AppendSink;  // the formatter's writes into this string
    // Makes room for newLength bytes plus the terminator, replacing the
    // buffer when the capacity class changes. Does not touch length_.
    void resize(long long newLength);
    // Inserts count bytes at index, coping with bytes that lie in this
    // string's own buffer.
    ByteString& insertBytes(int index, const char* bytes, int count);
    // Appends count copies of byte (field fill of the formatter).
    ByteString& appendRepeated(char byte, int count);

    int length_;
    std::unique_ptr<char[]> buffer_;
};
