#!/usr/bin/python3
"""Generates the engine's built-in 8-bit encodings.

Writes engine/fonts/BuiltinEncodings.inc, the 256-entry glyph-name tables of
MacRomanEncoding, MacExpertEncoding and WinAnsiEncoding, and the built-in
encodings of the standard Symbol and ZapfDingbats fonts (PDF Reference,
version 1.7, Appendix D).  StandardEncoding is the font-file layer's table
and is not generated here.

Sources:
  * the Latin tables below, written from Appendix D;
  * the Symbol and ZapfDingbats encodings, read from the encoded characters
    ("C code") of Symbol.afm and ZapfDingbats.afm, which carry exactly the
    fonts' built-in encodings.

Settled differences from Appendix D:
  * Mac Roman: the 15 codes that Appendix D leaves empty hold the glyph names
    of the Mac OS Roman character set (notequal, infinity, ..., apple);
  * WinAnsi: the codes 0x7F, 0x81, 0x8D, 0x8F, 0x90 and 0x9D hold "bullet",
    as the reference's note on WinAnsiEncoding maps unassigned codes;
  * Symbol: code 0xA0 (Euro) is empty;
  * ZapfDingbats: codes 0x80 to 0x8D (a85 to a96, a205, a206) are empty.

The output is committed, so a build never runs this script.  Usage:

  /usr/bin/python3 tools/gen_builtin_encodings.py [--afm DIR] [--out PATH] [--check]

--check compares the would-be output with the committed file and exits 1
when they differ.
"""

import os
import sys

sys.dont_write_bytecode = True  # keeps the source tree clean when tests run it
import tablegen  # noqa: E402

DEFAULT_AFM = os.path.join(tablegen.SHARED_DATA, "afm")
DEFAULT_OUT = os.path.join(tablegen.ROOT, "engine", "fonts", "BuiltinEncodings.inc")

# The printable ASCII range 0x20..0x7E shared by Mac Roman and WinAnsi.
ASCII_NAMES = (
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle "
    "parenleft parenright asterisk plus comma hyphen period slash "
    "zero one two three four five six seven eight nine colon semicolon less equal greater question "
    "at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z "
    "bracketleft backslash bracketright asciicircum underscore "
    "grave a b c d e f g h i j k l m n o p q r s t u v w x y z "
    "braceleft bar braceright asciitilde"
).split()

# MacRomanEncoding, codes 0x80..0xFF; "-" marks the codes that Appendix D
# leaves empty.
MAC_ROMAN_HIGH_REFERENCE = (
    "Adieresis Aring Ccedilla Eacute Ntilde Odieresis Udieresis aacute "
    "agrave acircumflex adieresis atilde aring ccedilla eacute egrave "
    "ecircumflex edieresis iacute igrave icircumflex idieresis ntilde oacute "
    "ograve ocircumflex odieresis otilde uacute ugrave ucircumflex udieresis "
    "dagger degree cent sterling section bullet paragraph germandbls "
    "registered copyright trademark acute dieresis - AE Oslash "
    "- plusminus - - yen mu - - "
    "- - - ordfeminine ordmasculine - ae oslash "
    "questiondown exclamdown logicalnot - florin - - guillemotleft "
    "guillemotright ellipsis space Agrave Atilde Otilde OE oe "
    "endash emdash quotedblleft quotedblright quoteleft quoteright divide - "
    "ydieresis Ydieresis fraction currency guilsinglleft guilsinglright fi fl "
    "daggerdbl periodcentered quotesinglbase quotedblbase perthousand Acircumflex Ecircumflex Aacute "
    "Edieresis Egrave Iacute Icircumflex Idieresis Igrave Oacute Ocircumflex "
    "- Ograve Uacute Ucircumflex Ugrave dotlessi circumflex tilde "
    "macron breve dotaccent ring cedilla hungarumlaut ogonek caron"
).split()

# The Mac OS Roman names filled in at the codes Appendix D leaves empty.
MAC_ROMAN_FILLED = {
    0xAD: "notequal", 0xB0: "infinity", 0xB2: "lessequal", 0xB3: "greaterequal",
    0xB6: "partialdiff", 0xB7: "summation", 0xB8: "product", 0xB9: "pi",
    0xBA: "integral", 0xBD: "Omega", 0xC3: "radical", 0xC5: "approxequal",
    0xC6: "Delta", 0xD7: "lozenge", 0xF0: "apple",
}

