// Constant font tables: Adobe StandardEncoding, the CFF Expert Encoding, the
// CFF standard strings and predefined charsets (Adobe Technical Note #5176,
// The Compact Font Format Specification, appendices A to C) and the
// Macintosh standard glyph order of the TrueType 'post' table.
#include "fontfile/FontFileTables.h"

// Maps a character code to a glyph name: the index is the code, so 0x41 gives "A". A nullptr means
// the code has no glyph, so an entry must be tested before it is used as a string. Position is the
// only key: one name added or dropped shifts every later code, and a list that is too short still
// compiles, its tail filled with nullptr. An index from plain char must be made unsigned first, as
// it may be negative. Unlike ASCII, 0x27 is "quoteright" and 0x60 "quoteleft"; "quotesingle" is at
// 0xA9 and "grave" at 0xC1.
const char* const fontFileStandardEncoding[256] = {
    // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0x20
    "space", "exclam", "quotedbl", "numbersign",
    "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus",
    "comma", "hyphen", "period", "slash",
    // 0x30
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    // 0x40
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    // 0x50
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    // 0x60
    "quoteleft", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    // 0x70
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,
    // 0x80
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0x90
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0xA0
    nullptr, "exclamdown", "cent", "sterling",
    "fraction", "yen", "florin", "section",
    "currency", "quotesingle", "quotedblleft", "guillemotleft",
    "guilsinglleft", "guilsinglright", "fi", "fl",
    // 0xB0
    nullptr, "endash", "dagger", "daggerdbl",
    "periodcentered", nullptr, "paragraph", "bullet",
    "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright",
    "ellipsis", "perthousand", nullptr, "questiondown",
    // 0xC0
    nullptr, "grave", "acute", "circumflex",
    "tilde", "macron", "breve", "dotaccent",
    "dieresis", nullptr, "ring", "cedilla",
    nullptr, "hungarumlaut", "ogonek", "caron",
    // 0xD0
    "emdash", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0xE0
    nullptr, "AE", nullptr, "ordfeminine",
    nullptr, nullptr, nullptr, nullptr,
    "Lslash", "Oslash", "OE", "ordmasculine",
    nullptr, nullptr, nullptr, nullptr,
    // 0xF0
    nullptr, "ae", nullptr, nullptr,
    nullptr, "dotlessi", nullptr, nullptr,
    "lslash", "oslash", "oe", "germandbls",
    nullptr, nullptr, nullptr, nullptr,
};

