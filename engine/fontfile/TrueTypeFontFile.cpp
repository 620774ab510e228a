// TrueType/OpenType reader: table directory, cmap lookups, 'post' glyph
// names and the embedding permission (Apple TrueType Reference Manual,
// OpenType 1.9).
#include "fontfile/TrueTypeFontFile.h"

#include "fontfile/FontFileTables.h"
#include "fontfile/TrueTypeFontFileInternal.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/StringHash.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

using namespace truetype;

TrueTypeFontFile::TrueTypeFontFile(const unsigned char* fileData, int fileLength, int ownsData)
    : FontFileBase(fileData, fileLength, ownsData),
      nTables(0),
      nCmaps(0),
      nGlyphs(0),
      locaFormat(0),
      bbox{0, 0, 0, 0},
      openTypeCff(0),
      parsedOk(0),
      directoryCount(0) {}

TrueTypeFontFile::~TrueTypeFontFile() = default;

// Takes ownership of font: returns it when parse() accepts the data, else deletes it and returns
// null. Callers therefore never see a reader that is only partly filled.
TrueTypeFontFile* TrueTypeFontFile::parseOrDiscard(TrueTypeFontFile* font) {
    std::unique_ptr<TrueTypeFontFile> owned(font);
    owned->parse();
    return owned->parsedOk ? owned.release() : nullptr;
}

// The reader borrows fileData (ownsData is 0), so the caller must keep the bytes in place for as
// long as the reader is used.
TrueTypeFontFile* TrueTypeFontFile::make(const unsigned char* fileData, int fileLength) {
    return parseOrDiscard(new TrueTypeFontFile(fileData, fileLength, 0));
}

TrueTypeFontFile* TrueTypeFontFile::load(const char* fileName) {
    int fileLength = 0;
    MemArray<unsigned char> data = readWholeFile(fileName, &fileLength);
    if (!data) return nullptr;
    // data holds the block until the font exists, so it is freed even if the allocation of the
    // font throws.
    TrueTypeFontFile* font = new TrueTypeFontFile(data.get(), fileLength, 1);
    (void)data.release();  // the font frees its data now
    return parseOrDiscard(font);
}

// Subtracts rather than adds, so huge values cannot overflow. With length 100, position 96 accepts
// a size of 4 but not 5, and position 100 accepts only an empty range.
bool TrueTypeFontFile::hasRange64(long long pos, long long size) const {
    return pos >= 0 && size >= 0 && pos <= length && size <= length - pos;
}


// Byte offset number i of the loca table at locaPos. The short format stores half the offset, so a
// stored 50 means byte 100. An unreadable entry, or one beyond the range of int, gives 0.
int TrueTypeFontFile::locaEntry(int locaPos, int i, bool longFormat) const {
    int ok = 1;
    long long v;
    if (longFormat) {
        v = u32At(*this, static_cast<long long>(locaPos) + 4LL * i, &ok);
    } else {
        v = 2LL * u16At(*this, static_cast<long long>(locaPos) + 2LL * i, &ok);
    }
    if (!ok || v > INT_MAX) return 0;
    return static_cast<int>(v);
}

