#include "document/CrossRefTable.h"

#include <cstring>
#include <memory>

#include "content/functions/FunctionCache.h"
#include "document/ObjectStream.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

// "XRefStm" sections nested deeper than this are not read.
constexpr int maxSectionNesting = 16;

// A table holds at most this many entries whatever the file says; the floor
// keeps small hand-made files with sparse numbers readable.
constexpr uint32_t minEntryLimit = 65536;

bool isStartXrefSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A new parser over the source stream's data from the absolute offset
// start, without a table.
std::unique_ptr<PdfObjectParser> sectionParser(SourceStream* source, uint32_t start,
                                               bool streamsAllowed) {
    auto tokenizer =
        std::make_unique<PdfTokenizer>(nullptr, source->subStream(start, false, 0, nullptr));
    return std::make_unique<PdfObjectParser>(nullptr, std::move(tokenizer), streamsAllowed);
}

}  // namespace

CrossRefTable::CrossRefTable(SourceStream* source, bool repair)
    : source(source),
      start(source->startOffset()),
      entryCount(0),
      highestNumber(-1),
      rootNum(-1),
      rootGen(-1),
      ok(true),
      error(PdfDocumentError::None),
      lastXrefOffset(0),
      streamEndCount(0),
      streamEndCapacity(0),
      rebuilt(false),
      scanned(false),
      objectStreamObjects(0),
      objectStreamParseCount(0),
      objectStreamLoadCount(0),
      encrypted(false),
      permissions(0xFFFC),
      ownerPassword(false),
      keyLength(0),
      encVersion(0),
      cipherKind(CipherKind::Rc4),
      fileLength(0),
      entryLimit(0),
      sectionNesting(0),
      fetchNesting(0),
      fetchBudget(0) {
    std::memset(key, 0, sizeof key);
    std::memset(fetchStack, 0, sizeof fetchStack);

    // The file length bounds the number of entries: twice the number of
    // bytes (object streams pack objects densely), within the limit of the
    // standard.
    source->seek(0, -1);
    fileLength = static_cast<uint32_t>(source->position());
    uint64_t limit = 2 * static_cast<uint64_t>(fileLength);
    if (limit < minEntryLimit) {
        limit = minEntryLimit;
    }
    if (limit > static_cast<uint64_t>(maxObjects)) {
        limit = maxObjects;
    }
    entryLimit = static_cast<int>(limit);

    UnwindGuard unwind([&] { releaseAll(); });
    if (repair) {
        if (!rebuild()) {
            ok = false;
            error = PdfDocumentError::Damaged;
            return;
        }
    } else {
        uint32_t position = findStartXref();
        if (position == 0) {
            ok = false;
            error = PdfDocumentError::Damaged;
            return;
        }
        chainOffsets.insert(position);
        while (readSection(&position)) {
            // A "Prev" that leads back into the chain ends it.
            if (!chainOffsets.insert(position).second) {
                break;
            }
        }
        chainOffsets.clear();
        readOffsets.clear();
        if (!ok) {
            error = PdfDocumentError::Damaged;
            return;
        }
    }

    PdfObject root;
    if (trailerDict.isDict()) {
        trailerDict.getDict()->lookupRaw("Root", &root);
    }
    if (root.isRef()) {
        rootNum = root.getRefNumber();
        rootGen = root.getRefGeneration();
    } else if (!rebuild()) {
        ok = false;
        error = PdfDocumentError::Damaged;
        return;
    }
    if (trailerDict.isDict()) {
        trailerDict.getDict()->setCrossRefTable(this);
    }
    // Object streams parsed while the sections were read kept only the
    // objects the entries then known pointed to.
    dropObjectStreams();
}

CrossRefTable::~CrossRefTable() {
    releaseAll();
}

void CrossRefTable::releaseAll() {
    ownerKeyCopy.reset();
    userKeyCopy.reset();
    fileIdCopy.reset();
    entries.reset();
    entryCount = 0;
    trailerDict.free();
    streamEnds.reset();
    streamEndCount = 0;
    streamEndCapacity = 0;
    dropObjectStreams();
    std::memset(key, 0, sizeof key);
}

