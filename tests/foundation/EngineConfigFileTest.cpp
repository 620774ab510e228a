// The configuration file reader: tokens, keyword checks and their messages,
// included and name-to-Unicode files, long lines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigTestAccess.h"
#include "support/AllocationFaults.h"
#include "support/TestPaths.h"

namespace {

using A = EngineConfigTestAccess;

// Replaces every "$F" with the file name and "$D" with the folder.
std::string expand(std::string text, const std::string& file, const std::string& dir) {
    // Each pass searches again from the start of the text and ends once no marker is left, so a
    // file name that itself contained "$F" would keep the loop running for ever. "$F" is replaced
    // first, so a "$D" inside the file name would be replaced by the second loop. With file
    // "/t/zarnrc" and folder "/t", "$D/inc ($F:1)" becomes "/t/inc (/t/zarnrc:1)".
    for (size_t at; (at = text.find("$F")) != std::string::npos;) text.replace(at, 2, file);
    for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
    return text;
}

// What one load produces: the object, owned here, and the messages reported while it was being
// built. The messages sit in a vector of their own, so they outlive the recorder, which is gone
// once load returns.
struct Loaded {
    std::unique_ptr<EngineConfig> config;
    std::vector<std::string> messages;
};

// Writes text as the configuration file "zarnrc" of a fresh folder, plus any
// extra files, and builds an object from it; HOME points at an empty folder.
class EngineConfigFileTest : public ::testing::Test {
protected:
    // The extra files are written before the object is built, because the constructor reads the
    // main file and whatever it includes in one go. Extra names are relative to dir, and "$F" and
    // "$D" work in their text as well. A second load in the same test writes "zarnrc" again in the
    // same folder.
    Loaded load(const std::string& text,
                const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        for (const auto& [name, body] : extra) {
            qvxtest::writeFile(dir.file(name), expand(body, file(), dir.path()));
        }
        qvxtest::writeFile(file(), expand(text, file(), dir.path()));
        // The recorder has to exist before the constructor runs, since the lines are read and
        // their messages reported during construction.
        qvxtest::ConfigMessages recorder;
        Loaded out;
        out.config = std::make_unique<EngineConfig>(file().c_str());
        out.messages = recorder.all();
        return out;
    }
    std::string file() const { return dir.file("zarnrc"); }
    // Expected messages are written with "$F" and "$D" because the folder is made afresh for each
    // test and its path is not known when the tables are written.
    std::vector<std::string> expanded(const std::vector<std::string>& messages) const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(expand(m, file(), dir.path()));
        return out;
    }

    // Declaration order matters here: homeEnv is initialised from home.path(), so home must come
    // before it. Members are destroyed in reverse order, which ends the HOME override before the
    // folder it points at goes away.
    qvxtest::TempDir dir;
    qvxtest::TempDir home;
    qvxtest::ScopedEnv homeEnv{"HOME", home.path()};
};

// One row of the table test. The text is a plain C string, so a row cannot hold a NUL byte; that
// case has a test of its own with an explicit length.
struct LineCase {
    const char* text;                          // the file's contents
    std::function<void(EngineConfig&)> check;  // expected state afterwards
    std::vector<std::string> messages;         // expected messages, in order
};

