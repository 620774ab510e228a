#include "Settings.h"

#include "IniFile.h"
#include "PathHelpers.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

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

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// One key of a record: a number, a text, or a number kept as text and read
// with atoi's rules (the image counter).
template <class Record>
struct Field {
    const char* key;
    int Record::*number = nullptr;
    std::string Record::*text = nullptr;
    bool numberAsText = false;
};

template <class Record>
Field<Record> number(const char* key, int Record::*member) {
    return {key, member, nullptr, false};
}
template <class Record>
Field<Record> text(const char* key, std::string Record::*member) {
    return {key, nullptr, member, false};
}
template <class Record>
Field<Record> numberAsText(const char* key, int Record::*member) {
    return {key, member, nullptr, true};
}

template <class Record>
using Fields = std::initializer_list<Field<Record>>;

// Every field of the record from the section, each with the default's value
// when it is missing.
template <class Record>
Record readRecord(const IniFile& file, const char* section, const Record& defaults,
                  Fields<Record> fields) {
    Record record = defaults;
    for (const Field<Record>& field : fields) {
        if (field.text) {
            record.*field.text = file.readString(section, field.key, defaults.*field.text);
        } else if (field.numberAsText) {
            record.*field.number = leadingDecimal(
                file.readString(section, field.key, std::to_string(defaults.*field.number)));
        } else {
            record.*field.number = file.readInt(section, field.key, defaults.*field.number);
        }
    }
    return record;
}

// Writes every field; false when one of them could not be stored (a text
// with a line break), the others being written all the same.
template <class Record>
bool writeRecord(IniFile& file, const char* section, const Record& record,
                 Fields<Record> fields) {
    bool all = true;
    for (const Field<Record>& field : fields) {
        if (field.text) {
            all = file.set(section, field.key, record.*field.text) && all;
        } else {
            all = file.setInt(section, field.key, record.*field.number) && all;
        }
    }
    return all;
}

// Every save goes through here: the record goes into the current text of the
// file, which is written back without the list password of older files.
template <class Record>
bool saveRecord(const std::string& settingsPath, const char* section, const Record& record,
                Fields<Record> fields) {
    IniFile file = IniFile::load(settingsPath);
    bool all = writeRecord(file, section, record, fields);
    file.remove(kGeneralSection, kPasswordKey);
    return file.save(settingsPath) && all;
}

// Keys in the order the image settings dialog writes them.
const Fields<ImageSettings> kImageFields = {
    text("pagecustom", &ImageSettings::pagecustom),
    text("pattern", &ImageSettings::pattern),
    number("selPages", &ImageSettings::selPages),
    number("sizecustom", &ImageSettings::sizecustom),
    text("sizetype", &ImageSettings::sizetype),
    number("width", &ImageSettings::width),
    number("height", &ImageSettings::height),
    number("xdpi", &ImageSettings::xdpi),
    number("ydpi", &ImageSettings::ydpi),
    number("rotate", &ImageSettings::rotate),
    number("rename", &ImageSettings::rename),
    numberAsText("counter", &ImageSettings::counter),
    number("type", &ImageSettings::type),
    number("compression", &ImageSettings::compression),
    number("multpage", &ImageSettings::multpage),
    number("tif_pos", &ImageSettings::tif_pos),
    number("jpg_pos", &ImageSettings::jpg_pos),
    text("scolor", &ImageSettings::scolor),
    number("color", &ImageSettings::color),
};

// Keys in the order the PostScript and EPS settings dialog writes them.
const Fields<PostScriptSettings> kPostScriptFields = {
    number("pageFirst", &PostScriptSettings::pageFirst),
    number("pageEnd", &PostScriptSettings::pageEnd),
    number("PageRange", &PostScriptSettings::PageRange),
    number("PsWidth", &PostScriptSettings::PsWidth),
    number("PsHeight", &PostScriptSettings::PsHeight),
    number("PsSize", &PostScriptSettings::PsSize),
    number("Expand", &PostScriptSettings::Expand),
    number("Shrink", &PostScriptSettings::Shrink),
    number("Center", &PostScriptSettings::Center),
    number("Duplex", &PostScriptSettings::Duplex),
    number("type", &PostScriptSettings::type),
    number("xdpi", &PostScriptSettings::xdpi),
    number("ydpi", &PostScriptSettings::ydpi),
    number("compression", &PostScriptSettings::compression),
    number("jpg_pos", &PostScriptSettings::jpg_pos),
    number("color", &PostScriptSettings::color),
};

const Fields<HtmlSettings> kHtmlFields = {
    number("from", &HtmlSettings::from),
    number("to", &HtmlSettings::to),
    number("dpi", &HtmlSettings::dpi),
    number("range", &HtmlSettings::range),
};

const Fields<TextSettings> kTextFields = {
    number("PageRange", &TextSettings::PageRange),
    number("pageFirst", &TextSettings::pageFirst),
    number("pageEnd", &TextSettings::pageEnd),
    number("txtmode", &TextSettings::txtmode),
    number("pagebreak", &TextSettings::pagebreak),
};

const Fields<OptionSettings> kOptionFields = {
    number("after", &OptionSettings::after),
    number("exists", &OptionSettings::exists),
    number("priority", &OptionSettings::priority),
    number("log", &OptionSettings::log),
    text("logpath", &OptionSettings::logpath),
};

const Fields<BrowseSettings> kBrowseFields = {
    text("OpenFile", &BrowseSettings::OpenFile),
    text("openDir", &BrowseSettings::openDir),
    number("subdir", &BrowseSettings::subdir),
};

// The keys the file list writes, in its order; the password is read only.
const Fields<GeneralSettings> kGeneralFields = {
    text("output", &GeneralSettings::outputFolder),
    number("outMode", &GeneralSettings::outputMode),
    number("outType", &GeneralSettings::outputType),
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

bool saveImageSettings(const std::string& settingsPath, const ImageSettings& settings) {
    return saveRecord(settingsPath, kImageSection, settings, kImageFields);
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
    return readRecord(IniFile::load(settingsPath), kEpsSection, defaultEpsSettings(),
                      kPostScriptFields);
}

bool savePostScriptSettings(const std::string& settingsPath, const PostScriptSettings& settings) {
    return saveRecord(settingsPath, kPostScriptSection, settings, kPostScriptFields);
}

bool saveEpsSettings(const std::string& settingsPath, const PostScriptSettings& settings) {
    return saveRecord(settingsPath, kEpsSection, settings, kPostScriptFields);
}

HtmlSettings loadHtmlSettings(const std::string& settingsPath) {
    HtmlSettings settings =
        readRecord(IniFile::load(settingsPath), kHtmlSection, HtmlSettings(), kHtmlFields);
    if (settings.dpi < kHtmlMinDpi) settings.dpi = kHtmlMinDpi;
    if (settings.dpi > kHtmlMaxDpi) settings.dpi = kHtmlMaxDpi;
    return settings;
}

bool saveHtmlSettings(const std::string& settingsPath, const HtmlSettings& settings) {
    return saveRecord(settingsPath, kHtmlSection, settings, kHtmlFields);
}

TextSettings loadTextSettings(const std::string& settingsPath) {
    return readRecord(IniFile::load(settingsPath), kTextSection, TextSettings(), kTextFields);
}

bool saveTextSettings(const std::string& settingsPath, const TextSettings& settings) {
    return saveRecord(settingsPath, kTextSection, settings, kTextFields);
}
