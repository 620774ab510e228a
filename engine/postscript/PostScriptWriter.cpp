#include "postscript/PostScriptWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "content/functions/PdfCalculatorFunction.h"
#include "content/functions/PdfFunction.h"
#include "content/functions/PdfSampledFunction.h"
#include "fontfile/PostScriptName.h"
#include "foundation/EngineError.h"

namespace {

// Functions nest at most 8 deep when parsed; the conversion keeps its own
// bound so that it never depends on that.
constexpr int kMaxConversionDepth = 16;

// A sampled function is written as one interpolation over the 2^m corners
// of its cell for each output; beyond this many inputs the procedure would
// grow without useful bound, so the converter refuses it.
constexpr int kMaxSampledInputs = 8;

// Column at which a string literal continues on the next line.
constexpr int kStringLineWidth = 64;

// The most arguments one formatted write takes.
constexpr size_t kMaxFormatArgs = 16;

template <size_t... I>
std::array<FormatArg, sizeof...(I)> blankFormatArgs(std::index_sequence<I...>) {
    return {FormatArg(static_cast<int>(I))...};
}

// The longest DSC comment text, in written characters.
constexpr int kMaxTextLineLength = 200;

// A calculator real as a PostScript real token: fixed point while that is
// exact enough, otherwise an exponent form; always with a point or an
// exponent, so that it stays a real (idiv, bitshift and cvi care).
void appendCalculatorReal(ByteString* out, double value) {
    if (!std::isfinite(value)) value = std::signbit(value) ? -3.4e38 : 3.4e38;
    if (std::fabs(value) < 1e9) {
        const std::unique_ptr<ByteString> text(ByteString::format("{0:.10g}", value));
        out->appendString(*text);
        bool hasPoint = false;
        for (int i = 0; i < text->length(); ++i) hasPoint = hasPoint || text->byteAt(i) == '.';
        if (!hasPoint) out->appendCString(".0");
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                      std::chars_format::scientific, 10);
    out->appendBytes(buffer, static_cast<int>(result.ptr - buffer));
}

// The compiled calculator block starting at start, up to its return
// operator, as PostScript tokens. Blocks nest at most as deep as the parser
// allowed; depth bounds the recursion regardless.
bool appendCalculatorBlock(ByteString* out, const CalculatorObject* code, int length, int start,
                           int depth) {
    if (depth > 128) return false;
    int p = start;
    while (p >= 0 && p < length) {
        const CalculatorObject& obj = code[p];
        switch (obj.kind) {
        case CalculatorObjectKind::Boolean:
            out->appendCString(obj.boolean ? "true " : "false ");
            ++p;
            break;
        case CalculatorObjectKind::Integer:
            out->appendFormat("{0:d} ", obj.integer);
            ++p;
            break;
        case CalculatorObjectKind::Real:
            appendCalculatorReal(out, obj.real);
            out->appendChar(' ');
            ++p;
            break;
        case CalculatorObjectKind::Block:
            return false;  // only reached through a malformed layout
        case CalculatorObjectKind::Operator:
            if (obj.op == CalculatorOp::Return) return true;
            if (obj.op == CalculatorOp::If || obj.op == CalculatorOp::IfElse) {
                if (p + 2 >= length) return false;
                const int after = code[p + 2].block;
                if (after <= p) return false;
                out->appendCString("{ ");
                if (!appendCalculatorBlock(out, code, length, p + 3, depth + 1)) return false;
                if (obj.op == CalculatorOp::IfElse) {
                    const int elseStart = code[p + 1].block;
                    if (elseStart <= p) return false;
                    out->appendCString("} { ");
                    if (!appendCalculatorBlock(out, code, length, elseStart, depth + 1)) {
                        return false;
                    }
                    out->appendCString("} ifelse ");
                } else {
                    out->appendCString("} if ");
                }
                p = after;
            } else {
                const char* name = PdfCalculatorFunction::getOperatorName(obj.op);
                if (!name) return false;
                if (obj.op == CalculatorOp::Idiv || obj.op == CalculatorOp::Mod ||
                    obj.op == CalculatorOp::Bitshift) {
                    // The printer's operators stop the job on a real operand
                    // (floor and friends give reals) or a zero divisor; the
                    // engine's evaluator answers 0 to both. Written the same
                    // way here.
                    out->appendCString(
                        "2 copy type /integertype eq exch type /integertype eq and { ");
                    if (obj.op != CalculatorOp::Bitshift) {
                        out->appendFormat("dup 0 eq {{ pop pop 0 }} {{ {0:s} }} ifelse ", name);
                    } else {
                        out->appendCString("bitshift ");
                    }
                    out->appendCString("} { pop pop 0 } ifelse ");
                } else {
                    out->appendCString(name);
                    out->appendChar(' ');
                }
                ++p;
            }
            break;
        }
    }
    return false;
}

}  // namespace

