// The operator table of the content interpreter: one row per operator,
// sorted by the byte values of the names, with the
// operand count (n: exactly n are used; -n: at most n) and the kind each
// operand must have.
#include "content/interp/ContentInterpreter.h"

namespace {
// These short aliases keep a table row on one line, and the unnamed namespace keeps them out of
// other translation units. An integer is asked for only where the operand picks a numbered style:
// the line cap (J), the line join (j) and the text rendering mode (Tr).
constexpr OperandKind I = OperandKind::Integer;
constexpr OperandKind N = OperandKind::Number;
// In the row for the double quote the string comes third, after the two spacing numbers, so the
// kinds follow the order in which the operands are written.
constexpr OperandKind S = OperandKind::String;
constexpr OperandKind Nm = OperandKind::Name;
// This covers the array itself and not its elements. A TJ array mixes strings with position
// adjustments, which a row here has no way to describe.
constexpr OperandKind A = OperandKind::Array;
// In BDC and DP the second operand is a property list, which PDF lets a page write in place as a
// dictionary or name as a resource.
constexpr OperandKind D = OperandKind::DictOrName;
// SCN and scn take colour components and, for a pattern, its name after them. The name's position
// varies with the number of components, so each of the 33 slots admits both kinds, and the row
// alone does not enforce that a name comes last.
constexpr OperandKind NN = OperandKind::NumberOrName;
// Fills the one listed slot in rows whose count is 0.
constexpr OperandKind X = OperandKind::None;
}  // namespace

