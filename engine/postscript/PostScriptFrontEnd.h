// The PostScript conversion front end and the request object through which
// the converter application drives it.
//
// A PostScriptRequest is set by numbered options (input and output path,
// type code, paper, page range, passwords, placement flags, page counter)
// and run: the run turns it into an argument vector for
// runPostScriptFrontEnd, a function shaped like a command-line program's
// main, which installs its own engine configuration for the call, opens the
// document, writes one PostScript, EPS or form file and returns a result
// code:
//   0  the file was written completely
//   1  malformed arguments, or the document does not open
//   2  the output cannot be opened, or writing it failed (disk full, closed
//      pipe, a failed flush or close)
//   3  the PDF file changed while its pages were drawn (cut, emptied,
//      written over or replaced): the output is not the document's
//   99 an unknown paper name, or an EPS or form range of more than one page
// A page whose drawing needed more work than a page may take (see
// PageWorkBudget) is written in part, as far as it was drawn; the run still
// succeeds, and the page's number is told to the caller who asked for them.
// So is a page that uses transparency (soft masks, blend modes, opacity,
// knockout groups): PostScript cannot carry it, and the page is written
// without it (PostScriptDevice::takeTransparencyLeftOut), and an embedded
// font program that cannot be written, which a standard font stands in for
// (PostScriptDevice::substitutedFontPrograms).
// The call owns everything it makes and releases it on every way out; the
// engine's MemoryException passes through it, with the configuration that
// was installed before put back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CommandOptions.h"
#include "foundation/Memory.h"
#include "postscript/FontProgramSubstitution.h"

enum PostScriptFrontEndResult : int {
    kPostScriptOk = 0,
    kPostScriptBadArgumentsOrDocument = 1,
    kPostScriptOutputFailed = 2,
    kPostScriptSourceChanged = 3,
    kPostScriptBadPaperOrRange = 99,
};

// Option codes of setPostScriptRequestOption.
enum PostScriptRequestCode : int {
    kPsReqInput = 3301,
    kPsReqOutput = 3302,
    kPsReqType = 3303,
    kPsReqPaper = 3304,
    kPsReqPageRange = 3305,
    kPsReqOwnerPassword = 3306,
    kPsReqUserPassword = 3307,
    kPsReqExpand = 3308,
    kPsReqShrink = 3309,
    kPsReqCenter = 3310,
    kPsReqDuplex = 3311,
    kPsReqProgress = 3312,
    kPsReqProgressAlias = 3399,
};

struct PostScriptRequest {
    MemBlockPtr<char> inputPath;
    MemBlockPtr<char> outputPath;
    int typeCode = 3;  // 1..6 levels 1, 1 sep, 2, 2 sep, 3, 3 sep; 7 EPS; 8 form
    MemBlockPtr<char> paperName;
    int paperWidth = 0;
    int paperHeight = 0;
    int firstPage = 0;
    int lastPage = 0;
    MemBlockPtr<char> ownerPassword;
    MemBlockPtr<char> userPassword;
    int expand = 0;
    int shrink = 1;
    int center = 1;
    int duplex = 0;
    std::atomic<int>* progressCounter = nullptr;
    // When set, the run appends to it the number of each page it wrote in
    // part (borrowed for the run; not an option code).
    std::vector<int>* pagesDrawnInPart = nullptr;
    // When set, the run appends to it the number of each page it wrote
    // without the transparency the page uses (borrowed for the run; not an
    // option code).
    std::vector<int>* pagesWithoutTransparency = nullptr;
    // When set, the run appends to it each embedded font program it could
    // not write (borrowed for the run; not an option code).
    std::vector<FontProgramSubstitution>* substitutedFonts = nullptr;
};

// A request with the defaults, owned by the caller.
std::unique_ptr<PostScriptRequest> createPostScriptRequest();
bool isValidPostScriptRequest(const PostScriptRequest* request);
// Ends the request: it goes with its texts. Null is ignored.
void freePostScriptRequest(std::unique_ptr<PostScriptRequest> request);
// 1 when the option was taken, 0 when refused. value1 carries the address
// of a std::atomic<int> for the page-counter codes (3312, 3399).
int setPostScriptRequestOption(PostScriptRequest* request, int code, const char* text,
                               intptr_t value1, intptr_t value2);
// The front end's result for the request (see above); 1 for a null handle
// or a request without input or output path.
int runPostScriptRequest(const PostScriptRequest* request);

// The argument vector of a run: entry 0 is a shared empty text, every other
// entry a copy (freed with freePostScriptRequestArguments). vector has room
// for kRequestArgumentCapacity entries; a run uses at most 20. Returns the
// count. request must have its input and output paths.
constexpr int kRequestArgumentCapacity = 1024;
int buildPostScriptRequestArguments(const PostScriptRequest* request, char** vector);
void freePostScriptRequestArguments(char** vector, int count);

// Splits text at blanks and appends a copy of each word at vector[count]...,
// never beyond capacity entries; returns the new count. Null text adds
// nothing.
int appendArguments(char** vector, int count, int capacity, const char* text);

// argv[0] is a program name and is ignored; the rest are options and the
// PDF file with an optional output file. progressCounter may be null;
// pagesDrawnInPart, when given, receives the number of each page written in
// part, pagesWithoutTransparency that of each page written without the
// transparency it uses, and substitutedFonts each embedded font program
// that could not be written.
int runPostScriptFrontEnd(int argc, const char* argv[], std::atomic<int>* progressCounter,
                          std::vector<int>* pagesDrawnInPart = nullptr,
                          std::vector<int>* pagesWithoutTransparency = nullptr,
                          std::vector<FontProgramSubstitution>* substitutedFonts = nullptr);

// ---- The option table ----
// 33 rows and a null-named terminator; each row has a value buffer of
// 4 * max(size, 1) bytes, which the table holds.
struct PostScriptOptionTable {
    MemArray<OptionDesc> rows;
    std::vector<MemBlockPtr<void>> values;
};
PostScriptOptionTable buildPostScriptOptionTable(int* count);
// Fills the row and returns its new value buffer, to which the row points.
MemBlockPtr<void> fillOptionDesc(OptionDesc* desc, const char* name, OptionKind kind,
                                 int intDefault, int flagDefault, const char* stringDefault,
                                 int size, const char* help);
int optionIntValue(const OptionDesc* table, int index);
const char* optionStringValue(const OptionDesc* table, int index);
