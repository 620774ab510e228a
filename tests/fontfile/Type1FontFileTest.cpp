#include "fontfile/Type1FontFile.h"

#include "FontFileTestUtil.h"
#include "fontfile/FontFileTables.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"
#include "support/Type1Programs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace fontfiletest;

namespace {

// Gives the reader an exact-size heap copy of the data, so that a read past
// the end shows up under AddressSanitizer; the copy outlives the reader.
class Reader {
public:
    explicit Reader(const std::string& data)
        : copy(static_cast<unsigned char*>(memAlloc(static_cast<int>(data.size())))) {
        if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
        font = Type1FontFile::make(copy.get(), static_cast<int>(data.size()));
    }
    Type1FontFile* operator->() { return font.get(); }
    std::string name() {
        const char* n = font->getName();
        return n ? n : "<none>";
    }
    std::string glyph(int code) {
        const char* const* enc = font->getEncoding();
        if (!enc) return "<no encoding>";
        return enc[code] ? enc[code] : "<none>";
    }

private:
    MemArray<unsigned char> copy;
    std::unique_ptr<Type1FontFile> font;
};

// Exposes the unwrapped bytes.
class PeekType1 : public Type1FontFile {
public:
    using Type1FontFile::Type1FontFile;
    std::string data() const { return std::string(reinterpret_cast<const char*>(bytes), length); }
};

std::string segment(int type, const std::string& body) {
    std::string s;
    s += static_cast<char>(0x80);
    s += static_cast<char>(type);
    size_t n = body.size();
    for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 255);
    return s + body;
}

TEST(Type1FontFileTest, FontNameLines) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"%!PS-AdobeFont-1.0: X\n/FontName /Times-Roman def\n", "Times-Roman"},
        {"/FontName/Foo def\n", "Foo"},
        {"/FontName /Foo\tdef\n", "Foo"},
        {"/FontName /Foo", "Foo"},                       // last line without end of line
        {"/FontName def\n/FontName /Bar def\n", "Bar"},  // no slash: the scan goes on
        {"/FontName\n/Bar def\n", "<none>"},             // the slash must be on the line
        {"/FontName / def\n", "def"},
        {"/FontName /\n", "<none>"},
        {"/FontName /A def\r/FontName /B def\r", "A"},
        {"x\r\n/FontName /CrLf def\r\n", "CrLf"},
        {"", "<none>"},
        {"/FontNam", "<none>"},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        EXPECT_EQ(r.name(), c.name) << c.text;
    }
}

TEST(Type1FontFileTest, FontNameWithinHundredLines) {
    for (int filler : {98, 99, 100}) {
        std::string text;
        for (int i = 0; i < filler; ++i) text += "%\n";
        text += "/FontName /Late def\n";
        Reader r(text);
        EXPECT_EQ(r.name(), filler < 100 ? "Late" : "<none>") << filler;
    }
    // A lone LF CR pair is two line ends: 50 of them make 100 lines, while
    // CR LF is one.
    std::string lfcr, crlf;
    for (int i = 0; i < 50; ++i) {
        lfcr += "x\n\r";
        crlf += "x\r\n";
    }
    Reader r1(lfcr + "/FontName /Late def\n");
    EXPECT_EQ(r1.name(), "<none>");
    Reader r2(crlf + "/FontName /Late def\n");
    EXPECT_EQ(r2.name(), "Late");
}

TEST(Type1FontFileTest, StandardEncoding) {
    Reader r("/FontName /F def\n/Encoding StandardEncoding def\nreadonly def\n");
    EXPECT_EQ(r->getEncoding(), fontFileStandardEncoding);
    EXPECT_EQ(r.name(), "F");
    Reader none("/FontName /F def\n/Encoding MyEncoding def\n");
    EXPECT_EQ(none->getEncoding(), nullptr);
}

TEST(Type1FontFileTest, ExplicitEncoding) {
    const std::string text =
        "/FontName /E def\n"
        "/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\n"
        "dup 8#101 /A put\n"
        "\t dup 32 /space put dup 33 /exclam put\n"
        "dup 300 /x put dup 34 /quotedbl put\n"
        "dup 8#377 /ydieresis put\n"
        "dup 66 /B put dup 66 /Bee put\n"
        "dup 67 C put dup 68 /D put\n"
        "dup 69 /E get dup 70 /F put\n"
        "def\n"
        "dup 71 /G put\n"
        "readonly def\n"
        "dup 72 /H put\n"
        "currentdict end\n";
    Reader r(text);
    EXPECT_EQ(r.name(), "E");
    std::map<int, std::string> want = {
        {65, "A"}, {32, "space"}, {33, "exclam"}, {255, "ydieresis"}, {66, "Bee"},
        {69, "E"}, {71, "G"}, {34, "quotedbl"},
    };
    for (int code = 0; code < 256; ++code) {
        auto it = want.find(code);
        EXPECT_EQ(r.glyph(code), it == want.end() ? "<none>" : it->second) << code;
    }
}

TEST(Type1FontFileTest, LastLineIsNeverAnEncodingEntry) {
    Reader r("/Encoding 256 array\ndup 65 /A put\ndup 66 /B put");
    EXPECT_EQ(r.glyph(65), "A");
    EXPECT_EQ(r.glyph(66), "<none>");
    Reader only("/Encoding 256 array");
    EXPECT_EQ(only.glyph(65), "<none>");
}

