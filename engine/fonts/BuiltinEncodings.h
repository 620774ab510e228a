// The engine's six built-in 8-bit encodings: for each one-byte character
// code 0 to 255, the name of the glyph the code selects, or null.
//
// They are the base encodings of simple fonts (MacRomanEncoding,
// MacExpertEncoding and WinAnsiEncoding by name; the Standard and WinAnsi
// tables as defaults) and the default encodings of the fourteen standard
// fonts. Each equals its table in PDF Reference 1.7 Appendix D, with these
// differences: the Mac Roman table also names the 15 Mac OS Roman characters
// that Appendix D leaves out (so only 0x7F is empty above 0x1F), the WinAnsi
// table gives "bullet" at its six unassigned codes above 0x20, the Symbol
// table is empty at 0xA0 (no Euro) and the ZapfDingbats table is empty at
// 0x80 to 0x8D.
//
// The tables and their names are constant for the whole run, shared by all
// threads without a lock, and belong to no object: an encoding that starts
// from one refers to its names without owning them.
#pragma once

#include "fontfile/FontFileTables.h"

extern const char* const macRomanEncodingTable[256];
extern const char* const macExpertEncodingTable[256];
extern const char* const winAnsiEncodingTable[256];
// StandardEncoding, the standard Latin encoding of Type 1 fonts: the one
// table the font-file readers use too.
inline constexpr const char* const* standardEncodingTable = fontFileStandardEncoding;
// The built-in encodings of the standard Symbol and ZapfDingbats fonts,
// reached only through the standard-font table.
extern const char* const symbolEncodingTable[256];
extern const char* const zapfDingbatsEncodingTable[256];
