// FontSource: where a font program comes from when a loader opens it: a file
// on disk (an installed font, or a file of ours marked for deletion) or a
// block of bytes in memory (an embedded program). A source handed to a
// loader belongs to the loader from then on: its block is freed, and a file
// marked for deletion removed, when loading fails or when the font file that
// took it over is destroyed. A source holds its block: it moves, it is not
// copied.
#pragma once

#include <memory>
#include <utility>

#include "fontfile/InstalledFontCache.h"
#include "foundation/Memory.h"

struct FontSource {
    // A file; deleteFile marks a file of ours that goes when it is done with.
    static FontSource file(const char* path, bool deleteFile) {
        FontSource s;
        s.fileName = path;
        s.deleteFile = deleteFile;
        return s;
    }
    // A block of length bytes.
    static FontSource memory(MemArray<unsigned char> data, int length) {
        FontSource s;
        s.data = std::move(data);
        s.length = length;
        return s;
    }
    // length bytes that stay as long as a share of them is held.
    static FontSource shared(std::shared_ptr<const unsigned char> bytes, int length) {
        FontSource s;
        s.sharedData = std::move(bytes);
        s.length = length;
        return s;
    }
    // A program of pieces that another owner shares out.
    static FontSource pieces(std::shared_ptr<const PiecedProgram> program) {
        FontSource s;
        s.length = program ? static_cast<int>(program->length()) : 0;
        s.pieced = std::move(program);
        return s;
    }
    bool inMemory() const { return fileName == nullptr; }
    // The bytes of a source in memory.
    const unsigned char* bytes() const { return sharedData ? sharedData.get() : data.get(); }

    const char* fileName = nullptr;
    bool deleteFile = false;
    MemArray<unsigned char> data;
    std::shared_ptr<const unsigned char> sharedData;
    std::shared_ptr<const PiecedProgram> pieced;
    int length = 0;
};

// Gives up a source that no font file took over: removes its file when it
// was marked for deletion (its block goes with the source).
void discardFontSource(const FontSource& source);