TEST(Type1FontFileTest, PfbSegmentsAreJoined) {
    const std::string text1 = "%!PS-AdobeFont-1.0: P\n/FontName /Pfb def\n/Encoding StandardEncoding def\ncurrentfile eexec\n";
    const std::string binary("\x00\x80\xff\x01\x02", 5);
    const std::string text2 = "cleartomark\n";
    const std::string pfb = segment(1, text1) + segment(2, binary) + segment(1, text2) +
                            segment(3, "") + "trailing";
    {
        PeekType1 f(reinterpret_cast<const unsigned char*>(pfb.data()), static_cast<int>(pfb.size()), 0);
        EXPECT_EQ(f.data(), text1 + binary + text2);
        EXPECT_STREQ(f.getName(), "Pfb");
        EXPECT_EQ(f.getEncoding(), fontFileStandardEncoding);
    }
    // An owned buffer is released when replaced (the leak checker sees it).
    {
        unsigned char* owned = static_cast<unsigned char*>(memAlloc(static_cast<int>(pfb.size())));
        std::memcpy(owned, pfb.data(), pfb.size());
        PeekType1 f(owned, static_cast<int>(pfb.size()), 1);
        EXPECT_EQ(f.data(), text1 + binary + text2);
    }
    // A PFA is left as it is.
    {
        PeekType1 f(reinterpret_cast<const unsigned char*>(text1.data()), static_cast<int>(text1.size()), 0);
        EXPECT_EQ(f.data(), text1);
    }
    struct Case {
        const char* what;
        std::string data;
        std::string joined;
    };
    const Case damaged[] = {
        {"bad first type", segment(4, text1), ""},
        {"cut header", segment(1, text1).substr(0, 4), ""},
        // A segment cut short keeps what there is.
        {"length past end", segment(1, text1).substr(0, 20), text1.substr(0, 14)},
        {"second length past end", segment(1, text2) + segment(2, binary).substr(0, 8),
         text2 + binary.substr(0, 2)},
        {"no marker", segment(1, text2) + "x" + segment(1, text2), text2},
        {"huge length", segment(1, text2) + std::string("\x80\x02\xff\xff\xff\xff", 6), text2},
        {"only marker", std::string("\x80", 1), ""},
    };
    for (const Case& c : damaged) {
        const MemArray<unsigned char> copy(
            static_cast<unsigned char*>(memAlloc(static_cast<int>(c.data.size()))));
        std::memcpy(copy.get(), c.data.data(), c.data.size());
        PeekType1 f(copy.get(), static_cast<int>(c.data.size()), 0);
        EXPECT_EQ(f.data(), c.joined) << c.what;
        EXPECT_EQ(f.getName(), nullptr) << c.what;
    }
}

// ---- the URW base 35 fonts ----

// fontTools' PostScript interpreter runs the clear-text part of each font
// and reports /FontName and the 256 names of /Encoding (.notdef = none).
const char* const fontToolsHeaders = R"PY(
import sys
from fontTools import t1Lib
from fontTools.misc import psLib
for p in sys.argv[1:]:
    if p.endswith('.pfb'):
        data = t1Lib.readPFB(p)
    else:
        with open(p, 'rb') as fh:
            data = fh.read()
    interp = psLib.PSInterpreter()
    interp.interpret(data[:data.find(b'currentfile eexec')])
    font = psLib.unpack_item(interp.stack[-1])
    print('\t'.join([p, font['FontName']] + list(font['Encoding'])))
)PY";

TEST(Type1FontFileTest, UrwFontsMatchTheirOwnText) {
    std::vector<std::string> files = listFiles("/usr/share/fonts/type1/urw-base35", ".t1");
    std::vector<std::string> pfb = listFiles("/usr/share/fonts/X11/Type1", ".pfb");
    if (files.empty()) QVX_SKIP_OR_FAIL() << "fonts-urw-base35 is not installed";
    files.insert(files.end(), pfb.begin(), pfb.end());

    std::map<std::string, std::vector<std::string>> ref;
    std::string out;
    const bool haveRef = haveFontTools() && runPython(fontToolsHeaders, files, &out);
    if (haveRef) {
        for (const std::string& line : splitLines(out)) {
            std::vector<std::string> f = splitTabs(line);
            ref[f[0]] = std::vector<std::string>(f.begin() + 1, f.end());
        }
        EXPECT_EQ(ref.size(), files.size());
    }

    int standard = 0, explicitTables = 0;
    for (const std::string& file : files) {
        std::string data = qvxtest::readFile(file);
        std::string text = file.size() > 4 && file.substr(file.size() - 4) == ".pfb" ? pfbToPfa(data) : data;
        text = text.substr(0, text.find("currentfile eexec"));
        // The text's own "/FontName /Name def" line.
        size_t at = text.find("\n/FontName /");
        ASSERT_NE(at, std::string::npos) << file;
        at += 12;
        const std::string textName = text.substr(at, text.find_first_of(" \r\n", at) - at);
        const bool saysStandard = text.find("/Encoding StandardEncoding def") != std::string::npos;

        Reader r(data);
        EXPECT_EQ(r.name(), textName) << file;
        const char* const* enc = r->getEncoding();
        ASSERT_NE(enc, nullptr) << file;
        EXPECT_EQ(enc == fontFileStandardEncoding, saysStandard) << file;
        ++(saysStandard ? standard : explicitTables);

        if (!haveRef) continue;
        const std::vector<std::string>& want = ref[file];
        ASSERT_EQ(want.size(), 257u) << file;
        EXPECT_EQ(r.name(), want[0]) << file;
        for (int code = 0; code < 256; ++code) {
            EXPECT_EQ(enc[code] ? enc[code] : ".notdef", want[code + 1]) << file << " code " << code;
        }
    }
    EXPECT_GT(standard, 0);
    EXPECT_GT(explicitTables, 0);
    if (!haveRef) QVX_SKIP_OR_FAIL() << "python3-fonttools is not installed: checked against the text only";
}

