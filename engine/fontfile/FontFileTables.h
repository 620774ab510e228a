// Constant tables shared by the font-program readers and converters.
//
// The encodings map a one-byte code to a glyph name (null where the code has
// no glyph); the charsets list CFF string identifiers (SIDs) glyph by glyph.
// All tables are read-only and may be read by any thread.
#pragma once

// Adobe StandardEncoding of Type 1 fonts (also CFF predefined encoding 0).
extern const char* const fontFileStandardEncoding[256];

// CFF predefined Expert Encoding (encoding 1).
extern const char* const fontFileExpertEncoding[256];

// The CFF standard strings, SIDs 0 (".notdef") to 390 ("Semibold").
const int cffStandardStringCount = 391;
extern const char* const cffStandardStrings[cffStandardStringCount];

// CFF predefined charsets 0 (ISOAdobe), 1 (Expert) and 2 (ExpertSubset), as
// SIDs in glyph order; glyph 0 is always .notdef.
const int cffIsoAdobeCharsetCount = 229;
const int cffExpertCharsetCount = 166;
const int cffExpertSubsetCharsetCount = 87;
extern const unsigned short cffIsoAdobeCharset[cffIsoAdobeCharsetCount];
extern const unsigned short cffExpertCharset[cffExpertCharsetCount];
extern const unsigned short cffExpertSubsetCharset[cffExpertSubsetCharsetCount];

// The 258 glyph names of the Macintosh standard order used by the TrueType
// 'post' table (formats 1, 2 and 2.5). Ten entries keep their older names,
// which every lookup and every converter of the engine uses:
//   1 "null", 2 "CR", 151 "mu1", 159 "Ohm", 168 "increment", 172 "nbspace",
//   210 "applelogo", 218 "overscore", 250 "Idot", 257 "dmacron".
const int macStandardGlyphCount = 258;
extern const char* const macStandardGlyphNames[macStandardGlyphCount];

// The OtherSubrs of a Type 1 Private dictionary for flex and hint
// replacement, as the Adobe Type 1 Font Format (chapter 8, version 1.1 of
// the procedures) gives them: entries 0 to 2 draw flex, entry 3 changes
// hints. The text defines /OtherSubrs, ending in "noaccess def\n".
extern const char type1StandardOtherSubrs[];
