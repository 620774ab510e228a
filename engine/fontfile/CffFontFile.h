// CffFontFile: reads one CFF font program (Adobe Technical Note #5176) -- a
// PDF FontFile3 stream, a CFF file, or the "CFF " table of an OpenType font --
// and converts it into PostScript font resources: a Type 1 font, a
// CIDFontType 0 resource, or a Type 0 font of Type 1 descendants. Glyph
// programs (Type 2 charstrings, Technical Note #5177) are translated into
// Type 1 charstrings on the way.
//
// The object owns the parsed tables (name, an owned encoding with its names,
// the Private DICT records, FDSelect and an owned charset); the predefined
// encodings and charsets are shared constant tables. Parsing happens once,
// in make() or load(); the glyph conversion uses the operand stack and a few
// flags of the object as scratch space, so one object converts one glyph at
// a time on one thread.
#pragma once

#include <memory>
#include <vector>

#include "fontfile/FontFileBase.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

struct EexecWriter;

// One INDEX structure. Element i starts at base + offset[i] (offsets are
// 1-based); end is the position after the last element.
struct CffIndex {
    int pos;
    int count;
    int offSize;
    int base;
    int end;
};

struct CffIndexEntry {
    int pos;
    int length;
};

// One item of a DICT or charstring: a number or an operator. A two-byte
// operator (12 x) has the code 3072 + x.
struct CffOperand {
    int isNumber;
    int isReal;
    double value;
    int op;
};

// The top DICT operator ROS (12 30), which comes first in a CID-keyed font.
inline constexpr int opRos = 3102;

struct CffTopDict {
    int firstOperator;
    int versionSid;
    int noticeSid;
    int copyrightSid;
    int fullNameSid;
    int familyNameSid;
    int weightSid;
    int isFixedPitch;
    double italicAngle;
    double underlinePosition;
    double underlineThickness;
    int paintType;
    int charstringType;
    double fontMatrix[6];
    int hasFontMatrix;
    int uniqueId;
    double fontBBox[4];
    double strokeWidth;
    int charsetOffset;
    int encodingOffset;
    int charStringsOffset;
    int privateSize;
    int privateOffset;
    int registrySid;
    int orderingSid;
    int supplement;
    int fdArrayOffset;
    int fdSelectOffset;
};

struct CffPrivateDict {
    double fontMatrix[6];
    int hasFontMatrix;
    int blueValues[14];
    int blueValueCount;
    int otherBlues[10];
    int otherBlueCount;
    int familyBlues[14];
    int familyBlueCount;
    int familyOtherBlues[10];
    int familyOtherBlueCount;
    double blueScale;
    int blueShift;
    int blueFuzz;
    double stdHW;
    int hasStdHW;
    double stdVW;
    int hasStdVW;
    double stemSnapH[12];
    int stemSnapHCount;
    double stemSnapV[12];
    int stemSnapVCount;
    int forceBold;
    int hasForceBold;
    double forceBoldThreshold;
    int languageGroup;
    double expansionFactor;
    int initialRandomSeed;
    int subrsOffset;
    double defaultWidthX;
    int defaultWidthXReal;
    double nominalWidthX;
    int nominalWidthXReal;
};

class CffFontFile : public FontFileBase {
public:
    // Size of the operand stack (Type 2 allows 48 operands plus the width).
    static const int operandStackSize = 49;
    // Deepest subroutine nesting a Type 2 charstring may use.
    static const int maxSubrDepth = 10;

    // A parsed reader over the caller's bytes (not owned; they must outlive
    // the reader), or null when the data do not parse.
    static CffFontFile* make(const unsigned char* fileData, int fileLength);
    // A parsed reader over the whole file, or null when the file cannot be
    // read or does not parse.
    static CffFontFile* load(const char* fileName);

    // Does not parse.
    CffFontFile(const unsigned char* fileData, int fileLength, int ownsData);
    ~CffFontFile() override;

    // The name (element 0 of the Name INDEX) as text, or null.
    const char* getName() const;
    // 256 glyph names by code (null = no name), or null for a CID-keyed or
    // synthetic font.
    const char* const* getEncoding() const;
    // A CID-keyed font: a new array of glyph numbers indexed by CID (0 where
    // a CID has no glyph), its length stored into *count. Null with *count = 0
    // for any other font.
    MemArray<int> makeCidToGidMap(int* count);

    // ---- Converters ----

    // A Type 1 font. psName null uses the font's own name; newEncoding
    // (256 names, null = none), when given, replaces the font's encoding.
    void writeType1Font(const char* psName, const char* const* newEncoding, int hex,
                        FontWriteFunc outputFunc, void* outputStream);
    // A CIDFontType 0 resource. codeMap (codeCount glyph numbers by CID),
    // when given, replaces the font's own CID map.
    void writeCidType0Font(const char* psName, const int* codeMap, int codeCount,
                           FontWriteFunc outputFunc, void* outputStream);
    // A Type 0 font (FMapType 2) over Type 1 descendants of 256 glyphs each.
    void writeType0Font(const char* psName, const int* codeMap, int codeCount,
                        FontWriteFunc outputFunc, void* outputStream);
    // A PostScript string literal of a NUL-terminated text.
    void writeEscapedString(const char* text, FontWriteFunc outputFunc, void* outputStream);

