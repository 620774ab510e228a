// The repair scan of CrossRefTable: rebuilds the entries from the lines
// "N G obj" of the whole file, takes the last "trailer" dictionary that names
// a catalog, and records the position of every "endstream" line so that
// streams read through the rebuilt table take their length from the file
// rather than from a "Length" that may be wrong.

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

// Where a "trailer" keyword was found: the position of its line and the
// position right after the keyword (both absolute).
struct TrailerLine {
    uint32_t linePosition;
    uint32_t dictPosition;
};

}  // namespace

bool CrossRefTable::rebuild() {
    memFree(entries);
    entries = nullptr;
    entryCount = 0;
    streamEndCount = 0;
    // Object streams parsed under the old entries may name other objects now.
    dropObjectStreams();

    std::vector<TrailerLine> trailers;
    char line[256];
    source->reset();
    for (;;) {
        const uint32_t position = static_cast<uint32_t>(source->position());
        if (!source->readLine(line, static_cast<int>(sizeof line))) {
            break;
        }
        const char* p = line;
        // A NUL ends the line's text (and is white space itself).
        while (*p && PdfTokenizer::isWhiteSpace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (std::strncmp(p, "trailer", 7) == 0) {
            const uint32_t dictPosition = position + static_cast<uint32_t>(p - line) + 7;
            trailers.push_back({position, dictPosition});
        } else if (isDigit(*p)) {
            const int64_t number = readDecimal(&p);
            if (number <= 0 || !isLineBlank(*p)) {
                continue;
            }
            while (isLineBlank(*p)) {
                ++p;
            }
            if (!isDigit(*p)) {
                continue;
            }
            const int generation = static_cast<int>(readDecimal(&p));
            if (!isLineBlank(*p)) {
                continue;
            }
            while (isLineBlank(*p)) {
                ++p;
            }
            if (std::strncmp(p, "obj", 3) != 0) {
                continue;
            }
            // Object numbers beyond what the file can hold are not real.
            if (number >= entryLimit) {
                continue;
            }
            const int num = static_cast<int>(number);
            if (num >= entryCount) {
                resizeEntries(static_cast<int>((number + 256) & ~static_cast<int64_t>(255)));
            }
            CrossRefEntry& e = entries[num];
            if (e.kind != CrossRefEntryKind::Free && e.generation > generation) {
                continue;
            }
            storeEntry(num, position - start, generation, CrossRefEntryKind::Uncompressed);
        } else if (std::strncmp(p, "endstream", 9) == 0) {
            addStreamEnd(position);
        }
    }
    source->close();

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

bool CrossRefTable::readRepairTrailer(uint32_t dictStart, bool limited, uint32_t length) {
    Stream* sub = source->subStream(dictStart, limited, length, nullptr);
    PdfObjectParser parser(nullptr, new PdfTokenizer(nullptr, sub), false);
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
        streamEnds = static_cast<uint32_t*>(
            memReallocArray(streamEnds, newCapacity, static_cast<int>(sizeof(uint32_t))));
        streamEndCapacity = newCapacity;
    }
    streamEnds[streamEndCount++] = position;
}

bool CrossRefTable::streamEnd(uint32_t dataStart, uint32_t* end) const {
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
