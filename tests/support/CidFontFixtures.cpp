/*
 * Builds small PDF documents in memory, each showing a few letters in composite fonts whose
 * program is absent, unusual or reached through an unusual map. The one-page builders list their
 * object bodies in order and pass them to fontPage, which numbers them from 10; the two-page one
 * drives PdfBuilder itself. Within a builder the shown codes, widths and maps are keyed to one
 * another, so they change together. Builders that embed an installed font return an empty string
 * when it cannot be read, and fixtureOrCorpusFile turns that into a reason for its caller.
 */
#include "support/CidFontFixtures.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fontfile/TrueTypeFontFile.h"
#include "fontfile/Type1FontFile.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"
#include "support/TrueTypeTestFont.h"

namespace qvxtest {

namespace {

// One page of the given size showing content with font F1 = object 10 (and
// the font entries of moreFonts); further objects from 11 up as given (a
// body starting with "stream:" is a stream: its dictionary entries up to the
// first newline, then its data).
std::string fontPage(const std::string& size, const std::string& content,
                     const std::vector<std::string>& objects, const std::string& moreFonts = "") {
    // A body's place in the list is its object number less 10, so objects[0] is F1 and objects[3]
    // is object 13. The callers write references such as 12 0 R as literals, so a body inserted in
    // the middle of a list shifts the later ones and breaks them.
    std::map<int, std::string> numbered;
    for (size_t i = 0; i < objects.size(); ++i) numbered[static_cast<int>(10 + i)] = objects[i];
    return onePagePdf(size, "<< /Font << /F1 10 0 R " + moreFonts + " >> >>", content, numbered);
}

// Writes the low 16 bits as one bracketed code, highest digit first: 0x104 gives <0104>. Callers
// that join several codes into one string take the brackets off with substr(1, 4).
std::string hex4(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "<";
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s + ">";
}

const char kToUnicodeHead[] =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
    "1 begincodespacerange <0000> <FFFF> endcodespacerange ";
const char kToUnicodeTail[] = " endcmap CMapName currentdict /CMap defineresource pop end end";

}  // namespace

// The shown string holds only the CIDs 3 to 14, which say nothing of the letters, and the
// descriptor names no font file, so a reader can learn the letters only from the ToUnicode map.
std::string nonEmbeddedIdentityFontPdf() {
    // CID, Unicode value, Helvetica-Bold width.
    struct Glyph {
        unsigned cid, unicode, width;
    };
    const Glyph glyphs[] = {
        {3, 0x104, 722}, {4, 0x141, 611}, {5, 0x105, 556}, {6, 0x142, 278}, {7, 0x119, 556},
        {8, 0x17C, 500}, {9, 0x15B, 556}, {10, 0x107, 556}, {11, 0x144, 611}, {12, 0x41, 722},
        {13, 0x62, 611}, {14, 0x63, 556},
    };
    std::string show, widths, map;
    // Each row feeds three places under the same CID: the first adds 0003 to the shown string, 3
    // [722] to the widths and <0003> <0104> to the map. One bfchar block may hold at most 100
    // entries, which limits the table.
    for (const Glyph& g : glyphs) {
        show += hex4(g.cid).substr(1, 4);
        widths += std::to_string(g.cid) + " [" + std::to_string(g.width) + "] ";
        map += hex4(g.cid) + " " + hex4(g.unicode) + " ";
    }
    return fontPage(
        "320 80", "BT /F1 28 Tf 10 30 Td <" + show + "> Tj ET",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Arial,Bold /Encoding /Identity-H "
         "/DescendantFonts [11 0 R] /ToUnicode 13 0 R >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial,Bold /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W [" +
             widths + "] /FontDescriptor 12 0 R >>",
         "<< /Type /FontDescriptor /FontName /Arial,Bold /Flags 32 /FontBBox [-628 -376 2000 1010] "
         "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 153 >>",
         "stream:\n" + std::string(kToUnicodeHead) + std::to_string(std::size(glyphs)) +
             " beginbfchar " + map + "endbfchar" + kToUnicodeTail});
}

