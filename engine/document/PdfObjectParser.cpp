#include "document/PdfObjectParser.h"

#include <climits>
#include <memory>
#include <vector>

#include "document/CrossRefTable.h"
#include "document/MemorySourceStream.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "document/security/DecryptingStream.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

namespace {

// Bytes added to a stream whose "endstream" is not where its length says.
constexpr uint64_t missingEndstreamSlack = 5000;

}  // namespace

PdfObjectParser::PdfObjectParser(CrossRefTable* table, std::unique_ptr<PdfTokenizer> tokenizer,
                                 bool streamsAllowed)
    : table(table), tokenizer_(std::move(tokenizer)), streamsAllowed(streamsAllowed),
      inlineImageState(0) {
    tokenizer_->nextToken(&token1);
    tag1 = tokenizer_->lastTokenTag();
    readToken2();
}

PdfObjectParser::PdfObjectParser(CrossRefTable* table, PdfTokenizer* tokenizer, bool streamsAllowed)
    : PdfObjectParser(table, std::unique_ptr<PdfTokenizer>(tokenizer), streamsAllowed) {}

PdfObjectParser::~PdfObjectParser() {
    token1.free();
    token2.free();
}

inline void PdfObjectParser::readToken2() {
    tokenizer_->nextToken(&token2);
    tag2 = tokenizer_->lastTokenTag();
}

inline void PdfObjectParser::moveOn() {
    if (inlineImageState > 0) {
        inlineImageState = inlineImageState < 2 ? inlineImageState + 1 : 0;
    } else if (tag2 == PdfTokenizer::tagImageData) {
        // Token 2 is "ID": one white-space byte separates it from the image
        // data.
        tokenizer_->readChar();
        inlineImageState = 1;
    }
    token1 = std::move(token2);
    tag1 = tag2;
    if (inlineImageState > 0) {
        token2.initNull();
        tag2 = PdfTokenizer::tagPlain;
    } else {
        readToken2();
    }
}

PdfObject* PdfObjectParser::parseContentObject(PdfObject* out) {
    // Token 1 is a value by itself unless an inline image is being read,
    // it begins an array or dictionary, or it is an integer followed by
    // another (which may begin a reference): parseObject reads any other
    // token as this does. The tags tell it in one test.
    const bool alone = (inlineImageState | (tag1 & PdfTokenizer::tagOpensContainer) |
                        (tag1 & tag2 & PdfTokenizer::tagInteger)) == 0;
    if (!alone) {
        return parseObject(out);
    }
    *out = std::move(token1);
    moveOn();
    return out;
}

int PdfObjectParser::errorPosition() const {
    return tokenizer_->position();
}

