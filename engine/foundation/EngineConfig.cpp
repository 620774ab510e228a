// The configuration object: construction with its defaults and the search
// for the configuration file, destruction, installation in the engine's slot
// table and the holders' rules.
#include "foundation/EngineConfig.h"

#include <unistd.h>

#include <cstring>

#include "fonts/StandardFontMetrics.h"
#include "fonts/UnicodeOutputMap.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfigInternal.h"
#include "foundation/FileHelpers.h"
#include "foundation/FontDiscovery.h"
#include "foundation/KeyBindings.h"
#include "foundation/NameCodeTable.h"
#include "foundation/OwningStringHash.h"
#include "foundation/PtrList.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringHash.h"
#include "fonts/CMap.h"
#include "fonts/CodeToUnicodeMap.h"

EngineConfig* engineConfigSlots[engineConfigSlotCount] = {};
std::atomic<int> engineConfigIndex{0};
std::atomic<int> engineConfigUsers{0};

namespace {

// The configuration file's name, in the home folder and beside the program.
const char* const configFileBaseName = "zarnrc";

// Lifetime of the process-wide tables that every configuration object uses.
std::mutex liveConfigsMutex;
int liveConfigs = 0;

// The standard-font width tables are built for the first object alive and
// freed with the last one. A build that fails leaves the count as it was.
void acquireSharedFontTables() {
    std::lock_guard<std::mutex> hold(liveConfigsMutex);
    if (liveConfigs == 0) buildStandardFontWidths();
    ++liveConfigs;
}

void releaseSharedFontTables() {
    std::lock_guard<std::mutex> hold(liveConfigsMutex);
    if (liveConfigs > 0 && --liveConfigs == 0) freeStandardFontWidths();
}

ConfigMessageObserver messageObserver = nullptr;
void* messageObserverContext = nullptr;

}  // namespace

namespace engineconfig {

bool haveConfigMessageObserver() { return messageObserver != nullptr; }

void notifyConfigMessage(const char* format, FormatArgs args) {
    if (!messageObserver) return;
    std::unique_ptr<ByteString> text(ByteString::formatVa(format, args));
    messageObserver(text.get(), messageObserverContext);
}

bool isPlainFileName(const ByteString* name) {
    const int n = name->length();
    if (n == 0 || (n == 1 && name->byteAt(0) == '.')) return false;
    for (int i = 0; i < n; ++i) {
        const char c = name->byteAt(i);
        if (c == '/' || c == '\\' || c == '\0') return false;
        if (c == '.' && i + 1 < n && name->byteAt(i + 1) == '.') return false;
    }
    return true;
}

}  // namespace engineconfig

void setConfigMessageObserver(ConfigMessageObserver observer, void* context) {
    messageObserver = observer;
    messageObserverContext = context;
}

ResidentFont16::ResidentFont16(std::unique_ptr<ByteString> nameA, int writingModeA,
                               std::unique_ptr<ByteString> psFontNameA,
                               std::unique_ptr<ByteString> encodingA)
    : name(std::move(nameA)),
      writingMode(writingModeA),
      psFontName(std::move(psFontNameA)),
      encoding(std::move(encodingA)) {}

ResidentFont16::~ResidentFont16() = default;

EngineConfig::EngineConfig(const char* configFileName)
    : includeDepth(0),
      includedFileCount(0) {
    acquireSharedFontTables();
    // The destructor does not run for a constructor that throws.
    UnwindGuard unwind([&] { freeMembers(); });
    buildMacRomanMap();

    unicodesByGlyphName = std::make_unique<NameCodeTable>();
    cidToUnicodeFiles = std::make_unique<OwningStringHash<ByteString>>(true);
    unicodeToUnicodeFiles = std::make_unique<OwningStringHash<ByteString>>(true);
    unicodeMapFiles = std::make_unique<OwningStringHash<ByteString>>(true);
    cMapDirsByCollection = std::make_unique<OwningStringHash<StringList>>(true);
    fontFileTable = std::make_unique<OwningStringHash<ByteString>>(true);
    ccFontFileTable = std::make_unique<OwningStringHash<ByteString>>(true);
    installedFonts = std::make_unique<SystemFontList>();

    psResidentFontTable = std::make_unique<OwningStringHash<ByteString>>(true);
    setDefaultSettings();

    addDefaultKeyBindings();

    printCommands = 0;
    errQuiet = 0;

    unicodeOutputMapCache = std::make_unique<UnicodeOutputMapLruCache>();

    createResidentUnicodeMaps();
    // CMap and character-to-Unicode caches.
    recentCMapCache = std::make_unique<CMapLruCache>();
    cidToUnicodeCache = std::make_unique<CodeToUnicodeLruCache>(4);
    unicodeToUnicodeCache = std::make_unique<CodeToUnicodeLruCache>(4);

    findAndReadConfigFile(configFileName);

    // The CMap and cidToUnicode data installed beside the executable,
    // after what the configuration file names.
    addBundledCMapData();
}

EngineConfig::~EngineConfig() { freeMembers(); }

