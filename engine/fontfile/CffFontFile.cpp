// CFF parsing: header, INDEXes, the top DICT, Font and Private DICTs,
// FDSelect, charset and built-in encoding (Adobe Technical Note #5176).

#include "fontfile/CffFontFile.h"

#include <memory>

#include "fontfile/FontFileTables.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include "foundation/Saturate.h"

namespace {

// DICT operator codes (two-byte operators 12 x as 3072 + x).
const int opVersion = 0;
const int opNotice = 1;
const int opFullName = 2;
const int opFamilyName = 3;
const int opWeight = 4;
const int opFontBBox = 5;
const int opBlueValues = 6;
const int opOtherBlues = 7;
const int opFamilyBlues = 8;
const int opFamilyOtherBlues = 9;
const int opStdHW = 10;
const int opStdVW = 11;
const int opUniqueId = 13;
const int opCharset = 15;
const int opEncoding = 16;
const int opCharStrings = 17;
const int opPrivate = 18;
const int opSubrs = 19;
const int opDefaultWidthX = 20;
const int opNominalWidthX = 21;
const int opCopyright = 3072;
const int opIsFixedPitch = 3073;
const int opItalicAngle = 3074;
const int opUnderlinePosition = 3075;
const int opUnderlineThickness = 3076;
const int opPaintType = 3077;
const int opCharstringType = 3078;
const int opFontMatrix = 3079;
const int opStrokeWidth = 3080;
const int opBlueScale = 3081;
const int opBlueShift = 3082;
const int opBlueFuzz = 3083;
const int opStemSnapH = 3084;
const int opStemSnapV = 3085;
const int opForceBold = 3086;
const int opForceBoldThreshold = 3087;
const int opLanguageGroup = 3089;
const int opExpansionFactor = 3090;
const int opInitialRandomSeed = 3091;
const int opSyntheticBase = 3092;
const int opFdArray = 3108;
const int opFdSelect = 3109;

// A 64-bit position or size clamped into the int range.
int clampPos(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The decimal text of a DICT real as a double, read without regard to the
// locale; stops at the first character that cannot continue the number.
double parseRealText(const char* text, int n) {
    // Leading spaces are skipped because from_chars does not accept them.
    int i = 0;
    while (i < n && text[i] == ' ') ++i;
    double v = 0;
    std::from_chars_result r = std::from_chars(text + i, text + n, v, std::chars_format::general);
    if (r.ec == std::errc()) return v;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity of the number's sign, underflow 0.
        const bool negative = i < n && text[i] == '-';
        // from_chars reports overflow and underflow with the same error, so the sign of the
        // exponent tells them apart: 1e999 gives infinity and 1e-999 gives 0.
        const char* e = static_cast<const char*>(std::memchr(text + i, 'e', static_cast<size_t>(n - i)));
        const bool tiny = e && e + 1 < text + n && e[1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    // Text that does not start with a number counts as 0 and does not fail the parse.
    return 0;
}

// Clearing the structure sets the counts, offsets and has... flags to "not given". The values
// assigned after that are the ones whose CFF default is not 0. The memset requires CffPrivateDict
// to stay plain data.
void setPrivateDefaults(CffPrivateDict* priv) {
    std::memset(priv, 0, sizeof(*priv));
    priv->blueScale = 0.039625;
    priv->blueShift = 7;
    priv->blueFuzz = 1;
    priv->expansionFactor = 0.06;
}

}  // namespace

int CffFontFile::doubleToInt(double x) { return saturatingInt(x); }

// Both factories hand out a font only when it parses; a MemoryException
// from the parse releases the half-built font (and the file data it owns).
CffFontFile* CffFontFile::make(const unsigned char* fileData, int fileLength) {
    // The 0 is ownsData: the font does not take over the buffer, so freeing it stays with the
    // caller.
    std::unique_ptr<CffFontFile> font(new CffFontFile(fileData, fileLength, 0));
    return font->parse() ? font.release() : nullptr;
}

CffFontFile* CffFontFile::load(const char* fileName) {
    int n = 0;
    MemArray<unsigned char> data = readWholeFile(fileName, &n);
    if (!data) return nullptr;
    // data gives up the buffer only after the font exists, so it still frees the buffer if
    // allocating the font throws.
    std::unique_ptr<CffFontFile> font(new CffFontFile(data.get(), n, 1));
    (void)data.release();  // the font frees its data now
    return font->parse() ? font.release() : nullptr;
}

CffFontFile::CffFontFile(const unsigned char* fileData, int fileLength, int ownsData)
    : FontFileBase(fileData, fileLength, ownsData),
      encoding(nullptr),
      glyphCount(0),
      fdCount(0),
      charset(nullptr),
      charsetLength(0),
      globalSubrBias(107),
      parsedOk(0),
      operandCount(0),
      hintCount(0),
      widthPending(0),
      pathOpen(0),
      subrDepth(0),
      workBudget(0) {
    // A zeroed INDEX has a count of 0, so indexEntry refuses every lookup until readIndex has
    // filled it in.
    std::memset(&nameIndex, 0, sizeof(nameIndex));
    std::memset(&topDictIndex, 0, sizeof(topDictIndex));
    std::memset(&stringIndex, 0, sizeof(stringIndex));
    std::memset(&globalSubrIndex, 0, sizeof(globalSubrIndex));
    std::memset(&charStringsIndex, 0, sizeof(charStringsIndex));
    std::memset(&topDict, 0, sizeof(topDict));
    // Slots that an operator reads without their having been written hold 0.
    std::memset(operands, 0, sizeof(operands));
    resetWorkBudget();
}

// convertCharstring takes one unit for each number or operator it reads. The allowance grows with
// the file, so a font of 50,000 bytes gets 1,000,000 items. The LL factor makes the product 64
// bits wide.
void CffFontFile::resetWorkBudget() {
    workBudget = 200000 + 16LL * length;
}

CffFontFile::~CffFontFile() = default;

const char* CffFontFile::getName() const {
    return name ? name->cString() : nullptr;
}

const char* const* CffFontFile::getEncoding() const {
    return encoding;
}

// 0 is also a valid charset value, so a caller has to look at ok to recognise a failure. ok is
// cleared here and not set, so it must be 1 beforehand.
int CffFontFile::charsetValue(int glyph, int* ok) const {
    if (!charset || glyph < 0 || glyph >= charsetLength) {
        *ok = 0;
        return 0;
    }
    return charset[glyph];
}

// Falls back to Private DICT 0 for fonts without an FDSelect table and for entries that name a
// missing Font DICT. A successful parse leaves at least one Private DICT, so 0 is usable then.
int CffFontFile::fdIndexOf(int glyph) const {
    if (!fdSelect || glyph < 0 || glyph >= glyphCount) return 0;
    const int fd = fdSelect[glyph];
    return fd < fdCount ? fd : 0;
}

// An index outside the array gives 0, so callers can pass computed indexes such as i + 5 without a
// check of their own.
double CffFontFile::operandValue(int i) const {
    return i >= 0 && i < operandStackSize ? operands[i].value : 0.0;
}

int CffFontFile::operandReal(int i) const {
    return i >= 0 && i < operandStackSize ? operands[i].isReal : 0;
}

// Offsets and string numbers from a DICT pass through here, so a value too large for int is
// saturated and then caught by the range checks.
int CffFontFile::operandInt(int i) const {
    return doubleToInt(operandValue(i));
}

// ---- INDEX, strings and operands ----

void CffFontFile::readIndex(int pos, CffIndex* index, int* ok) {
    // An INDEX consists of a two-byte count, the offset size, count + 1 offsets and then the data.
    // Failures only clear ok, which lets a caller read several of them and check once.
    index->pos = pos;
    index->count = uint16At(pos, ok);
    // An empty INDEX is just the two count bytes, with no offset size, so the next structure
    // starts at pos + 2.
    if (index->count == 0) {
        index->offSize = 0;
        index->base = index->end = clampPos(static_cast<long long>(pos) + 2);
        return;
    }
    index->offSize = byteAt(clampPos(static_cast<long long>(pos) + 2), ok);
    if (index->offSize < 1 || index->offSize > 4) *ok = 0;
    // Offsets count from 1, so base is the byte before the data. With pos 4, one entry and
    // one-byte offsets, the offsets are at 7 and 8, base is 8 and the data starts at 9.
    const long long base =
        static_cast<long long>(pos) + 2 + (static_cast<long long>(index->count) + 1) * index->offSize;
    if (base < 0 || base >= length) *ok = 0;
    index->base = clampPos(base);
    // The last offset marks the end of the data. In the same example it is read at 8, and a value
    // of 6 gives an end of 14.
    const long long lastPos =
        static_cast<long long>(pos) + 3 + static_cast<long long>(index->count) * index->offSize;
    const int n = index->offSize >= 1 && index->offSize <= 4 ? index->offSize : 5;
    const long long end = base + uintNAt(clampPos(lastPos), n, ok);
    // end is one past the last byte, so it may equal length.
    if (end < base || end > length) *ok = 0;
    index->end = clampPos(end);
}

// Finds entry i from two neighbouring offsets, its own and the next one. An index out of range
// leaves entry untouched, so ok must be checked before entry is used.
void CffFontFile::indexEntry(const CffIndex* index, int i, CffIndexEntry* entry, int* ok) {
    if (i < 0 || i >= index->count) {
        *ok = 0;
        return;
    }
    const int n = index->offSize >= 1 && index->offSize <= 4 ? index->offSize : 5;
    const long long at = static_cast<long long>(index->pos) + 3 + static_cast<long long>(i) * index->offSize;
    const long long start = index->base + static_cast<long long>(uintNAt(clampPos(at), n, ok));
    const long long stop =
        index->base + static_cast<long long>(uintNAt(clampPos(at + index->offSize), n, ok));
    // Offsets come from the file, so both ends are held between base and end, and an entry may not
    // run backwards. An empty entry, where start equals stop, can pass.
    if (!(index->base <= start && start <= index->end && index->base < stop && stop <= index->end &&
          stop >= start)) {
        *ok = 0;
    }
    entry->pos = clampPos(start);
    entry->length = clampPos(stop - start);
}

// buf must have room for 256 bytes. Low string numbers select a built-in standard string, and the
// rest count from the start of the font's own String INDEX. Longer strings are cut to 255
// characters.
char* CffFontFile::stringForSid(int sid, char* buf, int* ok) {
    buf[0] = '\0';
    // A negative number gives an empty string without counting as a failure.
    if (sid < 0) return buf;
    if (sid < cffStandardStringCount) {
        std::strncpy(buf, cffStandardStrings[sid], 255);
        buf[255] = '\0';
        return buf;
    }
    // Once a failure has been recorded, the String INDEX may be incomplete and is not consulted.
    if (!*ok) return buf;
    CffIndexEntry e;
    indexEntry(&stringIndex, sid - cffStandardStringCount, &e, ok);
    if (!*ok) return buf;
    int n = e.length < 255 ? e.length : 255;
    int i = 0;
    for (; i < n; ++i) {
        const int c = byteAt(e.pos + i, ok);
        if (!*ok) {
            buf[0] = '\0';
            return buf;
        }
        // The result is used as a C string, so it ends at the first zero byte.
        if (c == 0) break;
        buf[i] = static_cast<char>(c);
    }
    buf[i] = '\0';
    return buf;
}

// Reads one number or operator, puts it on the operand stack and returns the position after it.
// DICTs and charstrings share most encodings; charstringMode turns the 16.16 form on and the
// four-byte integer and decimal text forms off. The caller must check ok before it relies on the
// item.
int CffFontFile::readOperand(int pos, int charstringMode, int* ok) {
    CffOperand item;
    item.isNumber = 1;
    item.isReal = 0;
    item.value = 0;
    item.op = 0;
    long long p = pos;
    auto next = [&]() -> int { return byteAt(clampPos(p++), ok); };
    const int b0 = next();
    if (b0 == 28) {
        const int hi = next();
        const int lo = next();
        const int v = (hi << 8) | lo;
        // Restores the sign of a 16-bit value: 0xFFFE is 65534, which becomes -2.
        item.value = v >= 0x8000 ? v - 0x10000 : v;
    } else if (b0 == 29 && !charstringMode) {
        // The bytes are gathered in an unsigned value because shifting into the sign bit of an int
        // would overflow.
        unsigned int v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned int>(next());
        item.value = static_cast<int>(v);
    } else if (b0 == 30 && !charstringMode) {
        // Each half byte is one character and 15 ends the number. The bytes e2 a2 5f spell -2.25.
        // Half byte 12 stands for e-, so a minus sign is added after it.
        static const char nibbleChars[] = "0123456789.ee -";
        char text[72];
        int n = 0;
        bool done = false;
        while (!done) {
            const int b = next();
            if (!*ok) break;
            for (int half = 0; half < 2 && !done; ++half) {
                const int nibble = half == 0 ? b >> 4 : b & 15;
                if (nibble == 15) {
                    done = true;
                    break;
                }
                text[n++] = nibbleChars[nibble];
                // The length is checked after each added character, so n stops at 64 and stays
                // inside the buffer. Longer numbers lose their remaining digits.
                if (n >= 64) {
                    done = true;
                    break;
                }
                if (nibble == 12) {
                    text[n++] = '-';
                    if (n >= 64) done = true;
                }
            }
        }
        item.value = parseRealText(text, n);
        item.isReal = 1;
    } else if (b0 >= 32 && b0 <= 246) {
        item.value = b0 - 139;
    } else if (b0 >= 247 && b0 <= 250) {
        // For the bytes 248 and 136 this gives 256 + 136 + 108, which is 500. The next branch is
        // the negative counterpart.
        item.value = (b0 - 247) * 256 + next() + 108;
    } else if (b0 >= 251 && b0 <= 254) {
        item.value = -(b0 - 251) * 256 - next() - 108;
    } else if (b0 == 255 && charstringMode) {
        unsigned int v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned int>(next());
        // The low 16 bits are the fraction: 0x00018000 is 98304, and divided by 65536 that is 1.5.
        item.value = static_cast<int>(v) / 65536.0;
        item.isReal = 1;
    } else if (b0 == 12) {
        item.isNumber = 0;
        // Adding 3072 keeps two-byte operators apart from the one-byte ones: 12 7 becomes 3079,
        // the value of opFontMatrix.
        item.op = 3072 + next();
    } else {
        item.isNumber = 0;
        // In charstring mode 29 and 30 arrive here as well, since they are curve and call
        // operators there.
        item.op = b0;
    }
    if (operandCount < operandStackSize) operands[operandCount++] = item;
    return clampPos(p);
}

// ---- Parse ----

bool CffFontFile::parse() {
    parsedOk = 1;
    // A CFF file starts with major version 1. If the first byte is something else, one byte is
    // dropped, and later offsets count from the new start.
    if (length > 0 && bytes[0] != 1) {
        ++bytes;
        --length;
    }

    const int headerSize = byteAt(2, &parsedOk);
    // The four INDEXes follow one another, each starting where the previous one ends, so their
    // order is fixed. A failure keeps parsedOk at 0, which is why one check after the chain is
    // enough.
    readIndex(headerSize, &nameIndex, &parsedOk);
    readIndex(nameIndex.end, &topDictIndex, &parsedOk);
    readIndex(topDictIndex.end, &stringIndex, &parsedOk);
    readIndex(stringIndex.end, &globalSubrIndex, &parsedOk);
    if (!parsedOk) return false;

    if (globalSubrIndex.count < 1240) {
        globalSubrBias = 107;
    } else if (globalSubrIndex.count < 33900) {
        globalSubrBias = 1131;
    } else {
        globalSubrBias = 32768;
    }

    CffIndexEntry nameEntry;
    indexEntry(&nameIndex, 0, &nameEntry, &parsedOk);
    if (!parsedOk) return false;
    name = std::make_unique<ByteString>(reinterpret_cast<const char*>(bytes) + nameEntry.pos, nameEntry.length);

    // A failure in here is caught by the check after the Private DICTs have been read.
    parseTopDict();

    // A CID-keyed font is recognised by ROS being the first operator of its top DICT.
    if (topDict.firstOperator == opRos) {
        if (topDict.fdArrayOffset == 0) {
            fdCount = 1;
            privateDicts = std::make_unique<CffPrivateDict[]>(1);
            // Offset and size 0 make parsePrivateDict fill in the defaults and stop, so the font
            // still has one Private DICT.
            parsePrivateDict(0, 0, &privateDicts[0]);
        } else {
            CffIndex fdArray;
            readIndex(topDict.fdArrayOffset, &fdArray, &parsedOk);
            if (!parsedOk) return false;
            // A CID-keyed font without any Font DICT has nothing to select
            // a Private DICT from.
            if (fdArray.count == 0) {
                parsedOk = 0;
                return false;
            }
            fdCount = fdArray.count;
            privateDicts = std::make_unique<CffPrivateDict[]>(fdCount);
            for (int i = 0; i < fdCount; ++i) setPrivateDefaults(&privateDicts[i]);
            for (int i = 0; i < fdCount; ++i) {
                CffIndexEntry e;
                indexEntry(&fdArray, i, &e, &parsedOk);
                if (!parsedOk) return false;
                parseFontDict(e.pos, e.length, &privateDicts[i]);
                if (!parsedOk) return false;
            }
        }
    } else {
        // Fonts that are not CID-keyed have a single Private DICT, which fdIndexOf selects for
        // each glyph because fdSelect stays null.
        fdCount = 1;
        privateDicts = std::make_unique<CffPrivateDict[]>(1);
        parsePrivateDict(topDict.privateOffset, topDict.privateSize, &privateDicts[0]);
    }
    if (!parsedOk) return false;

    // An offset of 0 means the operator was missing. A font without charstrings has no glyphs to
    // offer, so the parse fails.
    if (topDict.charStringsOffset <= 0) {
        parsedOk = 0;
        return false;
    }
    readIndex(topDict.charStringsOffset, &charStringsIndex, &parsedOk);
    if (!parsedOk) return false;
    // This has to be known before the steps below, which size and bound their tables by it.
    glyphCount = charStringsIndex.count;

    if (topDict.firstOperator == opRos) {
        parseFdSelect();
        if (!parsedOk) return false;
    }

    // The charset must come before the encoding, which goes through it to turn glyph numbers into
    // names.
    if (!parseCharset()) {
        parsedOk = 0;
        return false;
    }

    // CID-keyed and synthetic fonts skip this step, so getEncoding returns null for them.
    if (topDict.firstOperator != opRos && topDict.firstOperator != opSyntheticBase) {
        parseEncoding();
        if (!parsedOk) return false;
    }
    return parsedOk != 0;
}

// Sets the defaults first and then overwrites them with what the DICT gives. Operands come before
// their operator, so each operator finds its values at the bottom of the stack.
void CffFontFile::parseTopDict() {
    CffTopDict& d = topDict;
    std::memset(&d, 0, sizeof(d));
    // -1 means no operator has been seen, since 0 is the code of a real one.
    d.firstOperator = -1;
    d.underlinePosition = -100;
    d.underlineThickness = 50;
    d.charstringType = 2;
    // The default matrix scales 1000 glyph units to 1. hasFontMatrix stays 0, so a default can be
    // told from a matrix stated in the font.
    d.fontMatrix[0] = 0.001;
    d.fontMatrix[3] = 0.001;

    CffIndexEntry e;
    indexEntry(&topDictIndex, 0, &e, &parsedOk);
    if (!parsedOk) return;

    operandCount = 0;
    const long long end = static_cast<long long>(e.pos) + e.length;
    int pos = e.pos;
    while (pos < end) {
        pos = readOperand(pos, 0, &parsedOk);
        if (!parsedOk) break;
        if (operands[operandCount - 1].isNumber) continue;
        --operandCount;
        const int op = operands[operandCount].op;
        if (d.firstOperator < 0) d.firstOperator = op;
        switch (op) {
        case opVersion: d.versionSid = operandInt(0); break;
        case opNotice: d.noticeSid = operandInt(0); break;
        case opCopyright: d.copyrightSid = operandInt(0); break;
        case opFullName: d.fullNameSid = operandInt(0); break;
        case opFamilyName: d.familyNameSid = operandInt(0); break;
        case opWeight: d.weightSid = operandInt(0); break;
        case opIsFixedPitch: d.isFixedPitch = operandInt(0); break;
        case opItalicAngle: d.italicAngle = operandValue(0); break;
        case opUnderlinePosition: d.underlinePosition = operandValue(0); break;
        case opUnderlineThickness: d.underlineThickness = operandValue(0); break;
        case opPaintType: d.paintType = operandInt(0); break;
        case opCharstringType: d.charstringType = operandInt(0); break;
        case opFontMatrix:
            for (int i = 0; i < 6; ++i) d.fontMatrix[i] = operandValue(i);
            d.hasFontMatrix = 1;
            break;
        case opUniqueId: d.uniqueId = operandInt(0); break;
        case opFontBBox:
            for (int i = 0; i < 4; ++i) d.fontBBox[i] = operandValue(i);
            break;
        case opStrokeWidth: d.strokeWidth = operandValue(0); break;
        case opCharset: d.charsetOffset = operandInt(0); break;
        case opEncoding: d.encodingOffset = operandInt(0); break;
        case opCharStrings: d.charStringsOffset = operandInt(0); break;
        case opPrivate:
            // The size comes first and the offset second.
            d.privateSize = operandInt(0);
            d.privateOffset = operandInt(1);
            break;
        case opRos:
            d.registrySid = operandInt(0);
            d.orderingSid = operandInt(1);
            d.supplement = operandInt(2);
            break;
        case opFdArray: d.fdArrayOffset = operandInt(0); break;
        case opFdSelect: d.fdSelectOffset = operandInt(0); break;
        default: break;
        }
        // Cleared after unknown operators too, so that their operands are not taken for those of
        // the next one.
        operandCount = 0;
    }
}

// Finds the Private DICT of one Font DICT and reads it into priv, along with the matrix, if there
// is one.
void CffFontFile::parseFontDict(int pos, int dictLength, CffPrivateDict* priv) {
    int privateSize = 0;
    int privateOffset = 0;
    double matrix[6] = {0, 0, 0, 0, 0, 0};
    bool haveMatrix = false;

    operandCount = 0;
    const long long end = static_cast<long long>(pos) + dictLength;
    int p = pos;
    while (p < end) {
        p = readOperand(p, 0, &parsedOk);
        if (!parsedOk) return;
        if (operands[operandCount - 1].isNumber) continue;
        --operandCount;
        const int op = operands[operandCount].op;
        if (op == opPrivate) {
            // A Private entry needs both size and offset; with fewer operands the whole font is
            // refused.
            if (operandCount < 2) {
                parsedOk = 0;
                return;
            }
            privateSize = operandInt(0);
            privateOffset = operandInt(1);
            operandCount = 0;
            break;
        }
        if (op == opFontMatrix) {
            for (int i = 0; i < 6; ++i) matrix[i] = operandValue(i);
            haveMatrix = true;
        }
        operandCount = 0;
    }
    // parsePrivateDict starts by clearing priv, so the matrix is held in a local array and stored
    // afterwards. Storing it earlier would lose it.
    parsePrivateDict(privateOffset, privateSize, priv);
    if (haveMatrix) {
        for (int i = 0; i < 6; ++i) priv->fontMatrix[i] = matrix[i];
        priv->hasFontMatrix = 1;
    }
}

// Each operand is the difference from the value before it, so the results are running sums: -20 20
// 450 10 gives -20, 0, 450, 460. Operands beyond maxValues are dropped, and a sum too large for
// int is clamped.
int CffFontFile::readDeltaInts(int* values, int maxValues) {
    const int n = operandCount < maxValues ? operandCount : maxValues;
    long long sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += operandInt(k);
        values[k] = clampPos(sum);
    }
    return n;
}

// Same scheme as readDeltaInts, but fractions are kept, which the stem widths need.
int CffFontFile::readDeltaReals(double* values, int maxValues) {
    const int n = operandCount < maxValues ? operandCount : maxValues;
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += operandValue(k);
        values[k] = sum;
    }
    return n;
}