// ------------------------------------------------------------ entry storage

void CrossRefTable::resizeEntries(int newSize) {
    if (newSize <= entryCount) {
        return;
    }
    memReallocInto(entries, newSize);
    for (int i = entryCount; i < newSize; ++i) {
        entries[i].offset = unsetOffset;
        entries[i].generation = 0;
        entries[i].kind = CrossRefEntryKind::Free;
    }
    entryCount = newSize;
}

bool CrossRefTable::growFor(int number) {
    if (number < 0 || number >= entryLimit) {
        return false;
    }
    if (number < entryCount) {
        return true;
    }
    uint64_t newSize = entryCount > 0 ? 2 * static_cast<uint64_t>(entryCount) : 1024;
    while (newSize <= static_cast<uint64_t>(number)) {
        newSize *= 2;
    }
    if (newSize > static_cast<uint64_t>(entryLimit)) {
        newSize = static_cast<uint64_t>(entryLimit);
    }
    resizeEntries(static_cast<int>(newSize));
    return true;
}

void CrossRefTable::storeEntry(int number, uint32_t offset, int generation,
                               CrossRefEntryKind kind) {
    entries[number].offset = offset;
    entries[number].generation = generation;
    entries[number].kind = kind;
    if (number > highestNumber) {
        highestNumber = number;
    }
}

void CrossRefTable::takeTrailer(PdfObject* dict) {
    if (trailerDict.isNone()) {
        dict->copy(&trailerDict);
    }
}

// ----------------------------------------------------------------- sections

uint32_t CrossRefTable::parseUnsigned(const char* text) {
    uint32_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        const uint32_t d = static_cast<uint32_t>(*p - '0');
        if (value > (UINT32_MAX - d) / 10u) {
            break;
        }
        value = value * 10u + d;
    }
    return value;
}

uint32_t CrossRefTable::findStartXref() {
    char buffer[1025];
    source->seek(1024, -1);
    int n = source->readBlock(buffer, 1024);
    if (n < 0) {
        n = 0;
    }
    buffer[n] = '\0';
    for (int i = n - 9; i >= 0; --i) {
        if (std::memcmp(buffer + i, "startxref", 9) == 0) {
            const char* p = buffer + i + 9;
            while (isStartXrefSpace(*p)) {
                ++p;
            }
            lastXrefOffset = parseUnsigned(p);
            return lastXrefOffset;
        }
    }
    return 0;
}

