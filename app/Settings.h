// The user's settings: where "Settings.ini" lives, the records that hold its
// sections in memory, their loaders, and the one writer of the file.
//
// Every loader reads the file afresh (nothing is cached) and starts from the
// record's defaults, so a missing file, section or key gives the default.
// Integer values are read from their leading decimal number (0 when there is
// none). The only corrections are outMode (anything other than 0 or 1 reads
// as 0) and the [Html] resolution (kept within 72..600).
//
// Everything written goes through writeSettingsEntries: the sections of the
// output types as their settings dialogs hand them over on OK (DialogRules.h),
// and the [Settings] records of the file list, the options panel and the
// add-files commands through their savers, which write every key of their
// record ("%d" for numbers, texts as they are).
//
// The list password is a secret: it lives in memory only. A password that an
// older file still holds is handed out by loadGeneralSettings and removed
// from the file by the next write of any section; the file is written with
// mode 0600.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The folder that holds "Settings.ini" and, by default, the run log, with a
// trailing '/': $QUORIVEX_HOME when it is set and not empty; else the
// executable's folder when it is writable; else $XDG_CONFIG_HOME/quorivex/
// ($XDG_CONFIG_HOME when absolute, else ~/.config).
std::string applicationDataFolder();

// applicationDataFolder() followed by "Settings.ini".
std::string settingsFilePath();

// The choice applicationDataFolder() makes, with the executable's folder
// given (tests).
std::string applicationDataFolderFor(const std::string& executableFolder);

// One key and its value as text.
using SettingsEntry = std::pair<std::string, std::string>;

// Writes the entries, in order, into their section of the settings file in
// one save; each replaces its key where it stands or is added. False when
// the file could not be written or an entry could not be stored (a text with
// a line break); the other entries are written all the same.
bool writeSettingsEntries(const std::string& settingsPath, const std::string& section,
                          const std::vector<SettingsEntry>& entries);

// Named values of the settings' numbers, for the code that reads them (the
// keys and their numbers stay those of the file).
namespace OutputType {  // [Settings] outType
enum : int { Image = 0, PostScript = 1, Eps = 2, Html = 3, Text = 4 };
}
namespace OutputMode {  // [Settings] outMode
enum : int { BesideSource = 0, DestinationFolder = 1 };
}
namespace PageSelection {  // [Image] selPages
enum : int { All = 0, Even = 1, Odd = 2, First = 3, Last = 4, Custom = 5 };
}
namespace TextMode {  // [Text] txtmode
enum : int { Layout = 0, Raw1 = 1, Raw2 = 2 };
}
namespace PaperSize {  // [PS] and [EPS] PsSize: 1..12 the named papers
enum : int { Original = 0, Custom = 13 };
}
namespace RasterColor {  // [PS] and [EPS] color, for the raster kinds
enum : int { Color24 = 0, Color8 = 1, Grey8 = 2, Color4 = 3, Grey4 = 4, BlackWhite = 5 };
}
// The on/off keys: rename, sizecustom, multpage, PageRange, range,
// pagebreak, Expand, Shrink, Center, Duplex, log, subdir.
enum SettingSwitch : int { SwitchOff = 0, SwitchOn = 1 };

// [Settings] values of the file list: output type, where outputs go, the
// destination folder and the list password (memory only, see above).
struct GeneralSettings {
    int outputType = 0;        // outType: 0 image, 1 PostScript, 2 EPS, 3 HTML, 4 text
    int outputMode = 0;        // outMode: 0 beside the source, 1 the destination folder
    std::string outputFolder;  // output
    std::string listPassword;  // password, read from older files only

    bool operator==(const GeneralSettings&) const = default;
};

// Reads outType, outMode, output and password. An empty or missing output
// becomes the default destination folder (defaultOutputFolder with
// "/Quorivex/"), which is created.
GeneralSettings loadGeneralSettings(const std::string& settingsPath);
// Writes output, outMode and outType, in this order (never the password).
bool saveGeneralSettings(const std::string& settingsPath, const GeneralSettings& settings);

