// CrossRefTable: finds every indirect object of a PDF file by number
// (ISO 32000-1, 7.5.4 to 7.5.8).
//
// The table is read in the constructor, from the end of the file: the offset
// after the last "startxref", then the chain of sections linked by "Prev",
// each a classic "xref" table or a cross-reference stream, with the extra
// stream of hybrid files ("XRefStm"). Sections are read newest first and an
// entry is set only once, so the newest definition of every object wins.
// When the sections cannot be used, or with the repair flag, the table is
// rebuilt from a line scan of the whole file (CrossRefTableRepair.cpp), which
// also records where every "endstream" line lies so that damaged stream
// lengths are corrected. A table read from its sections makes the same scan
// once when it first needs it: when an entry's offset does not lead to its
// object, the object is fetched where the scan found it (and the entry
// corrected), and a stream whose "Length" does not lead to "endstream" ends
// at the next "endstream" line.
//
// Objects are parsed on demand at their offset, or taken from an object
// stream, and decrypted once the
// document has handed over its decryption parameters (setEncryption).
//
// Offsets in entries, after "startxref" and in "Prev" count from the start
// of the PDF data (the "%PDF-" header), taken from the source stream when
// the table is built. The stream ends of a rebuilt table are absolute file
// positions.
//
// Parsed object streams are kept in a small cache of the most recently used
// ones, so that a file whose objects alternate between a few object streams
// parses each of them once rather than once per fetch; and the header of an
// object stream is read at most once per document (its layout, or its
// failure, is remembered), so that a stream that leaves the cache costs only
// its decoding when it is needed again.
//
// Arrays and dictionaries parsed from the file itself are kept too, a
// bounded number of the most recently used, and handed out shared (as the
// objects of object streams are): a dictionary of a hundred thousand entries
// that a page names at every use (an ExtGState set thousands of times, a
// form's resources, an annotation's appearance states, an optional-content
// membership) is parsed once, not at every use. The bytes of every object
// parsed are counted (bytesParsed), so that what parsing costs can be
// charged to the page that asked for it.
//
// Hostile files: section chains and object streams that lead back to
// themselves end; nested fetches are bounded; the number of entries never
// exceeds what the file can plausibly hold; the parsed object streams kept
// hold a bounded number of objects, and the objects kept a bounded number
// of file bytes.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "document/PdfDocumentError.h"
#include "document/PdfObject.h"
#include "document/security/CipherKind.h"
#include "foundation/Memory.h"

class ByteString;
class FunctionCache;
class ObjectStream;
struct ObjectStreamLayout;
class PdfObjectParser;
class SourceStream;
class Stream;

enum class CrossRefEntryKind : int {
    Free = 0,          // free, or not set by any section
    Uncompressed = 1,  // at a file offset
    Compressed = 2,    // inside an object stream
};

struct CrossRefEntry {
    // Uncompressed: offset from the start of the PDF data. Compressed: the
    // number of the object stream. unsetOffset: no section has set it.
    uint32_t offset;
    // Uncompressed: the generation. Compressed: the index inside the object
    // stream.
    int generation;
    CrossRefEntryKind kind;
};

class CrossRefTable {
public:
    static constexpr uint32_t unsetOffset = 0xFFFFFFFFu;
    // ISO 32000-1, Annex C: the largest number of indirect objects a
    // conforming file holds. No table grows beyond it.
    static constexpr int maxObjects = 8388608;

    // Builds the table over the document's source stream (borrowed). With
    // repair set, the table is rebuilt from a scan of the file. The caller
    // checks isOk() and errorCode().
    CrossRefTable(SourceStream* source, bool repair);
    ~CrossRefTable();
    CrossRefTable(const CrossRefTable&) = delete;
    CrossRefTable& operator=(const CrossRefTable&) = delete;

