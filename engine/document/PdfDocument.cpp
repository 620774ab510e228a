/*
 * Opens a PDF file, keeps what was built from it, and can tell later whether the file on disk is
 * still the same one. The constructor opens the file, records its identity and size, and runs the
 * setup: header, cross-reference table, decryption parameters, catalog, optional content and then
 * the page pass. That order matters, since later steps use what earlier ones left in the document.
 * A damaged table or catalog gets one more attempt in repair mode; an encryption failure does not.
 * Failures are left in the error code rather than thrown, and teardown runs from the dependent
 * parts down to the file.
 */
#include "document/PdfDocument.h"

#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "content/interp/ResourceScope.h"
#include "document/Catalog.h"
#include "document/CrossRefTable.h"
#include "document/FileSourceStream.h"
#include "document/OptionalContent.h"
#include "document/Outline.h"
#include "document/PdfObject.h"
#include "document/security/SecurityHandler.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/ScopeGuard.h"

namespace {

constexpr int headerScanSize = 1024;
// "%PDF-" must begin at or before this offset.
constexpr int lastHeaderStart = 1018;
// Slightly above 1.7, because the sum of decimal digits in floating point may round to a little
// more than 1.7 and must not trigger the warning.
constexpr double highestKnownVersion = 1.7001;

bool isVersionSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number at the start of text ("1.4", "2", ".5"), read without
// regard to the locale; 0 when the text does not start with one.
double leadingDecimal(const char* text) {
    // For "1.4" the first loop gives 1 and the second adds 4 * 0.1. Reading stops at the first
    // character that doesn't fit, so "1.4x" gives the same value and "x" gives 0.
    double value = 0;
    const char* p = text;
    for (; isDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
    }
    if (*p == '.') {
        double scale = 0.1;
        for (++p; isDigit(*p); ++p) {
            value += (*p - '0') * scale;
            scale /= 10;
        }
    }
    return value;
}

}  // namespace

// Check isOk() afterwards: when the file does not open, the constructor returns early with ok
// still false and no source, table or catalog. The name belongs to the document from the
// initializer on, so it is freed even if a later step throws.
PdfDocument::PdfDocument(ByteString* fileName, const ByteString* ownerPassword,
                         const ByteString* userPassword, PasswordRequester* guiData, int skipFlag,
                         std::atomic<int>* progressCounter)
    : skipFlag(skipFlag),
      progressCounter(progressCounter),
      name(fileName),
      guiData(guiData),
      version(0),
      pageFonts(std::make_unique<FontSetCache>()),
      ok(false),
      error(PdfDocumentError::None) {
    setProgress(3);

    const int nameLength = name ? name->length() : 0;
    // One element more than the name, filled with 0, provides the terminator; a null name gives
    // just that terminator.
    wideName.resize(static_cast<size_t>(nameLength) + 1, 0);
    for (int i = 0; i < nameLength; ++i) {
        // The unsigned cast keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending it to
        // 0xFFE9.
        wideName[i] = static_cast<unsigned char>(name->byteAt(i));
    }

    // The file is only ever read. When the name does not open as given,
    // its lower-case and then its upper-case form are tried.
    if (name) {
        // openedPath is updated before each try, so it ends up holding the spelling that opened;
        // sourceUnreadable() looks up that same path later.
        openedPath = name->cString();
        file.reset(std::fopen(openedPath.c_str(), "rb"));
        if (!file) {
            ByteString lower(*name);
            lower.toLowerCase();
            openedPath = lower.cString();
            file.reset(std::fopen(openedPath.c_str(), "rb"));
        }
        if (!file) {
            ByteString upper(*name);
            upper.toUpperCase();
            openedPath = upper.cString();
            file.reset(std::fopen(openedPath.c_str(), "rb"));
        }
    }
    if (!file) {
        engineError(ErrorKind::IOError, -1, "Couldn't open file '{0:t}'", name.get());
        error = PdfDocumentError::OpenFailed;
        return;
    }

    struct stat info;
    // Asking the open descriptor rather than the path ties the record to the file being read, even
    // if the name was given to another file in between.
    if (fstat(fileno(file.get()), &info) == 0) {
        opened = {static_cast<int64_t>(info.st_dev), static_cast<int64_t>(info.st_ino),
                  static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                  static_cast<int64_t>(info.st_mtim.tv_nsec)};
        haveOpenedState = true;
    }

    UnwindGuard unwind([&] {
        // The destructor does not run for a constructor that throws: what
        // was built goes in the order releaseAll keeps.
        releaseAll();
    });
    // The source borrows the FILE pointer, so the file has to stay open until the source is gone.
    source = std::make_unique<FileSourceStream>(file.get(), 0, false, 0, nullptr);
    ok = setup(ownerPassword, userPassword);
}

PdfDocument::~PdfDocument() {
    releaseAll();
}

