// TrueTypeFontFile: reads a TrueType or OpenType font program held in memory
// (its table directory, cmap subtables, glyph count, loca format, bounding
// box and 'post' glyph names) and converts it:
//   - into PostScript font resources: Type 42, CIDFontType 2, and Type 0 of
//     Type 42 descendants, each carrying a compacted copy of the glyph
//     outlines in its /sfnts array (Adobe Technical Note #5012);
//   - for OpenType fonts with CFF outlines ("OTTO"), through the CFF reader
//     into Type 1, CIDFontType 0 or Type 0 resources;
//   - into a well-formed TrueType file for the raster font engine, repairing
//     unsorted glyph locations, missing required tables, short metrics and
//     bad directory entries on the way.
//
// A TrueType collection is always read as its first font. The reader never
// fails hard on damaged data: every read is bounds-checked through
// FontFileBase, positions derived from file values are computed in 64 bits,
// and a reader whose parse fails is not handed out.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "fontfile/FontFileBase.h"
#include "foundation/Memory.h"
#include "foundation/StringHash.h"

class StringHash;
class FontOutputBuffer;

// One kept entry of the table directory. offset is from the start of the
// font data; sourceOffset is used only by the rewritten directories.
struct TrueTypeTableRecord {
    unsigned int tag;
    unsigned int checksum;
    int offset;
    int sourceOffset;
    int length;
};

// One cmap encoding record with the header of its subtable. offset is from
// the start of the font data; length is the 16-bit field two bytes into the
// subtable.
struct TrueTypeCmapRecord {
    int platformId;
    int encodingId;
    int offset;
    int length;
    int format;
};

// One glyph of the loca table while the glyph data are compacted.
struct TrueTypeGlyphRecord {
    int index;
    int sourceOffset;
    int newOffset;
    int length;
};

// The glyph order used when glyph data are compacted: by source offset, then
// by glyph index.
bool locaOffsetLess(const TrueTypeGlyphRecord& a, const TrueTypeGlyphRecord& b);

// Sets the length of each of glyphs[0..n - 1] (records n + 1, in index
// order, the last the end of the data) to the distance to the next record
// in that order, and of record n to 0; the records end in index order.
void setLengthsInOffsetOrder(TrueTypeGlyphRecord* glyphs, int n);

// What the writers learn of the composite glyphs of a font.
struct TrueTypeCompositeSurvey {
    int unsoundCount = 0;   // composites marked unsound
    int maxDepth = 0;       // deepest nesting among the sound ones (1: components are simple)
    int maxComponents = 0;  // most components of one sound composite
};

// The embedding right of a font from its OS/2 fsType.
enum class EmbeddingPermission : int {
    Restricted = 0,
    PrintPreview = 1,
    Editable = 2,
    Installable = 3,
    Unknown = 4,
};

class TrueTypeFontFile : public FontFileBase {
public:
    // Deepest nesting of composite glyphs that the writers pass on. Fonts
    // use two or three levels (an accented letter built from a composite
    // base); the format sets no limit of its own.
    static constexpr int maxComponentDepth = 16;

    // A parsed reader over the caller's bytes (borrowed: they must outlive
    // the reader), or null when the data do not parse.
    static TrueTypeFontFile* make(const unsigned char* fileData, int fileLength);
    // A parsed reader that owns the whole file's bytes, or null when the
    // file cannot be read or does not parse.
    static TrueTypeFontFile* load(const char* fileName);

    ~TrueTypeFontFile() override;

    // ---- Lookups ----

    int cmapCount() const { return nCmaps; }
    // i must be below cmapCount().
    int cmapPlatformId(int i) const { return cmaps[i].platformId; }
    int cmapEncodingId(int i) const { return cmaps[i].encodingId; }
    // Glyph of a character code in cmap subtable i (formats 0, 2, 4, 6, 10,
    // 12 and 13); 0 when absent, unreadable, or i is out of range.
    int glyphForCode(int i, int code) const;
    // Glyph of a 'post' glyph name; 0 when the font has no names or the name
    // is absent. The names are read at the first call, not by the parse: a
    // large font's tens of thousands of names cost more than the rest of
    // the parse, and most callers never ask for one.
    int glyphForName(const char* name) const;
    EmbeddingPermission getEmbeddingPermission() const;
    // An OpenType CFF font: the "CFF " table's bytes (inside the font data)
    // and length.
    bool findCffTable(const unsigned char** outBytes, int* outLength) const;
    // The CID-to-glyph map of a CID-keyed OpenType CFF font: a new array
    // and its length in *outCount; null with count 0 for any other font.
    MemArray<int> makeCidToGidMap(int* outCount) const;
    // Index of the first kept table record with this four-character tag, or
    // -1.
    int findTable(const char* tag) const;

    int getGlyphCount() const { return nGlyphs; }
    bool isOpenTypeCff() const { return openTypeCff != 0; }
    const int* getBoundingBox() const { return bbox; }

    // ---- PostScript converters (TrueType outlines) ----
    //
    // Each writes nothing for an OpenType CFF font and returns false. Each
    // also writes nothing, and returns false, when the first 54 bytes of the
    // 'head' table cannot be read: a font resource without glyph data would
    // only fail later, in the printer.

