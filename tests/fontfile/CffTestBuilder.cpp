/*
 * Encodes small CFF programs for the reader and writer tests, and decrypts Type 1 charstrings for
 * checking output. build turns a plan into sections with the number, operator and INDEX encoders,
 * then advances one running position over them to find the offsets the top DICT needs. The
 * sections must be joined in the order in which that position was advanced, or the stored offsets
 * point at the wrong bytes.
 */
#include "CffTestBuilder.h"

#include <cmath>

namespace cfftest {

std::string dictInt(int v) {
    // Always uses the five-byte form, even for small values, so an offset can be filled in later
    // without changing a DICT's size. 391 becomes 1d 00 00 01 87.
    std::string s(1, static_cast<char>(29));
    unsigned u = static_cast<unsigned>(v);
    for (int k = 3; k >= 0; --k) s += static_cast<char>((u >> (8 * k)) & 0xff);
    return s;
}

std::string csInt(int v) {
    // Values up to 107 either way fit one byte, 32 to 246. Others take the byte 28 and 16 bits, so
    // 500 becomes 1c 01 f4; beyond the 16-bit range the high bits are lost.
    if (v >= -107 && v <= 107) return std::string(1, static_cast<char>(v + 139));
    std::string s(1, static_cast<char>(28));
    unsigned u = static_cast<unsigned>(v) & 0xffff;
    s += static_cast<char>(u >> 8);
    s += static_cast<char>(u & 0xff);
    return s;
}

std::string csFixed(double v) {
    std::string s(1, static_cast<char>(255));
    // The operand is 16.16 fixed point: 1.5 is 98304, written as ff 00 01 80 00.
    unsigned u = static_cast<unsigned>(static_cast<int>(std::lround(v * 65536)));
    for (int k = 3; k >= 0; --k) s += static_cast<char>((u >> (8 * k)) & 0xff);
    return s;
}

std::string op(int code) {
    // Two-byte operators are given as 12 * 256 plus their second byte, so 3074 is written as 12 2.
    if (code >= 3072) return std::string(1, static_cast<char>(12)) + static_cast<char>(code - 3072);
    return std::string(1, static_cast<char>(code));
}

std::string index(const std::vector<std::string>& elements, int offSize) {
    std::string s;
    const size_t count = elements.size();
    s += static_cast<char>(count >> 8);
    s += static_cast<char>(count & 0xff);
    // An empty INDEX is the two count bytes alone, with no offset size and no offsets.
    if (count == 0) return s;
    // Offsets count from 1, so total ends up as the last and largest one. 254 data bytes give 255
    // and still fit one byte; 255 give 256 and need two.
    size_t total = 1;
    for (const std::string& e : elements) total += e.size();
    if (offSize == 0) offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    s += static_cast<char>(offSize);
    size_t off = 1;
    auto putOff = [&](size_t v) {
        for (int k = offSize - 1; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xff);
    };
    putOff(off);
    for (const std::string& e : elements) {
        off += e.size();
        putOff(off);
    }
    for (const std::string& e : elements) s += e;
    return s;
}

std::string charsetFormat0(const std::vector<int>& values) {
    std::string s(1, '\0');
    for (int v : values) {
        s += static_cast<char>((v >> 8) & 0xff);
        s += static_cast<char>(v & 0xff);
    }
    return s;
}

std::string build(const CffPlan& plan) {
    const std::string header = std::string("\x01\x00\x04\x01", 4);
    const std::string nameIndex = index({plan.name});
    const std::string stringIndex = index(plan.strings);
    const std::string gsubrIndex = index(plan.globalSubrs);

    // The top DICT's size does not depend on the offsets (5-byte integers).
    auto topDict = [&](int charsetOff, int encodingOff, int charStringsOff, int privSize, int privOff,
                       int fdArrayOff, int fdSelectOff) {
        std::string d;
        if (plan.cid) {
            d += dictInt(plan.registrySid) + dictInt(plan.orderingSid) + dictInt(plan.supplement) + op(3102);
        }
        d += dictInt(charsetOff) + op(15);
        if (!plan.cid) d += dictInt(encodingOff) + op(16);
        d += dictInt(charStringsOff) + op(17);
        if (plan.cid) {
            d += dictInt(fdArrayOff) + op(3108);
            if (!plan.fdSelectData.empty()) d += dictInt(fdSelectOff) + op(3109);
        } else {
            d += dictInt(privSize) + dictInt(privOff) + op(18);
        }
        // Extra entries go last, so a test can override an entry written above.
        d += plan.topExtra;
        return d;
    };
    // Measures the top DICT with zeros in place of the offsets; the real one has the same length
    // because its integers have a fixed size.
    const size_t topSize = index({topDict(0, 0, 0, 0, 0, 0, 0)}).size();
    size_t pos = header.size() + nameIndex.size() + topSize + stringIndex.size() + gsubrIndex.size();

    const int charsetOff = plan.charsetId >= 0 ? plan.charsetId : static_cast<int>(pos);
    if (plan.charsetId < 0) pos += plan.charsetData.size();
    const int encodingOff = plan.encodingData.empty() ? plan.encodingId : static_cast<int>(pos);
    pos += plan.encodingData.size();
    // Taken even when there is no FDSelect data; topDict then leaves the entry out.
    const int fdSelectOff = static_cast<int>(pos);
    pos += plan.fdSelectData.size();
    const std::string charStrings = index(plan.charstrings);
    const int charStringsOff = static_cast<int>(pos);
    pos += charStrings.size();

    std::string priv = plan.privateDict;
    // The Subrs offset counts from the start of the Private DICT. This entry adds 5 + 1 = 6 bytes,
    // so a DICT of 10 bytes gets the offset 16, exactly where the subroutines follow.
    if (!plan.localSubrs.empty()) priv += dictInt(static_cast<int>(priv.size()) + 6) + op(19);
    const int privOff = static_cast<int>(pos);
    pos += priv.size();
    std::string subrs = plan.localSubrs.empty() ? std::string() : index(plan.localSubrs);
    pos += subrs.size();

    std::string fdArray;
    const int fdArrayOff = static_cast<int>(pos);
    if (plan.cid && !plan.fontDictExtras.empty()) {
        std::vector<std::string> dicts;
        for (const std::string& extra : plan.fontDictExtras) {
            // All Font DICTs share the one Private DICT.
            dicts.push_back(extra + dictInt(static_cast<int>(priv.size())) + dictInt(privOff) + op(18));
        }
        fdArray = index(dicts);
    }

    // The prefix is not part of pos, so offsets keep counting from the header.
    std::string out = plan.headerPrefix + header + nameIndex +
                      index({topDict(charsetOff, encodingOff, charStringsOff, static_cast<int>(priv.size()),
                                     privOff, plan.fontDictExtras.empty() ? 0 : fdArrayOff, fdSelectOff)}) +
                      stringIndex + gsubrIndex;
    if (plan.charsetId < 0) out += plan.charsetData;
    out += plan.encodingData + plan.fdSelectData + charStrings + priv + subrs + fdArray;
    return out;
}

std::string decryptCharstring(const std::string& cipher) {
    unsigned short r = 4330;
    std::string plain;
    for (size_t i = 0; i < cipher.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(cipher[i]);
        const unsigned char p = static_cast<unsigned char>(c ^ (r >> 8));
        // The key advances with the cipher byte, not the plain one, and has to run through the
        // first four bytes too, although they are filler and are dropped below.
        r = static_cast<unsigned short>((c + r) * 52845u + 22719u);
        if (i >= 4) plain += static_cast<char>(p);
    }
    return plain;
}

}  // namespace cfftest