// Same layout and nullptr rule as fontFileStandardEncoding, but for expert fonts, so one code
// means different glyphs in the two tables: 0x61 is "a" there and "Asmall" here, and 0x30 is
// "zero" there and "zerooldstyle" here. Gaps also fall among the printable codes, for example 0x23
// and 0x40, so a code that works in one table may be nullptr in the other. Some names occur in
// both, at the same code ("comma" at 0x2C) or at another ("fraction" at 0xA4 there and 0x2F here),
// so a name does not tell which encoding it came from.
const char* const fontFileExpertEncoding[256] = {
    // 0x00
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0x20
    "space", "exclamsmall", "Hungarumlautsmall", nullptr,
    "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall",
    "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader",
    "comma", "hyphen", "period", "fraction",
    // 0x30
    "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle",
    "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle",
    "eightoldstyle", "nineoldstyle", "colon", "semicolon",
    "commasuperior", "threequartersemdash", "periodsuperior", "questionsmall",
    // 0x40
    nullptr, "asuperior", "bsuperior", "centsuperior",
    "dsuperior", "esuperior", nullptr, nullptr,
    nullptr, "isuperior", nullptr, nullptr,
    "lsuperior", "msuperior", "nsuperior", "osuperior",
    // 0x50
    nullptr, nullptr, "rsuperior", "ssuperior",
    "tsuperior", nullptr, "ff", "fi",
    "fl", "ffi", "ffl", "parenleftinferior",
    nullptr, "parenrightinferior", "Circumflexsmall", "hyphensuperior",
    // 0x60
    "Gravesmall", "Asmall", "Bsmall", "Csmall",
    "Dsmall", "Esmall", "Fsmall", "Gsmall",
    "Hsmall", "Ismall", "Jsmall", "Ksmall",
    "Lsmall", "Msmall", "Nsmall", "Osmall",
    // 0x70
    "Psmall", "Qsmall", "Rsmall", "Ssmall",
    "Tsmall", "Usmall", "Vsmall", "Wsmall",
    "Xsmall", "Ysmall", "Zsmall", "colonmonetary",
    "onefitted", "rupiah", "Tildesmall", nullptr,
    // 0x80
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0x90
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0xA0
    nullptr, "exclamdownsmall", "centoldstyle", "Lslashsmall",
    nullptr, nullptr, "Scaronsmall", "Zcaronsmall",
    "Dieresissmall", "Brevesmall", "Caronsmall", nullptr,
    "Dotaccentsmall", nullptr, nullptr, "Macronsmall",
    // 0xB0
    nullptr, nullptr, "figuredash", "hypheninferior",
    nullptr, nullptr, "Ogoneksmall", "Ringsmall",
    "Cedillasmall", nullptr, nullptr, nullptr,
    "onequarter", "onehalf", "threequarters", "questiondownsmall",
    // 0xC0
    "oneeighth", "threeeighths", "fiveeighths", "seveneighths",
    "onethird", "twothirds", nullptr, nullptr,
    "zerosuperior", "onesuperior", "twosuperior", "threesuperior",
    "foursuperior", "fivesuperior", "sixsuperior", "sevensuperior",
    // 0xD0
    "eightsuperior", "ninesuperior", "zeroinferior", "oneinferior",
    "twoinferior", "threeinferior", "fourinferior", "fiveinferior",
    "sixinferior", "seveninferior", "eightinferior", "nineinferior",
    "centinferior", "dollarinferior", "periodinferior", "commainferior",
    // 0xE0
    "Agravesmall", "Aacutesmall", "Acircumflexsmall", "Atildesmall",
    "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall",
    "Egravesmall", "Eacutesmall", "Ecircumflexsmall", "Edieresissmall",
    "Igravesmall", "Iacutesmall", "Icircumflexsmall", "Idieresissmall",
    // 0xF0
    "Ethsmall", "Ntildesmall", "Ogravesmall", "Oacutesmall",
    "Ocircumflexsmall", "Otildesmall", "Odieresissmall", "OEsmall",
    "Oslashsmall", "Ugravesmall", "Uacutesmall", "Ucircumflexsmall",
    "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall",
};