    // A Type 42 font. encoding: null or 256 glyph names (null = .notdef);
    // codeToGid: 256 glyph indices.
    bool writeType42Font(const char* psName, const char* const* encoding, const int* codeToGid,
                         FontWriteFunc outputFunc, void* outputStream) const;
    // A CIDFontType 2 resource. cidToGid null means the identity map over
    // the font's glyphs.
    bool writeCidType2Font(const char* psName, const int* cidToGid, int cidCount, bool vertical,
                           FontWriteFunc outputFunc, void* outputStream) const;
    // A Type 0 font (FMapType 2) over Type 42 descendants of 256 glyphs that
    // share one /sfnts array.
    bool writeType0Font(const char* psName, const int* cidToGid, int cidCount, bool vertical,
                        FontWriteFunc outputFunc, void* outputStream) const;

    // ---- PostScript converters (OpenType CFF outlines) ----
    //
    // Hand the "CFF " table to the CFF converters; nothing for a TrueType
    // font or CFF data that do not parse.
    void writeType1Font(const char* psName, const char* const* newEncoding, int hex,
                        FontWriteFunc outputFunc, void* outputStream) const;
    void writeCidType0Font(const char* psName, const int* cidToGid, int cidCount,
                           FontWriteFunc outputFunc, void* outputStream) const;
    void writeCffType0Font(const char* psName, const int* cidToGid, int cidCount,
                           FontWriteFunc outputFunc, void* outputStream) const;

    // ---- Subsets ----

    // Writes a TrueType font of glyph 0, the given glyphs and the glyphs
    // their composites are built from, renumbered in the order of their old
    // numbers (*order receives the old number of each new glyph): head,
    // hhea, maxp, hmtx, loca and glyf, with cvt, fpgm, prep, vhea and vmtx
    // when the font has them. Glyphs outside the font are left out. False,
    // having written nothing, for an OpenType CFF font or one whose head,
    // hhea or maxp cannot be read.
    bool writeGlyphSubset(const std::vector<int>& glyphs, std::vector<int>* order,
                          FontWriteFunc outputFunc, void* outputStream) const;

    // ---- Repair ----

    // Writes a well-formed TrueType file: the font's bytes unchanged when it
    // needs no repair, else a rebuilt file. Returns false, having written
    // nothing, for an OpenType CFF font or a font whose rebuilt file would
    // not fit 32-bit offsets.
    bool writeTrueTypeFile(FontWriteFunc outputFunc, void* outputStream) const;

    // The TrueType table checksum: the sum modulo 2^32 of big-endian 32-bit
    // words, a last partial word padded with zero bytes.
    static unsigned int tableChecksum(const unsigned char* data, int count);

private:
    TrueTypeFontFile(const unsigned char* fileData, int fileLength, int ownsData);

    // Parses a new font; returns it, or deletes it and returns nullptr when
    // it does not parse (deletes it too when parsing throws).
    static TrueTypeFontFile* parseOrDiscard(TrueTypeFontFile* font);
    void parse();
    void readPostNames() const;
    void addGlyphName(const char* name, int nameLength, int glyph) const;

    // True when [pos, pos + size) lies inside the data; 64-bit arguments.
    bool hasRange64(long long pos, long long size) const;
    // The loca entry of glyph i as an offset into 'glyf' (a short entry
    // doubled); 0 when unreadable.
    int locaEntry(int locaPos, int i, bool longFormat) const;

    // Composite glyphs (glyph records in index order: source offsets into
    // 'glyf' at glyfPos, lengths): sets unsound[g] (n entries, cleared by
    // the caller) for every composite whose components lead back to itself
    // or nest deeper than maxComponentDepth levels, and for every composite
    // that uses such a glyph. Rasterizers follow components recursively, so
    // such a glyph would never end or exhaust their stack.
    TrueTypeCompositeSurvey surveyComposites(const TrueTypeGlyphRecord* glyphs, int n,
                                             long long glyfPos, unsigned char* unsound) const;

    // The data of glyph g in 'glyf' by its loca entries: the position in the
    // font data and the length, 0 for an empty or unreadable glyph.
    void glyphData(int glyph, int* offset, int* glyphLength) const;

    // Converter pieces.
    bool headIsReadable() const;
    void writeFontHeader(FontOutputBuffer& out) const;
    void writeBoundingBox(FontOutputBuffer& out) const;
    void writeType42Encoding(FontOutputBuffer& out, const char* const* encoding) const;
    void writeType42CharStrings(FontOutputBuffer& out, const char* const* encoding,
                                const int* codeToGid) const;
    bool writeSfnts(FontOutputBuffer& out, const char* name, bool vertical,
                    int* maxUsedGlyph) const;
    static void writeHexString(FontOutputBuffer& out, const unsigned char* data, int count);
    void writeCidMap(FontOutputBuffer& out, const int* cidToGid, int cidCount) const;

    MemArray<TrueTypeTableRecord> tables;
    int nTables;
    MemArray<TrueTypeCmapRecord> cmaps;
    int nCmaps;
    int nGlyphs;
    int locaFormat;
    int bbox[4];
    // The 'post' names, read once on first use (a reader shared between
    // threads may be asked by two of them at a time).
    mutable std::once_flag postNamesRead;
    mutable std::unique_ptr<StringHash> nameToGlyph;
    int openTypeCff;
    int parsedOk;
    // Directory records in the file, including those dropped by the parse.
    int directoryCount;
};
