// EngineConfig: the engine's one store of global knowledge.
//
// It holds the glyph-name-to-Unicode map and the Mac Roman reverse map, the
// tables of map files, CMap folders and font files that the optional
// configuration file "zarnrc" can name, the PostScript printer-resident font
// tables, the six resident Unicode output maps and the cache of Unicode
// output maps read from files, every PostScript, rendering and text setting,
// the key bindings, the installed-font list and three recursive locks. While
// any configuration object lives, the standard-font width tables exist. Engine code reaches the current object through
// engineConfigSlots[engineConfigIndex] at every use; no engine operation
// takes it as an argument.
//
// The object owns every table, list and string it holds. Results of its
// lookups come in four kinds: a new ByteString that the caller owns, a
// pointer into its tables that the caller only reads while the object lives,
// a new reference to a shared map that the caller releases, or an open file
// that the caller reads and closes. Each lookup below says which.
//
// Lock order: a cache lock (unicodeOutputMapCacheLock, recentCMapCacheLock)
// may be held while lock is taken, never the reverse. The glyph-name lookup
// takes no lock: its table is complete when construction ends.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ByteString;
class CMap;
class CMapLruCache;
class CodeToUnicodeLruCache;
class CodeToUnicodeMap;
class KeyCommandBinding;
class NameCodeTable;
class PtrList;
class StringHash;
class SystemFontList;
class UnicodeOutputMap;
class UnicodeOutputMapLruCache;
template <class T>
class OwningStringHash;
enum class SystemFontKind;

// PostScript language level of the PostScript output.
enum class PostScriptLevel {
    Level1 = 0,
    Level1Sep = 1,
    Level2 = 2,
    Level2Sep = 3,
    Level3 = 4,
    Level3Sep = 5,
};

// Halftone screen of the raster output; Unset leaves the choice to the device.
enum class ScreenType {
    Unset = 0,
    Dispersed = 1,
    Clustered = 2,
    StochasticClustered = 3,
};

// Line ends of text output ("unix", "dos", "mac").
enum class TextEOL {
    Unix = 0,
    Dos = 1,
    Mac = 2,
};

// A printer-resident 16-bit font, by PDF font name ("psResidentFont16") or
// character collection ("psResidentFontCC") and writing mode.
class ResidentFont16 {
public:
    ResidentFont16(std::unique_ptr<ByteString> name, int writingMode,
                   std::unique_ptr<ByteString> psFontName, std::unique_ptr<ByteString> encoding);
    ~ResidentFont16();
    ResidentFont16(const ResidentFont16&) = delete;
    ResidentFont16& operator=(const ResidentFont16&) = delete;

    std::unique_ptr<ByteString> name;
    int writingMode;  // 0 horizontal, 1 vertical
    std::unique_ptr<ByteString> psFontName;
    std::unique_ptr<ByteString> encoding;  // name of the Unicode output map for the font's text
};

class EngineConfig {
public:
    // Builds a complete object: defaults, tables, key bindings, the built-in
    // glyph names, then one configuration file: configFileName when it is
    // given (non-null, non-empty) and opens, else "zarnrc" in the home folder,
    // else "zarnrc" in the executable's folder. Does not install the object.
    explicit EngineConfig(const char* configFileName);
    ~EngineConfig();
    EngineConfig(const EngineConfig&) = delete;
    EngineConfig& operator=(const EngineConfig&) = delete;

    // ---- Lookups ----

    // Unicode value of a glyph name, 0 when the name is absent. No lock.
    int unicodeForGlyphName(const char* name) const;

    // ---- Mac Roman codes and Unicode output maps ----

