// Marked content (ISO 32000-1, 14.6), optional content in content streams
// (8.11.3.2) and compatibility sections (7.8.2). A "BDC" section tagged "OC"
// whose group is off hides what is drawn inside it; a "Span" with
// "ActualText" hands its replacement text to the device.
#include <cstdio>
#include <vector>

#include "content/interp/ContentInterpreter.h"
#include "content/interp/ResourceScope.h"
#include "document/OptionalContent.h"
#include "document/PdfDocEncoding.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"

namespace {

// The Unicode values of a text string: UTF-16BE after a byte-order mark (one
// value per code unit), else PDFDocEncoding.
std::vector<int> textStringToUnicode(const ByteString* text) {
    // Read as unsigned so that bytes from 0x80 up compare correctly with the mark and index the
    // table from 128 to 255, never below 0.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text->cString());
    const int n = text->length();
    std::vector<int> out;
    if (n >= 2 && b[0] == 0xfe && b[1] == 0xff) {
        // Starts past the two mark bytes; an odd last byte is dropped. The bytes FE FF 00 41 give
        // the one value 0 * 256 + 65 = 65.
        for (int i = 2; i + 1 < n; i += 2) out.push_back(b[i] * 256 + b[i + 1]);
    } else {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<int>(pdfDocEncodingToUnicode[b[i]]));
    }
    return out;
}

// Reads args[0] whatever count is, so callers need at least one operand.
void printMark(const char* label, PdfObject* args, int count) {
    std::printf("  %s: %s ", label, args[0].getName());
    if (count == 2) args[1].print(stdout);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

// Pushes exactly one entry for every section, whatever its operands, so that each EMC pops the
// section it closes. The kind leaves Plain only where the end has something to undo.
void ContentInterpreter::handleBeginMarkedContent(PdfObject* args, int count) {
    if (printCommands) printMark("marked content", args, count);
    MarkedContentKind kind = MarkedContentKind::Plain;
    if (args[0].isName("OC") && count == 2 && args[1].isName()) {
        PdfObject properties;
        if (resources->findProperties(args[1].getName(), &properties, streamPosition())) {
            kind = MarkedContentKind::Visibility;
            OptionalContent* optional = document ? document->optionalContent() : nullptr;
            bool visible = true;
            if (optional && optional->evaluate(&properties, &visible)) {
                contentVisible = visible ? 1 : 0;
            }
        }
    } else if (args[0].isName("Span") && count == 2 && args[1].isDict()) {
        PdfObject actualText;
        if (args[1].getDict()->lookup("ActualText", &actualText)->isString()) {
            const std::vector<int> unicode = textStringToUnicode(actualText.getString());
            // The pointer leads into a local vector, so the values last only until this block
            // ends.
            device->beginReplacementText(state.get(), unicode.data(), static_cast<int>(unicode.size()));
            kind = MarkedContentKind::ReplacementText;
        }
    }
    // Pushed after contentVisible is updated, so the entry holds the visibility inside this
    // section. A Span in a hidden OC section stacks 0 and 0.
    markedContent.push_back({kind, contentVisible});
}

void ContentInterpreter::handleEndMarkedContent(PdfObject*, int) {
    if (markedContent.empty()) {
        engineError(ErrorKind::SyntaxWarning, streamPosition(), "Mismatched EMC operator");
        return;
    }
    // Copied before the pop, which destroys the entry.
    const MarkedContentKind kind = markedContent.back().kind;
    markedContent.pop_back();
    if (kind == MarkedContentKind::Visibility) {
        // After the pop, back() is the enclosing section, whose visibility applies again; outside
        // all sections content is visible.
        contentVisible = markedContent.empty() ? 1 : markedContent.back().visibleAfter;
    } else if (kind == MarkedContentKind::ReplacementText) {
        device->endReplacementText(state.get());
    }
}

// A point opens no section, so nothing is pushed and no EMC belongs to it.
void ContentInterpreter::handleMarkedPoint(PdfObject* args, int count) {
    if (printCommands) printMark("mark point", args, count);
}

void ContentInterpreter::handleCompatibilityBegin(PdfObject*, int) { ++compatibilityDepth; }

void ContentInterpreter::handleCompatibilityEnd(PdfObject*, int) {
    // A surplus EX is ignored: at -1, the next BX would only bring the depth back to 0.
    if (compatibilityDepth > 0) --compatibilityDepth;
}
