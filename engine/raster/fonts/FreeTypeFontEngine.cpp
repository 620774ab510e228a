/*
 * Owns the FreeType library handle and prepares font programs before FreeTypeFontFile opens them.
 * Type 1 programs pass straight through, CID fonts may first get a map from CID to glyph index,
 * and TrueType programs are rewritten in repaired form unless the caller says they are already
 * prepared. Each path ends in a static loader of FreeTypeFontFile, which takes over the id and the
 * source. The font files refer back to this engine for its antialiasing and hinting settings, so
 * it has to outlive them.
 */
#include "raster/fonts/FreeTypeFontEngine.h"

#include <cstring>
#include <memory>
#include <utility>

#include "fontfile/CffFontFile.h"
#include "fontfile/InstalledFontCache.h"
#include "fontfile/TrueTypeFontFile.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"
#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FreeTypeFontFile.h"

namespace {

// The bytes of a source: its block, or its file read whole (a new block in
// *owned).
const unsigned char* sourceBytes(const FontSource& source, int* length,
                                 MemArray<unsigned char>* owned) {
    // The pointer returned is borrowed: from the source when it is in memory, otherwise from
    // *owned. Whichever it is must stay in place while the bytes are read. Callers check the
    // result for null.
    owned->reset();
    if (source.inMemory()) {
        *length = source.length;
        return source.bytes();
    }
    *owned = FontFileBase::readWholeFile(source.fileName, length);
    return owned->get();
}

// The length is tested first so that a block shorter than the four-byte tag is not read past its
// end.
bool isCollection(const unsigned char* bytes, int length) {
    return length >= 4 && std::memcmp(bytes, "ttcf", 4) == 0;
}

}  // namespace

FreeTypeFontEngine::FreeTypeFontEngine(FT_Library lib, bool aa, bool noHinting)
    : antialias(aa), hintingDisabled(noHinting), library(lib) {
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(library, &major, &minor, &patch);
    // True for FreeType 2.1.8 and later, where a CID can be given as the glyph index and no map is
    // needed. 2.1.7 fails on the patch number, 2.10.0 passes on the minor number alone, and 3.0
    // would pass on the major.
    useCids = major > 2 || (major == 2 && (minor > 1 || (minor == 1 && patch > 7)));
}

std::unique_ptr<FreeTypeFontEngine> FreeTypeFontEngine::init(bool antialias, bool hintingDisabled) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return nullptr;
    // Closes the library if creating the engine throws. On a normal return the engine holds the
    // handle and its destructor closes it.
    UnwindGuard unwind([lib] { FT_Done_FreeType(lib); });
    // The constructor is the engine's own: make_unique cannot reach it.
    return std::unique_ptr<FreeTypeFontEngine>(new FreeTypeFontEngine(lib, antialias, hintingDisabled));
}

// This also destroys whatever faces and sizes the library still has, so fonts and font files have
// to be gone before it runs.
FreeTypeFontEngine::~FreeTypeFontEngine() { FT_Done_FreeType(library); }

RasterFontFile* FreeTypeFontEngine::loadType1Font(std::unique_ptr<FontFileId> id,
                                                  FontSource source,
                                                  const char* const* encoding) {
    return FreeTypeFontFile::loadType1Font(this, std::move(id), std::move(source), encoding);
}

RasterFontFile* FreeTypeFontEngine::loadType1FontByUnicode(std::unique_ptr<FontFileId> id,
                                                           FontSource source,
                                                           const uint32_t* unicodes, int count) {
    return FreeTypeFontFile::loadType1FontByUnicode(this, std::move(id), std::move(source),
                                                    unicodes, count);
}

// Builds the CID to glyph index map from the program itself: from the CFF data inside an OpenType
// file when openType is set, otherwise from a bare CFF program. The result is null, with *length
// 0, when the bytes cannot be read or parsed, or when the OpenType file is not a CFF one. The
// source is only read and stays with the caller.
MemArray<int> FreeTypeFontEngine::makeCffCidMap(const FontSource& source, bool openType,
                                                int* length) const {
    *length = 0;
    int count = 0;
    MemArray<unsigned char> owned;
    const unsigned char* bytes = sourceBytes(source, &count, &owned);
    MemArray<int> map;
    if (bytes && openType) {
        // The reader works on borrowed bytes, so it is scoped to end before owned does.
        std::unique_ptr<TrueTypeFontFile> tt(TrueTypeFontFile::make(bytes, count));
        if (tt && tt->isOpenTypeCff()) map = tt->makeCidToGidMap(length);
    } else if (bytes) {
        std::unique_ptr<CffFontFile> cff(CffFontFile::make(bytes, count));
        if (cff) map = cff->makeCidToGidMap(length);
    }
    // Keeps the length in step with the map, whatever makeCidToGidMap left in it.
    if (!map) *length = 0;
    return map;
}

RasterFontFile* FreeTypeFontEngine::loadCidFont(std::unique_ptr<FontFileId> id,
                                                FontSource source) {
    // A bare CFF program brings no map of its own, hence the null map and openType false.
    return loadOpenTypeCidFont(std::move(id), std::move(source), nullptr, 0, false);
}

