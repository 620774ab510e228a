// PostScriptDevice: CID fonts drawn with an installed TrueType font that
// stands in for a program the document does not embed (a font of the
// collection's language, a configured font for the collection, an
// installed font of the same name). Such a font file has tens of thousands
// of glyphs; each output file gets one subset of it, holding the glyphs
// that its pages show, shared by every font dictionary drawn with that
// file. Before the first such font is written, the pages of the output file
// run through a scan that records the glyphs their text shows; text in
// these fonts is then written in the subset's glyph numbers, which the
// subset's CIDFont maps to themselves.
//
// A glyph the scan misses prints as an empty box, so the scan must reach
// every string the writing of the page reaches. Both stop where the page's
// work is spent, so the scan takes the whole of the page's work (the
// transparency scan takes an eighth) and spends it as the writing does,
// less the bytes written, which it does not spend; the one cost of its own,
// the procedures of Type 3 glyphs, it pays once for each glyph a page shows
// (the writing runs each procedure once for the file, in the set-up).
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/state/GraphicsState.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "fontfile/InstalledFontCache.h"
#include "fontfile/TrueTypeFontFile.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontLocation.h"
#include "fonts/PdfCidFont.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineError.h"
#include "postscript/PageScanDevice.h"
#include "postscript/PostScriptDevice.h"

namespace {

// Most CIDs a stand-in maps, as the whole-file writer maps them.
constexpr int kMaxStandInCids = 1 << 16;

// The page scan of the set-up, also told of every glyph drawn.
class GlyphUseScan : public PageScanDevice {
public:
    template <class Note>
    explicit GlyphUseScan(Note note) : onGlyph(std::move(note)) {}

    // The whole of the page's work, unlike the transparency scan.
    void beginPage(int, GraphicsState*) override { type3GlyphsRun.clear(); }

    void drawGlyph(GraphicsState* state, double, double, double, double, double, double, int code,
                   int, const int*, int) override {
        if (state->font && state->font->isCidKeyed() && code >= 0) {
            onGlyph(state->font, static_cast<uint32_t>(code));
        }
    }

    // A Type 3 glyph's procedure runs the first time the page shows it;
    // what it shows is the same every time.
    bool beginType3Glyph(GraphicsState* state, double, double, double, double, int code,
                         const int*, int) override {
        return !type3GlyphsRun.insert({state->font, code}).second;
    }

private:
    std::function<void(PdfFont*, uint32_t)> onGlyph;
    // The Type 3 glyphs whose procedures ran on the page being scanned (the
    // page's fonts live as long as its drawing).
    std::set<std::pair<const PdfFont*, int>> type3GlyphsRun;
};

}  // namespace

PostScriptDevice::StandInFont* PostScriptDevice::standInFont(PdfFont* font) {
    if (!font || !font->isCidKeyed()) return nullptr;
    const ObjectRef id = font->objectId;
    for (StandInFont& known : standInFonts) {
        if (known.id.number == id.number && known.id.generation == id.generation) return &known;
    }
    if (notStandInFonts.count({id.number, id.generation})) return nullptr;
    notStandInFonts.insert({id.number, id.generation});

    // The font is drawn with a CID TrueType file when the lookup says so,
    // the file reads as TrueType and allows embedding, and the font's
    // codes reach its glyphs through Unicode.
    const std::unique_ptr<FontLocation> location(font->locate(crossRefTable, true, workBudget));
    if (!location || location->kind != FontLocationKind::ExternalFile ||
        (location->programType != PdfFontType::CidType2 &&
         location->programType != PdfFontType::CidType2OpenType) ||
        !location->pathOrPsName) {
        return nullptr;
    }
    std::shared_ptr<const InstalledFont> file =
        InstalledFontCache::instance().get(location->pathOrPsName->cString());
    if (!file || !file->trueType() || file->unicodeCmap() < 0 ||
        file->trueType()->getEmbeddingPermission() == EmbeddingPermission::Restricted) {
        return nullptr;
    }
    auto* cid = static_cast<PdfCidFont*>(font);
    RefPtr<CodeToUnicodeMap> toUnicode;
    if (location->cidGlyphs == CidGlyphChoice::ByCollectionUnicode) {
        const ByteString* collection = cid->cmapCollection();
        if (collection) toUnicode.reset(currentEngineConfig()->getCIDToUnicode(collection));
    } else {
        toUnicode.reset(cid->acquireUnicodeMap());
    }
    if (!toUnicode) return nullptr;

    size_t program = 0;
    while (program < standInPrograms.size() && standInPrograms[program].file != file) ++program;
    if (program == standInPrograms.size()) {
        standInPrograms.emplace_back();
        standInPrograms.back().file = file;
    }
    int count = toUnicode->directCount;
    if (count <= 0 || count > kMaxStandInCids) count = kMaxStandInCids;
    notStandInFonts.erase({id.number, id.generation});
    standInFonts.push_back(StandInFont{id, program, std::move(toUnicode), count, {}});
    return &standInFonts.back();
}