TEST_F(EngineConfigFileTest, LinesAndTheirMessages) {
    // Samples three defaults: crop 1, screen size -1 and paper width 612. Rows whose lines must
    // have no effect on these use it, both comment or blank files and rejected commands, so a
    // rejected "psCrop" or "screenSize" that still stored a value would show up.
    const auto unchanged = [](EngineConfig& c) {
        EXPECT_EQ(c.getPSCrop(), 1);
        EXPECT_EQ(c.getScreenSize(), -1);
        EXPECT_EQ(c.getPSPaperWidth(), 612);
    };
    // The rows show where the reader is strict and where it is lenient. Keywords and yes/no words
    // are case-sensitive, and a "#" after a value is one more token, not a comment. A lone "-"
    // reads as 0, and 99999999999 is cut to the largest int, 2147483647, without a message. A real
    // number stops at its second point, so 1.2.3 gives 1.2, while an exponent or a comma rejects
    // the line and keeps the default.
    const std::vector<LineCase> cases = {
        {"", unchanged, {}},
        {"\n   \n\t\r\n# psCrop no\n\"#psCrop\" no\n'#' x y z\n", unchanged, {}},
        {"psCrop no # off\n", unchanged, {"Bad 'psCrop' config file command ($F:1)"}},
        {"PsCrop no\n", unchanged, {"Unknown config file command 'PsCrop' ($F:1)"}},
        {"psCrop Yes\n", unchanged, {"Bad 'psCrop' config file command ($F:1)"}},
        {"psCrop\n", unchanged, {"Bad 'psCrop' config file command ($F:1)"}},
        {"psCrop no\npsCrop yes\npsCrop no\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getPSCrop(), 0); },
         {}},
        {"psEmbedTrueTypeFonts maybe\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getPSEmbedTrueType(), 1); },
         {"Bad 'psEmbedTrueType' config file command ($F:1)"}},
        {"screenSize -\n", [](EngineConfig& c) { EXPECT_EQ(c.getScreenSize(), 0); }, {}},
        {"screenSize -5\n", [](EngineConfig& c) { EXPECT_EQ(c.getScreenSize(), -5); }, {}},
        {"screenSize 99999999999\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getScreenSize(), 2147483647); },
         {}},
        {"screenSize +5\nscreenSize 5x\nscreenSize \"\"\nscreenDotRadius 1 2\n",
         unchanged,
         {"Bad 'screenSize' config file command ($F:1)",
          "Bad 'screenSize' config file command ($F:2)",
          "Bad 'screenSize' config file command ($F:3)",
          "Bad 'screenDotRadius' config file command ($F:4)"}},
        {"screenGamma 1.2.3\n",
         [](EngineConfig& c) { EXPECT_DOUBLE_EQ(c.getScreenGamma(), 1.2); },
         {}},
        {"screenGamma -.5\n",
         [](EngineConfig& c) { EXPECT_DOUBLE_EQ(c.getScreenGamma(), -0.5); },
         {}},
        {"minLineWidth .\n",
         [](EngineConfig& c) { EXPECT_DOUBLE_EQ(c.getMinLineWidth(), 0.0); },
         {}},
        {"screenGamma 1e3\nscreenGamma 0,5\n",
         [](EngineConfig& c) { EXPECT_DOUBLE_EQ(c.getScreenGamma(), 1.0); },
         {"Bad 'screenGamma' config file command ($F:1)",
          "Bad 'screenGamma' config file command ($F:2)"}},
        {"psPaperSize A4\n",
         [](EngineConfig& c) {
             // A paper size given by name sets width and height and also resets the imageable area
             // to the whole sheet, here 0 0 595 842.
             int a[4];
             c.getPSImageableArea(&a[0], &a[1], &a[2], &a[3]);
             EXPECT_EQ(c.getPSPaperWidth(), 595);
             EXPECT_EQ(c.getPSPaperHeight(), 842);
             EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0, 0, 595, 842}));
         },
         {}},
        {"psPaperSize a4\npsPaperSize 600\npsPaperSize\n",
         unchanged,
         {"Bad 'psPaperSize' config file command ($F:1)",
          "Bad 'psPaperSize' config file command ($F:2)",
          "Bad 'psPaperSize' config file command ($F:3)"}},
        {"psImageableArea 10 20 30 40\npsPaperSize 600 800\n",
         [](EngineConfig& c) {
             // The later psPaperSize discards the area set on the line before it: 10 20 30 40 is
             // replaced by 0 0 600 800. A file that wants its own area must therefore put
             // psImageableArea after psPaperSize.
             int a[4];
             c.getPSImageableArea(&a[0], &a[1], &a[2], &a[3]);
             EXPECT_EQ(c.getPSPaperWidth(), 600);
             EXPECT_EQ(c.getPSPaperHeight(), 800);
             EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0, 0, 600, 800}));
         },
         {}},
        {"psPaperSize x y\npsImageableArea 1 2 3x -4\n",
         [](EngineConfig& c) {
             // Unlike screenSize, these two keywords do not reject malformed numbers: "x" and "y"
             // become 0, "3x" becomes 3, and no message is given. The area is stored as written
             // even though it does not fit the 0 by 0 paper.
             int a[4];
             c.getPSImageableArea(&a[0], &a[1], &a[2], &a[3]);
             EXPECT_EQ(c.getPSPaperWidth(), 0);
             EXPECT_EQ(c.getPSPaperHeight(), 0);
             EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{1, 2, 3, -4}));
         },
         {}},
        {"psImageableArea 1 2 3\n",
         unchanged,
         {"Bad 'psImageableArea' config file command ($F:1)"}},
        {"psLevel level3Sep\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getPSLevel(), PostScriptLevel::Level3Sep); },
         {}},
        {"psLevel level1sep\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getPSLevel(), PostScriptLevel::Level1Sep); },
         {}},
        {"psLevel level3sep\npsLevel\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getPSLevel(), PostScriptLevel::Level2); },
         {"Bad 'psLevel' config file command ($F:1)", "Bad 'psLevel' config file command ($F:2)"}},
        {"textEOL unix\n", [](EngineConfig& c) { EXPECT_EQ(A::textEOL(c), TextEOL::Unix); }, {}},
        {"textEOL Unix\n",
         [](EngineConfig& c) { EXPECT_EQ(A::textEOL(c), TextEOL::Dos); },
         {"Bad 'textEOL' config file command ($F:1)"}},
        {"screenType stochasticClustered\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getScreenType(), ScreenType::StochasticClustered); },
         {}},
        {"screenType unset\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getScreenType(), ScreenType::Unset); },
         {"Bad 'screenType' config file command ($F:1)"}},
        {"cidToUnicode Adobe-Japan1 /a\ncidToUnicode Adobe-Japan1 /b\n",
         [](EngineConfig& c) { EXPECT_EQ(A::cidToUnicode(c, "Adobe-Japan1"), "/b"); },
         {}},
        {"cMapDir Test-Coll1 /one\ncMapDir Test-Coll1 /two\n",
         [](EngineConfig& c) {
             // Repeated cMapDir lines for one collection add up in file order, whereas a second
             // cidToUnicode line for the same collection, in the row above, replaces the first.
             EXPECT_EQ(A::cMapDirs(c, "Test-Coll1"), (std::vector<std::string>{"/one", "/two"}));
         },
         {}},
        {"fontFile F /one.pfb\nfontFile F /two.pfb\n",
         [](EngineConfig& c) {
             // Both fontFile lines stay in the table, hence the count of 2, but a lookup of "F"
             // yields the later one. The caller owns the path that locateFontFile returns.
             EXPECT_EQ(A::fontFileEntries(c), 2);
             std::unique_ptr<ByteString> name(new ByteString("F"));
             std::unique_ptr<ByteString> path(c.locateFontFile(name.get()));
             EXPECT_EQ(A::str(path.get()), "/two.pfb");
         },
         {}},
        {"psResidentFont16 F X Ryumin-Light EUC-H\npsResidentFontCC Adobe-Japan1 h GothicBBB "
         "UTF-8\n",
         [](EngineConfig& c) {
             // The writing mode must be exactly "H" or "V": "X" and the lower-case "h" are both
             // refused, and the lookup shows that no horizontal entry was stored for "F".
             ByteString name("F");
             EXPECT_EQ(c.getPSResidentFont16(&name, 0), nullptr);
         },
         {"Bad wMode in psResidentFont16 config file command ($F:1)",
          "Bad wMode in psResidentFontCC config file command ($F:2)"}},
        {"fontDir \"$D/a b\"\nfontDir 'it\"s'\nfontDir \"unclosed\n",
         [](EngineConfig& c) {
             // A quoted token may contain blanks, and one quoted with ' may contain a ". A quote
             // that is not closed runs to the end of the line and takes the line end with it,
             // which is why the third folder is "unclosed\n". The first entry contains the test's
             // folder, which this lambda does not capture, so just its presence is counted.
             EXPECT_EQ(A::fontDirs(c).size(), 3u);
             EXPECT_EQ(A::fontDirs(c)[1], "it\"s");
             EXPECT_EQ(A::fontDirs(c)[2], "unclosed\n");
         },
         {}},
        {"psFile \"a b\"c\n", unchanged, {"Bad 'psFile' config file command ($F:1)"}},
        {"psFile \"a b\"\n", [](EngineConfig& c) { EXPECT_EQ(A::psFile(c), "a b"); }, {}},
        {"fontpath /x\n",
         unchanged,
         {"Unknown config file command 'fontpath' ($F:1)",
          "The config file format has changed since Zarn 0.9x"}},
        {"displayFontX a b\nt1libControl low\n",
         unchanged,
         {"Unknown config file command 'displayFontX' ($F:1)", "Zarn no longer supports X fonts",
          "Unknown config file command 't1libControl' ($F:2)",
          "The t1libControl and freetypeControl options have been replaced by the enableT1lib, "
          "enableFreeType, and antialias options"}},
        {"include a b\ninclude $D/missing\npsCrop no\n",
         [](EngineConfig& c) { EXPECT_EQ(c.getPSCrop(), 0); },
         {"Bad 'include' config file command ($F:1)",
          "Couldn't find included config file: '$D/missing' ($F:2)"}},
        {"nameToUnicode\nnameToUnicode $D/none\n",
         unchanged,
         {"Bad 'nameToUnicode' config file command ($F:1)",
          "Couldn't open 'nameToUnicode' file '$D/none'"}},
        {"cidToUnicode a\nunicodeToUnicode a\nunicodeMap a\ncMapDir a\ntoUnicodeDir\nfontFile a\n"
         "fontDir\nfontFileCC a\npsResidentFont a\npsResidentFont16 a H b\npsResidentFontCC a\n"
         "textEncoding\ninitialZoom 1 2\nlaunchCommand\n",
         unchanged,
         {"Bad 'cidToUnicode' config file command ($F:1)",
          "Bad 'unicodeToUnicode' config file command ($F:2)",
          "Bad 'unicodeMap' config file command ($F:3)", "Bad 'cMapDir' config file command ($F:4)",
          "Bad 'toUnicodeDir' config file command ($F:5)",
          "Bad 'fontFile' config file command ($F:6)", "Bad 'fontDir' config file command ($F:7)",
          "Bad 'fontFileCC' config file command ($F:8)",
          "Bad 'psResidentFont' config file command ($F:9)",
          "Bad 'psResidentFont16' config file command ($F:10)",
          "Bad 'psResidentFontCC' config file command ($F:11)",
          "Bad 'textEncoding' config file command ($F:12)",
          "Bad 'initialZoom' config file command ($F:13)",
          "Bad 'launchCommand' config file command ($F:14)"}},
    };
    // A new object is built for each row, so no setting carries over from one row to the next. The
    // index is part of the trace because the first row's text is empty and would not identify
    // itself.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].text);
        Loaded loaded = load(cases[i].text);
        cases[i].check(*loaded.config);
        // Comparing the whole vectors checks number and order too, so an unexpected extra message
        // fails the row.
        EXPECT_EQ(loaded.messages, expanded(cases[i].messages));
    }
}

