/*
 * Sets up and tears down an opened font program, or drops an unopened source, unlinking a file
 * marked for deletion.
 */
#include "raster/fonts/RasterFontFile.h"

#include <unistd.h>

#include <utility>

#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FontSource.h"

RasterFontFile::RasterFontFile(std::unique_ptr<FontFileId> fileId, ByteString* name, bool del)
    : id(std::move(fileId)), fileName(name), deleteFile(del) {}

RasterFontFile::~RasterFontFile() {
    // Members are destroyed after this body, so the name is still readable.
    if (fileName && deleteFile) unlink(fileName->cString());
}

void discardFontSource(const FontSource& source) {
    if (source.fileName && source.deleteFile) unlink(source.fileName);
}
