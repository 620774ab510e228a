// The repair scan of CrossRefTable: rebuilds the entries from the lines
// "N G obj" of the whole file and from the headers of the object streams
// among them, takes the last "trailer" dictionary (or cross-reference stream
// dictionary) that names a catalog, and records the position of every
// "endstream" line so that streams read through the rebuilt table take their
// length from the file rather than from a "Length" that may be wrong.
//
// A file cut short (an interrupted download or copy) has lost its trailer
// with the end of its cross-reference data: its catalog is then the last
// object of the file whose dictionary has "/Type /Catalog" and whose page
// tree is there, and its document information the last dictionary that reads
// as one. Only the objects that
// may be either are parsed: the scan notes which names the first lines of
// each object mention.
//
// A table read from its sections scans the file the same way, once and only
// when it needs to: when an entry's offset does not lead to its object (the
// object was moved by an edit or a change of line ends), the object is
// looked for where the scan found it. Its entries and its trailer stay those
// of the sections. A stream without a usable "Length", or whose "Length"
// does not lead to "endstream", ends at the file's next keyword "endstream",
// found by a search of its own (the keyword may follow binary data on the
// same line, where no line scan sees it).

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "document/CrossRefTable.h"
#include "document/ObjectStream.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "foundation/Memory.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Blanks that may separate the parts of "N G obj" within one line.
bool isLineBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Leading decimal digits of *p, advancing *p; the value saturates at
// INT32_MAX.
int64_t readDecimal(const char** p) {
    int64_t value = 0;
    while (isDigit(**p)) {
        if (value <= INT32_MAX) {
            value = value * 10 + (**p - '0');
        }
        ++*p;
    }
    return value > INT32_MAX ? INT32_MAX : value;
}

// The object number and generation of a line "N G obj..." (p after the
// line's leading white space); false for any other line and for object 0.
bool parseObjectLine(const char* p, int64_t* number, int* generation) {
    *number = readDecimal(&p);
    if (*number <= 0 || !isLineBlank(*p)) {
        return false;
    }
    while (isLineBlank(*p)) {
        ++p;
    }
    if (!isDigit(*p)) {
        return false;
    }
    *generation = static_cast<int>(readDecimal(&p));
    if (!isLineBlank(*p)) {
        return false;
    }
    while (isLineBlank(*p)) {
        ++p;
    }
    return std::strncmp(p, "obj", 3) == 0;
}

// Lines after an object line in which the scan still looks for the names
// of the object's dictionary.
constexpr int objectHeadLines = 16;

// What a line of text mentions, as ObjectMention bits.
unsigned lineMentions(const char* text) {
    unsigned m = 0;
    if (!std::strchr(text, '/')) {
        return 0;
    }
    if (std::strstr(text, "/Catalog")) m |= 1;
    if (std::strstr(text, "/ObjStm")) m |= 2;
    if (std::strstr(text, "/XRef")) m |= 4;
    if (std::strstr(text, "/Producer") || std::strstr(text, "/Creator") ||
        std::strstr(text, "/CreationDate") || std::strstr(text, "/ModDate")) {
        m |= 8;
    }
    return m;
}

// The keys a document information dictionary may have that hardly any other
// dictionary without a "Type" has.
bool looksLikeInfo(PdfDict* dict) {
    PdfObject value;
    if (!dict->lookupRaw("Type", &value)->isNull() || !dict->lookupRaw("Subtype", &value)->isNull()) {
        return false;
    }
    for (const char* key : {"Producer", "Creator", "CreationDate", "ModDate"}) {
        if (dict->lookupRaw(key, &value)->isString()) {
            return true;
        }
    }
    return false;
}

}  // namespace

