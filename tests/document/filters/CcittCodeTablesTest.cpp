// The CCITT lookup tables hold every code of the T.4/T.6 lists, at every
// index that starts with it, and nothing else. (That the lists themselves
// are those of the recommendations is shown by CcittGhostscript, whose
// pictures use every run code of both colours and every mode code.)
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/filters/CcittCodeTables.h"

namespace {

// A view of one code list, so that lists of different lengths fit in one vector. It does not own
// the codes.
struct CodeList {
    const CcittCode* codes;
    int count;
};

// Takes the count from the array's type, so it follows the list when codes are added.
template <int N>
CodeList listOf(const CcittCode (&codes)[N]) {
    return {codes, N};
}

// A code shorter than the index fills each entry whose leading bits match it. With 7 index bits,
// for example, the code 011 fills the 16 entries from 0110000 to 0111111.
template <int IndexBits>
void expectTableHolds(const CcittLookupTable<IndexBits>& table,
                      const std::vector<CodeList>& lists) {
    long covered = 0;
    for (const CodeList& list : lists) {
        for (int i = 0; i < list.count; ++i) {
            const CcittCode& code = list.codes[i];
            const int length = static_cast<int>(std::strlen(code.bits));
            // Must hold before the shifts below: a longer code would make freeBits negative.
            ASSERT_LE(length, IndexBits) << code.bits;
            unsigned bits = 0;
            for (int j = 0; j < length; ++j) bits = (bits << 1) | (code.bits[j] == '1' ? 1u : 0u);
            const int freeBits = IndexBits - length;
            for (unsigned tail = 0; tail < (1u << freeBits); ++tail) {
                const CcittLookupEntry& e = table.entries[(bits << freeBits) | tail];
                ASSERT_EQ(e.length, length) << code.bits;
                ASSERT_EQ(e.value, code.value) << code.bits;
            }
            covered += 1L << freeBits;
        }
    }
    long filled = 0;
    for (const CcittLookupEntry& e : table.entries)
        if (e.length != 0) ++filled;
    // Unused entries have length 0. Equal totals mean that no entry is filled beyond those the
    // lists account for.
    EXPECT_EQ(filled, covered);
}

TEST(CcittCodeTables, HoldEveryCodeAndNothingElse) {
    expectTableHolds(ccittModeTable, {listOf(ccittModeCodes)});
    expectTableHolds(ccittWhiteTable,
                     {listOf(ccittWhiteTerminatingCodes), listOf(ccittWhiteMakeUpCodes),
                      listOf(ccittExtendedMakeUpCodes), listOf(ccittEolCode)});
    expectTableHolds(ccittBlackTable,
                     {listOf(ccittBlackTerminatingCodes), listOf(ccittBlackMakeUpCodes),
                      listOf(ccittExtendedMakeUpCodes), listOf(ccittEolCode)});
}

// The values leave no gap: terminating codes give 0 to 63, make-up codes 64 to 1728 in steps of
// 64, and the extended ones go on from 1792 to 2560. Each value follows from its index, so the
// order of the lists matters too.
TEST(CcittCodeTables, ListsCoverEveryRunLength) {
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ccittWhiteTerminatingCodes[i].value, i);
        EXPECT_EQ(ccittBlackTerminatingCodes[i].value, i);
    }
    ASSERT_EQ(std::size(ccittWhiteMakeUpCodes), 27u);
    ASSERT_EQ(std::size(ccittBlackMakeUpCodes), 27u);
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(ccittWhiteMakeUpCodes[i].value, 64 * (i + 1));
        EXPECT_EQ(ccittBlackMakeUpCodes[i].value, 64 * (i + 1));
    }
    ASSERT_EQ(std::size(ccittExtendedMakeUpCodes), 13u);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(ccittExtendedMakeUpCodes[i].value, 1792 + 64 * i);
    ASSERT_EQ(std::size(ccittModeCodes), 9u);
}

}  // namespace