// [Settings] values of the options panel.
struct OptionSettings {
    int after = 0;        // after-conversion action, 0 to 6
    int exists = 2;       // existing output file: 0 ask, 1 overwrite, 2 new name
    int priority = 2;     // process-priority choice, stored only
    int log = 0;          // 1: the run log is written
    std::string logpath;  // folder of the daily log file

    bool operator==(const OptionSettings&) const = default;
};
OptionSettings loadOptionSettings(const std::string& settingsPath);
bool saveOptionSettings(const std::string& settingsPath, const OptionSettings& settings);

// [Settings] folders last used for adding files. "/" stands for the root
// of the system drive.
struct BrowseSettings {
    std::string OpenFile = "/";  // initial folder of the Add Files dialog
    std::string openDir = "/";   // initial folder of the folder chooser
    int subdir = 0;              // include subfolders

    bool operator==(const BrowseSettings&) const = default;
};
BrowseSettings loadBrowseSettings(const std::string& settingsPath);
bool saveBrowseSettings(const std::string& settingsPath, const BrowseSettings& settings);

// [Image]
struct ImageSettings {
    int rename = 0;
    std::string pattern = "$F####";
    int counter = 0;  // stored as text, read with atoi's rules
    int selPages = 0;
    std::string pagecustom;
    std::string sizetype = "A4";
    std::string scolor = "High Color (24bits)";
    int sizecustom = 0;
    int width = 594;
    int height = 842;
    int rotate = 0;
    int xdpi = 120;
    int ydpi = 120;
    int type = 5;
    int color = 0;
    int jpg_pos = 75;
    int compression = 2;
    int tif_pos = 75;
    int multpage = 0;

    bool operator==(const ImageSettings&) const = default;
};
ImageSettings loadImageSettings(const std::string& settingsPath);

// [PS] and [EPS]: the same keys; type defaults to 3 for PostScript and 0
// for EPS.
struct PostScriptSettings {
    int PageRange = 0;
    int pageFirst = 1;
    int pageEnd = 5;
    int PsSize = 0;
    int PsWidth = 0;
    int PsHeight = 0;
    int Expand = 0;
    int Shrink = 1;
    int Center = 1;
    int Duplex = 0;
    int type = 3;
    int xdpi = 120;
    int ydpi = 120;
    int color = 0;
    int jpg_pos = 75;
    int compression = 0;

    bool operator==(const PostScriptSettings&) const = default;
};
PostScriptSettings defaultEpsSettings();
PostScriptSettings loadPostScriptSettings(const std::string& settingsPath);
PostScriptSettings loadEpsSettings(const std::string& settingsPath);

// The numbers a run of an output type (0 image .. 4 text) reads otherwise
// than they stand because they lie outside their range: those of the
// type's section and the [Settings] exists and after, which the loaders
// replace by their defaults, and the [Html] resolution, which is brought
// into 72..600. Each as a note such as "[EPS] type=7 is out of range (0 to
// 1); 0 is used", for the run log.
std::vector<std::string> outOfRangeSettings(const std::string& settingsPath, int outputType);

// [Html]
struct HtmlSettings {
    int from = 1;
    int to = 10;
    int dpi = 150;  // kept within 72..600 on loading
    int range = 0;

    bool operator==(const HtmlSettings&) const = default;
};
HtmlSettings loadHtmlSettings(const std::string& settingsPath);

// [Text]
struct TextSettings {
    int PageRange = 0;
    int pageFirst = 1;
    int pageEnd = 10;
    int txtmode = 0;  // 0 layout, 1 raw 1, 2 raw 2
    int pagebreak = 0;

    bool operator==(const TextSettings&) const = default;
};
TextSettings loadTextSettings(const std::string& settingsPath);