// Fills the members from the file in one pass. One ok flag serves a run of reads and is tested
// after them; any failure clears parsedOk and returns at once, leaving the members partly filled
// for parseOrDiscard to throw away.
void TrueTypeFontFile::parse() {
    parsedOk = 1;
    int ok = 1;

    // A collection is read as its first font.
    long long dirPos = 0;
    // The collection header holds the offset of its first font at byte 12. Table offsets in that
    // font's directory count from the start of the file, not from dirPos.
    if (uint32At(0, &ok) == tagTtcf) dirPos = uint32At(12, &ok);
    unsigned int version = u32At(*this, dirPos, &ok);
    openTypeCff = version == tagOtto ? 1 : 0;
    int numTables = u16At(*this, dirPos + 4, &ok);
    // The directory is a 12-byte header and 16 bytes per table: 10 tables need 172 bytes from
    // dirPos.
    if (!ok || !hasRange64(dirPos + 12, 16LL * numTables)) {
        parsedOk = 0;
        return;
    }
    // Keeps the number of records the file declares; nTables counts only those kept below and may
    // be smaller.
    directoryCount = numTables;

    // Directory records whose range leaves the data are dropped. Offsets and
    // lengths are unsigned 32-bit file values, compared in 64 bits.
    if (numTables > 0) {
        tables.reset(static_cast<TrueTypeTableRecord*>(
            memAllocArray(numTables, static_cast<int>(sizeof(TrueTypeTableRecord)))));
    }
    nTables = 0;
    for (int i = 0; i < numTables; ++i) {
        long long rec = dirPos + 12 + 16LL * i;
        TrueTypeTableRecord t;
        t.tag = u32At(*this, rec, &ok);
        t.checksum = u32At(*this, rec + 4, &ok);
        long long off = u32At(*this, rec + 8, &ok);
        long long len = u32At(*this, rec + 12, &ok);
        if (!ok) {
            parsedOk = 0;
            return;
        }
        if (!hasRange64(off, len)) continue;
        t.offset = static_cast<int>(off);
        t.sourceOffset = t.offset;
        t.length = static_cast<int>(len);
        tables[nTables++] = t;
    }

    // Tested after the dropping of bad records, so a required table with a range outside the data
    // counts as missing. The code below indexes tables with findTable's result for these tags
    // without testing it again.
    if (findTable("head") < 0 || findTable("hhea") < 0 || findTable("maxp") < 0 ||
        findTable("hmtx") < 0) {
        parsedOk = 0;
        return;
    }
    // The outlines are in 'CFF ' for an OpenType CFF font, and in loca and glyf otherwise.
    if (openTypeCff) {
        if (findTable("CFF ") < 0) {
            parsedOk = 0;
            return;
        }
    } else if (findTable("loca") < 0 || findTable("glyf") < 0) {
        parsedOk = 0;
        return;
    }

    // cmap encoding records with their subtable headers. An empty cmap record
    // counts as no cmap (the repair replaces it) rather than being read from
    // whatever table follows it.
    int cmapIdx = findTable("cmap");
    if (cmapIdx >= 0 && tables[cmapIdx].length > 0) {
        long long cmapPos = tables[cmapIdx].offset;
        int n = u16At(*this, cmapPos + 2, &ok);
        if (!ok || !hasRange64(cmapPos + 4, 8LL * n)) {
            parsedOk = 0;
            return;
        }
        if (n > 0) {
            cmaps.reset(static_cast<TrueTypeCmapRecord*>(
                memAllocArray(n, static_cast<int>(sizeof(TrueTypeCmapRecord)))));
        }
        for (int k = 0; k < n; ++k) {
            TrueTypeCmapRecord c;
            c.platformId = u16At(*this, cmapPos + 4 + 8LL * k, &ok);
            c.encodingId = u16At(*this, cmapPos + 6 + 8LL * k, &ok);
            // The subtable offset counts from the start of the cmap table. The sum is made in 64
            // bits because the file's value may be anything up to 2^32 - 1.
            long long sub = cmapPos + static_cast<long long>(u32At(*this, cmapPos + 8 + 8LL * k, &ok));
            c.format = u16At(*this, sub, &ok);
            // A 16-bit length stands here in formats 0, 2, 4 and 6; in formats 10, 12 and 13 this
            // field is reserved. glyphForCode uses the value for format 0 alone.
            c.length = u16At(*this, sub + 2, &ok);
            if (!ok) {
                parsedOk = 0;
                return;
            }
            c.offset = static_cast<int>(sub);  // readable, so inside the data
            cmaps[nCmaps++] = c;
        }
    }

    int maxpPos = tables[findTable("maxp")].offset;
    nGlyphs = u16At(*this, maxpPos + 4LL, &ok);

    int headPos = tables[findTable("head")].offset;
    bbox[0] = s16At(*this, headPos + 36LL, &ok);
    bbox[1] = s16At(*this, headPos + 38LL, &ok);
    bbox[2] = s16At(*this, headPos + 40LL, &ok);
    bbox[3] = s16At(*this, headPos + 42LL, &ok);
    locaFormat = s16At(*this, headPos + 50LL, &ok);
    if (!ok) {
        parsedOk = 0;
        return;
    }

    if (!openTypeCff) {
        const TrueTypeTableRecord& loca = tables[findTable("loca")];
        bool longFormat = locaFormat != 0;
        int entrySize = longFormat ? 4 : 2;
        // loca needs one entry more than there are glyphs, since each glyph ends where the next
        // begins. A shorter table lowers the glyph count instead of failing: 20 bytes of short
        // entries are 10 offsets, hence 9 glyphs.
        if (static_cast<long long>(loca.length) < static_cast<long long>(nGlyphs + 1) * entrySize) {
            nGlyphs = loca.length / entrySize - 1;
            if (nGlyphs < 0) nGlyphs = 0;
        }
        for (int i = 0; i <= nGlyphs; ++i) {
            long long v = longFormat ? static_cast<long long>(u32At(*this, loca.offset + 4LL * i, &ok))
                                     : u16At(*this, loca.offset + 2LL * i, &ok);
            if (!ok || v > length) {
                parsedOk = 0;
                return;
            }
        }
    }
}

