// RasterDevice: choosing the rasterizer font for the current PDF font,
// drawing glyphs in every text render mode (text clipping included), and
// Type 3 glyphs through the glyph caches.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "content/color/ColorSpace.h"
#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/CrossRefTable.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "fontfile/InstalledFontCache.h"
#include "fontfile/TrueTypeFontFile.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontLocation.h"
#include "fonts/PdfCidFont.h"
#include "fonts/PdfFont.h"
#include "fonts/PdfSimpleFont.h"
#include "fonts/StandardFontMetrics.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"
#include "foundation/ScopeGuard.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "raster/device/Type3GlyphCache.h"
#include "raster/fonts/EmbeddedFontProgram.h"
#include "raster/fonts/FontEngine.h"
#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FontSource.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/LazyGlyphMap.h"
#include "raster/fonts/RasterFont.h"
#include "raster/fonts/RasterFontFile.h"
#include "raster/paint/Rasterizer.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"

// One Type 3 glyph whose procedure is running, newest first. While a glyph
// is drawn into a cache slot, the page bitmap and rasterizer wait here.
namespace {

// The identity of a PDF font's loaded program: its object reference. The
// substitute index tells which standard font stands in (-1: none).
class RefFontFileId : public FontFileId {
public:
    RefFontFileId(ObjectRef ref, int substitute) : ref(ref), substituteIndex(substitute) {}
    bool matches(const FontFileId* other) const override {
        const RefFontFileId* o = dynamic_cast<const RefFontFileId*>(other);
        return o && o->ref.number == ref.number && o->ref.generation == ref.generation;
    }
    ObjectRef ref;
    int substituteIndex;
};

// A copy of a CID-to-glyph map as the loaders take it (ints).
MemArray<int> copyCidToGid(const PdfCidFont* font, int* length) {
    *length = 0;
    if (!font || !font->cidToGidMap || font->cidToGidMapLength <= 0) return nullptr;
    const int n = font->cidToGidMapLength;
    MemArray<int> map(static_cast<int*>(memAllocArray(n, sizeof(int))));
    for (int i = 0; i < n; ++i) {
        const uint32_t g = font->cidToGidMap[i];
        map[i] = g > 0x7fffffff ? 0 : static_cast<int>(g);
    }
    *length = n;
    return map;
}

// The TrueType program of a source, parsed for its cmaps; null when it does
// not read as TrueType.
TrueTypeFontFile* parseTrueType(const FontSource& source) {
    if (source.inMemory()) return TrueTypeFontFile::make(source.bytes(), source.length);
    return TrueTypeFontFile::load(source.fileName);
}

// The Unicode map through which a CID font drawn with a stand-in chooses
// its glyphs (a new reference), or null: its own map, or for a stand-in of
// its character collection the collection's CID-to-Unicode table.
CodeToUnicodeMap* standInUnicodeMap(const PdfCidFont* font, CidGlyphChoice choice) {
    if (choice == CidGlyphChoice::ByCollectionUnicode) {
        EngineConfig* config = currentEngineConfig();
        const ByteString* collection = font->cmapCollection();
        return config && collection ? config->getCIDToUnicode(collection) : nullptr;
    }
    return font->acquireUnicodeMap();
}

// Every two-byte code or CID of a stand-in's map, so that no code outside
// the Unicode map reaches a glyph by its number.
constexpr int kStandInCodes = 0x10000;

// The number of codes of a CID font's map through its Unicode values and a
// stand-in's character map (0: no such map), and the map's Unicode source.
int unicodeCidMapLength(const PdfCidFont* font, const CodeToUnicodeMap* toUnicode,
                        CidGlyphChoice choice, bool haveCmap) {
    if (!toUnicode || !haveCmap) return 0;
    int n = toUnicode->directCount;
    // The identity map holds no entries of its own: as the font's ToUnicode
    // map it speaks for every two-byte code.
    const bool everyCode = choice != CidGlyphChoice::ByCid ||
                           (toUnicode->isIdentity() && font->codeToUnicodeByCode);
    if (everyCode && n < kStandInCodes) n = kStandInCodes;
    if (n > PdfCidFont::maxCidToGidEntries) n = PdfCidFont::maxCidToGidEntries;
    return n > 0 ? n : 0;
}

// The glyph of a code through its first Unicode value in a program's
// Unicode character map; -1 for a code without a Unicode value.
int unicodeGlyph(const CodeToUnicodeMap* toUnicode, const TrueTypeFontFile* program, int subtable,
                 int code) {
    uint32_t u[CodeToUnicodeMap::maxValues];
    return toUnicode->lookup(uint32_t(code), u, CodeToUnicodeMap::maxValues) > 0 && u[0] <= 0x10ffff
               ? program->glyphForCode(subtable, int(u[0]))
               : -1;
}

// For a CID-keyed TrueType font without an embedded program or a map: each
// code's glyph through its first Unicode value and the program's Unicode
// cmap.
MemArray<int> makeUnicodeCidMap(const PdfCidFont* font, CidGlyphChoice choice,
                                const FontSource& source, int* length) {
    *length = 0;
    RefPtr<CodeToUnicodeMap> toUnicode(standInUnicodeMap(font, choice));
    if (!toUnicode) return nullptr;
    std::unique_ptr<TrueTypeFontFile> program(parseTrueType(source));
    int subtable = -1;
    if (program) {
        for (int i = 0; i < program->cmapCount() && subtable < 0; ++i) {
            if ((program->cmapPlatformId(i) == 3 && program->cmapEncodingId(i) == 1) ||
                program->cmapPlatformId(i) == 0) {
                subtable = i;
            }
        }
    }
    const int n = unicodeCidMapLength(font, toUnicode.get(), choice, subtable >= 0);
    if (n <= 0) return nullptr;
    MemArray<int> map(static_cast<int*>(memAllocArray(n, sizeof(int))));
    for (int c = 0; c < n; ++c) map[c] = unicodeGlyph(toUnicode.get(), program.get(), subtable, c);
    *length = n;
    return map;
}

// The 256-entry code-to-glyph map of a simple font drawn with a TrueType
// program; a program that is not the font's own (a substitute file) maps
// the codes it lacks to -1 rather than to its glyph 0.
MemArray<int> simpleTrueTypeMap(const PdfSimpleFont* font, const TrueTypeFontFile* program,
                                int* length) {
    MemArray<int> map = font->makeCodeToGidMap(program);
    *length = map ? 256 : 0;
    if (map && font->fontType != PdfFontType::TrueType &&
        font->fontType != PdfFontType::TrueTypeOpenType) {
        for (int i = 0; i < 256; ++i) {
            if (map[i] == 0) map[i] = -1;
        }
    }
    return map;
}

// The map of makeUnicodeCidMap for an installed stand-in, each code worked
// out when it is first drawn.
class InstalledFontGlyphMap : public LazyGlyphMap {
public:
    InstalledFontGlyphMap(int length, RefPtr<CodeToUnicodeMap> map,
                          std::shared_ptr<const InstalledFont> file)
        : LazyGlyphMap(length), toUnicode(std::move(map)), font(std::move(file)) {}

protected:
    int resolve(int code) override {
        return unicodeGlyph(toUnicode.get(), font->trueType(), font->unicodeCmap(), code);
    }

private:
    RefPtr<CodeToUnicodeMap> toUnicode;
    std::shared_ptr<const InstalledFont> font;
};

// Loads a TrueType program from a font file on disk through the process's
// cache of installed fonts: read and repaired once for every document, its
// maps built only for the codes drawn. Null when the cache cannot serve
// the file (the caller then loads it the usual way); *failed tells that
// the file was served but the font cannot be loaded from it.
RasterFontFile* loadInstalledTrueType(FontEngine* engine, PdfFont* font, const FontLocation* loc,
                                      std::unique_ptr<RefFontFileId>* id, bool* failed) {
    *failed = false;
    std::shared_ptr<const InstalledFont> file =
        InstalledFontCache::instance().get(loc->pathOrPsName->cString());
    if (!file) return nullptr;
    *failed = true;
    const TrueTypeFontFile* program = file->trueType();
    int face = 0;
    const PiecedProgram* raster = file->rasterProgram(loc->faceIndex, &face);
    if (!program || !raster) return nullptr;
    PdfSimpleFont* simple = font->isCidKeyed() ? nullptr : static_cast<PdfSimpleFont*>(font);
    PdfCidFont* cid = font->isCidKeyed() ? static_cast<PdfCidFont*>(font) : nullptr;
    MemArray<int> map;
    int mapLength = 0;
    std::unique_ptr<LazyGlyphMap> lazyMap;
    if (simple) {
        map = simpleTrueTypeMap(simple, program, &mapLength);
    } else if (cid) {
        RefPtr<CodeToUnicodeMap> toUnicode(standInUnicodeMap(cid, loc->cidGlyphs));
        const int n =
            unicodeCidMapLength(cid, toUnicode.get(), loc->cidGlyphs, file->unicodeCmap() >= 0);
        if (n > 0) {
            lazyMap = std::make_unique<InstalledFontGlyphMap>(n, std::move(toUnicode), file);
        }
    }
    // The source shares the entry: its bytes stay while the face reads them.
    // A program of one run of the file's bytes is opened where it lies.
    FontSource source =
        raster->contiguous()
            ? FontSource::shared(std::shared_ptr<const unsigned char>(file, raster->contiguous()),
                                 static_cast<int>(raster->length()))
            : FontSource::pieces(std::shared_ptr<const PiecedProgram>(file, raster));
    RasterFontFile* loaded = engine->loadPreparedTrueTypeFont(
        std::move(*id), std::move(source), face, std::move(map), mapLength, std::move(lazyMap));
    *failed = loaded == nullptr;
    return loaded;
}

// Loads the located program through the font engine. Takes over id and
// source (both released on failure).
RasterFontFile* loadLocatedFont(FontEngine* engine, PdfFont* font, const FontLocation* loc,
                                std::unique_ptr<RefFontFileId> id, FontSource source) {
    PdfSimpleFont* simple = font->isCidKeyed() ? nullptr : static_cast<PdfSimpleFont*>(font);
    PdfCidFont* cid = font->isCidKeyed() ? static_cast<PdfCidFont*>(font) : nullptr;
    // The id and the source are this function's until a loader takes them
    // over; the loaders release what they took over when they fail.
    ScopeGuard dropSource([&] { discardFontSource(source); });
    auto handOver = [&] {
        dropSource.dismiss();
        return std::unique_ptr<FontFileId>(std::move(id));
    };
    MemArray<int> map;
    int mapLength = 0;
    switch (loc->programType) {
        case PdfFontType::Type1:
        case PdfFontType::Type1C:
        case PdfFontType::Type1COpenType:
            if (cid && loc->cidGlyphs != CidGlyphChoice::ByCid) {
                // A standard font standing in for a CID font: each code's
                // glyph through its Unicode value.
                RefPtr<CodeToUnicodeMap> toUnicode(standInUnicodeMap(cid, loc->cidGlyphs));
                if (!toUnicode) return nullptr;
                std::vector<uint32_t> unicodes(kStandInCodes, 0);
                for (int c = 0; c < kStandInCodes; ++c) {
                    uint32_t u[CodeToUnicodeMap::maxValues];
                    if (toUnicode->lookup(uint32_t(c), u, CodeToUnicodeMap::maxValues) > 0 &&
                        u[0] <= 0x10ffff) {
                        unicodes[size_t(c)] = u[0];
                    }
                }
                return engine->loadType1FontByUnicode(handOver(), std::move(source), unicodes.data(),
                                                      kStandInCodes);
            }
            return engine->loadType1Font(handOver(), std::move(source),
                                         simple ? simple->glyphNames : nullptr);
        case PdfFontType::TrueType:
        case PdfFontType::TrueTypeOpenType: {
            if (simple) {
                if (std::unique_ptr<TrueTypeFontFile> program{parseTrueType(source)}) {
                    map = simpleTrueTypeMap(simple, program.get(), &mapLength);
                }
            }
            return engine->loadTrueTypeFont(handOver(), std::move(source), loc->faceIndex,
                                            std::move(map), mapLength);
        }
        case PdfFontType::CidType0:
        case PdfFontType::CidType0C:
            return engine->loadCidFont(handOver(), std::move(source));
        case PdfFontType::CidType0COpenType:
            map = copyCidToGid(cid, &mapLength);
            return engine->loadOpenTypeCidFont(handOver(), std::move(source), std::move(map),
                                               mapLength);
        case PdfFontType::CidType2:
        case PdfFontType::CidType2OpenType:
            if (cid) {
                if (loc->kind == FontLocationKind::Embedded) {
                    map = copyCidToGid(cid, &mapLength);
                } else {
                    map = makeUnicodeCidMap(cid, loc->cidGlyphs, source, &mapLength);
                }
            }
            return engine->loadTrueTypeFont(handOver(), std::move(source), loc->faceIndex,
                                            std::move(map), mapLength);
        default:
            return nullptr;
    }
}

// The size of a file in bytes (0 when it cannot be told).
int64_t fileBytes(const char* path) {
    struct stat info;
    return path && ::stat(path, &info) == 0 && info.st_size > 0 ? int64_t(info.st_size) : 0;
}

// The horizontal narrowing for a font drawn with the standard font of
// substitution class v: the mean of the mean and the smallest ratio of the
// PDF widths to the standard widths of its letters and digits, or 1.
double substituteWidthScale(const PdfFont* font, int v) {
    if (font->isCidKeyed() || v < 0 || v >= standardFontSubstituteCount) return 1.0;
    const PdfSimpleFont* simple = static_cast<const PdfSimpleFont*>(font);
    const BuiltinFontWidthTable* table = standardFontSubstituteTable[v]->widthTable;
    if (!table) return 1.0;
    double minimum = 1.0, sum = 0;
    int count = 0;
    for (int code = 0; code < 256; ++code) {
        const char* name = simple->glyphNames[code];
        if (!name || !name[0] || name[1]) continue;
        const char ch = name[0];
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) {
            continue;
        }
        uint16_t w2 = 0;
        if (!table->widthOf(name, &w2)) continue;
        const double w1 = simple->advanceWidths[code];
        if (w1 > 0.01 && w2 > 10) {
            const double r = w1 / (w2 * 0.001);
            if (r < minimum) minimum = r;
            sum += r;
            ++count;
        }
    }
    if (count == 0) return 1.0;
    const double mean = sum / count;
    return mean < 1.0 ? (mean + minimum) / 2 : 1.0;
}

}  // namespace

