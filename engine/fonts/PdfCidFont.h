// PdfCidFont: a Type 0 font with a CID-keyed descendant (ISO 32000-1, 9.7).
// Its CMap cuts shown strings into codes of one to four bytes and gives the
// CID of each; the descendant's "W"/"DW" and "W2"/"DW2" give horizontal and
// vertical metrics per CID, and "CIDToGIDMap" the glyph of each CID in a
// TrueType program. Read-only once built.
#pragma once

#include <vector>

#include "fonts/PdfFont.h"

class PageWorkBudget;
class CMap;

struct CidWidthRange {
    uint32_t firstCid;
    uint32_t lastCid;
    double width;
};

struct CidVerticalRange {
    uint32_t firstCid;
    uint32_t lastCid;
    double advanceY;  // w1y
    double originX;   // vx
    double originY;   // vy
};

class PdfCidFont : public PdfFont {
public:
    // Most entries a "CIDToGIDMap" stream may give (two bytes each); a longer
    // stream is refused and the font has no map.
    static constexpr int maxCidToGidEntries = 1 << 20;
    // Most entries the "W" and "W2" arrays may each give (a range or one
    // CID of a list is an entry): a font has at most 65,536 CIDs, so a real
    // font needs no more, and entries past this are ignored with a warning.
    static constexpr int maxMetricsEntries = 1 << 16;

    // Called by PdfFont::make. Success is valid.
    PdfCidFont(CrossRefTable* xref, const char* tag, ObjectRef id,
               std::unique_ptr<ByteString> baseName, PdfFontType type, ObjectRef embeddedRef,
               PdfDict* fontDict, PageWorkBudget* budget = nullptr);
    ~PdfCidFont() override;

    bool isCidKeyed() const override { return true; }
    int getWritingMode() const override;
    int nextChar(const char* bytes, int length, uint32_t* code, uint32_t* unicode, int unicodeSize,
                 int* unicodeLength, double* dx, double* dy, double* ox,
                 double* oy) const override;

    // codeToUnicode with a new reference for the caller, or null.
    CodeToUnicodeMap* acquireUnicodeMap() const;
    // The CMap's collection (not a copy), or null without a CMap.
    const ByteString* cmapCollection() const;
    // The CMap of the "Encoding" entry (borrowed), null only in a failed font.
    const CMap* getEncodingCMap() const { return encodingCMap.get(); }

    std::unique_ptr<ByteString> collectionName;  // "Registry-Ordering"
    RefPtr<CMap> encodingCMap;
    RefPtr<CodeToUnicodeMap> codeToUnicode;  // may be null
    bool codeToUnicodeByCode;           // true: looked up by code, false: by CID
    double defaultWidth;
    double defaultAdvanceY;
    double defaultOriginY;
    std::vector<CidWidthRange> widthRanges;        // sorted by firstCid
    std::vector<CidVerticalRange> verticalRanges;  // sorted by firstCid
    MemArray<uint32_t> cidToGidMap;     // null when none
    int32_t cidToGidMapLength;

private:
    bool build(CrossRefTable* xref, PdfDict* fontDict);
    void buildUnicodeMap(PdfDict* fontDict);
    // "ToUnicode" given as the name Identity-H or Identity-V: the identity
    // map, looked up by code, when the CMap's codes are the CIDs.
    void useIdentityToUnicodeName(PdfDict* fontDict);
    void readCidToGidMap(PdfDict* descendant);
    void readWidths(PdfArray* w);
    void readVerticalMetrics(PdfArray* w2);
};
