// Type 2 to Type 1 charstring conversion (Adobe Technical Notes #5177 and
// the Adobe Type 1 Font Format): one forward pass over the Type 2 program,
// subroutines expanded in place, hint replacement, counter masks, flex hints
// and arithmetic dropped, curves and lines re-expressed with the Type 1
// operators.

#include "fontfile/CffFontFile.h"

#include "fontfile/EexecWriter.h"
#include "foundation/ByteString.h"

#include <cmath>
#include <memory>

namespace {

// Type 1 charstring operator bytes.
const char t1Hstem = 1;
const char t1Vstem = 3;
const char t1Vmoveto = 4;
const char t1Rlineto = 5;
const char t1Hlineto = 6;
const char t1Vlineto = 7;
const char t1Rrcurveto = 8;
const char t1Closepath = 9;
const char t1Hsbw = 13;
const char t1Endchar = 14;
const char t1Rmoveto = 21;
const char t1Hmoveto = 22;
const char t1Vhcurveto = 30;
const char t1Hvcurveto = 31;

// The lenIV bytes put in front of every charstring.
const char lenIvBytes[charstringLenIV] = {};

// Upper bound on the number of hints a mask length is computed from; far
// more than any charstring can declare legitimately.
const int maxHintCount = 1 << 16;

// Writes the five-byte form of a Type 1 integer, the marker 255 and then the value with its high
// byte first: 256 becomes ff 00 00 01 00. In Type 2 the same marker introduces a 16.16 fraction,
// so such operands cannot be copied over as bytes.
void appendInt32(ByteString* out, unsigned int v) {
    out->appendChar(static_cast<char>(0xff));
    out->appendChar(static_cast<char>(v >> 24));
    out->appendChar(static_cast<char>(v >> 16));
    out->appendChar(static_cast<char>(v >> 8));
    out->appendChar(static_cast<char>(v));
}

// Type 2 stores subroutine numbers with this bias subtracted, so that more of them fit the short
// number forms. With fewer than 1240 subroutines, operand -107 means number 0. parse uses the same
// limits for globalSubrBias, and the two must agree.
int subrBias(int count) {
    if (count < 1240) return 107;
    if (count < 33900) return 1131;
    return 32768;
}

}  // namespace

// Writes one operand in the shortest Type 1 form that holds it. isReal comes from how the number
// was encoded, not from its value, so a whole number read as a fraction still takes the div form.
void CffFontFile::convertNumber(double x, int isReal, ByteString* out) {
    if (isReal) {
        // A fraction is carried as (x * 256) / 256 with the div operator. The
        // 32-bit numerator holds values up to 2^23; beyond that the value is
        // written as the nearest integer that fits, which keeps the glyph's
        // geometry rather than dropping the operand.
        if (std::isfinite(x) && x >= -8388608.0 && x < 8388608.0) {
            // The scaled value is cut toward zero, which keeps steps of 1/256. 0.5 becomes 128 256
            // div, where 12 12 is the div operator.
            const int y = static_cast<int>(x * 256);
            appendInt32(out, static_cast<unsigned int>(y));
            appendInt32(out, 256);
            out->appendChar(12);
            out->appendChar(12);
            return;
        }
    }
    const int y = doubleToInt(x);
    if (y >= -107 && y <= 107) {
        out->appendChar(static_cast<char>(y + 139));
    } else if (y >= 108 && y <= 1131) {
        // For 500, y - 108 is 392, which gives the bytes 248 and 136. Reading back, (248 - 247) *
        // 256 + 136 + 108 is 500.
        out->appendChar(static_cast<char>(((y - 108) >> 8) + 247));
        out->appendChar(static_cast<char>((y - 108) & 255));
    } else if (y >= -1131 && y <= -108) {
        // The negative form mirrors the positive one: -500 gives 252 and 136.
        out->appendChar(static_cast<char>(((-y - 108) >> 8) + 251));
        out->appendChar(static_cast<char>((-y - 108) & 255));
    } else {
        appendInt32(out, static_cast<unsigned int>(y));
    }
}

