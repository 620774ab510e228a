/*
 * Compiles the text of a PostScript calculator function into a flat array of CalculatorObject
 * entries and runs that array on a small operand stack. The constructor reads tokens through a
 * paid stream, and parseCode turns them into numbers, operators and jump positions, recursing once
 * for each nested block. evaluate pushes the inputs, lets execute walk the array from entry 0 and
 * pops the outputs in reverse, with a cache in front. Errors met while parsing leave the function
 * without ok set, while stack and type errors met while running are reported and execution goes
 * on.
 */
#include "content/functions/PdfCalculatorFunction.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "content/interp/PaidStreamReader.h"
#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"
#include "foundation/Saturate.h"

namespace {

// Operator names in byte-wise order, matching CalculatorOp 0..39.
const char* const kOperatorNames[] = {
    "abs",   "add",  "and",  "atan", "bitshift", "ceiling", "copy",     "cos",  "cvi", "cvr",
    "div",   "dup",  "eq",   "exch", "exp",      "false",   "floor",    "ge",   "gt",  "idiv",
    "index", "le",   "ln",   "log",  "lt",       "mod",     "mul",      "ne",   "neg", "not",
    "or",    "pop",  "roll", "round", "sin",     "sqrt",    "sub",      "true", "truncate",
    "xor",
};
constexpr int kOperatorCount = 40;

// Deepest nesting of { } blocks; parsing and execution recurse once per
// level.
constexpr int kMaxBlockNesting = 100;

// The trigonometric operators work in degrees, the C++ library functions in radians.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

bool isWhite(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}
bool isDigit(int c) { return c >= '0' && c <= '9'; }
// A minus sign counts anywhere in a number, not just in front, so "1-2" is read as a single token,
// of which numberValue uses only the leading 1.
bool isNumberChar(int c) { return isDigit(c) || c == '.' || c == '-'; }
bool isAlnum(int c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Wrapping 32-bit arithmetic, done in unsigned form.
int wrap(uint32_t v) { return static_cast<int>(v); }

// The value of a number token: the longest prefix made of an optional minus
// sign, digits and (for a real) one decimal point with digits; 0 without such
// a prefix. An integer too large for 32 bits becomes a real, as in
// PostScript.
CalculatorObject numberValue(const ByteString& token) {
    // Examples: "-12.50" becomes the real -12.5, ".5" is rewritten as "0.5", "4." stays a real
    // because of its point, and "2147483648" turns into a real because it is one above the 32-bit
    // range. A lone "-" gives the text "-0" and so the integer 0.
    const char* s = token.cString();
    const int length = token.length();
    const bool isReal = std::memchr(s, '.', static_cast<size_t>(length)) != nullptr;
    int pos = 0;
    const bool negative = pos < length && s[pos] == '-';
    if (negative) ++pos;
    const int intStart = pos;
    while (pos < length && isDigit(s[pos])) ++pos;
    const int intEnd = pos;
    int fracStart = pos, fracEnd = pos;
    if (isReal && pos < length && s[pos] == '.') {
        fracStart = ++pos;
        while (pos < length && isDigit(s[pos])) ++pos;
        fracEnd = pos;
    }
    // A clean text "-D.D" for the locale-independent conversion.
    std::string text;
    if (negative) text += '-';
    if (intEnd > intStart) {
        text.append(s + intStart, static_cast<size_t>(intEnd - intStart));
    } else {
        text += '0';
    }
    if (fracEnd > fracStart) {
        text += '.';
        text.append(s + fracStart, static_cast<size_t>(fracEnd - fracStart));
    }
    CalculatorObject obj;
    // std::from_chars leaves this variable untouched when the value is out of range, so the branch
    // below has to choose the result from the digits.
    double real = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), real);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large for a double (too small ones read as 0).
        const bool large = intEnd > intStart && s[intStart] != '0';
        real = large ? (negative ? -HUGE_VAL : HUGE_VAL) : 0.0;
    }
    if (!isReal && real >= -2147483648.0 && real <= 2147483647.0) {
        obj.kind = CalculatorObjectKind::Integer;
        obj.integer = static_cast<int>(real);
    } else {
        obj.kind = CalculatorObjectKind::Real;
        obj.real = real;
    }
    return obj;
}

