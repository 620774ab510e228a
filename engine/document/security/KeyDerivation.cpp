/*
 * Turns a password into the file key of an encrypted PDF and proves the password against the
 * stored check strings. deriveFileKey picks the path: revision 5 goes to deriveRevision5, which
 * hashes with SHA-256 and unwraps the key with AES-256, while revisions 2 and 3 build the key with
 * MD5 and test it with RC4 in checkUserPassword. The owner password goes first on both paths. For
 * revisions 2 and 3 it only serves to recover a user password from the owner string, so both kinds
 * of password end in the same user check. No state is kept between calls.
 */
#include "document/security/KeyDerivation.h"

#include <cstring>

#include "document/security/Aes.h"
#include "document/security/Md5.h"
#include "document/security/Rc4.h"
#include "document/security/Sha256.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

const uint8_t pdfPasswordPadding[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
};

namespace {

// Revision-5 passwords count with at most this many bytes.
const int kMaxRevision5Password = 127;

// The file identifier may be of any length in a hostile file; the digest
// input that holds it is allocated, and this bounds it far below the int
// range of the allocator.
const int kMaxFileIdLength = 1 << 20;

const uint8_t* bytesOf(const ByteString* s) {
    return reinterpret_cast<const uint8_t*>(s->cString());
}

// A password padded or cut to 32 bytes (ISO 32000-1, Algorithm 2, step a).
void padPassword(const uint8_t* password, int length, uint8_t* out) {
    // Without the cap, the length of the padding copy below would go negative.
    if (length > 32) {
        length = 32;
    }
    // A missing password arrives as a null pointer with length 0, which must not reach memcpy.
    if (length > 0) {
        std::memcpy(out, password, static_cast<size_t>(length));
    }
    // A 5-byte password is followed by the first 27 padding bytes; an empty one becomes the whole
    // padding string.
    std::memcpy(out + length, pdfPasswordPadding, static_cast<size_t>(32 - length));
}

// RC4 over data in place with a fresh key schedule.
void rc4Apply(const uint8_t* key, int keyLength, uint8_t* data, int length) {
    // RC4 XORs the data with a key stream, so the same call encrypts and decrypts. The indices
    // must restart at 0 along with the table, or the key stream would differ.
    Rc4State st;
    rc4SetKey(key, keyLength, st.table);
    st.x = 0;
    st.y = 0;
    for (int i = 0; i < length; ++i) {
        data[i] = rc4DecryptByte(st.table, st.x, st.y, data[i]);
    }
}

// The revision-3 twenty passes: RC4 with the key XORed with i, i from 19
// down to 0.
void rc4TwentyPasses(const uint8_t* key, int keyLength, uint8_t* data, int length) {
    // Room for 16 bytes: checkUserPassword and deriveFileKey both reject a longer keyLength before
    // they get here.
    uint8_t passKey[16];
    for (int i = 19; i >= 0; --i) {
        for (int j = 0; j < keyLength; ++j) {
            // In pass 19 (0x13) a key byte 0x28 becomes 0x3b; in pass 0 the key is used unchanged.
            passKey[j] = static_cast<uint8_t>(key[j] ^ i);
        }
        rc4Apply(passKey, keyLength, data, length);
    }
}

// A file without an identifier is accepted and hashed as if the identifier were empty.
bool fileIdUsable(const ByteString* fileId) {
    return !fileId || (fileId->length() >= 0 && fileId->length() <= kMaxFileIdLength);
}

// Algorithms 2, 4 and 5 of ISO 32000-1 for a user password given as bytes.
bool checkUserPassword(int revision, int keyLength, const ByteString* ownerKey, const ByteString* userKey,
                       int permissions, const ByteString* fileId, const uint8_t* password,
                       int passwordLength, uint8_t* fileKey, bool encryptMetadata) {
    // These checks come before any copy: the code below reads 32 bytes from both strings and uses
    // keyLength as an RC4 key length and as a digest input length.
    if ((revision != 2 && revision != 3) || keyLength < 1 || keyLength > 16 || !ownerKey || !userKey ||
        ownerKey->length() < 32 || userKey->length() < 32 || !fileIdUsable(fileId)) {
        return false;
    }
    const int idLength = fileId ? fileId->length() : 0;
    {
        // With a 16-byte identifier this allocates 88 bytes, of which 84 are hashed when the
        // metadata is encrypted and 88 when it is not. The order of the parts is fixed, since it
        // decides the digest.
        const MemBlockPtr<uint8_t> message(
            static_cast<uint8_t*>(memAlloc(32 + 32 + 4 + idLength + 4)));
        uint8_t* m = message.get();
        int n = 0;
        padPassword(password, passwordLength, m);
        n += 32;
        std::memcpy(m + n, bytesOf(ownerKey), 32);
        n += 32;
        // The signed value goes in as its 32-bit pattern, low-order byte first: -4 becomes fc ff
        // ff ff.
        const uint32_t p = static_cast<uint32_t>(permissions);
        for (int i = 0; i < 4; ++i) {
            m[n++] = static_cast<uint8_t>(p >> (8 * i));
        }
        if (idLength > 0) {
            std::memcpy(m + n, bytesOf(fileId), static_cast<size_t>(idLength));
            n += idLength;
        }
        // Four extra 0xff bytes mark a file whose metadata stays in the clear, so the flag changes
        // the key.
        if (!encryptMetadata) {
            for (int i = 0; i < 4; ++i) {
                m[n++] = 0xff;
            }
        }
        // This writes 16 bytes whatever keyLength is; only the first keyLength of them serve as
        // the key, and bytes 16 to 31 of the caller's buffer stay untouched.
        md5Digest(m, n, fileKey);
    }
    if (revision == 3) {
        // Each round hashes only the first keyLength bytes of the previous digest. Working in
        // place is allowed because md5Digest reads its input before it writes.
        for (int i = 0; i < 50; ++i) {
            md5Digest(fileKey, keyLength, fileKey);
        }
    }

    // RC4 works in place, so it gets a copy and the borrowed string stays intact.
    uint8_t check[32];
    std::memcpy(check, bytesOf(userKey), 32);
    // In revision 2 "U" is the padding string encrypted with the file key, so the right key brings
    // the padding back.
    if (revision == 2) {
        rc4Apply(fileKey, keyLength, check, 32);
        return std::memcmp(check, pdfPasswordPadding, 32) == 0;
    }
    rc4TwentyPasses(fileKey, keyLength, check, 32);
    uint8_t expected[16];
    {
        const MemBlockPtr<uint8_t> message(static_cast<uint8_t*>(memAlloc(32 + idLength)));
        std::memcpy(message.get(), pdfPasswordPadding, 32);
        if (idLength > 0) {
            std::memcpy(message.get() + 32, bytesOf(fileId), static_cast<size_t>(idLength));
        }
        md5Digest(message.get(), 32 + idLength, expected);
    }
    // In revision 3 only the first 16 bytes of "U" carry the check, the encrypted digest of
    // padding and identifier; the other 16 are not compared.
    return std::memcmp(check, expected, 16) == 0;
}

// AES-256 in CBC mode with a zero IV and no padding removal over the 32
// bytes of an encrypted key.
void decryptRevision5Key(const uint8_t* intermediateKey, const uint8_t* encryptedKey, uint8_t* fileKey) {
    Aes256State st;
    aes256ExpandKey(&st, intermediateKey);
    // The zero IV is set once, before the loop, because in CBC mode the second block chains on the
    // first.
    std::memset(st.chainingBlock, 0, 16);
    for (int block = 0; block < 2; ++block) {
        aes256DecryptBlock(&st, encryptedKey + 16 * block, false);
        std::memcpy(fileKey + 16 * block, st.outputBlock, 16);
    }
}

// Revision 5: SHA-256 over the password (at most 127 bytes), 8 bytes of
// salt and, for the owner, the 48 bytes of "U".
void revision5Hash(const uint8_t* password, int passwordLength, const uint8_t* salt,
                   const uint8_t* userKey48, uint8_t* digest) {
    // Sized for the longest case, 127 + 8 + 48 = 183 bytes, so callers must cut the password
    // first. A 6-byte owner password gives 6 + 8 + 48 = 62 bytes.
    uint8_t message[kMaxRevision5Password + 8 + 48];
    int n = passwordLength;
    if (n > 0) {
        std::memcpy(message, password, static_cast<size_t>(n));
    }
    std::memcpy(message + n, salt, 8);
    n += 8;
    if (userKey48) {
        std::memcpy(message + n, userKey48, 48);
        n += 48;
    }
    sha256Digest(message, n, digest);
}

bool deriveRevision5(const ByteString* ownerKey, const ByteString* userKey, const ByteString* ownerEncryptedKey,
                     const ByteString* userEncryptedKey, const ByteString* ownerPassword,
                     const ByteString* userPassword, uint8_t* fileKey, bool* ownerPasswordOk) {
    if (!ownerKey || !userKey || !ownerEncryptedKey || !userEncryptedKey || ownerKey->length() < 48 ||
        userKey->length() < 48 || ownerEncryptedKey->length() < 32 || userEncryptedKey->length() < 32) {
        return false;
    }
    // Both strings have the same layout: a 32-byte hash, 8 bytes of salt for checking the password
    // (offset 32) and 8 bytes of salt for the key (offset 40).
    const uint8_t* o = bytesOf(ownerKey);
    const uint8_t* u = bytesOf(userKey);
    uint8_t hash[32];
    if (ownerPassword) {
        int n = ownerPassword->length() < kMaxRevision5Password ? ownerPassword->length()
                                                                 : kMaxRevision5Password;
        // The owner hash also takes in the 48 bytes of "U", which ties "O" to this user entry.
        revision5Hash(bytesOf(ownerPassword), n, o + 32, u, hash);
        if (std::memcmp(hash, o, 32) == 0) {
            // The second hash uses the other salt, so the key that unwraps the file key differs
            // from the hash stored in the file.
            revision5Hash(bytesOf(ownerPassword), n, o + 40, u, hash);
            decryptRevision5Key(hash, bytesOf(ownerEncryptedKey), fileKey);
            *ownerPasswordOk = true;
            return true;
        }
    }
    // A missing user password is the empty one, as in revisions 2 to 4, so
    // that a document protected by an owner password alone opens.
    const uint8_t* password = userPassword ? bytesOf(userPassword) : nullptr;
    int n = userPassword ? userPassword->length() : 0;
    if (n > kMaxRevision5Password) {
        n = kMaxRevision5Password;
    }
    // The user hash takes no "U" bytes, hence the null argument.
    revision5Hash(password, n, u + 32, nullptr, hash);
    if (std::memcmp(hash, u, 32) != 0) {
        return false;
    }
    revision5Hash(password, n, u + 40, nullptr, hash);
    decryptRevision5Key(hash, bytesOf(userEncryptedKey), fileKey);
    return true;
}

}  // namespace

