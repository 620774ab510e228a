// PdfObjectParser: builds complete PDF values (ISO 32000-1, 7.3) from the
// tokens of a PdfTokenizer: arrays, dictionaries, indirect references
// ("N G R") and stream objects, whose data is cut out of the file as a
// sub-stream and wrapped in decryption and decode filters.
//
// The parser keeps two tokens of look-ahead, which is what recognises a
// reference ("5 0 R") and the keyword "stream" after a dictionary. It stops
// tokenizing after the inline-image keyword "ID", so that the content
// interpreter can read the binary image data straight from the tokenizer's
// current stream.
//
// Strings read with a file key are decrypted through a DecryptingStream;
// streams read with a file key get a DecryptingStream below their decoders.
//
// Nesting is bounded: from depth 500 on, "[" and "<<" are handed out as
// plain commands instead of starting another container.
//
// A parser owns its tokenizer (and through it the tokenizer's streams) and
// lives for one reading task: one indirect object, one cross-reference
// section, one object-stream header or object, one repair trailer or one
// content stream.
#pragma once

#include <memory>

#include <cstdint>

#include "document/PdfObject.h"
#include "document/security/CipherKind.h"

class CrossRefTable;
class PdfTokenizer;
class SourceStream;

class PdfObjectParser {
public:
    // Containers deeper than this are not built.
    static constexpr int maxDepth = 500;

    // Takes over the tokenizer and reads the first two tokens. table (may be
    // null) is bound to new arrays and dictionaries and resolves stream
    // lengths; streamsAllowed makes a dictionary followed by "stream" a
    // stream object.
    // The tokenizer is the parser's from the call on, also when the
    // constructor fails.
    PdfObjectParser(CrossRefTable* table, std::unique_ptr<PdfTokenizer> tokenizer,
                    bool streamsAllowed);
    PdfObjectParser(CrossRefTable* table, PdfTokenizer* tokenizer, bool streamsAllowed);
    ~PdfObjectParser();
    PdfObjectParser(const PdfObjectParser&) = delete;
    PdfObjectParser& operator=(const PdfObjectParser&) = delete;

    // Reads the next value into out and returns out. simpleOnly builds no
    // array or dictionary (the brackets come out as commands). fileKey (null:
    // no decryption), cipher, keyLength, objectNumber and generation describe
    // the decryption of the object being read; depth is the nesting depth at
    // which reading starts.
    PdfObject* parseObject(PdfObject* out, bool simpleOnly = false,
                           const uint8_t* fileKey = nullptr, CipherKind cipher = CipherKind::Rc4,
                           int keyLength = 0, int objectNumber = 0, int generation = 0,
                           int depth = 0);

    // What parseObject(out) reads, for a reader that calls it for every
    // token (the content interpreter): a token that is a value by itself (a
    // real, a name, an operator, an integer not followed by another) is
    // moved straight out of the look-ahead.
    PdfObject* parseContentObject(PdfObject* out);

    // Called when a dictionary is followed by "stream": cuts the data out
    // and returns the top of its decoder chain, or null. On success the new
    // stream has taken over dictObject (left of kind None); on failure
    // dictObject stays the caller's.
    Stream* parseStream(PdfObject* dictObject, const uint8_t* fileKey, CipherKind cipher,
                        int keyLength, int objectNumber, int generation, int depth);

    // Moves the look-ahead on by one token.
    void advance();

    PdfTokenizer* tokenizer() const { return tokenizer_.get(); }

private:
    // advance(), for the parser's own use.
    inline void moveOn();
    // Reads the next token into token 2, with its tag.
    void readToken2();
    // Position for diagnostics: the tokenizer's, or -1.
    int errorPosition() const;
    // A new String holding the decrypted bytes of token 1.
    PdfObject* decryptString(PdfObject* out, const uint8_t* fileKey, CipherKind cipher,
                             int keyLength, int objectNumber, int generation);
    // The length of the data of a stream that begins at dataStart (a file
    // position of source) when it runs up to the file's next keyword
    // "endstream", without the end of line before the keyword; false
    // without a table or when no keyword follows.
    bool dataEndFromScan(SourceStream* source, uint32_t dataStart, uint64_t* length);

    CrossRefTable* table;
    std::unique_ptr<PdfTokenizer> tokenizer_;
    bool streamsAllowed;
    PdfObject token1;
    PdfObject token2;
    // The tokenizer's tags of the two tokens (PdfTokenizer::lastTokenTag;
    // plain for a token the parser made).
    int tag1 = 0;
    int tag2 = 0;
    // 0 normal; 1 after "ID" has moved into token 1; 2 after that "ID" has
    // been handed out, while the caller reads the image data.
    int inlineImageState;
};