// The font's program loaded into the font engine. Every step is paid for
// before it is taken: the look-up (a substitute found through the
// configuration or fontconfig) and face first, then each chunk of an
// embedded program as it is decoded, and the program's bytes before the
// engine parses them. A program that fails for itself (past the cap, or
// that neither the engine nor our Type 1 reader can open) is remembered,
// with its font, and neither paid for nor tried again; one the page cannot
// pay for is tried again by a page that can.
RasterFontFile* RasterDevice::loadFontFile(PdfFont* font) {
    const std::pair<int, int> fontKey{font->objectId.number, font->objectId.generation};
    const std::pair<int, int> programKey{font->embeddedRef.number, font->embeddedRef.generation};
    if (failedFonts.count(fontKey) ||
        (font->embeddedRef.number >= 0 && failedFontPrograms.count(programKey))) {
        return nullptr;
    }
    bool failed = false;
    bool embedded = false;
    ScopeGuard remember([&] {
        if (!failed || (workBudget && workBudget->workSpent())) return;
        failedFonts.insert(fontKey);
        if (embedded) failedFontPrograms.insert(programKey);
    });
    using Load = PageWorkBudget::Load;
    if (!PageWorkBudget::payForLoad(workBudget, Load::FontLookup, 1)) return nullptr;
    std::unique_ptr<FontLocation> loc(crossRefTable ? font->locate(crossRefTable, false, workBudget)
                                                    : nullptr);
    failed = true;
    if (!loc) return nullptr;
    auto id = std::make_unique<RefFontFileId>(font->objectId, -1);
    if (loc->kind == FontLocationKind::Embedded) {
        embedded = programKey.first >= 0;
        PdfObject program;
        crossRefTable->fetch(loc->embeddedRef.number, loc->embeddedRef.generation, &program);
        if (!program.isStream()) return nullptr;
        int length = 0;
        MemArray<unsigned char> data =
            readEmbeddedFontProgram(program.getStream(), &length, workBudget);
        if (!data || !PageWorkBudget::payForLoad(workBudget, Load::FontProgramBytes, length)) {
            return nullptr;
        }
        // The bytes are shared with the engine, so that a Type 1 program
        // it cannot open is rebuilt from them rather than decoded again.
        const std::shared_ptr<const unsigned char> bytes(data.release(), [](const unsigned char* p) {
            memFree(const_cast<unsigned char*>(p));
        });
        if (RasterFontFile* loaded = loadLocatedFont(fontEngine.get(), font, loc.get(), std::move(id),
                                                     FontSource::shared(bytes, length))) {
            failed = false;
            if (embedded) {
                std::shared_ptr<ProgramGlyphs>& glyphs = programGlyphs[programKey];
                if (!glyphs) glyphs = std::make_shared<ProgramGlyphs>();
                loaded->shareProgramGlyphs(glyphs);
            }
            return loaded;
        }
        if (loc->programType != PdfFontType::Type1 && loc->programType != PdfFontType::CidType0) {
            return nullptr;
        }
        // A Type 1 program (of a simple or a CID font) the engine could not
        // open as it stands, opened as our own reader writes it anew (see
        // rebuildEmbeddedType1Program): our reader's parse, then the
        // engine's of the new program, paid for first.
        if (!PageWorkBudget::payForLoad(workBudget, Load::FontProgramBytes, length)) return nullptr;
        int rebuiltLength = 0;
        MemArray<unsigned char> rebuilt =
            rebuildEmbeddedType1Program(bytes.get(), length, program.getStream(), &rebuiltLength);
        if (!rebuilt || !PageWorkBudget::payForLoad(workBudget, Load::FontProgramBytes, rebuiltLength)) {
            return nullptr;
        }
        RasterFontFile* loaded =
            loadLocatedFont(fontEngine.get(), font, loc.get(), std::make_unique<RefFontFileId>(font->objectId, -1),
                            FontSource::memory(std::move(rebuilt), rebuiltLength));
        failed = loaded == nullptr;
        return loaded;
    }
    if (!loc->pathOrPsName || loc->kind != FontLocationKind::ExternalFile) return nullptr;
    if (loc->substituteIndex >= 0) id->substituteIndex = loc->substituteIndex;
    const PdfFontType type = loc->programType;
    if (type == PdfFontType::TrueType || type == PdfFontType::TrueTypeOpenType ||
        type == PdfFontType::CidType2 || type == PdfFontType::CidType2OpenType) {
        bool unusable = false;
        if (RasterFontFile* loaded = loadInstalledTrueType(fontEngine.get(), font, loc.get(), &id, &unusable)) {
            failed = false;
            return loaded;
        }
        if (unusable) return nullptr;
    }
    // A program read from its file is parsed whole. Its bytes come from
    // the process's cache of font files, read once however many fonts it
    // stands in for (a page may name the same standard font in thousands
    // of dictionaries).
    const char* path = loc->pathOrPsName->cString();
    std::shared_ptr<const InstalledFont> file = InstalledFontCache::instance().get(path);
    const int64_t bytes = file ? int64_t(file->length()) : fileBytes(path);
    if (!PageWorkBudget::payForLoad(workBudget, Load::FontProgramBytes, bytes)) return nullptr;
    FontSource source = file ? FontSource::shared(std::shared_ptr<const unsigned char>(file, file->bytes()),
                                                  file->length())
                             : FontSource::file(path, false);
    RasterFontFile* loaded = loadLocatedFont(fontEngine.get(), font, loc.get(), std::move(id), std::move(source));
    failed = loaded == nullptr;
    return loaded;
}

