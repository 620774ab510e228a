// Type1FontFile: reads the clear-text header of a Type 1 font program, in
// PFA form (text with an eexec section) or PFB form (segments with 6-byte
// headers), for the font's /FontName and its built-in /Encoding; it can
// also read the eexec part for the glyph names, for a test of whether the
// whole program would run in a PostScript interpreter, and to write the
// program anew from what it reads.
#pragma once

#include <string>
#include <vector>

#include "fontfile/FontFileBase.h"
#include "foundation/Memory.h"

class Type1FontFile : public FontFileBase {
public:
    // A reader over the caller's bytes, which stay the caller's and must
    // outlive the reader. Never fails.
    static std::unique_ptr<Type1FontFile> make(const unsigned char* fileData, int fileLength);

    // Unwraps PFB segments at once (keeping where the binary part starts);
    // the header is scanned on the first question.
    Type1FontFile(const unsigned char* fileData, int fileLength, int ownsData);
    ~Type1FontFile() override;

    // The font name, or null when the header names none.
    const char* getName();
    // 256 glyph names indexed by code (null = no glyph): the shared
    // fontFileStandardEncoding or a table owned by the reader; null when the
    // header has no recognised /Encoding.
    const char* const* getEncoding();
    // The names of the CharStrings entries in the order of glyph numbers
    // that FreeType gives the program: the order of the dictionary, with
    // ".notdef" swapped into place 0. Reads the eexec part (binary or hex),
    // found where every reading of the program finds it (see
    // setClearTextLength); empty when it holds no readable CharStrings.
    std::vector<std::string> glyphNamesInOrder() const;
    // True when the program reads cleanly as a PostScript interpreter would
    // run it: clear text with closed strings and procedures (names may
    // hold bytes above 0x7e there, as in Latin-1 font names) that ends in
    // "currentfile eexec"; an encrypted part (binary or hex) that decrypts
    // to text of plain tokens, whose binary entries (the bytes after "RD"
    // or "-|", or after a name the program defines as its reading
    // procedure) lie inside the data, are each closed by "ND", "NP", "|-",
    // "|", "noaccess", "def", "put" or a procedure the program defines, and
    // stay inside their Subrs array; that holds CharStrings entries; and
    // that ends in "closefile" followed by a delimiter. A program that
    // fails would stop the interpreter (and the rest of the file) when it
    // is sent as it is.
    bool readsCleanly() const;
    // The length of the clear text as the PDF font stream gives it
    // (Length1). Every reading of the program finds the encrypted part by
    // one rule: where a PFB program's binary segment starts; in a program
    // of one piece after the "eexec" that ends the clear text, or, when it
    // does not read from there, at this length, when the text before it
    // ends in "eexec" (a cipher that follows "eexec" at once, or starts
    // with bytes that look like white space).
    void setClearTextLength(long clearLength);
    // Writes a Type 1 program rebuilt from what the reader reads, so that
    // none of the program's own PostScript runs in the printer: under the
    // name psName, the FontMatrix and FontBBox of the clear text (the usual
    // matrix in place of one that cannot be inverted), the encoding of
    // getEncoding (StandardEncoding without one), the Private values that
    // shape glyphs (BlueValues, OtherBlues, FamilyBlues, FamilyOtherBlues,
    // BlueScale, BlueShift, BlueFuzz, StdHW, StdVW, StemSnapH, StemSnapV,
    // ForceBold, LanguageGroup, ExpansionFactor), the standard OtherSubrs,
    // the entries of the first Subrs array and the first CharStrings
    // dictionary (the ones a glyph rasterizer takes from a program that
    // holds more), each charstring decrypted with the program's lenIV and
    // encrypted again under four fresh bytes, and a .notdef glyph when the
    // program has none. The encrypted part is written in hexadecimal.
    // Read as the glyph rasterizer reads it, the program may hold Subrs
    // entries whose bytes do not end where their counts say: they are
    // skipped. Every place of the Subrs array that no entry fills (up to
    // its last entry, or up to the size the program gives it when entries
    // were skipped) gets a subroutine: Subrs 0 to 3 their standard form,
    // flex and hint replacement, the others one that does nothing. False,
    // with nothing written, when the program does not read cleanly
    // otherwise.
    bool writeRebuiltFont(const char* psName, FontWriteFunc outputFunc, void* outputStream);

private:
    // The start of the line after the one at p, or null when there is none
    // within the data.
    const unsigned char* nextLine(const unsigned char* p) const;
    void parse();
    // Reads "dup <code> /<name> put" entries from the line after the one at
    // line; returns the line where the reading stopped.
    const unsigned char* readEncodingEntries(const unsigned char* line, const char** table);
    void stripPfbSegments();
    // True when the data at p begin with text (bytes past the end are absent).
    bool startsWith(const unsigned char* p, const char* text) const;

    MemBlockPtr<char> name;
    const char* const* encoding;  // fontFileStandardEncoding, or ownedEncoding
    MemArray<const char*> ownedEncoding;
    std::vector<MemBlockPtr<char>> encodingNames;  // the names ownedEncoding points to
    bool parsed;
    // In a program of PFB segments, the offset in the joined bytes where
    // the first binary segment starts: the encrypted part begins exactly
    // there, whatever its first bytes look like and however the clear text
    // ends. -1 for a program in one piece, whose encrypted part is found
    // after "eexec" as an interpreter finds it.
    int binaryStart;
    long clearTextLength;  // see setClearTextLength; -1 when not given
};
