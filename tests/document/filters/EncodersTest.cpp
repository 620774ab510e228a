// The encoder streams, the length limit and the look-ahead stream: exact
// output, line lengths, ownership within encoder chains, and round trips
// through our decoders and Python's base64.a85decode / binascii.unhexlify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "document/filters/Ascii85DecodeFilter.h"
#include "document/filters/Ascii85EncodeFilter.h"
#include "document/filters/AsciiHexDecodeFilter.h"
#include "document/filters/AsciiHexEncodeFilter.h"
#include "document/filters/LengthLimitFilter.h"
#include "document/filters/LookaheadStream.h"
#include "document/filters/RunLengthDecodeFilter.h"
#include "document/filters/RunLengthEncodeFilter.h"
#include "support/TestPaths.h"

using filtertest::bytes;
using filtertest::memorySource;
using filtertest::readByBlock;
using filtertest::readByChar;

namespace {

// Data goes through encode(), which wraps it in the encoder picked by this enum, drains that
// stream twice and returns the text; the tests compare it with literal bytes or hand it to a
// decoder. The memory sources point into the caller's string, so that string has to live until the
// last read. encode() deletes both its encoder and its source, while decode() deletes only the
// decoder it is given. The last tests bypass encode() and drive LengthLimitFilter and
// LookaheadStream directly, with a reset before the first read.
enum class Encoder { AsciiHex, Ascii85, RunLength };

// Encodes data; the encoder does not own the source, which is deleted here.
std::string encode(Encoder which, const std::string& data) {
    Stream* source = memorySource(data);
    Stream* e = nullptr;
    switch (which) {
        case Encoder::AsciiHex:
            e = new AsciiHexEncodeFilter(source);
            break;
        case Encoder::Ascii85:
            e = new Ascii85EncodeFilter(source);
            break;
        case Encoder::RunLength:
            e = new RunLengthEncodeFilter(source);
            break;
    }
    // Starts as false, so the check passes only if readByChar has stored its verdict: peekChar
    // matched readChar at each byte, and both gave -1 past the end.
    bool peekAgrees = false;
    const std::string first = readByChar(e, &peekAgrees);
    EXPECT_TRUE(peekAgrees);
    // A second pass after a reset yields the same text.
    EXPECT_EQ(readByBlock(e, 7), first);
    // The encoder still points at source, so it goes first and is never left with a dangling
    // pointer.
    delete e;
    delete source;
    return first;
}

// Takes over the decoder: it is deleted after one pass, so a caller can pass a fresh new
// expression and must not use the pointer afterwards.
std::string decode(Stream* decoder) {
    const std::string out = readByChar(decoder);
    delete decoder;
    return out;
}

// byteValue must lie in 0 to 255, because its two halves index the 16 digits directly: 0x5a picks
// digits[5] and digits[10], giving "5a" n times.
std::string hexDigits(int n, int byteValue) {
    std::string s;
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        s.push_back(digits[byteValue >> 4]);
        s.push_back(digits[byteValue & 15]);
    }
    return s;
}

TEST(AsciiHexEncode, OutputAndLines) {
    EXPECT_EQ(encode(Encoder::AsciiHex, bytes({0x00, 0xab, 0xff})), "00abff>");
    // 32 bytes make 64 digits, exactly one full line. The break is written only when another byte
    // follows, so ">" stays on this line, and the 33rd byte in the next case brings the newline.
    EXPECT_EQ(encode(Encoder::AsciiHex, std::string(32, '\x5a')), hexDigits(32, 0x5a) + ">");
    EXPECT_EQ(encode(Encoder::AsciiHex, std::string(33, '\x5a')),
              hexDigits(32, 0x5a) + "\n" + hexDigits(1, 0x5a) + ">");
    EXPECT_EQ(encode(Encoder::AsciiHex, ""), ">");
}

TEST(Ascii85Encode, OutputAndLines) {
    EXPECT_EQ(encode(Encoder::Ascii85, bytes({0, 0, 0, 0})), "z~>");
    // "z" stands for a whole group of four zero bytes. A lone zero is a partial group of one byte,
    // which takes 1 + 1 digits of value 0, each written as "!".
    EXPECT_EQ(encode(Encoder::Ascii85, bytes({0})), "!!~>");
    // 11 bytes are two full groups and one of three bytes: 5 + 5 + 4 = 14 characters before "~>".
    EXPECT_EQ(encode(Encoder::Ascii85, "Hello world"), "87cURD]j7BEbo7~>");
    EXPECT_EQ(encode(Encoder::Ascii85, ""), "~>");
    // 52 groups of four non-zero bytes: 260 characters in four full lines.
    const std::string text = encode(Encoder::Ascii85, std::string(208, '\x01'));
    // 260 digits and 4 line breaks make 264 = 4 * 66 characters, and "~>" adds 2. Unlike in the
    // hex text, the last full line gets its break too. The assertion also keeps the indexes below,
    // up to 263, inside the string.
    ASSERT_EQ(text.size(), 4u * 66u + 2u);
    for (int line = 0; line < 4; ++line) EXPECT_EQ(text[66u * line + 65u], '\n') << line;
    EXPECT_EQ(text.substr(264), "~>");
    // "z" counts as one character of its line.
    const std::string zeros = encode(Encoder::Ascii85, std::string(4 * 70, '\0'));
    // 280 zero bytes are 70 groups: 65 fill the first line and 5 share the second with the end
    // marker.
    EXPECT_EQ(zeros, std::string(65, 'z') + "\n" + std::string(5, 'z') + "~>");
}

