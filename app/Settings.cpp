#include "Settings.h"

#include "IniFile.h"
#include "PathHelpers.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char kSettingsFileName[] = "Settings.ini";
const char kHomeVariable[] = "QUORIVEX_HOME";
const char kConfigFolderName[] = "quorivex/";

const char kGeneralSection[] = "Settings";
const char kImageSection[] = "Image";
const char kPostScriptSection[] = "PS";
const char kEpsSection[] = "EPS";
const char kHtmlSection[] = "Html";
const char kTextSection[] = "Text";
const char kPasswordKey[] = "password";

const char kProductName[] = "Quorivex";

const int kHtmlMinDpi = 72;
const int kHtmlMaxDpi = 600;

// The ranges a number of the file must lie in; a number outside reads as
// the key's default. Resolutions as the raster interface takes them; image
// sides up to a large poster at a high resolution.
const int kMinDpi = 72;
const int kMaxDpi = 1200;
const int kMaxImageSide = 30000;
const int kImageTypeCount = 52;
const int kMaxColorIndex = 5;

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The keys of a record are listed once, by a function that hands each field
// with its key to a visitor: a number, a text, or a number kept as text and
// read with atoi's rules (the image counter).

// Reads each field from the section, the field's current value (the
// default) standing for a missing key, for a number outside the field's
// range and for one too large for an int.
struct FieldReader {
    const IniFile& file;
    const char* section;
    void number(const char* key, int& value, int low = INT_MIN, int high = INT_MAX) const {
        value = file.readIntInRange(section, key, value, low, high);
    }
    void text(const char* key, std::string& value) const {
        value = file.readString(section, key, value);
    }
    void numberAsText(const char* key, int& value) const {
        bool overflow = false;
        int read = leadingDecimal(file.readString(section, key, std::to_string(value)), &overflow);
        if (!overflow) value = read;
    }
    // A number brought into its range rather than replaced: below it reads
    // as the lowest value, above it (or beyond an int) as the highest.
    void clampedNumber(const char* key, int& value, int low, int high) const {
        const std::string text = file.readString(section, key, "");
        if (text.empty()) return;
        value = clampedValue(text, low, high);
    }
    static int clampedValue(const std::string& text, int low, int high) {
        bool overflow = false;
        return std::clamp(leadingDecimal(text, &overflow), low, high);
    }
};

// Notes each number of the section that a reader would replace by its
// default because it lies outside the field's range (or beyond an int):
// "[EPS] type=7 is out of range (0 to 1); 0 is used". Missing keys and
// texts are passed over.
struct FieldChecker {
    const IniFile& file;
    const char* section;
    std::vector<std::string>& notes;
    void number(const char* key, const int& value, int low = INT_MIN, int high = INT_MAX) const {
        const std::string text = file.readString(section, key, "");
        if (text.empty()) return;
        bool overflow = false;
        const int read = leadingDecimal(text, &overflow);
        if (!overflow && read >= low && read <= high) return;
        std::string note = "[" + std::string(section) + "] " + key + "=" + text + " is out of range";
        if (low != INT_MIN || high != INT_MAX) {
            note += " (" + std::to_string(low) + " to " + std::to_string(high) + ")";
        }
        notes.push_back(note + "; " + std::to_string(value) + " is used");
    }
    void clampedNumber(const char* key, const int&, int low, int high) const {
        const std::string text = file.readString(section, key, "");
        if (text.empty()) return;
        bool overflow = false;
        const int read = leadingDecimal(text, &overflow);
        if (!overflow && read >= low && read <= high) return;
        notes.push_back("[" + std::string(section) + "] " + key + "=" + text + " is out of range (" +
                        std::to_string(low) + " to " + std::to_string(high) + "); " +
                        std::to_string(FieldReader::clampedValue(text, low, high)) + " is used");
    }
    void text(const char*, const std::string&) const {}
    void numberAsText(const char*, const int&) const {}
};

// Lists each field as an entry to write: numbers with "%d", texts as they
// are.
struct FieldWriter {
    std::vector<SettingsEntry> entries;
    void number(const char* key, int value, int = 0, int = 0) {
        entries.emplace_back(key, std::to_string(value));
    }
    void clampedNumber(const char* key, int value, int, int) { number(key, value); }
    void text(const char* key, const std::string& value) { entries.emplace_back(key, value); }
};

template <class Record, class Fields>
Record readRecord(const IniFile& file, const char* section, Record record, Fields fields) {
    FieldReader reader{file, section};
    fields(record, reader);
    return record;
}