    // Mac Roman code of a glyph name, 0 when the name is absent; a name at
    // two codes gives the lower one ("space" is 32). No lock.
    int macRomanCodeForName(const char* name) const;
    // The resident Unicode output map of that name ("Latin1", "ASCII7",
    // "Symbol", "ZapfDingbats", "UTF-8", "UCS-2"), with a new reference for
    // the caller, who releases it before the object goes; null when none.
    UnicodeOutputMap* findResidentUnicodeMap(const ByteString* encodingName);
    // The resident map of that name, else the map read from its configured
    // unicodeMap file through the cache of four; a new reference for the
    // caller, or null. A resident name never reaches the files.
    UnicodeOutputMap* findUnicodeMap(const ByteString* encodingName);
    UnicodeOutputMap* getUnicodeMap(const ByteString* encodingName);
    // The configured unicodeMap file of an encoding, opened for reading.
    FILE* openUnicodeMapFile(const ByteString* encodingName);
    // A CMap file of the collection from its configured folders. Names come
    // from documents: one that is empty, ".", or holds a slash, backslash, NUL
    // byte or ".." is refused (null), so no file outside the folders opens. The
    // same holds for openToUnicodeFile and the folder search of
    // locateFontFile.
    FILE* openCMapFile(const ByteString* collection, const ByteString* cMapName);
    // A ToUnicode CMap file from the configured ToUnicode folders.
    FILE* openToUnicodeFile(const ByteString* name);
    // Path of a font file: the configured one, else the first of name.pfa,
    // .pfb, .ttf, .ttc that opens in the font folders; null when none.
    std::unique_ptr<ByteString> locateFontFile(const ByteString* fontName);
    // Path of the configured font file of a character collection, or null.
    std::unique_ptr<ByteString> locateCCFontFile(const ByteString* collection);
    // Records a font file. The newest entry for a name is the one lookups
    // find.
    void addFontFile(std::unique_ptr<ByteString> fontName, std::unique_ptr<ByteString> path);
    // PostScript name of the printer-resident 8-bit font for a PDF font: a
    // new string that the caller owns (the font lookup hands it to the
    // FontLocation it returns), or null. The table keeps its own.
    std::unique_ptr<ByteString> getPSResidentFont(const ByteString* fontName);
    // Every PostScript name of the resident 8-bit font table, as copies.
    std::vector<std::unique_ptr<ByteString>> getPSResidentFonts();
    // The first resident 16-bit entry with this name and writing mode, or
    // null. The entry stays the object's: callers read it while the object
    // lives and copy the names they keep.
    const ResidentFont16* getPSResidentFont16(const ByteString* fontName, int writingMode);
    const ResidentFont16* getPSResidentFontCC(const ByteString* collection, int writingMode);

    // ---- CMaps and character-to-Unicode maps ----
    //
    // Each returns a new reference that the caller releases, or null.

    // The CMap of that collection and name through the CMap cache: a file
    // CMap from the collection's folders, else an identity CMap for
    // "Identity", "Identity-H" and "Identity-V". Under recentCMapCacheLock.
    CMap* getCMap(const ByteString* collection, const ByteString* cMapName);
    // The collection's map read from its cidToUnicode file, through a cache
    // of four; null when no file is configured or it does not open.
    CodeToUnicodeMap* getCIDToUnicode(const ByteString* collection);
    // The map of the unicodeToUnicode file whose key (the first in the
    // table's iteration order) occurs in the font name, through a cache of
    // four keyed by file name; null when no key occurs or it does not open.
    CodeToUnicodeMap* getUnicodeToUnicode(const ByteString* fontName);

    // ---- Settings ----

    int getPSPaperWidth() const;
    int getPSPaperHeight() const;
    void getPSImageableArea(int* llx, int* lly, int* urx, int* ury) const;
    int getPSCrop() const;
    int getPSExpandSmaller() const;
    int getPSShrinkLarger() const;
    int getPSCenter() const;
    int getPSDuplex() const;
    PostScriptLevel getPSLevel() const;
    int getPSEmbedType1() const;
    int getPSEmbedTrueType() const;
    int getPSEmbedCIDPostScript() const;
    int getPSEmbedCIDTrueType() const;
    int getPSFontPassthrough() const;
    // PostScript XObjects are copied into PostScript output only when on
    // (off by default: they are document code).
    int getPSPassThroughXObjects() const;
    // The memory, in MiB, that one image's decoder may set aside for the
    // whole image (progressive JPEG planes); "imageMemoryLimit" in the
    // configuration file.
    int getImageMemoryLimit() const;
    int getPSPreload() const;
    int getPSASCIIHex() const;
    int getPSUncompressPreloadedImages() const;
    int getPSAlwaysRasterize() const;
    int getEnableFreeType() const;
    int getDisableFreeTypeHinting() const;
    int getAntialias() const;
    int getVectorAntialias() const;
    int getStrokeAdjust() const;
    ScreenType getScreenType() const;
    int getScreenSize() const;
    int getScreenDotRadius() const;
    double getScreenGamma() const;
    double getScreenBlackThreshold() const;
    double getScreenWhiteThreshold() const;
    double getMinLineWidth() const;
    int getDrawAnnotations() const;
    int getMapNumericCharNames() const;
    int getMapUnknownCharNames() const;
    int getPrintCommands() const;

