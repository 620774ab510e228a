// The call interfaces of the HTML and text conversion modules, shared by
// the modules and the converter that loads them. Both are shared modules of
// ours beside the executable, loaded by absolute path; their entries are C
// functions looked up by these names.
#pragma once

#include <atomic>
#include <cstdint>

// The HTML module: one entry, called like a main function with the vector
//   "trevalin" INPUT.pdf OUTPUT-FOLDER/ [-f FIRST -l LAST] -r DPI
//   [-opw PASSWORD -upw PASSWORD]
// It writes, for each page N of the range, "pageN.html" with its image
// "pageN.png" (a page whose crop box has no area has no image), and then,
// once every page is there, "guide.html" into the folder. Each file is
// written under a temporary name and renamed when complete. Results: 0
// written, 1 the document is damaged or no password fits, 3 the document
// forbids copying its text, 99 any other error, and the ModuleResult codes
// below.
constexpr const char* kHtmlConverterModuleName = "htmdll.so";
constexpr const char* kHtmlConverterEntryName = "runHtmlConverter";
using RunHtmlConverterEntry = int (*)(int argc, char** argv);
// A second entry of the HTML module, which a caller may do without: the
// address of a std::atomic<int> in which the runs that follow store the
// 1-based number of each page as they begin it (as the text module's
// ProgressCounter); null for none.
constexpr const char* kHtmlConverterProgressName = "setHtmlConverterProgress";
using SetHtmlConverterProgressEntry = void (*)(std::atomic<int>* counter);

// Results of both modules: written; the document is damaged or no password
// fits; the document forbids copying its text; any other error; and a file
// could not be written for a full disk or a folder that may not be
// written, or the PDF file could not be read any more as it was opened (it
// changed meanwhile). The HTML module also tells a page too large to draw
// at the resolution asked, a page whose files could not be written for
// another reason, memory that ran out, and a range that holds no page of
// the document; and written whole, though some page needed more work than a
// page may take and went in as far as it was drawn.
namespace ModuleResult {
constexpr int Written = 0;
constexpr int DocumentNotOpened = 1;
constexpr int CopyingNotPermitted = 3;
constexpr int OtherError = 99;
constexpr int DiskFull = 4;
constexpr int AccessDenied = 5;
constexpr int SourceChanged = 6;
constexpr int PageTooLarge = 7;
constexpr int PageNotWritten = 8;
constexpr int OutOfMemory = 9;
constexpr int NoPages = 10;
constexpr int WrittenInPart = 11;
}  // namespace ModuleResult

// An entry of both modules, which a caller may do without: the registry of
// the program's temporary files (TemporaryFiles.h), where the module then
// notes the files it writes under temporary names, so that the program's
// handler of SIGTERM and SIGINT removes them too.
class TemporaryFileRegistry;
constexpr const char* kUseTemporaryFileRegistryName = "useTemporaryFileRegistry";
using UseTemporaryFileRegistryEntry = void (*)(TemporaryFileRegistry* registry);

// The text module: a handle is created, given numbered options, run and
// freed. The run's result has the meanings of the HTML module's; the text
// file is written under a temporary name beside the output name and renamed
// when complete.
constexpr const char* kTextConverterModuleName = "txtdll.so";
constexpr const char* kCreateTextConverterName = "createTextConverter";
constexpr const char* kFreeTextConverterName = "freeTextConverter";
constexpr const char* kRunTextConverterName = "runTextConverter";
constexpr const char* kSetTextConverterOptionName = "setTextConverterOption";
// A handle; values below 1 mean failure.
using CreateTextConverterEntry = int (*)();
using FreeTextConverterEntry = void (*)(int handle);
using RunTextConverterEntry = int (*)(int handle);
// value1 and value2 are pointer-wide: the progress counter's address
// travels in value1.
using SetTextConverterOptionEntry = int (*)(int handle, int code, const char* text,
                                            intptr_t value1, intptr_t value2);

// The option codes of setTextConverterOption.
namespace TextConverterOption {
constexpr int Input = 3321;            // text: the PDF file
constexpr int Output = 3322;           // text: the text file to write
constexpr int OwnerPassword = 3323;    // text
constexpr int UserPassword = 3324;     // text
constexpr int PageRange = 3325;        // value1 first page, value2 last page (1-based)
constexpr int Mode = 3326;             // value1: 1 Layout, 2 Raw 1, 3 Raw 2
constexpr int PageBreak = 3327;        // value1: 1 ends every page with a form feed
// value1: the address of a std::atomic<int> in which the run stores the
// 1-based number of each page as it begins it.
constexpr int ProgressCounter = 3328;
}  // namespace TextConverterOption