void CrossRefTable::scanLines(std::vector<ObjectLine>* objects, std::vector<TrailerLine>* trailers) {
    streamEndCount = 0;
    char line[256];
    // A pass of its own over the data, so that it may run while another
    // pass over the file is in progress (a fetch inside a stream's reading).
    const std::unique_ptr<Stream> data = source->subStream(start, false, 0, nullptr);
    data->reset();
    // The names of the last object's dictionary are looked for in its first
    // lines, up to its "stream" or "endobj"; a line cut after 255 bytes
    // keeps its last bytes in front of the next piece, so that a name across
    // the cut is still seen.
    int headLinesLeft = 0;
    char joined[16 + sizeof line];
    size_t carried = 0;
    uint32_t position = static_cast<uint32_t>(data->position());
    for (;;) {
        if (!data->readLine(line, static_cast<int>(sizeof line))) {
            break;
        }
        const uint32_t next = static_cast<uint32_t>(data->position());
        const bool cut = next - position == sizeof line - 1;
        const char* p = line;
        // A NUL ends the line's text (and is white space itself).
        while (*p && PdfTokenizer::isWhiteSpace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        const char* text = line;
        if (headLinesLeft > 0 && carried > 0) {
            const size_t length = std::strlen(line);
            std::memcpy(joined + carried, line, length + 1);
            text = joined;
        }
        if (std::strncmp(p, "trailer", 7) == 0) {
            headLinesLeft = 0;
            if (trailers) {
                const uint32_t dictPosition = position + static_cast<uint32_t>(p - line) + 7;
                trailers->push_back({position, dictPosition});
            }
        } else if (isDigit(*p)) {
            int64_t number;
            int generation;
            // Object numbers beyond what the file can hold are not real.
            if (parseObjectLine(p, &number, &generation) && number < entryLimit) {
                objects->push_back({static_cast<int>(number), generation, position, 0});
                headLinesLeft = objectHeadLines;
            }
        } else if (std::strncmp(p, "endstream", 9) == 0) {
            headLinesLeft = 0;
            addStreamEnd(position);
        }
        if (headLinesLeft > 0 && !objects->empty()) {
            objects->back().mentions |= lineMentions(text);
            --headLinesLeft;
            if (std::strstr(text, "stream") || std::strstr(text, "endobj")) {
                headLinesLeft = 0;
            }
        }
        carried = 0;
        if (cut && headLinesLeft > 0) {
            carried = 15;
            std::memcpy(joined, line + sizeof line - 1 - carried, carried);
        }
        position = next;
    }
    data->close();
}

bool CrossRefTable::rebuild() {
    entries.reset();
    entryCount = 0;
    // Object streams parsed under the old entries may name other objects now.
    dropObjectStreams();
    rebuilt = true;
    scanned = true;
    scannedObjects.clear();

    std::vector<ObjectLine> objects;
    std::vector<TrailerLine> trailers;
    scanLines(&objects, &trailers);

    // Among lines for the same object, the last one in the file with the
    // highest generation wins.
    for (const ObjectLine& o : objects) {
        if (o.number >= entryCount) {
            resizeEntries(static_cast<int>((static_cast<int64_t>(o.number) + 256) &
                                           ~static_cast<int64_t>(255)));
        }
        const CrossRefEntry& e = entries[o.number];
        if (e.kind != CrossRefEntryKind::Free && e.generation > o.generation) {
            continue;
        }
        storeEntry(o.number, o.position - start, o.generation, CrossRefEntryKind::Uncompressed);
    }

    addObjectStreamMembers(objects);

    // The last trailer that names a catalog wins, so the trailers are tried
    // from the end of the file and the first good one ends the search. The
    // dictionary of a cross-reference stream is a trailer too. Each "trailer"
    // is parsed only up to the next "trailer" line, and each object up to
    // the next object line, so that a long run of broken trailers costs one
    // pass over the file, not one per trailer.
    size_t nextObject = objects.size();
    for (size_t k = trailers.size(); k-- > 0 || nextObject > 0;) {
        // The cross-reference streams after this trailer (all that are left
        // once the trailers are done) come first.
        const uint32_t trailerAt = k < trailers.size() ? trailers[k].linePosition : 0;
        while (nextObject > 0 && objects[nextObject - 1].position >= trailerAt) {
            const ObjectLine& o = objects[--nextObject];
            if (!(o.mentions & mentionsXRef)) {
                continue;
            }
            const uint32_t limit =
                nextObject + 1 < objects.size() ? objects[nextObject + 1].position : 0;
            PdfObject object;
            if (parseScannedObject(o, limit, &object) && object.isStream() &&
                object.getStream()->dict() && object.getStream()->dict()->isType("XRef")) {
                PdfObject dict;
                dict.initDict(object.getStream()->dict());
                if (takeRepairTrailer(&dict)) {
                    return true;
                }
            }
        }
        if (k >= trailers.size()) {
            break;
        }
        const bool limited = k + 1 < trailers.size();
        uint32_t length = 0;
        if (limited) {
            const uint32_t next = trailers[k + 1].linePosition;
            length = next > trailers[k].dictPosition ? next - trailers[k].dictPosition : 0;
        }
        if (readRepairTrailer(trailers[k].dictPosition, limited, length)) {
            return true;
        }
    }
    return takeCatalogFromObjects(objects);
}

bool CrossRefTable::parseScannedObject(const ObjectLine& line, uint32_t limit, PdfObject* out) {
    const uint32_t length = limit > line.position ? limit - line.position : 0;
    PdfObjectParser parser(
        this,
        std::make_unique<PdfTokenizer>(this,
                                       source->subStream(line.position, length > 0, length, nullptr)),
        true);
    if (!readObjectHeader(parser, line.number, line.generation)) {
        return false;
    }
    parser.parseObject(out);
    return true;
}

void CrossRefTable::addObjectStreamMembers(const std::vector<ObjectLine>& objects) {
    // The object streams whose entries lead to them, in file order: a later
    // stream's members win over an earlier one's, and over objects written
    // before it in the file, but not over objects written after it (a later
    // update). The headers read together hold at most as many objects as the
    // table may have entries.
    int64_t budget = entryLimit;
    for (size_t k = 0; k < objects.size() && budget > 0; ++k) {
        const ObjectLine& o = objects[k];
        if (!(o.mentions & mentionsObjStm)) {
            continue;
        }
        const CrossRefEntry& own = entries[o.number];
        if (own.kind != CrossRefEntryKind::Uncompressed || own.offset != o.position - start ||
            own.generation != 0) {
            continue;
        }
        std::vector<int> members;
        if (!ObjectStream::readMemberNumbers(this, o.number, budget, &members)) {
            continue;
        }
        budget -= static_cast<int64_t>(members.size());
        for (size_t index = 0; index < members.size(); ++index) {
            const int number = members[index];
            if (number <= 0 || number >= entryLimit || number == o.number) {
                continue;
            }
            if (number >= entryCount) {
                resizeEntries(static_cast<int>((static_cast<int64_t>(number) + 256) &
                                               ~static_cast<int64_t>(255)));
            }
            const CrossRefEntry& e = entries[number];
            // Where the object now found lies in the file.
            uint32_t at = 0;
            if (e.kind == CrossRefEntryKind::Uncompressed) {
                at = e.offset + start;
            } else if (e.kind == CrossRefEntryKind::Compressed) {
                const CrossRefEntry* holder = entry(static_cast<int>(e.offset));
                at = holder ? holder->offset + start : 0;
                if (e.offset == static_cast<uint32_t>(o.number)) {
                    continue;  // listed twice in this header: the first stays
                }
            }
            if (e.kind != CrossRefEntryKind::Free && at > o.position) {
                continue;
            }
            storeEntry(number, static_cast<uint32_t>(o.number), static_cast<int>(index),
                       CrossRefEntryKind::Compressed);
        }
    }
    // Object streams parsed so far saw the entries of the plain lines only.
    dropObjectStreams();
}

bool CrossRefTable::takeRepairTrailer(PdfObject* dict) {
    PdfObject root;
    dict->getDict()->lookupRaw("Root", &root);
    if (!root.isRef()) {
        return false;
    }
    rootNum = root.getRefNumber();
    rootGen = root.getRefGeneration();
    trailerDict = std::move(*dict);
    return true;
}

bool CrossRefTable::takeCatalogFromObjects(const std::vector<ObjectLine>& objects) {
    // Every object the table now knows, by where it lies in the file: the
    // plain objects that mention a catalog or document information, and the
    // members of object streams (at their stream's place, last index last).
    struct Candidate {
        uint32_t position;
        int index;  // within its object stream; -1 for a plain object
        int number;
        int generation;
    };
    std::vector<Candidate> candidates;
    for (const ObjectLine& o : objects) {
        const CrossRefEntry* e = entry(o.number);
        if ((o.mentions & (mentionsCatalog | mentionsInfo)) && e &&
            e->kind == CrossRefEntryKind::Uncompressed && e->offset == o.position - start &&
            e->generation == o.generation) {
            candidates.push_back({o.position, -1, o.number, o.generation});
        }
    }
    for (int number = 0; number < entryCount; ++number) {
        const CrossRefEntry& e = entries[number];
        if (e.kind != CrossRefEntryKind::Compressed) {
            continue;
        }
        const CrossRefEntry* holder = entry(static_cast<int>(e.offset));
        if (holder && holder->kind == CrossRefEntryKind::Uncompressed) {
            candidates.push_back({holder->offset + start, e.generation, number, 0});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.position != b.position ? a.position < b.position : a.index < b.index;
    });

    int infoNumber = -1;
    int infoGeneration = 0;
    for (size_t k = candidates.size(); k-- > 0;) {
        const Candidate& c = candidates[k];
        PdfObject object;
        if (c.index < 0) {
            // Plain objects are parsed only within their own bytes.
            auto line = std::lower_bound(
                objects.begin(), objects.end(), c.position,
                [](const ObjectLine& o, uint32_t wanted) { return o.position < wanted; });
            const uint32_t limit = line + 1 < objects.end() ? (line + 1)->position : 0;
            if (!parseScannedObject(*line, limit, &object)) {
                continue;
            }
        } else {
            fetch(c.number, 0, &object);
        }
        if (!object.isDict()) {
            continue;
        }
        PdfDict* dict = object.getDict();
        if (infoNumber < 0 && looksLikeInfo(dict)) {
            infoNumber = c.number;
            infoGeneration = c.generation;
        }
        // A catalog whose page tree was cut off (or never read) is of no
        // use: an earlier one may still be whole.
        PdfObject pages;
        PdfObject kids;
        if (!dict->isType("Catalog") || !dict->lookup("Pages", &pages)->isDict() ||
            !(pages.getDict()->lookup("Kids", &kids)->isArray() ||
              pages.getDict()->isType("Page"))) {
            continue;
        }
        // The document information, when none was found after the catalog,
        // is the last one before it.
        for (size_t j = k; infoNumber < 0 && j-- > 0;) {
            const Candidate& before = candidates[j];
            if (before.index >= 0) {
                continue;  // packed objects were not marked by the scan
            }
            auto line = std::lower_bound(
                objects.begin(), objects.end(), before.position,
                [](const ObjectLine& o, uint32_t wanted) { return o.position < wanted; });
            if (!(line->mentions & mentionsInfo)) {
                continue;
            }
            const uint32_t limit = line + 1 < objects.end() ? (line + 1)->position : 0;
            PdfObject info;
            if (parseScannedObject(*line, limit, &info) && info.isDict() &&
                looksLikeInfo(info.getDict())) {
                infoNumber = before.number;
                infoGeneration = before.generation;
            }
        }
        PdfObject trailer;
        trailer.initDict(this);
        PdfObject value;
        value.initInteger(highestNumber + 1);
        trailer.getDict()->add(copyCString("Size"), &value);
        value.initRef(c.number, c.generation);
        trailer.getDict()->add(copyCString("Root"), &value);
        if (infoNumber >= 0) {
            value.initRef(infoNumber, infoGeneration);
            trailer.getDict()->add(copyCString("Info"), &value);
        }
        rootNum = c.number;
        rootGen = c.generation;
        trailerDict = std::move(trailer);
        return true;
    }
    return false;
}

void CrossRefTable::scanOnce() {
    if (scanned) {
        return;
    }
    scanned = true;
    std::vector<ObjectLine> objects;
    scanLines(&objects, nullptr);
    // One line per object, chosen as the rebuild chooses: the highest
    // generation, and among equal generations the last line in the file.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const ObjectLine& a, const ObjectLine& b) {
                         return a.number != b.number ? a.number < b.number
                                                     : a.generation < b.generation;
                     });
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i + 1 < objects.size() && objects[i + 1].number == objects[i].number) {
            continue;  // a later line in sort order wins
        }
        scannedObjects.push_back(objects[i]);
    }
}

