/*
 * Turns a set of command-line words, or a request object filled in by numbered options, into one
 * PostScript output file. Both ways meet in one run: a request is written out as option words, and
 * the run parses them through a table of typed value buffers, copies what was given into a fresh
 * engine configuration, opens the document and draws it page by page into a PostScript device. The
 * configuration is process-wide state, so it is swapped in under a mutex and swapped back on
 * leaving. Parsing must come first, since the configuration, the passwords and the page range are
 * all read from the table's buffers.
 */
#include "postscript/PostScriptFrontEnd.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "content/state/GraphicsState.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "foundation/Memory.h"
#include "postscript/PostScriptDevice.h"

namespace {

// Rows of the option table, in order.
enum OptionIndex : int {
    // Each name is the position of its row in the rows array of buildPostScriptOptionTable, so a
    // new option goes in at the same place in both. kOptionCount must stay last: it is the row
    // count, here 33.
    kOptFirst, kOptLast, kOptLevel1, kOptLevel1Sep, kOptLevel2, kOptLevel2Sep, kOptLevel3,
    kOptLevel3Sep, kOptEps, kOptForm, kOptNoEmbT1, kOptNoEmbTT, kOptNoEmbCidPs, kOptNoEmbCidTT,
    kOptPreload, kOptPaper, kOptPaperW, kOptPaperH, kOptNoCrop, kOptExpand, kOptNoShrink,
    kOptNoCenter, kOptPageCrop, kOptDuplex, kOptOwnerPw, kOptUserPw, kOptQuiet, kOptCfg,
    kOptVersion, kOptH, kOptHelp, kOptDashHelp, kOptQuestion, kOptionCount,
};

// More than the 33 rows in use: the rest stay zeroed, and the first of them, row 33, is the
// null-named terminator. Adding options must leave at least one row free.
constexpr int kOptionTableCapacity = 100;
// One byte is kept for the terminator, so appendArguments holds at most 10239 characters of a
// word.
constexpr int kWordBufferSize = 10240;
// "Not given" marker of the password options.
constexpr char kNoPassword = '\x01';

// One front-end call at a time per process: the call replaces the current
// configuration object, and a second call swapping it concurrently would
// put back the wrong object or free one still in use.
std::mutex frontEndMutex;

// Null stays null instead of becoming an empty text, so a text that was not set can still be told
// from an empty one.
char* copyText(const char* text) { return text ? copyCString(text) : nullptr; }

// The copy is made before reset releases the old text, so a failed allocation leaves the field as
// it was, and text may even point into the field's present value.
void replaceText(MemBlockPtr<char>* field, const char* text) { field->reset(copyCString(text)); }

// Returns a fresh copy that the caller must take into an owner; the formatted ByteString itself
// ends with this function.
char* formatInt(int value) {
    std::unique_ptr<ByteString> text(ByteString::format("{0:d}", value));
    return copyCString(text->cString());
}

// Installs a configuration object for a scope and puts the one installed
// before back when the scope is left, however it is left.
class InstalledConfig {
public:
    // installEngineConfig hands back the configuration it replaces, which is all that is needed to
    // undo the swap. The new one is borrowed, so its owner must be declared before this object and
    // thus outlive it.
    explicit InstalledConfig(EngineConfig* config) : previous_(installEngineConfig(config)) {}
    ~InstalledConfig() { installEngineConfig(previous_); }
    // A copy would put the previous configuration back a second time, at the end of its own scope.
    InstalledConfig(const InstalledConfig&) = delete;
    InstalledConfig& operator=(const InstalledConfig&) = delete;

private:
    // Not owned: it is held just to be installed again.
    EngineConfig* previous_;
};

// Argument words copied with copyCString, each in its owner.
using WordList = std::vector<MemBlockPtr<char>>;

}  // namespace

// ---- Option table ----

