// AES-128 and AES-256 decryption (FIPS-197) in CBC mode, with the PDF
// standard's padding removal built into the block step.
//
// Plain functions over caller-owned state; nothing here allocates. The key
// expansion prepares the round keys for the equivalent inverse cipher, so a
// block decrypts without per-block key work.
#pragma once

#include <cstdint>

struct Aes128State {
    // Round keys, one word per column; the first key byte of a word sits in
    // its high-order position. Rounds 1 to 9 are already passed through the
    // inverse MixColumns transformation.
    uint32_t roundKeys[44];
    uint8_t state[16];           // the cipher state, byte 4c + r is row r of column c
    uint8_t chainingBlock[16];   // the IV before the first block, then the previous cipher block
    uint8_t outputBlock[16];     // the last plain block
    int32_t outputIndex;         // bytes from here to 16 are unread; 16 means used up
};

struct Aes256State {
    uint32_t roundKeys[60];      // as above, rounds 1 to 13 transformed
    uint8_t state[16];
    uint8_t chainingBlock[16];
    uint8_t outputBlock[16];
    int32_t outputIndex;
};

void aes128ExpandKey(Aes128State* state, const uint8_t* key16);
void aes256ExpandKey(Aes256State* state, const uint8_t* key32);

// Decrypts one CBC block: the plain block (the AES decryption XORed with the
// chaining block) goes to the output block and the cipher block becomes the
// chaining block. With lastBlock set, the final plain byte n is the padding
// count: for n from 1 to 16 the 16 - n data bytes are moved to the end of the
// output block and become the unread bytes; any other n leaves nothing
// unread. The padding bytes themselves are not checked.
void aes128DecryptBlock(Aes128State* state, const uint8_t* input16, bool lastBlock);
void aes256DecryptBlock(Aes256State* state, const uint8_t* input16, bool lastBlock);
