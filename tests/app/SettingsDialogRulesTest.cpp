// The settings dialogs' rules without windows: the image dialog's type,
// colour, compression and hidden CMYK rules, the PostScript dialog's kind
// and colour rules, the OK checks of every dialog, and what OK writes,
// compared as the change of the settings file.
#include "ImageSettingsRules.h"
#include "IniFile.h"
#include "PostScriptSettingsRules.h"
#include "Settings.h"
#include "SmallDialogRules.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using qvxtest::TempDir;
using R = ImageSettingsRules;
using P = PostScriptSettingsRules;

// Every entry of a settings file as "section/key" -> value.
std::map<std::string, std::string> entries(const std::string& text) {
    // Lines are read in order with the latest section name in force: "type=5" below "[Image]"
    // becomes "Image/type" -> "5". Lines that are neither a section nor hold an equals sign are
    // passed over.
    std::map<std::string, std::string> result;
    std::string section;
    for (const std::string& line : qvxtest::splitLines(text)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t equals = line.find('=');
        // Only the first equals sign splits the line, so a value may contain more of them. A key
        // repeated within a section keeps its last value.
        if (equals != std::string::npos) result[section + "/" + line.substr(0, equals)] = line.substr(equals + 1);
    }
    return result;
}

// What an OK changed in the file: the keys added or changed, with their
// new values; a key that went away shows with the value "<removed>".
std::map<std::string, std::string> diff(const std::string& before, const std::string& after) {
    // The first pass finds keys that are new or differ, the second those that are gone. With
    // type=5 and dpi=150 before and type=1 alone after, the result is type -> "1" and dpi ->
    // "<removed>"; equal entries are left out.
    std::map<std::string, std::string> a = entries(before), b = entries(after), changes;
    for (const auto& [key, value] : b) {
        auto it = a.find(key);
        if (it == a.end() || it->second != value) changes[key] = value;
    }
    for (const auto& [key, value] : a) {
        if (!b.count(key)) changes[key] = "<removed>";
    }
    return changes;
}

// A settings file with a section of other keys, so that a write that
// reaches beyond its section shows.
struct SettingsFile {
    // Must stay declared before path, whose initialiser calls it; it is also destroyed after path.
    TempDir dir;
    std::string path = dir.file("Settings.ini");
    SettingsFile() {
        // The keys under [Image] and [PS] start with values the tests later see change, such as
        // multpage going from 1 to 0. There is no [EPS] section, so whatever an EPS dialog writes
        // shows up in full.
        qvxtest::writeFile(path, "[Settings]\nafter=3\n[Image]\ntype=5\nmultpage=1\n"
                                 "tif_pos=11\n[PS]\ntype=4\n[Html]\ndpi=150\n");
    }
    std::string text() const { return qvxtest::readFile(path); }
    // Applies an outcome as the dialog's OK does and returns the change.
    std::map<std::string, std::string> apply(const DialogOutcome& outcome) {
        // The old text has to be read before the write, or there would be nothing to compare with.
        // A refused outcome skips the write, so its change is empty.
        std::string before = text();
        if (outcome.accepted) {
            EXPECT_TRUE(writeSettingsEntries(path, outcome.section, outcome.entries));
        }
        return diff(before, text());
    }
};

// Drops the values, for checks that care only about which keys were touched.
std::set<std::string> keysOf(const std::map<std::string, std::string>& changes) {
    std::set<std::string> keys;
    for (const auto& entry : changes) keys.insert(entry.first);
    return keys;
}

// Joins the names with commas in radio order. The index is also the value stored as the
// compression: 0 None, 1 LZW, 2 JPEG, 3 Packbits, 4 CCITT G4, 5 CCITT G3, 6 RLE, 7 Zip.
std::string shownCompressions(const R& rules) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (rules.controls().shown(R::kCompressionIds[i])) text += std::string(text.empty() ? "" : ",") + R::kCompressionNames[i];
    }
    return text;
}

// Enabled and shown are separate states, so this can name radios the dialog hides: for MNG it
// lists None and LZW, although only JPEG and Zip are shown.
std::string enabledCompressions(const R& rules) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (rules.controls().enabled(R::kCompressionIds[i])) text += std::string(text.empty() ? "" : ",") + R::kCompressionNames[i];
    }
    return text;
}

// A dialog opened on the default block, then switched to the type.
R imageDialog(int type) {
    // Going through chooseType applies the type's rule and resets the colour, which open alone
    // does not do, as it keeps the stored choices.
    R rules;
    rules.open(ImageSettings());
    rules.chooseType(type);
    return rules;
}

}  // namespace

