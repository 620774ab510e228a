/*
 * Feeds font data to the identifier in two ways, as a file on disk and as a forward-only character
 * stream, and compares the detected kinds. Small builders assemble PFB, CFF and OpenType bytes by
 * hand, and syntheticCases pairs them with expected kinds; the same cases are later cut at
 * successive lengths to test truncated input. The last test runs installed fonts through fontTools
 * and matches its answers by name, so the strings in typeName and in the Python script must agree.
 */
#include "fontfile/FontFileIdentify.h"

#include "FontFileTestUtil.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace fontfiletest;

namespace {

// Takes ints so that values such as 0xEE need no cast at the call; each is stored as a single
// byte.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

std::string be16(int v) { return bytes({(v >> 8) & 255, v & 255}); }
// Unsigned, so that an offset of 2^31 can be written: 0x80000000 gives 80 00 00 00.
std::string be32(unsigned v) {
    return bytes({int(v >> 24) & 255, int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255});
}
// The segment length in a PFB header is stored low byte first: 16 becomes 10 00 00 00.
std::string le32(unsigned v) {
    return bytes({int(v) & 255, int(v >> 8) & 255, int(v >> 16) & 255, int(v >> 24) & 255});
}

// A bare CFF font: header (offset size 1), a Name INDEX holding "F", a Top
// DICT INDEX holding topDict, empty String and Global Subr INDEXes.
std::string cffFont(const std::string& topDict, int offSize = 1) {
    std::string s = bytes({1, 0, 4, offSize});
    // An INDEX is a two-byte count, an offset size, count + 1 offsets, then the data. Offsets
    // count from the byte before the data, so the first is 1, and the one-byte name ends at 2.
    s += bytes({0, 1, 1, 1, 2}) + "F";
    // The end offset is a single byte, so topDict must stay below 255 bytes. The nine bytes of
    // cidTopDict give 10.
    s += bytes({0, 1, 1, 1, 1 + int(topDict.size())}) + topDict;
    s += bytes({0, 0, 0, 0});
    return s;
}

// An INDEX with entries of the given offset size.
std::string cffIndex(const std::vector<std::string>& items, int offSize) {
    // An empty INDEX is just its zero count, with no offset size or offsets after it.
    if (items.empty()) return bytes({0, 0});
    std::string s = be16(int(items.size())) + bytes({offSize});
    unsigned off = 1;
    std::string data;
    // Runs one step past the last item, because the final offset marks the end of the data. For
    // "Name1" and "Name22" with offset size 2 it writes 1, 6 and 12.
    for (size_t i = 0; i <= items.size(); ++i) {
        for (int k = offSize - 1; k >= 0; --k) s += static_cast<char>((off >> (8 * k)) & 255);
        if (i < items.size()) {
            off += unsigned(items[i].size());
            data += items[i];
        }
    }
    return s + data;
}

// The two dictionaries differ in what matters here: this one opens with three operands and the
// two-byte operator 12 30 (ROS), which marks a CID font. The plain one reaches another operator
// first.
const std::string cidTopDict = bytes({139, 139, 139, 12, 30, 139, 139, 139, 5});
const std::string plainTopDict = bytes({139, 139, 139, 139, 5, 139, 17});

// An "OTTO" font with the given table records (tag, offset) followed by the
// CFF data at cffOffset (padding with zeros up to it).
std::string openType(const std::vector<std::pair<std::string, unsigned>>& records,
                     const std::string& cff, size_t cffOffset) {
    // The header takes 12 bytes and each record 16: tag, a zero checksum, offset and length. One
    // record thus ends at 28 and two at 44. The offsets in the records are independent of
    // cffOffset, which lets a case point a table past the end of the data.
    std::string s = "OTTO" + be16(int(records.size())) + bytes({0, 0, 0, 0, 0, 0});
    for (const auto& r : records) s += r.first + be32(0) + be32(r.second) + be32(unsigned(cff.size()));
    // Only ever pads. With a cffOffset inside the directory nothing is cut off, and the CFF data
    // simply follows the records.
    if (s.size() < cffOffset) s.resize(cffOffset, '\0');
    return s + cff;
}

// The array follows the order of the FontFileType values, so a new value has to be added at the
// same place here. Comparing names makes a failure readable, and the fontTools test needs the text
// itself.
const char* typeName(FontFileType t) {
    static const char* const names[] = {"Type1Pfa", "Type1Pfb", "Cff8Bit", "CffCid", "TrueType",
                                        "TrueTypeCollection", "OpenTypeCff8Bit", "OpenTypeCffCid",
                                        "Unknown", "ReadError"};
    int i = static_cast<int>(t);
    return i >= 0 && i <= 9 ? names[i] : "out of range";
}

// Runs the stream form over data in memory. The source's final position tells how many bytes the
// identifier asked for.
FontFileType identifyBytes(const std::string& data, size_t* consumed = nullptr) {
    MemorySource src(data);
    FontFileType t = identifyFontStream(memoryCharSource, &src);
    if (consumed) *consumed = src.pos;
    return t;
}

struct Case {
    const char* name;
    std::string data;
    FontFileType expected;
};

std::vector<Case> syntheticCases() {
    // This signature is 16 characters long and the one below is 11. The PFB cases declare segment
    // lengths of 16 and 15, or 11 and 10, to show that the first segment must be long enough to
    // hold the whole signature.
    const std::string adobe = "%!PS-AdobeFont-1";
    const std::string ft1 = "%!FontType1";
    // The directory ends at 28, so zeros fill the gap up to the table at 60.
    std::string cffAt60 = openType({{"CFF ", 60}}, cffFont(plainTopDict), 60);
    // A few rows fix less obvious rules. A PFB length of 0xFFFFFFFF must count as large, not as
    // -1. A CFF top DICT that is cut short or holds a real number among its operands still counts
    // as an 8-bit font, while a broken header or INDEX gives Unknown. One stray byte before a CFF
    // header is tolerated, the header size is honoured (the two 0xEE bytes are skipped), and only
    // the first top DICT decides whether the font is CID.
    return {
        {"pfa", "%!PS-AdobeFont-1.0: Foo 001\n/FontName /Foo def\n", FontFileType::Type1Pfa},
        {"pfa signature only", adobe, FontFileType::Type1Pfa},
        {"pfa FontType1", "%!FontType1-1.0: Foo\n", FontFileType::Type1Pfa},
        {"pfb adobe 16", bytes({0x80, 1}) + le32(16) + adobe + "-1.0: Foo", FontFileType::Type1Pfb},
        {"pfb adobe 15", bytes({0x80, 1}) + le32(15) + adobe + "-1.0: Foo", FontFileType::Unknown},
        {"pfb FontType1 11", bytes({0x80, 1}) + le32(11) + ft1, FontFileType::Type1Pfb},
        {"pfb FontType1 10", bytes({0x80, 1}) + le32(10) + ft1, FontFileType::Unknown},
        {"pfb huge length", bytes({0x80, 1}) + le32(0xFFFFFFFFu) + ft1, FontFileType::Type1Pfb},
        {"pfb binary first", bytes({0x80, 2}) + le32(16) + adobe, FontFileType::Unknown},
        {"pfb cut in header", bytes({0x80, 1, 16, 0}), FontFileType::Unknown},
        {"truetype", bytes({0, 1, 0, 0, 0, 9, 0, 0}), FontFileType::TrueType},
        {"true tag only", "true", FontFileType::TrueType},
        {"ttcf", "ttcf" + bytes({0, 1, 0, 0, 0, 0, 0, 1}) + be32(16) + "OTTO",
         FontFileType::TrueTypeCollection},
        {"otto cff", cffAt60, FontFileType::OpenTypeCff8Bit},
        {"otto cff cid", openType({{"BASE", 0}, {"CFF ", 80}}, cffFont(cidTopDict), 80),
         FontFileType::OpenTypeCffCid},
        {"otto no cff", openType({{"glyf", 60}}, cffFont(plainTopDict), 60), FontFileType::Unknown},
        {"otto cff past end", openType({{"CFF ", 100000}}, "", 40), FontFileType::Unknown},
        {"otto cff offset 2^31", openType({{"CFF ", 0x80000000u}}, "", 40), FontFileType::Unknown},
        {"otto cff damaged", openType({{"CFF ", 60}}, bytes({1, 0, 4, 7}), 60), FontFileType::Unknown},
        {"otto zero tables", "OTTO" + bytes({0, 0, 0, 0, 0, 0, 0, 0}), FontFileType::Unknown},
        {"otto cut", "OTTO" + bytes({0}), FontFileType::Unknown},
        {"cff plain", cffFont(plainTopDict), FontFileType::Cff8Bit},
        {"cff cid", cffFont(cidTopDict), FontFileType::CffCid},
        {"cff cid long operands",
         cffFont(bytes({28, 0, 1, 29, 0, 0, 0, 2, 247, 0, 12, 30, 139, 17})), FontFileType::CffCid},
        {"cff real operand", cffFont(bytes({139, 30, 0x1f, 139, 12, 30})), FontFileType::Cff8Bit},
        {"cff operator first", cffFont(bytes({12, 30, 139, 139, 139})), FontFileType::Cff8Bit},
        {"cff dict ends early", cffFont(bytes({139, 139})), FontFileType::Cff8Bit},
        {"cff ros cut", cffFont(bytes({139, 139, 139, 12})), FontFileType::Cff8Bit},
        {"cff offset size 4", cffFont(cidTopDict, 4), FontFileType::CffCid},
        {"cff wide indexes",
         bytes({1, 0, 6, 2, 0xEE, 0xEE}) + cffIndex({"Name1", "Name22"}, 2) +
             cffIndex({cidTopDict, plainTopDict}, 3) + bytes({0, 0, 0, 0}),
         FontFileType::CffCid},
        {"cff second top dict cid",
         bytes({1, 0, 4, 1}) + cffIndex({}, 1) + cffIndex({plainTopDict, cidTopDict}, 1),
         FontFileType::Cff8Bit},
        {"cff stray byte", "X" + cffFont(cidTopDict), FontFileType::CffCid},
        {"cff bad offsize", bytes({1, 0, 4, 5}) + cffFont(cidTopDict).substr(4), FontFileType::Unknown},
        {"cff bad index offsize",
         bytes({1, 0, 4, 1, 0, 1, 9, 1, 2}) + "F" + cffFont(cidTopDict).substr(10),
         FontFileType::Unknown},
        {"cff off0 above off1", bytes({1, 0, 4, 1, 0, 1, 1, 1, 2}) + "F" + bytes({0, 1, 1, 5, 2, 139}),
         FontFileType::Unknown},
        {"cff empty top index", bytes({1, 0, 4, 1, 0, 0, 0, 0}), FontFileType::Unknown},
        {"cff huge name offset", bytes({1, 0, 4, 1, 0, 1, 4, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF}),
         FontFileType::Unknown},
        {"cff cut after header", bytes({1, 0, 4, 1}), FontFileType::Unknown},
        {"empty", "", FontFileType::Unknown},
        {"text", "hello, world", FontFileType::Unknown},
        {"postscript resource", "%!PS-Adobe-3.0 Resource-Font\n", FontFileType::Unknown},
    };
}

TEST(FontFileIdentifyTest, SyntheticDataOverFileAndStream) {
    qvxtest::TempDir dir;
    for (const Case& c : syntheticCases()) {
        // Both forms must agree on each case, and the case name in the message says which row and
        // which form failed.
        EXPECT_STREQ(typeName(identifyBytes(c.data)), typeName(c.expected)) << "stream: " << c.name;
        const std::string path = dir.file("font");
        qvxtest::writeFile(path, c.data);
        EXPECT_STREQ(typeName(identifyFontFile(path.c_str())), typeName(c.expected)) << "file: " << c.name;
    }
}

TEST(FontFileIdentifyTest, MissingFileIsReadErrorEmptyFileIsUnknown) {
    qvxtest::TempDir dir;
    // Failing to open the file has its own result, distinct from a file that was read but matched
    // nothing.
    EXPECT_EQ(identifyFontFile(dir.file("missing").c_str()), FontFileType::ReadError);
    qvxtest::writeFile(dir.file("empty"), "");
    EXPECT_EQ(identifyFontFile(dir.file("empty").c_str()), FontFileType::Unknown);
}

// The stream is read forward only and no further than the rules need.
TEST(FontFileIdentifyTest, StreamReadsOnlyWhatTheRulesNeed) {
    size_t consumed = 0;
    std::string ttc = "ttcf" + std::string(5000, 'x');
    EXPECT_EQ(identifyBytes(ttc, &consumed), FontFileType::TrueTypeCollection);
    // The 5004 bytes of data are not drained; reading stops after 16.
    EXPECT_EQ(consumed, 16u);

    std::string pfa = "%!PS-AdobeFont-1.0: Foo\n" + std::string(5000, 'x');
    EXPECT_EQ(identifyBytes(pfa, &consumed), FontFileType::Type1Pfa);
    // Sixteen is exactly the length of the "%!PS-AdobeFont-1" signature.
    EXPECT_EQ(consumed, 16u);

    // A "CFF " table 100 kilobytes into the data is read forward to, and the
    // data after its top DICT are never asked for.
    std::string otto = openType({{"CFF ", 100000}}, cffFont(cidTopDict), 100000) +
                       std::string(50000, 'x');
    EXPECT_EQ(identifyBytes(otto, &consumed), FontFileType::OpenTypeCffCid);
    // The lower bound shows that the stream had to pass over the padding to reach the table. The
    // upper one shows that the 50000 trailing bytes were left alone, since the CFF data itself
    // takes only 24 bytes.
    EXPECT_GE(consumed, 100000u);
    EXPECT_LT(consumed, 100000u + 1024u);
    qvxtest::TempDir dir;
    qvxtest::writeFile(dir.file("otto"), otto);
    EXPECT_EQ(identifyFontFile(dir.file("otto").c_str()), FontFileType::OpenTypeCffCid);

    // A stream cannot go back: a "CFF " table before the table directory's
    // end is out of its reach, while the file reader finds it.
    std::string back = openType({{"BASE", 0}, {"CFF ", 4}}, "", 0);
    // The second record's offset field occupies bytes 36 to 39, so once the stream has read it,
    // position 4 is already behind.
    EXPECT_EQ(identifyBytes(back), FontFileType::Unknown);
}

// Every prefix of every synthetic case, and random data with font-like
// starts, identify without reading outside the data.
TEST(FontFileIdentifyTest, TruncatedAndGarbageData) {
    for (const Case& c : syntheticCases()) {
        // The bound is inclusive, so the empty prefix and the complete data are both tried.
        for (size_t n = 0; n <= c.data.size() && n <= 400; ++n) {
            FontFileType t = identifyBytes(c.data.substr(0, n));
            // A prefix may still be a valid font, so no exact kind is expected. ReadError comes
            // after Unknown in the enum, so this rejects it along with values out of range.
            EXPECT_LE(static_cast<int>(t), static_cast<int>(FontFileType::Unknown)) << c.name << " " << n;
        }
    }
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const std::string starts[] = {bytes({0x80, 1}), "OTTO", bytes({1, 0, 4}), bytes({0, 1, 0}),
                                  bytes({7, 1, 0, 4}), "ttcf", "%!"};
    for (int i = 0; i < 3000; ++i) {
        std::string data = starts[i % 7];
        size_t n = rng() % 96;
        // About one byte in eight can take any value and the others are 0 to 5. Small values are
        // often plausible as counts and offset sizes, which lets more inputs get past the first
        // checks.
        for (size_t k = 0; k < n; ++k) data += static_cast<char>(rng() % 8 == 0 ? rng() % 256 : rng() % 6);
        FontFileType t = identifyBytes(data);
        EXPECT_LE(static_cast<int>(t), static_cast<int>(FontFileType::Unknown));
    }
}

// ---- installed fonts, compared with the kinds that fontTools reports ----

void findFiles(const std::string& dirName, const std::string& suffix, int depth, std::vector<std::string>* out) {
    // Depth starts at 0, so the starting directory and six levels below it are searched.
    if (depth > 6) return;
    for (const std::string& f : listFiles(dirName, suffix)) out->push_back(f);
    DIR* d = opendir(dirName.c_str());
    if (!d) return;
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Skipping "." and ".." keeps the recursion from looping. Symbolic links are not reported
        // as DT_DIR, so they are not followed either.
        if (e->d_type == DT_DIR && name != "." && name != "..") subdirs.push_back(dirName + "/" + name);
    }
    // Closed before the recursion, so this function holds one directory open at a time however
    // deep it goes.
    closedir(d);
    for (const std::string& s : subdirs) findFiles(s, suffix, depth + 1, out);
}

