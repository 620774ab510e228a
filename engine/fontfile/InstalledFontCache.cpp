#include "fontfile/InstalledFontCache.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "fontfile/TrueTypeFontFile.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

struct MemoryCharSource {
    const unsigned char* bytes;
    int length;
    int pos;
};

int nextMemoryChar(void* data) {
    auto* source = static_cast<MemoryCharSource*>(data);
    return source->pos < source->length ? source->bytes[source->pos++] : -1;
}

// A growing block that a font converter writes into.
struct ProgramBuffer {
    MemArray<unsigned char> data;
    int length = 0;
    int capacity = 0;
    bool overflow = false;
};

void appendToProgram(void* stream, const char* bytes, int count) {
    ProgramBuffer* buf = static_cast<ProgramBuffer*>(stream);
    if (buf->overflow || count <= 0) return;
    const int64_t needed = int64_t(buf->length) + count;
    if (needed > 0x7FFFFFF0) {
        buf->overflow = true;
        return;
    }
    if (needed > buf->capacity) {
        int64_t cap = buf->capacity ? buf->capacity : 65536;
        while (cap < needed) cap *= 2;
        if (cap > 0x7FFFFFF0) cap = 0x7FFFFFF0;
        memReallocInto(buf->data, int(cap));
        buf->capacity = int(cap);
    }
    std::memcpy(buf->data.get() + buf->length, bytes, size_t(count));
    buf->length = int(needed);
}

// The file's bytes and identity, read through one descriptor so that the
// identity is that of the bytes read. False when it cannot be read whole or
// is too large.
bool readFontFile(const char* path, MemArray<unsigned char>* bytes, int* length,
                  struct stat* identity) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    ScopeGuard close([f] { std::fclose(f); });
    if (fstat(fileno(f), identity) != 0 || !S_ISREG(identity->st_mode)) return false;
    const long long size = identity->st_size;
    if (size <= 0 || size > InstalledFont::maxFileSize) return false;
    MemArray<unsigned char> block(static_cast<unsigned char*>(memAlloc(static_cast<int>(size))));
    if (std::fread(block.get(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        return false;
    }
    *bytes = std::move(block);
    *length = static_cast<int>(size);
    return true;
}

bool isCollection(const unsigned char* bytes, int length) {
    return length >= 4 && std::memcmp(bytes, "ttcf", 4) == 0;
}

}  // namespace

MemArray<unsigned char> writeRepairedTrueType(const TrueTypeFontFile& font, int* length) {
    *length = 0;
    ProgramBuffer repaired;
    if (!font.writeTrueTypeFile(appendToProgram, &repaired) || repaired.overflow ||
        repaired.length <= 0) {
        return nullptr;
    }
    *length = repaired.length;
    return std::move(repaired.data);
}

// ---- InstalledFont ----

InstalledFont::InstalledFont(std::string path, MemArray<unsigned char> bytes, int length)
    : filePath(std::move(path)), data(std::move(bytes)), dataLength(length) {
    MemoryCharSource source{data.get(), dataLength, 0};
    fileType = identifyFontStream(nextMemoryChar, &source);
    parsed.reset(TrueTypeFontFile::make(data.get(), dataLength));
    for (int i = 0; parsed && i < parsed->cmapCount() && unicodeSubtable < 0; ++i) {
        if ((parsed->cmapPlatformId(i) == 3 && parsed->cmapEncodingId(i) == 1) ||
            parsed->cmapPlatformId(i) == 0) {
            unicodeSubtable = i;
        }
    }
}

// The reader goes before the bytes it reads.
InstalledFont::~InstalledFont() { parsed.reset(); }

const unsigned char* InstalledFont::rasterProgram(int faceIndex, int* programLength,
                                                  int* programFace) const {
    *programLength = 0;
    *programFace = 0;
    if (!parsed || faceIndex < 0) return nullptr;
    if (faceIndex > 0 && isCollection(data.get(), dataLength)) {
        *programLength = dataLength;
        *programFace = faceIndex;
        return data.get();
    }
    std::call_once(repairOnce, [this] { repaired = writeRepairedTrueType(*parsed, &repairedLength); });
    if (!repaired) return nullptr;
    *programLength = repairedLength;
    // The repaired copy of a collection holds its first font alone.
    *programFace = isCollection(data.get(), dataLength) ? 0 : faceIndex;
    return repaired.get();
}

// ---- InstalledFontCache ----

InstalledFontCache& InstalledFontCache::instance() {
    static InstalledFontCache cache;
    return cache;
}

InstalledFontCache::InstalledFontCache() = default;
InstalledFontCache::~InstalledFontCache() = default;

std::shared_ptr<const InstalledFont> InstalledFontCache::get(const char* path) {
    if (!path || !*path) return nullptr;
    std::lock_guard<std::mutex> hold(lock);
    struct stat now;
    const bool exists = stat(path, &now) == 0;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->path != path) continue;
        if (exists && it->size == now.st_size && it->mtimeSeconds == now.st_mtim.tv_sec &&
            it->mtimeNanoseconds == now.st_mtim.tv_nsec) {
            entries.splice(entries.begin(), entries, it);
            return entries.front().font;
        }
        // Changed or gone since it was read: read again.
        entries.erase(it);
        break;
    }
    if (!exists) return nullptr;
    MemArray<unsigned char> bytes;
    int length = 0;
    struct stat identity;
    if (!readFontFile(path, &bytes, &length, &identity)) return nullptr;
    reads.fetch_add(1);
    auto font = std::make_shared<const InstalledFont>(path, std::move(bytes), length);
    entries.push_front(Entry{path, static_cast<long long>(identity.st_size),
                             static_cast<long long>(identity.st_mtim.tv_sec),
                             static_cast<long long>(identity.st_mtim.tv_nsec), font});
    while (static_cast<int>(entries.size()) > maxEntries) entries.pop_back();
    return font;
}
