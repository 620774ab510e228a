// The Flate decoder: data compressed by Python's zlib (every level, window
// size and strategy, with flushes between blocks), hand-built blocks for the
// cases the standard leaves open, and the rules for malformed data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "document/NestedSourceStream.h"
#include "document/filters/FlateDecodeFilter.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

using filtertest::bytes;
using filtertest::memorySource;
using filtertest::readByBlock;
using filtertest::readByChar;

namespace {

std::string inflate(const std::string& data, bool* peekAgrees = nullptr) {
    Stream* s = new FlateDecodeFilter(memorySource(data), 1, 1, 1, 8);
    std::string out = readByChar(s, peekAgrees);
    const std::string blocks = readByBlock(s, 1000);
    EXPECT_EQ(out, blocks) << "character and block reads differ";
    delete s;
    return out;
}

// Writes deflate data bit by bit: header fields least significant bit
// first, Huffman codes most significant bit first (RFC 1951, 3.1.1).
class BitWriter {
public:
    void bits(unsigned value, int n) {
        for (int i = 0; i < n; ++i) put((value >> i) & 1u);
    }
    void code(unsigned code, int length) {
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1u);
    }
    void alignToByte() {
        while (count_ != 0) put(0);
    }
    void byte(int b) {
        alignToByte();
        data_.push_back(static_cast<char>(b));
    }
    // The data with the zlib header 78 01 in front.
    std::string zlib() {
        alignToByte();
        return bytes({0x78, 0x01}) + data_;
    }

private:
    void put(unsigned bit) {
        current_ |= bit << count_;
        if (++count_ == 8) {
            data_.push_back(static_cast<char>(current_));
            current_ = 0;
            count_ = 0;
        }
    }
    std::string data_;
    unsigned current_ = 0;
    int count_ = 0;
};

// Fixed-code literal/length symbols (RFC 1951, 3.2.6).
void fixedSymbol(BitWriter& w, int symbol) {
    if (symbol < 144)
        w.code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xc0 + symbol - 280, 8);
}

void storedBlock(BitWriter& w, bool final, const std::string& data, int nlen = -1) {
    w.bits(final ? 1 : 0, 1);
    w.bits(0, 2);
    const int len = static_cast<int>(data.size());
    w.byte(len & 0xff);
    w.byte(len >> 8);
    const int n = nlen < 0 ? (~len & 0xffff) : nlen;
    w.byte(n & 0xff);
    w.byte(n >> 8);
    for (char c : data) w.byte(static_cast<unsigned char>(c));
}

// The ways zlib writes blocks, as Python statements appended to `cases`
// for the bytes in `data`: every level, windows of 2^9 to 2^15 bytes, the
// fixed-code, Huffman-only, RLE and filtered strategies, and sync and full
// flushes by turns (empty stored blocks between compressed ones).
const char kZlibBlockKinds[] = R"PY(
for level in range(10):
    cases.append(('level%d' % level, zlib.compress(data, level)))
for wbits in (9, 12, 15):
    c = zlib.compressobj(6, zlib.DEFLATED, wbits)
    cases.append(('wbits%d' % wbits, c.compress(data) + c.flush()))
for name, strategy in (('fixed', zlib.Z_FIXED), ('huffman', zlib.Z_HUFFMAN_ONLY),
                       ('rle', zlib.Z_RLE), ('filtered', zlib.Z_FILTERED)):
    c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, strategy)
    cases.append((name, c.compress(data) + c.flush()))
