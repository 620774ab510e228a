// Fonts and helpers shared by the font-engine tests: the installed URW and
// DejaVu programs, loading each kind of program through a FontEngine, and a
// test id.
#pragma once

#include <string>

#include "foundation/Memory.h"
#include "raster/fonts/FontFileId.h"

class FontEngine;
class RasterFontFile;

namespace fonttest {

std::string nimbusSansType1();    // URW Type 1 (.t1)
std::string nimbusRomanOpenType();  // URW OpenType CFF (.otf)
std::string dejaVuSans();         // DejaVu TrueType
bool haveFonts();

// The ways a program reaches the engine.
enum class Program {
    Type1File,      // a .t1 file by path
    OpenTypeFile,   // an .otf file by path, through the Type 1 loader
    BareCff,        // the "CFF " table of the .otf, in memory
    CffAsType1,     // that table converted to a Type 1 font, in memory
    TrueTypeMemory, // the .ttf's bytes in memory, with a code map from its cmap
};

// 256 glyph names: letters, digits and '&' under their ASCII codes.
const char* const* testEncoding();

// Loads the program through the engine; null when it does not load.
RasterFontFile* loadProgram(FontEngine& engine, Program program, int idNumber);

// The whole file as a block.
MemArray<unsigned char> readBlock(const std::string& path, int* length);

// An id that counts the live ones, so that a test sees a loader release
// what it was handed (a double release trips the address sanitizer).
class TestId : public FontFileId {
public:
    explicit TestId(int n) : number(n) { ++live; }
    ~TestId() override { --live; }
    static inline int live = 0;
    bool matches(const FontFileId* other) const override {
        const TestId* o = dynamic_cast<const TestId*>(other);
        return o && o->number == number;
    }
    int number;
};

}  // namespace fonttest