bool writeToStdioStream(FILE* stream, const char* bytes, int length) {
    if (length <= 0) return true;
    return std::fwrite(bytes, 1, static_cast<size_t>(length), stream) ==
           static_cast<size_t>(length);
}

PostScriptWriter::PostScriptWriter()
    : writeCallback(nullptr),
      stdioStream(nullptr),
      outputBlock(std::make_unique_for_overwrite<char[]>(size_t(kOutputBlockCapacity))),
      nextFunctionId(0),
      writeFailed(false) {}

PostScriptWriter::~PostScriptWriter() = default;

void PostScriptWriter::setOutput(PostScriptWriteFunc func, FILE* stream) {
    flushOutput();
    writeCallback = func;
    stdioStream = stream;
}

void PostScriptWriter::flushOutput() {
    if (outputLength == 0) return;
    if (!writeFailed && writeCallback &&
        !writeCallback(stdioStream, outputBlock.get(), outputLength)) {
        writeFailed = true;
    }
    outputLength = 0;
}

void PostScriptWriter::emit(const char* bytes, int length) {
    if (muted) return;
    noteWritten(length);
    if (type3Buffer) {
        type3Buffer->appendBytes(bytes, length);
        return;
    }
    if (writeFailed || !writeCallback || length <= 0) return;
    if (outputLength + int64_t(length) > kOutputBlockBytes) flushOutput();
    if (length >= kOutputBlockBytes) {
        // A block of its own (a font program, an image's data) goes as it is.
        if (!writeFailed && !writeCallback(stdioStream, bytes, length)) writeFailed = true;
        return;
    }
    std::memcpy(outputBlock.get() + outputLength, bytes, size_t(length));
    outputLength += length;
}

void PostScriptWriter::writeChar(char byte) { emit(&byte, 1); }

void PostScriptWriter::writeText(const char* text) {
    int length = 0;
    while (text[length]) ++length;
    emit(text, length);
}

void PostScriptWriter::writeBytes(const char* bytes, int length) { emit(bytes, length); }

double PostScriptWriter::postScriptReal(double v) {
    if (std::isnan(v)) return 0;
    if (v > kMaxReal) return kMaxReal;
    if (v < -kMaxReal) return -kMaxReal;
    return v;
}

void PostScriptWriter::writeReal(double value) {
    const double v = postScriptReal(value);
    // Fraction digits for six significant ones below 0.1, up to the
    // smallest magnitude a PostScript real keeps.
    int digits = 6;
    for (double a = std::fabs(v); a > 0 && a < 0.1 && digits < 40; a *= 10) ++digits;
    // "{0:.Ng}" with N the digits (6 to 40).
    char format[] = "{0:.00g}";
    format[4] = static_cast<char>('0' + digits / 10);
    format[5] = static_cast<char>('0' + digits % 10);
    writeFormatted(format, v);
}