std::string japaneseCollectionFontPdf(bool vertical) {
    // "あいう 漢字AB)" in UCS-2; only the Japanese letters in vertical
    // writing, where stand-ins place Latin letters in other ways.
    const std::string text =
        vertical ? "<3042304430460020 6F225B57>" : "<3042304430460020 6F225B57 004100420029>";
    // Vertical writing advances downward, so the text starts near the top of a tall page. With no
    // DW2 entry each glyph moves one em, so six codes at 28 points run from y 290 to 122. An x of
    // 40 centres the column, because the default vertical origin lies at half the glyph's width.
    const std::string content = vertical ? "BT /F1 28 Tf 40 290 Td " + text + " Tj ET"
                                         : "BT /F1 28 Tf 10 30 Td " + text + " Tj ET";
    // The six numbers of W are two ranges of the form first, last, width: CIDs 1 to 95 and 231 to
    // 632 are 500 wide, and the rest fall back to the DW of 1000.
    return fontPage(
        vertical ? "80 320" : "320 80", content,
        {std::string("<< /Type /Font /Subtype /Type0 /BaseFont /QvxMinchoPro-Regular /Encoding /") +
             (vertical ? "UniJIS-UCS2-V" : "UniJIS-UCS2-H") + " /DescendantFonts [11 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /QvxMinchoPro-Regular /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /DW 1000 "
         "/W [1 95 500 231 632 500] /FontDescriptor 12 0 R >>",
         "<< /Type /FontDescriptor /FontName /QvxMinchoPro-Regular /Flags 6 "
         "/FontBBox [-437 -340 1147 1317] /ItalicAngle 0 /Ascent 1317 /Descent -349 "
         "/CapHeight 742 /StemV 80 >>"});
}

// japaneseStandInFontsPdf cuts this by index among three fonts: characters 0 to 2, 3 to 4 and 5 to
// 6. A change of length needs a matching change there, while japaneseAfterHeavyTextPdf reads up to
// the terminating zero.
const char16_t kStandInPage1Text[] = u"\u3042\u3044\u3046\u6F22\u5B57\u304B\u304D";
const char16_t kStandInPage2Text[] = u"\u304F\u3051\u3053AB";

