// DecryptingStream: object keys, RC4 and AES-CBC decryption of one object's
// bytes, padding removal and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/security/Aes.h"
#include "document/security/DecryptingStream.h"
#include "document/security/Md5.h"
#include "document/security/Rc4.h"
#include "SecurityTestSupport.h"

namespace {

using BytesSource = qvxsectest::StringSource;

std::string readAll(Stream* s) {
    std::string out;
    s->reset();
    for (int c; (c = s->readChar()) >= 0;) {
        out += static_cast<char>(c);
    }
    return out;
}

const uint8_t kFileKey[32] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                              0xcc, 0xdd, 0xee, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                              0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x12};

// Builds AES-CBC cipher text for the given plain blocks with the
// decryption primitive alone: going backwards, each cipher block is chosen
// so that the next one decrypts to the wanted plain block. The result starts
// with the initialization vector.
template <typename State, void (*Expand)(State*, const uint8_t*), void (*Decrypt)(State*, const uint8_t*, bool)>
std::string cbcCipherText(const uint8_t* key, const std::vector<std::string>& plainBlocks) {
    std::vector<std::string> blocks(plainBlocks.size() + 1);
    blocks.back() = std::string(16, '\x5c');
    for (size_t i = plainBlocks.size(); i > 0; --i) {
        State st;
        Expand(&st, key);
        std::memset(st.chainingBlock, 0, 16);
        Decrypt(&st, reinterpret_cast<const uint8_t*>(blocks[i].data()), false);
        std::string previous(16, '\0');
        for (int k = 0; k < 16; ++k) {
            previous[k] = static_cast<char>(st.outputBlock[k] ^ static_cast<uint8_t>(plainBlocks[i - 1][k]));
        }
        blocks[i - 1] = previous;
    }
    std::string out;
    for (const std::string& b : blocks) {
        out += b;
    }
    return out;
}

std::string aes128CipherText(const uint8_t* key, const std::vector<std::string>& plain) {
    return cbcCipherText<Aes128State, aes128ExpandKey, aes128DecryptBlock>(key, plain);
}

std::string aes256CipherText(const uint8_t* key, const std::vector<std::string>& plain) {
    return cbcCipherText<Aes256State, aes256ExpandKey, aes256DecryptBlock>(key, plain);
}

std::string blockEndingWith(char fill, uint8_t last) {
    std::string b(16, fill);
    b[15] = static_cast<char>(last);
    return b;
}

TEST(SecurityDecryptingStream, ObjectKeyFollowsAlgorithmOne) {
    // MD5 over key bytes, 3 bytes of object number and 2 of generation,
    // both low-order first.
    uint8_t message[21];
    std::memcpy(message, kFileKey, 5);
    const uint8_t tail[5] = {0x07, 0x00, 0x00, 0x02, 0x00};
    std::memcpy(message + 5, tail, 5);
    uint8_t expected[16];
    md5Digest(message, 10, expected);

    DecryptingStream rc4(new BytesSource(""), kFileKey, CipherKind::Rc4, 5, 7, 2);
    EXPECT_EQ(rc4.objectKeyLength(), 10);
    EXPECT_EQ(std::memcmp(rc4.objectKey(), expected, 16), 0);

    // A 16-byte file key gives 21 bytes of digest input; the key is capped at 16.
    DecryptingStream rc4Long(new BytesSource(""), kFileKey, CipherKind::Rc4, 16, 7, 2);
    EXPECT_EQ(rc4Long.objectKeyLength(), 16);

    // Only the low 24 bits of the number and 16 of the generation count.
    DecryptingStream a(new BytesSource(""), kFileKey, CipherKind::Rc4, 16, 16777217, 65537);
    DecryptingStream b(new BytesSource(""), kFileKey, CipherKind::Rc4, 16, 1, 1);
    EXPECT_EQ(std::memcmp(a.objectKey(), b.objectKey(), 16), 0);

    // AES-128 appends the "sAlT" bytes.
    std::memcpy(message + 10, "sAlT", 4);
    md5Digest(message, 14, expected);
    DecryptingStream aes(new BytesSource(""), kFileKey, CipherKind::Aes128, 5, 7, 2);
    EXPECT_EQ(std::memcmp(aes.objectKey(), expected, 16), 0);

    // AES-256 uses the file key itself.
    DecryptingStream aes256(new BytesSource(""), kFileKey, CipherKind::Aes256, 32, 7, 2);
    EXPECT_EQ(aes256.objectKeyLength(), 32);
    EXPECT_EQ(std::memcmp(aes256.objectKey(), kFileKey, 32), 0);
}