// The index is the CFF string identifier (SID): 34 gives "A". The list runs from 0 to 390, and a
// font's own strings are numbered on from there, so SID 391 is the first entry of its String
// INDEX; a wrong length here would shift every custom name. SIDs 1 to 149 are the StandardEncoding
// names in code order, from "space" to "germandbls". The last twelve, from 379, are version and
// weight strings such as "001.000" and "Bold", not glyph names. The charset tables below hold
// indexes into this list, so its order must not change. The group comments count in decimal.
const char* const cffStandardStrings[cffStandardStringCount] = {
    // 0
    ".notdef", "space", "exclam", "quotedbl", "numbersign",
    "dollar", "percent", "ampersand", "quoteright", "parenleft",
    // 10
    "parenright", "asterisk", "plus", "comma", "hyphen",
    "period", "slash", "zero", "one", "two",
    // 20
    "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less",
    // 30
    "equal", "greater", "question", "at", "A",
    "B", "C", "D", "E", "F",
    // 40
    "G", "H", "I", "J", "K",
    "L", "M", "N", "O", "P",
    // 50
    "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z",
    // 60
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "quoteleft", "a", "b", "c", "d",
    // 70
    "e", "f", "g", "h", "i",
    "j", "k", "l", "m", "n",
    // 80
    "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x",
    // 90
    "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "exclamdown", "cent", "sterling", "fraction",
    // 100
    "yen", "florin", "section", "currency", "quotesingle",
    "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi",
    // 110
    "fl", "endash", "dagger", "daggerdbl", "periodcentered",
    "paragraph", "bullet", "quotesinglbase", "quotedblbase", "quotedblright",
    // 120
    "guillemotright", "ellipsis", "perthousand", "questiondown", "grave",
    "acute", "circumflex", "tilde", "macron", "breve",
    // 130
    "dotaccent", "dieresis", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "emdash", "AE", "ordfeminine",
    // 140
    "Lslash", "Oslash", "OE", "ordmasculine", "ae",
    "dotlessi", "lslash", "oslash", "oe", "germandbls",
    // 150
    "onesuperior", "logicalnot", "mu", "trademark", "Eth",
    "onehalf", "plusminus", "Thorn", "onequarter", "divide",
    // 160
    "brokenbar", "degree", "thorn", "threequarters", "twosuperior",
    "registered", "minus", "eth", "multiply", "threesuperior",
    // 170
    "copyright", "Aacute", "Acircumflex", "Adieresis", "Agrave",
    "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",
    // 180
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis",
    "Igrave", "Ntilde", "Oacute", "Ocircumflex", "Odieresis",
    // 190
    "Ograve", "Otilde", "Scaron", "Uacute", "Ucircumflex",
    "Udieresis", "Ugrave", "Yacute", "Ydieresis", "Zcaron",
    // 200
    "aacute", "acircumflex", "adieresis", "agrave", "aring",
    "atilde", "ccedilla", "eacute", "ecircumflex", "edieresis",
    // 210
    "egrave", "iacute", "icircumflex", "idieresis", "igrave",
    "ntilde", "oacute", "ocircumflex", "odieresis", "ograve",
    // 220
    "otilde", "scaron", "uacute", "ucircumflex", "udieresis",
    "ugrave", "yacute", "ydieresis", "zcaron", "exclamsmall",
    // 230
    "Hungarumlautsmall", "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall",
    "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "zerooldstyle",
    // 240
    "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle",
    "sixoldstyle", "sevenoldstyle", "eightoldstyle", "nineoldstyle", "commasuperior",
    // 250
    "threequartersemdash", "periodsuperior", "questionsmall", "asuperior", "bsuperior",
    "centsuperior", "dsuperior", "esuperior", "isuperior", "lsuperior",
    // 260
    "msuperior", "nsuperior", "osuperior", "rsuperior", "ssuperior",
    "tsuperior", "ff", "ffi", "ffl", "parenleftinferior",
    // 270
    "parenrightinferior", "Circumflexsmall", "hyphensuperior", "Gravesmall", "Asmall",
    "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall",
    // 280
    "Gsmall", "Hsmall", "Ismall", "Jsmall", "Ksmall",
    "Lsmall", "Msmall", "Nsmall", "Osmall", "Psmall",
    // 290
    "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall",
    "Vsmall", "Wsmall", "Xsmall", "Ysmall", "Zsmall",
    // 300
    "colonmonetary", "onefitted", "rupiah", "Tildesmall", "exclamdownsmall",
    "centoldstyle", "Lslashsmall", "Scaronsmall", "Zcaronsmall", "Dieresissmall",
    // 310
    "Brevesmall", "Caronsmall", "Dotaccentsmall", "Macronsmall", "figuredash",
    "hypheninferior", "Ogoneksmall", "Ringsmall", "Cedillasmall", "questiondownsmall",
    // 320
    "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird",
    "twothirds", "zerosuperior", "foursuperior", "fivesuperior", "sixsuperior",
    // 330
    "sevensuperior", "eightsuperior", "ninesuperior", "zeroinferior", "oneinferior",
    "twoinferior", "threeinferior", "fourinferior", "fiveinferior", "sixinferior",
    // 340
    "seveninferior", "eightinferior", "nineinferior", "centinferior", "dollarinferior",
    "periodinferior", "commainferior", "Agravesmall", "Aacutesmall", "Acircumflexsmall",
    // 350
    "Atildesmall", "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall",
    "Egravesmall", "Eacutesmall", "Ecircumflexsmall", "Edieresissmall", "Igravesmall",
    // 360
    "Iacutesmall", "Icircumflexsmall", "Idieresissmall", "Ethsmall", "Ntildesmall",
    "Ogravesmall", "Oacutesmall", "Ocircumflexsmall", "Otildesmall", "Odieresissmall",
    // 370
    "OEsmall", "Oslashsmall", "Ugravesmall", "Uacutesmall", "Ucircumflexsmall",
    "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall", "001.000",
    // 380
    "001.001", "001.002", "001.003", "Black", "Bold",
    "Book", "Light", "Medium", "Regular", "Roman",
    // 390
    "Semibold",
};

