// CID-keyed fonts: collection, CMap, Unicode map, metrics and glyph map.
#include "fonts/PdfCidFont.h"

#include <algorithm>
#include <memory>

#include "document/PdfObject.h"
#include "document/Stream.h"
#include "fonts/CMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsDiagnostics.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

// The record that the range lookup considers for cid: the last one whose
// firstCid is not above it; it matches only when cid is within it.
template <typename Range>
const Range* findRange(const std::vector<Range>& ranges, uint32_t cid) {
    // A CID below the first range can match nothing. Leaving here also sets up the search, which
    // needs ranges[lo].firstCid to be at or below cid from the start.
    if (ranges.empty() || cid < ranges[0].firstCid) return nullptr;
    // Through the loop ranges[lo] starts at or below cid, and ranges[hi], if there is one, starts
    // above it. With ranges starting at 1, 10 and 20 and CID 15, mid 1 moves lo to 1, mid 2 moves
    // hi to 2, and the range starting at 10 is left.
    size_t lo = 0, hi = ranges.size();
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (ranges[mid].firstCid > cid) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // A wider range that starts earlier is not tried: with 1..100 and 10..20, CID 50 arrives at
    // 10..20 and gets null, so nextChar uses the default metrics.
    return cid <= ranges[lo].lastCid ? &ranges[lo] : nullptr;
}

// Puts the records in the order that the binary search in findRange relies on. Both metrics
// readers call it after their loop, since the arrays may list CIDs in any order.
template <typename Range>
void sortRanges(std::vector<Range>* ranges) {
    std::sort(ranges->begin(), ranges->end(),
              [](const Range& a, const Range& b) { return a.firstCid < b.firstCid; });
}

}  // namespace

PdfCidFont::PdfCidFont(CrossRefTable* xref, const char* tag, ObjectRef id,
                       std::unique_ptr<ByteString> baseName, PdfFontType type,
                       ObjectRef embedded, PdfDict* fontDict, PageWorkBudget* budget)
    : PdfFont(tag, id, std::move(baseName), type, embedded),
      codeToUnicodeByCode(true),
      defaultWidth(1.0),
      defaultAdvanceY(-1.0),
      defaultOriginY(0.88),
      cidToGidMapLength(0) {
    // The budget is lent to the font only while build runs, where readToUnicode and
    // readCidToGidMap charge their streams to it. The pointer is cleared afterwards, so the
    // finished font holds no reference to the caller's budget.
    loadBudget = budget;
    valid = build(xref, fontDict);
    loadBudget = nullptr;
}

PdfCidFont::~PdfCidFont() {}