void RasterDevice::selectFont(GraphicsState* state) {
    fontStale = false;
    currentFont = nullptr;
    PdfFont* font = state->font;
    if (!font || font->fontType == PdfFontType::Type3 || !fontEngine) return;

    RasterFontFile* fontFile = nullptr;
    {
        const RefFontFileId id(font->objectId, -1);
        fontFile = fontEngine->getFontFile(&id);
    }
    bool ownReference = false;
    if (!fontFile) {
        fontFile = loadFontFile(font);
        if (!fontFile) return;
        ownReference = true;
    }

    const double s = state->fontSize;
    const double h = state->horizScaling;
    const double* tm = state->textMatrix;
    double m[4] = {tm[0] * h * s, tm[1] * h * s, tm[2] * s, tm[3] * s};
    const RefFontFileId* fileId = dynamic_cast<const RefFontFileId*>(fontFile->getId());
    if (fileId && fileId->substituteIndex >= 0 && fileId->substituteIndex < 12) {
        const double scale = substituteWidthScale(font, fileId->substituteIndex);
        m[0] *= scale;
        m[1] *= scale;
    }
    // The font made from the file holds its own reference: this one goes
    // however getFont ends.
    ScopeGuard dropReference([&] {
        if (ownReference) fontFile->release();
    });
    currentFont = fontEngine->getFont(fontFile, m, rasterizer->getState()->matrix, workBudget);
}