// Always resets priv to the defaults first. An offset or size of 0 means there is no DICT to read,
// which is not a failure.
void CffFontFile::parsePrivateDict(int offset, int dictLength, CffPrivateDict* priv) {
    setPrivateDefaults(priv);
    if (offset == 0 || dictLength == 0) return;

    operandCount = 0;
    const long long end = static_cast<long long>(offset) + dictLength;
    int p = offset;
    while (p < end) {
        p = readOperand(p, 0, &parsedOk);
        if (!parsedOk) break;
        if (operands[operandCount - 1].isNumber) continue;
        --operandCount;
        switch (operands[operandCount].op) {
        case opBlueValues: priv->blueValueCount = readDeltaInts(priv->blueValues, 14); break;
        case opOtherBlues: priv->otherBlueCount = readDeltaInts(priv->otherBlues, 10); break;
        case opFamilyBlues: priv->familyBlueCount = readDeltaInts(priv->familyBlues, 14); break;
        case opFamilyOtherBlues:
            priv->familyOtherBlueCount = readDeltaInts(priv->familyOtherBlues, 10);
            break;
        case opBlueScale: priv->blueScale = operandValue(0); break;
        case opBlueShift: priv->blueShift = operandInt(0); break;
        case opBlueFuzz: priv->blueFuzz = operandInt(0); break;
        case opStdHW:
            priv->stdHW = operandValue(0);
            // The flag tells a stated width of 0 from a missing one.
            priv->hasStdHW = 1;
            break;
        case opStdVW:
            priv->stdVW = operandValue(0);
            priv->hasStdVW = 1;
            break;
        case opStemSnapH: priv->stemSnapHCount = readDeltaReals(priv->stemSnapH, 12); break;
        case opStemSnapV: priv->stemSnapVCount = readDeltaReals(priv->stemSnapV, 12); break;
        case opForceBold:
            priv->forceBold = operandValue(0) != 0;
            priv->hasForceBold = 1;
            break;
        case opForceBoldThreshold: priv->forceBoldThreshold = operandValue(0); break;
        case opLanguageGroup: priv->languageGroup = operandInt(0); break;
        case opExpansionFactor: priv->expansionFactor = operandValue(0); break;
        case opInitialRandomSeed: priv->initialRandomSeed = operandInt(0); break;
        case opSubrs:
            // The font gives this offset relative to the Private DICT, and it is stored from the
            // start of the data: 80 in a DICT at 2000 becomes 2080. A value of 0 means no local
            // subroutines were given.
            priv->subrsOffset = clampPos(static_cast<long long>(offset) + operandInt(0));
            break;
        case opDefaultWidthX:
            priv->defaultWidthX = operandValue(0);
            // Kept so that convertGlyphWidth can write a fractional width with its fraction.
            priv->defaultWidthXReal = operandReal(0);
            break;
        case opNominalWidthX:
            priv->nominalWidthX = operandValue(0);
            priv->nominalWidthXReal = operandReal(0);
            break;
        default: break;
        }
        operandCount = 0;
    }
}

