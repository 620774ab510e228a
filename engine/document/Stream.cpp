/*
 * Supplies the shared behaviour of the stream classes. Block and line reads are built here on the
 * virtual readChar and peekChar, so a subclass gets both once it defines those two. A chained
 * stream passes close, position and dictionary queries to its source, link by link, and answers -1
 * or null when it has none.
 */
#include "document/Stream.h"

#include "foundation/ByteString.h"

// ------------------------------------------------------------------- Stream

Stream::~Stream() {}

void Stream::close() {}

int Stream::readRawChar() {
    return -1;
}

// The count is tested before each read, so n of 0 or less consumes nothing.
int Stream::readBlock(char* buffer, int n) {
    int count = 0;
    while (count < n) {
        int c = readChar();
        if (c < 0) {
            break;
        }
        buffer[count++] = static_cast<char>(c);
    }
    return count;
}

int Stream::waitingBytes(const unsigned char** data) {
    *data = nullptr;
    return -1;
}

// Goes with the -1 of waitingBytes: a subclass that offers runs must override both, or bytes
// already taken would be read again.
void Stream::skipWaiting(int) {}

char* Stream::readLine(char* buffer, int size) {
    // A buffer without room for the terminator cannot hold even an empty
    // line: size 0 is refused like a negative size.
    if (size < 1 || peekChar() < 0) {
        return nullptr;
    }
    int count = 0;
    // With size 4, "abcde" comes back as "abc", then "de". When "abc" fills the buffer exactly,
    // its LF stays unread and the next call returns an empty line.
    while (count < size - 1) {
        int c = readChar();
        if (c < 0 || c == '\n') {
            break;
        }
        if (c == '\r') {
            // Peeking leaves the byte after a lone CR for the next line.
            if (peekChar() == '\n') {
                readChar();
            }
            break;
        }
        buffer[count++] = static_cast<char>(c);
    }
    buffer[count] = '\0';
    return buffer;
}

std::unique_ptr<ByteString> Stream::postScriptFilter(int, const char*) {
    return std::make_unique<ByteString>();
}

bool Stream::isEncoder() {
    return false;
}

void Stream::imageParams(int*, StreamColorLayout*) {}

Stream* Stream::nextStream() {
    return nullptr;
}

// ------------------------------------------------------------- SourceStream

SourceStream::SourceStream(PdfObject* dict) {
    if (dict) {
        dictValue = std::move(*dict);
    } else {
        dictValue.initNull();
    }
}

SourceStream::~SourceStream() {}

PdfDict* SourceStream::dict() {
    return dictValue.isDict() ? dictValue.getDict() : nullptr;
}

ByteString* SourceStream::fileName() {
    return nullptr;
}

// ------------------------------------------------------------ ChainedStream

ChainedStream::ChainedStream(Stream* source, bool ownsSource)
    : source(source), ownedSource(ownsSource ? source : nullptr) {}

ChainedStream::~ChainedStream() = default;

void ChainedStream::close() {
    if (source) {
        source->close();
    }
}

int ChainedStream::position() {
    return source ? source->position() : -1;
}

// Moves neither this stream nor its source.
void ChainedStream::seek(uint32_t, int) {}

SourceStream* ChainedStream::sourceStream() {
    return source ? source->sourceStream() : nullptr;
}

Stream* ChainedStream::undecodedStream() {
    return source ? source->undecodedStream() : nullptr;
}

PdfDict* ChainedStream::dict() {
    return source ? source->dict() : nullptr;
}