void PostScriptWriter::writeMatrix(const double* m) {
    writeChar('[');
    for (int i = 0; i < 6; ++i) {
        if (i > 0) writeChar(' ');
        writeReal(m[i]);
    }
    writeChar(']');
}

void PostScriptWriter::writeFormattedVa(const char* fmt, FormatArgs args) {
    if (muted) return;
    // The arguments with every number made readable; the formatter takes at
    // most this many.
    std::array<FormatArg, kMaxFormatArgs> items = blankFormatArgs(std::make_index_sequence<kMaxFormatArgs>());
    const int count = std::min(args.count(), static_cast<int>(kMaxFormatArgs));
    for (int i = 0; i < count; ++i) {
        items[size_t(i)] = args[i].kind() == FormatArg::Kind::Double
                               ? FormatArg(postScriptReal(args[i].doubleValue()))
                               : args[i];
    }
    const FormatArgs safe(items.data(), count);
    if (type3Buffer) {
        const int before = type3Buffer->length();
        type3Buffer->appendFormatVa(fmt, safe);
        noteWritten(int64_t(type3Buffer->length()) - before);
        return;
    }
    if (writeFailed || !writeCallback) {
        // Nothing goes out, but the text is still counted.
        noteWritten(ByteString::formatInto(nullptr, 0, fmt, safe));
        return;
    }
    // Formatted straight into the output's block: a page of millions of
    // path points formats each where it is to be written, and the block is
    // the same memory all along.
    const int room = kOutputBlockCapacity - outputLength;
    long long added = ByteString::formatInto(outputBlock.get() + outputLength, room, fmt, safe);
    if (added > room) {
        flushOutput();
        if (added > kOutputBlockCapacity) {
            // Longer than a block (a long string): made whole and written
            // as it is.
            ByteString whole;
            whole.appendFormatVa(fmt, safe);
            noteWritten(whole.length());
            if (!writeFailed && !writeCallback(stdioStream, whole.cString(), whole.length())) {
                writeFailed = true;
            }
            return;
        }
        added = ByteString::formatInto(outputBlock.get(), kOutputBlockCapacity, fmt, safe);
    }
    outputLength += int(added);
    noteWritten(added);
    if (outputLength >= kOutputBlockBytes) flushOutput();
}

void PostScriptWriter::writeString(const ByteString* text) { writeStringLiteral(text, true); }

void PostScriptWriter::writeStringOneLine(const ByteString* text) {
    writeStringLiteral(text, false);
}

void PostScriptWriter::writeStringLiteral(const ByteString* text, bool wrap) {
    ByteString out("(");
    int column = 1;
    for (int i = 0; i < text->length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text->byteAt(i));
        if (wrap && column >= kStringLineWidth) {
            out.appendCString("\\\n");
            column = 0;
        }
        if (c == '(' || c == ')' || c == '\\') {
            out.appendChar('\\');
            out.appendChar(static_cast<char>(c));
            column += 2;
        } else if (c >= 0x20 && c <= 0x7f) {
            out.appendChar(static_cast<char>(c));
            column += 1;
        } else {
            out.appendFormat("\\{0:03o}", static_cast<int>(c));
            column += 4;
        }
    }
    out.appendChar(')');
    emit(out.cString(), out.length());
}

void PostScriptWriter::writeName(const char* text) {
    ByteString out;
    int length = 0;
    while (text[length]) ++length;
    appendPostScriptName(&out, text, length);
    emit(out.cString(), out.length());
}

std::unique_ptr<ByteString> PostScriptWriter::filterName(const ByteString* name) {
    auto out = std::make_unique<ByteString>();
    if (name->length() > 0 && name->byteAt(0) >= '0' && name->byteAt(0) <= '9') {
        out->appendChar('f');
    }
    appendPostScriptName(out.get(), name->cString(), name->length());
    return out;
}