// The type rule: the colour entries by their short names (24 = high colour,
// 8c/8g = 256 colours/grey, 4c/4g, 1 = black/white), the compressions, and
// which of the quality slider, the second slider and multi-page is shown.
TEST(ImageSettingsRules, TypeRuleTable) {
    // The numbers in colourEntries index this list, so its order has to match the order in which
    // the rules number the colours.
    const char* shortNames[6] = {"24", "8c", "8g", "4c", "4g", "1"};
    struct Row {
        std::vector<const char*> types;
        std::string colours;
        std::string compressions;
        bool quality, secondSlider, multiPage, coloursShown;
    };
    // Types in one row share every column. WMF, EMF and VICA still have all six colours in their
    // list, but the list itself is hidden, which is why coloursShown has a column of its own.
    const Row rows[] = {
        {{"BMP", "PNG", "ICO", "PCX", "DCX", "PCL", "PS", "EPS", "SGI", "DIB"}, "24 8c 8g 4c 4g 1", "", false, false, false, true},
        {{"GIF"}, "8c 8g 4c 4g 1", "None,LZW,RLE", false, false, false, true},
        {{"JPG"}, "24 8g", "", true, false, false, true},
        {{"TIF"}, "24 8c 8g 4c 4g 1", "None,LZW,JPEG,Packbits,CCITT G4,CCITT G3,RLE", false, true, true, true},
        {{"TGA", "PSD"}, "24 8c 8g", "", false, false, false, true},
        {{"WBMP", "JBG", "XBM", "ART", "PBM", "FAX"}, "1", "", false, false, false, true},
        {{"WMF", "EMF", "VICA"}, "24 8c 8g 4c 4g 1", "", false, false, false, false},
        {{"JP2", "JPC", "PNM", "RAS", "JNG", "MAT"}, "24 8g", "", false, false, false, true},
        {{"PGX", "FITS", "PGM"}, "8g", "", false, false, false, true},
        {{"MNG"}, "24 8c 8g 4c 4g 1", "JPEG,Zip", false, true, false, true},
        {{"SKA"}, "8c 8g 4c 4g", "", false, false, false, true},
        {{"XPM"}, "8c 8g", "", false, false, false, true},
        {{"VIFF", "SUN", "EPSF"}, "24 8c 8g 1", "", false, false, false, true},
        {{"PS2", "EPS2"}, "24 8c 8g 4c 4g 1", "None,LZW,JPEG,CCITT G3,RLE", false, true, false, true},
        {{"PS3", "EPS3"}, "24 8c 8g 4c 4g 1", "None,LZW,JPEG,CCITT G3,RLE,Zip", false, true, false, true},
        {{"PDB"}, "8c 8g 1", "", false, false, false, true},
        {{"PALM"}, "8c 8g 4c 4g 1", "None,CCITT G3,RLE", false, false, false, true},
        {{"PTIF"}, "24 8c 8g 4c 4g 1", "None,LZW,JPEG,CCITT G4,CCITT G3,RLE,Zip", false, true, false, true},
        {{"PPM", "PCD", "DPX", "AVS"}, "24", "", false, false, false, true},
        {{"PAM"}, "24 8g 1", "", false, false, false, true},
        {{"PICT"}, "24 8c 8g 4c 4g 1", "JPEG,RLE", false, true, false, true},
    };
    // A set counts a name once even if two rows hold it, so the final size of 52 shows that no
    // type was left out of the table.
    std::set<std::string> covered;
    for (const Row& row : rows) {
        for (const char* name : row.types) {
            SCOPED_TRACE(name);
            covered.insert(name);
            // The type's number is its place in kTypeNames. A misspelt name leaves -1, and the
            // assertion then ends the test before that number is used.
            int type = -1;
            for (int i = 0; i < 52; ++i) {
                if (std::string(R::kTypeNames[i]) == name) type = i;
            }
            ASSERT_GE(type, 0);
            R rules = imageDialog(type);
            std::string colours;
            for (int index : rules.colourEntries) colours += std::string(colours.empty() ? "" : " ") + shortNames[index];
            EXPECT_EQ(colours, row.colours);
            EXPECT_EQ(shownCompressions(rules), row.compressions);
            // The label goes with the radios: it is shown exactly when the row names at least one
            // compression.
            EXPECT_EQ(rules.controls().shown(R::CompressionLabel), !row.compressions.empty());
            EXPECT_EQ(rules.controls().shown(R::QualitySlider), row.quality);
            EXPECT_EQ(rules.controls().shown(R::QualityLabel), row.quality);
            EXPECT_EQ(rules.controls().shown(R::TifSlider), row.secondSlider);
            EXPECT_EQ(rules.controls().shown(R::MultiPage), row.multiPage);
            EXPECT_EQ(rules.controls().shown(R::ColorsList), row.coloursShown);
            EXPECT_EQ(rules.colour, 0);  // a change of type resets the colour
        }
    }
    EXPECT_EQ(covered.size(), 52u);
}

