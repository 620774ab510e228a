// RasterFontFile: one font program opened for rendering, with the map from
// the PDF font's character codes or CIDs to glyph indices. Shared by
// reference count: the loader's reference goes to its caller, and each
// RasterFont made from the file holds one more; the last release destroys
// the file (and removes it from disk when it was marked for deletion).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/ByteString.h"
#include "foundation/RefCounted.h"
#include "raster/fonts/FontFileId.h"

class ByteString;
class FontFileId;
class RasterFont;

// What the glyph engine found out about a program's glyphs at their first
// load, by glyph index: the points of each outline (the same at every size)
// and the glyphs it could not load. Shared by every file opened from the
// same program (a document may name one embedded program in hundreds of
// font dictionaries, each opened as a file of its own), so that only the
// program's first load of a glyph learns it.
struct ProgramGlyphs {
    std::unordered_map<int, int> outlinePoints;
    std::unordered_set<int> unloadable;
    // A TrueType program's glyphs as its own records give them, before any
    // load: the parts of a composite at every level, and the points they
    // gather (FreeTypeFontFile::glyphWalk).
    struct Walk {
        int64_t components = 0;
        int64_t points = 0;
    };
    std::unordered_map<int, Walk> walks;
    std::vector<uint32_t> glyfOffsets;  // the program's loca, read at the first walk
    uint64_t glyfLength = 0;
    bool locaRead = false;
};

class RasterFontFile : public RefCounted<int> {
public:
    RasterFontFile(const RasterFontFile&) = delete;
    RasterFontFile& operator=(const RasterFontFile&) = delete;

    // A new font of this file at matrix (text space to device pixels, y
    // downwards) and textMatrix (font size times the text matrix).
    virtual std::unique_ptr<RasterFont> makeFont(const double* matrix,
                                                 const double* textMatrix) = 0;

    // Makes glyphs what this file knows of its program's glyphs, in place
    // of what it learned on its own (for a file opened from a program
    // other files were opened from). A file that keeps nothing of its
    // glyphs ignores it.
    virtual void shareProgramGlyphs(std::shared_ptr<ProgramGlyphs> /*glyphs*/) {}

    void addRef() { incRef(); }
    void release() { releaseRef(this); }

    FontFileId* getId() const { return id.get(); }
    // The file the program was read from, or null for a program in memory.
    const ByteString* getFileName() const { return fileName.get(); }

protected:
    // Takes over id and fileName (either may be null).
    RasterFontFile(std::unique_ptr<FontFileId> id, ByteString* fileName, bool deleteFile);
    virtual ~RasterFontFile();
    template <typename T>
    friend void releaseRef(T* obj);

    std::unique_ptr<FontFileId> id;
    std::unique_ptr<ByteString> fileName;
    bool deleteFile;
};
