// PdfTokenizer: splits PDF object syntax (ISO 32000-1, 7.2 and 7.3) into
// tokens, each delivered as a PdfObject: numbers, literal and hexadecimal
// strings, names, delimiters and keywords as commands, the keyword values
// true, false and null, and EndOfFile at the end of the input.
//
// It reads one stream, or an array of streams as if they were one (a page's
// contents): a string or comment may continue from one stream into the next,
// but numbers, names and keywords end at a stream boundary. Each stream is
// reset when it becomes current and closed when it ends or when the
// tokenizer goes away.
//
// The bytes of the current stream are taken, where the stream offers them,
// straight from the run it has already decoded or buffered
// (Stream::waitingBytes) rather than by a call per byte; what was taken is
// handed back to the stream (Stream::skipWaiting) and counted against the
// byte allowance before any public call returns and before the stream is
// asked anything else, so that the stream, its position and the allowance
// stand between calls exactly where reading byte by byte leaves them. A
// reader that runs nothing else between its tokens (the content
// interpreter, between operators) may have the run kept from one token to
// the next (holdRunBetweenTokens) and hand it back itself (releaseRun), or
// have only the bytes taken counted against the allowance (countRun); the
// stream is asked nothing meanwhile, and every other public call still
// hands the run back first, so what it sees is the same. The
// stream is never made to decode ahead of what byte-by-byte reading would
// have needed (positions in error reports and the data an inline image reads
// from the current stream stay the same).
//
// The tokenizer never fails: faults are reported through engineError with
// the current position, and reading goes on (a stray ">", ")", "{" or "}"
// gives an Error token; everything else gives the best value read so far).
#pragma once

#include <cstdint>

#include "document/PdfObject.h"
#include "document/Stream.h"

// Character classes of PDF syntax, indexed by byte: 1 white space (NUL, TAB,
// LF, FF, CR, space), 2 delimiter (% ( ) / < > [ ] { }), 0 regular.
extern const unsigned char lexerCharClass[256];

class PdfTokenizer {
public:
    // Reads one stream; takes over the caller's reference to it (deleting
    // the tokenizer releases it). The stream is reset here.
    PdfTokenizer(CrossRefTable* table, std::unique_ptr<Stream> stream);
    // Reads a stream object, or an array of stream objects. An array is used
    // in place (the caller keeps it alive for the tokenizer's lifetime); a
    // stream is copied into an array of the tokenizer's own. An element that
    // does not resolve to a stream is passed over, and any other object
    // reads as an empty input.
    PdfTokenizer(CrossRefTable* table, PdfObject* object);
    ~PdfTokenizer();
    PdfTokenizer(const PdfTokenizer&) = delete;
    PdfTokenizer& operator=(const PdfTokenizer&) = delete;

    // Next byte of the input, moving on to the next stream at the end of the
    // current one; -1 once every stream has been read.
    int readChar();
    // Next byte of the current stream without consuming it; -1 at its end
    // (the next stream is not looked into).
    int peekChar();
    // What a reader of values needs to know of a token without looking
    // into it: whether it is an integer (which may begin a reference), a
    // "[" or "<<" (which begins an array or dictionary), or the keyword
    // "ID" (after which the data of an inline image follow).
    static constexpr int tagPlain = 0;
    static constexpr int tagInteger = 1;
    static constexpr int tagOpensContainer = 2;
    static constexpr int tagImageData = 4;
    // Reads one token into out and returns out.
    PdfObject* nextToken(PdfObject* out) {
        readToken(out);
        if (!holdRun) handBack();
        return out;
    }
    // The tag of the token the last nextToken read.
    int lastTokenTag() const { return tokenTag; }
    // Consumes bytes up to and including the next LF, CR or CR LF.
    void skipLine();