// The order of the steps matters: the collection name must exist before the Unicode map and the
// CMap are looked for, and useIdentityToUnicodeName needs both of those. Every failure comes
// before a CMap has been obtained, so a font whose build returned false has a null encodingCMap,
// which the accessors and nextChar test for. Bad metrics or a bad glyph map are reported but do
// not fail the font.
bool PdfCidFont::build(CrossRefTable* xref, PdfDict* fontDict) {
    // Step 2: the descendant font.
    PdfObject descendants, descendantObj;
    if (!fontDict->lookup("DescendantFonts", &descendants)->isArray() ||
        descendants.getArray()->getLength() == 0) {
        fontsError(ErrorKind::SyntaxError, "Missing or empty DescendantFonts entry in Type 0 font");
        return false;
    }
    if (!descendants.getArray()->get(0, &descendantObj)->isDict()) {
        fontsError(ErrorKind::SyntaxError, "Bad descendant font in Type 0 font");
        return false;
    }
    PdfDict* descendant = descendantObj.getDict();

    // Step 3: the descriptor.
    readDescriptor(xref, descendant);

    // Step 4: the character collection.
    PdfObject info;
    if (!descendant->lookup("CIDSystemInfo", &info)->isDict()) {
        fontsError(ErrorKind::SyntaxError, "Missing CIDSystemInfo dictionary in Type 0 descendant font");
        return false;
    }
    PdfObject registry, ordering;
    info.getDict()->lookup("Registry", &registry);
    info.getDict()->lookup("Ordering", &ordering);
    if (!registry.isString() || !ordering.isString()) {
        fontsError(ErrorKind::SyntaxError, "Invalid CIDSystemInfo dictionary in Type 0 descendant font");
        return false;
    }
    // Registry "Adobe" and ordering "Japan1" give "Adobe-Japan1", the key under which the Unicode
    // table and the CMap are then requested.
    collectionName = registry.getString()->copy();
    collectionName->appendChar('-');
    collectionName->appendString(*ordering.getString());

    // Step 5: the Unicode map.
    buildUnicodeMap(fontDict);

    // Step 6: the CMap.
    PdfObject encoding;
    fontDict->lookup("Encoding", &encoding);
    if (encoding.isNull() || encoding.isNone()) {
        fontsError(ErrorKind::SyntaxError, "Missing Encoding entry in Type 0 font");
        return false;
    }
    encodingCMap = CMap::parseFromObject(collectionName.get(), &encoding);
    if (!encodingCMap) return false;
    // This may replace the map that buildUnicodeMap has just made, and it can be decided only now,
    // because it depends on whether the CMap's codes are the CIDs.
    useIdentityToUnicodeName(fontDict);

    // Step 7: the CID-to-glyph map.
    if (fontType == PdfFontType::CidType2 || fontType == PdfFontType::CidType0COpenType) {
        // Only these two types read the entry; for the others cidToGidMap stays null and its
        // length 0.
        readCidToGidMap(descendant);
    }

    // Steps 8 to 11: the metrics.
    PdfObject value;
    // Metrics are written in thousandths of the text unit and stored in whole units, so a DW of
    // 500 becomes 0.5. Without an integer DW the constructor's 1.0 remains.
    if (descendant->lookup("DW", &value)->isInteger()) defaultWidth = value.getInteger() * 0.001;
    if (descendant->lookup("W", &value)->isArray()) readWidths(value.getArray());
    // The pair holds the vertical origin first and the vertical advance second: [880 -1000] gives
    // 0.88 and -1.0, the same values the constructor sets. An element that is not a number leaves
    // its default in place.
    if (descendant->lookup("DW2", &value)->isArray() && value.getArray()->getLength() == 2) {
        PdfObject element;
        if (value.getArray()->get(0, &element)->isNumber()) defaultOriginY = element.getNumber() * 0.001;
        if (value.getArray()->get(1, &element)->isNumber()) defaultAdvanceY = element.getNumber() * 0.001;
    }
    if (descendant->lookup("W2", &value)->isArray()) readVerticalMetrics(value.getArray());
    return true;
}

// Picks the map in order of preference: the font's own ToUnicode stream, the identity for the two
// collections named below, then the configuration's table for the collection. Whatever results is
// afterwards passed through the configuration's remapping for this font name, if there is one. The
// map may still be null at the end, which nextChar allows for.
void PdfCidFont::buildUnicodeMap(PdfDict* fontDict) {
    codeToUnicode = readToUnicode(fontDict, 16, nullptr);
    EngineConfig* config = currentEngineConfig();
    if (!codeToUnicode) {
        // From here on the keys are CIDs and no longer character codes; nextChar reads this flag
        // to choose which of the two to look up.
        codeToUnicodeByCode = false;
        if (collectionName->compareCString("Adobe-Identity") == 0 ||
            collectionName->compareCString("Adobe-UCS") == 0) {
            codeToUnicode = CodeToUnicodeMap::createIdentity();
        } else {
            codeToUnicode.reset(config ? config->getCIDToUnicode(collectionName.get()) : nullptr);
            if (!codeToUnicode) {
                fontsError(ErrorKind::SyntaxError, "Unknown character collection '{0:t}'",
                           collectionName.get());
            }
        }
    }
    if (!baseFontName || !config) return;
    RefPtr<CodeToUnicodeMap> remap(config->getUnicodeToUnicode(baseFontName.get()));
    if (!remap) return;
    // With no map to adjust, the remapping table itself becomes the font's map. It is looked up by
    // CID, since the flag was cleared above.
    if (!codeToUnicode) {
        codeToUnicode = std::move(remap);
        return;
    }
    // A map from the configuration's cache is shared: remap a copy of it.
    if (!codeToUnicodeByCode && !codeToUnicode->isIdentity()) codeToUnicode = codeToUnicode->copy();
    // Each directly stored code is translated through the first of its Unicode values. If code 5
    // gives U+0041 and the table turns U+0041 into U+0391, code 5 ends up as U+0391. Where the
    // table has an entry, its result replaces the whole old sequence; codes without a value, or
    // whose value the table lacks, stay as they were.
    for (int32_t code = 0; code < codeToUnicode->directCount; ++code) {
        uint32_t u[CodeToUnicodeMap::maxValues];
        if (codeToUnicode->lookup(static_cast<uint32_t>(code), u, CodeToUnicodeMap::maxValues) < 1) {
            continue;
        }
        uint32_t r[CodeToUnicodeMap::maxValues];
        const int n = remap->lookup(u[0], r, CodeToUnicodeMap::maxValues);
        if (n > 0) codeToUnicode->replaceMapping(static_cast<uint32_t>(code), r, n);
    }
}

