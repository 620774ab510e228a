// The reasons a file-list row gives when a run fails or skips it, or when a
// file cannot be added. A run loop that fails a row stores one of these in
// FileRecord::failureReason (FileListPanel::failRow); the row shows it in
// its tooltip and the run log adds a "[Reason]" line after "[State]"
// ("Failed" and "Path too long" rows).
#pragma once

#include <string>
#include <vector>

#include "postscript/FontProgramSubstitution.h"

namespace FailureReason {
inline constexpr char PasswordNeeded[] = "Password needed";
inline constexpr char WrongPassword[] = "Wrong password";
inline constexpr char EncryptionNotSupported[] = "Encryption not supported";
inline constexpr char NotPdfOrDamaged[] = "Not a PDF file or damaged";
inline constexpr char FileMissing[] = "File missing";
inline constexpr char FileEmpty[] = "File is empty";
inline constexpr char FileUnreadable[] = "File cannot be read";
inline constexpr char OutputFolderNotWritable[] = "Output folder not writable";
inline constexpr char DiskFull[] = "Disk full";
inline constexpr char PageTooLarge[] = "Page too large";
inline constexpr char CopyingNotPermitted[] = "Copying not permitted";
inline constexpr char NoPagesSelected[] = "No pages selected";
inline constexpr char PageNotWritten[] = "A page could not be written";
inline constexpr char NoFreeName[] = "No free output name";
inline constexpr char OutOfMemory[] = "Not enough memory";
inline constexpr char OpenFailed[] = "The file could not be opened";
inline constexpr char ConversionFailed[] = "Conversion failed";
inline constexpr char PathTooLong[] = "Output path longer than 250 characters";
}  // namespace FailureReason

// The note of a row whose pages were written drawn in part ("Page 3 drawn
// in part: it needs too much work to draw", "Pages 3, 7 drawn in part: they
// need too much work to draw"); a page 0 (one the HTML or text module did
// not name) makes it "Some pages drawn in part: ...". Empty for no pages.
std::string drawnInPartReason(const std::vector<int>& pages);

// The note of a row whose image output left pages out as they have no area
// to draw, their crop box being of no width or height ("Page 3 left out: it
// has no area to draw", "Pages 3, 7 left out: they have no area to draw").
// Empty for no pages.
std::string leftOutReason(const std::vector<int>& pages);

// The note of a row whose vector PostScript, EPS or PostScript-form pages
// use transparency (soft masks, blend modes, opacity, knockout groups),
// which PostScript cannot carry ("Page 3 uses transparency that PostScript
// cannot carry; it is printed without it (the raster kinds print it as
// drawn)", "Pages 3, 7 use ...; they are printed without it ..."). Empty
// for no pages.
std::string transparencyLeftOutReason(const std::vector<int>& pages);

// The note of a row whose PostScript or EPS output could not carry some
// embedded font programs (damaged or unreadable ones): for each font, the
// pages that use it, and what prints in its place ("Page 3: the embedded
// font ABCDEF+Sans could not be written into PostScript; it is printed in
// Helvetica"; "...; its text is not printed" where nothing stands in), the
// fonts one after the other; ten are named, and the rest counted. A font of
// no page (page 0) is named without one. Empty for no fonts.
std::string fontsSubstitutedReason(const std::vector<FontProgramSubstitution>& fonts);

// The reason for a failed open of the raster interface or the page counter:
// -2 the file is missing, -3 not a PDF or damaged, -4 a password is needed
// (a wrong one when a password was given), anything else a generic text.
// Encryption the engine cannot read is told by documentEncryptionSupported.
std::string openFailureReason(int openCode, bool passwordGiven);

// The reason for a failed open of the file at path: openFailureReason,
// except that a password question about encryption the engine cannot read
// says so.
std::string documentFailureReason(const std::string& path, int openCode, bool passwordGiven);

// False when the file's encryption dictionary asks for what the engine does
// not read (another security handler than the standard one, a revision
// above 5 such as AES-256 revision 6, or separate crypt filters for
// strings and streams); true otherwise, also when the file has none.
bool documentEncryptionSupported(const std::string& path);