void RasterDevice::drawGlyph(GraphicsState* state, double x, double y, double, double,
                             double originX, double originY, int code, int, const int*, int) {
    ++glyphsAsked;
    if (!textEnabled) return;
    const int render = state->textRender;
    if (render == 3) return;
    // Clipping text clips to its glyphs' outlines, however many of them
    // could be drawn.
    if (render & 4) textClipPending = true;
    if (fontStale) selectFont(state);
    if (!currentFont) return;
    const bool fill =
        !(render & 1) && !(state->fillColorSpace && state->fillColorSpace->isNonMarking());
    const bool doStroke = ((render & 3) == 1 || (render & 3) == 2) &&
                          !(state->strokeColorSpace && state->strokeColorSpace->isNonMarking());
    const bool doClip = (render & 4) != 0;
    const double gx = x - originX, gy = y - originY;
    // The font pays for the bitmaps it renders and the outlines it loads
    // from the page's budget.
    RasterFont* font = currentFont;
    font->workBudget = workBudget;
    ScopeGuard unset([font] { font->workBudget = nullptr; });
    // Glyphs too large for a bitmap, or for a slot of the glyph cache, are
    // filled from their outlines: the rasterizer pays for a path's pieces,
    // rows and pixels before it draws them, where a bitmap of its own would
    // be rendered whole at every use.
    bool fillOutline = fill && (currentFont->fillsOutlines() || !currentFont->cachesGlyphs());
    RasterResult filled = RasterResult::Done;
    if (fill && !doStroke && !fillOutline) {
        filled = rasterizer->fillChar(gx, gy, code, currentFont);
    }
    if (fill && !doStroke && !fillOutline && filled == RasterResult::GlyphUnavailable) {
        // A glyph larger than its font's box said is filled from its outline.
        fillOutline = currentFont->glyphTooLarge();
        if (!fillOutline && !doClip) return;
    }

    std::unique_ptr<RasterPath> path;
    if (doStroke || doClip || fillOutline) {
        // Loading an outline runs the glyph's program at the font's size:
        // the font pays for it and for its points. One the page cannot
        // afford is none.
        path.reset(currentFont->getGlyphPath(code));
        if (path) path->translate(gx, gy);
    }
    const int savedAdjust = doStroke ? rasterizer->getStrokeAdjust() : 0;
    if (doStroke) rasterizer->setStrokeAdjust(0);
    ScopeGuard restoreAdjust([&] {
        if (doStroke) rasterizer->setStrokeAdjust(savedAdjust);
    });
    if (fill && !doStroke && !fillOutline) {
        // Drawn from its bitmap above.
    } else if (path) {
        if (fill) rasterizer->fill(*path, false);
        if (doStroke) rasterizer->stroke(*path);
    }
    if (doClip && path && !textClipRefused) {
        // The outlines are gathered until the text object ends. Outlines
        // of more points than a path may be flattened into could not be
        // clipped to then: they are refused as soon as they pass it, and
        // the page's work given up, as for a path of that many pieces,
        // rather than gathered on in memory.
        // Each point gathered is paid for before it is copied in.
        const int64_t held = textClipOutline ? textClipOutline->getLength() : 0;
        if (held + path->getLength() > PageWorkBudget::kMaxPathPieces) {
            textClipOutline.reset();
            textClipRefused = true;
            if (workBudget) workBudget->giveUp();
        } else if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::TextClipPoints,
                                               path->getLength())) {
            textClipOutline.reset();
            textClipRefused = true;
        } else if (textClipOutline) {
            textClipOutline->appendPath(*path);
        } else {
            textClipOutline = std::move(path);
        }
    }
}