// Binary search over kOperatorNames, which works only while the table stays sorted byte by byte.
// The index found is cast straight to CalculatorOp, so a new name must take the same place in the
// table and in the enumeration. "if" and "ifelse" are absent on purpose of the grammar: parseCode
// accepts them only after a block, and elsewhere they give -1 and are reported as unknown.
int findOperator(const ByteString& token) {
    int lo = 0, hi = kOperatorCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int cmp = token.compareCString(kOperatorNames[mid]);
        if (cmp == 0) return mid;
        if (cmp < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return -1;
}

}  // namespace

// ---- Operand stack ----

bool CalculatorStack::checkOverflow(int n) {
    // The stack fills from the end of the array towards index 0, so sp is both the index of the
    // top entry and the number of free slots. With sp at 3, three more values fit and a fourth is
    // refused.
    if (n > sp) {
        engineError(ErrorKind::SyntaxError, -1, "Stack overflow in PostScript function");
        return false;
    }
    return true;
}

bool CalculatorStack::checkUnderflow() {
    // With sp one past the last slot the stack is empty, and stack[sp] must not be read. The pop
    // methods therefore run this test before checkType, which reads that entry.
    if (sp == kCalculatorStackSize) {
        engineError(ErrorKind::SyntaxError, -1, "Stack underflow in PostScript function");
        return false;
    }
    return true;
}

// Passing the same kind twice asks for exactly that kind; popNum passes Integer and Real to accept
// either. The caller must have made sure that the stack is not empty.
bool CalculatorStack::checkType(CalculatorObjectKind kind1, CalculatorObjectKind kind2) {
    if (stack[sp].kind != kind1 && stack[sp].kind != kind2) {
        engineError(ErrorKind::SyntaxError, -1, "Type mismatch in PostScript function");
        return false;
    }
    return true;
}

bool CalculatorStack::topTwoAreNumbers() const {
    auto number = [](const CalculatorObject& o) {
        return o.kind == CalculatorObjectKind::Integer || o.kind == CalculatorObjectKind::Real;
    };
    // The bound on sp requires at least two entries, since stack[sp + 1] would otherwise lie past
    // the end of the array.
    return sp < kCalculatorStackSize - 1 && number(stack[sp]) && number(stack[sp + 1]);
}

// The push methods drop the value after reporting when the stack is full, so the entries already
// there stay intact.
void CalculatorStack::pushBool(bool b) {
    if (!checkOverflow(1)) return;
    --sp;
    stack[sp].kind = CalculatorObjectKind::Boolean;
    stack[sp].boolean = b;
}

void CalculatorStack::pushInt(int i) {
    if (!checkOverflow(1)) return;
    --sp;
    stack[sp].kind = CalculatorObjectKind::Integer;
    stack[sp].integer = i;
}

void CalculatorStack::pushReal(double r) {
    if (!checkOverflow(1)) return;
    --sp;
    stack[sp].kind = CalculatorObjectKind::Real;
    stack[sp].real = r;
}

// On an empty stack or a wrong kind the result is false and sp does not move, so a mismatched
// operand stays on top for whatever runs next. popInt and popNum behave the same way, returning 0.
bool CalculatorStack::popBool() {
    if (!checkUnderflow() || !checkType(CalculatorObjectKind::Boolean, CalculatorObjectKind::Boolean)) {
        return false;
    }
    return stack[sp++].boolean;
}

// Reals are not converted, even whole ones: a count of 2.0 for "copy" or "roll" is a type mismatch
// until the program applies "cvi".
int CalculatorStack::popInt() {
    if (!checkUnderflow() || !checkType(CalculatorObjectKind::Integer, CalculatorObjectKind::Integer)) {
        return 0;
    }
    return stack[sp++].integer;
}

