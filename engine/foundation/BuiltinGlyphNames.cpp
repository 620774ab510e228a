// The built-in glyph-name table; its names and rows are generated from the
// Adobe Glyph List by tools/gen_glyph_names.py into BuiltinGlyphNames.inc.
#include "foundation/BuiltinGlyphNames.h"

#include <cstring>

#include "foundation/BuiltinGlyphNames.inc"

static_assert(sizeof(glyphNameUnicodeTable) / sizeof(glyphNameUnicodeTable[0]) ==
                  glyphNameUnicodeTableRows + 1,
              "the glyph-name table has 4242 rows and an end row");

int builtinGlyphNameUnicode(const char* name) {
    if (!name) return 0;
    int low = 0, high = glyphNameUnicodeTableRows;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int order = std::strcmp(glyphNameBlob + glyphNameUnicodeTable[mid].nameOffset, name);
        if (order == 0) return static_cast<int>(glyphNameUnicodeTable[mid].unicode);
        if (order < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return 0;
}
