/*
 * Builds small TrueType fonts in memory and takes fonts and PostScript text apart again, so that
 * tests can compare them. SimpleFont::tables() fills in plain default tables, the cmap and post
 * functions make the contents for replacements, and buildSfnt() lays tables out behind a directory
 * with offsets and checksums. readSfnt(), glyphOf() and sfntProblems() go the other way. The sfnt
 * numbers are big-endian and pass through be16(), be32(), get16() and get32().
 */
#include "support/TrueTypeTestFont.h"

#include "fontfile/FontFileTables.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace ttftest {

std::string be16(unsigned v) {
    std::string s(2, '\0');
    s[0] = static_cast<char>((v >> 8) & 0xFF);
    s[1] = static_cast<char>(v & 0xFF);
    return s;
}

std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }

unsigned get16(const std::string& s, size_t pos) {
    // A read past the end gives 0, so callers see zeros where a table is cut short.
    if (pos + 2 > s.size()) return 0;
    return (static_cast<unsigned char>(s[pos]) << 8) | static_cast<unsigned char>(s[pos + 1]);
}

unsigned get32(const std::string& s, size_t pos) { return (get16(s, pos) << 16) | get16(s, pos + 2); }

unsigned checksum(const std::string& data) {
    // The sum runs over 32-bit words and wraps modulo 2^32; a copy is padded with zeros so that
    // the last word is whole.
    std::string d = data;
    while (d.size() % 4) d.push_back('\0');
    unsigned sum = 0;
    for (size_t i = 0; i < d.size(); i += 4) sum += get32(d, i);
    return sum;
}

static unsigned tagValue(const std::string& tag) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(i < static_cast<int>(tag.size()) ? tag[i] : ' ');
    return v;
}

std::string buildSfnt(const std::vector<Table>& tablesIn, unsigned version, bool keepOrder) {
    std::vector<Table> tables = tablesIn;
    if (!keepOrder) {
        // An sfnt directory is sorted by tag. The sort is stable, so tables with equal tags stay
        // in the caller's order; keepOrder skips it to allow an unsorted directory.
        std::stable_sort(tables.begin(), tables.end(),
                         [](const Table& a, const Table& b) { return tagValue(a.tag) < tagValue(b.tag); });
    }
    const unsigned n = static_cast<unsigned>(tables.size());
    // e is the exponent of the largest power of two not above n: ten tables give e = 3, a search
    // range of 16 * 8 = 128 and a range shift of 160 - 128 = 32.
    unsigned e = 0;
    while ((2u << e) <= n) ++e;
    std::string dir = be32(version) + be16(n) + be16(16u << e) + be16(e) + be16(16 * n - (16u << e));
    std::string body;
    size_t headPos = std::string::npos;
    unsigned offset = 12 + 16 * n;
    for (const Table& t : tables) {
        std::string data = t.data;
        if (t.tag == "head" && data.size() >= 12) {
            // The checksum of head is taken with its adjustment field, four bytes at offset 8, set
            // to zero. A head too short to hold the field gets no adjustment.
            data.replace(8, 4, be32(0));
            headPos = offset;
        }
        dir += be32(tagValue(t.tag)) + be32(checksum(data)) + be32(offset) + be32(static_cast<unsigned>(data.size()));
        body += data;
        while (body.size() % 4) body.push_back('\0');
        offset = 12 + 16 * n + static_cast<unsigned>(body.size());
    }
    std::string font = dir + body;
    // With the field still zero the font sums to some S; storing 0xB1B0AFBA - S there brings the
    // whole font to 0xB1B0AFBA, the total sfntProblems() looks for. This has to be the last step,
    // since changing bytes afterwards would disturb the sum.
    if (headPos != std::string::npos) font.replace(headPos + 8, 4, be32(0xB1B0AFBAu - checksum(font)));
    return font;
}

std::vector<Table> readSfnt(const std::string& font) {
    std::vector<Table> tables;
    unsigned n = get16(font, 4);
    // A directory that does not fit gives no tables at all. Below, a table running past the end is
    // cut there, and one starting at or past the end is kept with empty data.
    if (12 + 16 * static_cast<size_t>(n) > font.size()) return tables;
    for (unsigned i = 0; i < n; ++i) {
        size_t r = 12 + 16 * i;
        Table t;
        t.tag = font.substr(r, 4);
        size_t off = get32(font, r + 8), len = get32(font, r + 12);
        if (off < font.size()) t.data = font.substr(off, std::min(len, font.size() - off));
        tables.push_back(t);
    }
    return tables;
}