// Takes integers as well as reals, which is what lets the arithmetic operators mix them: a 3 on
// top comes back as 3.0.
double CalculatorStack::popNum() {
    if (!checkUnderflow() || !checkType(CalculatorObjectKind::Integer, CalculatorObjectKind::Real)) {
        return 0.0;
    }
    const CalculatorObject& top = stack[sp++];
    return top.kind == CalculatorObjectKind::Integer ? top.integer : top.real;
}

void CalculatorStack::copy(int n) {
    // A negative count, or more entries than the stack holds, copies nothing.
    if (n < 0 || n > kCalculatorStackSize - sp) {
        engineError(ErrorKind::SyntaxError, -1, "Stack underflow in PostScript function");
        return;
    }
    if (!checkOverflow(n)) return;
    // Duplicates the top n entries in the same order into the free slots just above them. With sp
    // at 10 and n at 2, slots 10 and 11 go to 8 and 9, and sp becomes 8. Source and target ranges
    // cannot overlap, and a count of 0 changes nothing.
    for (int i = 0; i < n; ++i) stack[sp - n + i] = stack[sp + i];
    sp -= n;
}

void CalculatorStack::roll(int n, int j) {
    // Must come before the modulo below, which would divide by zero for n equal to 0.
    if (n <= 0) return;
    // Widened to 64 bits so that negating the most negative 32-bit j cannot overflow.
    int64_t shift = j;
    if (shift >= 0) {
        shift %= n;
    } else {
        // A negative j is turned into the equivalent positive shift: for n = 3 and j = -1 the
        // remainder is 1, which becomes 3 - 1 = 2.
        shift = (-shift) % n;
        if (shift != 0) shift = n - shift;
    }
    // A window larger than the number of entries held leaves the stack as it is, without a report.
    // This also covers "exch" on fewer than two entries.
    if (shift == 0 || n > kCalculatorStackSize || n > kCalculatorStackSize - sp) return;
    // Each step moves the top entry to the bottom of the n-entry window; the
    // window runs from the top (sp) downward in the stack.
    std::rotate(stack + sp, stack + sp + shift, stack + sp + n);
}

// Position 0 is the top entry, so an index of 0 duplicates it. The range test also rejects an
// empty stack, where even 0 is too large.
void CalculatorStack::index(int i) {
    // Only entries the stack holds can be copied.
    if (i < 0 || i >= kCalculatorStackSize - sp) {
        engineError(ErrorKind::SyntaxError, -1, "Stack underflow in PostScript function");
        return;
    }
    if (!checkOverflow(1)) return;
    // Both positions are relative to the old sp, so the copy has to be made before sp moves.
    stack[sp - 1] = stack[sp + i];
    --sp;
}

void CalculatorStack::pop() {
    if (!checkUnderflow()) return;
    ++sp;
}

// ---- Construction ----

namespace {

// The text ran out inside the program: reported unless it stopped at the
// program's length limit or where the page could not pay (told apart).
void reportEnd(const PaidStreamReader* stream) {
    if (stream->pastLimit() || stream->refused()) return;
    engineError(ErrorKind::SyntaxError, -1, "Unexpected end of PostScript function stream");
}

}  // namespace

// The size FunctionCache::keep weighs against its limits. It counts the capacity of the code
// array, not just the entries in use, because the spare entries occupy memory too. codeString is
// null when construction ended before the program text was read.
int64_t PdfCalculatorFunction::heldBytes() const {
    return int64_t(sizeof(*this)) + (codeString ? codeString->length() : 0) +
           int64_t(codeCapacity) * int64_t(sizeof(CalculatorObject));
}