// Removes an earlier entry of the same name first, so when several glyphs share a name the one
// added last wins.
void TrueTypeFontFile::addGlyphName(const char* name, int nameLength, int glyph) const {
    ByteString key(name, nameLength);
    nameToGlyph->remove(&key);
    nameToGlyph->add(new ByteString(name, nameLength),
                     reinterpret_cast<void*>(static_cast<intptr_t>(glyph)));
}

// Builds nameToGlyph from the 'post' table. The map stays null when the table is missing, cannot
// be read or has a format not handled here, and glyphForName then answers 0. Must run only through
// the once-flag in glyphForName, since it changes a member of a const object.
void TrueTypeFontFile::readPostNames() const {
    int postIdx = findTable("post");
    if (postIdx < 0) return;
    long long post = tables[postIdx].offset;
    int ok = 1;
    unsigned int format = u32At(*this, post, &ok);
    if (!ok) return;

    if (format == 0x00010000u) {
        nameToGlyph = std::make_unique<StringHash>(true);
        for (int i = 0; i < macStandardGlyphCount; ++i) {
            addGlyphName(macStandardGlyphNames[i], static_cast<int>(std::strlen(macStandardGlyphNames[i])), i);
        }
    } else if (format == 0x00020000u) {
        int tableGlyphs = u16At(*this, post + 32, &ok);
        if (!ok) return;
        // Names are taken only for glyphs that the font has. The string area still begins after
        // all tableGlyphs indices, whatever count is.
        int count = tableGlyphs < nGlyphs ? tableGlyphs : nGlyphs;
        long long stringArea = post + 34 + 2LL * tableGlyphs;
        // The strings are indexed in one pass up to the highest one named, so
        // that any order of name indices costs one walk over the string area.
        MemArray<int> nameIndex;
        MemArray<int> stringPos;
        if (count > 0) nameIndex.reset(static_cast<int*>(memAllocArray(count, static_cast<int>(sizeof(int)))));
        int maxString = -1;
        for (int i = 0; i < count && ok; ++i) {
            nameIndex[i] = u16At(*this, post + 34 + 2LL * i, &ok);
            // Indices from 258 up number the font's own strings, so index 260 is string 2.
            // maxString stays -1 when only standard names are used.
            if (nameIndex[i] - macStandardGlyphCount > maxString)
                maxString = nameIndex[i] - macStandardGlyphCount;
        }
        if (ok && maxString >= 0) {
            stringPos.reset(static_cast<int*>(memAllocArray(maxString + 1, static_cast<int>(sizeof(int)))));
            long long cursor = stringArea;
            // Each string is a length byte followed by its characters, so the position of one is
            // known only after walking those before it. A string of 3 characters at 1000 puts the
            // next one at 1004; stringPos keeps the position of the length byte.
            for (int k = 0; k <= maxString && ok; ++k) {
                int len = u8At(*this, cursor, &ok);
                if (ok && !hasRange64(cursor + 1, len)) ok = 0;
                if (ok) stringPos[k] = static_cast<int>(cursor);
                cursor += 1 + len;
            }
        }
        // The map is made only after every index and string proved readable, so one bad entry
        // leaves the font without names rather than with part of them.
        if (ok) {
            nameToGlyph = std::make_unique<StringHash>(true);
            for (int i = 0; i < count; ++i) {
                int idx = nameIndex[i];
                if (idx < macStandardGlyphCount) {
                    const char* n = macStandardGlyphNames[idx];
                    addGlyphName(n, static_cast<int>(std::strlen(n)), i);
                } else {
                    int p = stringPos[idx - macStandardGlyphCount];
                    addGlyphName(reinterpret_cast<const char*>(bytes + p + 1), bytes[p], i);
                }
            }
        }
    } else if (format == 0x00025000u) {
        // Format 2.5: numberOfGlyphs (16 bits) at 32, then one signed byte
        // per glyph at 34, the offset of its index in the standard order.
        nameToGlyph = std::make_unique<StringHash>(true);
        for (int i = 0; i < nGlyphs; ++i) {
            int off = u8At(*this, post + 34 + i, &ok);
            if (!ok) break;
            // Turns the unsigned byte into a signed one: 255 becomes -1, so glyph 40 takes the
            // standard name 39.
            if (off >= 128) off -= 256;
            int j = i + off;
            if (j >= 0 && j < macStandardGlyphCount) {
                const char* n = macStandardGlyphNames[j];
                addGlyphName(n, static_cast<int>(std::strlen(n)), i);
            }
        }
        if (!ok) {
            // A table that ends early gives no names at all, as in format 2.
            nameToGlyph.reset();
        }
    }
}

