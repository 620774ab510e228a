// The configuration object: defaults, the search for the configuration file,
// a file that uses every keyword, the lookups, the setters, and the holders'
// installation rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigTestAccess.h"
#include "support/TestPaths.h"

namespace {

using A = EngineConfigTestAccess;

// Gathers the four values that getPSImageableArea writes through its pointers, in the order a
// psImageableArea line gives them, so that one comparison can check them together.
std::vector<int> area(const EngineConfig& c) {
    int a[4];
    c.getPSImageableArea(&a[0], &a[1], &a[2], &a[3]);
    return {a[0], a[1], a[2], a[3]};
}

std::string readAll(FILE* f) {
    std::string out;
    if (!f) return "<none>";
    // fgetc's result must stay an int until it is compared, because as a char the byte 0xFF could
    // be mistaken for EOF.
    for (int ch; (ch = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(ch));
    std::fclose(f);
    return out;
}

// A fresh HOME for each test, so that no real configuration file is read.
class EngineConfigTest : public ::testing::Test {
protected:
    // home must be declared before homeEnv, which takes its path from it. Tests that need a
    // configuration file write "zarnrc" into this folder before they build the object.
    qvxtest::TempDir home;
    qvxtest::ScopedEnv homeEnv{"HOME", home.path()};
};

TEST_F(EngineConfigTest, Defaults) {
    // A null name sends the search to the home folder, which is empty in this test, so the values
    // below are the built-in ones.
    EngineConfig c(nullptr);
    EXPECT_EQ(c.getPSPaperWidth(), 612);
    EXPECT_EQ(c.getPSPaperHeight(), 792);
    EXPECT_EQ(area(c), (std::vector<int>{0, 0, 612, 792}));
    EXPECT_EQ(c.getPSCrop(), 1);
    EXPECT_EQ(c.getPSExpandSmaller(), 0);
    EXPECT_EQ(c.getPSShrinkLarger(), 1);
    EXPECT_EQ(c.getPSCenter(), 1);
    EXPECT_EQ(c.getPSDuplex(), 0);
    EXPECT_EQ(c.getPSLevel(), PostScriptLevel::Level2);
    EXPECT_EQ(c.getPSEmbedType1(), 1);
    EXPECT_EQ(c.getPSEmbedTrueType(), 1);
    EXPECT_EQ(c.getPSEmbedCIDPostScript(), 1);
    EXPECT_EQ(c.getPSEmbedCIDTrueType(), 1);
    EXPECT_EQ(c.getPSFontPassthrough(), 0);
    EXPECT_EQ(c.getPSPreload(), 0);
    EXPECT_EQ(c.getPSASCIIHex(), 0);
    EXPECT_EQ(c.getPSUncompressPreloadedImages(), 0);
    EXPECT_EQ(c.getPSAlwaysRasterize(), 0);
    EXPECT_EQ(c.getEnableFreeType(), 1);
    EXPECT_EQ(c.getDisableFreeTypeHinting(), 0);
    EXPECT_EQ(c.getAntialias(), 1);
    EXPECT_EQ(c.getVectorAntialias(), 1);
    EXPECT_EQ(c.getStrokeAdjust(), 1);
    EXPECT_EQ(c.getScreenType(), ScreenType::Unset);
    // -1 is a value of its own, different from 0. The search test relies on it to tell that a file
    // with a screenSize line was not read.
    EXPECT_EQ(c.getScreenSize(), -1);
    EXPECT_EQ(c.getScreenDotRadius(), -1);
    EXPECT_EQ(c.getScreenGamma(), 1.0);
    EXPECT_EQ(c.getScreenBlackThreshold(), 0.0);
    EXPECT_EQ(c.getScreenWhiteThreshold(), 1.0);
    EXPECT_EQ(c.getMinLineWidth(), 0.0);
    EXPECT_EQ(c.getDrawAnnotations(), 1);
    EXPECT_EQ(c.getMapNumericCharNames(), 1);
    EXPECT_EQ(c.getMapUnknownCharNames(), 0);
    EXPECT_EQ(c.getPrintCommands(), 0);
    // The accessor gives "<null>" for a text that is not set at all, as opposed to one that is set
    // but empty.
    EXPECT_EQ(A::psFile(c), "<null>");
    EXPECT_EQ(A::textEncoding(c), "Latin1");
    EXPECT_EQ(A::textEOL(c), TextEOL::Dos);
    EXPECT_EQ(A::initialZoom(c), "125");
    EXPECT_EQ(A::launchCommand(c), "<null>");
    EXPECT_EQ(A::psRasterResolution(c), 300.0);
    EXPECT_EQ(A::textPageBreaks(c), 1);
    EXPECT_EQ(A::enableT1lib(c), 1);
    EXPECT_EQ(A::fontFileEntries(c), 0);
    EXPECT_EQ(A::installedFonts(c)->getLength(), 0);
    // The number of built-in key bindings. The test with every keyword counts from it, so a change
    // to the built-in table has to be made in both places.
    EXPECT_EQ(A::bindings(c).size(), 53u);
    EXPECT_EQ(c.unicodeForGlyphName("Euro"), 0x20AC);
    EXPECT_EQ(c.unicodeForGlyphName("trademarkserif"), 0x2122);
    // A name that is in no table gives 0 and not an error.
    EXPECT_EQ(c.unicodeForGlyphName("nosuchglyph"), 0);
}

TEST_F(EngineConfigTest, SearchForTheConfigurationFile) {
    qvxtest::TempDir other;
    // The two files set different keywords, so the values show which file was read: screenSize
    // comes from the home folder and screenDotRadius from the named file.
    qvxtest::writeFile(home.file("zarnrc"), "screenSize 1\n");
    qvxtest::writeFile(other.file("named"), "screenDotRadius 2\n");

    {  // A named file that opens is the only file read.
        EngineConfig c(other.file("named").c_str());
        EXPECT_EQ(c.getScreenDotRadius(), 2);
        // Had the home file been read as well, this would be 1; -1 is the default.
        EXPECT_EQ(c.getScreenSize(), -1);
    }
    {  // A named file that does not open falls through to the home folder.
        EngineConfig c(other.file("missing").c_str());
        EXPECT_EQ(c.getScreenSize(), 1);
    }
    // A null name and an empty one are both treated as no name. The cast gives both elements the
    // type const char*, without which the braced list would have no common type to deduce.
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        EngineConfig c(empty);
        EXPECT_EQ(c.getScreenSize(), 1);
    }
    {  // Without HOME, "zarnrc" in the current folder.
        // With HOME still set, the home file would give 1. The file in the current folder sets 5,
        // so the result tells the two apart.
        qvxtest::ScopedEnv noHome("HOME", std::nullopt);
        qvxtest::writeFile(other.file("zarnrc"), "screenSize 5\n");
        const auto cwd = std::filesystem::current_path();
        // If chdir fails, the test ends here with the working folder unchanged.
        ASSERT_EQ(chdir(other.path().c_str()), 0);
        EngineConfig c("");
        // The working folder belongs to the whole process, so it is put back as soon as the object
        // is built. Otherwise later tests would start in a temporary folder. The check can follow
        // afterwards because the file was read during construction.
        std::filesystem::current_path(cwd);
        EXPECT_EQ(c.getScreenSize(), 5);
    }
}

TEST_F(EngineConfigTest, FileUsingEveryKeyword) {
    qvxtest::TempDir d;
    const std::string D = d.path();
    // Sets psDuplex to yes, against the default. The main text turns it off again further down,
    // which checks that a line after the include takes precedence.
    qvxtest::writeFile(d.file("included"), "psDuplex yes\n");
    qvxtest::writeFile(d.file("names"), "F8FF appleLogo\n");
    qvxtest::writeFile(d.file("umap"), "unicode map");
    // The folders have to exist before the files below are written into them.
    std::filesystem::create_directories(D + "/cmap");
    std::filesystem::create_directories(D + "/tounicode");
    std::filesystem::create_directories(D + "/fonts");
    qvxtest::writeFile(d.file("cmap/UniJIS-UCS2-H"), "cmap");
    qvxtest::writeFile(d.file("tounicode/Adobe-Identity-UCS"), "tu");
    qvxtest::writeFile(d.file("fonts/Foo.pfb"), "pfb");

    // The order of some lines matters: psImageableArea must follow psPaperSize, which would
    // otherwise reset the area to the full A3 sheet. Some paths, such as those under /c2u and
    // /u2u, are not created by this test, because the object just stores them while reading. The
    // files that the lookups below open do exist.
    const std::string text = "include " + D +
                             "/included\n"
                             "nameToUnicode " +
                             D +
                             "/names\n"
                             "cidToUnicode Adobe-Japan1 /c2u/Adobe-Japan1.cidToUnicode\n"
                             "unicodeToUnicode Arial /u2u/Arial.u2u\n"
                             "unicodeMap EUC-JP " +
                             D +
                             "/umap\n"
                             "cMapDir Adobe-Japan1 " +
                             D +
                             "/cmap\n"
                             "toUnicodeDir " +
                             D +
                             "/tounicode\n"
                             "fontFile Courier /fonts/courier.pfb\n"
                             "fontDir " +
                             D +
                             "/fonts\n"
                             "fontFileCC Adobe-Japan1 /fonts/japan.ttf\n"
                             "psFile out.ps\n"
                             "psPaperSize A3\n"
                             "psImageableArea 10 20 832 1180\n"
                             "psCrop no\n"
                             "psExpandSmaller yes\n"
                             "psShrinkLarger no\n"
                             "psCenter no\n"
                             "psDuplex no\n"  // the include set it; this later line wins
                             "psLevel level1sep\n"
                             "psResidentFont Helvetica Helvetica-Narrow\n"
                             "psResidentFont16 Ryumin V Ryumin-Light-V EUC-JP\n"
                             "psResidentFontCC Adobe-GB1 H STSong-Light UTF-8\n"
                             "psEmbedType1Fonts no\n"
                             "psEmbedTrueTypeFonts no\n"
                             "psEmbedCIDPostScriptFonts no\n"
                             "psEmbedCIDTrueTypeFonts no\n"
                             "psFontPassthrough yes\n"
                             "psPreload yes\n"
                             "psOPI yes\n"
                             "psASCIIHex yes\n"
                             "psUncompressPreloadedImages yes\n"
                             "psRasterResolution 150.5\n"
                             "psRasterMono yes\n"
                             "psAlwaysRasterize yes\n"
                             "textEncoding UTF-8\n"
                             "textEOL mac\n"
                             "textPageBreaks no\n"
                             "textKeepTinyChars yes\n"
                             "initialZoom width\n"
                             "continuousView yes\n"
                             "enableT1lib no\n"
                             "enableFreeType no\n"
                             "disableFreeTypeHinting yes\n"
                             "antialias no\n"
                             "vectorAntialias no\n"
                             "antialiasPrinting yes\n"
                             "strokeAdjust no\n"
                             "screenType clustered\n"
                             "screenSize 8\n"
                             "screenDotRadius 3\n"
                             "screenGamma 1.5\n"
                             "screenBlackThreshold 0.25\n"
                             "screenWhiteThreshold 0.75\n"
                             "minLineWidth 0.5\n"
                             "drawAnnotations no\n"
                             "overprintPreview yes\n"
                             "launchCommand \"xdg-open %s\"\n"
                             "urlCommand browser\n"
                             "movieCommand player\n"
                             "mapNumericCharNames no\n"
                             "mapUnknownCharNames yes\n"
                             "bind ctrl-x any quit\n"
                             "unbind q any\n"
                             "printCommands yes\n"
                             "errQuiet yes\n";
    qvxtest::writeFile(home.file("zarnrc"), text);

    // Installed before the object is built, because messages are reported during construction.
    qvxtest::ConfigMessages messages;
    EngineConfig c("");
    // The streamed text is evaluated only if the check fails, that is when there is at least one
    // message, so front() is not called on an empty list.
    EXPECT_TRUE(messages.all().empty()) << messages.all().front();

    // Settings.
    EXPECT_EQ(c.getPSPaperWidth(), 842);
    EXPECT_EQ(c.getPSPaperHeight(), 1190);
    EXPECT_EQ(area(c), (std::vector<int>{10, 20, 832, 1180}));
    EXPECT_EQ(c.getPSCrop(), 0);
    EXPECT_EQ(c.getPSExpandSmaller(), 1);
    EXPECT_EQ(c.getPSShrinkLarger(), 0);
    EXPECT_EQ(c.getPSCenter(), 0);
    EXPECT_EQ(c.getPSDuplex(), 0);
    EXPECT_EQ(c.getPSLevel(), PostScriptLevel::Level1Sep);
    EXPECT_EQ(c.getPSEmbedType1(), 0);
    EXPECT_EQ(c.getPSEmbedTrueType(), 0);
    EXPECT_EQ(c.getPSEmbedCIDPostScript(), 0);
    EXPECT_EQ(c.getPSEmbedCIDTrueType(), 0);
    EXPECT_EQ(c.getPSFontPassthrough(), 1);
    EXPECT_EQ(c.getPSPreload(), 1);
    EXPECT_EQ(A::psOPI(c), 1);
    EXPECT_EQ(c.getPSASCIIHex(), 1);
    EXPECT_EQ(c.getPSUncompressPreloadedImages(), 1);
    // 150.5 and the other fractions in this file can be represented exactly in binary, so
    // comparing doubles for equality is reliable here.
    EXPECT_EQ(A::psRasterResolution(c), 150.5);
    EXPECT_EQ(A::psRasterMono(c), 1);
    EXPECT_EQ(c.getPSAlwaysRasterize(), 1);
    EXPECT_EQ(A::psFile(c), "out.ps");
    EXPECT_EQ(A::textEncoding(c), "UTF-8");
    EXPECT_EQ(A::textEOL(c), TextEOL::Mac);
    EXPECT_EQ(A::textPageBreaks(c), 0);
    EXPECT_EQ(A::textKeepTinyChars(c), 1);
    EXPECT_EQ(A::initialZoom(c), "width");
    EXPECT_EQ(A::continuousView(c), 1);
    EXPECT_EQ(A::enableT1lib(c), 0);
    EXPECT_EQ(c.getEnableFreeType(), 0);
    EXPECT_EQ(c.getDisableFreeTypeHinting(), 1);
    EXPECT_EQ(c.getAntialias(), 0);
    EXPECT_EQ(c.getVectorAntialias(), 0);
    EXPECT_EQ(A::antialiasPrinting(c), 1);
    EXPECT_EQ(c.getStrokeAdjust(), 0);
    EXPECT_EQ(c.getScreenType(), ScreenType::Clustered);
    EXPECT_EQ(c.getScreenSize(), 8);
    EXPECT_EQ(c.getScreenDotRadius(), 3);
    EXPECT_EQ(c.getScreenGamma(), 1.5);
    EXPECT_EQ(c.getScreenBlackThreshold(), 0.25);
    EXPECT_EQ(c.getScreenWhiteThreshold(), 0.75);
    EXPECT_EQ(c.getMinLineWidth(), 0.5);
    EXPECT_EQ(c.getDrawAnnotations(), 0);
    EXPECT_EQ(A::overprintPreview(c), 1);
    EXPECT_EQ(A::launchCommand(c), "xdg-open %s");
    EXPECT_EQ(A::urlCommand(c), "browser");
    EXPECT_EQ(A::movieCommand(c), "player");
    EXPECT_EQ(c.getMapNumericCharNames(), 0);
    EXPECT_EQ(c.getMapUnknownCharNames(), 1);
    EXPECT_EQ(c.getPrintCommands(), 1);
    EXPECT_EQ(A::errQuiet(c), 1);

    // Key bindings: "q" unbound, ctrl-x appended last.
    const auto bindings = A::bindings(c);
    // 53 built-in bindings, plus one for ctrl-x, minus one for "q". The assertion must stop the
    // test on failure, since back() needs a list that is not empty.
    ASSERT_EQ(bindings.size(), 53u);
    EXPECT_EQ(bindings.back().keyCode, 'x');
    // 2 is the modifier value that "ctrl-" produces.
    EXPECT_EQ(bindings.back().modifiers, 2);
    EXPECT_EQ(bindings.back().commands, std::vector<std::string>{"quit"});

    // Tables and lookups.
    EXPECT_EQ(c.unicodeForGlyphName("appleLogo"), 0xF8FF);
    // The path comes back exactly as the file gave it.
    EXPECT_EQ(A::cidToUnicode(c, "Adobe-Japan1"), "/c2u/Adobe-Japan1.cidToUnicode");
    EXPECT_EQ(A::unicodeToUnicode(c, "Arial"), "/u2u/Arial.u2u");
    ByteString eucjp("EUC-JP"), latin2("Latin2");
    // The encoding name selects the configured file, and readAll closes the stream. "Latin2" has
    // no unicodeMap line, so its lookup gives a null stream.
    EXPECT_EQ(readAll(c.openUnicodeMapFile(&eucjp)), "unicode map");
    EXPECT_EQ(c.openUnicodeMapFile(&latin2), nullptr);
    ByteString japan1("Adobe-Japan1"), gb1("Adobe-GB1"), cmapName("UniJIS-UCS2-H");
    // The collection picks the folders and the second name picks the file in them. The same CMap
    // name under Adobe-GB1 gives null, because no cMapDir line names that collection.
    EXPECT_EQ(readAll(c.openCMapFile(&japan1, &cmapName)), "cmap");
    EXPECT_EQ(c.openCMapFile(&gb1, &cmapName), nullptr);
    ByteString tuName("Adobe-Identity-UCS");
    EXPECT_EQ(readAll(c.openToUnicodeFile(&tuName)), "tu");
    ByteString courier("Courier"), foo("Foo"), bar("Bar");
    // "Courier" has a fontFile line, so its path is returned as written. "Foo" has none and is
    // found in the fontDir folder with ".pfb" added to its name. "Bar" is in neither place and
    // gives null. Each returned path is owned by the caller, and assigning to p frees the one
    // before.
    std::unique_ptr<ByteString> p(c.locateFontFile(&courier));
    EXPECT_EQ(A::str(p.get()), "/fonts/courier.pfb");
    p = c.locateFontFile(&foo);
    EXPECT_EQ(A::str(p.get()), D + "/fonts/Foo.pfb");
    p = c.locateFontFile(&bar);
    EXPECT_EQ(p, nullptr);
    p = c.locateCCFontFile(&japan1);
    EXPECT_EQ(A::str(p.get()), "/fonts/japan.ttf");
    p = c.locateCCFontFile(&gb1);
    EXPECT_EQ(p, nullptr);
    ByteString helvetica("Helvetica");
    p = c.getPSResidentFont(&helvetica);
    EXPECT_EQ(A::str(p.get()), "Helvetica-Narrow");
    p = c.getPSResidentFont(&courier);
    EXPECT_EQ(p, nullptr);
    // The list holds the PostScript names from psResidentFont lines. The fonts from the
    // psResidentFont16 and psResidentFontCC lines are not part of it, hence the size of 1.
    const std::vector<std::unique_ptr<ByteString>> names = c.getPSResidentFonts();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(A::str(names[0].get()), "Helvetica-Narrow");
    ByteString ryumin("Ryumin");
    // Writing mode 0 stands for "H" and 1 for "V". "Ryumin" was configured with "V", so asking for
    // 0 finds nothing although the name matches.
    EXPECT_EQ(c.getPSResidentFont16(&ryumin, 0), nullptr);
    // The result is a plain pointer to an entry that stays with the configuration object. It must
    // not be deleted here, unlike the paths above.
    const ResidentFont16* r16 = c.getPSResidentFont16(&ryumin, 1);
    ASSERT_NE(r16, nullptr);
    EXPECT_EQ(A::str(r16->psFontName.get()), "Ryumin-Light-V");
    EXPECT_EQ(A::str(r16->encoding.get()), "EUC-JP");
    const ResidentFont16* cc = c.getPSResidentFontCC(&gb1, 0);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(A::str(cc->psFontName.get()), "STSong-Light");
    EXPECT_EQ(c.getPSResidentFontCC(&gb1, 1), nullptr);
}

TEST_F(EngineConfigTest, NamesFromADocumentStayInsideTheConfiguredFolders) {
    qvxtest::TempDir d;
    const std::string D = d.path();
    std::filesystem::create_directories(D + "/cmaps/sub");
    std::filesystem::create_directories(D + "/fonts/sub");
    // The files that must not be reached really exist: from cmaps, "../secret" leads to this one,
    // and from fonts it leads to "secret.pfb" once the extension is added. A null result therefore
    // comes from the name being refused and not from a missing file. The nested files serve the
    // same purpose for "sub/H" and "sub/F".
    qvxtest::writeFile(D + "/secret", "outside");
    qvxtest::writeFile(D + "/secret.pfb", "outside");
    qvxtest::writeFile(D + "/cmaps/sub/H", "nested");
    qvxtest::writeFile(D + "/fonts/sub/F.pfb", "nested");
    qvxtest::writeFile(D + "/cmaps/ok", "ok");
    qvxtest::writeFile(home.file("zarnrc"), "cMapDir C " + D + "/cmaps\ntoUnicodeDir " + D +
                                                "/cmaps\nfontDir " + D + "/fonts\n");
    EngineConfig c("");
    ByteString collection("C");
    // The last name has a NUL after "ok". Passed on as a C string it would end there and open the
    // existing file "ok", so the name has to be refused by its full length. The backslash is
    // refused like the slash, and so are the names of the folder itself and its parent and the
    // empty name.
    for (const std::string& bad :
         {std::string("../secret"), std::string("sub/H"), std::string("sub\\H"), std::string(".."),
          std::string("."), std::string(""), std::string("ok\0x", 4)}) {
        SCOPED_TRACE(bad);
        // The explicit length carries the NUL into the ByteString.
        ByteString name(bad.data(), static_cast<int>(bad.size()));
        EXPECT_EQ(c.openCMapFile(&collection, &name), nullptr);
        EXPECT_EQ(c.openToUnicodeFile(&name), nullptr);
    }
    for (const char* bad : {"../secret", "sub/F", "/etc/passwd"}) {
        ByteString name(bad);
        EXPECT_EQ(std::unique_ptr<ByteString>(c.locateFontFile(&name)), nullptr) << bad;
    }
    // The counterpart to the refusals: a plain name opens through both settings, so the null
    // results above are not due to a wrongly configured folder.
    ByteString ok("ok");
    EXPECT_EQ(readAll(c.openCMapFile(&collection, &ok)), "ok");
    EXPECT_EQ(readAll(c.openToUnicodeFile(&ok)), "ok");
}

TEST_F(EngineConfigTest, FontFileLookupOrderAndNames) {
    qvxtest::TempDir d;
    const std::string D = d.path();
    std::filesystem::create_directories(D + "/one");
    std::filesystem::create_directories(D + "/two");
    // Empty files are enough, since the lookup returns a path and the contents play no part in the
    // expected results.
    qvxtest::writeFile(D + "/two/F.pfa", "");
    qvxtest::writeFile(D + "/one/F.ttf", "");
    qvxtest::writeFile(D + "/two/G.ttc", "");
    qvxtest::writeFile(D + "/one/G.ttc", "");
    // The font name in the table below has the single Latin-1 byte E9, while the file name on disk
    // has the two UTF-8 bytes C3 A9, so the lookup must convert the name before it can find the
    // file.
    qvxtest::writeFile(D + "/two/Caf\xC3\xA9.pfb", "");  // UTF-8 name on disk
    qvxtest::writeFile(home.file("zarnrc"), "fontDir " + D + "/one\nfontDir " + D +
                                                "/two\nfontFile Missing /no/such/file.pfb\n");
    EngineConfig c("");
    // "F" exists as .pfa in the second folder and as .ttf in the first, and the first folder wins:
    // the search goes folder by folder and tries the extensions within each. "G" has the same file
    // name in both, which again leaves the decision to the folder order. "H" exists nowhere and
    // gives "<null>".
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"F", D + "/one/F.ttf"},
        {"G", D + "/one/G.ttc"},
        {"Caf\xE9", D + "/two/Caf\xC3\xA9.pfb"},  // Latin-1 font name
        {"Missing", "/no/such/file.pfb"},         // configured: not tested
        {"H", "<null>"},
    };
    for (const auto& k : cases) {
        ByteString name(k.name);
        std::unique_ptr<ByteString> path(c.locateFontFile(&name));
        EXPECT_EQ(A::str(path.get()), k.path) << k.name;
    }
    ByteString f("F");
    // An entry added by a call takes precedence over the file "F" that the folders yielded above,
    // and of two entries for one name the later is used. The object takes ownership of both
    // strings.
    c.addFontFile(std::make_unique<ByteString>("F"), std::make_unique<ByteString>("/first.pfb"));
    c.addFontFile(std::make_unique<ByteString>("F"), std::make_unique<ByteString>("/second.pfb"));
    std::unique_ptr<ByteString> path(c.locateFontFile(&f));
    EXPECT_EQ(A::str(path.get()), "/second.pfb");
}

