// StandardSecurityHandler: the PDF standard password security (ISO 32000-1,
// 7.6.3) with RC4 (revisions 2 and 3, and 4 with a "V2" crypt filter),
// AES-128 (revision 4, "AESV2") and the revision-5 AES-256 scheme ("AESV3").
// Revision 6 and every other combination leave the handler not ok, so the
// document does not open.
#pragma once

#include <cstdint>
#include <memory>

#include "document/security/SecurityHandler.h"
#include "foundation/ByteString.h"

class StandardSecurityHandler : public SecurityHandler {
public:
    // Reads and checks the Encrypt dictionary (a dictionary object that stays
    // the caller's) and "ID" of the trailer dictionary (may be null).
    StandardSecurityHandler(PdfDocument* document, PdfObject* encryptDict, PdfDict* trailer,
                            PasswordRequester* guiData = nullptr);
    ~StandardSecurityHandler() override;

    bool needsNoDecryption() override;
    std::unique_ptr<SecurityAuthData> credentialsFromPasswords(
        const ByteString* ownerPassword, const ByteString* userPassword) override;
    std::unique_ptr<SecurityAuthData> requestCredentials() override;
    bool tryCredentials(SecurityAuthData* credentials) override;
    int permissionFlags() override { return permissions; }
    bool ownerPasswordOk() override { return ownerPasswordFitted; }
    const uint8_t* fileKey() override { return key; }
    int fileKeyLength() override { return keyLength; }
    int encryptionVersion() override { return version; }
    CipherKind cipher() override { return cipherKind; }
    const ByteString* ownerKey() override { return ownerKeyString.get(); }
    const ByteString* userKey() override { return userKeyString.get(); }
    const ByteString* fileId() override { return fileIdString.get(); }

    // The dictionary describes a combination this handler can decrypt.
    bool isOk() const { return ok; }
    bool encryptMetadataFlag() const { return encryptMetadata; }

private:
    void readEncryptDict(PdfDict* encrypt, PdfDict* trailer);

    int permissions = 0;
    bool ownerPasswordFitted = false;
    uint8_t key[32] = {};
    int keyLength = 0;          // bytes
    int version = 0;            // effective "V": 1, 2 or 5, or -1 (identity)
    int revision = 0;           // effective "R": 2, 3 or 5, or -1 (identity)
    CipherKind cipherKind = CipherKind::Rc4;
    bool encryptMetadata = true;
    std::unique_ptr<ByteString> ownerKeyString;           // "O"
    std::unique_ptr<ByteString> userKeyString;            // "U"
    std::unique_ptr<ByteString> ownerEncryptedKeyString;  // "OE", revision 5 only
    std::unique_ptr<ByteString> userEncryptedKeyString;   // "UE", revision 5 only
    std::unique_ptr<ByteString> fileIdString;             // first "ID" element, or empty
    bool ok = false;
};
