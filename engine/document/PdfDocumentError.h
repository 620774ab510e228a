// The error code of an opened document (and of a cross-reference table that
// cannot be built).
#pragma once

enum class PdfDocumentError : int {
    None = 0,
    OpenFailed = 1,  // the file does not open
    BadCatalog = 2,  // the catalog or page tree cannot be read
    Damaged = 3,     // the cross-reference table can be neither read nor rebuilt
    Encrypted = 4,   // no password fits, or the security handler is not the standard one
};