    bool isOk() const { return ok; }
    PdfDocumentError errorCode() const { return error; }
    PdfObject* trailer() { return &trailerDict; }
    int rootNumber() const { return rootNum; }
    int rootGeneration() const { return rootGen; }
    int size() const { return entryCount; }
    int highestObjectNumber() const { return highestNumber; }
    bool isEncrypted() const { return encrypted; }
    int permissionFlags() const { return permissions; }
    bool ownerPasswordOk() const { return ownerPassword; }
    // The value read after "startxref".
    uint32_t lastSectionOffset() const { return lastXrefOffset; }
    // Entry i, 0 <= i < size(), or null.
    const CrossRefEntry* entry(int i) const {
        return i >= 0 && i < entryCount ? &entries[i] : nullptr;
    }

    // Object (number, generation) into out; Null when it cannot be read.
    // recursion is the object parser's starting nesting depth.
    PdfObject* fetch(int number, int generation, PdfObject* out, int recursion = 0);
    // The trailer's "Info", resolved.
    PdfObject* docInfo(PdfObject* out);

    // The decryption parameters, from the security handler once a password
    // fits. The key bytes (at most 32) and the three strings are copied.
    void setEncryption(int permissionFlags, bool ownerPasswordOk, const uint8_t* fileKey,
                       int keyLength, int encryptionVersion, CipherKind cipher,
                       const ByteString* ownerKey, const ByteString* userKey,
                       const ByteString* fileId);
    int encryptionVersion() const { return encVersion; }
    CipherKind cipher() const { return cipherKind; }
    int fileKeyLength() const { return keyLength; }
    const uint8_t* fileKey() const { return key; }
    const ByteString* ownerKey() const { return ownerKeyCopy.get(); }
    const ByteString* userKey() const { return userKeyCopy.get(); }
    const ByteString* fileId() const { return fileIdCopy.get(); }

    // Rebuilt tables only: the first recorded "endstream" line at or after
    // dataStart (absolute file positions). False when there is none.
    bool streamEnd(uint32_t dataStart, uint32_t* end) const;
    // Any table: where a stream without a usable "Length", or whose
    // "Length" does not lead to "endstream", ends: the position of the
    // first keyword "endstream" at or after dataStart (absolute file
    // positions), wherever it stands on its line (writers put it right
    // after binary data, too), from a search of the file made on first
    // need. False when there is none.
    bool findStreamEnd(uint32_t dataStart, uint32_t* end);
    // Rebuilds the table from a line scan of the file; true when a trailer
    // with a "Root" reference was found.
    bool rebuild();

    // The cache of parsed object streams: at most objectStreamCacheSize of
    // them, holding at most objectStreamCacheObjects objects together (the
    // one used last always stays, whatever its size). The object count is
    // what bounds the memory; the stream count is high enough that a
    // document read page by page more than once (the attachment scan, then
    // the page list) parses each of its object streams once.
    static constexpr int objectStreamCacheSize = 4096;
    static constexpr int64_t objectStreamCacheObjects = 2000000;
    // The arrays and dictionaries kept once parsed (streams are not: they
    // are read through their own state): at most keptObjectCount of them,
    // spanning at most keptObjectBytes bytes of the file together (the one
    // parsed last always stays, whatever its size).
    static constexpr int keptObjectCount = 1024;
    static constexpr int64_t keptObjectBytes = int64_t(16) << 20;
    // The bytes of the file parsed into objects so far, in total (each
    // object from its "obj" line on; a stream's dictionary, not its data),
    // and fetchOverheadBytes more for each object fetched from the file:
    // a fetch seeks and reads the file whatever the object's size, which
    // costs a small object far more than its bytes.
    int64_t bytesParsed() const { return parsedBytes; }
    static constexpr int64_t fetchOverheadBytes = 512;
    // The functions parsed from this file's objects, kept by reference
    // (made at the first call; never null).
    FunctionCache* functionCache();

