/*
 * Turns a PDF Encrypt dictionary and the trailer's "ID" into the parameters of password
 * decryption, and derives the file key from them once a password is known. The constructor does
 * the reading, and ok stays false unless the dictionary described a supported combination.
 * Passwords come from the caller or from the requester and are wrapped in SecurityAuthData.
 * tryCredentials then hands them, with the stored strings, flags and lengths, to deriveFileKey.
 * The version and revision kept here are effective values: crypt filters are mapped onto older
 * numbers, and -1 marks a document that needs no decryption.
 */
#include "document/security/StandardSecurityHandler.h"

#include <cstring>

#include "document/PdfObject.h"
#include "document/security/KeyDerivation.h"

StandardSecurityHandler::StandardSecurityHandler(PdfDocument* document, PdfObject* encryptDict,
                                                 PdfDict* trailer, PasswordRequester* guiData)
    : SecurityHandler(document, guiData) {
    // Anything but a dictionary leaves the member defaults in place, so ok is false and
    // tryCredentials refuses any password.
    if (encryptDict && encryptDict->isDict()) {
        readEncryptDict(encryptDict->getDict(), trailer);
    }
}

StandardSecurityHandler::~StandardSecurityHandler() {
    std::memset(key, 0, sizeof key);
}

// An early return here reports nothing to the caller. version and revision may already be set by
// then, so ok is what tells whether the other fields can be used.
void StandardSecurityHandler::readEncryptDict(PdfDict* encrypt, PdfDict* trailer) {
    PdfObject v, r, length, o, u, oe, ue, p;
    encrypt->lookup("V", &v);
    encrypt->lookup("R", &r);
    encrypt->lookup("Length", &length);
    encrypt->lookup("O", &o);
    encrypt->lookup("U", &u);
    encrypt->lookup("OE", &oe);
    encrypt->lookup("UE", &ue);
    encrypt->lookup("P", &p);
    // "Length", "OE" and "UE" are not demanded here: the first has a default, and the other two
    // matter for revision 5 alone, which is tested next.
    if (!v.isInteger() || !r.isInteger() || !p.isInteger() || !o.isString() || !u.isString()) {
        return;
    }
    version = v.getInteger();
    revision = r.getInteger();
    const int oLength = o.getString()->length();
    const int uLength = u.getString()->length();
    // Revision 5 accepts "O" and "U" of 48 bytes or more, but "OE" and "UE" must have exactly 32.
    // Passing this test is what allows getString() on oe and ue further down.
    const bool revision5Strings = revision == 5 && oLength >= 48 && uLength >= 48 && oe.isString() &&
                                  oe.getString()->length() == 32 && ue.isString() &&
                                  ue.getString()->length() == 32;
    if (!(revision <= 4 && oLength == 32 && uLength == 32) && !revision5Strings) {
        // Wrong string lengths, or a revision above 5 (revision 6 included).
        return;
    }

    cipherKind = CipherKind::Rc4;
    encryptMetadata = true;
    // This "Length" counts bits, so 128 gives 16 bytes. Revision 2, or a missing "Length", means
    // the 40-bit key of 5 bytes.
    if (revision == 2 || !length.isInteger()) {
        keyLength = 5;
    } else {
        keyLength = length.getInteger() / 8;
    }

    // Crypt filters (ISO 32000-1, 7.6.5): only a single filter for both
    // strings and streams is supported.
    if ((version == 4 || version == 5) && (revision == 4 || revision == 5)) {
        PdfObject cf, stmF, strF;
        encrypt->lookup("CF", &cf);
        encrypt->lookup("StmF", &stmF);
        encrypt->lookup("StrF", &strF);
        // If version 4 names two different filters, it stays at 4, matches neither branch at the
        // end, and the handler remains not ok.
        if (cf.isDict() && stmF.isName() && strF.isName() && std::strcmp(stmF.getName(), strF.getName()) == 0) {
            if (stmF.isName("Identity")) {
                // Identity leaves ok false too, so a caller has to ask needsNoDecryption before it
                // takes a failed tryCredentials as a wrong password.
                version = -1;
                revision = -1;
            } else {
                PdfObject filter;
                cf.getDict()->lookup(stmF.getName(), &filter);
                if (filter.isDict()) {
                    PdfObject cfm;
                    filter.getDict()->lookup("CFM", &cfm);
                    bool mapped = false;
                    if (cfm.isName("V2")) {
                        // "V2" and "AESV2" both continue as version 2, revision 3, because their
                        // file key is derived the same way. The difference between them survives
                        // in cipherKind alone.
                        version = 2;
                        revision = 3;
                        cipherKind = CipherKind::Rc4;
                        mapped = true;
                    } else if (cfm.isName("AESV2")) {
                        version = 2;
                        revision = 3;
                        cipherKind = CipherKind::Aes128;
                        mapped = true;
                    } else if (cfm.isName("AESV3") && revision5Strings) {
                        version = 5;
                        revision = 5;
                        cipherKind = CipherKind::Aes256;
                        mapped = true;
                    }
                    if (mapped) {
                        // The crypt filter's "Length" counts bytes.
                        PdfObject filterLength;
                        filter.getDict()->lookup("Length", &filterLength);
                        // Without an integer here, the key length worked out from the top-level
                        // "Length" stays in force.
                        if (filterLength.isInteger()) {
                            keyLength = filterLength.getInteger();
                        }
                    }
                }
            }
        }
        PdfObject encryptMeta;
        encrypt->lookup("EncryptMetadata", &encryptMeta);
        if (encryptMeta.isBoolean()) {
            encryptMetadata = encryptMeta.getBoolean();
        }
    }

    permissions = p.getInteger();
    // The objects read above are locals of this function, so the handler keeps copies of its own.
    ownerKeyString = o.getString()->copy();
    userKeyString = u.getString()->copy();
    if ((version == 1 || version == 2) && (revision == 2 || revision == 3)) {
        PdfObject id;
        if (trailer) {
            trailer->lookup("ID", &id);
        }
        PdfObject first;
        if (id.isArray()) {
            id.getArray()->get(0, &first);
        }
        // A missing or malformed "ID" becomes an empty string instead of null, so key derivation
        // gets a string to work with either way.
        fileIdString = first.isString() ? first.getString()->copy() : std::make_unique<ByteString>();
        // Lengths out of range are pulled to the 16-byte maximum instead of being rejected: 256
        // bits give 32, which becomes 16.
        if (keyLength > 16 || keyLength < 0) {
            keyLength = 16;
        }
        // A key length of 0 (a "Length" below 8, or a crypt filter "Length"
        // of 0) leaves nothing to key RC4 with: refuse the dictionary.
        ok = keyLength > 0;
    } else if (version == 5 && revision == 5) {
        // The file identifier plays no part in revision 5, but fileId() still has a string to
        // return.
        fileIdString.reset(new ByteString());
        ownerEncryptedKeyString = oe.getString()->copy();
        userEncryptedKeyString = ue.getString()->copy();
        if (keyLength > 32 || keyLength < 0) {
            keyLength = 32;
        }
        if (cipherKind == CipherKind::Aes256) {
            // The revision-5 file key always has 32 bytes, and AES-256 takes
            // all of them whatever "Length" says.
            keyLength = 32;
        }
        ok = keyLength > 0;
    }
}