// Every prefix of a real header, as PFA and as PFB, parses without reading
// outside the data.
TEST(Type1FontFileTest, TruncatedFontsStayInsideTheData) {
    std::vector<std::string> pfb = listFiles("/usr/share/fonts/X11/Type1", ".pfb");
    std::string symbolPfa = qvxtest::readFile("/usr/share/fonts/type1/urw-base35/D050000L.t1");
    if (pfb.empty() || symbolPfa.empty()) QVX_SKIP_OR_FAIL() << "fonts-urw-base35 is not installed";
    std::string pfbData = qvxtest::readFile(pfb[0]);
    std::string pfaHead = symbolPfa.substr(0, symbolPfa.find("currentfile eexec") + 40);
    for (const std::string* data : {&pfaHead, &pfbData}) {
        // What the whole header gives; a cut one gives no name or the start
        // of this name, and for each code no glyph, the standard encoding's
        // default or this glyph: a cut never invents a value.
        Reader whole(*data);
        const std::string wholeName = whole.name();
        ASSERT_NE(wholeName, "<none>");
        std::vector<std::string> wholeGlyphs;
        for (int code = 0; code < 256; ++code) wholeGlyphs.push_back(whole.glyph(code));
        const auto checkCut = [&](Reader& r, size_t n, bool checkName) {
            if (checkName) {
                const std::string name = r.name();
                EXPECT_TRUE(name == "<none>" || wholeName.compare(0, name.size(), name) == 0)
                    << n << ": " << name;
            }
            if (r->getEncoding() == nullptr) return;
            for (int code = 0; code < 256; ++code) {
                const std::string glyph = r.glyph(code);
                if (glyph == "<none>" || glyph == wholeGlyphs[code]) continue;
                const char* standard = fontFileStandardEncoding[code];
                EXPECT_EQ(glyph, standard ? standard : "<none>") << n << " code " << code;
            }
        };
        size_t limit = std::min<size_t>(data->size(), 1400);
        for (size_t n = 0; n <= limit; ++n) {
            Reader r(data->substr(0, n));
            checkCut(r, n, true);
        }
        // And the explicit encoding cut anywhere within it.
        for (size_t n = 1400; n < data->size() && n < 9000; n += 7) {
            Reader r(data->substr(0, n));
            checkCut(r, n, false);
        }
    }
}

// Whether a program would run in a PostScript interpreter as it is: every
// installed URW program does, in each of its forms; each kind of damage
// found in broken files does not, nor does any cut-off start of a program.
TEST(Type1FontFileTest, ProgramsThatReadCleanly) {
    std::vector<std::string> files = listFiles("/usr/share/fonts/type1/urw-base35", ".t1");
    std::vector<std::string> pfb = listFiles("/usr/share/fonts/X11/Type1", ".pfb");
    if (files.empty() || pfb.empty()) QVX_SKIP_OR_FAIL() << "fonts-urw-base35 is not installed";
    files.insert(files.end(), pfb.begin(), pfb.end());
    for (const std::string& file : files) {
        const std::string data = qvxtest::readFile(file);
        const bool isPfb = file.substr(file.size() - 4) == ".pfb";
        EXPECT_TRUE(Reader(data)->readsCleanly()) << file;
        if (isPfb) {
            EXPECT_TRUE(Reader(pfbToPfa(data))->readsCleanly()) << file << " as PFA";
        }
    }

    const std::string sans = qvxtest::readFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    const qvxtest::Type1Parts whole = qvxtest::splitType1(sans);
    ASSERT_FALSE(whole.binary.empty());
    const struct {
        const char* what;
        qvxtest::Type1Damage damage;
        bool clean;
    } cases[] = {
        {"whole", qvxtest::Type1Damage::None, true},
        {"encrypted part cut", qvxtest::Type1Damage::CipherCut, false},
        {"CharStrings cut", qvxtest::Type1Damage::CharStringsCut, false},
        {"Subrs cut", qvxtest::Type1Damage::SubrsCut, false},
        {"ends at closefile", qvxtest::Type1Damage::EndsAtCloseFile, false},
    };
    for (const auto& c : cases) {
        const qvxtest::Type1Parts p = qvxtest::damageType1(whole, c.damage);
        EXPECT_EQ(Reader(p.clear + p.binary + p.trailer)->readsCleanly(), c.clean) << c.what;
        // The same with the encrypted part in hexadecimal, as PFA files
        // and the PostScript output have it.
        std::string hex;
        for (size_t i = 0; i < p.binary.size(); ++i) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[static_cast<unsigned char>(p.binary[i]) >> 4];
            hex += digits[static_cast<unsigned char>(p.binary[i]) & 15];
            if (i % 32 == 31) hex += '\n';
        }
        EXPECT_EQ(Reader(p.clear + hex + "\n" + p.trailer)->readsCleanly(), c.clean) << c.what << " (hex)";
    }
    // A Subrs entry past the array's size, and a glyph whose byte count runs
    // past its data, stop an interpreter as surely.
    const std::string plain = qvxtest::eexecDecrypt(whole.binary);
    const size_t subrs = plain.find("/Subrs ");
    ASSERT_NE(subrs, std::string::npos);
    const size_t count = plain.find(" array", subrs);
    std::string fewer = plain;
    fewer.replace(subrs + 7, count - subrs - 7, "2");
    EXPECT_FALSE(Reader(whole.clear + qvxtest::eexecEncrypt(fewer) + whole.trailer)->readsCleanly());
    const size_t glyph = plain.find(" RD ", plain.find("/CharStrings"));
    ASSERT_NE(glyph, std::string::npos);
    size_t digits = glyph;
    while (digits > 0 && plain[digits - 1] >= '0' && plain[digits - 1] <= '9') --digits;
    std::string longer = plain;
    longer.replace(digits, glyph - digits, "99999999");
    EXPECT_FALSE(Reader(whole.clear + qvxtest::eexecEncrypt(longer) + whole.trailer)->readsCleanly());

    // Every start of the program cut off before the end of "closefile"
    // (everywhere in the clear text, in steps after it to keep the run
    // short) is damaged, and is read without leaving the data.
    const std::string program = whole.clear + whole.binary;
    const size_t end = whole.clear.size() + plain.find("closefile") + 9;
    for (size_t n = 0; n <= end; n += n < whole.clear.size() + 64 || n + 97 > end ? 1 : 97) {
        EXPECT_FALSE(Reader(program.substr(0, n))->readsCleanly()) << n;
    }
}

}  // namespace

