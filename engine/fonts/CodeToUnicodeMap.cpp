// Code-to-Unicode maps: construction, the cidToUnicode and unicodeToUnicode
// file readers, lookup and replacement, and the LRU cache of maps.
#include "fonts/CodeToUnicodeMap.h"

#include <cstring>
#include <memory>
#include <utility>

#include "fonts/CMapNumbers.h"
#include "fonts/FontsDiagnostics.h"
#include "foundation/ByteString.h"
#include "foundation/FileHelpers.h"
#include "foundation/Memory.h"

namespace {

// Reads one whole line (ended by LF, CR or CR LF, or by the end of the file)
// into line, without its ending. False at the end of the file.
bool readWholeLine(FILE* file, ByteString* line) {
    // An empty line clears the string and still returns true; only an end of file before the first
    // byte returns false. A last line without an ending is therefore delivered as well.
    line->clear();
    int c = std::fgetc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\n' && c != '\r') {
        line->appendChar(static_cast<char>(c));
        c = std::fgetc(file);
    }
    if (c == '\r') {
        const int next = std::fgetc(file);
        // After a CR the next byte belongs to the following line unless it is the LF of a CR LF
        // pair, so it is pushed back.
        if (next != '\n' && next != EOF) std::ungetc(next, file);
    }
    return true;
}

// An open map file and the zero-filled work array that its reader fills;
// both are released however the reading ends (the file is held by a member
// made first, so that it is closed when making the array throws too).
class MapFileWork {
public:
    MapFileWork(FILE* fileA, int initialSize) : file(fileA), size(initialSize) {
        values.reset(static_cast<uint32_t*>(memAllocArray(size, sizeof(uint32_t))));
        std::memset(values.get(), 0, static_cast<size_t>(size) * sizeof(uint32_t));
    }
    MapFileWork(const MapFileWork&) = delete;
    MapFileWork& operator=(const MapFileWork&) = delete;

    // Doubles the array until index is inside it.
    void growFor(uint32_t index) {
        // The arithmetic is done in 64 bits so that doubling cannot overflow before the limit is
        // tested. From 4096 entries, index 0x10FFFF (1114111) leads to 2097152.
        int64_t newSize = size;
        while (static_cast<int64_t>(index) >= newSize) newSize *= 2;
        if (newSize > INT32_MAX / 4) throw MemoryException();
        memReallocInto(values, static_cast<int>(newSize));
        // Only the new tail is cleared. Readers rely on zero for codes that no line has set.
        std::memset(values.get() + size, 0,
                    static_cast<size_t>(newSize - size) * sizeof(uint32_t));
        size = static_cast<int>(newSize);
    }

    // Copying is disabled because two holders of one handle would close it twice.
    struct ClosedAtEnd {
        explicit ClosedAtEnd(FILE* f) : handle(f) {}
        ~ClosedAtEnd() { std::fclose(handle); }
        ClosedAtEnd(const ClosedAtEnd&) = delete;
        ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;
        FILE* handle;
    };
    ClosedAtEnd file;
    MemArray<uint32_t> values;
    int size;
};

// The multiplier is odd, so masking the product to a power of two sends a run of consecutive
// codes, no longer than the table, to different slots. The product wraps modulo 2^32.
uint32_t hashCode(uint32_t code) { return code * 2654435761u; }

}  // namespace

CodeToUnicodeMap::CodeToUnicodeMap(const ByteString* sourceNameA, bool identityA,
                                   int32_t directSize)
    : directCount(0),
      sourceName(sourceNameA ? sourceNameA->copy() : nullptr),
      identity(identityA),
      recordCount(0),
      recordCapacity(0),
      indexCapacity(0) {
    if (directSize > 0) {
        directValues.reset(static_cast<uint32_t*>(memAllocArray(directSize, sizeof(uint32_t))));
        std::memset(directValues.get(), 0, static_cast<size_t>(directSize) * sizeof(uint32_t));
        // The count is set only once the array exists and is zeroed, since it is the bound that
        // lookups trust.
        directCount = directSize;
    }
}

CodeToUnicodeMap::~CodeToUnicodeMap() = default;

RefPtr<CodeToUnicodeMap> CodeToUnicodeMap::createIdentity() {
    return RefPtr<CodeToUnicodeMap>(new CodeToUnicodeMap(nullptr, true, 0));
}

RefPtr<CodeToUnicodeMap> CodeToUnicodeMap::make8Bit(const uint32_t* values) {
    RefPtr<CodeToUnicodeMap> map(new CodeToUnicodeMap(nullptr, false, 256));
    // Reads exactly 256 entries, so the caller's array must hold at least that many.
    std::memcpy(map->directValues.get(), values, 256 * sizeof(uint32_t));
    return map;
}

