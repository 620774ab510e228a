// PdfFont: one font of a page's resources (ISO 32000-1, 9.5 to 9.7), built
// from its font dictionary by PdfFont::make. It knows its kind (PdfFontType),
// where its embedded program is, the few font-descriptor values the rest of
// the engine needs, and decodes the bytes of a shown string character by
// character through nextChar. PdfSimpleFont (one-byte codes) and PdfCidFont
// (Type 0 fonts with a CID-keyed descendant) fill it in.
//
// Fonts are owned by the FontDict that made them and borrowed by everyone
// else; they are read-only once built. The font owns its three strings.
#pragma once

#include <cstdint>
#include <memory>

#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

class ByteString;
class CodeToUnicodeMap;
class CrossRefTable;
class FontLocation;
class PageWorkBudget;
class Stream;
class Type1FontFile;

// Values 7 and above are CID-keyed.
enum class PdfFontType : int32_t {
    Unknown = 0,
    Type1 = 1,
    Type1C = 2,
    Type1COpenType = 3,
    Type3 = 4,
    TrueType = 5,
    TrueTypeOpenType = 6,
    CidType0 = 7,
    CidType0C = 8,
    CidType0COpenType = 9,
    CidType2 = 10,
    CidType2OpenType = 11,
};

inline bool isCidFontType(PdfFontType type) { return static_cast<int32_t>(type) >= 7; }

// "Unknown", "Type1", ... "CidType2OpenType".
const char* pdfFontTypeName(PdfFontType type);

// Font-descriptor flag bits that the fonts use.
namespace fontflags {
inline constexpr int fixedPitch = 1;
inline constexpr int serif = 2;
inline constexpr int symbolic = 4;
inline constexpr int italic = 64;
inline constexpr int forceBold = 262144;
}  // namespace fontflags

class PdfFont {
public:
    // Largest embedded font program read into memory; a longer program is
    // refused as a whole.
    static constexpr int maxEmbeddedFileSize = 1 << 27;
    // Largest ToUnicode CMap text read.
    static constexpr int maxToUnicodeSize = 1 << 24;

    virtual ~PdfFont();
    PdfFont(const PdfFont&) = delete;
    PdfFont& operator=(const PdfFont&) = delete;

    virtual bool isCidKeyed() const { return false; }
    // 0 horizontal, 1 vertical.
    virtual int getWritingMode() const { return 0; }
    // Decodes the next character of a shown string (at least one byte
    // available): its code (a byte, or the CID of a CID-keyed font), up to
    // unicodeSize Unicode values, the advance (dx, dy) and the vertical-writing
    // origin (ox, oy) in text space per unit of font size. Returns the number
    // of bytes consumed, at least 1.
    virtual int nextChar(const char* bytes, int length, uint32_t* code, uint32_t* unicode,
                         int unicodeSize, int* unicodeLength, double* dx, double* dy, double* ox,
                         double* oy) const = 0;

    // A new PdfSimpleFont or PdfCidFont for the font dictionary, as the
    // detected type decides; the caller owns it and checks valid. The
    // streams it reads (an embedded program whose encoding it takes, a
    // ToUnicode or CIDToGIDMap stream) are paid for from budget when given,
    // before they are decoded; one the page cannot pay for is left unread.
    static std::unique_ptr<PdfFont> make(CrossRefTable* xref, const char* tag, ObjectRef id,
                                         PdfDict* fontDict, PageWorkBudget* budget = nullptr);
    // The kind of font the dictionary, its descendant, its descriptor and its
    // embedded program make it; *embeddedRef receives the program's stream
    // reference ({-1, -1} for none).
    static PdfFontType detectType(CrossRefTable* xref, PdfDict* fontDict, ObjectRef* embeddedRef);

    // The whole decoded embedded program in a new buffer and its length,
    // paid for from budget (when given) as it is read; null for an empty
    // program, a program longer than limit bytes (reported, and *tooLarge
    // set when given), one the page cannot pay for, and an object that is
    // not a stream (which also marks the font as not embedded).
    MemArray<unsigned char> readEmbeddedFile(CrossRefTable* xref, int* length,
                                             int limit = maxEmbeddedFileSize,
                                             PageWorkBudget* budget = nullptr,
                                             bool* tooLarge = nullptr);

