// CodeToUnicodeMap: the Unicode value, or sequence of up to eight values,
// that a character code (or CID) stands for. Maps come from the identity, a
// collection's cidToUnicode file, a unicodeToUnicode file, a simple font's
// 256-entry table, or the text of a ToUnicode CMap (ISO 32000-1, 9.10.3).
//
// Values are Unicode code points: a ToUnicode destination (UTF-16) or a
// unicodeToUnicode line that writes a character beyond the Basic
// Multilingual Plane as a surrogate pair gives its one code point.
//
// Codes with one value are answered from a direct array in constant time;
// codes with a sequence have a record, found through an index by code. Value
// 0 cannot be mapped: a direct entry of 0 sends the lookup to the records.
//
// Maps are shared by reference count (the configuration's caches and the
// fonts that use them); a map obtained from a cache is never changed.
//
// CodeToUnicodeLruCache keeps the most recently used maps of one kind, keyed
// by the map's source name. It has no lock: the configuration object's lock
// guards every use.
#pragma once

#include <cstdint>
#include <memory>

#include "fonts/CMapTokenizer.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"

class ByteString;

struct UnicodeSequenceRecord {
    uint32_t code;
    uint32_t values[8];
    int32_t valueCount;  // 1 to 8
};

class CodeToUnicodeMap : public LockedRefCounted {
public:
    // Most values a code can stand for.
    static constexpr int maxValues = 8;
    // Most sequence records one map keeps; enough for every 16-bit code.
    static constexpr int maxSequenceRecords = 0x10000;
    // Most mappings one ToUnicode parse sets (ranges included), so that a
    // small stream cannot keep the parser busy without end.
    static constexpr int64_t maxToUnicodeMappings = int64_t(1) << 22;
    // Deepest nesting of ToUnicode "usecmap" files.
    static constexpr int maxUseCMapDepth = 8;

    // ---- Creators: each returns a new map with one reference ----

    // Every code stands for itself.
    static RefPtr<CodeToUnicodeMap> createIdentity();
    // A cidToUnicode file: line n (from 1) holds the hexadecimal Unicode
    // value of CID n-1. Tagged with the collection. Null when the file does
    // not open.
    static RefPtr<CodeToUnicodeMap> parseCidToUnicodeFile(const ByteString* fileName,
                                                          const ByteString* collection);
    // A unicodeToUnicode file: each line a code and one to eight values, all
    // hexadecimal. Tagged with the file name. Null when it does not open.
    static RefPtr<CodeToUnicodeMap> parseUnicodeToUnicodeFile(const ByteString* fileName);
    // 256 direct entries copied from values (0: unmapped).
    static RefPtr<CodeToUnicodeMap> make8Bit(const uint32_t* values);
    // A ToUnicode CMap text (read by its length) with codes of codeWidthBits
    // bits (8 or 16; any other width limits codes to 24 bits). Never null.
    static RefPtr<CodeToUnicodeMap> parseToUnicodeCMap(const ByteString* text, int codeWidthBits);

    // ---- Operations ----

    // Adds the mappings of a ToUnicode CMap text to this map; later settings
    // of a code replace earlier ones.
    void mergeToUnicodeCMap(const ByteString* text, int codeWidthBits);
    // Writes the code's values (at most room, at least 1) and returns how
    // many; 0 when the code has none.
    int lookup(uint32_t code, uint32_t* out, int room) const;
    // Makes a code below directCount map to count (1 to 8) values. Does
    // nothing to the identity map or for arguments outside those bounds.
    void replaceMapping(uint32_t code, const uint32_t* values, int count);
    // True when the map's source name equals name.
    bool matches(const ByteString* name) const;
    void addRef() { incRef(); }
    void release() { releaseRef(this); }

    bool isIdentity() const { return identity; }
    // A copy with the same mappings and no source name (for a font that
    // changes its own copy of a shared map).
    RefPtr<CodeToUnicodeMap> copy() const;

    // Reads count hexadecimal digits (no prefix); false at a non-digit.
    static bool hexValue(const char* chars, int count, uint32_t* value);
    // Joins each UTF-16 high surrogate that is followed by a low surrogate
    // into the one code point the pair stands for (U+10000..U+10FFFF), in
    // place; a lone surrogate stays as it is. Returns the new count.
    static int joinSurrogatePairs(uint32_t* values, int count);

    // The ToUnicode parser proper, reading from any byte source. Public for
    // the CMap files that a "usecmap" includes.
    struct ToUnicodeParse;
    void parseToUnicodeBody(CharSourceFunc source, void* data, int codeWidthBits,
                            ToUnicodeParse* state);
    // Sets one mapping from the hexadecimal digits of a destination; true
    // unless the digits are not hexadecimal.
    bool addHexMapping(uint32_t code, const char* digits, int digitCount, uint32_t increment);

    ~CodeToUnicodeMap();
    CodeToUnicodeMap(const CodeToUnicodeMap&) = delete;
    CodeToUnicodeMap& operator=(const CodeToUnicodeMap&) = delete;

    // Number of direct entries (0 for the identity map). Users read it to
    // walk the codes of a map.
    int32_t directCount;

    int sequenceRecordCount() const { return recordCount; }

private:
    // The identity map (identity = true), or a map of directSize zero
    // entries; it keeps a copy of sourceName (which may be null).
    CodeToUnicodeMap(const ByteString* sourceName, bool identity, int32_t directSize);

    // The direct array becomes a copy of count values.
    void setDirectValues(const uint32_t* values, int count);
    // Grows the direct array so that code is below directCount.
    void growDirect(uint32_t code);
    // Index of the record of code, or -1.
    int findRecord(uint32_t code) const;
    // The record of code, appended (and indexed) when there is none; null
    // when the record cap is reached.
    UnicodeSequenceRecord* recordFor(uint32_t code);
    void rebuildIndex(int capacity);

    std::unique_ptr<ByteString> sourceName;  // collection or file name; null for others
    bool identity;
    MemArray<uint32_t> directValues;
    MemArray<UnicodeSequenceRecord> records;
    int32_t recordCount;
    int32_t recordCapacity;
    // Open-addressed index of the records by code: slot values are record
    // index + 1, 0 for an empty slot; indexCapacity is a power of two.
    MemArray<int32_t> recordIndex;
    int32_t indexCapacity;
};

class CodeToUnicodeLruCache {
public:
    explicit CodeToUnicodeLruCache(int slotCount);
    ~CodeToUnicodeLruCache();
    CodeToUnicodeLruCache(const CodeToUnicodeLruCache&) = delete;
    CodeToUnicodeLruCache& operator=(const CodeToUnicodeLruCache&) = delete;

    // The cached map tagged name, moved to the front, with a reference for
    // the caller; null when none.
    CodeToUnicodeMap* find(const ByteString* name);
    // Puts map at the front with a reference of the cache's own; the map in
    // the last slot is released. The caller keeps its reference.
    void add(CodeToUnicodeMap* map);

    int slotCount() const { return count; }
    CodeToUnicodeMap* slot(int i) const { return slots[i]; }

private:
    MemArray<CodeToUnicodeMap*> slots;
    int count;
};