TEST_F(EngineConfigTest, PaperSetters) {
    qvxtest::writeFile(home.file("zarnrc"), "psImageableArea 10 20 300 400\n");
    EngineConfig c("");
    c.setPSCrop(0);
    c.setPSDuplex(1);
    c.setPSLevel(PostScriptLevel::Level3);
    // The starting point for the width and height checks: an area that differs from the full sheet
    // in all four values, so that each reset can be seen.
    EXPECT_EQ(area(c), (std::vector<int>{10, 20, 300, 400}));  // flag setters keep the area
    EXPECT_EQ(c.getPSLevel(), PostScriptLevel::Level3);
    c.setPSPaperWidth(500);
    // Setting the width resets just the horizontal pair of the area, 10 and 300 becoming 0 and
    // 500; 20 and 400 stay until the height is set below.
    EXPECT_EQ(area(c), (std::vector<int>{0, 20, 500, 400}));
    c.setPSPaperHeight(700);
    EXPECT_EQ(area(c), (std::vector<int>{0, 0, 500, 700}));

    EXPECT_TRUE(c.setPSPaperSize("legal"));
    // A width set after a named size replaces the width alone, so the height of "legal", 1008,
    // remains.
    c.setPSPaperWidth(500);
    EXPECT_EQ(c.getPSPaperWidth(), 500);
    EXPECT_EQ(c.getPSPaperHeight(), 1008);
    EXPECT_EQ(area(c), (std::vector<int>{0, 0, 500, 1008}));

    // The rows run in order on one object, so a refused name is expected to show the size of the
    // last accepted one: "a4" and "Letter" keep the 595 by 842 of "A4", and the empty name keeps
    // the 792 by 1224 of "P11x17". Moving a row changes what the refused rows after it must
    // expect. "match" and "original" are stored as -1 by -1.
    const struct {
        const char* name;
        bool ok;
        int width, height;
    } papers[] = {
        {"match", true, -1, -1},     {"original", true, -1, -1},  {"letter", true, 612, 792},
        {"A4", true, 595, 842},      {"a4", false, 595, 842},     {"Letter", false, 595, 842},
        {"A0", true, 2380, 3368},    {"A1", true, 1684, 2380},    {"A2", true, 1190, 1684},
        {"A5", true, 420, 595},      {"A6", true, 298, 420},      {"B5", true, 500, 709},
        {"ledger", true, 1224, 792}, {"P11x17", true, 792, 1224}, {"", false, 792, 1224},
    };
    for (const auto& p : papers) {
        EXPECT_EQ(c.setPSPaperSize(p.name), p.ok) << p.name;
        EXPECT_EQ(c.getPSPaperWidth(), p.width) << p.name;
        EXPECT_EQ(c.getPSPaperHeight(), p.height) << p.name;
        // An accepted name resets the area as well, even to 0 0 -1 -1 for "match".
        EXPECT_EQ(area(c), (std::vector<int>{0, 0, p.width, p.height})) << p.name;
    }
}