void RasterDevice::onTextObjectEnd(GraphicsState*) {
    if (!textClipPending) return;
    textClipPending = false;
    textClipRefused = false;
    const std::unique_ptr<RasterPath> outline =
        textClipOutline ? std::move(textClipOutline) : std::make_unique<RasterPath>();
    rasterizer->clipToPath(*outline, false);
}

// ---- Type 3 glyphs ----

namespace {

// floor or ceil of a device coordinate, kept well inside the int range.
int64_t clampedFloor(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return static_cast<int64_t>(std::floor(v));
}

int64_t clampedCeil(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return static_cast<int64_t>(std::ceil(v));
}

// Bounds of the four corners of a box mapped by the state's matrix.
void mappedBounds(const GraphicsState* state, double x0, double y0, double x1, double y1,
                  double* xMin, double* yMin, double* xMax, double* yMax) {
    const double xs[4] = {x0, x0, x1, x1};
    const double ys[4] = {y0, y1, y0, y1};
    for (int i = 0; i < 4; ++i) {
        double tx, ty;
        state->transform(xs[i], ys[i], &tx, &ty);
        if (i == 0 || tx < *xMin) *xMin = tx;
        if (i == 0 || tx > *xMax) *xMax = tx;
        if (i == 0 || ty < *yMin) *yMin = ty;
        if (i == 0 || ty > *yMax) *yMax = ty;
    }
}

}  // namespace

