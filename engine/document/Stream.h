// The stream family: pull streams that hand out bytes one at a time (or in
// blocks), can be restarted, and report the coding they undo.
//
//   Stream (abstract, reference-counted)
//     SourceStream   - stored bytes (a file window, a memory window, another
//                      stream read in place); carries the stream dictionary
//                      and cuts sub-streams.
//     ChainedStream  - reads one source stream and transforms its bytes (the
//                      PDF decode filters, decryption, look-ahead, encoders).
//
// Ownership:
// - The reference count belongs to the PdfObjects of kind Stream that hold
//   the stream (PdfObject::copy adds one, PdfObject::free drops one and
//   deletes the stream at 0). A new stream has count 1.
// - Within a chain, ownership is plain: a ChainedStream deletes its source in
//   its own destructor when it owns it (the default). Subclasses must NOT
//   delete the source themselves; a stream that owns its source only
//   conditionally (the encoders) passes ownsSource = false to the ChainedStream
//   constructor or clears it with setOwnsSource(false).
// - postScriptFilter() returns the PostScript filter text (or null) for the
//   caller to own.
//
// All streams over one file share the file's read position: a reading pass is
// bracketed by reset() (which saves the position) and close() (which restores
// it), and passes nest strictly.
//
// End of data is -1 (a short count for block reads); streams report nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "foundation/RefCounted.h"

class SourceStream;

// The coding a stream undoes (Stream::kind).
enum class StreamCodecKind : int {
    File = 0,
    AsciiHex = 1,
    Ascii85 = 2,
    Lzw = 3,
    RunLength = 4,
    CcittFax = 5,
    Dct = 6,
    Flate = 7,
    Jbig2 = 8,
    Jpx = 9,
    Other = 10,
};

// The colour layout a self-describing image codec reports (imageParams).
enum class StreamColorLayout : int {
    None = 0,
    Gray = 1,
    Rgb = 2,
    Cmyk = 3,
};

class Stream : public RefCounted<int> {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual ~Stream();
    // The coding this stream undoes.
    virtual StreamCodecKind kind() = 0;
    // Restarts the data from the beginning (chained streams reset their
    // source first, then their own state).
    virtual void reset() = 0;
    // Ends a reading pass. Default: nothing (ChainedStream closes its source).
    virtual void close();
    // The next byte (0..255), or -1 at the end.
    virtual int readChar() = 0;
    // The next byte without consuming it, or -1.
    virtual int peekChar() = 0;
    // The next byte before pixel prediction; default -1.
    virtual int readRawChar();
    // Up to n bytes into buffer; returns how many (0 for n <= 0).
    virtual int readBlock(char* buffer, int n);
    // The bytes this stream has already made and not yet handed out, as one
    // run, without making more: points *data at them and returns their
    // count. 0 when none are waiting (readChar and peekChar then make more);
    // -1 (the default) for a stream that never offers its bytes this way.
    // The run stays valid until the stream is next called.
    virtual int waitingBytes(const unsigned char** data);
    // Hands out the first n of the waiting bytes (0 <= n <= the count
    // waitingBytes gave), exactly as n calls of readChar would.
    virtual void skipWaiting(int n);
    // One line without its ending (LF, CR or CR LF) into buffer of size bytes
    // (the NUL included). Null at the end of the data or for a size below 1.
    // A line longer than size - 1 bytes is returned in pieces.
    virtual char* readLine(char* buffer, int size);
    // Current byte offset in the underlying data.
    virtual int position() = 0;
    // direction >= 0: pos from the beginning; < 0: pos bytes back from the end.
    virtual void seek(uint32_t pos, int direction) = 0;
    // PostScript text that re-applies this chain's decoding, or null when
    // that is impossible. Default: a new empty string.
    virtual std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent);
    // Whether the stored data below the decoders may hold non-text bytes;
    // the top of a chain is asked with true.
    virtual bool isBinary(bool last = true) = 0;
    // The source stream at the bottom of the chain.
    virtual SourceStream* sourceStream() = 0;
    // The stream below all decoders (the source, or the decrypting stream).
    virtual Stream* undecodedStream() = 0;
    // The stream dictionary (held by the source stream), or null.
    virtual PdfDict* dict() = 0;
    // True for streams that encode rather than decode. Default false.
    virtual bool isEncoder();
    // A self-describing image codec stores its bits per component and colour
    // layout; the default leaves both unchanged.
    virtual void imageParams(int* bitsPerComponent, StreamColorLayout* layout);
    // The stream this one reads from; default null.
    virtual Stream* nextStream();

    // Decoder chains from a stream dictionary (defined by the filter
    // factory). applyFilters is called on the bottom of the new chain and
    // returns its top (this stream when no filter applies); createDecoder
    // makes one decoder, owning source, for a filter name. Both take the
    // stream they build on over also when they fail: an exception leaves
    // nothing of the chain behind.
    Stream* applyFilters(PdfObject* dict);
    // declaredWidth and declaredHeight: the image size the stream's
    // dictionary declares, 0 when it declares none.
    std::unique_ptr<Stream> createDecoder(const char* name, Stream* source, PdfObject* params,
                                          int declaredWidth = 0, int declaredHeight = 0);
};

// Streams over stored bytes. The stream dictionary value is taken over from
// the constructor's argument (which is left of kind None) and freed by the
// destructor.
class SourceStream : public Stream {
public:
    explicit SourceStream(PdfObject* dict);
    ~SourceStream() override;

    bool isBinary(bool last = true) override { return last; }
    SourceStream* sourceStream() override { return this; }
    Stream* undecodedStream() override { return this; }
    PdfDict* dict() override;

    // A new source stream over the same stored bytes from start, limited to
    // length bytes when limited; takes over the dictionary value.
    virtual std::unique_ptr<Stream> subStream(uint32_t start, bool limited, uint32_t length,
                                              PdfObject* dict) = 0;
    // Always null in this system.
    virtual ByteString* fileName();
    // Offset where this stream's data begins.
    virtual uint32_t startOffset() = 0;
    // Moves the beginning of the data by delta bytes.
    virtual void moveStart(int delta) = 0;

    // The dictionary value itself (normally a dictionary, Null without one).
    PdfObject* dictObject() { return &dictValue; }

protected:
    PdfObject dictValue;
};

// Streams that read one source stream. The source is deleted by this class's
// destructor when owned (the default); subclasses never delete it.
class ChainedStream : public Stream {
public:
    explicit ChainedStream(Stream* source, bool ownsSource = true);
    ~ChainedStream() override;

    void close() override;
    int position() override;
    void seek(uint32_t pos, int direction) override;
    SourceStream* sourceStream() override;
    Stream* undecodedStream() override;
    PdfDict* dict() override;
    Stream* nextStream() override { return source; }

    Stream* getSource() const { return source; }
    bool getOwnsSource() const { return ownedSource != nullptr; }
    void setOwnsSource(bool owns) {
        if (!owns) {
            (void)ownedSource.release();
        } else if (!ownedSource) {
            ownedSource.reset(source);
        }
    }

protected:
    Stream* source;

private:
    // The source again when this stream owns it, else null.
    std::unique_ptr<Stream> ownedSource;
};

// Stands for a filter that the factory does not make: reads as empty.
class EmptyStream : public ChainedStream {
public:
    explicit EmptyStream(Stream* source) : ChainedStream(source) {}

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override {}
    int readChar() override { return -1; }
    int peekChar() override { return -1; }
    int readBlock(char*, int) override { return 0; }
    std::unique_ptr<ByteString> postScriptFilter(int, const char*) override { return nullptr; }
    bool isBinary(bool = true) override { return false; }
};