// Writes the hsbw that starts a Type 1 charstring. A width found in the charstring is a difference
// from nominalWidthX, so an operand of 20 with a nominal width of 500 gives 0 520 hsbw. Without
// one, defaultWidthX is used as it stands.
void CffFontFile::convertGlyphWidth(int hasWidth, ByteString* out, const CffPrivateDict* priv) {
    double width;
    int widthReal;
    if (hasWidth) {
        width = priv->nominalWidthX + operandValue(0);
        widthReal = priv->nominalWidthXReal | operandReal(0);
        // The width sits below the operator's own operands. Moving the rest down lets each
        // operator read from index 0, but it changes operandCount, so a count taken earlier is
        // stale after this.
        for (int i = 1; i < operandCount && i < operandStackSize; ++i) operands[i - 1] = operands[i];
        if (operandCount > 0) --operandCount;
    } else {
        width = priv->defaultWidthX;
        widthReal = priv->defaultWidthXReal;
    }
    // The side bearing is written as 0 because the first Type 2 move starts from the origin, and
    // Type 1 starts from the side bearing point.
    convertNumber(0, 0, out);
    convertNumber(width, widthReal, out);
    out->appendChar(t1Hsbw);
}

// Type 2 closes a subpath implicitly at the next move or at the end of the glyph, while Type 1
// needs an operator for it. pathOpen is set by the line and curve operators, so two moves in a row
// produce no closepath.
void CffFontFile::closePath(ByteString* out) {
    if (pathOpen) out->appendChar(t1Closepath);
    pathOpen = 0;
}

// Converts a whole glyph when top is set, and a subroutine body otherwise. A subroutine must
// inherit the operand stack, hint count and width state of its caller, so those are reset for a
// whole glyph only.
void CffFontFile::convertGlyph(int pos, int charstringLength, ByteString* out,
                               const CffIndex* localSubrs, const CffPrivateDict* priv, int top) {
    const int start = out->length();
    if (top) {
        out->appendBytes(lenIvBytes, charstringLenIV);
        operandCount = 0;
        hintCount = 0;
        widthPending = 1;
        pathOpen = 0;
        subrDepth = 0;
    }
    convertCharstring(pos, charstringLength, out, localSubrs, priv);
    // Encryption waits until the expanded subroutines are in place, because each encrypted byte
    // depends on the ones before it. It begins at start and leaves earlier contents of out alone.
    if (top) encryptCharstring(out, start);
}

// Expands a subroutine at the point of the call. An unusable number or a damaged entry is skipped
// without output, and the rest of the glyph still converts.
void CffFontFile::callSubroutine(const CffIndex* subrs, int bias, ByteString* out,
                                 const CffIndex* localSubrs, const CffPrivateDict* priv) {
    if (operandCount < 1) return;
    // Only the subroutine number is removed. The operands below it remain for the subroutine to
    // use.
    --operandCount;
    if (!subrs) return;
    // The sum is formed in 64 bits because operandInt can return values near the limits of int.
    const long long number = static_cast<long long>(operandInt(operandCount)) + bias;
    if (number < 0 || number >= subrs->count) return;
    // Type 2 charstrings nest subroutines at most ten deep; a deeper call
    // (a recursive subroutine, say) is skipped.
    if (subrDepth >= maxSubrDepth) return;
    // A local flag keeps a bad subroutine entry from marking the whole font as failed.
    int ok = 1;
    CffIndexEntry e;
    indexEntry(subrs, static_cast<int>(number), &e, &ok);
    if (!ok) return;
    ++subrDepth;
    convertGlyph(e.pos, e.length, out, localSubrs, priv, 0);
    --subrDepth;
}