// Maps a glyph index to an SID, which cffStandardStrings then turns into a name. This one is the
// identity: glyph 34 is SID 34, "A", and the last, glyph 228, is "zcaron". It stops just before
// SID 229, "exclamsmall", where the expert names begin. Entry 0 is ".notdef", written out here
// although charset data stored in a CFF font leave glyph 0 out, so code that handles both must not
// apply the same index shift to each. A font may hold more glyphs than the table has entries, so
// an index has to be checked against the count first.
const unsigned short cffIsoAdobeCharset[cffIsoAdobeCharsetCount] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
    64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
    80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228,
};

// Glyph index to SID for the Expert charset: glyph 2 is SID 229, "exclamsmall". After ".notdef"
// the order is that of the codes in fontFileExpertEncoding, not of the SIDs. Names that are also
// in the standard set keep their low SIDs and interrupt the runs: glyphs 12 to 15 are 13, 14, 15
// and 99 ("comma", "hyphen", "period", "fraction"), and 46 and 47 are 109 and 110 ("fi", "fl").
// The values are therefore not sorted, and finding the glyph for an SID takes a linear search or a
// reverse map, not a binary search. The last entry, glyph 165, is SID 378.
const unsigned short cffExpertCharset[cffExpertCharsetCount] = {
    0,   1,   229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13,  14,  15,  99,
    239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 252,
    253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110,
    267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282,
    283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298,
    299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314,
    315, 316, 317, 318, 158, 155, 163, 319, 320, 321, 322, 323, 324, 325, 326, 150,
    164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340,
    341, 342, 343, 344, 345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356,
    357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367, 368, 369, 370, 371, 372,
    373, 374, 375, 376, 377, 378,
};

// The Expert charset with 79 of its 166 glyphs left out and the rest in the same order. Gone are
// the small capitals and small accents, such as SIDs 273 to 299 and 347 to 378, and a few others
// such as 252, "questionsmall". Each omission moves the later glyphs down, so an index cannot be
// carried from one table to the other: glyph 2 is SID 231, "dollaroldstyle", here but 229 there,
// and "comma" is glyph 8 here but 12 there. A change to a shared SID has to be made in both
// tables. The 87 entries end with SID 346, "commainferior".
const unsigned short cffExpertSubsetCharset[cffExpertSubsetCharsetCount] = {
    0,   1,   231, 232, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242,
    243, 244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 253, 254, 255, 256, 257,
    258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 272,
    300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322, 323, 324, 325, 326,
    150, 164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339,
    340, 341, 342, 343, 344, 345, 346,
};