bool deriveFileKeyFromUserPassword(int revision, int keyLength, const ByteString* ownerKey,
                                   const ByteString* userKey, int permissions,
                                   const ByteString* fileId, const ByteString* userPassword,
                                   uint8_t* fileKey, bool encryptMetadata) {
    return checkUserPassword(revision, keyLength, ownerKey, userKey, permissions, fileId,
                             userPassword ? bytesOf(userPassword) : nullptr,
                             userPassword ? userPassword->length() : 0, fileKey, encryptMetadata);
}

bool deriveFileKey(int revision, int keyLength, const ByteString* ownerKey, const ByteString* userKey,
                   const ByteString* ownerEncryptedKey, const ByteString* userEncryptedKey,
                   int permissions, const ByteString* fileId, const ByteString* ownerPassword,
                   const ByteString* userPassword, uint8_t* fileKey, bool encryptMetadata,
                   bool* ownerPasswordOk) {
    *ownerPasswordOk = false;
    // Revision 5 ignores keyLength, permissions, fileId and encryptMetadata. Revision 4 has no
    // branch here and fails below, so callers must map it first.
    if (revision == 5) {
        return deriveRevision5(ownerKey, userKey, ownerEncryptedKey, userEncryptedKey, ownerPassword,
                               userPassword, fileKey, ownerPasswordOk);
    }
    // The owner step below already uses keyLength and "O", so they are checked here; "U" and the
    // identifier are left to checkUserPassword.
    if ((revision != 2 && revision != 3) || keyLength < 1 || keyLength > 16 || !ownerKey ||
        ownerKey->length() < 32) {
        return false;
    }
    if (ownerPassword) {
        // Algorithm 7: recover the user password from "O" with the key made
        // from the owner password, then check it as a user password.
        uint8_t key[16];
        {
            uint8_t padded[32];
            padPassword(bytesOf(ownerPassword), ownerPassword->length(), padded);
            md5Digest(padded, 32, padded);
            if (revision == 3) {
                // The same 50 rounds as for the file key, but starting from the digest of the
                // padded owner password alone.
                for (int i = 0; i < 50; ++i) {
                    md5Digest(padded, keyLength, padded);
                }
            }
            std::memcpy(key, padded, 16);
        }
        uint8_t candidate[32];
        std::memcpy(candidate, bytesOf(ownerKey), 32);
        if (revision == 2) {
            rc4Apply(key, keyLength, candidate, 32);
        } else {
            rc4TwentyPasses(key, keyLength, candidate, 32);
        }
        // The candidate is already 32 bytes long, so padPassword copies it unchanged. A wrong
        // owner password simply yields a candidate that fails this check.
        if (checkUserPassword(revision, keyLength, ownerKey, userKey, permissions, fileId, candidate, 32,
                              fileKey, encryptMetadata)) {
            *ownerPasswordOk = true;
            return true;
        }
    }
    // This overwrites whatever the owner attempt left in fileKey.
    return deriveFileKeyFromUserPassword(revision, keyLength, ownerKey, userKey, permissions, fileId,
                                         userPassword, fileKey, encryptMetadata);
}