// Parses the whole program at once. Each early return leaves ok unset; it is set only at the end,
// after the closing brace of the outer block has been reached and a first evaluation has run.
PdfCalculatorFunction::PdfCalculatorFunction(PdfObject* object, PdfDict* dict,
                                             FunctionParseBudget* budget) {
    if (!readDomainAndRange(dict)) return;
    // evaluate clips each output to the range, so a program without one cannot be used.
    if (!hasRange) {
        engineError(ErrorKind::SyntaxError, -1, "Type 4 function is missing range");
        return;
    }
    if (!object->isStream()) {
        engineError(ErrorKind::SyntaxError, -1, "Type 4 function isn't a stream");
        return;
    }
    codeString = std::make_unique<ByteString>();
    // Taken before anything is read, as programBytesLeft is reduced further down. It records
    // whether this program had the full allowance or only what earlier programs of the same parse
    // had left.
    const bool wholeLimit = budget->programBytesLeft >= PageWorkBudget::kMaxCalculatorProgramBytes;
    // Each chunk of the text is paid for before it is decoded; the reader
    // resets the stream and closes it when it goes.
    PaidStreamReader stream(object->getStream(), budget->page,
                            PageWorkBudget::Load::FunctionProgramBytes, budget->programBytesLeft);
    ByteString token;
    // The opening brace is consumed here, so parseCode starts inside the block and ends at the
    // matching closing brace. Text after that brace is not read.
    const bool opened = readToken(&stream, &token) && token.compareCString("{") == 0;
    int codePos = 0;
    const bool parsed = opened && parseCode(&stream, &codePos, 0);
    // The bytes read are deducted whether or not the parse succeeded, so failed programs use up
    // the shared allowance as well.
    budget->programBytesLeft -= stream.bytesRead();
    programBytesCounted = stream.bytesRead();
    if (stream.pastLimit()) {
        // Too long whatever the parse, or for what this parse has left.
        if (!wholeLimit) budget->cutShort = true;
        engineError(ErrorKind::SyntaxError, -1, "PostScript function is too long");
        return;
    }
    if (!opened) {
        // When the page could not pay for the text, the missing brace says nothing about the
        // program, so no syntax error is reported.
        if (!stream.refused()) {
            engineError(ErrorKind::SyntaxError, -1, "Expected '{' at start of PostScript function");
        }
        return;
    }
    if (parsed) {
        codeLength = codePos;
        // The result of this first evaluation is discarded and does not decide ok: a program that
        // meets stack or type errors here still counts as parsed.
        double x[kMaxFunctionValues] = {};
        cache.prime(domain, inputCount, x);
        double out[kMaxFunctionValues] = {};
        evaluate(x, out);
        ok = true;
    }
}

// Gives null for a value outside the name table, so callers must test the result before using it
// as text.
const char* PdfCalculatorFunction::getOperatorName(CalculatorOp op) {
    const int index = static_cast<int>(op);
    return index >= 0 && index < kOperatorCount ? kOperatorNames[index] : nullptr;
}

PdfCalculatorFunction::~PdfCalculatorFunction() = default;

// Skips white space and comments, then collects one token: a single brace, a run of number
// characters, or one other character followed by letters and digits. Every character consumed is
// also added to codeString, comments included. Returns false when the text ends before a token
// starts.
bool PdfCalculatorFunction::readToken(PaidStreamReader* stream, ByteString* token) {
    token->clear();
    int c;
    for (;;) {
        c = stream->readChar();
        if (c < 0) return false;
        codeString->appendChar(static_cast<char>(c));
        if (c == '%') {
            do {
                c = stream->readChar();
                if (c < 0) return false;
                codeString->appendChar(static_cast<char>(c));
            } while (c != '\n' && c != '\r');
        } else if (!isWhite(c)) {
            break;
        }
    }
    token->appendChar(static_cast<char>(c));
    if (c == '{' || c == '}') return true;
    const bool number = isNumberChar(c);
    for (;;) {
        // Peeks before reading so that the character ending the token stays in the stream for the
        // next call. In "2{" the brace is left for its own token, and "1add" splits into "1" and
        // "add".
        c = stream->peekChar();
        if (c < 0 || !(number ? isNumberChar(c) : isAlnum(c))) break;
        stream->readChar();
        codeString->appendChar(static_cast<char>(c));
        token->appendChar(static_cast<char>(c));
    }
    return true;
}