    // Sets paper width, height and the whole sheet as imageable area from a
    // paper name ("A4", "letter", "match", ...); false for an unknown name.
    bool setPSPaperSize(const char* name);
    void setPSPaperWidth(int width);
    void setPSPaperHeight(int height);
    void setPSCrop(int crop);
    void setPSPassThroughXObjects(int on);
    void setImageMemoryLimit(int mebibytes);
    void setPSExpandSmaller(int expand);
    void setPSShrinkLarger(int shrink);
    void setPSCenter(int center);
    void setPSDuplex(int duplex);
    void setPSLevel(PostScriptLevel level);
    void setPSEmbedType1(int embed);
    void setPSEmbedTrueType(int embed);
    void setPSEmbedCIDPostScript(int embed);
    void setPSEmbedCIDTrueType(int embed);
    void setPSPreload(int preload);
    void setErrQuiet(int quiet);

    // ---- Font discovery ----

    // Records a font file for each of the fourteen standard fonts (looked for
    // in dir, when given, then among the URW base 35 Type 1 files) and fills
    // the installed-font list from fontconfig.
    void locateBaseFonts(const char* dir);
    // Path (new string) of the installed font that fits the PDF font name,
    // with its SystemFontKind and face index; null, out-arguments untouched,
    // when none fits.
    std::unique_ptr<ByteString> locateSystemFont(const ByteString* fontName, SystemFontKind* kind,
                                                 int* faceIndex);
    // Path (new string) of an installed TrueType font (or a face of a
    // TrueType collection) that covers a language, given as a fontconfig
    // language tag such as "ja" or "zh-cn": the first such font of
    // fontconfig's order of preference for the language; null when none is
    // installed. Each language is looked up once per configuration object.
    std::unique_ptr<ByteString> locateLanguageFont(const char* language, int* faceIndex);

    // Deepest nesting of "include" lines that is followed.
    static constexpr int maxIncludeDepth = 16;
    // Most included files read while one object is constructed, so that
    // files that include each other several times over cannot multiply the
    // work without end.
    static constexpr int maxIncludedFiles = 256;

private:
    friend struct EngineConfigTestAccess;