    // Counts the bytes read down from *allowance, which several tokenizers
    // may share (those of one page); once it is used up the input ends as at
    // the end of the data. Null (the default): no limit.
    void limitBytes(int64_t* allowance) { byteAllowance = allowance; }
    // Whether reading stopped at the limit rather than at the end of data.
    bool stoppedAtLimit() const { return limitReached; }

    static bool isWhiteSpace(int c) { return c >= 0 && c <= 255 && lexerCharClass[c] == 1; }

    // Keeps the run taken from the current stream from one nextToken to the
    // next instead of handing it back after each (off by default). The
    // bytes read are then counted against the allowance only when the run
    // is handed back: by releaseRun, by any other public call, or when the
    // run is used up.
    void holdRunBetweenTokens(bool hold) {
        holdRun = hold;
        handBack();
    }
    // Hands the bytes taken so far over to the stream and the allowance.
    void releaseRun() { handBack(); }
    // Counts the bytes taken so far against the allowance but keeps the
    // run: the allowance then stands where releaseRun leaves it, while the
    // stream is told only when the run is handed back. For a reader that
    // lets nothing else read the stream meanwhile (the content interpreter,
    // around an operator that only builds the path).
    void countRun() {
        if (byteAllowance) {
            *byteAllowance -= next - counted;
        }
        counted = next;
    }

    // These hand the run back first: the stream then stands where the
    // tokens read so far end.
    Stream* currentStream() {
        handBack();
        return current.isStream() ? current.getStream() : nullptr;
    }
    int position() {
        handBack();
        return current.isStream() ? current.getStream()->position() : -1;
    }
    void seek(uint32_t pos) {
        handBack();
        if (current.isStream()) {
            current.getStream()->seek(pos, 0);
        }
    }

private:
    static constexpr int tokenBufferSize = 128;

    // Makes element index (or the next one that is a stream) current and
    // resets it; leaves current None when no stream remains.
    void openStream();

    // readChar and peekChar without handing the run back: the bytes of the
    // run first, the slow paths when it is used up.
    int getChar() { return next < runEnd ? *next++ : getCharSlow(); }
    int lookChar() { return next < runEnd ? *next : lookCharSlow(); }
    int getCharSlow();
    int lookCharSlow();
    // Takes the bytes the current stream has waiting as the run, cut at the
    // byte allowance (which must be above 0); false when it has none.
    bool takeRun(Stream* stream);
    // Hands the bytes taken from the run over to the stream and the
    // allowance, and drops the run.
    void handBack();
    // The position for an error report (hands the run back first).
    int errorPosition() {
        handBack();
        return position();
    }
    PdfObject* readToken(PdfObject* out);

    PdfObject* readNumber(int c, PdfObject* out);
    bool readShortNumber(int c, PdfObject* out);
    PdfObject* readLiteralString(PdfObject* out);
    PdfObject* readName(PdfObject* out);
    PdfObject* readHexString(PdfObject* out);
    PdfObject* readKeyword(int c, PdfObject* out);

    RefPtr<PdfArray> ownedArray;  // the array the tokenizer made, if it made one
    PdfArray* streams;            // the streams read: ownedArray's or the caller's
    int index;
    PdfObject current;
    char tokenBuffer[tokenBufferSize];
    int64_t* byteAllowance = nullptr;
    bool limitReached = false;
    // The run taken from the current stream: runStart its first byte, next
    // the next unread one, runEnd its end. All null while no run is taken,
    // which is always the case between public calls.
    const unsigned char* runStart = nullptr;
    const unsigned char* next = nullptr;
    const unsigned char* runEnd = nullptr;
    // The bytes of the run before this one are counted against the
    // allowance already (countRun); runStart while none are.
    const unsigned char* counted = nullptr;
    // Whether the current stream offers its bytes as runs at all.
    bool streamOffersRuns = false;
    // Whether nextToken keeps the run (holdRunBetweenTokens).
    bool holdRun = false;
    // The tag of the last token read.
    int tokenTag = tagPlain;
};