c = zlib.compressobj(9)
parts = []
for i in range(0, len(data), 7000):
    parts.append(c.compress(data[i:i + 7000]))
    parts.append(c.flush(zlib.Z_SYNC_FLUSH if (i // 7000) % 2 else zlib.Z_FULL_FLUSH))
parts.append(c.flush())
cases.append(('flushes', b''.join(parts)))
)PY";

TEST(FlateDecode, DecodesPythonZlibOutput) {
    if (!qvxtest::haveTool(qvxtest::systemPython())) QVX_SKIP_OR_FAIL() << "no python3";
    qvxtest::TempDir dir;
    // Varied data: text, long runs, random bytes and repeats far apart;
    // compressed at every level, with small and large windows, with the
    // fixed-code, Huffman-only and RLE strategies, and with sync and full
    // flushes that put empty stored blocks between compressed ones.
    const std::string script = R"PY(
import random, sys, zlib
out = sys.argv[1]
random.seed(7)
text = b''.join(b'line %d: the quick brown fox jumps over the lazy dog\n' % i for i in range(1500))
rnd = bytes(random.getrandbits(8) for _ in range(40000))
runs = b'a' * 5000 + b'ab' * 3000 + bytes(range(256)) * 20
data = text + rnd + runs + text[:20000] + rnd[:5000]
open(out + '/data', 'wb').write(data)
cases = []
)PY" + std::string(kZlibBlockKinds) + R"PY(
cases.append(('empty', zlib.compress(b'', 9)))
for name, blob in cases:
    open(out + '/' + name + '.z', 'wb').write(blob)
print(' '.join(name for name, _ in cases))
)PY";
    const auto result = qvxtest::runCommand({qvxtest::systemPython(), "-c", script, dir.path()});
    ASSERT_EQ(result.exitCode, 0);
    const std::string data = qvxtest::readFile(dir.file("data"));
    ASSERT_GT(data.size(), 100000u);
    std::istringstream names(result.output);
    std::string name;
    int count = 0;
    while (names >> name) {
        const std::string compressed = qvxtest::readFile(dir.file(name + ".z"));
        bool peekAgrees = false;
        const std::string decoded = inflate(compressed, &peekAgrees);
        EXPECT_EQ(decoded == (name == "empty" ? std::string() : data), true) << name;
        EXPECT_TRUE(peekAgrees) << name;
        ++count;
    }
    EXPECT_EQ(count, 19);
}

// A memory source that hands over at most a few bytes per block read, as
// a slow file or a decoder below this one may.
class PiecewiseSource : public MemorySourceStream {
public:
    PiecewiseSource(const std::string& data, int piece)
        : MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr),
          piece_(piece) {}
    int readBlock(char* buffer, int n) override {
        return MemorySourceStream::readBlock(buffer, std::min(n, piece_));
    }

private:
    int piece_;
};

// How the compressed bytes reach the decoder.
enum class FeedKind { Whole, Pieces, InlineImage };

std::string inflateFed(const std::string& data, FeedKind feed, int piece) {
    Stream* source = nullptr;
    // The content stream an inline image's data sit in outlives the image.
    std::unique_ptr<Stream> content;
    switch (feed) {
        case FeedKind::Whole: source = memorySource(data); break;
        case FeedKind::Pieces: source = new PiecewiseSource(data, piece); break;
        case FeedKind::InlineImage:
            // Open-ended data: the decoder reads byte by byte.
            content.reset(memorySource(data));
            content->reset();
            source = new NestedSourceStream(content.get(), nullptr, false, 0);
            break;
    }
    Stream* s = new FlateDecodeFilter(source, 1, 1, 1, 8);
    const std::string out = readByBlock(s, 4096);
    delete s;
    return out;
}

// Data compressed by zlib (through Python's binding) in every way zlib
// writes blocks, decoded whole, handed over 1 to 7 bytes at a time and as
// open-ended inline image data; and the same data cut short at many points,
// where the bytes delivered must be exactly those zlib's own inflate gives
// for the cut data.
class FlateAgainstZlib : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!qvxtest::haveTool(qvxtest::systemPython())) return;
        dir_ = new qvxtest::TempDir;
        const std::string script = R"PY(
import random, sys, zlib
out = sys.argv[1]
random.seed(85)
text = b''.join(b'%d 0 0 %d re f BT /F1 12 Tf (word %d of the page) Tj ET\n' % (i, 3 * i, 7 * i)
                for i in range(700))
