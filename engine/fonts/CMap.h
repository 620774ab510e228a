// CMap: turns the bytes of a string shown with a Type 0 font into character
// codes of one to four bytes and the CID of each code (ISO 32000-1, 9.7.5;
// Adobe Technical Note #5014). A CMap comes from a CMap file found through
// the configuration, from the identity names "Identity", "Identity-H" and
// "Identity-V", or from an embedded CMap stream; "usecmap" and the UseCMap
// entry merge another CMap into the one being read.
//
// Codes are decoded through a tree of 256-way levels: a code of n bytes is
// the path of its bytes, most significant first, ending at a leaf that holds
// its CID (0 for an unmapped code). Codespace ranges are not read: a byte
// whose entry is a leaf is the last byte of its code.
//
// Named CMaps are shared: CMapLruCache keeps the four most recently used and
// the configuration hands them out under its CMap-cache lock. A CMap is not
// changed after its parse except for its reference count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fonts/CMapTokenizer.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"

class ByteString;
class CMapLruCache;
class PdfObject;
class Stream;

struct CMapTableEntry {
    bool isSubTable;
    union {
        uint32_t mappedCid;
        CMapTableEntry* subTable;  // 256 entries, one of the CMap's tables
    };
};

class CMap : public LockedRefCounted {
public:
    // Most 256-entry sub-tables one CMap builds: far more than any published
    // CMap needs, and a bound on what a small crafted stream can demand.
    static constexpr int maxSubTables = 4096;
    // Deepest nesting of usecmap and UseCMap.
    static constexpr int maxUseDepth = 8;

    // The value of a Type 0 font's Encoding entry or of a UseCMap entry: a
    // name (fetched through the configuration) or an embedded CMap stream.
    // Null, reported, for anything else or when no CMap results.
    static RefPtr<CMap> parseFromObject(const ByteString* collection, PdfObject* obj);
    // The file CMap of that name in the collection's configured folders,
    // else an identity CMap for the identity names; null otherwise. Called by
    // CMapLruCache::fetch, which passes itself for the file's usecmaps.
    static RefPtr<CMap> parseFromFile(CMapLruCache* cache, const ByteString* collection,
                                      const ByteString* name);
    // A CMap from an embedded stream (its UseCMap entry merged first).
    static RefPtr<CMap> parseFromStream(const ByteString* collection, Stream* stream);

    // The CID of the first code in bytes (length >= 1 bytes available);
    // code receives the code and used its byte count.
    uint32_t lookupCid(const unsigned char* bytes, int length, uint32_t* code, int* used) const;
    bool matches(const ByteString* collection, const ByteString* name) const;
    // True for the identity CMaps (Identity-H and Identity-V, built in or
    // read from a file of that name): every two-byte code is its own CID.
    bool codesAreCids() const;
    void addRef() { incRef(); }
    void release() { releaseRef(this); }

    ~CMap();
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    std::unique_ptr<ByteString> collectionName;
    std::unique_ptr<ByteString> mapName;  // null for an embedded CMap
    bool isIdentityMap;
    int writingMode;  // 0 horizontal, 1 vertical

private:
    // A table CMap (codeTable of 256 unmapped leaves) or an identity CMap
    // (no table); both hold copies of the names (name may be null).
    CMap(const ByteString* collection, const ByteString* name, bool identity, int writingMode);

    void parseBody(CMapLruCache* cache, CharSourceFunc source, void* data);
    void addCidRange(uint32_t start, uint32_t end, int byteCount, uint32_t cid);
    void useCMapByName(CMapLruCache* cache, const char* name);
    void useCMapFromObject(PdfObject* obj);
    void mergeUsed(const CMap* used);
    void copyTable(CMapTableEntry* dest, const CMapTableEntry* src);
    // A new level of 256 unmapped leaves, or null (reported once) when the
    // sub-table cap is reached.
    CMapTableEntry* newSubTable();

    MemArray<CMapTableEntry> codeTable;  // null for an identity CMap by name
    std::vector<MemArray<CMapTableEntry>> subTables;  // every level below codeTable
    int subTableCount;
    bool subTableCapReported;
};

class CMapLruCache {
public:
    static constexpr int slotCount = 4;

    CMapLruCache();
    ~CMapLruCache();
    CMapLruCache(const CMapLruCache&) = delete;
    CMapLruCache& operator=(const CMapLruCache&) = delete;

    // The cached CMap of that collection and name (moved to the front), else
    // one parsed by CMap::parseFromFile and put in front; with a reference
    // for the caller. Null when no CMap answers the name (nothing cached).
    CMap* fetch(const ByteString* collection, const ByteString* name);

    CMap* slot(int i) const { return slots[i]; }

private:
    CMap* slots[slotCount];
};
