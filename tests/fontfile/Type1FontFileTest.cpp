#include "fontfile/Type1FontFile.h"

#include "FontFileTestUtil.h"
#include "fontfile/FontFileTables.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"
#include "support/Type1Programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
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
        {"length past end", segment(1, text1).substr(0, 20), ""},
        {"second length past end", segment(1, text2) + segment(2, binary).substr(0, 8), text2},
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
