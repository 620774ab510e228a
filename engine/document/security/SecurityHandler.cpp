/*
 * Picks the handler for an Encrypt dictionary and runs the password attempts. unlock holds only
 * the order of attempts; building, requesting and testing credentials is left to the virtual
 * methods of the derived handler.
 */
#include "document/security/SecurityHandler.h"

#include "document/PdfObject.h"
#include "document/security/StandardSecurityHandler.h"

std::unique_ptr<SecurityHandler> SecurityHandler::create(PdfDocument* document, PdfObject* encryptDict, PdfDict* trailer,
                                         PasswordRequester* guiData) {
    // Null tells the caller that no handler fits, here and for any other "Filter".
    if (!encryptDict || !encryptDict->isDict()) {
        return nullptr;
    }
    PdfObject filter;
    encryptDict->getDict()->lookup("Filter", &filter);
    if (!filter.isName("Standard")) {
        return nullptr;
    }
    return std::make_unique<StandardSecurityHandler>(document, encryptDict, trailer, guiData);
}

SecurityHandler::SecurityHandler(PdfDocument* document, PasswordRequester* guiData)
    : document(document), guiData(guiData) {}

SecurityHandler::~SecurityHandler() {}

bool SecurityHandler::needsNoDecryption() {
    return false;
}

bool SecurityHandler::unlock(const ByteString* ownerPassword, const ByteString* userPassword) {
    bool ok;
    {
        // With no password at all, null credentials stand for the empty user password. The inner
        // block frees the credentials before another password is requested.
        const std::unique_ptr<SecurityAuthData> credentials =
            ownerPassword || userPassword ? credentialsFromPasswords(ownerPassword, userPassword)
                                          : nullptr;
        ok = tryCredentials(credentials.get());
    }
    for (int attempt = 0; !ok && attempt < 3; ++attempt) {
        const std::unique_ptr<SecurityAuthData> credentials = requestCredentials();
        // No further password ends the loop early, and unlock returns false.
        if (!credentials.get()) {
            break;
        }
        ok = tryCredentials(credentials.get());
    }
    return ok;
}