bool StandardSecurityHandler::needsNoDecryption() {
    return version == -1 && revision == -1;
}

// A password that was not given stays null in the result, which keeps it apart from an empty
// password.
std::unique_ptr<SecurityAuthData> StandardSecurityHandler::credentialsFromPasswords(
    const ByteString* ownerPassword, const ByteString* userPassword) {
    auto credentials = std::make_unique<SecurityAuthData>();
    if (ownerPassword) credentials->ownerPassword = ownerPassword->copy();
    if (userPassword) credentials->userPassword = userPassword->copy();
    return credentials;
}

std::unique_ptr<SecurityAuthData> StandardSecurityHandler::requestCredentials() {
    if (!guiData) {
        return nullptr;
    }
    // A null result from the requester gives null credentials, as does having no requester at all.
    std::unique_ptr<ByteString> password = guiData->requestPassword();
    if (!password) {
        return nullptr;
    }
    auto credentials = std::make_unique<SecurityAuthData>();
    // One typed password is offered in both roles, since the prompt does not say which it is. The
    // copy has to come before the move, which leaves password null.
    credentials->userPassword = password->copy();
    credentials->ownerPassword = std::move(password);
    return credentials;
}

// The ok test comes first because the key strings may still be null when the dictionary was
// refused. Null credentials are allowed and pass two null passwords. key and ownerPasswordFitted
// are handed over as the places for the results.
bool StandardSecurityHandler::tryCredentials(SecurityAuthData* credentials) {
    if (!ok) {
        return false;
    }
    return deriveFileKey(revision, keyLength, ownerKeyString.get(), userKeyString.get(),
                         ownerEncryptedKeyString.get(), userEncryptedKeyString.get(), permissions,
                         fileIdString.get(), credentials ? credentials->ownerPassword.get() : nullptr,
                         credentials ? credentials->userPassword.get() : nullptr, key, encryptMetadata,
                         &ownerPasswordFitted);
}
