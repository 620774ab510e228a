// FontFileBase: the bytes of one font program and the bounds-checked readers
// that the Type 1, CFF and TrueType readers share.
//
// Every reader tests its position against the length. A read that falls
// outside the bytes stores 0 into the caller's ok flag and returns 0; a read
// that succeeds leaves the flag untouched (it never sets it to 1). Callers
// set the flag to 1 before a run of reads and test it once afterwards.
#pragma once

#include "foundation/Memory.h"

// The output callback of every font converter: called once per piece of
// output, in order, with the caller's stream pointer passed back unchanged.
// The data are not NUL-terminated.
typedef void (*FontWriteFunc)(void* stream, const char* data, int length);

class FontFileBase {
public:
    FontFileBase(const unsigned char* fileData, int fileLength, int ownsData);
    virtual ~FontFileBase();
    FontFileBase(const FontFileBase&) = delete;
    FontFileBase& operator=(const FontFileBase&) = delete;

    // Reads a whole file ("rb") into a new block and stores its size into
    // *outLength. Null (outLength untouched) when the file does not open, its
    // size cannot be taken, it is larger than a 32-bit length can hold, or
    // fewer bytes than its size can be read. An empty file gives null with
    // *outLength = 0.
    static MemArray<unsigned char> readWholeFile(const char* fileName, int* outLength);

    int byteAt(int pos, int* ok) const;
    int int16At(int pos, int* ok) const;           // big-endian, sign-extended
    int uint16At(int pos, int* ok) const;          // big-endian, 0..65535
    unsigned int uint32At(int pos, int* ok) const;   // big-endian
    unsigned int uint32LEAt(int pos, int* ok) const; // little-endian
    // Big-endian unsigned value of n bytes, n from 1 to 4; n = 0 gives 0 at
    // any position from 0 to the length.
    unsigned int uintNAt(int pos, int n, int* ok) const;

    // True when [pos, pos + size) lies inside the bytes (size >= 0).
    bool hasRange(int pos, int size) const;

protected:
    MemBlockPtr<const unsigned char> ownedBytes;  // the bytes when the reader owns them
    const unsigned char* bytes;                   // where every reader reads
    int length;
};
