#include "support/Type1Programs.h"

#include <cstdint>

namespace qvxtest {

Type1Parts splitType1(const std::string& t1) {
    Type1Parts p;
    size_t e = t1.find("eexec");
    if (e == std::string::npos) return p;
    e += 5;
    while (e < t1.size() && (t1[e] == '\r' || t1[e] == '\n')) ++e;
    const size_t z = t1.find(std::string(64, '0'), e);
    if (z == std::string::npos) return p;
    size_t b = z;
    while (b > e && (t1[b - 1] == '\r' || t1[b - 1] == '\n')) --b;
    p.clear = t1.substr(0, e);
    p.binary = t1.substr(e, b - e);
    p.trailer = t1.substr(b);
    return p;
}

std::string eexecDecrypt(const std::string& cipher) {
    uint16_t r = 55665;
    std::string plain;
    for (unsigned char c : cipher) {
        plain += static_cast<char>(c ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return plain;
}

std::string eexecEncrypt(const std::string& plain) {
    uint16_t r = 55665;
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
        p.binary = whole.binary.substr(0, whole.binary.size() / 2);
        break;
    case Type1Damage::CharStringsCut: {
        // Up to the "end" of the CharStrings dictionary (the last one before
        // "closefile", not one inside a glyph's binary data).
        const size_t close = plain.find("closefile");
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
        p.binary = whole.clear.substr(whole.clear.size() / 2) + whole.binary;
        break;
    }
    return p;
}

}  // namespace qvxtest
