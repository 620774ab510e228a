// TrueType to PostScript: Type 42 fonts, CIDFontType 2 resources and Type 0
// fonts of Type 42 descendants (Adobe Technical Note #5012, PostScript
// Language Reference 3rd ed. 5.11). The glyph outlines travel in the /sfnts
// array: a reduced TrueType font whose glyph data are compacted and whose
// loca table is rebuilt.
#include "fontfile/TrueTypeFontFile.h"

#include "fontfile/TrueTypeFontFileInternal.h"
#include "fontfile/PostScriptName.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <cstring>

using namespace truetype;

namespace {

const char hexDigits[] = "0123456789abcdef";

// The tables of the /sfnts array, in tag order; the required ones are listed
// (with length 0) even when the font lacks them.
struct SfntsTable {
    // Four characters, padded with a space where needed, because makeTag is given all four.
    const char* tag;
    // False for the vertical tables, which are left out when the font lacks them and vertical
    // metrics are not asked for.
    bool required;
};
const SfntsTable sfntsTables[] = {
    {"cvt ", true}, {"fpgm", true}, {"glyf", true}, {"head", true}, {"hhea", true}, {"hmtx", true},
    {"loca", true}, {"maxp", true}, {"prep", true}, {"vhea", false}, {"vmtx", false},
};
// Sizes the entry and directory arrays in writeSfnts, so it has to change together with the rows
// above.
const int sfntsTableCount = 11;

}  // namespace

// 54 bytes is the full head table, which writeSfnts copies whole. The font writers test this
// before they output anything.
bool TrueTypeFontFile::headIsReadable() const {
    int idx = findTable("head");
    return idx >= 0 && hasRange(tables[idx].offset, 54);
}

// Writes the data as PostScript hex strings, 32 bytes to a line, padded with zeros to a multiple
// of 4. Five bytes become 5 data, 3 padding and 1 extra byte; no data at all still gives a string
// with the extra byte.
void TrueTypeFontFile::writeHexString(FontOutputBuffer& out, const unsigned char* data, int count) {
    char line[2 * 32 + 4];
    out.text("<");
    // The 64-bit counter keeps the step of 32 from overflowing when count is close to the largest
    // int.
    for (long long pos = 0; pos < count; pos += 32) {
        const int k = static_cast<int>(pos);
        int n = count - k < 32 ? count - k : 32;
        for (int j = 0; j < n; ++j) {
            line[2 * j] = hexDigits[data[k + j] >> 4];
            line[2 * j + 1] = hexDigits[data[k + j] & 0x0F];
        }
        out.bytes(line, 2 * n);
        // PostScript strings hold at most 65535 bytes: close one after every
        // 65504 bytes (a multiple of 4 and of the 32-byte line).
        if (k % 65504 == 65472) {
            // The line that starts at 65472 ends at byte 65504, so this string closes and the next
            // line begins a new one.
            out.text(">\n<");
        } else if (pos + 32 < count) {
            out.text("\n");
        }
    }
    // Adds 0 to 3 zero bytes: a count of 5 leaves a remainder of 1 and gets 3, while a count of 8
    // gets none.
    for (int pad = (4 - (count & 3)) & 3; pad > 0; --pad) out.text("00");
    // Every string carries one extra byte, which the interpreter drops.
    out.text("00>\n");
}

void TrueTypeFontFile::writeFontHeader(FontOutputBuffer& out) const {
    int ok = 1;
    // The version is a 16.16 fixed-point number, so 0x00010000 becomes 1.
    double version = static_cast<double>(uint32At(0, &ok)) / 65536.0;
    out.format("%!PS-TrueTypeFont-{0:2g}\n", version);
}

void TrueTypeFontFile::writeBoundingBox(FontOutputBuffer& out) const {
    out.format("/FontBBox [{0:d} {1:d} {2:d} {3:d}] def\n", bbox[0], bbox[1], bbox[2], bbox[3]);
}