// A new row must go in its byte position: capitals before small letters, and a name before longer
// ones that begin with it, as in B, B*, BDC. A row lists as many kinds as its count without the
// sign, so a changed count needs a changed list. The counts of SC and sc are negative because the
// colour space decides how many components there are: one for gray, three for RGB, four for CMYK.
// BMC and BDC share a handler, as do MP and DP, so those handlers must cope with one operand or
// two.
const ContentOperator ContentInterpreter::operatorTable[] = {
    {"\"", 3, {N, N, S}, &ContentInterpreter::handleSpacedNextLineShow},
    {"'", 1, {S}, &ContentInterpreter::handleNextLineShow},
    {"B", 0, {X}, &ContentInterpreter::handleFillStroke},
    {"B*", 0, {X}, &ContentInterpreter::handleEvenOddFillStroke},
    {"BDC", 2, {Nm, D}, &ContentInterpreter::handleBeginMarkedContent},
    {"BI", 0, {X}, &ContentInterpreter::handleInlineImageBegin},
    {"BMC", 1, {Nm}, &ContentInterpreter::handleBeginMarkedContent},
    {"BT", 0, {X}, &ContentInterpreter::handleTextObjectBegin},
    {"BX", 0, {X}, &ContentInterpreter::handleCompatibilityBegin},
    {"CS", 1, {Nm}, &ContentInterpreter::handleStrokeColorSpace},
    {"DP", 2, {Nm, D}, &ContentInterpreter::handleMarkedPoint},
    {"Do", 1, {Nm}, &ContentInterpreter::handlePaintXObject},
    {"EI", 0, {X}, &ContentInterpreter::handleInlineImageEnd},
    {"EMC", 0, {X}, &ContentInterpreter::handleEndMarkedContent},
    {"ET", 0, {X}, &ContentInterpreter::handleTextObjectEnd},
    {"EX", 0, {X}, &ContentInterpreter::handleCompatibilityEnd},
    {"F", 0, {X}, &ContentInterpreter::handleFill},
    {"G", 1, {N}, &ContentInterpreter::handleStrokeGray},
    {"ID", 0, {X}, &ContentInterpreter::handleInlineImageData},
    {"J", 1, {I}, &ContentInterpreter::handleLineCap},
    {"K", 4, {N, N, N, N}, &ContentInterpreter::handleStrokeCmyk},
    {"M", 1, {N}, &ContentInterpreter::handleMiterLimit},
    {"MP", 1, {Nm}, &ContentInterpreter::handleMarkedPoint},
    {"Q", 0, {X}, &ContentInterpreter::handleRestore},
    {"RG", 3, {N, N, N}, &ContentInterpreter::handleStrokeRgb},
    {"S", 0, {X}, &ContentInterpreter::handleStroke},
    {"SC", -4, {N, N, N, N}, &ContentInterpreter::handleStrokeColor},
    {"SCN", -33, {NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN}, &ContentInterpreter::handleStrokeColorN},
    {"T*", 0, {X}, &ContentInterpreter::handleNextLine},
    {"TD", 2, {N, N}, &ContentInterpreter::handleMoveTextSetLeading},
    {"TJ", 1, {A}, &ContentInterpreter::handleShowPositioned},
    {"TL", 1, {N}, &ContentInterpreter::handleTextLeading},
    {"Tc", 1, {N}, &ContentInterpreter::handleCharSpacing},
    {"Td", 2, {N, N}, &ContentInterpreter::handleMoveText},
    {"Tf", 2, {Nm, N}, &ContentInterpreter::handleFontAndSize},
    {"Tj", 1, {S}, &ContentInterpreter::handleShowText},
    {"Tm", 6, {N, N, N, N, N, N}, &ContentInterpreter::handleTextMatrix},
    {"Tr", 1, {I}, &ContentInterpreter::handleTextRender},
    {"Ts", 1, {N}, &ContentInterpreter::handleTextRise},
    {"Tw", 1, {N}, &ContentInterpreter::handleWordSpacing},
    {"Tz", 1, {N}, &ContentInterpreter::handleHorizScaling},
    {"W", 0, {X}, &ContentInterpreter::handleClip},
    {"W*", 0, {X}, &ContentInterpreter::handleEvenOddClip},
    {"b", 0, {X}, &ContentInterpreter::handleCloseFillStroke},
    {"b*", 0, {X}, &ContentInterpreter::handleCloseEvenOddFillStroke},
    {"c", 6, {N, N, N, N, N, N}, &ContentInterpreter::handleCurveTo},
    {"cm", 6, {N, N, N, N, N, N}, &ContentInterpreter::handleConcatMatrix},
    {"cs", 1, {Nm}, &ContentInterpreter::handleFillColorSpace},
    {"d", 2, {A, N}, &ContentInterpreter::handleLineDash},
    {"d0", 2, {N, N}, &ContentInterpreter::handleType3Width},
    {"d1", 6, {N, N, N, N, N, N}, &ContentInterpreter::handleType3WidthBox},
    {"f", 0, {X}, &ContentInterpreter::handleFill},
    {"f*", 0, {X}, &ContentInterpreter::handleEvenOddFill},
    {"g", 1, {N}, &ContentInterpreter::handleFillGray},
    {"gs", 1, {Nm}, &ContentInterpreter::handleExtGState},
    {"h", 0, {X}, &ContentInterpreter::handleClosePath},
    {"i", 1, {N}, &ContentInterpreter::handleFlatness},
    {"j", 1, {I}, &ContentInterpreter::handleLineJoin},
    {"k", 4, {N, N, N, N}, &ContentInterpreter::handleFillCmyk},
    {"l", 2, {N, N}, &ContentInterpreter::handleLineTo},
    {"m", 2, {N, N}, &ContentInterpreter::handleMoveTo},
    {"n", 0, {X}, &ContentInterpreter::handleEndPath},
    {"q", 0, {X}, &ContentInterpreter::handleSave},
    {"re", 4, {N, N, N, N}, &ContentInterpreter::handleRectangle},
    {"rg", 3, {N, N, N}, &ContentInterpreter::handleFillRgb},
    {"ri", 1, {Nm}, &ContentInterpreter::handleRenderingIntent},
    {"s", 0, {X}, &ContentInterpreter::handleCloseStroke},
    {"sc", -4, {N, N, N, N}, &ContentInterpreter::handleFillColor},
    {"scn", -33, {NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN, NN}, &ContentInterpreter::handleFillColorN},
    {"sh", 1, {Nm}, &ContentInterpreter::handleShadingPaint},
    {"v", 4, {N, N, N, N}, &ContentInterpreter::handleCurveToFromCurrent},
    {"w", 1, {N}, &ContentInterpreter::handleLineWidth},
    {"y", 4, {N, N, N, N}, &ContentInterpreter::handleCurveToToEnd},
};

// Dividing the table's bytes by one row's gives the row count, 73 for the rows above, and it
// follows when a row is added or removed. It has to stay below the table in this file, because
// sizeof needs the array's full length, which the initialiser sets.
const int ContentInterpreter::operatorTableSize =
    static_cast<int>(sizeof operatorTable / sizeof operatorTable[0]);