void PdfCidFont::useIdentityToUnicodeName(PdfDict* fontDict) {
    // Some writers give "ToUnicode" as the name of the identity CMap rather
    // than as a CMap stream: each code is its own Unicode value. Where the
    // codes are the CIDs that says the same as a stream of that content
    // would, so the font counts as one with a ToUnicode map (looked up by
    // code) for text and stand-in fonts alike. Under any other CMap the name
    // is no statement about the codes and is ignored, as any other name is.
    if (codeToUnicodeByCode || !encodingCMap->codesAreCids()) return;
    PdfObject name;
    fontDict->lookup("ToUnicode", &name);
    if (!name.isName("Identity-H") && !name.isName("Identity-V")) return;
    // Drops any map taken from the collection, together with its remapping. The flag must change
    // with it, or nextChar would go on looking up by CID.
    codeToUnicode = CodeToUnicodeMap::createIdentity();
    codeToUnicodeByCode = true;
}

// Fills cidToGidMap only from a stream of acceptable size. In every other case the map stays null
// with length 0, and the font remains usable.
void PdfCidFont::readCidToGidMap(PdfDict* descendant) {
    PdfObject map;
    descendant->lookup("CIDToGIDMap", &map);
    if (map.isStream()) {
        int length = 0;
        bool tooLarge = false;
        const MemArray<unsigned char> data = fontread::readStreamData(
            map.getStream(), 2 * maxCidToGidEntries + 1, &length, &tooLarge, loadBudget);
        if (tooLarge) {
            fontsError(ErrorKind::SyntaxError, "CIDToGIDMap stream is too large");
            return;
        }
        // An odd last byte is dropped, so 7 bytes give 3 entries. For the same reason the spare
        // byte in the limit above cannot raise the count past maxCidToGidEntries.
        const int count = length / 2;
        if (count > 0) {
            cidToGidMap.reset(static_cast<uint32_t*>(memAllocArray(count, sizeof(uint32_t))));
            const unsigned char* bytes = data.get();
            for (int i = 0; i < count; ++i) {
                // Entries are two bytes with the high byte first: 0x01 0x2C is glyph 300.
                cidToGidMap[i] = (uint32_t(bytes[2 * i]) << 8) | bytes[2 * i + 1];
            }
            cidToGidMapLength = count;
        }
    } else if (!map.isName("Identity") && !map.isNull() && !map.isNone()) {
        // The name Identity and a missing entry do not come here. In PDF both mean that the glyph
        // index equals the CID, which needs no table.
        fontsError(ErrorKind::SyntaxError, "Invalid CIDToGIDMap entry in CID font");
    }
}

