// PostScriptWriter: the byte-level writers every piece of PostScript output
// goes through, and the conversion of PDF functions into PostScript
// procedures.
//
// Bytes go to an output function (normally a C stream), or, while a Type 3
// glyph procedure is being collected, into type3Buffer; while the writer is
// muted, nowhere. Bytes for the output are gathered in outputBlock and
// handed to the output function in blocks of about kOutputBlockBytes (a
// page of millions of path points is written in a few thousand writes, not
// one per number); flushOutput hands over what is gathered, and the owner
// calls it before it flushes or closes the stream (the destructor writes
// nothing: the stream may be gone). The writer owns the buffers while they
// exist. A failed write is remembered (writeFailed) and every later write
// is skipped, so that a full disk or a closed pipe ends in a failure the
// caller can report instead of a truncated "success".
#pragma once

#include <cstddef>
#include <memory>
#include <cstdio>

#include "foundation/ByteString.h"

class PdfFunction;

// Writes length bytes to the stream; true when every byte was written.
using PostScriptWriteFunc = bool (*)(FILE* stream, const char* bytes, int length);

// The output function over a C stream: one block write.
bool writeToStdioStream(FILE* stream, const char* bytes, int length);

class PostScriptWriter {
public:
    PostScriptWriter();
    virtual ~PostScriptWriter();
    PostScriptWriter(const PostScriptWriter&) = delete;
    PostScriptWriter& operator=(const PostScriptWriter&) = delete;

    // Directs the output to stream through func (what was gathered for the
    // previous output is handed to it first).
    void setOutput(PostScriptWriteFunc func, FILE* stream);
    // Hands the gathered bytes to the output function.
    void flushOutput();

    void writeChar(char byte);
    void writeText(const char* text);
    // The bytes of a ByteString (NULs included).
    void writeBytes(const char* bytes, int length);
    // Numbers (double arguments) are written as PostScript reals that an
    // interpreter can read: see postScriptReal.
    template <FormatArgument... Args>
    void writeFormatted(const char* fmt, const Args&... args) {
        const auto items = makeFormatArgs(args...);
        writeFormattedVa(fmt, FormatArgs(items));
    }
    void writeFormattedVa(const char* fmt, FormatArgs args);

    // A PostScript string literal, continued with backslash-newline every
    // 64 columns. For page content, where line length matters.
    void writeString(const ByteString* text);
    // The same literal on one line (DSC comments must never be wrapped).
    void writeStringOneLine(const ByteString* text);
    // A PostScript name body (the caller writes the "/").
    void writeName(const char* text);
    // The PostScript-safe form of a PDF name (a new string for the caller).
    static std::unique_ptr<ByteString> filterName(const ByteString* name);
    // The text of a DSC comment line (at most about 200 characters, never a
    // line break inside), ended by a line feed.
    void writeTextLine(const ByteString* text);

    // v as a number PostScript can read and compute with: a real token past
    // the single-precision range of PostScript reals stops the interpreter
    // (limitcheck), and the text of a non-finite value is an undefined
    // name. NaN becomes 0 and magnitudes are capped at kMaxReal (infinities
    // included), the bound the graphics state keeps its matrix in, which
    // leaves the interpreter room for its own sums and products.
    static constexpr double kMaxReal = 1e10;
    static double postScriptReal(double v);
    // A number as "{0:.6g}" writes it, except that a small non-zero one
    // keeps six significant digits: a small scale must not be written as
    // 0, which collapses the space (and stops the interpreter at the first
    // glyph or current point in it), nor distorted.
    void writeReal(double value);
    // A transformation matrix as "[a b c d e f]", each number by writeReal.
    void writeMatrix(const double* m);

    // Writes fn as a PostScript procedure taking the same inputs to the same
    // outputs.
    void convertFunction(PdfFunction* fn);

    // True once any write failed (a write is made when a block is full and
    // at flushOutput).
    bool hasWriteFailed() const { return writeFailed; }

    // While muted, what is written is dropped: it reaches neither the
    // output nor a glyph procedure's buffer, and costs the page nothing.
    void setMuted(bool on) { muted = on; }
    bool isMuted() const { return muted; }

    // Collecting a Type 3 glyph procedure: writes go to the buffer while it
    // exists. takeType3Buffer hands it over to the caller.
    void startType3Buffer();
    ByteString* takeType3Buffer();
    bool isCollectingType3() const { return type3Buffer != nullptr; }

protected:
    void emit(const char* bytes, int length);
    // Told the length of everything written (to the output or a glyph
    // procedure's buffer); the PostScript device charges it to the page.
    virtual void noteWritten(int64_t bytes) { (void)bytes; }
    // Asked before the samples of a sampled function are written out as
    // numbers, which takes longer than their bytes: false when the page
    // cannot pay for that many (the PostScript device charges them to the
    // page), and the function is then written as its range minima.
    virtual bool payForWrittenSamples(int64_t count) {
        (void)count;
        return true;
    }
    void writeStringLiteral(const ByteString* text, bool wrap);
    void convertFunctionAt(PdfFunction* fn, int depth);
    void convertCalculator(PdfFunction* fn);
    void convertSampled(PdfFunction* fn);
    void writeClamp(bool leadingDup, double low, double high);
    // The power of the value on the stack (within the domain) to the
    // exponent, as "exp" with guards where it has no finite result.
    void writePower(double exponent, double domainMin, double domainMax);

    // The size of the blocks handed to the output function, and of the one
    // block the writer gathers them in (room for a formatted write that
    // passes the size).
    static constexpr int kOutputBlockBytes = 32 * 1024;
    static constexpr int kOutputBlockCapacity = 2 * kOutputBlockBytes;

    PostScriptWriteFunc writeCallback;
    FILE* stdioStream;
    std::unique_ptr<ByteString> type3Buffer;
    // The bytes for the output not yet handed to it (outputLength of
    // them); formatted writes are made straight into it. Made once with
    // the writer and kept: a block taken again at each hand-over, with the
    // path blocks freed between, made the C library give its memory back
    // to the system and take it again thousands of times a page.
    std::unique_ptr<char[]> outputBlock;
    int outputLength = 0;
    int nextFunctionId;
    bool writeFailed;
    bool muted = false;
};
