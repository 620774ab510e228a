// Helpers of the TrueType tests: building sfnt files table by table,
// reading them back, small synthetic fonts, and pulling the /sfnts data out
// of a Type 42 font resource.
#pragma once

#include "fontfile/TrueTypeFontFile.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ttftest {

struct Table {
    std::string tag;
    std::string data;
};

std::string be16(unsigned v);
std::string be32(unsigned v);
unsigned get16(const std::string& s, size_t pos);
unsigned get32(const std::string& s, size_t pos);
unsigned checksum(const std::string& data);

// A complete sfnt: the tables in the order given (sorted by tag unless
// keepOrder), each at a multiple of 4 after the directory, with right
// checksums and head.checkSumAdjustment.
std::string buildSfnt(const std::vector<Table>& tables, unsigned version = 0x00010000,
                      bool keepOrder = false);

// The tables of an sfnt in directory order (each cut from the file by its
// record); empty when the directory does not fit the data.
std::vector<Table> readSfnt(const std::string& font);
Table* findTable(std::vector<Table>& tables, const std::string& tag);
const Table* findTable(const std::vector<Table>& tables, const std::string& tag);
// Glyph g of an sfnt, cut from its glyf table by its loca entries; "?" when
// the tables are missing or the entries do not fit.
std::string glyphOf(const std::string& sfnt, int g);

// Where Debian's fonts-dejavu-core puts its TrueType files (with the slash).
inline const char* const kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

// Problems of a file that claims to be well formed: directory sorted and
// consistent, tables 4-aligned right after it, checksums and
// checkSumAdjustment right. Empty when none.
std::string sfntProblems(const std::string& font);

// A small TrueType font. Glyph g's data is glyphs[g] (any bytes); the loca
// is built from them unless locaEntries is given (offsets into glyf, before
// halving). The font has cmap (format 4 over codes 'A'.. mapping to glyphs
// 1..), name, post (format 3), OS/2 and full metrics unless changed.
struct SimpleFont {
    std::vector<std::string> glyphs;
    std::vector<unsigned> locaEntries;
    std::string glyf;           // used with locaEntries
    int locaFormat = 1;
    int numHMetrics = -1;       // -1: one per glyph
    int maxpGlyphs = -1;        // -1: the number of glyphs
    std::string cmap;           // empty: the default
    std::string post;           // empty: format 3
    std::vector<std::string> omit;  // tags to leave out
    std::vector<Table> extra;   // further tables
    std::vector<Table> tables() const;
    std::string bytes() const { return buildSfnt(tables()); }
};

// Glyph data: a simple glyph of one closed contour through the points
// (all on the curve; with contourPoints, of closed contours of that many
// points each, in turn), and a composite glyph of the given glyphs, each
// placed at (0, 0).
std::string outlineGlyph(const std::vector<std::pair<int, int>>& points, size_t contourPoints = 0);
std::string compositeGlyph(const std::vector<unsigned>& components);

// A font of composite glyphs: glyph 1 is an outline, glyph 2 a composite
// of it, and glyphs 8 to 23 a chain of sixteen composites (each of the next
// one, the last of glyph 1). With unsound set, glyph 3 refers to itself, 4
// and 5 refer to each other, 6 uses 2 and 3, and 7 puts a seventeenth level
// on the chain; without, glyphs 3 to 7 are composites of glyphs 1 and 2.
SimpleFont compositeFont(bool unsound);

// A font of four outline glyphs (1: a bar, 2: a triangle, 3: an L, 4: a
// diamond; glyph 0 empty) as some PDF libraries' subsetters write it: the
// tables cvt, fpgm, head, hhea, hmtx, maxp, prep, loca and glyf alone, with
// no cmap, name, post or OS/2, and maxp counts that let its hinting
// programs run. With damagedHinting its font program breaks off inside a
// function definition, so that a TrueType interpreter stops on it before
// any glyph (FreeType's hinted loads fail, its unhinted ones do not).
std::string bareSubsetFont(bool damagedHinting);

// cmap subtables and tables.
std::string cmapFormat0(const std::vector<int>& glyphIds, int lengthField = -1);
// segments: {start, end, idDelta, glyphs (idRangeOffset form when not empty)}
struct Segment {
    unsigned start, end;
    int delta;
    std::vector<unsigned> glyphs;
};
std::string cmapFormat4(std::vector<Segment> segments);
std::string cmapFormat6(unsigned firstCode, const std::vector<unsigned>& glyphIds);
// A cmap table of the given subtables, each with its platform/encoding.
struct Subtable {
    unsigned platform, encoding;
    std::string data;
};
std::string cmapTable(const std::vector<Subtable>& subtables);
// 'post' format 2.0 with names: glyph i has names[i] (a standard Mac name
// index when it is one, else a new string); strings are stored in the order
// given by stringOrder (default: first use).
std::string postFormat2(const std::vector<std::string>& names, bool reverseStrings = false);

// A parsed font together with the bytes it reads (null when the parse
// fails).
struct ParsedFont {
    std::unique_ptr<std::string> data;
    std::unique_ptr<TrueTypeFontFile> font;
    TrueTypeFontFile* operator->() const { return font.get(); }
    TrueTypeFontFile* get() const { return font.get(); }
    explicit operator bool() const { return font != nullptr; }
};
ParsedFont parse(const std::string& bytes);

// FontWriteFunc appending to a std::string.
void appendToString(void* stream, const char* data, int length);

// The hex strings of the array that begins with "/<arrayName> [" in a
// PostScript text, each decoded to bytes.
std::vector<std::string> hexStringsOf(const std::string& ps, const std::string& arrayName);
// The sfnt that a /sfnts array carries: the strings joined, each string of
// odd length without its last byte.
std::string sfntOfStrings(const std::vector<std::string>& strings);

// A copy of a font with a short loca whose every non-empty glyph gets zero
// bytes appended (14, or 30 for the first ones, so that the data come close
// to the 128 KiB the format addresses; a 4n-byte glyph becomes 4n + 2
// bytes), stored in reverse glyph order when reverse is set: a font whose
// glyph data fit the short format only until they are aligned to 4 bytes
// again. Glyphs from emptyFrom on lose their outlines, so that the last
// glyphs with data are the chosen ones.
std::string paddedShortLocaFont(const std::string& font, bool reverse, size_t emptyFrom);

}  // namespace ttftest