void PostScriptWriter::writeTextLine(const ByteString* text) {
    int start = 0;
    int step = 1;
    if (text->length() >= 2 && static_cast<unsigned char>(text->byteAt(0)) == 0xfe &&
        static_cast<unsigned char>(text->byteAt(1)) == 0xff) {
        start = 3;
        step = 2;
    }
    ByteString out;
    int count = 0;
    for (int i = start; i < text->length() && count < kMaxTextLineLength; i += step) {
        const unsigned char c = static_cast<unsigned char>(text->byteAt(i));
        if (c == '\\') {
            out.appendCString("\\\\");
            count += 2;
        } else if (c < 0x20 || c > 0x7e || (c == '(' && count == 0)) {
            out.appendFormat("\\{0:03o}", static_cast<int>(c));
            count += 4;
        } else {
            out.appendChar(static_cast<char>(c));
            count += 1;
        }
    }
    out.appendChar('\n');
    emit(out.cString(), out.length());
}

void PostScriptWriter::startType3Buffer() {
    type3Buffer = std::make_unique<ByteString>();
}

ByteString* PostScriptWriter::takeType3Buffer() {
    return type3Buffer.release();
}

// ---- Function conversion ----

void PostScriptWriter::writeClamp(bool leadingBrace, double low, double high) {
    writeFormatted(leadingBrace
                       ? "{{ dup {0:.6g} lt {{ pop {1:.6g} }} {{ dup {2:.6g} gt {{ pop {3:.6g} }} if }} ifelse\n"
                       : "dup {0:.6g} lt {{ pop {1:.6g} }} {{ dup {2:.6g} gt {{ pop {3:.6g} }} if }} ifelse\n",
                   low, low, high, high);
}

// "exp" stops the interpreter where the engine's power has no finite
// result (undefinedresult): 0 to a negative power, a negative base to a
// fractional one, and a result past the range of reals (which the next
// operator then refuses). Those cases are written out: the engine's
// infinity as a value so large that the colour is clipped the same way,
// its NaN as 0. An exponent that is a whole number of at least 0 over a
// domain whose powers stay in range writes the bare operator.
void PostScriptWriter::writePower(double exponent, double domainMin, double domainMax) {
    // The engine's infinity: the largest number written.
    constexpr double kHugePower = kMaxReal;
    // The exponent as it is written (six fraction digits).
    const double n = std::round(postScriptReal(exponent) * 1e6) / 1e6;
    const bool whole = n == std::floor(n);
    // Powers of numbers near 0 to a negative exponent have no bound.
    const double base = std::max(std::fabs(domainMin), std::fabs(domainMax));
    const bool overflows = n < 0 || !(std::pow(base, n) <= kHugePower);
    if (n < 0 && whole) {
        writeFormatted("dup 0 eq {{ pop {0:.6g} }} {{ ", kHugePower);
    } else if (n > 0 && !whole) {
        writeText("dup 0 lt { pop 0 } { ");
    } else if (n < 0) {
        writeFormatted("dup 0 le {{ 0 eq {{ {0:.6g} }} {{ 0 }} ifelse }} {{ ", kHugePower);
    }
    writeFormatted("{0:.6g} exp", n);
    if (overflows) {
        writeFormatted(" dup {0:.6g} gt {{ pop {0:.6g} }} if dup {1:.6g} lt {{ pop {1:.6g} }} if",
                       kHugePower, -kHugePower);
    }
    if (n < 0 || !whole) writeText(" } ifelse");
}

void PostScriptWriter::convertFunction(PdfFunction* fn) { convertFunctionAt(fn, 0); }

