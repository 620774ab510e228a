// CcittFaxDecodeFilter on coded data written bit by bit: line layout and
// padding, the parameters, the ends of the data, damaged lines and the
// PostScript text.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "CcittTestSupport.h"
#include "FilterTestSupport.h"
#include "document/filters/CcittFaxDecodeFilter.h"
#include "foundation/ByteString.h"

using ccitttest::BitWriter;
using filtertest::bytes;
using filtertest::decodeWithDict;
using filtertest::memorySource;
using filtertest::readByChar;

namespace {

const std::string kNoData;

std::string decode(const std::string& data, const std::string& params) {
    const auto d =
        decodeWithDict(data, "<< /Filter /CCITTFaxDecode /DecodeParms << " + params + " >> >>");
    EXPECT_TRUE(d.byChar == d.byBlock);
    EXPECT_TRUE(d.peekAgrees);
    return d.byChar;
}

std::string psText(Stream* s, int level, const char* indent = "") {
    std::unique_ptr<ByteString> text(s->postScriptFilter(level, indent));
    return text ? std::string(text->cString(), static_cast<size_t>(text->length())) : "(null)";
}

TEST(CcittFaxDecode, RowsArePackedAndPadded) {
    // Columns 0 or below decode as one column: one byte per row.
    const std::string oneColumn = BitWriter().line({1}).line({0, 1}).data();
    EXPECT_EQ(decode(oneColumn, "/Columns 0"), bytes({0x80, 0x00}));
    EXPECT_EQ(decode(oneColumn, "/Columns -7"), bytes({0x80, 0x00}));
    EXPECT_EQ(decode(oneColumn, "/Columns 1 /BlackIs1 true"), bytes({0x7f, 0xff}));

    // Nine columns: two bytes, the second with one pixel and seven fill bits.
    const std::string nine = BitWriter().line({9}).line({8, 1}).line({0, 3, 6}).data();
    EXPECT_EQ(decode(nine, "/Columns 9"), bytes({0xff, 0x80, 0xff, 0x00, 0x1f, 0x80}));
    EXPECT_EQ(decode(nine, "/Columns 9 /BlackIs1 true"),
              bytes({0x00, 0x7f, 0x00, 0xff, 0xe0, 0x7f}));

    // Long runs across several bytes, every make-up code size.
    const std::string wide = BitWriter().line({2600, 2000, 400}).data();
    const std::string row = decode(wide, "/Columns 5000");
    ASSERT_EQ(row.size(), 625u);
    EXPECT_EQ(row.substr(0, 325), std::string(325, '\xff'));
    EXPECT_EQ(row.substr(325, 250), std::string(250, '\0'));
    EXPECT_EQ(row.substr(575), std::string(50, '\xff'));
}

TEST(CcittFaxDecode, LeadingEolTurnsEndOfLineOn) {
    const std::string data = BitWriter().bits("0000").eol().line({8}).eol().line({4, 4}).data();
    CcittFaxDecodeFilter decoder(memorySource(data), 0, 0, 0, 8, 0, 1, 0);
    EXPECT_EQ(psText(&decoder, 2), "<< /Columns 8 >> /CCITTFaxDecode filter\n");
    EXPECT_EQ(readByChar(&decoder), bytes({0xff, 0xf0}));
    EXPECT_EQ(psText(&decoder, 2), "<< /EndOfLine true /Columns 8 >> /CCITTFaxDecode filter\n");
}

TEST(CcittFaxDecode, EndOfBlockPatternEndsTheImage) {
    const std::string garbage = "1111111111111111";
    // T.6: two lines of vertical-0 codes, then EOFB (two EOLs).
    EXPECT_EQ(decode(BitWriter().bits("1 1").eol().eol().bits(garbage).data(), "/K -1 /Columns 8"),
              bytes({0xff, 0xff}));
    // Without it, the same data would go on (every 1 bit is a white line).
    EXPECT_GT(decode(BitWriter().bits("1 1").bits(garbage).data(), "/K -1 /Columns 8").size(), 2u);

    // T.4 two-dimensional: RTC is six EOLs each with a tag bit; only the
    // first two are compared, the other four groups are skipped unread.
    BitWriter g3;
    g3.eol().bit(true).line({3, 5}).eol().bit(false).bits("1 1");  // 1-D, then 2-D: V0 V0
    g3.eol().bit(true).eol().bit(true);
    for (int i = 0; i < 4; ++i) g3.bits("1010101010101");
    g3.bits(garbage);
    EXPECT_EQ(decode(g3.data(), "/K 2 /Columns 8"), bytes({0xe0, 0xe0}));

    // T.4 one-dimensional: six EOLs.
    BitWriter g31;
    g31.line({8}).eol().line({2, 6});
    for (int i = 0; i < 6; ++i) g31.eol();
    g31.bits(garbage);
    EXPECT_EQ(decode(g31.data(), "/Columns 8"), bytes({0xff, 0xc0}));
}

TEST(CcittFaxDecode, RowsEndTheImageWithoutEndOfBlock) {
    const std::string data = BitWriter().line({8}).line({0, 8}).line({4, 4}).line({8}).data();
    EXPECT_EQ(decode(data, "/Columns 8 /EndOfBlock false /Rows 2"), bytes({0xff, 0x00}));
    EXPECT_EQ(decode(data, "/Columns 8 /Rows 2"), bytes({0xff, 0x00, 0xf0, 0xff}));
    // Rows of 0 or below set no limit (and overflow nothing).
    EXPECT_EQ(decode(data, "/Columns 8 /EndOfBlock false /Rows -2147483648"),
              bytes({0xff, 0x00, 0xf0, 0xff}));
}

TEST(CcittFaxDecode, EncodedByteAlignStartsLinesOnBytes) {
    // 10 columns: white 3, black 7 (9 bits), then 7 fill bits.
    const std::string data =
        BitWriter().line({3, 7}).align().line({10}).align().line({5, 5}).data();
    EXPECT_EQ(decode(data, "/Columns 10 /EncodedByteAlign true"),
              bytes({0xe0, 0x00, 0xff, 0xc0, 0xf8, 0x00}));
    EXPECT_NE(decode(data, "/Columns 10"), bytes({0xe0, 0x00, 0xff, 0xc0, 0xf8, 0x00}));

    // Two-dimensional lines with byte-aligned tags.
    const std::string g3 =
        BitWriter().bit(true).line({3, 7}).align().bit(false).bits("1 1").align().data();
    EXPECT_EQ(decode(g3, "/K 1 /Columns 10 /EncodedByteAlign true"),
              bytes({0xe0, 0x00, 0xe0, 0x00}));
}

TEST(CcittFaxDecode, TwoDimensionalLineCutShortEndsWhite) {
    // Horizontal mode: white 4, black 4; then the data ends.
    const std::string data = BitWriter().bits("001").line({4, 4}).data();
    EXPECT_EQ(decode(data, "/K -1 /Columns 16"), bytes({0xf0, 0xff}));
}

TEST(CcittFaxDecode, DamagedLinesAreSkippedAtTheNextEol) {
    const auto good1 = [](BitWriter& w) { w.eol().line({8}); };
    const auto damaged = [](BitWriter& w) { w.eol().line({3, 7}).bits("0110"); };  // 10 > 8
    const auto good2 = [](BitWriter& w) { w.eol().line({2, 6}); };

    BitWriter w;
    good1(w);
    damaged(w);
    good2(w);
    // The damaged line is cut at its end; its junk is skipped up to the EOL.
    EXPECT_EQ(decode(w.data(), "/Columns 8"), bytes({0xff, 0xe0, 0xc0}));
    EXPECT_EQ(decode(w.data(), "/Columns 8 /EndOfBlock false /Rows 3"), bytes({0xff, 0xe0, 0xc0}));

    // A damaged last line with no EOL after it is dropped.
    BitWriter last;
    good1(last);
    damaged(last);
    EXPECT_EQ(decode(last.data(), "/Columns 8"), bytes({0xff}));
}

TEST(CcittFaxDecode, HostileParametersAndDataStayBounded) {
    const std::string data = BitWriter().line({8}).data();
    // Too wide to hold: nothing is allocated and nothing is delivered.
    EXPECT_EQ(decode(data, "/Columns 2147483647"), "");
    EXPECT_EQ(decode(data, "/Columns 1048577"), "");
    EXPECT_EQ(decode(data, "/Columns 1048576 /EndOfBlock false /Rows 1").size(), 131072u);

    // Make-up codes without end add up in 64 bits and are cut at the line.
    BitWriter many;
    for (int i = 0; i < 20000; ++i) many.bits(ccittExtendedMakeUpCodes[12].bits);
    many.bits(ccittWhiteTerminatingCodes[0].bits);
    const std::string out = decode(many.data(), "/Columns 100");
    ASSERT_GE(out.size(), 13u);
    EXPECT_EQ(out.substr(0, 13), std::string(12, '\xff') + "\xf0");

    // Empty data: at most one row, no hang.
    EXPECT_LE(decode("", "/K -1 /Columns 16").size(), 2u);
    EXPECT_LE(decode("", "/K 0 /Columns 16").size(), 2u);
}

// Random data under every coding: the decoder ends, delivers whole rows,
// and never more rows than the data has bits.
TEST(CcittFaxDecode, RandomDataEndsInWholeRows) {
    unsigned seed = 99;
    std::string data;
    for (int i = 0; i < 1500; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) & 0xff;
        // Mostly zero bytes in places, so that EOL codes turn up.
        data.push_back(static_cast<char>((i / 100) % 3 == 0 ? (r & (r >> 3) & 0x11) : r));
    }
    const int columns = 61;
    for (int k : {-1, 0, 3})
        for (int flags = 0; flags < 8; ++flags) {
            std::string params = "/K " + std::to_string(k) + " /Columns 61";
            if (flags & 1) params += " /EndOfLine true";
            if (flags & 2) params += " /EncodedByteAlign true";
            if (flags & 4) params += " /EndOfBlock false";
            const std::string out = decode(data, params);
            EXPECT_EQ(out.size() % ((columns + 7) / 8), 0u) << params;
            EXPECT_LE(out.size() / ((columns + 7) / 8), data.size() * 8 + 1) << params;
        }
}

