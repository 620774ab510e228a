// The text operators (ISO 32000-1, 9.3 and 9.4): text objects, the text
// state.get(), positioning and showing, and the Type 3 glyph metrics "d0" and
// "d1". Shown strings are decoded character by character through the
// current font and handed to the device glyph by glyph, string by string, or
// for Type 3 fonts by running each glyph's procedure (9.6.5).
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "content/color/ColorSpace.h"
#include "content/interp/ContentInterpreter.h"
#include "content/interp/ResourceScope.h"
#include "content/state/GraphicsState.h"
#include "document/PdfObjectParser.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "fonts/PdfFont.h"
#include "fonts/PdfSimpleFont.h"

namespace {

// Sizes both the buffer handed to the font and the array in DecodedChar. decodeChar clamps its
// count to this value, so the two must stay the same size.
constexpr int kMaxUnicodePerChar = 8;

// Decodes one character of text at offset; the Unicode values as ints.
struct DecodedChar {
    uint32_t code = 0;
    int unicode[kMaxUnicodePerChar] = {};
    int unicodeCount = 0;
    // Still unscaled: the showing code multiplies these by the font size, so a dx of 0.5 at size
    // 12 is 6 text space units.
    double dx = 0, dy = 0, ox = 0, oy = 0;
    int bytes = 1;
    bool isSpace = false;
};

// Needs remaining to be at least 1, which the loops below ensure by testing offset < length first.
// It reads text[0], and only then can the clamps below keep bytes between 1 and remaining.
void decodeChar(const PdfFont* font, const char* text, int remaining, DecodedChar* out) {
    uint32_t unicode[kMaxUnicodePerChar];
    int count = 0;
    out->bytes = font->nextChar(text, remaining, &out->code, unicode, kMaxUnicodePerChar, &count,
                                &out->dx, &out->dy, &out->ox, &out->oy);
    // The callers step through the string by bytes, so a result of 0 or less would loop forever.
    // One larger than remaining would claim bytes past the end of the string.
    if (out->bytes < 1) out->bytes = 1;
    if (out->bytes > remaining) out->bytes = remaining;
    // The count comes from the font. It is bounded before the copy so that the loop cannot run
    // past either array.
    if (count < 0) count = 0;
    if (count > kMaxUnicodePerChar) count = kMaxUnicodePerChar;
    out->unicodeCount = count;
    // Dropping the top bit keeps the int from turning negative: 0xffffffff becomes 0x7fffffff.
    for (int i = 0; i < count; ++i) out->unicode[i] = static_cast<int>(unicode[i] & 0x7fffffff);
    // Word spacing goes by the byte, not by the Unicode value: only a one-byte code 32 counts. A
    // two-byte code that begins with 32 gets no word spacing.
    out->isSpace = out->bytes == 1 && static_cast<unsigned char>(text[0]) == 32;
}

}  // namespace

// ---- Text objects, state and positioning ----

void ContentInterpreter::recomputeTextPosition() {
    // Maps the start of the line through the text matrix. With the matrix [2 0 0 2 100 700] and a
    // line start of (10, -14), the current point becomes (120, 672). Callers tell the device
    // themselves.
    const double* t = state->textMatrix;
    state->currentX = state->lineStartX * t[0] + state->lineStartY * t[2] + t[4];
    state->currentY = state->lineStartX * t[1] + state->lineStartY * t[3] + t[5];
}

void ContentInterpreter::handleTextObjectBegin(PdfObject*, int) {
    // The position is reset just below, yet the restore still has to come first: it clears the
    // flag and matches the device's save. A flag left set would let a later operator overwrite the
    // new origin with the old position.
    if (textPositionKept) restoreKeptTextPosition();
    inTextObject = true;
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) state->textMatrix[i] = identity[i];
    state->lineStartX = state->lineStartY = 0;
    state->currentX = state->currentY = 0;
    // Makes the next prepareShow announce the font again, now under the new text matrix. Tf, Tz
    // and Tm set the flag for the same announcement.
    fontDirty = 1;
    device->onTextMatrixChange(state.get());
    device->onTextPositionChange(state.get());
}

