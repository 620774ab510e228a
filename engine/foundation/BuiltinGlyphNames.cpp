// The built-in glyph-name table; its rows are generated from the Adobe Glyph
// List by tools/gen_glyph_names.py into BuiltinGlyphNames.inc.
#include "foundation/BuiltinGlyphNames.h"

const GlyphNameUnicodeRow glyphNameUnicodeTable[] = {
#include "foundation/BuiltinGlyphNames.inc"
};

static_assert(sizeof(glyphNameUnicodeTable) / sizeof(glyphNameUnicodeTable[0]) ==
                  glyphNameUnicodeTableRows + 1,
              "the glyph-name table has 4242 rows and an end row");

void initGlyphNameTableStrings() {}
