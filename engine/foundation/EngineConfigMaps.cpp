// Lookups of the configuration object that hand out CMaps and
// character-to-Unicode maps through its caches, and the default entries for
// the CMap and cidToUnicode data installed beside the executable.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "fonts/CMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/FileHelpers.h"
#include "foundation/OwningStringHash.h"
#include "foundation/PtrList.h"
#include "foundation/StringHash.h"

namespace {

// The CMap folders of data/cmap/ by character collection, searched after the
// folders that the configuration file names (Adobe's
// cmap-resources layout: one folder per collection and supplement; the
// deprecated Adobe-Japan2 CMaps have a folder of their own).
struct BundledCMapFolder {
    const char* collection;
    const char* folder;
};
constexpr BundledCMapFolder bundledCMapFolders[] = {
    {"Adobe-CNS1", "Adobe-CNS1-7"},     {"Adobe-GB1", "Adobe-GB1-6"},
    {"Adobe-Identity", "Adobe-Identity-0"}, {"Adobe-Japan1", "Adobe-Japan1-7"},
    {"Adobe-KR", "Adobe-KR-9"},         {"Adobe-Korea1", "Adobe-Korea1-2"},
    {"Adobe-Manga1", "Adobe-Manga1-0"}, {"Adobe-Japan2", "deprecated"},
};

// The collections with a cidToUnicode file in data/cidToUnicode/.
constexpr const char* bundledCidToUnicodeCollections[] = {
    "Adobe-CNS1", "Adobe-GB1", "Adobe-Japan1", "Adobe-KR", "Adobe-Korea1",
};

// A configuration line's tokens, for the readers of the configuration file.
class TokenLine {
public:
    TokenLine(std::initializer_list<const ByteString*> tokens) {
        for (const ByteString* t : tokens) {
            std::unique_ptr<ByteString> copy(t->copy());
            strings.push_back(std::move(copy));
            list.append(strings.back().get());
        }
    }
    PtrList* get() { return &list; }

private:
    std::vector<std::unique_ptr<ByteString>> strings;
    PtrList list;
};

}  // namespace

void EngineConfig::addBundledCMapData() {
    const std::unique_ptr<ByteString> dataDir = executableDirectory();
    if (dataDir->length() == 0) return;  // the executable's folder is unknown
    appendPathComponent(dataDir.get(), "data");
    const ByteString source("(built-in)");
    const ByteString cMapDir("cMapDir");
    const ByteString cidToUnicode("cidToUnicode");
    for (const BundledCMapFolder& entry : bundledCMapFolders) {
        const ByteString collection(entry.collection);
        std::unique_ptr<ByteString> path(dataDir->copy());
        appendPathComponent(path.get(), "cmap");
        appendPathComponent(path.get(), entry.folder);
        TokenLine line{&cMapDir, &collection, path.get()};
        readCMapDir(line.get(), &source, 0);
    }
    for (const char* name : bundledCidToUnicodeCollections) {
        const ByteString collection(name);
        if (cidToUnicodeFiles->lookup(&collection)) continue;  // configured
        std::unique_ptr<ByteString> path(dataDir->copy());
        appendPathComponent(path.get(), "cidToUnicode");
        appendPathComponent(path.get(), name);
        TokenLine line{&cidToUnicode, &collection, path.get()};
        readFileTableEntry(cidToUnicodeFiles.get(), "cidToUnicode", line.get(), &source, 0);
    }
}

CMap* EngineConfig::getCMap(const ByteString* collection, const ByteString* cMapName) {
    std::lock_guard<std::recursive_mutex> hold(recentCMapCacheLock);
    return recentCMapCache->fetch(collection, cMapName);
}

CodeToUnicodeMap* EngineConfig::getCIDToUnicode(const ByteString* collection) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (CodeToUnicodeMap* map = cidToUnicodeCache->find(collection)) return map;
    const ByteString* path = cidToUnicodeFiles->lookup(collection);
    if (!path) return nullptr;
    RefPtr<CodeToUnicodeMap> map = CodeToUnicodeMap::parseCidToUnicodeFile(path, collection);
    if (map) cidToUnicodeCache->add(map.get());
    return map.release();
}

CodeToUnicodeMap* EngineConfig::getUnicodeToUnicode(const ByteString* fontName) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    const ByteString* path = nullptr;
    StringHashIter* iter;
    ByteString* key;
    ByteString* value;
    unicodeToUnicodeFiles->startIteration(&iter);
    while (unicodeToUnicodeFiles->nextEntry(&iter, &key, &value)) {
        if (key->length() == 0 ||
            std::string_view(fontName->cString(), fontName->length())
                    .find(std::string_view(key->cString(), key->length())) != std::string_view::npos) {
            path = value;
            break;
        }
    }
    unicodeToUnicodeFiles->endIteration(&iter);
    if (!path) return nullptr;
    if (CodeToUnicodeMap* map = unicodeToUnicodeCache->find(path)) return map;
    RefPtr<CodeToUnicodeMap> map = CodeToUnicodeMap::parseUnicodeToUnicodeFile(path);
    if (map) unicodeToUnicodeCache->add(map.get());
    return map.release();
}
