// psconvert: runs the PostScript front end on the command line, with the
// options it takes (-level1 ... -level3sep, -eps, -form, -f, -l, -paper,
// -paperw, -paperh, -expand, -noshrink, -nocenter, -pagecrop, -duplex, -opw,
// -upw, -cfg, ...), then the PDF file and an optional output file ("-" for
// standard output). The exit status is the front end's result code (0, 1,
// 2, 3 or 99); for any but 0 a line on standard error says why (bad
// arguments, why the document does not open, why the output was not
// written, ...; running out of memory ends the run with 2). A page written in part, because it needs too much work to
// draw, is told on standard error too (the status stays 0), and so is a
// page written without the transparency it uses, which PostScript cannot
// carry, and an embedded font program that could not be written, with what
// prints in its place. -h, -help,
// --help or -? prints the usage with the options on standard output and
// exits with 0.
//
//   psconvert [options] FILE.pdf [OUTPUT]
#include "FailureReasons.h"
#include "OpenFailure.h"

#include "foundation/CommandOptions.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "postscript/PostScriptFrontEnd.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: psconvert [options] FILE.pdf [OUTPUT]\n";

// The text of a password option, or null when it was not given (the front
// end's table marks a missing password with a leading byte 1).
const char* passwordOption(const OptionDesc* table, const char* name) {
    const OptionDesc* desc = findOptionDesc(table, name);
    const char* text = desc ? static_cast<const char*>(desc->value) : nullptr;
    return text && text[0] != '\x01' ? text : nullptr;
}

// True when argv asks for the usage: one of the front end's help options
// given as an option (not as the value of another one).
bool helpAsked(int argc, char* argv[]) {
    std::vector<const char*> args(argv, argv + argc);
    int count = argc;
    int optionCount = 0;
    const PostScriptOptionTable options = buildPostScriptOptionTable(&optionCount);
    const OptionDesc* table = options.rows.get();
    parseCommandOptions(table, &count, args.data());
    for (const char* name : {"-h", "-help", "--help", "-?"}) {
        const OptionDesc* desc = findOptionDesc(table, name);
        if (desc && desc->value && *static_cast<const int32_t*>(desc->value) != 0) return true;
    }
    return false;
}

// The usage line and every option of the front end with its description.
void printUsage(FILE* out) {
    std::fputs(kUsage, out);
    int optionCount = 0;
    const PostScriptOptionTable options = buildPostScriptOptionTable(&optionCount);
    for (int i = 0; i < optionCount; ++i) {
        const OptionDesc& row = options.rows.get()[i];
        const char* value = row.kind == OptionKind::Int      ? " <int>"
                            : row.kind == OptionKind::String ? " <string>"
                                                             : "";
        std::string option = std::string(row.name) + value;
        if (option.size() < 18) option.resize(18, ' ');
        std::fprintf(out, "  %s: %s\n", option.c_str(), row.usage ? row.usage : "");
    }
}

// Tells on standard error why the front end answered result for argv.
void explain(int result, int argc, char* argv[], int writeError) {
    // The arguments as the front end read them: options taken out, the
    // input file and the optional output left.
    std::vector<const char*> args(argv, argv + argc);
    int count = argc;
    int optionCount = 0;
    const PostScriptOptionTable options = buildPostScriptOptionTable(&optionCount);
    const OptionDesc* table = options.rows.get();
    const bool parsed = parseCommandOptions(table, &count, args.data());
    const char* input = count >= 2 ? args[1] : nullptr;
    const std::string output = count == 3 ? args[2] : std::string("the output file");
    switch (result) {
    case kPostScriptBadArgumentsOrDocument:
        if (!parsed || !input || count > 3) {
            std::fprintf(stderr, "psconvert: bad arguments\n%s", kUsage);
        } else {
            acquireRasterEngineConfig();
            const std::string why = documentOpenFailure(input, passwordOption(table, "-opw"),
                                                        passwordOption(table, "-upw"));
            releaseRasterEngineConfig();
            if (why == "the file opens") {
                std::fprintf(stderr, "psconvert: bad arguments\n%s", kUsage);
            } else {
                std::fprintf(stderr, "psconvert: %s: the document does not open: %s\n", input, why.c_str());
            }
        }
        break;
    case kPostScriptOutputFailed:
        std::fprintf(stderr, "psconvert: %s: cannot be written%s%s\n", output.c_str(),
                     writeError ? ": " : "", writeError ? std::strerror(writeError) : "");
        break;
    case kPostScriptSourceChanged:
        std::fprintf(stderr, "psconvert: %s: the file changed while it was converted\n",
                     input ? input : "the PDF file");
        break;
    case kPostScriptBadPaperOrRange:
        std::fprintf(stderr, "psconvert: unknown paper, or an EPS or form range of more than one page\n");
        break;
    default:
        break;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    initEngineStrings();
    if (helpAsked(argc, argv)) {
        printUsage(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The front end takes its options out of the vector it is given: it
    // gets a copy, so that the message can be made from the original.
    std::vector<const char*> args(argv, argv + argc);
    errno = 0;
    std::vector<int> inPart, withoutTransparency;
    std::vector<FontProgramSubstitution> substitutedFonts;
    int result;
    try {
        result = runPostScriptFrontEnd(argc, args.data(), nullptr, &inPart, &withoutTransparency,
                                       &substitutedFonts);
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
        // The front end has released what it made; the output is not
        // complete, so the run fails as one whose output was not written.
        std::fprintf(stderr, "psconvert: the output was not written: out of memory\n");
        return kPostScriptOutputFailed;
    }
    const int writeError = errno;
    for (int page : inPart) {
        std::fprintf(stderr, "psconvert: page %d drawn in part: it needs too much work to draw\n",
                     page);
    }
    for (int page : withoutTransparency) {
        std::fprintf(stderr,
                     "psconvert: page %d uses transparency that PostScript cannot carry; it is "
                     "printed without it (the raster kinds print it as drawn)\n",
                     page);
    }
    // Each font in the converter's words ("page 3: the embedded font ...").
    for (const FontProgramSubstitution& font : substitutedFonts) {
        std::string said = fontsSubstitutedReason({font});
        said[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(said[0])));
        std::fprintf(stderr, "psconvert: %s\n", said.c_str());
    }
    if (result != kPostScriptOk) explain(result, argc, argv, writeError);
    return result;
}
