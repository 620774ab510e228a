// UnicodeOutputMap: turns one Unicode value into the bytes of a named output
// encoding: a one-byte code page over a constant range table, a multi-byte
// encoding read from a unicodeMap file, or a Unicode form computed by a
// function (UTF-8, UCS-2). The PostScript output encodes the text of
// printer-resident 16-bit fonts with it.
//
// Maps are shared by reference count: a map starts with one reference, every
// hand-out carries one of the caller's, and the release that reaches 0
// deletes the map. A map does not change after it is built, so encode and
// matches take no lock. The configuration object keeps six resident maps
// for its whole life (and deletes them outright when it goes) and a
// UnicodeOutputMapLruCache of the maps read from files.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"

class ByteString;

// One row of a range table. A Unicode value u with firstUnicode <= u <=
// lastUnicode is written as firstOutputCode + (u - firstUnicode), big-endian,
// in byteCount (0 to 4) bytes; bits above those bytes are dropped. A table is
// searched by bisection: it is ascending by firstUnicode and its rows do not
// overlap.
struct UnicodeOutputRange {
    uint32_t firstUnicode;
    uint32_t lastUnicode;
    uint32_t firstOutputCode;
    int32_t byteCount;
};

// A value whose output is longer than four bytes (unicodeMap files only).
struct UnicodeOutputMultiByte {
    uint32_t unicode;
    unsigned char outputBytes[16];  // in output order
    int32_t byteCount;              // 5 to 16
};

// Output function of a function map: writes the bytes of u at the start of
// buffer and returns their count, or writes nothing and returns 0 when u has
// no output or its bytes do not fit in size bytes.
using UnicodeEncodeFunction = int (*)(uint32_t u, char* buffer, int size);

enum class UnicodeOutputMapKind : int32_t {
    FromFile = 0,  // read from a unicodeMap file; owns its range table
    Resident = 1,  // over a constant range table
    Function = 2,  // bytes from a UnicodeEncodeFunction
};

class UnicodeOutputMap : public LockedRefCounted {
public:
    // A map of kind FromFile read from the unicodeMap file that the current
    // configuration object names for the encoding; null when none is named
    // or it does not open. Lines of the file, each "first last code" or
    // "value code" in hexadecimal: codes of up to four bytes make range rows,
    // longer codes (up to 16 bytes, two-token lines only) multi-byte records;
    // other lines are skipped.
    static RefPtr<UnicodeOutputMap> parse(const ByteString* encodingName);

    // An empty map of kind FromFile.
    explicit UnicodeOutputMap(std::unique_ptr<ByteString> encodingName);

    // A Resident map over a constant table, which it neither copies nor owns.
    static std::unique_ptr<UnicodeOutputMap> fromRanges(const char* encodingName, int producesUnicode,
                                                        const UnicodeOutputRange* ranges, int rangeCount);
    // A Function map.
    static std::unique_ptr<UnicodeOutputMap> fromFunction(const char* encodingName, int producesUnicode,
                                                          UnicodeEncodeFunction encodeFunction);

    // Frees what the map owns, whatever its reference count.
    ~UnicodeOutputMap();
    UnicodeOutputMap(const UnicodeOutputMap&) = delete;
    UnicodeOutputMap& operator=(const UnicodeOutputMap&) = delete;

    void addRef() { incRef(); }
    // Drops one reference; the last one deletes the map.
    void release() { releaseRef(this); }

    // True when the map's name equals name byte for byte and in length.
    bool matches(const ByteString* name) const;

    // Writes the output bytes of u at the start of buffer and returns their
    // count; 0, with the buffer untouched, when u has no mapping or its bytes
    // do not fit in size bytes.
    int encode(uint32_t u, char* buffer, int size) const;

    const ByteString* getOutputEncodingName() const { return outputEncodingName.get(); }
    UnicodeOutputMapKind getKind() const { return kind; }
    int getProducesUnicode() const { return producesUnicode; }

private:
    UnicodeOutputMap(const char* encodingName, UnicodeOutputMapKind kind, int producesUnicode);

    std::unique_ptr<ByteString> outputEncodingName;
    UnicodeOutputMapKind kind;
    int32_t producesUnicode;
    // Kinds FromFile and Resident use rangeTable (ownedRanges for FromFile);
    // kind Function uses encodeFunction.
    const UnicodeOutputRange* rangeTable;
    MemArray<UnicodeOutputRange> ownedRanges;
    UnicodeEncodeFunction encodeFunction;
    int32_t rangeCount;
    MemArray<UnicodeOutputMultiByte> multiByteEntries;  // null when none
    int32_t multiByteCount;
};

// The configuration object's cache of the four most recently used maps read
// from files. Not locked: the configuration holds its Unicode-map cache lock
// around every fetch.
class UnicodeOutputMapLruCache {
public:
    static constexpr int slotCount = 4;

    UnicodeOutputMapLruCache();
    // Releases the map of every occupied slot.
    ~UnicodeOutputMapLruCache();
    UnicodeOutputMapLruCache(const UnicodeOutputMapLruCache&) = delete;
    UnicodeOutputMapLruCache& operator=(const UnicodeOutputMapLruCache&) = delete;

    // The cached map of that name (moved to the front), else one read by
    // UnicodeOutputMap::parse and put at the front (the least recently used
    // of four is released); with a reference added for the caller. Null when
    // the map cannot be read: nothing is cached then.
    UnicodeOutputMap* fetch(const ByteString* encodingName);

private:
    UnicodeOutputMap* slots[slotCount];  // most recently used first; null when empty
};
