// FreeTypeFontFile: a font program opened as a FreeType face, with the map
// from character codes (or CIDs) to glyph indices. Several FreeTypeFonts of
// one file share the face; each brings its own FreeType size object.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FontSource.h"
#include "raster/fonts/LazyGlyphMap.h"
#include "raster/fonts/RasterFontFile.h"

class FreeTypeFontEngine;
class PageWorkBudget;

class FreeTypeFontFile : public RasterFontFile {
public:
    // Each takes over id, source and codeToGid (null for none) whatever the
    // outcome, and returns null when FreeType cannot open the program.
    // encoding: 256 glyph names (null entries for none).
    static FreeTypeFontFile* loadType1Font(FreeTypeFontEngine* engine,
                                           std::unique_ptr<FontFileId> id, FontSource source,
                                           const char* const* encoding);
    // A Type 1 program whose code c shows the glyph of unicodes[c] (0: none)
    // in the Unicode character map FreeType makes from its glyph names.
    static FreeTypeFontFile* loadType1FontByUnicode(FreeTypeFontEngine* engine,
                                                    std::unique_ptr<FontFileId> id,
                                                    FontSource source,
                                                    const uint32_t* unicodes, int count);
    static FreeTypeFontFile* loadCidFont(FreeTypeFontEngine* engine, std::unique_ptr<FontFileId> id,
                                         FontSource source, MemArray<int> codeToGid,
                                         int codeToGidLength);
    static FreeTypeFontFile* loadTrueTypeFont(FreeTypeFontEngine* engine,
                                              std::unique_ptr<FontFileId> id,
                                              FontSource source, int faceIndex,
                                              MemArray<int> codeToGid, int codeToGidLength);

    std::unique_ptr<RasterFont> makeFont(const double* matrix, const double* textMatrix) override;

    FreeTypeFontEngine* getEngine() const { return engine; }
    FT_Face getFace() const { return face; }
    // The glyph index of a code: the map's entry when the file has a map
    // and the code lies within it, else the code itself.
    int glyphIndex(int code) const;
    // Makes map the file's code-to-glyph map in place of any other.
    void setLazyMap(std::unique_ptr<LazyGlyphMap> map);
    bool isTrueType() const { return trueType; }
    bool isType1() const { return type1; }
    // Glyphs of the program that FreeType could not load (with hinting or
    // without), at any size: a failure lies in the glyph's program, so it
    // is asked for once, not again at every use or size.
    bool glyphUnloadable(int gid) const { return glyphs->unloadable.count(gid) != 0; }
    void noteGlyphUnloadable(int gid) { glyphs->unloadable.insert(gid); }
    // The points of a glyph's outline as the program made them at its
    // first load (the same at every size), or -1 before it: a later load
    // is paid for by them before it is made.
    int glyphPoints(int gid) const {
        const auto found = glyphs->outlinePoints.find(gid);
        return found == glyphs->outlinePoints.end() ? -1 : found->second;
    }
    void noteGlyphPoints(int gid, int points) { glyphs->outlinePoints[gid] = points; }
    void shareProgramGlyphs(std::shared_ptr<ProgramGlyphs> shared) override {
        if (shared) glyphs = std::move(shared);
    }
    // Pays for a load of a glyph of points points into the face: each
    // point made (Load::GlyphPoints), and the points past the most the
    // face's glyph slot has held (Load::GlyphLoaderPoints and
    // GlyphLoaderSquaredPoints), which FreeType grows its outline to a few
    // points at a time, copying it at each step. False (nothing loaded)
    // when the page cannot pay.
    bool payForGlyphLoad(PageWorkBudget* budget, int points);
    // What a load of glyph gid of a TrueType program asks of the glyph
    // engine, read from the program's glyph records (once per program):
    // the parts of a composite it walks, at every level, and the points
    // they gather. FreeType reads every part again at each load, at every
    // size, so a composite nested deep costs far more than its points.
    // Nothing for a simple glyph's parts; points past any outline's (past
    // kWalkLimit) for a composite nested past kMaxWalkDepth or that uses
    // itself. Zeros for other programs or unreadable records.
    ProgramGlyphs::Walk glyphWalk(int gid);
    static constexpr int64_t kWalkLimit = int64_t(1) << 40;
    static constexpr int kMaxWalkDepth = 32;

protected:
    ~FreeTypeFontFile() override;

private:
    FreeTypeFontFile(FreeTypeFontEngine* engine, std::unique_ptr<FontFileId> id,
                     FontSource&& source, std::unique_ptr<FT_StreamRec> stream, FT_Face face,
                     MemArray<int> codeToGid,
                     int codeToGidLength, bool trueType, bool type1);
    // Opens the source as a face (a program in pieces through *stream,
    // which must outlive the face); false on failure.
    static bool openFace(FreeTypeFontEngine* engine, const FontSource& source, int faceIndex,
                         FT_StreamRec* stream, FT_Face* face);
    static FreeTypeFontFile* make(FreeTypeFontEngine* engine, std::unique_ptr<FontFileId> id,
                                  FontSource source, int faceIndex, MemArray<int> codeToGid,
                                  int codeToGidLength, bool trueType, bool type1);

    // glyphWalk's reading of the loca, and of one glyph's walk.
    bool readLoca();
    ProgramGlyphs::Walk walkGlyph(int gid, int depth, std::unordered_set<int>* open, bool* cut);
    FreeTypeFontEngine* engine;
    FT_Face face;
    MemArray<unsigned char> programData;  // the face's bytes for a program in memory
    std::shared_ptr<const unsigned char> sharedProgram;  // or a share of another owner's
    std::shared_ptr<const PiecedProgram> piecedProgram;   // or a program in pieces,
    std::unique_ptr<FT_StreamRec> stream;                 // read through this stream
    MemArray<int> codeToGid;
    int codeToGidLength;
    std::unique_ptr<LazyGlyphMap> lazyMap;  // in place of codeToGid when set
    bool trueType;
    bool type1;
    std::shared_ptr<ProgramGlyphs> glyphs = std::make_shared<ProgramGlyphs>();
    int slotPoints = 0;  // the most points a load into the face has made
};
