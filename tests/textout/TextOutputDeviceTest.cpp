// The text-extraction device: the three modes on pages written here, and
// the words of Raw 1 against mutool's text output over the corpus.
#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "support/CidFontFixtures.h"
#include "support/HeapWatch.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"
#include "support/TrueTypeTestFont.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qvxtest::TempDir;

// A one-page PDF (612 x 792) whose content uses Helvetica as /F1.
std::string textPdf(const std::string& content) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.stream(4, "", content);
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

class EngineHold {
public:
    EngineHold() {
        initEngineStrings();
        acquireRasterEngineConfig();
    }
    ~EngineHold() { releaseRasterEngineConfig(); }
};

// The text of every page of a file in a mode (one entry per page).
std::vector<std::string> pagesText(const std::string& path, const std::string& password, int mode,
                                   int* result = nullptr) {
    EngineHold hold;
    std::vector<std::string> pages;
    std::unique_ptr<PdfDocument> document;
    const char* pw = password.empty() ? nullptr : password.c_str();
    int opened = openTextDocument(path.c_str(), pw, pw, &document);
    if (result) *result = opened;
    if (opened != TextConversionResult::Ok) return pages;
    TextOutputDevice device;
    for (int page = 1; page <= document->pageCount(); ++page) {
        pages.push_back(drawPageText(document.get(), page, 72, &device) ? device.pageText(mode)
                                                                      : std::string());
    }
    return pages;
}

std::string pageText(const std::string& content, int mode) {
    TempDir dir;
    std::string path = dir.file("t.pdf");
    qvxtest::writeFile(path, textPdf(content));
    std::vector<std::string> pages = pagesText(path, "", mode);
    return pages.empty() ? "<no page>" : pages[0];
}

