// File-key computation of the PDF standard security handler (ISO 32000-1,
// 7.6.3, revisions 2 and 3, which also serve revision 4 once its crypt filter
// is mapped) and of the revision-5 AES-256 scheme, which checks a password
// with one SHA-256 digest.
//
// Passwords are used as the bytes they are: no character-set conversion and
// no normalisation. Strings are borrowed; the only allocation is the digest
// input that holds the file identifier.
#pragma once

#include <cstdint>

class ByteString;

// The 32-byte password padding string (ISO 32000-1, Algorithm 2).
extern const uint8_t pdfPasswordPadding[32];

// Checks the passwords against "O" and "U" (and, in revision 5, "OE" and
// "UE") and fills fileKey (32 bytes). The owner password is tried first; a
// fitting owner password sets *ownerPasswordOk. A missing user password is
// the empty password, in every revision. Returns true when a password fits;
// otherwise the key buffer holds leftovers that must not be used.
//
// keyLength is the file key length in bytes: 1 to 16 for revisions 2 and 3
// (anything else fails); revision 5 always derives a 32-byte key. Strings
// shorter than the revision requires make the check fail.
bool deriveFileKey(int revision, int keyLength, const ByteString* ownerKey, const ByteString* userKey,
                   const ByteString* ownerEncryptedKey, const ByteString* userEncryptedKey,
                   int permissions, const ByteString* fileId, const ByteString* ownerPassword,
                   const ByteString* userPassword, uint8_t* fileKey, bool encryptMetadata,
                   bool* ownerPasswordOk);

// Revisions 2 and 3: the file key from a user password (null means the empty
// password), checked against "U". The key is filled whatever the result.
bool deriveFileKeyFromUserPassword(int revision, int keyLength, const ByteString* ownerKey,
                                   const ByteString* userKey, int permissions,
                                   const ByteString* fileId, const ByteString* userPassword,
                                   uint8_t* fileKey, bool encryptMetadata);