int PostScriptDevice::standInGlyph(StandInFont* font, uint32_t cid) {
    if (cid >= static_cast<uint32_t>(font->cidCount)) return 0;
    const auto known = font->glyphOfCid.find(cid);
    if (known != font->glyphOfCid.end()) return known->second;
    const InstalledFont* file = standInPrograms[font->program].file.get();
    uint32_t u[CodeToUnicodeMap::maxValues];
    const int n = font->toUnicode->lookup(cid, u, CodeToUnicodeMap::maxValues);
    const int glyph = n > 0 ? file->trueType()->glyphForCode(file->unicodeCmap(), static_cast<int>(u[0]))
                            : 0;
    font->glyphOfCid.emplace(cid, glyph);
    return glyph;
}

void PostScriptDevice::collectStandInGlyphs() {
    if (standInGlyphsCollected) return;
    standInGlyphsCollected = true;
    Catalog* catalog = document ? document->catalog() : nullptr;
    if (!catalog) return;
    GlyphUseScan scan([this](PdfFont* font, uint32_t cid) {
        if (StandInFont* standIn = standInFont(font)) {
            standInPrograms[standIn->program].glyphs.insert(standInGlyph(standIn, cid));
        }
    });
    // Every page the file holds, whole and with its annotations as they are
    // printed: what any of them may show.
    const int pageCount = catalog->pageCount();
    for (int p = firstPageWritten < 1 ? 1 : firstPageWritten; p <= lastPageWritten && p <= pageCount;
         ++p) {
        Page* page = catalog->page(p);
        if (!page) continue;
        page->drawSlice(&scan, 72, 72, 0, true, false, -1, -1, -1, -1, true, nullptr, nullptr);
    }
}

bool PostScriptDevice::embedStandInSubset(PdfFont* font, std::unique_ptr<ByteString>* psName) {
    StandInFont* standIn = standInFont(font);
    if (!standIn) return false;
    const size_t index = standIn->program;
    collectStandInGlyphs();
    StandInProgram& program = standInPrograms[index];
    if (program.written) {
        if (program.psName && program.psName->length() > 0) {
            *psName = program.psName->copy();
        } else {
            programNotWritten(psName);  // as for the font that found it so
        }
        return true;
    }
    program.written = true;
    const std::vector<int> glyphs(program.glyphs.begin(), program.glyphs.end());
    std::vector<int> order;
    std::string subset;
    ByteString text;
    if (program.file->trueType()->writeGlyphSubset(
            glyphs, &order,
            [](void* stream, const char* data, int length) {
                static_cast<std::string*>(stream)->append(data, static_cast<size_t>(length));
            },
            &subset)) {
        const std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::make(
            reinterpret_cast<const unsigned char*>(subset.data()), static_cast<int>(subset.size())));
        if (tt) writeCidTrueTypeProgram(tt.get(), psName->get(), nullptr, 0, true, &text);
    }
    if (supplyFontProgram(psName, &text, "Couldn't convert TrueType font program")) {
        for (size_t i = 0; i < order.size(); ++i) {
            program.subsetGlyphs.emplace(order[i], static_cast<int>(i));
        }
    }
    program.psName = *psName ? (*psName)->copy() : std::make_unique<ByteString>();
    return true;
}

bool PostScriptDevice::standInSubsetGlyph(const PdfFont* font, uint32_t cid, int* glyph) {
    for (StandInFont& standIn : standInFonts) {
        if (standIn.id.number != font->objectId.number ||
            standIn.id.generation != font->objectId.generation) {
            continue;
        }
        const StandInProgram& program = standInPrograms[standIn.program];
        if (!program.written || program.subsetGlyphs.empty()) return false;
        const auto kept = program.subsetGlyphs.find(standInGlyph(&standIn, cid));
        *glyph = kept != program.subsetGlyphs.end() ? kept->second : 0;
        return true;
    }
    return false;
}
