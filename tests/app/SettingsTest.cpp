#include "Settings.h"

#include "ConfigParserReference.h"
#include "IniFile.h"
#include "PathHelpers.h"
#include "SettingsSections.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using qvxtest::ScopedEnv;
using qvxtest::TempDir;

mode_t fileMode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// A settings file in a fresh folder, with HOME pointing there too so that
// the default destination folder is made inside it.
struct SettingsFolder {
    TempDir dir;
    ScopedEnv home{"HOME", dir.path()};
    ScopedEnv quorivexHome{"QUORIVEX_HOME", dir.path()};
    std::string path = settingsFilePath();
};

}  // namespace

TEST(Settings, FileLocation) {
    TempDir dir;
    {
        ScopedEnv home("QUORIVEX_HOME", dir.path());
        EXPECT_EQ(settingsFilePath(), dir.path() + "/Settings.ini");
        EXPECT_EQ(applicationDataFolder(), dir.path() + "/");
    }
    ScopedEnv noHome("QUORIVEX_HOME", std::nullopt);
    ScopedEnv userHome("HOME", std::string("/home/q"));
    struct Case {
        std::string executableFolder;
        std::optional<std::string> xdg;
        std::string expected;
    };
    const Case cases[] = {
        {dir.path() + "/", std::nullopt, dir.path() + "/"},  // writable: beside the program
        {"/nonexistent/bin/", std::nullopt, "/home/q/.config/quorivex/"},
        {"/nonexistent/bin/", std::string("/cfg"), "/cfg/quorivex/"},
        {"/nonexistent/bin/", std::string("relative/cfg"), "/home/q/.config/quorivex/"},
        {"", std::string("/cfg/"), "/cfg/quorivex/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executableFolder);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(applicationDataFolderFor(c.executableFolder), c.expected);
    }
}

TEST(Settings, MissingFileGivesTheDefaults) {
    SettingsFolder folder;
    EXPECT_EQ(loadImageSettings(folder.path), ImageSettings());
    const ImageSettings image;
    EXPECT_EQ(image.pattern, "$F####");
    EXPECT_EQ(image.scolor, "High Color (24bits)");
    EXPECT_EQ(image.sizetype, "A4");
    EXPECT_EQ(image.type, 5);
    EXPECT_EQ(image.width, 594);
    EXPECT_EQ(image.height, 842);

    EXPECT_EQ(loadPostScriptSettings(folder.path).type, 3);
    EXPECT_EQ(loadEpsSettings(folder.path).type, 0);
    EXPECT_EQ(loadEpsSettings(folder.path), defaultEpsSettings());
    EXPECT_EQ(loadPostScriptSettings(folder.path).pageEnd, 5);
    EXPECT_EQ(loadHtmlSettings(folder.path), HtmlSettings());
    EXPECT_EQ(loadTextSettings(folder.path), TextSettings());
    EXPECT_EQ(loadTextSettings(folder.path).pageEnd, 10);
    EXPECT_EQ(loadOptionSettings(folder.path), OptionSettings());
    EXPECT_EQ(loadOptionSettings(folder.path).exists, 2);
    EXPECT_EQ(loadBrowseSettings(folder.path), BrowseSettings());

    // The destination folder defaults to ~/Kestrova/Quorivex/, made at once.
    GeneralSettings general = loadGeneralSettings(folder.path);
    const std::string destination = folder.dir.path() + "/Kestrova/Quorivex/";
    EXPECT_EQ(general.outputFolder, destination);
    EXPECT_EQ(folderExists(destination.c_str()), 1);
    // The README and the help page name that folder.
    const std::string named = "~" + destination.substr(folder.dir.path().size());
    for (const char* page : {QVX_SOURCE_DIR "/README.md", QVX_SOURCE_DIR "/app/help/help.html"}) {
        EXPECT_NE(qvxtest::readFile(page).find(named), std::string::npos) << page << " lacks " << named;
    }
    EXPECT_EQ(general.outputType, 0);
    EXPECT_EQ(general.outputMode, 0);
    EXPECT_EQ(general.listPassword, "");
    EXPECT_EQ(fileExists(folder.path.c_str()), 0);  // reading never writes

    // The first save of the file list writes output, outMode and outType.
    ASSERT_TRUE(saveGeneralSettings(folder.path, general));
    EXPECT_EQ(qvxtest::readFile(folder.path),
              "[Settings]\noutput=" + destination + "\noutMode=0\noutType=0\n");
    EXPECT_EQ(fileMode(folder.path), 0600u);
}

// Hand-edited values: outMode other than 0 or 1 and the [Html] resolution
// are corrected on loading; every other number outside its key's range, or
// too large for an int, reads as the key's default.
TEST(Settings, CorrectionsOnLoading) {
    SettingsFolder folder;
    struct Case {
        const char* text;
        int outMode;
        int dpi;
        int counter;
    };
    const Case cases[] = {
        {"[settings]\noutmode=7\n[HTML]\ndpi=50\n[image]\ncounter=12abc\n", 0, 72, 12},
        {"[Settings]\noutMode=1\n[Html]\ndpi=900\n[Image]\ncounter=abc\n", 1, 600, 0},
        {"[Settings]\noutMode=-1\n[Html]\ndpi=abc\n[Image]\ncounter=-3\n", 0, 72, -3},
        {"[Settings]\noutMode= 1 \n[Html]\ndpi = 300\n[Image]\ncounter=\n", 1, 300, 0},
        {"[Settings]\noutMode=99999999999\n[Image]\ncounter=2147483647\n", 0, 150, 2147483647},
        {"[Image]\ncounter=99999999999\n", 0, 150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qvxtest::writeFile(folder.path, c.text);
        EXPECT_EQ(loadGeneralSettings(folder.path).outputMode, c.outMode);
        EXPECT_EQ(loadHtmlSettings(folder.path).dpi, c.dpi);
        EXPECT_EQ(loadImageSettings(folder.path).counter, c.counter);
    }

    qvxtest::writeFile(folder.path,
                       "[Image]\nselPages=99\ntype=-4\nscolor=  256 Grayscale (8bits)\n"
                       "sizetype=" + std::string(40, 'S') + "\n[Text]\ntxtmode=9\n"
                       "[Settings]\nafter=17\nexists=5\n");
    const ImageSettings image = loadImageSettings(folder.path);
    EXPECT_EQ(image.selPages, 0);
    EXPECT_EQ(image.type, 5);
    EXPECT_EQ(image.scolor, "256 Grayscale (8bits)");
    EXPECT_EQ(image.sizetype, std::string(40, 'S'));  // not cut to a field's size
    EXPECT_EQ(loadTextSettings(folder.path).txtmode, 0);
    EXPECT_EQ(loadOptionSettings(folder.path).after, 0);
    EXPECT_EQ(loadOptionSettings(folder.path).exists, 2);

    // Numbers far beyond the int range, and the largest int where the key
    // has a smaller range.
    qvxtest::writeFile(folder.path, "[Settings]\noutType=99999999999999999999\n[Text]\ntxtmode=" +
                                        std::string(1000000, '7') +
                                        "\n[PS]\ntype=2147483647\nPageRange=1\npageFirst=5\n"
                                        "pageEnd=2147483647\n[EPS]\ntype=12\nxdpi=5000\n[Html]\n"
                                        "from=-3\nto=99999999999\n");
    EXPECT_EQ(loadGeneralSettings(folder.path).outputType, 0);
    EXPECT_EQ(loadTextSettings(folder.path).txtmode, 0);
    const PostScriptSettings ps = loadPostScriptSettings(folder.path);
    EXPECT_EQ(ps.type, 3);
    EXPECT_EQ(ps.PageRange, 1);
    EXPECT_EQ(ps.pageFirst, 5);
    EXPECT_EQ(ps.pageEnd, 2147483647);
    const PostScriptSettings eps = loadEpsSettings(folder.path);
    EXPECT_EQ(eps.type, 0);
    EXPECT_EQ(eps.xdpi, 120);
    EXPECT_EQ(loadHtmlSettings(folder.path).from, 1);
    EXPECT_EQ(loadHtmlSettings(folder.path).to, 10);
    // What the run log says of them, by the run's output type.
    using Notes = std::vector<std::string>;
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::PostScript),
              Notes{"[PS] type=2147483647 is out of range (0 to 9); 3 is used"});
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Eps),
              (Notes{"[EPS] type=12 is out of range (0 to 1); 0 is used",
                     "[EPS] xdpi=5000 is out of range (72 to 1200); 120 is used"}));
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Html),
              (Notes{"[Html] from=-3 is out of range (1 to 2147483647); 1 is used",
                     "[Html] to=99999999999 is out of range (1 to 2147483647); 10 is used"}));
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Text).size(), 1u);
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Image), Notes{});

    // The HTML resolution brought into its range is named as well, and so
    // are the [Settings] exists and after that every run reads itself.
    qvxtest::writeFile(folder.path, "[Html]\ndpi=10000\n[Settings]\nexists=5\nafter=17\npriority=9\n");
    EXPECT_EQ(loadHtmlSettings(folder.path).dpi, 600);
    const Notes general{"[Settings] after=17 is out of range (0 to 6); 0 is used",
                        "[Settings] exists=5 is out of range (0 to 2); 2 is used"};
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Image), general);
    Notes html{"[Html] dpi=10000 is out of range (72 to 600); 600 is used"};
    html.insert(html.end(), general.begin(), general.end());
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Html), html);
    qvxtest::writeFile(folder.path, "[Html]\ndpi=abc\n[Settings]\nexists=0\nafter=6\n");
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Html),
              Notes{"[Html] dpi=abc is out of range (72 to 600); 72 is used"});
    qvxtest::writeFile(folder.path, "[Html]\ndpi=600\n");
    EXPECT_EQ(outOfRangeSettings(folder.path, OutputType::Html), Notes{});
}