// Lays out the reduced font completely before writing any text, since the directory and head come
// ahead of or among the data yet depend on all the checksums. With a name, the array is defined
// under that name for several fonts to share; without one it becomes the /sfnts entry of the
// dictionary being built. maxUsedGlyph receives the highest glyph that has data, or -1.
bool TrueTypeFontFile::writeSfnts(FontOutputBuffer& out, const char* name, bool vertical,
                                  int* maxUsedGlyph) const {
    *maxUsedGlyph = -1;
    if (openTypeCff || !headIsReadable()) return false;
    const TrueTypeTableRecord& head = tables[findTable("head")];
    const TrueTypeTableRecord& loca = tables[findTable("loca")];
    const TrueTypeTableRecord& glyf = tables[findTable("glyf")];

    unsigned char headCopy[54];
    std::memcpy(headCopy, bytes + head.offset, 54);
    put32(headCopy + 8, 0);
    // Formats other than 0 are read as long offsets, so the copy has to declare the standard value
    // 1 for them.
    if (locaFormat != 0 && locaFormat != 1) put16(headCopy + 50, 1);
    bool longLoca = locaFormat != 0;

    ScratchBlocks scratch;
    const int n = nGlyphs;
    TrueTypeGlyphRecord* glyphs = static_cast<TrueTypeGlyphRecord*>(
        scratch.add(memAllocArray(n + 1, static_cast<int>(sizeof(TrueTypeGlyphRecord)))));
    for (int i = 0; i <= n; ++i) {
        int src = locaEntry(loca.offset, i, longLoca);
        // Cutting offsets back to the end of glyf keeps the lengths derived from them within the
        // table. Entry n is there to mark the end of the last glyph.
        if (src > glyf.length) src = glyf.length;
        glyphs[i].index = i;
        glyphs[i].sourceOffset = src;
        glyphs[i].newOffset = 0;
        glyphs[i].length = 0;
    }
    // In offset order each glyph runs to the next one's start: of glyphs that
    // share an offset only the highest-numbered keeps the data, and gaps and
    // overlaps disappear.
    setLengthsInOffsetOrder(glyphs, n);
    // Composites that refer to themselves or nest too deeply go out empty.
    TrueTypeCompositeSurvey composites;
    if (n > 0) {
        MemArray<unsigned char> unsound(static_cast<unsigned char*>(memAlloc(n)));
        std::memset(unsound.get(), 0, static_cast<size_t>(n));
        // The survey's component count and depth are kept as well, for the maxp written below when
        // the font's own is short.
        composites = surveyComposites(glyphs, n, glyf.offset, unsound.get());
        for (int i = 0; i < n; ++i) {
            if (unsound[i]) glyphs[i].length = 0;
        }
    }

    long long pos = 0;
    unsigned int glyfChecksum = 0;
    for (int i = 0; i <= n; ++i) {
        // Empty glyphs get an offset too, equal to their successor's: lengths 10, 0 and 5 give the
        // offsets 0, 12, 12 and 20.
        glyphs[i].newOffset = static_cast<int>(pos);
        if (i < n && glyphs[i].length > 0) {
            pos = align4(pos + glyphs[i].length);
            *maxUsedGlyph = i;
            // A table checksum is a sum of 32-bit words, and each glyph starts on a word boundary,
            // so adding up the glyph checksums gives that of the compacted table without
            // assembling it.
            glyfChecksum += tableChecksum(bytes + glyf.offset + glyphs[i].sourceOffset, glyphs[i].length);
        }
    }
    const int glyfLength = static_cast<int>(pos);
    // Every glyph starts at a multiple of 4, so the compacted data can
    // outgrow what 16-bit halved offsets address (128 KiB): such a font gets
    // the long loca format.
    if (!longLoca && glyfLength > 2 * 0xFFFF) {
        longLoca = true;
        put16(headCopy + 50, 1);
    }
    const int entrySize = longLoca ? 4 : 2;
    const int locaLength = entrySize * (n + 1);
    unsigned char* newLoca = static_cast<unsigned char*>(scratch.add(memAlloc(locaLength)));
    for (int i = 0; i <= n; ++i) {
        if (longLoca) {
            put32(newLoca + 4 * i, static_cast<unsigned int>(glyphs[i].newOffset));
        } else {
            // Halving loses nothing, as every new offset is a multiple of 4: 12 is stored as 6.
            put16(newLoca + 2 * i, static_cast<unsigned int>(glyphs[i].newOffset) / 2);
        }
    }

    // Made-up vertical metrics: one long metric of one em, zero side bearings.
    int ok = 1;
    int unitsPerEm = u16At(*this, head.offset + 18LL, &ok);
    unsigned char vhea[36] = {};
    put32(vhea, 0x00010000);
    // The largest advance height is one em, the same advance that the made-up vmtx gives the
    // glyphs.
    put16(vhea + 10, static_cast<unsigned int>(unitsPerEm));
    // A caret slope with rise 0 and run 1 is a horizontal caret, as vertical text needs.
    put16(vhea + 20, 1);
    put16(vhea + 34, 1);
    // The first glyph takes 4 bytes, advance and bearing, and the others a 2-byte bearing: 4 + 2 *
    // (n - 1), which is 8 for 3 glyphs.
    const int vmtxLength = 2 * n + 2;
    unsigned char* vmtx = nullptr;

    // A TrueType font needs the 32-byte maxp of version 1.0 (PostScript
    // interpreters read its limits); the 6-byte version 0.5 belongs to CFF
    // outlines. A short one is written out in full: the glyph count, one
    // zone, no instructions, and the composites as they are.
    unsigned char maxp[32] = {};
    const int maxpIndex = findTable("maxp");
    const bool shortMaxp = tables[maxpIndex].length < 32;
    if (shortMaxp) {
        put32(maxp, 0x00010000);
        put16(maxp + 4, static_cast<unsigned int>(n));
        put16(maxp + 14, 1);  // maxZones
        // Bytes 28 and 30 hold the largest number of components and the deepest nesting; both come
        // from the survey of this font's composites.
        put16(maxp + 28, static_cast<unsigned int>(composites.maxComponents));
        put16(maxp + 30, static_cast<unsigned int>(composites.maxDepth));
    }

    // A table as it will be output. data is borrowed from the font, a local array or a scratch
    // block, so those must live until the strings are written.
    struct Entry {
        unsigned int tag;
        const unsigned char* data;
        int length;
        unsigned int checksum;
        int offset;
        // The glyf data is never gathered in one block: data stays null and the output loop takes
        // the glyphs one at a time.
        bool isGlyf;
        bool alwaysWritten;
    };
    Entry entries[sfntsTableCount];
    int count = 0;
    for (const SfntsTable& t : sfntsTables) {
        // A required table that the font lacks keeps these defaults and is listed with length 0.
        Entry e = {makeTag(t.tag[0], t.tag[1], t.tag[2], t.tag[3]), nullptr, 0, 0, 0, false, false};
        int idx = findTable(t.tag);
        // Rebuilt tables are chosen ahead of the font's own, whose head and loca may no longer
        // describe the compacted glyphs. The made-up vertical tables are a last resort, when
        // vertical is set and the font has none.
        if (e.tag == tagHead) {
            e.data = headCopy;
            e.length = 54;
            e.alwaysWritten = true;
        } else if (e.tag == tagLoca) {
            e.data = newLoca;
            e.length = locaLength;
            e.alwaysWritten = true;
        } else if (e.tag == tagGlyf) {
            e.length = glyfLength;
            e.checksum = glyfChecksum;
            e.isGlyf = true;
        } else if (idx == maxpIndex && shortMaxp) {
            e.data = maxp;
            e.length = 32;
        } else if (idx >= 0) {
            e.data = bytes + tables[idx].offset;
            e.length = tables[idx].length;
        } else if (vertical && std::strcmp(t.tag, "vhea") == 0) {
            e.data = vhea;
            e.length = 36;
        } else if (vertical && std::strcmp(t.tag, "vmtx") == 0) {
            vmtx = static_cast<unsigned char*>(scratch.add(memAlloc(vmtxLength)));
            std::memset(vmtx, 0, static_cast<size_t>(vmtxLength));
            put16(vmtx, static_cast<unsigned int>(unitsPerEm));
            e.data = vmtx;
            e.length = vmtxLength;
        } else if (!t.required) {
            continue;
        }
        // Head's checksum is taken here while its adjustment field is still zero; the one for glyf
        // was summed glyph by glyph above.
        if (!e.isGlyf && e.data) e.checksum = tableChecksum(e.data, e.length);
        entries[count++] = e;
    }

    const int dirLength = 12 + 16 * count;
    unsigned char dir[12 + 16 * sfntsTableCount];
    put32(dir, 0x00010000);
    put16(dir + 4, static_cast<unsigned int>(count));
    // There are 9 to 11 tables, so the largest power of two among them is 8. That fixes this field
    // at 8 * 16 = 128 and the next at 3, and leaves 16 * (count - 8), or 16 for 9 tables.
    put16(dir + 6, 128);
    put16(dir + 8, 3);
    put16(dir + 10, static_cast<unsigned int>(16 * (count - 8)));
    long long tablePos = dirLength;
    unsigned int checksumSum = 0;
    for (int i = 0; i < count; ++i) {
        entries[i].offset = static_cast<int>(tablePos);
        // Rounding up matches the zero padding added by writeHexString. The extra byte closing a
        // string is not counted, because the interpreter drops it.
        tablePos = align4(tablePos + entries[i].length);
        unsigned char* rec = dir + 12 + 16 * i;
        put32(rec, entries[i].tag);
        put32(rec + 4, entries[i].checksum);
        put32(rec + 8, static_cast<unsigned int>(entries[i].offset));
        put32(rec + 12, static_cast<unsigned int>(entries[i].length));
        checksumSum += entries[i].checksum;
    }
    checksumSum += tableChecksum(dir, dirLength);
    // The head entry points at headCopy, so the value reaches the output without touching the
    // entry. It must be set after the directory is complete, as the directory is part of the sum.
    put32(headCopy + 8, checksumMagic - checksumSum);

    if (name) {
        out.text("/");
        out.text(name);
        out.text(" [\n");
    } else {
        out.text("/sfnts [\n");
    }
    writeHexString(out, dir, dirLength);
    for (int i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        if (e.isGlyf) {
            // One string per glyph, so that no string splits a glyph.
            for (int g = 0; g < n; ++g) {
                // Empty glyphs produce no string. The padding of the others brings the following
                // glyph to the newOffset stored in loca.
                if (glyphs[g].length > 0) {
                    writeHexString(out, bytes + glyf.offset + glyphs[g].sourceOffset, glyphs[g].length);
                }
            }
        } else if (e.length > 0 || e.alwaysWritten) {
            writeHexString(out, e.data, e.length);
        }
    }
    out.text("] def\n");
    return true;
}

