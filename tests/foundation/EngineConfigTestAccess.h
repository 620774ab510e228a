// Test access to the configuration object: its tables and key bindings,
// which no getter hands out, a scoped HOME, and a recorder of the
// configuration messages.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/FontDiscovery.h"
#include "foundation/KeyBindings.h"
#include "foundation/OwningStringHash.h"
#include "foundation/PtrList.h"
#include "foundation/StringHash.h"
#include "support/ScopedEnv.h"

// Reads the configuration's members directly and turns them into standard strings, numbers and
// vectors, so an expectation can compare them with literals. The results are copies that stay
// valid after the configuration changes or is destroyed; only installedFonts hands out a pointer
// into it.
struct EngineConfigTestAccess {
    // A null pointer becomes the text "<null>", so a test can tell an unset value from an empty
    // one. The length is passed along, so a NUL inside the string does not cut it short.
    static std::string str(const ByteString* s) {
        return s ? std::string(s->cString(), static_cast<size_t>(s->length()))
                 : std::string("<null>");
    }
    // A null result from the table goes through str, so a key without a value reads as "<null>".
    // The table itself must exist.
    static std::string lookup(OwningStringHash<ByteString>* table, const char* key) {
        return str(table->lookupCString(key));
    }
    static std::string cidToUnicode(EngineConfig& c, const char* k) {
        return lookup(c.cidToUnicodeFiles.get(), k);
    }
    static std::string unicodeToUnicode(EngineConfig& c, const char* k) {
        return lookup(c.unicodeToUnicodeFiles.get(), k);
    }
    static std::string unicodeMap(EngineConfig& c, const char* k) {
        return lookup(c.unicodeMapFiles.get(), k);
    }
    static int fontFileEntries(EngineConfig& c) { return c.fontFileTable->getCount(); }
    // A null list gives an empty vector, the same result as a list with no elements. Order is
    // kept, and a null element shows up as "<null>".
    static std::vector<std::string> list(const std::vector<std::unique_ptr<ByteString>>* l) {
        std::vector<std::string> out;
        if (!l) return out;
        for (const auto& s : *l) out.push_back(str(s.get()));
        return out;
    }
    // The lookup result goes to list unchecked, because list accepts null.
    static std::vector<std::string> cMapDirs(EngineConfig& c, const char* collection) {
        return list(c.cMapDirsByCollection->lookupCString(collection));
    }
    static std::vector<std::string> toUnicodeDirs(EngineConfig& c) {
        return list(&c.toUnicodeDirList);
    }
    static std::vector<std::string> fontDirs(EngineConfig& c) { return list(&c.fontDirList); }
    static std::string psFile(EngineConfig& c) { return str(c.psFile.get()); }
    static std::string textEncoding(EngineConfig& c) { return str(c.textEncoding.get()); }
    static std::string initialZoom(EngineConfig& c) { return str(c.initialZoom.get()); }
    static std::string launchCommand(EngineConfig& c) { return str(c.launchCommand.get()); }
    static std::string urlCommand(EngineConfig& c) { return str(c.urlCommand.get()); }
    static std::string movieCommand(EngineConfig& c) { return str(c.movieCommand.get()); }
    static TextEOL textEOL(EngineConfig& c) { return c.textEOL; }
    static double psRasterResolution(EngineConfig& c) { return c.psRasterResolution; }
    // Flags without a getter.
    static int psOPI(EngineConfig& c) { return c.psOPI; }
    static int psRasterMono(EngineConfig& c) { return c.psRasterMono; }
    static int textPageBreaks(EngineConfig& c) { return c.textPageBreaks; }
    static int textKeepTinyChars(EngineConfig& c) { return c.textKeepTinyChars; }
    static int continuousView(EngineConfig& c) { return c.continuousView; }
    static int enableT1lib(EngineConfig& c) { return c.enableT1lib; }
    static int antialiasPrinting(EngineConfig& c) { return c.antialiasPrinting; }
    static int overprintPreview(EngineConfig& c) { return c.overprintPreview; }
    static int errQuiet(EngineConfig& c) { return c.errQuiet; }
    // The configuration keeps ownership, so the pointer must not be deleted or used after the
    // configuration is gone. It is null while no list is held.
    static SystemFontList* installedFonts(EngineConfig& c) { return c.installedFonts.get(); }

    // The key bindings, in list order.
    struct Binding {
        int keyCode, modifiers, context;
        std::vector<std::string> commands;
    };
    // Copies the bindings and their command texts in stored order, so a test can check precedence
    // as well as content. The list pointer is dereferenced unchecked and must be set.
    static std::vector<Binding> bindings(EngineConfig& c) {
        std::vector<Binding> out;
        for (const auto& b : *c.keyBindingList) {
            std::vector<std::string> commands;
            for (const auto& command : b->commands) commands.push_back(str(command.get()));
            out.push_back({b->keyCode, b->modifiers, b->context, commands});
        }
        return out;
    }
};

namespace qvxtest {

// Records every configuration message for a scope.
class ConfigMessages {
public:
    ConfigMessages() { setConfigMessageObserver(&record, this); }
    // Clears the observer and does not bring back an earlier one, so two recorders must not
    // overlap: the end of either would stop the recording.
    ~ConfigMessages() { setConfigMessageObserver(nullptr, nullptr); }
    // The observer holds this object's address, so a copy would never be registered itself, yet
    // its destructor would end the recording of the first.
    ConfigMessages(const ConfigMessages&) = delete;
    ConfigMessages& operator=(const ConfigMessages&) = delete;
    // Refers to the live vector: later messages and clear() change what the caller sees.
    const std::vector<std::string>& all() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    // Static, because the observer is a plain function with a context pointer; self is the this
    // that the constructor registered. The text is copied, so it does not depend on the message's
    // lifetime.
    static void record(const ByteString* message, void* self) {
        static_cast<ConfigMessages*>(self)->messages_.push_back(
            std::string(message->cString(), static_cast<size_t>(message->length())));
    }
    std::vector<std::string> messages_;
};

}  // namespace qvxtest