TEST(RunLengthEncode, Runs) {
    // A length byte up to 127 announces that many plus one literal bytes; from 129 on it announces
    // 257 minus its value copies. So 1 precedes A and B, 0xfe gives 257 - 254 = 3 times C, and 0
    // precedes D.
    EXPECT_EQ(encode(Encoder::RunLength, "ABCCCD"), bytes({1, 'A', 'B', 0xfe, 'C', 0, 'D'}));
    // A run holds at most 257 - 0x81 = 128 bytes, so the other 2 of the 130 need a second run, 257
    // - 0xff = 2.
    EXPECT_EQ(encode(Encoder::RunLength, std::string(130, 'x')),
              bytes({0x81, 'x', 0xff, 'x'}));
    EXPECT_EQ(encode(Encoder::RunLength, "b"), bytes({0, 'b'}));
    EXPECT_EQ(encode(Encoder::RunLength, ""), "");
    EXPECT_EQ(encode(Encoder::RunLength, "ABB"), bytes({0, 'A', 0xff, 'B'}));
    // 128 distinct bytes fill one literal run; the rest starts the next.
    std::string distinct;
    for (int i = 0; i < 130; ++i) distinct.push_back(static_cast<char>(i));
    EXPECT_EQ(encode(Encoder::RunLength, distinct),
              bytes({127}) + distinct.substr(0, 128) + bytes({1}) + distinct.substr(128));
}

TEST(Encoders, RoundTripThroughOurDecoders) {
    std::string data;
    unsigned seed = 99;
    for (int i = 0; i < 5000; ++i) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same data on each run. The low
        // bits of such a generator repeat after short cycles, which bits 16 to 23 avoid.
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) & 0xff;
        // Runs of every length up to 140, zero groups, and single bytes.
        if (r < 40)
            data.append(r * 3 + 2, static_cast<char>(r));
        else if (r < 60)
            data.append(4, '\0');
        else
            data.push_back(static_cast<char>(r));
    }
    // Lengths 0 to 3 give ASCII85 an empty input and each size of partial group with no full group
    // before it.
    for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(1000), data.size()}) {
        const std::string part = data.substr(0, cut);
        const std::string hex = encode(Encoder::AsciiHex, part);
        EXPECT_EQ(decode(new AsciiHexDecodeFilter(memorySource(hex))), part) << cut;
        const std::string a85 = encode(Encoder::Ascii85, part);
        EXPECT_EQ(decode(new Ascii85DecodeFilter(memorySource(a85))), part) << cut;
        const std::string rl = encode(Encoder::RunLength, part);
        EXPECT_EQ(decode(new RunLengthDecodeFilter(memorySource(rl))), part) << cut;
    }
}

TEST(Encoders, DecodedByPython) {
    if (!qvxtest::haveTool(qvxtest::systemPython())) QVX_SKIP_OR_FAIL() << "no python3";
    qvxtest::TempDir dir;
    std::string data;
    // Zeros fall only on multiples of 5 and of 251, so four never come together and the "z"
    // shorthand does not occur here.
    for (int i = 0; i < 3000; ++i)
        data.push_back(static_cast<char>(i % 5 == 0 ? 0 : (i * 7919) % 251));
    qvxtest::writeFile(dir.file("a85"), encode(Encoder::Ascii85, data));
    qvxtest::writeFile(dir.file("hex"), encode(Encoder::AsciiHex, data));
    // The last piece of each split is left out of the length checks because it may be short: 6000
    // hex digits are 93 lines of 64 and one of 48. unhexlify accepts neither line breaks nor ">",
    // so both are removed first.
    const std::string script = R"PY(
import base64, binascii, sys
d = sys.argv[1]
a85 = open(d + '/a85', 'rb').read()
hexText = open(d + '/hex', 'rb').read()
assert all(len(l) == 65 for l in a85.split(b'\n')[:-1])
assert all(len(l) == 64 for l in hexText.split(b'\n')[:-1])
assert hexText.endswith(b'>') and not hexText.endswith(b'\n>')
sys.stdout.buffer.write(base64.a85decode(a85, adobe=True))
sys.stdout.buffer.write(binascii.unhexlify(hexText[:-1].replace(b'\n', b'')))
)PY";
    const auto result = qvxtest::runCommand({qvxtest::systemPython(), "-c", script, dir.path()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, data + data);
}

