// ShadingBitReader: reads values of 1 to 32 bits, most significant bit
// first, from the decoded data of a mesh shading's stream. The stream is
// reset on construction and closed on destruction.
#pragma once

#include <cstdint>

class Stream;

class ShadingBitReader {
public:
    explicit ShadingBitReader(Stream* stream);
    ~ShadingBitReader();
    ShadingBitReader(const ShadingBitReader&) = delete;
    ShadingBitReader& operator=(const ShadingBitReader&) = delete;

    // The next n bits (1..32) into value; false when the data ends first.
    bool getBits(int n, uint32_t* value);
    // Drops the unread bits of the current byte: the next value starts on a
    // byte boundary.
    void discardBits();

private:
    Stream* stream;
    int bitBuffer = 0;
    int bitsLeft = 0;
};