// Index in tables of the first record with this tag, or -1. The tag must have four characters,
// blanks included, as in "CFF ".
int TrueTypeFontFile::findTable(const char* tag) const {
    unsigned int t = makeTag(tag[0], tag[1], tag[2], tag[3]);
    for (int i = 0; i < nTables; ++i) {
        if (tables[i].tag == t) return i;
    }
    return -1;
}

// Maps a character code through cmap subtable i. Glyph 0, the missing glyph, is the answer for a
// bad index, an unmapped code, an unsupported format and a read outside the data alike.
int TrueTypeFontFile::glyphForCode(int i, int code) const {
    if (i < 0 || i >= nCmaps) return 0;
    int ok = 1;
    const long long sub = cmaps[i].offset;
    const long long c = code;
    long long glyph = 0;
    switch (cmaps[i].format) {
    case 0: {
        // The header takes 6 bytes of the subtable, so the usual length of 262 covers codes 0 to
        // 255.
        if (c < 0 || c >= static_cast<long long>(cmaps[i].length) - 6) return 0;
        glyph = u8At(*this, sub + 6 + c, &ok);
        break;
    }
    case 4: {
        long long segCount = u16At(*this, sub + 6, &ok) / 2;
        if (!ok || segCount == 0) return 0;
        // A code above the last segment's end lies in no segment; ruling it out here gives the
        // search a valid upper bound.
        int lastEnd = u16At(*this, sub + 14 + 2 * (segCount - 1), &ok);
        if (!ok || c > lastEnd) return 0;
        long long a = -1, b = segCount - 1;
        // Finds the first segment whose end is not below c: the end of a is below c, that of b is
        // not, and a = -1 stands before the first. With ends 0x7E, 0xFF and 0xFFFF and code 0xA0,
        // a becomes 0, then b becomes 1, and segment 1 is taken.
        while (b - a > 1 && ok) {
            long long m = (a + b) / 2;
            int end = u16At(*this, sub + 14 + 2 * m, &ok);
            if (end < c) {
                a = m;
            } else {
                b = m;
            }
        }
        long long s = b;
        // Four parallel arrays of segCount entries: ends from 14, then 2 bytes of padding, starts,
        // deltas and range offsets. This accounts for the 16 in these positions.
        int start = u16At(*this, sub + 16 + 2 * segCount + 2 * s, &ok);
        int delta = u16At(*this, sub + 16 + 4 * segCount + 2 * s, &ok);
        int rangeOffset = u16At(*this, sub + 16 + 6 * segCount + 2 * s, &ok);
        // The search looked at ends only, so a code in the gap before its segment is rejected
        // here.
        if (!ok || c < start) return 0;
        if (rangeOffset == 0) {
            // The delta works modulo 65536, so reading it unsigned does no harm: code 0x41 with
            // delta 0xFFE3 gives 0x10024, masked to glyph 0x24.
            glyph = (c + delta) & 0xFFFF;
        } else {
            // The range offset counts from the position of its own entry, which is why that
            // position is part of the sum.
            int g = u16At(*this, sub + 16 + 6 * segCount + 2 * s + rangeOffset + 2 * (c - start), &ok);
            // A stored 0 means no glyph and must be caught before the delta turns it into some
            // other index.
            if (!ok || g == 0) return 0;
            glyph = (g + delta) & 0xFFFF;
        }
        break;
    }
    case 2: {
        // High-byte mapping: subHeaderKeys[256] (eight times a subheader
        // index) at 6, the subheaders of 8 bytes at 518. A first byte whose
        // key is 0 is a code of one byte, read through subheader 0.
        if (c < 0 || c > 0xFFFF) return 0;
        const long long high = c >> 8, low = c & 0xFF;
        long long key;
        if (high == 0) {
            if (u16At(*this, sub + 6 + 2 * low, &ok) != 0) return 0;  // a lead byte alone
            key = 0;
        } else {
            // The division rounds a key that is no multiple of 8 down to a whole subheader; a key
            // of 16 selects subheader 2.
            key = u16At(*this, sub + 6 + 2 * high, &ok) / 8;
            if (!ok || key == 0) return 0;
        }
        const long long header = sub + 518 + 8 * key;
        const int first = u16At(*this, header, &ok);
        const int count = u16At(*this, header + 2, &ok);
        const int delta = u16At(*this, header + 4, &ok);
        const int rangeOffset = u16At(*this, header + 6, &ok);
        if (!ok || low < first || low >= first + count) return 0;
        // idRangeOffset counts from its own position.
        const int g = u16At(*this, header + 6 + rangeOffset + 2 * (low - first), &ok);
        if (!ok || g == 0) return 0;
        glyph = (g + delta) & 0xFFFF;
        break;
    }
    case 6: {
        int first = u16At(*this, sub + 6, &ok);
        int count = u16At(*this, sub + 8, &ok);
        // The array covers count codes from first on: first 32 and count 95 cover 32 to 126.
        if (!ok || c < first || c >= first + count) return 0;
        glyph = u16At(*this, sub + 10 + 2 * (c - first), &ok);
        break;
    }
    case 10: {
        // Trimmed array of 32-bit codes: startCharCode at 12, numChars at
        // 16, the glyphs from 20.
        const long long first = u32At(*this, sub + 12, &ok);
        const long long count = u32At(*this, sub + 16, &ok);
        // Compares c - first with count instead of forming the end of the range. A negative code
        // is below first and so is rejected too.
        if (!ok || c < first || c - first >= count) return 0;
        glyph = u16At(*this, sub + 20 + 2 * (c - first), &ok);
        break;
    }
    case 12:
    case 13: {
        // Groups of 12 bytes (startCharCode, endCharCode, startGlyphID) from
        // 16, sorted by code; numGroups at 12. Format 12 steps through the
        // glyphs of a group, format 13 maps the whole group to one glyph.
        const long long groups = u32At(*this, sub + 12, &ok);
        // Checks the whole group array at once; the product fits, as groups is at most 2^32 - 1
        // and the arithmetic is 64-bit.
        if (!ok || c < 0 || !hasRange64(sub + 16, 12 * groups)) return 0;
        long long lo = 0, hi = groups;  // the group sought lies in [lo, hi)
        while (lo < hi) {
            const long long m = lo + (hi - lo) / 2;
            const long long g = sub + 16 + 12 * m;
            const long long start = u32At(*this, g, &ok);
            const long long end = u32At(*this, g + 4, &ok);
            if (!ok) return 0;
            if (c < start) {
                hi = m;
            } else if (c > end) {
                lo = m + 1;
            } else {
                const long long startGlyph = u32At(*this, g + 8, &ok);
                // For a group starting at 0x4E00 with glyph 1000, code 0x4E05 gives 1005 in format
                // 12 and 1000 in format 13.
                glyph = cmaps[i].format == 12 ? startGlyph + (c - start) : startGlyph;
                break;
            }
        }
        // Glyph indices are 16-bit: a larger one names no glyph.
        if (glyph > 0xFFFF) return 0;
        break;
    }
    default:
        return 0;
    }
    return ok ? static_cast<int>(glyph) : 0;
}