void PdfCalculatorFunction::ensureCapacity(int index) {
    // Has to be called before code is written at index. With a capacity of 64, index 63 needs
    // nothing, while index 64 grows the array to 128.
    if (index < codeCapacity) return;
    // Geometric growth keeps a long program linear to compile.
    int grown = codeCapacity < 64 ? 64 : codeCapacity;
    while (grown <= index) grown *= 2;
    memReallocInto(code, grown);
    // Gives the new entries a defined value, since parseCode leaves some slots unwritten, such as
    // the second of the three reserved for an "if".
    for (int i = codeCapacity; i < grown; ++i) code[i] = CalculatorObject();
    codeCapacity = grown;
}

// Compiles up to and including the closing brace of the current block and leaves codePos just
// after the entry written for it. Growth may move the code array, so positions are carried as
// indices and not as pointers into it.
bool PdfCalculatorFunction::parseCode(PaidStreamReader* stream, int* codePos, int nesting) {
    if (nesting > kMaxBlockNesting) {
        engineError(ErrorKind::SyntaxError, -1, "PostScript function nested too deeply");
        return false;
    }
    ByteString token;
    for (;;) {
        if (!readToken(stream, &token)) {
            reportEnd(stream);
            return false;
        }
        const char first = token.byteAt(0);
        if (isNumberChar(first)) {
            ensureCapacity(*codePos);
            code[(*codePos)++] = numberValue(token);
        } else if (first == '{' && token.length() == 1) {
            // A block reserves three entries ahead of its body, to be filled once the operator
            // after it is known: the operator, the start of the else block, and the position to
            // continue from. For "{ true { 1 } { 2 } ifelse }" the operator is entry 1, the bodies
            // start at 4 and 6, entry 2 holds 6 and entry 3 holds 8.
            const int q = *codePos;
            ensureCapacity(q + 2);
            *codePos = q + 3;
            if (!parseCode(stream, codePos, nesting + 1)) return false;
            if (!readToken(stream, &token)) {
                reportEnd(stream);
                return false;
            }
            // Stays -1 while only one block has been read, which is how "if" and "ifelse" are
            // checked against their number of blocks.
            int elsePos = -1;
            if (token.compareCString("{") == 0) {
                elsePos = *codePos;
                if (!parseCode(stream, codePos, nesting + 1)) return false;
                if (!readToken(stream, &token)) {
                    reportEnd(stream);
                    return false;
                }
            }
            if (token.compareCString("if") == 0) {
                if (elsePos >= 0) {
                    engineError(ErrorKind::SyntaxError, -1,
                                "Got 'if' operator with two blocks in PostScript function");
                    return false;
                }
                // The entry at q + 1 is left alone, as execute does not read it for an "if".
                code[q].kind = CalculatorObjectKind::Operator;
                code[q].op = CalculatorOp::If;
                code[q + 2].kind = CalculatorObjectKind::Block;
                code[q + 2].block = *codePos;
            } else if (token.compareCString("ifelse") == 0) {
                if (elsePos < 0) {
                    engineError(ErrorKind::SyntaxError, -1,
                                "Got 'ifelse' operator with one block in PostScript function");
                    return false;
                }
                code[q].kind = CalculatorObjectKind::Operator;
                code[q].op = CalculatorOp::IfElse;
                code[q + 1].kind = CalculatorObjectKind::Block;
                code[q + 1].block = elsePos;
                code[q + 2].kind = CalculatorObjectKind::Block;
                code[q + 2].block = *codePos;
            } else {
                engineError(ErrorKind::SyntaxError, -1,
                            "Expected if/ifelse operator in PostScript function");
                return false;
            }
        } else if (first == '}' && token.length() == 1) {
            ensureCapacity(*codePos);
            // execute has no length test and stops a block only at this entry, so each closing
            // brace must produce one, the outermost included.
            code[*codePos].kind = CalculatorObjectKind::Operator;
            code[*codePos].op = CalculatorOp::Return;
            ++*codePos;
            return true;
        } else {
            const int op = findOperator(token);
            if (op < 0) {
                engineError(ErrorKind::SyntaxError, -1, "Unknown operator '{0:t}' in PostScript function",
                            token);
                return false;
            }
            ensureCapacity(*codePos);
            code[*codePos].kind = CalculatorObjectKind::Operator;
            code[*codePos].op = static_cast<CalculatorOp>(op);
            ++*codePos;
        }
    }
}

