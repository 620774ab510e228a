// LazyGlyphMap: a map from character codes (or CIDs) to glyph indices whose
// entries are worked out when a code is first drawn and kept from then on.
// It serves fonts whose whole map would cost far more than the codes a
// document shows: a CID font drawn with an installed stand-in program,
// whose 65536 codes each go through a Unicode map and the program's
// character map. A font file owns its map; like the font file, it belongs
// to one thread at a time.
#pragma once

#include <vector>

#include "foundation/Memory.h"

class LazyGlyphMap {
public:
    // A map of codes 0 to length - 1.
    explicit LazyGlyphMap(int length);
    virtual ~LazyGlyphMap();
    LazyGlyphMap(const LazyGlyphMap&) = delete;
    LazyGlyphMap& operator=(const LazyGlyphMap&) = delete;

    int length() const { return count; }
    // The glyph of code, 0 <= code < length().
    int glyphOf(int code);

protected:
    // The glyph of code, asked once per code.
    virtual int resolve(int code) = 0;

private:
    // The entries in blocks made when a code of theirs is first asked for
    // (a document shows a few hundred of 65536 codes); unknownEntry until
    // resolved.
    static constexpr int blockSize = 256;
    std::vector<MemArray<int>> blocks;
    int count;
};
