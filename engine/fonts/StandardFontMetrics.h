// Metrics of the fourteen standard PDF fonts: names, default encodings, font
// bounding boxes and glyph widths (from the Adobe Font Metrics files of the
// core fonts), the twelve substitute fonts chosen by descriptor flags, and
// the names under which a font dictionary may ask for a standard font.
//
// Everything here is process-wide data. The width rows are static; only the
// fourteen BuiltinFontWidthTables and the chain links inside the rows are
// built at run time, by buildStandardFontWidths, and they stay valid until
// freeStandardFontWidths. The configuration objects call the two (through
// a count of live objects), so the tables exist while any configuration
// object lives. Lookups take no lock and change nothing.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

// One width row of a standard font.
struct GlyphWidthEntry {
    const char* glyphName;
    uint16_t advanceWidth;       // in 1/1000 of text space
    GlyphWidthEntry* chainNext;  // next row of the same hash chain; written by the table
};

// A hash from glyph name to width over one font's rows, with one bucket per
// row. The table owns its bucket array; the chain links live in the rows, so
// one row array serves one table at a time.
class BuiltinFontWidthTable {
public:
    // Builds the table over count (at least 1) consecutive rows, writing
    // their chain links.
    BuiltinFontWidthTable(GlyphWidthEntry* rows, int count);
    ~BuiltinFontWidthTable();
    BuiltinFontWidthTable(const BuiltinFontWidthTable&) = delete;
    BuiltinFontWidthTable& operator=(const BuiltinFontWidthTable&) = delete;

    // Stores the width of the glyph name and returns true; false, with
    // *width untouched, when the name is absent.
    bool widthOf(const char* glyphName, uint16_t* width) const;

private:
    MemArray<GlyphWidthEntry*> buckets;
    int bucketCount;
};

// One row of standardFontTable.
struct StandardFontEntry {
    const char* fontName;                 // PDF base-font name
    const char* const* defaultEncoding;   // a built-in encoding, 256 entries
    int16_t boundingBox[4];               // xMin, yMin, xMax, yMax in 1/1000
    BuiltinFontWidthTable* widthTable;    // null outside build .. free
};

inline constexpr int standardFontCount = 14;
inline constexpr int standardFontSubstituteCount = 12;

// The fourteen fonts in ascending byte order of name. Users find a row by an
// exact, case-sensitive scan from row 0.
extern StandardFontEntry standardFontTable[standardFontCount];

// Substitute fonts by substitutionClass: Courier, Courier-Oblique,
// Courier-Bold, Courier-BoldOblique, then the Helvetica and the Times
// families in the same order.
extern StandardFontEntry* const standardFontSubstituteTable[standardFontSubstituteCount];

// 4 * family + 2 * bold + italic from font-descriptor flags: family 0 when
// FixedPitch (1) is set, else 2 when Serif (2) is set, else 1; bold is
// ForceBold (262144), italic is Italic (64).
int substitutionClass(int flags);

// A name under which a font dictionary asks for a standard font.
struct Base14Alias {
    const char* alias;
    const char* standardName;
};

inline constexpr int base14AliasCount = 65;

// Sorted by alias (bytes compared as signed values, then by length); a font
// name with its blanks removed that equals an alias is that standard font.
extern const Base14Alias base14AliasMap[base14AliasCount];

class ByteString;
// The alias row that a font name, with its blanks removed, equals; null
// when it names no standard font.
const Base14Alias* findBase14Alias(const ByteString* fontName);

// Creates the fourteen width tables and stores them in the rows of
// standardFontTable. An allocation failure frees the tables made so far and
// propagates.
void buildStandardFontWidths();
// Deletes the fourteen width tables and clears the rows' references.
void freeStandardFontWidths();
