// FontLocation: where the program of a PdfFont comes from, as
// PdfFont::locate finds it for an output device: the PDF's embedded stream,
// a font file on disk, or a font the PostScript printer is assumed to hold;
// substituteIndex tells when a standard font stands in for the one asked for.
// The caller owns the location and deletes it.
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
};

// The standard fonts that stand in for a missing one, by substitution class
// (see substitutionClass in StandardFontMetrics.h).
extern const char* const base14SubstituteNames[12];
