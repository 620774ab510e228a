// Operators whose layers (text and fonts, XObjects and images, shading
// paints, marked and optional content) are not part of the interpreter yet.
// They are recognised by the operator table, so their operands are checked
// and consumed like any other, and they draw nothing. Inline image data is
// skipped so that the operators after it are read in step; the compatibility
// sections work.
#include "content/interp/ContentInterpreter.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "foundation/EngineError.h"

void ContentInterpreter::handleTextObjectBegin(PdfObject*, int) {}
void ContentInterpreter::handleTextObjectEnd(PdfObject*, int) {}
void ContentInterpreter::handleCharSpacing(PdfObject*, int) {}
void ContentInterpreter::handleFontAndSize(PdfObject*, int) {}
void ContentInterpreter::handleTextLeading(PdfObject*, int) {}
void ContentInterpreter::handleTextRender(PdfObject*, int) {}
void ContentInterpreter::handleTextRise(PdfObject*, int) {}
void ContentInterpreter::handleWordSpacing(PdfObject*, int) {}
void ContentInterpreter::handleHorizScaling(PdfObject*, int) {}
void ContentInterpreter::handleMoveText(PdfObject*, int) {}
void ContentInterpreter::handleMoveTextSetLeading(PdfObject*, int) {}
void ContentInterpreter::handleTextMatrix(PdfObject*, int) {}
void ContentInterpreter::handleNextLine(PdfObject*, int) {}
void ContentInterpreter::handleShowText(PdfObject*, int) {}
void ContentInterpreter::handleNextLineShow(PdfObject*, int) {}
void ContentInterpreter::handleSpacedNextLineShow(PdfObject*, int) {}
void ContentInterpreter::handleShowPositioned(PdfObject*, int) {}
void ContentInterpreter::handleType3Width(PdfObject*, int) {}
void ContentInterpreter::handleType3WidthBox(PdfObject*, int) {}
void ContentInterpreter::handlePaintXObject(PdfObject*, int) {}
void ContentInterpreter::handleShadingPaint(PdfObject*, int) {}
void ContentInterpreter::handleBeginMarkedContent(PdfObject*, int) {}
void ContentInterpreter::handleEndMarkedContent(PdfObject*, int) {}
void ContentInterpreter::handleMarkedPoint(PdfObject*, int) {}

// "BI": reads the image dictionary up to "ID", then passes over the image
// data to the "EI" after it (the end of the data ends the scan).
void ContentInterpreter::handleInlineImageBegin(PdfObject*, int) {
    PdfObject object;
    for (;;) {
        activeParser->parseObject(&object);
        if (object.isEndOfFile()) {
            report("End of file in inline image");
            return;
        }
        if (object.isCommand("ID") || object.isError()) break;
    }
    if (!object.isCommand("ID")) return;
    PdfTokenizer* tokenizer = activeParser->tokenizer();
    if (!tokenizer->currentStream()) {
        report("Invalid inline image data");
        return;
    }
    int previous = tokenizer->readChar();
    while (previous >= 0) {
        const int c = tokenizer->readChar();
        if (c < 0 || (previous == 'E' && c == 'I')) break;
        previous = c;
    }
}

void ContentInterpreter::handleInlineImageData(PdfObject*, int) { report("Got 'ID' operator"); }
void ContentInterpreter::handleInlineImageEnd(PdfObject*, int) { report("Got 'EI' operator"); }

void ContentInterpreter::handleCompatibilityBegin(PdfObject*, int) { ++compatibilityDepth; }

void ContentInterpreter::handleCompatibilityEnd(PdfObject*, int) {
    if (compatibilityDepth > 0) --compatibilityDepth;
}
