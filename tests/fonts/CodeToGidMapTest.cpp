// TrueType code-to-glyph maps of simple fonts over installed TrueType fonts,
// against FreeType (through Debian's Python and ctypes): FT_Get_Char_Index in
// the chosen cmap subtable, FT_Get_Name_Index for the "post" names.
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
            int* map = simple->makeCodeToGidMap(program.get());
            const auto lines = qvxtest::splitLines(r.output);
            ASSERT_EQ(lines.size(), 256u) << path;
            for (int code = 0; code < 256; ++code) {
                const int expected = std::stoi(lines[code].substr(lines[code].find(' ') + 1));
                EXPECT_EQ(map[code] < 0 ? 0 : map[code], expected)
                    << path << " " << c.encoding << " code " << code;
            }
            memFree(map);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