Table* findTable(std::vector<Table>& tables, const std::string& tag) {
    for (Table& t : tables) {
        if (t.tag == tag) return &t;
    }
    return nullptr;
}

const Table* findTable(const std::vector<Table>& tables, const std::string& tag) {
    for (const Table& t : tables) {
        if (t.tag == tag) return &t;
    }
    return nullptr;
}

std::string glyphOf(const std::string& sfnt, int g) {
    std::vector<Table> t = readSfnt(sfnt);
    const Table* loca = findTable(t, "loca");
    const Table* glyf = findTable(t, "glyf");
    const Table* head = findTable(t, "head");
    if (!loca || !glyf || !head) return "?";
    // Offset 50 of head is the loca format: 0 means 16-bit entries holding half the byte offset,
    // otherwise entries are 32-bit byte offsets. Glyph g lies between entries g and g + 1; equal
    // entries make an empty glyph, returned as "" and so distinct from the "?" of a failure.
    bool longLoca = get16(head->data, 50) != 0;
    size_t a = longLoca ? get32(loca->data, 4 * g) : 2 * get16(loca->data, 2 * g);
    size_t b = longLoca ? get32(loca->data, 4 * g + 4) : 2 * get16(loca->data, 2 * g + 2);
    if (b < a || b > glyf->data.size()) return "?";
    return glyf->data.substr(a, b - a);
}

std::string sfntProblems(const std::string& font) {
    std::ostringstream p;
    const unsigned n = get16(font, 4);
    unsigned e = 0;
    while ((2u << e) <= n) ++e;
    if (get16(font, 6) != 16u << e || get16(font, 8) != e || get16(font, 10) != 16 * n - (16u << e))
        p << "search fields; ";
    size_t expect = 12 + 16 * static_cast<size_t>(n);
    unsigned prevTag = 0;
    for (unsigned i = 0; i < n; ++i) {
        size_t r = 12 + 16 * i;
        unsigned tag = get32(font, r), ck = get32(font, r + 4), off = get32(font, r + 8), len = get32(font, r + 12);
        std::string name = font.substr(r, 4);
        // Tags must rise strictly, so a repeated tag is reported as well.
        if (i > 0 && tag <= prevTag) p << "directory order at " << name << "; ";
        prevTag = tag;
        if (off != expect) p << name << " offset " << off << " expected " << expect << "; ";
        if (off + static_cast<size_t>(len) > font.size()) {
            p << name << " past the end; ";
            continue;
        }
        std::string data = font.substr(off, len);
        if (name == "head" && data.size() >= 12) data.replace(8, 4, be32(0));
        if (checksum(data) != ck) p << name << " checksum; ";
        // Tables must follow each other with no more than padding to 4 between them: offset 172
        // and length 54 end at 226, so the next is expected at 228.
        expect = (off + static_cast<size_t>(len) + 3) & ~static_cast<size_t>(3);
    }
    if (font.size() != expect) p << "file size " << font.size() << " expected " << expect << "; ";
    if (checksum(font) != 0xB1B0AFBAu) p << "checkSumAdjustment; ";
    return p.str();
}

std::string outlineGlyph(const std::vector<std::pair<int, int>>& points, size_t contourPoints) {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto [x, y] = points[i];
        if (i == 0 || x < xMin) xMin = x;
        if (i == 0 || y < yMin) yMin = y;
        if (i == 0 || x > xMax) xMax = x;
        if (i == 0 || y > yMax) yMax = y;
    }
    auto s16 = [](int v) { return be16(static_cast<unsigned>(v) & 0xFFFF); };
    // A contourPoints of 0 puts all points in one contour. Eight points with contourPoints 4 make
    // two contours, with end points 3 and 7.
    const size_t each = contourPoints ? contourPoints : points.size();
    const size_t contours = points.size() / each;
    std::string g = be16(static_cast<unsigned>(contours)) + s16(xMin) + s16(yMin) + s16(xMax) + s16(yMax);
    for (size_t c = 1; c <= contours; ++c) g += be16(static_cast<unsigned>(c * each - 1));  // end points
    g += be16(0);                                                                            // no instructions
    g += std::string(points.size(), '\x01');                         // on curve, 16-bit deltas
    int last = 0;
    // Each coordinate is stored as the difference from the previous point, all x before all y: x
    // values 60, 60, 440, 440 become 60, 0, 380, 0. last moves on only after the difference is
    // written.
    for (const auto& p : points) g += s16(p.first - last), last = p.first;
    last = 0;
    for (const auto& p : points) g += s16(p.second - last), last = p.second;
    return g;
}

