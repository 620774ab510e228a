/*
 * Opens a font program through FreeType and ties the face to the bytes it reads and to a
 * code-to-glyph map. The loaders all go through make, which calls openFace and then the
 * constructor; the two Type 1 loaders fill their map afterwards, since they look glyphs up in the
 * open face. Separately, glyphWalk measures a TrueType glyph from its records and payForGlyphLoad
 * charges a page budget for a load. Offsets and finished walks are kept in the ProgramGlyphs,
 * which may be shared with other font files.
 */
#include "raster/fonts/FreeTypeFontFile.h"

#include <algorithm>
#include <utility>

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "content/interp/PageWorkBudget.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"
#include "fontfile/TrueTypeFontFileInternal.h"
#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FreeTypeFont.h"
#include "raster/fonts/FreeTypeFontEngine.h"

// The base is initialized first, so it asks source.inMemory() before the members below move the
// data out. codeToGidLength tests the member codeToGid, which is declared ahead of it and so
// already set; a null map gets length 0 whatever mapLength says.
FreeTypeFontFile::FreeTypeFontFile(FreeTypeFontEngine* eng, std::unique_ptr<FontFileId> fileId,
                                   FontSource&& source, std::unique_ptr<FT_StreamRec> faceStream,
                                   FT_Face ftFace, MemArray<int> map,
                                   int mapLength, bool isTrueType, bool isType1)
    : RasterFontFile(std::move(fileId), nullptr, source.deleteFile && !source.inMemory()),
      engine(eng),
      face(ftFace),
      programData(std::move(source.data)),
      sharedProgram(std::move(source.sharedData)),
      piecedProgram(std::move(source.pieced)),
      stream(std::move(faceStream)),
      codeToGid(std::move(map)),
      codeToGidLength(codeToGid ? mapLength : 0),
      trueType(isTrueType),
      type1(isType1) {}

// The face goes before the bytes it reads.
FreeTypeFontFile::~FreeTypeFontFile() { FT_Done_Face(face); }

namespace {

// FreeType's reads of a program in pieces; a count of 0 asks whether the
// offset lies within the program.
unsigned long readPieces(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
    const auto* program = static_cast<const PiecedProgram*>(stream->descriptor.pointer);
    // For a seek FreeType takes 0 as success, unlike a read, whose result is the number of bytes
    // delivered. The end itself passes: in a program of 100 bytes, offset 100 is accepted and 101
    // refused.
    if (count == 0) return offset <= program->length() ? 0 : 1;
    return program->read(offset, buffer, count);
}

}  // namespace

// Decodes the loca into byte offsets within the glyf table. locaRead is set before anything can
// fail, so a failed attempt is not repeated: the offsets stay empty and later calls answer false
// from that.
bool FreeTypeFontFile::readLoca() {
    ProgramGlyphs& known = *glyphs;
    if (known.locaRead) return !known.glyfOffsets.empty();
    known.locaRead = true;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    FT_ULong length = 0;
    FT_ULong glyfLength = 0;
    // With a null buffer and a length of 0, FreeType only reports the size of the table.
    if (!head || FT_Load_Sfnt_Table(face, TTAG_loca, 0, nullptr, &length) != 0 || length == 0 ||
        FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyfLength) != 0) {
        return false;
    }
    // A table the directory claims larger than the program is not read.
    const FT_ULong programLength = face->stream ? face->stream->size : 0;
    // This must precede the allocation below, which is sized by the claimed length. Without a
    // stream the limit is 0, so the table is given up.
    if (length > programLength || glyfLength > programLength) return false;
    known.glyfLength = glyfLength;
    std::vector<unsigned char> loca(length);
    if (FT_Load_Sfnt_Table(face, TTAG_loca, 0, loca.data(), &length) != 0) return false;
    const bool longOffsets = head->Index_To_Loc_Format != 0;
    const size_t entries = longOffsets ? length / 4 : length / 2;
    known.glyfOffsets.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        // Entries are big-endian. Short ones hold half the offset: bytes 0x01 0x2C make 300, which
        // stands for offset 600.
        known.glyfOffsets[i] =
            longOffsets ? uint32_t(loca[4 * i]) << 24 | uint32_t(loca[4 * i + 1]) << 16 |
                              uint32_t(loca[4 * i + 2]) << 8 | loca[4 * i + 3]
                        : (uint32_t(loca[2 * i]) << 8 | loca[2 * i + 1]) * 2u;
    }
    return true;
}