// The colour rule: the enabled radios (None and LZW are never disabled by
// it, so they stay enabled from the opening) and the default compression.
TEST(ImageSettingsRules, ColourRuleTable) {
    struct Row {
        // The position counts within the type's own colour list, not within the six colours.
        // Black/white is position 5 for TIF, which offers all six, but 4 for GIF and PALM, whose
        // lists start at 256 colours.
        int type;
        int position;
        std::string enabled;
        int compression;
    };
    // TIF shows the pattern. Positions 0 and 2, high colour and 256 grey, allow JPEG and default
    // to it (2); position 1, 256 colours, loses JPEG and falls to LZW (1); position 5,
    // black/white, swaps JPEG and Packbits for the CCITT radios and RLE and defaults to CCITT G4
    // (4).
    const Row rows[] = {
        {R::GIF, 0, "None,LZW,RLE", 1},
        {R::TIF, 0, "None,LZW,JPEG,Packbits", 2},
        {R::TIF, 2, "None,LZW,JPEG,Packbits", 2},
        {R::TIF, 1, "None,LZW,Packbits", 1},
        {R::TIF, 4, "None,LZW,Packbits", 1},
        {R::TIF, 5, "None,LZW,CCITT G4,CCITT G3,RLE", 4},
        {R::MNG, 0, "None,LZW,JPEG,Zip", 7},
        {R::MNG, 1, "None,LZW,Zip", 7},
        {R::PS2, 5, "None,LZW,CCITT G3,RLE", 6},
        {R::EPS2, 2, "None,LZW,JPEG,RLE", 6},
        {R::PS3, 0, "None,LZW,JPEG,RLE,Zip", 0},
        {R::EPS3, 5, "None,LZW,CCITT G3,RLE,Zip", 0},
        {R::PALM, 4, "None,LZW,CCITT G3,RLE", 0},  // the black/white entry
        {R::PALM, 0, "None,LZW,RLE", 0},
        {R::PTIF, 5, "None,LZW,CCITT G4,CCITT G3,RLE,Zip", 4},
        {R::PTIF, 3, "None,LZW,RLE,Zip", 1},
        {R::PICT, 0, "None,LZW,JPEG,RLE", 6},
        {R::PICT, 1, "None,LZW,RLE", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(R::kTypeNames[row.type]) + " " + std::to_string(row.position));
        R rules = imageDialog(row.type);
        // Starting from None means that any other default found below was set by the colour choice
        // and is not left over from the change of type.
        rules.chooseCompression(0);
        rules.chooseColour(row.position);
        EXPECT_EQ(enabledCompressions(rules), row.enabled);
        EXPECT_EQ(rules.compression, row.compression);
        // The second slider can be used only while JPEG, compression 2, is the chosen radio.
        EXPECT_EQ(rules.controls().enabled(R::TifSlider), row.compression == 2);
    }
    // A type without a row keeps its compression.
    R rules = imageDialog(R::PNG);
    rules.chooseCompression(3);
    rules.chooseColour(4);
    EXPECT_EQ(rules.compression, 3);
}

// Opening keeps the stored colour and compression, and the hidden CMYK
// rule then enables the radios by the colour position as for TIFF,
// whatever the type.
TEST(ImageSettingsRules, OpeningKeepsStoredChoicesAndAppliesTheCmykRule) {
    R defaults;
    // A default block opens as TIFF in high colour with JPEG chosen, so the slider is enabled at
    // once. The CMYK control itself stays hidden.
    defaults.open(ImageSettings());
    EXPECT_EQ(enabledCompressions(defaults), "None,LZW,JPEG,Packbits");
    EXPECT_EQ(defaults.compression, 2);
    EXPECT_TRUE(defaults.controls().enabled(R::TifSlider));
    EXPECT_FALSE(defaults.controls().shown(R::Cmyk));

    ImageSettings gif;
    gif.type = R::GIF;
    gif.color = 4;        // black/white in GIF's list
    gif.compression = 6;  // RLE
    R rules;
    rules.open(gif);
    // Opening does not apply the default compression: RLE (6) stays chosen even though its radio
    // ends up disabled by the TIFF rule below.
    EXPECT_EQ(rules.colour, 4);
    EXPECT_EQ(rules.colourText(), "2 black/white (1bits)");
    EXPECT_EQ(rules.compression, 6);
    // Position 4 is a 16-level entry for TIFF: Packbits only.
    EXPECT_EQ(enabledCompressions(rules), "None,LZW,Packbits");
    // Choosing the colour already chosen is not a no-op: it runs the GIF rule, which enables RLE
    // again and moves the compression from 6 to LZW (1).
    rules.chooseColour(4);  // now the GIF row applies
    EXPECT_EQ(enabledCompressions(rules), "None,LZW,RLE");
    EXPECT_EQ(rules.compression, 1);

    // CMYK disables all eight radios, None and LZW included, which the colour rule leaves alone.
    rules.setCmyk(true);
    EXPECT_EQ(enabledCompressions(rules), "");
    for (int id : {R::ColorsList, R::MultiPage, R::Rename, R::Pattern, R::Counter}) {
        EXPECT_FALSE(rules.controls().enabled(id)) << id;
    }
}