// Used by the destructor and by a constructor that throws. The pointers are null afterwards, so
// the member destructors that follow have nothing left to delete.
void PdfDocument::releaseAll() {
    // Each part may read the ones after it while it goes.
    pageFonts.reset();
    pageObjectFlags.clear();
    optContent.reset();
    outlineTree.reset();
    cat.reset();
    xref.reset();
    source.reset();
    file.reset();
    name.reset();
}

namespace {

std::unique_ptr<PdfDocument> openWith(const char* path, const ByteString* ownerPassword,
                                      const ByteString* userPassword) {
    // Every attempt needs its own copy of the path, because the document takes it over.
    std::unique_ptr<ByteString> name(new ByteString(path));
    // The document is allocated before its arguments are evaluated, so the
    // name is handed over only to a document being built, which owns it
    // from then on.
    return std::unique_ptr<PdfDocument>(
        new PdfDocument(name.release(), ownerPassword, userPassword));
}

}  // namespace

std::unique_ptr<PdfDocument> openPdfDocument(const char* path, const char* ownerPassword,
                                             const char* userPassword) {
    std::unique_ptr<ByteString> owner(ownerPassword ? new ByteString(ownerPassword) : nullptr);
    std::unique_ptr<ByteString> user(userPassword ? new ByteString(userPassword) : nullptr);
    std::unique_ptr<PdfDocument> document = openWith(path, owner.get(), user.get());
    // Without any password given, a second attempt would repeat the first, so it is skipped. Other
    // errors are not retried either.
    if (!document->isOk() && document->errorCode() == PdfDocumentError::Encrypted &&
        (owner || user)) {
        // The new document is built before the old one is destroyed. If it fails too, the caller
        // sees the error code of this second attempt.
        document = openWith(path, nullptr, nullptr);
    }
    return document;
}

// Goes from the open stream to its descriptor to the path: a read error, then changed size or
// time, then a name that leads elsewhere.
bool PdfDocument::sourceUnreadable() const {
    if (!file) return false;
    if (std::ferror(file.get())) return true;
    struct stat info;
    if (fstat(fileno(file.get()), &info) != 0) return true;
    // Without a record from the opening there is nothing to compare with, so the file counts as
    // readable.
    if (!haveOpenedState) return false;
    // Written to since the opening: cut, emptied, grown, or overwritten in
    // place at the same size (the modification time moves on).
    if (static_cast<int64_t>(info.st_size) != opened.size ||
        static_cast<int64_t>(info.st_mtim.tv_sec) != opened.modifiedSeconds ||
        static_cast<int64_t>(info.st_mtim.tv_nsec) != opened.modifiedNanoseconds) {
        return true;
    }
    // Another file now stands under the name (a program that saves by
    // writing a new file and renaming it over the old one), or none does.
    if (::stat(openedPath.c_str(), &info) != 0) return true;
    // Both numbers are needed, since an inode number is unique only within its device.
    return static_cast<int64_t>(info.st_dev) != opened.device ||
           static_cast<int64_t>(info.st_ino) != opened.inode;
}

// Builds the outline on first use and keeps it in a mutable member, so later calls return the same
// object. The document owns it.
Outline* PdfDocument::outline() const {
    if (!outlineTree && cat) outlineTree = std::make_unique<Outline>(cat->outlines(), xref.get());
    return outlineTree.get();
}

int PdfDocument::pageCount() const {
    return cat ? cat->pageCount() : 0;
}

// Returns true once the table and catalog stand. On false, error tells why, and after a repair
// attempt it holds that attempt's code.
bool PdfDocument::setup(const ByteString* ownerPassword, const ByteString* userPassword) {
    source->reset();
    checkHeader();

    if (!setupCrossRef(ownerPassword, userPassword, false)) {
        // Only these two codes lead to a repair. A file that could not be unlocked keeps its
        // Encrypted code and is not scanned again.
        if (error != PdfDocumentError::Damaged && error != PdfDocumentError::BadCatalog) {
            return false;
        }
        if (!setupCrossRef(ownerPassword, userPassword, true)) {
            return false;
        }
        // The repair scan succeeded: the first attempt's code no longer
        // applies.
        error = PdfDocumentError::None;
    }

    // Comes after setupCrossRef so that the document passed here already has its table and
    // catalog.
    optContent = std::make_unique<OptionalContent>(this);

    // Leaving here keeps pageObjectFlags empty, so isPageObject() answers false for any number.
    if (skipFlag == 1) {
        return true;
    }

    // The page-object pass: loads every page and marks the objects that
    // are pages.
    const int highest = xref->highestObjectNumber();
    // Object numbers start at 0, so a highest number of 9 needs 10 flags.
    pageObjectFlags.assign(highest >= 0 ? static_cast<size_t>(highest) + 1 : 0, 0);
    const int count = cat->pageCount();
    // Spreads at most eight progress steps over the pages. With 20 pages the step is 2.5 and the
    // counter moves at pages 2, 5, 7, 10, 12, 15, 17 and 20, going from 7 to 15; with 8 pages or
    // fewer it moves at each page.
    const double step = count / 8.0;
    double mark = step;
    for (int i = 1; i <= count; ++i) {
        const ObjectRef ref = cat->pageRef(i);
        // A page reference may carry a number outside the table's range; it is skipped rather than
        // written past the flags.
        if (ref.number >= 0 && static_cast<size_t>(ref.number) < pageObjectFlags.size()) {
            pageObjectFlags[ref.number] = 1;
        }
        if (progressCounter) {
            if (step <= 1) {
                ++*progressCounter;
            } else if (i >= static_cast<int>(mark)) {
                ++*progressCounter;
                mark += step;
            }
        }
    }
    return true;
}