# WinAnsiEncoding, codes 0x80..0xFF; "-" marks the unassigned codes.
WIN_ANSI_HIGH_REFERENCE = (
    "Euro - quotesinglbase florin quotedblbase ellipsis dagger daggerdbl "
    "circumflex perthousand Scaron guilsinglleft OE - Zcaron - "
    "- quoteleft quoteright quotedblleft quotedblright bullet endash emdash "
    "tilde trademark scaron guilsinglright oe - zcaron Ydieresis "
    "space exclamdown cent sterling currency yen brokenbar section "
    "dieresis copyright ordfeminine guillemotleft logicalnot hyphen registered macron "
    "degree plusminus twosuperior threesuperior acute mu paragraph periodcentered "
    "cedilla onesuperior ordmasculine guillemotright onequarter onehalf threequarters questiondown "
    "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla "
    "Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis "
    "Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply "
    "Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls "
    "agrave aacute acircumflex atilde adieresis aring ae ccedilla "
    "egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis "
    "eth ntilde ograve oacute ocircumflex otilde odieresis divide "
    "oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis"
).split()

WIN_ANSI_BULLETS = (0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D)

# MacExpertEncoding (Appendix D, expert set), glyph name and octal code.
MAC_EXPERT = """
space 040 exclamsmall 041 Hungarumlautsmall 042 centoldstyle 043
dollaroldstyle 044 dollarsuperior 045 ampersandsmall 046 Acutesmall 047
parenleftsuperior 050 parenrightsuperior 051 twodotenleader 052 onedotenleader 053
comma 054 hyphen 055 period 056 fraction 057
zerooldstyle 060 oneoldstyle 061 twooldstyle 062 threeoldstyle 063
fouroldstyle 064 fiveoldstyle 065 sixoldstyle 066 sevenoldstyle 067
eightoldstyle 070 nineoldstyle 071 colon 072 semicolon 073
threequartersemdash 075 questionsmall 077
Ethsmall 104 onequarter 107 onehalf 110 threequarters 111
oneeighth 112 threeeighths 113 fiveeighths 114 seveneighths 115
onethird 116 twothirds 117 ff 126 fi 127 fl 130 ffi 131 ffl 132
parenleftinferior 133 parenrightinferior 135 Circumflexsmall 136 hypheninferior 137
Gravesmall 140 Asmall 141 Bsmall 142 Csmall 143 Dsmall 144 Esmall 145 Fsmall 146
Gsmall 147 Hsmall 150 Ismall 151 Jsmall 152 Ksmall 153 Lsmall 154 Msmall 155
Nsmall 156 Osmall 157 Psmall 160 Qsmall 161 Rsmall 162 Ssmall 163 Tsmall 164
Usmall 165 Vsmall 166 Wsmall 167 Xsmall 170 Ysmall 171 Zsmall 172
colonmonetary 173 onefitted 174 rupiah 175 Tildesmall 176
asuperior 201 centsuperior 202 Aacutesmall 207 Agravesmall 210
Acircumflexsmall 211 Adieresissmall 212 Atildesmall 213 Aringsmall 214
Ccedillasmall 215 Eacutesmall 216 Egravesmall 217 Ecircumflexsmall 220
Edieresissmall 221 Iacutesmall 222 Igravesmall 223 Icircumflexsmall 224
Idieresissmall 225 Ntildesmall 226 Oacutesmall 227 Ogravesmall 230
Ocircumflexsmall 231 Odieresissmall 232 Otildesmall 233 Uacutesmall 234
Ugravesmall 235 Ucircumflexsmall 236 Udieresissmall 237
eightsuperior 241 fourinferior 242 threeinferior 243 sixinferior 244
eightinferior 245 seveninferior 246 Scaronsmall 247 centinferior 251
twoinferior 252 Dieresissmall 254 Caronsmall 256 osuperior 257
fiveinferior 260 commainferior 262 periodinferior 263 Yacutesmall 264
dollarinferior 266 Thornsmall 271 nineinferior 273 zeroinferior 274
Zcaronsmall 275 AEsmall 276 Oslashsmall 277
questiondownsmall 300 oneinferior 301 Lslashsmall 302 Cedillasmall 311
OEsmall 317 figuredash 320 hyphensuperior 321 exclamdownsmall 326
Ydieresissmall 330 onesuperior 332 twosuperior 333 threesuperior 334
foursuperior 335 fivesuperior 336 sixsuperior 337 sevensuperior 340
ninesuperior 341 zerosuperior 342 esuperior 344 rsuperior 345 tsuperior 346
isuperior 351 ssuperior 352 dsuperior 353 lsuperior 361 Ogoneksmall 362
Brevesmall 363 Macronsmall 364 bsuperior 365 nsuperior 366 msuperior 367
commasuperior 370 periodsuperior 371 Dotaccentsmall 372 Ringsmall 373
"""