// The array mixes two forms: "first last width" for a range with one width, and "first [w w ...]"
// for consecutive CIDs. For example [1 [500 600] 10 20 250] gives CID 1 the width 0.5, CID 2 the
// width 0.6 and CIDs 10 to 20 the width 0.25. Malformed parts are reported and skipped, so the
// good entries around them still count.
void PdfCidFont::readWidths(PdfArray* w) {
    const int n = w->getLength();
    for (int i = 0; i + 1 < n;) {
        if (widthRanges.size() >= static_cast<size_t>(maxMetricsEntries)) {
            fontsError(ErrorKind::SyntaxWarning,
                       "Widths array in Type 0 font has more than {0:d} entries; the rest are "
                       "ignored",
                       maxMetricsEntries);
            break;
        }
        PdfObject e0, e1;
        w->get(i, &e0);
        w->get(i + 1, &e1);
        if (e0.isInteger() && e1.isInteger()) {
            if (i + 2 < n) {
                PdfObject e2;
                if (w->get(i + 2, &e2)->isNumber()) {
                    widthRanges.push_back({static_cast<uint32_t>(e0.getInteger()),
                                           static_cast<uint32_t>(e1.getInteger()),
                                           e2.getNumber() * 0.001});
                } else {
                    fontsError(ErrorKind::SyntaxError, "Bad widths array in Type 0 font");
                }
                // The whole triple is passed over even when its width was bad, so that reading
                // goes on at the next entry and does not take the bad width for a first CID.
                i += 3;
            } else {
                fontsError(ErrorKind::SyntaxError, "Bad widths array in Type 0 font");
                i += 1;
            }
        } else if (e0.isInteger() && e1.isArray()) {
            PdfArray* list = e1.getArray();
            uint32_t cid = static_cast<uint32_t>(e0.getInteger());
            // The check at the top of the loop guarantees at least one free place, so the
            // subtraction cannot wrap. Reserving no more than the room left keeps a huge list from
            // claiming memory for entries that would be ignored.
            const size_t room = static_cast<size_t>(maxMetricsEntries) - widthRanges.size();
            const int count = static_cast<int>(
                std::min(static_cast<size_t>(list->getLength()), room));
            widthRanges.reserve(widthRanges.size() + static_cast<size_t>(count));
            for (int j = 0; j < list->getLength(); ++j) {
                // The warning about ignored entries comes from the check in the outer loop, so it
                // appears only if more of the array follows this list.
                if (widthRanges.size() >= static_cast<size_t>(maxMetricsEntries)) break;
                PdfObject element;
                if (list->get(j, &element)->isNumber()) {
                    widthRanges.push_back({cid, cid, element.getNumber() * 0.001});
                    // The CID moves on only when a width was stored.
                    ++cid;
                } else {
                    fontsError(ErrorKind::SyntaxError, "Bad widths array in Type 0 font");
                }
            }
            i += 2;
        } else {
            fontsError(ErrorKind::SyntaxError, "Bad widths array in Type 0 font");
            // Moving by a single element lets the reader find its footing again at the next
            // integer that starts a valid entry.
            i += 1;
        }
    }
    sortRanges(&widthRanges);
}

// Works as readWidths does, but with three numbers per entry: vertical advance, then origin x and
// y. Thus [7 8 -1000 500 880] gives CIDs 7 and 8 an advance of -1.0 and the origin (0.5, 0.88),
// and in the list form every three numbers serve one CID.
void PdfCidFont::readVerticalMetrics(PdfArray* w2) {
    const int n = w2->getLength();
    for (int i = 0; i + 1 < n;) {
        if (verticalRanges.size() >= static_cast<size_t>(maxMetricsEntries)) {
            fontsError(ErrorKind::SyntaxWarning,
                       "Widths (W2) array in Type 0 font has more than {0:d} entries; the rest "
                       "are ignored",
                       maxMetricsEntries);
            break;
        }
        PdfObject e0, e1;
        w2->get(i, &e0);
        w2->get(i + 1, &e1);
        if (e0.isInteger() && e1.isInteger()) {
            // A range entry takes five elements, i to i + 4, and all of them must exist before any
            // is read.
            if (i + 4 >= n) {
                fontsError(ErrorKind::SyntaxError, "Bad widths (W2) array in Type 0 font");
                i += 1;
                continue;
            }
            PdfObject a, b, c;
            w2->get(i + 2, &a);
            w2->get(i + 3, &b);
            w2->get(i + 4, &c);
            if (a.isNumber() && b.isNumber() && c.isNumber()) {
                verticalRanges.push_back({static_cast<uint32_t>(e0.getInteger()),
                                          static_cast<uint32_t>(e1.getInteger()),
                                          a.getNumber() * 0.001, b.getNumber() * 0.001,
                                          c.getNumber() * 0.001});
            } else {
                fontsError(ErrorKind::SyntaxError, "Bad widths (W2) array in Type 0 font");
            }
            i += 5;
        } else if (e0.isInteger() && e1.isArray()) {
            PdfArray* list = e1.getArray();
            uint32_t cid = static_cast<uint32_t>(e0.getInteger());
            for (int j = 0; j < list->getLength(); j += 3) {
                if (verticalRanges.size() >= static_cast<size_t>(maxMetricsEntries)) break;
                PdfObject a, b, c;
                list->get(j, &a);
                list->get(j + 1, &b);
                list->get(j + 2, &c);
                if (a.isNumber() && b.isNumber() && c.isNumber()) {
                    verticalRanges.push_back({cid, cid, a.getNumber() * 0.001,
                                              b.getNumber() * 0.001, c.getNumber() * 0.001});
                    ++cid;
                } else {
                    fontsError(ErrorKind::SyntaxError, "Bad widths (W2) array in Type 0 font");
                }
            }
            i += 2;
        } else {
            fontsError(ErrorKind::SyntaxError, "Bad widths (W2) array in Type 0 font");
            i += 1;
        }
    }
    sortRanges(&verticalRanges);
}