// Makes one attempt at table, encryption and catalog. A failed attempt leaves xref and cat null,
// so the repair attempt starts afresh.
bool PdfDocument::setupCrossRef(const ByteString* ownerPassword, const ByteString* userPassword,
                                bool repair) {
    xref = std::make_unique<CrossRefTable>(source.get(), repair);
    if (!xref->isOk()) {
        engineError(ErrorKind::SyntaxError, -1, "Couldn't read xref table");
        // A table that fails without a code of its own counts as Damaged, which lets setup() try
        // the repair.
        error = xref->errorCode() != PdfDocumentError::None ? xref->errorCode()
                                                            : PdfDocumentError::Damaged;
        xref.reset();
        return false;
    }
    setProgress(5);

    // Must precede the catalog, so that the table holds any decryption parameters before objects
    // are read for it.
    if (!checkEncryption(ownerPassword, userPassword)) {
        error = PdfDocumentError::Encrypted;
        xref.reset();
        return false;
    }

    cat = std::make_unique<Catalog>(this, skipFlag);
    setProgress(7);
    if (!cat->isOk()) {
        engineError(ErrorKind::SyntaxError, -1, "Couldn't read page catalog");
        error = PdfDocumentError::BadCatalog;
        // The catalog goes before the table, the same order as in releaseAll().
        cat.reset();
        xref.reset();
        return false;
    }
    return true;
}

// Header problems produce warnings and do not stop the opening; version stays 0 when no version
// text is found.
void PdfDocument::checkHeader() {
    version = 0;
    char header[headerScanSize + 1];
    for (int i = 0; i < headerScanSize; ++i) {
        header[i] = static_cast<char>(source->readChar() & 0xff);
    }
    // This zero stops the version loops below at the end of the buffer.
    header[headerScanSize] = '\0';

    int start = -1;
    for (int i = 0; i <= lastHeaderStart; ++i) {
        // The first match wins. At the last offset, 1018, the comparison reads up to index 1022,
        // still inside the scanned bytes.
        if (std::memcmp(header + i, "%PDF-", 5) == 0) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        engineError(ErrorKind::SyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
        return;
    }
    // Offsets in a PDF count from its header: with 3 stray bytes in front, start is 3 and the
    // source is told to begin there.
    source->moveStart(start);

    // The version text: the first run of non-blank bytes after "%PDF-".
    const char* p = header + start + 5;
    while (*p && isVersionSpace(*p)) {
        ++p;
    }
    const char* end = p;
    while (*end && !isVersionSpace(*end)) {
        ++end;
    }
    if (end == p) {
        engineError(ErrorKind::SyntaxWarning, -1, "May not be a PDF file (continuing anyway)");
        return;
    }
    ByteString versionText(p, static_cast<int>(end - p));
    version = leadingDecimal(versionText.cString());
    // "%PDF-1.4" passes quietly. "%PDF- 1.4" also yields 1.4 but warns, as a blank follows the
    // dash, and "%PDF-2.0" warns for exceeding the limit. The version read is kept in these cases.
    if (!isDigit(header[start + 5]) || version > highestKnownVersion) {
        engineError(ErrorKind::SyntaxWarning, -1,
                    "PDF version {0:s} -- zarn supports version {1:s} (continuing anyway)",
                    versionText.cString(), "1.7");
    }
}

// True means the document can be read on, which includes files without an Encrypt dictionary;
// false means no handler could be made or it did not unlock.
bool PdfDocument::checkEncryption(const ByteString* ownerPassword,
                                  const ByteString* userPassword) {
    PdfObject* trailer = xref->trailer();
    if (!trailer->isDict()) {
        return true;
    }
    PdfObject encrypt;
    if (!trailer->getDict()->lookup("Encrypt", &encrypt)->isDict()) {
        return true;
    }
    const std::unique_ptr<SecurityHandler> handler =
        SecurityHandler::create(this, &encrypt, trailer->getDict(), guiData);
    if (!handler) {
        return false;
    }
    if (handler->needsNoDecryption()) {
        return true;
    }
    if (!handler->unlock(ownerPassword, userPassword)) {
        return false;
    }
    // Reached only after a successful unlock, so the table gets no parameters from a handler that
    // refused the passwords.
    xref->setEncryption(handler->permissionFlags(), handler->ownerPasswordOk(), handler->fileKey(),
                        handler->fileKeyLength(), handler->encryptionVersion(), handler->cipher(),
                        handler->ownerKey(), handler->userKey(), handler->fileId());
    return true;
}