// Reads numbers onto the operand stack until an operator arrives, then writes the Type 1
// equivalent from the bottom of the stack upward. Subroutine calls come back here through
// callSubroutine and convertGlyph, and share the stack and the output.
void CffFontFile::convertCharstring(int pos, int charstringLength, ByteString* out,
                                    const CffIndex* localSubrs, const CffPrivateDict* priv) {
    const long long end = static_cast<long long>(pos) + charstringLength;
    int p = pos;
    auto a = [this](int i) { return operandValue(i); };
    auto real = [this](int i) { return operandReal(i); };
    auto emit = [&](int i) { convertNumber(operandValue(i), operandReal(i), out); };
    auto zero = [&]() { convertNumber(0, 0, out); };
    // The width can appear only before the first operator that clears the stack, so the first call
    // settles it and later calls do nothing. Each operator decides from its operand count whether
    // there is one operand too many.
    auto width = [&](bool hasWidth) {
        if (widthPending) {
            widthPending = 0;
            convertGlyphWidth(hasWidth ? 1 : 0, out, priv);
        }
    };
    // A hint takes two operands, an edge and a width. The limit keeps the running count from
    // overflowing in a long charstring.
    auto addHints = [&](int count) {
        hintCount += count / 2;
        if (hintCount > maxHintCount) hintCount = maxHintCount;
    };

    while (p < end) {
        // Every item read counts against the font's budget, so that nested
        // subroutine calls cannot multiply the work without bound.
        if (workBudget <= 0) return;
        --workBudget;
        int ok = 1;
        p = readOperand(p, 1, &ok);
        if (!ok) return;
        if (operands[operandCount - 1].isNumber) continue;
        // Numbers and operators go onto the same stack, so the operator is taken off before its
        // operands are counted.
        --operandCount;
        const int op = operands[operandCount].op;
        int count = operandCount;
        bool resetStack = true;

        switch (op) {
        case 1:   // hstem
        case 3: {  // vstem
            width(count % 2 == 1);
            count = operandCount;
            // Type 2 gives each stem relative to the end of the previous one, while Type 1 wants
            // positions from the origin, so d adds them up. Operands 10 20 30 40 give 10 20 hstem
            // and 60 40 hstem.
            double d = 0;
            int dReal = 0;
            for (int i = 0; i < count; i += 2) {
                const double lo = a(i);
                const double w = a(i + 1);
                dReal |= real(i) | real(i + 1);
                if (w < 0) {
                    // A negative width is turned into a positive one measured from the lower edge:
                    // 100 -20 becomes 80 20. d already includes the width here, so it is not added
                    // again.
                    d += lo + w;
                    convertNumber(d, dReal, out);
                    convertNumber(-w, real(i + 1), out);
                } else {
                    d += lo;
                    convertNumber(d, dReal, out);
                    convertNumber(w, real(i + 1), out);
                    d += w;
                }
                out->appendChar(op == 1 ? t1Hstem : t1Vstem);
            }
            addHints(count);
            break;
        }
        case 4:  // vmoveto
            // The width has to be written before closePath and the move, since hsbw must come
            // first in a Type 1 charstring.
            width(count == 2);
            closePath(out);
            emit(0);
            out->appendChar(t1Vmoveto);
            break;
        case 5:  // rlineto
            for (int i = 0; i < count; i += 2) {
                emit(i);
                emit(i + 1);
                out->appendChar(t1Rlineto);
            }
            pathOpen = 1;
            break;
        case 6:  // hlineto
        case 7:  // vlineto
            for (int k = 0; k < count; ++k) {
                emit(k);
                // Directions alternate, starting with the one the operator names. Three operands
                // of hlineto give a horizontal, a vertical and a horizontal line.
                const bool horizontal = (k % 2 == 0) == (op == 6);
                out->appendChar(horizontal ? t1Hlineto : t1Vlineto);
            }
            pathOpen = 1;
            break;
        case 8:  // rrcurveto
            for (int i = 0; i < count; i += 6) {
                for (int j = 0; j < 6; ++j) emit(i + j);
                out->appendChar(t1Rrcurveto);
            }
            pathOpen = 1;
            break;
        case 10:  // callsubr
            callSubroutine(localSubrs, localSubrs ? subrBias(localSubrs->count) : 0, out, localSubrs,
                           priv);
            // The stack is kept, because a subroutine may leave operands for the code after the
            // call.
            resetStack = false;
            break;
        case 11:  // return
            resetStack = false;
            break;
        case 14:  // endchar
            // endchar takes no operands, or four for an accented character, so a count of 1 or 5
            // includes the width.
            width(count == 1 || count == 5);
            count = operandCount;
            closePath(out);
            if (count == 4) {
                // With four operands this becomes seac (12 6). Its extra first operand, the
                // accent's side bearing, is 0 to match the 0 in hsbw. seac ends the character
                // itself, so no endchar follows.
                zero();
                for (int i = 0; i < 4; ++i) emit(i);
                out->appendChar(12);
                out->appendChar(6);
            } else if (count == 0) {
                out->appendChar(t1Endchar);
            }
            break;
        case 15:
            // Writes nothing of its own, but an operand present here is still taken as the width
            // if that is pending.
            width(count > 0);
            break;
        case 18:  // hstemhm
        case 23:  // vstemhm
            width(count % 2 == 1);
            // These stems are counted and not written. The count is needed to find the length of
            // the masks that follow.
            addHints(operandCount);
            break;
        case 19:  // hintmask
        case 20: {  // cntrmask
            width(count % 2 == 1);
            // Operands in front of a mask are vertical stems whose operator was left out, so they
            // must be counted before the mask length is computed.
            if (operandCount > 0) addHints(operandCount);
            // The mask has one bit for each hint, rounded up to whole bytes: 9 hints take 2. A
            // wrong count would cause mask bytes to be read as operators.
            const long long skipped = static_cast<long long>(p) + (hintCount + 7) / 8;
            p = skipped > end ? static_cast<int>(end) : static_cast<int>(skipped);
            break;
        }
        case 21:  // rmoveto
            width(count == 3);
            closePath(out);
            emit(0);
            emit(1);
            out->appendChar(t1Rmoveto);
            break;
        case 22:  // hmoveto
            width(count == 2);
            closePath(out);
            emit(0);
            out->appendChar(t1Hmoveto);
            break;
        case 24: {  // rcurveline
            // The last two operands belong to the line. With 14 operands, curves start at 0 and 6,
            // and the line uses 12 and 13.
            int i = 0;
            for (; i < count - 2; i += 6) {
                for (int j = 0; j < 6; ++j) emit(i + j);
                out->appendChar(t1Rrcurveto);
            }
            emit(i);
            emit(i + 1);
            out->appendChar(t1Rlineto);
            pathOpen = 1;
            break;
        }
        case 25: {  // rlinecurve
            // The last six operands belong to the curve. With 10 operands, lines start at 0 and 2,
            // and the curve at 4.
            int i = 0;
            for (; i < count - 6; i += 2) {
                emit(i);
                emit(i + 1);
                out->appendChar(t1Rlineto);
            }
            for (int j = 0; j < 6; ++j) emit(i + j);
            out->appendChar(t1Rrcurveto);
            pathOpen = 1;
            break;
        }
        case 26: {  // vvcurveto
            int i = 0;
            // An odd count means that operand 0 is a horizontal start offset, which applies to the
            // first curve only.
            if (count % 2 == 1) {
                emit(0);
                emit(1);
                emit(2);
                emit(3);
                zero();
                emit(4);
                out->appendChar(t1Rrcurveto);
                i = 5;
            }
            for (; i < count; i += 4) {
                zero();
                emit(i);
                emit(i + 1);
                emit(i + 2);
                zero();
                emit(i + 3);
                out->appendChar(t1Rrcurveto);
            }
            pathOpen = 1;
            break;
        }
        case 27: {  // hhcurveto
            int i = 0;
            // Here the extra operand is the vertical start offset. It comes first in Type 2 but
            // second in rrcurveto, hence the order 1, 0.
            if (count % 2 == 1) {
                emit(1);
                emit(0);
                emit(2);
                emit(3);
                emit(4);
                zero();
                out->appendChar(t1Rrcurveto);
                i = 5;
            }
            for (; i < count; i += 4) {
                emit(i);
                zero();
                emit(i + 1);
                emit(i + 2);
                emit(i + 3);
                zero();
                out->appendChar(t1Rrcurveto);
            }
            pathOpen = 1;
            break;
        }
        case 29:  // callgsubr
            // The local subroutines are passed along because a global subroutine can call local
            // ones.
            callSubroutine(&globalSubrIndex, globalSubrBias, out, localSubrs, priv);
            resetStack = false;
            break;
        case 30:    // vhcurveto
        case 31: {  // hvcurveto
            // The curves alternate between starting vertical and horizontal;
            // vhcurveto starts vertical.
            const bool startVertical = op == 30;
            int k = 0;
            // Stops early when exactly five operands are left, as the last curve then has an extra
            // end offset. With 9 operands one curve is written and k stops at 4; with 8, both
            // curves are written here.
            for (; k < count && k != count - 5; k += 4) {
                for (int j = 0; j < 4; ++j) emit(k + j);
                const bool vertical = (k % 8 == 0) == startVertical;
                out->appendChar(vertical ? t1Vhcurveto : t1Hvcurveto);
            }
            if (k == count - 5) {
                const bool vertical = (k % 8 == 0) == startVertical;
                // The extra offset means the curve no longer ends straight along an axis, so it
                // needs rrcurveto. For a horizontal start, the last two operands arrive as y then
                // x and are swapped.
                if (vertical) {
                    zero();
                    emit(k);
                    emit(k + 1);
                    emit(k + 2);
                    emit(k + 3);
                    emit(k + 4);
                } else {
                    emit(k);
                    zero();
                    emit(k + 1);
                    emit(k + 2);
                    emit(k + 4);
                    emit(k + 3);
                }
                out->appendChar(t1Rrcurveto);
            }
            pathOpen = 1;
            break;
        }
        case 3072 + 34:  // hflex
            emit(0);
            zero();
            emit(1);
            emit(2);
            emit(3);
            zero();
            out->appendChar(t1Rrcurveto);
            emit(4);
            zero();
            emit(5);
            // The flex ends at the height it started from, so the second curve undoes the vertical
            // offset of the first.
            convertNumber(-a(2), real(2), out);
            emit(6);
            zero();
            out->appendChar(t1Rrcurveto);
            pathOpen = 1;
            break;
        case 3072 + 35:  // flex
            // The twelve offsets are written as two ordinary curves. The flex depth, operand 12,
            // is not used.
            for (int j = 0; j < 6; ++j) emit(j);
            out->appendChar(t1Rrcurveto);
            for (int j = 6; j < 12; ++j) emit(j);
            out->appendChar(t1Rrcurveto);
            pathOpen = 1;
            break;
        case 3072 + 36:  // hflex1
            for (int j = 0; j < 5; ++j) emit(j);
            zero();
            out->appendChar(t1Rrcurveto);
            emit(5);
            zero();
            emit(6);
            emit(7);
            emit(8);
            // The last vertical offset is not stored. It is the negated sum of the earlier ones,
            // which brings the curve back to its starting height.
            convertNumber(-(a(1) + a(3) + a(7)), real(1) | real(3) | real(7), out);
            out->appendChar(t1Rrcurveto);
            pathOpen = 1;
            break;
        case 3072 + 37: {  // flex1
            for (int j = 0; j < 6; ++j) emit(j);
            out->appendChar(t1Rrcurveto);
            for (int j = 6; j < 10; ++j) emit(j);
            const double dx = a(0) + a(2) + a(4) + a(6) + a(8);
            const double dy = a(1) + a(3) + a(5) + a(7) + a(9);
            // Operand 10 runs along the axis with the larger total, and the other axis returns to
            // its start. With totals of 50 and 3, the curve ends with operand 10 and -3.
            if (std::fabs(dx) > std::fabs(dy)) {
                emit(10);
                convertNumber(-dy, real(1) | real(3) | real(5) | real(7) | real(9), out);
            } else {
                convertNumber(-dx, real(0) | real(2) | real(4) | real(6) | real(8), out);
                emit(10);
            }
            out->appendChar(t1Rrcurveto);
            pathOpen = 1;
            break;
        }
        default:
            break;
        }
        // Other operators clear the stack, including unknown ones, so leftover operands do not
        // reach the next operator.
        if (resetStack) operandCount = 0;
    }
}

void CffFontFile::writeEexec(EexecWriter* writer, const char* text) {
    writer->writeText(text);
}

void CffFontFile::writeEexecCharstring(EexecWriter* writer, const char* data, int count) {
    writer->writeBytes(data, count);
}

// The charstring is built before anything is written, because its length, which includes the lenIV
// bytes, stands in front of the data. The data goes out by count, as encrypted bytes may include
// zeros.
void CffFontFile::writeEncryptedGlyph(EexecWriter* writer, const char* glyphName, int pos,
                                      int charstringLength, const CffIndex* localSubrs,
                                      const CffPrivateDict* priv) {
    std::unique_ptr<ByteString> charstring(new ByteString());
    convertGlyph(pos, charstringLength, charstring.get(), localSubrs, priv, 1);
    std::unique_ptr<ByteString> head(ByteString::format("/{0:s} {1:d} RD ", glyphName, charstring->length()));
    writeEexec(writer, head->cString());
    writeEexecCharstring(writer, charstring->cString(), charstring->length());
    writeEexec(writer, " ND\n");
}