const CrossRefTable::ObjectLine* CrossRefTable::scannedObject(int number) {
    scanOnce();
    auto it = std::lower_bound(
        scannedObjects.begin(), scannedObjects.end(), number,
        [](const ObjectLine& o, int wanted) { return o.number < wanted; });
    return it != scannedObjects.end() && it->number == number ? &*it : nullptr;
}

bool CrossRefTable::readRepairTrailer(uint32_t dictStart, bool limited, uint32_t length) {
    PdfObjectParser parser(
        nullptr,
        std::make_unique<PdfTokenizer>(nullptr,
                                       source->subStream(dictStart, limited, length, nullptr)),
        false);
    PdfObject dict;
    parser.parseObject(&dict);
    if (!dict.isDict()) {
        return false;
    }
    return takeRepairTrailer(&dict);
}

void CrossRefTable::addStreamEnd(uint32_t position) {
    if (streamEndCount == streamEndCapacity) {
        // Grown geometrically: a file may hold very many streams.
        const int newCapacity = streamEndCapacity == 0 ? 64 : 2 * streamEndCapacity;
        memReallocInto(streamEnds, newCapacity);
        streamEndCapacity = newCapacity;
    }
    streamEnds[streamEndCount++] = position;
}

bool CrossRefTable::streamEnd(uint32_t dataStart, uint32_t* end) const {
    return rebuilt && firstStreamEndFrom(dataStart, end);
}