// Measures nesting depth and component counts over the first n glyphs, and marks in unsound each
// composite that nests too deep, lies on a cycle or uses such a glyph. glyphs must be in index
// order with lengths set. unsound needs n entries, zeroed by the caller, because marks are only
// ever added and are read back here. The maxima leave unsound glyphs out.
TrueTypeCompositeSurvey TrueTypeFontFile::surveyComposites(const TrueTypeGlyphRecord* glyphs, int n,
                                                           long long glyfPos,
                                                           unsigned char* unsound) const {
    TrueTypeCompositeSurvey survey;
    if (n <= 0) return survey;
    // A glyph is a composite when its numberOfContours is negative.
    auto isComposite = [&](int g) {
        // A glyph header is 10 bytes, the contour count and the bounding box, so anything shorter
        // has no components to follow.
        if (g < 0 || g >= n || glyphs[g].length < 10) return false;
        int ok = 1;
        const int contours = s16At(*this, glyfPos + glyphs[g].sourceOffset, &ok);
        return ok && contours < 0;
    };
    // Depth-first over the component references with a stack of its own:
    // each glyph is entered once, so the stack never holds more than n
    // frames. state: 0 not seen, 1 on the stack, 2 done.
    struct Frame {
        int glyph;
        long long pos;  // the next component record
        long long end;  // the end of the glyph's data
        bool more;      // another record follows
        int components;
    };
    MemArray<unsigned char> state(static_cast<unsigned char*>(memAlloc(n)));
    MemArray<int> depth(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
    MemArray<Frame> stack(static_cast<Frame*>(memAllocArray(n, static_cast<int>(sizeof(Frame)))));
    std::memset(state.get(), 0, static_cast<size_t>(n));
    for (int root = 0; root < n; ++root) {
        if (state[root] != 0 || !isComposite(root)) continue;
        int top = 0;
        auto enter = [&](int g) {
            const long long start = glyfPos + glyphs[g].sourceOffset;
            stack[top++] = {g, start + 10, start + glyphs[g].length, true, 0};
            state[g] = 1;
            // A composite of plain outlines has depth 1; each composite level below it adds one.
            depth[g] = 1;
        };
        enter(root);
        while (top > 0) {
            // The reference stays good when enter() pushes a frame, because the stack is allocated
            // for n frames at once and never moves.
            Frame& f = stack[top - 1];
            int child = -1;
            // The flags and the component's glyph index take the first 4 bytes of a record; a
            // record cut off before that ends the list.
            if (f.more && f.pos + 4 <= f.end) {
                int ok = 1;
                const int flags = u16At(*this, f.pos, &ok);
                child = u16At(*this, f.pos + 2, &ok);
                if (!ok) child = -1;
                // The size of a record depends on its flags. Moving on before the child is entered
                // lets this frame resume at its next component when the child is done.
                f.pos += componentRecordSize(flags);
                f.more = (flags & composite::moreComponents) != 0 && child >= 0;
                if (child >= 0) ++f.components;
            }
            if (child < 0) {
                // Done with this glyph: what it found goes to the one using it.
                const int g = f.glyph;
                // depth[g] is final only now, with all components visited, so the limit is tested
                // here and not on entry.
                if (depth[g] > maxComponentDepth) unsound[g] = 1;
                if (unsound[g]) {
                    ++survey.unsoundCount;
                } else {
                    if (depth[g] > survey.maxDepth) survey.maxDepth = depth[g];
                    if (f.components > survey.maxComponents) survey.maxComponents = f.components;
                }
                state[g] = 2;
                --top;
                if (top > 0) {
                    const int parent = stack[top - 1].glyph;
                    // The parent takes the largest depth among its components plus one: if A uses
                    // B and B uses only outlines, B has 1 and A gets 2.
                    if (depth[g] + 1 > depth[parent]) depth[parent] = depth[g] + 1;
                    if (unsound[g]) unsound[parent] = 1;
                }
                continue;
            }
            // The component was already counted for f.components above; only its nesting needs no
            // further look.
            if (child >= n || !isComposite(child)) continue;  // an outline, or nothing to draw
            if (state[child] == 1) {
                // A reference back into the glyphs being entered: a cycle.
                unsound[f.glyph] = 1;
            } else if (state[child] == 2) {
                // A composite shared by several glyphs is walked once; later users take over its
                // stored depth and mark.
                if (depth[child] + 1 > depth[f.glyph]) depth[f.glyph] = depth[child] + 1;
                if (unsound[child]) unsound[f.glyph] = 1;
            } else {
                enter(child);
            }
        }
    }
    return survey;
}

int TrueTypeFontFile::glyphForName(const char* name) const {
    // The names are read at the first lookup, and once even when several threads look up names in
    // a shared font.
    std::call_once(postNamesRead, [this] { readPostNames(); });
    if (!nameToGlyph) return 0;
    // The map stores the glyph index in the pointer itself, so a null result reads as glyph 0.
    return static_cast<int>(reinterpret_cast<intptr_t>(nameToGlyph->lookupCString(name)));
}

EmbeddingPermission TrueTypeFontFile::getEmbeddingPermission() const {
    int idx = findTable("OS/2");
    if (idx < 0) return EmbeddingPermission::Unknown;
    int ok = 1;
    int fsType = u16At(*this, tables[idx].offset + 8LL, &ok);
    if (!ok) return EmbeddingPermission::Unknown;
    // Tested from the most permissive bit down, so a font with several bits set gets the widest of
    // them: 0x000C gives Editable.
    if (fsType & 0x0008) return EmbeddingPermission::Editable;
    if (fsType & 0x0004) return EmbeddingPermission::PrintPreview;
    if (fsType & 0x0002) return EmbeddingPermission::Restricted;
    return EmbeddingPermission::Installable;
}

// Hands out a pointer into the font's own data, valid only as long as that data. The outputs are
// left untouched when the result is false.
bool TrueTypeFontFile::findCffTable(const unsigned char** outBytes, int* outLength) const {
    if (!openTypeCff) return false;
    int idx = findTable("CFF ");
    if (idx < 0 || !hasRange(tables[idx].offset, tables[idx].length)) return false;
    *outBytes = bytes + tables[idx].offset;
    *outLength = tables[idx].length;
    return true;
}

unsigned int TrueTypeFontFile::tableChecksum(const unsigned char* data, int count) {
    // Whole words four at a time into independent sums (the repair of a
    // large installed font sums megabytes): each a big-endian word taken
    // with one load and a byte swap.
    auto word = [data](int at) {
        uint32_t w;
        // memcpy allows a word at any alignment; the byte swap gives the big-endian value on a
        // little-endian host.
        std::memcpy(&w, data + at, 4);
        return __builtin_bswap32(w);
    };
    // Unsigned sums wrap modulo 2^32, so four partial sums added at the end equal one sum taken in
    // order.
    unsigned int sums[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        sums[0] += word(i);
        sums[1] += word(i + 4);
        sums[2] += word(i + 8);
        sums[3] += word(i + 12);
    }
    unsigned int sum = sums[0] + sums[1] + sums[2] + sums[3];
    for (; i + 4 <= count; i += 4) sum += word(i);
    if (i < count) {
        // One to three bytes left over count as a word filled up with zeros: 01 02 adds
        // 0x01020000.
        unsigned int word = 0;
        for (int k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < count ? data[i + k] : 0u);
        }
        sum += word;
    }
    return sum;
}

