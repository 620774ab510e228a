// Font files on the machine for PDF fonts that a document does not embed:
// the fourteen standard fonts, found among the URW base 35 Type 1 files
// (Debian's fonts-urw-base35) through a table of our own, and the installed
// TrueType and TrueType-collection fonts that fontconfig lists.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ByteString.h"

// Kind of an installed font file. 0 and 1 stand for Type 1 font files, which
// the font locator accepts; the installed-font list holds only 2 and 3.
enum class SystemFontKind {
    Type1 = 0,
    Type1C = 1,
    TrueType = 2,            // a file whose name does not end in ".ttc"
    TrueTypeCollection = 3,  // a ".ttc" file (any case); the face index selects the font
};

// One row of the standard-font table: the PDF name of a standard font and the
// file name of the URW base 35 Type 1 font that stands in for it.
struct StandardFontFile {
    const char* fontName;
    const char* type1File;
};

// The fourteen standard fonts, closed by a row whose font name is null.
extern const StandardFontFile base14FontFileTable[];

// Folders searched for the standard fonts' files when the caller names none
// (or its folder lacks a file), closed by a null entry.
extern const char* const standardFontFolders[];

// One installed font face.
class SystemFontInfo {
public:
    SystemFontInfo(std::unique_ptr<ByteString> name, int bold, int italic,
                   std::unique_ptr<ByteString> path, SystemFontKind kind, int faceIndex);
    SystemFontInfo(const SystemFontInfo&) = delete;
    SystemFontInfo& operator=(const SystemFontInfo&) = delete;

    // 1 when name equals this entry's name ignoring the case of ASCII
    // letters and both flags equal the entry's, else 0.
    int matches(const ByteString* otherName, int otherBold, int otherItalic) const;

    std::unique_ptr<ByteString> name;  // display name without style suffixes, blanks, commas
                                       // and hyphens
    int bold;
    int italic;
    std::unique_ptr<ByteString> path;
    SystemFontKind kind;
    int faceIndex;
};

// The installed fonts, in the order they were added; owns its entries.
class SystemFontList {
public:
    SystemFontList();
    SystemFontList(const SystemFontList&) = delete;
    SystemFontList& operator=(const SystemFontList&) = delete;

    // Appends the TrueType and TrueType-collection faces that fontconfig
    // lists, each under its full name, sorted by file and face index.
    void scanInstalledFonts();

    // A new entry for one face: the display name loses a trailing
    // " (TrueType)", " Italic", " Bold" and " Regular" (in that order, each
    // setting its flag), then every blank, comma and hyphen.
    static std::unique_ptr<SystemFontInfo> makeEntry(const char* displayName, int faceIndex,
                                                     const char* path);

    void append(std::unique_ptr<SystemFontInfo> entry);

    // The first entry that fits a PDF font name (the list keeps it), or null.
    // The name loses blanks, commas and hyphens and the suffixes MT,
    // Regular, Italic, Bold, MT, PS and IdentityH; a name with style flags
    // falls back to the plain style. No lock of its own.
    SystemFontInfo* find(const ByteString* fontName) const;

    int getLength() const;
    SystemFontInfo* get(int i) const;

private:
    std::vector<std::unique_ptr<SystemFontInfo>> fonts;
};
