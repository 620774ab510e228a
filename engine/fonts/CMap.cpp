// CMaps: parsing of CMap files and embedded CMap streams, usecmap and
// UseCMap, the code tree, lookup and the cache of named CMaps.
#include "fonts/CMap.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "document/PdfObject.h"
#include "document/Stream.h"
#include "fonts/CMapNumbers.h"
#include "fonts/FontsDiagnostics.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

// The CMaps being parsed on this thread, outermost first: their names (null
// for a stream) bound the nesting of usecmap and UseCMap and stop a CMap
// that uses itself, directly or through others.
struct CMapNesting {
    const ByteString* names[CMap::maxUseDepth + 1];
    int depth = 0;
};
thread_local CMapNesting nesting;

class NestingScope {
public:
    explicit NestingScope(const ByteString* name) {
        nesting.names[nesting.depth < CMap::maxUseDepth ? nesting.depth : CMap::maxUseDepth] = name;
        ++nesting.depth;
    }
    ~NestingScope() { --nesting.depth; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

// False, reported, when merging one more CMap (of that name, or a stream
// for null) would nest too deeply or repeat a CMap being read.
bool mayUse(const char* name) {
    if (nesting.depth >= CMap::maxUseDepth) {
        fontsError(ErrorKind::SyntaxError, "usecmap nested too deeply in CMap");
        return false;
    }
    if (name) {
        for (int i = 0; i < nesting.depth; ++i) {
            if (nesting.names[i] && nesting.names[i]->compareCString(name) == 0) {
                fontsError(ErrorKind::SyntaxError, "CMap '{0:s}' uses itself", name);
                return false;
            }
        }
    }
    return true;
}

// A hex-code token: "<", an even number of digits (at least two), ">".
bool isHexCode(const char* tok, int len) {
    return len >= 4 && (len & 1) == 0 && tok[0] == '<' && tok[len - 1] == '>';
}

// The value of a hex-code token, read as "%x" reads it.
bool hexCodeValue(const char* tok, int len, uint32_t* value) {
    return cmapnum::scanHex(tok + 1, tok + len - 1, value);
}

// The CID that a bfchar or bfrange destination gives in an encoding CMap:
// the string's bytes as one big-endian number (at most four bytes).
bool destinationCid(const char* tok, int len, uint32_t* value) {
    if (len < 3 || len > 10 || tok[0] != '<' || tok[len - 1] != '>') return false;
    return cmapnum::scanHex(tok + 1, tok + len - 1, value);
}

}  // namespace

CMap::CMap(const ByteString* collection, const ByteString* name, bool identity, int writingModeA)
    : collectionName(collection->copy()),
      mapName(name ? name->copy() : nullptr),
      isIdentityMap(identity),
      writingMode(writingModeA),
      subTableCount(0),
      subTableCapReported(false) {
    if (!identity) {
        codeTable.reset(static_cast<CMapTableEntry*>(memAllocArray(256, sizeof(CMapTableEntry))));
        for (int i = 0; i < 256; ++i) {
            codeTable[i].isSubTable = false;
            codeTable[i].mappedCid = 0;
        }
    }
}

CMap::~CMap() = default;

CMapTableEntry* CMap::newSubTable() {
    if (subTableCount >= maxSubTables) {
        if (!subTableCapReported) {
            fontsError(ErrorKind::SyntaxError, "Too many code tables in CMap; further codes dropped");
            subTableCapReported = true;
        }
        return nullptr;
    }
    MemArray<CMapTableEntry> table(
        static_cast<CMapTableEntry*>(memAllocArray(256, sizeof(CMapTableEntry))));
    for (int i = 0; i < 256; ++i) {
        table[i].isSubTable = false;
        table[i].mappedCid = 0;
    }
    subTables.push_back(std::move(table));
    ++subTableCount;
    return subTables.back().get();
}

RefPtr<CMap> CMap::parseFromObject(const ByteString* collection, PdfObject* obj) {
    if (obj->isName()) {
        const ByteString name(obj->getName());
        EngineConfig* config = currentEngineConfig();
        RefPtr<CMap> cmap(config ? config->getCMap(collection, &name) : nullptr);
        if (!cmap) {
            fontsError(ErrorKind::SyntaxError, "Unknown CMap '{0:t}' for character collection '{1:t}'",
                       &name, collection);
        }
        return cmap;
    }
    if (obj->isStream()) {
        RefPtr<CMap> cmap = parseFromStream(collection, obj->getStream());
        if (!cmap) fontsError(ErrorKind::SyntaxError, "Invalid CMap in Type 0 font");
        return cmap;
    }
    fontsError(ErrorKind::SyntaxError, "Invalid Encoding in Type 0 font");
    return nullptr;
}

RefPtr<CMap> CMap::parseFromFile(CMapLruCache* cache, const ByteString* collection,
                                 const ByteString* name) {
    EngineConfig* config = currentEngineConfig();
    if (FILE* file = config ? config->openCMapFile(collection, name) : nullptr) {
        ScopeGuard closeFile([file] { std::fclose(file); });
        RefPtr<CMap> cmap(new CMap(collection, name, false, 0));
        NestingScope scope(name);
        cmap->parseBody(cache, fileCharSource, file);
        return cmap;
    }
    if (name->compareCString("Identity") == 0 || name->compareCString("Identity-H") == 0) {
        return RefPtr<CMap>(new CMap(collection, name, true, 0));
    }
    if (name->compareCString("Identity-V") == 0) {
        return RefPtr<CMap>(new CMap(collection, name, true, 1));
    }
    fontsError(ErrorKind::SyntaxError, "Couldn't find '{0:t}' CMap file for '{1:t}' collection", name,
               collection);
    return nullptr;
}

RefPtr<CMap> CMap::parseFromStream(const ByteString* collection, Stream* stream) {
    RefPtr<CMap> cmap(new CMap(collection, nullptr, false, 0));
    NestingScope scope(nullptr);
    if (PdfDict* dict = stream->dict()) {
        PdfObject use;
        dict->lookup("UseCMap", &use);
        if (!use.isNull()) cmap->useCMapFromObject(&use);
    }
    stream->reset();
    ScopeGuard closeStream([&] { stream->close(); });
    cmap->parseBody(nullptr, streamCharSource, stream);
    return cmap;
}

void CMap::parseBody(CMapLruCache* cache, CharSourceFunc source, void* data) {
    using Token = char[CMapTokenizer::tokenBufferSize];
    CMapTokenizer tokenizer(source, data);
    Token prev, cur, third;
    int prevLen, curLen, thirdLen;
    auto next = [&](char* buf, int* len) {
        return tokenizer.nextToken(buf, CMapTokenizer::tokenBufferSize, len) != 0;
    };
    auto is = [](const char* tok, const char* word) { return std::strcmp(tok, word) == 0; };

    next(prev, &prevLen);
    while (next(cur, &curLen)) {
        if (is(cur, "usecmap")) {
            if (prev[0] == '/') useCMapByName(cache, prev + 1);
            next(prev, &prevLen);
        } else if (is(prev, "/WMode")) {
            writingMode = cmapnum::scanDecimal(cur);
            next(prev, &prevLen);
        } else if (is(cur, "begincidchar")) {
            for (;;) {
                if (!next(cur, &curLen) || is(cur, "endcidchar")) break;
                if (!next(third, &thirdLen) || is(third, "endcidchar")) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in cidchar block in CMap");
                    break;
                }
                uint32_t value;
                const int n = (curLen - 2) / 2;
                // Codes of more than four bytes do not fit a 32-bit code.
                if (!isHexCode(cur, curLen) || n > 4 || !hexCodeValue(cur, curLen, &value)) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in cidchar block in CMap");
                    continue;
                }
                addCidRange(value, value, n, static_cast<uint32_t>(cmapnum::scanDecimal(third)));
            }
            next(prev, &prevLen);
        } else if (is(cur, "begincidrange")) {
            Token high;
            int highLen;
            for (;;) {
                if (!next(cur, &curLen) || is(cur, "endcidrange")) break;
                if (!next(high, &highLen) || is(high, "endcidrange") || !next(third, &thirdLen) ||
                    is(third, "endcidrange")) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in cidrange block in CMap");
                    break;
                }
                if (!isHexCode(cur, curLen) || !isHexCode(high, highLen) || curLen != highLen) continue;
                const int n = (curLen - 2) / 2;
                if (n > 4) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in cidrange block in CMap");
                    continue;
                }
                uint32_t low, hi;
                if (!hexCodeValue(cur, curLen, &low) || !hexCodeValue(high, highLen, &hi)) continue;
                addCidRange(low, hi, n, static_cast<uint32_t>(cmapnum::scanDecimal(third)));
            }
            next(prev, &prevLen);
        } else if (is(cur, "beginbfchar")) {
            // Some producers write an encoding CMap with the blocks of a
            // ToUnicode CMap; each entry maps its code to the CID that the
            // destination's bytes give.
            for (;;) {
                if (!next(cur, &curLen) || is(cur, "endbfchar")) break;
                if (!next(third, &thirdLen) || is(third, "endbfchar")) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfchar block in CMap");
                    break;
                }
                uint32_t value, cid;
                const int n = (curLen - 2) / 2;
                if (!isHexCode(cur, curLen) || n > 4 || !hexCodeValue(cur, curLen, &value) ||
                    !destinationCid(third, thirdLen, &cid)) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfchar block in CMap");
                    continue;
                }
                addCidRange(value, value, n, cid);
            }
            next(prev, &prevLen);
        } else if (is(cur, "beginbfrange")) {
            Token high;
            int highLen;
            for (;;) {
                if (!next(cur, &curLen) || is(cur, "endbfrange")) break;
                if (!next(high, &highLen) || is(high, "endbfrange") || !next(third, &thirdLen) ||
                    is(third, "endbfrange")) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfrange block in CMap");
                    break;
                }
                uint32_t low = 0, hi = 0;
                const int n = (curLen - 2) / 2;
                const bool codesOk = isHexCode(cur, curLen) && isHexCode(high, highLen) &&
                                     curLen == highLen && n <= 4 &&
                                     hexCodeValue(cur, curLen, &low) &&
                                     hexCodeValue(high, highLen, &hi);
                if (is(third, "[")) {
                    // One destination per code, from the low code up; the
                    // array ends at "]" (or with the range's last code).
                    uint32_t code = low;
                    bool inRange = codesOk && (low & 0xff) <= (hi & 0xff);
                    for (;;) {
                        if (!next(third, &thirdLen) || is(third, "]")) break;
                        uint32_t cid;
                        if (inRange && destinationCid(third, thirdLen, &cid)) {
                            addCidRange(code, code, n, cid);
                        }
                        if ((code & 0xff) == (hi & 0xff)) inRange = false;
                        ++code;
                    }
                    continue;
                }
                uint32_t cid;
                if (!codesOk || !destinationCid(third, thirdLen, &cid)) {
                    fontsError(ErrorKind::SyntaxWarning, "Illegal entry in bfrange block in CMap");
                    continue;
                }
                addCidRange(low, hi, n, cid);
            }
            next(prev, &prevLen);
        } else {
            std::memcpy(prev, cur, static_cast<size_t>(curLen) + 1);
            prevLen = curLen;
        }
    }
}