TEST_F(EngineConfigFileTest, IncludedFileTakesEffectInPlace) {
    // The settings overlap on purpose: psCrop is "no" before the include and "yes" inside it, and
    // ends as 1; screenSize is 2 inside and 3 after it, and ends as 3. The psLevel line shows that
    // the outer file is read on to its end although the included one had bad lines.
    Loaded loaded = load("psCrop no\ninclude $D/inc\nscreenSize 3\npsLevel level1\n",
                         {{"inc", "psCrop yes\nscreenSize 2\nbogus\ninclude $D/missing\n"}});
    EXPECT_EQ(loaded.config->getPSCrop(), 1);
    EXPECT_EQ(loaded.config->getScreenSize(), 3);
    EXPECT_EQ(loaded.config->getPSLevel(), PostScriptLevel::Level1);
    // Messages of the included file name it as the "include" line wrote it.
    EXPECT_EQ(loaded.messages,
              expanded({"Unknown config file command 'bogus' ($D/inc:3)",
                        "Couldn't find included config file: '$D/missing' ($D/inc:4)"}));
}

TEST_F(EngineConfigFileTest, SelfIncludeStopsAtTheDepthBound) {
    // Each read meets the include first and goes one level deeper before it gets to its own
    // "bogus" line. The one refused include is therefore reported before the first "bogus", and
    // the "bogus" messages follow as the nested reads finish one after another.
    Loaded loaded = load("include $F\nbogus\nscreenSize 7\n");
    EXPECT_EQ(loaded.config->getScreenSize(), 7);
    // The top file and maxIncludeDepth nested reads; the include met at the
    // bound is reported from the deepest file read.
    const size_t reads = EngineConfig::maxIncludeDepth + 1;
    // This has to stop the test when it fails, since the next check indexes the first message.
    ASSERT_EQ(loaded.messages.size(), reads + 1);
    EXPECT_EQ(loaded.messages[0],
              expand("Config file includes nested too deeply: '$F' ($F:1)", file(), dir.path()));
    for (size_t i = 1; i < loaded.messages.size(); ++i) {
        EXPECT_EQ(loaded.messages[i],
                  expand("Unknown config file command 'bogus' ($F:2)", file(), dir.path()));
    }
}