MemBlockPtr<void> fillOptionDesc(OptionDesc* desc, const char* name, OptionKind kind,
                                 int intDefault, int flagDefault, const char* stringDefault,
                                 int size, const char* help) {
    // Four bytes per unit of size and at least four, so that a Flag or Int row, whose size is 0,
    // still has room for its 32-bit value. A String row of size 33 gets 132 bytes.
    const int bufferSize = 4 * (size > 1 ? size : 1);
    MemBlockPtr<void> owned(memAlloc(bufferSize));
    void* buffer = owned.get();
    // The zero fill gives a String row without a default its empty text, and ends a default copied
    // in below.
    std::memset(buffer, 0, static_cast<size_t>(bufferSize));
    desc->name = name;
    desc->kind = kind;
    // The row only points at the buffer; the returned owner must be kept as long as the row is
    // read. Moving that owner does not move the buffer, so the pointer stays good.
    desc->value = buffer;
    desc->size = size;
    desc->usage = help;
    switch (kind) {
    case OptionKind::Flag:
        *static_cast<int32_t*>(buffer) = flagDefault;
        break;
    case OptionKind::Int:
        *static_cast<int32_t*>(buffer) = intDefault;
        break;
    case OptionKind::String:
        if (stringDefault && size > 0) {
            // strncpy writes no terminator when the default fills the limit; stopping at size - 1
            // leaves a zero byte from the fill above. With size 33 at most 32 characters are
            // copied.
            std::strncpy(static_cast<char*>(buffer), stringDefault, static_cast<size_t>(size - 1));
        }
        break;
    default:
        break;
    }
    return owned;
}

PostScriptOptionTable buildPostScriptOptionTable(int* count) {
    // Every buffer made goes into the table at once, so the table releases
    // what was made whatever row an allocation failure stops at.
    PostScriptOptionTable table;
    table.rows.reset(
        static_cast<OptionDesc*>(memAllocArray(kOptionTableCapacity, sizeof(OptionDesc))));
    // Zeroing the whole array is what makes the row after the last one filled the terminator.
    std::memset(table.rows.get(), 0, sizeof(OptionDesc) * kOptionTableCapacity);
    table.values.reserve(kOptionCount);
    // A local array is enough, because fillOptionDesc copies the default into the row's own
    // buffer. The names and help texts are kept by pointer instead, and so must be literals.
    const char noPassword[2] = {kNoPassword, 0};
    struct Row {
        const char* name;
        OptionKind kind;
        int intDefault;
        const char* stringDefault;
        int size;
        const char* help;
    };
    // The order must match OptionIndex, since values are looked up by position and not by name. A
    // size counts the terminator: "-paper" with 15 is meant for 14 characters. The password rows
    // start with the marker instead of an empty text, so that an empty password given on purpose
    // differs from none given.
    const Row rows[kOptionCount] = {
        {"-f", OptionKind::Int, 1, nullptr, 0, "first page to print"},
        {"-l", OptionKind::Int, 0, nullptr, 0, "last page to print"},
        {"-level1", OptionKind::Flag, 0, nullptr, 0, "generate Level 1 PostScript"},
        {"-level1sep", OptionKind::Flag, 0, nullptr, 0, "generate Level 1 separable PostScript"},
        {"-level2", OptionKind::Flag, 0, nullptr, 0, "generate Level 2 PostScript"},
        {"-level2sep", OptionKind::Flag, 0, nullptr, 0, "generate Level 2 separable PostScript"},
        {"-level3", OptionKind::Flag, 0, nullptr, 0, "generate Level 3 PostScript"},
        {"-level3sep", OptionKind::Flag, 0, nullptr, 0, "generate Level 3 separable PostScript"},
        {"-eps", OptionKind::Flag, 0, nullptr, 0, "generate Encapsulated PostScript (EPS)"},
        {"-form", OptionKind::Flag, 0, nullptr, 0, "generate a PostScript form"},
        {"-noembt1", OptionKind::Flag, 0, nullptr, 0, "don't embed Type 1 fonts"},
        {"-noembtt", OptionKind::Flag, 0, nullptr, 0, "don't embed TrueType fonts"},
        {"-noembcidps", OptionKind::Flag, 0, nullptr, 0, "don't embed CID PostScript fonts"},
        {"-noembcidtt", OptionKind::Flag, 0, nullptr, 0, "don't embed CID TrueType fonts"},
        {"-preload", OptionKind::Flag, 0, nullptr, 0, "preload images and forms"},
        {"-paper", OptionKind::String, 0, "", 15, "paper size (letter, legal, A4, A3, match)"},
        {"-paperw", OptionKind::Int, 0, nullptr, 0, "paper width, in points"},
        {"-paperh", OptionKind::Int, 0, nullptr, 0, "paper height, in points"},
        {"-nocrop", OptionKind::Flag, 0, nullptr, 0, "don't crop pages to CropBox"},
        {"-expand", OptionKind::Flag, 0, nullptr, 0, "expand pages smaller than the paper size"},
        {"-noshrink", OptionKind::Flag, 0, nullptr, 0,
         "don't shrink pages larger than the paper size"},
        {"-nocenter", OptionKind::Flag, 0, nullptr, 0,
         "don't center pages smaller than the paper size"},
        {"-pagecrop", OptionKind::Flag, 0, nullptr, 0, "treat the CropBox as the page size"},
        {"-duplex", OptionKind::Flag, 0, nullptr, 0, "enable duplex printing"},
        {"-opw", OptionKind::String, 0, noPassword, 33, "owner password (for encrypted files)"},
        {"-upw", OptionKind::String, 0, noPassword, 33, "user password (for encrypted files)"},
        {"-q", OptionKind::Flag, 0, nullptr, 0, "don't print any messages or errors"},
        {"-cfg", OptionKind::String, 0, "", 256, "configuration file to use in place of .zarnrc"},
        {"-v", OptionKind::Flag, 0, nullptr, 0, "print copyright and version info"},
        {"-h", OptionKind::Flag, 0, nullptr, 0, "print usage information"},
        {"-help", OptionKind::Flag, 0, nullptr, 0, "print usage information"},
        {"--help", OptionKind::Flag, 0, nullptr, 0, "print usage information"},
        {"-?", OptionKind::Flag, 0, nullptr, 0, "print usage information"},
    };
    for (int i = 0; i < kOptionCount; ++i) {
        // The row and its owner are made together, with values[i] holding the buffer of rows[i].
        table.values.push_back(fillOptionDesc(&table.rows[i], rows[i].name, rows[i].kind,
                                              rows[i].intDefault, 0, rows[i].stringDefault,
                                              rows[i].size, rows[i].help));
    }
    *count = kOptionCount;
    // Leaving by move or in place keeps the heap addresses, so the rows' value pointers hold in
    // the caller's table as well.
    return table;
}

