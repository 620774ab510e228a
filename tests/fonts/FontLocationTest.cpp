// Font location: the order of tries against a temporary configuration, the
// standard fonts' URW files, substitutes chosen by the descriptor flags and the
// name, and the face index of an installed collection font.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "fontfile/FontFileIdentify.h"
#include "fonts/FontLocation.h"
#include "fonts/FontsTestSupport.h"
#include "fonts/PdfFontTestSupport.h"
#include "foundation/ByteString.h"
#include "foundation/FontDiscovery.h"
#include "support/TrueTypeTestFont.h"

// Test access to the installed-font list of a configuration object.
struct EngineConfigTestAccess {
    static void addInstalled(EngineConfig* c, std::unique_ptr<SystemFontInfo> entry) {
        c->installedFonts->append(std::move(entry));
    }
};

namespace {

using fontstest::FontDoc;

std::string text(const ByteString* s) { return s ? std::string(s->cString(), s->length()) : "<null>"; }

std::string describe(const FontLocation* loc) {
    if (!loc) return "none";
    std::string out;
    switch (loc->kind) {
        case FontLocationKind::Embedded: out = "embedded"; break;
        case FontLocationKind::ExternalFile: out = "file " + text(loc->pathOrPsName.get()); break;
        case FontLocationKind::Resident: out = "resident " + text(loc->pathOrPsName.get()); break;
    }
    out += std::string(" ") + pdfFontTypeName(loc->programType);
    if (loc->substituteIndex >= 0) out += " sub " + std::to_string(loc->substituteIndex);
    if (loc->faceIndex) out += " face " + std::to_string(loc->faceIndex);
    if (loc->psEncoding) out += " enc " + text(loc->psEncoding.get());
    if (loc->cidGlyphs == CidGlyphChoice::ByToUnicode) out += " by ToUnicode";
    if (loc->cidGlyphs == CidGlyphChoice::ByCollectionUnicode) out += " by collection";
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

const std::string kUrw = "/usr/share/fonts/type1/urw-base35/";

TEST(FontLocationTest, OrderOfTries) {
    QVX_REQUIRE_REFERENCE(exists(kUrw + "NimbusSans-Regular.t1"), "fonts-urw-base35");
    const std::string type1 = "%!PS-AdobeFont-1.0: Test\n";
    const std::string trueType = std::string("\0\1\0\0\0\0\0\0\0\0\0\0", 12);
    fontstest::ScopedConfig config(
        {"fontFile MyFont $DIR/my.pfa", "fontFile CffName $DIR/cid.cff", "fontFile Times-Bold $DIR/tb.pfa",
         "fontFile Courier-Oblique $DIR/co.pfa",
         "psResidentFont Resident1 PSResident1", "psResidentFont16 CidName H PSCid16 Enc16",
         "psResidentFontCC Adobe-Japan1 H PSJapan JapanEnc", "fontFileCC Adobe-Japan1 $DIR/japan.ttf",
         "psEmbedType1Fonts no"});
    config.write("my.pfa", type1);
    config.write("tb.pfa", type1);
    config.write("co.pfa", type1);
    config.write("japan.ttf", trueType);
    // A bare CID-keyed CFF font: header, Name INDEX, Top DICT INDEX starting with ROS.
    config.write("cid.cff", std::string("\1\0\4\1" "\0\1\1\1\2A" "\0\1\1\1\6" "\x8b\x8b\x8b\x0c\x1e", 20));
    const std::string dir = config.dir();
    ASSERT_EQ(identifyFontFile((dir + "/cid.cff").c_str()), FontFileType::CffCid);
    config.get()->locateBaseFonts(nullptr);
    struct Case {
        std::string font;
        bool ps;
        std::string expected;
    };
    const std::string japan = "/Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                              "/CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>] ";
    const std::string identity = "/Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                                 "/CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering "
                                 "(Identity) >> /FontDescriptor << /Flags 32 >> >>] ";
    const Case cases[] = {
        {"/Subtype /Type3", false, "none"},
        {"/Subtype /TrueType /FontDescriptor << /FontFile2 30 0 R >>", false, "embedded TrueType"},
        {"/Subtype /TrueType /FontDescriptor << /FontFile2 30 0 R >>", true, "embedded TrueType"},
        // psEmbedType1Fonts off: PostScript output goes on to the later steps.
        {"/Subtype /Type1 /BaseFont /MyFont /FontDescriptor << /FontFile 31 0 R >>", false, "embedded Type1"},
        {"/Subtype /Type1 /BaseFont /MyFont /FontDescriptor << /FontFile 31 0 R >>", true,
         "file " + dir + "/my.pfa Type1"},
        {"/Subtype /Type1 /BaseFont /Arial,Italic", true, "resident Helvetica-Oblique Type1"},
        {"/Subtype /Type1 /BaseFont /Arial,Italic", false, "file " + kUrw + "NimbusSans-Italic.t1 Type1"},
        {"/Subtype /Type1 /BaseFont /Helvetica", false, "file " + kUrw + "NimbusSans-Regular.t1 Type1"},
        {"/Subtype /Type1 /BaseFont /Symbol", false, "file " + kUrw + "StandardSymbolsPS.t1 Type1"},
        {"/Subtype /Type1 /BaseFont /ZapfDingbats", false, "file " + kUrw + "D050000L.t1 Type1"},
        {"/Subtype /Type1 /BaseFont /TimesNewRoman,Bold", false, "file " + dir + "/tb.pfa Type1"},
        {"/Subtype /Type1 /BaseFont /Resident1", true, "resident PSResident1 Type1"},
        {"/Subtype /Type1 /BaseFont /Resident1", false, "file " + kUrw + "NimbusRoman-Regular.t1 Type1 sub 8"},
        // A simple font whose configured file is a CID-keyed CFF font is refused.
        {"/Subtype /Type1 /BaseFont /CffName /FontDescriptor << /Flags 4 >>", false,
         "file " + kUrw + "NimbusSans-Regular.t1 Type1 sub 4"},
        {"/Subtype /Type1 /BaseFont /NoSuchFont /FontDescriptor << /Flags 65 >>", true,
         "resident Courier-Oblique Type1 sub 1"},
        {"/Subtype /Type1 /BaseFont /NoSuchFont /FontDescriptor << /Flags 65 >>", false,
         "file " + dir + "/co.pfa Type1 sub 1"},
        {"/Subtype /Type1 /BaseFont /NoSuchFont /FontDescriptor << /Flags 262210 >>", false,
         "file " + kUrw + "NimbusRoman-BoldItalic.t1 Type1 sub 11"},
        {"/Subtype /Type1 /FontDescriptor << /Flags 0 >>", false,
         "file " + kUrw + "NimbusSans-Regular.t1 Type1 sub 4"},
        // Bold or italic as the name says, or the standard font a subset's
        // name is an alias of: the same stand-in as CID fonts get.
        {"/Subtype /Type1 /BaseFont /ABCDEF+FooSans-Bold /FontDescriptor << /Flags 32 >>", true,
         "resident Helvetica-Bold Type1 sub 6"},
        {"/Subtype /Type1 /BaseFont /ABCDEF+FooSans-Bold /FontDescriptor << /Flags 32 >>", false,
         "file " + kUrw + "NimbusSans-Bold.t1 Type1 sub 6"},
        {"/Subtype /Type1 /BaseFont /ABCDEF+TimesNewRomanPS-ItalicMT /FontDescriptor << /Flags 32 >>",
         true, "resident Times-Italic Type1 sub 9"},
        // A fixed-pitch subset with widths of 0 for the codes it lacks stays
        // fixed pitch when its descriptor says so; without that, such
        // widths do not make a font fixed pitch.
        {"/Subtype /Type1 /BaseFont /ABCDEF+FooMono /FirstChar 32 /LastChar 35 /Widths [600 0 600 0] "
         "/FontDescriptor << /Flags 33 >>",
         true, "resident Courier Type1 sub 0"},
        {"/Subtype /Type1 /BaseFont /ABCDEF+FooMono /FirstChar 32 /LastChar 35 /Widths [600 0 600 0] "
         "/FontDescriptor << /Flags 32 >>",
         true, "resident Helvetica Type1 sub 4"},
        {"/Subtype /Type1 /BaseFont /ABCDEF+FooMono /FirstChar 32 /LastChar 35 /Widths [600 0 500 0] "
         "/FontDescriptor << /Flags 33 >>",
         true, "resident Helvetica Type1 sub 4"},
        {"/Subtype /Type0 /BaseFont /CidName /Encoding /Identity-H /DescendantFonts [<< /Subtype "
         "/CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>]",
         true, "resident PSCid16 CidType0 enc Enc16"},
        {japan + "/BaseFont /Other", true, "resident PSJapan CidType0 enc JapanEnc"},
        {japan + "/BaseFont /Other", false, "file " + dir + "/japan.ttf CidType2"},
        // A CID font whose configured file is a simple-font program is refused.
        {japan + "/BaseFont /MyFont", false, "file " + dir + "/japan.ttf CidType2"},
        // Codes that are glyph numbers of a font that is not there.
        {identity + "/BaseFont /Arial,Bold", false, "none"},
        {identity + "/BaseFont /Arial,Bold", true, "none"},
        // With Unicode values: the standard font of the family and style.
        {identity + "/BaseFont /Arial,Bold /ToUnicode 32 0 R", false,
         "file " + kUrw + "NimbusSans-Bold.t1 Type1 sub 6 by ToUnicode"},
        {identity + "/BaseFont /Arial,Bold /ToUnicode 32 0 R", true,
         "resident Helvetica-Bold Type1 sub 6 by ToUnicode"},
        {identity + "/BaseFont /ABCDEF+TimesNewRoman,Bold /ToUnicode 32 0 R", true,
         "resident Times-Bold Type1 sub 10 by ToUnicode"},
        {identity + "/BaseFont /Calibri-BoldItalic /ToUnicode 32 0 R", false,
         "file " + kUrw + "NimbusSans-BoldItalic.t1 Type1 sub 7 by ToUnicode"},
        {identity + "/BaseFont /CenturyGothic /ToUnicode 32 0 R", true,
         "resident Helvetica Type1 sub 4 by ToUnicode"},
        // Not when the codes are not CIDs.
        {"/Subtype /Type0 /BaseFont /Arial /ToUnicode 32 0 R /Encoding 33 0 R /DescendantFonts "
         "[<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>]",
         false, "none"},
        // "ToUnicode" as the name of an identity CMap is a ToUnicode map
        // that gives each code as its Unicode value; other names are none.
        {identity + "/BaseFont /Arial,Bold /ToUnicode /Identity-H", false,
         "file " + kUrw + "NimbusSans-Bold.t1 Type1 sub 6 by ToUnicode"},
        {identity + "/BaseFont /Arial /ToUnicode /Identity-V", true,
         "resident Helvetica Type1 sub 4 by ToUnicode"},
        {identity + "/BaseFont /Arial /ToUnicode /UniGB-UCS2-H", false, "none"},
        {"/Subtype /Type0 /BaseFont /Arial /ToUnicode /Identity-H /Encoding 33 0 R /DescendantFonts "
         "[<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>]",
         false, "none"},
    };
    // An embedded TrueType program that reads.
    ttftest::SimpleFont program;
    program.glyphs = {"", ttftest::outlineGlyph({{0, 0}, {0, 700}, {500, 700}, {500, 0}})};
    for (const Case& c : cases) {
        FontDoc doc({{10, "<< /Type /Font " + c.font + " >>"}},
                    {{30, {"", program.bytes()}}, {31, {"", type1}},
                     {32, {"", "1 beginbfchar <0003> <0041> endbfchar"}},
                     {33, {"", "1 begincidrange <00> <ff> 0 endcidrange"}}});
        auto font = doc.font(10);
        ASSERT_TRUE(font && font->valid) << c.font;
        std::unique_ptr<FontLocation> loc(font->locate(doc.xref(), c.ps));
        EXPECT_EQ(describe(loc.get()), c.expected) << c.font << (c.ps ? " (PostScript)" : " (raster)");
    }
}

// An embedded program that is empty, or whose table directory or header
// does not read, serves neither output: the font counts as not embedded and
// a standard substitute chosen by its flags draws it with its widths. The
// program is reported once, however often the font is located.
TEST(FontLocationTest, UnusableEmbeddedProgramsAreSubstituted) {
    QVX_REQUIRE_REFERENCE(exists(kUrw + "NimbusSans-Regular.t1"), "fonts-urw-base35");
    fontstest::ScopedConfig config;
    config.get()->locateBaseFonts(nullptr);
    ttftest::SimpleFont sound;
    sound.glyphs = {"", ttftest::outlineGlyph({{0, 0}, {0, 700}, {500, 700}, {500, 0}})};
    const std::string trueType = sound.bytes();
    // A directory that announces more records than the data hold; a cmap
    // that announces more encoding records than its table holds.
    std::string longDirectory = trueType;
    longDirectory.replace(4, 2, ttftest::be16(0x0200));
    ttftest::SimpleFont cmapRecords = sound;
    cmapRecords.cmap = ttftest::be16(0) + ttftest::be16(0x0200) + ttftest::be16(3) + ttftest::be16(1) +
                       ttftest::be32(12);
    const std::string cff = "\1\0\4\1garbage";
    struct Case {
        const char* what;
        std::string font;  // the descriptor's program entry
        std::string program;
        std::string raster, postScript;
    };
    const std::string sans = "file " + kUrw + "NimbusSans-Regular.t1 Type1 sub 4";
    const std::string serif = "file " + kUrw + "NimbusRoman-Regular.t1 Type1 sub 8";
    const Case cases[] = {
        {"sound TrueType", "/Subtype /TrueType /Flags 32 /FontFile2", trueType, "embedded TrueType",
         "embedded TrueType"},
        {"directory past the data", "/Subtype /TrueType /Flags 32 /FontFile2", longDirectory, sans,
         "resident Helvetica Type1 sub 4"},
        {"cmap records past the table", "/Subtype /TrueType /Flags 34 /FontFile2", cmapRecords.bytes(),
         serif, "resident Times-Roman Type1 sub 8"},
        {"empty FontFile3", "/Subtype /Type1 /Flags 32 /FontFile3", "", sans,
         "resident Helvetica Type1 sub 4"},
        {"CFF header only", "/Subtype /Type1 /Flags 32 /FontFile3", cff, sans,
         "resident Helvetica Type1 sub 4"},
        {"empty Type 1", "/Subtype /Type1 /Flags 32 /FontFile", "", sans,
         "resident Helvetica Type1 sub 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string subtype = c.font.substr(0, c.font.find(" /Flags"));
        const std::string descriptor = c.font.substr(subtype.size());
        const std::string file3 = c.font.find("FontFile3") != std::string::npos ? "/Subtype /Type1C" : "";
        FontDoc doc({{10, "<< /Type /Font " + subtype + " /BaseFont /Unusable /FontDescriptor << " +
                              descriptor + " 30 0 R >> >>"}},
                    {{30, {file3, c.program}}});
        auto font = doc.font(10);
        ASSERT_TRUE(font && font->valid);
        fontstest::MessageLog log;
        std::unique_ptr<FontLocation> raster(font->locate(doc.xref(), false));
        std::unique_ptr<FontLocation> postScript(font->locate(doc.xref(), true));
        EXPECT_EQ(describe(raster.get()), c.raster);
        EXPECT_EQ(describe(postScript.get()), c.postScript);
        const bool usable = c.raster == "embedded TrueType";
        EXPECT_EQ(log.count("Embedded font file of 'Unusable' cannot be used"), usable ? 0 : 1);
        EXPECT_EQ(font->embeddedRef.number, usable ? 30 : -1);
    }
}

TEST(FontLocationTest, InstalledCollectionFontKeepsItsFace) {
    fontstest::ScopedConfig config;
    config.write("fonts.ttc", std::string("ttcf\0\1\0\0\0\0\0\0", 12));
    EngineConfigTestAccess::addInstalled(
        config.get(), SystemFontList::makeEntry("Quorivex Test Sans", 2, (config.dir() + "/fonts.ttc").c_str()));
    struct Case {
        std::string font;
        std::string expected;
    };
    const std::string file = "file " + config.dir() + "/fonts.ttc";
    const Case cases[] = {
        {"/Subtype /TrueType /BaseFont /QuorivexTestSans", file + " TrueType face 2"},
        {"/Subtype /Type0 /BaseFont /QuorivexTestSans /Encoding /Identity-H /DescendantFonts [<< /Subtype "
         "/CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>]",
         file + " CidType2 face 2"},
    };
    for (const Case& c : cases) {
        FontDoc doc({{10, "<< /Type /Font " + c.font + " >>"}});
        auto font = doc.font(10);
        ASSERT_TRUE(font && font->valid);
        std::unique_ptr<FontLocation> loc(font->locate(doc.xref(), false));
        EXPECT_EQ(describe(loc.get()), c.expected) << c.font;
    }
}

// A font of a Chinese, Japanese or Korean collection with no program and no
// file named for its collection: the installed font that fontconfig gives
// for the collection's language, in both outputs, its glyphs chosen through
// the collection's CID-to-Unicode table.
TEST(FontLocationTest, CollectionFontsFindAFontOfTheirLanguage) {
    fontstest::ScopedConfig config;
    const struct {
        const char* ordering;
        const char* language;
    } collections[] = {{"Japan1", "ja"}, {"GB1", "zh-cn"}, {"CNS1", "zh-tw"}, {"Korea1", "ko"}};
    for (const auto& c : collections) {
        int face = 0;
        std::unique_ptr<ByteString> path(config.get()->locateLanguageFont(c.language, &face));
        QVX_REQUIRE_REFERENCE(path != nullptr, "a TrueType font for each language (fonts-wqy-microhei)");
        std::string expected = "file " + text(path.get()) + " CidType2";
        if (face) expected += " face " + std::to_string(face);
        expected += " by collection";
        FontDoc doc({{10, std::string("<< /Type /Font /Subtype /Type0 /BaseFont /QvxNoSuchMincho "
                                      "/Encoding /Identity-H /DescendantFonts [<< /Subtype "
                                      "/CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (") +
                                      c.ordering + ") >> >>] >>"}});
        auto font = doc.font(10);
        ASSERT_TRUE(font && font->valid);
        for (bool ps : {false, true}) {
            std::unique_ptr<FontLocation> loc(font->locate(doc.xref(), ps));
            EXPECT_EQ(describe(loc.get()), expected) << c.ordering << (ps ? " (PostScript)" : "");
        }
    }
}

}  // namespace
