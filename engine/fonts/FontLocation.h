// FontLocation: where the program of a PdfFont comes from, as
// PdfFont::locate finds it for an output device: the PDF's embedded stream,
// a font file on disk, or a font the PostScript printer is assumed to hold;
// substituteIndex tells when a standard font stands in for the one asked for.
// The caller owns the location.
#pragma once

#include <memory>

#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "fonts/PdfFont.h"

class ByteString;

enum class FontLocationKind : int32_t {
    Embedded = 0,
    ExternalFile = 1,
    Resident = 2,
};

// How the glyphs of a CID font are chosen in a program that stands in for
// its own: by CID (the program's own numbering), or through each
// character's Unicode value and the stand-in's character map, the value
// taken from the font's ToUnicode map (its codes being its CIDs) or from
// its character collection's CID-to-Unicode table.
enum class CidGlyphChoice : int32_t {
    ByCid = 0,
    ByToUnicode = 1,
    ByCollectionUnicode = 2,
};

class FontLocation {
public:
    FontLocation(FontLocationKind kind, PdfFontType programType);
    FontLocation(const FontLocation&) = delete;
    FontLocation& operator=(const FontLocation&) = delete;

    FontLocationKind kind;
    PdfFontType programType;
    ObjectRef embeddedRef{-1, -1};       // Embedded only
    std::unique_ptr<ByteString> pathOrPsName;  // file path or PostScript font name
    int faceIndex = 0;                         // face inside a font collection file
    std::unique_ptr<ByteString> psEncoding;    // encoding of a resident CID font
    int substituteIndex = -1;                  // substitution class 0..11 of a stand-in
    CidGlyphChoice cidGlyphs = CidGlyphChoice::ByCid;  // CID fonts only
};

// The language (a fontconfig tag) of the Chinese, Japanese and Korean
// character collections, whose fonts a font installed for the language can
// stand in for; null for any other collection.
const char* collectionLanguage(const ByteString* collection);

// The substitution class (see substitutionClass) of the standard font that
// stands in for a font without a program of its own, for every kind of font
// and every output: the one its name gives when it names a standard font or
// an alias of one (a subset tag left out), else the family its descriptor
// flags give (fixed pitch: Courier, serif: Times, else Helvetica), bold or
// italic when its flags or its name say so.
int standInClass(const PdfFont* font);

// The standard fonts that stand in for a missing one, by substitution class
// (see substitutionClass in StandardFontMetrics.h).
extern const char* const base14SubstituteNames[12];