PdfObject* PdfObjectParser::parseObject(PdfObject* out, bool simpleOnly, const uint8_t* fileKey,
                                        CipherKind cipher, int keyLength, int objectNumber,
                                        int generation, int depth) {
    // The caller has read the data of an inline image: refill the look-ahead
    // from wherever the tokenizer now stands.
    if (inlineImageState == 2) {
        token1.free();
        token2.free();
        tokenizer_->nextToken(&token1);
        tag1 = tokenizer_->lastTokenTag();
        readToken2();
        inlineImageState = 0;
    }

    const bool containers = !simpleOnly && depth < maxDepth;

    if (containers && token1.isCommand("[")) {
        advance();
        PdfObject array;
        array.initArray(table);
        while (!token1.isCommand("]") && !token1.isEndOfFile()) {
            PdfObject element;
            parseObject(&element, false, fileKey, cipher, keyLength, objectNumber, generation,
                        depth + 1);
            array.getArray()->add(&element);
        }
        if (token1.isEndOfFile()) {
            engineError(ErrorKind::SyntaxError, errorPosition(), "End of file inside array");
        }
        advance();
        *out = std::move(array);
        return out;
    }

    if (containers && token1.isCommand("<<")) {
        advance();
        PdfObject dict;
        dict.initDict(table);
        while (!token1.isCommand(">>") && !token1.isEndOfFile()) {
            if (!token1.isName()) {
                engineError(ErrorKind::SyntaxError, errorPosition(),
                            "Dictionary key must be a name object");
                advance();
                continue;
            }
            MemBlockPtr<char> key(copyCString(token1.getName()));
            advance();
            if (token1.isEndOfFile() || token1.isError()) break;
            PdfObject value;
            parseObject(&value, false, fileKey, cipher, keyLength, objectNumber, generation,
                        depth + 1);
            dict.getDict()->add(key.release(), &value);
        }
        if (token1.isEndOfFile()) {
            engineError(ErrorKind::SyntaxError, errorPosition(), "End of file inside dictionary");
        }
        if (streamsAllowed && token2.isCommand("stream")) {
            Stream* stream = parseStream(&dict, fileKey, cipher, keyLength, objectNumber,
                                         generation, depth + 1);
            if (stream) {
                out->initStream(stream);
            } else {
                dict.free();
                out->initError();
            }
            return out;
        }
        advance();
        *out = std::move(dict);
        return out;
    }

    if (token1.isInteger()) {
        const int number = token1.getInteger();
        moveOn();
        if (token1.isInteger() && token2.isCommand("R")) {
            out->initRef(number, token1.getInteger());
            moveOn();
            moveOn();
        } else {
            out->initInteger(number);
        }
        return out;
    }

    if (token1.isString() && fileKey) {
        decryptString(out, fileKey, cipher, keyLength, objectNumber, generation);
        advance();
        return out;
    }

    // advance() drops the token: it is moved out, not copied, so that a long
    // string or name is not duplicated.
    *out = std::move(token1);
    moveOn();
    return out;
}

PdfObject* PdfObjectParser::decryptString(PdfObject* out, const uint8_t* fileKey,
                                          CipherKind cipher, int keyLength, int objectNumber,
                                          int generation) {
    const ByteString* encrypted = token1.getString();
    // The decrypting stream owns the memory window over the string's bytes.
    std::unique_ptr<DecryptingStream> decrypt(new DecryptingStream(
        new MemorySourceStream(encrypted->cString(), 0, static_cast<uint32_t>(encrypted->length()),
                               nullptr),
        fileKey, cipher, keyLength, objectNumber, generation));
    decrypt->reset();
    // The plain text is gathered whole and made into a string once: a
    // string grown block by block would copy itself at every mebibyte.
    std::vector<char> plain;
    char buffer[256];
    int n;
    while ((n = decrypt->readBlock(buffer, static_cast<int>(sizeof buffer))) > 0) {
        if (plain.size() + static_cast<size_t>(n) >= static_cast<size_t>(INT_MAX)) {
            throw MemoryException();
        }
        plain.insert(plain.end(), buffer, buffer + n);
    }
    decrypt->close();
    return out->initString(std::make_unique<ByteString>(plain.data(), static_cast<int>(plain.size())));
}

