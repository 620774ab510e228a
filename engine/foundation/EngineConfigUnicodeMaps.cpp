// The configuration object's Mac Roman map and Unicode output maps: the
// reverse map of the Mac Roman encoding, the six resident maps handed out by
// reference count, and the lookup through the cache of maps read from
// unicodeMap files.
#include <memory>
#include <mutex>

#include "fonts/BuiltinEncodings.h"
#include "fonts/UnicodeOutputMap.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/NameCodeTable.h"
#include "foundation/OwningStringHash.h"
#include "foundation/ResidentUnicodeTables.h"
#include "foundation/StringHash.h"

void EngineConfig::buildMacRomanMap() {
    macRomanCodesByName = std::make_unique<NameCodeTable>();
    // From 255 down, so that a name at two codes ends with the lower one.
    for (int code = 255; code >= 0; --code) {
        if (const char* name = macRomanEncodingTable[code]) macRomanCodesByName->add(name, code);
    }
}

void EngineConfig::createResidentUnicodeMaps() {
    residentUnicodeMapTable = std::make_unique<OwningStringHash<UnicodeOutputMap>>(false);
    const auto add = [this](std::unique_ptr<UnicodeOutputMap> map) {
        // The key is the map's own name: the table neither owns nor changes it.
        ByteString* name = const_cast<ByteString*>(map->getOutputEncodingName());
        residentUnicodeMapTable->addBorrowedKey(name, std::move(map));
    };
    add(UnicodeOutputMap::fromRanges("Latin1", 0, latin1UnicodeRanges, latin1UnicodeRangeCount));
    add(UnicodeOutputMap::fromRanges("ASCII7", 0, ascii7UnicodeRanges, ascii7UnicodeRangeCount));
    add(UnicodeOutputMap::fromRanges("Symbol", 0, symbolUnicodeRanges, symbolUnicodeRangeCount));
    add(UnicodeOutputMap::fromRanges("ZapfDingbats", 0, zapfDingbatsUnicodeRanges,
                                     zapfDingbatsUnicodeRangeCount));
    add(UnicodeOutputMap::fromFunction("UTF-8", 1, utf8UnicodeEncoder));
    add(UnicodeOutputMap::fromFunction("UCS-2", 1, ucs2UnicodeEncoder));
}

void EngineConfig::deleteResidentUnicodeMaps() {
    residentUnicodeMapTable.reset();
}

int EngineConfig::macRomanCodeForName(const char* name) const {
    return macRomanCodesByName->lookup(name);
}

UnicodeOutputMap* EngineConfig::findResidentUnicodeMap(const ByteString* encodingName) {
    UnicodeOutputMap* map;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        map = residentUnicodeMapTable->lookup(encodingName);
    }
    // The reference is added after the object lock is left: the object lock
    // and a map's own count are never held together.
    if (map) map->addRef();
    return map;
}

UnicodeOutputMap* EngineConfig::findUnicodeMap(const ByteString* encodingName) {
    if (UnicodeOutputMap* map = findResidentUnicodeMap(encodingName)) return map;
    std::lock_guard<std::recursive_mutex> hold(unicodeOutputMapCacheLock);
    return unicodeOutputMapCache->fetch(encodingName);
}

UnicodeOutputMap* EngineConfig::getUnicodeMap(const ByteString* encodingName) {
    return findUnicodeMap(encodingName);
}
