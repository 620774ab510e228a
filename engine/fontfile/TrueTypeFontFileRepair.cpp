// TrueType file repair: rewrites a font into a well-formed TrueType file for
// the glyph rasterizer -- glyph locations in order, cmap, name, post and OS/2
// present, enough horizontal metrics, no empty or misnamed directory
// records, a directory sorted by tag with consistent offsets, alignment and
// checksums. A font that needs none of this is written back unchanged.
#include "fontfile/TrueTypeFontFile.h"

#include "fontfile/TrueTypeFontFileInternal.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <climits>
#include <cstring>

using namespace truetype;

namespace {

// A valid cmap that maps only code 0xFFFF, to glyph 0 (platforms 1/0 and
// 3/1 share one format 4 subtable).
const unsigned char fixedCmap[44] = {
    0, 0, 0, 2,                                 // version, numTables
    0, 1, 0, 0, 0, 0, 0, 20,                    // Macintosh Roman
    0, 3, 0, 1, 0, 0, 0, 20,                    // Windows Unicode BMP
    0, 4, 0, 24, 0, 0,                          // format, length, language
    0, 2, 0, 2, 0, 0, 0, 0,                     // segCountX2 .. rangeShift
    0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 1, 0, 0,   // endCode, pad, startCode, idDelta, idRangeOffset
};

const unsigned char fixedName[8] = {0, 0, 0, 0, 0, 6, 0, 0};

const unsigned char fixedPost[32] = {0, 1, 0, 0};

const unsigned char fixedOs2[86] = {
    0, 1,        // version
    0, 1,        // xAvgCharWidth
    0x01, 0x90,  // usWeightClass 400
    0, 5,        // usWidthClass
    0, 0,        // fsType
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // sub/superscript, strikeout
    0, 0,                                                        // sFamilyClass
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                // panose
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // ulUnicodeRange1-4
    0, 0, 0, 0,                                                  // achVendID
    0, 0,                                                        // fsSelection
    0, 0, 0, 0,                                                  // first/last char index
    0, 0, 0, 0, 0, 0,                                            // typo ascender/descender/gap
    0x20, 0x00, 0x20, 0x00,                                      // win ascent/descent 8192
    0, 0, 0, 1,                                                  // ulCodePageRange1
    0, 0, 0, 0,                                                  // ulCodePageRange2
};

// Where the bytes of a table of the rebuilt file come from.
enum class TableSource {
    Font,          // the font's bytes at the record's source offset
    Head,          // the font's head with a new checkSumAdjustment
    FixedCmap,
    FixedName,
    FixedPost,
    FixedOs2,
    ExtendedCmap,  // the font's cmap over the length its subtables need
    NewHhea,
    NewHmtx,
    NewLoca,
    NewGlyf,
};

struct RepairRecord {
    TrueTypeTableRecord rec;
    TableSource source;
};

bool tagHasControlByte(unsigned int tag) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (((tag >> shift) & 0xE0) == 0) return true;
    }
    return false;
}

}  // namespace