Stream* PdfObjectParser::parseStream(PdfObject* dictObject, const uint8_t* fileKey,
                                     CipherKind cipher, int keyLength, int objectNumber,
                                     int generation, int depth) {
    tokenizer_->skipLine();
    if (!tokenizer_->currentStream()) {
        return nullptr;
    }
    const uint32_t dataStart = static_cast<uint32_t>(tokenizer_->position());

    PdfObject lengthObject;
    dictObject->getDict()->lookup("Length", &lengthObject, depth);
    // A negative length (or one that reaches past 32-bit offsets) is as bad
    // as a missing one: read as unsigned it would claim gigabytes of data.
    const bool lengthGiven =
        lengthObject.isInteger() && lengthObject.getInteger() >= 0 &&
        static_cast<uint64_t>(dataStart) + static_cast<uint32_t>(lengthObject.getInteger()) <=
            UINT32_MAX;
    uint64_t length = lengthGiven ? static_cast<uint32_t>(lengthObject.getInteger()) : 0;
    lengthObject.free();
    if (!lengthGiven) {
        engineError(ErrorKind::SyntaxError, errorPosition(), "Bad 'Length' attribute in stream");
    }

    if (!tokenizer_->currentStream()) {
        return nullptr;
    }
    SourceStream* source = tokenizer_->currentStream()->sourceStream();
    if (!source) {
        return nullptr;
    }

    // Where the extent comes from when "Length" is not trusted: the stream
    // ends recorded by a rebuilt table, or (no usable "Length" at all: none,
    // not a number, out of range, or a reference to an object that cannot
    // be read) the file's next keyword "endstream".
    uint32_t recordedEnd;
    const bool lengthFromScan = table && table->streamEnd(dataStart, &recordedEnd);
    bool lengthFromEndstream = false;
    if (lengthFromScan) {
        length = recordedEnd - dataStart;
    } else if (!lengthGiven) {
        if (!dataEndFromScan(source, dataStart, &length)) {
            return nullptr;
        }
        lengthFromEndstream = true;
    }

    tokenizer_->seek(static_cast<uint32_t>(dataStart + length));
    advance();
    advance();

    if (token1.isCommand("endstream")) {
        advance();
    } else if (lengthFromEndstream) {
        // The end is the keyword itself (only an odd byte after it, which
        // makes the token another, can land here): nothing more to skip.
    } else {
        engineError(ErrorKind::SyntaxError, errorPosition(), "Missing 'endstream'");
        // A "Length" that leads neither to "endstream" nor to "endobj" is
        // wrong (often 0 or stale after an edit): the data runs up to the
        // file's next keyword "endstream".
        if (!lengthFromScan && !token1.isCommand("endobj") &&
            dataEndFromScan(source, dataStart, &length)) {
            tokenizer_->seek(static_cast<uint32_t>(dataStart + length));
            advance();
            advance();
            if (token1.isCommand("endstream")) {
                advance();
            }
        } else {
            length += missingEndstreamSlack;
            if (dataStart + length > UINT32_MAX) {
                length = UINT32_MAX - dataStart;
            }
        }
    }

    std::unique_ptr<Stream> stream =
        source->subStream(dataStart, true, static_cast<uint32_t>(length), dictObject);
    if (!stream) {
        return nullptr;
    }
    if (fileKey) {
        stream.reset(new DecryptingStream(stream.release(), fileKey, cipher, keyLength, objectNumber,
                                          generation));
    }
    Stream* bottom = stream.release();  // applyFilters takes it over
    return bottom->applyFilters(bottom->sourceStream()->dictObject());
}

bool PdfObjectParser::dataEndFromScan(SourceStream* source, uint32_t dataStart, uint64_t* length) {
    uint32_t end;
    if (!table || !table->findStreamEnd(dataStart, &end)) {
        return false;
    }
    // The end of line before "endstream" belongs to the keyword, not to the
    // data (ISO 32000-1, 7.3.8.1): left in, it would be a byte too many for
    // a decryptor (a stray byte after RC4, a final AES block not taken for
    // the last one).
    const uint32_t available = end - dataStart;
    const uint32_t tail = available < 2 ? available : 2;
    char bytes[2] = {0, 0};
    if (tail > 0) {
        const std::unique_ptr<Stream> before = source->subStream(end - tail, true, tail, nullptr);
        if (before) {
            before->reset();
            if (before->readBlock(bytes, static_cast<int>(tail)) != static_cast<int>(tail)) {
                bytes[0] = bytes[1] = 0;
            }
            before->close();
        }
    }
    uint32_t eol = 0;
    if (tail > 0 && bytes[tail - 1] == '\n') {
        eol = tail == 2 && bytes[0] == '\r' ? 2 : 1;
    } else if (tail > 0 && bytes[tail - 1] == '\r') {
        eol = 1;
    }
    *length = available - eol;
    return true;
}

void PdfObjectParser::advance() {
    moveOn();
}