RefPtr<CodeToUnicodeMap> CodeToUnicodeMap::copy() const {
    RefPtr<CodeToUnicodeMap> map(new CodeToUnicodeMap(nullptr, identity, directCount));
    if (directCount > 0) {
        std::memcpy(map->directValues.get(), directValues.get(),
                    static_cast<size_t>(directCount) * sizeof(uint32_t));
    }
    // Records go through recordFor so that the copy builds its own index. A record hidden by a
    // non-zero direct entry is carried along and stays hidden, because the direct array was copied
    // as it stood.
    for (int i = 0; i < recordCount; ++i) {
        UnicodeSequenceRecord* rec = map->recordFor(records[i].code);
        if (rec) *rec = records[i];
    }
    return map;
}

RefPtr<CodeToUnicodeMap> CodeToUnicodeMap::parseCidToUnicodeFile(const ByteString* fileName,
                                                                 const ByteString* collection) {
    FILE* file = openFileUtf8(fileName->cString(), "r");
    if (!file) {
        fontsError(ErrorKind::SyntaxError, "Couldn't open cidToUnicode file '{0:t}'", fileName);
        return nullptr;
    }
    // From here on the work object owns the file and closes it on every way out, exceptions
    // included.
    MapFileWork work(file, 32768);
    int count = 0;
    ByteString line;
    while (readWholeLine(file, &line)) {
        if (count == work.size) work.growFor(static_cast<uint32_t>(count));
        uint32_t value = 0;
        if (!cmapnum::scanHex(line.cString(), line.cString() + line.length(), &value)) {
            fontsError(ErrorKind::SyntaxWarning, "Bad line ({0:d}) in cidToUnicode file '{1:t}'",
                       count + 1, fileName);
            value = 0;
        }
        work.values[count++] = value;
    }
    // An empty file is an empty map (every CID unmapped), not an identity
    // map.
    RefPtr<CodeToUnicodeMap> map(new CodeToUnicodeMap(collection, false, 0));
    map->setDirectValues(work.values.get(), count);
    return map;
}

RefPtr<CodeToUnicodeMap> CodeToUnicodeMap::parseUnicodeToUnicodeFile(const ByteString* fileName) {
    FILE* file = openFileUtf8(fileName->cString(), "r");
    if (!file) {
        fontsError(ErrorKind::SyntaxError, "Couldn't open unicodeToUnicode file '{0:t}'", fileName);
        return nullptr;
    }
    // Codes are Unicode values: one above U+10FFFF makes the line bad rather
    // than asking for a direct array of up to 2^32 entries.
    constexpr uint32_t maxCode = 0x10FFFF;
    MapFileWork work(file, 4096);
    RefPtr<CodeToUnicodeMap> map(new CodeToUnicodeMap(fileName, false, 0));
    // The work array grows by doubling, so its size says nothing about the codes read; this bound
    // decides how much of it the map finally takes.
    uint32_t length = 0;  // highest code seen + 1
    int lineNo = 0;
    ByteString line;
    while (readWholeLine(file, &line)) {
        ++lineNo;
        const char* p = line.cString();
        const char* end = p + line.length();
        auto nextToken = [&](const char** start) -> int {
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            *start = p;
            while (p < end && *p != ' ' && *p != '\t') ++p;
            return static_cast<int>(p - *start);
        };
        const char* tok;
        int n = nextToken(&tok);
        uint32_t code = 0;
        // Room for eight surrogate pairs: eight values once they are joined.
        uint32_t values[2 * maxValues];
        int count = 0;
        // The length test is needed because hexValue accepts zero digits as 0, which would turn a
        // blank line into a mapping for code 0.
        if (n == 0 || !hexValue(tok, n, &code) || code > maxCode) {
            fontsError(ErrorKind::SyntaxWarning, "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'",
                       lineNo, fileName);
            continue;
        }
        while (count < 2 * maxValues && (n = nextToken(&tok)) > 0) {
            if (!hexValue(tok, n, &values[count])) {
                fontsError(ErrorKind::SyntaxWarning, "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'",
                           lineNo, fileName);
                // Values read before the bad one are kept; the line is dropped only if there were
                // none.
                break;
            }
            ++count;
        }
        // Joining comes before the cut to eight: sixteen units forming eight pairs all survive,
        // while sixteen single values lose the last eight.
        count = joinSurrogatePairs(values, count);
        if (count > maxValues) count = maxValues;
        if (count == 0) {
            fontsError(ErrorKind::SyntaxWarning, "Bad line ({0:d}) in unicodeToUnicode file '{1:t}'",
                       lineNo, fileName);
            continue;
        }
        if (code >= static_cast<uint32_t>(work.size)) work.growFor(code);
        if (count == 1) {
            work.values[code] = values[0];
        } else {
            // Zero sends the lookup on to the record, and also clears a single value set by an
            // earlier line. If no record can be added, the code stays unmapped.
            work.values[code] = 0;
            if (UnicodeSequenceRecord* rec = map->recordFor(code)) {
                rec->valueCount = count;
                std::memcpy(rec->values, values, static_cast<size_t>(count) * sizeof(uint32_t));
            }
        }
        // Sequences count too, because lookup refuses a code at or above directCount before it
        // looks for a record.
        if (code >= length) length = code + 1;
    }
    map->setDirectValues(work.values.get(), static_cast<int>(length));
    return map;
}