void ContentInterpreter::handleTextObjectEnd(PdfObject*, int) {
    if (textPositionKept) restoreKeptTextPosition();
    inTextObject = false;
    device->onTextObjectEnd(state.get());
}

// The text position and a path's current point share the state's current
// point, but in a text object they are apart (ISO 32000-1, 9.4.2: the text
// matrices are not changed by path operators): a path built inside a text
// object, as some writers draw underlines, must not move the text that
// follows. The device saves the position too, since PostScript drops its
// current point when the path is painted.
void ContentInterpreter::keepTextPosition() {
    // There is a single slot, for the state and the flag alike. The positioning and showing
    // operators in turn test the flag and restore before they use the current point, so each keep
    // is undone once.
    keptTextX = state->currentX;
    keptTextY = state->currentY;
    textPositionKept = true;
    device->saveTextPosition(state.get());
}

void ContentInterpreter::restoreKeptTextPosition() {
    state->currentX = keptTextX;
    state->currentY = keptTextY;
    textPositionKept = false;
    device->restoreTextPosition(state.get());
}

void ContentInterpreter::handleCharSpacing(PdfObject* args, int) {
    state->charSpacing = args[0].getNumber();
    device->onCharSpacingChange(state.get());
}

void ContentInterpreter::handleWordSpacing(PdfObject* args, int) {
    state->wordSpacing = args[0].getNumber();
    device->onWordSpacingChange(state.get());
}

void ContentInterpreter::handleHorizScaling(PdfObject* args, int) {
    // The operand is a percentage: 50 is stored as 0.5, which later multiplies horizontal
    // advances, spacing included.
    state->horizScaling = args[0].getNumber() * 0.01;
    fontDirty = 1;
    device->onHorizScalingChange(state.get());
}

void ContentInterpreter::handleTextLeading(PdfObject* args, int) {
    // No device call is needed here: the leading takes effect only through the position that
    // nextLine works out.
    state->leading = args[0].getNumber();
}

void ContentInterpreter::handleTextRise(PdfObject* args, int) {
    state->textRise = args[0].getNumber();
    device->onTextRiseChange(state.get());
}

void ContentInterpreter::handleTextRender(PdfObject* args, int) {
    state->textRender = args[0].getInteger();
    device->onTextRenderChange(state.get());
}

void ContentInterpreter::handleFontAndSize(PdfObject* args, int) {
    PdfFont* font = resources->findFont(args[0].getName(), streamPosition(), budget.get());
    // An unknown font leaves the previous font and size in force together. Later strings use
    // those, or are refused by prepareShow if no font was ever set.
    if (!font) return;
    if (printCommands) {
        std::printf("  font: tag=%s name='%s' %g\n", font->resourceTag->cString(),
                    font->baseFontName ? font->baseFontName->cString() : "???",
                    args[1].getNumber());
        std::fflush(stdout);
    }
    state->fontSize = args[1].getNumber();
    state->font = font;
    // The device is not told yet: prepareShow does it when text is really shown, so several font
    // changes in a row cost one call.
    fontDirty = 1;
}

void ContentInterpreter::handleMoveText(PdfObject* args, int) {
    if (textPositionKept) restoreKeptTextPosition();
    // The offset adds to the start of the line, not to the point where the last string ended. Two
    // moves of (0, -14) after a fresh matrix put the line start at (0, -28), whatever was shown
    // between them.
    state->lineStartX += args[0].getNumber();
    state->lineStartY += args[1].getNumber();
    recomputeTextPosition();
    device->onTextPositionChange(state.get());
}

void ContentInterpreter::handleMoveTextSetLeading(PdfObject* args, int count) {
    // The sign flips because nextLine subtracts the leading: a move of (0, -14) stores 14, and
    // each later next-line step goes down by 14 again.
    state->leading = -args[1].getNumber();
    handleMoveText(args, count);
}