// A file that includes itself on several lines would be read a number of
// times that grows as the power of the nesting depth (4^16 here); the reads
// stop after maxIncludedFiles included files.
TEST_F(EngineConfigFileTest, RepeatedSelfIncludesStopAtTheFileCount) {
    // "bogus" stands before the includes, so each read of the file reports it exactly once and
    // counting that message counts the reads. screenSize stands after them, so it takes effect in
    // the top file only if reading goes on past refused includes.
    Loaded loaded = load("bogus\ninclude $F\ninclude $F\ninclude $F\ninclude $F\nscreenSize 7\n");
    EXPECT_EQ(loaded.config->getScreenSize(), 7);
    const std::string bogus = expand("Unknown config file command 'bogus' ($F:1)", file(), dir.path());
    size_t reads = 0, refused = 0;
    // Each message must be one of three kinds. The refusals are matched by their beginning,
    // because the line number that follows can be that of any of the four include lines; rfind
    // with position 0 is a test for a prefix.
    for (const std::string& m : loaded.messages) {
        if (m == bogus) {
            ++reads;
        } else if (m.rfind("Too many included config files: '" + file() + "' (" + file() + ":", 0) == 0) {
            ++refused;
        } else {
            EXPECT_EQ(m.rfind("Config file includes nested too deeply: ", 0), 0u) << m;
        }
    }
    // The top file is read as well but is not an included file, hence the extra one.
    EXPECT_EQ(reads, static_cast<size_t>(EngineConfig::maxIncludedFiles) + 1);
    // Without a refusal the depth bound alone could have ended the reads, and the file count would
    // not have been tested.
    EXPECT_GT(refused, 0u);
}