std::string japaneseStandInFontsPdf() {
    // Copies count characters without looking for the terminator, so from + count must stay within
    // the text.
    auto ucs2 = [](const char16_t* text, size_t from, size_t count) {
        std::string out = "<";
        for (size_t i = from; i < from + count; ++i) out += hex4(text[i]).substr(1, 4);
        return out + ">";
    };
    // Page 1: F1 "あいう", F2 "漢字", F3 (vertical) "かき"; page 2: F4 "くけこAB".
    const std::string page1 = "BT /F1 28 Tf 10 130 Td " + ucs2(kStandInPage1Text, 0, 3) +
                              " Tj ET BT /F2 28 Tf 10 80 Td " + ucs2(kStandInPage1Text, 3, 2) +
                              " Tj ET BT /F3 28 Tf 250 150 Td " + ucs2(kStandInPage1Text, 5, 2) +
                              " Tj ET";
    const std::string page2 = "BT /F4 28 Tf 10 80 Td " + ucs2(kStandInPage2Text, 0, 5) + " Tj ET";
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 200] /Resources << /Font << "
                "/F1 20 0 R /F2 21 0 R /F3 22 0 R >> >> /Contents 4 0 R >>");
    b.stream(4, "", page1);
    b.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 200] /Resources << /Font << "
                "/F4 23 0 R >> >> /Contents 6 0 R >>");
    b.stream(6, "", page2);
    const char* const names[4] = {"QvxMinchoPro-Regular", "QvxGothicPro-Medium",
                                  "QvxMinchoPro-Bold", "QvxMaruGothic-Regular"};
    // Font i takes objects 20 + i, 30 + i and 40 + i for the Type 0 font, its descendant and its
    // descriptor. For i = 2 these are 22, 32 and 42: the F3 of page 1, the only one with the
    // vertical CMap.
    for (int i = 0; i < 4; ++i) {
        const std::string name = names[i];
        const std::string encoding = i == 2 ? "UniJIS-UCS2-V" : "UniJIS-UCS2-H";
        b.object(20 + i, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /" +
                             encoding + " /DescendantFonts [" + std::to_string(30 + i) +
                             " 0 R] >>");
        b.object(30 + i, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name +
                             " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                             "/Supplement 6 >> /DW 1000 /W [1 95 500 231 632 500] "
                             "/FontDescriptor " +
                             std::to_string(40 + i) + " 0 R >>");
        b.object(40 + i, "<< /Type /FontDescriptor /FontName /" + name +
                             " /Flags 6 /FontBBox [-437 -340 1147 1317] /ItalicAngle 0 "
                             "/Ascent 1317 /Descent -349 /CapHeight 742 /StemV 80 >>");
    }
    // Comes last because the table records where each object starts in the file.
    b.xref(PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// heavyBytes must not be negative, since it becomes a string's length through a cast to size_t.
std::string japaneseAfterHeavyTextPdf(int heavyBytes) {
    std::string labels = "<";
    for (const char16_t* c = kStandInPage1Text; *c; ++c) labels += hex4(*c).substr(1, 4);
    labels += ">";
    // The rendering mode set by Tr outlasts ET, so the second text object has to return it to 0;
    // otherwise the Japanese letters would stay as invisible as the run of x before them. The
    // letter x needs no escaping, so the literal string shows exactly heavyBytes letters.
    const std::string content = "BT /F2 1 Tf 3 Tr 0 0 Td (" +
                                std::string(static_cast<size_t>(heavyBytes), 'x') +
                                ") Tj ET BT 0 Tr /F1 28 Tf 10 80 Td " + labels + " Tj ET";
    return fontPage(
        "320 200", content,
        {"<< /Type /Font /Subtype /Type0 /BaseFont /QvxMinchoPro-Regular /Encoding "
         "/UniJIS-UCS2-H /DescendantFonts [11 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /QvxMinchoPro-Regular /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /DW 1000 "
         "/W [1 95 500 231 632 500] /FontDescriptor 12 0 R >>",
         "<< /Type /FontDescriptor /FontName /QvxMinchoPro-Regular /Flags 6 "
         "/FontBBox [-437 -340 1147 1317] /ItalicAngle 0 /Ascent 1317 /Descent -349 "
         "/CapHeight 742 /StemV 80 >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        "/F2 13 0 R");
}

std::string bfEncodingCMapPdf() {
    const std::string font = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (font.empty()) return "";
    const std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::make(
        reinterpret_cast<const unsigned char*>(font.data()), static_cast<int>(font.size())));
    if (!tt) return "";
    int unicodeCmap = -1;
    // Platform 3 with encoding 1 is the Windows Unicode table, which takes these letters'
    // character codes as they stand. If several match, the last is used; with none the index stays
    // -1 and no document is made.
    for (int i = 0; i < tt->cmapCount(); ++i) {
        if (tt->cmapPlatformId(i) == 3 && tt->cmapEncodingId(i) == 1) unicodeCmap = i;
    }
    if (unicodeCmap < 0) return "";
    auto gid = [&](char c) { return static_cast<unsigned>(tt->glyphForCode(unicodeCmap, c)); };
    // Codes 1 to 4 through bfchar; "o" through a bfrange of one code and
    // "l" again through the array form.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Bf def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange 3 beginbfchar " +
        hex4(1) + " " + hex4(gid('H')) + " " + hex4(2) + " " + hex4(gid('e')) + " " + hex4(3) +
        " " + hex4(gid('l')) + " endbfchar 2 beginbfrange " + hex4(4) + " " + hex4(4) + " " +
        hex4(gid('o')) + " " + hex4(5) + " " + hex4(5) + " [" + hex4(gid('l')) +
        "] endbfrange endcmap CMapName currentdict /CMap defineresource pop end end";
    // The codes shown are 1 2 3 5 4, that is H e l l o: 1 to 3 come from the bfchar block, 5 from
    // the array range and 4 from the plain range. As CIDToGIDMap is Identity, the values they map
    // to serve directly as glyph numbers.
    return fontPage(
        "240 80", "BT /F1 36 Tf 10 25 Td <00010002000300050004> Tj ET",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding 14 0 R "
         "/DescendantFonts [11 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 650 "
         "/CIDToGIDMap /Identity /FontDescriptor 12 0 R >>",
         "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 "
         "/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
         "/CapHeight 729 /StemV 80 /FontFile2 13 0 R >>",
         "stream:/Length1 " + std::to_string(font.size()) + "\n" + font,
         "stream:/Type /CMap /CMapName /Bf /CIDSystemInfo << /Registry (Adobe) /Ordering "
         "(Identity) /Supplement 0 >>\n" + cmap});
}

std::string type1UnderCidFontPdf() {
    const std::string font = readFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    if (font.empty()) return "";
    // The three parts that the stream's lengths give: the clear text up to
    // and including the line of "eexec", the encrypted part, and the
    // trailer of zeros.
    size_t clear = font.find("eexec");
    if (clear == std::string::npos) return "";
    clear += 5;
    while (clear < font.size() && (font[clear] == '\r' || font[clear] == '\n')) ++clear;
    const size_t zeros = font.find(std::string(64, '0'), clear);
    if (zeros == std::string::npos) return "";
    // Line ends before the zeros are left to the trailer. If clear is 1000 and the zeros start at
    // 5001 after one line feed, encryptedEnd becomes 5000 and the lengths are 1000, 4000 and the
    // remainder, which add up to the file's size. Stopping at clear keeps Length2 from going below
    // zero.
    size_t encryptedEnd = zeros;
    while (encryptedEnd > clear && (font[encryptedEnd - 1] == '\r' || font[encryptedEnd - 1] == '\n')) {
        --encryptedEnd;
    }
    const std::unique_ptr<Type1FontFile> t1(Type1FontFile::make(
        reinterpret_cast<const unsigned char*>(font.data()), static_cast<int>(font.size())));
    const std::vector<std::string> names = t1->glyphNamesInOrder();
    // Turns a glyph name into its place in the program's order, which serves as the CID: place 41
    // would give 0029. A name that is not there gives 0000, the CID of .notdef, so the document is
    // still made.
    auto cid = [&](const char* name) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return hex4(static_cast<unsigned>(i)).substr(1, 4);
        }
        return std::string("0000");
    };
    const std::string show = cid("H") + cid("e") + cid("l") + cid("l") + cid("o");
    return fontPage(
        "240 80", "BT /F1 36 Tf 10 25 Td <" + show + "> Tj ET",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /NimbusSans-Regular /Encoding /Identity-H "
         "/DescendantFonts [11 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NimbusSans-Regular /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
         "/FontDescriptor 12 0 R >>",
         "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 "
         "/FontBBox [-200 -300 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 "
         "/CapHeight 700 /StemV 80 /FontFile 13 0 R >>",
         "stream:/Length1 " + std::to_string(clear) + " /Length2 " +
             std::to_string(encryptedEnd - clear) + " /Length3 " +
             std::to_string(font.size() - encryptedEnd) + "\n" + font});
}