void ContentInterpreter::handleTextMatrix(PdfObject* args, int) {
    if (textPositionKept) restoreKeptTextPosition();
    for (int i = 0; i < 6; ++i) state->textMatrix[i] = args[i].getNumber();
    // The new matrix replaces the old one and its translation is the new line start, so the offset
    // within it returns to zero. The current point is then simply elements 4 and 5, just what
    // recomputeTextPosition would give.
    state->lineStartX = state->lineStartY = 0;
    state->currentX = state->textMatrix[4];
    state->currentY = state->textMatrix[5];
    fontDirty = 1;
    device->onTextMatrixChange(state.get());
    device->onTextPositionChange(state.get());
}

void ContentInterpreter::nextLine() {
    // A positive leading moves down the page. Callers must have restored a kept position first,
    // and must report the new position to the device afterwards.
    state->lineStartY -= state->leading;
    recomputeTextPosition();
}

void ContentInterpreter::handleNextLine(PdfObject*, int) {
    if (textPositionKept) restoreKeptTextPosition();
    nextLine();
    device->onTextPositionChange(state.get());
}

// The first "d0" or "d1" of a glyph procedure tells what the glyph is: "d1"
// makes the rest of it a shape only (see runGlyphProcedure).
void ContentInterpreter::handleType3Width(PdfObject* args, int) {
    // Clearing the flag without touching shapeOnly settles the glyph as a coloured one: a "d1"
    // that comes later in the same procedure no longer changes it.
    glyphMetricsPending = false;
    device->setType3GlyphWidth(state.get(), args[0].getNumber(), args[1].getNumber());
}

void ContentInterpreter::handleType3WidthBox(PdfObject* args, int) {
    // Tested before the flag is cleared, so only a "d1" that comes first turns the rest into a
    // shape.
    if (glyphMetricsPending) shapeOnly = true;
    glyphMetricsPending = false;
    device->setType3GlyphBox(state.get(), args[0].getNumber(), args[1].getNumber(), args[2].getNumber(),
                             args[3].getNumber(), args[4].getNumber(), args[5].getNumber());
}

// ---- Showing ----

// The font test every showing operator makes first; tells the device of a
// new font once, just before it is used.
bool ContentInterpreter::prepareShow(const char* missingFontMessage) {
    if (!state->font) {
        report(missingFontMessage);
        return false;
    }
    if (fontDirty) {
        device->onFontChange(state.get());
        fontDirty = 0;
    }
    return true;
}

void ContentInterpreter::showOrSkip(ByteString* string) {
    // Hidden text is not decoded, so the current point does not advance over it. The device can
    // still be given its size.
    if (contentVisible) {
        device->beginShowOperator(state.get());
        showString(string);
        device->endShowOperator(state.get());
    } else {
        countSkippedText(string);
    }
}

void ContentInterpreter::handleShowText(PdfObject* args, int) {
    if (textPositionKept) restoreKeptTextPosition();
    if (!prepareShow("No font in show")) return;
    showOrSkip(args[0].getString());
}

void ContentInterpreter::handleNextLineShow(PdfObject* args, int) {
    if (textPositionKept) restoreKeptTextPosition();
    // Without a font the whole operator is dropped, the move to the next line included.
    if (!prepareShow("No font in move/show")) return;
    nextLine();
    device->onTextPositionChange(state.get());
    showOrSkip(args[0].getString());
}

void ContentInterpreter::handleSpacedNextLineShow(PdfObject* args, int) {
    if (textPositionKept) restoreKeptTextPosition();
    if (!prepareShow("No font in move/set/show")) return;
    // The font test comes first, so a refused operator leaves the spacing unchanged. Once set,
    // both values stay in force for later showing operators, as if set by Tw and Tc.
    state->wordSpacing = args[0].getNumber();
    state->charSpacing = args[1].getNumber();
    nextLine();
    device->onWordSpacingChange(state.get());
    device->onCharSpacingChange(state.get());
    device->onTextPositionChange(state.get());
    showOrSkip(args[2].getString());
}