// The new array is filled before the old one is replaced, so a failed allocation leaves the map as
// it was. A count of 0 leaves no array, and directCount 0 keeps lookup away from it.
void CodeToUnicodeMap::setDirectValues(const uint32_t* values, int count) {
    MemArray<uint32_t> copy;
    if (count > 0) {
        copy.reset(static_cast<uint32_t*>(memAllocArray(count, sizeof(uint32_t))));
        std::memcpy(copy.get(), values, static_cast<size_t>(count) * sizeof(uint32_t));
    }
    directValues = std::move(copy);
    directCount = count;
}

bool CodeToUnicodeMap::hexValue(const char* chars, int count, uint32_t* value) {
    return cmapnum::hexDigits(chars, count, value);
}

int CodeToUnicodeMap::joinSurrogatePairs(uint32_t* values, int count) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t v = values[i];
        if (v >= 0xD800 && v <= 0xDBFF && i + 1 < count && values[i + 1] >= 0xDC00 &&
            values[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. Writing in place is possible because out never runs ahead of i.
            values[out++] = 0x10000 + ((v - 0xD800) << 10) + (values[i + 1] - 0xDC00);
            ++i;
        } else {
            values[out++] = v;
        }
    }
    return out;
}

// A non-zero direct entry wins over a record, so a record left from an earlier sequence does no
// harm once its code has a single non-zero value. A sequence longer than room is cut short without
// notice, and the return value is the count written.
int CodeToUnicodeMap::lookup(uint32_t code, uint32_t* out, int room) const {
    if (identity) {
        out[0] = code;
        return 1;
    }
    if (code >= static_cast<uint32_t>(directCount)) return 0;
    if (directValues[code] != 0) {
        out[0] = directValues[code];
        return 1;
    }
    const int i = findRecord(code);
    if (i < 0) return 0;
    const int n = records[i].valueCount < room ? records[i].valueCount : room;
    for (int j = 0; j < n; ++j) out[j] = records[i].values[j];
    return n;
}

void CodeToUnicodeMap::replaceMapping(uint32_t code, const uint32_t* values, int count) {
    if (identity || code >= static_cast<uint32_t>(directCount) || count < 1 || count > maxValues) {
        return;
    }
    if (count == 1) {
        directValues[code] = values[0];
        return;
    }
    // The direct entry must be zero, or lookup would answer with the old single value and not
    // reach the record.
    directValues[code] = 0;
    if (UnicodeSequenceRecord* rec = recordFor(code)) {
        rec->valueCount = count;
        for (int j = 0; j < count; ++j) rec->values[j] = values[j];
    }
}

bool CodeToUnicodeMap::matches(const ByteString* name) const {
    // A map without a source name matches nothing, so a cache cannot find it by name.
    return sourceName && sourceName->compare(*name) == 0;
}

void CodeToUnicodeMap::growDirect(uint32_t code) {
    int64_t newSize = directCount > 0 ? int64_t(directCount) * 2 : 256;
    // When doubling is not enough, the size goes to the next multiple of 256 above code: with 256
    // entries and code 0x1234 (4660), 512 is too small and the result is 4864.
    if (static_cast<int64_t>(code) >= newSize) newSize = (int64_t(code) / 256 + 1) * 256;
    if (newSize > INT32_MAX / 4) throw MemoryException();
    memReallocInto(directValues, static_cast<int>(newSize));
    std::memset(directValues.get() + directCount, 0,
                static_cast<size_t>(newSize - directCount) * sizeof(uint32_t));
    directCount = static_cast<int32_t>(newSize);
}

