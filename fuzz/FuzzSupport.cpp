/*
 * Gives the fuzz targets bounded reading of decoded streams, and turns an input into a file that
 * can be opened by path: the bytes go into an anonymous descriptor, which is then named through
 * /proc/self/fd.
 */
#include "FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include "document/Stream.h"

namespace qvxfuzz {

long long drain(Stream* stream, long long maxBytes) {
    char buffer[4096];
    long long total = 0;
    stream->reset();
    int got;
    // The bound is tested between blocks, so the total can pass maxBytes by up to 4095: with 5000
    // and full blocks, reading stops at 8192.
    while (total < maxBytes && (got = stream->readBlock(buffer, sizeof buffer)) > 0) {
        total += got;
    }
    stream->close();
    return total;
}

long long drainUnlessImage(Stream* stream, long long maxBytes) {
    switch (stream->kind()) {
        case StreamCodecKind::Dct:
        case StreamCodecKind::Jbig2:
        case StreamCodecKind::Jpx:
            return 0;
        default:
            return drain(stream, maxBytes);
    }
}

MemoryFile::MemoryFile(const uint8_t* data, size_t size) {
    fd = memfd_create("qvxfuzz", MFD_CLOEXEC);
    if (fd < 0) return;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            // Back to -1, so that ok() reports the failure and the destructor does not close the
            // descriptor again.
            fd = -1;
            return;
        }
        done += static_cast<size_t>(n);
    }
    name = "/proc/self/fd/" + std::to_string(fd);
}

MemoryFile::~MemoryFile() {
    if (fd >= 0) close(fd);
}

int nextByte(void* source) {
    auto* s = static_cast<ByteSource*>(source);
    return s->pos < s->size ? s->data[s->pos++] : -1;
}

}  // namespace qvxfuzz