TEST(TextOutputDevice, ModesOnOnePage) {
    // Drawn bottom line first; the second line in two operations, the
    // second one starting with a space, and a TJ with kerning and a gap.
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (Second) Tj ET\n"
        "BT /F1 12 Tf 72 720 Td (First line) Tj ( goes on) Tj ET\n"
        "BT /F1 12 Tf 72 680 Td [(W) 120 (ord) -400 (next)] TJ ET\n"
        "BT /F1 12 Tf 72 640 Td (caf\\351 \\(x < y\\)) Tj ET\n";
    struct Case {
        int mode;
        const char* want;
    };
    const Case cases[] = {
        {TextOutputDevice::Raw1, "Second\nFirst line goes on\nWord next\ncaf\xC3\xA9 (x < y)\n"},
        {TextOutputDevice::Raw2, "Second\nFirst line\ngoes on\nWord next\ncaf\xC3\xA9 (x < y)\n"},
        // Top to bottom; the larger gap before the last line leaves an
        // empty line.
        {TextOutputDevice::Layout, "First line goes on\nSecond\nWord next\n\ncaf\xC3\xA9 (x < y)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageText(content, c.mode), c.want) << "mode " << c.mode;
    }
}

// The text tool says why a document does not open, besides its result
// code, and prints the text of one that does.
TEST(TextOutputDevice, ToolSaysWhyADocumentDoesNotOpen) {
    TempDir dir;
    qvxtest::writeFile(dir.file("text.pdf"), textPdf("BT /F1 12 Tf 72 700 Td (Tool text) Tj ET"));
    qvxtest::writeFile(dir.file("notes.pdf"), "plain text, not a PDF file\n");
    const struct {
        std::string file;
        int result;
        std::string output;
    } cases[] = {
        {dir.file("text.pdf"), 0, "Tool text\n\f"},
        {dir.file("missing.pdf"), 1,
         "textextract: " + dir.file("missing.pdf") + ": the document does not open: No such file or directory\n"},
        {dir.file("notes.pdf"), 1,
         "textextract: " + dir.file("notes.pdf") +
             ": the document does not open: not a PDF file, or damaged beyond repair\n"},
    };
    for (const auto& c : cases) {
        const qvxtest::CommandResult r = qvxtest::runCommand({QVX_TEXTEXTRACT, c.file}, true);
        EXPECT_EQ(r.exitCode, c.result) << c.file;
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(TextOutputDevice, GapBeforeASmallerGlyphIsJudgedByItsOwnSize) {
    // A 12 pt "T" (611/1000 wide, so it ends at 79.332) and a 7 pt
    // subscript "1" two points lower. A gap of 1.3 pt is a thin space for
    // the 7 pt glyph (over 0.15 of its size) though not for the 12 pt one.
    struct Case {
        const char* x;
        const char* want;
    };
    const Case cases[] = {{"79.832", "T1\n"}, {"80.632", "T 1\n"}};
    for (const Case& c : cases) {
        std::string content = std::string("BT /F1 12 Tf 1 0 0 1 72 700 Tm (T) Tj /F1 7 Tf 1 0 0 1 ") + c.x +
                              " 698 Tm (1) Tj ET\n";
        EXPECT_EQ(pageText(content, TextOutputDevice::Raw1), c.want) << c.x;
        EXPECT_EQ(pageText(content, TextOutputDevice::Layout), c.want) << c.x;
    }
}

TEST(TextOutputDevice, LayoutKeepsTwoColumnsSideBySide) {
    // The left column is drawn whole before the right one, as two-column
    // documents usually are.
    std::string content = "BT /F1 10 Tf\n";
    for (int i = 0; i < 6; ++i) {
        content += "1 0 0 1 72 " + std::to_string(700 - 14 * i) + " Tm (Left column line " +
                   std::to_string(i) + ") Tj\n";
    }
    for (int i = 0; i < 6; ++i) {
        content += "1 0 0 1 320 " + std::to_string(700 - 14 * i) + " Tm (Right column row " +
                   std::to_string(i) + ") Tj\n";
    }
    content += "ET\n";

    std::vector<std::string> raw = qvxtest::splitLines(pageText(content, TextOutputDevice::Raw1));
    ASSERT_EQ(raw.size(), 12u);
    EXPECT_EQ(raw[0], "Left column line 0");
    EXPECT_EQ(raw[6], "Right column row 0");

    std::vector<std::string> layout = qvxtest::splitLines(pageText(content, TextOutputDevice::Layout));
    ASSERT_EQ(layout.size(), 6u);
    size_t column = std::string::npos;
    for (int i = 0; i < 6; ++i) {
        const std::string left = "Left column line " + std::to_string(i);
        const std::string right = "Right column row " + std::to_string(i);
        ASSERT_EQ(layout[i].rfind(left, 0), 0u) << layout[i];
        size_t at = layout[i].find(right);
        ASSERT_NE(at, std::string::npos) << layout[i];
        EXPECT_GE(at, left.size() + 2) << layout[i];
        // The right column starts at the same place on every line.
        if (column == std::string::npos) column = at;
        EXPECT_EQ(at, column) << layout[i];
    }
}

// Layout sets words at their columns with spaces, at most 4,096 a row, and
// a bounded number over the page: 10,000 rows, each a letter at the far
// right in a tiny font (thousands of columns from the one at the left),
// are written in megabytes, not the 40 MB the columns would take, every
// letter kept.
TEST(TextOutputDevice, LayoutSpacesOverAPageAreBounded) {
    const int rows = 10000;
    std::string content = "BT /F1 0.001 Tf 1 0 0 1 1 700 Tm (B) Tj\n";
    for (int i = 0; i < rows; ++i) {
        content += "1 0 0 1 600 " + std::to_string(1 + i * 0.002) + " Tm (A) Tj\n";
    }
    content += "ET";
    const std::string text = pageText(content, TextOutputDevice::Layout);
    EXPECT_EQ(std::count(text.begin(), text.end(), 'A'), rows);
    EXPECT_EQ(std::count(text.begin(), text.end(), 'B'), 1);
    EXPECT_GT(text.size(), size_t(8) << 20);  // the first rows keep their columns
    EXPECT_LT(text.size(), size_t(20) << 20);
}

TEST(TextOutputDevice, LigaturesAndControlCharacters) {
    // A ToUnicode map gives a ligature and a control character.
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.stream(4, "", "BT /F1 12 Tf 72 700 Td (abc) Tj ET");
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>");
    b.stream(6, "",
             "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
             "1 begincodespacerange <00> <FF> endcodespacerange\n"
             "3 beginbfchar <61> <0041> <62> <FB01> <63> <0007> endbfchar\n"
             "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    TempDir dir;
    std::string path = dir.file("lig.pdf");
    qvxtest::writeFile(path, b.data());
    std::vector<std::string> pages = pagesText(path, "", TextOutputDevice::Raw1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], "Afi\n");
}

// --- Raw 1 against mutool over the corpus -----------------------------------------

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    auto flush = [&]() {
        if (!word.empty()) out.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            flush();
        } else if (text.compare(i, 2, "\xC2\xA0") == 0) {
            flush();
            ++i;
        } else if (text.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            // mutool writes U+FFFD for a glyph without Unicode; ours
            // leaves such glyphs out.
            i += 2;
        } else {
            word += static_cast<char>(c);
        }
    }
    flush();
    return out;
}

// Files and pages whose words differ from mutool's, with the reason. Page
// 0 stands for every page of the file. fontLayer marks the differences that
// come from glyphs to which the font layer gives no Unicode value (the
// extraction cannot write what it is not given); programAdvances those where
// mutool measures the gaps between glyphs with the advances of the font
// program, which differ from the PDF's widths that the extraction (as the
// drawing) uses. Both are left out of the share that the device answers
// for.
struct KnownDifference {
    const char* file;
    int page;
    bool fontLayer;
    const char* reason;
    bool programAdvances = false;
};
const KnownDifference kKnownDifferences[] = {
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 0, true,
     "TeX math fonts with only their built-in encodings (primes, relation and delimiter "
     "symbols): no Unicode value for these glyphs; mutool reads the font programs' glyph "
     "names. Extracted but not compared (115 pages)."},
    {"pdfjs/tracemonkey_with_editable_annotations.pdf", 1, true,
     "the circle of a TeX copyright sign (U+20DD) has no Unicode value"},
    {"pdfjs/Type3WordSpacing.pdf", 1, true, "Type 3 glyphs named in Differences get no Unicode value"},
    {"pdfjs/issue9915_reduced.pdf", 1, true,
     "no encoding and no ToUnicode: mutool writes the codes themselves (control characters)"},
    {"pypdf/011-google-doc-document_google-doc-document.pdf", 1, true,
     "icon glyphs of a private-use font have no Unicode value"},
    {"pdfjs/issue20513.pdf", 1, false,
     "the PDF's widths are wider than the font program's advances: mutool measures the gap "
     "between \"PARTS\" and \"SOLUTION\" with the font program, we with the PDF's widths",
     true},
    {"pdfjs/issue11656.pdf", 1, false, "right-to-left Hebrew: mutool reorders it, Raw 1 keeps the drawing order"},
    {"pdfjs/recursiveCompositGlyf.pdf", 1, false,
     "the font program's advances (600 of 2048 units) are half the PDF's widths (600 of 1000): "
     "mutool sets every letter of \"hello world\" apart by the gap, we read the words",
     true},
    {"pypdf/010-pdflatex-forms_pdflatex-forms.pdf", 1, false,
     "form widgets: mutool writes a push button's caption twice"},
    {"pypdf/012-libreoffice-form_libreoffice-form.pdf", 1, false,
     "form widgets: mutool leaves out the field values that the printed appearances show"},
};