rnd = bytes(random.getrandbits(8) for _ in range(6000))
# A pattern of every length 1 to 300 repeated 260 bytes on: a longest match
# at every distance from 1 to 300, overlapping its own output below 258.
far = b''
for d in range(1, 301):
    p = bytes(random.getrandbits(8) for _ in range(d))
    far += (p * (1 + 260 // d + 1))[:d + 260]
runs = b'\0' * 3000 + b'xy' * 700 + bytes(range(256)) * 8
data = text + far + rnd + runs + text[:9000]
open(out + '/data', 'wb').write(data)
cases = []
)PY" + std::string(kZlibBlockKinds) + R"PY(
# Bytes after the end of the data are not read.
cases.append(('trailing', zlib.compress(data, 6) + rnd[:100]))
cuts = []
for name, blob in cases:
    open(out + '/' + name + '.z', 'wb').write(blob)
    points = set(range(0, 40)) | set(range(len(blob) - 12, len(blob)))
    points |= set(len(blob) * k // 37 for k in range(37))
    points |= set(random.randrange(len(blob)) for _ in range(12))
    for cut in sorted(p for p in points if 0 <= p < len(blob)):
        got = zlib.decompressobj().decompress(blob[:cut])
        cuts.append('%s %d %d' % (name, cut, len(got)))
open(out + '/cuts', 'w').write('\n'.join(cuts) + '\n')
print(' '.join(name for name, _ in cases))
)PY";
        const auto result = qvxtest::runCommand({qvxtest::systemPython(), "-c", script, dir_->path()});
        if (result.exitCode != 0) return;
        data_ = new std::string(qvxtest::readFile(dir_->file("data")));
        names_ = new std::vector<std::string>;
        std::istringstream names(result.output);
        for (std::string name; names >> name;) names_->push_back(name);
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
        delete names_;
        names_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!data_) QVX_SKIP_OR_FAIL() << "no python3 with zlib";
        ASSERT_GT(data_->size(), 150000u);
        ASSERT_EQ(names_->size(), 19u);
    }
    static std::string compressed(const std::string& name) {
        return qvxtest::readFile(dir_->file(name + ".z"));
    }

    static qvxtest::TempDir* dir_;
    static std::string* data_;
    static std::vector<std::string>* names_;
};

qvxtest::TempDir* FlateAgainstZlib::dir_ = nullptr;
std::string* FlateAgainstZlib::data_ = nullptr;
std::vector<std::string>* FlateAgainstZlib::names_ = nullptr;

TEST_F(FlateAgainstZlib, WholeInPiecesAndOpenEnded) {
    for (const std::string& name : *names_) {
        const std::string blob = compressed(name);
        EXPECT_TRUE(inflateFed(blob, FeedKind::Whole, 0) == *data_) << name;
        for (int piece = 1; piece <= 7; ++piece)
            EXPECT_TRUE(inflateFed(blob, FeedKind::Pieces, piece) == *data_) << name << " by " << piece;
        EXPECT_TRUE(inflateFed(blob, FeedKind::InlineImage, 0) == *data_) << name << " open-ended";
    }
}

TEST_F(FlateAgainstZlib, CutShortGivesZlibsPrefix) {
    std::istringstream cuts(qvxtest::readFile(dir_->file("cuts")));
    std::string name;
    std::string blob;
    std::string blobName;
    size_t cut = 0;
    size_t expected = 0;
    int checked = 0;
    while (cuts >> name >> cut >> expected) {
        if (name != blobName) {
            blob = compressed(name);
            blobName = name;
        }
        ASSERT_LE(expected, data_->size());
        const std::string part = blob.substr(0, cut);
        // Whole, or in pieces of 1 to 7 bytes by turns.
        const int piece = static_cast<int>(cut % 8);
        const std::string out = inflateFed(part, piece == 0 ? FeedKind::Whole : FeedKind::Pieces, piece);
        EXPECT_EQ(out.size(), expected) << name << " cut at " << cut;
        EXPECT_TRUE(data_->compare(0, out.size(), out) == 0) << name << " cut at " << cut;
        ++checked;
    }
    EXPECT_GT(checked, 19 * 80);
}

