// OpenType fonts with CFF outlines: the "CFF " table is handed to the CFF
// reader for the CID-to-glyph map and the PostScript conversions.
#include "fontfile/TrueTypeFontFile.h"

#include "fontfile/CffFontFile.h"

#include <memory>

namespace {

// A parsed CFF reader over the font's "CFF " table, or null.
std::unique_ptr<CffFontFile> cffOf(const TrueTypeFontFile& font) {
    const unsigned char* cff = nullptr;
    int cffLength = 0;
    if (!font.findCffTable(&cff, &cffLength)) return nullptr;
    return std::unique_ptr<CffFontFile>(CffFontFile::make(cff, cffLength));
}

}  // namespace

MemArray<int> TrueTypeFontFile::makeCidToGidMap(int* outCount) const {
    *outCount = 0;
    std::unique_ptr<CffFontFile> cff = cffOf(*this);
    if (!cff) return nullptr;
    return cff->makeCidToGidMap(outCount);
}

void TrueTypeFontFile::writeType1Font(const char* psName, const char* const* newEncoding, int hex,
                                      FontWriteFunc outputFunc, void* outputStream) const {
    std::unique_ptr<CffFontFile> cff = cffOf(*this);
    if (cff) cff->writeType1Font(psName, newEncoding, hex, outputFunc, outputStream);
}

void TrueTypeFontFile::writeCidType0Font(const char* psName, const int* cidToGid, int cidCount,
                                         FontWriteFunc outputFunc, void* outputStream) const {
    std::unique_ptr<CffFontFile> cff = cffOf(*this);
    if (cff) cff->writeCidType0Font(psName, cidToGid, cidCount, outputFunc, outputStream);
}

void TrueTypeFontFile::writeCffType0Font(const char* psName, const int* cidToGid, int cidCount,
                                         FontWriteFunc outputFunc, void* outputStream) const {
    std::unique_ptr<CffFontFile> cff = cffOf(*this);
    if (cff) cff->writeType0Font(psName, cidToGid, cidCount, outputFunc, outputStream);
}