TEST_F(EngineConfigFileTest, NameToUnicodeFile) {
    // Lines hold a hexadecimal value and a name. A "0x" prefix, a tab between the two, a CR before
    // the line end and further pieces are accepted. An empty line is an error here, unlike in the
    // configuration file itself. 110000 lies just above the last Unicode code point, 10FFFF, and
    // the ten-digit value is refused as well.
    Loaded loaded = load("nameToUnicode $D/names\n", {{"names",
                                                       "0042 A\n"
                                                       "\n"
                                                       "0x20AC\teuroSign extra pieces\n"
                                                       "E000 uniE000\r\n"
                                                       "zz notHex\n"
                                                       "110000 tooLarge\n"
                                                       "onlyonepiece\n"
                                                       "00410042ab longHex\n"
                                                       "0000 space\n"}});
    EngineConfig& c = *loaded.config;
    // The file's row takes precedence over the built-in value for the same name: "A" now gives
    // 0x42, the value that "B" has.
    EXPECT_EQ(c.unicodeForGlyphName("A"), 0x42);
    EXPECT_EQ(c.unicodeForGlyphName("euroSign"), 0x20AC);
    EXPECT_EQ(c.unicodeForGlyphName("uniE000"), 0xE000);
    EXPECT_EQ(c.unicodeForGlyphName("notHex"), 0);
    EXPECT_EQ(c.unicodeForGlyphName("tooLarge"), 0);
    EXPECT_EQ(c.unicodeForGlyphName("longHex"), 0);
    EXPECT_EQ(c.unicodeForGlyphName("B"), 0x42);  // built-in rows stay
    EXPECT_EQ(c.unicodeForGlyphName("space"), 0);  // a file's 0 replaces a built-in value too
    EXPECT_EQ(loaded.messages, expanded({"Bad line in 'nameToUnicode' file ($D/names:2)",
                                         "Bad line in 'nameToUnicode' file ($D/names:5)",
                                         "Bad line in 'nameToUnicode' file ($D/names:6)",
                                         "Bad line in 'nameToUnicode' file ($D/names:7)",
                                         "Bad line in 'nameToUnicode' file ($D/names:8)"}));
}