TEST(FlateDecode, UndoesPredictionWrittenByPython) {
    if (!qvxtest::haveTool(qvxtest::systemPython())) QVX_SKIP_OR_FAIL() << "no python3";
    qvxtest::TempDir dir;
    // Random images predicted as PNG (RFC 2083) and TIFF 6.0 define
    // it (PNG filter types cycling row by row), then compressed by zlib.
    const std::string script = R"PY(
import random, sys, zlib
out = sys.argv[1]
random.seed(11)
def rows(width, colors, bpc, height):
    n = (width * colors * bpc + 7) // 8
    return [bytes(random.getrandbits(8) if random.random() < 0.7 else 7 for _ in range(n))
            for _ in range(height)]
def png(image, colors, bpc):
    bpp = max(1, (colors * bpc + 7) // 8)
    prev = bytes(len(image[0]))
    out = b''
    for r, cur in enumerate(image):
        t = r % 5
        enc = bytearray()
        for i, x in enumerate(cur):
            a = cur[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if t == 0: pred = 0
            elif t == 1: pred = a
            elif t == 2: pred = b
            elif t == 3: pred = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            enc.append((x - pred) % 256)
        out += bytes([t]) + bytes(enc)
        prev = cur
    return out
def tiff(image, width, colors, bpc):
    out = b''
    for cur in image:
        if bpc == 16:
            s = [cur[i] << 8 | cur[i + 1] for i in range(0, len(cur), 2)]
        else:
            bits = ''.join(format(x, '08b') for x in cur)
            s = [int(bits[i * bpc:(i + 1) * bpc], 2) for i in range(width * colors)]
        d = [(s[i] - (s[i - colors] if i >= colors else 0)) % (1 << bpc) for i in range(len(s))]
        if bpc == 16:
            out += b''.join(bytes([v >> 8, v & 255]) for v in d)
        else:
            bits = ''.join(format(v, '0%db' % bpc) for v in d)
            bits += '0' * (-len(bits) % 8)
            out += bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return out
cases = []
for width, colors, bpc in ((37, 3, 8), (20, 2, 16), (61, 1, 1), (13, 4, 4), (9, 1, 8)):
    image = rows(width, colors, bpc, 23)
    plain = b''.join(image)
    for predictor in (10, 12, 15):
        cases.append(('%d %d %d %d' % (predictor, width, colors, bpc), png(image, colors, bpc), plain))
    # TIFF rows end with zero spare bits, so compare against that form.
    cleaned = []
    for cur in image:
        bits = ''.join(format(x, '08b') for x in cur)[:width * colors * bpc]
        bits += '0' * (-len(bits) % 8)
        cleaned.append(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    cases.append(('2 %d %d %d' % (width, colors, bpc), tiff(cleaned, width, colors, bpc),
                  b''.join(cleaned)))
for i, (params, data, plain) in enumerate(cases):
    open('%s/%d.z' % (out, i), 'wb').write(zlib.compress(data))
    open('%s/%d.out' % (out, i), 'wb').write(plain)
    print(i, params)
)PY";
    const auto result = qvxtest::runCommand({qvxtest::systemPython(), "-c", script, dir.path()});
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.output);
    int index, predictor, columns, colors, bits;
    int count = 0;
    while (lines >> index >> predictor >> columns >> colors >> bits) {
        const std::string compressed = qvxtest::readFile(dir.file(std::to_string(index) + ".z"));
        const std::string expected = qvxtest::readFile(dir.file(std::to_string(index) + ".out"));
        Stream* s =
            new FlateDecodeFilter(memorySource(compressed), predictor, columns, colors, bits);
        EXPECT_TRUE(readByChar(s) == expected) << predictor << " " << columns << " " << colors
                                                << " " << bits;
        EXPECT_TRUE(readByBlock(s, 100) == expected) << "blocks " << predictor << " " << columns;
        delete s;
        ++count;
    }
    EXPECT_EQ(count, 20);
}

TEST(FlateDecode, TruncatedDataGivesAPrefix) {
    // Compressed by the fixed-code writer below: every truncation yields a
    // prefix of the data, the full data once only the trailer is missing.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    const std::string text = "abcabcabcabcxyz";
    for (char c : text.substr(0, 3)) fixedSymbol(w, c);
    fixedSymbol(w, 265);  // length 11 + 1 extra bit
    w.bits(1, 1);
    w.code(2, 5);  // distance 3
    for (char c : std::string("xyz")) fixedSymbol(w, c);
    fixedSymbol(w, 256);
    const std::string full = w.zlib();
    EXPECT_EQ(inflate(full), "abcabcabcabcabcxyz");
    for (size_t cut = 0; cut < full.size(); ++cut) {
        const std::string out = inflate(full.substr(0, cut));
        EXPECT_EQ(std::string("abcabcabcabcabcxyz").compare(0, out.size(), out), 0) << cut;
    }
}

struct FlateCase {
    const char* what;
    std::string input;
    std::string expected;
};

std::vector<FlateCase> malformedCases() {
    std::vector<FlateCase> cases;
    const std::string hello = "hello";
    {
        BitWriter w;
        storedBlock(w, true, hello);
        const std::string good = w.zlib();
        cases.push_back({"stored block", good, hello});
        cases.push_back({"raw deflate without header", good.substr(2), ""});
        cases.push_back({"wrong check value", bytes({0x78, 0x02}) + good.substr(2), ""});
        cases.push_back({"method other than 8", bytes({0x77, 0x09}) + good.substr(2), ""});
        // The preset-dictionary flag with a valid check value.
        cases.push_back({"preset dictionary flag", bytes({0x78, 0x3f}) + good.substr(2), ""});
        cases.push_back({"any window nibble passes", bytes({0xf8, 0x00}) + good.substr(2), hello});
        cases.push_back({"header only", bytes({0x78, 0x01}), ""});
        cases.push_back({"trailer and garbage are not read", good + "\xff\xff\xff\xff", hello});
        cases.push_back({"truncated stored block", good.substr(0, good.size() - 2), "hel"});
    }
    {
        BitWriter w;
        storedBlock(w, true, hello, 0);
        cases.push_back({"NLEN not the complement of LEN", w.zlib(), hello});
    }
    {
        BitWriter w;
        storedBlock(w, false, "");
        storedBlock(w, false, "ab");
        storedBlock(w, true, "");
        cases.push_back({"empty stored blocks", w.zlib(), "ab"});
    }
    {
        BitWriter w;
        storedBlock(w, false, "ok");
        w.bits(1, 1);
        w.bits(3, 2);  // block type 3
        cases.push_back({"block type 3 ends the data", w.zlib(), "ok"});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedSymbol(w, 'a');
        fixedSymbol(w, 286);  // no extra bits: 258 bytes
        w.code(0, 5);         // distance 1
        fixedSymbol(w, 'b');
        fixedSymbol(w, 287);
        w.code(0, 5);
        fixedSymbol(w, 256);
        cases.push_back({"symbols 286 and 287 copy 258 bytes", w.zlib(),
                         std::string(259, 'a') + std::string(259, 'b')});
    }
    for (int distanceSymbol : {30, 31}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedSymbol(w, 'a');
        fixedSymbol(w, 257);
        w.code(static_cast<unsigned>(distanceSymbol), 5);
        fixedSymbol(w, 'b');
        fixedSymbol(w, 256);
        cases.push_back({"fixed distance symbol 30 or 31 ends the data", w.zlib(), "a"});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedSymbol(w, 258);  // length 4 before any byte: the zeroed window
        w.code(0, 5);
        fixedSymbol(w, 'z');
        fixedSymbol(w, 256);
        cases.push_back({"distance before the first byte reads zeros", w.zlib(),
                         bytes({0, 0, 0, 0, 'z'})});
    }
    for (int hdist : {30, 31}) {
        BitWriter w;
        storedBlock(w, false, "ok");
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(static_cast<unsigned>(hdist), 5);  // 31 or 32 distance codes
        w.bits(15, 4);
        for (int i = 0; i < 19; ++i) w.bits(2, 3);
        w.bits(0, 16);
        cases.push_back({"31 or 32 distance codes end the data", w.zlib(), "ok"});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        // Six 9-bit literals put the length code's end on a byte boundary,
        // so no padding bit can stand in for its missing extra bit.
        for (int i = 0; i < 6; ++i) fixedSymbol(w, 200);
        fixedSymbol(w, 265);
        cases.push_back({"missing extra bits end the data", w.zlib(), std::string(6, '\xc8')});
    }
    return cases;
}

// A dynamic block with code lengths built from a code-length code where
// every used code-length symbol has 2 bits: 0 -> 00, 1 -> 01, 16 -> 10,
// 18 -> 11 (canonical order).
void dynamicHeader(BitWriter& w, const std::vector<std::pair<int, int>>& lengthSymbols) {
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);   // 257 literal/length codes
    w.bits(0, 5);   // 1 distance code
    w.bits(14, 4);  // 18 code-length code lengths
    // Order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const int lengthsInOrder[18] = {2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (int l : lengthsInOrder) w.bits(static_cast<unsigned>(l), 3);
    for (auto [symbol, extra] : lengthSymbols) {
        switch (symbol) {
            case 0:
                w.code(0, 2);
                break;
            case 1:
                w.code(1, 2);
                break;
            case 16:
                w.code(2, 2);
                w.bits(static_cast<unsigned>(extra), 2);
                break;
            case 18:
                w.code(3, 2);
                w.bits(static_cast<unsigned>(extra), 7);
                break;
        }
    }
}