// ---- programs rebuilt from what the reader reads ----

namespace {

void appendTo(void* stream, const char* data, int length) {
    static_cast<std::string*>(stream)->append(data, static_cast<size_t>(length));
}

// The program rebuilt under name ("" when the reader refuses it).
std::string rebuilt(const std::string& program, const char* name) {
    std::string out;
    Reader r(program);
    if (!r->writeRebuiltFont(name, appendTo, &out)) return "";
    return out;
}

// The decrypted private part of a program whose encrypted part is in
// hexadecimal lines, as the rebuilt ones are (the four leading bytes
// dropped).
std::string hexPrivatePart(const std::string& program) {
    const size_t at = program.find("currentfile eexec\n");
    if (at == std::string::npos) return "";
    std::string cipher;
    int high = -1;
    for (size_t i = at + 18; i < program.size(); ++i) {
        const char c = program[i];
        if (c == '\n') {
            if (program.compare(i + 1, 64, std::string(64, '0')) == 0) break;
            continue;
        }
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            cipher += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    const std::string plain = qvxtest::eexecDecrypt(cipher);
    return plain.size() > 4 ? plain.substr(4) : "";
}

// The plaintext of the charstring whose entry starts with head ("dup 4 ",
// "/A ") in a rebuilt program's private part, its four lenIV bytes
// dropped; "<none>" when there is no such entry.
std::string entryPlaintext(const std::string& privatePart, const std::string& head) {
    size_t at = privatePart.find("\n" + head);
    if (at == std::string::npos) return "<none>";
    at += 1 + head.size();
    const size_t rd = privatePart.find(" RD ", at);
    const size_t count = std::stoul(privatePart.substr(at, rd - at));
    const std::string plain = qvxtest::type1Decrypt(privatePart.substr(rd + 4, count), 4330);
    return plain.size() >= 4 ? plain.substr(4) : "<short>";
}

// Ghostscript's drawing (a grey map, not anti-aliased) of every glyph of a
// program, shown by name in a grid at a small size and at a large one; ""
// when Ghostscript stops with an error.
std::string drawEveryGlyph(const qvxtest::TempDir& dir, const std::string& program,
                           const std::string& fontName, const std::vector<std::string>& names) {
    const int columns = 24;
    const int rows = static_cast<int>((names.size() + columns - 1) / columns);
    std::string ps = program + "\n";
    int y = 0;
    for (const int size : {11, 40}) {
        ps += "/" + fontName + " findfont " + std::to_string(size) + " scalefont setfont\n";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i % columns == 0) y += size + 4;
            ps += std::to_string(4 + (i % columns) * (size + 4)) + " " + std::to_string(y) +
                  " moveto /" + names[i] + " glyphshow\n";
        }
    }
    ps += "showpage\n";
    const std::string path = dir.file("glyphs.ps");
    qvxtest::writeFile(path, ps);
    const std::string out = dir.file("glyphs.pgm");
    const qvxtest::CommandResult r = qvxtest::runCommand(
        {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r72",
         "-g" + std::to_string(4 + columns * 44) + "x" + std::to_string(rows * 60 + 40),
         "-sOutputFile=" + out, path});
    if (r.exitCode != 0) return "";
    return qvxtest::readFile(out);
}

size_t inkPixels(const std::string& pgm) {
    return static_cast<size_t>(std::count_if(pgm.begin() + std::min<size_t>(pgm.size(), 20), pgm.end(),
                                             [](char c) { return static_cast<unsigned char>(c) < 128; }));
}

}  // namespace