// Classifies each file by what fontTools manages to read it as.
const char* const fontToolsKinds = R"PY(
import io, sys
from fontTools import t1Lib, cffLib
from fontTools.ttLib import TTFont, TTCollection
def kind(p):
    try:
        if len(TTCollection(p)) > 0: return 'TrueTypeCollection'
    except Exception: pass
    try:
        f = TTFont(p, lazy=True)
        if f.sfntVersion == 'OTTO':
            td = f['CFF '].cff.topDictIndex[0]
            return 'OpenTypeCffCid' if hasattr(td, 'ROS') else 'OpenTypeCff8Bit'
        return 'TrueType'
    except Exception: pass
    try:
        t1Lib.readPFB(p); return 'Type1Pfb'
    except Exception: pass
    try:
        # fontTools' own test of a Type 1 text font, on its first 64 kilobytes
        with open(p, 'rb') as fh:
            t1Lib.assertType1(fh.read(65536))
        return 'Type1Pfa'
    except Exception: pass
    try:
        with open(p, 'rb') as fh:
            data = io.BytesIO(fh.read())
        cff = cffLib.CFFFontSet(); cff.decompile(data, None)
        return 'CffCid' if hasattr(cff.topDictIndex[0], 'ROS') else 'Cff8Bit'
    except Exception: pass
    return 'Unknown'
