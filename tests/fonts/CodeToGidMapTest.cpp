// TrueType code-to-glyph maps of simple fonts: the choice of method and cmap
// subtable over small fonts that fontTools writes, and installed TrueType
// fonts against FreeType (through Debian's Python and ctypes):
// FT_Get_Char_Index in the chosen cmap subtable, FT_Get_Name_Index for the
// "post" names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "fontfile/TrueTypeFontFile.h"
#include "fonts/FontsTestSupport.h"
#include "fonts/PdfFontTestSupport.h"
#include "fonts/PdfSimpleFont.h"
#include "foundation/Memory.h"

namespace {

// stdin: "code value|- method name|-" lines; method U looks the value (the
// Unicode value of the glyph name) up in the last (3,1) or platform-0
// subtable, M (the Mac Roman code of the name) in the last (1,0) subtable;
// then the glyph name when no glyph was found. Prints
// "code gid" lines, or "nocmap" when the font lacks the subtable.
const char* kFreeTypeScript = R"PY(
import ctypes, sys
ft = ctypes.CDLL('libfreetype.so.6')
class CharMap(ctypes.Structure):
    _fields_ = [('face', ctypes.c_void_p), ('encoding', ctypes.c_int),
                ('platform_id', ctypes.c_ushort), ('encoding_id', ctypes.c_ushort)]
class Face(ctypes.Structure):
    _fields_ = [('num_faces', ctypes.c_long), ('face_index', ctypes.c_long),
                ('face_flags', ctypes.c_long), ('style_flags', ctypes.c_long),
                ('num_glyphs', ctypes.c_long), ('family_name', ctypes.c_char_p),
                ('style_name', ctypes.c_char_p), ('num_fixed_sizes', ctypes.c_int),
                ('available_sizes', ctypes.c_void_p), ('num_charmaps', ctypes.c_int),
                ('charmaps', ctypes.POINTER(ctypes.POINTER(CharMap)))]
ft.FT_Get_Char_Index.restype = ctypes.c_uint
ft.FT_Get_Char_Index.argtypes = [ctypes.POINTER(Face), ctypes.c_ulong]
ft.FT_Get_Name_Index.restype = ctypes.c_uint
ft.FT_Get_Name_Index.argtypes = [ctypes.POINTER(Face), ctypes.c_char_p]
ft.FT_Set_Charmap.argtypes = [ctypes.POINTER(Face), ctypes.POINTER(CharMap)]
lib = ctypes.c_void_p()
assert ft.FT_Init_FreeType(ctypes.byref(lib)) == 0
face = ctypes.POINTER(Face)()
assert ft.FT_New_Face(lib, sys.argv[1].encode(), 0, ctypes.byref(face)) == 0
f = face.contents
chosen = {}
for i in range(f.num_charmaps):
    cm = f.charmaps[i].contents
    if (cm.platform_id, cm.encoding_id) == (3, 1) or cm.platform_id == 0:
        chosen['U'] = f.charmaps[i]
    if (cm.platform_id, cm.encoding_id) == (1, 0):
        chosen['M'] = f.charmaps[i]
out = []
for line in sys.stdin:
    code, u, method, name = line.split()
    if method not in chosen:
        print('nocmap'); sys.exit(0)
    ft.FT_Set_Charmap(face, chosen[method])
    gid = ft.FT_Get_Char_Index(face, int(u)) if u != '-' else 0
    if gid == 0 and name != '-':
        gid = ft.FT_Get_Name_Index(face, name.encode())
    out.append('%s %d' % (code, gid))
print('\n'.join(out))
)PY";