// A rebuilt program draws every glyph in Ghostscript pixel for pixel as the
// original does: the charstrings and Subrs survive, re-encrypted under the
// usual lenIV. The installed URW programs (binary and PFB forms, standard
// and own encodings), and written ones with lenIV 0 and -1 that use flex
// and hint replacement. (Ghostscript's drawing does not show the Private
// values; the next test follows them.)
TEST(Type1FontFileTest, RebuiltProgramsDrawEveryGlyphAsTheOriginal) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const std::vector<std::string> urw = {"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
                                          "/usr/share/fonts/X11/Type1/NimbusRoman-Bold.pfb",
                                          "/usr/share/fonts/type1/urw-base35/D050000L.t1"};
    struct Program {
        std::string what, data;
    };
    std::vector<Program> programs;
    for (const std::string& file : urw) {
        const std::string data = qvxtest::readFile(file);
        QVX_REQUIRE_REFERENCE(!data.empty(), file);
        programs.push_back({file, data});
    }
    for (const int lenIV : {0, -1, 4}) {
        qvxtest::Type1ProgramText t;
        t.fontName = "QvxFlex";
        t.lenIV = lenIV;
        t.privateEntries = "/BlueValues [-20 0 700 710] def\n/StdHW [20] def\n/StdVW [120] def\n";
        t.subrs = qvxtest::type1FlexAndHintSubrs(qvxtest::type1SquareSubr(100, 400));
        t.glyphs = qvxtest::type1FlexAndHintGlyphs;
        const qvxtest::Type1Parts p = qvxtest::writeType1Program(t);
        programs.push_back({"written, lenIV " + std::to_string(lenIV), p.clear + p.binary + p.trailer});
    }
    for (const Program& program : programs) {
        SCOPED_TRACE(program.what);
        qvxtest::TempDir dir;
        Reader original(program.data);
        const std::string name = original.name();
        std::vector<std::string> names = original->glyphNamesInOrder();
        ASSERT_FALSE(names.empty());
        const std::string copy = rebuilt(program.data, name.c_str());
        ASSERT_FALSE(copy.empty());
        EXPECT_TRUE(Reader(copy)->readsCleanly());
        EXPECT_EQ(Reader(copy)->glyphNamesInOrder(), names);
        // The program's own PostScript is not in the copy.
        EXPECT_EQ(copy.find("\x80"), std::string::npos);
        EXPECT_NE(copy.find("/FontName /" + name + " def"), std::string::npos);

        const bool pfb = !program.data.empty() && program.data[0] == '\x80';
        const std::string want = drawEveryGlyph(dir, pfb ? pfbToPfa(program.data) : program.data, name, names);
        const std::string got = drawEveryGlyph(dir, copy, name, names);
        ASSERT_FALSE(want.empty());
        ASSERT_FALSE(got.empty()) << "Ghostscript stops at the rebuilt program";
        EXPECT_GT(inkPixels(want), 1000u);
        ASSERT_EQ(got.size(), want.size());
        size_t differing = 0;
        for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
        EXPECT_EQ(differing, 0u);
    }
}

// The forms of a real program in which its text alone does not tell where
// the encrypted part starts, as PDF files hold them: the segments of a PFB
// program tell it (whatever the cipher's first bytes look like, however the
// clear text ends, and with a segment cut short), and in a program of one
// piece the font stream's clear-text length (Length1) tells it when the
// cipher follows "eexec" at once or starts with bytes that look like white
// space. Each is rebuilt into a program that Ghostscript draws, every glyph
// pixel for pixel as the original, and gives its glyph names in the
// original's order; where neither tells, the reader refuses the program
// rather than write garbage.
TEST(Type1FontFileTest, ProgramsWhoseSegmentsOrClearTextLengthTellWhereTheCipherStarts) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const std::string file = "/usr/share/fonts/type1/urw-base35/URWGothic-Book.t1";
    const std::string original = qvxtest::readFile(file);
    QVX_REQUIRE_REFERENCE(!original.empty(), file);
    const qvxtest::Type1Parts parts = qvxtest::splitType1(original);
    ASSERT_FALSE(parts.binary.empty());
    const std::string plain = qvxtest::eexecDecrypt(parts.binary);
    const auto cipherStartingWith = [&](const std::string& prefix) {
        return qvxtest::eexecEncryptStartingWith(plain, prefix);
    };
    std::string clearToEexec = parts.clear;
    while (!clearToEexec.empty() && std::isspace(static_cast<unsigned char>(clearToEexec.back()))) {
        clearToEexec.pop_back();
    }
    const std::string end = segment(1, parts.trailer) + segment(3, "");
    // A binary segment whose length counts far more bytes than follow.
    const std::string cutLonger = std::string("\x80\x02\x00\x00\x00\x7f", 6) + parts.binary;
    struct Case {
        const char* what;
        std::string data;
        long clearLength;  // -1: none given
        bool reads;
    };
    const std::string spaceCipher = cipherStartingWith(" ");
    const std::string lineEndCipher = cipherStartingWith("\n\r");
    const Case cases[] = {
        {"PFB, cipher starting with a blank",
         segment(1, parts.clear) + segment(2, spaceCipher) + end, -1, true},
        {"PFB, cipher starting with line ends",
         segment(1, parts.clear) + segment(2, lineEndCipher) + end, -1, true},
        {"PFB, cipher starting with hexadecimal digits",
         segment(1, parts.clear) + segment(2, cipherStartingWith("4a3F")) + end, -1, true},
        {"PFB, clear text ending at eexec",
         segment(1, clearToEexec) + segment(2, parts.binary) + end, -1, true},
        {"PFB, cipher segment longer than the data", segment(1, parts.clear) + cutLonger, -1, true},
        {"PFB, cipher split into segments",
         segment(1, parts.clear) + segment(2, parts.binary.substr(0, 1000)) +
             segment(2, parts.binary.substr(1000)) + end,
         -1, true},
        {"one piece, cipher starting with a blank, Length1 given", parts.clear + spaceCipher + parts.trailer,
         static_cast<long>(parts.clear.size()), true},
        {"one piece, cipher right after eexec, Length1 given", clearToEexec + parts.binary + parts.trailer,
         static_cast<long>(clearToEexec.size()), true},
        {"one piece, Length1 wrong but the text tells", parts.clear + parts.binary + parts.trailer, 17, true},
        {"one piece, cipher starting with a blank, no Length1", parts.clear + spaceCipher + parts.trailer,
         -1, false},
        {"one piece, cipher starting with a blank, Length1 inside the text",
         parts.clear + spaceCipher + parts.trailer, static_cast<long>(parts.clear.size()) - 3, false},
    };
    const std::vector<std::string> names = Reader(original)->glyphNamesInOrder();
    ASSERT_GT(names.size(), 100u);
    qvxtest::TempDir dir;
    const std::string want = drawEveryGlyph(dir, original, "URWGothic-Book", names);
    ASSERT_GT(inkPixels(want), 1000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string copy;
        {
            Reader r(c.data);
            if (c.clearLength >= 0) r->setClearTextLength(c.clearLength);
            EXPECT_EQ(r->readsCleanly(), c.reads);
            // The glyph names (by which a CID font shows the program) are
            // found where the whole program is.
            EXPECT_EQ(r->glyphNamesInOrder(), c.reads ? names : std::vector<std::string>());
            const bool written = r->writeRebuiltFont("URWGothic-Book", appendTo, &copy);
            EXPECT_EQ(written, c.reads);
            if (!c.reads) {
                EXPECT_TRUE(copy.empty());
                continue;
            }
        }
        EXPECT_EQ(Reader(copy)->glyphNamesInOrder(), names);
        const std::string got = drawEveryGlyph(dir, copy, "URWGothic-Book", names);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "a glyph differs from the original's";
    }
}