// Serves Flag and Int rows alike, as both keep a 32-bit integer at the start of their buffer. It
// must not be used on a String row.
int optionIntValue(const OptionDesc* table, int index) {
    return *static_cast<const int32_t*>(table[index].value);
}

// The text lies in the table's buffer, so it is valid while the PostScriptOptionTable lives.
const char* optionStringValue(const OptionDesc* table, int index) {
    return static_cast<const char*>(table[index].value);
}

// ---- Front end ----

int runPostScriptFrontEnd(int argc, const char* argv[], std::atomic<int>* progressCounter,
                          std::vector<int>* pagesDrawnInPart,
                          std::vector<int>* pagesWithoutTransparency,
                          std::vector<FontProgramSubstitution>* substitutedFonts) {
    int optionCount = 0;
    const PostScriptOptionTable options = buildPostScriptOptionTable(&optionCount);
    const OptionDesc* table = options.rows.get();
    // Parsing takes recognised options out of argv and lowers argc. What remains is the program
    // name, the PDF file and perhaps an output file, hence the test for an argc of 2 or 3 below.
    const bool parsed = parseCommandOptions(table, &argc, argv);
    auto flag = [&](int index) { return optionIntValue(table, index) != 0; };
    // Each flag adds 0 or 1, so a sum above 1 means that two levels were asked for at once:
    // "-level1 -level3" gives 2 and is refused, while 0 leaves the level to the configuration.
    const int levelCount = flag(kOptLevel1) + flag(kOptLevel1Sep) + flag(kOptLevel2) +
                           flag(kOptLevel2Sep) + flag(kOptLevel3) + flag(kOptLevel3Sep);
    // These tests need just the table, so a malformed call returns before it waits for the mutex
    // or touches the configuration. A form excludes both Level 1 variants, and EPS and form
    // exclude each other.
    if (!parsed || argc < 2 || argc > 3 || flag(kOptVersion) || flag(kOptH) || levelCount > 1 ||
        (flag(kOptEps) && flag(kOptForm)) ||
        (flag(kOptForm) && (flag(kOptLevel1) || flag(kOptLevel1Sep)))) {
        return kPostScriptBadArgumentsOrDocument;
    }

    // This starting value also covers "-level2", which has no branch below. It reaches the
    // configuration only when a level option was given: a run with "-eps" alone has a levelCount
    // of 0 and keeps the level the configuration already has.
    PostScriptLevel level = PostScriptLevel::Level2;
    if (flag(kOptLevel1)) {
        level = PostScriptLevel::Level1;
    } else if (flag(kOptLevel1Sep)) {
        level = PostScriptLevel::Level1Sep;
    } else if (flag(kOptLevel2Sep)) {
        level = PostScriptLevel::Level2Sep;
    } else if (flag(kOptLevel3)) {
        level = PostScriptLevel::Level3;
    } else if (flag(kOptLevel3Sep)) {
        level = PostScriptLevel::Level3Sep;
    }
    PostScriptMode mode = PostScriptMode::Document;
    if (flag(kOptEps)) {
        mode = PostScriptMode::Eps;
    } else if (flag(kOptForm)) {
        mode = PostScriptMode::Form;
    }

    // Everything below is owned by this scope and released in reverse
    // order on every way out, an exception from the drawing included: the
    // device and the document while the run's configuration is still
    // installed, then the configuration that was installed before is put
    // back, then the run's own is deleted.
    std::lock_guard<std::mutex> hold(frontEndMutex);
    const char* cfg = optionStringValue(table, kOptCfg);
    // An empty "-cfg" text counts as not given and is passed on as null. The object is created
    // before InstalledConfig so that it is destroyed after it.
    const auto config = std::make_unique<EngineConfig>(cfg[0] ? cfg : nullptr);
    const InstalledConfig installed(config.get());

    // A paper name takes precedence: when one is given, "-paperw" and "-paperh" are not looked at.
    // Without a name, width and height are applied independently, and 0 leaves the configuration's
    // own measure.
    const char* paper = optionStringValue(table, kOptPaper);
    if (paper[0]) {
        if (!config->setPSPaperSize(paper)) return kPostScriptBadPaperOrRange;
    } else {
        if (optionIntValue(table, kOptPaperW) != 0) {
            config->setPSPaperWidth(optionIntValue(table, kOptPaperW));
        }
        if (optionIntValue(table, kOptPaperH) != 0) {
            config->setPSPaperHeight(optionIntValue(table, kOptPaperH));
        }
    }
    // These options push a setting one way only. An absent option does not reset anything, so the
    // value from the configuration stands. All of them must be applied before the device is made
    // and before getPSCrop is read below.
    if (flag(kOptNoCrop)) config->setPSCrop(0);
    if (flag(kOptExpand)) config->setPSExpandSmaller(1);
    if (flag(kOptNoShrink)) config->setPSShrinkLarger(0);
    if (flag(kOptNoCenter)) config->setPSCenter(0);
    if (flag(kOptDuplex)) config->setPSDuplex(1);
    if (levelCount > 0) config->setPSLevel(level);
    if (flag(kOptNoEmbT1)) config->setPSEmbedType1(0);
    if (flag(kOptNoEmbTT)) config->setPSEmbedTrueType(0);
    if (flag(kOptNoEmbCidPs)) config->setPSEmbedCIDPostScript(0);
    if (flag(kOptNoEmbCidTT)) config->setPSEmbedCIDTrueType(0);
    if (flag(kOptPreload)) config->setPSPreload(1);
    if (flag(kOptQuiet)) config->setErrQuiet(1);

    // The passwords given, and none when they do not open the file, as
    // the raster path opens it: a list password set for other files of a
    // batch does not lock out a file that needs none.
    const char* opw = optionStringValue(table, kOptOwnerPw);
    // The first character decides: the marker means not given and becomes null, whereas an empty
    // text is passed on as an empty password.
    const char* upw = optionStringValue(table, kOptUserPw);
    const std::unique_ptr<PdfDocument> doc =
        openPdfDocument(argv[1], opw[0] != kNoPassword ? opw : nullptr,
                        upw[0] != kNoPassword ? upw : nullptr);
    if (!doc->isOk()) return kPostScriptBadArgumentsOrDocument;

    ByteString outputName(argv[argc == 3 ? 2 : 1]);
    // Without an output argument the name comes from the PDF's: "report.pdf" has 10 characters,
    // erase(6, 4) leaves "report", and the result is "report.ps", or "report.eps" for EPS. Just
    // the two spellings tested are removed, so "report.Pdf" becomes "report.Pdf.ps". The test for
    // n >= 4 keeps the comparison from starting before the text.
    if (argc != 3) {
        const int n = outputName.length();
        if (n >= 4 && (std::strcmp(outputName.cString() + n - 4, ".pdf") == 0 ||
                       std::strcmp(outputName.cString() + n - 4, ".PDF") == 0)) {
            outputName.erase(n - 4, 4);
        }
        outputName.appendCString(mode == PostScriptMode::Eps ? ".eps" : ".ps");
    }
    int first = optionIntValue(table, kOptFirst);
    // The range is fitted to the document instead of being refused. With 10 pages, "-f 0 -l 50"
    // gives 1 to 10, and the default last page 0 also means the document's end.
    if (first < 1) first = 1;
    int last = optionIntValue(table, kOptLast);
    if (last < 1 || last > doc->pageCount()) last = doc->pageCount();
    // EPS and form hold one page, judged after the range is fitted: a 10-page document without a
    // range is 1 to 10 and is refused, while "-f 3 -l 3" passes. The test comes before the device
    // is given the output name.
    if (mode != PostScriptMode::Document && first != last) return kPostScriptBadPaperOrRange;

    const auto device =
        std::make_unique<PostScriptDevice>(outputName.cString(), doc.get(), first, last, mode);
    if (!device->isOpen()) return kPostScriptOutputFailed;
    device->setProgressCounter(progressCounter);
    // The embedded font programs that could not be written, told once the
    // pages are done (or given up).
    const auto tellSubstitutedFonts = [&] {
        // Appends to the caller's list, so entries from earlier runs stay. It reads the device and
        // must therefore be called while the device still exists.
        if (!substitutedFonts) return;
        const std::vector<FontProgramSubstitution>& fonts = device->substitutedFontPrograms();
        substitutedFonts->insert(substitutedFonts->end(), fonts.begin(), fonts.end());
    };
    // Pages at 72 dpi, unrotated: device space is default user space in
    // points; the device places each page on the paper.
    const PageDrawOptions drawOptions = {.useMediaBox = !flag(kOptPageCrop),
                                         .crop = config->getPSCrop() != 0};
    // The 64-bit counter can step past last without overflow even if last is the largest int.
    for (int64_t page = first; page <= last; ++page) {
        // One page per call, so that a partial drawing, left-out transparency or a changed source
        // can be tied to its page number.
        const int inPart = doc->drawPages(device.get(), static_cast<int>(page),
                                          static_cast<int>(page), drawOptions);
        if (inPart > 0 && pagesDrawnInPart) pagesDrawnInPart->push_back(static_cast<int>(page));
        // The device is asked first and the list tested second, so the question is put for each
        // page drawn even when the caller passed no list. Swapping the operands would skip the
        // call.
        if (device->takeTransparencyLeftOut() && pagesWithoutTransparency) {
            pagesWithoutTransparency->push_back(static_cast<int>(page));
        }
        // A page read from a file that changed since it was opened may lack
        // its content or come from another file: the run stops there.
        if (doc->sourceUnreadable()) {
            // This way out does not call finish. The numbers already appended for this page and
            // the earlier ones stay in the caller's lists.
            tellSubstitutedFonts();
            return kPostScriptSourceChanged;
        }
    }
    tellSubstitutedFonts();
    // A file that did not reach the disk whole is a failure, not a document
    // written.
    return device->finish() ? kPostScriptOk : kPostScriptOutputFailed;
}