bool CrossRefTable::findStreamEnd(uint32_t dataStart, uint32_t* end) {
    findEndstreamKeywords();
    const auto it =
        std::lower_bound(endstreamKeywords.begin(), endstreamKeywords.end(), dataStart);
    if (it == endstreamKeywords.end()) {
        return false;
    }
    *end = *it;
    return true;
}

void CrossRefTable::findEndstreamKeywords() {
    if (endstreamKeywordsFound) {
        return;
    }
    endstreamKeywordsFound = true;
    static constexpr char keyword[] = "endstream";
    static constexpr size_t keywordLength = sizeof keyword - 1;
    static constexpr size_t block = 65536;
    // A pass of its own over the data, as the line scan's.
    const std::unique_ptr<Stream> data = source->subStream(start, false, 0, nullptr);
    data->reset();
    // buffer[0] lies at file position bufferPosition; the last bytes of a
    // block, which may begin a keyword, are carried to the front.
    std::vector<char> buffer(block + keywordLength);
    uint32_t bufferPosition = static_cast<uint32_t>(data->position());
    size_t have = 0;
    for (;;) {
        const int n = data->readBlock(buffer.data() + have, static_cast<int>(block));
        const bool atEnd = n <= 0;
        if (n > 0) {
            have += static_cast<size_t>(n);
        }
        // A keyword counts where the byte after it is known: white space or
        // a delimiter, or the end of the file.
        const size_t last = have < keywordLength ? 0 : have - keywordLength;
        for (size_t i = 0; have >= keywordLength && i <= last; ++i) {
            if (buffer[i] != 'e' || std::memcmp(&buffer[i], keyword, keywordLength) != 0) {
                continue;
            }
            if (i == last && !atEnd) {
                break;  // its next byte comes with the next block
            }
            const int after =
                i == last ? -1 : static_cast<unsigned char>(buffer[i + keywordLength]);
            if (after < 0 || PdfTokenizer::isWhiteSpace(after) ||
                std::strchr("%()/<>[]{}", after)) {
                endstreamKeywords.push_back(bufferPosition + static_cast<uint32_t>(i));
            }
        }
        if (atEnd) {
            break;
        }
        const size_t keep = have < keywordLength ? have : keywordLength;
        std::memmove(buffer.data(), buffer.data() + have - keep, keep);
        bufferPosition += static_cast<uint32_t>(have - keep);
        have = keep;
    }
    data->close();
}

bool CrossRefTable::firstStreamEndFrom(uint32_t dataStart, uint32_t* end) const {
    if (streamEndCount == 0 || dataStart > streamEnds[streamEndCount - 1]) {
        return false;
    }
    // The first recorded end at or after dataStart.
    int low = -1;
    int high = streamEndCount - 1;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        if (dataStart <= streamEnds[middle]) {
            high = middle;
        } else {
            low = middle;
        }
    }
    *end = streamEnds[high];
    return true;
}