const KnownDifference* knownDifference(const std::string& file, int page) {
    for (const KnownDifference& k : kKnownDifferences) {
        if (file == k.file && (k.page == 0 || k.page == page)) return &k;
    }
    return nullptr;
}

// mutool writes the halves of a surrogate pair that stands inside a value of
// several characters as two three-byte sequences (ED A0..AF xx, ED B0..BF
// xx), and a lone surrogate as one: such a pair is read as its character
// and a lone half is dropped, so that the characters themselves compare.
std::string joinSurrogateBytes(const std::string& text) {
    auto unit = [&](size_t i) -> int {
        if (i + 2 >= text.size() || uint8_t(text[i]) != 0xED || (uint8_t(text[i + 1]) & 0xE0) != 0xA0) {
            return -1;
        }
        return 0xD000 | (uint8_t(text[i + 1]) & 0x3F) << 6 | (uint8_t(text[i + 2]) & 0x3F);
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const int high = unit(i);
        if (high < 0) {
            out += text[i++];
            continue;
        }
        const int low = high < 0xDC00 ? unit(i + 3) : -1;
        if (low >= 0xDC00) {
            appendUtf8(out, char32_t(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
            i += 6;
        } else {
            i += 3;
        }
    }
    return out;
}

// Characters beyond the Basic Multilingual Plane (mathematical italic
// letters, emoji) that a ToUnicode map writes as UTF-16 surrogate pairs, in
// bfchar, bfrange and bfrange arrays, alone and mixed with BMP characters,
// come out as the characters themselves, as mutool writes them; a lone
// surrogate is no character and is left out.
TEST(TextOutputDevice, CharactersBeyondTheBmpMatchMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.stream(4, "",
             "BT /F1 12 Tf 72 700 Td (\\(kA,e,I,s\\)) Tj ET\n"
             "BT /F1 12 Tf 72 680 Td (012 mn) Tj ET\n"
             "BT /F1 12 Tf 72 660 Td (fz) Tj ET\n");
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>");
    b.stream(6, "",
             "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
             "1 begincodespacerange <00> <FF> endcodespacerange\n"
             "9 beginbfchar <28> <0028> <29> <0029> <2C> <002C> <20> <0020> <6B> <006B>\n"
             "<41> <D835DC34> <49> <D835 DC3C> <6D> <0078D835DC650079> <7A> <D835> endbfchar\n"
             "4 beginbfrange <30> <32> <D83DDE00> <65> <66> [<D835DC52> <D835DC53>]\n"
             "<73> <73> <D835DC60> <6E> <6E> <D83DDC4D0041D835DC9C> endbfrange\n"
             "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    TempDir dir;
    const std::string path = dir.file("astral.pdf");
    qvxtest::writeFile(path, b.data());
    std::vector<std::string> ours = pagesText(path, "", TextOutputDevice::Raw1);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0],
              "(k\U0001D434,\U0001D452,\U0001D43C,\U0001D460)\n"
              "\U0001F600\U0001F601\U0001F602 x\U0001D465y\U0001F44DA\U0001D49C\n"
              "\U0001D453\n");
    qvxtest::CommandResult reference =
        qvxtest::runCommand({"mutool", "draw", "-q", "-F", "txt", "-o", "-", path});
    ASSERT_EQ(reference.exitCode, 0);
    EXPECT_EQ(words(ours[0]), words(joinSurrogateBytes(reference.output))) << reference.output;
}

// A CID font whose "ToUnicode" is the name Identity-H or Identity-V gives
// each code as its Unicode value, as mutool reads it, whether a stand-in or
// an installed font draws it.
TEST(TextOutputDevice, ToUnicodeGivenAsIdentityNameReadsCodesAsUnicode) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    TempDir dir;
    for (std::string (*make)() : {qvxtest::identityToUnicodeNameStandInPdf,
                                  qvxtest::identityVToUnicodeNameStandInPdf,
                                  qvxtest::identityToUnicodeNameInstalledPdf}) {
        const std::string pdf = make();
        QVX_REQUIRE_REFERENCE(!pdf.empty(), "fonts-dejavu-core");
        const std::string path = dir.file("identity.pdf");
        qvxtest::writeFile(path, pdf);
        const std::vector<std::string> ours = pagesText(path, "", TextOutputDevice::Raw1);
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0], "Hello \u0141\u00F3d\u017A\n");
        const qvxtest::CommandResult reference =
            qvxtest::runCommand({"mutool", "draw", "-q", "-F", "txt", "-o", "-", path});
        ASSERT_EQ(reference.exitCode, 0);
        EXPECT_EQ(words(ours[0]), words(reference.output)) << reference.output;
    }
}