namespace {

// A font or glyph name given to the writers (from the PDF file or the
// font) as the body of one PostScript name token.
ByteString postScriptNameToken(const char* text) {
    // A null name gives an empty token.
    ByteString token;
    if (text) appendPostScriptName(&token, text, static_cast<int>(std::strlen(text)));
    return token;
}

}  // namespace

// Without an encoding, each code gets a name made from its number, such as c41 for code 65; a null
// entry in a given encoding becomes .notdef. The names must come out exactly as in
// writeType42CharStrings, which looks up glyphs by them.
void TrueTypeFontFile::writeType42Encoding(FontOutputBuffer& out, const char* const* encoding) const {
    out.text("/Encoding 256 array\n");
    for (int i = 0; i < 256; ++i) {
        if (encoding) {
            const ByteString glyph = postScriptNameToken(encoding[i] ? encoding[i] : ".notdef");
            out.format("dup {0:d} /{1:t} put\n", i, &glyph);
        } else {
            out.format("dup {0:d} /c{1:02x} put\n", i, i);
        }
    }
    out.text("readonly def\n");
}

void TrueTypeFontFile::writeType42CharStrings(FontOutputBuffer& out, const char* const* encoding,
                                              const int* codeToGid) const {
    out.text("/CharStrings 256 dict dup begin\n");
    out.text("/.notdef 0 def\n");
    // With no cmap or no code map, .notdef remains the sole entry.
    if (nCmaps > 0 && codeToGid) {
        // Highest code first: when two codes share a name, the definition of
        // the lowest one comes last and wins.
        for (int code = 255; code >= 0; --code) {
            char generated[4];
            const char* name;
            if (encoding) {
                name = encoding[code];
            } else {
                // Spells the same two-digit lowercase hex name that writeType42Encoding prints.
                generated[0] = 'c';
                generated[1] = hexDigits[code >> 4];
                generated[2] = hexDigits[code & 0x0F];
                generated[3] = 0;
                name = generated;
            }
            // .notdef is defined above as glyph 0, and a second definition would replace it.
            if (!name || std::strcmp(name, ".notdef") == 0) continue;
            int g = codeToGid[code];
            // Codes that lead to glyph 0 or outside the font get no entry, so showing them falls
            // back to .notdef.
            if (g > 0 && g < nGlyphs) {
                const ByteString glyph = postScriptNameToken(name);
                out.format("/{0:t} {1:d} def\n", &glyph, g);
            }
        }
    }
    out.text("end readonly def\n");
}

