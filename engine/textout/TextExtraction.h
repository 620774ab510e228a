// The shared steps of the text and HTML conversions: opening a document
// for text extraction (with its passwords and the document's permission to
// copy text) and drawing one page into a TextOutputDevice.
#pragma once

#include <memory>

class PdfDocument;
class TextOutputDevice;

// Results of the text and HTML conversions.
namespace TextConversionResult {
constexpr int Ok = 0;
constexpr int DocumentFailed = 1;  // damaged, or no password fits
constexpr int CopyForbidden = 3;   // the permission bits forbid copying text
constexpr int OtherError = 99;
}  // namespace TextConversionResult

// Opens path with the passwords given (either may be null), or with none
// when they do not unlock it (openPdfDocument). Ok with the document in *out;
// DocumentFailed when it does not open; CopyForbidden when it is encrypted,
// was not opened with its owner password and its permission bits do not
// allow copying text (bit 5); OtherError when memory runs out.
int openTextDocument(const char* path, const char* ownerPassword, const char* userPassword,
                     std::unique_ptr<PdfDocument>* out);

// Draws page (1-based) into device at resolution dpi, clipped to the crop
// box, as it prints. False when there is no such page or its crop box is
// empty; raises MemoryException when memory runs out. *drawnInPart, when
// given, tells whether the page needed more work than a page may take and
// was drawn only up to where it stopped.
bool drawPageText(PdfDocument* document, int page, double resolution, TextOutputDevice* device,
                  bool* drawnInPart = nullptr);