// ---- Request object ----

std::unique_ptr<PostScriptRequest> createPostScriptRequest() {
    initEngineStrings();
    return std::make_unique<PostScriptRequest>();
}

bool isValidPostScriptRequest(const PostScriptRequest* request) { return request != nullptr; }

void freePostScriptRequest(std::unique_ptr<PostScriptRequest> request) {
    // The request goes with its texts when its owner, the argument, does.
    request.reset();
}

// A refused option returns 0 and leaves the request unchanged. Texts are copied, so the caller's
// strings need not outlive the call.
int setPostScriptRequestOption(PostScriptRequest* request, int code, const char* text,
                               intptr_t value1, intptr_t value2) {
    if (!isValidPostScriptRequest(request)) return 0;
    // Null and empty texts are treated alike here: paths and passwords cannot be cleared or set to
    // empty through this function.
    const bool hasText = text && text[0];
    switch (code) {
    case kPsReqInput:
        if (!hasText) return 0;
        replaceText(&request->inputPath, text);
        return 1;
    case kPsReqOutput:
        if (!hasText) return 0;
        replaceText(&request->outputPath, text);
        return 1;
    case kPsReqType:
        // The type code later indexes an eight-word table, counted from 1.
        if (value1 < 1 || value1 > 8) return 0;
        request->typeCode = static_cast<int>(value1);
        return 1;
    case kPsReqPaper:
        // Any text that is not null counts as a name, and a stored name wins over a stored size
        // when the arguments are built. A size is taken only when both measures are at least 1 and
        // fit an int; otherwise the old size stays, and the call still returns 1.
        if (text) {
            replaceText(&request->paperName, text);
        } else if (value1 >= 1 && value2 >= 1 && value1 <= INT32_MAX && value2 <= INT32_MAX) {
            request->paperWidth = static_cast<int>(value1);
            request->paperHeight = static_cast<int>(value2);
        }
        return 1;
    case kPsReqPageRange:
        // Each bound is taken on its own, and a value outside 1 to INT32_MAX leaves the earlier
        // one.
        if (value1 > 0 && value1 <= INT32_MAX) request->firstPage = static_cast<int>(value1);
        if (value2 > 0 && value2 <= INT32_MAX) request->lastPage = static_cast<int>(value2);
        // Keeps the range from running backwards: first 5 and last 3 become 5 to 5. A last page of
        // 0 is left alone, because it means up to the end of the document.
        if (request->lastPage > 0 && request->lastPage < request->firstPage) {
            request->lastPage = request->firstPage;
        }
        return 1;
    case kPsReqOwnerPassword:
        if (!hasText) return 0;
        replaceText(&request->ownerPassword, text);
        return 1;
    case kPsReqUserPassword:
        if (!hasText) return 0;
        replaceText(&request->userPassword, text);
        return 1;
    case kPsReqExpand:
        request->expand = value1 != 0;
        return 1;
    case kPsReqShrink:
        request->shrink = value1 != 0;
        return 1;
    case kPsReqCenter:
        request->center = value1 != 0;
        return 1;
    case kPsReqDuplex:
        request->duplex = value1 != 0;
        return 1;
    case kPsReqProgress:
    case kPsReqProgressAlias:
        // The address arrives as an integer and is not owned, so the counter must stay alive until
        // the request's runs are over.
        request->progressCounter = reinterpret_cast<std::atomic<int>*>(value1);
        return 1;
    default:
        return 0;
    }
}

