/*
 * Tells a font file's type by testing its leading bytes against a fixed sequence of rules. Two
 * entry points wrap a file or a callback in a reader and pass it to identifyFontData, which names
 * the simple formats itself and sends CFF data to identifyCff, directly or through the "OTTO"
 * table directory. Each read goes through fillBuffer, which must succeed before at() yields a
 * usable pointer, and that pointer holds only until the next fill. The stream reader cannot go
 * back, so the rules read roughly from low positions to high. Unreadable or inconsistent data
 * makes a read or rule fail and usually ends in Unknown.
 */
#include "fontfile/FontFileIdentify.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/ScopeGuard.h"

// ---- window reads ----

// Rejects what no window can hold: a negative position or size, more than a
// window, or a window end past INT_MAX.
static bool badWindowRequest(int pos, int size) {
    // Comparing pos with INT_MAX - 1024 (2147482623) avoids an overflow in the test itself, and
    // lets both fillBuffer versions add pos + size in plain int afterwards.
    return pos < 0 || size < 0 || size > ProbeReader::windowSize ||
           pos > INT_MAX - ProbeReader::windowSize;
}

// The int result keeps -1 apart from a real 0xFF byte, which comes back as 255.
int WindowProbeReader::byteAt(int pos) {
    if (!fillBuffer(pos, 1)) return -1;
    return *at(pos);
}

// Big-endian: bytes 00 0C give 12. On failure *value is left untouched, here and in the other
// multi-byte reads, so callers must test the result first.
bool WindowProbeReader::uint16At(int pos, int* value) {
    if (!fillBuffer(pos, 2)) return false;
    const unsigned char* p = at(pos);
    *value = (p[0] << 8) | p[1];
    return true;
}

