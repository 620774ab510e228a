#include "document/security/SecurityHandler.h"

#include "document/PdfObject.h"
#include "document/security/StandardSecurityHandler.h"

SecurityHandler* SecurityHandler::create(PdfDocument* document, PdfObject* encryptDict, PdfDict* trailer,
                                         PasswordRequester* guiData) {
    if (!encryptDict || !encryptDict->isDict()) {
        return nullptr;
    }
    PdfObject filter;
    encryptDict->getDict()->lookup("Filter", &filter);
    if (!filter.isName("Standard")) {
        return nullptr;
    }
    return new StandardSecurityHandler(document, encryptDict, trailer, guiData);
}

SecurityHandler::SecurityHandler(PdfDocument* document, PasswordRequester* guiData)
    : document(document), guiData(guiData) {}

SecurityHandler::~SecurityHandler() {}

bool SecurityHandler::needsNoDecryption() {
    return false;
}

namespace {

// Frees a set of credentials when the attempt ends, also when the key
// computation raises MemoryException.
class CredentialsGuard {
public:
    CredentialsGuard(SecurityHandler* handler, SecurityAuthData* credentials)
        : handler_(handler), credentials_(credentials) {}
    ~CredentialsGuard() { handler_->freeCredentials(credentials_); }
    CredentialsGuard(const CredentialsGuard&) = delete;
    CredentialsGuard& operator=(const CredentialsGuard&) = delete;
    SecurityAuthData* get() const { return credentials_; }

private:
    SecurityHandler* handler_;
    SecurityAuthData* credentials_;
};

}  // namespace

bool SecurityHandler::unlock(const ByteString* ownerPassword, const ByteString* userPassword) {
    bool ok;
    {
        CredentialsGuard credentials(
            this, ownerPassword || userPassword ? credentialsFromPasswords(ownerPassword, userPassword)
                                                : nullptr);
        ok = tryCredentials(credentials.get());
    }
    for (int attempt = 0; !ok && attempt < 3; ++attempt) {
        CredentialsGuard credentials(this, requestCredentials());
        if (!credentials.get()) {
            break;
        }
        ok = tryCredentials(credentials.get());
    }
    return ok;
}
