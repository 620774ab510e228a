/*
 * Supplies the font tests with programs in five forms, built from three installed fonts.
 * loadProgram either passes a path to the engine or first builds a block in memory, going through
 * readBlock, cffTable and copyBlock, and then moves that block into a FontSource. The Type 1 and
 * CFF forms share the table from testEncoding, while the TrueType form carries its own
 * code-to-glyph map.
 */
#include "FontTestSupport.h"

#include <cstring>
#include <memory>
#include <utility>
#include <unistd.h>

#include "fontfile/CffFontFile.h"
#include "fontfile/TrueTypeFontFile.h"
#include "foundation/Memory.h"
#include "raster/fonts/FontEngine.h"

namespace fonttest {

std::string nimbusSansType1() { return "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"; }
std::string nimbusRomanOpenType() {
    return "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
}
std::string dejaVuSans() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

// True only when all three files are readable, so one absent font rules out even tests that use
// the other two.
bool haveFonts() {
    return access(nimbusSansType1().c_str(), R_OK) == 0 &&
           access(nimbusRomanOpenType().c_str(), R_OK) == 0 &&
           access(dejaVuSans().c_str(), R_OK) == 0;
}

// The table is static and filled on the first call, so the returned pointers stay valid after it.
// Codes without a name stay null.
const char* const* testEncoding() {
    static char storage[256][2];
    static const char* names[256];
    static bool made = false;
    if (!made) {
        for (int c = 0; c < 256; ++c) {
            names[c] = nullptr;
            // A letter's glyph name is the letter itself, so 'A' (65) gets the two-byte string "A"
            // in storage[65].
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                storage[c][0] = char(c);
                storage[c][1] = 0;
                names[c] = storage[c];
            }
        }
        names['&'] = "ampersand";
        names['8'] = "eight";
        made = true;
    }
    return names;
}

MemArray<unsigned char> readBlock(const std::string& path, int* length) {
    return FontFileBase::readWholeFile(path.c_str(), length);
}

namespace {

// The stream is the std::string being filled. The explicit length keeps zero bytes in binary font
// data.
void appendString(void* stream, const char* data, int length) {
    static_cast<std::string*>(stream)->append(data, size_t(length));
}

MemArray<unsigned char> copyBlock(const void* data, int length) {
    MemArray<unsigned char> block(static_cast<unsigned char*>(memAlloc(length)));
    std::memcpy(block.get(), data, size_t(length));
    return block;
}

// The "CFF " table of the OpenType font, as a new block.
MemArray<unsigned char> cffTable(int* length) {
    int otfLength = 0;
    const MemArray<unsigned char> otf = readBlock(nimbusRomanOpenType(), &otfLength);
    if (!otf) return nullptr;
    TrueTypeFontFile* tt = TrueTypeFontFile::make(otf.get(), otfLength);
    const unsigned char* cff = nullptr;
    MemArray<unsigned char> result;
    // Copied while tt and otf are still alive, so the result depends on neither. If the table is
    // not found, the result stays null.
    if (tt && tt->findCffTable(&cff, length)) result = copyBlock(cff, *length);
    delete tt;
    return result;
}

}  // namespace

// TestId compares by number, so programs that must stay distinct need different idNumber values.
RasterFontFile* loadProgram(FontEngine& engine, Program program, int idNumber) {
    auto id = std::make_unique<TestId>(idNumber);
    switch (program) {
    case Program::Type1File:
        return engine.loadType1Font(
            std::move(id), FontSource::file(nimbusSansType1().c_str(), false), testEncoding());
    case Program::OpenTypeFile:
        return engine.loadType1Font(
            std::move(id), FontSource::file(nimbusRomanOpenType().c_str(), false), testEncoding());
    case Program::BareCff: {
        int length = 0;
        MemArray<unsigned char> cff = cffTable(&length);
        return engine.loadType1Font(std::move(id), FontSource::memory(std::move(cff), length),
                                    testEncoding());
    }
    case Program::CffAsType1: {
        int length = 0;
        MemArray<unsigned char> cff = cffTable(&length);
        std::string type1;
        CffFontFile* font = cff ? CffFontFile::make(cff.get(), length) : nullptr;
        if (font) font->writeType1Font("NimbusRoman-Regular", nullptr, 1, appendString, &type1);
        delete font;
        // Released only after the font made from these bytes is deleted.
        cff.reset();
        MemArray<unsigned char> block;
        if (!type1.empty()) block = copyBlock(type1.data(), int(type1.size()));
        return engine.loadType1Font(std::move(id),
                                    FontSource::memory(std::move(block), int(type1.size())),
                                    testEncoding());
    }
    case Program::TrueTypeMemory: {
        int length = 0;
        MemArray<unsigned char> ttf = readBlock(dejaVuSans(), &length);
        MemArray<int> map(static_cast<int*>(memAllocArray(256, int(sizeof(int)))));
        TrueTypeFontFile* tt = ttf ? TrueTypeFontFile::make(ttf.get(), length) : nullptr;
        int sub = -1;
        for (int i = 0; tt && i < tt->cmapCount(); ++i) {
            // Platform 3, encoding 1 is the Windows Unicode cmap; if several match, the last one
            // wins.
            if (tt->cmapPlatformId(i) == 3 && tt->cmapEncodingId(i) == 1) sub = i;
        }
        // Codes are looked up as Unicode values, 65 as U+0041; without a usable cmap every entry
        // is glyph 0.
        for (int c = 0; c < 256; ++c) map[c] = tt && sub >= 0 ? tt->glyphForCode(sub, c) : 0;
        delete tt;
        return engine.loadTrueTypeFont(std::move(id), FontSource::memory(std::move(ttf), length), 0,
                                       std::move(map), 256);
    }
    }
    // Reached only for a value outside the enumerators, since each case returns.
    return nullptr;
}

}  // namespace fonttest