    // For diagnostics: how many object-stream headers have been read, and
    // how many times object streams have been parsed (headers read or
    // skipped).
    int objectStreamParses() const { return objectStreamParseCount; }
    int objectStreamLoads() const { return objectStreamLoadCount; }

    // Reads the leading decimal digits of text; a number that would exceed
    // 32 bits keeps the digits read so far.
    static uint32_t parseUnsigned(const char* text);

private:
    uint32_t findStartXref();
    // Reads the section at position; true when another section follows,
    // its offset stored in position.
    bool readSection(uint32_t* position);
    bool readTableSection(PdfObjectParser* parser, uint32_t sectionOffset, uint32_t* position);
    bool readStreamSection(PdfObject* streamObject, uint32_t* position);
    bool readStreamEntries(Stream* stream, int first, int count, const int* widths);

    // Makes entry number valid, growing the array as the sections do
    // (doubling from 1024). False when number is beyond what this file can
    // hold.
    bool growFor(int number);
    // Grows the array to exactly newSize entries (new ones unset).
    void resizeEntries(int newSize);
    void storeEntry(int number, uint32_t offset, int generation, CrossRefEntryKind kind);
    void takeTrailer(PdfObject* dict);
    void addStreamEnd(uint32_t position);
    bool firstStreamEndFrom(uint32_t dataStart, uint32_t* end) const;

    // The line scan shared by the rebuild and the on-demand scan: every line
    // "N G obj" of the file (absolute positions, in file order; object 0 and
    // numbers beyond the entry limit left out), every "trailer" line when
    // trailers is given, and every "endstream" line into the stream ends.
    // Each object line carries what the first lines of the object mention
    // (the names the rebuild looks for, objectMentions), so that the rebuild
    // parses only the objects that may be what it looks for.
    struct ObjectLine {
        int number;
        int generation;
        uint32_t position;
        unsigned mentions;
    };
    enum ObjectMention : unsigned {
        mentionsCatalog = 1,  // "/Catalog"
        mentionsObjStm = 2,   // "/ObjStm"
        mentionsXRef = 4,     // "/XRef"
        mentionsInfo = 8,     // "/Producer", "/Creator", "/CreationDate", "/ModDate"
    };
    struct TrailerLine {
        uint32_t linePosition;  // the line's start
        uint32_t dictPosition;  // right after the keyword
    };
    void scanLines(std::vector<ObjectLine>* objects, std::vector<TrailerLine>* trailers);
    // A table read from its sections: scans the file the first time it is
    // called (rebuilt tables have been scanned already).
    void scanOnce();
    // Where the scan found object number (one line per object, chosen as the
    // rebuild chooses); null when it found none.
    const ObjectLine* scannedObject(int number);
    // Parses object (number, generation) at offset (from the data start)
    // into out; false, with out untouched, when the offset does not lead to
    // "number generation obj".
    bool fetchAt(uint32_t offset, int number, int generation, PdfObject* out, int recursion);
    // Parses one repair trailer at start (absolute), reading at most
    // length bytes when limited; true when it named a catalog.
    bool readRepairTrailer(uint32_t start, bool limited, uint32_t length);
    // The rebuild's steps beyond the plain object lines: the objects packed
    // in the object streams the scan found; a cross-reference stream's
    // dictionary as the trailer; and, when no trailer serves, one made from
    // the last catalog (and document information) among the objects.
    void addObjectStreamMembers(const std::vector<ObjectLine>& objects);
    bool takeCatalogFromObjects(const std::vector<ObjectLine>& objects);
    // The object of a scanned line, parsed within the bytes up to the next
    // object line (limit, absolute; 0 for none), into out; false when the
    // line does not lead to its object.
    bool parseScannedObject(const ObjectLine& line, uint32_t limit, PdfObject* out);
    // Reads "number generation obj" from the parser; false when the three
    // tokens are not there or name another object.
    static bool readObjectHeader(PdfObjectParser& parser, int number, int generation);
    // Takes dict as the trailer when its "Root" is a reference; true then.
    bool takeRepairTrailer(PdfObject* dict);

