// FontSource: where a font program comes from when a loader opens it: a file
// on disk (an installed font, or a file of ours marked for deletion) or a
// block of bytes in memory (an embedded program). A source handed to a
// loader belongs to the loader from then on: its block is freed, and a file
// marked for deletion removed, when loading fails or when the font file that
// took it over is destroyed.
#pragma once

struct FontSource {
    // A file; deleteFile marks a file of ours that goes when it is done with.
    static FontSource file(const char* path, bool deleteFile) {
        FontSource s;
        s.fileName = path;
        s.deleteFile = deleteFile;
        return s;
    }
    // A memAlloc block of length bytes; the loader takes it over.
    static FontSource memory(unsigned char* data, int length) {
        FontSource s;
        s.data = data;
        s.length = length;
        return s;
    }
    bool inMemory() const { return fileName == nullptr; }

    const char* fileName = nullptr;
    bool deleteFile = false;
    unsigned char* data = nullptr;
    int length = 0;
};

// Gives up a source that no font file took over: frees its block and removes
// its file when it was marked for deletion.
void discardFontSource(const FontSource& source);
