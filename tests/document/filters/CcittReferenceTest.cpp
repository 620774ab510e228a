// CCITT fax data made by outside encoders decodes bit-exactly: Ghostscript's
// CCITTFaxEncode filter with every parameter the decoder reads, libtiff's
// Group 3 and Group 4 strips, and the CCITT images of the real-world corpus
// compared with the pixels that mutool extracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CcittTestSupport.h"
#include "FilterTestSupport.h"
#include "support/TestPaths.h"

using ccitttest::Picture;
using filtertest::decodeWithDict;

namespace {

// One encoder run and the decoding of its result. The name is also the stem of the case's files,
// which share one directory, so it must be unique.
struct GsCase {
    const char* name;
    int picture;  // 0: drawing of 203 columns, 1: every run length, 2: 9 columns, 3: 1 column
    // Below 0 is Group 4 coding, 0 is one-dimensional Group 3, and above 0 is Group 3 with one-
    // and two-dimensional lines mixed.
    int k;
    bool endOfLine;
    bool byteAlign;
    bool endOfBlock;  // false: Rows is given and no end-of-block pattern is written
    // Sets the parameter and also the polarity of the packed pixels, so that the two agree.
    bool blackIs1;
};

// The first row where two decoded images differ, or -1.
int firstDifferentRow(const std::string& a, const std::string& b, int rowBytes) {
    // Only the common length is compared byte by byte. When one image is just a longer version of
    // the other, the result is the row where the shorter one stops: 52 bytes against 78, in rows
    // of 26, gives row 2.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<int>(i / rowBytes);
    return a.size() == b.size() ? -1 : static_cast<int>(n / rowBytes);
}

// Writes a flag only where it differs from the filter's default. The case g4-align gives "/K -1
// /Columns 203 /EncodedByteAlign true". Rows appears only when no end-of-block pattern is written,
// so in the other cases the decoder has to find the end by the pattern.
std::string paramsText(const GsCase& c, const Picture& p) {
    std::string s = "/K " + std::to_string(c.k) + " /Columns " + std::to_string(p.width);
    if (c.endOfLine) s += " /EndOfLine true";
    if (c.byteAlign) s += " /EncodedByteAlign true";
    if (!c.endOfBlock) s += " /EndOfBlock false /Rows " + std::to_string(p.height);
    if (c.blackIs1) s += " /BlackIs1 true";
    return s;
}

// Works in two passes: one Ghostscript run encodes the pictures for all the cases, then each
// result is decoded and compared with the pixels that went in.
TEST(CcittGhostscript, EncodedImagesDecodeBitExactly) {
    if (!qvxtest::haveTool("gs")) QVX_SKIP_OR_FAIL() << "no gs";
    qvxtest::TempDir dir;

    // GsCase::picture is an index into this array, so the order must match the numbers in the
    // cases.
    const Picture pictures[] = {
        ccitttest::makeDrawing(203, 61, 7),
        ccitttest::makeEveryRunLength(),
        ccitttest::makeDrawing(9, 23, 11),
        ccitttest::makeDrawing(1, 12, 13),
    };
    // K above 0 always comes with EndOfLine here: without it, Ghostscript's
    // encoder leaves out the tag bit that says how each line is coded, and
    // a decoder that does not count lines by K (which it may not, since
    // positive values of K are not told apart) cannot read the data.
    const GsCase cases[] = {
        {"g4", 0, -1, false, false, true, false},
        {"g3-1d", 0, 0, false, false, true, false},
        {"g4-align", 0, -1, false, true, true, false},
        {"g3-1d-align", 0, 0, false, true, true, false},
        {"g4-eol", 0, -1, true, false, true, false},
        {"g3-1d-eol", 0, 0, true, false, true, false},
        {"g3-2d-eol", 0, 4, true, false, true, false},
        {"g4-eol-align", 0, -1, true, true, true, false},
        {"g3-1d-eol-align", 0, 0, true, true, true, false},
        {"g3-2d-eol-align", 0, 4, true, true, true, false},
        {"g4-rows", 0, -1, false, false, false, false},
        {"g3-1d-rows", 0, 0, false, false, false, false},
        {"g3-2d-eol-rows", 0, 4, true, false, false, false},
        {"g3-1d-eol-rows", 0, 0, true, false, false, false},
        {"g3-2d-eol-align-rows", 0, 4, true, true, false, false},
        {"g4-blackis1", 0, -1, false, false, true, true},
        {"g3-1d-blackis1", 0, 0, false, false, true, true},
        {"g3-2d-eol-blackis1", 0, 4, true, false, true, true},
        {"runs-g3-1d", 1, 0, false, false, true, false},
        {"runs-g3-2d", 1, 4, true, false, true, false},
        {"runs-g4", 1, -1, false, false, true, true},
        {"narrow-g4", 2, -1, false, false, true, false},
        {"narrow-g3-1d", 2, 0, true, true, true, true},
        {"narrow-g3-2d-rows", 2, 4, true, false, false, true},
        {"one-column-g4", 3, -1, false, false, true, false},
        {"one-column-g3-2d", 3, 2, true, true, true, false},
    };

    std::string program = "/buf 4096 string def\n";
    for (const GsCase& c : cases) {
        const Picture& p = pictures[c.picture];
        const std::string in = dir.file(std::string(c.name) + ".raw");
        // The same call to pack makes the expected pixels in the second pass, so input and
        // expectation cannot drift apart.
        qvxtest::writeFile(in, ccitttest::pack(p, c.blackIs1));
        std::string params = paramsText(c, p);
        // The encoder is told the height in every case. For the cases without an end-of-block
        // pattern paramsText has already written it, and here it is added for the others, without
        // passing it on to the decoder.
        if (c.endOfBlock) params += " /Rows " + std::to_string(p.height);
        program += "/infile (" + in + ") (r) file def\n";
        program += "/target (" + dir.file(std::string(c.name) + ".ccitt") + ") (w) file def\n";
        program += "/out target << " + params + " >> /CCITTFaxEncode filter def\n";
        // readstring leaves the piece read and a flag that is false at the end of the file. The
        // exchanges put the piece above the output file for writestring and keep the flag beneath.
        // The flag is tested only after the write, so the last, shorter piece is written before
        // the loop ends.
        program += "{ infile buf readstring exch out exch writestring not {exit} if } loop\n";
        // The filter is closed before its target, because closing it sends the remaining coded
        // bytes to a file that must still be open.
        program += "out closefile target closefile infile closefile\n";
    }
    qvxtest::writeFile(dir.file("encode.ps"), program);
    // The program opens files by name for reading and writing, which Ghostscript's file access
    // control would refuse without -dNOSAFER.
    const auto result = qvxtest::runCommand(
        {"gs", "-q", "-dNOSAFER", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", dir.file("encode.ps")});
    ASSERT_EQ(result.exitCode, 0);

    for (const GsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& p = pictures[c.picture];
        const std::string encoded = qvxtest::readFile(dir.file(std::string(c.name) + ".ccitt"));
        ASSERT_FALSE(encoded.empty());
        const std::string expected = ccitttest::pack(p, c.blackIs1);
        // These parameters lack the Rows added for the encoder. A decoder that missed the
        // end-of-block pattern would therefore show up as a wrong size.
        const auto d = decodeWithDict(
            encoded, "<< /Filter /CCITTFaxDecode /DecodeParms << " + paramsText(c, p) + " >> >>");
        EXPECT_EQ(d.byChar.size(), expected.size());
        // Names the first bad row, which tells more than a plain mismatch: rows of 203 columns
        // take (203 + 7) / 8 = 26 bytes.
        EXPECT_EQ(firstDifferentRow(d.byChar, expected, (p.width + 7) / 8), -1);
        EXPECT_TRUE(d.byBlock == expected);
        EXPECT_TRUE(d.peekAgrees);
    }
}

// --- libtiff ------------------------------------------------------------

uint32_t get16(const std::string& d, size_t at) {
    // A read past the end gives 0 instead of touching memory outside the string, so a cut file
    // turns into missing or zero values that the test's assertions can catch.
    if (at + 2 > d.size()) return 0;
    // The low byte comes first. Without the casts, a byte above 0x7f could be taken as negative
    // and spoil the upper bits.
    return static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8);
}
uint32_t get32(const std::string& d, size_t at) {
    if (at + 4 > d.size()) return 0;
    // The low half comes first as well: the bytes 2D 01 00 00 give 0x012D, which is 301.
    return get16(d, at) | (get16(d, at + 2) << 16);
}

// The first image of a little-endian TIFF file: its tags, with the values
// of SHORT and LONG tags read as arrays of numbers.
struct TiffImage {
    std::vector<std::pair<int, std::vector<uint32_t>>> tags;
    // Returns an empty list for a tag that is absent or whose type readTiff passes over.
    std::vector<uint32_t> tag(int id) const {
        for (const auto& t : tags)
            if (t.first == id) return t.second;
        return {};
    }
    // TIFF lets a writer leave out a tag that has its default value, so the caller passes that
    // default as the second argument.
    uint32_t value(int id, uint32_t missing) const {
        const auto v = tag(id);
        return v.empty() ? missing : v[0];
    }
};

TiffImage readTiff(const std::string& d) {
    TiffImage image;
    // Any other byte order gives an image without tags. Its width then reads as 0, and the test
    // stops at its first assertion on the image.
    if (d.size() < 8 || d[0] != 'I' || d[1] != 'I') return image;
    const uint32_t ifd = get32(d, 4);
    const uint32_t count = get16(d, ifd);
    for (uint32_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by entries of 12 bytes, each with tag, type,
        // count and value at offsets 0, 2, 4 and 8. With the directory at 8, the second entry
        // starts at 8 + 2 + 12 = 22.
        const size_t e = ifd + 2 + 12 * static_cast<size_t>(i);
        const int id = static_cast<int>(get16(d, e));
        const uint32_t type = get16(d, e + 2);
        const uint32_t n = get32(d, e + 4);
        // Type 3 is SHORT and type 4 is LONG. Size 0 marks the types to skip.
        const uint32_t size = type == 3 ? 2 : (type == 4 ? 4 : 0);
        // The limit on n comes before the multiplication and the loop below: a damaged count can
        // neither overflow size * n nor fill the memory.
        if (size == 0 || n > 100000) continue;
        // Values that fit in four bytes sit in the entry itself, and longer ones are stored
        // elsewhere with their offset in the entry. One LONG is read in place, three LONG strip
        // offsets are not.
        const size_t at = size * n <= 4 ? e + 8 : get32(d, e + 8);
        std::vector<uint32_t> values;
        for (uint32_t j = 0; j < n; ++j)
            values.push_back(size == 2 ? get16(d, at + 2 * j) : get32(d, at + 4 * j));
        image.tags.emplace_back(id, values);
    }
    return image;
}

// An uncompressed bilevel TIFF (one strip, MinIsWhite: a 1 bit is black).
std::string writeTiff(const Picture& p) {
    // Packed with 1 for black, to agree with the value 0 of tag 262 below.
    const std::string pixels = ccitttest::pack(p, true);
    std::string d = "II";
    // Writes the low 16 bits, low byte first. put32 builds on it and so writes the low half first.
    auto put16 = [&d](uint32_t v) {
        d.push_back(static_cast<char>(v & 0xff));
        d.push_back(static_cast<char>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    // The fixed header: the number 42, then the offset of the directory, which follows the 8
    // header bytes directly.
    put16(42);
    put32(8);
    // TIFF requires the entries in ascending order of their tags, so a new one has to go in its
    // place.
    const struct {
        int id, type;
        uint32_t value;
    } entries[] = {
        {256, 4, static_cast<uint32_t>(p.width)},
        {257, 4, static_cast<uint32_t>(p.height)},
        {258, 3, 1},
        {259, 3, 1},
        {262, 3, 0},
        {273, 4, 0},  // strip offset, after the directory
        {277, 3, 1},
        {278, 4, static_cast<uint32_t>(p.height)},
        {279, 4, static_cast<uint32_t>(pixels.size())},
    };
    const uint32_t n = sizeof entries / sizeof entries[0];
    // Header, entry count, nine entries and the offset of the next directory: 8 + 2 + 108 + 4 =
    // 122. The pixels are appended at exactly this place.
    const uint32_t dataOffset = 8 + 2 + 12 * n + 4;
    put16(n);
    for (const auto& e : entries) {
        put16(static_cast<uint32_t>(e.id));
        put16(static_cast<uint32_t>(e.type));
        put32(1);
        const uint32_t v = e.id == 273 ? dataOffset : e.value;
        // A SHORT takes the first two bytes of the four-byte value field, and zeros fill the rest
        // to keep the entry at 12 bytes.
        if (e.type == 3) {
            put16(v);
            put16(0);
        } else {
            put32(v);
        }
    }
    // No further directory follows. These four bytes are counted in dataOffset.
    put32(0);
    return d + pixels;
}

// tiffcp recodes one picture in several ways. The tags of its output give the filter parameters,
// each strip is decoded on its own, and the joined rows must equal the original pixels.
TEST(CcittLibtiff, Group3AndGroup4StripsDecodeBitExactly) {
    if (!qvxtest::haveTool("tiffcp")) QVX_SKIP_OR_FAIL() << "no tiffcp";
    qvxtest::TempDir dir;
    const Picture picture = ccitttest::makeDrawing(301, 90, 5);
    qvxtest::writeFile(dir.file("in.tif"), writeTiff(picture));
    const std::string expected = ccitttest::pack(picture, true);
    const int rowBytes = (picture.width + 7) / 8;

    const char* codings[] = {"g3", "g3:1d:fill", "g3:2d", "g3:2d:fill", "g4"};
    for (const char* coding : codings) {
        SCOPED_TRACE(coding);
        const std::string out = dir.file("out.tif");
        // Several strips, so that each one starts a new coding.
        const auto r =
            qvxtest::runCommand({"tiffcp", "-c", coding, "-r", "32", dir.file("in.tif"), out});
        ASSERT_EQ(r.exitCode, 0);
        const std::string tiff = qvxtest::readFile(out);
        const TiffImage image = readTiff(tiff);
        // Also catches a file that readTiff could not read, since the missing width then counts as
        // 0.
        ASSERT_EQ(image.value(256, 0), static_cast<uint32_t>(picture.width));
        ASSERT_EQ(image.value(266, 1), 1u);  // fill order: most significant bit first
        const uint32_t compression = image.value(259, 0);
        ASSERT_TRUE(compression == 3 || compression == 4);
        const uint32_t t4Options = image.value(292, 0);
        // Bit 0 of tag 292 means two-dimensional coding. Any positive K would do in place of 4,
        // because the decoder does not tell positive values apart.
        const int k = compression == 4 ? -1 : ((t4Options & 1) ? 4 : 0);
        // Bit 2 says that fill bits were put in before the EOL codes to line them up with bytes.
        // It belongs to Group 3 only, hence the test of the compression.
        const bool fill = compression == 3 && (t4Options & 4);
        // Without the tag the whole image is one strip, so the height stands in.
        const uint32_t rowsPerStrip = image.value(278, static_cast<uint32_t>(picture.height));
        const auto offsets = image.tag(273);
        const auto counts = image.tag(279);
        ASSERT_EQ(offsets.size(), counts.size());
        ASSERT_GT(offsets.size(), 1u);

        std::string decoded;
        for (size_t s = 0; s < offsets.size(); ++s) {
            // Added as size_t so that a large offset cannot wrap around. Past this check, substr
            // returns exactly the bytes counted for the strip.
            ASSERT_LE(static_cast<size_t>(offsets[s]) + counts[s], tiff.size());
            const std::string strip = tiff.substr(offsets[s], counts[s]);
            // The last strip holds what is left over: 90 rows in strips of 32 give 32, 32 and 26.
            const int rows = static_cast<int>(
                std::min<uint32_t>(rowsPerStrip, picture.height - s * rowsPerStrip));
            // The strips carry no end-of-block pattern: Rows ends them.
            std::string params = "/K " + std::to_string(k) + " /Columns " +
                                 std::to_string(picture.width) + " /Rows " + std::to_string(rows) +
                                 " /EndOfBlock false /BlackIs1 true";
            if (fill) params += " /EncodedByteAlign true";
            const auto d = decodeWithDict(
                strip, "<< /Filter /CCITTFaxDecode /DecodeParms << " + params + " >> >>");
            // Checked for each strip, so that a row too many in one cannot make up for a row
            // missing in another.
            EXPECT_EQ(d.byChar.size(), static_cast<size_t>(rows) * rowBytes) << "strip " << s;
            EXPECT_TRUE(d.byChar == d.byBlock);
            decoded += d.byChar;
        }
        EXPECT_TRUE(decoded == expected);
    }
}

// --- the corpus ---------------------------------------------------------

// For each image of a PDF whose only filter is CCITTFaxDecode and that
// mutool extracts as a gray PNG: writes N.raw (the stored bytes, by qpdf),
// N.dict (the filter and its parameters as PDF text) and N.pixels (mutool's
// pixels as packed rows, 1 for white), and prints "N rows rowBytes".
const char* const kCorpusScript = R"PY(
import json, os, subprocess, sys
from PIL import Image
pdf, out = sys.argv[1], sys.argv[2]
objs = json.loads(subprocess.run(['qpdf', '--json=2', '--json-key=qpdf', pdf],
                                 capture_output=True, check=True).stdout)['qpdf'][1]
def resolve(v):
    for _ in range(32):
        if isinstance(v, str) and v.endswith(' R') and ('obj:' + v) in objs:
            v = objs['obj:' + v].get('value')
        else:
            break
    return v
def text(v):
    v = resolve(v)
    if v is True: return 'true'
    if v is False: return 'false'
    if v is None: return 'null'
    if isinstance(v, (int, float)): return str(v)
    if isinstance(v, str) and v.startswith('/'): return v
    if isinstance(v, list): return '[' + ' '.join(text(x) for x in v) + ']'
    if isinstance(v, dict): return '<<' + ' '.join(k + ' ' + text(x) for k, x in v.items()) + '>>'
    return 'null'
for key, obj in objs.items():
    if not key.startswith('obj:') or 'stream' not in obj:
        continue
    d = obj['stream']['dict']
    f = resolve(d.get('/Filter'))
    parms = resolve(d.get('/DecodeParms'))
    if isinstance(f, list) and len(f) == 1:
        f = resolve(f[0])
        parms = resolve(parms[0]) if isinstance(parms, list) and parms else None
    if f not in ('/CCITTFaxDecode', '/CCF'):
        continue
    num = key.split(':')[1].split()[0]
    subprocess.run(['mutool', 'extract', pdf, num], cwd=out, capture_output=True)
    png = os.path.join(out, 'image-%04d.png' % int(num))
    if not os.path.exists(png):
        continue
    im = Image.open(png)
    if im.mode not in ('1', 'L'):
        continue
    im = im.convert('L')
    w, h = im.size
    invert = [resolve(x) for x in (resolve(d.get('/Decode')) or [])] == [1, 0]
    row = (w + 7) // 8
    px = im.load()
    data = bytearray()
    for y in range(h):
        for i in range(row):
            b = 0
            for bit in range(8):
                x = i * 8 + bit
                white = x < w and px[x, y] >= 128
                if x < w and invert: white = not white
                b = (b << 1) | (1 if white else 0)
            data.append(b)
    raw = subprocess.run(['qpdf', '--show-object=' + num, '--raw-stream-data', pdf],
                         capture_output=True, check=True).stdout
    open(os.path.join(out, num + '.raw'), 'wb').write(raw)
    open(os.path.join(out, num + '.pixels'), 'wb').write(bytes(data))
    dict_text = '<< /Filter /CCITTFaxDecode'
    if isinstance(parms, dict): dict_text += ' /DecodeParms ' + text(parms)
    open(os.path.join(out, num + '.dict'), 'w').write(dict_text + ' >>')
    os.remove(png)
    print(num, h, row)
)PY";

// For each PDF that mentions the filter, the script writes the stored data, the dictionary and
// mutool's pixels of the images it can use, and prints a line for each. The test reads those lines
// and decodes the stored data for comparison.
TEST(CcittCorpus, ImagesDecodeToMutoolsPixels) {
    const std::string python = qvxtest::systemPython();
    if (!qvxtest::haveTool("mutool") || !qvxtest::haveTool("qpdf") || !qvxtest::haveTool(python))
        QVX_SKIP_OR_FAIL() << "needs mutool, qpdf and the system python";
    qvxtest::TempDir dir;
    qvxtest::writeFile(dir.file("images.py"), kCorpusScript);
    const std::string corpus = qvxtest::corpusDir() + "/pypdf/";
    QVX_REQUIRE_REFERENCE(std::filesystem::is_directory(corpus), "the shared corpus");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order. Sorting makes the files come up in the same sequence
    // on each run.
    std::sort(names.begin(), names.end());

    int compared = 0;
    for (const std::string& name : names) {
        // The length is tested first because size() - 4 would wrap around for a shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) continue;
        const std::string pdf = corpus + name;
        // Stream dictionaries never sit in object streams, so a file without
        // the filter's name in its bytes has no CCITT image: skip it quickly.
        const std::string bytes = qvxtest::readFile(pdf);
        if (bytes.find("CCITTFaxDecode") == std::string::npos &&
            bytes.find("/CCF") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        // The PDFs share one output directory and the files are named by object number, so a later
        // PDF may overwrite them. The results must be read before the next run.
        const auto r = qvxtest::runCommand({python, dir.file("images.py"), pdf, dir.path()});
        ASSERT_EQ(r.exitCode, 0);
        std::istringstream images(r.output);
        std::string num;
        int rows = 0, rowBytes = 0;
        // A PDF without a usable image prints nothing, and the loop body is then not entered.
        while (images >> num >> rows >> rowBytes) {
            SCOPED_TRACE("object " + num);
            const std::string raw = qvxtest::readFile(dir.file(num + ".raw"));
            const std::string expected = qvxtest::readFile(dir.file(num + ".pixels"));
            // The script has replaced indirect references in the dictionary by their values, so
            // the text can be parsed without the PDF it came from.
            const auto d = decodeWithDict(raw, qvxtest::readFile(dir.file(num + ".dict")));
            // Rows beyond the image's height are never drawn.
            ASSERT_GE(d.byChar.size(), expected.size());
            // Whole bytes are compared, so the fill bits at the end of a row count too. The script
            // writes them as 0.
            EXPECT_TRUE(d.byChar.compare(0, expected.size(), expected) == 0);
            EXPECT_TRUE(d.byChar == d.byBlock);
            ++compared;
        }
    }
    // Without this the test would pass when no image was found or extracted at all.
    EXPECT_GT(compared, 0);
}

}  // namespace