std::string bareTrueTypeSubsetPdf(bool damagedHinting, bool identityMap) {
    const std::string font = ttftest::bareSubsetFont(damagedHinting);
    // Entry n of the map is the glyph of CID n (two bytes each).
    const std::string cidToGid = std::string("\0\0\0\4\0\3\0\2\0\1", 10);
    // Both strings end at glyphs 1 2 3 4 3 2: directly with Identity, or as 4 3 2 1 2 3 sent
    // through the map, where CID 4 gives glyph 1. Widths follow the CID and not the glyph, so
    // glyph 1 advances 500 in one document and 503 in the other.
    const std::string show = identityMap ? "<0001000200030004 0003 0002>" : "<0004000300020001 0002 0003>";
    // The fifth body, object 14, is the map; with identityMap it is still passed along but no
    // object refers to it.
    std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAB+Shapes /Encoding /Identity-H "
        "/DescendantFonts [11 0 R] >>",
        std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAB+Shapes /CIDSystemInfo << "
                    "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
                    "/W [1 [500 501 502 503]] /CIDToGIDMap ") +
            (identityMap ? "/Identity" : "14 0 R") + " /FontDescriptor 12 0 R >>",
        "<< /Type /FontDescriptor /FontName /AAAAAB+Shapes /Flags 4 /FontBBox [0 -200 1000 800] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 13 0 R >>",
        "stream:/Length1 " + std::to_string(font.size()) + "\n" + font,
        "stream:\n" + cidToGid};
    return fontPage("320 80", "BT /F1 36 Tf 10 25 Td " + show + " Tj ET", objects);
}

std::string identityToUnicodeNamePdf(const char* baseFont, const char* toUnicodeName) {
    const std::string name = baseFont;
    if (name == "DejaVuSans" && readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").empty()) {
        return "";
    }
    // "Hello Łódź" as UTF-16 codes.
    const unsigned text[] = {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x141, 0xF3, 0x64, 0x17A};
    // Under Identity-H a code is also the CID, so the W entries below are keyed by the same
    // Unicode values: 0x141 is CID 321 with width 556, and the pair after 100 covers d and e.
    std::string show;
    for (unsigned u : text) show += hex4(u).substr(1, 4);
    return fontPage(
        "320 80", "BT /F1 28 Tf 10 30 Td <" + show + "> Tj ET",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H "
         "/DescendantFonts [11 0 R] /ToUnicode /" + toUnicodeName + " >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name + " /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 556 "
         "/W [32 [278] 72 [722] 100 [556 556] 108 [222] 111 [556] 243 [556] 321 [556] 378 [500]] "
         "/FontDescriptor 12 0 R >>",
         "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [-665 -325 2000 1006] "
         "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>"});
}

// makeDocument decides the path: when it is given, corpusFile is not looked at. *missing is
// written only when the result is empty. The document's name is fixed, so two calls with the same
// dir share one path.
std::string fixtureOrCorpusFile(const TempDir& dir, std::string (*makeDocument)(),
                                const char* corpusFile, std::string* missing) {
    if (makeDocument) {
        const std::string pdf = makeDocument();
        if (pdf.empty()) {
            *missing = "the fonts of fonts-dejavu-core and fonts-urw-base35";
            return "";
        }
        const std::string file = dir.file("cid.pdf");
        writeFile(file, pdf);
        return file;
    }
    const std::string file = corpusDir() + "/" + corpusFile;
    if (readFile(file).empty()) {
        *missing = "corpus file " + file;
        return "";
    }
    return file;
}

}  // namespace qvxtest
