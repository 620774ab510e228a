// Type 2 to Type 1 charstring conversion: widths, hints, path operators,
// subroutines, number encoding, and hostile programs.

#include "CffTestBuilder.h"

#include "fontfile/CffFontFile.h"
#include "foundation/ByteString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>

using namespace cfftest;

namespace {

// Builds a font whose glyph 1 is the program, converts glyph 1 and returns
// the Type 1 plaintext (lenIV bytes dropped).
std::string convert(CffPlan plan, const std::string& program) {
    plan.charstrings = {op(14), program};
    if (plan.charsetData.empty() && plan.charsetId < 0) plan.charsetData = charsetFormat0({34});
    const std::string data = build(plan);
    std::unique_ptr<CffFontFile> font(
        CffFontFile::make(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())));
    if (!font) {
        ADD_FAILURE() << "font does not parse";
        return std::string();
    }
    int ok = 1;
    CffIndexEntry e;
    font->indexEntry(&font->charStringsIndex, 1, &e, &ok);
    EXPECT_TRUE(ok);
    CffIndex subrs;
    bool haveSubrs = false;
    if (font->privateDicts[0].subrsOffset) {
        ok = 1;
        font->readIndex(font->privateDicts[0].subrsOffset, &subrs, &ok);
        haveSubrs = ok != 0;
    }
    ByteString out;
    font->convertGlyph(e.pos, e.length, &out, haveSubrs ? &subrs : nullptr, &font->privateDicts[0], 1);
    return decryptCharstring(std::string(out.cString(), static_cast<size_t>(out.length())));
}

std::string convert(const std::string& program) {
    return convert(CffPlan(), program);
}

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

std::string number(double v, int isReal) {
    CffPlan plan;
    plan.charstrings = {op(14)};
    plan.charsetData = charsetFormat0({});
    const std::string data = build(plan);
    std::unique_ptr<CffFontFile> font(
        CffFontFile::make(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())));
    ByteString out;
    font->convertNumber(v, isReal, &out);
    return std::string(out.cString(), static_cast<size_t>(out.length()));
}

const std::string hsbwDefault = bytes({139, 139, 13});  // 0 0 hsbw

}  // namespace

TEST(CffCharstringConverterTest, Widths) {
    CffPlan plan;
    plan.privateDict = dictInt(500) + op(20);  // defaultWidthX 500
    EXPECT_EQ(bytes({139, 248, 136, 13, 14}), convert(plan, op(14)));
    EXPECT_EQ(bytes({139, 239, 13, 14}), convert(csInt(100) + op(14)));
    // nominalWidthX 200 + width operand 50 before rmoveto.
    plan.privateDict = dictInt(200) + op(21);
    EXPECT_EQ(bytes({139, 247, 142, 13, 149, 159, 21, 14}),
              convert(plan, csInt(50) + csInt(10) + csInt(20) + op(21) + op(14)));
}

TEST(CffCharstringConverterTest, ClosepathOnlyBeforeAMoveAfterDrawing) {
    const std::string program = csInt(0) + csInt(0) + op(21) + csInt(10) + csInt(0) + op(5) + csInt(0) +
                                csInt(0) + op(21) + op(14);
    EXPECT_EQ(hsbwDefault + bytes({139, 139, 21, 149, 139, 5, 9, 139, 139, 21, 14}), convert(program));
}

TEST(CffCharstringConverterTest, Hints) {
    // 10 -20 hstem: an edge hint becomes a stem at -10 of width 20.
    EXPECT_EQ(hsbwDefault + bytes({129, 159, 1}), convert(csInt(10) + csInt(-20) + op(1)));
    // Two vstems: positions made absolute by the running sum.
    EXPECT_EQ(hsbwDefault + bytes({149, 159, 3, 199, 149, 3}),
              convert(csInt(10) + csInt(20) + csInt(30) + csInt(10) + op(3)));
}

TEST(CffCharstringConverterTest, HintmaskSkipsMaskBytes) {
    // Nine hints need two mask bytes, eight need one. The mask bytes would
    // read as rlineto operands and an operator if they were not skipped.
    auto stems = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += csInt(10) + csInt(5);
        return s + op(18);
    };
    const std::string tail = csInt(1) + csInt(2) + op(21) + op(14);
    const std::string after = bytes({139, 139, 13, 140, 141, 21, 14});
    EXPECT_EQ(after, convert(stems(9) + op(19) + bytes({0x8c, 0x05}) + tail));
    EXPECT_EQ(after, convert(stems(8) + op(19) + bytes({0x05}) + tail));
}

TEST(CffCharstringConverterTest, CurveOperators) {
    // No operator here takes a width, so no hsbw is written.
    // hvcurveto with 5 operands: a horizontal start and a final dy.
    EXPECT_EQ(bytes({140, 139, 141, 142, 144, 143, 8}),
              convert(csInt(1) + csInt(2) + csInt(3) + csInt(4) + csInt(5) + op(31)));
    // vhcurveto with 8 operands: vhcurveto then hvcurveto.
    EXPECT_EQ(bytes({140, 141, 142, 143, 30, 144, 145, 146, 147, 31}),
              convert(csInt(1) + csInt(2) + csInt(3) + csInt(4) + csInt(5) + csInt(6) + csInt(7) +
                      csInt(8) + op(30)));
    // hhcurveto with an odd count: the first operand is dy1.
    EXPECT_EQ(bytes({141, 140, 142, 143, 144, 139, 8}),
              convert(csInt(1) + csInt(2) + csInt(3) + csInt(4) + csInt(5) + op(27)));
    // flex with thirteen operands: two rrcurveto, the depth dropped.
    std::string flex;
    for (int i = 1; i <= 13; ++i) flex += csInt(i);
    std::string expected;
    for (int i = 1; i <= 6; ++i) expected += static_cast<char>(139 + i);
    expected += '\x08';
    for (int i = 7; i <= 12; ++i) expected += static_cast<char>(139 + i);
    expected += '\x08';
    EXPECT_EQ(expected, convert(flex + op(3072 + 35)));
}