TEST(SecurityDecryptingStream, Rc4DecryptsPeeksAndRestarts) {
    static const char kPlain[] = "BT /F1 12 Tf (Hello) Tj ET\n\x00\xff binary";
    const std::string plain(kPlain, sizeof kPlain - 1);
    DecryptingStream probe(new BytesSource(""), kFileKey, CipherKind::Rc4, 16, 12, 0);
    Rc4State st;
    rc4SetKey(probe.objectKey(), probe.objectKeyLength(), st.table);
    st.x = st.y = 0;
    std::string cipher = plain;
    for (char& c : cipher) {
        c = static_cast<char>(rc4DecryptByte(st.table, st.x, st.y, static_cast<uint8_t>(c)));
    }

    bool deleted = false;
    {
        DecryptingStream s(new BytesSource(cipher, &deleted), kFileKey, CipherKind::Rc4, 16, 12, 0);
        s.reset();
        EXPECT_EQ(s.peekChar(), 'B');
        EXPECT_EQ(s.peekChar(), 'B');
        EXPECT_EQ(s.readChar(), 'B');
        EXPECT_EQ(s.readChar(), 'T');
        // A new pass starts the key stream again.
        EXPECT_EQ(readAll(&s), plain);
        EXPECT_EQ(s.readChar(), -1);
        EXPECT_EQ(s.peekChar(), -1);
        EXPECT_EQ(s.kind(), StreamCodecKind::Other);
        EXPECT_EQ(s.undecodedStream(), &s);
        EXPECT_NE(s.nextStream(), nullptr);
    }
    EXPECT_TRUE(deleted);
}

TEST(SecurityDecryptingStream, AesRemovesPaddingOfTheLastBlock) {
    struct Case {
        uint8_t lastByte;
        size_t expectedLength;
    };
    // Two blocks after the IV; the last plain byte is the padding count.
    const Case cases[] = {{5, 27}, {1, 31}, {16, 16}, {0, 16}, {17, 16}};
    for (const Case& c : cases) {
        DecryptingStream probe(new BytesSource(""), kFileKey, CipherKind::Aes128, 16, 3, 0);
        const std::string first(16, 'A');
        const std::string last = blockEndingWith('B', c.lastByte);
        std::string cipher = aes128CipherText(probe.objectKey(), {first, last});
        ASSERT_EQ(cipher.size(), 48u);
        DecryptingStream s(new BytesSource(cipher), kFileKey, CipherKind::Aes128, 16, 3, 0);
        std::string out = readAll(&s);
        std::string expected = (first + last).substr(0, c.expectedLength);
        EXPECT_EQ(out, expected) << "padding count " << int(c.lastByte);
    }
}

TEST(SecurityDecryptingStream, AesDamagedData) {
    DecryptingStream probe(new BytesSource(""), kFileKey, CipherKind::Aes128, 16, 3, 0);
    std::string cipher = aes128CipherText(probe.objectKey(), {std::string(16, 'A'), blockEndingWith('B', 4)});

    // No complete block after the IV: empty.
    DecryptingStream shortStream(new BytesSource(cipher.substr(0, 20)), kFileKey, CipherKind::Aes128, 16, 3, 0);
    EXPECT_EQ(readAll(&shortStream), "");
    // Not even a whole IV: empty, and no read past the end.
    DecryptingStream noIv(new BytesSource(cipher.substr(0, 7)), kFileKey, CipherKind::Aes128, 16, 3, 0);
    EXPECT_EQ(readAll(&noIv), "");
    // A trailing incomplete block is dropped; the block before it is not
    // taken as the last one, so it keeps all 16 bytes.
    DecryptingStream trailing(new BytesSource(cipher.substr(0, 40)), kFileKey, CipherKind::Aes128, 16, 3, 0);
    EXPECT_EQ(readAll(&trailing), std::string(16, 'A'));
    // Reading before any reset does not crash and yields nothing useful.
    DecryptingStream unreset(new BytesSource(""), kFileKey, CipherKind::Aes128, 16, 3, 0);
    EXPECT_EQ(unreset.readChar(), -1);
}

TEST(SecurityDecryptingStream, Aes256StreamAndPeek) {
    const std::vector<std::string> plain = {"0123456789abcdef", "ghijklmnopqrstuv", blockEndingWith('w', 3)};
    std::string cipher = aes256CipherText(kFileKey, plain);
    DecryptingStream s(new BytesSource(cipher), kFileKey, CipherKind::Aes256, 32, 99, 0);
    s.reset();
    EXPECT_EQ(s.peekChar(), '0');
    EXPECT_EQ(s.readChar(), '0');
    std::string rest;
    for (int c; (c = s.readChar()) >= 0;) {
        rest += static_cast<char>(c);
    }
    EXPECT_EQ("0" + rest, plain[0] + plain[1] + plain[2].substr(0, 13));
    // Restarting gives the same bytes again.
    EXPECT_EQ(readAll(&s), plain[0] + plain[1] + plain[2].substr(0, 13));
}

}  // namespace