void ContentInterpreter::handleShowPositioned(PdfObject* args, int) {
    if (textPositionKept) restoreKeptTextPosition();
    if (!prepareShow("No font in show/space")) return;
    PdfArray* array = args[0].getArray();
    if (!contentVisible) {
        // For hidden text the numbers in the array have no effect; only the strings are counted.
        for (int i = 0; i < array->getLength(); ++i) {
            PdfObject element;
            if (array->get(i, &element)->isString()) countSkippedText(element.getString());
        }
        return;
    }
    device->beginShowOperator(state.get());
    const int writingMode = state->font->getWritingMode();
    for (int i = 0; i < array->getLength(); ++i) {
        PdfObject element;
        array->get(i, &element);
        if (element.isNumber()) {
            // Numbers are thousandths of the font size and are subtracted. At size 12, -250 moves
            // forward by 3 units, or by 1.5 with a horizontal scaling of 0.5. In vertical writing
            // the move is along y and the scaling does not apply.
            const double n = element.getNumber();
            if (writingMode == 1) {
                state->advanceInTextSpace(0, -n * 0.001 * state->fontSize);
            } else {
                state->advanceInTextSpace(-n * 0.001 * state->fontSize * state->horizScaling, 0);
            }
            // The device gets the raw number after the state has moved, so it sees the new
            // position in the state.
            device->shiftTextPosition(state.get(), n);
        } else if (element.isString()) {
            showString(element.getString());
        } else {
            // A bad element is reported and passed over; the rest of the array is still shown.
            report("Element of show/space array must be number or string");
        }
    }
    device->endShowOperator(state.get());
}

void ContentInterpreter::countSkippedText(ByteString* string) {
    // Counts bytes, not decoded characters: a string of ten two-byte codes adds 20.
    if (device->wantsGlyphCount()) device->countGlyphs(string->length());
}