// A font that failed before it got a CMap counts as horizontal.
int PdfCidFont::getWritingMode() const { return encodingCMap ? encodingCMap->writingMode : 0; }

CodeToUnicodeMap* PdfCidFont::acquireUnicodeMap() const {
    if (codeToUnicode) codeToUnicode->addRef();
    return codeToUnicode.get();
}

const ByteString* PdfCidFont::cmapCollection() const {
    return encodingCMap ? encodingCMap->collectionName.get() : nullptr;
}

// Decodes one character from the front of the string and returns how many bytes it took, so a
// caller walks a string by adding up the results. Note that *code receives the CID and not the
// character code. The result is at least 1 even for undecodable or empty input, which keeps such a
// loop moving; the caller's own length check has to end it.
int PdfCidFont::nextChar(const char* bytes, int length, uint32_t* code, uint32_t* unicode,
                         int unicodeSize, int* unicodeLength, double* dx, double* dy, double* ox,
                         double* oy) const {
    *unicodeLength = 0;
    *dx = *dy = *ox = *oy = 0;
    if (!encodingCMap || length < 1) {
        *code = 0;
        return 1;
    }
    uint32_t value = 0;
    int used = 0;
    // The call yields the CID, the character code in value and the number of bytes used. Both
    // numbers are kept because the Unicode map may be keyed by either one.
    const uint32_t cid =
        encodingCMap->lookupCid(reinterpret_cast<const unsigned char*>(bytes), length, &value, &used);
    *code = cid;
    if (codeToUnicode && unicodeSize > 0) {
        *unicodeLength = codeToUnicode->lookup(codeToUnicodeByCode ? value : cid, unicode, unicodeSize);
    }
    // When the map gives nothing, the configuration may ask for the CID itself to be passed on as
    // the Unicode value; otherwise the length stays 0 to show that the text is unknown.
    if (*unicodeLength == 0 && unicodeSize >= 1) {
        EngineConfig* config = currentEngineConfig();
        if (config && config->getMapUnknownCharNames()) {
            unicode[0] = cid;
            *unicodeLength = 1;
        }
    }
    // Only the metrics of the current writing mode are filled in: horizontal text leaves dy, ox
    // and oy at 0, and vertical text leaves dx at 0.
    if (encodingCMap->writingMode == 0) {
        const CidWidthRange* r = findRange(widthRanges, cid);
        *dx = r ? r->width : defaultWidth;
    } else {
        const CidVerticalRange* r = findRange(verticalRanges, cid);
        *dy = r ? r->advanceY : defaultAdvanceY;
        *ox = r ? r->originX : defaultWidth * 0.5;
        *oy = r ? r->originY : defaultOriginY;
    }
    return used > 0 ? used : 1;
}
