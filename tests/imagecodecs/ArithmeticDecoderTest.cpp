// The MQ decoder against the test sequence of ITU-T T.88 Annex H.2, whole
// and split into byte-limited segments at every point, and its integer
// procedures against a test-side encoder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MqEncoder.h"
#include "document/MemorySourceStream.h"
#include "imagecodecs/ArithmeticDecoder.h"

namespace {

// T.88 H.2: 256 decisions, all with one context, and their coded bytes.
const uint8_t kPlain[32] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                            0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                            0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const uint8_t kCoded[30] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                            0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                            0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

int plainBit(int i) { return (kPlain[i / 8] >> (7 - i % 8)) & 1; }

std::string expectedBits() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>('0' + plainBit(i));
    return s;
}

std::string decodeBits(ArithmeticDecoder& dec, ArithmeticContextTable& table, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + dec.decodeBit(0, &table));
    return s;
}

TEST(ArithmeticDecoderTest, AnnexH2SequenceWithAndWithoutLimit) {
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "limit" : "no limit");
        MemorySourceStream stream(reinterpret_cast<const char*>(kCoded), 0, sizeof kCoded, nullptr);
        ArithmeticDecoder dec;
        ArithmeticContextTable table(1);
        if (limited)
            dec.setStream(&stream, sizeof kCoded);
        else
            dec.setStream(&stream);
        dec.start();
        EXPECT_EQ(decodeBits(dec, table, 256), expectedBits());
        dec.cleanup();
        // Both read the marker 0xFF 0xAC (its second byte as the look-ahead);
        // without a limit nothing after it would be read.
        EXPECT_EQ(dec.byteCount(), 30);
        // Decoding on past the end reads nothing more and counts fillers.
        const int fillersBefore = dec.fillerCount();
        decodeBits(dec, table, 500);
        EXPECT_EQ(dec.byteCount(), 30);
        EXPECT_GT(dec.fillerCount(), fillersBefore + 40);
    }
}

TEST(ArithmeticDecoderTest, TestEncoderWritesAnnexH2Bytes) {
    qvxtest::MqEncoder enc;
    for (int i = 0; i < 256; ++i) enc.encode(0, plainBit(i));
    const std::string coded = enc.finish();
    EXPECT_EQ(coded, std::string(reinterpret_cast<const char*>(kCoded), sizeof kCoded));
}

// Two segments, split after every byte; the restart comes after the first
// part has decoded m decisions (fillers fed in or not). Whenever those m
// decisions are right, everything after the restart must be right too.
TEST(ArithmeticDecoderTest, AnnexH2SequenceSplitIntoSegmentsAtEveryPoint) {
    const std::string expected = expectedBits();
    const int n = sizeof kCoded;
    int restartsAfterFillers = 0;
    for (int split = 0; split <= n; ++split) {
        for (int m = 0; m <= 256; m += 4) {
            SCOPED_TRACE("split " + std::to_string(split) + " after " + std::to_string(m));
            MemorySourceStream stream(reinterpret_cast<const char*>(kCoded), 0, n, nullptr);
            ArithmeticDecoder dec;
            ArithmeticContextTable table(1);
            dec.setStream(&stream, split);
            dec.start();
            std::string got = decodeBits(dec, table, m);
            if (got != expected.substr(0, m)) continue;
            if (dec.fillerCount() > 1) ++restartsAfterFillers;
            dec.restart(n - split);
            got += decodeBits(dec, table, 256 - m);
            EXPECT_EQ(got, expected);
            dec.cleanup();
            EXPECT_EQ(stream.position(), n);
        }
    }
    EXPECT_GT(restartsAfterFillers, 0);
}