// Indexed by the glyph name number of a 'post' table, from 0 to 257. In format 2 of that table,
// numbers from 258 up refer to the names stored in the font, so 258 is its first own name and the
// length here must stay exact. Printable ASCII sits at code minus 29: "A" is 0x41, or 65, and
// lands at 36. These numbers are not SIDs, where "A" is 34. Some spellings differ from the CFF
// strings too, such as "mu1" for "mu" and "overscore" for "macron", so a comparison by name across
// the tables can miss.
const char* const macStandardGlyphNames[macStandardGlyphCount] = {
    // 0
    ".notdef", "null", "CR", "space", "exclam",
    "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    // 10
    "quotesingle", "parenleft", "parenright", "asterisk", "plus",
    "comma", "hyphen", "period", "slash", "zero",
    // 20
    "one", "two", "three", "four", "five",
    "six", "seven", "eight", "nine", "colon",
    // 30
    "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D",
    // 40
    "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N",
    // 50
    "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X",
    // 60
    "Y", "Z", "bracketleft", "backslash", "bracketright",
    "asciicircum", "underscore", "grave", "a", "b",
    // 70
    "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l",
    // 80
    "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v",
    // 90
    "w", "x", "y", "z", "braceleft",
    "bar", "braceright", "asciitilde", "Adieresis", "Aring",
    // 100
    "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
    "aacute", "agrave", "acircumflex", "adieresis", "atilde",
    // 110
    "aring", "ccedilla", "eacute", "egrave", "ecircumflex",
    "edieresis", "iacute", "igrave", "icircumflex", "idieresis",
    // 120
    "ntilde", "oacute", "ograve", "ocircumflex", "odieresis",
    "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",
    // 130
    "dagger", "degree", "cent", "sterling", "section",
    "bullet", "paragraph", "germandbls", "registered", "copyright",
    // 140
    "trademark", "acute", "dieresis", "notequal", "AE",
    "Oslash", "infinity", "plusminus", "lessequal", "greaterequal",
    // 150
    "yen", "mu1", "partialdiff", "summation", "product",
    "pi", "integral", "ordfeminine", "ordmasculine", "Ohm",
    // 160
    "ae", "oslash", "questiondown", "exclamdown", "logicalnot",
    "radical", "florin", "approxequal", "increment", "guillemotleft",
    // 170
    "guillemotright", "ellipsis", "nbspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash",
    // 180
    "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide",
    "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
    // 190
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl",
    "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex",
    // 200
    "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute",
    "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex",
    // 210
    "applelogo", "Ograve", "Uacute", "Ucircumflex", "Ugrave",
    "dotlessi", "circumflex", "tilde", "overscore", "breve",
    // 220
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek",
    "caron", "Lslash", "lslash", "Scaron", "scaron",
    // 230
    "Zcaron", "zcaron", "brokenbar", "Eth", "eth",
    "Yacute", "yacute", "Thorn", "thorn", "minus",
    // 240
    "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf",
    "onequarter", "threequarters", "franc", "Gbreve", "gbreve",
    // 250
    "Idot", "Scedilla", "scedilla", "Cacute", "cacute",
    "Ccaron", "ccaron", "dmacron",
};