void PostScriptWriter::convertFunctionAt(PdfFunction* fn, int depth) {
    if (!fn || depth > kMaxConversionDepth) return;
    switch (fn->getKind()) {
    case PdfFunctionKind::Identity:
        writeText("{}\n");
        break;
    case PdfFunctionKind::Calculator:
        convertCalculator(fn);
        break;
    case PdfFunctionKind::Exponential: {
        auto* exp = static_cast<PdfExponentialFunction*>(fn);
        const int n = fn->getOutputCount();
        writeClamp(true, fn->getDomainMin(0), fn->getDomainMax(0));
        for (int i = 0; i < n; ++i) {
            writeFormatted("{0:d} index ", i);
            writePower(exp->getExponent(), fn->getDomainMin(0), fn->getDomainMax(0));
            writeFormatted(" {0:.6g} mul {1:.6g} add\n", exp->getC1()[i] - exp->getC0()[i],
                           exp->getC0()[i]);
            if (fn->getHasRange()) writeClamp(false, fn->getRangeMin(i), fn->getRangeMax(i));
        }
        writeFormatted("{0:d} {1:d} roll pop }}\n", n + 1, n);
        break;
    }
    case PdfFunctionKind::Stitching: {
        auto* st = static_cast<PdfStitchingFunction*>(fn);
        const int id = nextFunctionId++;
        const int k = st->getSubfunctionCount();
        const double* bounds = st->getBounds();
        const double* encode = st->getEncode();
        const double* scale = st->getScale();
        for (int i = 0; i < k; ++i) {
            convertFunctionAt(st->getSubfunction(i), depth + 1);
            writeFormatted("/zarnFunc{0:d}_{1:d} exch def\n", id, i);
        }
        writeClamp(true, fn->getDomainMin(0), fn->getDomainMax(0));
        for (int i = 0; i < k - 1; ++i) {
            writeFormatted(
                "dup {0:.6g} lt {{ {1:.6g} sub {2:.6g} mul {3:.6g} add zarnFunc{4:d}_{5:d} }} {{\n",
                bounds[i + 1], bounds[i], scale[i], encode[2 * i], id, i);
        }
        writeFormatted("{0:.6g} sub {1:.6g} mul {2:.6g} add zarnFunc{3:d}_{4:d}\n", bounds[k - 1],
                       scale[k - 1], encode[2 * (k - 1)], id, k - 1);
        for (int i = 0; i < k - 1; ++i) writeText("} ifelse\n");
        writeText("}\n");
        break;
    }
    case PdfFunctionKind::Sampled:
        convertSampled(fn);
        break;
    }
}

// The procedure is rebuilt from the compiled program, never copied from the
// stream's text: PostScript ends a comment at a form feed where the PDF
// tokenizer does not, so text hidden in a comment could otherwise run.
void PostScriptWriter::convertCalculator(PdfFunction* fn) {
    auto* calc = static_cast<PdfCalculatorFunction*>(fn);
    ByteString program("{ ");
    if (calc->getCode() &&
        appendCalculatorBlock(&program, calc->getCode(), calc->getCodeLength(), 0, 0)) {
        // Results are clipped to the Range, as the PDF evaluator does: the
        // topmost output first, each then rolled under the others.
        const int n = fn->getOutputCount();
        for (int j = n - 1; j >= 0; --j) {
            program.appendFormat(
                "\ndup {0:.6g} lt {{ pop {1:.6g} }} {{ dup {2:.6g} gt {{ pop {3:.6g} }} if }} ifelse",
                fn->getRangeMin(j), fn->getRangeMin(j), fn->getRangeMax(j), fn->getRangeMax(j));
            if (n > 1) program.appendFormat(" {0:d} 1 roll", n);
        }
        program.appendCString("\n}\n");
        emit(program.cString(), program.length());
        return;
    }
    engineError(ErrorKind::InternalError, -1, "Calculator function could not be written");
    // A procedure that leaves the range minima keeps the stack balanced.
    writeText("{ ");
    for (int i = 0; i < fn->getInputCount(); ++i) writeText("pop ");
    for (int j = 0; j < fn->getOutputCount(); ++j) writeFormatted("{0:.6g} ", fn->getRangeMin(j));
    writeText("}\n");
}