void ContentInterpreter::showString(ByteString* string) {
    PdfFont* font = state->font;
    const int writingMode = font->getWritingMode();
    // The string takes one of three paths: Type 3 procedures, glyph by glyph, or whole. A device
    // that draws singly gets the begin and end calls around the Type 3 path too.
    const bool singly = device->drawsGlyphsSingly();
    if (singly) device->beginStringShow(state.get(), string);

    // Glyphs filled with a pattern are drawn as a clip (modes 7 and 5) and
    // the clip is then filled.
    bool patternFilled = false;
    // Even modes (0, 2, 4, 6) are the ones that fill. Odd modes only stroke, clip or stay
    // invisible, so a fill pattern does not matter to them.
    if (!(state->textRender & 1) && state->fillColorSpace &&
        state->fillColorSpace->getMode() == ColorSpaceMode::Pattern) {
        pushState();
        // Bit 1 is inverted and bits 0 and 2 are set. Modes 0 and 4 become 7, a pure clip; modes 2
        // and 6 become 5, which keeps their stroke and adds the clip. The popState below brings
        // back the old mode.
        state->textRender = (~state->textRender & 2) | 5;
        device->onTextRenderChange(state.get());
        patternFilled = true;
    }

    const double* t = state->textMatrix;
    // The rise is turned by the text matrix but never stored in the current point. It is added
    // only where a glyph is placed, so the baseline for the following text does not shift.
    const double riseX = state->textRise * t[2];
    const double riseY = state->textRise * t[3];
    const double startX = state->currentX + riseX, startY = state->currentY + riseY;
    const char* bytes = string->cString();
    const int length = string->length();

    if (font->fontType == PdfFontType::Type3 && device->runsType3Glyphs()) {
        showType3Glyphs(string, riseX, riseY);
    } else if (singly) {
        DecodedChar ch;
        for (int offset = 0; offset < length; offset += ch.bytes) {
            decodeChar(font, bytes + offset, length - offset, &ch);
            // Each glyph costs the page: a string of a hundred million
            // bytes stops where the page's work is spent.
            if (!budget->spendText(1, ch.bytes)) {
                reportStop();
                // Only the loop is left: the end call to the device and the pattern clean-up below
                // must still run.
                break;
            }
            double dx, dy;
            if (writingMode == 0) {
                // Spacing is added before the horizontal scaling, so it is scaled too. A space
                // with dx 0.5 at size 12, character spacing 1, word spacing 2 and scaling 0.5
                // advances (6 + 1 + 2) * 0.5 = 4.5.
                dx = ch.dx * state->fontSize + state->charSpacing;
                if (ch.isSpace) dx += state->wordSpacing;
                dx *= state->horizScaling;
                dy = ch.dy * state->fontSize;
            } else {
                // In vertical writing the spacing goes along y, and horizontal scaling is left
                // out.
                dx = ch.dx * state->fontSize;
                dy = ch.dy * state->fontSize + state->charSpacing;
                if (ch.isSpace) dy += state->wordSpacing;
            }
            // These are distances, not points, so the matrix's translation is not added.
            const double tdx = dx * t[0] + dy * t[2], tdy = dx * t[1] + dy * t[3];
            const double ox = ch.ox * state->fontSize, oy = ch.oy * state->fontSize;
            const double tox = ox * t[0] + oy * t[2], toy = ox * t[1] + oy * t[3];
            device->drawGlyph(state.get(), state->currentX + riseX, state->currentY + riseY, tdx, tdy,
                              tox, toy, static_cast<int>(ch.code & 0x7fffffff), ch.bytes,
                              ch.unicode, ch.unicodeCount);
            // Advances only after the glyph is drawn, since the device is given the glyph's
            // starting point.
            state->advanceInUserSpace(tdx, tdy);
        }
    } else {
        double sumX = 0, sumY = 0;
        int chars = 0, spaces = 0;
        // The whole string costs the page before it is drawn: one the page
        // cannot afford is not drawn (nor read further than what shows it).
        const int64_t affordable = budget->workLeft() / PageWorkBudget::kGlyphWork;
        DecodedChar ch;
        // The <= lets one character too many be decoded. With 3 affordable, a longer string stops
        // at its fourth, and that count is then more than the work left can pay for.
        for (int offset = 0; offset < length && chars <= affordable; offset += ch.bytes) {
            decodeChar(font, bytes + offset, length - offset, &ch);
            sumX += ch.dx;
            sumY += ch.dy;
            ++chars;
            if (ch.isSpace) ++spaces;
        }
        if (!budget->spendText(chars, length)) {
            reportStop();
            // This early return has to undo the pushState above itself. The text position stays
            // where it was.
            if (patternFilled) popState();
            return;
        }
        double dx, dy;
        if (writingMode == 0) {
            // The same sum as glyph by glyph, taken at once: 10 characters with 2 spaces, widths
            // adding up to 5, size 12, character spacing 1 and word spacing 2 give 4 + 10 + 60 =
            // 74 before scaling.
            dx = (state->wordSpacing * spaces + state->charSpacing * chars +
                  state->fontSize * sumX) *
                 state->horizScaling;
            dy = state->fontSize * sumY;
        } else {
            dx = state->fontSize * sumX;
            dy = state->wordSpacing * spaces + state->charSpacing * chars +
                 state->fontSize * sumY;
        }
        device->drawWholeString(state.get(), string);
        state->advanceInUserSpace(dx * t[0] + dy * t[2], dx * t[1] + dy * t[3]);
    }

    if (singly) device->endStringShow(state.get());

    if (patternFilled) {
        // Ending the text object makes the glyphs gathered in the clip modes take effect as a
        // clip, so it comes before the fill. The device's position is saved around all this, so
        // that the next string carries on from the end of this one.
        device->saveTextPosition(state.get());
        device->onTextObjectEnd(state.get());
        const double endX = state->currentX + riseX, endY = state->currentY + riseY;
        // Text can run leftwards or downwards, so the start is not always the smaller corner.
        const double xMin = std::fmin(startX, endX), xMax = std::fmax(startX, endX);
        const double yMin = std::fmin(startY, endY), yMax = std::fmax(startY, endY);
        const double* tm = state->textMatrix;
        // The start and end points only span the baseline, so the box is widened to hold the
        // glyphs around it. At size 12 with an identity text matrix both pads are 12, and the box
        // grows by 24 on every side.
        const double padX = std::fmax(std::fabs(state->fontSize * tm[0]),
                                      std::fabs(state->fontSize * tm[2]));
        const double padY = std::fmax(std::fabs(state->fontSize * tm[1]),
                                      std::fabs(state->fontSize * tm[3]));
        state->clipToUserRect(xMin - 2 * padX, yMin - 2 * padY, xMax + 2 * padX,
                              yMax + 2 * padY);
        // The pattern is painted in plain fill mode, not in the clip mode set for the glyphs.
        state->textRender = 0;
        device->onTextRenderChange(state.get());
        fillTextClipWithPattern();
        // Takes away the glyph clip and the box along with the changed mode, so later content is
        // not cut to this string's shape.
        popState();
        device->restoreTextPosition(state.get());
    }

    // Long text brings the next device flush forward.
    const int64_t added = static_cast<int64_t>(operatorCount) + 10 * static_cast<int64_t>(length);
    operatorCount = added > 0x3fffffff ? 0x3fffffff : static_cast<int>(added);
}

