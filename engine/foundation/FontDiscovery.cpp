// Discovery of the standard-font files and of the installed fonts.
#include "foundation/FontDiscovery.h"

#include <fontconfig/fontconfig.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigInternal.h"
#include "foundation/FileHelpers.h"
#include "foundation/OwningStringHash.h"
#include "foundation/PtrList.h"
#include "foundation/StringHash.h"

// The row of nulls ends the table: locateBaseFonts walks the rows until fontName is null, so new
// rows go before it.
const StandardFontFile base14FontFileTable[] = {
    {"Courier", "NimbusMonoPS-Regular.t1"},
    {"Courier-Bold", "NimbusMonoPS-Bold.t1"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic.t1"},
    {"Courier-Oblique", "NimbusMonoPS-Italic.t1"},
    {"Helvetica", "NimbusSans-Regular.t1"},
    {"Helvetica-Bold", "NimbusSans-Bold.t1"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic.t1"},
    {"Helvetica-Oblique", "NimbusSans-Italic.t1"},
    {"Symbol", "StandardSymbolsPS.t1"},
    {"Times-Bold", "NimbusRoman-Bold.t1"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic.t1"},
    {"Times-Italic", "NimbusRoman-Italic.t1"},
    {"Times-Roman", "NimbusRoman-Regular.t1"},
    {"ZapfDingbats", "D050000L.t1"},
    {nullptr, nullptr},
};

// Tried in this order, after the folder given to locateBaseFonts; the closing null stops the walk.
const char* const standardFontFolders[] = {
    "/usr/share/fonts/type1/urw-base35",
    nullptr,
};

namespace {

// Folds only A to Z, so the result does not depend on the locale: "FONT.TTC" ends with ".ttc".
bool endsWithIgnoringCase(const char* text, const char* suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    // The lengths are unsigned, so without this test n - m would wrap round for a text shorter
    // than the suffix.
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i) {
        char a = text[n - m + i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Removes every blank, comma and hyphen.
void removeSeparators(ByteString* s) {
    // Compacts in place: out never runs ahead of i, so no byte is overwritten before it is read.
    // "Times New-Roman" keeps 13 of its 15 bytes as "TimesNewRoman", and the erase cuts the 2 left
    // over at the end.
    int out = 0;
    for (int i = 0; i < s->length(); ++i) {
        const char c = s->byteAt(i);
        if (c != ' ' && c != ',' && c != '-') s->setByteAt(out++, c);
    }
    s->erase(out, s->length() - out);
}

// Drops suffix from the first *n bytes of text when they end with it and are
// longer than it (exact, case-sensitive).
bool dropSuffix(const char* text, int* n, const char* suffix) {
    const int m = static_cast<int>(std::strlen(suffix));
    // The strict comparison keeps a name from becoming empty: a font called just "MT" stays "MT".
    // Only *n shrinks and the text is untouched, so calls can be chained on one buffer.
    if (*n > m && std::memcmp(text + *n - m, suffix, static_cast<size_t>(m)) == 0) {
        *n -= m;
        return true;
    }
    return false;
}

// Really opens the file, so one that exists but cannot be read counts as missing and the search
// goes on.
bool fileOpens(const ByteString* path) {
    FILE* f = std::fopen(path->cString(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

// ---- SystemFontInfo ----

SystemFontInfo::SystemFontInfo(std::unique_ptr<ByteString> nameA, int boldA, int italicA,
                               std::unique_ptr<ByteString> pathA, SystemFontKind kindA,
                               int faceIndexA)
    : name(std::move(nameA)),
      bold(boldA),
      italic(italicA),
      path(std::move(pathA)),
      kind(kindA),
      faceIndex(faceIndexA) {}

// The style flags are compared as plain integers, so both sides must use 0 and 1. Names match
// without regard to ASCII case, but separators count: both must already have been through
// removeSeparators.
int SystemFontInfo::matches(const ByteString* otherName, int otherBold, int otherItalic) const {
    if (otherBold != bold || otherItalic != italic) return 0;
    // Equal lengths are needed before the loop, which indexes both names with one counter.
    if (otherName->length() != name->length()) return 0;
    for (int i = 0; i < name->length(); ++i) {
        if (asciiLower(name->byteAt(i)) != asciiLower(otherName->byteAt(i))) return 0;
    }
    return 1;
}

// ---- SystemFontList ----

SystemFontList::SystemFontList() = default;

int SystemFontList::getLength() const { return static_cast<int>(fonts.size()); }

SystemFontInfo* SystemFontList::get(int i) const {
    return i >= 0 && i < getLength() ? fonts[static_cast<size_t>(i)].get() : nullptr;
}

// The list owns the entry from here on. Order matters, because find returns the first entry that
// matches.
void SystemFontList::append(std::unique_ptr<SystemFontInfo> entry) {
    fonts.push_back(std::move(entry));
}

std::unique_ptr<SystemFontInfo> SystemFontList::makeEntry(const char* displayName, int faceIndex,
                                                          const char* path) {
    // Suffixes come off from the end inwards, so the order of the calls is fixed. "Arial Bold
    // Italic (TrueType)" shrinks from 28 bytes to 17, then 10, then 5, leaving "Arial" with both
    // flags set. With Bold tested before Italic, the word Bold would stay in the name.
    int n = static_cast<int>(std::strlen(displayName));
    int bold = 0, italic = 0;
    dropSuffix(displayName, &n, " (TrueType)");
    if (dropSuffix(displayName, &n, " Italic")) italic = 1;
    if (dropSuffix(displayName, &n, " Bold")) bold = 1;
    dropSuffix(displayName, &n, " Regular");
    auto name = std::make_unique<ByteString>(displayName, n);
    // Has to follow the suffix tests, whose suffixes begin with a blank. It gives the name the
    // blank-free form that find compares with.
    removeSeparators(name.get());
    auto pathCopy = std::make_unique<ByteString>(path);
    // The kind is judged by the file's extension alone; whatever does not end in ".ttc" is entered
    // as a single TrueType font.
    const SystemFontKind kind = endsWithIgnoringCase(path, ".ttc")
                                    ? SystemFontKind::TrueTypeCollection
                                    : SystemFontKind::TrueType;
    return std::make_unique<SystemFontInfo>(std::move(name), bold, italic, std::move(pathCopy),
                                            kind, faceIndex);
}

SystemFontInfo* SystemFontList::find(const ByteString* fontName) const {
    // Works on a copy, so the caller's name keeps its separators and suffixes.
    std::unique_ptr<ByteString> name(fontName->copy());
    removeSeparators(name.get());
    int n = name->length();
    int bold = 0, italic = 0;
    const char* s = name->cString();
    // Reduces a document's font name to the form makeEntry stores. "TimesNewRomanPS-BoldItalicMT"
    // has already lost its hyphen; MT, Italic, Bold and PS then go in turn, leaving
    // "TimesNewRoman", bold and italic. MT is tried twice because it may stand on either side of
    // the style: "Arial-BoldMT" and "ArialMT-Bold" both give "Arial".
    dropSuffix(s, &n, "MT");
    dropSuffix(s, &n, "Regular");
    if (dropSuffix(s, &n, "Italic")) italic = 1;
    if (dropSuffix(s, &n, "Bold")) bold = 1;
    dropSuffix(s, &n, "MT");
    dropSuffix(s, &n, "PS");
    dropSuffix(s, &n, "IdentityH");
    // s points into this string, so the cut is made once, after the last suffix test.
    name->erase(n, name->length() - n);

    auto firstMatch = [&](int b, int i) -> SystemFontInfo* {
        for (const std::unique_ptr<SystemFontInfo>& entry : fonts) {
            if (entry->matches(name.get(), b, i)) return entry.get();
        }
        return nullptr;
    };
    // The exact style comes first, then the style without bold, then the plain face. A bold italic
    // request tries (1,1), (0,1) and (0,0), so italic outlasts bold. A plain request has no
    // fallback and gets null when only styled faces exist. The result stays owned by the list.
    if (SystemFontInfo* hit = firstMatch(bold, italic)) return hit;
    if (bold) {
        if (SystemFontInfo* hit = firstMatch(0, italic)) return hit;
    }
    if (bold || italic) return firstMatch(0, 0);
    return nullptr;
}

namespace {

// The process's fontconfig configuration: loading one parses every
// configuration file and font cache (tens of milliseconds, as much as
// drawing a page), so the installed-font scan and the language lookup of
// every document share one, loaded again only when fontconfig says that
// its files or font folders have changed since (FcConfigUptoDate), so that
// each lookup still sees the fonts installed at that moment. Destroyed at
// exit. Every use holds the lock: one thread at a time asks fontconfig.
class FontconfigHolder {
public:
    // The local static is built on the first call, and the language makes that first construction
    // happen once even when threads race for it.
    static FontconfigHolder& instance() {
        static FontconfigHolder holder;
        return holder;
    }
    ~FontconfigHolder() {
        if (config) FcConfigDestroy(config);
    }
    // Runs use with the current configuration (null when none loads),
    // under the holder's lock.
    template <class Use>
    void with(Use use) {
        // Held until use returns. The mutex is not recursive, so use must not call with again, and
        // it must not keep the configuration pointer, which a later call may destroy.
        std::lock_guard<std::mutex> hold(lock);
        if (config && !FcConfigUptoDate(config)) {
            FcConfigDestroy(config);
            config = nullptr;
        }
        // A failed load leaves config null, so the next call tries again.
        if (!config) config = load();
        use(config);
    }

private:
    FontconfigHolder() = default;
    static FcConfig* load() {
#if defined(__SANITIZE_ADDRESS__)
        // fontconfig refers to some blocks of a configuration in ways the
        // leak checker cannot follow, so a leak check while the
        // configuration is held (the tests make them between documents)
        // would name those blocks; they are freed with it.
        __lsan_disable();
        FcConfig* loaded = FcInitLoadConfigAndFonts();
        __lsan_enable();
        return loaded;
#else
        return FcInitLoadConfigAndFonts();
#endif
    }
    std::mutex lock;
    FcConfig* config = nullptr;
};

}  // namespace

// Gathers the faces under fontconfig's lock, then sorts and appends them after it is released. It
// adds to the list without clearing it, so a second run would enter the fonts twice;
// locateSystemFont prevents that with its pending flag.
void SystemFontList::scanInstalledFonts() {
    // Holds copies of the strings, since fontconfig's own belong to the font set and go when that
    // is destroyed.
    struct Face {
        std::string file;
        int index;
        std::string displayName;
    };
    std::vector<Face> faces;
    FontconfigHolder::instance().with([&faces](FcConfig* config) {
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects =
            FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, FC_FAMILY, FC_STYLE, nullptr);
        // The config test matters: FcFontList takes a null configuration to mean fontconfig's
        // current one. Here a failed load gives no set, and the loop below does not run.
        FcFontSet* set =
            config && pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            const char* path = reinterpret_cast<const char*>(file);
            if (!endsWithIgnoringCase(path, ".ttf") && !endsWithIgnoringCase(path, ".ttc")) {
                continue;
            }
            // The result of the query is ignored, so a font without an index counts as face 0.
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            // Named instances of variable fonts carry the instance in the high
            // bits; only the faces themselves are listed.
            if (index < 0 || (index >> 16) != 0) continue;
            std::string display;
            FcChar8* text = nullptr;
            // Without a full name, family and style are joined, so "DejaVu Sans" and "Bold" give
            // "DejaVu Sans Bold", a form whose style words makeEntry can take off.
            if (FcPatternGetString(font, FC_FULLNAME, 0, &text) == FcResultMatch && text) {
                display = reinterpret_cast<const char*>(text);
            } else if (FcPatternGetString(font, FC_FAMILY, 0, &text) == FcResultMatch && text) {
                display = reinterpret_cast<const char*>(text);
                if (FcPatternGetString(font, FC_STYLE, 0, &text) == FcResultMatch && text) {
                    display += ' ';
                    display += reinterpret_cast<const char*>(text);
                }
            }
            if (display.empty()) continue;
            faces.push_back({path, index, display});
        }
        if (set) FcFontSetDestroy(set);
        if (objects) FcObjectSetDestroy(objects);
        if (pattern) FcPatternDestroy(pattern);
    });
    // find takes the first match, so sorting by path and face index makes the choice between fonts
    // of the same name and style independent of the order in which fontconfig lists them.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        return a.file != b.file ? a.file < b.file : a.index < b.index;
    });
    for (const Face& face : faces) {
        append(makeEntry(face.displayName.c_str(), face.index, face.file.c_str()));
    }
}

// ---- EngineConfig ----

void EngineConfig::locateBaseFonts(const char* dir) {
    for (const StandardFontFile* row = base14FontFileTable; row->fontName; ++row) {
        // A font that the configuration file names keeps its file.
        if (fontFileTable->lookupCString(row->fontName)) continue;

        // Starts null for each row; the first file that opens fills it and ends the search.
        std::unique_ptr<ByteString> found;
        auto test = [&found, row](const char* folder) {
            auto path = std::make_unique<ByteString>(folder);
            // Leaves the path empty when no absolute form exists; an empty path does not open, so
            // the folder is passed over.
            appendPathComponent(path.get(), row->type1File);
            if (fileOpens(path.get())) found = std::move(path);
        };
        if (dir) test(dir);
        for (const char* const* folder = standardFontFolders; !found && *folder; ++folder) {
            test(*folder);
        }
        if (found) {
            auto name = std::make_unique<ByteString>(row->fontName);
            addFontFile(std::move(name), std::move(found));
        } else {
            // A missing font is reported and the walk goes on with the next row.
            engineconfig::configError("No display font for '{0:s}'", row->fontName);
        }
    }
    // Only marks the scan as due; locateSystemFont runs it on its first call, so the cost falls on
    // the first lookup of an installed font.
    installedFontsPending = true;
}

std::unique_ptr<ByteString> EngineConfig::locateSystemFont(const ByteString* fontName,
                                                           SystemFontKind* kind, int* faceIndex) {
    // The lock covers the scan as well, so other lookups wait for a complete list. The object's
    // lock is taken before fontconfig's, and code run under the latter must not ask for the
    // former.
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (installedFontsPending) {
        // Cleared before the scan, so a scan that finds nothing is not repeated by every lookup.
        installedFontsPending = false;
        installedFonts->scanInstalledFonts();
    }
    const SystemFontInfo* entry = installedFonts->find(fontName);
    // On a miss *kind and *faceIndex are left as they were, so callers must test the result before
    // reading them.
    if (!entry) return nullptr;
    std::unique_ptr<ByteString> path = entry->path->copy();
    *kind = entry->kind;
    *faceIndex = entry->faceIndex;
    return path;
}

namespace {

// The language font as fontconfig prefers it: the first face in its sorted
// list for the language that is a TrueType file or collection and whose
// coverage includes the language.
bool findLanguageFont(const char* language, std::string* path, int* faceIndex) {
    bool found = false;
    FontconfigHolder::instance().with([&](FcConfig* config) {
        if (!config) return;
        FcPattern* pattern = FcPatternCreate();
        FcLangSet* languages = FcLangSetCreate();
        if (pattern && languages) {
            FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language));
            // The pattern stores its own copy of the set, so languages still has to be destroyed
            // below.
            FcPatternAddLangSet(pattern, FC_LANG, languages);
            // Both substitutions must come before FcFontSort: they apply the configuration's rules
            // and fill in the defaults that the sort relies on.
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result;
            // FcFalse turns trimming off, so fonts that add no new characters to those before them
            // stay in the list and can be chosen.
            FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
            for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
                FcPattern* font = sorted->fonts[i];
                FcChar8* file = nullptr;
                FcChar8* format = nullptr;
                FcLangSet* coverage = nullptr;
                int index = 0;
                if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
                FcPatternGetInteger(font, FC_INDEX, 0, &index);
                const char* name = reinterpret_cast<const char*>(file);
                // TrueType outlines only: OpenType files with CFF outlines are
                // not loaded as TrueType programs.
                if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
                    std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0 ||
                    (!endsWithIgnoringCase(name, ".ttf") && !endsWithIgnoringCase(name, ".ttc")) ||
                    index < 0 || (index >> 16) != 0) {
                    continue;
                }
                // The sorted list also holds fonts that merely come close, so coverage is checked
                // for each. Only FcLangEqual passes: a font for the same language in another
                // territory, such as zh-tw for zh-cn, is refused.
                if (FcPatternGetLangSet(font, FC_LANG, 0, &coverage) != FcResultMatch ||
                    FcLangSetHasLang(coverage, reinterpret_cast<const FcChar8*>(language)) !=
                        FcLangEqual) {
                    continue;
                }
                *path = name;
                *faceIndex = index;
                found = true;
            }
            if (sorted) FcFontSetDestroy(sorted);
        }
        if (languages) FcLangSetDestroy(languages);
        if (pattern) FcPatternDestroy(pattern);
    });
    return found;
}

}  // namespace

// Each language is searched for once and the answer kept in languageFonts, failures included: an
// empty path records that no font was found, so the costly sort is not repeated.
std::unique_ptr<ByteString> EngineConfig::locateLanguageFont(const char* language, int* faceIndex) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    const LanguageFont* known = nullptr;
    for (const LanguageFont& entry : languageFonts) {
        if (entry.language == language) known = &entry;
    }
    if (!known) {
        LanguageFont entry{language, "", 0};
        // The result is not needed, because a failed search leaves the path empty, which is what
        // the test below looks at.
        findLanguageFont(language, &entry.path, &entry.faceIndex);
        languageFonts.push_back(std::move(entry));
        // Taken from the list after the push, since the local entry has been moved from and ends
        // with this block.
        known = &languageFonts.back();
    }
    // As in locateSystemFont, a null result leaves *faceIndex unset.
    if (known->path.empty()) return nullptr;
    *faceIndex = known->faceIndex;
    return std::make_unique<ByteString>(known->path.c_str());
}
