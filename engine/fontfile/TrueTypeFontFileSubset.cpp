// TrueType glyph subsets: a font of the glyphs a document shows, for the
// PostScript output of a large installed font that stands in for fonts the
// document does not embed. Glyph 0 and the glyphs asked for, with the
// glyphs their composites are built from, are renumbered in the order of
// their old numbers; composite glyphs name their components by the new
// numbers, and the per-glyph tables (loca, hmtx, vmtx) hold the kept glyphs
// alone, so the subset's size follows the glyphs used, not the font's
// (TrueType Reference Manual: 'glyf', 'loca', 'hmtx', 'vmtx').
#include "fontfile/TrueTypeFontFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fontfile/TrueTypeFontFileInternal.h"

using namespace truetype;

namespace {

// Appends the low 16 bits of v high byte first, the byte order of numbers in a TrueType file:
// 0x0102 becomes the bytes 01 02.
void append16(std::string* out, unsigned v) {
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
    out->push_back(static_cast<char>(v & 0xFF));
}

void append32(std::string* out, unsigned v) {
    append16(out, v >> 16);
    append16(out, v & 0xFFFF);
}

// One table of the subset, held without padding, so that the directory can record its true length;
// the padding is added when the tables are joined.
struct SubsetTable {
    unsigned int tag;
    std::string data;
};

}  // namespace

// Finds a glyph's outline through two neighbouring loca entries, as a position in the file and a
// length. Both results are zero for an empty glyph, a bad glyph number or a missing table, so
// callers need to test the length alone.
void TrueTypeFontFile::glyphData(int glyph, int* offset, int* glyphLength) const {
    *offset = 0;
    *glyphLength = 0;
    const int locaIndex = findTable("loca");
    const int glyfIndex = findTable("glyf");
    if (openTypeCff || locaIndex < 0 || glyfIndex < 0 || glyph < 0 || glyph >= nGlyphs) return;
    const TrueTypeTableRecord& glyf = tables[glyfIndex];
    const bool longLoca = locaFormat != 0;
    const int start = locaEntry(tables[locaIndex].offset, glyph, longLoca);
    int end = locaEntry(tables[locaIndex].offset, glyph + 1, longLoca);
    // An entry past the table's end is cut back: in a glyf table of 1000 bytes, entries 900 and
    // 1200 give a glyph of 100 bytes.
    if (end > glyf.length) end = glyf.length;
    // Equal entries mean an empty glyph; entries out of order, or a start at or past the table's
    // end, are treated the same way.
    if (start >= end) return;
    *offset = glyf.offset + start;
    *glyphLength = end - start;
}

