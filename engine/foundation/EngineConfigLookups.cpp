// Lookups of the configuration object: glyph names to Unicode values, the
// configured map, CMap and ToUnicode files, font files, and the fonts the
// PostScript printer holds.
#include <memory>
#include <mutex>

#include "foundation/BuiltinGlyphNames.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigInternal.h"
#include "foundation/FileHelpers.h"
#include "foundation/NameCodeTable.h"
#include "foundation/OwningStringHash.h"
#include "foundation/PtrList.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringHash.h"

// The lookups that hand out the Unicode output maps are in
// EngineConfigUnicodeMaps.cpp.

// The name-to-Unicode files' rows first: they add to the built-in table and
// replace its values.
int EngineConfig::unicodeForGlyphName(const char* name) const {
    // The result of find decides, not the value, so a file row that maps a name to 0 still hides
    // the built-in value. Unlike the other lookups here, this one does not take the lock itself.
    int code = 0;
    if (unicodesByGlyphName->find(name, &code)) return code;
    return builtinGlyphNameUnicode(name);
}

// Returns null both when the encoding has no configured file and when that file cannot be opened.
// An opened file belongs to the caller, who must close it.
FILE* EngineConfig::openUnicodeMapFile(const ByteString* encodingName) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    const ByteString* path = unicodeMapFiles->lookup(encodingName);
    if (!path) return nullptr;
    // The path still belongs to the table, so the lock is held until the open has finished.
    return openFileUtf8(path->cString(), "r");
}

FILE* EngineConfig::openCMapFile(const ByteString* collection, const ByteString* cMapName) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    const StringList* dirs = cMapDirsByCollection->lookup(collection);
    if (!dirs) return nullptr;
    // Folders are tried in list order and the first one that yields a file wins, so an earlier
    // folder overrides the same CMap name in a later one.
    for (const auto& dir : *dirs) {
        FILE* file = openInFolder(dir.get(), cMapName);
        if (file) return file;
    }
    return nullptr;
}

FILE* EngineConfig::openToUnicodeFile(const ByteString* name) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto& dir : toUnicodeDirList) {
        FILE* file = openInFolder(dir.get(), name);
        if (file) return file;
    }
    return nullptr;
}

// An explicit table entry is returned without checking that its file exists; only the folder
// search below tests files. The caller owns the returned path.
std::unique_ptr<ByteString> EngineConfig::locateFontFile(const ByteString* fontName) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (const ByteString* path = fontFileTable->lookup(fontName)) {
        return path->copy();
    }
    // A font name comes from the PDF file: only a plain file name is looked
    // for in the font folders.
    if (!engineconfig::isPlainFileName(fontName)) return nullptr;
    static const char* const extensions[] = {".pfa", ".pfb", ".ttf", ".ttc"};
    const std::unique_ptr<ByteString> utf8Name = latin1ToUtf8Path(fontName->cString());
    // The folder order outranks the extension order: with folders A and B, A/Name.ttc is found
    // before B/Name.pfa. Within one folder the Type 1 extensions come before the TrueType ones.
    for (const auto& dir : fontDirList) {
        for (const char* ext : extensions) {
            // Each try builds on a fresh copy, because the append calls change the string in place
            // and the folder entry must stay as configured.
            std::unique_ptr<ByteString> path(dir->copy());
            appendPathComponent(path.get(), utf8Name->cString());
            path->appendCString(ext);
            // Opening the file is the test that it exists and can be read. It is closed at once,
            // since the caller gets only the path and opens it again.
            if (FILE* file = openFileUtf8(path->cString(), "rb")) {
                std::fclose(file);
                return path;
            }
        }
    }
    return nullptr;
}

// Only the table is consulted, with no folder search. The copy lets the caller keep the path after
// the lock is released.
std::unique_ptr<ByteString> EngineConfig::locateCCFontFile(const ByteString* collection) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    const ByteString* path = ccFontFileTable->lookup(collection);
    return path ? path->copy() : nullptr;
}

// Takes ownership of both strings. Since locateFontFile asks this table first, an entry added here
// takes precedence over the font folders.
void EngineConfig::addFontFile(std::unique_ptr<ByteString> fontName,
                               std::unique_ptr<ByteString> path) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    fontFileTable->add(std::move(fontName), std::move(path));
}

std::unique_ptr<ByteString> EngineConfig::getPSResidentFont(const ByteString* fontName) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    const ByteString* psName = psResidentFontTable->lookup(fontName);
    return psName ? psName->copy() : nullptr;
}

// Collects the table's values, the names that getPSResidentFont would return, and not the font
// names used as keys. Two keys with the same value give two entries.
std::vector<std::unique_ptr<ByteString>> EngineConfig::getPSResidentFonts() {
    std::vector<std::unique_ptr<ByteString>> names;
    std::lock_guard<std::recursive_mutex> hold(lock);
    StringHashIter* iter;
    ByteString* key;
    ByteString* value;
    // On a failure part-way the iteration ends.
    ScopeGuard endIteration([&] { psResidentFontTable->endIteration(&iter); });
    psResidentFontTable->startIteration(&iter);
    while (psResidentFontTable->nextEntry(&iter, &key, &value)) {
        names.push_back(value->copy());
    }
    return names;
}

namespace {

// Takes no lock, so callers hold it during the search. Name and writing mode must both match,
// which lets one name have a separate entry for each mode; among equal entries the first wins.
const ResidentFont16* findResidentFont16(const std::vector<std::unique_ptr<ResidentFont16>>& list,
                                        const ByteString* name, int writingMode) {
    for (const auto& entry : list) {
        if (entry->name->compare(*name) == 0 && entry->writingMode == writingMode) {
            return entry.get();
        }
    }
    return nullptr;
}

}  // namespace

// The result points at the list's own entry and must not be freed. Entries are held through
// unique_ptr, so growth of the list does not move them, but removing one would leave the pointer
// dangling.
const ResidentFont16* EngineConfig::getPSResidentFont16(const ByteString* fontName,
                                                       int writingMode) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return findResidentFont16(psResidentFont16List, fontName, writingMode);
}

const ResidentFont16* EngineConfig::getPSResidentFontCC(const ByteString* collection,
                                                       int writingMode) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return findResidentFont16(psResidentFontCCList, collection, writingMode);
}
