#include "raster/fonts/EmbeddedFontProgram.h"

#include "document/Stream.h"
#include "foundation/Memory.h"

unsigned char* readEmbeddedFontProgram(Stream* stream, int* length) {
    *length = 0;
    unsigned char* data = nullptr;
    int size = 0;
    int capacity = 0;
    bool tooLarge = false;
    stream->reset();
    try {
        for (;;) {
            if (size == capacity) {
                if (capacity >= maxEmbeddedFontProgram) {
                    // Full: one more byte means the program is over the cap.
                    tooLarge = stream->readChar() >= 0;
                    break;
                }
                const int grown = capacity ? capacity * 2 : 65536;
                capacity = grown < maxEmbeddedFontProgram ? grown : maxEmbeddedFontProgram;
                data = static_cast<unsigned char*>(memRealloc(data, capacity));
            }
            const int n = stream->readBlock(reinterpret_cast<char*>(data) + size, capacity - size);
            if (n <= 0) break;
            size += n;
        }
    } catch (...) {
        stream->close();
        memFree(data);
        throw;
    }
    stream->close();
    if (tooLarge || size == 0) {
        memFree(data);
        return nullptr;
    }
    *length = size;
    return data;
}
