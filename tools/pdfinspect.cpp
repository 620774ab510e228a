// pdfinspect: a developer tool that opens a PDF file through the engine and
// prints what the engine reads: the error code, the version, the page count,
// each page's boxes and rotation, the top-level outline and the
// optional-content groups. It can also dump one object or one decoded
// stream, or list the fonts of every page. Not a product feature.
//
//   pdfinspect [-p PASSWORD] FILE
//   pdfinspect [-p PASSWORD] -f FILE              list the fonts of each page:
//       page <N> <resource name> <kind> '<base name>' <embedded|file PATH|substitute NAME>
//       <encoding or CMap> wmode <writing mode>
//   pdfinspect [-p PASSWORD] FILE -o NUM [GEN]    print object NUM
//   pdfinspect [-p PASSWORD] FILE -s NUM [GEN]    write stream NUM decoded
//
// The password is tried as the owner and as the user password. The exit
// code is 0 when the tool ran (also for a document that does not open), 2
// for a usage error and 3 when the object asked for is not there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "InspectFonts.h"
#include "InspectReport.h"
#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"

namespace {

// Decoded streams are written up to this many bytes.
constexpr long long maxStreamOutput = 1LL << 30;

int usage() {
    std::fprintf(stderr,
                 "usage: pdfinspect [-p PASSWORD] FILE [-o NUM [GEN] | -s NUM [GEN]]\n"
                 "       pdfinspect [-p PASSWORD] -f FILE\n");
    return 2;
}

bool parseInt(const char* text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 0x7fffffff) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

int dumpObject(PdfDocument* doc, int number, int generation, bool decodeStream) {
    PdfObject obj;
    doc->crossRefTable()->fetch(number, generation, &obj);
    if (obj.isNull()) {
        std::fprintf(stderr, "object %d %d R not found\n", number, generation);
        return 3;
    }
    if (!decodeStream) {
        obj.print(stdout);
        if (obj.isStream() && obj.getStream()->dict()) {
            std::fputs("\n(stream dictionary) ", stdout);
            PdfObject dict;
            dict.initDict(obj.getStream()->dict());
            dict.print(stdout);
        }
        std::fputc('\n', stdout);
        return 0;
    }
    if (!obj.isStream()) {
        std::fprintf(stderr, "object %d %d R is not a stream\n", number, generation);
        return 3;
    }
    Stream* stream = obj.getStream();
    stream->reset();
    char buffer[4096];
    long long total = 0;
    int n;
    while (total < maxStreamOutput && (n = stream->readBlock(buffer, sizeof buffer)) > 0) {
        std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
        total += n;
    }
    stream->close();
    return 0;
}

// Lists the fonts with a configuration object of its own (standard and
// installed fonts discovered), released after the document is closed.
int listFontsOf(const char* fileName, const char* password) {
    acquireRasterEngineConfig();
    try {
        std::unique_ptr<ByteString> pw(password ? new ByteString(password) : nullptr);
        PdfDocument doc(new ByteString(fileName), pw.get(), pw.get());
        std::printf("error: %d\n", static_cast<int>(doc.errorCode()));
        inspect::printFonts(stdout, inspect::describeFonts(&doc));
    } catch (const std::bad_alloc&) {
        std::printf("error: out of memory\n");
    }
    releaseRasterEngineConfig();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* password = nullptr;
    const char* fileName = nullptr;
    char mode = 0;
    int number = -1;
    int generation = 0;
    bool listFonts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            password = argv[++i];
        } else if (std::strcmp(argv[i], "-f") == 0 && !mode) {
            listFonts = true;
        } else if ((std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "-s") == 0) &&
                   i + 1 < argc) {
            mode = argv[i][1];
            if (!parseInt(argv[++i], &number)) {
                return usage();
            }
            if (i + 1 < argc && parseInt(argv[i + 1], &generation)) {
                ++i;
            }
        } else if (!fileName && argv[i][0] != '-') {
            fileName = argv[i];
        } else {
            return usage();
        }
    }
    if (!fileName || (listFonts && mode)) {
        return usage();
    }
    if (listFonts) {
        return listFontsOf(fileName, password);
    }

    try {
        ByteString* pw = password ? new ByteString(password) : nullptr;
        PdfDocument doc(new ByteString(fileName), pw, pw);
        delete pw;
        if (mode) {
            if (!doc.isOk()) {
                std::printf("error: %d\n", static_cast<int>(doc.errorCode()));
                return 0;
            }
            return dumpObject(&doc, number, generation, mode == 's');
        }
        inspect::print(stdout, inspect::describe(&doc));
    } catch (const std::bad_alloc&) {
        std::printf("error: out of memory\n");
    }
    return 0;
}
