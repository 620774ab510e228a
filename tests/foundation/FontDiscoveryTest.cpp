// Standard-font files and installed fonts: the URW table, the entry names
// and the matching of PDF font names, checked against fontconfig's own
// matching where a family is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigTestAccess.h"
#include "foundation/FontDiscovery.h"
#include "support/TestPaths.h"

namespace {

using A = EngineConfigTestAccess;

// Gives each test its own empty HOME, so the settings of the user who runs the tests cannot change
// the results.
class FontDiscoveryTest : public ::testing::Test {
protected:
    // Must be declared before homeEnv, whose initialiser reads its path. Destruction runs in
    // reverse, so the HOME override ends before the folder object goes away.
    qvxtest::TempDir home;
    qvxtest::ScopedEnv homeEnv{"HOME", home.path()};
};

// Style words come off the end of the display name, Italic first and then Bold, once each. "Arial
// Bold Italic" loses both, but "Arial Italic Bold" loses only Bold and becomes "ArialItalic" with
// the bold flag alone. A style word that is the whole name stays. Spaces, hyphens and commas are
// dropped, and the kind follows the path's extension in either case, even where the display name
// says "(TrueType)".
TEST_F(FontDiscoveryTest, EntryNamesFromDisplayNames) {
    const struct {
        const char* display;
        const char* path;
        const char* name;
        int bold, italic;
        SystemFontKind kind;
    } cases[] = {
        {"Arial Bold Italic (TrueType)", "/f/arialbi.ttf", "Arial", 1, 1, SystemFontKind::TrueType},
        {"Arial Italic Bold", "/f/x.ttf", "ArialItalic", 1, 0, SystemFontKind::TrueType},
        {"Times New Roman Regular", "/f/times.TTF", "TimesNewRoman", 0, 0,
         SystemFontKind::TrueType},
        {"DejaVu Sans-Bold, Oblique", "/f/a.ttc", "DejaVuSansBoldOblique", 0, 0,
         SystemFontKind::TrueTypeCollection},
        {"MS Gothic", "/f/msgothic.TTC", "MSGothic", 0, 0, SystemFontKind::TrueTypeCollection},
        {"Bold", "/f/b.ttf", "Bold", 0, 0, SystemFontKind::TrueType},
        {" Bold", "/f/b.ttf", "Bold", 0, 0, SystemFontKind::TrueType},
        {"A Bold", "/f/b.ttf", "A", 1, 0, SystemFontKind::TrueType},
        {"Cambria Math (TrueType)", "/f/cambria.ttc", "CambriaMath", 0, 0,
         SystemFontKind::TrueTypeCollection},
    };
    for (const auto& k : cases) {
        std::unique_ptr<SystemFontInfo> e(SystemFontList::makeEntry(k.display, 3, k.path));
        std::string expectedName = k.name;
        std::erase(expectedName, ' ');
        EXPECT_EQ(A::str(e->name.get()), expectedName) << k.display;
        EXPECT_EQ(e->bold, k.bold) << k.display;
        EXPECT_EQ(e->italic, k.italic) << k.display;
        EXPECT_EQ(e->kind, k.kind) << k.display;
        // The face number passes through unchanged, for single fonts as well as collections.
        EXPECT_EQ(e->faceIndex, 3);
        EXPECT_EQ(A::str(e->path.get()), k.path);
    }
}

// A list made of display names, each with its own path "/<display>".
std::unique_ptr<SystemFontList> listOf(const std::vector<std::string>& displays) {
    // Since the path repeats the display name, the path of a match tells which entry was chosen,
    // even among entries that share a name and differ only in style.
    auto list = std::make_unique<SystemFontList>();
    for (const auto& d : displays)
        list->append(SystemFontList::makeEntry(d.c_str(), 0, ("/" + d).c_str()));
    return list;
}

std::string found(const SystemFontList& list, const char* name) {
    ByteString requested(name);
    const SystemFontInfo* e = list.find(&requested);
    return e ? A::str(e->path.get()) : "<none>";
}

// The request is split into a base name and style flags, and both must fit an entry.
// "TimesNewRomanPS-BoldMT" comes down to TimesNewRoman with bold, which is how "Times New Roman
// Bold" is stored. The base name is compared without regard to case, the style suffixes with
// regard to it.
TEST_F(FontDiscoveryTest, MatchingPdfFontNames) {
    // Verdana is present only in bold and has no plain entry to fall back on, so a request that
    // loses its bold flag shows up as a miss.
    const auto all =
        listOf({"Arial", "Arial Bold", "Arial Italic", "Arial Bold Italic", "Times New Roman Bold",
                "Courier New Italic", "SimSun", "Verdana Bold", "Bold"});
    const struct {
        const char* requested;
        const char* path;
    } cases[] = {
        {"Arial,Bold", "/Arial Bold"},
        {"Arial-BoldItalicMT", "/Arial Bold Italic"},
        {"ArialMT", "/Arial"},
        {"ARIAL", "/Arial"},
        {"TimesNewRomanPS-BoldMT", "/Times New Roman Bold"},
        {"CourierNewPS-ItalicMT", "/Courier New Italic"},
        {"SimSun-Identity-H", "/SimSun"},
        {"Verdana-Bold-Identity-H", "<none>"},  // VerdanaBold without flags: no such entry
        {"Verdana,Bold", "/Verdana Bold"},
        {"Bold", "/Bold"},         // not stripped: the name is only the suffix
        {"arial,bold", "<none>"},  // case-sensitive suffixes: "arialbold" without flags
        {"Arial,Regular", "/Arial"},
        {"", "<none>"},
    };
    for (const auto& k : cases) EXPECT_EQ(found(*all, k.requested), k.path) << k.requested;

    // Fallbacks: bold drops first, then both; italic alone is never dropped
    // while bold is kept.
    EXPECT_EQ(found(*listOf({"Arial Bold Italic", "Arial"}), "Arial,Italic"), "/Arial");
    // Bold italic has no entry, so bold is dropped and the italic one matches before the plain
    // Arial is tried.
    EXPECT_EQ(found(*listOf({"Arial Italic", "Arial"}), "Arial,BoldItalic"), "/Arial Italic");
    // Neither bold italic nor italic exists, so the plain entry wins. Arial Bold is passed over,
    // because bold without the requested italic is not one of the steps.
    EXPECT_EQ(found(*listOf({"Arial Bold", "Arial"}), "Arial,BoldItalic"), "/Arial");
    // Without a space before it, "Bold" stays part of the stored name and sets no flag. The
    // lower-case request also keeps its suffix as "arialbold", and the two match when case is
    // ignored.
    EXPECT_EQ(found(*listOf({"ArialBold"}), "arial,bold"), "/ArialBold");
    EXPECT_EQ(found(*listOf({}), "Arial"), "<none>");
}

TEST_F(FontDiscoveryTest, StandardFontsResolveToUrwFiles) {
    const std::string folder = standardFontFolders[0];
    // The expected files come from this one folder, so without it there is nothing to compare.
    if (!std::filesystem::is_directory(folder)) QVX_SKIP_OR_FAIL() << "fonts-urw-base35 missing";
    const struct {
        const char* font;
        const char* file;
    } expected[] = {
        {"Courier", "NimbusMonoPS-Regular.t1"},
        {"Courier-Bold", "NimbusMonoPS-Bold.t1"},
        {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic.t1"},
        {"Courier-Oblique", "NimbusMonoPS-Italic.t1"},
        {"Helvetica", "NimbusSans-Regular.t1"},
        {"Helvetica-Bold", "NimbusSans-Bold.t1"},
        {"Helvetica-BoldOblique", "NimbusSans-BoldItalic.t1"},
        {"Helvetica-Oblique", "NimbusSans-Italic.t1"},
        {"Symbol", "StandardSymbolsPS.t1"},
        {"Times-Bold", "NimbusRoman-Bold.t1"},
        {"Times-BoldItalic", "NimbusRoman-BoldItalic.t1"},
        {"Times-Italic", "NimbusRoman-Italic.t1"},
        {"Times-Roman", "NimbusRoman-Regular.t1"},
        {"ZapfDingbats", "D050000L.t1"},
    };
    qvxtest::ConfigMessages messages;
    EngineConfig c("");
    c.locateBaseFonts(nullptr);
    EXPECT_TRUE(messages.all().empty());
    // One entry for each row of the table above: every standard font was found and nothing else
    // was added.
    EXPECT_EQ(A::fontFileEntries(c), 14);
    for (const auto& k : expected) {
        ByteString name(k.font);
        std::unique_ptr<ByteString> path(c.locateFontFile(&name));
        ASSERT_NE(path, nullptr) << k.font;
        EXPECT_EQ(A::str(path.get()), folder + "/" + k.file);
        // A Type 1 font program.
        const std::string head = qvxtest::readFile(A::str(path.get())).substr(0, 2);
        // Type 1 programs in text form begin with these two bytes, so this also shows that the
        // path leads to a readable font file.
        EXPECT_EQ(head, "%!") << k.font;
    }
}

TEST_F(FontDiscoveryTest, ConfiguredAndCallerFoldersComeFirst) {
    qvxtest::TempDir dir;
    // A bare header is enough, because the test compares paths and does not load the font.
    qvxtest::writeFile(dir.file("NimbusSans-Regular.t1"), "%!PS-AdobeFont-1.0");
    // Written before the configuration object is made, so that the setting is there when it is
    // read. The test does not create the Courier file it names; the expectation is that the
    // configured path comes back as written.
    qvxtest::writeFile(home.file("zarnrc"), "fontFile Courier /configured/courier.pfb\n");
    qvxtest::ConfigMessages messages;
    EngineConfig c("");
    c.locateBaseFonts(dir.path().c_str());
    // The caller's folder holds only Helvetica and the settings name only Courier. The other
    // twelve fonts depend on the URW folder, so silence and the full count are expected only where
    // it exists.
    const bool haveUrw = std::filesystem::is_directory(standardFontFolders[0]);
    if (haveUrw) {
        EXPECT_TRUE(messages.all().empty());
    }
    ByteString courier("Courier"), helvetica("Helvetica");
    std::unique_ptr<ByteString> p(c.locateFontFile(&courier));
    EXPECT_EQ(A::str(p.get()), "/configured/courier.pfb");
    p = c.locateFontFile(&helvetica);
    EXPECT_EQ(A::str(p.get()), dir.file("NimbusSans-Regular.t1"));
    // One entry per standard font: the configured Courier is the only
    // Courier entry.
    if (haveUrw) {
        // One configured Courier, one Helvetica from the caller's folder and twelve URW files make
        // 14. A second entry for either of the first two would raise the count.
        EXPECT_EQ(A::fontFileEntries(c), 14);
    }
}

// Installed families: locateSystemFont agrees with fontconfig's own matching.
TEST_F(FontDiscoveryTest, InstalledFontsAgreeWithFcMatch) {
    if (!qvxtest::haveTool("fc-match") || !qvxtest::haveTool("fc-list")) QVX_SKIP_OR_FAIL();
    EngineConfig c("");
    c.locateBaseFonts(nullptr);
    SystemFontList* installed = A::installedFonts(c);
    ASSERT_NE(installed, nullptr);

    // Families of the installed TrueType files, as fontconfig names them.
    const auto listed =
        qvxtest::runCommand({"fc-list", "--format", "%{family[0]}\n", ":fontformat=TrueType"});
    // A set, because fc-list can print the same family once for each of its faces.
    std::set<std::string> families;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) families.insert(line);
    }
    int compared = 0;
    for (const std::string& family : families) {
        const auto match = qvxtest::runCommand({"fc-match", "-f", "%{file}", family});
        const std::string file = match.output;
        // Only a family that fontconfig resolves to one of its own regular
        // TrueType files (not a substitute) is comparable.
        if (match.exitCode != 0 || file.size() < 4) continue;
        // The size test above must come first: with fewer than four characters the subtraction
        // would wrap round and substr would throw.
        const std::string ext = file.substr(file.size() - 4);
        if (ext != ".ttf" && ext != ".ttc" && ext != ".TTF" && ext != ".TTC") continue;
        // The full name must equal the family name. For "DejaVu Sans" the output has to be "DejaVu
        // Sans|DejaVu Sans": a substitute changes the first half, and a face whose full name adds
        // a style changes the second.
        const auto style =
            qvxtest::runCommand({"fc-match", "-f", "%{family[0]}|%{fullname[0]}", family});
        if (style.output != family + "|" + family) continue;
        ByteString name(family.c_str());
        SystemFontKind kind = SystemFontKind::Type1;
        // Neither this nor Type1 above is a value the checks below accept, so a hit passes only if
        // both were filled in.
        int face = -1;
        std::unique_ptr<ByteString> path(c.locateSystemFont(&name, &kind, &face));
        ASSERT_NE(path, nullptr) << family;
        EXPECT_EQ(A::str(path.get()), file) << family;
        EXPECT_EQ(kind, ext == ".ttc" || ext == ".TTC" ? SystemFontKind::TrueTypeCollection
                                                       : SystemFontKind::TrueType);
        EXPECT_GE(face, 0);
        ++compared;
    }
    // If every family was skipped, the loop has checked nothing, and the test must not pass as if
    // it had.
    if (compared == 0) QVX_SKIP_OR_FAIL() << "no installed TrueType family to compare";