TEST(ArithmeticDecoderTest, EarlyEndAndEmptySegmentReadAsFillers) {
    // Truncated data: missing bytes are 0xFF, decoding goes on.
    MemorySourceStream stream(reinterpret_cast<const char*>(kCoded), 0, 10, nullptr);
    ArithmeticDecoder dec;
    ArithmeticContextTable table(1);
    dec.setStream(&stream);
    dec.start();
    EXPECT_EQ(decodeBits(dec, table, 40), expectedBits().substr(0, 40));
    EXPECT_EQ(dec.fillerCount(), 0);
    decodeBits(dec, table, 2000);
    EXPECT_GT(dec.fillerCount(), 100);

    // A limited segment of length 0: start never touches the stream.
    MemorySourceStream second(reinterpret_cast<const char*>(kCoded), 0, sizeof kCoded, nullptr);
    ArithmeticDecoder empty;
    empty.setStream(&second, 0);
    empty.resetByteCount();
    empty.start();
    EXPECT_EQ(empty.byteCount(), 0);
    EXPECT_EQ(second.position(), 0);
    // The same decoder continued over the real data decodes it all.
    empty.restart(sizeof kCoded);
    ArithmeticContextTable fresh(1);
    EXPECT_EQ(decodeBits(empty, fresh, 256), expectedBits());
}

TEST(ArithmeticDecoderTest, IntegersAndSymbolNumbersRoundTrip) {
    const struct { long long value; bool oob; } cases[] = {
        {0, false},     {1, false},     {-1, false},     {3, false},      {4, false},
        {19, false},    {20, false},    {-83, false},    {84, false},     {339, false},
        {340, false},   {4435, false},  {4436, false},   {-4436, false},  {123456789, false},
        {2147483647, false}, {-2147483647, false}, {0, true}};
    qvxtest::MqEncoder enc;
    for (const auto& c : cases) enc.encodeInt(c.value, 0, c.oob);
    for (uint32_t id = 0; id < 32; id += 3) enc.encodeIAID(id, 5, 1);
    const std::string coded = enc.finish();

    MemorySourceStream stream(coded.data(), 0, static_cast<uint32_t>(coded.size()), nullptr);
    ArithmeticDecoder dec;
    ArithmeticContextTable ints(512);
    ArithmeticContextTable ids(64);
    dec.setStream(&stream);
    dec.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        int value = 77;
        EXPECT_EQ(dec.decodeInt(&value, &ints), !c.oob);
        EXPECT_EQ(value, c.oob ? 77 : c.value);
    }
    for (uint32_t id = 0; id < 32; id += 3) EXPECT_EQ(dec.decodeIAID(5, &ids), id);
    const int before = dec.byteCount();
    EXPECT_EQ(dec.decodeIAID(0, &ids), 0u);
    EXPECT_EQ(dec.byteCount(), before);
}

TEST(ArithmeticDecoderTest, ContextTablesCopyResetAndFixedState) {
    ArithmeticContextTable a(4);
    a.setEntry(1, 46, 0);
    a.setEntry(2, 5, 1);
    a.setEntry(9, 5, 1);  // out of range: ignored
    std::unique_ptr<ArithmeticContextTable> b(a.copy());
    EXPECT_EQ(b->size(), 4);
    ArithmeticContextTable small(2);
    small.copyFrom(a);  // only the contexts both have
    ArithmeticContextTable large(8);
    large.copyFrom(a);

    // State 46 keeps its probability: 0x5601 against 0x8000 per decision.
    qvxtest::MqEncoder enc;
    enc.setEntry(1, 46, 0);
    enc.setEntry(2, 5, 1);
    const int bits[] = {1, 1, 0, 1, 0, 0, 1, 1, 1, 0};
    for (int d : bits) enc.encode(1, d);
    for (int d : bits) enc.encode(2, d);
    const std::string coded = enc.finish();
    for (ArithmeticContextTable* t : {&a, b.get(), &large}) {
        ArithmeticContextTable fresh(8);
        fresh.copyFrom(*t);
        MemorySourceStream stream(coded.data(), 0, static_cast<uint32_t>(coded.size()), nullptr);
        ArithmeticDecoder dec;
        dec.setStream(&stream);
        dec.start();
        for (int d : bits) EXPECT_EQ(dec.decodeBit(1, &fresh), d);
        for (int d : bits) EXPECT_EQ(dec.decodeBit(2, &fresh), d);
    }
    a.reset();
    ArithmeticContextTable zero(4);
    MemorySourceStream s1(coded.data(), 0, static_cast<uint32_t>(coded.size()), nullptr);
    MemorySourceStream s2(coded.data(), 0, static_cast<uint32_t>(coded.size()), nullptr);
    ArithmeticDecoder d1, d2;
    d1.setStream(&s1);
    d2.setStream(&s2);
    d1.start();
    d2.start();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(d1.decodeBit(1, &a), d2.decodeBit(1, &zero));
}

}  // namespace