// Walks a glyph and its parts depth first. open holds the glyphs on the path from the root to this
// one, and cut tells the caller that the result depends on that path.
ProgramGlyphs::Walk FreeTypeFontFile::walkGlyph(int gid, int depth,
                                                std::unordered_set<int>* open, bool* cut) {
    const ProgramGlyphs::Walk past{kWalkLimit, kWalkLimit};
    ProgramGlyphs& known = *glyphs;
    // Looked up before the depth test, so a glyph already measured is answered at any depth.
    if (const auto found = known.walks.find(gid); found != known.walks.end()) return found->second;
    if (depth > kMaxWalkDepth || !open->insert(gid).second) {
        *cut = true;
        return past;
    }
    ProgramGlyphs::Walk walk;
    // Kept apart from *cut, which an earlier part of the same parent may have set already; that
    // must not stop this glyph's own walk from being stored.
    bool partsCut = false;
    const size_t g = static_cast<size_t>(gid);
    // A record runs from its own offset to the next glyph's, hence g + 1. Equal offsets mean an
    // empty glyph, which keeps the initial walk, as do offsets out of order or beyond the table.
    if (gid >= 0 && g + 1 < known.glyfOffsets.size() &&
        known.glyfOffsets[g + 1] > known.glyfOffsets[g] &&
        known.glyfOffsets[g + 1] <= known.glyfLength) {
        // Only what the walk needs is read, a few bytes at a time: a
        // crafted loca may give every glyph the whole table.
        const FT_ULong start = known.glyfOffsets[g], length = known.glyfOffsets[g + 1] - start;
        // Positions count from the start of this glyph's record, and a read that would cross its
        // end fails instead of running into the next glyph.
        auto read = [&](FT_ULong pos, FT_ULong count, unsigned char* bytes) {
            FT_ULong n = count;
            return pos + count <= length &&
                   FT_Load_Sfnt_Table(face, TTAG_glyf, FT_Long(start + pos), bytes, &n) == 0;
        };
        auto be16 = [](const unsigned char* b) { return unsigned(b[0]) << 8 | b[1]; };
        unsigned char bytes[4];
        const int contours = read(0, 2, bytes) ? int16_t(be16(bytes)) : 0;
        // The last contour's end point is the highest point index. With 2 contours it lies at 10 +
        // 2 = 12, and a value of 27 there means 28 points.
        if (contours > 0 && read(10 + 2 * FT_ULong(contours - 1), 2, bytes)) {
            walk.points = int64_t(be16(bytes)) + 1;
        } else if (contours < 0) {
            // A composite of more parts than a page can pay for is never
            // loaded: its walk stops there.
            const int64_t mostParts = PageWorkBudget::kMaxWork / PageWorkBudget::kGlyphComponentWork;
            FT_ULong pos = 10;
            bool more = true;
            while (more && walk.components <= mostParts && read(pos, 4, bytes)) {
                const int flags = int(be16(bytes));
                const ProgramGlyphs::Walk part =
                    walkGlyph(int(be16(bytes + 2)), depth + 1, open, &partsCut);
                // A part counts itself and whatever it contains. A simple part of 10 points beside
                // a composite of two 5-point glyphs gives 1 + (1 + 2) = 4 components and 20
                // points. Clamping at each step keeps the sums from overflowing.
                walk.components = std::min(kWalkLimit, walk.components + 1 + part.components);
                walk.points = std::min(kWalkLimit, walk.points + part.points);
                pos += FT_ULong(truetype::componentRecordSize(flags));
                more = (flags & truetype::composite::moreComponents) != 0;
            }
            if (walk.components > mostParts) walk = past;
        }
    }
    // Taken off the path so that a sibling may use the same glyph again; only a glyph inside
    // itself counts as a cycle.
    open->erase(gid);
    // A walk cut short by the depth it was reached at, or by a part that
    // uses a glyph still open above it, says nothing of the glyph's own.
    if (partsCut) {
        *cut = true;
    } else {
        known.walks[gid] = walk;
    }
    return walk;
}

