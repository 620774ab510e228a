/*
 * Runs the engine's object parser over text held in memory, with no document behind it, and
 * reports through the return value whether a value came out.
 */
#include "support/PdfValueText.h"

#include <cstdint>
#include <memory>

#include "document/MemorySourceStream.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"

namespace qvxtest {

bool parsePdfValue(const std::string& text, PdfObject* out) {
    // The parser owns its tokenizer and the source; text outlives both.
    PdfObjectParser parser(
        nullptr,
        new PdfTokenizer(nullptr, std::make_unique<MemorySourceStream>(text.data(), 0,
                                                         static_cast<uint32_t>(text.size()),
                                                         nullptr)),
        false);
    parser.parseObject(out);
    // Freed here on failure, so only a true result leaves the caller an object to free.
    if (out->isError() || out->isEndOfFile()) {
        out->free();
        return false;
    }
    return true;
}

}  // namespace qvxtest