std::string compositeGlyph(const std::vector<unsigned>& components) {
    // A contour count of -1 (0xFFFF) marks a composite glyph; its bounding box is left at zero.
    // Components {2, 1} get the flags 0x23 and then 0x03.
    std::string g = be16(0xFFFF) + std::string(8, '\0');
    for (size_t i = 0; i < components.size(); ++i) {
        // 16-bit offsets as x/y values; more components follow but the last.
        const unsigned flags = 0x0001 | 0x0002 | (i + 1 < components.size() ? 0x0020 : 0);
        g += be16(flags) + be16(components[i]) + be16(0) + be16(0);
    }
    return g;
}

std::string bareSubsetFont(bool damagedHinting) {
    SimpleFont f;
    f.glyphs = {"",
                outlineGlyph({{60, 0}, {60, 700}, {440, 700}, {440, 0}}),
                outlineGlyph({{40, 0}, {250, 720}, {460, 0}}),
                outlineGlyph({{60, 0}, {60, 700}, {200, 700}, {200, 140}, {460, 140}, {460, 0}}),
                outlineGlyph({{250, -10}, {30, 350}, {250, 710}, {470, 350}})};
    f.omit = {"cmap", "name", "post", "OS/2"};
    // maxp 1.0: points, contours, composite points and contours, zones,
    // twilight points, storage, function and instruction definitions,
    // stack elements, instruction bytes, component elements and depth.
    std::string maxp = be32(0x00010000) + be16(static_cast<unsigned>(f.glyphs.size()));
    for (unsigned v : {16u, 1u, 0u, 0u, 2u, 0u, 0u, 2u, 0u, 64u, 0u, 0u, 0u}) maxp += be16(v);
    // Function 0 pops its argument; in the damaged program function 1
    // ends in an NPUSHW that claims 83 words where the program ends.
    const std::string fpgm = damagedHinting ? std::string("\xB0\x00\x2C\x21\x2D\xB0\x01\x2C\x41\x53", 10)
                                            : std::string("\xB0\x00\x2C\x21\x2D", 5);
    // prep: push 7, call function 0.
    const std::string prep("\xB0\x07\xB0\x00\x2B", 5);
    // maxp replaces the default table, whose limits are zero; the other three are added. The
    // programs are built with explicit lengths because they contain zero bytes.
    f.extra = {{"maxp", maxp}, {"cvt ", be16(0) + be16(524) + be16(729)}, {"fpgm", fpgm}, {"prep", prep}};
    return f.bytes();
}

SimpleFont compositeFont(bool unsound) {
    SimpleFont f;
    f.glyphs = {"", outlineGlyph({{0, 0}, {0, 700}, {500, 700}, {500, 0}}), compositeGlyph({1})};
    // In the unsound font glyph 3 contains itself, 4 and 5 contain each other, 6 joins the sound
    // glyph 2 with glyph 3, and 7 leads into the chain below. The sound font fills the same five
    // places with references to glyphs 1 and 2, so later glyph numbers agree.
    if (unsound) {
        for (const std::vector<unsigned>& c : std::vector<std::vector<unsigned>>{{3}, {5}, {4}, {2, 3}, {8}}) {
            f.glyphs.push_back(compositeGlyph(c));
        }
    } else {
        for (const std::vector<unsigned>& c : std::vector<std::vector<unsigned>>{{1}, {2}, {1}, {2, 1}, {2}}) {
            f.glyphs.push_back(compositeGlyph(c));
        }
    }
    // Glyphs 8 to 22 each contain the next and 23 contains the outline glyph 1, so glyph 8 nests
    // 16 composites deep; glyph 7 of the unsound font makes it 17.
    for (unsigned g = 8; g <= 23; ++g) f.glyphs.push_back(compositeGlyph({g < 23 ? g + 1 : 1}));
    return f;
}

