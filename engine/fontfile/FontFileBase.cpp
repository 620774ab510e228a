/*
 * Loads a font file into memory and decodes integers from a byte block at given positions. The
 * object reads through one pointer and keeps a second, set only when it owns the block, so
 * borrowed bytes are left to the caller. The integer readers check the whole span before touching
 * memory and report failure through the caller's flag, which lets a run of reads be tested once.
 */
#include "fontfile/FontFileBase.h"

#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

#include <climits>
#include <cstdio>
#include <sys/types.h>

// A negative length becomes 0, so byteAt and the multi-byte readers then fail at every position.
FontFileBase::FontFileBase(const unsigned char* fileData, int fileLength, int ownsData)
    : ownedBytes(ownsData ? fileData : nullptr),
      bytes(fileData),
      length(fileLength < 0 ? 0 : fileLength) {}

FontFileBase::~FontFileBase() = default;

MemArray<unsigned char> FontFileBase::readWholeFile(const char* fileName, int* outLength) {
    FILE* f = std::fopen(fileName, "rb");
    if (!f) return nullptr;
    // The size is taken as a 64-bit offset: a file past INT_MAX bytes cannot
    // be held with a 32-bit length and is refused rather than cut short.
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
    }
    off_t size = ftello(f);
    // The seek back comes last, after the size is accepted; without it fread would start at the
    // end of the file.
    if (size < 0 || size > static_cast<off_t>(INT_MAX) || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    int n = static_cast<int>(size);
    // From here on the guard closes the file on both the short-read return and the normal one.
    ScopeGuard closeFile([f] { std::fclose(f); });
    MemArray<unsigned char> buf(static_cast<unsigned char*>(memAlloc(n)));
    if (n > 0 && std::fread(buf.get(), 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
        return nullptr;
    }
    *outLength = n;
    return buf;
}

int FontFileBase::byteAt(int pos, int* ok) const {
    if (pos < 0 || pos >= length) {
        *ok = 0;
        return 0;
    }
    return bytes[pos];
}

int FontFileBase::int16At(int pos, int* ok) const {
    if (pos < 0 || pos >= INT_MAX - 1 || pos + 1 >= length) {
        *ok = 0;
        return 0;
    }
    int v = (bytes[pos] << 8) | bytes[pos + 1];
    // Values from 0x8000 up are negative: 0xFFFE is 65534, less 65536 gives -2.
    return v >= 0x8000 ? v - 0x10000 : v;
}

int FontFileBase::uint16At(int pos, int* ok) const {
    if (pos < 0 || pos >= INT_MAX - 1 || pos + 1 >= length) {
        *ok = 0;
        return 0;
    }
    return (bytes[pos] << 8) | bytes[pos + 1];
}

unsigned int FontFileBase::uint32At(int pos, int* ok) const {
    if (pos < 0 || pos >= INT_MAX - 3 || pos + 3 >= length) {
        *ok = 0;
        return 0;
    }
    // The casts come before the shifts because a top byte of 0x80 or more, shifted by 24, would
    // not fit a signed int.
    return (static_cast<unsigned int>(bytes[pos]) << 24) |
           (static_cast<unsigned int>(bytes[pos + 1]) << 16) |
           (static_cast<unsigned int>(bytes[pos + 2]) << 8) |
           static_cast<unsigned int>(bytes[pos + 3]);
}

unsigned int FontFileBase::uint32LEAt(int pos, int* ok) const {
    if (pos < 0 || pos >= INT_MAX - 3 || pos + 3 >= length) {
        *ok = 0;
        return 0;
    }
    return static_cast<unsigned int>(bytes[pos]) |
           (static_cast<unsigned int>(bytes[pos + 1]) << 8) |
           (static_cast<unsigned int>(bytes[pos + 2]) << 16) |
           (static_cast<unsigned int>(bytes[pos + 3]) << 24);
}

unsigned int FontFileBase::uintNAt(int pos, int n, int* ok) const {
    if (pos < 0 || n < 0 || n > 4 || pos > INT_MAX - n || pos + n > length) {
        *ok = 0;
        return 0;
    }
    unsigned int v = 0;
    // Each step moves the earlier bytes up by eight bits: 01 02 03 gives 1, 0x102, then 0x10203.
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes[pos + i];
    return v;
}

bool FontFileBase::hasRange(int pos, int size) const {
    // Comparing with INT_MAX - size first keeps the sum below from overflowing.
    if (pos < 0 || size < 0 || pos > INT_MAX - size) return false;
    return pos + size <= length;
}