// PostScript source for a Type 1 Private dictionary's /OtherSubrs array. Charstrings call its four
// entries by number, so their order is fixed: 0 to 2 handle flex, 3 hint replacement. Entry 0
// becomes a small procedure that runs a shared /FlxProc, or the full flex procedure if
// internaldict is full. In the userdict fallback, "dup 14 get 1 25 dict put" replaces the 0 in
// {pop 0}, element 14 of the procedure above it, with a dictionary, so adding a token before that
// element breaks it. Each piece ends in \n because adjacent literals join directly and tokens
// would merge. sizeof counts the final NUL.
const char type1StandardOtherSubrs[] =
    "/OtherSubrs\n"
    "[systemdict /internaldict known\n"
    "{1183615869 systemdict /internaldict get exec\n"
    "/FlxProc known {save true} {false} ifelse}\n"
    "{userdict /internaldict known not {\n"
    "userdict /internaldict\n"
    "{count 0 eq\n"
    "{/internaldict errordict /invalidaccess get exec} if\n"
    "dup type /integertype ne\n"
    "{/internaldict errordict /invalidaccess get exec} if\n"
    "dup 1183615869 eq\n"
    "{pop 0}\n"
    "{/internaldict errordict /invalidaccess get exec}\n"
    "ifelse\n"
    "}\n"
    "dup 14 get 1 25 dict put\n"
    "bind executeonly put\n"
    "} if\n"
    "1183615869 userdict /internaldict get exec\n"
    "/FlxProc known {save true} {false} ifelse}\n"
    "ifelse\n"
    "[\n"
    "systemdict /internaldict known not\n"
    "{100 dict /begin cvx /mtx matrix /def cvx} if\n"
    "systemdict /currentpacking known {currentpacking true setpacking} if\n"
    "{\n"
    "systemdict /internaldict known {\n"
    "1183615869 systemdict /internaldict get exec\n"
    "dup /$FlxDict known not {\n"
    "dup dup length exch maxlength eq\n"
    "{pop userdict dup /$FlxDict known not\n"
    "{100 dict begin /mtx matrix def\n"
    "dup /$FlxDict currentdict put end} if}\n"
    "{100 dict begin /mtx matrix def\n"
    "dup /$FlxDict currentdict put end}\n"
    "ifelse\n"
    "} if\n"
    "/$FlxDict get begin\n"
    "} if\n"
    "grestore\n"
    "/exdef {exch def} def\n"
    "/dmin exch abs 100 div def\n"
    "/epX exdef /epY exdef\n"
    "/c4y2 exdef /c4x2 exdef /c4y1 exdef /c4x1 exdef /c4y0 exdef /c4x0 exdef\n"
    "/c3y2 exdef /c3x2 exdef /c3y1 exdef /c3x1 exdef /c3y0 exdef /c3x0 exdef\n"
    "/c1y2 exdef /c1x2 exdef /c2x2 c4x2 def /c2y2 c4y2 def\n"
    "/yflag c1y2 c3y2 sub abs c1x2 c3x2 sub abs gt def\n"
    "/PickCoords {\n"
    "{c1x0 c1y0 c1x1 c1y1 c1x2 c1y2 c2x0 c2y0 c2x1 c2y1 c2x2 c2y2}\n"
    "{c3x0 c3y0 c3x1 c3y1 c3x2 c3y2 c4x0 c4y0 c4x1 c4y1 c4x2 c4y2}\n"
    "ifelse\n"
    "/y5 exdef /x5 exdef /y4 exdef /x4 exdef /y3 exdef /x3 exdef\n"
    "/y2 exdef /x2 exdef /y1 exdef /x1 exdef /y0 exdef /x0 exdef\n"
    "} def\n"
    "mtx currentmatrix pop\n"
    "mtx 0 get abs .00001 lt mtx 3 get abs .00001 lt or\n"
    "{/flipXY -1 def}\n"
    "{mtx 1 get abs .00001 lt mtx 2 get abs .00001 lt or\n"
    "{/flipXY 1 def}\n"
    "{/flipXY 0 def}\n"
    "ifelse}\n"
    "ifelse\n"
    "/erosion 1 def\n"
    "systemdict /internaldict known {\n"
    "1183615869 systemdict /internaldict get exec dup\n"
    "/erosion known\n"
    "{/erosion get /erosion exch def}\n"
    "{pop}\n"
    "ifelse\n"
    "} if\n"
    "yflag\n"
    "{flipXY 0 eq c3y2 c4y2 eq or\n"
    "{false PickCoords}\n"
    "{/shrink c3y2 c4y2 eq\n"
    "{0}{c1y2 c4y2 sub c3y2 c4y2 sub div abs} ifelse def\n"
    "/yshrink {c4y2 sub shrink mul c4y2 add} def\n"
    "/c1y0 c3y0 yshrink def /c1y1 c3y1 yshrink def\n"
    "/c2y0 c4y0 yshrink def /c2y1 c4y1 yshrink def\n"
    "/c1x0 c3x0 def /c1x1 c3x1 def /c2x0 c4x0 def /c2x1 c4x1 def\n"
    "/dY 0 c3y2 c1y2 sub round\n"
    "dtransform flipXY 1 eq {exch} if pop abs def\n"
    "dY dmin lt PickCoords\n"
    "y2 c1y2 sub abs 0.001 gt {\n"
    "c1x2 c1y2 transform flipXY 1 eq {exch} if\n"
    "/cx exch def /cy exch def\n"
    "/dY 0 y2 c1y2 sub round dtransform flipXY 1 eq {exch}\n"
    "if pop def\n"
    "dY round dup 0 ne\n"
    "{/dY exdef}\n"
    "{pop dY 0 lt {-1}{1} ifelse /dY exdef}\n"
    "ifelse\n"
    "/erode PaintType 2 ne erosion 0.5 ge and def\n"
    "erode {/cy cy 0.5 sub def} if\n"
    "/ey cy dY add def\n"
    "/ey ey ceiling ey sub ey floor add def\n"
    "erode {/ey ey 0.5 add def} if\n"
    "ey cx flipXY 1 eq {exch} if itransform exch pop\n"
    "y2 sub /eShift exch def\n"
    "/y1 y1 eShift add def /y2 y2 eShift add def /y3 y3\n"
    "eShift add def\n"
    "} if\n"
    "} ifelse\n"
    "}\n"
    "{flipXY 0 eq c3x2 c4x2 eq or\n"
    "{false PickCoords}\n"
    "{/shrink c3x2 c4x2 eq\n"
    "{0}{c1x2 c4x2 sub c3x2 c4x2 sub div abs} ifelse def\n"
    "/xshrink {c4x2 sub shrink mul c4x2 add} def\n"
    "/c1x0 c3x0 xshrink def /c1x1 c3x1 xshrink def\n"
    "/c2x0 c4x0 xshrink def /c2x1 c4x1 xshrink def\n"
    "/c1y0 c3y0 def /c1y1 c3y1 def /c2y0 c4y0 def /c2y1 c4y1 def\n"
    "/dX c3x2 c1x2 sub round 0 dtransform\n"
    "flipXY -1 eq {exch} if pop abs def\n"
    "dX dmin lt PickCoords\n"
    "x2 c1x2 sub abs 0.001 gt {\n"
    "c1x2 c1y2 transform flipXY -1 eq {exch} if\n"
    "/cy exch def /cx exch def\n"
    "/dX x2 c1x2 sub round 0 dtransform flipXY -1 eq {exch} if pop def\n"
    "dX round dup 0 ne\n"
    "{/dX exdef}\n"
    "{pop dX 0 lt {-1}{1} ifelse /dX exdef}\n"
    "ifelse\n"
    "/erode PaintType 2 ne erosion .5 ge and def\n"
    "erode {/cx cx .5 sub def} if\n"
    "/ex cx dX add def\n"
    "/ex ex ceiling ex sub ex floor add def\n"
    "erode {/ex ex .5 add def} if\n"
    "ex cy flipXY -1 eq {exch} if itransform pop\n"
    "x2 sub /eShift exch def\n"
    "/x1 x1 eShift add def /x2 x2 eShift add def /x3 x3 eShift add def\n"
    "} if\n"
    "} ifelse\n"
    "} ifelse\n"
    "x2 x5 eq y2 y5 eq or\n"
    "{x5 y5 lineto}\n"
    "{x0 y0 x1 y1 x2 y2 curveto\n"
    "x3 y3 x4 y4 x5 y5 curveto}\n"
    "ifelse\n"
    "epY epX\n"
    "}\n"
    "systemdict /currentpacking known {exch setpacking} if\n"
    "/exec cvx /end cvx ] cvx\n"
    "executeonly\n"
    "exch\n"
    "{pop true exch restore}\n"
    "{\n"
    "systemdict /internaldict known not\n"
    "{1183615869 userdict /internaldict get exec\n"
    "exch /FlxProc exch put true}\n"
    "{1183615869 systemdict /internaldict get exec\n"
    "dup length exch maxlength eq\n"
    "{false}\n"
    "{1183615869 systemdict /internaldict get exec\n"
    "exch /FlxProc exch put true}\n"
    "ifelse}\n"
    "ifelse}\n"
    "ifelse\n"
    "{systemdict /internaldict known\n"
    "{{1183615869 systemdict /internaldict get exec /FlxProc get exec}}\n"
    "{{1183615869 userdict /internaldict get exec /FlxProc get exec}}\n"
    "ifelse executeonly\n"
    "} if\n"
    "{gsave currentpoint newpath moveto} executeonly\n"
    "{currentpoint grestore gsave currentpoint newpath moveto}\n"
    "executeonly\n"
    "{systemdict /internaldict known not\n"
    "{pop 3}\n"
    "{1183615869 systemdict /internaldict get exec\n"
    "dup /startlock known\n"
    "{/startlock get exec}\n"
    "{dup /strtlck known\n"
    "{/strtlck get exec}\n"
    "{pop 3}\n"
    "ifelse}\n"
    "ifelse}\n"
    "ifelse\n"
    "} executeonly\n"
    "] noaccess def\n";