RasterFontFile* FreeTypeFontEngine::loadOpenTypeCidFont(std::unique_ptr<FontFileId> id,
                                                        FontSource source, MemArray<int> cidToGid,
                                                        int cidToGidLength) {
    return loadOpenTypeCidFont(std::move(id), std::move(source), std::move(cidToGid),
                               cidToGidLength, true);
}

// Without CIDs as glyph indices the map comes from the program's charset.
RasterFontFile* FreeTypeFontEngine::loadOpenTypeCidFont(std::unique_ptr<FontFileId> id,
                                                        FontSource source, MemArray<int> cidToGid,
                                                        int cidToGidLength, bool openType) {
    // A map from the caller takes precedence. With useCids set and no map given, the null map goes
    // on as it is.
    if (!cidToGid && !useCids) {
        // Until loadCidFont is called the source is still ours, so an exception while the map is
        // being made must discard it. The guard's scope ends before the source is moved away.
        UnwindGuard unwind([&] { discardFontSource(source); });
        cidToGid = makeCffCidMap(source, openType, &cidToGidLength);
    }
    return FreeTypeFontFile::loadCidFont(this, std::move(id), std::move(source),
                                         std::move(cidToGid), cidToGidLength);
}

// FreeType opens the program as our TrueType reader repairs it (sorted glyph
// locations, required tables present), held in memory. A collection is
// repaired only for its first font; another font of a collection is opened
// from the original bytes, where FreeType finds it by its index.
RasterFontFile* FreeTypeFontEngine::loadTrueTypeFont(std::unique_ptr<FontFileId> id,
                                                     FontSource source, int faceIndex,
                                                     MemArray<int> codeToGid, int codeToGidLength) {
    // What was handed over goes here unless it reaches the font file.
    ScopeGuard dropSource([&] { discardFontSource(source); });
    MemArray<unsigned char> repaired;
    int repairedLength = 0;

    int length = 0;
    MemArray<unsigned char> owned;
    // These bytes belong to source or to owned, and neither may be moved or reset until the reader
    // below is gone; the inner block sees to that.
    const unsigned char* bytes = sourceBytes(source, &length, &owned);
    bool ok = false;
    bool useOriginal = false;
    bool isCollectionProgram = false;
    {
        std::unique_ptr<TrueTypeFontFile> tt(bytes ? TrueTypeFontFile::make(bytes, length)
                                                   : nullptr);
        if (tt) {
            isCollectionProgram = isCollection(bytes, length);
            // Font 2 of a collection keeps the original bytes and its index 2. Font 0 of the same
            // collection goes through the repair, as does a program that is not a collection,
            // whatever its index.
            if (faceIndex > 0 && isCollectionProgram) {
                useOriginal = true;
                ok = true;
            } else {
                repaired = writeRepairedTrueType(*tt, length, &repairedLength);
                ok = repaired != nullptr;
            }
        }
    }
    // dropSource is still armed here, so a program that cannot be read or repaired has its marked
    // file removed on the way out.
    if (!ok) return nullptr;
    FontSource program;
    // From here each branch disposes of the source itself; left armed, the guard would discard it
    // a second time on return.
    dropSource.dismiss();
    if (useOriginal) {
        if (source.inMemory()) {
            program = std::move(source);
        } else {
            // The bytes already read from disk become the program, so the file is no longer needed
            // and goes if it was marked.
            program = FontSource::memory(std::move(owned), length);
            discardFontSource(FontSource::file(source.fileName, source.deleteFile));
        }
    } else {
        owned.reset();
        program = FontSource::memory(std::move(repaired), repairedLength);
        // Only the repaired copy stays: the original goes at once.
        discardFontSource(source);
        // source is a parameter and would otherwise hold the original until this function returns,
        // all through the opening of the repaired copy. Resetting sharedData gives up only our
        // share.
        source.data.reset();
        source.sharedData.reset();
    }
    // The repaired copy of a collection holds its first font alone.
    const int index = useOriginal || !isCollectionProgram ? faceIndex : 0;
    // The index is forced to 0 only for a repaired collection; otherwise the caller's faceIndex is
    // passed on.
    return FreeTypeFontFile::loadTrueTypeFont(this, std::move(id), std::move(program), index,
                                              std::move(codeToGid), codeToGidLength);
}

// Opens the program exactly as handed over, without the reading and repair that loadTrueTypeFont
// does, so the caller must have done what preparation it needs.
RasterFontFile* FreeTypeFontEngine::loadPreparedTrueTypeFont(std::unique_ptr<FontFileId> id,
                                                             FontSource program, int faceIndex,
                                                             MemArray<int> codeToGid,
                                                             int codeToGidLength,
                                                             std::unique_ptr<LazyGlyphMap> lazyMap) {
    FreeTypeFontFile* file =
        FreeTypeFontFile::loadTrueTypeFont(this, std::move(id), std::move(program), faceIndex,
                                           std::move(codeToGid), codeToGidLength);
    // The lazy map is attached only once the file exists; if loading failed, it is freed with the
    // parameter.
    if (file && lazyMap) file->setLazyMap(std::move(lazyMap));
    return file;
}