void CMap::addCidRange(uint32_t start, uint32_t end, int byteCount, uint32_t cid) {
    if (!codeTable || byteCount < 1 || byteCount > 4) return;
    CMapTableEntry* level = codeTable.get();
    for (int i = byteCount - 1; i >= 1; --i) {
        CMapTableEntry& entry = level[(start >> (8 * i)) & 0xff];
        if (!entry.isSubTable) {
            CMapTableEntry* sub = newSubTable();
            if (!sub) return;
            entry.isSubTable = true;
            entry.subTable = sub;
        }
        level = entry.subTable;
    }
    const uint32_t first = start & 0xff;
    const uint32_t last = end & 0xff;
    for (uint32_t b = first; b <= last; ++b) {
        if (level[b].isSubTable) {
            fontsError(ErrorKind::SyntaxError, "Invalid CID ({0:x} - {1:x} [{2:d} bytes]) in CMap", start,
                       end, byteCount);
        } else {
            level[b].mappedCid = cid + (b - first);
        }
    }
}

void CMap::useCMapByName(CMapLruCache* cache, const char* name) {
    if (!mayUse(name)) return;
    const ByteString usedName(name);
    RefPtr<CMap> used;
    if (cache) {
        used.reset(cache->fetch(collectionName.get(), &usedName));
    } else if (EngineConfig* config = currentEngineConfig()) {
        used.reset(config->getCMap(collectionName.get(), &usedName));
    }
    if (used) mergeUsed(used.get());
}