TEST(CcittFaxDecode, PostScriptText) {
    CcittFaxDecodeFilter g4(memorySource(kNoData), -1, 0, 0, 1728, 0, 1, 0);
    EXPECT_EQ(psText(&g4, 1), "(null)");
    EXPECT_EQ(psText(&g4, 2, "  "), "  << /K -1 /Columns 1728 >> /CCITTFaxDecode filter\n");
    EXPECT_EQ(g4.kind(), StreamCodecKind::CcittFax);
    EXPECT_TRUE(g4.isBinary());

    CcittFaxDecodeFilter all(memorySource(kNoData), 4, 1, 1, 9, 3, 0, 1);
    EXPECT_EQ(psText(&all, 3),
              "<< /K 4 /EndOfLine true /EncodedByteAlign true /Columns 9 /Rows 3 "
              "/EndOfBlock false /BlackIs1 true >> /CCITTFaxDecode filter\n");

    // Through the factory: the defaults, and a parameter of the wrong kind.
    for (const char* dict :
         {"<< /Filter /CCITTFaxDecode >>", "<< /F /CCF /DP << /Columns 16.0 /BlackIs1 1 >> >>"}) {
        PdfObject d;
        qvxtest::parsePdfValue(dict, &d);
        Stream* top = memorySource(kNoData)->applyFilters(&d);
        EXPECT_EQ(psText(top, 2), "<< /Columns 1728 >> /CCITTFaxDecode filter\n") << dict;
        delete top;
    }
}

}  // namespace