ProgramGlyphs::Walk FreeTypeFontFile::glyphWalk(int gid) {
    if (!trueType || !readLoca()) return {};
    std::unordered_set<int> open;
    bool cut = false;
    return walkGlyph(gid, 0, &open, &cut);
}

bool FreeTypeFontFile::payForGlyphLoad(PageWorkBudget* budget, int points) {
    using Load = PageWorkBudget::Load;
    // With 100 points held so far, a load of 150 pays for 150 points, 50 new ones and 22500 -
    // 10000 = 12500 squared; a following load of 120 pays for its 120 points alone. The 64-bit
    // type keeps the squares from overflowing.
    const int64_t from = slotPoints, to = points > slotPoints ? points : slotPoints;
    if (!PageWorkBudget::payForLoad(budget, Load::GlyphPoints, points) ||
        !PageWorkBudget::payForLoad(budget, Load::GlyphLoaderPoints, to - from) ||
        !PageWorkBudget::payForLoad(budget, Load::GlyphLoaderSquaredPoints, to * to - from * from)) {
        return false;
    }
    // Raised only after all three payments went through, so a refused load leaves the recorded
    // maximum alone.
    slotPoints = int(to);
    return true;
}

bool FreeTypeFontFile::openFace(FreeTypeFontEngine* engine, const FontSource& source,
                                int faceIndex, FT_StreamRec* stream, FT_Face* face) {
    FT_Error err;
    if (source.pieced) {
        *stream = FT_StreamRec{};
        stream->size = static_cast<unsigned long>(source.pieced->length());
        stream->descriptor.pointer = const_cast<PiecedProgram*>(source.pieced.get());
        stream->read = readPieces;
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = stream;
        err = FT_Open_Face(engine->getLibrary(), &args, faceIndex, face);
    } else if (source.inMemory()) {
        if (!source.bytes() || source.length <= 0) return false;
        // FreeType does not copy this block, so the font file has to hold the bytes for as long as
        // the face lives.
        err = FT_New_Memory_Face(engine->getLibrary(), source.bytes(), source.length,
                                 faceIndex, face);
    } else {
        err = FT_New_Face(engine->getLibrary(), source.fileName, faceIndex, face);
    }
    return err == 0;
}

// Everything handed over is released when the face does not open; once the
// font file exists it owns it all.
FreeTypeFontFile* FreeTypeFontFile::make(FreeTypeFontEngine* engine, std::unique_ptr<FontFileId> id,
                                         FontSource source, int faceIndex, MemArray<int> map,
                                         int mapLength, bool trueType, bool type1) {
    FT_Face face = nullptr;
    // On the heap because the face keeps the record's address, which stays the same when ownership
    // passes to the font file.
    auto stream = std::make_unique<FT_StreamRec>();
    // FreeType takes a negative index as a query about the file, not as a request for a usable
    // face.
    if (faceIndex < 0 || !openFace(engine, source, faceIndex, stream.get(), &face)) {
        discardFontSource(source);
        return nullptr;
    }
    // The font file takes over the face, id, map and source; until it has
    // them they go here on a failure (the id, map and block with their
    // owners, the parameters, after the face).
    UnwindGuard unwind([&] {
        FT_Done_Face(face);
        discardFontSource(source);
    });
    std::unique_ptr<ByteString> name(source.inMemory() ? nullptr : new ByteString(source.fileName));
    FreeTypeFontFile* file =
        new FreeTypeFontFile(engine, std::move(id), std::move(source), std::move(stream), face,
                             std::move(map), mapLength, trueType, type1);
    file->fileName = std::move(name);
    return file;
}