std::string cmapFormat0(const std::vector<int>& glyphIds, int lengthField) {
    // 262 is six header bytes plus 256 one-byte glyph numbers. A lengthField of 0 or more is
    // written in its place without changing the data.
    std::string s = be16(0) + be16(lengthField >= 0 ? lengthField : 262) + be16(0);
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i < static_cast<int>(glyphIds.size()) ? glyphIds[i] : 0));
    return s;
}

std::string cmapFormat4(std::vector<Segment> segments) {
    // Format 4 must end with a segment reaching 0xFFFF. The added one has delta 1, and 0xFFFF + 1
    // is glyph 0 modulo 65536. Nothing is sorted here: the caller gives the segments in ascending
    // order.
    if (segments.empty() || segments.back().end != 0xFFFF) segments.push_back({0xFFFF, 0xFFFF, 1, {}});
    const unsigned segCount = static_cast<unsigned>(segments.size());
    std::string ends, starts, deltas, ranges, glyphArray;
    // idRangeOffset counts from its own slot to the glyph array entry.
    for (unsigned i = 0; i < segCount; ++i) {
        const Segment& s = segments[i];
        ends += be16(s.end);
        starts += be16(s.start);
        deltas += be16(static_cast<unsigned>(s.delta) & 0xFFFF);
        if (s.glyphs.empty()) {
            ranges += be16(0);
        } else {
            // For slot 1 of 3 with ten bytes already in the glyph array, 2 * (3 - 1) = 4 bytes
            // lead to the end of the slots, and 4 + 10 gives 14.
            unsigned ro = 2 * (segCount - i) + static_cast<unsigned>(glyphArray.size());
            ranges += be16(ro);
            for (unsigned g : s.glyphs) glyphArray += be16(g);
        }
    }
    unsigned e = 0;
    while ((2u << e) <= segCount) ++e;
    std::string body = be16(2 * segCount) + be16(2u << e) + be16(e) + be16(2 * segCount - (2u << e)) + ends +
                       be16(0) + starts + deltas + ranges + glyphArray;
    return be16(4) + be16(static_cast<unsigned>(body.size() + 6)) + be16(0) + body;
}

std::string cmapFormat6(unsigned firstCode, const std::vector<unsigned>& glyphIds) {
    std::string s = be16(6) + be16(static_cast<unsigned>(10 + 2 * glyphIds.size())) + be16(0) + be16(firstCode) +
                    be16(static_cast<unsigned>(glyphIds.size()));
    for (unsigned g : glyphIds) s += be16(g);
    return s;
}

std::string cmapTable(const std::vector<Subtable>& subtables) {
    std::string head = be16(0) + be16(static_cast<unsigned>(subtables.size()));
    std::string data;
    // Offsets count from the start of the cmap table: with two subtables the header takes 20
    // bytes, so a first one of 262 bytes puts the second at 282.
    unsigned base = 4 + 8 * static_cast<unsigned>(subtables.size());
    for (const Subtable& s : subtables) {
        head += be16(s.platform) + be16(s.encoding) + be32(base + static_cast<unsigned>(data.size()));
        data += s.data;
    }
    return head + data;
}

std::string postFormat2(const std::vector<std::string>& names, bool reverseStrings) {
    std::vector<std::string> custom;
    std::vector<int> which;  // -1 - custom string number, or standard index
    for (const std::string& n : names) {
        int std = -1;
        for (int i = 0; i < macStandardGlyphCount; ++i) {
            if (n == macStandardGlyphNames[i]) std = i;
        }
        if (std >= 0) {
            which.push_back(std);
        } else {
            // Equal custom names share one string. The first string is noted as -1 and the second
            // as -2, which leaves 0 and up for the standard indexes.
            auto it = std::find(custom.begin(), custom.end(), n);
            if (it == custom.end()) {
                custom.push_back(n);
                it = custom.end() - 1;
            }
            which.push_back(-1 - static_cast<int>(it - custom.begin()));
        }
    }
    const int nc = static_cast<int>(custom.size());
    std::string s = be32(0x00020000) + std::string(28, '\0') + be16(static_cast<unsigned>(names.size()));
    for (int w : which) {
        int k = w >= 0 ? w : -1 - w;
        // Reversing changes where strings are stored, not what glyphs are called: of two custom
        // names the first gets index 259 and its string is written second.
        if (w < 0 && reverseStrings) k = nc - 1 - k;
        s += be16(w >= 0 ? static_cast<unsigned>(w) : static_cast<unsigned>(258 + k));
    }
    for (int k = 0; k < nc; ++k) {
        const std::string& str = custom[reverseStrings ? nc - 1 - k : k];
        s.push_back(static_cast<char>(str.size()));
        s += str;
    }
    return s;
}