bool TrueTypeFontFile::writeType42Font(const char* psName, const char* const* encoding,
                                       const int* codeToGid, FontWriteFunc outputFunc,
                                       void* outputStream) const {
    // These are the conditions writeSfnts itself tests, so once past them its result needs no
    // check, and a refusal leaves the output untouched.
    if (openTypeCff || !headIsReadable()) return false;
    const ByteString safeFontName = postScriptNameToken(psName);
    const char* name = safeFontName.cString();
    FontOutputBuffer out(outputFunc, outputStream);
    writeFontHeader(out);
    out.text("10 dict begin\n");
    out.format("/FontName /{0:s} def\n", name);
    out.text("/FontType 42 def\n");
    out.text("/FontMatrix [1 0 0 1 0 0] def\n");
    writeBoundingBox(out);
    out.text("/PaintType 0 def\n");
    writeType42Encoding(out, encoding);
    writeType42CharStrings(out, encoding, codeToGid);
    int maxUsed;
    writeSfnts(out, nullptr, false, &maxUsed);
    out.text("FontName currentdict end definefont pop\n");
    out.flush();
    return true;
}

// Writes the CID to glyph map as two bytes per CID, high byte first, as /GDBytes 2 announces.
// cidToGid must hold cidCount entries.
void TrueTypeFontFile::writeCidMap(FontOutputBuffer& out, const int* cidToGid, int cidCount) const {
    auto writeEntries = [&out, cidToGid](int from, int to) {
        // Room for two spaces, 16 entries of four digits and the newline: 67 characters.
        char line[2 + 16 * 4 + 1];
        for (long long pos = from; pos < to; pos += 16) {
            const int k = static_cast<int>(pos);
            int m = to - k < 16 ? to - k : 16;
            line[0] = ' ';
            line[1] = ' ';
            int p = 2;
            for (int j = 0; j < m; ++j) {
                unsigned int g = static_cast<unsigned int>(cidToGid[k + j]) & 0xFFFF;
                line[p++] = hexDigits[(g >> 12) & 0xF];
                line[p++] = hexDigits[(g >> 8) & 0xF];
                line[p++] = hexDigits[(g >> 4) & 0xF];
                line[p++] = hexDigits[g & 0xF];
            }
            line[p++] = '\n';
            out.bytes(line, p);
        }
    };
    if (cidCount < 0) cidCount = 0;
    // 32767 entries take 65534 bytes, the most whole entries that fit the 65535-byte limit of a
    // PostScript string.
    if (cidCount <= 32767) {
        out.text("/CIDMap <\n");
        writeEntries(0, cidCount);
        out.text("> def\n");
    } else {
        // Strings of at most 65504 bytes each.
        out.text("/CIDMap [");
        // 32752 is a multiple of 16, so full strings end on full lines. 40000 CIDs are split into
        // 32752 and 7248.
        for (long long start = 0; start < cidCount; start += 32752) {
            const int s = static_cast<int>(start);
            // Comparing the remainder first avoids computing s + 32752 past the largest int.
            const int e = cidCount - s < 32752 ? cidCount : s + 32752;
            out.text("<\n");
            writeEntries(s, e);
            out.text("  >");
        }
        out.text("\n");
        out.text("] def\n");
    }
}

