// textextract: a developer tool that prints the text of a PDF file's pages
// as the text conversion writes it, each page ended by a form feed. Not a
// product feature.
//
//   textextract [-p PASSWORD] [-m MODE] FILE [FIRST LAST]
//
// MODE: 1 layout, 2 raw 1 (default), 3 raw 2. The exit code is the text
// conversion's result (0, 1, 3 or 99), or 2 for a usage error; for 1, 3 and
// 99 a line on standard error says why.
#include "OpenFailure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "document/PdfDocument.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

int main(int argc, char** argv) {
    const char* password = nullptr;
    int mode = TextOutputDevice::Raw1;
    int arg = 1;
    while (arg + 1 < argc && argv[arg][0] == '-') {
        if (!std::strcmp(argv[arg], "-p")) password = argv[arg + 1];
        else if (!std::strcmp(argv[arg], "-m")) mode = std::atoi(argv[arg + 1]);
        else break;
        arg += 2;
    }
    if (argc - arg != 1 && argc - arg != 3) {
        std::fprintf(stderr, "usage: textextract [-p PASSWORD] [-m MODE] FILE [FIRST LAST]\n");
        return 2;
    }
    initEngineStrings();
    acquireRasterEngineConfig();
    int result;
    {
        std::unique_ptr<PdfDocument> document;
        result = openTextDocument(argv[arg], password, password, &document);
        if (result == TextConversionResult::Ok) {
            int first = 1, last = document->pageCount();
            if (argc - arg == 3) {
                first = std::atoi(argv[arg + 1]);
                last = std::atoi(argv[arg + 2]);
            }
            TextOutputDevice device;
            for (int page = first; page <= last; ++page) {
                std::string text;
                bool inPart = false;
                if (drawPageText(document.get(), page, 72, &device, &inPart)) {
                    text = device.pageText(mode);
                }
                if (inPart) {
                    std::fprintf(stderr,
                                 "textextract: page %d drawn in part: it needs too much work to draw\n",
                                 page);
                }
                std::fwrite(text.data(), 1, text.size(), stdout);
                std::fputc('\f', stdout);
            }
        }
    }
    if (result == TextConversionResult::DocumentFailed) {
        const std::string why = documentOpenFailure(argv[arg], password, password);
        std::fprintf(stderr, "textextract: %s: the document does not open: %s\n", argv[arg], why.c_str());
    } else if (result == TextConversionResult::CopyForbidden) {
        std::fprintf(stderr, "textextract: %s: the document does not permit copying its text\n", argv[arg]);
    } else if (result != TextConversionResult::Ok) {
        std::fprintf(stderr, "textextract: %s: not enough memory\n", argv[arg]);
    }
    releaseRasterEngineConfig();
    return result;
}