TEST(FlateDecode, DynamicHeaders) {
    // Lengths: a repeat code 16 first (3 copies of length 0), zeros up to
    // 'a' (97), 1 for 'a', zeros to 255, 1 for 256, and 0 for the one
    // distance code. Then 'a' = 0, end of block = 1.
    {
        BitWriter w;
        dynamicHeader(w, {{16, 0}, {18, 83}, {1, 0}, {18, 127}, {18, 9}, {1, 0}, {0, 0}});
        w.code(0, 1);
        w.code(0, 1);
        w.code(1, 1);
        EXPECT_EQ(inflate(w.zlib()), "aa");
    }
    // Over-subscribed: 'a', 'b' and 256 all of length 1; only the low bit of
    // the running code counts, so 256 (code 2) overwrites 'a' (code 0).
    {
        BitWriter w;
        dynamicHeader(w, {{18, 86}, {1, 0}, {1, 0}, {18, 127}, {18, 8}, {1, 0}, {0, 0}});
        w.code(1, 1);  // 'b'
        w.code(1, 1);  // 'b'
        w.code(0, 1);  // end of block (not 'a')
        EXPECT_EQ(inflate(w.zlib()), "bb");
    }
    // A repeat past the declared count ends the data.
    {
        BitWriter w;
        storedBlock(w, false, "ok");
        dynamicHeader(w, {{18, 127}, {18, 127}, {18, 0}});
        EXPECT_EQ(inflate(w.zlib()), "ok");
    }
}