bool WindowProbeReader::uint32At(int pos, unsigned int* value) {
    if (!fillBuffer(pos, 4)) return false;
    // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up
    // 24 bits does not fit a signed int.
    const unsigned char* p = at(pos);
    *value = (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
             (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
    return true;
}

// Lowest byte first, as PFB segment lengths are stored: 10 00 00 00 gives 16.
bool WindowProbeReader::uint32LEAt(int pos, unsigned int* value) {
    if (!fillBuffer(pos, 4)) return false;
    const unsigned char* p = at(pos);
    *value = static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
             (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
    return true;
}

bool WindowProbeReader::uintNAt(int pos, int n, unsigned int* value) {
    if (n < 1 || n > 4 || !fillBuffer(pos, n)) return false;
    const unsigned char* p = at(pos);
    unsigned int v = 0;
    // Big-endian, one byte per turn: with n = 3, bytes 01 02 03 give 0x010203, or 66051.
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    *value = v;
    return true;
}

bool WindowProbeReader::matchesAt(int pos, const char* text) {
    size_t n = std::strlen(text);
    // Checked before the cast below, so that the narrowing to int cannot change the length.
    if (n > static_cast<size_t>(windowSize)) return false;
    if (!fillBuffer(pos, static_cast<int>(n))) return false;
    return std::memcmp(at(pos), text, n) == 0;
}

// ---- file reader ----

std::unique_ptr<FileProbeReader> FileProbeReader::open(const char* fileName) {
    FILE* f = std::fopen(fileName, "rb");
    if (!f) return nullptr;
    // The file closes when no reader can take it.
    UnwindGuard closeFile([f] { std::fclose(f); });
    // The constructor is private, so std::make_unique could not call it. From here the reader owns
    // the file, and its destructor closes it.
    return std::unique_ptr<FileProbeReader>(new FileProbeReader(f));
}

FileProbeReader::~FileProbeReader() {
    std::fclose(file);
}

bool FileProbeReader::fillBuffer(int pos, int size) {
    if (badWindowRequest(pos, size)) return false;
    // A request that lies wholly inside the loaded bytes costs no file access.
    if (pos >= windowPos && pos + size <= windowPos + windowLen) return true;
    if (std::fseek(file, pos, SEEK_SET) != 0) return false;
    windowPos = pos;
    // A whole window is read from pos whatever the size asked for, so nearby later reads hit the
    // buffer. Near the end of the file fread returns fewer bytes, and the request succeeds only if
    // those still cover size.
    windowLen = static_cast<int>(std::fread(window, 1, windowSize, file));
    return windowLen >= size;
}

// ---- stream reader ----

std::unique_ptr<StreamProbeReader> StreamProbeReader::make(CharSourceFunc getChar, void* data) {
    return std::unique_ptr<StreamProbeReader>(new StreamProbeReader(getChar, data));
}

int StreamProbeReader::nextChar() {
    // The end is remembered, so a long series of failing reads, such as a search through a
    // truncated table directory, does not call the callback again.
    if (ended) return -1;
    int c = getChar(data);
    if (c < 0) {
        ended = true;
        return -1;
    }
    return c & 0xFF;
}

bool StreamProbeReader::fillBuffer(int pos, int size) {
    // Bytes before windowPos have been dropped and the callback cannot rewind, so a backward
    // request fails.
    if (badWindowRequest(pos, size) || pos < windowPos) return false;
    // windowPos + windowLen never exceeds pos + size <= INT_MAX here.
    if (pos + size > windowPos + windowSize) {
        // The request does not fit behind the current window start, so the window has to move.
        // With 1024 bytes held from position 0, a request for 16 bytes at 1020 keeps the last 4,
        // sets windowPos to 1020 and then reads 12 more.
        int end = windowPos + windowLen;
        if (pos < end) {
            int keep = end - pos;
            // The source and target ranges can overlap, which memmove allows and memcpy does not.
            std::memmove(window, window + (pos - windowPos), static_cast<size_t>(keep));
            windowPos = pos;
            windowLen = keep;
        } else {
            // Nothing held is of use, so the bytes between are read and thrown away one by one.
            // windowPos advances with each, so it stays equal to the stream position even if the
            // input ends here.
            windowPos = end;
            windowLen = 0;
            while (windowPos < pos) {
                if (nextChar() < 0) return false;
                ++windowPos;
            }
        }
    }
    // Reads only up to the end of the request, unlike the file reader, so the callback is not
    // drained further than a rule needs.
    while (windowPos + windowLen < pos + size) {
        int c = nextChar();
        if (c < 0) return false;
        window[windowLen++] = static_cast<unsigned char>(c);
    }
    return true;
}

// ---- identification rules ----

FontFileType identifyFontFile(const char* fileName) {
    const std::unique_ptr<FileProbeReader> reader = FileProbeReader::open(fileName);
    if (!reader) return FontFileType::ReadError;
    return identifyFontData(reader.get());
}

FontFileType identifyFontStream(CharSourceFunc getChar, void* data) {
    const std::unique_ptr<StreamProbeReader> reader = StreamProbeReader::make(getChar, data);
    if (!reader) return FontFileType::ReadError;
    return identifyFontData(reader.get());
}

FontFileType identifyFontData(ProbeReader* reader) {
    if (reader->matchesAt(0, "%!PS-AdobeFont-1")) return FontFileType::Type1Pfa;
    if (reader->matchesAt(0, "%!FontType1")) return FontFileType::Type1Pfa;

    int b0 = reader->byteAt(0);
    int b1 = reader->byteAt(1);
    unsigned int segLen;
    // A PFB segment header is 6 bytes: 0x80, the type 1 and a little-endian length, so the
    // signature is looked for at 6. The length must cover the signature, 16 or 11 characters. A
    // failed match falls through to the rules below.
    if (b0 == 0x80 && b1 == 0x01 && reader->uint32LEAt(2, &segLen)) {
        if ((segLen >= 16 && reader->matchesAt(6, "%!PS-AdobeFont-1")) ||
            (segLen >= 11 && reader->matchesAt(6, "%!FontType1"))) {
            return FontFileType::Type1Pfb;
        }
    }
    unsigned int tag;
    // These tags are tested before the CFF rules, because 00 01 00 00 also has 1 and 0 at offsets
    // 1 and 2 and would be taken for CFF data starting at offset 1.
    if (reader->uint32At(0, &tag)) {
        if (tag == 0x00010000u || tag == 0x74727565u) return FontFileType::TrueType;  // "true"
        if (tag == 0x74746366u) return FontFileType::TrueTypeCollection;               // "ttcf"
        if (tag == 0x4F54544Fu) return identifyOpenType(reader);                       // "OTTO"
    }
    if (b0 == 1 && b1 == 0) return identifyCff(reader, 0);
    // Accepts CFF data that has one extra byte in front of its header.
    if (b1 == 1 && reader->byteAt(2) == 0) return identifyCff(reader, 1);
    return FontFileType::Unknown;
}

FontFileType identifyOpenType(ProbeReader* reader) {
    int numTables;
    if (!reader->uint16At(4, &numTables) || numTables == 0) return FontFileType::Unknown;
    // Table records are 16 bytes each and start at 12, with the tag first and the file offset 8
    // bytes in, hence 20 + 16 * i below. For i = 2 the tag is at 44 and the offset at 52.
    int i = 0;
    while (i < numTables && !reader->matchesAt(12 + 16 * i, "CFF ")) ++i;
    if (i == numTables) return FontFileType::Unknown;
    unsigned int offset;
    if (!reader->uint32At(20 + 16 * i, &offset) || offset >= 2147483647u) {
        return FontFileType::Unknown;
    }
    switch (identifyCff(reader, static_cast<int>(offset))) {
    case FontFileType::Cff8Bit:
        return FontFileType::OpenTypeCff8Bit;
    case FontFileType::CffCid:
        return FontFileType::OpenTypeCffCid;
    default:
        return FontFileType::Unknown;
    }
}

// CFF positions are formed in 64 bits; a position outside 0..INT_MAX cannot
// be read, so these reads fail for it.
static int byteAt64(ProbeReader* r, int64_t pos) {
    return pos < 0 || pos > INT_MAX ? -1 : r->byteAt(static_cast<int>(pos));
}

static bool uint16At64(ProbeReader* r, int64_t pos, int* value) {
    return pos >= 0 && pos <= INT_MAX && r->uint16At(static_cast<int>(pos), value);
}

static bool uintNAt64(ProbeReader* r, int64_t pos, int n, unsigned int* value) {
    return pos >= 0 && pos <= INT_MAX && r->uintNAt(static_cast<int>(pos), n, value);
}

// Walks header, Name INDEX and top DICT INDEX to reach the first top DICT, then looks for ROS as
// its first operator. Damage in the structure before the DICT gives Unknown; once the DICT is
// found, anything but a ROS start gives Cff8Bit, even if the data end there.
FontFileType identifyCff(ProbeReader* reader, int start) {
    const FontFileType bad = FontFileType::Unknown;

    // Header: major version 1, minor version 0, header size, offset size 1..4.
    if (byteAt64(reader, start) != 1 || byteAt64(reader, int64_t(start) + 1) != 0) return bad;
    int hdrSize = byteAt64(reader, int64_t(start) + 2);
    int offSize = byteAt64(reader, int64_t(start) + 3);
    if (hdrSize < 0 || offSize < 1 || offSize > 4) return bad;
    int64_t p = int64_t(start) + hdrSize;

    // Name INDEX: skipped whole (offsets are 1-based).
    int count;
    if (!uint16At64(reader, p, &count)) return bad;
    // An empty INDEX is just its two-byte count, with no offset size or offsets after it.
    if (count == 0) {
        p += 2;
    } else {
        int o = byteAt64(reader, p + 2);
        if (o < 1 || o > 4) return bad;
        unsigned int last;
        if (!uintNAt64(reader, p + 3 + int64_t(o) * count, o, &last) || last > 2147483647u) {
            return bad;
        }
        // Offset 1 names the first data byte, so the data base is one byte before the data. With p
        // = 4, one name, 1-byte offsets and last = 9, the next INDEX starts at 4 + 2 + 2 + 9 = 17,
        // after 8 name bytes at 9 to 16.
        p += 2 + int64_t(count + 1) * o + last;
    }
    if (p < 0 || p > INT_MAX) return bad;

    // Top DICT INDEX: the first top DICT runs from base + off0 to base + off1.
    if (!uint16At64(reader, p, &count) || count < 1) return bad;
    int o = byteAt64(reader, p + 2);
    if (o < 1 || o > 4) return bad;
    unsigned int off0, off1;
    if (!uintNAt64(reader, p + 3, o, &off0) || off0 > 2147483647u ||
        !uintNAt64(reader, p + 3 + o, o, &off1) || off1 > 2147483647u || off0 > off1) {
        return bad;
    }
    int64_t base = p + 2 + int64_t(count + 1) * o;
    int64_t scan = base + off0;
    int64_t end = base + off1;
    if (scan < 0 || end < 0 || scan > end || end > INT_MAX) return bad;

    // Skip three integer operands; anything else means the DICT does not
    // begin with ROS.
    for (int i = 0; i < 3; ++i) {
        // The first byte of an operand fixes its length, so values are stepped over, not decoded.
        // Operands F8 1B, F8 1C and 8B take 2 + 2 + 1 bytes, and the operator is then expected at
        // scan + 5. An unreadable byte is -1 and takes the last branch.
        int b = byteAt64(reader, scan);
        if (b == 28) {
            scan += 3;
        } else if (b == 29) {
            scan += 5;
        } else if (b >= 32 && b <= 246) {
            scan += 1;
        } else if (b >= 247 && b <= 254) {
            scan += 2;
        } else {
            return FontFileType::Cff8Bit;
        }
        if (scan >= end) return FontFileType::Cff8Bit;
    }
    // ROS is the two-byte operator 12 30, and both bytes must lie inside this DICT.
    if (scan + 1 < end && byteAt64(reader, scan) == 12 && byteAt64(reader, scan + 1) == 30) {
        return FontFileType::CffCid;
    }
    return FontFileType::Cff8Bit;
}