Type3GlyphCache* RasterDevice::findType3Cache(GraphicsState* state, double x0, double y0) {
    const PdfFont* font = state->font;
    const double* m = state->matrix;
    const int number = font->objectId.number, generation = font->objectId.generation;
    for (int i = 0; i < type3CacheCount; ++i) {
        Type3GlyphCache* cache = type3Caches[i].get();
        if (cache->matches(number, generation, m[0], m[1], m[2], m[3])) {
            std::rotate(type3Caches, type3Caches + i, type3Caches + i + 1);
            return cache;
        }
    }
    // A new cache at the front. When all places are taken, the least
    // recently used cache that no glyph in progress uses goes; when every
    // one is in use (deeply nested Type 3 text), the glyph is not cached.
    if (type3CacheCount == kMaxType3Caches) {
        int victim = -1;
        for (int i = type3CacheCount - 1; i >= 0 && victim < 0; --i) {
            if (type3Caches[i]->useCount == 0) victim = i;
        }
        if (victim < 0) return nullptr;
        type3Caches[victim].reset();
        std::rotate(type3Caches + victim, type3Caches + victim + 1, type3Caches + type3CacheCount);
        --type3CacheCount;
    }
    double xMin, yMin, xMax, yMax;
    const double* box = font->boundingBox;
    if (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0) {
        xMin = x0 - 5;
        xMax = x0 + 25;
        yMin = y0 - 30;
        yMax = y0 + 15;
    } else {
        mappedBounds(state, box[0], box[1], box[2], box[3], &xMin, &yMin, &xMax, &yMax);
    }
    const int64_t glyphX = clampedFloor(xMin - x0) - 2;
    const int64_t glyphY = clampedFloor(yMin - y0) - 2;
    const int64_t glyphW = clampedCeil(xMax) - clampedFloor(xMin) + 4;
    const int64_t glyphH = clampedCeil(yMax) - clampedFloor(yMin) + 4;
    // The free place at the end becomes the front.
    type3Caches[type3CacheCount] = std::make_unique<Type3GlyphCache>(
        number, generation, m[0], m[1], m[2], m[3], int(glyphX), int(glyphY), glyphW, glyphH,
        pageMode != PixelMode::Bilevel);
    std::rotate(type3Caches, type3Caches + type3CacheCount, type3Caches + type3CacheCount + 1);
    ++type3CacheCount;
    return type3Caches[0].get();
}