    // Where the program to draw or embed comes from: a new location for the
    // caller, or null when there is none (FontLocation.h). An embedded
    // program that cannot be used is reported once and the font counts as
    // not embedded from then on. What reading the embedded program to tell
    // that takes is paid for from budget (when given); when the page cannot
    // pay, there is no location, and the program is not given up.
    std::unique_ptr<FontLocation> locate(CrossRefTable* xref, bool psCaller,
                                         PageWorkBudget* budget = nullptr);
    // The standard font that stands in for the font when no program of its
    // own or of a file can be used (the last of locate's tries): resident
    // for the PostScript caller, else its configured file, of the class
    // standInClass gives; for a CID font only when its codes are CIDs with
    // Unicode values, which then choose its glyphs. Null when there is none.
    std::unique_ptr<FontLocation> locateStandIn(bool psCaller);
    // From now on the font counts as one without an embedded program: locate
    // finds it what a font that is not embedded gets (an output that
    // cannot use the program drops it so).
    void dropEmbeddedProgram() { embeddedRef.number = -1; }
    // An ExternalFile location for the font file at path when its identified
    // kind fits a CID-keyed (cid) or simple font, else null.
    static std::unique_ptr<FontLocation> locateExternal(std::unique_ptr<ByteString> path,
                                                        bool cid);

    std::unique_ptr<ByteString> resourceTag;
    ObjectRef objectId;
    std::unique_ptr<ByteString> baseFontName;  // may be null
    PdfFontType fontType;
    int descriptorFlags;
    std::unique_ptr<ByteString> embeddedName;  // may be null
    ObjectRef embeddedRef;                     // number -1: no embedded program
    double fontMatrix[6];
    double boundingBox[4];
    double missingGlyphWidth;  // in glyph units (not scaled)
    bool valid;

protected:
    // Whether the embedded program has bytes and, for the kinds whose
    // readers need a table directory or a header, whether those read. The
    // first answer for a program is kept; a program that cannot be used is
    // reported and embeddedRef cleared. The read is paid for from budget
    // (when given): when the page cannot pay, the answer is false with
    // *unpaid set, and nothing is kept.
    bool embeddedProgramUsable(CrossRefTable* xref, PageWorkBudget* budget, bool* unpaid);

    // Copies the tag.
    PdfFont(const char* tag, ObjectRef id, std::unique_ptr<ByteString> baseName, PdfFontType type,
            ObjectRef embeddedRef);

    // The page's budget while the font is being made (make), which pays for
    // the streams it reads; null afterwards.
    PageWorkBudget* loadBudget = nullptr;

private:
    bool embeddedProgramChecked = false;

protected:

    // Flags, font name, missing width and bounding box from dict's
    // "FontDescriptor".
    void readDescriptor(CrossRefTable* xref, PdfDict* dict);
    // Reads dict's "ToUnicode" stream: merged into existing when given,
    // else returned as a new map. Null when there is no stream or existing
    // took it.
    RefPtr<CodeToUnicodeMap> readToUnicode(PdfDict* dict, int codeWidthBits,
                                           CodeToUnicodeMap* existing);
};

namespace fontread {

// Reads a stream from its start to its end into a new buffer of *length
// bytes, each chunk paid for from budget (when given) before it is decoded
// (PaidStreamReader). Null with *length 0 for no data; null with *tooLarge
// set when the stream holds more than limit bytes; null when the page
// cannot pay for it (its work then given up). Resets and closes the stream.
MemArray<unsigned char> readStreamData(Stream* stream, int limit, int* length, bool* tooLarge,
                                       PageWorkBudget* budget = nullptr);

// An embedded Type 1 program read from its stream (at most limit bytes)
// into a reader that owns the bytes and knows the clear-text length the
// stream's dictionary gives (Length1), which the reader needs to find the
// encrypted part of some programs of one piece: every output reads its
// Type 1 programs here or through type1ProgramOver. Each chunk is paid for
// from budget (when given) before it is decoded. Null when the stream holds
// no data or too much, or when the page cannot pay for it.
std::unique_ptr<Type1FontFile> readType1Program(Stream* stream, int limit,
                                                PageWorkBudget* budget = nullptr);
// The same over the program's bytes already read from stream (kept by the
// caller while the reader lives).
std::unique_ptr<Type1FontFile> type1ProgramOver(const unsigned char* data, int length, Stream* stream);

}  // namespace fontread
