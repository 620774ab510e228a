// Font programs through the rasterizer's font engine: identified by their
// bytes, loaded by the matching loader (from memory, the TrueType ones
// through the repaired copy), then glyphs rendered under two matrices and
// their outlines taken.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include <cstring>
#include <memory>

#include "fontfile/FontFileIdentify.h"
#include "foundation/Memory.h"
#include "raster/fonts/FontEngine.h"
#include "raster/fonts/FontFileId.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFont.h"
#include "raster/fonts/RasterFontFile.h"
#include "raster/scan/RasterPath.h"

namespace {

// Matches by address, so two ids are equal only when they are the same object, and ids made by
// separate loads stay distinct.
class FuzzFontId : public FontFileId {
public:
    bool matches(const FontFileId* other) const override { return other == this; }
};


// Picks a loader from the identified type and hands it a heap copy of the input. The probe reads
// through its own ByteSource, so the copy still starts at the first byte. The result may be null,
// which the caller tests.
RasterFontFile* load(FontEngine& engine, const uint8_t* data, size_t size) {
    qvxfuzz::ByteSource probe{data, size, 0};
    const FontFileType type = identifyFontStream(qvxfuzz::nextByte, &probe);
    MemArray<unsigned char> block(static_cast<unsigned char*>(memAlloc(int(size))));
    std::memcpy(block.get(), data, size);
    FontSource source = FontSource::memory(std::move(block), int(size));
    switch (type) {
    case FontFileType::CffCid:
        return engine.loadCidFont(std::make_unique<FuzzFontId>(), std::move(source));
    case FontFileType::OpenTypeCffCid:
        return engine.loadOpenTypeCidFont(std::make_unique<FuzzFontId>(), std::move(source),
                                          nullptr, 0);
    case FontFileType::TrueType:
    case FontFileType::TrueTypeCollection:
        return engine.loadTrueTypeFont(std::make_unique<FuzzFontId>(), std::move(source), 0,
                                       nullptr, 0);
    // Whatever the probe returns besides the four types above, the Type 1 loader gets the bytes.
    default:
        return engine.loadType1Font(std::make_unique<FuzzFontId>(), std::move(source), nullptr);
    }
}

}  // namespace

QVX_FUZZ_TARGET(rasterfont) {
    // The cap of 4194304 bytes also keeps size within int, which load casts it to.
    if (size == 0 || size > (1u << 22)) return 0;
    try {
        FontEngine engine(true, false, true);
        RasterFontFile* file = load(engine, data, size);
        if (!file) return 0;
        const double flip[6] = {1, 0, 0, -1, 0, 0};
        // A plain scale by 14, then a skewed matrix with determinant 20 * 31 - 9 * (-5) = 665.
        const double mats[2][4] = {{14, 0, 0, 14}, {20, 9, -5, 31}};
        for (const auto& t : mats) {
            RasterFont* font = engine.getFont(file, t, flip);
            for (int code = 0; code < 64; ++code) {
                GlyphBitmap glyph;
                (void)font->getGlyph(code, code & 3, 0, &glyph);
                // The second getGlyph argument cycles through 0 to 3 (code 5 gives 1). Outlines
                // are taken for every eighth code, 0 to 56, so eight per matrix, and each is
                // deleted here.
                if ((code & 7) == 0) delete font->getGlyphPath(code);
            }
        }
        // Released only after both matrices are done, because the fonts in the loop were obtained
        // from this file.
        file->release();
    } catch (const MemoryException&) {
    }
    return 0;
}
