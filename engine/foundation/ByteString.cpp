#include "foundation/ByteString.h"

#include "foundation/AllocationFaults.h"
#include "foundation/Memory.h"

#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>

namespace {

constexpr long long kMiB = 1048576;

// Buffer size for a string of the given length: the smallest power of two
// above it (at least 8) below 1 MiB, else the smallest multiple of 1 MiB
// above it. Computed in 64 bits: lengths near 2^31 have a capacity of 2^31.
long long capacityFor(long long length) {
    // The step is the smallest power of two at or above the length, kept
    // between 8 and 1 MiB; found in one step, since every append asks.
    const auto fit = static_cast<long long>(std::bit_ceil(static_cast<unsigned long long>(length)));
    const long long step = fit < 8 ? 8 : fit > kMiB ? kMiB : fit;
    return (length + step) & ~(step - 1);
}

// Left uninitialised: every byte up to the terminator is written before it
// is read.
std::unique_ptr<char[]> newBuffer(long long length) {
    memFaultPoint();
    return std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(capacityFor(length)));
}

// Length of a C-string argument, refused when it cannot be a string length.
int checkedLength(const char* text) {
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(INT_MAX)) throw MemoryException();
    return static_cast<int>(n);
}

// A byte count, refused when negative.
int countChecked(int count) {
    if (count < 0) throw MemoryException();
    return count;
}

// Bytes compare as signed 8-bit values.
inline int signedByte(char c) {
    return static_cast<signed char>(c);
}

}  // namespace

ByteString::ByteString() : length_(0), buffer_(newBuffer(0)) {
    buffer_[0] = '\0';
}

ByteString::ByteString(const char* text) : ByteString(text, checkedLength(text)) {}

ByteString::ByteString(const char* bytes, int count)
    : length_(0), buffer_(newBuffer(countChecked(count))) {
    if (count > 0) std::memcpy(buffer_.get(), bytes, static_cast<std::size_t>(count));
    buffer_[count] = '\0';
    length_ = count;
}

ByteString::ByteString(const ByteString& source, int start, int count)
    : ByteString(source.buffer_.get() + start, count) {}

ByteString::ByteString(const ByteString& source)
    : ByteString(source.buffer_.get(), source.length_) {}

ByteString::~ByteString() = default;

std::unique_ptr<ByteString> ByteString::copy() const {
    return std::make_unique<ByteString>(*this);
}

void ByteString::resize(long long newLength) {
    if (newLength < 0 || newLength > INT_MAX) throw MemoryException();
    if (capacityFor(newLength) == capacityFor(length_)) return;
    std::unique_ptr<char[]> fresh = newBuffer(newLength);
    std::memcpy(fresh.get(), buffer_.get(), static_cast<std::size_t>(length_) + 1);
    buffer_ = std::move(fresh);
}

ByteString& ByteString::clear() {
    length_ = 0;
    buffer_[0] = '\0';
    return *this;
}

ByteString& ByteString::appendChar(char byte) {
    resize(static_cast<long long>(length_) + 1);
    buffer_[length_] = byte;
    ++length_;
    buffer_[length_] = '\0';
    return *this;
}

ByteString& ByteString::appendString(const ByteString& other) {
    return insertBytes(length_, other.buffer_.get(), other.length_);
}

ByteString& ByteString::appendCString(const char* text) {
    return insertBytes(length_, text, checkedLength(text));
}

ByteString& ByteString::appendBytes(const char* bytes, int count) {
    // Within the buffer's capacity the bytes go straight after the text (a
    // formatted page appends a few at a time, millions of times); bytes of
    // this string's own stay where they are, since nothing grows.
    const long long newLength = static_cast<long long>(length_) + count;
    if (count > 0 && newLength <= INT_MAX && capacityFor(newLength) == capacityFor(length_)) {
        std::memmove(buffer_.get() + length_, bytes, static_cast<std::size_t>(count));
        length_ = static_cast<int>(newLength);
        buffer_[length_] = '\0';
        return *this;
    }
    return insertBytes(length_, bytes, count);
}

