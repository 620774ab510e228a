// Why a PDF file does not open, in words, for the messages of the developer
// tools: the system's reason when the file cannot be read, else what the
// engine found when it opened the file with the passwords given. Encryption
// the engine does not read (AES-256 revision 6, say) is told with the
// reason the converter's row gives, "Encryption not supported", rather than
// as a password question.
#pragma once

#include "FailureReasons.h"

#include "document/PdfDocument.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline std::string documentOpenFailure(const char* path, const char* ownerPassword,
                                       const char* userPassword) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat info;
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    const bool empty = !folder && info.st_size == 0;
    ::close(fd);
    if (folder) return "a folder, not a PDF file";
    if (empty) return "the file is empty";
    try {
        const std::unique_ptr<PdfDocument> document = openPdfDocument(path, ownerPassword, userPassword);
        switch (document->errorCode()) {
        case PdfDocumentError::None: return "the file opens";
        case PdfDocumentError::Encrypted:
            if (!documentEncryptionSupported(path)) return FailureReason::EncryptionNotSupported;
            return ownerPassword || userPassword
                       ? "the password is wrong, or the encryption is not supported"
                       : "a password is needed";
        case PdfDocumentError::BadCatalog: return "the page tree cannot be read";
        case PdfDocumentError::Damaged:
        case PdfDocumentError::OpenFailed: break;
        }
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        return "not enough memory";
    }
    return "not a PDF file, or damaged beyond repair";
}