void CMap::useCMapFromObject(PdfObject* obj) {
    if (!mayUse(obj->isName() ? obj->getName() : nullptr)) return;
    if (RefPtr<CMap> used = parseFromObject(collectionName.get(), obj)) mergeUsed(used.get());
}

void CMap::mergeUsed(const CMap* used) {
    isIdentityMap = used->isIdentityMap;
    if (used->codeTable && codeTable) copyTable(codeTable.get(), used->codeTable.get());
}

void CMap::copyTable(CMapTableEntry* dest, const CMapTableEntry* src) {
    for (int i = 0; i < 256; ++i) {
        if (src[i].isSubTable) {
            if (!dest[i].isSubTable) {
                CMapTableEntry* sub = newSubTable();
                if (!sub) continue;
                dest[i].isSubTable = true;
                dest[i].subTable = sub;
            }
            copyTable(dest[i].subTable, src[i].subTable);
        } else if (dest[i].isSubTable) {
            fontsError(ErrorKind::SyntaxError, "Collision in usecmap");
        } else {
            dest[i].mappedCid = src[i].mappedCid;
        }
    }
}

bool CMap::codesAreCids() const {
    if (isIdentityMap && !codeTable) return true;
    return mapName && (mapName->compareCString("Identity-H") == 0 ||
                       mapName->compareCString("Identity-V") == 0);
}

