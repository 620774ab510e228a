// Helpers the fuzz targets share: a memory stream over the input, draining a
// stream with a bound, and a file name that reads the input (for readers
// that open files by name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Stream;

namespace qvxfuzz {

// The input as a get-char source (CharSourceFunc): nextByte gives the next
// byte, or -1 at the end.
struct ByteSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};
int nextByte(void* source);

// Reads a stream from reset to its end, or to maxBytes, and closes it;
// returns the number of bytes read.
long long drain(Stream* stream, long long maxBytes);

// As drain, for the targets that read whole files: streams whose last
// filter is an image codec (DCT, JBIG2, JPEG 2000) are left alone, since
// those decoders have targets of their own and a legitimate page-sized
// image would take most of a run's time under the fuzzer's instrumentation.
long long drainUnlessImage(Stream* stream, long long maxBytes);

// An anonymous in-memory file holding the data, reachable by name through
// /proc/self/fd while the object lives.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return fd >= 0; }
    const std::string& path() const { return name; }

private:
    int fd = -1;
    std::string name;
};

}  // namespace qvxfuzz
