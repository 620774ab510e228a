// DecryptingStream: decrypts the bytes of one string or stream of an
// encrypted PDF file with RC4 or AES in CBC mode (ISO 32000-1, 7.6.2).
//
// The object key is derived at construction from the file key and the
// object's number and generation. The stream sits at the bottom of a decoder
// chain, right above the stored bytes: the object parser puts one under every
// string and stream that it reads with a file key, and the decode filters
// are chained above it. It owns its source (through ChainedStream).
#pragma once

#include <cstdint>

#include "document/Stream.h"
#include "document/security/Aes.h"
#include "document/security/CipherKind.h"
#include "document/security/Rc4.h"

class DecryptingStream : public ChainedStream {
public:
    // source: ownership moves in. fileKey: keyLength bytes (at most 32 are
    // read). For AES-256 the file key itself is the object key.
    DecryptingStream(Stream* source, const uint8_t* fileKey, CipherKind cipher, int keyLength,
                     int objectNumber, int generation);
    ~DecryptingStream() override;

    StreamCodecKind kind() override { return StreamCodecKind::Other; }
    void reset() override;
    int readChar() override;
    int peekChar() override;
    bool isBinary(bool last = true) override;
    // The decrypted bytes count as the undecoded data of the chain.
    Stream* undecodedStream() override { return this; }

    CipherKind cipher() const { return cipher_; }
    int objectKeyLength() const { return objectKeyLength_; }
    const uint8_t* objectKey() const { return objectKey_; }

private:
    // Makes the next plain block current; false at the end of the data.
    bool fillAesBlock();
    void initCipher();

    CipherKind cipher_;
    int objectKeyLength_;
    uint8_t objectKey_[32];
    Rc4State rc4_;
    int rc4Buffered_;  // decrypted byte waiting to be read, -1 when none
    Aes128State aes128_;
    Aes256State aes256_;
};