TEST_F(EngineConfigFileTest, LongLineIsReadInPiecesOf510Bytes) {
    // 600 bytes before the line end: "psFile " and 593 x.
    const std::string longLine = "psFile " + std::string(593, 'x') + "\n";
    // The first piece is 510 bytes, "psFile " and 503 x. The remaining 90 x form a second piece
    // that is read as a line of its own, so its text is taken for a keyword. It also counts as a
    // line, which puts the "psCrop" line at number 3 although it is the second in the file.
    Loaded loaded = load(longLine + "psCrop maybe\n");
    EXPECT_EQ(A::psFile(*loaded.config), std::string(503, 'x'));
    EXPECT_EQ(loaded.messages,
              expanded({"Unknown config file command '" + std::string(90, 'x') + "' ($F:2)",
                        "Bad 'psCrop' config file command ($F:3)"}));
}

TEST_F(EngineConfigFileTest, NulByteEndsTheLineText) {
    // The explicit length of 17 keeps the NUL and what follows it, where a plain C string would
    // end after "no". " extra" would make the psCrop line invalid if it were seen. The next
    // command still works, so the rest of the line is consumed up to its line end.
    Loaded loaded = load(std::string("psCrop no\0 extra\n", 17) + "psCenter no\n");
    EXPECT_EQ(loaded.config->getPSCrop(), 0);
    EXPECT_EQ(loaded.config->getPSCenter(), 0);
    EXPECT_TRUE(loaded.messages.empty());
}

// Building an object from a file that fills every table, list and text the
// object owns, with each allocation failing in turn (the containers' own
// too, such as a key binding's list of commands growing): a failed
// construction leaves nothing behind (replaced entries included).
TEST_F(EngineConfigFileTest, FailedConstructionLeavesNothingBehind) {
    // Both files are written before the walk starts, so the writing itself is not subject to the
    // failing allocations. Several keywords appear twice with the same key, such as cidToUnicode
    // and psFile, so that replacing an entry is covered as well as adding one.
    qvxtest::writeFile(dir.file("names"), "0041 Aa\n");
    qvxtest::writeFile(file(), expand("nameToUnicode $D/names\n"
                                      "cidToUnicode Adobe-GB1 /a\ncidToUnicode Adobe-GB1 /b\n"
                                      "unicodeToUnicode Font /u\nunicodeMap Enc /m\n"
                                      "cMapDir Adobe-GB1 /c1\ncMapDir Adobe-GB1 /c2\n"
                                      "toUnicodeDir /t\nfontFile F /f.pfb\nfontFile F /g.pfb\n"
                                      "fontDir /d\nfontFileCC Adobe-GB1 /cc.ttf\n"
                                      "psFile a.ps\npsFile b.ps\npsResidentFont F G\n"
                                      "psResidentFont16 R V R-V EUC-JP\n"
                                      "psResidentFontCC Adobe-GB1 H S UTF-8\n"
                                      "textEncoding UTF-8\ninitialZoom width\n"
                                      "launchCommand l\nurlCommand u\nmovieCommand m\n"
                                      "bind ctrl-x any quit\nbind ctrl-y any zoomIn goForward\n",
                                      file(), dir.path()));
    // One run builds the object and destroys it at once, so a run that succeeds also has nothing
    // left over.
    const auto build = [&] { EngineConfig config(file().c_str()); };
    EXPECT_TRUE(qvxtest::walkLeftNothing(qvxtest::walkAllocationFaults(
        build, 20000, qvxtest::FaultPoints::Every, qvxtest::FaultKinds::WithObjects)));
}

}  // namespace