// A slow reference for dynamic blocks: codes are looked up by trying every
// code in the order they are assigned, a later one winning over an earlier
// one with the same low bits (the rule for over-subscribed sets), with
// missing bits past the data read as zero.
class ReferenceInflater {
public:
    explicit ReferenceInflater(const std::string& zlibData) {
        for (size_t i = 2; i < zlibData.size(); ++i)
            for (int b = 0; b < 8; ++b) bits_.push_back((static_cast<unsigned char>(zlibData[i]) >> b) & 1);
    }
    // Decodes one final dynamic block whose code-length code gives every
    // code-length symbol 5 bits (as randomBlock writes it).
    std::string run() {
        std::string out;
        std::vector<uint8_t> window(32768, 0);
        size_t pos = 3;  // after BFINAL and BTYPE
        const int nlit = take(pos, 5) + 257, ndist = take(pos, 5) + 1, nclen = take(pos, 4) + 4;
        pos += 3 * static_cast<size_t>(nclen);
        std::vector<int> lengths;
        while (static_cast<int>(lengths.size()) < nlit + ndist) {
            int symbol = 0;
            for (int b = 0; b < 5; ++b) symbol = symbol << 1 | bit(pos++);
            lengths.push_back(symbol);  // randomBlock writes lengths 0 to 15 only
        }
        const Codes lit = assign(std::vector<int>(lengths.begin(), lengths.begin() + nlit));
        const Codes dist = assign(std::vector<int>(lengths.begin() + nlit, lengths.end()));
        static const int lengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int distBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                                         513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        size_t to = 0;
        for (;;) {
            const int symbol = decode(lit, pos);
            if (symbol < 0) break;
            if (symbol < 256) {
                out += static_cast<char>(symbol);
                window[to++ & 32767] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == 256) break;
            const int ls = symbol - 257;
            const int lextra = ls < 8 || ls >= 28 ? 0 : (ls - 4) / 4;
            if (pos + static_cast<size_t>(lextra) > bits_.size()) break;
            const int length = (ls >= 28 ? 258 : lengthBase[ls]) + take(pos, lextra);
            const int ds = decode(dist, pos);
            if (ds < 0 || ds >= 30) break;
            const int dextra = ds < 4 ? 0 : (ds - 2) / 2;
            if (pos + static_cast<size_t>(dextra) > bits_.size()) break;
            const int distance = distBase[ds] + take(pos, dextra);
            for (int i = 0; i < length; ++i) {
                const uint8_t c = window[(to - static_cast<size_t>(distance)) & 32767];
                window[to++ & 32767] = c;
                out += static_cast<char>(c);
            }
        }
        return out;
    }

private:
    struct Code {
        int length, symbol;
        uint32_t reversed;
    };
    struct Codes {
        std::vector<Code> list;
        int maxLength = 0;
    };
    static Codes assign(const std::vector<int>& lengths) {
        Codes c;
        uint32_t code = 0;
        for (int len = 1; len <= 15; ++len) {
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] != len) continue;
                uint32_t r = 0;
                for (int b = 0; b < len; ++b) r |= ((code >> b) & 1u) << (len - 1 - b);
                c.list.push_back({len, static_cast<int>(s), r});
                c.maxLength = len;
                ++code;
            }
            code <<= 1;
        }
        return c;
    }
    int decode(const Codes& codes, size_t& pos) const {
        if (pos >= bits_.size()) return -1;
        uint32_t index = 0;
        for (int b = 0; b < codes.maxLength; ++b) index |= static_cast<uint32_t>(bitOrZero(pos + b)) << b;
        const Code* best = nullptr;
        for (const Code& c : codes.list)
            if ((index & ((1u << c.length) - 1u)) == c.reversed) best = &c;
        if (!best || pos + static_cast<size_t>(best->length) > bits_.size()) return -1;
        pos += static_cast<size_t>(best->length);
        return best->symbol;
    }
    int bit(size_t pos) const { return bits_.at(pos); }
    int bitOrZero(size_t pos) const { return pos < bits_.size() ? bits_[pos] : 0; }
    int take(size_t& pos, int n) {
        int v = 0;
        for (int b = 0; b < n; ++b) v |= bitOrZero(pos++) << b;
        return v;
    }
    std::vector<int> bits_;
};