// Builds a table with one Font DICT number for each glyph. Entries start at 0, so glyphs the font
// does not cover use the first Font DICT.
void CffFontFile::parseFdSelect() {
    fdSelect.reset(static_cast<unsigned char*>(memAlloc(glyphCount)));
    if (glyphCount > 0) std::memset(fdSelect.get(), 0, static_cast<size_t>(glyphCount));
    if (topDict.fdSelectOffset == 0) return;
    const int pos = topDict.fdSelectOffset;
    const int format = byteAt(pos, &parsedOk);
    if (!parsedOk) return;
    if (format == 0) {
        // The range is checked as a whole because memcpy then reads it without further tests.
        if (!hasRange(clampPos(static_cast<long long>(pos) + 1), glyphCount)) {
            parsedOk = 0;
            return;
        }
        if (glyphCount > 0) {
            std::memcpy(fdSelect.get(), bytes + pos + 1, static_cast<size_t>(glyphCount));
        }
    } else if (format == 3) {
        // The local flag means a table that is cut short keeps the ranges read so far and does not
        // fail the font. Ranges in the wrong order do fail it.
        int ok = 1;
        const int rangeCount = uint16At(clampPos(static_cast<long long>(pos) + 1), &ok);
        int first = uint16At(clampPos(static_cast<long long>(pos) + 3), &ok);
        if (!ok) return;
        long long p = static_cast<long long>(pos) + 5;
        for (int i = 0; i < rangeCount; ++i) {
            const int fd = byteAt(clampPos(p), &ok);
            // A range ends where the next one starts, and a final glyph number closes the last
            // one. With first 0 and next 5, glyphs 0 to 4 get this fd.
            const int next = uint16At(clampPos(p + 1), &ok);
            if (!ok) return;
            p += 3;
            // Keeps the loop below inside fdSelect, which has glyphCount entries.
            if (first > next || next > glyphCount) {
                parsedOk = 0;
                return;
            }
            for (int g = first; g < next; ++g) fdSelect[g] = static_cast<unsigned char>(fd);
            first = next;
        }
    }
}

