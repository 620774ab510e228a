// Type 4 PDF function: a program in the PostScript calculator subset
// (ISO 32000-1, 7.10.5), compiled once into a flat code array and run
// against an operand stack of 100 entries for each evaluation.
//
// The exact text the tokenizer consumed is kept (codeString), so that
// PostScript output can write the program out unchanged.
//
// Compiled conditional, at the position p of its first "{":
//   if:     p = op if,     p+2 = block(index after the block); block at p+3
//   ifelse: p = op ifelse, p+1 = block(start of the second block),
//           p+2 = block(index after the second block); first block at p+3
// Every block ends with the return operator.
#pragma once

#include <memory>

#include "content/functions/PdfFunction.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

class ByteString;
class PaidStreamReader;

enum class CalculatorObjectKind : int {
    Boolean = 0,
    Integer = 1,
    Real = 2,
    Operator = 3,
    Block = 4,
};

// 0..39 in byte-wise order of their names, then the three control codes.
enum class CalculatorOp : int {
    Abs, Add, And, Atan, Bitshift, Ceiling, Copy, Cos, Cvi, Cvr, Div, Dup, Eq, Exch, Exp,
    False, Floor, Ge, Gt, Idiv, Index, Le, Ln, Log, Lt, Mod, Mul, Ne, Neg, Not, Or, Pop, Roll,
    Round, Sin, Sqrt, Sub, True, Truncate, Xor,
    If = 40,
    IfElse = 41,
    Return = 42,
};

struct CalculatorObject {
    CalculatorObjectKind kind = CalculatorObjectKind::Integer;
    union {
        bool boolean;
        int integer;
        double real;
        CalculatorOp op;
        int block;
    };
    CalculatorObject() : integer(0) {}
};

constexpr int kCalculatorStackSize = 100;

// The operand stack of one evaluation. It fills downward: the pointer is 100
// when empty and the top entry is at the pointer. Errors (overflow,
// underflow, a wrong kind) are reported and leave the stack unchanged; a pop
// that fails yields false, 0 or 0.0.
class CalculatorStack {
public:
    bool checkOverflow(int n);
    bool checkUnderflow();
    bool checkType(CalculatorObjectKind kind1, CalculatorObjectKind kind2);
    void pushBool(bool b);
    void pushInt(int i);
    void pushReal(double r);
    bool popBool();
    int popInt();
    double popNum();
    void copy(int n);
    void roll(int n, int j);
    void index(int i);
    void pop();

    bool isEmpty() const { return sp == kCalculatorStackSize; }
    int depth() const { return kCalculatorStackSize - sp; }
    // Kinds of the top entry and of the one below it (the stack must hold
    // them).
    bool topIs(CalculatorObjectKind kind) const { return sp < kCalculatorStackSize && stack[sp].kind == kind; }
    bool topTwoAre(CalculatorObjectKind kind) const {
        return sp < kCalculatorStackSize - 1 && stack[sp].kind == kind && stack[sp + 1].kind == kind;
    }
    bool topTwoAreNumbers() const;

private:
    CalculatorObject stack[kCalculatorStackSize];
    int sp = kCalculatorStackSize;
};

class PdfCalculatorFunction : public PdfFunction {
public:
    // The program's text is read through budget's page (paid for before it
    // is decoded) and no further than its bytes left: a longer program
    // fails.
    PdfCalculatorFunction(PdfObject* object, PdfDict* dict, FunctionParseBudget* budget);
    ~PdfCalculatorFunction() override;

    PdfFunctionKind getKind() const override { return PdfFunctionKind::Calculator; }
    void evaluate(const double* in, double* out) override;
    bool isOk() const override { return ok; }
    // The program has no loops: an evaluation runs at most every operator
    // of it once.
    int64_t evaluationSteps() const override { return codeLength > 1 ? codeLength : 1; }
    int64_t heldBytes() const override;

    // Every byte consumed from the stream, from before the opening "{" to the
    // closing "}", comments and white space included.
    const ByteString* getCodeString() const { return codeString.get(); }

    // The compiled program (see the layout above), for writers that rebuild
    // the procedure from what was parsed rather than from the source text.
    // The top-level block starts at 0 and ends with the return operator.
    const CalculatorObject* getCode() const { return code.get(); }
    int getCodeLength() const { return codeLength; }
    // The operator's name in the calculator subset; null for the control codes.
    static const char* getOperatorName(CalculatorOp op);

private:
    // The next token into token; false at the end of the data.
    bool readToken(PaidStreamReader* stream, ByteString* token);
    bool parseCode(PaidStreamReader* stream, int* codePos, int nesting);
    void ensureCapacity(int index);
    void execute(CalculatorStack* stack, int codeIndex);
    void executeOperator(CalculatorStack* stack, CalculatorOp op);

    std::unique_ptr<ByteString> codeString;
    MemArray<CalculatorObject> code;
    int codeCapacity = 0;
    int codeLength = 0;
    FunctionEvaluationCache cache;
    bool ok = false;
};