TEST(ImageSettingsRules, SizeRenameAndMultiPageRules) {
    R rules;
    ImageSettings settings;
    // Two conditions open the width and height edits: sizecustom enables the size list, and the
    // list must also stand on the custom entry. With either missing they are locked.
    settings.sizecustom = 1;
    settings.sizetype = "custom";
    settings.width = 33;
    rules.open(settings);
    EXPECT_TRUE(rules.controls().enabled(R::SizeList));
    EXPECT_TRUE(rules.controls().enabled(R::Width));
    // A named size fills both edits in points, 17 x 11 inches at 72 to the inch giving 1224 x 792,
    // and locks them.
    rules.chooseSize(10);  // Ledger
    EXPECT_EQ(rules.widthText, "1224");
    EXPECT_EQ(rules.heightText, "792");
    EXPECT_FALSE(rules.controls().enabled(R::Height));
    rules.widthText = "77";
    rules.chooseSize(12);  // Custom keeps what the edits hold
    EXPECT_EQ(rules.widthText, "77");
    EXPECT_TRUE(rules.controls().enabled(R::Width));
    // Switching the custom size off locks the list and the edits together, yet choosing a size
    // afterwards still fills in the texts.
    rules.setCustomSize(false);
    EXPECT_FALSE(rules.controls().enabled(R::SizeList));
    EXPECT_FALSE(rules.controls().enabled(R::Width));
    rules.chooseSize(4);
    EXPECT_EQ(rules.widthText, "594");  // A4 as the converter has it

    // The pattern edit follows Rename, and Rename follows multi-page. The next steps walk through
    // that chain: locked under multi-page, free again for a type without it, and free again for
    // TIF once multi-page is cleared.
    rules.setRename(true);
    EXPECT_TRUE(rules.controls().enabled(R::Pattern));
    rules.setMultiPage(true);  // TIF: Rename shows clear and locked
    EXPECT_FALSE(rules.renameShown());
    EXPECT_FALSE(rules.controls().enabled(R::Rename));
    EXPECT_FALSE(rules.controls().enabled(R::Pattern));
    // A greyed Rename keeps its value: OK writes it as stored.
    auto written = [&rules](const std::string& key) {
        // Each call asks for a fresh outcome, so it reflects the rules as they stand at that
        // moment. The loop binds to a member of the returned outcome, which keeps that temporary
        // alive until the loop ends.
        for (const auto& entry : rules.ok().entries) {
            if (entry.first == key) return entry.second;
        }
        return std::string("(none)");
    };
    EXPECT_EQ(written("rename"), "1");
    // A type that names its pages brings the choice back.
    rules.chooseType(R::JPG);
    // The JPG type has no multi-page choice, so Rename comes back with the value it kept while
    // greyed, and the pattern edit with it.
    EXPECT_TRUE(rules.controls().enabled(R::Rename));
    EXPECT_TRUE(rules.renameShown());
    EXPECT_TRUE(rules.controls().enabled(R::Pattern));
    EXPECT_EQ(written("rename"), "1");
    rules.chooseType(R::TIF);
    rules.setMultiPage(false);
    EXPECT_TRUE(rules.renameShown());

    EXPECT_FALSE(rules.controls().enabled(R::RangeEdit));
    // Entry 5 of the page selection is the one that takes a typed range; the OK check on an empty
    // range depends on the same entry.
    rules.choosePageSelection(5);
    EXPECT_TRUE(rules.controls().enabled(R::RangeEdit));
}

