// SHA-256 message digest (FIPS 180-2), used by the revision-5 password check
// of the PDF standard security handler. Allocates nothing.
#pragma once

#include <cstdint>

// Writes the 32-byte digest of the first length bytes of message to digest.
// A negative length writes nothing. The digest may be the message buffer
// itself: it is written only after the whole message has been read.
void sha256Digest(const uint8_t* message, int length, uint8_t* digest);

// The compression function: folds one 64-byte block into the eight hash
// words. Message words are read high-order byte first.
void sha256Block(const uint8_t* block, uint32_t* hash);