// Each record written by its writer (the settings dialogs' OK for the
// sections of the output types, the savers for [Settings]) reads back the
// same. The records hold what their dialogs can show: a multi-page TIFF
// (every image key is written), raster PostScript kinds.
TEST(Settings, EveryRecordSurvivesItsWriterAndLoad) {
    SettingsFolder folder;
    ImageSettings image;
    image.rename = 1;
    image.pattern = "$F_$Y-$M-$D_###";
    image.counter = -12;
    image.selPages = 5;
    image.pagecustom = "1,3,5-7,-5,9-";
    image.sizetype = "A Paper Size Name Longer Than Thirty-One Characters";
    image.scolor = "16 Grayscale (4bits)";
    image.sizecustom = 1;
    image.width = 2480;
    image.height = 3508;
    image.rotate = 270;
    image.xdpi = 600;
    image.ydpi = 300;
    image.type = ImageSettingsRules::TIF;
    image.color = 4;
    image.jpg_pos = 90;
    image.compression = 0;
    image.tif_pos = 10;
    image.multpage = 1;

    PostScriptSettings ps;
    ps.PageRange = 1;
    ps.pageFirst = 3;
    ps.pageEnd = 30;
    ps.PsSize = 13;
    ps.PsWidth = 612;
    ps.PsHeight = 792;
    ps.Expand = 1;
    ps.Shrink = 0;
    ps.Center = 0;
    ps.Duplex = 1;
    ps.type = 7;  // Level 3 raster
    ps.xdpi = 72;
    ps.ydpi = 96;
    ps.color = 2;
    ps.jpg_pos = 50;
    ps.compression = 3;
    PostScriptSettings eps = ps;
    eps.type = 1;  // the raster EPS kind (the list has two)
    eps.pageEnd = 99;
    eps.compression = 0;  // EPS shows none

    const HtmlSettings html{4, 8, 300, 1};
    const TextSettings text{1, 2, 20, 2, 1};
    const OptionSettings options{6, 0, 4, 1, folder.dir.path() + "/logs/"};
    const BrowseSettings browse{"/home/q/pdf in/", "/srv/share/", 1};
    GeneralSettings general;
    general.outputType = 4;
    general.outputMode = 1;
    general.outputFolder = "/home/q/out/";

    ASSERT_TRUE(apptest::writeImageSection(folder.path, image));
    ASSERT_TRUE(apptest::writePostScriptSection(folder.path, ps, false));
    ASSERT_TRUE(apptest::writePostScriptSection(folder.path, eps, true));
    ASSERT_TRUE(apptest::writeHtmlSection(folder.path, html));
    ASSERT_TRUE(apptest::writeTextSection(folder.path, text));
    ASSERT_TRUE(saveOptionSettings(folder.path, options));
    ASSERT_TRUE(saveBrowseSettings(folder.path, browse));
    ASSERT_TRUE(saveGeneralSettings(folder.path, general));

    EXPECT_EQ(loadImageSettings(folder.path), image);
    EXPECT_EQ(loadPostScriptSettings(folder.path), ps);
    EXPECT_EQ(loadEpsSettings(folder.path), eps);
    EXPECT_EQ(loadHtmlSettings(folder.path), html);
    EXPECT_EQ(loadTextSettings(folder.path), text);
    EXPECT_EQ(loadOptionSettings(folder.path), options);
    EXPECT_EQ(loadBrowseSettings(folder.path), browse);
    EXPECT_EQ(loadGeneralSettings(folder.path), general);

    // Writing again changes nothing: values are replaced where they stand.
    const std::string written = qvxtest::readFile(folder.path);
    ASSERT_TRUE(apptest::writeImageSection(folder.path, image));
    ASSERT_TRUE(saveGeneralSettings(folder.path, general));
    EXPECT_EQ(qvxtest::readFile(folder.path), written);

    // A text that cannot be stored is reported; the other keys are written.
    OptionSettings broken = options;
    broken.logpath = "/logs\n[Settings]\nafter=3";
    broken.after = 5;
    EXPECT_FALSE(saveOptionSettings(folder.path, broken));
    EXPECT_EQ(loadOptionSettings(folder.path).after, 5);
    EXPECT_EQ(loadOptionSettings(folder.path).logpath, options.logpath);
}

