// Builds the CCITT lookup tables from the code lists of CcittCodeTables.h
// at compile time. A list with a code that is too long for its table, a
// character other than '0' or '1', or two codes of which one is a prefix of
// the other stops the build (the constant evaluation fails).
#include "document/filters/CcittCodeTables.h"

namespace {

// Not constexpr: calling it during constant evaluation is a compile error.
void badCodeList() {}

template <int IndexBits, int N>
constexpr void addCodes(CcittLookupTable<IndexBits>& table, const CcittCode (&codes)[N]) {
    for (const CcittCode& code : codes) {
        int length = 0;
        uint32_t bits = 0;
        for (const char* p = code.bits; *p; ++p) {
            if (*p != '0' && *p != '1') badCodeList();
            bits = (bits << 1) | static_cast<uint32_t>(*p - '0');
            ++length;
        }
        if (length == 0 || length > IndexBits) badCodeList();
        const int freeBits = IndexBits - length;
        const uint32_t first = bits << freeBits;
        for (uint32_t i = 0; i < (1u << freeBits); ++i) {
            CcittLookupEntry& e = table.entries[first + i];
            if (e.length != 0) badCodeList();  // codes overlap
            e.length = static_cast<uint8_t>(length);
            e.value = code.value;
        }
    }
}

constexpr CcittLookupTable<ccittModeIndexBits> buildModeTable() {
    CcittLookupTable<ccittModeIndexBits> t{};
    addCodes(t, ccittModeCodes);
    return t;
}

constexpr CcittLookupTable<ccittWhiteIndexBits> buildWhiteTable() {
    CcittLookupTable<ccittWhiteIndexBits> t{};
    addCodes(t, ccittWhiteTerminatingCodes);
    addCodes(t, ccittWhiteMakeUpCodes);
    addCodes(t, ccittExtendedMakeUpCodes);
    addCodes(t, ccittEolCode);
    return t;
}

constexpr CcittLookupTable<ccittBlackIndexBits> buildBlackTable() {
    CcittLookupTable<ccittBlackIndexBits> t{};
    addCodes(t, ccittBlackTerminatingCodes);
    addCodes(t, ccittBlackMakeUpCodes);
    addCodes(t, ccittExtendedMakeUpCodes);
    addCodes(t, ccittEolCode);
    return t;
}

}  // namespace

constexpr CcittLookupTable<ccittModeIndexBits> ccittModeTable = buildModeTable();
constexpr CcittLookupTable<ccittWhiteIndexBits> ccittWhiteTable = buildWhiteTable();
constexpr CcittLookupTable<ccittBlackIndexBits> ccittBlackTable = buildBlackTable();