TEST_F(EngineConfigTest, RasterHoldersShareOneObject) {
    // The slot table and the user count are global, so the test stops here if something that ran
    // before has left them in use; the counts below would mean nothing.
    ASSERT_EQ(engineConfigIndex, 0);  // a valid slot before any holder runs
    ASSERT_EQ(engineConfigUsers, 0);
    ASSERT_EQ(currentEngineConfig(), nullptr);
    // Every holder uses slot 0; the other slots of the table stay null.
    auto onlySlotZero = [] {
        if (engineConfigIndex != 0) return false;
        for (int i = 1; i < engineConfigSlotCount; ++i) {
            if (engineConfigSlots[i]) return false;
        }
        return true;
    };

    // The first holder creates the object and the second shares it: the user count goes to 2 while
    // the number of live objects stays at 1.
    acquireRasterEngineConfig();
    EngineConfig* shared = currentEngineConfig();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(engineConfigSlots[0], shared);
    acquireRasterEngineConfig();
    EXPECT_EQ(currentEngineConfig(), shared);
    EXPECT_EQ(engineConfigUsers, 2);
    EXPECT_EQ(liveEngineConfigCount(), 1);
    EXPECT_TRUE(onlySlotZero());

    // A PostScript call in between installs its own object and puts the
    // shared one back.
    {
        EngineConfig own("");
        // Installing returns the object that was in the slot before, and the caller has to keep
        // that pointer to put it back. The shared object is not destroyed meanwhile, so two
        // objects are alive inside this block.
        EngineConfig* kept = installEngineConfig(&own);
        EXPECT_EQ(kept, shared);
        EXPECT_EQ(currentEngineConfig(), &own);
        EXPECT_EQ(engineConfigSlots[0], &own);
        EXPECT_TRUE(onlySlotZero());
        EXPECT_EQ(liveEngineConfigCount(), 2);
        // Must happen before the block ends, because own is destroyed there and the slot would be
        // left pointing at it.
        installEngineConfig(kept);
    }
    EXPECT_EQ(currentEngineConfig(), shared);

    // The first release just lowers the user count, as one holder remains. The second brings it to
    // 0, which destroys the object and clears the slot.
    releaseRasterEngineConfig();
    EXPECT_EQ(currentEngineConfig(), shared);
    EXPECT_EQ(engineConfigUsers, 1);
    releaseRasterEngineConfig();
    EXPECT_EQ(currentEngineConfig(), nullptr);
    EXPECT_TRUE(onlySlotZero());
    EXPECT_EQ(engineConfigUsers, 0);
    EXPECT_EQ(liveEngineConfigCount(), 0);
    releaseRasterEngineConfig();  // an extra release changes nothing
    // The count stops at 0. If it went to -1, the next holder would bring it to 0 and not to 1.
    EXPECT_EQ(engineConfigUsers, 0);
}

TEST_F(EngineConfigTest, PostScriptCallWithEmptySlot) {
    ASSERT_EQ(currentEngineConfig(), nullptr);
    // Held by pointer so that the object can be destroyed inside the test, before the live objects
    // are counted.
    auto own = std::make_unique<EngineConfig>("");
    EngineConfig* kept = installEngineConfig(own.get());
    // The slot was empty, so there is no earlier object to keep; the null is still saved and put
    // back like any other value.
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(currentEngineConfig(), own.get());
    // The front end's object has no discovered fonts.
    EXPECT_EQ(A::fontFileEntries(*own), 0);
    EXPECT_EQ(A::installedFonts(*own)->getLength(), 0);
    own.reset();
    // Putting the null back empties the slot again, which the tests that use the global table
    // check for when they begin.
    installEngineConfig(kept);
    EXPECT_EQ(currentEngineConfig(), nullptr);
    EXPECT_EQ(liveEngineConfigCount(), 0);
}

}  // namespace