// Only the space character separates words; a tab stays inside its word. With a count of 3, the
// text "-q  -eps" fills entries 3 and 4 and returns 5. The caller owns the copies placed in the
// vector.
int appendArguments(char** vector, int count, int capacity, const char* text) {
    if (!text) return count;
    // The copies are handed to the vector only once all are made.
    WordList words;
    char word[kWordBufferSize];
    int length = 0;
    for (const char* p = text;; ++p) {
        // The closing zero is handled as a separator too, so the last word is stored before the
        // loop ends.
        if (*p == ' ' || *p == '\0') {
            // A length of 0 skips repeated blanks. Words not yet handed over count towards the
            // capacity: with count 1022 and capacity 1024 two words fit, and at the third 1022 + 2
            // is no longer below 1024, so it is dropped.
            if (length > 0 && count + static_cast<int>(words.size()) < capacity) {
                word[length] = '\0';
                MemBlockPtr<char> copy(copyCString(word));
                words.push_back(std::move(copy));
            }
            length = 0;
            if (*p == '\0') break;
        } else if (length < kWordBufferSize - 1) {
            word[length++] = *p;
        }
    }
    // Releasing cannot fail, so the vector receives all the words or, when a copy failed earlier,
    // none.
    for (MemBlockPtr<char>& w : words) vector[count++] = w.release();
    return count;
}