void EngineConfig::freeMembers() {
    releaseSharedFontTables();

    // CMap and character-to-Unicode caches: release the maps they hold.
    recentCMapCache.reset();
    cidToUnicodeCache.reset();
    unicodeToUnicodeCache.reset();

    macRomanCodesByName.reset();
    unicodesByGlyphName.reset();
    cidToUnicodeFiles.reset();
    unicodeToUnicodeFiles.reset();

    deleteResidentUnicodeMaps();

    unicodeMapFiles.reset();
    toUnicodeDirList.clear();
    fontFileTable.reset();
    fontDirList.clear();
    ccFontFileTable.reset();
    installedFonts.reset();

    psFile.reset();
    psResidentFontTable.reset();
    psResidentFont16List.clear();
    psResidentFontCCList.clear();

    for (std::unique_ptr<ByteString>* text :
         {&textEncoding, &initialZoom, &launchCommand, &urlCommand, &movieCommand}) {
        text->reset();
    }

    keyBindingList.reset();

    cMapDirsByCollection.reset();

    // The cache releases its maps; those that callers still hold live on.
    unicodeOutputMapCache.reset();
}

void EngineConfig::setDefaultSettings() {
    psPaperWidth = 612;
    psPaperHeight = 792;
    psImageableArea[0] = 0;
    psImageableArea[1] = 0;
    psImageableArea[2] = psPaperWidth;
    psImageableArea[3] = psPaperHeight;
    psCrop = 1;
    psExpandSmaller = 0;
    psShrinkLarger = 1;
    psCenter = 1;
    psDuplex = 0;
    psLevel = PostScriptLevel::Level2;
    psEmbedType1 = 1;
    psEmbedTrueType = 1;
    psEmbedCIDPostScript = 1;
    psEmbedCIDTrueType = 1;
    psFontPassthrough = 0;
    psPassThroughXObjects = 0;
    psPreload = 0;
    psOPI = 0;
    psASCIIHex = 0;
    psUncompressPreloadedImages = 0;
    psRasterResolution = 300.0;
    psRasterMono = 0;
    psAlwaysRasterize = 0;

    textEncoding = std::make_unique<ByteString>("Latin1");
    textEOL = TextEOL::Dos;
    textPageBreaks = 1;
    textKeepTinyChars = 0;
    initialZoom = std::make_unique<ByteString>("125");
    continuousView = 0;

    enableT1lib = 1;
    enableFreeType = 1;
    disableFreeTypeHinting = 0;
    antialias = 1;
    vectorAntialias = 1;
    antialiasPrinting = 0;
    strokeAdjust = 1;
    screenType = ScreenType::Unset;
    screenSize = -1;
    screenDotRadius = -1;
    imageMemoryLimit = 640;
    screenGamma = 1.0;
    screenBlackThreshold = 0.0;
    screenWhiteThreshold = 1.0;
    minLineWidth = 0.0;
    drawAnnotations = 1;
    overprintPreview = 0;

    launchCommand.reset();
    urlCommand.reset();
    movieCommand.reset();
    mapNumericCharNames = 1;
    mapUnknownCharNames = 0;
}

// Opens one candidate configuration file and reads it; false when it does
// not open.
bool EngineConfig::tryConfigFile(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file) return false;
    const ByteString fileName(path);
    readConfigFile(&fileName, file);
    std::fclose(file);
    return true;
}

void EngineConfig::findAndReadConfigFile(const char* configFileName) {
    if (configFileName && configFileName[0] && tryConfigFile(configFileName)) return;

    const std::unique_ptr<ByteString> home = homeDirectory();
    appendPathComponent(home.get(), configFileBaseName);
    if (tryConfigFile(home->cString())) return;

    const std::unique_ptr<ByteString> exeDir = executableDirectory();
    appendPathComponent(exeDir.get(), configFileBaseName);
    tryConfigFile(exeDir->cString());
}

FILE* EngineConfig::openInFolder(const ByteString* dir, const ByteString* name) {
    if (!engineconfig::isPlainFileName(name)) return nullptr;
    std::unique_ptr<ByteString> path(dir->copy());
    appendPathComponent(path.get(), name->cString());
    return openFileUtf8(path->cString(), "r");
}

// ---- Installation and holders ----

void acquireRasterEngineConfig() {
    engineConfigIndex = 0;
    if (engineConfigUsers == 0) {
        auto config = std::make_unique<EngineConfig>("");
        EngineConfig*& slot = engineConfigSlots[engineConfigIndex];
        slot = config.get();
        // A discovery that fails leaves no object installed and none behind.
        UnwindGuard uninstall([&] { slot = nullptr; });
        config->locateBaseFonts(nullptr);
        // The slot holds it from here on; the last holder frees it.
        config.release();
    }
    ++engineConfigUsers;
}

void releaseRasterEngineConfig() {
    if (engineConfigUsers > 0 && --engineConfigUsers == 0) {
        const int slot = engineConfigIndex;
        // The object the first holder installed is freed while the slot
        // still names it, then the slot is cleared.
        std::unique_ptr<EngineConfig>(engineConfigSlots[slot]).reset();
        engineConfigSlots[slot] = nullptr;
    }
}

EngineConfig* installEngineConfig(EngineConfig* config) {
    EngineConfig*& slot = engineConfigSlots[engineConfigIndex];
    EngineConfig* previous = slot;
    slot = config;
    return previous;
}

int liveEngineConfigCount() {
    std::lock_guard<std::mutex> hold(liveConfigsMutex);
    return liveConfigs;
}