ByteString& ByteString::appendRepeated(char byte, int count) {
    if (count <= 0) return *this;
    resize(static_cast<long long>(length_) + count);
    std::memset(buffer_.get() + length_, byte, static_cast<std::size_t>(count));
    length_ += count;
    buffer_[length_] = '\0';
    return *this;
}

ByteString& ByteString::insertChar(int index, char byte) {
    return insertBytes(index, &byte, 1);
}

ByteString& ByteString::insertString(int index, const ByteString& other) {
    return insertBytes(index, other.buffer_.get(), other.length_);
}

ByteString& ByteString::insertCString(int index, const char* text) {
    return insertBytes(index, text, checkedLength(text));
}

ByteString& ByteString::insertBytes(int index, const char* bytes, int count) {
    if (count < 0) throw MemoryException();
    if (count == 0) return *this;
    const long long newLength = static_cast<long long>(length_) + count;
    if (newLength > INT_MAX) throw MemoryException();
    // Bytes taken from this string's own buffer would move or be released
    // by the growth below: copy them aside first.
    std::unique_ptr<char[]> aside;
    const std::size_t n = static_cast<std::size_t>(count);
    const std::less_equal<const char*> le;
    if (le(buffer_.get(), bytes) && le(bytes, buffer_.get() + length_)) {
        aside = std::make_unique_for_overwrite<char[]>(n);
        std::memcpy(aside.get(), bytes, n);
        bytes = aside.get();
    }
    resize(newLength);
    std::memmove(buffer_.get() + index + count, buffer_.get() + index,
                 static_cast<std::size_t>(length_ - index) + 1);
    std::memcpy(buffer_.get() + index, bytes, n);
    length_ = static_cast<int>(newLength);
    return *this;
}

ByteString& ByteString::erase(int index, int count) {
    if (index < 0 || count <= 0 || static_cast<long long>(index) + count > INT_MAX) return *this;
    if (index >= length_) return *this;
    if (index + count > length_) count = length_ - index;
    std::memmove(buffer_.get() + index, buffer_.get() + index + count,
                 static_cast<std::size_t>(length_ - index - count) + 1);
    length_ -= count;
    return *this;
}

ByteString& ByteString::toUpperCase() {
    for (int i = 0; i < length_; ++i) {
        if (buffer_[i] >= 'a' && buffer_[i] <= 'z') buffer_[i] = static_cast<char>(buffer_[i] - 32);
    }
    return *this;
}

ByteString& ByteString::toLowerCase() {
    for (int i = 0; i < length_; ++i) {
        if (buffer_[i] >= 'A' && buffer_[i] <= 'Z') buffer_[i] = static_cast<char>(buffer_[i] + 32);
    }
    return *this;
}

int ByteString::compare(const ByteString& other) const {
    const int n = length_ < other.length_ ? length_ : other.length_;
    for (int i = 0; i < n; ++i) {
        const int a = signedByte(buffer_[i]);
        const int b = signedByte(other.buffer_[i]);
        if (a != b) return a - b;
    }
    // Both lengths are 0..2^31-1, so the difference cannot overflow.
    return length_ - other.length_;
}

int ByteString::compareCString(const char* text) const {
    int i = 0;
    for (; i < length_; ++i) {
        if (text[i] == '\0') return 1;
        const int a = signedByte(buffer_[i]);
        const int b = signedByte(text[i]);
        if (a != b) return a - b;
    }
    return text[i] != '\0' ? -1 : 0;
}

int ByteString::compareCStringN(const char* text, int count) const {
    int i = 0;
    for (; i < length_ && i < count && text[i] != '\0'; ++i) {
        const int a = signedByte(buffer_[i]);
        const int b = signedByte(text[i]);
        if (a != b) return a - b;
    }
    if (i == count) return 0;
    if (i < length_) return 1;
    return text[i] != '\0' ? -1 : 0;
}