// Writes a CID-keyed font that selects glyphs by number through /CIDMap. A null cidToGid stands
// for the identity over all glyphs, in which case cidCount is ignored; vertical is passed on to
// writeSfnts.
bool TrueTypeFontFile::writeCidType2Font(const char* psName, const int* cidToGid, int cidCount,
                                         bool vertical, FontWriteFunc outputFunc,
                                         void* outputStream) const {
    if (openTypeCff || !headIsReadable()) return false;
    const ByteString safeFontName = postScriptNameToken(psName);
    const char* name = safeFontName.cString();
    FontOutputBuffer out(outputFunc, outputStream);
    writeFontHeader(out);
    out.text("20 dict begin\n");
    out.format("/CIDFontName /{0:s} def\n", name);
    out.text("/CIDFontType 2 def\n");
    out.text("/FontType 42 def\n");
    out.text("/CIDSystemInfo 3 dict dup begin\n");
    out.text("  /Registry (Adobe) def\n");
    out.text("  /Ordering (Identity) def\n");
    out.text("  /Supplement 0 def\n");
    out.text("  end def\n");
    out.text("/GDBytes 2 def\n");
    if (cidToGid) {
        out.format("/CIDCount {0:d} def\n", cidCount);
        writeCidMap(out, cidToGid, cidCount);
    } else {
        // The identity map, built by the interpreter rather than spelt out.
        const int n = nGlyphs;
        out.format("/CIDCount {0:d} def\n", n);
        if (n <= 32767) {
            out.format("/CIDMap {0:d} string\n", 2 * n);
            out.format("  0 1 {0:d} {{\n", n - 1);
            // The loop keeps the string on the stack and stores i's high byte at 2 * i, then its
            // low byte at 2 * i + 1: for i = 258, byte 516 gets 1 and byte 517 gets 2.
            out.text("    2 copy dup 2 mul exch -8 bitshift put\n");
            out.text("    1 index exch dup 2 mul 1 add exch 255 and put\n");
            out.text("  } for\n");
            out.text("def\n");
        } else {
            out.text("/CIDMap [\n");
            for (long long start = 0; start < n; start += 32767) {
                const int s = static_cast<int>(start);
                int m = n - s < 32767 ? n - s : 32767;
                out.format("  {0:d} string 0 1 {1:d} {{\n", 2 * m, m - 1);
                // Positions restart at 0 in each string, so the start s is added to the value
                // alone. In the second string i = 1 stands for glyph 32768, stored as 128 and 0.
                out.format("    2 copy dup 2 mul exch {0:d} add -8 bitshift put\n", s);
                out.format("    1 index exch dup 2 mul 1 add exch {0:d} add 255 and put\n", s);
                out.text("  } for\n");
            }
            out.text("] def\n");
        }
    }
    out.text("/FontMatrix [1 0 0 1 0 0] def\n");
    writeBoundingBox(out);
    out.text("/PaintType 0 def\n");
    // Glyphs are reached through /CIDMap, so the encoding stays empty and CharStrings holds just
    // .notdef.
    out.text("/Encoding [] readonly def\n");
    out.text("/CharStrings 1 dict dup begin\n");
    out.text("  /.notdef 0 def\n");
    out.text("  end readonly def\n");
    int maxUsed;
    writeSfnts(out, nullptr, vertical, &maxUsed);
    out.text("CIDFontName currentdict end /CIDFont defineresource pop\n");
    out.flush();
    return true;
}

