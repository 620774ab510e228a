// SecurityHandler: decides whether an encrypted PDF file can be opened and,
// when it can, yields the file key, cipher and the other values with which
// the cross-reference table decrypts the file's strings and streams.
//
// The document creates a handler while it opens an encrypted file, unlocks
// it with the passwords it was given, hands the results to the
// cross-reference table and deletes the handler again. One handler kind
// exists: StandardSecurityHandler (password security, "Filter" "Standard").
#pragma once

#include <cstdint>
#include <memory>

#include "document/security/CipherKind.h"
#include "foundation/ByteString.h"

class ByteString;
class PdfDict;
class PdfDocument;
class PdfObject;

// A pair of passwords; either may be null.
struct SecurityAuthData {
    std::unique_ptr<ByteString> ownerPassword;
    std::unique_ptr<ByteString> userPassword;
};

// The password-request operation of the document's GUI data: a way to ask
// the user for one more password. Nothing in the converter provides one, so
// handlers are created without it and make exactly one attempt.
class PasswordRequester {
public:
    virtual ~PasswordRequester() {}
    // A new password, or null when there is none.
    virtual std::unique_ptr<ByteString> requestPassword() = 0;
};

class SecurityHandler {
public:
    // The handler for an Encrypt dictionary object: a StandardSecurityHandler
    // when its "Filter" is the name "Standard", otherwise null. The Encrypt
    // object stays the caller's. trailer is the trailer dictionary of the
    // document's cross-reference table, which holds "ID" (null: no "ID").
    // guiData, when given, supplies further passwords after a failed attempt.
    static std::unique_ptr<SecurityHandler> create(PdfDocument* document, PdfObject* encryptDict, PdfDict* trailer,
                                   PasswordRequester* guiData = nullptr);

    SecurityHandler(PdfDocument* document, PasswordRequester* guiData);
    virtual ~SecurityHandler();
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;

    // True when the file is marked encrypted but its data is stored in the
    // clear. Default false.
    virtual bool needsNoDecryption();
    // New credentials holding copies of the given passwords (null stays null).
    virtual std::unique_ptr<SecurityAuthData> credentialsFromPasswords(
        const ByteString* ownerPassword, const ByteString* userPassword) = 0;
    // New credentials from the GUI data, or null when no further password is
    // available.
    virtual std::unique_ptr<SecurityAuthData> requestCredentials() = 0;
    // True when a password of the credentials (or, with null, the empty
    // user password) fits; the file key is then set.
    virtual bool tryCredentials(SecurityAuthData* credentials) = 0;
    // "P" as stored (signed).
    virtual int permissionFlags() = 0;
    // True when the owner password was the one that fitted.
    virtual bool ownerPasswordOk() = 0;
    virtual const uint8_t* fileKey() = 0;
    // File key length in bytes.
    virtual int fileKeyLength() = 0;
    // The effective "V".
    virtual int encryptionVersion() = 0;
    virtual CipherKind cipher() = 0;
    // "O", "U" and the file identifier; owned by the handler.
    virtual const ByteString* ownerKey() = 0;
    virtual const ByteString* userKey() = 0;
    virtual const ByteString* fileId() = 0;

    // Tries the given passwords (borrowed, either may be null), then at most
    // three passwords from the GUI data. True when the file key is set.
    bool unlock(const ByteString* ownerPassword, const ByteString* userPassword);

protected:
    PdfDocument* document;       // borrowed
    PasswordRequester* guiData;  // borrowed, null in this system
};
