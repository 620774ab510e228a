// The fonts listing of the pdfinspect developer tool: one line per entry of
// each page's Font resource dictionary, with the font's kind, base name,
// where its program comes from for drawing, and its encoding or CMap and
// writing mode. Shared by the tool and the tests that compare it with
// mutool. Not a product feature.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "fonts/CMap.h"
#include "fonts/FontDict.h"
#include "fonts/FontLocation.h"
#include "fonts/PdfCidFont.h"
#include "fonts/PdfSimpleFont.h"
#include "foundation/ByteString.h"

namespace inspect {

struct FontLine {
    int page = 0;
    std::string tag;
    bool made = false;      // false: the entry gave no font
    std::string kind;       // PdfFontType name
    std::string baseName;
    std::string location;   // "embedded", "file PATH", "substitute NAME" or "none"
    std::string encoding;   // encoding source or CMap name
    int writingMode = 0;
};

inline std::string fontText(const ByteString* s) {
    return s ? std::string(s->cString(), static_cast<size_t>(s->length())) : std::string();
}

inline FontLine describeFont(PdfFont* font, CrossRefTable* xref) {
    FontLine line;
    line.made = true;
    line.kind = pdfFontTypeName(font->fontType);
    line.baseName = fontText(font->baseFontName.get());
    line.writingMode = font->getWritingMode();
    const std::unique_ptr<FontLocation> loc = font->locate(xref, false);
    if (!loc) {
        line.location = "none";
    } else if (loc->kind == FontLocationKind::Embedded) {
        line.location = "embedded";
    } else if (loc->substituteIndex >= 0) {
        line.location = std::string("substitute ") + base14SubstituteNames[loc->substituteIndex];
    } else {
        line.location = "file " + fontText(loc->pathOrPsName.get());
        if (loc->faceIndex != 0) line.location += " face " + std::to_string(loc->faceIndex);
    }
    if (font->isCidKeyed()) {
        const CMap* cmap = static_cast<PdfCidFont*>(font)->getEncodingCMap();
        line.encoding = cmap && cmap->mapName ? fontText(cmap->mapName.get()) : "EmbeddedCMap";
    } else {
        auto* simple = static_cast<PdfSimpleFont*>(font);
        line.encoding = simple->baseEncodingSource();
        if (simple->hasDifferences()) line.encoding += "+Differences";
    }
    return line;
}

// The fonts of every page of an opened document.
inline std::vector<FontLine> describeFonts(PdfDocument* doc) {
    std::vector<FontLine> lines;
    if (!doc->isOk() || !doc->catalog()) return lines;
    CrossRefTable* xref = doc->crossRefTable();
    Catalog* catalog = doc->catalog();
    for (int n = 1; n <= catalog->pageCount(); ++n) {
        Page* page = catalog->page(n);
        PdfDict* resources = page ? page->resources() : nullptr;
        if (!resources) continue;
        PdfObject raw, fonts;
        resources->lookupRaw("Font", &raw);
        if (!raw.fetch(xref, &fonts)->isDict()) continue;
        const ObjectRef ref = raw.isRef() ? raw.getRef() : ObjectRef{-1, -1};
        FontDict dict(xref, raw.isRef() ? &ref : nullptr, fonts.getDict());
        for (int i = 0; i < dict.getFontCount(); ++i) {
            FontLine line;
            if (PdfFont* font = dict.getFont(i)) line = describeFont(font, xref);
            line.page = n;
            line.tag = fonts.getDict()->keyAt(i);
            lines.push_back(line);
        }
    }
    return lines;
}

inline void printFonts(FILE* out, const std::vector<FontLine>& lines) {
    for (const FontLine& l : lines) {
        if (!l.made) {
            std::fprintf(out, "page %d %s invalid\n", l.page, l.tag.c_str());
            continue;
        }
        std::fprintf(out, "page %d %s %s '%s' %s %s wmode %d\n", l.page, l.tag.c_str(),
                     l.kind.c_str(), l.baseName.c_str(), l.location.c_str(), l.encoding.c_str(),
                     l.writingMode);
    }
}

}  // namespace inspect