bool RasterDevice::beginType3Glyph(GraphicsState* state, double, double, double, double,
                                   int code, const int*, int) {
    ++glyphsAsked;
    if (!textEnabled || !state->font) return false;
    const double x0 = state->matrix[4], y0 = state->matrix[5];
    Type3GlyphCache* cache = findType3Cache(state, x0, y0);
    if (cache) {
        const int slot = cache->lookup(code);
        if (slot >= 0) {
            drawCachedType3Glyph(state, cache, &cache->tags[slot], cache->slotData(slot));
            return true;
        }
    }
    auto entry = std::make_unique<Type3GlyphStackEntry>();
    entry->code = code;
    entry->cache = cache;
    entry->next = std::move(type3GlyphStack);
    type3GlyphStack = std::move(entry);
    if (cache) ++cache->useCount;
    type3MetricsSeen = false;
    return false;
}

void RasterDevice::setType3GlyphWidth(GraphicsState*, double, double) { type3MetricsSeen = true; }

void RasterDevice::setType3GlyphBox(GraphicsState* state, double, double, double llx, double lly,
                                    double urx, double ury) {
    if (type3MetricsSeen) return;
    type3MetricsSeen = true;
    Type3GlyphStackEntry* entry = type3GlyphStack.get();
    if (!entry || !entry->cache) return;
    Type3GlyphCache* cache = entry->cache;
    const double* m = state->matrix;
    const double x0 = m[4], y0 = m[5];
    double xMin, yMin, xMax, yMax;
    mappedBounds(state, llx, lly, urx, ury, &xMin, &yMin, &xMax, &yMax);
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) ||
        !std::isfinite(yMax)) {
        return;
    }
    if (cache->glyphX > xMin - x0 || cache->glyphY > yMin - y0 ||
        double(cache->glyphX) + cache->glyphW < xMax - x0 ||
        double(cache->glyphY) + cache->glyphH < yMax - y0) {
        return;  // larger than the slots: drawn straight onto the page
    }

    const bool bilevel = pageMode == PixelMode::Bilevel;
    auto glyphBitmap = std::make_unique<RasterBitmap>(
        cache->glyphW, cache->glyphH, 1, bilevel ? PixelMode::Bilevel : PixelMode::Gray8, 0, 1);
    auto glyphRasterizer =
        partRasterizer(glyphBitmap.get(), bilevel ? false : antialiasVectors, *rasterizer->getScreen());
    const RasterColor none{};
    glyphRasterizer->clear(none, 0);
    glyphRasterizer->setMinLineWidth(currentEngineConfig()->getMinLineWidth());
    RasterColor ink{};
    ink.c[0] = 255;
    glyphRasterizer->setFillPattern(std::make_unique<SolidColorPattern>(ink));
    glyphRasterizer->setStrokePattern(std::make_unique<SolidColorPattern>(ink));
    const int slot = cache->claimSlot(entry->code);
    entry->cacheTag = &cache->tags[slot];
    entry->cacheData = cache->slotData(slot);
    entry->savedBitmap = pageBitmap;
    entry->savedRasterizer = rasterizer;
    entry->savedMode = pageMode;
    entry->savedX = x0;
    entry->savedY = y0;
    entry->bitmap = std::move(glyphBitmap);
    entry->rasterizer = std::move(glyphRasterizer);
    pageBitmap = entry->bitmap.get();
    rasterizer = entry->rasterizer.get();
    state->setMatrix(m[0], m[1], m[2], m[3], -cache->glyphX, -cache->glyphY);
    const double* n = state->matrix;
    onMatrixChange(state, n[0], n[1], n[2], n[3], n[4], n[5]);
}