// Subrs entries whose bytes do not end where their counts say: each
// such entry is skipped and the reading goes on at the next one (or at the
// CharStrings after the last), as the glyph rasterizer reads them, where an
// interpreter would stop. The rebuilt program holds every glyph, the
// entries that read as they were, Subrs 0 to 3 in their standard form and
// any other skipped one as a subroutine that does nothing, so that no glyph
// calls one that is not there; Ghostscript draws every glyph of it. The
// flex glyph ("B") and the square drawn through Subrs 4 ("A") draw as the
// whole program's wherever the Subrs they need survive.
TEST(Type1FontFileTest, DamagedSubrsAreSkippedAndTheRestKept) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    qvxtest::Type1ProgramText t;
    t.fontName = "QvxSkip";
    const std::string square = qvxtest::type1SquareSubr(100, 400);
    t.subrs = qvxtest::type1FlexAndHintSubrs(square);
    t.glyphs = qvxtest::type1FlexAndHintGlyphs;
    const qvxtest::Type1Parts whole = qvxtest::writeType1Program(t);
    const std::string plain = qvxtest::eexecDecrypt(whole.binary);
    // The count of Subrs entry index changed to count.
    const auto recount = [&](int index, const std::string& count) {
        const std::string head = "dup " + std::to_string(index) + " ";
        const size_t at = plain.find(head) + head.size();
        std::string text = plain;
        text.replace(at, plain.find(' ', at) - at, count);
        return whole.clear + qvxtest::eexecEncrypt(text) + whole.trailer;
    };
    const auto countOf = [&](int index) {
        const std::string head = "dup " + std::to_string(index) + " ";
        const size_t at = plain.find(head) + head.size();
        return std::stol(plain.substr(at, plain.find(' ', at) - at));
    };
    const qvxtest::Type1Parts reencoded = qvxtest::damageType1(whole, qvxtest::Type1Damage::SubrsReencoded);
    const std::string standard[4] = {qvxtest::type1Charstring(qvxtest::type1StandardSubrs[0], -1),
                                     qvxtest::type1Charstring(qvxtest::type1StandardSubrs[1], -1),
                                     qvxtest::type1Charstring(qvxtest::type1StandardSubrs[2], -1),
                                     qvxtest::type1Charstring(qvxtest::type1StandardSubrs[3], -1)};
    const std::string nothing = qvxtest::type1Charstring("return", -1);
    const std::string squareText = qvxtest::type1Charstring(square, -1);
    const std::string hints = qvxtest::type1Charstring(t.subrs[5], -1);
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> subrs;  // plaintext of the rebuilt Subrs 0 to 5
        bool sameGlyphs;                 // drawn as the whole program's
    } cases[] = {
        {"every entry re-encoded as UTF-8", reencoded.clear + reencoded.binary + reencoded.trailer,
         {standard[0], standard[1], standard[2], standard[3], nothing, nothing}, false},
        {"the flex entry one byte short", recount(1, std::to_string(countOf(1) - 1)),
         {standard[0], standard[1], standard[2], standard[3], squareText, hints}, true},
        {"the square's entry two bytes long", recount(4, std::to_string(countOf(4) + 2)),
         {standard[0], standard[1], standard[2], standard[3], nothing, hints}, false},
        {"the last entry's count past the data", recount(5, "99999999"),
         {standard[0], standard[1], standard[2], standard[3], squareText, nothing}, true},
    };
    std::vector<std::string> names;
    for (const auto& g : t.glyphs) names.push_back(g.first);
    qvxtest::TempDir dir;
    const std::string want = drawEveryGlyph(dir, rebuilt(whole.clear + whole.binary + whole.trailer, "QvxSkip"),
                                            "QvxSkip", names);
    ASSERT_GT(inkPixels(want), 1000u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Reader(c.program)->readsCleanly());
        const std::string copy = rebuilt(c.program, "QvxSkip");
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(Reader(copy)->glyphNamesInOrder(), Reader(c.program)->glyphNamesInOrder());
        const std::string priv = hexPrivatePart(copy);
        EXPECT_NE(priv.find("/Subrs 6 array\n"), std::string::npos);
        for (size_t i = 0; i < c.subrs.size(); ++i) {
            EXPECT_EQ(entryPlaintext(priv, "dup " + std::to_string(i) + " "), c.subrs[i]) << "Subrs " << i;
        }
        const std::string got = drawEveryGlyph(dir, copy, "QvxSkip", names);
        ASSERT_FALSE(got.empty()) << "Ghostscript stops at the rebuilt program";
        EXPECT_GT(inkPixels(got), 500u);
        if (c.sameGlyphs) {
            EXPECT_TRUE(got == want) << "a glyph differs from the whole program's";
        }
    }
}