FreeTypeFontFile* FreeTypeFontFile::loadType1Font(FreeTypeFontEngine* engine,
                                                  std::unique_ptr<FontFileId> id,
                                                  FontSource source,
                                                  const char* const* encoding) {
    FreeTypeFontFile* file =
        make(engine, std::move(id), std::move(source), 0, nullptr, 0, false, true);
    if (!file) return nullptr;
    UnwindGuard unwind([file] { file->release(); });
    file->codeToGid.reset(static_cast<int*>(memAllocArray(256, int(sizeof(int)))));
    file->codeToGidLength = 256;
    for (int i = 0; i < 256; ++i) {
        const char* name = encoding ? encoding[i] : nullptr;
        // FreeType returns 0, the missing glyph, for a name the program lacks, so unnamed and
        // unknown codes end up alike.
        file->codeToGid[i] = name ? int(FT_Get_Name_Index(file->face, name)) : 0;
    }
    return file;
}

FreeTypeFontFile* FreeTypeFontFile::loadType1FontByUnicode(FreeTypeFontEngine* engine,
                                                           std::unique_ptr<FontFileId> id,
                                                           FontSource source,
                                                           const uint32_t* unicodes, int count) {
    FreeTypeFontFile* file =
        make(engine, std::move(id), std::move(source), 0, nullptr, 0, false, true);
    if (!file) return nullptr;
    UnwindGuard unwind([file] { file->release(); });
    const bool haveUnicode = FT_Select_Charmap(file->face, FT_ENCODING_UNICODE) == 0;
    const int n = count > 0 ? count : 0;
    // With no codes the map stays null, and glyphIndex then returns each code unchanged instead of
    // 0.
    file->codeToGid.reset(n ? static_cast<int*>(memAllocArray(n, int(sizeof(int)))) : nullptr);
    file->codeToGidLength = n;
    for (int i = 0; i < n; ++i) {
        const uint32_t u = unicodes[i];
        file->codeToGid[i] = haveUnicode && u ? int(FT_Get_Char_Index(file->face, u)) : 0;
    }
    return file;
}

// With a null map, CIDs serve as glyph indices directly. Both kind flags are false, so glyphWalk
// gives zeros for these files.
FreeTypeFontFile* FreeTypeFontFile::loadCidFont(FreeTypeFontEngine* engine,
                                                std::unique_ptr<FontFileId> id,
                                                FontSource source, MemArray<int> codeToGid,
                                                int codeToGidLength) {
    return make(engine, std::move(id), std::move(source), 0, std::move(codeToGid), codeToGidLength,
                false, false);
}

FreeTypeFontFile* FreeTypeFontFile::loadTrueTypeFont(FreeTypeFontEngine* engine,
                                                     std::unique_ptr<FontFileId> id,
                                                     FontSource source, int faceIndex,
                                                     MemArray<int> codeToGid, int codeToGidLength) {
    return make(engine, std::move(id), std::move(source), faceIndex, std::move(codeToGid),
                codeToGidLength, true, false);
}

// The old table is dropped because glyphIndex would otherwise still consult it for codes beyond
// the lazy map's length.
void FreeTypeFontFile::setLazyMap(std::unique_ptr<LazyGlyphMap> map) {
    codeToGid.reset();
    codeToGidLength = 0;
    lazyMap = std::move(map);
}

int FreeTypeFontFile::glyphIndex(int code) const {
    // May work out and store the entry on first use, although this method is const.
    if (lazyMap && code >= 0 && code < lazyMap->length()) return lazyMap->glyphOf(code);
    if (codeToGid && code >= 0 && code < codeToGidLength) return codeToGid[code];
    return code;
}

std::unique_ptr<RasterFont> FreeTypeFontFile::makeFont(const double* matrix,
                                                       const double* textMatrix) {
    return std::make_unique<FreeTypeFont>(this, matrix, textMatrix);
}