// A symbolic TrueType font without an encoding whose program has only the
// Mac Roman (1,0) cmap subtable draws each code as that subtable's character:
// text output reads the codes as Mac Roman too (Python's mac_roman codec is
// the reference), unless the ToUnicode map says otherwise, the program has
// a (3,0) symbol subtable, the font names an encoding or is not symbolic.
TEST(TextOutputDevice, SymbolicTrueTypeThroughTheMacRomanSubtable) {
    // Codes 0x21..0xFE but DEL and the no-break space (0xCA), which text
    // output does not give as written; the ligatures (0xDE, 0xDF), which it
    // gives as their letters; and 0xBD and 0xDB, whose characters differ
    // between Mac OS Roman's versions (Omega or the ohm sign, the currency
    // sign or the euro).
    std::string codes;
    for (int c = 0x21; c < 0xFF; ++c) {
        if (c != 0x7F && c != 0xCA && c != 0xDE && c != 0xDF && c != 0xBD && c != 0xDB) {
            codes += static_cast<char>(c);
        }
    }
    std::string codesHex;
    char buffer[4];
    for (unsigned char c : codes) {
        std::snprintf(buffer, sizeof buffer, "%02x ", c);
        codesHex += buffer;
    }
    std::string macRoman;
    ASSERT_TRUE(qvxtest::runPython("import sys\n"
                                   "codes = bytes(int(h, 16) for h in sys.argv[1].split())\n"
                                   "sys.stdout.write(codes.decode('mac_roman'))\n",
                                   {codesHex}, &macRoman));
    const std::string winAnsiRow = "\xC2\xA5\xC3\x95";  // WinAnsi's names for A5 and D5: ¥ Õ

    // A program of one glyph that every code of the subtables reaches.
    auto program = [](bool symbolTable) {
        ttftest::SimpleFont font;
        font.glyphs = {"", ttftest::outlineGlyph({{0, 0}, {0, 700}, {500, 700}, {500, 0}})};
        std::vector<int> ids(256, 1);
        std::vector<ttftest::Subtable> subtables = {{1, 0, ttftest::cmapFormat0(ids)}};
        if (symbolTable) {
            subtables.push_back({3, 0, ttftest::cmapFormat4({{0xF000, 0xF0FF, 1 - 0xF000, {}}})});
        }
        font.cmap = ttftest::cmapTable(subtables);
        return font.bytes();
    };
    const std::string emptyToUnicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
        "1 begincodespacerange <00> <FF> endcodespacerange endcmap CMapName currentdict "
        "/CMap defineresource pop end end";
    const std::string starToUnicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
        "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <A5> <2605> endbfchar "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    struct Case {
        const char* name;
        int flags;
        std::string encoding;  // font dictionary entry
        std::string toUnicode;
        bool symbolTable;
        std::string a5d5;  // the text of codes A5 and D5
        bool macRomanRest;  // the other codes read as Mac Roman
    };
    const Case cases[] = {
        {"symbolic, no encoding, empty ToUnicode", 4, "", emptyToUnicode, false,
         "\xE2\x80\xA2\xE2\x80\x99", true},
        {"ToUnicode gives A5", 4, "", starToUnicode, false, "\xE2\x98\x85\xE2\x80\x99", true},
        {"a (3,0) subtable too", 4, "", emptyToUnicode, true, winAnsiRow, false},
        {"an encoding named", 4, "/Encoding /WinAnsiEncoding", emptyToUnicode, false, winAnsiRow,
         false},
        {"not symbolic", 32, "", emptyToUnicode, false, winAnsiRow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string font = program(c.symbolTable);
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 200] /Contents 4 0 R "
                    "/Resources << /Font << /F1 5 0 R >> >> >>");
        b.stream(4, "", "BT /F1 6 Tf 10 100 Td <a5 d5 " + codesHex + "> Tj ET");
        std::string widths;
        for (int i = 0; i < 256; ++i) widths += "500 ";
        b.object(5, "<< /Type /Font /Subtype /TrueType /BaseFont /SymbolFont /FirstChar 0 "
                    "/LastChar 255 /Widths [" + widths + "] /FontDescriptor 6 0 R /ToUnicode 8 0 R " +
                        c.encoding + " >>");
        b.object(6, "<< /Type /FontDescriptor /FontName /SymbolFont /Flags " +
                        std::to_string(c.flags) +
                        " /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 "
                        "/CapHeight 700 /StemV 80 /FontFile2 7 0 R >>");
        b.stream(7, "", font);
        b.stream(8, "", c.toUnicode);
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        TempDir dir;
        const std::string path = dir.file("symbolic.pdf");
        qvxtest::writeFile(path, b.data());
        const std::vector<std::string> pages = pagesText(path, "", TextOutputDevice::Raw1);
        ASSERT_EQ(1u, pages.size());
        const std::string& text = pages[0];
        ASSERT_GE(text.size(), c.a5d5.size());
        EXPECT_EQ(c.a5d5, text.substr(0, c.a5d5.size()));
        if (c.macRomanRest) {
            // Code A5 reads as the first two did, also among the others.
            std::string rest = macRoman;
            const std::string bullet = "\xE2\x80\xA2";
            rest.replace(rest.find(bullet), bullet.size(), c.a5d5.substr(0, 3));
            EXPECT_EQ(c.a5d5 + rest + "\n", text);
        } else {
            EXPECT_NE(std::string::npos, text.find("\xC2\xA9"));  // A9 as WinAnsi's copyright
        }
    }
}