// A password that an older file holds is handed out once and gone from the
// file after the next save of any record; the file is private.
TEST(Settings, ListPasswordNeverStaysInTheFile) {
    SettingsFolder folder;
    const std::string secret = "s3cret pass";
    qvxtest::writeFile(folder.path, "[Settings]\noutType=2\nPassword=" + secret +
                                        "\noutput=/o/\n[Image]\ntype=3\n");
    chmod(folder.path.c_str(), 0644);
    GeneralSettings general = loadGeneralSettings(folder.path);
    EXPECT_EQ(general.listPassword, secret);
    EXPECT_EQ(general.outputType, 2);

    const struct {
        const char* name;
        bool (*save)(const std::string&);
    } savers[] = {
        {"general", [](const std::string& p) { return saveGeneralSettings(p, GeneralSettings()); }},
        {"image", [](const std::string& p) { return apptest::writeImageSection(p, ImageSettings()); }},
        {"options", [](const std::string& p) { return saveOptionSettings(p, OptionSettings()); }},
    };
    for (const auto& saver : savers) {
        SCOPED_TRACE(saver.name);
        qvxtest::writeFile(folder.path, "[Settings]\npassword=" + secret + "\n");
        chmod(folder.path.c_str(), 0644);
        ASSERT_TRUE(saver.save(folder.path));
        EXPECT_EQ(qvxtest::readFile(folder.path).find(secret), std::string::npos);
        EXPECT_EQ(fileMode(folder.path), 0600u);
    }

    // The record's password is never written.
    general.listPassword = secret;
    ASSERT_TRUE(saveGeneralSettings(folder.path, general));
    EXPECT_EQ(qvxtest::readFile(folder.path).find(secret), std::string::npos);
    EXPECT_EQ(loadGeneralSettings(folder.path).listPassword, "");
}