// Code lengths of a complete prefix code over count symbols (a random full
// binary tree of depth 15 at most), or, with overfull, random lengths that
// usually over-subscribe.
std::vector<int> randomLengths(std::mt19937& rng, int count, bool overfull) {
    std::vector<int> lengths(static_cast<size_t>(count), 0);
    if (overfull) {
        for (int& l : lengths) l = rng() % 3 == 0 ? 0 : 1 + static_cast<int>(rng() % 15);
        return lengths;
    }
    std::vector<int> leaves = {1, 1};
    const int used = 2 + static_cast<int>(rng() % static_cast<unsigned>(count - 1));
    while (static_cast<int>(leaves.size()) < used) {
        const size_t i = rng() % leaves.size();
        if (leaves[i] >= 15) continue;
        leaves[i] += 1;
        leaves.push_back(leaves[i]);
    }
    std::vector<int> symbols(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) symbols[static_cast<size_t>(i)] = i;
    std::shuffle(symbols.begin(), symbols.end(), rng);
    for (size_t i = 0; i < leaves.size(); ++i) lengths[static_cast<size_t>(symbols[i])] = leaves[i];
    return lengths;
}

// One final dynamic block with random literal and distance code lengths
// (written with a code-length code of 5 bits for every symbol) followed by
// random bits for the body.
std::string randomBlock(std::mt19937& rng) {
    BitWriter w;
    const int nlit = 257 + static_cast<int>(rng() % 30), ndist = 1 + static_cast<int>(rng() % 30);
    const bool overfull = rng() % 2 == 0;
    std::vector<int> lengths = randomLengths(rng, nlit, overfull);
    const std::vector<int> dist = randomLengths(rng, ndist < 2 ? 2 : ndist, overfull);
    lengths.insert(lengths.end(), dist.begin(), dist.begin() + ndist);
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(static_cast<unsigned>(nlit - 257), 5);
    w.bits(static_cast<unsigned>(ndist - 1), 5);
    w.bits(15, 4);
    for (int i = 0; i < 19; ++i) w.bits(5, 3);
    for (int l : lengths) w.code(static_cast<unsigned>(l), 5);
    for (int i = 0; i < 3000; ++i) w.bits(rng() & 1u, 1);
    return w.zlib();
}