// ---- Evaluation ----

void PdfCalculatorFunction::evaluate(const double* in, double* out) {
    if (cache.find(in, inputCount, out, outputCount)) return;
    CalculatorStack stack;
    for (int i = 0; i < inputCount; ++i) stack.pushReal(in[i]);
    execute(&stack, 0);
    // The last output is on top of the stack, hence the downward loop. With two outputs the first
    // pop fills out[1] and the second out[0]. A missing or non-numeric result reads as 0 and is
    // then clipped like the others, and entries left below the outputs are ignored.
    for (int j = outputCount - 1; j >= 0; --j) out[j] = clipToRange(j, stack.popNum());
    cache.store(in, inputCount, out, outputCount);
}

// Runs one block from codeIndex until its Return entry. Nested blocks run through recursion on the
// same stack, so their depth is bounded by the nesting limit that parseCode enforces.
void PdfCalculatorFunction::execute(CalculatorStack* stack, int codeIndex) {
    for (;;) {
        const CalculatorObject& obj = code[codeIndex++];
        switch (obj.kind) {
        case CalculatorObjectKind::Boolean:
            stack->pushBool(obj.boolean);
            break;
        case CalculatorObjectKind::Integer:
            stack->pushInt(obj.integer);
            break;
        case CalculatorObjectKind::Real:
            stack->pushReal(obj.real);
            break;
        case CalculatorObjectKind::Block:
            break;
        case CalculatorObjectKind::Operator:
            switch (obj.op) {
            case CalculatorOp::Return:
                return;
            case CalculatorOp::If:
                // codeIndex has already moved past the operator to q + 1, so codeIndex + 2 is the
                // body at q + 3 and codeIndex + 1 is the entry with the position to continue from.
                // A condition that is not a boolean reads as false, so the body is skipped.
                if (stack->popBool()) execute(stack, codeIndex + 2);
                codeIndex = code[codeIndex + 1].block;
                break;
            case CalculatorOp::IfElse:
                if (stack->popBool()) {
                    execute(stack, codeIndex + 2);
                } else {
                    // The first reserved entry holds the start of the else block. Both branches
                    // return here and then jump behind the two bodies.
                    execute(stack, code[codeIndex].block);
                }
                codeIndex = code[codeIndex + 1].block;
                break;
            default:
                executeOperator(stack, obj.op);
                break;
            }
            break;
        }
    }
}