TEST(Encoders, ChainOwnership) {
    // Encoders delete only sources that are encoders themselves: deleting
    // the top of an encoder chain leaves the decoder below it alive.
    const std::string data = "aaaaabcd";
    const std::string hex = "616161616162 6364>";
    Stream* decoderChain = new AsciiHexDecodeFilter(memorySource(hex));
    // The limit lets 6 of the 8 decoded bytes through, "aaaaab", so the run-length encoder never
    // sees "cd".
    Stream* top = new AsciiHexEncodeFilter(
        new RunLengthEncodeFilter(new LengthLimitFilter(decoderChain, 6)));
    EXPECT_TRUE(top->isEncoder());
    EXPECT_FALSE(top->isBinary(true));
    EXPECT_EQ(top->kind(), StreamCodecKind::Other);
    EXPECT_EQ(top->postScriptFilter(2, ""), nullptr);
    EXPECT_EQ(readByChar(top), "fc610062>");  // FC a (five times), 00 b
    delete top;
    // The reset inside readByChar rewinds the decoder, so the bytes the encoders took come back as
    // well.
    EXPECT_EQ(readByChar(decoderChain), data);
    delete decoderChain;
}

TEST(LengthLimitFilter, LimitsAndPeeks) {
    const std::string data = "0123456789";
    Stream* source = memorySource(data);
    LengthLimitFilter limit(source, 5);
    limit.reset();
    EXPECT_EQ(limit.peekChar(), '0');
    EXPECT_EQ(limit.peekChar(), '0');  // peeking uses nothing up
    std::string got;
    int c;
    while ((c = limit.readChar()) >= 0) got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, "01234");
    EXPECT_EQ(limit.peekChar(), -1);
    EXPECT_TRUE(limit.isBinary(true));
    // -1 means no limit. source has already been read from, so the reset must reach it for all ten
    // bytes to arrive.
    LengthLimitFilter unlimited(source, -1);
    EXPECT_EQ(readByChar(&unlimited), data);
    delete source;
}

TEST(LookaheadStream, WindowSlides) {
    const std::string data = bytes({1, 2, 3});
    // With a window of 2, peekAt(0) is the byte readChar gives next and peekAt(1) the one after
    // it.
    LookaheadStream s(memorySource(data), 2);
    s.reset();
    EXPECT_EQ(s.peekAt(0), 1);
    EXPECT_EQ(s.peekAt(1), 2);
    EXPECT_EQ(s.readChar(), 1);
    EXPECT_EQ(s.peekAt(0), 2);
    EXPECT_EQ(s.peekAt(1), 3);
    EXPECT_EQ(s.readChar(), 2);
    EXPECT_EQ(s.peekAt(1), -1);
    EXPECT_EQ(s.peekChar(), 3);
    EXPECT_EQ(s.readChar(), 3);
    EXPECT_EQ(s.readChar(), -1);
    EXPECT_EQ(s.peekAt(0), -1);
    EXPECT_EQ(s.peekAt(1), -1);
    EXPECT_TRUE(s.isBinary(true));
    EXPECT_EQ(s.postScriptFilter(3, ""), nullptr);
}

// Blocks of any size, between single reads, give the bytes in order and
// leave the window showing the bytes after them.
TEST(LookaheadStream, BlocksGiveTheBytesOfSingleReads) {
    std::string data;
    // 7 is odd, so the values repeat only after 256 steps; a lost, doubled or swapped byte shows
    // up.
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>((i * 7) & 0xff));
    for (int size : {1, 2, 3, 5, 64, 1000}) {
        SCOPED_TRACE(size);
        LookaheadStream s(memorySource(data), 2);
        s.reset();
        std::string got;
        std::vector<char> block(static_cast<size_t>(size));
        // Each round takes a block, fills the window by peeking and then takes a single byte, so
        // later blocks start with bytes already held in the window.
        for (int n; (n = s.readBlock(block.data(), size)) > 0;) {
            got.append(block.data(), static_cast<size_t>(n));
            const size_t at = got.size();
            // The cast keeps a byte such as 0xff, which occurs at index 73, at 255; as a signed
            // char it would become -1 and look like the end.
            EXPECT_EQ(s.peekAt(0), at < data.size() ? static_cast<unsigned char>(data[at]) : -1);
            EXPECT_EQ(s.peekAt(1), at + 1 < data.size() ? static_cast<unsigned char>(data[at + 1]) : -1);
            const int c = s.readChar();
            if (c < 0) break;
            got.push_back(static_cast<char>(c));
        }
        EXPECT_EQ(got, data);
    }
}

}  // namespace