// Probes slot after slot from the hashed one until it meets the code or an empty slot. The search
// ends because recordFor keeps at least half of the slots empty; without an empty slot, a missing
// code would loop forever.
int CodeToUnicodeMap::findRecord(uint32_t code) const {
    if (indexCapacity == 0) return -1;
    const uint32_t mask = static_cast<uint32_t>(indexCapacity) - 1;
    for (uint32_t h = hashCode(code) & mask;; h = (h + 1) & mask) {
        const int32_t slot = recordIndex[h];
        if (slot == 0) return -1;
        if (records[slot - 1].code == code) return slot - 1;
    }
}

// Enters the existing records anew, since their slots depend on the mask. The capacity must be a
// power of two for the mask to work, and larger than recordCount for the probing to end. No
// comparison of codes is needed, as recordFor keeps one record per code.
void CodeToUnicodeMap::rebuildIndex(int capacity) {
    MemArray<int32_t> index(static_cast<int32_t*>(memAllocArray(capacity, sizeof(int32_t))));
    std::memset(index.get(), 0, static_cast<size_t>(capacity) * sizeof(int32_t));
    recordIndex = std::move(index);
    indexCapacity = capacity;
    const uint32_t mask = static_cast<uint32_t>(capacity) - 1;
    for (int i = 0; i < recordCount; ++i) {
        uint32_t h = hashCode(records[i].code) & mask;
        while (recordIndex[h] != 0) h = (h + 1) & mask;
        recordIndex[h] = i + 1;
    }
}

// A record found is returned with its old contents, so the caller must set both the values and
// valueCount. The pointer holds only until the next call that adds a record, which may move the
// array.
UnicodeSequenceRecord* CodeToUnicodeMap::recordFor(uint32_t code) {
    const int found = findRecord(code);
    if (found >= 0) return &records[found];
    if (recordCount >= maxSequenceRecords) return nullptr;
    if (recordCount == recordCapacity) {
        // Doubling (from 16) keeps the growth of a large map linear.
        const int newCapacity = recordCapacity > 0 ? recordCapacity * 2 : 16;
        memReallocInto(records, newCapacity);
        recordCapacity = newCapacity;
    }
    // Keep the index at most half full.
    if (int64_t(recordCount + 1) * 2 > indexCapacity) {
        // The index starts at 32 slots and serves 16 records; the 17th needs 34 and doubles it to
        // 64. This comes before the slot is chosen because the rebuild changes the mask.
        rebuildIndex(indexCapacity > 0 ? indexCapacity * 2 : 32);
    }
    UnicodeSequenceRecord* rec = &records[recordCount];
    std::memset(rec, 0, sizeof *rec);
    rec->code = code;
    rec->valueCount = 1;
    const uint32_t mask = static_cast<uint32_t>(indexCapacity) - 1;
    uint32_t h = hashCode(code) & mask;
    while (recordIndex[h] != 0) h = (h + 1) & mask;
    // Storing the count after the increment gives record index + 1, so the first record is stored
    // as 1 and 0 stays free to mean an empty slot.
    recordIndex[h] = ++recordCount;
    return rec;
}

// ---- Cache ----

CodeToUnicodeLruCache::CodeToUnicodeLruCache(int slotCount) : count(slotCount) {
    // At least one slot is needed, since add reads and writes the last and the first slot without
    // a test.
    if (count < 1) count = 1;
    slots.reset(static_cast<CodeToUnicodeMap**>(memAllocArray(count, sizeof(CodeToUnicodeMap*))));
    for (int i = 0; i < count; ++i) slots[i] = nullptr;
}

CodeToUnicodeLruCache::~CodeToUnicodeLruCache() {
    for (int i = 0; i < count; ++i) {
        // Gives back the cache's own reference; a map still held elsewhere lives on.
        if (slots[i]) slots[i]->release();
    }
}

CodeToUnicodeMap* CodeToUnicodeLruCache::find(const ByteString* name) {
    for (int i = 0; i < count; ++i) {
        CodeToUnicodeMap* map = slots[i];
        if (map && map->matches(name)) {
            // Only the entries before the hit move back by one: a hit on C in A, B, C, D gives C,
            // A, B, D. No reference of the cache changes hands, so the one added below is the
            // caller's.
            for (int j = i; j > 0; --j) slots[j] = slots[j - 1];
            slots[0] = map;
            map->addRef();
            return map;
        }
    }
    return nullptr;
}

void CodeToUnicodeLruCache::add(CodeToUnicodeMap* map) {
    // The last map must be released before the shift overwrites its slot. Names are not compared
    // here: a second map of the same name would hide the older one, because find stops at the
    // first match.
    if (slots[count - 1]) slots[count - 1]->release();
    for (int j = count - 1; j > 0; --j) slots[j] = slots[j - 1];
    slots[0] = map;
    map->addRef();
}