for p in sys.argv[1:]:
    print(p + '\t' + kind(p))
)PY";

// Builds a collection (OpenType CFF font first, then a TrueType font) and a
// bare CFF font taken out of an OpenType font.
const char* const fontToolsMakeFonts = R"PY(
import sys
from fontTools.ttLib import TTFont, TTCollection
otf, ttf, ttcOut, cffOut = sys.argv[1:5]
c = TTCollection()
c.fonts = [TTFont(otf), TTFont(ttf)]
c.save(ttcOut)
with open(cffOut, 'wb') as fh:
    fh.write(TTFont(otf).reader['CFF '])
)PY";

TEST(FontFileIdentifyTest, InstalledFontsMatchFontTools) {
    if (!haveFontTools()) QVX_SKIP_OR_FAIL() << "python3-fonttools is not installed";
    std::vector<std::string> t1 = listFiles("/usr/share/fonts/type1/urw-base35", ".t1");
    std::vector<std::string> otf = listFiles("/usr/share/fonts/opentype/urw-base35", ".otf");
    std::vector<std::string> pfb = listFiles("/usr/share/fonts/X11/Type1", ".pfb");
    std::vector<std::string> ttf = listFiles("/usr/share/fonts/truetype/dejavu", ".ttf");
    if (t1.empty() || otf.empty() || ttf.empty()) {
        QVX_SKIP_OR_FAIL() << "fonts-urw-base35 and fonts-dejavu-core are not installed";
    }
    std::vector<std::string> files;
    for (auto* list : {&t1, &otf, &pfb, &ttf}) files.insert(files.end(), list->begin(), list->end());
    findFiles("/usr/share/fonts", ".ttc", 0, &files);

    qvxtest::TempDir dir;
    std::string out;
    // Stops the test on failure, since both generated files are read further down.
    ASSERT_TRUE(runPython(fontToolsMakeFonts,
                          {otf[0], ttf[0], dir.file("made.ttc"), dir.file("made.cff")}, &out));
    files.push_back(dir.file("made.ttc"));
    files.push_back(dir.file("made.cff"));
    // PFA files made from PFB files (text segments as they are, the binary
    // segment in hexadecimal).
    for (size_t i = 0; i < pfb.size() && i < 3; ++i) {
        std::string pfa = dir.file("made" + std::to_string(i) + ".pfa");
        qvxtest::writeFile(pfa, pfbToPfa(qvxtest::readFile(pfb[i])));
        files.push_back(pfa);
    }

    ASSERT_TRUE(runPython(fontToolsKinds, files, &out));
    std::map<std::string, std::string> expected;
    for (const std::string& line : splitLines(out)) {
        std::vector<std::string> f = splitTabs(line);
        if (f.size() == 2) expected[f[0]] = f[1];
    }
    // The map is keyed by path, so a file the script gave no line for, or one listed twice, makes
    // the sizes differ.
    ASSERT_EQ(expected.size(), files.size());
    std::map<std::string, int> seen;
    for (const std::string& file : files) {
        EXPECT_EQ(typeName(identifyFontFile(file.c_str())), expected[file]) << file;
        std::string data = qvxtest::readFile(file);
        EXPECT_EQ(typeName(identifyBytes(data)), expected[file]) << "stream: " << file;
        ++seen[expected[file]];
    }
    // Every kind the machine's fonts can show was met.
    for (const char* kind : {"Type1Pfa", "Type1Pfb", "TrueType", "TrueTypeCollection", "OpenTypeCff8Bit", "Cff8Bit"}) {
        EXPECT_GT(seen[kind], 0) << kind;
    }
}

}  // namespace
