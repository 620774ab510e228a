/*
 * Decrypts a source on the fly with a key derived once in the constructor. RC4 works byte by byte,
 * with one decrypted byte held in rc4Buffered_ for peeking; AES works in 16-byte blocks that
 * fillAesBlock decrypts when the current one is used up. For AES, reset must come before the first
 * read, because it takes the initialization vector off the front of the source; otherwise that
 * vector would be decrypted as data.
 */
#include "document/security/DecryptingStream.h"

#include <cstring>

#include "document/security/Md5.h"

DecryptingStream::DecryptingStream(Stream* source, const uint8_t* fileKey, CipherKind cipher, int keyLength,
                                   int objectNumber, int generation)
    : ChainedStream(source), cipher_(cipher), objectKeyLength_(0), rc4Buffered_(-1) {
    std::memset(objectKey_, 0, sizeof objectKey_);
    std::memset(&rc4_, 0, sizeof rc4_);
    std::memset(&aes128_, 0, sizeof aes128_);
    std::memset(&aes256_, 0, sizeof aes256_);
    aes128_.outputIndex = 16;
    aes256_.outputIndex = 16;

    // The clamp keeps the copies below within 32 key bytes and leaves room in message for the 9
    // bytes that may follow.
    int n = keyLength < 0 ? 0 : (keyLength > 32 ? 32 : keyLength);
    if (cipher_ == CipherKind::Aes256) {
        // The file key is the object key; a shorter key leaves zero bytes.
        std::memcpy(objectKey_, fileKey, static_cast<size_t>(n));
        objectKeyLength_ = n;
    } else {
        // ISO 32000-1, Algorithm 1: MD5 over the file key, the low three
        // bytes of the object number and the low two bytes of the
        // generation (low-order first), plus "sAlT" for AES.
        uint8_t message[32 + 5 + 4];
        std::memcpy(message, fileKey, static_cast<size_t>(n));
        const uint32_t num = static_cast<uint32_t>(objectNumber);
        const uint32_t gen = static_cast<uint32_t>(generation);
        // Object 258, generation 0 appends the bytes 2, 1, 0, 0, 0.
        message[n] = static_cast<uint8_t>(num);
        message[n + 1] = static_cast<uint8_t>(num >> 8);
        message[n + 2] = static_cast<uint8_t>(num >> 16);
        message[n + 3] = static_cast<uint8_t>(gen);
        message[n + 4] = static_cast<uint8_t>(gen >> 8);
        int length = n + 5;
        if (cipher_ == CipherKind::Aes128) {
            message[length++] = 0x73;
            message[length++] = 0x41;
            message[length++] = 0x6c;
            message[length++] = 0x54;
        }
        md5Digest(message, length, objectKey_);
        // A 5-byte file key uses 10 bytes of the digest, and one of 11 or more uses all 16. This
        // length matters to RC4 alone; the AES key expansions take keys of fixed size.
        objectKeyLength_ = n + 5 > 16 ? 16 : n + 5;
    }
    initCipher();
}

DecryptingStream::~DecryptingStream() {
    // The source is deleted by ChainedStream. The key material is wiped.
    std::memset(objectKey_, 0, sizeof objectKey_);
}

// Runs again on every reset, because decrypting with RC4 changes its table and positions; a new
// pass has to start from the fresh key schedule. It also drops a peeked byte or a partly read
// block.
void DecryptingStream::initCipher() {
    switch (cipher_) {
    case CipherKind::Rc4:
        rc4SetKey(objectKey_, objectKeyLength_, rc4_.table);
        rc4_.x = 0;
        rc4_.y = 0;
        rc4Buffered_ = -1;
        break;
    case CipherKind::Aes128:
        aes128ExpandKey(&aes128_, objectKey_);
        aes128_.outputIndex = 16;
        break;
    case CipherKind::Aes256:
        aes256ExpandKey(&aes256_, objectKey_);
        aes256_.outputIndex = 16;
        break;
    }
}

void DecryptingStream::reset() {
    if (!source) {
        return;
    }
    source->reset();
    initCipher();
    if (cipher_ == CipherKind::Rc4) {
        return;
    }
    // The first 16 bytes are the initialization vector; a byte the source
    // cannot deliver counts as 0xFF.
    uint8_t* chain = cipher_ == CipherKind::Aes128 ? aes128_.chainingBlock : aes256_.chainingBlock;
    for (int i = 0; i < 16; ++i) {
        int c = source->readChar();
        chain[i] = c < 0 ? 0xff : static_cast<uint8_t>(c);
    }
}

// Makes sure at least one plain byte is unread, and returns false if there is none. index refers
// to the active state's own counter, so the test at the end sees what the block decryption has
// just set.
bool DecryptingStream::fillAesBlock() {
    int32_t& index = cipher_ == CipherKind::Aes128 ? aes128_.outputIndex : aes256_.outputIndex;
    if (index < 16) {
        return true;
    }
    if (!source) {
        return false;
    }
    uint8_t block[16];
    for (int i = 0; i < 16; ++i) {
        int c = source->readChar();
        if (c < 0) {
            // An incomplete trailing block is dropped.
            return false;
        }
        block[i] = static_cast<uint8_t>(c);
    }
    // Peeking after the sixteenth byte shows whether this block is the last, which alone carries
    // padding. If its final plain byte is 5, 11 data bytes remain; if it is 16, nothing remains
    // and the stream ends here.
    bool last = source->peekChar() < 0;
    if (cipher_ == CipherKind::Aes128) {
        aes128DecryptBlock(&aes128_, block, last);
    } else {
        aes256DecryptBlock(&aes256_, block, last);
    }
    return index < 16;
}

int DecryptingStream::readChar() {
    if (cipher_ == CipherKind::Rc4) {
        // peekChar does the decryption, and clearing the buffered byte afterwards is what consumes
        // it.
        int c = peekChar();
        rc4Buffered_ = -1;
        return c;
    }
    if (!fillAesBlock()) {
        return -1;
    }
    if (cipher_ == CipherKind::Aes128) {
        return aes128_.outputBlock[aes128_.outputIndex++];
    }
    return aes256_.outputBlock[aes256_.outputIndex++];
}

int DecryptingStream::peekChar() {
    if (cipher_ == CipherKind::Rc4) {
        // A byte must pass through RC4 exactly once, since each one advances the key stream;
        // repeated peeks therefore return the stored result. At the end of the source it stays -1.
        if (rc4Buffered_ < 0 && source) {
            int c = source->readChar();
            if (c >= 0) {
                rc4Buffered_ = rc4DecryptByte(rc4_.table, rc4_.x, rc4_.y, static_cast<uint8_t>(c));
            }
        }
        return rc4Buffered_;
    }
    if (!fillAesBlock()) {
        return -1;
    }
    if (cipher_ == CipherKind::Aes128) {
        return aes128_.outputBlock[aes128_.outputIndex];
    }
    return aes256_.outputBlock[aes256_.outputIndex];
}

bool DecryptingStream::isBinary(bool last) {
    return source ? source->isBinary(last) : last;
}