TEST(ImageSettingsRules, RangeKeys) {
    // The digits, comma, minus, backspace and delete are let through. The casts give the list a
    // single type, since 0x7f is an int and the others are chars, and a braced list of mixed types
    // does not compile here.
    for (int key : {int('0'), int('9'), int(','), int('-'), int('\b'), 0x7f}) EXPECT_TRUE(R::rangeKeyAllowed(key, false)) << key;
    for (int key : {'a', ' ', '\t', '\r', '.', '+'}) EXPECT_FALSE(R::rangeKeyAllowed(key, false)) << key;
    // With the second argument true even a digit is refused.
    EXPECT_FALSE(R::rangeKeyAllowed('1', true));
}

// OK writes exactly the listed keys of [Image], by type.
TEST(ImageSettingsRules, OkWritesTheListedKeys) {
    // These keys are written whatever the type is, even when the control behind them is hidden,
    // such as jpg_pos for PNG.
    const std::set<std::string> common = {
        "Image/pagecustom", "Image/pattern", "Image/selPages", "Image/sizecustom",
        "Image/sizetype", "Image/width", "Image/height", "Image/xdpi", "Image/ydpi",
        "Image/rotate", "Image/rename", "Image/counter", "Image/type", "Image/compression",
        "Image/jpg_pos"};
    struct Row {
        int type;
        std::set<std::string> extra;
    };
    // The extra keys follow the controls a type shows: the colour keys need a visible colour list,
    // which EMF lacks, tif_pos needs the second slider, and multpage is written for TIF alone
    // among these rows.
    const Row rows[] = {
        {R::PNG, {"Image/scolor", "Image/color"}},
        {R::PICT, {"Image/tif_pos", "Image/scolor", "Image/color"}},
        {R::EMF, {}},
        {R::TIF, {"Image/multpage", "Image/tif_pos", "Image/scolor", "Image/color"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(R::kTypeNames[row.type]);
        SettingsFile file;
        R rules = imageDialog(row.type);
        // Values that differ from the file's, so that every write shows.
        rules.rangeText = "1-2";
        rules.counterText = "17";
        rules.jpgPos = 40;
        rules.tifPos = 41;
        rules.multiPage = false;
        // The last entry of the type's own list, so the position is valid however short that list
        // is. EMF is left out because it writes no colour.
        if (row.type != R::EMF) rules.chooseColour(static_cast<int>(rules.colourEntries.size()) - 1);
        std::string oldText = file.text();
        std::map<std::string, std::string> changes = file.apply(rules.ok());
        std::set<std::string> expected = common;
        expected.insert(row.extra.begin(), row.extra.end());
        std::set<std::string> written;
        // Taken from the outcome and not from the file's change, where a key written with its old
        // value would be missing.
        for (const SettingsEntry& entry : rules.ok().entries) written.insert("Image/" + entry.first);
        EXPECT_EQ(written, expected);
        // Keys the file already held with the same value do not show as
        // changes; the others all do, and nothing outside them changed.
        for (const std::string& key : keysOf(changes)) EXPECT_TRUE(expected.count(key)) << key;
        EXPECT_EQ(entries(file.text())["Settings/after"], "3");
        // The starting file has neither of these keys, so they appear as added, with the values
        // set above.
        EXPECT_EQ(changes["Image/counter"], "17");
        EXPECT_EQ(changes["Image/jpg_pos"], "40");
    }
    SettingsFile file;
    R rules = imageDialog(R::TIF);
    // Position 5 is black/white, so the colour rule sets compression 4. The file's multpage of 1
    // and tif_pos of 11 give way to the dialog's 0 and 75.
    rules.chooseColour(5);
    std::map<std::string, std::string> changes = file.apply(rules.ok());
    EXPECT_EQ(changes["Image/scolor"], "2 black/white (1bits)");
    EXPECT_EQ(changes["Image/compression"], "4");
    EXPECT_EQ(changes["Image/multpage"], "0");
    EXPECT_EQ(changes["Image/tif_pos"], "75");
    // Reading the file back shows that the written text is understood by the loader too.
    EXPECT_EQ(ImageSettings(loadImageSettings(file.path)).compression, 4);
}

// A refused OK writes nothing at all (the range text is not written before
// the pattern check fails).
TEST(ImageSettingsRules, RefusedOkWritesNothing) {
    struct Row {
        int selection;
        std::string range;
        bool rename;
        std::string pattern;
        std::string message;
    };
    // The first row has both texts empty and gets the range message, so the range is checked
    // before the pattern. In the last row selection 0 makes the empty range irrelevant, and only
    // the pattern is refused.
    const Row rows[] = {
        {5, "", true, "", "Page Range can not empty, Please check it."},
        {5, "3", true, "", "Name Pattern can not empty, Please check it."},
        {0, "", true, "", "Name Pattern can not empty, Please check it."},
    };
    for (const Row& row : rows) {
        SettingsFile file;
        R rules = imageDialog(R::PNG);
        rules.choosePageSelection(row.selection);
        rules.rangeText = row.range;
        rules.setRename(row.rename);
        rules.pattern = row.pattern;
        // A refusal carries a message and no entries, so nothing could be written even by a caller
        // that ignored the accepted flag.
        DialogOutcome outcome = rules.ok();
        EXPECT_FALSE(outcome.accepted);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_TRUE(outcome.entries.empty());
        EXPECT_TRUE(file.apply(outcome).empty());
    }
}

// The PostScript kind rule: what each kind shows.
TEST(PostScriptSettingsRules, KindRuleTable) {
    struct Row {
        int kind;
        bool colours;
        std::string compressions;
    };
    // Only kinds 1, 4 and 7 offer colours, and only 4 and 7 offer compressions as well, ZIP being
    // added for 7. Kind 1 shows that a colour list does not imply compressions.
    const Row rows[] = {
        {0, false, ""}, {1, true, ""}, {2, false, ""}, {3, false, ""},
        {4, true, "None,LZW,JPEG (75%),FAX,RLE"}, {5, false, ""}, {6, false, ""},
        {7, true, "None,LZW,JPEG (75%),FAX,RLE,ZIP"}, {8, false, ""}, {9, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        P rules;
        // The second argument picks the dialog: false opens the PostScript one with its own kind
        // list, true the EPS one.
        rules.open(PostScriptSettings(), false);
        rules.choosePsKind(row.kind);
        EXPECT_EQ(rules.controls().shown(P::ColorsList), row.colours);
        std::string shown;
        for (int i = 0; i < 8; ++i) {
            if (rules.controls().shown(P::kCompressionIds[i])) shown += std::string(shown.empty() ? "" : ",") + P::kCompressionNames[i];
        }
        EXPECT_EQ(shown, row.compressions);
        // The slider and the label appear together with the radios, so neither is left alone for a
        // kind without compression.
        EXPECT_EQ(rules.controls().shown(P::Slider), !row.compressions.empty());
        EXPECT_EQ(rules.controls().shown(P::CompressionLabel), !row.compressions.empty());
        EXPECT_TRUE(rules.controls().shown(P::PsKindList));
        EXPECT_FALSE(rules.controls().shown(P::EpsKindList));
    }
}

// The colour rule of the raster kinds: JPEG for 24 bits and 256 grey, FAX
// for black and white, and the default compression.
TEST(PostScriptSettingsRules, ColourRuleTable) {
    struct Row {
        int kind, colour;
        bool jpeg, fax;
        int compression;
    };
    // The default depends on the kind, not on the colour: RLE (6) for kind 4 and None (0) for kind
    // 7. Colour 5 turns FAX on and JPEG off, while colours 1 and 3 leave both off.
    const Row rows[] = {
        {4, 0, true, false, 6}, {4, 1, false, false, 6}, {4, 2, true, false, 6},
        {4, 5, false, true, 6}, {7, 0, true, false, 0}, {7, 5, false, true, 0},
        {7, 3, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.colour));
        P rules;
        rules.open(PostScriptSettings(), false);
        rules.choosePsKind(row.kind);
        // LZW is the default of no row, so the value checked below must have been set by the
        // colour choice.
        rules.chooseCompression(1);
        rules.chooseColour(row.colour);
        EXPECT_EQ(rules.controls().enabled(P::kCompressionIds[2]), row.jpeg);
        EXPECT_EQ(rules.controls().enabled(P::kCompressionIds[5]), row.fax);
        // None, LZW, RLE and ZIP stay enabled for each colour. That holds for ZIP in kind 4 too,
        // where the radio is not shown.
        for (int always : {0, 1, 6, 7}) EXPECT_TRUE(rules.controls().enabled(P::kCompressionIds[always]));
        EXPECT_EQ(rules.compression, row.compression);
    }
    // Opening keeps the stored colour and compression; the slider follows
    // the JPEG radio.
    PostScriptSettings stored;
    // Kind 7 would default to None, so finding JPEG (2) after opening shows that the stored choice
    // was kept.
    stored.type = 7;
    stored.color = 2;
    stored.compression = 2;
    stored.jpg_pos = 40;
    P rules;
    rules.open(stored, false);
    EXPECT_EQ(rules.colour, 2);
    EXPECT_EQ(rules.compression, 2);
    EXPECT_TRUE(rules.controls().enabled(P::Slider));
    // The caption carries the slider's value, here the stored jpg_pos of 40.
    EXPECT_EQ(rules.jpegCaption(), "JPEG(40%)");
    rules.chooseCompression(6);
    EXPECT_FALSE(rules.controls().enabled(P::Slider));
    // A change of kind keeps the colour and resets the compression.
    rules.choosePsKind(4);
    EXPECT_EQ(rules.colour, 2);
    EXPECT_EQ(rules.compression, 6);
}

TEST(PostScriptSettingsRules, PaperRuleAndEps) {
    P rules;
    PostScriptSettings stored = defaultEpsSettings();
    // Entry 0 of this paper list is "Original", so its numbers lie one above those of the image
    // dialog: Ledger is 11 here and 10 there, custom is 13 here and 12 there.
    stored.PsSize = 13;
    stored.PsWidth = 300;
    stored.PsHeight = 400;
    rules.open(stored, true);
    EXPECT_EQ(rules.section(), "EPS");
    EXPECT_TRUE(rules.controls().enabled(P::Width));
    EXPECT_EQ(rules.widthText, "300");
    EXPECT_TRUE(rules.controls().shown(P::EpsKindList));
    EXPECT_FALSE(rules.controls().shown(P::Slider));
    EXPECT_FALSE(rules.controls().shown(P::ColorsList));  // kind 0
    // EPS kind 1 brings the colour list but no compression radio, unlike the raster kinds of the
    // PostScript dialog.
    rules.chooseEpsKind(1);
    EXPECT_TRUE(rules.controls().shown(P::ColorsList));
    for (int id : P::kCompressionIds) EXPECT_FALSE(rules.controls().shown(id));
    // "Original" puts a word in both edits instead of a number and locks them.
    rules.choosePaper(0);
    EXPECT_EQ(rules.widthText, "Original");
    EXPECT_EQ(rules.heightText, "Original");
    EXPECT_FALSE(rules.controls().enabled(P::Height));
    rules.choosePaper(11);  // Ledger
    EXPECT_EQ(rules.widthText, "1224");
    // EPS writes no radio: compression -1.
    SettingsFile file;
    // With no [EPS] section in the file beforehand, the change is the full list of what OK writes.
    // Page numbers and paper width and height are absent, because neither a page range nor the
    // custom paper is chosen.
    std::map<std::string, std::string> changes = file.apply(rules.ok());
    EXPECT_EQ(changes["EPS/compression"], "-1");
    EXPECT_EQ(keysOf(changes),
              (std::set<std::string>{"EPS/PageRange", "EPS/PsSize", "EPS/Expand", "EPS/Shrink",
                                     "EPS/Center", "EPS/Duplex", "EPS/type", "EPS/xdpi",
                                     "EPS/ydpi", "EPS/compression", "EPS/jpg_pos", "EPS/color"}));
}

// The OK checks in their order; a refused OK writes nothing.
TEST(PostScriptSettingsRules, OkChecksAndWrites) {
    struct Row {
        int range;
        std::string from, to;
        int paper;
        std::string width, height;
        std::string message;
    };
    // The rows fix the order of the checks: first page, last page, then paper size, each early row
    // also having a size that would fail. A height of "x" counts as not greater than 0. Equal
    // pages, 2 to 2, pass, and paper 3 needs no typed size.
    const Row rows[] = {
        {1, "0", "5", 13, "0", "0", "The first page must be greater than 0 !"},
        {1, "4", "3", 13, "0", "1", "The last page must be greater than or equal to first page!"},
        {1, "2", "3", 13, "0", "1", "The page width and height must be greater than 0 !"},
        {0, "0", "0", 13, "5", "x", "The page width and height must be greater than 0 !"},
        {0, "0", "0", 13, "5", "6", ""},
        {1, "2", "2", 3, "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        SettingsFile file;
        P rules;
        rules.open(PostScriptSettings(), false);
        rules.chooseRange(row.range);
        rules.fromText = row.from;
        rules.toText = row.to;
        rules.choosePaper(row.paper);
        // The typed sizes come after choosePaper, which fills the edits itself for a named paper
        // and would replace them.
        if (row.paper == 13) {
            rules.widthText = row.width;
            rules.heightText = row.height;
        }
        DialogOutcome outcome = rules.ok();
        EXPECT_EQ(outcome.message, row.message);
        std::map<std::string, std::string> changes = file.apply(outcome);
        if (!row.message.empty()) {
            EXPECT_TRUE(changes.empty());
            continue;
        }
        std::set<std::string> keys;
        for (const SettingsEntry& entry : outcome.entries) keys.insert(entry.first);
        // Page numbers are written only when a range is chosen, and the width only for the custom
        // paper, so earlier values in the file survive the other choices.
        EXPECT_EQ(keys.count("pageFirst"), row.range == 1 ? 1u : 0u);
        EXPECT_EQ(keys.count("PsWidth"), row.paper == 13 ? 1u : 0u);
        // The default kind 3 replaces the file's 4, so the key shows as a change.
        EXPECT_EQ(changes["PS/type"], "3");
        EXPECT_EQ(changes["PS/compression"], "-1");  // kind 3 ticks no radio
        EXPECT_EQ(loadPostScriptSettings(file.path).PsSize, row.paper);
    }
}

TEST(HtmlAndTextSettingsRules, ChecksAndWrites) {
    {
        HtmlSettingsRules rules;
        rules.open(HtmlSettings());
        // The page edits stay locked until range 1 is chosen.
        EXPECT_FALSE(rules.controls().enabled(HtmlSettingsRules::From));
        rules.chooseRange(1);
        EXPECT_TRUE(rules.controls().enabled(HtmlSettingsRules::To));
        rules.fromText = "5";
        rules.toText = "3";
        SettingsFile file;
        DialogOutcome refused = rules.ok();
        EXPECT_EQ(refused.message, "The last page must be greater than or equal to first page!");
        EXPECT_TRUE(file.apply(refused).empty());
        // Range 0 switches the page check off, so the same 5 and 3 that were refused are now
        // accepted. HTML writes them all the same, whereas the PostScript dialog leaves its page
        // numbers out.
        rules.chooseRange(0);
        rules.dpiText = "1200";
        std::map<std::string, std::string> changes = file.apply(rules.ok());
        EXPECT_EQ(changes, (std::map<std::string, std::string>{
                               {"Html/from", "5"}, {"Html/to", "3"}, {"Html/dpi", "1200"},
                               {"Html/range", "0"}}));
        // The file holds 1200 as typed, but the loader gives 600, so the limit on the resolution
        // is applied on reading.
        EXPECT_EQ(loadHtmlSettings(file.path).dpi, 600);
    }
    {
        TextSettingsRules rules;
        TextSettings stored;
        // A stored range opens the page edits straight away, without a call to chooseRange.
        stored.PageRange = 1;
        rules.open(stored);
        EXPECT_TRUE(rules.controls().enabled(TextSettingsRules::From));
        // "7x" passes the page checks against 9 and is written exactly as typed, not as a cleaned
        // number.
        rules.fromText = "7x";
        rules.toText = "9";
        rules.mode = 2;
        rules.pageBreak = true;
        SettingsFile file;
        std::map<std::string, std::string> changes = file.apply(rules.ok());
        EXPECT_EQ(changes, (std::map<std::string, std::string>{
                               {"Text/PageRange", "1"}, {"Text/pageFirst", "7x"},
                               {"Text/pageEnd", "9"}, {"Text/txtmode", "2"},
                               {"Text/pagebreak", "1"}}));
        rules.fromText = "0";
        EXPECT_EQ(rules.ok().message, "The first page must be greater than 0 !");
    }
}

TEST(PasswordRules, TextAndClearing) {
    // The number of files decides the text: a prompt for none, the path for one, and the first and
    // last path joined by dots for more.
    EXPECT_EQ(PasswordRules::fileText("", "", 0), "Set PDF User Password or Owner Password");
    EXPECT_EQ(PasswordRules::fileText("/a.pdf", "/a.pdf", 1), "/a.pdf");
    EXPECT_EQ(PasswordRules::fileText("/a.pdf", "/b.pdf", 2), "/a.pdf.../b.pdf");
    // This path is 407 characters long, so two of them with the dots make 817, well over the limit
    // of 511. The shortened text must still end in the last file's name, whose "/x.pdf" is the six
    // characters compared.
    std::string longPath = "/" + std::string(400, 'd') + "/x.pdf";
    std::string text = PasswordRules::fileText(longPath, longPath, 3);
    EXPECT_LE(text.size(), 511u);
    EXPECT_EQ(text.substr(text.size() - 6), "/x.pdf");
    PasswordRules rules;
    rules.open("t", "secret");
    EXPECT_EQ(rules.password, "secret");
    // Clearing the password after opening with one must reach the result: ok returns the present
    // text, not the one given to open.
    rules.password.clear();
    EXPECT_EQ(rules.ok(), "");
}