// Builds the whole file in memory and hands it over in one call, so a false return means nothing
// was output. order receives the old glyph number for each new one: asking for 7 and 3, with 7
// built from 5, gives 0, 3, 5, 7. It is cleared before glyphs is read, so the two must be
// different vectors.
bool TrueTypeFontFile::writeGlyphSubset(const std::vector<int>& glyphs, std::vector<int>* order,
                                        FontWriteFunc outputFunc, void* outputStream) const {
    order->clear();
    const int headIndex = findTable("head");
    const int hheaIndex = findTable("hhea");
    const int maxpIndex = findTable("maxp");
    const int hmtxIndex = findTable("hmtx");
    // The minimum sizes cover the fields rewritten later: the metrics count at byte 34 of hhea and
    // the glyph count at byte 4 of maxp.
    if (openTypeCff || !headIsReadable() || !hasRange(tables[hheaIndex].offset, 36) ||
        !hasRange(tables[maxpIndex].offset, 6) || nGlyphs <= 0) {
        return false;
    }

    // The glyphs kept: glyph 0, those asked for, and every component of a
    // kept composite (each glyph looked at once, so cycles end).
    std::vector<unsigned char> kept(static_cast<size_t>(nGlyphs), 0);
    std::vector<int> pending = {0};
    kept[0] = 1;
    for (int g : glyphs) {
        // Numbers outside the font and repeats are passed over, and glyph 0 is already in the
        // list.
        if (g > 0 && g < nGlyphs && !kept[static_cast<size_t>(g)]) {
            kept[static_cast<size_t>(g)] = 1;
            pending.push_back(g);
        }
    }
    while (!pending.empty()) {
        const int g = pending.back();
        pending.pop_back();
        int pos = 0, len = 0;
        glyphData(g, &pos, &len);
        int ok = 1;
        // A composite has a negative contour count in its 10-byte glyph header. Simple, empty and
        // unreadable glyphs have no components to follow.
        if (len < 10 || s16At(*this, pos, &ok) >= 0 || !ok) continue;
        const long long end = static_cast<long long>(pos) + len;
        for (long long p = pos + 10LL; p + 4 <= end;) {
            const int flags = u16At(*this, p, &ok);
            const int component = u16At(*this, p + 2, &ok);
            if (!ok) break;
            // Marking the glyph before it is pushed keeps it from entering the list twice, even
            // when several composites share it or it refers to itself.
            if (component < nGlyphs && !kept[static_cast<size_t>(component)]) {
                kept[static_cast<size_t>(component)] = 1;
                pending.push_back(component);
            }
            p += componentRecordSize(flags);
            if (!(flags & composite::moreComponents)) break;
        }
    }
    std::vector<int> newIndex(static_cast<size_t>(nGlyphs), 0);
    // Walking the old numbers upwards keeps glyph 0 at 0 and makes order and newIndex inverse to
    // each other for the kept glyphs.
    for (int g = 0; g < nGlyphs; ++g) {
        if (kept[static_cast<size_t>(g)]) {
            newIndex[static_cast<size_t>(g)] = static_cast<int>(order->size());
            order->push_back(g);
        }
    }
    const int count = static_cast<int>(order->size());

    // glyf and loca (long offsets), each glyph 4-aligned; a composite's
    // components renamed (a component outside the font becomes glyph 0).
    std::string glyf, loca;
    for (int g : *order) {
        // The offset is recorded before the glyph is tested for data, so an empty glyph gets the
        // same offset as its successor: lengths 0 and 13 give 0, 0 and a final 16.
        append32(&loca, static_cast<unsigned>(glyf.size()));
        int pos = 0, len = 0;
        glyphData(g, &pos, &len);
        if (len <= 0) continue;
        const size_t start = glyf.size();
        glyf.append(reinterpret_cast<const char*>(bytes + pos), static_cast<size_t>(len));
        int ok = 1;
        if (len >= 10 && s16At(*this, pos, &ok) < 0 && ok) {
            // This follows the same records as the search for components above, so a component
            // inside the font has a new number by now. Just the two index bytes of the copy
            // change, which leaves record sizes and glyph length as they were.
            for (size_t p = start + 10; p + 4 <= start + static_cast<size_t>(len);) {
                const auto* b = reinterpret_cast<const unsigned char*>(glyf.data() + p);
                const int flags = (b[0] << 8) | b[1];
                const int component = (b[2] << 8) | b[3];
                const int renamed = component < nGlyphs ? newIndex[static_cast<size_t>(component)] : 0;
                glyf[p + 2] = static_cast<char>((renamed >> 8) & 0xFF);
                glyf[p + 3] = static_cast<char>(renamed & 0xFF);
                p += static_cast<size_t>(componentRecordSize(flags));
                if (!(flags & composite::moreComponents)) break;
            }
        }
        glyf.resize(static_cast<size_t>(align4(static_cast<long long>(glyf.size()))), '\0');
    }
    // The closing entry marks the end of the last glyph, making count + 1 entries in all.
    append32(&loca, static_cast<unsigned>(glyf.size()));
    if (glyf.size() > 0x7FFFFFF0u) return false;

    // Metrics: one long entry per kept glyph, each the old glyph's own (a
    // glyph past the long entries has the last advance and its own side
    // bearing).
    auto metrics = [&](int metricsTable, int longCountPos) {
        // Serves hmtx and vmtx alike, because hhea and vhea both hold their number of long entries
        // at byte 34; longCountPos is that field's position in the file.
        std::string out;
        int ok = 1;
        const long long table = tables[metricsTable].offset;
        int longCount = u16At(*this, longCountPos, &ok);
        // At least one long entry is assumed, since the branch for later glyphs reads entry
        // longCount - 1.
        if (!ok || longCount <= 0) longCount = 1;
        for (int g : *order) {
            int advance, bearing;
            ok = 1;
            if (g < longCount) {
                advance = u16At(*this, table + 4LL * g, &ok);
                bearing = u16At(*this, table + 4LL * g + 2, &ok);
            } else {
                // With 3 long entries, glyph 5 takes its advance from entry 2, at byte 8, and its
                // bearing from byte 12 + 2 * 2 = 16.
                advance = u16At(*this, table + 4LL * (longCount - 1), &ok);
                bearing = u16At(*this, table + 4LL * longCount + 2LL * (g - longCount), &ok);
            }
            append16(&out, ok ? static_cast<unsigned>(advance) : 0u);
            append16(&out, ok ? static_cast<unsigned>(bearing) : 0u);
        }
        return out;
    };
    // Copies a table and pads it with zeros up to minLength, so that the fixed-position writes
    // that follow stay inside the string. A longer table is not cut.
    auto copyOf = [&](int index, int minLength) {
        std::string out(reinterpret_cast<const char*>(bytes + tables[index].offset),
                        static_cast<size_t>(tables[index].length));
        if (static_cast<int>(out.size()) < minLength) out.resize(static_cast<size_t>(minLength), '\0');
        return out;
    };

    std::vector<SubsetTable> out;
    std::string head = copyOf(headIndex, 54);
    head.resize(54);
    // The adjustment must be zero while head's own checksum and the file's sum are taken; the real
    // value goes in at the very end.
    put32(reinterpret_cast<unsigned char*>(&head[8]), 0);
    // Declares long offsets, matching the 32-bit entries written to loca above, whatever format
    // the font had.
    put16(reinterpret_cast<unsigned char*>(&head[50]), 1);
    out.push_back({tagHead, head});
    std::string hhea = copyOf(hheaIndex, 36);
    // The new hmtx has a long entry for every kept glyph, so the metrics count equals the glyph
    // count.
    put16(reinterpret_cast<unsigned char*>(&hhea[34]), static_cast<unsigned>(count));
    out.push_back({tagHhea, hhea});
    out.push_back({tagHmtx, metrics(hmtxIndex, tables[hheaIndex].offset + 34)});
    std::string maxp = copyOf(maxpIndex, 6);
    put16(reinterpret_cast<unsigned char*>(&maxp[4]), static_cast<unsigned>(count));
    out.push_back({makeTag('m', 'a', 'x', 'p'), maxp});
    out.push_back({tagLoca, loca});
    out.push_back({tagGlyf, glyf});
    for (const char* tag : {"cvt ", "fpgm", "prep"}) {
        const int index = findTable(tag);
        if (index >= 0 && tables[index].length > 0) {
            out.push_back({makeTag(tag[0], tag[1], tag[2], tag[3]), copyOf(index, 0)});
        }
    }
    const int vheaIndex = findTable("vhea");
    const int vmtxIndex = findTable("vmtx");
    // The vertical tables go in as a pair, because vmtx cannot be read without the count in vhea.
    if (vheaIndex >= 0 && vmtxIndex >= 0 && hasRange(tables[vheaIndex].offset, 36)) {
        std::string vhea = copyOf(vheaIndex, 36);
        put16(reinterpret_cast<unsigned char*>(&vhea[34]), static_cast<unsigned>(count));
        out.push_back({makeTag('v', 'h', 'e', 'a'), vhea});
        out.push_back({makeTag('v', 'm', 't', 'x'), metrics(vmtxIndex, tables[vheaIndex].offset + 34)});
    }
    // Readers may look tables up by binary search, so the directory has to be in tag order.
    std::sort(out.begin(), out.end(),
              [](const SubsetTable& a, const SubsetTable& b) { return a.tag < b.tag; });

    // The directory, the tables at 4-byte boundaries, and head's
    // checkSumAdjustment over the whole file.
    const int numTables = static_cast<int>(out.size());
    // Ends as the base 2 logarithm of numTables, rounded down: 9 tables give 3, a searchRange of
    // 128 and a remainder of 16.
    int entrySelector = 0;
    while ((2 << entrySelector) <= numTables) ++entrySelector;
    const int searchRange = 16 << entrySelector;
    std::string file;
    append32(&file, 0x00010000);
    append16(&file, static_cast<unsigned>(numTables));
    append16(&file, static_cast<unsigned>(searchRange));
    append16(&file, static_cast<unsigned>(entrySelector));
    append16(&file, static_cast<unsigned>(16 * numTables - searchRange));
    size_t offset = 12 + 16 * static_cast<size_t>(numTables);
    for (const SubsetTable& t : out) {
        append32(&file, t.tag);
        append32(&file, tableChecksum(reinterpret_cast<const unsigned char*>(t.data.data()),
                                      static_cast<int>(t.data.size())));
        append32(&file, static_cast<unsigned>(offset));
        append32(&file, static_cast<unsigned>(t.data.size()));
        // These offsets are worked out ahead of the data and must agree with the loop below, which
        // pads by the same align4 rule.
        offset = static_cast<size_t>(align4(static_cast<long long>(offset + t.data.size())));
    }
    size_t headPos = 0;
    for (const SubsetTable& t : out) {
        if (t.tag == tagHead) headPos = file.size();
        file += t.data;
        file.resize(static_cast<size_t>(align4(static_cast<long long>(file.size()))), '\0');
    }
    if (file.size() > 0x7FFFFFF0u) return false;
    const unsigned sum =
        tableChecksum(reinterpret_cast<const unsigned char*>(file.data()), static_cast<int>(file.size()));
    // With this value stored, the words of the whole file add up to checksumMagic. head's
    // directory checksum stays the one taken with the field at zero.
    put32(reinterpret_cast<unsigned char*>(&file[headPos + 8]), checksumMagic - sum);
    outputFunc(outputStream, file.data(), static_cast<int>(file.size()));
    return true;
}