    // Styles, through PDF-style names, where DejaVu is installed.
    const struct {
        const char* pdfName;
        const char* fcPattern;
    } styled[] = {
        {"DejaVuSans-Bold", "DejaVu Sans:bold"},
        {"DejaVuSerif,BoldItalic", "DejaVu Serif:bold:italic"},
        {"DejaVuSerif-Italic", "DejaVu Serif:italic"},
        {"DejaVuSansMono-Bold", "DejaVu Sans Mono:bold"},
    };
    for (const auto& s : styled) {
        // The set of families no longer changes, so this either ends the loop on its first pass or
        // never does.
        if (!families.count("DejaVu Serif") || !families.count("DejaVu Sans Mono")) break;
        const auto match = qvxtest::runCommand({"fc-match", "-f", "%{file}", s.fcPattern});
        ByteString name(s.pdfName);
        SystemFontKind kind;
        int face;
        std::unique_ptr<ByteString> path(c.locateSystemFont(&name, &kind, &face));
        ASSERT_NE(path, nullptr) << s.pdfName;
        EXPECT_EQ(A::str(path.get()), match.output) << s.pdfName;
    }
}

// Callers may preset kind and face and rely on them after a miss. The bold suffix also sends the
// search through its fallback to the plain name, which must leave them alone too.
TEST_F(FontDiscoveryTest, MissLeavesOutArgumentsUntouched) {
    EngineConfig c("");
    c.locateBaseFonts(nullptr);
    ByteString name("No Such Font At All,Bold");
    // This kind and the face number 77 are markers: a write during the failed search would show as
    // a changed value.
    SystemFontKind kind = SystemFontKind::Type1C;
    int face = 77;
    EXPECT_EQ(c.locateSystemFont(&name, &kind, &face), nullptr);
    EXPECT_EQ(kind, SystemFontKind::Type1C);
    EXPECT_EQ(face, 77);
    // The front end's object, without discovery, finds nothing installed.
    EngineConfig bare("");
    ByteString dejavu("DejaVu Sans");
    EXPECT_EQ(bare.locateSystemFont(&dejavu, &kind, &face), nullptr);
}

}  // namespace