bool TrueTypeFontFile::writeTrueTypeFile(FontWriteFunc outputFunc, void* outputStream) const {
    if (openTypeCff) return false;

    auto isMissing = [this](const char* tag) {
        int idx = findTable(tag);
        return idx < 0 || tables[idx].length == 0;
    };
    bool missingCmap = isMissing("cmap");
    bool missingName = isMissing("name");
    bool missingPost = isMissing("post");
    bool missingOs2 = isMissing("OS/2");

    ScratchBlocks scratch;
    const int n = nGlyphs;
    const TrueTypeTableRecord& loca = tables[findTable("loca")];
    const TrueTypeTableRecord& glyf = tables[findTable("glyf")];
    bool longLoca = locaFormat != 0;

    // Glyph locations: an entry below its predecessor, or a glyph of 1 to 11
    // bytes (shorter than any outline), calls for a rewrite; such a tiny
    // glyph becomes empty.
    TrueTypeGlyphRecord* glyphs = static_cast<TrueTypeGlyphRecord*>(
        scratch.add(memAllocArray(n + 1, static_cast<int>(sizeof(TrueTypeGlyphRecord)))));
    bool locaBad = false;
    int prev = 0;
    for (int i = 0; i <= n; ++i) {
        int src = locaEntry(loca.offset, i, longLoca);
        glyphs[i] = {i, src, 0, 0};
        if (i > 0) {
            if (src < prev) {
                locaBad = true;
            } else if (src - prev >= 1 && src - prev <= 11) {
                glyphs[i - 1].sourceOffset = src;
                locaBad = true;
            }
        }
        prev = src;
    }
    // Each glyph runs to the start of the next in offset order (for a loca
    // in order: to the next entry).
    setLengthsInOffsetOrder(glyphs, n);
    // Composites that refer to themselves or nest too deeply become empty:
    // the rasterizer would follow them without end.
    bool compositesBad = false;
    if (n > 0) {
        MemArray<unsigned char> unsound(static_cast<unsigned char*>(memAlloc(n)));
        std::memset(unsound.get(), 0, static_cast<size_t>(n));
        compositesBad = surveyComposites(glyphs, n, glyf.offset, unsound.get()).unsoundCount > 0;
        for (int i = 0; i < n; ++i) {
            if (unsound[i]) glyphs[i].length = 0;
        }
    }
    const bool rewriteGlyphs = locaBad || compositesBad;

    // Directory records: empty ones and ones whose tag holds a control byte
    // are dropped; so are, already, those that the parse found outside the
    // data.
    bool anyDropped = nTables != directoryCount;
    bool* keep = static_cast<bool*>(scratch.add(memAlloc(nTables)));
    for (int i = 0; i < nTables; ++i) {
        keep[i] = true;
        if (tables[i].length == 0 || tagHasControlByte(tables[i].tag)) {
            keep[i] = false;
            anyDropped = true;
        }
    }

    bool cmapNoSubtables = false;
    bool cmapShort = false;
    long long cmapNeeded = 0;
    if (!missingCmap) {
        const TrueTypeTableRecord& cmap = tables[findTable("cmap")];
        if (nCmaps == 0) {
            cmapNoSubtables = true;
        } else {
            long long end = 0;
            for (int k = 0; k < nCmaps; ++k) {
                long long e = static_cast<long long>(cmaps[k].offset) + cmaps[k].length;
                if (e > end) end = e;
            }
            cmapNeeded = end - cmap.offset;
            cmapShort = cmapNeeded > cmap.length;
        }
    }

    const TrueTypeTableRecord& hhea = tables[findTable("hhea")];
    const TrueTypeTableRecord& hmtx = tables[findTable("hmtx")];
    int ok = 1;
    int numHMetrics = u16At(*this, hhea.offset + 34LL, &ok);
    if (!ok) numHMetrics = 0;
    bool metricsShort = numHMetrics < n;

    if (!missingCmap && !missingName && !missingPost && !missingOs2 && !rewriteGlyphs && !cmapNoSubtables &&
        !cmapShort && !metricsShort && !anyDropped) {
        outputFunc(outputStream, reinterpret_cast<const char*>(bytes), length);
        return true;
    }

    // ---- New glyph data ----
    const TrueTypeTableRecord& head = tables[findTable("head")];
    const bool headReadable = hasRange(head.offset, head.length);
    long long glyfLength = 0;
    unsigned int glyfChecksum = 0;
    unsigned char* newLoca = nullptr;
    int locaLength = 0;
    if (rewriteGlyphs) {
        long long pos = 0;
        for (int i = 0; i <= n; ++i) {
            if (pos > INT_MAX) return false;
            glyphs[i].newOffset = static_cast<int>(pos);
            pos = align4(pos + glyphs[i].length);
            if (i < n && glyphs[i].length > 0 &&
                hasRange64(static_cast<long long>(glyf.offset) + glyphs[i].sourceOffset, glyphs[i].length)) {
                glyfChecksum += tableChecksum(bytes + glyf.offset + glyphs[i].sourceOffset, glyphs[i].length);
            }
        }
        glyfLength = glyphs[n].newOffset;
        // Aligning every glyph to 4 bytes can make the data outgrow what
        // halved 16-bit offsets address (128 KiB): switch to the long format
        // then, and say so in head.indexToLocFormat.
        if (!longLoca && glyfLength > 2 * 0xFFFF && headReadable && head.length >= 52) longLoca = true;
        const int entrySize = longLoca ? 4 : 2;
        locaLength = entrySize * (n + 1);
        newLoca = static_cast<unsigned char*>(scratch.add(memAlloc(locaLength)));
        for (int i = 0; i <= n; ++i) {
            unsigned int off = static_cast<unsigned int>(glyphs[i].newOffset);
            if (longLoca) {
                put32(newLoca + 4 * i, off);
            } else {
                put16(newLoca + 2 * i, (off / 2) & 0xFFFF);
            }
        }
    }

    // ---- The head copy: checkSumAdjustment zeroed, and the loca format ----
    unsigned char* headCopy = nullptr;
    unsigned int headChecksum = head.checksum;
    if (headReadable && head.length > 0) {
        headCopy = static_cast<unsigned char*>(scratch.add(memAlloc(head.length)));
        std::memcpy(headCopy, bytes + head.offset, static_cast<size_t>(head.length));
        if (head.length >= 12) put32(headCopy + 8, 0);
        if (longLoca && locaFormat == 0) put16(headCopy + 50, 1);
        headChecksum = tableChecksum(headCopy, head.length);
    }

    // ---- New metrics ----
    unsigned char newHhea[36];
    unsigned char* newHmtx = nullptr;
    if (metricsShort) {
        for (int b = 0; b < 36; ++b) {
            int bok = 1;
            newHhea[b] = static_cast<unsigned char>(u8At(*this, static_cast<long long>(hhea.offset) + b, &bok));
        }
        put16(newHhea + 34, static_cast<unsigned int>(n));
        newHmtx = static_cast<unsigned char*>(scratch.add(memAlloc(4 * n)));
        int lastAdvance = 0;
        for (int g = 0; g < n; ++g) {
            int mok = 1;
            int advance, lsb;
            if (g < numHMetrics) {
                advance = u16At(*this, hmtx.offset + 4LL * g, &mok);
                if (!mok) advance = 0;
                mok = 1;
                lsb = u16At(*this, hmtx.offset + 4LL * g + 2, &mok);
                lastAdvance = advance;
            } else {
                advance = lastAdvance;
                long long p = hmtx.offset + 4LL * numHMetrics + 2LL * (g - numHMetrics);
                lsb = u16At(*this, p, &mok);
            }
            if (!mok) lsb = 0;
            put16(newHmtx + 4 * g, static_cast<unsigned int>(advance));
            put16(newHmtx + 4 * g + 2, static_cast<unsigned int>(lsb));
        }
    }

    // ---- New directory ----
    RepairRecord* dir = static_cast<RepairRecord*>(
        scratch.add(memAllocArray(nTables + 6, static_cast<int>(sizeof(RepairRecord)))));
    int count = 0;
    bool haveHhea = false, haveHmtx = false;
    for (int i = 0; i < nTables; ++i) {
        if (!keep[i]) continue;
        RepairRecord r;
        r.rec = tables[i];
        r.rec.sourceOffset = tables[i].offset;
        r.source = TableSource::Font;
        const unsigned int tag = tables[i].tag;
        if (tag == tagHead) {
            r.source = TableSource::Head;
            r.rec.checksum = headChecksum;
        } else if (hasRange(r.rec.sourceOffset, r.rec.length)) {
            r.rec.checksum = tableChecksum(bytes + r.rec.sourceOffset, r.rec.length);
        }
        if (tag == tagCmap && cmapNoSubtables) {
            r.source = TableSource::FixedCmap;
            r.rec.length = 44;
            r.rec.checksum = tableChecksum(fixedCmap, 44);
        } else if (tag == tagCmap && cmapShort) {
            // The subtables run past the table's end: the table grows to
            // cover them, keeping whatever of that range the data hold.
            r.source = TableSource::ExtendedCmap;
            if (cmapNeeded > INT_MAX) return false;
            r.rec.length = static_cast<int>(cmapNeeded);
            long long avail = static_cast<long long>(length) - r.rec.sourceOffset;
            if (avail > cmapNeeded) avail = cmapNeeded;
            r.rec.checksum = tableChecksum(bytes + r.rec.sourceOffset, static_cast<int>(avail));
        } else if (tag == tagLoca && rewriteGlyphs) {
            r.source = TableSource::NewLoca;
            r.rec.length = locaLength;
            r.rec.checksum = tableChecksum(newLoca, locaLength);
        } else if (tag == tagGlyf && rewriteGlyphs) {
            r.source = TableSource::NewGlyf;
            r.rec.length = static_cast<int>(glyfLength);
            r.rec.checksum = glyfChecksum;
        } else if (tag == tagHhea && metricsShort) {
            r.source = TableSource::NewHhea;
            r.rec.length = 36;
            r.rec.checksum = tableChecksum(newHhea, 36);
            haveHhea = true;
        } else if (tag == tagHmtx && metricsShort) {
            r.source = TableSource::NewHmtx;
            r.rec.length = 4 * n;
            r.rec.checksum = tableChecksum(newHmtx, 4 * n);
            haveHmtx = true;
        }
        dir[count++] = r;
    }
    auto append = [&dir, &count](unsigned int tag, TableSource source, const unsigned char* data,
                                 int len) {
        RepairRecord r;
        r.rec = {tag, tableChecksum(data, len), 0, 0, len};
        r.source = source;
        dir[count++] = r;
    };
    // Metrics whose records were dropped as empty are added back.
    if (metricsShort && !haveHhea) append(tagHhea, TableSource::NewHhea, newHhea, 36);
    if (metricsShort && !haveHmtx) append(tagHmtx, TableSource::NewHmtx, newHmtx, 4 * n);
    if (missingCmap) append(tagCmap, TableSource::FixedCmap, fixedCmap, 44);
    if (missingName) append(tagName, TableSource::FixedName, fixedName, 8);
    if (missingPost) append(tagPost, TableSource::FixedPost, fixedPost, 32);
    if (missingOs2) append(tagOs2, TableSource::FixedOs2, fixedOs2, 86);

    std::stable_sort(dir, dir + count,
                     [](const RepairRecord& a, const RepairRecord& b) { return a.rec.tag < b.rec.tag; });

    long long pos = 12 + 16LL * count;
    for (int i = 0; i < count; ++i) {
        dir[i].rec.offset = static_cast<int>(pos);
        pos = align4(pos + dir[i].rec.length);
        if (pos > INT_MAX) return false;  // no 32-bit file can hold it
    }

    // ---- Header ----
    const int headerLength = 12 + 16 * count;
    unsigned char* header = static_cast<unsigned char*>(scratch.add(memAlloc(headerLength)));
    int e = 0;
    while ((2 << e) <= count) ++e;
    put32(header, 0x00010000);
    put16(header + 4, static_cast<unsigned int>(count));
    put16(header + 6, static_cast<unsigned int>(16 << e));
    put16(header + 8, static_cast<unsigned int>(e));
    put16(header + 10, static_cast<unsigned int>(16 * count - (16 << e)));
    unsigned int sum = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char* p = header + 12 + 16 * i;
        put32(p, dir[i].rec.tag);
        put32(p + 4, dir[i].rec.checksum);
        put32(p + 8, static_cast<unsigned int>(dir[i].rec.offset));
        put32(p + 12, static_cast<unsigned int>(dir[i].rec.length));
        sum += dir[i].rec.checksum;
    }
    sum += tableChecksum(header, headerLength);
    if (headCopy && head.length >= 12) put32(headCopy + 8, checksumMagic - sum);

    // ---- Output ----
    FontOutputBuffer out(outputFunc, outputStream);
    out.bytes(header, headerLength);
    for (int i = 0; i < count; ++i) {
        const TrueTypeTableRecord& r = dir[i].rec;
        switch (dir[i].source) {
        case TableSource::Head:
            if (headCopy) {
                out.bytes(headCopy, r.length);
            } else {
                out.zeros(r.length);
            }
            break;
        case TableSource::FixedCmap: out.bytes(fixedCmap, 44); break;
        case TableSource::FixedName: out.bytes(fixedName, 8); break;
        case TableSource::FixedPost: out.bytes(fixedPost, 32); break;
        case TableSource::FixedOs2: out.bytes(fixedOs2, 86); break;
        case TableSource::NewHhea: out.bytes(newHhea, 36); break;
        case TableSource::NewHmtx: out.bytes(newHmtx, 4 * n); break;
        case TableSource::NewLoca: out.bytes(newLoca, locaLength); break;
        case TableSource::NewGlyf:
            for (int g = 0; g < n; ++g) {
                int len = glyphs[g].length;
                if (len <= 0) continue;
                long long src = static_cast<long long>(glyf.offset) + glyphs[g].sourceOffset;
                if (hasRange64(src, len)) {
                    out.bytes(bytes + src, len);
                } else {
                    out.zeros(len);
                }
                out.zeros(align4(len) - len);
            }
            break;
        case TableSource::ExtendedCmap: {
            long long avail = static_cast<long long>(length) - r.sourceOffset;
            if (avail > r.length) avail = r.length;
            out.bytes(bytes + r.sourceOffset, static_cast<int>(avail));
            out.zeros(r.length - avail);
            break;
        }
        case TableSource::Font:
            if (hasRange(r.sourceOffset, r.length)) {
                out.bytes(bytes + r.sourceOffset, r.length);
            } else {
                out.zeros(r.length);
            }
            break;
        }
        out.zeros(align4(r.length) - r.length);
    }
    out.flush();
    return true;
}