    // ---- Configuration file ----
    void readConfigFile(const ByteString* fileName, FILE* file);
    void parseConfigLine(const char* line, const ByteString* fileName, int lineNo);
    void readInclude(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readNameToUnicodeFile(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readFileTableEntry(OwningStringHash<ByteString>* table, const char* keyword,
                            PtrList* tokens, const ByteString* fileName, int lineNo);
    void readCMapDir(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readDirList(std::vector<std::unique_ptr<ByteString>>* list, const char* keyword,
                     PtrList* tokens, const ByteString* fileName, int lineNo);
    void readAddedPair(OwningStringHash<ByteString>* table, const char* keyword, PtrList* tokens,
                       const ByteString* fileName, int lineNo);
    void readTextSetting(std::unique_ptr<ByteString>* setting, const char* keyword, PtrList* tokens,
                         const ByteString* fileName, int lineNo);
    void readPSPaperSize(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readPSImageableArea(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readPSLevel(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readResidentFont16(std::vector<std::unique_ptr<ResidentFont16>>* list, const char* keyword,
                            PtrList* tokens, const ByteString* fileName, int lineNo);
    void readTextEOL(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readScreenType(PtrList* tokens, const ByteString* fileName, int lineNo);
    void readYesNoSetting(const char* settingName, int* setting, PtrList* tokens,
                          const ByteString* fileName, int lineNo);
    void readIntegerSetting(const char* settingName, int* setting, PtrList* tokens,
                            const ByteString* fileName, int lineNo);
    void readRealSetting(const char* settingName, double* setting, PtrList* tokens,
                         const ByteString* fileName, int lineNo);
    void readStringSetting(const char* settingName, std::unique_ptr<ByteString>* setting,
                           PtrList* tokens, const ByteString* fileName, int lineNo);

    // ---- Key bindings ----
    void addDefaultKeyBindings();
    void bindKey(PtrList* tokens, const ByteString* fileName, int lineNo);
    void unbindKey(PtrList* tokens, const ByteString* fileName, int lineNo);
    bool parseKeySpec(const ByteString* keyText, const ByteString* contextText, int* keyCode,
                      int* modifiers, int* context, const char* command, const ByteString* fileName,
                      int lineNo);

    // ---- Construction helpers ----
    void setDefaultSettings();
    // Frees everything the object owns; the destructor, and a constructor
    // that fails part-way, run it once.
    void freeMembers();
    void findAndReadConfigFile(const char* configFileName);
    bool tryConfigFile(const char* path);

    // Opens dir/name for reading when name is a plain file name.
    static FILE* openInFolder(const ByteString* dir, const ByteString* name);

    // ---- Mac Roman map and resident Unicode output maps ----
    void buildMacRomanMap();
    void createResidentUnicodeMaps();
    // Deletes every resident map outright, whatever its reference count.
    void deleteResidentUnicodeMaps();

    // Members that belong to the fonts layer stand in their own blocks: the
    // Mac Roman reverse map, the resident Unicode output maps with their
    // cache, and the caches of character-to-Unicode maps and CMaps.

    // ---- Mac Roman map ----
    std::unique_ptr<NameCodeTable> macRomanCodesByName;  // glyph name -> Mac Roman code

    // Glyph name -> Unicode value from the name-to-Unicode files; asked
    // before the built-in table (builtinGlyphNameUnicode), whose rows it
    // adds to and overrides.
    std::unique_ptr<NameCodeTable> unicodesByGlyphName;
    std::unique_ptr<OwningStringHash<ByteString>> cidToUnicodeFiles;  // collection -> path
    // Font-name fragment -> path.
    std::unique_ptr<OwningStringHash<ByteString>> unicodeToUnicodeFiles;

    // ---- Resident Unicode output maps ----
    // Encoding name -> UnicodeOutputMap; each key is the map's own name,
    // which the table does not own. The object holds one reference of each
    // map and deletes them outright at its destruction.
    std::unique_ptr<OwningStringHash<UnicodeOutputMap>> residentUnicodeMapTable;

    using StringList = std::vector<std::unique_ptr<ByteString>>;
    std::unique_ptr<OwningStringHash<ByteString>> unicodeMapFiles;   // encoding name -> path
    std::unique_ptr<OwningStringHash<StringList>> cMapDirsByCollection;  // collection -> folders
    StringList toUnicodeDirList;                                     // folders
    std::unique_ptr<OwningStringHash<ByteString>> fontFileTable;     // font name -> path
    StringList fontDirList;                                          // folders
    std::unique_ptr<OwningStringHash<ByteString>> ccFontFileTable;   // collection -> path
    std::unique_ptr<SystemFontList> installedFonts;
    // Set by locateBaseFonts: the installed fonts are listed on the first
    // locateSystemFont, so that a document that needs none does not pay for
    // reading the font configuration.
    bool installedFontsPending = false;
    // locateLanguageFont's answers: language, path (empty: none), face.
    struct LanguageFont {
        std::string language;
        std::string path;
        int faceIndex;
    };
    std::vector<LanguageFont> languageFonts;

    std::unique_ptr<ByteString> psFile;
    int psPaperWidth;
    int psPaperHeight;
    int psImageableArea[4];  // llx, lly, urx, ury
    int psCrop;
    int psExpandSmaller;
    int psShrinkLarger;
    int psCenter;
    int psDuplex;
    PostScriptLevel psLevel;
    // PDF font name -> PostScript name.
    std::unique_ptr<OwningStringHash<ByteString>> psResidentFontTable;
    std::vector<std::unique_ptr<ResidentFont16>> psResidentFont16List;
    std::vector<std::unique_ptr<ResidentFont16>> psResidentFontCCList;
    int psEmbedType1;
    int psEmbedTrueType;
    int psEmbedCIDPostScript;
    int psEmbedCIDTrueType;
    int psFontPassthrough;
    int psPassThroughXObjects;
    int psPreload;
    int psOPI;
    int psASCIIHex;
    int psUncompressPreloadedImages;
    double psRasterResolution;
    int psRasterMono;
    int psAlwaysRasterize;
    std::unique_ptr<ByteString> textEncoding;
    TextEOL textEOL;
    int textPageBreaks;
    int textKeepTinyChars;
    std::unique_ptr<ByteString> initialZoom;
    int continuousView;
    int enableT1lib;
    int enableFreeType;
    int disableFreeTypeHinting;
    int antialias;
    int vectorAntialias;
    int antialiasPrinting;
    int strokeAdjust;
    ScreenType screenType;
    int screenSize;
    int screenDotRadius;
    int imageMemoryLimit;
    double screenGamma;
    double screenBlackThreshold;
    double screenWhiteThreshold;
    double minLineWidth;
    int drawAnnotations;
    int overprintPreview;
    std::unique_ptr<ByteString> launchCommand;
    std::unique_ptr<ByteString> urlCommand;
    std::unique_ptr<ByteString> movieCommand;
    int mapNumericCharNames;
    int mapUnknownCharNames;
    std::unique_ptr<std::vector<std::unique_ptr<KeyCommandBinding>>> keyBindingList;
    int printCommands;
    int errQuiet;

    // ---- Unicode output map cache ----
    // Maps read from unicodeMap files; guarded by unicodeOutputMapCacheLock.
    std::unique_ptr<UnicodeOutputMapLruCache> unicodeOutputMapCache;

    // Nesting of the configuration file being read (0: the top file).
    int includeDepth;
    // Included files read so far (see maxIncludedFiles).
    int includedFileCount;

    // ---- CMap and character-to-Unicode caches ----
    // cMapDir entries (after the configured ones) and cidToUnicode entries
    // (where none is configured) for the CMap folders and cidToUnicode files
    // installed in data/ beside the executable.
    void addBundledCMapData();
    std::unique_ptr<CMapLruCache> recentCMapCache;               // recentCMapCacheLock
    std::unique_ptr<CodeToUnicodeLruCache> cidToUnicodeCache;      // lock
    std::unique_ptr<CodeToUnicodeLruCache> unicodeToUnicodeCache;  // lock

    mutable std::recursive_mutex lock;
    mutable std::recursive_mutex unicodeOutputMapCacheLock;
    mutable std::recursive_mutex recentCMapCacheLock;
};

// ---- Installation ----
//
// The current configuration object is engineConfigSlots[engineConfigIndex].
// Only slot 0 is used; the index starts there, so the slot table is never
// indexed out of range, whichever holder comes first.
inline constexpr int engineConfigSlotCount = 64;
extern EngineConfig* engineConfigSlots[engineConfigSlotCount];
extern std::atomic<int> engineConfigIndex;
// Number of raster holders alive.
extern std::atomic<int> engineConfigUsers;

// The current configuration object (null when no holder has installed one).
inline EngineConfig* currentEngineConfig() { return engineConfigSlots[engineConfigIndex]; }

// The memory one image's decoder may set aside for the whole image: the
// current configuration's "imageMemoryLimit", or 640 MiB without one.
inline constexpr int64_t kDefaultImageMemoryBytes = int64_t{640} << 20;
inline int64_t imageMemoryBudgetBytes() {
    if (const EngineConfig* config = currentEngineConfig()) {
        const int mebibytes = config->getImageMemoryLimit();
        if (mebibytes > 0) return static_cast<int64_t>(mebibytes) << 20;
    }
    return kDefaultImageMemoryBytes;
}

// Holder rules of the raster documents, which share one object: the first
// holder creates it (with no configuration-file name) and runs the standard-
// and installed-font discovery; the last one destroys it. A holder closes
// every document and device it opened with the engine before it releases.
void acquireRasterEngineConfig();
void releaseRasterEngineConfig();

// Holder rule of the PostScript front end: installs its own object for the
// duration of one call and returns the pointer the slot held before, which
// it puts back with installEngineConfig when the call ends.
EngineConfig* installEngineConfig(EngineConfig* config);

// Number of configuration objects alive. Process-wide tables that every
// configuration object relies on (the standard-font width tables of the
// fonts layer) are built when this rises from 0 and freed when it returns to
// 0, so objects whose lives overlap never free tables another one still uses
// and a set is built and freed exactly once.
int liveEngineConfigCount();

// Test harness: an observer that receives every configuration message
// (bad lines, missing files, fonts not found) formatted, besides the
// diagnostic hook, which shows nothing. Null, the default, turns it off.
using ConfigMessageObserver = void (*)(const ByteString* message, void* context);
void setConfigMessageObserver(ConfigMessageObserver observer, void* context);
