// pagetrace: a developer tool that runs one page of a PDF file through the
// content interpreter and prints every call the output device receives, one
// per line: the operation, then its path, colours, clip, text and image
// parameters (the line formats of tests/support/RecordingDevice.h). Not a
// product feature.
//
//   pagetrace [-p PASSWORD] FILE PAGE
//
// The password is tried as the owner and as the user password. The exit
// code is 0 when the page was traced, 1 when the document does not open or
// has no such page, and 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OpenFailure.h"

#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "support/PageTrace.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: pagetrace [-p PASSWORD] FILE PAGE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* password = nullptr;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-p") == 0) {
        password = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg != 2) return usage();
    const char* fileName = argv[arg];
    char* end = nullptr;
    const long pageNumber = std::strtol(argv[arg + 1], &end, 10);
    if (!*argv[arg + 1] || *end || pageNumber < 1 || pageNumber > 0x7fffffff) return usage();

    // A configuration with the standard and installed fonts, so that fonts
    // that are not embedded find their metrics and programs.
    acquireRasterEngineConfig();
    int status = 0;
    {
        ByteString* pw = password ? new ByteString(password) : nullptr;
        PdfDocument document(new ByteString(fileName), pw, pw);
        delete pw;
        qvxtest::RecordingDevice device;
        if (!document.isOk()) {
            const std::string why = documentOpenFailure(fileName, password, password);
            std::fprintf(stderr, "pagetrace: %s: the document does not open: %s\n", fileName, why.c_str());
            status = 1;
        } else if (!qvxtest::tracePage(&document, static_cast<int>(pageNumber), &device)) {
            std::fprintf(stderr, "pagetrace: no page %ld\n", pageNumber);
            status = 1;
        }
        for (const qvxtest::RecordedCall& call : device.calls) {
            std::fputs(call.line.c_str(), stdout);
            std::fputc('\n', stdout);
        }
    }
    releaseRasterEngineConfig();
    return status;
}
