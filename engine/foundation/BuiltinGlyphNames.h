// The built-in glyph-name-to-Unicode table: the Adobe Glyph List 2.0 with a
// few settled differences (see tools/gen_glyph_names.py). Constant data of the
// engine, never changed or freed; the configuration object copies every row
// into its own glyph-name map when it is constructed.
#pragma once

#include <cstdint>

// One row: the character a glyph stands for, and the PostScript glyph name
// (without the slash, printable ASCII).
struct GlyphNameUnicodeRow {
    uint32_t unicode;
    const char* name;
};

// 4242 rows followed by an end row whose name is null and whose value is 0.
// Readers walk the rows until the null name; no row has the value 0.
extern const GlyphNameUnicodeRow glyphNameUnicodeTable[];

// Number of rows before the end row.
inline constexpr int glyphNameUnicodeTableRows = 4242;

// Puts the table's names in place; they are constant data, so there is
// nothing to do at run time.
void initGlyphNameTableStrings();
