// MD5 message digest (RFC 1321), used by the key computation of the PDF
// standard security handler. Allocates nothing.
#pragma once

#include <cstdint>

// Writes the 16-byte digest of the first length bytes of message to digest.
// A negative length writes nothing. The digest may be the message buffer
// itself: it is written only after the whole message has been read.
void md5Digest(const uint8_t* message, int length, uint8_t* digest);