// The index breaks ties, so glyphs at one offset keep their order and the result does not depend
// on how the sort treats equal elements.
bool locaOffsetLess(const TrueTypeGlyphRecord& a, const TrueTypeGlyphRecord& b) {
    if (a.sourceOffset != b.sourceOffset) return a.sourceOffset < b.sourceOffset;
    return a.index < b.index;
}

// Sets each glyph's length to the distance to the next offset in the file. glyphs must hold n + 1
// records, the last being the closing loca entry, and they come back in index order.
void setLengthsInOffsetOrder(TrueTypeGlyphRecord* glyphs, int n) {
    // Glyph locations in order, as nearly every font has them, are in that
    // order already: two sorts of tens of thousands of records are saved.
    const bool inOrder = std::is_sorted(glyphs, glyphs + n + 1, locaOffsetLess);
    if (!inOrder) std::sort(glyphs, glyphs + n + 1, locaOffsetLess);
    // Offsets 0, 100, 100 and 180 give lengths 100, 0 and 80: of glyphs sharing an offset, the
    // last gets the data. Sorting first keeps every length from being negative when the locations
    // are out of order.
    for (int i = 0; i < n; ++i) glyphs[i].length = glyphs[i + 1].sourceOffset - glyphs[i].sourceOffset;
    glyphs[n].length = 0;
    if (!inOrder) {
        // Callers index the records by glyph number, as surveyComposites does, so the original
        // order has to be restored.
        std::sort(glyphs, glyphs + n + 1, [](const TrueTypeGlyphRecord& a, const TrueTypeGlyphRecord& b) {
            return a.index < b.index;
        });
    }
    // Set again because the sort may have brought the closing entry back here with a length, which
    // it gets when some glyph starts beyond it.
    glyphs[n].length = 0;
}
