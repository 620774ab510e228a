// The glyph of a TrueType program for each code of a simple font: the cmap
// subtable and method follow the font's encoding and Symbolic flag (ISO
// 32000-1, 9.6.6.4), with the program's "post" glyph names as the last resort.
#include <memory>

#include "fontfile/TrueTypeFontFile.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/PdfSimpleFont.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"

// Fills a 256-entry array in three stages: it notes which cmap subtables the program has, picks
// one subtable and one way to turn a code into a lookup key, then applies that choice to each
// code. The key is the code itself, the Mac Roman code of its glyph name, or a Unicode value.
// Codes left without a glyph get a second lookup by glyph name, so the encoding and codeToUnicode
// must be settled before the call.
MemArray<int> PdfSimpleFont::makeCodeToGidMap(const TrueTypeFontFile* program) const {
    MemArray<int> map(static_cast<int*>(memAllocArray(256, sizeof(int))));
    for (int code = 0; code < 256; ++code) map[code] = 0;
    EngineConfig* config = currentEngineConfig();

    // The last subtable of each kind.
    int unicodeTable = -1, symbolTable = -1, macRomanTable = -1;
    for (int i = 0; i < program->cmapCount(); ++i) {
        const int platform = program->cmapPlatformId(i);
        const int encoding = program->cmapEncodingId(i);
        if ((platform == 3 && encoding == 1) || platform == 0) unicodeTable = i;
        if (platform == 3 && encoding == 0) symbolTable = i;
        if (platform == 1 && encoding == 0) macRomanTable = i;
    }

    enum class Method { Direct, MacRoman, Unicode };
    Method method = Method::Direct;
    int table = 0;
    const bool symbolic = (descriptorFlags & fontflags::symbolic) != 0;
    const bool embedded = embeddedRef.number >= 0;
    // The order of these tests decides: an explicit Mac Roman base takes the (1,0) subtable even
    // when a Unicode subtable exists.
    if (encodingExplicit && macRomanBase && macRomanTable >= 0) {
        method = Method::MacRoman;
        table = macRomanTable;
    } else if (encodingExplicit && unicodeTable >= 0 && (!symbolic || !embedded)) {
        method = Method::Unicode;
        table = unicodeTable;
    } else if (encodingExplicit && !symbolic && macRomanTable >= 0) {
        method = Method::MacRoman;
        table = macRomanTable;
    } else if (encodingExplicit && !symbolic) {
        table = 0;
    } else {
        // An embedded symbolic font can land here even with an explicit encoding; its codes are
        // then looked up directly.
        table = symbolTable >= 0 ? symbolTable : macRomanTable >= 0 ? macRomanTable : 0;
    }

    for (int code = 0; code < 256; ++code) {
        const char* name = glyphNames[code];
        switch (method) {
            case Method::Direct:
                map[code] = program->glyphForCode(table, code);
                // Symbol subtables often place their codes from 0xF000 up, so code 0x41 that finds
                // nothing is tried again as 0xF041.
                if (map[code] == 0) map[code] = program->glyphForCode(table, 0xF000 + code);
                break;
            case Method::MacRoman:
                if (!name) {
                    map[code] = -1;
                } else if (const int mac = config ? config->macRomanCodeForName(name) : 0) {
                    map[code] = program->glyphForCode(table, mac);
                }
                break;
            case Method::Unicode: {
                uint32_t u = 0;
                if (name && config) u = static_cast<uint32_t>(config->unicodeForGlyphName(name));
                if (u == 0) {
                    uint32_t values[1];
                    if (codeToUnicode->lookup(static_cast<uint32_t>(code), values, 1) > 0) {
                        u = values[0];
                    }
                }
                map[code] = u ? program->glyphForCode(table, static_cast<int>(u)) : -1;
                break;
            }
        }
        // A named code replaces its 0 or -1 here with the result of the name lookup, so -1 from
        // the branches above survives only for nameless codes.
        if (map[code] <= 0 && name) map[code] = program->glyphForName(name);
    }
    return map;
}