void RasterDevice::endType3Glyph(GraphicsState* state) {
    if (!textEnabled || !type3GlyphStack) return;
    Type3GlyphStackEntry* entry = type3GlyphStack.get();
    if (entry->cacheTag) {
        Type3GlyphCache* cache = entry->cache;
        std::memcpy(entry->cacheData, pageBitmap->getFirstRow(), size_t(cache->glyphSize));
        pageBitmap = entry->savedBitmap;
        rasterizer = entry->savedRasterizer;
        entry->rasterizer.reset();
        entry->bitmap.reset();
        pageMode = entry->savedMode;
        entry->savedBitmap = nullptr;
        entry->savedRasterizer = nullptr;
        const double* m = state->matrix;
        state->setMatrix(m[0], m[1], m[2], m[3], entry->savedX, entry->savedY);
        const double* n = state->matrix;
        onMatrixChange(state, n[0], n[1], n[2], n[3], n[4], n[5]);
        drawCachedType3Glyph(state, cache, entry->cacheTag, entry->cacheData);
    }
    popType3Glyph();
}

bool RasterDevice::paintingGlyphSlot() const {
    for (const Type3GlyphStackEntry* e = type3GlyphStack.get(); e; e = e->next.get()) {
        if (e->rasterizer && e->rasterizer.get() == rasterizer) return true;
    }
    return false;
}

void RasterDevice::popType3Glyph() {
    if (!type3GlyphStack) return;
    const std::unique_ptr<Type3GlyphStackEntry> entry = std::move(type3GlyphStack);
    type3GlyphStack = std::move(entry->next);
    if (entry->savedBitmap) {
        // A glyph left unfinished: its bitmap goes and the page returns.
        pageBitmap = entry->savedBitmap;
        rasterizer = entry->savedRasterizer;
        pageMode = entry->savedMode;
    }
    if (entry->cache) --entry->cache->useCount;
}

void RasterDevice::drawCachedType3Glyph(GraphicsState*, Type3GlyphCache* cache, Type3CacheTag*,
                                        uint8_t* slotData) {
    GlyphBitmap glyph;
    glyph.x = -cache->glyphX;
    glyph.y = -cache->glyphY;
    glyph.w = cache->glyphW;
    glyph.h = cache->glyphH;
    glyph.antialiased = pageMode != PixelMode::Bilevel;
    glyph.data = slotData;
    rasterizer->fillGlyphBitmap(0, 0, glyph);
}
