// Pieces shared by the TrueType reader's source files: big-endian helpers,
// tag constants and the buffered output of the converters.
#pragma once

#include "fontfile/FontFileBase.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace truetype {

constexpr unsigned int makeTag(char a, char b, char c, char d) {
    return (static_cast<unsigned int>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<unsigned int>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<unsigned int>(static_cast<unsigned char>(c)) << 8) |
           static_cast<unsigned int>(static_cast<unsigned char>(d));
}

constexpr unsigned int tagTtcf = makeTag('t', 't', 'c', 'f');
constexpr unsigned int tagOtto = makeTag('O', 'T', 'T', 'O');
constexpr unsigned int tagCmap = makeTag('c', 'm', 'a', 'p');
constexpr unsigned int tagName = makeTag('n', 'a', 'm', 'e');
constexpr unsigned int tagPost = makeTag('p', 'o', 's', 't');
constexpr unsigned int tagOs2 = makeTag('O', 'S', '/', '2');
constexpr unsigned int tagHead = makeTag('h', 'e', 'a', 'd');
constexpr unsigned int tagHhea = makeTag('h', 'h', 'e', 'a');
constexpr unsigned int tagHmtx = makeTag('h', 'm', 't', 'x');
constexpr unsigned int tagLoca = makeTag('l', 'o', 'c', 'a');
constexpr unsigned int tagGlyf = makeTag('g', 'l', 'y', 'f');

// Component flags of a composite glyph (TrueType 'glyf').
namespace composite {
constexpr int argsAreWords = 0x0001;
constexpr int haveScale = 0x0008;
constexpr int moreComponents = 0x0020;
constexpr int haveXYScale = 0x0040;
constexpr int haveTwoByTwo = 0x0080;
}  // namespace composite

// The bytes of one component record of a composite glyph with these flags:
// flags, glyph index, the two arguments and the scale.
inline int componentRecordSize(int flags) {
    int size = 4 + ((flags & composite::argsAreWords) ? 4 : 2);
    if (flags & composite::haveScale) {
        size += 2;
    } else if (flags & composite::haveXYScale) {
        size += 4;
    } else if (flags & composite::haveTwoByTwo) {
        size += 8;
    }
    return size;
}

// The checkSumAdjustment target of every TrueType file.
constexpr unsigned int checksumMagic = 0xB1B0AFBAu;

inline void put16(unsigned char* p, unsigned int v) {
    p[0] = static_cast<unsigned char>((v >> 8) & 0xFF);
    p[1] = static_cast<unsigned char>(v & 0xFF);
}

inline void put32(unsigned char* p, unsigned int v) {
    p[0] = static_cast<unsigned char>((v >> 24) & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 16) & 0xFF);
    p[2] = static_cast<unsigned char>((v >> 8) & 0xFF);
    p[3] = static_cast<unsigned char>(v & 0xFF);
}

inline long long align4(long long n) { return (n + 3) & ~3LL; }

// Readers at 64-bit positions (a table offset plus a file value): a
// position beyond the 32-bit range is simply a failed read.
inline int u8At(const FontFileBase& f, long long pos, int* ok) {
    if (pos < 0 || pos > 0x7FFFFFFFLL) {
        *ok = 0;
        return 0;
    }
    return f.byteAt(static_cast<int>(pos), ok);
}

inline int u16At(const FontFileBase& f, long long pos, int* ok) {
    if (pos < 0 || pos > 0x7FFFFFFFLL) {
        *ok = 0;
        return 0;
    }
    return f.uint16At(static_cast<int>(pos), ok);
}

inline int s16At(const FontFileBase& f, long long pos, int* ok) {
    if (pos < 0 || pos > 0x7FFFFFFFLL) {
        *ok = 0;
        return 0;
    }
    return f.int16At(static_cast<int>(pos), ok);
}

inline unsigned int u32At(const FontFileBase& f, long long pos, int* ok) {
    if (pos < 0 || pos > 0x7FFFFFFFLL) {
        *ok = 0;
        return 0;
    }
    return f.uint32At(static_cast<int>(pos), ok);
}

// Owns the few arrays that a conversion or a repair builds, whatever way it
// leaves.
struct ScratchBlocks {
    void* add(void* p) {
        blocks[count++].reset(p);
        return p;
    }
    MemBlockPtr<void> blocks[8];
    int count = 0;
};

}  // namespace truetype

// Collects converter output and hands it to the caller's write function in
// pieces of about 64 KiB, so that a font of many thousand lines costs a few
// dozen calls.
class FontOutputBuffer {
public:
    FontOutputBuffer(FontWriteFunc outputFunc, void* outputStream)
        : func(outputFunc), stream(outputStream) {}
    FontOutputBuffer(const FontOutputBuffer&) = delete;
    FontOutputBuffer& operator=(const FontOutputBuffer&) = delete;

    void text(const char* s) {
        buf.appendCString(s);
        flushIfFull();
    }
    void bytes(const char* data, int count) {
        if (count >= 65536) {
            // Large pieces go out as they are, without a copy.
            flush();
            func(stream, data, count);
            return;
        }
        buf.appendBytes(data, count);
        flushIfFull();
    }
    void bytes(const unsigned char* data, int count) {
        bytes(reinterpret_cast<const char*>(data), count);
    }
    void zeros(long long count) {
        static const char zero[256] = {};
        while (count > 0) {
            int n = count < 256 ? static_cast<int>(count) : 256;
            bytes(zero, n);
            count -= n;
        }
    }
    template <FormatArgument... Args>
    void format(const char* fmt, const Args&... args) {
        buf.appendFormat(fmt, args...);
        flushIfFull();
    }
    void flush() {
        if (buf.length() > 0) func(stream, buf.cString(), buf.length());
        buf.clear();
    }

private:
    void flushIfFull() {
        if (buf.length() >= 65536) flush();
    }

    FontWriteFunc func;
    void* stream;
    ByteString buf;
};
