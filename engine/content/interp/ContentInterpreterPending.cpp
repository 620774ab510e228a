// "sh": shading paints are not part of the interpreter yet. The operator is
// recognised by the operator table, so its operand is checked and consumed,
// and it draws nothing.
#include "content/interp/ContentInterpreter.h"

void ContentInterpreter::handleShadingPaint(PdfObject*, int) {}
