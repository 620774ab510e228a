// PdfSimpleFont: a font with one-byte codes (Type 1, Type 1C, Type 3,
// TrueType and their OpenType forms; ISO 32000-1, 9.6). For each of the 256
// codes it settles the glyph name (the encoding), the Unicode values and the
// advance width, and, for Type 3 fonts, keeps the glyph procedures and their
// resources. Read-only once built.
#pragma once

#include "fonts/PdfFont.h"

class PageWorkBudget;
class TrueTypeFontFile;
struct Base14Alias;
struct StandardFontEntry;

class PdfSimpleFont : public PdfFont {
public:
    // Called by PdfFont::make. Never fails: damaged entries give defaults.
    PdfSimpleFont(CrossRefTable* xref, const char* tag, ObjectRef id,
                  std::unique_ptr<ByteString> baseName, PdfFontType type, ObjectRef embeddedRef,
                  PdfDict* fontDict, PageWorkBudget* budget = nullptr);
    ~PdfSimpleFont() override;

    int nextChar(const char* bytes, int length, uint32_t* code, uint32_t* unicode, int unicodeSize,
                 int* unicodeLength, double* dx, double* dy, double* ox,
                 double* oy) const override;

    // Type 3 only (borrowed, valid while the font lives), else null.
    PdfDict* charProcsDict() const { return type3Procs.isDict() ? type3Procs.getDict() : nullptr; }
    PdfDict* resourcesDict() const {
        return type3Resources.isDict() ? type3Resources.getDict() : nullptr;
    }
    // The Type 3 glyph procedure of code (0..255) into out (Null when none).
    PdfObject* glyphProcedure(int code, PdfObject* out) const;

    // The glyph of a TrueType program for each of the 256 codes: a new array
    // of glyph indices, 0 for none, -1 for a code without a glyph name that
    // the Mac Roman or Unicode method could not place.
    MemArray<int> makeCodeToGidMap(const TrueTypeFontFile* program) const;

    // Which base encoding the font started from: "MacRomanEncoding",
    // "MacExpertEncoding", "WinAnsiEncoding", "StandardEncoding", "Builtin"
    // (the embedded program's own), or the standard font's name whose
    // default encoding was taken.
    const char* baseEncodingSource() const { return baseEncodingName; }
    bool hasDifferences() const { return differences; }

    const Base14Alias* base14Match;     // null when the name is no standard-font alias
    const char* glyphNames[256];         // null: no name
    MemBlockPtr<char> ownedGlyphNames[256];  // the names of glyphNames the font owns
    RefPtr<CodeToUnicodeMap> codeToUnicode;  // never null
    bool encodingExplicit;
    bool macRomanBase;
    double advanceWidths[256];

private:
    void buildEncoding(CrossRefTable* xref, PdfDict* fontDict, bool embedded,
                       const StandardFontEntry* standardRow);
    void buildUnicodeMap(PdfDict* fontDict);
    void buildWidths(PdfDict* fontDict, const StandardFontEntry* standardRow);
    void setOwnedName(int code, const char* name);
    // True when the font's codes reach their glyphs through the program's
    // Mac Roman (1,0) cmap subtable: an embedded TrueType program of a
    // symbolic font without an encoding, whose program has that subtable
    // and no (3,0) symbol subtable (see makeCodeToGidMap).
    bool drawsThroughMacRomanSubtable(CrossRefTable* xref);

    PdfObject type3Procs;      // dictionary or None
    PdfObject type3Resources;  // dictionary or None
    const char* baseEncodingName;
    bool differences;
    // The codes are Mac Roman codes (drawsThroughMacRomanSubtable): their
    // Unicode values come from the Mac Roman encoding's glyph names.
    bool macRomanCodes;
};