void PostScriptWriter::convertSampled(PdfFunction* fn) {
    auto* sf = static_cast<PdfSampledFunction*>(fn);
    const int m = fn->getInputCount();
    const int n = fn->getOutputCount();
    const bool usable = m >= 1 && n >= 1 && m <= kMaxSampledInputs;
    // A function of inputs it cannot write, or one whose samples the page
    // cannot pay to write (the page stops here): a procedure that leaves
    // the range minima keeps what is written valid.
    if (!usable || !payForWrittenSamples(sf->getSampleCount())) {
        if (!usable) {
            engineError(ErrorKind::InternalError, -1,
                        "Sampled function with {0:d} inputs is not written", m);
        }
        writeText("{ ");
        for (int i = 0; i < m; ++i) writeText("pop ");
        for (int j = 0; j < n; ++j) writeFormatted("{0:.6g} ", fn->getRangeMin(j));
        writeText("}\n");
        return;
    }
    const int id = nextFunctionId++;
    writeFormatted("/zarnSamples{0:d} [\n", id);
    const int count = sf->getSampleCount();
    for (int i = 0; i < count; ++i) writeFormatted("{0:.6g}\n", sf->getSample(i));
    writeText("] def\n");
    writeFormatted("{{ {0:d} array {1:d} array {2:d} 2 roll\n", 2 * m, m, m + 2);
    for (int k = m - 1; k >= 0; --k) {
        const double domainWidth = fn->getDomainMax(k) - fn->getDomainMin(k);
        const double factor =
            domainWidth != 0 ? (sf->getEncodeMax(k) - sf->getEncodeMin(k)) / domainWidth : 0;
        writeFormatted("{0:.6g} sub {1:.6g} mul {2:.6g} add\n", fn->getDomainMin(k), factor,
                       sf->getEncodeMin(k));
        writeFormatted("dup 0 lt {{ pop 0 }} {{ dup {0:d} gt {{ pop {1:d} }} if }} ifelse\n",
                       sf->getSampleSize(k) - 1, sf->getSampleSize(k) - 1);
        writeText("dup floor cvi exch dup ceiling cvi exch 2 index sub\n");
        writeFormatted("{0:d} index {1:d} 3 2 roll put\n", k + 3, k);
        writeFormatted("{0:d} index {1:d} 3 2 roll put\n", k + 3, 2 * k + 1);
        writeFormatted("{0:d} index {1:d} 3 2 roll put\n", k + 2, 2 * k);
    }
    const int corners = 1 << m;
    for (int j = 0; j < n; ++j) {
        for (int t = 0; t < corners; ++t) {
            const int s = j + 2 + t;
            writeFormatted("zarnSamples{0:d}\n", id);
            writeFormatted("{0:d} index {1:d} get\n", s, 2 * (m - 1) + ((t >> (m - 1)) & 1));
            for (int b = m - 2; b >= 0; --b) {
                writeFormatted("{0:d} mul {1:d} index {2:d} get add\n", sf->getSampleSize(b),
                               s + 1, 2 * b + ((t >> b) & 1));
            }
            if (n > 1) writeFormatted("{0:d} mul {1:d} add ", n, j);
            writeText("get\n");
        }
        for (int b = 0; b < m; ++b) {
            const int c = 1 << (m - b);
            for (int l = 0; l < c; l += 2) {
                const int e = c - l / 2;
                writeFormatted("{0:d} index {1:d} get dup\n", e + j, b);
                writeText("3 2 roll mul exch 1 exch sub 3 2 roll mul add\n");
                writeFormatted("{0:d} 1 roll\n", e - 1);
            }
        }
        writeFormatted("{0:.6g} mul {1:.6g} add\n", sf->getDecodeMax(j) - sf->getDecodeMin(j),
                       sf->getDecodeMin(j));
        writeClamp(false, fn->getRangeMin(j), fn->getRangeMax(j));
    }
    writeFormatted("{0:d} {1:d} roll pop pop }}\n", n + 2, n);
}