    // ---- Parsing primitives (shared with the converters) ----

    void readIndex(int pos, CffIndex* index, int* ok);
    void indexEntry(const CffIndex* index, int i, CffIndexEntry* entry, int* ok);
    // The text of a string id in the caller's 256-byte buffer; returns buf.
    char* stringForSid(int sid, char* buf, int* ok);
    // Reads one DICT or charstring item at pos, pushes it when the stack has
    // room, and returns the position after it.
    int readOperand(int pos, int charstringMode, int* ok);

    // ---- Type 2 to Type 1 charstring conversion ----

    // Appends the Type 1 charstring of one glyph (top set: lenIV bytes in
    // front, the result encrypted) or, with top clear, of a subroutine body
    // expanded in place. localSubrs may be null.
    void convertGlyph(int pos, int charstringLength, ByteString* out, const CffIndex* localSubrs,
                      const CffPrivateDict* priv, int top);
    // Emits "0 width hsbw"; with hasWidth the width is nominalWidthX plus
    // operand 0, which is taken off the stack.
    void convertGlyphWidth(int hasWidth, ByteString* out, const CffPrivateDict* priv);
    // Emits one Type 1 charstring number; a real as a quotient with div.
    void convertNumber(double x, int isReal, ByteString* out);
    // Encrypted output through an eexec writer.
    void writeEexec(EexecWriter* writer, const char* text);
    void writeEexecCharstring(EexecWriter* writer, const char* data, int count);
    // Writes "/name length RD <charstring> ND" for one converted glyph.
    void writeEncryptedGlyph(EexecWriter* writer, const char* glyphName, int pos,
                             int charstringLength, const CffIndex* localSubrs,
                             const CffPrivateDict* priv);

    // ---- Parsed data ----

    std::unique_ptr<ByteString> name;
    const char* const* encoding;  // a predefined encoding, or ownedEncoding
    MemArray<const char*> ownedEncoding;
    std::vector<MemBlockPtr<char>> encodingNames;  // the names ownedEncoding points to
    CffIndex nameIndex;
    CffIndex topDictIndex;
    CffIndex stringIndex;
    CffIndex globalSubrIndex;
    CffIndex charStringsIndex;
    CffTopDict topDict;
    std::unique_ptr<CffPrivateDict[]> privateDicts;
    int glyphCount;
    int fdCount;
    MemArray<unsigned char> fdSelect;
    const unsigned short* charset;  // a predefined charset, or ownedCharset
    MemArray<unsigned short> ownedCharset;
    int charsetLength;  // entries in charset (a predefined table may be short)
    int globalSubrBias;
    int parsedOk;

    // ---- Conversion scratch state ----

    CffOperand operands[operandStackSize];
    int operandCount;
    int hintCount;
    int widthPending;
    int pathOpen;
    int subrDepth;         // subroutine calls now open
    long long workBudget;  // charstring items the converters may still read

    // A double from the file as an int: truncated toward zero, NaN as 0,
    // out-of-range values clamped to the int range.
    static int doubleToInt(double x);
    // Gives the converters a fresh work budget: generous for any real font
    // (subroutines expanded), bounded for a hostile one.
    void resetWorkBudget();

    // The charset value (SID or CID) of a glyph; 0 with *ok cleared for a
    // glyph past the end of the charset.
    int charsetValue(int glyph, int* ok) const;
    // The Font DICT index of a glyph, always below fdCount.
    int fdIndexOf(int glyph) const;

private:
    bool parse();
    void parseTopDict();
    void parseFontDict(int pos, int dictLength, CffPrivateDict* priv);
    void parsePrivateDict(int offset, int dictLength, CffPrivateDict* priv);
    void parseFdSelect();
    bool parseCharset();
    void parseEncoding();
    int readDeltaInts(int* values, int maxValues);
    int readDeltaReals(double* values, int maxValues);

    // Operand i of the stack as a double / truncated integer; slots outside
    // the stack read as 0.
    double operandValue(int i) const;
    int operandReal(int i) const;
    int operandInt(int i) const;

    // Charstring walk with subroutine calls.
    void convertCharstring(int pos, int charstringLength, ByteString* out,
                           const CffIndex* localSubrs, const CffPrivateDict* priv);
    void callSubroutine(const CffIndex* subrs, int bias, ByteString* out,
                        const CffIndex* localSubrs, const CffPrivateDict* priv);
    void closePath(ByteString* out);

    // Converter helpers.
    void readLocalSubrs(const CffPrivateDict* priv, CffIndex* subrs, bool* haveSubrs);
    void writePrivateEntries(const CffPrivateDict* priv, EexecWriter* writer,
                             FontWriteFunc outputFunc, void* outputStream);
    MemArray<int> buildCidMap(const int* codeMap, int codeCount, int* cidCount);
    void convertCidGlyphs(const int* cidMap, int cidCount, ByteString* charstrings,
                          int* offsets);
};
