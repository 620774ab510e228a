/*
 * Takes Type 1 font programs apart, damages them and writes small ones from text. The eexec and
 * charstring ciphers are one running XOR that differs only in its starting key. Damage is mostly
 * done on the decrypted private part, which is then encrypted again from the first byte, since a
 * changed cipher byte changes the key of those after it. Writing goes the other way: charstring
 * texts become number and operator bytes, are encrypted one by one, set into the private text with
 * their byte counts, and the whole is encrypted once more.
 */
#include "support/Type1Programs.h"

#include <cstdint>
#include <map>
#include <sstream>

namespace qvxtest {

Type1Parts splitType1(const std::string& t1) {
    Type1Parts p;
    size_t e = t1.find("eexec");
    if (e == std::string::npos) return p;
    e += 5;
    while (e < t1.size() && (t1[e] == '\r' || t1[e] == '\n')) ++e;
    const size_t z = t1.find(std::string(64, '0'), e);
    if (z == std::string::npos) return p;
    // Line ends standing before the zeros go to the trailer, so that the encrypted part ends with
    // its last cipher byte.
    size_t b = z;
    while (b > e && (t1[b - 1] == '\r' || t1[b - 1] == '\n')) --b;
    p.clear = t1.substr(0, e);
    p.binary = t1.substr(e, b - e);
    p.trailer = t1.substr(b);
    return p;
}

std::string eexecDecrypt(const std::string& cipher) { return type1Decrypt(cipher, 55665); }

std::string eexecEncrypt(const std::string& plain) { return type1Encrypt(plain, 55665); }

// The key moves on by cipher bytes, so choosing the first plain bytes also changes the keys after
// them, and the rest is encrypted under those. For a prefix starting with a space, the first key
// byte is 0xD9 (55665 >> 8), the plain byte becomes 0x20 ^ 0xD9 = 0xF9, and the cipher byte is
// 0x20 again. A prefix longer than plain is used only up to plain's length.
std::string eexecEncryptStartingWith(const std::string& plain, const std::string& prefix) {
    std::string chosen = plain;
    uint16_t r = 55665;
    std::string cipher;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (i < prefix.size()) chosen[i] = static_cast<char>(prefix[i] ^ (r >> 8));
        const unsigned char c = static_cast<unsigned char>(chosen[i] ^ (r >> 8));
        cipher += static_cast<char>(c);
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return cipher;
}

// The result is as long as the cipher: the leading random bytes are still in it, and callers that
// encrypt it again rely on that.
std::string type1Decrypt(const std::string& cipher, unsigned key) {
    uint16_t r = static_cast<uint16_t>(key);
    std::string plain;
    for (unsigned char c : cipher) {
        plain += static_cast<char>(c ^ (r >> 8));
        // The key is fed the cipher byte, here as in type1Encrypt; feeding it the plain byte would
        // garble everything after the first byte. The cast keeps it modulo 65536.
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return plain;
}

std::string type1Encrypt(const std::string& plain, unsigned key) {
    uint16_t r = static_cast<uint16_t>(key);
    std::string cipher;
    for (unsigned char p : plain) {
        const unsigned char c = static_cast<unsigned char>(p ^ (r >> 8));
        cipher += static_cast<char>(c);
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return cipher;
}

namespace {

// The second half of plain's text from start to stop taken out, the rest
// encrypted again; nothing changed when the two are not found in order.
void cutHalf(Type1Parts* p, const std::string& plain, size_t start, size_t stop) {
    if (start == std::string::npos || stop == std::string::npos || stop <= start) return;
    // With start 100 and stop 300, middle is 200 and bytes 200 to 299 go.
    const size_t middle = start + (stop - start) / 2;
    p->binary = eexecEncrypt(plain.substr(0, middle) + plain.substr(stop));
}

}  // namespace

Type1Parts damageType1(const Type1Parts& whole, Type1Damage damage) {
    Type1Parts p = whole;
    const std::string plain = eexecDecrypt(whole.binary);
    switch (damage) {
    case Type1Damage::None:
        break;
    case Type1Damage::CipherCut:
        // No new encryption is needed: each key depends only on earlier cipher bytes, so the half
        // that stays decrypts as before.
        p.binary = whole.binary.substr(0, whole.binary.size() / 2);
        break;
    case Type1Damage::CharStringsCut: {
        // Up to the "end" of the CharStrings dictionary (the last one before
        // "closefile", not one inside a glyph's binary data).
        const size_t close = plain.find("closefile");
        // A missing "closefile" is passed on as npos, which makes cutHalf leave the program alone.
        cutHalf(&p, plain, plain.find("/CharStrings"),
                close == std::string::npos ? close : plain.rfind("end", close));
        break;
    }
    case Type1Damage::SubrsCut:
        cutHalf(&p, plain, plain.find("/Subrs"), plain.find("/CharStrings"));
        break;
    case Type1Damage::EndsAtCloseFile: {
        const size_t at = plain.find("closefile");
        if (at != std::string::npos) p.binary = eexecEncrypt(plain.substr(0, at + 9));
        break;
    }
    case Type1Damage::ClearTextCut:
        p.clear = whole.clear.substr(0, whole.clear.size() / 2);
        // The other half of the clear text moves over unencrypted, so clear and binary joined are
        // the same bytes as before and only the boundary shifts.
        p.binary = whole.clear.substr(whole.clear.size() / 2) + whole.binary;
        break;
    case Type1Damage::SubrsReencoded: {
        // Entries "dup <i> <n> RD <n bytes>" from the Subrs to the CharStrings.
        const size_t stop = plain.find("/CharStrings");
        std::string text;
        size_t at = 0;
        // The search resumes at the end of the last entry's data, so a "dup " among binary bytes
        // is not taken for an entry.
        for (size_t dup = plain.find("dup ", plain.find("/Subrs")); dup < stop; dup = plain.find("dup ", at)) {
            std::istringstream entry(plain.substr(dup, 64));
            std::string word, reader;
            long index = 0, count = 0;
            entry >> word >> index >> count >> reader;
            if (!entry || count <= 0) break;
            // One space separates the reader's name from the data: in "dup 5 12 RD " the name ends
            // at offset 11 and the data start at 12.
            const size_t data = dup + static_cast<size_t>(entry.tellg()) + 1;
            text += plain.substr(at, data - at);
            for (size_t i = data; i < data + static_cast<size_t>(count) && i < plain.size(); ++i) {
                const unsigned char c = static_cast<unsigned char>(plain[i]);
                if (c < 0x80) {
                    text += static_cast<char>(c);
                } else {
                    // Byte 0xE9 becomes 0xC3 0xA9.
                    text += static_cast<char>(0xc0 | (c >> 6));
                    text += static_cast<char>(0x80 | (c & 0x3f));
                }
            }
            at = data + static_cast<size_t>(count);
        }
        // The last count may reach past the end of plain, where substr would throw without the
        // min.
        p.binary = eexecEncrypt(text + plain.substr(std::min(at, plain.size())));
        break;
    }
    }
    return p;
}

namespace {

std::string charstringNumber(long v) {
    std::string s;
    if (v >= -107 && v <= 107) {
        s += static_cast<char>(v + 139);
    } else if (v >= 108 && v <= 1131) {
        // 500 leaves 392, written as 248 and 136; a reader gets back (248 - 247) * 256 + 136 +
        // 108.
        v -= 108;
        s += static_cast<char>(247 + (v >> 8));
        s += static_cast<char>(v & 255);
    } else if (v >= -1131 && v <= -108) {
        // -500 also leaves 392, written as 252 and 136, the first byte alone carrying the sign.
        v = -v - 108;
        s += static_cast<char>(251 + (v >> 8));
        s += static_cast<char>(v & 255);
    } else {
        // Other values are 255 and four bytes, high byte first: -2000 gives FF FF F8 30.
        const uint32_t u = static_cast<uint32_t>(v);
        s += static_cast<char>(255);
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((u >> shift) & 255);
    }
    return s;
}

}  // namespace

std::string type1Charstring(const std::string& text, int lenIV) {
    // Values from 1200 mark the two-byte operators, the escape byte 12 and then the value less
    // 1200: div is 12 12.
    static const std::map<std::string, int> ops = {
        {"hstem", 1},        {"vstem", 3},          {"vmoveto", 4},     {"rlineto", 5},
        {"hlineto", 6},      {"vlineto", 7},        {"rrcurveto", 8},   {"closepath", 9},
        {"callsubr", 10},    {"return", 11},        {"hsbw", 13},       {"endchar", 14},
        {"rmoveto", 21},     {"hmoveto", 22},       {"vhcurveto", 30},  {"hvcurveto", 31},
        {"dotsection", 1200}, {"seac", 1206},       {"div", 1212},      {"callothersubr", 1216},
        {"pop", 1217},       {"setcurrentpoint", 1233},
    };
    std::string plain(lenIV > 0 ? static_cast<size_t>(lenIV) : 0, '\0');
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const auto op = ops.find(token);
        if (op == ops.end()) {
            // A token that is no operator must be a number; stol throws on a misspelled name.
            plain += charstringNumber(std::stol(token));
        } else if (op->second >= 1200) {
            plain += static_cast<char>(12);
            plain += static_cast<char>(op->second - 1200);
        } else {
            plain += static_cast<char>(op->second);
        }
    }
    // A lenIV of 0 still encrypts, only without leading bytes.
    return lenIV < 0 ? plain : type1Encrypt(plain, 4330);
}

const char* const type1StandardSubrs[4] = {
    "3 0 callothersubr pop pop setcurrentpoint return",
    "0 1 callothersubr return",
    "0 2 callothersubr return",
    "return",
};

// The moves are relative, so the square lands at x0 only when called with the current point at the
// origin. For 100 and 900 the sides are 800, 600 and -800, and closepath draws the last.
std::string type1SquareSubr(int x0, int x1) {
    return std::to_string(x0) + " 100 rmoveto " + std::to_string(x1 - x0) + " 0 rlineto 0 600 rlineto " +
           std::to_string(x0 - x1) + " 0 rlineto closepath return";
}

std::vector<std::string> type1FlexAndHintSubrs(const std::string& square) {
    return {type1StandardSubrs[0], type1StandardSubrs[1], type1StandardSubrs[2], type1StandardSubrs[3],
            square, "100 120 hstem 680 20 hstem return"};
}

// In "B" the flex starts at (900, 100), has its reference point at (500, 100), dips to y = 80 and
// ends at (100, 100), the absolute point given to Subrs 0. The seven calls of Subrs 2 each record
// one point, so moves and calls must stay paired.
const std::vector<std::pair<std::string, std::string>> type1FlexAndHintGlyphs = {
    {".notdef", "0 500 hsbw endchar"},
    {"A", "0 1000 hsbw 100 600 hstem 5 1 3 callothersubr pop callsubr 4 callsubr endchar"},
    {"B", "0 1000 hsbw 100 100 rmoveto 0 600 rlineto 800 0 rlineto 0 -600 rlineto "
          "1 callsubr -400 0 rmoveto 2 callsubr 300 -20 rmoveto 2 callsubr -100 0 rmoveto "
          "2 callsubr -200 0 rmoveto 2 callsubr -200 0 rmoveto 2 callsubr -100 0 rmoveto "
          "2 callsubr -100 20 rmoveto 2 callsubr 50 100 100 0 callsubr closepath endchar"},
};

std::string type1SubrsBlock(const std::vector<std::string>& subrs, int lenIV) {
    std::string s = "/Subrs " + std::to_string(subrs.size()) + " array\n";
    for (size_t i = 0; i < subrs.size(); ++i) {
        const std::string cs = type1Charstring(subrs[i], lenIV);
        // The count is that of the encrypted bytes, lenIV bytes included, and exactly one space
        // follows RD, because readstring takes whatever comes next as data.
        s += "dup " + std::to_string(i) + " " + std::to_string(cs.size()) + " RD " + cs + " NP\n";
    }
    return s;
}

Type1Parts writeType1Program(const Type1ProgramText& program) {
    Type1Parts p;
    p.clear = "%!PS-AdobeFont-1.0: " + program.fontName + "\n12 dict begin\n/FontName /" +
              program.fontName + " def\n/FontType 1 def\n/PaintType 0 def\n/FontMatrix " +
              program.fontMatrix + " readonly def\n/FontBBox " + program.fontBBox +
              " readonly def\n/Encoding " + program.encoding +
              " def\ncurrentdict end\ncurrentfile eexec\n";
    // The four zero bytes are the cipher's leading ones, which a reader drops. The first encrypts
    // to 0xD9, no hexadecimal digit, which marks the part as binary.
    std::string plain = std::string(4, '\0') +
                        "dup /Private 20 dict dup begin\n"
                        "/RD {string currentfile exch readstring pop} executeonly def\n"
                        "/ND {noaccess def} executeonly def\n"
                        "/NP {noaccess put} executeonly def\n"
                        "/MinFeature {16 16} def\n/password 5839 def\n" +
                        program.privateEntries;
    // Readers assume 4 when the entry is absent, so it has to agree with the value the charstrings
    // are encrypted with.
    if (program.lenIV != 4) plain += "/lenIV " + std::to_string(program.lenIV) + " def\n";
    if (!program.subrs.empty()) plain += type1SubrsBlock(program.subrs, program.lenIV) + "ND\n";
    plain += program.afterSubrs;
    // "2 index" fetches the font dictionary from under /Private and its dictionary, so
    // privateEntries and afterSubrs must leave the operand stack as they found it.
    plain += "2 index /CharStrings " + std::to_string(program.glyphs.size()) + " dict dup begin\n";
    for (const auto& glyph : program.glyphs) {
        const std::string cs = type1Charstring(glyph.second, program.lenIV);
        plain += "/" + glyph.first + " " + std::to_string(cs.size()) + " RD " + cs + " ND\n";
    }
    // The two "end" close CharStrings and Private; the first put then stores CharStrings in the
    // font, the second Private.
    plain += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
             "mark currentfile closefile\n";
    p.binary = eexecEncrypt(plain);
    p.trailer = "\n";
    // Each line holds the 64 zeros in a row that splitType1 searches for; eight make the usual
    // 512.
    for (int i = 0; i < 8; ++i) p.trailer += std::string(64, '0') + "\n";
    p.trailer += "cleartomark\n";
    return p;
}

}  // namespace qvxtest
