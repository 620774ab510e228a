// The cipher of an encrypted document: chosen by the security handler,
// stored by the cross-reference table and handed with the file key to the
// object parser and the decrypting stream.
#pragma once

enum class CipherKind : int {
    Rc4 = 0,
    Aes128 = 1,
    Aes256 = 2,
};