uint32_t CMap::lookupCid(const unsigned char* bytes, int length, uint32_t* code, int* used) const {
    if (length < 1) {
        *code = 0;
        *used = 0;
        return 0;
    }
    if (codeTable) {
        const CMapTableEntry* level = codeTable.get();
        uint32_t value = 0;
        for (int i = 0; i < length && i < 4; ++i) {
            value = (value << 8) | bytes[i];
            const CMapTableEntry& entry = level[bytes[i]];
            if (!entry.isSubTable) {
                *code = value;
                *used = i + 1;
                return entry.mappedCid;
            }
            level = entry.subTable;
        }
    }
    if (isIdentityMap && length >= 2) {
        *used = 2;
        *code = (uint32_t(bytes[0]) << 8) | bytes[1];
        return *code;
    }
    *used = 1;
    *code = bytes[0];
    return 0;
}

bool CMap::matches(const ByteString* collection, const ByteString* name) const {
    return mapName && collectionName->compare(*collection) == 0 && mapName->compare(*name) == 0;
}

// ---- Cache ----

CMapLruCache::CMapLruCache() {
    for (CMap*& s : slots) s = nullptr;
}

CMapLruCache::~CMapLruCache() {
    for (CMap* s : slots) {
        if (s) s->release();
    }
}

CMap* CMapLruCache::fetch(const ByteString* collection, const ByteString* name) {
    for (int i = 0; i < slotCount; ++i) {
        CMap* cmap = slots[i];
        if (cmap && cmap->matches(collection, name)) {
            for (int j = i; j > 0; --j) slots[j] = slots[j - 1];
            slots[0] = cmap;
            cmap->addRef();
            return cmap;
        }
    }
    RefPtr<CMap> cmap = CMap::parseFromFile(this, collection, name);
    if (!cmap) return nullptr;
    if (slots[slotCount - 1]) slots[slotCount - 1]->release();
    for (int j = slotCount - 1; j > 0; --j) slots[j] = slots[j - 1];
    slots[0] = cmap.get();
    cmap->addRef();
    return cmap.release();
}
