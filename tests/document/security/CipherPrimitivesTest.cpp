// Published test vectors for the engine's own ciphers and digests:
// RC4 (RFC 6229), AES (FIPS-197 appendix C, NIST SP 800-38A CBC),
// MD5 (RFC 1321) and SHA-256 (FIPS 180-2).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/security/Aes.h"
#include "document/security/Md5.h"
#include "document/security/Rc4.h"
#include "document/security/Sha256.h"

namespace {

// Checks RC4, AES decryption, MD5 and SHA-256 against published vectors written as hex text.
// Inputs pass through hex() into bytes, and results go back through toHex() so that a mismatch
// prints readably. The ciphers keep their state in a struct owned by the test: the key is set up
// first, then the RC4 indices or the AES chaining block are given their start values, and only
// then are bytes or blocks processed, strictly in order. The digests are single calls that write
// into a buffer supplied by the caller, which may be the input itself.
std::vector<uint8_t> hex(const char* text) {
    std::vector<uint8_t> out;
    // Tests both characters of a pair, so an odd last digit is dropped and the loop does not step
    // past the terminator.
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    }
    return out;
}

// Writes the high nibble first and in lower case, so expected strings must be lower case too: 0xbb
// becomes "bb".
std::string toHex(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// ---- RC4 -----------------------------------------------------------------

struct Rc4Vector {
    const char* key;
    // Number of key stream bytes to discard before the 16 compared ones.
    int offset;
    const char* stream;
};

TEST(SecurityRc4, ReproducesRfc6229KeyStreams) {
    const Rc4Vector vectors[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const Rc4Vector& v : vectors) {
        std::vector<uint8_t> key = hex(v.key);
        Rc4State st;
        rc4SetKey(key.data(), static_cast<int>(key.size()), st.table);
        // Both indices must start at zero together with a fresh table; they move with each byte,
        // and the key stream depends on all three.
        st.x = st.y = 0;
        // The key stream cannot be entered in the middle, so the bytes before the offset are
        // generated and thrown away. Offsets 240 and 256 lie on either side of the point where the
        // 256-entry table has been walked through once.
        for (int i = 0; i < v.offset; ++i) {
            rc4DecryptByte(st.table, st.x, st.y, 0);
        }
        uint8_t out[16];
        for (uint8_t& b : out) {
            // RC4 xors its key stream with the input, so decrypting a zero byte yields the key
            // stream byte itself.
            b = rc4DecryptByte(st.table, st.x, st.y, 0);
        }
        EXPECT_EQ(toHex(out, 16), v.stream) << "key " << v.key << " offset " << v.offset;
    }
}

TEST(SecurityRc4, DecryptingTwiceRestoresThePlainText) {
    const uint8_t key[] = {'K', 'e', 'y'};
    const char plain[] = "Plaintext";
    uint8_t buf[9];
    Rc4State st;
    rc4SetKey(key, 3, st.table);
    st.x = st.y = 0;
    // Nine characters, leaving out the literal's terminator.
    for (int i = 0; i < 9; ++i) {
        buf[i] = rc4DecryptByte(st.table, st.x, st.y, static_cast<uint8_t>(plain[i]));
    }
    EXPECT_EQ(toHex(buf, 9), "bbf316e8d940af0ad3");
    // The first pass changed the table and moved the indices. Without a new setup the second pass
    // would use key stream bytes 9 to 17 instead of 0 to 8, and the text would not come back.
    rc4SetKey(key, 3, st.table);
    st.x = st.y = 0;
    for (uint8_t& b : buf) {
        b = rc4DecryptByte(st.table, st.x, st.y, b);
    }
    EXPECT_EQ(std::memcmp(buf, plain, 9), 0);
}

// ---- AES -----------------------------------------------------------------

TEST(SecurityAes, Fips197AppendixCWithZeroChainingBlock) {
    std::vector<uint8_t> plain = hex("00112233445566778899aabbccddeeff");

    Aes128State s128;
    std::vector<uint8_t> key128 = hex("000102030405060708090a0b0c0d0e0f");
    aes128ExpandKey(&s128, key128.data());
    // Decryption xors each block with the chaining block, so zeros leave the bare cipher result,
    // which is what the published single-block pair describes.
    std::memset(s128.chainingBlock, 0, 16);
    std::vector<uint8_t> c128 = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    aes128DecryptBlock(&s128, c128.data(), false);
    // Index 0 means that all 16 bytes are still to be read, as no padding is removed when the
    // last-block flag is false.
    EXPECT_EQ(s128.outputIndex, 0);
    EXPECT_EQ(std::memcmp(s128.outputBlock, plain.data(), 16), 0);
    // The cipher block just read must be kept as the chaining block, since the next block is xored
    // with it.
    EXPECT_EQ(std::memcmp(s128.chainingBlock, c128.data(), 16), 0);

    Aes256State s256;
    std::vector<uint8_t> key256 = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    aes256ExpandKey(&s256, key256.data());
    std::memset(s256.chainingBlock, 0, 16);
    std::vector<uint8_t> c256 = hex("8ea2b7ca516745bfeafc49904b496089");
    aes256DecryptBlock(&s256, c256.data(), false);
    EXPECT_EQ(s256.outputIndex, 0);
    EXPECT_EQ(std::memcmp(s256.outputBlock, plain.data(), 16), 0);
}

// NIST SP 800-38A F.2.1 / F.2.5 (CBC-AES128 and CBC-AES256): four chained
// blocks, so every block after the first checks the chaining.
TEST(SecurityAes, Sp80038aCbcVectors) {
    const char* iv = "000102030405060708090a0b0c0d0e0f";
    const char* plain[4] = {"6bc1bee22e409f96e93d7e117393172a", "ae2d8a571e03ac9c9eb76fac45af8e51",
                            "30c81c46a35ce411e5fbc1191a0a52ef", "f69f2445df4f9b17ad2b417be66c3710"};
    const char* c128[4] = {"7649abac8119b246cee98e9b12e9197d", "5086cb9b507219ee95db113a917678b2",
                           "73bed6b8e3c1743b7116e69e22229516", "3ff1caa1681fac09120eca307586e1a7"};
    const char* c256[4] = {"f58c4c04d6e5f1ba779eabfb5f7bfbd6", "9cfc4e967edb808d679f777bc6702c7d",
                           "39f23369a9d9bacfa530e26304231461", "b2eb05e2c39be9fcda6c19078c6a9d1b"};

    Aes128State s128;
    // The vector made by hex() is a temporary that lives until the end of this statement, long
    // enough for the key to be expanded from its pointer.
    aes128ExpandKey(&s128, hex("2b7e151628aed2a6abf7158809cf4f3c").data());
    std::memcpy(s128.chainingBlock, hex(iv).data(), 16);
    Aes256State s256;
    aes256ExpandKey(&s256, hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4").data());
    std::memcpy(s256.chainingBlock, hex(iv).data(), 16);
    // The start vector is loaded only once, before the loop: from block 1 on, each result depends
    // on the cipher block that the previous call left behind, so the calls must follow the order
    // of the data. The two key sizes have separate states and can take turns.
    for (int i = 0; i < 4; ++i) {
        aes128DecryptBlock(&s128, hex(c128[i]).data(), false);
        EXPECT_EQ(toHex(s128.outputBlock, 16), plain[i]) << "AES-128 block " << i;
        aes256DecryptBlock(&s256, hex(c256[i]).data(), false);
        EXPECT_EQ(toHex(s256.outputBlock, 16), plain[i]) << "AES-256 block " << i;
    }
}

// The last-block flag: the final plain byte is a padding count. The cipher
// block is built as E(K, P xor IV) using the FIPS-197 pair, i.e. with an IV
// chosen so that the plain block comes out as wanted.
TEST(SecurityAes, LastBlockRemovesPadding) {
    const std::vector<uint8_t> key = hex("000102030405060708090a0b0c0d0e0f");
    const std::vector<uint8_t> fipsPlain = hex("00112233445566778899aabbccddeeff");
    const std::vector<uint8_t> fipsCipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    struct Case {
        uint8_t padCount;
        int expectIndex;
    };
    // A count from 1 to 16 becomes the output index. Counts of 0, 17 and 255 are out of range and
    // are treated like 16, which leaves nothing to read.
    const Case cases[] = {{1, 1}, {5, 5}, {16, 16}, {0, 16}, {17, 16}, {0xff, 16}};
    for (const Case& c : cases) {
        uint8_t wanted[16];
        for (int i = 0; i < 16; ++i) {
            // Different values in each position, so that a byte delivered from the wrong place
            // shows up in the comparison.
            wanted[i] = static_cast<uint8_t>(0xa0 + i);
        }
        wanted[15] = c.padCount;
        Aes128State st;
        aes128ExpandKey(&st, key.data());
        for (int i = 0; i < 16; ++i) {
            // Decryption gives fipsPlain xor the chaining block, so fipsPlain cancels out and
            // wanted remains. With a count of 5, byte 15 of the chaining block is 0xff ^ 0x05 =
            // 0xfa, and 0xff ^ 0xfa gives 5 again.
            st.chainingBlock[i] = static_cast<uint8_t>(fipsPlain[i] ^ wanted[i]);
        }
        aes128DecryptBlock(&st, fipsCipher.data(), true);
        // Must stop on a mismatch, because the index sets the start and length of the comparison
        // below.
        ASSERT_EQ(st.outputIndex, c.expectIndex) << "pad " << int(c.padCount);
        int unread = 16 - st.outputIndex;
        // The kept bytes are moved to the end of the block, so the data's first byte sits at
        // outputIndex. With a count of 5, positions 5 to 15 hold the 11 bytes 0xa0 to 0xaa; with
        // 16 the comparison covers no bytes.
        EXPECT_EQ(std::memcmp(st.outputBlock + st.outputIndex, wanted, static_cast<size_t>(unread)), 0);
    }
}

// ---- MD5 -----------------------------------------------------------------

TEST(SecurityMd5, Rfc1321Suite) {
    // Padding adds one byte and an 8-byte length, so 55 bytes just fill a 64-byte block. At 120
    // bytes, 56 are left after the first block, and the padding spills into a third.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the block boundary: 56 to 63 bytes need a second
        // padding block.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const auto& c : cases) {
        uint8_t d[16];
        md5Digest(reinterpret_cast<const uint8_t*>(c.first.data()), static_cast<int>(c.first.size()), d);
        EXPECT_EQ(toHex(d, 16), c.second) << "length " << c.first.size();
    }
}

TEST(SecurityMd5, DigestInPlaceAndNegativeLength) {
    uint8_t buf[32];
    std::memcpy(buf, "message digest", 14);
    // Input and output are the same buffer, so the 16 digest bytes overwrite the 14-byte message;
    // the digest may be stored only after the whole message has been read.
    md5Digest(buf, 14, buf);
    EXPECT_EQ(toHex(buf, 16), "f96b697d7cb7938d525a2f31aaf161d0");

    uint8_t untouched[16];
    std::memset(untouched, 0x5a, 16);
    // A negative length must leave the output alone, which the 0x5a pattern makes visible.
    md5Digest(buf, -1, untouched);
    for (uint8_t b : untouched) {
        EXPECT_EQ(b, 0x5a);
    }
}

// ---- SHA-256 -------------------------------------------------------------

TEST(SecuritySha256, Fips180Examples) {
    // The lengths sit around the padding limits: 55 and 119 bytes fill one and two blocks exactly
    // once padded, while 56 and 64 need a further block. A million bytes are 15625 whole blocks,
    // and their 8000000 bits need three bytes of the length field.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        uint8_t d[32];
        sha256Digest(reinterpret_cast<const uint8_t*>(c.first.data()), static_cast<int>(c.first.size()), d);
        EXPECT_EQ(toHex(d, 32), c.second) << "length " << c.first.size();
    }
}

TEST(SecuritySha256, DigestInPlace) {
    uint8_t buf[64];
    std::memcpy(buf, "abc", 3);
    // The 32-byte digest replaces the 3-byte message at the start of the same buffer, so the
    // message must be used up before anything is written.
    sha256Digest(buf, 3, buf);
    EXPECT_EQ(toHex(buf, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
