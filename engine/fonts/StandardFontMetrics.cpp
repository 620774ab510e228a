// Standard-font metrics: the width tables over the generated rows, the
// substitute fonts and the base-14 aliases.
#include "fonts/StandardFontMetrics.h"

#include <cstring>
#include <memory>

#include "fonts/BuiltinEncodings.h"
#include "foundation/ByteString.h"
#include "foundation/HashName.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

// Ties the static width rows of each standard font to its row in standardFontTable and resolves
// requested font names and descriptor flags to standard fonts. buildStandardFontWidths pairs the
// two arrays by index and hashes each font's rows into a table; widthOf can be asked from then
// until freeStandardFontWidths clears the pointers. The tables write their chain links into the
// shared rows, so building is the step that changes shared data. The alias search and the
// substitute table use constant data and do not depend on the build.
struct StandardFontWidthRows {
    GlyphWidthEntry* rows;
    int count;
};

}  // namespace

#include "fonts/StandardFontWidths.inc"

BuiltinFontWidthTable::BuiltinFontWidthTable(GlyphWidthEntry* rows, int count)
    : buckets(static_cast<GlyphWidthEntry**>(memAllocArray(count, sizeof(GlyphWidthEntry*)))),
      bucketCount(count) {
    // The first row put in a bucket copies this null as its chainNext, which is what ends every
    // chain.
    for (int i = 0; i < bucketCount; ++i) buckets[i] = nullptr;
    // Insertion at the head: within a chain later rows come first.
    for (int i = 0; i < count; ++i) {
        const uint32_t b = hashName(rows[i].glyphName, static_cast<uint32_t>(bucketCount));
        // Each row's old link is overwritten before the row becomes reachable, so the same rows
        // can be hashed again after a free.
        rows[i].chainNext = buckets[b];
        buckets[b] = &rows[i];
    }
}

// Only the bucket array goes; the rows are static and keep their last links.
BuiltinFontWidthTable::~BuiltinFontWidthTable() = default;

// Rows that share a bucket are told apart by a full name comparison. If a name occurred twice, the
// later row would answer, because it sits nearer the head of the chain.
bool BuiltinFontWidthTable::widthOf(const char* glyphName, uint16_t* width) const {
    if (bucketCount <= 0) return false;
    const uint32_t b = hashName(glyphName, static_cast<uint32_t>(bucketCount));
    for (const GlyphWidthEntry* e = buckets[b]; e; e = e->chainNext) {
        if (std::strcmp(e->glyphName, glyphName) == 0) {
            *width = e->advanceWidth;
            return true;
        }
    }
    return false;
}

// The indices follow the byte order of standardFontTable, where Bold precedes Oblique or Italic
// and Times-Roman comes last in its family, so they change if that table does. Entries 8 and 13,
// Symbol and ZapfDingbats, are never substitutes.
StandardFontEntry* const standardFontSubstituteTable[standardFontSubstituteCount] = {
    &standardFontTable[0],  &standardFontTable[3],  &standardFontTable[1],
    &standardFontTable[2],  &standardFontTable[4],  &standardFontTable[7],
    &standardFontTable[5],  &standardFontTable[6],  &standardFontTable[12],
    &standardFontTable[11], &standardFontTable[9],  &standardFontTable[10],
};

// The result is 0 to 11 and indexes standardFontSubstituteTable. Flags 2 + 64 + 262144 give 8 + 2
// + 1 = 11, Times-BoldItalic; FixedPitch outranks Serif, so flags 3 give 0, Courier.
int substitutionClass(int flags) {
    constexpr int fixedPitch = 1, serif = 2, italic = 64, forceBold = 262144;
    int cls = (flags & fixedPitch) ? 0 : (flags & serif) ? 8 : 4;
    if (flags & forceBold) cls += 2;
    if (flags & italic) cls += 1;
    return cls;
}

// findBase14Alias bisects these rows, so a new one must go in at its sorted place, with
// base14AliasCount raised to match. In byte order a comma precedes a hyphen and a hyphen precedes
// letters: "Arial,Italic", "Arial-Bold", "ArialMT".
const Base14Alias base14AliasMap[base14AliasCount] = {
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"ArialMT", "Helvetica"},
    {"Courier", "Courier"},
    {"Courier,Bold", "Courier-Bold"},
    {"Courier,BoldItalic", "Courier-BoldOblique"},
    {"Courier,Italic", "Courier-Oblique"},
    {"Courier-Bold", "Courier-Bold"},
    {"Courier-BoldOblique", "Courier-BoldOblique"},
    {"Courier-Oblique", "Courier-Oblique"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica", "Helvetica"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-Bold", "Helvetica-Bold"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-BoldOblique", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Helvetica-Oblique", "Helvetica-Oblique"},
    {"Symbol", "Symbol"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"Times-Bold", "Times-Bold"},
    {"Times-BoldItalic", "Times-BoldItalic"},
    {"Times-Italic", "Times-Italic"},
    {"Times-Roman", "Times-Roman"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
    {"ZapfDingbats", "ZapfDingbats"},
};

namespace {

// The owners of the tables that the rows' widthTable fields point to. Made
// on the first build, so that a configuration object living until exit is
// gone before they are.
std::unique_ptr<BuiltinFontWidthTable>* widthTableOwners() {
    static std::unique_ptr<BuiltinFontWidthTable> owners[standardFontCount];
    return owners;
}

}  // namespace

void buildStandardFontWidths() {
    UnwindGuard unwind([&] {
        // Tables built before the failure would be overwritten, unfreed, by
        // the next build: free them now.
        freeStandardFontWidths();
    });
    std::unique_ptr<BuiltinFontWidthTable>* owners = widthTableOwners();
    for (int i = 0; i < standardFontCount; ++i) {
        const StandardFontWidthRows& r = standardFontWidthRows[i];
        owners[i] = std::make_unique<BuiltinFontWidthTable>(r.rows, r.count);
        standardFontTable[i].widthTable = owners[i].get();
    }
}

void freeStandardFontWidths() {
    std::unique_ptr<BuiltinFontWidthTable>* owners = widthTableOwners();
    for (int i = 0; i < standardFontCount; ++i) {
        // The row lets go of the table before the table is deleted. Rows not built yet hold null
        // in both places, so this also works after a build that stopped halfway.
        standardFontTable[i].widthTable = nullptr;
        owners[i].reset();
    }
}

const Base14Alias* findBase14Alias(const ByteString* fontName) {
    if (!fontName) return nullptr;
    ByteString name;
    // Only the space character is dropped: "Times New Roman,Bold" becomes "TimesNewRoman,Bold" and
    // matches Times-Bold.
    for (int i = 0; i < fontName->length(); ++i) {
        if (fontName->byteAt(i) != ' ') name.appendChar(fontName->byteAt(i));
    }
    // The alias at low is never above the name, unless low is still 0. "ArialMT" narrows from
    // 0..65 through middles 32, 16, 8, 12, 10 and 11 and ends at row 10. A name that sorts before
    // "Arial" ends at row 0, so the final comparison is needed to reject it.
    int low = 0, high = base14AliasCount;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        if (name.compareCString(base14AliasMap[middle].alias) < 0) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return name.compareCString(base14AliasMap[low].alias) == 0 ? &base14AliasMap[low] : nullptr;
}
