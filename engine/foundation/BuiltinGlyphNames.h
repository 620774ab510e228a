// The built-in glyph-name-to-Unicode table: the Adobe Glyph List 2.0 with a
// few settled differences (see tools/gen_glyph_names.py). Constant data of the
// engine, never changed or freed, generated sorted by name so that a lookup
// searches it directly: no start-up copies or hashes it. The configuration
// object's glyph-name map holds only what name-to-Unicode files add and is
// asked first.
#pragma once

#include <cstdint>

// Every name of the table, each NUL-terminated, one after another.
extern const char glyphNameBlob[];

// One row: the character a glyph stands for, and the PostScript glyph name
// (without the slash, printable ASCII). The name is kept as an offset into
// glyphNameBlob, so that the table holds no pointers for the loader to
// relocate at every start.
struct GlyphNameUnicodeRow {
    static constexpr uint32_t noName = 0xFFFFFFFFu;
    uint32_t unicode;
    uint32_t nameOffset;  // noName in the end row
    // The glyph name, or null in the end row.
    const char* name() const { return nameOffset == noName ? nullptr : glyphNameBlob + nameOffset; }
};

// 4242 rows sorted by name in byte order (strcmp), followed by an end row
// whose name is null and whose value is 0. Readers walk the rows until the
// null name; no row has the value 0.
extern const GlyphNameUnicodeRow glyphNameUnicodeTable[];

// Number of rows before the end row.
inline constexpr int glyphNameUnicodeTableRows = 4242;

// The value of a glyph name in the table (binary search), or 0 when the
// table has no such name.
int builtinGlyphNameUnicode(const char* name);