std::vector<Table> SimpleFont::tables() const {
    const int n = static_cast<int>(glyphs.size());
    std::string glyfData = glyf;
    std::vector<unsigned> loca = locaEntries;
    // Glyphs are laid out only when no loca entries were given; otherwise glyf and locaEntries are
    // used as they stand, and glyphs only supplies the count.
    if (loca.empty()) {
        glyfData.clear();
        for (const std::string& g : glyphs) {
            loca.push_back(static_cast<unsigned>(glyfData.size()));
            glyfData += g;
            // Short entries hold half the offset, so without this byte the start of a glyph after
            // an odd-length one could not be expressed.
            if (locaFormat == 0 && glyfData.size() % 2) glyfData.push_back('\0');
        }
        loca.push_back(static_cast<unsigned>(glyfData.size()));
    }
    std::string locaData;
    for (unsigned v : loca) locaData += locaFormat == 0 ? be16(v / 2) : be32(v);

    std::string head = be32(0x00010000) + be32(0x00010000) + be32(0) + be32(0x5F0F3CF5) + be16(0) + be16(1000) +
                       std::string(16, '\0') + be16(0) + be16(static_cast<unsigned>(-200) & 0xFFFF) + be16(1000) +
                       be16(800) + be16(0) + be16(8) + be16(2) + be16(static_cast<unsigned>(locaFormat)) + be16(0);
    const int nhm = numHMetrics >= 0 ? numHMetrics : n;
    std::string hhea = be32(0x00010000) + be16(800) + be16(static_cast<unsigned>(-200) & 0xFFFF) + be16(0) +
                       be16(1000) + std::string(22, '\0') + be16(static_cast<unsigned>(nhm));
    std::string maxp = be32(0x00010000) + be16(static_cast<unsigned>(maxpGlyphs >= 0 ? maxpGlyphs : n)) +
                       std::string(26, '\0');
    std::string hmtx;
    // The first nhm glyphs get an advance and a side bearing, the rest a bearing alone: five
    // glyphs with nhm 3 take 3 * 4 + 2 * 2 = 16 bytes. The values grow with g, so that
    // neighbouring glyphs can be told apart.
    for (int g = 0; g < nhm; ++g) hmtx += be16(500 + static_cast<unsigned>(g)) + be16(10 + static_cast<unsigned>(g));
    for (int g = nhm; g < n; ++g) hmtx += be16(20 + static_cast<unsigned>(g));
    std::string cmapData = cmap;
    if (cmapData.empty()) {
        // Five glyphs give the codes 'A' to 'D', which the delta 1 - 'A' turns into glyphs 1 to 4.
        cmapData = cmapTable({{3, 1, cmapFormat4({{'A', static_cast<unsigned>('A' + (n > 1 ? n - 2 : 0)),
                                                    1 - 'A', {}}})}});
    }
    std::string postData = post.empty() ? be32(0x00030000) + std::string(28, '\0') : post;
    std::string os2 = be16(1) + be16(500) + be16(400) + be16(5) + be16(0) + std::string(76, '\0');
    std::vector<Table> t = {
        {"head", head}, {"hhea", hhea}, {"maxp", maxp}, {"hmtx", hmtx}, {"loca", locaData},
        {"glyf", glyfData}, {"cmap", cmapData}, {"name", be16(0) + be16(0) + be16(6)},
        {"post", postData}, {"OS/2", os2},
    };
    std::vector<Table> out;
    for (const Table& x : t) {
        if (std::find(omit.begin(), omit.end(), x.tag) == omit.end()) out.push_back(x);
    }
    // Extras are applied after omissions, so a tag named in both ends up present with the extra's
    // data.
    for (const Table& x : extra) {
        Table* existing = findTable(out, x.tag);
        if (existing) {
            existing->data = x.data;
        } else {
            out.push_back(x);
        }
    }
    return out;
}

ParsedFont parse(const std::string& bytes) {
    ParsedFont p;
    // The copy sits behind a pointer so that the address handed to make() stays the same when the
    // ParsedFont is moved.
    p.data = std::make_unique<std::string>(bytes);
    p.font.reset(TrueTypeFontFile::make(reinterpret_cast<const unsigned char*>(p.data->data()),
                                        static_cast<int>(p.data->size())));
    return p;
}

