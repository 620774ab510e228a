// PdfDocument: an opened PDF file, the engine's entry point for it.
//
// The constructor opens the file (read-only), finds the "%PDF-" header and
// the version, builds the cross-reference table (a second time with the
// repair scan when the first attempt or the catalog fails), unlocks an
// encrypted document through the security handler and hands the decryption
// parameters to the table, and builds the catalog with its page tree, the
// outline and the optional-content state. The caller checks isOk() and,
// when it is false, errorCode().
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "document/PdfDocumentError.h"
#include "foundation/AbortCallback.h"

class ByteString;
class Catalog;
class CrossRefTable;
class FontSetCache;
class OptionalContent;
class Outline;
class PasswordRequester;
class OutputDevice;
class SourceStream;

// How a page is drawn: the resolution, a turn added to the page's own, the
// media box instead of the crop box, clipping to the crop box, printing
// rather than display (which annotations show), and the abort check. The
// defaults are what the converters ask for.
struct PageDrawOptions {
    double resolutionX = 72;
    double resolutionY = 72;
    int rotate = 0;
    bool useMediaBox = false;
    bool crop = true;
    bool printing = true;
    AbortCallback abortCallback = nullptr;
    void* abortCallbackData = nullptr;
};

// What became of a page drawn on a device.
enum class PageDrawResult : int {
    // Drawn whole (or nothing of it was to be drawn).
    Whole = 0,
    // Drawn in part: the page needed more work than a page may take (see
    // PageWorkBudget), and what came before the stop is kept.
    InPart = 1,
};

class PdfDocument {
public:
    // Opens fileName (taken over). The passwords are borrowed for the call;
    // either may be null. guiData, when given, may supply further passwords.
    // With skipFlag 1 the pages are not loaded while the document opens and
    // the embedded files are not collected. progressCounter, when given,
    // follows the opening (3, 5, 7, then one step per page or per eighth of
    // the pages).
    PdfDocument(ByteString* fileName, const ByteString* ownerPassword,
                const ByteString* userPassword, PasswordRequester* guiData = nullptr,
                int skipFlag = 0, std::atomic<int>* progressCounter = nullptr);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    bool isOk() const { return ok; }
    PdfDocumentError errorCode() const { return error; }
    CrossRefTable* crossRefTable() const { return xref.get(); }
    Catalog* catalog() const { return cat.get(); }
    // The catalog's page count; 0 without a catalog.
    int pageCount() const;
    // Read at the first call (only the inspection tool asks for it): an
    // outline may list a million items that no conversion uses. Null
    // without a catalog.
    Outline* outline() const;
    OptionalContent* optionalContent() const { return optContent.get(); }
    // The fonts of the pages' resources, kept for every drawing of a page
    // and for the pages that share them (never null).
    FontSetCache* pageFontSets() const { return pageFonts.get(); }
    // 0 when the header gives none.
    double pdfVersion() const { return version; }
    const ByteString* fileName() const { return name.get(); }
    // The file name with each byte widened to 16 bits, 0-terminated.
    const uint16_t* fileNameWide() const { return wideName.data(); }
    // True when the file can no longer be read as it was opened: a read
    // failed, its size or modification time differs from those at the
    // opening (it was cut, emptied or written over meanwhile), or its name
    // no longer names the file that was opened (another file was put in its
    // place, or it was removed). Objects and page contents read since may
    // be missing or come from another file; a caller checks after drawing
    // a page.
    bool sourceUnreadable() const;
    // Draws page pageNumber (1-based; any other number draws nothing) on the
    // device.
    PageDrawResult drawPage(OutputDevice* device, int pageNumber, const PageDrawOptions& options);
    // Draws pages firstPage to lastPage, releasing each page after it; the
    // number of pages drawn in part.
    int drawPages(OutputDevice* device, int firstPage, int lastPage,
                  const PageDrawOptions& options);

    // True when the object of that number is a page of the page tree (known
    // after the page-object pass of the opening).
    bool isPageObject(int number) const {
        return number >= 0 && static_cast<size_t>(number) < pageObjectFlags.size() &&
               pageObjectFlags[number] != 0;
    }

private:
    bool setup(const ByteString* ownerPassword, const ByteString* userPassword);
    bool setupCrossRef(const ByteString* ownerPassword, const ByteString* userPassword,
                       bool repair);
    void checkHeader();
    bool checkEncryption(const ByteString* ownerPassword, const ByteString* userPassword);
    // Deletes everything the document built and closes the file.
    void releaseAll();
    void setProgress(int value) {
        if (progressCounter) {
            progressCounter->store(value);
        }
    }

    // 1 for every object number that is a page (one byte per object);
    // empty until built.
    std::vector<uint8_t> pageObjectFlags;
    int skipFlag;
    std::atomic<int>* progressCounter;
    struct FileCloser {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<ByteString> name;
    std::vector<uint16_t> wideName;
    std::unique_ptr<FILE, FileCloser> file;
    // The name the file was opened under, and what it was then: device and
    // inode, size, modification time (seconds and nanoseconds).
    std::string openedPath;
    struct OpenedState {
        int64_t device, inode, size, modifiedSeconds, modifiedNanoseconds;
    } opened = {};
    bool haveOpenedState = false;
    std::unique_ptr<SourceStream> source;  // reads file, which it does not own
    PasswordRequester* guiData;
    double version;
    std::unique_ptr<CrossRefTable> xref;
    std::unique_ptr<Catalog> cat;
    mutable std::unique_ptr<Outline> outlineTree;
    std::unique_ptr<OptionalContent> optContent;
    std::unique_ptr<FontSetCache> pageFonts;
    bool ok;
    PdfDocumentError error;
};

// Opens the file at path with the passwords given (either may be null)
// and, when they do not unlock an encrypted file, once more with none: a
// file that anyone may open (one protected by an owner password only)
// opens whatever password the caller passes. Never null; the caller checks
// isOk().
std::unique_ptr<PdfDocument> openPdfDocument(const char* path, const char* ownerPassword,
                                             const char* userPassword);