namespace {

// The words of a run's argument vector after entry 0 (an empty text), in
// the order the front end takes them.
WordList requestArgumentWords(const PostScriptRequest* request) {
    WordList words;
    // The copy gets its owner before the list may have to grow, so a failed growth releases it
    // instead of leaking it.
    auto add = [&words](char* word) {
        MemBlockPtr<char> owned(word);
        words.push_back(std::move(owned));
    };
    // An unset path would become a null word here, which is why both paths must be set before this
    // is called. Paths and passwords go in as whole words, so blanks inside them do not split
    // them.
    add(copyText(request->inputPath.get()));
    add(copyText(request->outputPath.get()));
    static const char* const typeWords[] = {"-level1",    "-level1sep", "-level2", "-level2sep",
                                            "-level3",    "-level3sep", "-eps",    "-form"};
    const int type = request->typeCode;
    // Type 3 picks typeWords[2], "-level2". The field can also be set directly, so a code outside
    // 1 to 8 falls back to "-level2". Types 7 and 8 bring no level word, which leaves the level to
    // the configuration.
    add(copyCString(type >= 1 && type <= 8 ? typeWords[type - 1] : "-level2"));
    if (request->paperName) {
        add(copyCString("-paper"));
        // The name excludes the size, and a size is written only when both measures are set, so
        // the front end does not get one measure alone from a request.
        add(copyText(request->paperName.get()));
    } else if (request->paperWidth != 0 && request->paperHeight != 0) {
        add(copyCString("-paperw"));
        add(formatInt(request->paperWidth));
        add(copyCString("-paperh"));
        add(formatInt(request->paperHeight));
    }
    // A page of 0 means not set. Its words are left out and the front end's defaults apply: from
    // page 1, and to the last page.
    if (request->firstPage >= 1) {
        add(copyCString("-f"));
        add(formatInt(request->firstPage));
    }
    if (request->lastPage >= 1) {
        add(copyCString("-l"));
        add(formatInt(request->lastPage));
    }
    if (request->ownerPassword) {
        add(copyCString("-opw"));
        add(copyText(request->ownerPassword.get()));
    }
    if (request->userPassword) {
        add(copyCString("-upw"));
        add(copyText(request->userPassword.get()));
    }
    // Expand is off and shrink and center are on by default, so a word is written just for a
    // departure from that. A field at its default does not override the configuration.
    if (request->expand) add(copyCString("-expand"));
    if (!request->shrink) add(copyCString("-noshrink"));
    if (!request->center) add(copyCString("-nocenter"));
    if (request->duplex) add(copyCString("-duplex"));
    return words;
}

}  // namespace