// The whole file as our writers leave it, read by Python's configparser:
// every section and key, with the values our loaders see.
TEST(Settings, SavedFileReadsTheSameInConfigParser) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool(qvxtest::systemPython()), "/usr/bin/python3");
    SettingsFolder folder;
    ImageSettings image;
    image.pattern = "%s $F ####";
    image.pagecustom = "1, 3 ,5-7";
    ASSERT_TRUE(apptest::writeImageSection(folder.path, image));
    ASSERT_TRUE(apptest::writePostScriptSection(folder.path, PostScriptSettings(), false));
    ASSERT_TRUE(apptest::writePostScriptSection(folder.path, defaultEpsSettings(), true));
    ASSERT_TRUE(apptest::writeHtmlSection(folder.path, HtmlSettings()));
    ASSERT_TRUE(apptest::writeTextSection(folder.path, TextSettings()));
    ASSERT_TRUE(saveOptionSettings(folder.path, OptionSettings()));
    ASSERT_TRUE(saveBrowseSettings(folder.path, BrowseSettings()));
    ASSERT_TRUE(saveGeneralSettings(folder.path, loadGeneralSettings(folder.path)));

    std::vector<apptest::ConfigEntry> seen;
    ASSERT_TRUE(apptest::readWithConfigParser(folder.path, &seen));
    const IniFile file = IniFile::load(folder.path);
    std::string sections;
    std::string all;
    for (const apptest::ConfigEntry& e : seen) {
        EXPECT_EQ(file.find(e.section, e.key), e.value) << e.section << "/" << e.key;
        if (sections.find("[" + e.section + "]") == std::string::npos) {
            sections += "[" + e.section + "]";
        }
        all += e.section + "\t" + e.key + "\t" + e.value + "\n";
    }
    EXPECT_EQ(sections, "[Image][PS][EPS][Html][Text][Settings]");
    // Each entry line of the file is one configparser entry.
    size_t entryLines = 0;
    for (const std::string& line : qvxtest::splitLines(file.text())) {
        if (line.find('=') != std::string::npos) ++entryLines;
    }
    EXPECT_EQ(seen.size(), entryLines);
    EXPECT_NE(all.find("Image\tpattern\t%s $F ####\n"), std::string::npos);
    EXPECT_NE(all.find("EPS\ttype\t0\n"), std::string::npos);
    EXPECT_NE(all.find("Settings\texists\t2\n"), std::string::npos);
}