// Writes small TrueType fonts with glyphs .notdef, A, B, alpha, Euro (1 to 4)
// and the cmap subtables named on the command line into a folder.
const char* kFontScript = R"PY(
import os, sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable, table__c_m_a_p
fonts = {
    'macuni': [(1, 0, {0x41: 'A'}), (3, 1, {0x41: 'B', 0x3B1: 'alpha', 0x20AC: 'Euro'})],
    'symuni': [(3, 0, {0xF041: 'A'}), (3, 1, {0x41: 'B'})],
    'uni': [(3, 1, {0x41: 'B', 0x42: 'A'})],
    'sym': [(3, 0, {0xF041: 'A', 0x42: 'B'})],
    'none': [],
}
order = ['.notdef', 'A', 'B', 'alpha', 'Euro']
for name, subtables in fonts.items():
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({})
    glyph = TTGlyphPen(None).glyph()
    fb.setupGlyf({g: glyph for g in order})
    fb.setupHorizontalMetrics({g: (500, 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'T', 'styleName': 'R'})
    fb.setupOS2()
    fb.setupPost()
    if subtables:
        cmap = table__c_m_a_p()
        cmap.tableVersion = 0
        cmap.tables = []
        for pid, eid, mapping in subtables:
            st = CmapSubtable.newSubtable(4)
            st.platformID, st.platEncID, st.language, st.cmap = pid, eid, 0, mapping
            cmap.tables.append(st)
        fb.font['cmap'] = cmap
    else:
        del fb.font['cmap']
    fb.save(os.path.join(sys.argv[1], name + '.ttf'))
)PY";

TEST(CodeToGidMapTest, MethodAndSubtableChoice) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveFontTools(), "fontTools (python3-fonttools)");
    qvxtest::TempDir dir;
    std::string out;
    ASSERT_TRUE(qvxtest::runPython(kFontScript, {dir.path()}, &out));
    fontstest::ScopedConfig config;
    struct Case {
        const char* font;
        const char* entries;
        bool embedded;
        int code;
        int glyph;
    };
    const Case cases[] = {
        // Non-symbolic WinAnsi: by Unicode through (3,1); MacRoman: through (1,0).
        {"macuni", "/Encoding /WinAnsiEncoding /FontDescriptor << /Flags 32 >>", false, 0x41, 2},
        {"macuni", "/Encoding /MacRomanEncoding /FontDescriptor << /Flags 32 >>", false, 0x41, 1},
        {"macuni", "/Encoding /MacRomanEncoding /FontDescriptor << /Flags 32 >>", false, 0x10, -1},
        // A name without a glyph-list value: the ToUnicode value is looked up.
        {"macuni", "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /foo] >> "
                   "/ToUnicode 31 0 R /FontDescriptor << /Flags 32 >>", false, 0x41, 4},
        // Symbolic and embedded: direct through (3,0), retried at 0xF000 + code.
        {"symuni", "/Encoding /WinAnsiEncoding", true, 0x41, 1},
        // Symbolic without program: by Unicode through (3,1).
        {"symuni", "/Encoding /WinAnsiEncoding /FontDescriptor << /Flags 4 >>", false, 0x41, 2},
        // No explicit encoding: direct through subtable 0, codes as Unicode values.
        {"uni", "/FontDescriptor << /Flags 32 >>", false, 0x42, 1},
        // Non-symbolic, explicit, only (3,0): direct through it with the retry.
        {"sym", "/Encoding /WinAnsiEncoding /FontDescriptor << /Flags 32 >>", false, 0x41, 1},
        {"sym", "/Encoding /WinAnsiEncoding /FontDescriptor << /Flags 32 >>", false, 0x42, 2},
        // No cmap: the "post" names of named codes, 0 elsewhere.
        {"none", "/Encoding /WinAnsiEncoding", false, 0x41, 1},
        {"none", "/Encoding /WinAnsiEncoding", false, 0x80, 4},
        {"none", "/Encoding /WinAnsiEncoding", false, 0x10, 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = qvxtest::readFile(dir.file(std::string(c.font) + ".ttf"));
        std::string entries = c.entries;
        if (c.embedded) entries += " /FontDescriptor << /Flags 4 /FontFile2 30 0 R >>";
        fontstest::FontDoc doc({{10, "<< /Type /Font /Subtype /TrueType /BaseFont /X " + entries + " >>"}},
                               {{30, {"", bytes}}, {31, {"", "1 beginbfchar <41> <20AC> endbfchar"}}});
        auto font = doc.font(10);
        ASSERT_TRUE(font && font->fontType == PdfFontType::TrueType) << c.font << " " << c.entries;
        std::unique_ptr<TrueTypeFontFile> program(TrueTypeFontFile::make(
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())));
        ASSERT_NE(program, nullptr) << c.font;
        const MemArray<int> map =
            static_cast<PdfSimpleFont*>(font.get())->makeCodeToGidMap(program.get());
        EXPECT_EQ(map[c.code], c.glyph) << c.font << " " << c.entries << " code " << c.code;
    }
}