TEST(CffCharstringConverterTest, Subroutines) {
    CffPlan plan;
    plan.localSubrs = {csInt(7) + csInt(8) + op(5) + op(11)};
    plan.globalSubrs = {csInt(3) + op(22) + op(11)};
    // local subr 0 is number -107, global 0 likewise.
    EXPECT_EQ(hsbwDefault + bytes({142, 22, 146, 147, 5, 9, 14}),
              convert(plan, csInt(-107) + op(29) + csInt(-107) + op(10) + op(14)));
    // A number past the INDEX: nothing, and the operands below stay.
    EXPECT_EQ(hsbwDefault + bytes({140, 141, 21, 14}),
              convert(plan, csInt(1) + csInt(2) + csInt(50) + op(10) + op(21) + op(14)));
}

TEST(CffCharstringConverterTest, NumberEncoding) {
    const struct {
        double value;
        int isReal;
        std::string expected;
    } cases[] = {
        {0, 0, bytes({139})},
        {-107, 0, bytes({32})},
        {108, 0, bytes({247, 0})},
        {1131, 0, bytes({250, 255})},
        {-1131, 0, bytes({254, 255})},
        {1132, 0, bytes({255, 0, 0, 4, 108})},
        {1.5, 1, bytes({255, 0, 0, 1, 128, 255, 0, 0, 1, 0, 12, 12})},
        {-0.5, 1, bytes({255, 255, 255, 255, 128, 255, 0, 0, 1, 0, 12, 12})},
        // Reals past 32767 still reach the glyph: as a quotient while the
        // numerator fits, else as the nearest integer that fits.
        {40000.5, 1, bytes({255, 0, 0x9c, 0x40, 0x80, 255, 0, 0, 1, 0, 12, 12})},
        {1e12, 1, bytes({255, 0x7f, 0xff, 0xff, 0xff})},
        {-1e12, 0, bytes({255, 0x80, 0, 0, 0})},
        {NAN, 1, bytes({139})},
        {INFINITY, 1, bytes({255, 0x7f, 0xff, 0xff, 0xff})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, number(c.value, c.isReal)) << c.value;
}

TEST(CffCharstringConverterTest, HugeRunningHintPositionIsKept) {
    // 16.16 operands add up past 32768 in the running stem position.
    const std::string program = csFixed(30000.5) + csFixed(10.5) + csFixed(30000.5) + csFixed(10.5) + op(1);
    const std::string out = convert(program);
    // hsbw, then the first stem (12 + 12 bytes + op), the second stem at
    // 60011.5 must not vanish: 12 + 12 bytes + op again.
    EXPECT_EQ(hsbwDefault.size() + 2 * 25, out.size());
}

TEST(CffCharstringConverterTest, HostilePrograms) {
    // Every program must convert without sanitizer findings and end.
    CffPlan plan;
    // Local subr 0 calls itself; subrs 1..3 fan out.
    std::string fan;
    for (int i = 0; i < 200; ++i) fan += csInt(-106) + op(10);
    plan.localSubrs = {csInt(-107) + op(10), fan, fan, fan};
    plan.globalSubrs = {csInt(-107) + op(29)};
    std::string many;
    for (int i = 0; i < 60; ++i) many += csInt(i);
    const std::string programs[] = {
        csInt(-107) + op(10) + op(14),                     // endless local recursion
        csInt(-107) + op(29) + op(14),                     // endless global recursion
        csInt(-106) + op(10) + op(14),                     // 200-way fan-out, ten deep
        many + op(8) + op(14),                             // stack overrun
        many + op(3072 + 37) + many + op(31),              // full stack, operators dropped
        op(3072 + 35) + op(3072 + 36) + op(3072 + 34) + op(3072 + 37) + op(24) + op(25),
        csInt(1) + op(30) + csInt(1) + csInt(2) + csInt(3) + op(26) + op(27) + op(8) + op(5),
        op(19) + op(20) + op(19),                          // masks at the end of data
        std::string(1, '\x1c'),                            // truncated number
        std::string("\xff\x7f\xff", 3),                    // truncated 16.16
        csFixed(32767.99) + csFixed(32767.99) + op(3072 + 36),  // sums past the real range
    };
    for (const std::string& p : programs) {
        const std::string out = convert(plan, p);
        EXPECT_LE(out.size(), 2000000u);
    }
}

TEST(CffCharstringConverterTest, SubroutineDepthStopsAtTen) {
    // Subr i draws one line then calls subr i + 1, eleven levels available:
    // only ten nested calls are made.
    CffPlan plan;
    for (int i = 0; i < 12; ++i) plan.localSubrs.push_back(csInt(1) + csInt(0) + op(5) + csInt(i + 1 - 107) + op(10));
    const std::string out = convert(plan, csInt(0) + csInt(0) + op(21) + csInt(-107) + op(10) + op(14));
    std::string expected = hsbwDefault + bytes({139, 139, 21});
    for (int i = 0; i < 10; ++i) expected += bytes({140, 139, 5});
    expected += bytes({9, 14});
    EXPECT_EQ(expected, out);
}