// Text output shares the page's work budget: forms that paint forms 2^60
// times end the page after what was shown before them, and an inline image
// of 10 GB declared samples (257 MiB of Flate data) is passed over without
// being decoded, the text after it kept.
// The two cases, a test each: "forms" (false) and "inline image" (true).
class TextOutputCraftedWork : public ::testing::TestWithParam<bool> {};

TEST_P(TextOutputCraftedWork, CraftedWorkEndsThePageWithTheTextBeforeIt) {
    EngineHold hold;
    TempDir dir;
    const std::string show = "BT /F1 12 Tf 72 700 Td (before) Tj ET ";
    const bool inlineImage = GetParam();
    const std::string content =
        inlineImage ? show + "q 9 0 0 9 0 0 cm BI /W 100000 /H 100000 /CS /G /BPC 8 /F [/Fl /Fl] ID\n" +
                          qvxtest::deflatedZeros(257u << 20, 2) +
                          "\nEI Q BT /F1 12 Tf 72 600 Td (after) Tj ET"
                    : show + "/X Do BT /F1 12 Tf 72 600 Td (after) Tj ET";
    // "after" is extracted too past the image, not past the forms.
    const bool after = inlineImage;
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> /XObject << /X 20 0 R >> >> >>");
    b.stream(4, "", content);
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Form 20 + k paints form 21 + k twice; form 79 fills a square.
    for (int k = 0; k < 60; ++k) {
        b.stream(20 + k, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << "
                 "/XObject << /X " + std::to_string(21 + k) + " 0 R >> >>",
                 k == 59 ? "10 10 80 80 re f"
                         : "q .5 0 0 .5 0 0 cm /X Do Q q .5 0 0 .5 50 50 cm /X Do Q");
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    const std::string path = dir.file("crafted.pdf");
    qvxtest::writeFile(path, b.data());
    const std::vector<std::string> pages = pagesText(path, "", 2);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("before"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("after") != std::string::npos, after) << pages[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, TextOutputCraftedWork, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InlineImage" : "Forms");
                         });

// Each glyph the device keeps is paid for, its record and its text,
// through the page's budget before it is kept: with no work left the first
// glyph is refused and nothing is allocated for it; with work for two, the
// third is refused, the page's work given up. The text of what was kept
// is unchanged.
TEST(TextOutputDevice, EachGlyphIsPaidForBeforeItIsKept) {
    using W = PageWorkBudget;
    PdfRect box;
    box.x2 = 612;
    box.y2 = 792;
    GraphicsState state(72, 72, box, 0, true);
    state.fontSize = 12;
    const int letter[] = {'A'};
    // What keeping one glyph of one byte of text costs, in work.
    const double each = double(TextOutputDevice::keptGlyphBytes() + 1) / W::kKeptTextBytesPerWork;
    ASSERT_GE(each, 1.0);
    struct Case {
        const char* name;
        int64_t workLeft;
        size_t kept;
    };
    const Case cases[] = {
        {"no work left", 0, 0},
        {"work for two", int64_t(std::ceil(2 * each)), 2},
        {"the whole budget", W::kMaxWork, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextOutputDevice device;
        device.beginPage(1, &state);
        W budget(612.0 * 792.0);
        budget.spendWork(W::kMaxWork - c.workLeft);
        device.workBudget = &budget;
        const int64_t textBefore = budget.workOf(W::Kind::Text);
        const std::optional<size_t> growth = qvxtest::heapPeakGrowth([&] {
            for (int i = 0; i < 3; ++i) {
                device.drawGlyph(&state, 72 + 7 * i, 100, 7, 0, 0, 0, 'A', 1, letter, 1);
            }
        });
        ASSERT_TRUE(growth.has_value()) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_EQ(device.glyphCount(), c.kept);
        EXPECT_EQ(budget.stopped(), c.kept < 3);
        EXPECT_GE(budget.workOf(W::Kind::Text) - textBefore, int64_t(double(c.kept) * each));
        if (c.kept == 0) {
            EXPECT_LT(*growth, TextOutputDevice::keptGlyphBytes());
        } else {
            EXPECT_GE(*growth, c.kept * TextOutputDevice::keptGlyphBytes());
        }
        device.workBudget = nullptr;
        EXPECT_EQ(device.pageText(TextOutputDevice::Raw1), std::string(c.kept, 'A') + (c.kept ? "\n" : ""));
    }
}

TEST(TextOutputDevice, RawOneWordsMatchMutoolOnCorpusPages) {
    std::vector<qvxtest::CorpusFile> files = qvxtest::corpusFiles();
    if (files.empty()) QVX_SKIP_OR_FAIL() << "corpus missing";
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    int textPages = 0, equal = 0, fontLayer = 0, programAdvances = 0;
    std::ostringstream unexplained;
    for (const qvxtest::CorpusFile& file : files) {
        std::string path = qvxtest::corpusDir() + "/" + file.path;
        // Every file goes through the device, compared or not.
        std::vector<std::string> ours = pagesText(path, file.password, TextOutputDevice::Raw1);
        const KnownDifference* whole = knownDifference(file.path, 0);
        if (whole && whole->page == 0) continue;
        // mutool loops on some crafted files: its processor time is bounded.
        std::vector<std::string> args = {"prlimit", "--cpu=30", "--", "mutool", "draw",
                                         "-q", "-F", "txt", "-o", "-"};
        if (!file.password.empty()) args.insert(args.end(), {"-p", file.password});
        args.push_back(path);
        qvxtest::CommandResult reference = qvxtest::runCommand(args);
        if (reference.exitCode != 0) continue;  // no reference for this file
        std::vector<std::string> theirs;
        const std::string& text = reference.output;
        size_t start = 0;
        for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) {
            theirs.push_back(text.substr(start, ff - start));
        }
        for (size_t page = 0; page < theirs.size(); ++page) {
            std::vector<std::string> want = words(theirs[page]);
            if (want.size() < 5) continue;  // not a text page
            ++textPages;
            std::vector<std::string> got =
                page < ours.size() ? words(ours[page]) : std::vector<std::string>();
            const KnownDifference* known = knownDifference(file.path, static_cast<int>(page) + 1);
            if (got == want) {
                ++equal;
            } else if (known && known->fontLayer) {
                ++fontLayer;
            } else if (known && known->programAdvances) {
                ++programAdvances;
            } else if (!known) {
                unexplained << file.path << " page " << page + 1 << "\n";
            }
        }
    }
    ASSERT_GT(textPages, 0);
    int judged = textPages - fontLayer - programAdvances;
    std::cout << "Raw 1 words equal to mutool's on " << equal << " of " << textPages
              << " text pages; " << fontLayer << " differ by glyphs without Unicode, "
              << programAdvances << " by mutool's gaps from the font programs' advances\n";
    EXPECT_EQ(unexplained.str(), "") << "pages that differ without a known reason";
    EXPECT_GE(equal * 100, judged * 95);
}

}  // namespace