template <class Record, class Fields>
bool saveRecord(const std::string& settingsPath, const char* section, const Record& record,
                Fields fields) {
    FieldWriter writer;
    fields(record, writer);
    return writeSettingsEntries(settingsPath, section, writer.entries);
}

// Keys in the order the image settings dialog writes them.
const auto kImageFields = [](auto& r, auto& v) {
    v.text("pagecustom", r.pagecustom);
    v.text("pattern", r.pattern);
    v.number("selPages", r.selPages, 0, 5);
    v.number("sizecustom", r.sizecustom, 0, 1);
    v.text("sizetype", r.sizetype);
    v.number("width", r.width, 1, kMaxImageSide);
    v.number("height", r.height, 1, kMaxImageSide);
    v.number("xdpi", r.xdpi, kMinDpi, kMaxDpi);
    v.number("ydpi", r.ydpi, kMinDpi, kMaxDpi);
    v.number("rotate", r.rotate, -359, 359);
    v.number("rename", r.rename, 0, 1);
    v.numberAsText("counter", r.counter);
    v.number("type", r.type, 0, kImageTypeCount - 1);
    v.number("compression", r.compression, 0, 7);
    v.number("multpage", r.multpage, 0, 1);
    v.number("tif_pos", r.tif_pos, 0, 100);
    v.number("jpg_pos", r.jpg_pos, 0, 100);
    v.text("scolor", r.scolor);
    v.number("color", r.color, 0, kMaxColorIndex);
};

// Keys in the order the PostScript and EPS settings dialog writes them;
// type is the index of the kind list, which has ten entries for [PS] and
// two for [EPS].
const int kPostScriptKindCount = 10;
const int kEpsKindCount = 2;
auto postScriptFields(int kindCount) {
    return [kindCount](auto& r, auto& v) {
        v.number("pageFirst", r.pageFirst, 1, INT_MAX);
        v.number("pageEnd", r.pageEnd, 1, INT_MAX);
        v.number("PageRange", r.PageRange, 0, 1);
        v.number("PsWidth", r.PsWidth, 0, kMaxImageSide);
        v.number("PsHeight", r.PsHeight, 0, kMaxImageSide);
        v.number("PsSize", r.PsSize, 0, 13);
        v.number("Expand", r.Expand, 0, 1);
        v.number("Shrink", r.Shrink, 0, 1);
        v.number("Center", r.Center, 0, 1);
        v.number("Duplex", r.Duplex, 0, 1);
        v.number("type", r.type, 0, kindCount - 1);
        v.number("xdpi", r.xdpi, kMinDpi, kMaxDpi);
        v.number("ydpi", r.ydpi, kMinDpi, kMaxDpi);
        v.number("compression", r.compression, 0, 7);
        v.number("jpg_pos", r.jpg_pos, 0, 100);
        v.number("color", r.color, 0, 5);
    };
}
const auto kPostScriptFields = postScriptFields(kPostScriptKindCount);
const auto kEpsFields = postScriptFields(kEpsKindCount);

const auto kHtmlFields = [](auto& r, auto& v) {
    v.number("from", r.from, 1, INT_MAX);
    v.number("to", r.to, 1, INT_MAX);
    v.clampedNumber("dpi", r.dpi, kHtmlMinDpi, kHtmlMaxDpi);
    v.number("range", r.range, 0, 1);
};

const auto kTextFields = [](auto& r, auto& v) {
    v.number("PageRange", r.PageRange, 0, 1);
    v.number("pageFirst", r.pageFirst, 1, INT_MAX);
    v.number("pageEnd", r.pageEnd, 1, INT_MAX);
    v.number("txtmode", r.txtmode, 0, 2);
    v.number("pagebreak", r.pagebreak, 0, 1);
};

// The options a run reads from the file itself: the existing-file policy
// when it starts, the after-conversion action when it ends.
const auto kRunOptionFields = [](auto& r, auto& v) {
    v.number("after", r.after, 0, 6);
    v.number("exists", r.exists, 0, 2);
};

const auto kOptionFields = [](auto& r, auto& v) {
    kRunOptionFields(r, v);
    v.number("priority", r.priority, 0, 4);
    v.number("log", r.log, 0, 1);
    v.text("logpath", r.logpath);
};

const auto kBrowseFields = [](auto& r, auto& v) {
    v.text("OpenFile", r.OpenFile);
    v.text("openDir", r.openDir);
    v.number("subdir", r.subdir, 0, 1);
};