    // The object stream of that number, from the cache or newly parsed
    // (then cached, and the least recently used ones dropped beyond the
    // cache's bounds); null when it cannot be read. The pointer is valid
    // until the next fetch.
    ObjectStream* objectStreamFor(int streamNumber);
    // Releases everything the table owns.
    void releaseAll();

    SourceStream* source;
    uint32_t start;
    MemArray<CrossRefEntry> entries;
    int entryCount;
    int highestNumber;
    int rootNum;
    int rootGen;
    bool ok;
    PdfDocumentError error;
    PdfObject trailerDict;
    uint32_t lastXrefOffset;
    MemArray<uint32_t> streamEnds;
    int streamEndCount;
    int streamEndCapacity;
    // The entries and stream ends come from the scan (rebuild); the file has
    // been scanned (rebuilt, or scanned on demand); what the on-demand scan
    // found, by object number.
    bool rebuilt;
    bool scanned;
    std::vector<ObjectLine> scannedObjects;
    // Every keyword "endstream" of the file (followed by white space, a
    // delimiter or the end of the file), in ascending absolute positions;
    // searched for on first need.
    void findEndstreamKeywords();
    bool endstreamKeywordsFound = false;
    std::vector<uint32_t> endstreamKeywords;
    // Forgets every parsed object stream and what their headers said, and
    // every object and function kept.
    void dropObjectStreams();
    // Keeps value, parsed from bytes of the file, as object (number,
    // generation), dropping the least recently used beyond the bounds.
    void keepObject(int number, int generation, int64_t bytes, const PdfObject& value);

    // The objects kept, most recently used first, and their index by number.
    struct KeptObject {
        int number;
        int generation;
        int64_t bytes;
        PdfObject value;
    };
    std::unique_ptr<FunctionCache> functions;
    std::list<KeptObject> keptObjects;
    std::unordered_map<int, std::list<KeptObject>::iterator> keptObjectIndex;
    int64_t keptBytes = 0;
    int64_t parsedBytes = 0;

    // Most recently used first.
    std::list<std::unique_ptr<ObjectStream>> objectStreams;
    // The cache's entries by object stream number.
    std::unordered_map<int, std::list<std::unique_ptr<ObjectStream>>::iterator> objectStreamIndex;
    int64_t objectStreamObjects;
    // Per object stream number: its layout, or null when it could not be
    // read. Together the layouts hold at most one slot per entry.
    std::map<int, std::shared_ptr<const ObjectStreamLayout>> objectStreamLayouts;
    int objectStreamParseCount;
    int objectStreamLoadCount;

    bool encrypted;
    int permissions;
    bool ownerPassword;
    uint8_t key[32];
    int keyLength;
    int encVersion;
    CipherKind cipherKind;
    std::unique_ptr<ByteString> ownerKeyCopy;
    std::unique_ptr<ByteString> userKeyCopy;
    std::unique_ptr<ByteString> fileIdCopy;

    // Bounds derived from the file: the largest number of entries the table
    // may have (see growFor).
    uint32_t fileLength;
    int entryLimit;

    // Cycle guards while the sections are read: offsets reached through the
    // "Prev" chain, offsets read at all, and the nesting of "XRefStm".
    std::set<uint32_t> chainOffsets;
    std::set<uint32_t> readOffsets;
    int sectionNesting;

    // Cycle guards while objects are fetched: the objects whose fetch is in
    // progress (a fetch that needs itself, e.g. through "Length" or through
    // the object stream holding it, yields Null), and a budget of nested
    // fetches under one outermost fetch.
    static constexpr int maxFetchNesting = 32;
    static constexpr int nestedFetchBudget = 4096;
    int fetchStack[maxFetchNesting];
    int fetchNesting;
    int fetchBudget;
};