// What a rebuilt program takes from the one it replaces and what it leaves
// behind: the first Subrs where the program chooses between two at run
// time (as the glyph rasterizer does), and the usual form of values that
// would stop a printer or cannot be values at all. Every rebuilt program
// shows all its glyphs in Ghostscript.
TEST(Type1FontFileTest, RebuiltProgramsTakeTheFirstSubrsAndSafeValues) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const std::string left = qvxtest::type1SquareSubr(100, 400);
    const std::string right = qvxtest::type1SquareSubr(600, 900);
    struct Case {
        const char* what;
        std::function<void(qvxtest::Type1ProgramText*)> change;
        std::vector<std::string> present;  // texts of the rebuilt private part or clear text
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"a second Subrs chosen at run time under save and restore",
         [&](qvxtest::Type1ProgramText* t) {
             t->afterSubrs = "save\n" + qvxtest::type1SubrsBlock(qvxtest::type1FlexAndHintSubrs(right)) +
                             "72 0 matrix defaultmatrix dtransform dup mul exch dup mul add sqrt "
                             "300 ge {ND} {pop pop} ifelse restore pop pop\n";
         },
         {"/Subrs 6 array\n", "/OtherSubrs\n[systemdict /internaldict known\n"},
         {"defaultmatrix", "{pop pop} ifelse"}},
        {"values carried",
         [](qvxtest::Type1ProgramText* t) {
             t->privateEntries =
                 "/BlueValues [-20 0 700 710] def\n/OtherBlues [-250 -240] def\n"
                 "/FamilyBlues [-20 0 700 710] def\n/FamilyOtherBlues [-250 -240] def\n"
                 "/BlueScale 0.0437917 def\n/BlueShift 5.1 def\n/BlueFuzz 0 def\n"
                 "/StdHW [20] def\n/StdVW {120} def\n/StemSnapH [20 25] def\n"
                 "/StemSnapV [120 130] def\n/ForceBold true def\n/LanguageGroup 1 def\n"
                 "/ExpansionFactor 0.08 def\n/UniqueID 4711 def\n";
         },
         {"/BlueValues [-20 0 700 710] def\n", "/OtherBlues [-250 -240] def\n",
          "/FamilyBlues [-20 0 700 710] def\n", "/FamilyOtherBlues [-250 -240] def\n",
          "/BlueScale 0.0437917 def\n", "/BlueShift 5.1 def\n", "/BlueFuzz 0 def\n",
          "/StdHW [20] def\n", "/StdVW [120] def\n", "/StemSnapH [20 25] def\n",
          "/StemSnapV [120 130] def\n", "/ForceBold true def\n", "/LanguageGroup 1 def\n",
          "/ExpansionFactor 0.08 def\n", "/FontBBox [0 0 1000 1000] readonly def\n"},
         {"UniqueID", "lenIV"}},
        {"values out of their bounds",
         [](qvxtest::Type1ProgramText* t) {
             t->privateEntries =
                 "/BlueValues [-20 0 100 110 200 210 300 310 400 410 500 510 600 610 700] def\n"
                 "/OtherBlues [-250 -240 -200] def\n/StdHW [20 30] def\n"
                 "/LanguageGroup 3 def\n/BlueScale (x) def\n/BlueShift 1e99 def\n"
                 "/ForceBold 1 def\n";
         },
         {"/BlueValues [-20 0 100 110 200 210 300 310 400 410 500 510 600 610] def\n",
          "/OtherBlues [-250 -240] def\n", "/StdHW [20] def\n"},
         {"LanguageGroup", "BlueScale", "BlueShift", "ForceBold"}},
        {"a matrix that cannot be inverted",
         [](qvxtest::Type1ProgramText* t) { t->fontMatrix = "[0.001 0 0.001 0 0 0]"; },
         {"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"},
         {}},
        {"an own encoding and an odd matrix",
         [](qvxtest::Type1ProgramText* t) {
             t->fontMatrix = "[0.0005 0 0.0001 0.0005 0 0]";
             t->encoding = "256 array 0 1 255 {1 index exch /.notdef put} for\ndup 97 /A put\n"
                           "dup 98 /B put\nreadonly";
         },
         {"/FontMatrix [0.0005 0 0.0001 0.0005 0 0] readonly def\n", "dup 97 /A put\n",
          "dup 98 /B put\n"},
         {"StandardEncoding"}},
        {"no .notdef",
         [](qvxtest::Type1ProgramText* t) { t->glyphs.erase(t->glyphs.begin()); },
         {"/CharStrings 3 dict dup begin\n/.notdef "},
         {}},
        {"a Subrs index far past any font's",
         [&](qvxtest::Type1ProgramText* t) {
             t->subrs.clear();
             std::string block = qvxtest::type1SubrsBlock(qvxtest::type1FlexAndHintSubrs(left));
             block.replace(block.find("/Subrs 6 array"), 14, "/Subrs 900000 array");
             const std::string far = qvxtest::type1Charstring("return");
             t->afterSubrs = block + "dup 899999 " + std::to_string(far.size()) + " RD " + far + " NP\nND\n";
         },
         {"/Subrs 6 array\n"},
         {"899999"}},
        {"a lenIV longer than every charstring",
         [](qvxtest::Type1ProgramText* t) {
             t->privateEntries += "/lenIV 5000 def\n";
         },
         {"/Subrs 6 array\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvxtest::Type1ProgramText t;
        t.fontName = "QvxRun";
        t.subrs = qvxtest::type1FlexAndHintSubrs(left);
        t.glyphs = qvxtest::type1FlexAndHintGlyphs;
        c.change(&t);
        const qvxtest::Type1Parts p = qvxtest::writeType1Program(t);
        const std::string program = p.clear + p.binary + p.trailer;
        ASSERT_TRUE(Reader(program)->readsCleanly());
        const std::string copy = rebuilt(program, "QvxRun");
        ASSERT_FALSE(copy.empty());
        const std::string clear = copy.substr(0, copy.find("currentfile eexec\n"));
        const std::string priv = hexPrivatePart(copy);
        for (const std::string& text : c.present) {
            EXPECT_NE((clear + priv).find(text), std::string::npos) << text;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ((clear + priv).find(text), std::string::npos) << text;
        }
        // The square of the first Subrs, where there are two.
        if (t.afterSubrs.find("save") != std::string::npos) {
            EXPECT_EQ(entryPlaintext(priv, "dup 4 "), qvxtest::type1Charstring(left, -1));
        }
        qvxtest::TempDir dir;
        std::vector<std::string> names;
        for (const auto& g : t.glyphs) names.push_back(g.first);
        const std::string drawn = drawEveryGlyph(dir, copy, "QvxRun", names);
        EXPECT_FALSE(drawn.empty()) << "Ghostscript stops at the rebuilt program";
    }
}

