// The repair scan of CrossRefTable: rebuilds the entries from the lines
// "N G obj" of the whole file, takes the last "trailer" dictionary that names
// a catalog, and records the position of every "endstream" line so that
// streams read through the rebuilt table take their length from the file
// rather than from a "Length" that may be wrong.
//
// A table read from its sections scans the file the same way, once and only
// when it needs to: when an entry's offset does not lead to its object (the
// object was moved by an edit or a change of line ends), the object is
// looked for where the scan found it; when a stream's "Length" does not lead
// to "endstream", the stream ends at the scan's next "endstream" line. Its
// entries and its trailer stay those of the sections.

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

}  // namespace

void CrossRefTable::scanLines(std::vector<ObjectLine>* objects, std::vector<TrailerLine>* trailers) {
    streamEndCount = 0;
    char line[256];
    // A pass of its own over the data, so that it may run while another
    // pass over the file is in progress (a fetch inside a stream's reading).
    const std::unique_ptr<Stream> data = source->subStream(start, false, 0, nullptr);
    data->reset();
    for (;;) {
        const uint32_t position = static_cast<uint32_t>(data->position());
        if (!data->readLine(line, static_cast<int>(sizeof line))) {
            break;
        }
        const char* p = line;
        // A NUL ends the line's text (and is white space itself).
        while (*p && PdfTokenizer::isWhiteSpace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (std::strncmp(p, "trailer", 7) == 0) {
            if (trailers) {
                const uint32_t dictPosition = position + static_cast<uint32_t>(p - line) + 7;
                trailers->push_back({position, dictPosition});
            }
        } else if (isDigit(*p)) {
            int64_t number;
            int generation;
            // Object numbers beyond what the file can hold are not real.
            if (parseObjectLine(p, &number, &generation) && number < entryLimit) {
                objects->push_back({static_cast<int>(number), generation, position});
            }
        } else if (std::strncmp(p, "endstream", 9) == 0) {
            addStreamEnd(position);
        }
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

    // The last trailer that names a catalog wins, so the trailers are tried
    // from the end of the file and the first good one ends the search. Each
    // is parsed only up to the next "trailer" line, so that a long run of
    // broken trailers costs one pass over the file, not one per trailer.
    for (size_t k = trailers.size(); k-- > 0;) {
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
    PdfObject root;
    dict.getDict()->lookupRaw("Root", &root);
    if (!root.isRef()) {
        return false;
    }
    rootNum = root.getRefNumber();
    rootGen = root.getRefGeneration();
    trailerDict = std::move(dict);
    return true;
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
    scanOnce();
    return firstStreamEndFrom(dataStart, end);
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
