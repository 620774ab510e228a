// The tokenizer and the object parser over arbitrary text: every value up to
// the end of the data, with streams allowed (their data cut out and drained).
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include <memory>

#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "foundation/Memory.h"

QVX_FUZZ_TARGET(object_parser) {
    if (size > (1u << 24)) return 0;
    try {
        PdfObjectParser parser(
            nullptr,
            new PdfTokenizer(nullptr,
                             std::make_unique<MemorySourceStream>(reinterpret_cast<const char*>(data), 0,
                                                    static_cast<uint32_t>(size), nullptr)),
            true);
        // Each value consumes at least one token, so the count is bounded by
        // the input; the cap only keeps a run short.
        for (int i = 0; i < 100000; ++i) {
            PdfObject obj;
            parser.parseObject(&obj);
            if (obj.isEndOfFile()) break;
            if (obj.isStream()) qvxfuzz::drainUnlessImage(obj.getStream(), 1 << 20);
        }
    } catch (const MemoryException&) {
    }
    return 0;
}
