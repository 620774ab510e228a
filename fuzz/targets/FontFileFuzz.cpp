// The font-file readers and their converters over arbitrary bytes: the
// identification probe, Type 1 programs (header, whole reading, rebuilt
// program), CFF fonts (to Type 1, CIDFontType 0 and Type 0) and TrueType or
// OpenType fonts (to Type 42, CIDFontType 2, Type 0 and a repaired file).
// The converters write into a sink that only counts.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "fontfile/CffFontFile.h"
#include "fontfile/FontFileIdentify.h"
#include "fontfile/TrueTypeFontFile.h"
#include "fontfile/Type1FontFile.h"
#include "foundation/Memory.h"

namespace {

void countBytes(void* stream, const char* /*data*/, int length) {
    *static_cast<long long*>(stream) += length;
}

int fontLength(size_t size) { return static_cast<int>(size); }


}  // namespace

QVX_FUZZ_TARGET(type1) {
    if (size > (1u << 22)) return 0;
    try {
        qvxfuzz::ByteSource source{data, size, 0};
        (void)identifyFontStream(qvxfuzz::nextByte, &source);
        const std::unique_ptr<Type1FontFile> font = Type1FontFile::make(data, fontLength(size));
        if (font) {
            (void)font->getName();
            (void)font->getEncoding();
            // The readings of the whole program, with a clear-text length
            // taken from the data (as a font stream's Length1 may say).
            if (size > 0) font->setClearTextLength(static_cast<long>(data[0]) * 64);
            (void)font->glyphNamesInOrder();
            (void)font->readsCleanly();
            long long written = 0;
            font->writeRebuiltFont("F", countBytes, &written);
        }
    } catch (const MemoryException&) {
    }
    return 0;
}

QVX_FUZZ_TARGET(cff) {
    if (size > (1u << 22)) return 0;
    try {
        CffFontFile* font = CffFontFile::make(data, fontLength(size));
        if (!font) return 0;
        long long written = 0;
        (void)font->getName();
        (void)font->getEncoding();
        int count = 0;
        const MemArray<int> cidMap = font->makeCidToGidMap(&count);
        font->writeType1Font(nullptr, nullptr, 1, countBytes, &written);
        font->writeCidType0Font(nullptr, cidMap.get(), count, countBytes, &written);
        font->writeType0Font(nullptr, cidMap.get(), count, countBytes, &written);
        delete font;
    } catch (const MemoryException&) {
    }
    return 0;
}

QVX_FUZZ_TARGET(truetype) {
    if (size > (1u << 22)) return 0;
    try {
        TrueTypeFontFile* font = TrueTypeFontFile::make(data, fontLength(size));
        if (!font) return 0;
        long long written = 0;
        for (int i = 0; i < font->cmapCount(); ++i) {
            for (int code = 0; code < 256; ++code) (void)font->glyphForCode(i, code);
        }
        (void)font->glyphForName("A");
        int count = 0;
        const MemArray<int> cidMap = font->makeCidToGidMap(&count);
        font->writeType42Font(nullptr, nullptr, nullptr, countBytes, &written);
        font->writeCidType2Font(nullptr, cidMap.get(), count, false, countBytes, &written);
        font->writeType0Font(nullptr, cidMap.get(), count, true, countBytes, &written);
        font->writeTrueTypeFile(countBytes, &written);
        if (font->isOpenTypeCff()) {
            font->writeType1Font(nullptr, nullptr, 0, countBytes, &written);
        }
        delete font;
    } catch (const MemoryException&) {
    }
    return 0;
}