std::vector<std::string> installedTrueTypeFonts() {
    const auto r = qvxtest::runCommand({"fc-list", "--format", "%{file}\n", ":fontformat=TrueType"});
    std::vector<std::string> files;
    for (const std::string& f : qvxtest::splitLines(r.output)) {
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".ttf") == 0) files.push_back(f);
    }
    std::sort(files.begin(), files.end());
    // A spread of the installed fonts keeps the run short.
    std::vector<std::string> picked;
    const size_t step = files.size() > 8 ? files.size() / 8 : 1;
    for (size_t i = 0; i < files.size(); i += step) picked.push_back(files[i]);
    return picked;
}

TEST(CodeToGidMapTest, AgreesWithFreeType) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("fc-list"), "fc-list (fontconfig)");
    const auto fonts = installedTrueTypeFonts();
    QVX_REQUIRE_REFERENCE(!fonts.empty(), "installed TrueType fonts");
    fontstest::ScopedConfig config;
    qvxtest::TempDir dir;
    const std::string script = dir.file("ft.py");
    qvxtest::writeFile(script, kFreeTypeScript);
    struct Case {
        const char* encoding;
        char method;
    };
    int compared = 0;
    for (const std::string& path : fonts) {
        std::unique_ptr<TrueTypeFontFile> program(TrueTypeFontFile::load(path.c_str()));
        ASSERT_NE(program, nullptr) << path;
        for (const Case c : {Case{"/WinAnsiEncoding", 'U'}, Case{"/MacRomanEncoding", 'M'},
                             Case{"<< /Differences [65 /alpha /Euro /uni20AC 200 /fi /notaname] >>", 'U'}}) {
            fontstest::FontDoc doc({{10, std::string("<< /Type /Font /Subtype /TrueType /BaseFont /X "
                                                     "/FontDescriptor << /Flags 32 >> /Encoding ") +
                                             c.encoding + " >>"}});
            auto font = doc.font(10);
            auto* simple = static_cast<PdfSimpleFont*>(font.get());
            std::ostringstream input;
            for (int code = 0; code < 256; ++code) {
                const char* name = simple->glyphNames[code];
                int u = 0;
                if (name) {
                    u = c.method == 'U' ? config.get()->unicodeForGlyphName(name)
                                        : config.get()->macRomanCodeForName(name);
                }
                if (c.method == 'U' && u == 0) {
                    // No glyph-list value: the code's own Unicode value.
                    const char byte = static_cast<char>(code);
                    uint32_t cc, values[8];
                    int n;
                    double dx, dy, ox, oy;
                    simple->nextChar(&byte, 1, &cc, values, 8, &n, &dx, &dy, &ox, &oy);
                    if (n > 0) u = static_cast<int>(values[0]);
                }
                input << code << ' ' << (u ? std::to_string(u) : "-") << ' ' << c.method << ' '
                      << (name ? name : "-") << '\n';
            }
            const std::string in = dir.file("in.txt");
            qvxtest::writeFile(in, input.str());
            const auto r = qvxtest::runCommand({"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" < \"$3\"",
                                                qvxtest::systemPython(), script, path, in});
            ASSERT_EQ(r.exitCode, 0) << path;
            if (r.output.rfind("nocmap", 0) == 0) continue;
            // The Mac Roman method applies only with a (1,0) subtable.
            const MemArray<int> map = simple->makeCodeToGidMap(program.get());
            const auto lines = qvxtest::splitLines(r.output);
            ASSERT_EQ(lines.size(), 256u) << path;
            for (int code = 0; code < 256; ++code) {
                const int expected = std::stoi(lines[code].substr(lines[code].find(' ') + 1));
                EXPECT_EQ(map[code] < 0 ? 0 : map[code], expected)
                    << path << " " << c.encoding << " code " << code;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