void appendToString(void* stream, const char* data, int length) {
    static_cast<std::string*>(stream)->append(data, static_cast<size_t>(length));
}

std::vector<std::string> hexStringsOf(const std::string& ps, const std::string& arrayName) {
    std::vector<std::string> out;
    size_t p = ps.find("/" + arrayName + " [");
    if (p == std::string::npos) return out;
    size_t end = ps.find("] def", p);
    if (end == std::string::npos) return out;
    for (size_t q = p; q < end; ++q) {
        if (ps[q] != '<') continue;
        std::string bytes;
        int hi = -1;
        // This loop carries q to the '>', so the outer one goes on after the string. Characters
        // other than hex digits are skipped and an unpaired last digit is dropped: "<41 4>" gives
        // the single byte 0x41.
        for (++q; q < end && ps[q] != '>'; ++q) {
            char c = ps[q];
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0) continue;
            if (hi < 0) {
                hi = v;
            } else {
                bytes.push_back(static_cast<char>(hi * 16 + v));
                hi = -1;
            }
        }
        out.push_back(bytes);
    }
    return out;
}

std::string sfntOfStrings(const std::vector<std::string>& strings) {
    std::string out;
    // A string of odd length gives up its last byte, which in a Type 42 font is padding: five
    // bytes contribute four.
    for (const std::string& s : strings) out += s.size() % 2 ? s.substr(0, s.size() - 1) : s;
    return out;
}

std::string paddedShortLocaFont(const std::string& font, bool reverse, size_t emptyFrom) {
    std::vector<Table> tables = readSfnt(font);
    Table* loca = findTable(tables, "loca");
    Table* glyf = findTable(tables, "glyf");
    const Table* head = findTable(tables, "head");
    if (!loca || !glyf || !head || get16(head->data, 50) != 0) return std::string();
    const size_t n = loca->data.size() / 2 - 1;
    std::vector<std::string> glyphs;
    for (size_t i = 0; i < n; ++i) {
        size_t a = 2 * get16(loca->data, 2 * i), b = 2 * get16(loca->data, 2 * i + 2);
        std::string g = b > a && i < emptyFrom ? glyf->data.substr(a, b - a) : std::string();
        // Lengths from a short loca are even and the padding is too, so new offsets can be halved
        // exactly. Empty glyphs get none and stay empty.
        if (!g.empty()) g += std::string(14, '\0');
        glyphs.push_back(g);
    }
    size_t total = 0;
    for (const std::string& g : glyphs) total += g.size();
    for (std::string& g : glyphs) {
        // 131070 is 2 * 65535, the highest offset a short loca can hold; glyphs get 16 more bytes
        // in index order while the total stays within it.
        if (!g.empty() && total + 16 <= 131070) {
            g += std::string(16, '\0');
            total += 16;
        }
    }
    std::vector<size_t> start(n, 0);
    std::string newGlyf;
    for (size_t k = 0; k < n; ++k) {
        size_t i = reverse ? n - 1 - k : k;
        start[i] = newGlyf.size();
        newGlyf += glyphs[i];
    }
    // An empty glyph takes the offset of the next non-empty glyph above it
    // (or the end), so that sorting by (offset, index) leaves it empty.
    std::string newLoca;
    size_t next = newGlyf.size();
    std::vector<size_t> entry(n);
    // Reversed glyphs of padded sizes 20, 0 and 30 start at 30, 30 and 0, and the entries become
    // 30, 0, 0 and the end, 50. In sorted order glyph 1 spans 0 to 0, glyph 2 spans 0 to 30 and
    // glyph 0 spans 30 to 50.
    for (size_t k = n; k-- > 0;) {
        entry[k] = glyphs[k].empty() ? next : start[k];
        if (!glyphs[k].empty()) next = start[k];
    }
    if (!reverse) {
        for (size_t i = 0; i < n; ++i) entry[i] = start[i];
    }
    for (size_t i = 0; i < n; ++i) newLoca += be16(static_cast<unsigned>(entry[i] / 2));
    newLoca += be16(static_cast<unsigned>(newGlyf.size() / 2));
    loca->data = newLoca;
    glyf->data = newGlyf;
    return buildSfnt(tables);
}

}  // namespace ttftest