SYMBOL_DROPPED = (0xA0,)
ZAPF_DINGBATS_DROPPED = tuple(range(0x80, 0x8E))

# Sizes the tables must come out with (entries that are not empty).
EXPECTED_COUNTS = {
    "macRomanEncodingTable": 223,
    "macExpertEncodingTable": 165,
    "winAnsiEncodingTable": 224,
    "symbolEncodingTable": 188,
    "zapfDingbatsEncodingTable": 188,
}


def fail(message):
    raise SystemExit("gen_builtin_encodings: " + message)


def high_table(reference):
    if len(reference) != 128:
        fail("a high half has %d codes" % len(reference))
    table = [None] * 256
    for i, name in enumerate(ASCII_NAMES):
        table[0x20 + i] = name
    for i, name in enumerate(reference):
        if name != "-":
            table[0x80 + i] = name
    return table


def mac_roman():
    table = high_table(MAC_ROMAN_HIGH_REFERENCE)
    for code, name in MAC_ROMAN_FILLED.items():
        if table[code] is not None:
            fail("Mac Roman code 0x%02X is not empty in the reference" % code)
        table[code] = name
    return table


def win_ansi():
    table = high_table(WIN_ANSI_HIGH_REFERENCE)
    for code in WIN_ANSI_BULLETS:
        if table[code] is not None:
            fail("WinAnsi code 0x%02X is assigned in the reference" % code)
        table[code] = "bullet"
    return table


def mac_expert():
    words = MAC_EXPERT.split()
    table = [None] * 256
    for name, code in zip(words[0::2], words[1::2]):
        c = int(code, 8)
        if table[c] is not None:
            fail("Mac Expert code %s given twice" % code)
        table[c] = name
    return table


def afm_encoding(path, dropped):
    table = [None] * 256
    for code, name, _ in tablegen.read_afm(path)[1]:
        if 0 <= code <= 255:
            table[code] = name
    for code in dropped:
        table[code] = None
    return table


def build(afm_dir):
    tables = [
        ("macRomanEncodingTable", mac_roman()),
        ("macExpertEncodingTable", mac_expert()),
        ("winAnsiEncodingTable", win_ansi()),
        ("symbolEncodingTable", afm_encoding(os.path.join(afm_dir, "Symbol.afm"), SYMBOL_DROPPED)),
        ("zapfDingbatsEncodingTable",
         afm_encoding(os.path.join(afm_dir, "ZapfDingbats.afm"), ZAPF_DINGBATS_DROPPED)),
    ]
    for name, table in tables:
        count = sum(1 for n in table if n is not None)
        if count != EXPECTED_COUNTS[name]:
            fail("%s has %d names, not %d" % (name, count, EXPECTED_COUNTS[name]))
        if any(n is not None for n in table[:0x20]) or table[0x20] != "space":
            fail("%s: codes below 0x20 must be empty and 0x20 space" % name)
        for n in table:
            if n is not None and not (n.isalnum() and n.isascii() and 1 <= len(n) <= 19):
                fail("%s: bad glyph name %r" % (name, n))
    return tables


def render(tables):
    lines = [
        "// Generated by tools/gen_builtin_encodings.py from the Latin tables of",
        "// PDF Reference 1.7 Appendix D and the encodings of Symbol.afm and",
        "// ZapfDingbats.afm; do not edit.  One table per encoding, 256 entries each,",
        "// eight codes per line; nullptr marks an empty code.",
    ]
    for name, table in tables:
        lines.append("")
        lines.append("const char* const %s[256] = {" % name)
        for row in range(0, 256, 8):
            cells = ['"%s"' % n if n is not None else "nullptr" for n in table[row:row + 8]]
            lines.append("    %s,  // 0x%02X" % (", ".join(cells), row))
        lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    return tablegen.main(lambda afm: render(build(afm)), "afm", DEFAULT_AFM, DEFAULT_OUT)


if __name__ == "__main__":
    sys.exit(main())