TEST(FlateDecode, DynamicTablesFollowTheOneCodeAtATimeRule) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 400; ++i) {
        const std::string data = randomBlock(rng);
        ReferenceInflater reference(data);
        EXPECT_EQ(inflate(data), reference.run()) << "case " << i;
    }
}

TEST(FlateDecode, MalformedDataRules) {
    for (const FlateCase& c : malformedCases()) EXPECT_EQ(inflate(c.input), c.expected) << c.what;
}

TEST(FlateDecode, ResetKeepsTheWindowOfThePreviousPass) {
    // A copy at distance 1 before any byte: zeros on the first pass, the
    // last byte of the previous pass after a reset.
    BitWriter w;
    w.bits(0, 1);
    w.bits(1, 2);
    fixedSymbol(w, 257);
    w.code(0, 5);
    fixedSymbol(w, 256);
    storedBlock(w, true, std::string(32765, 'x'));
    const std::string data = w.zlib();
    Stream* s = new FlateDecodeFilter(memorySource(data), 1, 1, 1, 8);
    EXPECT_EQ(readByChar(s), std::string(3, '\0') + std::string(32765, 'x'));
    EXPECT_EQ(readByChar(s), std::string(32768, 'x'));
    delete s;
}

// Inline image data has no length: it ends where its decoder stops, and the
// content stream goes on right after it. The decoder reads ahead in blocks
// from ordinary streams, but here it must leave what follows the image
// (the checksum and "EI") in the content stream.
TEST(FlateDecode, InlineImageDataIsNotReadPast) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (char c : std::string("inline image samples")) fixedSymbol(w, static_cast<unsigned char>(c));
    fixedSymbol(w, 256);
    const std::string data = w.zlib() + bytes({0x12, 0x34, 0x56, 0x78}) + "\nEI Q\n";
    Stream* content = memorySource(data);
    content->reset();
    Stream* image = new FlateDecodeFilter(new NestedSourceStream(content, nullptr, false, 0), 1, 1, 1, 8);
    EXPECT_EQ(readByBlock(image, 1000), "inline image samples");
    delete image;
    std::string rest;
    for (int c; (c = content->readChar()) >= 0;) rest += static_cast<char>(c);
    EXPECT_NE(rest.find("\nEI Q\n"), std::string::npos) << rest.size() << " bytes left";
    delete content;
}

TEST(FlateDecode, PostScriptText) {
    const std::string empty;
    Stream* plain = new FlateDecodeFilter(memorySource(empty), 1, 1, 1, 8);
    EXPECT_EQ(plain->postScriptFilter(2, " "), nullptr);
    std::unique_ptr<ByteString> text = plain->postScriptFilter(3, " ");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->cString(), " << >> /FlateDecode filter\n");
    EXPECT_TRUE(plain->isBinary(true));
    EXPECT_EQ(plain->kind(), StreamCodecKind::Flate);
    delete plain;
    Stream* predicted = new FlateDecodeFilter(memorySource(empty), 12, 3, 1, 8);
    EXPECT_EQ(predicted->postScriptFilter(3, " "), nullptr);
    delete predicted;
}

}  // namespace