// Runs the glyph procedure of each character in the glyph's own matrix.
void ContentInterpreter::showType3Glyphs(ByteString* string, double riseX, double riseY) {
    // The cast relies on the caller having checked that the font is a Type 3 font.
    PdfSimpleFont* font = static_cast<PdfSimpleFont*>(state->font);
    const double* t = state->textMatrix;
    const double* c = state->matrix;
    const double* f = font->fontMatrix;
    // The m values join the text matrix to the current matrix, and the g values put the font
    // matrix and size in front. With a font matrix of 0.001, size 12 and identity elsewhere, g0 is
    // 0.012, so 500 glyph units span 6. Translations are left out here because each glyph gets its
    // own origin in the loop.
    const double m0 = t[0] * c[0] + t[1] * c[2], m1 = t[0] * c[1] + t[1] * c[3];
    const double m2 = t[2] * c[0] + t[3] * c[2], m3 = t[2] * c[1] + t[3] * c[3];
    double g0 = (f[0] * m0 + f[1] * m2) * state->fontSize;
    const double g1 = (f[0] * m1 + f[1] * m3) * state->fontSize;
    double g2 = (f[2] * m0 + f[3] * m2) * state->fontSize;
    const double g3 = (f[2] * m1 + f[3] * m3) * state->fontSize;
    g0 *= state->horizScaling;
    g2 *= state->horizScaling;

    // Invisible text (mode 3) neither fills, strokes nor clips: the glyph
    // procedures, which paint whatever they draw, are not run, and the text
    // only advances.
    const bool painted = state->textRender != 3;
    // Glyph procedures run content of their own, so the parser of the outer content is remembered
    // here and put back at the end.
    PdfObjectParser* outerParser = activeParser;
    const char* bytes = string->cString();
    const int length = string->length();
    // The position is kept in locals because each painted glyph runs in a state frame of its own;
    // the state is updated once that frame is closed.
    double cx = state->currentX, cy = state->currentY;
    DecodedChar ch;
    for (int offset = 0; offset < length; offset += ch.bytes) {
        decodeChar(font, bytes + offset, length - offset, &ch);
        double dx = ch.dx * state->fontSize + state->charSpacing;
        if (ch.isSpace) dx += state->wordSpacing;
        dx *= state->horizScaling;
        const double dy = ch.dy * state->fontSize;
        const double tdx = dx * t[0] + dy * t[2], tdy = dx * t[1] + dy * t[3];
        // Invisible glyphs spend no budget and open no frame. Their total advance is written to
        // the state after the loop.
        if (!painted) {
            cx += tdx;
            cy += tdy;
            continue;
        }
        if (!budget->spendText(1, ch.bytes)) {
            reportStop();
            break;
        }
        const double x = cx + riseX, y = cy + riseY;
        // The glyph's origin in device space, rise included. It has to be worked out before
        // setMatrix puts the glyph's matrix in place of the current one.
        const double ox = x * c[0] + y * c[2] + c[4], oy = x * c[1] + y * c[3] + c[5];

        GraphicsState* saved = openStateFrame();
        state->setMatrix(g0, g1, g2, g3, ox, oy);
        device->onMatrixChange(state.get(), 1, 0, 0, 1, 0, 0);
        const double* h = state->matrix;
        const double ddx = dx * h[0] + dy * h[2], ddy = dx * h[1] + dy * h[3];
        const int code = static_cast<int>(ch.code & 0xff);
        // When this returns true the procedure is not run and endType3Glyph is not called; the
        // text still advances.
        if (!device->beginType3Glyph(state.get(), x, y, ddx, ddy, code, ch.unicode, ch.unicodeCount)) {
            // A glyph procedure showing text in a Type 3 font runs another
            // procedure inside it; past the depth bound nothing more is
            // drawn.
            bool cycle = false;
            // A font whose glyph is already being run further out is not entered again. If a glyph
            // of a font shows text in that same font, the inner glyphs draw nothing but still
            // advance.
            for (const ObjectRef& id : activeType3Fonts) {
                cycle = cycle || (id.number == font->objectId.number &&
                                  id.generation == font->objectId.generation);
            }
            // The work is spent last, so a glyph refused for a cycle or for depth is not charged
            // for a run.
            if (!cycle && type3Depth < kMaxType3Depth && subContentDepth < kMaxSubContentDepth &&
                spendWork(PageWorkBudget::kSubContentRunWork)) {
                PdfObject procedure;
                font->glyphProcedure(code, &procedure);
                PdfDict* fontResources = font->resourcesDict();
                // A font without resources of its own uses those already in force. The pop below
                // tests the same condition, which keeps the two balanced.
                if (fontResources) pushResources(fontResources);
                if (procedure.isStream()) {
                    // The procedure counts its saves from zero, apart from those of the content
                    // around it. If the outer depth is 3, it is 3 again afterwards, whatever the
                    // procedure left unbalanced.
                    const int outerSaveDepth = saveDepth, outerIgnoredSaves = ignoredSaves;
                    saveDepth = ignoredSaves = 0;
                    ++type3Depth;
                    ++subContentDepth;
                    activeType3Fonts.push_back(font->objectId);
                    runGlyphProcedure(&procedure);
                    activeType3Fonts.pop_back();
                    --subContentDepth;
                    --type3Depth;
                    saveDepth = outerSaveDepth;
                    ignoredSaves = outerIgnoredSaves;
                } else {
                    report("Missing or bad Type3 CharProc entry");
                }
                if (fontResources) popResources();
            }
            device->endType3Glyph(state.get());
        }
        // The frame is closed before the new position is stored, so that the position lands in the
        // outer state and not in the glyph's.
        closeStateFrame(saved);
        cx += tdx;
        cy += tdy;
        state->currentX = cx;
        state->currentY = cy;
        // Keeps the path's current point in step with the text position.
        state->getPath()->moveTo(cx, cy);
    }
    if (!painted) {
        state->currentX = cx;
        state->currentY = cy;
        state->getPath()->moveTo(cx, cy);
    }
    activeParser = outerParser;
}