// Offsets 0, 1 and 2 are not positions but select a predefined charset. Those tables can be
// shorter than the font's glyph count, which is why charsetValue checks against charsetLength.
bool CffFontFile::parseCharset() {
    switch (topDict.charsetOffset) {
    case 0:
        charset = cffIsoAdobeCharset;
        charsetLength = cffIsoAdobeCharsetCount;
        return true;
    case 1:
        charset = cffExpertCharset;
        charsetLength = cffExpertCharsetCount;
        return true;
    case 2:
        charset = cffExpertSubsetCharset;
        charsetLength = cffExpertSubsetCharsetCount;
        return true;
    default: break;
    }
    ownedCharset.reset(static_cast<unsigned short*>(
        memAllocArray(glyphCount, static_cast<int>(sizeof(unsigned short)))));
    unsigned short* table = ownedCharset.get();
    // The tables in the file start at glyph 1, since glyph 0 is .notdef and keeps the value 0.
    if (glyphCount > 0) std::memset(table, 0, static_cast<size_t>(glyphCount) * sizeof(unsigned short));
    charset = table;
    charsetLength = glyphCount;

    const int pos = topDict.charsetOffset;
    int ok = 1;
    const int format = byteAt(pos, &ok);
    if (ok) {
        long long p = static_cast<long long>(pos) + 1;
        if (format == 0) {
            for (int g = 1; g < glyphCount; ++g) {
                const int v = uint16At(clampPos(p), &ok);
                if (!ok) break;
                table[g] = static_cast<unsigned short>(v);
                p += 2;
            }
        } else if (format == 1 || format == 2) {
            int g = 1;
            while (g < glyphCount) {
                const int first = uint16At(clampPos(p), &ok);
                // left counts the glyphs after the first, so first 34 with left 2 covers 34, 35
                // and 36. Formats 1 and 2 differ only in the width of this count.
                const int left = format == 1 ? byteAt(clampPos(p + 2), &ok) : uint16At(clampPos(p + 2), &ok);
                if (!ok) break;
                p += format == 1 ? 3 : 4;
                for (int k = 0; k <= left && g < glyphCount; ++k) {
                    // The test on g ends a range that runs past the last glyph, and the mask keeps
                    // the value within 16 bits.
                    table[g++] = static_cast<unsigned short>((first + k) & 0xffff);
                }
            }
        }
    }
    if (!ok || !parsedOk) {
        // charset points into ownedCharset, so it must be cleared along with it.
        ownedCharset.reset();
        charset = nullptr;
        charsetLength = 0;
        return false;
    }
    return true;
}