// The largest count is 20: the empty entry, two paths, the type, four paper words, two each for
// the first page, the last page and the two passwords, and four placement words.
int buildPostScriptRequestArguments(const PostScriptRequest* request, char** vector) {
    // Static, because the vector outlives this call. As it is not a heap copy, it must not be
    // freed with the rest.
    static char emptyText[] = "";
    WordList words = requestArgumentWords(request);
    int count = 0;
    vector[count++] = emptyText;
    // Ownership passes to the vector here, and from then on the words are freed through
    // freePostScriptRequestArguments.
    for (MemBlockPtr<char>& w : words) vector[count++] = w.release();
    return appendArguments(vector, count, kRequestArgumentCapacity, nullptr);
}

void freePostScriptRequestArguments(char** vector, int count) {
    // Starts at 1 to pass over the shared empty text in entry 0. The array itself stays with the
    // caller, and its entries must not be read afterwards.
    for (int i = 1; i < count; ++i) {
        const MemBlockPtr<char> word(vector[i]);  // the copy goes with this owner
    }
}

int runPostScriptRequest(const PostScriptRequest* request) {
    // Checked before the words are built, since the path words would otherwise be null.
    if (!isValidPostScriptRequest(request) || !request->inputPath || !request->outputPath) {
        return kPostScriptBadArgumentsOrDocument;
    }
    const WordList words = requestArgumentWords(request);
    // The front end removes the options it recognises from its vector in
    // place, so it gets a vector of its own over the words, which stay
    // owned here.
    std::vector<const char*> vector;
    // One more than the words, for the program name's place in entry 0, which the front end
    // ignores.
    vector.reserve(words.size() + 1);
    vector.push_back("");
    for (const MemBlockPtr<char>& w : words) vector.push_back(w.get());
    // The page counter and the three lists bypass the argument words and go straight from the
    // request, as they are the caller's objects and not texts.
    return runPostScriptFrontEnd(static_cast<int>(vector.size()), vector.data(),
                                 request->progressCounter, request->pagesDrawnInPart,
                                 request->pagesWithoutTransparency, request->substitutedFonts);
}