bool CrossRefTable::readSection(uint32_t* position) {
    const uint64_t absolute = static_cast<uint64_t>(start) + *position;
    if (absolute > UINT32_MAX) {
        ok = false;
        return false;
    }
    const uint32_t sectionOffset = *position;
    readOffsets.insert(sectionOffset);
    ++sectionNesting;
    const std::unique_ptr<PdfObjectParser> parser =
        sectionParser(source, static_cast<uint32_t>(absolute), true);

    bool more = false;
    PdfObject token;
    parser->parseObject(&token, true);
    if (token.isCommand("xref")) {
        more = readTableSection(parser.get(), sectionOffset, position);
    } else if (token.isInteger()) {
        PdfObject generation;
        PdfObject keyword;
        parser->parseObject(&generation, true);
        parser->parseObject(&keyword, true);
        if (generation.isInteger() && keyword.isCommand("obj")) {
            PdfObject streamObject;
            parser->parseObject(&streamObject);
            if (streamObject.isStream()) {
                more = readStreamSection(&streamObject, position);
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
    } else {
        ok = false;
    }
    --sectionNesting;
    return ok && more;
}

bool CrossRefTable::readTableSection(PdfObjectParser* parser, uint32_t sectionOffset,
                                     uint32_t* position) {
    PdfObject token;
    for (;;) {
        parser->parseObject(&token, true);
        if (token.isCommand()) {
            break;
        }
        PdfObject countObject;
        parser->parseObject(&countObject, true);
        if (!token.isInteger() || !countObject.isInteger()) {
            ok = false;
            return false;
        }
        const int first = token.getInteger();
        const int count = countObject.getInteger();
        if (first < 0 || count < 0 ||
            static_cast<int64_t>(first) + count > static_cast<int64_t>(INT32_MAX)) {
            ok = false;
            return false;
        }
        // Entries are stored one by one as they are read, so the table only
        // grows as far as the file's data actually reaches.
        int number = first;
        for (int i = 0; i < count; ++i, ++number) {
            PdfObject offset;
            PdfObject generation;
            PdfObject type;
            parser->parseObject(&offset, true);
            parser->parseObject(&generation, true);
            parser->parseObject(&type, true);
            if (!offset.isInteger() || !generation.isInteger() ||
                !(type.isCommand("n") || type.isCommand("f"))) {
                ok = false;
                return false;
            }
            const CrossRefEntryKind kind =
                type.isCommand("n") ? CrossRefEntryKind::Uncompressed : CrossRefEntryKind::Free;
            // Some writers declare the subsection "1 n" and list the free
            // head entry of object 0 first: the subsection then really
            // begins at object 0. Taking this into account before storing
            // keeps the entries that newer sections set for 0 and 1.
            if (i == 0 && first == 1 && offset.getInteger() == 0 &&
                generation.getInteger() == 65535 && kind == CrossRefEntryKind::Free) {
                number = 0;
            }
            if (growFor(number) && entries[number].offset == unsetOffset &&
                entries[number].kind == CrossRefEntryKind::Free) {
                storeEntry(number, static_cast<uint32_t>(offset.getInteger()),
                           generation.getInteger(), kind);
            }
        }
    }

    if (!token.isCommand("trailer")) {
        ok = false;
        return false;
    }
    PdfObject dict;
    parser->parseObject(&dict);
    if (!dict.isDict()) {
        ok = false;
        return false;
    }

    bool more = false;
    PdfObject prev;
    dict.getDict()->lookupRaw("Prev", &prev);
    uint32_t prevOffset = 0;
    if (prev.isInteger()) {
        prevOffset = static_cast<uint32_t>(prev.getInteger());
        more = true;
    } else if (prev.isRef()) {
        prevOffset = static_cast<uint32_t>(prev.getRefNumber());
        more = true;
    }
    if (more && prevOffset == sectionOffset) {
        more = false;
    }
    if (more) {
        *position = prevOffset;
    }

    takeTrailer(&dict);

    // Hybrid files: the cross-reference stream fills what the table left
    // unset. Its own "Prev" is not followed. A stream already read adds
    // nothing (every entry it defines is set by now), and one being read is
    // a cycle.
    PdfObject xrefStm;
    dict.getDict()->lookup("XRefStm", &xrefStm);
    if (xrefStm.isInteger()) {
        uint32_t streamOffset = static_cast<uint32_t>(xrefStm.getInteger());
        if (sectionNesting < maxSectionNesting && readOffsets.count(streamOffset) == 0) {
            readSection(&streamOffset);
            if (!ok) {
                return false;
            }
        }
    }
    return more;
}

bool CrossRefTable::readStreamSection(PdfObject* streamObject, uint32_t* position) {
    Stream* stream = streamObject->getStream();
    PdfDict* dict = stream->dict();
    if (!dict) {
        ok = false;
        return false;
    }

    PdfObject sizeObject;
    dict->lookupRaw("Size", &sizeObject);
    if (!sizeObject.isInteger() || sizeObject.getInteger() < 0) {
        ok = false;
        return false;
    }
    const int declaredSize = sizeObject.getInteger();
    if (declaredSize > entryCount) {
        resizeEntries(declaredSize < entryLimit ? declaredSize : entryLimit);
    }

    int widths[3];
    PdfObject w;
    dict->lookupRaw("W", &w);
    if (!w.isArray() || w.getArray()->getLength() < 3) {
        ok = false;
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        PdfObject width;
        w.getArray()->get(i, &width);
        if (!width.isInteger() || width.getInteger() < 0 || width.getInteger() > 4) {
            ok = false;
            return false;
        }
        widths[i] = width.getInteger();
    }

    stream->reset();
    bool entriesOk = true;
    PdfObject index;
    dict->lookupRaw("Index", &index);
    if (index.isArray()) {
        PdfArray* pairs = index.getArray();
        for (int i = 0; entriesOk && i + 1 < pairs->getLength(); i += 2) {
            PdfObject first;
            PdfObject count;
            pairs->get(i, &first);
            pairs->get(i + 1, &count);
            entriesOk = first.isInteger() && count.isInteger() && first.getInteger() >= 0 &&
                        count.getInteger() >= 0 &&
                        readStreamEntries(stream, first.getInteger(), count.getInteger(), widths);
        }
    } else {
        entriesOk = readStreamEntries(stream, 0, declaredSize, widths);
    }
    stream->close();
    if (!entriesOk) {
        ok = false;
        return false;
    }

    bool more = false;
    PdfObject prev;
    dict->lookupRaw("Prev", &prev);
    if (prev.isInteger()) {
        *position = static_cast<uint32_t>(prev.getInteger());
        more = true;
    }

    if (trailerDict.isNone()) {
        trailerDict.initDict(dict);
    }
    return more;
}

bool CrossRefTable::readStreamEntries(Stream* stream, int first, int count, const int* widths) {
    if (first < 0 || count < 0 ||
        static_cast<int64_t>(first) + count > static_cast<int64_t>(INT32_MAX)) {
        return false;
    }
    const int end = first + count;
    for (int number = first; number < end; ++number) {
        uint32_t fields[3];
        for (int f = 0; f < 3; ++f) {
            uint32_t value = (f == 0 && widths[0] == 0) ? 1u : 0u;
            for (int b = 0; b < widths[f]; ++b) {
                const int c = stream->readChar();
                if (c < 0) {
                    return false;
                }
                value = (value << 8) | static_cast<uint32_t>(c);
            }
            fields[f] = value;
        }
        // An object number beyond what the file can hold is not a real
        // entry; such a stream is not usable.
        if (!growFor(number)) {
            return false;
        }
        CrossRefEntry& e = entries[number];
        if (e.offset != unsetOffset || e.kind != CrossRefEntryKind::Free) {
            continue;
        }
        CrossRefEntryKind kind;
        switch (fields[0]) {
            case 0:
                kind = CrossRefEntryKind::Free;
                break;
            case 1:
                kind = CrossRefEntryKind::Uncompressed;
                break;
            case 2:
                kind = CrossRefEntryKind::Compressed;
                break;
            default:
                return false;
        }
        storeEntry(number, fields[1], static_cast<int>(fields[2]), kind);
    }
    return true;
}

// -------------------------------------------------------------- fetching

namespace {

// Keeps the record of a fetch in progress for as long as it runs, also when
// an allocation failure unwinds it.
class FetchGuard {
public:
    FetchGuard(int* nesting) : nesting(nesting) { ++*nesting; }
    ~FetchGuard() { --*nesting; }
    FetchGuard(const FetchGuard&) = delete;
    FetchGuard& operator=(const FetchGuard&) = delete;

private:
    int* nesting;
};

}  // namespace

PdfObject* CrossRefTable::fetch(int number, int generation, PdfObject* out, int recursion) {
    if (number < 0 || number >= entryCount) {
        return out->initNull();
    }

    // A fetch that needs the object being fetched (a "Length" or a filter
    // parameter referring to its own stream, an object stream whose
    // dictionary lives inside itself) is a cycle: it yields Null. Nested
    // fetches are bounded in depth and, under one outermost fetch, in number.
    if (fetchNesting == 0) {
        fetchBudget = nestedFetchBudget;
    } else if (--fetchBudget < 0) {
        return out->initNull();
    }
    if (fetchNesting >= maxFetchNesting) {
        return out->initNull();
    }
    for (int i = 0; i < fetchNesting; ++i) {
        if (fetchStack[i] == number) {
            return out->initNull();
        }
    }
    fetchStack[fetchNesting] = number;
    FetchGuard guard(&fetchNesting);

    const CrossRefEntry e = entries[number];
    switch (e.kind) {
        case CrossRefEntryKind::Uncompressed: {
            if (e.generation != generation) {
                return out->initNull();
            }
            if (const auto kept = keptObjectIndex.find(number); kept != keptObjectIndex.end()) {
                keptObjects.splice(keptObjects.begin(), keptObjects, kept->second);
                return keptObjects.front().value.copy(out);
            }
            if (fetchAt(e.offset, number, generation, out, recursion)) {
                return out;
            }
            // The offset is stale (the object was moved by an edit or a
            // change of line ends): the object is looked for where the scan
            // of the file found it, and when it is there the entry is
            // corrected for the rest of the document.
            const ObjectLine* found = scannedObject(number);
            if (found && found->position >= start && found->position - start != e.offset &&
                fetchAt(found->position - start, number, generation, out, recursion)) {
                entries[number].offset = found->position - start;
                return out;
            }
            return out->initNull();
        }
        case CrossRefEntryKind::Compressed: {
            const uint32_t streamNumber = e.offset;
            if (streamNumber >= static_cast<uint32_t>(entryCount) ||
                entries[streamNumber].kind != CrossRefEntryKind::Uncompressed) {
                return out->initNull();
            }
            ObjectStream* objectStream = objectStreamFor(static_cast<int>(streamNumber));
            if (!objectStream) {
                return out->initNull();
            }
            return objectStream->object(e.generation, number, out);
        }
        case CrossRefEntryKind::Free:
        default:
            return out->initNull();
    }
}

bool CrossRefTable::fetchAt(uint32_t offset, int number, int generation, PdfObject* out,
                            int recursion) {
    const uint64_t absolute = static_cast<uint64_t>(start) + offset;
    if (absolute > UINT32_MAX) {
        return false;
    }
    PdfObjectParser parser(
        this,
        std::make_unique<PdfTokenizer>(
            this, source->subStream(static_cast<uint32_t>(absolute), false, 0, nullptr)),
        true);
    // Every byte the tokenizer reads counts this down.
    int64_t unread = INT64_MAX;
    parser.tokenizer()->limitBytes(&unread);
    if (!readObjectHeader(parser, number, generation)) {
        parsedBytes += INT64_MAX - unread + fetchOverheadBytes;
        return false;
    }
    PdfObject result;
    parser.parseObject(&result, false, encrypted ? key : nullptr, cipherKind, keyLength, number,
                       generation, recursion);
    const int64_t bytes = INT64_MAX - unread;
    parsedBytes += bytes + fetchOverheadBytes;
    // An object parsed under a nesting of its own (recursion) may have been
    // cut shorter than a fetch from the top would cut it: only objects
    // parsed from the top are kept.
    if ((result.isArray() || result.isDict()) && recursion == 0) {
        keepObject(number, generation, bytes, result);
    }
    *out = std::move(result);
    return true;
}

void CrossRefTable::keepObject(int number, int generation, int64_t bytes, const PdfObject& value) {
    if (const auto old = keptObjectIndex.find(number); old != keptObjectIndex.end()) {
        keptBytes -= old->second->bytes;
        keptObjects.erase(old->second);
        keptObjectIndex.erase(old);
    }
    keptObjects.push_front({number, generation, bytes, PdfObject()});
    value.copy(&keptObjects.front().value);
    keptObjectIndex[number] = keptObjects.begin();
    keptBytes += bytes;
    while (keptObjects.size() > 1 && (keptObjects.size() > static_cast<size_t>(keptObjectCount) ||
                                      keptBytes > keptObjectBytes)) {
        keptBytes -= keptObjects.back().bytes;
        keptObjectIndex.erase(keptObjects.back().number);
        keptObjects.pop_back();
    }
}

bool CrossRefTable::readObjectHeader(PdfObjectParser& parser, int number, int generation) {
    PdfObject n;
    PdfObject g;
    PdfObject keyword;
    parser.parseObject(&n, true);
    parser.parseObject(&g, true);
    parser.parseObject(&keyword, true);
    return n.isInteger() && n.getInteger() == number && g.isInteger() &&
           g.getInteger() == generation && keyword.isCommand("obj");
}

void CrossRefTable::dropObjectStreams() {
    objectStreams.clear();
    objectStreamIndex.clear();
    objectStreamObjects = 0;
    objectStreamLayouts.clear();
    keptObjectIndex.clear();
    keptObjects.clear();
    keptBytes = 0;
    functions.reset();
}

FunctionCache* CrossRefTable::functionCache() {
    if (!functions) functions = std::make_unique<FunctionCache>();
    return functions.get();
}

ObjectStream* CrossRefTable::objectStreamFor(int streamNumber) {
    if (auto cached = objectStreamIndex.find(streamNumber); cached != objectStreamIndex.end()) {
        objectStreams.splice(objectStreams.begin(), objectStreams, cached->second);
        return objectStreams.front().get();
    }
    std::shared_ptr<const ObjectStreamLayout> known;
    auto seen = objectStreamLayouts.find(streamNumber);
    if (seen != objectStreamLayouts.end()) {
        if (!seen->second) {
            return nullptr;  // its header has failed before
        }
        known = seen->second;
    }
    // Building it may fetch objects of other object streams, which then
    // enter the cache before it.
    ++objectStreamLoadCount;
    if (!known) {
        ++objectStreamParseCount;
    }
    std::unique_ptr<ObjectStream> objectStream(new ObjectStream(this, streamNumber, known));
    if (!objectStream->isOk()) {
        // A header refused under the outermost fetch does not depend on
        // what else is being fetched: it is not read again.
        if (objectStream->headerRefused() && fetchNesting == 1) {
            objectStreamLayouts[streamNumber] = nullptr;
        }
        return nullptr;
    }
    if (!known) {
        objectStreamLayouts[streamNumber] = objectStream->layout();
    }
    objectStreamObjects += objectStream->objectCount();
    objectStreams.push_front(std::move(objectStream));
    objectStreamIndex[streamNumber] = objectStreams.begin();
    while (objectStreams.size() > 1 &&
           (objectStreams.size() > static_cast<size_t>(objectStreamCacheSize) ||
            objectStreamObjects > objectStreamCacheObjects)) {
        objectStreamObjects -= objectStreams.back()->objectCount();
        // A stream parsed again while it was being built may sit in the
        // cache twice: the index keeps the newer entry.
        auto indexed = objectStreamIndex.find(objectStreams.back()->streamNumber());
        if (indexed != objectStreamIndex.end() && indexed->second == std::prev(objectStreams.end())) {
            objectStreamIndex.erase(indexed);
        }
        objectStreams.pop_back();
    }
    return objectStreams.front().get();
}

PdfObject* CrossRefTable::docInfo(PdfObject* out) {
    if (!trailerDict.isDict()) {
        return out->initNull();
    }
    return trailerDict.getDict()->lookup("Info", out, 0);
}

void CrossRefTable::setEncryption(int permissionFlags, bool ownerPasswordOk,
                                  const uint8_t* fileKey, int length, int encryptionVersion,
                                  CipherKind cipher, const ByteString* ownerKey,
                                  const ByteString* userKey, const ByteString* fileId) {
    // Object streams read so far were read without decryption.
    dropObjectStreams();
    encrypted = true;
    permissions = permissionFlags;
    ownerPassword = ownerPasswordOk;
    encVersion = encryptionVersion;
    cipherKind = cipher;
    if (length < 0) {
        length = 0;
    } else if (length > static_cast<int>(sizeof key)) {
        length = static_cast<int>(sizeof key);
    }
    std::memset(key, 0, sizeof key);
    if (fileKey && length > 0) {
        std::memcpy(key, fileKey, static_cast<size_t>(length));
    }
    keyLength = length;
    // The copies are made before the old ones go, so that a failed copy
    // leaves no freed string behind.
    std::unique_ptr<ByteString> owner(ownerKey ? ownerKey->copy() : nullptr);
    std::unique_ptr<ByteString> user(userKey ? userKey->copy() : nullptr);
    std::unique_ptr<ByteString> id(fileId ? fileId->copy() : nullptr);
    ownerKeyCopy = std::move(owner);
    userKeyCopy = std::move(user);
    fileIdCopy = std::move(id);
}