// The flex and hint replacement procedures the rebuilt programs carry are
// Adobe's, token for token as the fonts of real documents carry them (TeX's
// Computer Modern fonts from pdflatex, and Minion Pro from Adobe's own
// tools), taken out of the corpus by qpdf.
TEST(Type1FontFileTest, StandardOtherSubrsAreTheOnesRealFontsCarry) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    const struct {
        const char* file;
        const char* object;
    } fonts[] = {
        {"pypdf/001-trivial_minimal-document.pdf", "8"},
        {"pdfjs/issue2176.pdf", "12"},
    };
    // Names (with their slash), numbers and operators, and each brace and
    // bracket on its own.
    const auto tokens = [](const std::string& text) {
        std::vector<std::string> out;
        std::string t;
        for (char c : text) {
            const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
            const bool single = c == '{' || c == '}' || c == '[' || c == ']';
            if (blank || single || c == '/') {
                if (!t.empty()) out.push_back(t);
                t.clear();
            }
            if (single) {
                out.push_back(std::string(1, c));
            } else if (!blank) {
                t += c;
            }
        }
        if (!t.empty()) out.push_back(t);
        return out;
    };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.file);
        const std::string path = qvxtest::corpusDir() + "/" + f.file;
        QVX_REQUIRE_REFERENCE(!qvxtest::readFile(path).empty(), path);
        const qvxtest::CommandResult r = qvxtest::runCommand(
            {"qpdf", "--show-object=" + std::string(f.object), "--filtered-stream-data", path});
        ASSERT_EQ(r.exitCode, 0);
        // The embedded copies keep no trailer: the encrypted part runs to the
        // end of the stream.
        size_t eexec = r.output.find("eexec");
        ASSERT_NE(eexec, std::string::npos);
        for (eexec += 5; eexec < r.output.size() && std::isspace(static_cast<unsigned char>(r.output[eexec]));) {
            ++eexec;
        }
        const std::string plain = qvxtest::eexecDecrypt(r.output.substr(eexec));
        // Up to the array's closing bracket: the fonts define it with "ND"
        // or "noaccess def".
        const size_t start = plain.find("/OtherSubrs");
        const size_t end = plain.rfind(']', plain.find("/Subrs", start));
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        std::string real = plain.substr(start, end + 1 - start);
        // Comments are not tokens.
        for (size_t c = real.find('%'); c != std::string::npos; c = real.find('%', c)) {
            real.erase(c, real.find('\n', c) - c);
        }
        const std::string ours(type1StandardOtherSubrs);
        EXPECT_EQ(tokens(ours.substr(0, ours.rfind(']') + 1)), tokens(real));
    }
}

// Damaged programs: every start of a written one cut off, and each byte of
// its private part changed in turn. The rebuild stays inside the data (the
// sanitizers watch), and what it writes always reads cleanly itself.
TEST(Type1FontFileTest, RebuildingDamagedProgramsStaysInsideTheData) {
    qvxtest::Type1ProgramText t;
    t.fontName = "QvxCut";
    t.privateEntries = "/BlueValues [-20 0 700 710] def\n/StdVW [120] def\n";
    t.subrs = qvxtest::type1FlexAndHintSubrs(qvxtest::type1SquareSubr(100, 400));
    t.glyphs = qvxtest::type1FlexAndHintGlyphs;
    const qvxtest::Type1Parts p = qvxtest::writeType1Program(t);
    const std::string program = p.clear + p.binary + p.trailer;
    int rebuiltCount = 0;
    const auto check = [&](const std::string& data, const std::string& what) {
        const std::string copy = rebuilt(data, "QvxCut");
        if (copy.empty()) return;
        ++rebuiltCount;
        EXPECT_TRUE(Reader(copy)->readsCleanly()) << what;
    };
    for (size_t n = 0; n <= program.size(); ++n) check(program.substr(0, n), "cut at " + std::to_string(n));
    const std::string plain = qvxtest::eexecDecrypt(p.binary);
    for (size_t i = 4; i < plain.size(); ++i) {
        for (const char c : {'\0', '9', '}', '/'}) {
            std::string changed = plain;
            changed[i] = c;
            check(p.clear + qvxtest::eexecEncrypt(changed) + p.trailer,
                  "byte " + std::to_string(i) + " made " + std::to_string(int(c)));
        }
    }
    // The whole program, and the many changes that leave it readable.
    EXPECT_GT(rebuiltCount, 100);
}