// Splits the glyphs into Type 42 fonts of up to 256 characters that share one sfnts array, and
// joins them in a Type 0 font with two-byte codes. Code 0x0141 selects descendant 01 and its
// character c41, which is entry 321 of cidToGid, or glyph 321 without a map.
bool TrueTypeFontFile::writeType0Font(const char* psName, const int* cidToGid, int cidCount,
                                      bool vertical, FontWriteFunc outputFunc,
                                      void* outputStream) const {
    if (openTypeCff || !headIsReadable()) return false;
    const ByteString safeFontName = postScriptNameToken(psName);
    const char* name = safeFontName.cString();
    FontOutputBuffer out(outputFunc, outputStream);
    ByteString sfntsName(name);
    sfntsName.appendCString("_sfnts");
    int maxUsed = -1;
    // Has to come first: the descendants below refer to the array by name, and maxUsed decides how
    // many of them are needed.
    writeSfnts(out, sfntsName.cString(), vertical, &maxUsed);

    int n;
    if (cidToGid) {
        n = cidCount;
    } else {
        n = nGlyphs;
        // Drops a long tail of glyphs without data, keeping at least one full block: 5000 glyphs
        // with 300 the highest used become 301, in two blocks, whereas 500 glyphs stay as they
        // are.
        if (static_cast<long long>(n) > static_cast<long long>(maxUsed) + 256) {
            n = maxUsed > 255 ? maxUsed + 1 : 256;
        }
    }
    for (long long block = 0; block < n; block += 256) {
        const int i = static_cast<int>(block);
        out.text("10 dict begin\n");
        out.format("/FontName /{0:s}_{1:02x} def\n", name, i / 256);
        out.text("/FontType 42 def\n");
        out.text("/FontMatrix [1 0 0 1 0 0] def\n");
        writeBoundingBox(out);
        out.text("/PaintType 0 def\n");
        out.format("/sfnts {0:s}_sfnts def\n", name);
        out.text("/Encoding 256 array\n");
        // The last block may be partial: with n = 301 it defines 45 codes.
        for (int j = 0; j < 256 && i + j < n; ++j) out.format("dup {0:d} /c{1:02x} put\n", j, j);
        out.text("readonly def\n");
        out.text("/CharStrings 257 dict dup begin\n");
        out.text("/.notdef 0 def\n");
        for (int j = 0; j < 256 && i + j < n; ++j) {
            out.format("/c{0:02x} {1:d} def\n", j, cidToGid ? cidToGid[i + j] : i + j);
        }
        out.text("end readonly def\n");
        out.text("FontName currentdict end definefont pop\n");
    }

    out.text("16 dict begin\n");
    out.format("/FontName /{0:s} def\n", name);
    out.text("/FontType 0 def\n");
    out.text("/FontMatrix [1 0 0 1 0 0] def\n");
    // Mapping type 2 takes the first byte of a code as an index into /Encoding and the second as
    // the character in the chosen font.
    out.text("/FMapType 2 def\n");
    out.text("/Encoding [\n");
    // Entry k of the encoding is k, so the first byte picks the descendant of the same number in
    // /FDepVector.
    for (long long i = 0; i < n; i += 256) out.format("{0:d}\n", static_cast<int>(i / 256));
    out.text("] def\n");
    out.text("/FDepVector [\n");
    for (long long i = 0; i < n; i += 256) {
        // The name must be formatted exactly as in the descendant's /FontName, since findfont
        // looks it up by that name.
        out.format("/{0:s}_{1:02x} findfont\n", name, static_cast<int>(i / 256));
    }
    out.text("] def\n");
    out.text("FontName currentdict end definefont pop\n");
    out.flush();
    return true;
}