// The keys the file list writes, in its order; the password is read only.
const auto kGeneralFields = [](auto& r, auto& v) {
    v.text("output", r.outputFolder);
    v.number("outMode", r.outputMode, 0, 1);
    v.number("outType", r.outputType, 0, 4);
};

}  // namespace

std::string applicationDataFolderFor(const std::string& executableFolder) {
    const char* home = std::getenv(kHomeVariable);
    if (home && *home) return withTrailingSlash(home);
    if (!executableFolder.empty() && access(executableFolder.c_str(), W_OK) == 0) {
        return withTrailingSlash(executableFolder);
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return withTrailingSlash(config) + kConfigFolderName;
    const char* userHome = std::getenv("HOME");
    std::string base = userHome && *userHome ? userHome : ".";
    return withTrailingSlash(base) + ".config/" + kConfigFolderName;
}

std::string applicationDataFolder() { return applicationDataFolderFor(moduleFilePath("")); }

std::string settingsFilePath() { return applicationDataFolder() + kSettingsFileName; }

// Every write goes through here: the entries go into the current text of the
// file, which is written back without the list password of older files.
bool writeSettingsEntries(const std::string& settingsPath, const std::string& section,
                          const std::vector<SettingsEntry>& entries) {
    IniFile file = IniFile::load(settingsPath);
    bool all = true;
    for (const SettingsEntry& entry : entries) {
        all = file.set(section, entry.first, entry.second) && all;
    }
    file.remove(kGeneralSection, kPasswordKey);
    return file.save(settingsPath) && all;
}

GeneralSettings loadGeneralSettings(const std::string& settingsPath) {
    IniFile file = IniFile::load(settingsPath);
    GeneralSettings settings = readRecord(file, kGeneralSection, GeneralSettings(), kGeneralFields);
    if (settings.outputMode != 0 && settings.outputMode != 1) settings.outputMode = 0;
    settings.listPassword = file.readString(kGeneralSection, kPasswordKey, "");
    if (settings.outputFolder.empty()) {
        settings.outputFolder = defaultOutputFolder("/" + std::string(kProductName) + "/");
        makeDirectoryChain(settings.outputFolder);
    }
    return settings;
}

bool saveGeneralSettings(const std::string& settingsPath, const GeneralSettings& settings) {
    return saveRecord(settingsPath, kGeneralSection, settings, kGeneralFields);
}

OptionSettings loadOptionSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kGeneralSection, OptionSettings(),
                      kOptionFields);
}

bool saveOptionSettings(const std::string& settingsPath, const OptionSettings& settings) {
    return saveRecord(settingsPath, kGeneralSection, settings, kOptionFields);
}

BrowseSettings loadBrowseSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kGeneralSection, BrowseSettings(),
                      kBrowseFields);
}

bool saveBrowseSettings(const std::string& settingsPath, const BrowseSettings& settings) {
    return saveRecord(settingsPath, kGeneralSection, settings, kBrowseFields);
}

ImageSettings loadImageSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kImageSection, ImageSettings(), kImageFields);
}

PostScriptSettings defaultEpsSettings() {
    PostScriptSettings settings;
    settings.type = 0;
    return settings;
}

PostScriptSettings loadPostScriptSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kPostScriptSection, PostScriptSettings(),
                      kPostScriptFields);
}

PostScriptSettings loadEpsSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kEpsSection, defaultEpsSettings(), kEpsFields);
}

std::vector<std::string> outOfRangeSettings(const std::string& settingsPath, int outputType) {
    const IniFile file = IniFile::load(settingsPath);
    std::vector<std::string> notes;
    auto check = [&](const char* section, auto record, auto fields) {
        FieldChecker checker{file, section, notes};
        fields(record, checker);
    };
    switch (outputType) {
    case OutputType::Image: check(kImageSection, ImageSettings(), kImageFields); break;
    case OutputType::PostScript: check(kPostScriptSection, PostScriptSettings(), kPostScriptFields); break;
    case OutputType::Eps: check(kEpsSection, defaultEpsSettings(), kEpsFields); break;
    case OutputType::Html: check(kHtmlSection, HtmlSettings(), kHtmlFields); break;
    case OutputType::Text: check(kTextSection, TextSettings(), kTextFields); break;
    default: break;
    }
    check(kGeneralSection, OptionSettings(), kRunOptionFields);
    return notes;
}

HtmlSettings loadHtmlSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kHtmlSection, HtmlSettings(), kHtmlFields);
}

TextSettings loadTextSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kTextSection, TextSettings(), kTextFields);
}
