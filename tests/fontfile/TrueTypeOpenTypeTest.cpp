// OpenType fonts with CFF outlines: the TrueType reader hands its "CFF "
// table to the CFF reader and converters.
#include "fontfile/TrueTypeFontFile.h"

#include "CffTestBuilder.h"
#include "support/TrueTypeTestFont.h"
#include "fontfile/CffFontFile.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ttftest;

namespace {

// An "OTTO" font around a CFF program, with the tables the reader needs.
std::string openTypeAround(const std::string& cff) {
    SimpleFont f;
    f.glyphs = {"", "", ""};
    f.omit = {"loca", "glyf"};
    f.extra = {{"CFF ", cff}};
    return buildSfnt(f.tables(), 0x4F54544F);
}

std::string cidCff() {
    cfftest::CffPlan plan;
    plan.cid = true;
    plan.strings = {"Adobe", "Identity"};
    plan.charsetData = cfftest::charsetFormat0({1, 7});
    plan.charstrings.assign(3, cfftest::op(14));  // endchar
    return cfftest::build(plan);
}

}  // namespace

TEST(TrueTypeOpenTypeTest, CidToGidMapComesFromTheCffTable) {
    auto font = parse(openTypeAround(cidCff()));
    ASSERT_TRUE(font);
    int count = -1;
    const MemArray<int> map = font->makeCidToGidMap(&count);
    ASSERT_TRUE(map);
    ASSERT_EQ(count, 8);
    const int expected[8] = {0, 1, 0, 0, 0, 0, 0, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(map[i], expected[i]) << i;

    // An 8-bit CFF font, CFF data that do not parse, and a TrueType font.
    cfftest::CffPlan plain;
    plain.charstrings.assign(2, cfftest::op(14));
    SimpleFont ttf;
    ttf.glyphs = {"", std::string(8, 'g')};
    for (const std::string& data : {openTypeAround(cfftest::build(plain)), openTypeAround(std::string(16, '\xff')),
                                    ttf.bytes()}) {
        auto f = parse(data);
        ASSERT_TRUE(f);
        count = -1;
        EXPECT_EQ(f->makeCidToGidMap(&count), nullptr);
        EXPECT_EQ(count, 0);
    }
}

// The three CFF writers pass their arguments through to the CFF converters;
// the TrueType writers and the repair write nothing for such a font.
TEST(TrueTypeOpenTypeTest, WritersGoThroughTheCffConverters) {
    std::string data = qvxtest::readFile("/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf");
    if (data.empty()) QVX_SKIP_OR_FAIL() << "fonts-urw-base35 is not installed";
    auto font = parse(data);
    ASSERT_TRUE(font);
    ASSERT_TRUE(font->isOpenTypeCff());
    const unsigned char* cffBytes = nullptr;
    int cffLength = 0;
    ASSERT_TRUE(font->findCffTable(&cffBytes, &cffLength));
    std::unique_ptr<CffFontFile> cff(CffFontFile::make(cffBytes, cffLength));
    ASSERT_TRUE(cff);

    const char* encoding[256] = {};
    encoding[65] = "A";
    encoding[66] = "B";
    const int map[3] = {0, 34, 35};
    std::string ours, theirs;
    font->writeType1Font("Nimbus", encoding, 1, appendToString, &ours);
    cff->writeType1Font("Nimbus", encoding, 1, appendToString, &theirs);
    EXPECT_GT(ours.size(), 1000u);
    EXPECT_TRUE(ours == theirs);
    ours.clear();
    theirs.clear();
    font->writeCidType0Font("NimbusCid", map, 3, appendToString, &ours);
    cff->writeCidType0Font("NimbusCid", map, 3, appendToString, &theirs);
    EXPECT_FALSE(ours.empty());
    EXPECT_TRUE(ours == theirs);
    ours.clear();
    theirs.clear();
    font->writeCffType0Font("NimbusT0", map, 3, appendToString, &ours);
    cff->writeType0Font("NimbusT0", map, 3, appendToString, &theirs);
    EXPECT_FALSE(ours.empty());
    EXPECT_TRUE(ours == theirs);

    std::string none;
    int codeToGid[256] = {};
    EXPECT_FALSE(font->writeType42Font("X", nullptr, codeToGid, appendToString, &none));
    EXPECT_FALSE(font->writeCidType2Font("X", nullptr, 0, false, appendToString, &none));
    EXPECT_FALSE(font->writeType0Font("X", nullptr, 0, false, appendToString, &none));
    EXPECT_FALSE(font->writeTrueTypeFile(appendToString, &none));
    EXPECT_EQ(none, "");

    // And the CFF writers write nothing for a TrueType font.
    SimpleFont ttf;
    ttf.glyphs = {"", std::string(8, 'g')};
    auto tt = parse(ttf.bytes());
    ASSERT_TRUE(tt);
    tt->writeType1Font("X", nullptr, 1, appendToString, &none);
    tt->writeCidType0Font("X", map, 3, appendToString, &none);
    tt->writeCffType0Font("X", map, 3, appendToString, &none);
    EXPECT_EQ(none, "");
}