// Offsets 0 and 1 select the predefined encodings. Otherwise a table of 256 glyph names is built
// from the font's own data.
void CffFontFile::parseEncoding() {
    if (topDict.encodingOffset == 0) {
        encoding = fontFileStandardEncoding;
        return;
    }
    if (topDict.encodingOffset == 1) {
        encoding = fontFileExpertEncoding;
        return;
    }
    // encodingNames owns the strings, and table holds plain pointers to them for getEncoding. When
    // a string is replaced, its pointer in table has to be set again.
    encodingNames.resize(256);
    ownedEncoding.reset(
        static_cast<const char**>(memAllocArray(256, static_cast<int>(sizeof(char*)))));
    const char** table = ownedEncoding.get();
    // A null entry marks a code without a glyph.
    for (int i = 0; i < 256; ++i) table[i] = nullptr;
    encoding = table;

    char buf[256];
    // Names a code with a copy of a string; a glyph beyond the end of a
    // predefined charset has no name and leaves its code unnamed.
    auto nameCode = [&](int code, int glyph) {
        int inCharset = 1;
        const int sid = charsetValue(glyph, &inCharset);
        if (!inCharset) return;
        stringForSid(sid, buf, &parsedOk);
        if (!parsedOk) return;
        encodingNames[static_cast<size_t>(code)].reset(copyCString(buf));
        table[code] = encodingNames[static_cast<size_t>(code)].get();
    };

    long long p = topDict.encodingOffset;
    const int format = byteAt(clampPos(p++), &parsedOk);
    if (!parsedOk) return;
    // The top bit only says that a supplement follows, so it is masked off to get the format.
    if ((format & 0x7f) == 0) {
        // Glyph 0 is not listed, hence the 1 added: a count of 3 gives codes for glyphs 1 to 3.
        // The limit stops the loop at the font's last glyph.
        int codeCount = 1 + byteAt(clampPos(p++), &parsedOk);
        if (!parsedOk) return;
        if (codeCount > glyphCount) codeCount = glyphCount;
        for (int g = 1; g < codeCount; ++g) {
            const int code = byteAt(clampPos(p++), &parsedOk);
            if (!parsedOk) return;
            nameCode(code, g);
            if (!parsedOk) return;
        }
    } else if ((format & 0x7f) == 1) {
        const int rangeCount = byteAt(clampPos(p++), &parsedOk);
        if (!parsedOk) return;
        int g = 1;
        for (int i = 0; i < rangeCount; ++i) {
            const int first = byteAt(clampPos(p), &parsedOk);
            const int left = byteAt(clampPos(p + 1), &parsedOk);
            p += 2;
            if (!parsedOk) return;
            // Each range gives consecutive codes to consecutive glyphs: first 65 with left 2 names
            // codes 65, 66 and 67. g carries on from one range to the next.
            for (int k = 0; k <= left && g < glyphCount; ++k, ++g) {
                const int code = first + k;
                // Codes above 255 have no place in the table and are skipped, while the glyph
                // number still advances.
                if (code < 256) {
                    nameCode(code, g);
                    if (!parsedOk) return;
                }
            }
        }
    }
    // The supplement gives further codes to glyphs, named by string number and not by glyph. It is
    // read last, so it replaces a name already set for the same code.
    if (format & 0x80) {
        const int supplementCount = byteAt(clampPos(p++), &parsedOk);
        if (!parsedOk) return;
        for (int i = 0; i < supplementCount; ++i) {
            const int code = byteAt(clampPos(p), &parsedOk);
            const int sid = uint16At(clampPos(p + 1), &parsedOk);
            p += 3;
            if (!parsedOk) return;
            stringForSid(sid, buf, &parsedOk);
            if (!parsedOk) return;
            encodingNames[static_cast<size_t>(code)].reset(copyCString(buf));
            table[code] = encodingNames[static_cast<size_t>(code)].get();
        }
    }
}

// In a CID-keyed font the charset holds CIDs, and this inverts it. A charset of 0, 5, 9 gives ten
// entries, with 5 mapped to glyph 1 and 9 to glyph 2. Other fonts get null and a count of 0.
MemArray<int> CffFontFile::makeCidToGidMap(int* count) {
    *count = 0;
    if (topDict.firstOperator != opRos) return nullptr;
    int maxCid = 0;
    for (int g = 0; g < glyphCount; ++g) {
        int ok = 1;
        const int cid = charsetValue(g, &ok);
        if (ok && cid > maxCid) maxCid = cid;
    }
    // Charset values have 16 bits, so the map has at most 65536 entries.
    const int n = maxCid + 1;
    MemArray<int> map(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
    // CIDs without a glyph map to glyph 0, the .notdef glyph.
    for (int i = 0; i < n; ++i) map[i] = 0;
    for (int g = 0; g < glyphCount; ++g) {
        int ok = 1;
        const int cid = charsetValue(g, &ok);
        // If a CID occurs more than once, the last glyph with it wins.
        if (ok) map[cid] = g;
    }
    *count = n;
    return map;
}
