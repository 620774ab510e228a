// What the pdfinspect developer tool reports about a document: its error
// code, version, pages with their boxes and rotation, the top-level outline
// with resolved targets, and the optional-content groups. Shared by the tool
// and by the tests that compare it with qpdf and mutool. Not a product
// feature.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/Action.h"
#include "document/Catalog.h"
#include "document/OptionalContent.h"
#include "document/Outline.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/PtrList.h"

namespace inspect {

// Copies what a document holds into plain structs and prints them as lines of text. describe goes
// through the pages first, because it builds a map from page object to page number that the
// outline pass needs to turn destinations into page numbers. Named destinations are first resolved
// to an array, then read the same way as explicit ones. print works from the finished Report alone
// and never touches the document.
struct PageInfo {
    PdfRect media, crop, bleed, trim, art;
    int rotation = 0;
    // describe sets this from the catalog. A negative number means the page has no object of its
    // own: it is left out of the page map and printed as "empty".
    ObjectRef ref{-1, -1};
};

// left, top and zoom are filled for every destination, but count only where the matching change
// flag is set; print skips the others.
struct OutlineEntry {
    std::string title;        // UTF-8
    bool open = false;
    std::string action;       // "none", "goto", "gotor", "launch", "uri", "named", "movie", "unknown"
    // Stays empty for "none" and "movie", and for a "goto" whose destination is explicit.
    std::string text;         // named destination, URI, file name or action name
    // Stays false for a named destination that does not resolve to a valid array; text then still
    // holds the name.
    bool hasDestination = false;
    int page = 0;             // 1-based; 0 when the page cannot be found
    DestinationKind kind = DestinationKind::Fit;
    double left = 0, top = 0, zoom = 0;
    bool changeLeft = false, changeTop = false, changeZoom = false;
};

struct GroupInfo {
    ObjectRef ref{-1, -1};
    std::string name;  // UTF-8
    bool on = true;
};

// When ok is false, only error and version are filled and the lists stay empty.
struct Report {
    bool ok = false;
    int error = 0;
    double version = 0;
    int pageCount = 0;
    std::vector<PageInfo> pages;
    std::vector<OutlineEntry> outline;
    std::vector<GroupInfo> groups;
};

// Each element is taken as one whole code point, and its size picks the number of bytes. U+00E9
// gives C3 A9, and U+20AC gives E2 82 AC.
inline std::string toUtf8(const uint32_t* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        uint32_t u = text[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // The mask keeps three bits, so the lead byte stays within F0 to F7 even for values
            // beyond Unicode's range. U+1F600 gives F0 9F 98 80.
            out += static_cast<char>(0xF0 | ((u >> 18) & 0x07));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Passing the length keeps zero bytes inside the string, which matters when names are compared as
// keys. Null gives an empty string.
inline std::string toStd(const ByteString* s) {
    return s ? std::string(s->cString(), static_cast<size_t>(s->length())) : std::string();
}

// Looks a named destination up in a name tree ("Names" pairs and "Kids"),
// with a cycle guard and a depth bound.
inline bool findInNameTree(PdfObject* node, const std::string& key, CrossRefTable* table,
                           std::set<int>* visited, int depth, PdfObject* out) {
    // The root is searched at depth 0, so 65 levels are read at most. This also bounds kids nested
    // directly, which have no object number for the visited set to record.
    if (!node->isDict() || depth > 64) {
        return false;
    }
    PdfObject names;
    if (node->getDict()->lookup("Names", &names)->isArray()) {
        PdfArray* a = names.getArray();
        // Keys stand at even places, each followed by its value. A last key without a value is
        // passed over: with five elements, only the keys at 0 and 2 are compared.
        for (int i = 0; i + 1 < a->getLength(); i += 2) {
            PdfObject k;
            // Every key is compared byte for byte, so the search does not depend on the tree being
            // sorted.
            if (a->get(i, &k)->isString() && toStd(k.getString()) == key) {
                a->get(i + 1, out);
                return true;
            }
        }
    }
    PdfObject kids;
    if (node->getDict()->lookup("Kids", &kids)->isArray()) {
        for (int i = 0; i < kids.getArray()->getLength(); ++i) {
            PdfObject kid;
            // The raw element is needed because a reference must still show its object number for
            // the cycle check; it is resolved only afterwards.
            kids.getArray()->getRaw(i, &kid);
            // insert reports false for a number already seen. The set is shared by the whole
            // search, so a node reached through two parents is searched once.
            if (kid.isRef() && !visited->insert(kid.getRefNumber()).second) {
                continue;
            }
            PdfObject resolved;
            kid.fetch(table, &resolved);
            if (findInNameTree(&resolved, key, table, visited, depth + 1, out)) {
                return true;
            }
        }
    }
    return false;
}

// The explicit destination array of a named destination, or Null.
inline PdfObject* resolveNamedDestination(Catalog* catalog, CrossRefTable* table,
                                          const std::string& name, PdfObject* out) {
    // Set first, so that every path that finds no array leaves Null.
    out->initNull();
    PdfObject value;
    if (catalog->destinations()->isDict()) {
        catalog->destinations()->getDict()->lookup(name.c_str(), &value);
    }
    // The name tree is the fallback, tried only when the dictionary gave nothing. Without a
    // dictionary the lookup never runs, hence the test for None as well as Null.
    if (value.isNull() || value.isNone()) {
        std::set<int> visited;
        value.initNull();
        findInNameTree(catalog->nameTreeDestinations(), name, table, &visited, 0, &value);
    }
    // The array may be wrapped in a dictionary under "D". It goes through a local, so value still
    // holds the dictionary while the entry is read from it.
    if (value.isDict()) {
        PdfObject d;
        value.getDict()->lookup("D", &d);
        value = std::move(d);
    }
    if (value.isArray()) {
        *out = std::move(value);
    }
    return out;
}

inline void describeDestination(const Destination* dest, const std::map<std::pair<int, int>, int>& pageOfRef,
                                OutlineEntry* entry) {
    entry->hasDestination = true;
    if (dest->isPageRef()) {
        // Number and generation must both match. A reference to an object that is not a listed
        // page gives page 0.
        const auto it = pageOfRef.find({dest->pageRef().number, dest->pageRef().generation});
        entry->page = it == pageOfRef.end() ? 0 : it->second;
    } else {
        entry->page = dest->pageNumber();
    }
    entry->kind = dest->kind();
    entry->left = dest->left();
    entry->top = dest->top();
    entry->zoom = dest->zoom();
    entry->changeLeft = dest->changesLeft();
    entry->changeTop = dest->changesTop();
    entry->changeZoom = dest->changesZoom();
}

// Opens nothing: describes an already opened document.
inline Report describe(PdfDocument* doc) {
    Report r;
    r.ok = doc->isOk();
    r.error = static_cast<int>(doc->errorCode());
    r.version = doc->pdfVersion();
    // Error and version are already set here, so a document that failed to open still reports
    // them.
    if (!r.ok || !doc->catalog()) {
        return r;
    }
    Catalog* catalog = doc->catalog();
    r.pageCount = catalog->pageCount();
    std::map<std::pair<int, int>, int> pageOfRef;
    for (int n = 1; n <= r.pageCount; ++n) {
        Page* page = catalog->page(n);
        PageInfo info;
        const PageAttributes* a = page->attributes();
        info.media = *a->mediaBox();
        info.crop = *a->cropBox();
        info.bleed = *a->bleedBox();
        info.trim = *a->trimBox();
        info.art = *a->artBox();
        info.rotation = a->rotation();
        info.ref = catalog->pageRef(n);
        // emplace keeps the first entry: if object 7 0 served as pages 2 and 5, destinations to it
        // would report page 2.
        if (info.ref.number >= 0) {
            pageOfRef.emplace(std::make_pair(info.ref.number, info.ref.generation), n);
        }
        r.pages.push_back(info);
    }

    if (Outline* outline = doc->outline(); outline && outline->items()) {
        for (const std::unique_ptr<OutlineItem>& owned : *outline->items()) {
            OutlineItem* item = owned.get();
            OutlineEntry e;
            e.title = toUtf8(item->title(), item->titleLength());
            e.open = item->isOpen();
            Action* action = item->action();
            if (!action) {
                e.action = "none";
            } else {
                switch (action->kind()) {
                    case ActionKind::GoTo: {
                        e.action = "goto";
                        auto* go = static_cast<GoToAction*>(action);
                        // An explicit destination wins; the name is looked up only without one.
                        if (go->destination()) {
                            describeDestination(go->destination(), pageOfRef, &e);
                        } else {
                            e.text = toStd(go->namedDestination());
                            PdfObject array;
                            resolveNamedDestination(catalog, doc->crossRefTable(), e.text, &array);
                            if (array.isArray()) {
                                // The values are copied into the entry, so the array and the
                                // Destination need not outlive this block.
                                Destination dest(array.getArray());
                                if (dest.isOk()) {
                                    describeDestination(&dest, pageOfRef, &e);
                                }
                            }
                        }
                        break;
                    }
                    case ActionKind::GoToRemote:
                        e.action = "gotor";
                        e.text = toStd(static_cast<GoToRemoteAction*>(action)->file());
                        break;
                    case ActionKind::Launch:
                        e.action = "launch";
                        e.text = toStd(static_cast<LaunchAction*>(action)->file());
                        break;
                    case ActionKind::Uri:
                        e.action = "uri";
                        e.text = toStd(static_cast<UriAction*>(action)->uri());
                        break;
                    case ActionKind::Named:
                        e.action = "named";
                        e.text = toStd(static_cast<NamedAction*>(action)->name());
                        break;
                    case ActionKind::Movie:
                        e.action = "movie";
                        break;
                    case ActionKind::Unknown:
                        e.action = "unknown";
                        e.text = toStd(static_cast<UnknownAction*>(action)->type());
                        break;
                }
            }
            r.outline.push_back(e);
        }
    }

    if (OptionalContent* oc = doc->optionalContent()) {
        for (int i = 0; i < oc->groupCount(); ++i) {
            OptionalContentGroup* g = oc->group(i);
            r.groups.push_back({g->reference(), toUtf8(g->name(), g->nameLength()), g->isOn()});
        }
    }
    return r;
}

inline const char* kindName(DestinationKind kind) {
    // Indexed by the enum's value, so the order must follow DestinationKind, and a new kind needs
    // its name at the same place.
    static const char* const names[8] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
    return names[static_cast<int>(kind)];
}

// Starts with a space and ends without a newline, so that several boxes follow one another on a
// page's line. %g keeps six significant digits: 841.8898 prints as 841.89.
inline void printRect(FILE* out, const char* label, const PdfRect& r) {
    std::fprintf(out, " %s %g %g %g %g", label, r.x1, r.y1, r.x2, r.y2);
}

// The error line comes first in every case; for a document that is not ok it is the whole output.
inline void print(FILE* out, const Report& r) {
    std::fprintf(out, "error: %d\n", r.error);
    if (!r.ok) {
        return;
    }
    // %g drops trailing zeros, so 1.7 prints as 1.7 but 2.0 as 2.
    std::fprintf(out, "version: %g\n", r.version);
    std::fprintf(out, "pages: %d\n", r.pageCount);
    for (size_t i = 0; i < r.pages.size(); ++i) {
        const PageInfo& p = r.pages[i];
        std::fprintf(out, "page %zu:", i + 1);
        printRect(out, "media", p.media);
        printRect(out, "crop", p.crop);
        printRect(out, "bleed", p.bleed);
        printRect(out, "trim", p.trim);
        printRect(out, "art", p.art);
        std::fprintf(out, " rotate %d", p.rotation);
        // Either branch ends the page's line.
        if (p.ref.number >= 0) {
            std::fprintf(out, " obj %d %d R\n", p.ref.number, p.ref.generation);
        } else {
            std::fprintf(out, " empty\n");
        }
    }
    std::fprintf(out, "outline: %zu\n", r.outline.size());
    for (const OutlineEntry& e : r.outline) {
        std::fprintf(out, "  %c \"%s\" %s", e.open ? '+' : '-', e.title.c_str(), e.action.c_str());
        if (!e.text.empty()) {
            std::fprintf(out, " (%s)", e.text.c_str());
        }
        if (e.hasDestination) {
            std::fprintf(out, " page %d %s", e.page, kindName(e.kind));
            // A missing word means that the destination leaves that value unchanged, which differs
            // from a printed 0.
            if (e.changeLeft) std::fprintf(out, " left %g", e.left);
            if (e.changeTop) std::fprintf(out, " top %g", e.top);
            if (e.changeZoom) std::fprintf(out, " zoom %g", e.zoom);
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "optional content groups: %zu\n", r.groups.size());
    for (const GroupInfo& g : r.groups) {
        std::fprintf(out, "  %d %d R \"%s\" %s\n", g.ref.number, g.ref.generation, g.name.c_str(),
                     g.on ? "on" : "off");
    }
}

}  // namespace inspect