void PdfCalculatorFunction::executeOperator(CalculatorStack* stack, CalculatorOp op) {
    constexpr CalculatorObjectKind kInt = CalculatorObjectKind::Integer;
    // The operand kinds are examined before anything is popped, because they decide between the
    // integer form of an operator and its real or boolean form.
    const bool twoInts = stack->topTwoAre(kInt);
    const bool oneInt = stack->topIs(kInt);
    switch (op) {
    case CalculatorOp::Abs:
        if (oneInt) {
            const int a = stack->popInt();
            // The most negative integer has no positive counterpart.
            stack->pushInt(a < 0 && a != -2147483647 - 1 ? -a : a);
        } else {
            stack->pushReal(std::fabs(stack->popNum()));
        }
        break;
    case CalculatorOp::Add:
    case CalculatorOp::Sub:
    case CalculatorOp::Mul:
        if (twoInts) {
            // The right operand is on top and is popped first. The pops are separate statements
            // since C++ does not fix the order of two calls within one expression such as a
            // subtraction. Unsigned arithmetic makes overflow wrap: 2147483647 plus 1 gives
            // -2147483648.
            const uint32_t b = static_cast<uint32_t>(stack->popInt());
            const uint32_t a = static_cast<uint32_t>(stack->popInt());
            stack->pushInt(wrap(op == CalculatorOp::Add   ? a + b
                                : op == CalculatorOp::Sub ? a - b
                                                          : a * b));
        } else {
            const double b = stack->popNum();
            const double a = stack->popNum();
            stack->pushReal(op == CalculatorOp::Add ? a + b : op == CalculatorOp::Sub ? a - b : a * b);
        }
        break;
    case CalculatorOp::Div: {
        const double b = stack->popNum();
        const double a = stack->popNum();
        // The quotient is a real even for two integers: "6 3 div" leaves 2.0, which "idiv" or
        // "index" would then refuse.
        stack->pushReal(a / b);
        break;
    }
    case CalculatorOp::Idiv:
    case CalculatorOp::Mod: {
        const int b = stack->popInt();
        const int a = stack->popInt();
        // A zero divisor gives 0; the most negative integer over -1 wraps
        // to itself (remainder 0).
        int result;
        if (b == 0) {
            result = 0;
        } else if (b == -1) {
            result = op == CalculatorOp::Idiv ? wrap(0u - static_cast<uint32_t>(a)) : 0;
        } else {
            // C++ division truncates toward zero and the remainder takes the sign of the dividend:
            // -7 and 2 give -3 and -1.
            result = op == CalculatorOp::Idiv ? a / b : a % b;
        }
        stack->pushInt(result);
        break;
    }
    case CalculatorOp::And:
    case CalculatorOp::Or:
    case CalculatorOp::Xor:
        if (twoInts) {
            const int b = stack->popInt();
            const int a = stack->popInt();
            stack->pushInt(op == CalculatorOp::And ? (a & b) : op == CalculatorOp::Or ? (a | b) : (a ^ b));
        } else {
            // Both operands are popped before they are combined; popping inside the && or || would
            // leave one on the stack whenever the first decided the result.
            const bool b = stack->popBool();
            const bool a = stack->popBool();
            stack->pushBool(op == CalculatorOp::And ? (a && b) : op == CalculatorOp::Or ? (a || b) : (a != b));
        }
        break;
    case CalculatorOp::Not:
        if (oneInt) {
            // Integers are complemented bit by bit, so 5 becomes -6; only booleans are negated
            // logically.
            stack->pushInt(~stack->popInt());
        } else {
            stack->pushBool(!stack->popBool());
        }
        break;
    case CalculatorOp::Neg:
        if (oneInt) {
            stack->pushInt(wrap(0u - static_cast<uint32_t>(stack->popInt())));
        } else {
            stack->pushReal(-stack->popNum());
        }
        break;
    case CalculatorOp::Bitshift: {
        const int b = stack->popInt();
        // Held as unsigned so that a right shift brings in zeros: -1 shifted by -28 gives 15. The
        // mask keeps the count below the width of the type, beyond which a C++ shift is undefined,
        // so a count of 33 shifts by 1.
        const uint32_t a = static_cast<uint32_t>(stack->popInt());
        // Shift counts act modulo 32; zero bits enter from either side.
        if (b > 0) {
            stack->pushInt(wrap(a << (static_cast<uint32_t>(b) & 31u)));
        } else if (b < 0) {
            stack->pushInt(wrap(a >> ((0u - static_cast<uint32_t>(b)) & 31u)));
        } else {
            stack->pushInt(wrap(a));
        }
        break;
    }
    case CalculatorOp::Eq:
    case CalculatorOp::Ne: {
        bool equal;
        if (twoInts) {
            // Equality is symmetric, so here the order in which the two pops are made does not
            // matter. The mixed case below compares as doubles, which makes 1 equal to 1.0.
            equal = stack->popInt() == stack->popInt();
        } else if (stack->topTwoAreNumbers()) {
            equal = stack->popNum() == stack->popNum();
        } else {
            equal = stack->popBool() == stack->popBool();
        }
        stack->pushBool(op == CalculatorOp::Eq ? equal : !equal);
        break;
    }
    case CalculatorOp::Ge:
    case CalculatorOp::Gt:
    case CalculatorOp::Le:
    case CalculatorOp::Lt: {
        double a, b;
        if (twoInts) {
            b = stack->popInt();
            a = stack->popInt();
        } else {
            b = stack->popNum();
            a = stack->popNum();
        }
        // Integers convert to doubles exactly, so one comparison serves both.
        stack->pushBool(op == CalculatorOp::Ge   ? a >= b
                        : op == CalculatorOp::Gt ? a > b
                        : op == CalculatorOp::Le ? a <= b
                                                 : a < b);
        break;
    }
    case CalculatorOp::Ceiling:
    case CalculatorOp::Floor:
    case CalculatorOp::Round:
    case CalculatorOp::Truncate:
        // An integer is already its own result and stays on the stack untouched. A real stays a
        // real: 3.2 under "ceiling" gives 4.0, not the integer 4.
        if (!oneInt) {
            const double x = stack->popNum();
            double r;
            if (op == CalculatorOp::Ceiling) {
                r = std::ceil(x);
            } else if (op == CalculatorOp::Floor) {
                r = std::floor(x);
            } else if (op == CalculatorOp::Round) {
                // PostScript rounds halves up: -2.5 gives -2.
                r = std::floor(x + 0.5);
            } else {
                r = std::trunc(x);
            }
            stack->pushReal(r);
        }
        break;
    case CalculatorOp::Cvi:
        if (!oneInt) stack->pushInt(saturatingInt(stack->popNum()));
        break;
    case CalculatorOp::Cvr:
        // Tests for a real instead of using oneInt, so that a real is left in place and an integer
        // is popped and pushed back converted.
        if (!stack->topIs(CalculatorObjectKind::Real)) stack->pushReal(stack->popNum());
        break;
    case CalculatorOp::Sqrt:
        stack->pushReal(std::sqrt(stack->popNum()));
        break;
    case CalculatorOp::Ln:
        stack->pushReal(std::log(stack->popNum()));
        break;
    case CalculatorOp::Log:
        stack->pushReal(std::log10(stack->popNum()));
        break;
    case CalculatorOp::Exp: {
        // The exponent is on top and the base below it: "2 10 exp" gives 1024.0.
        const double b = stack->popNum();
        const double a = stack->popNum();
        stack->pushReal(std::pow(a, b));
        break;
    }
    case CalculatorOp::Sin:
        stack->pushReal(std::sin(stack->popNum() * kRadiansPerDegree));
        break;
    case CalculatorOp::Cos:
        stack->pushReal(std::cos(stack->popNum() * kRadiansPerDegree));
        break;
    case CalculatorOp::Atan: {
        const double b = stack->popNum();
        const double a = stack->popNum();
        double angle = 0;
        // The numerator is below the denominator. std::atan2 gives negative angles for the lower
        // half plane, which are moved up by a full turn: "-1 0 atan" gives -90 and then 270. Two
        // zeros keep the angle at 0.
        if (a != 0 || b != 0) {
            angle = std::atan2(a, b) * kDegreesPerRadian;
            if (angle < 0) angle += 360;
        }
        stack->pushReal(angle);
        break;
    }
    case CalculatorOp::True:
        stack->pushBool(true);
        break;
    case CalculatorOp::False:
        stack->pushBool(false);
        break;
    case CalculatorOp::Dup:
        stack->copy(1);
        break;
    case CalculatorOp::Copy:
        // The count is popped before copy runs, so it is neither counted among the entries nor
        // duplicated. "index" relies on the same order.
        stack->copy(stack->popInt());
        break;
    case CalculatorOp::Index:
        stack->index(stack->popInt());
        break;
    case CalculatorOp::Pop:
        stack->pop();
        break;
    case CalculatorOp::Roll: {
        // The shift is on top and the window size below it. For "a b c 3 1 roll" the top entry c
        // moves under the other two, leaving c a b with b on top.
        const int j = stack->popInt();
        const int n = stack->popInt();
        stack->roll(n, j);
        break;
    }
    case CalculatorOp::Exch:
        stack->roll(2, 1);
        break;
    // execute deals with these three itself, because they change the position in the code and not
    // just the stack.
    case CalculatorOp::If:
    case CalculatorOp::IfElse:
    case CalculatorOp::Return:
        break;
    }
}
