/*
 * Looks up font files by path in a small most-recent-first list and reads a file again only when
 * its size or modification time no longer matches the entry. On a miss the bytes are mapped or
 * read, and the entry built over them identifies the program, parses its tables and picks a
 * Unicode cmap. The program for the rasterizer is written on first request through a callback that
 * records runs of the entry's bytes instead of copying them. Those runs and the parser point into
 * the bytes, so the bytes must outlive both.
 */
#include "fontfile/InstalledFontCache.h"

#include <sys/mman.h>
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

// Returns the next byte as 0 to 255, or -1 at the end. The bytes are unsigned, so 0xFF comes out
// as 255 and cannot be taken for the end.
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

// Output callback for writeTrueTypeFile. It has no return value, so a program that grows too long
// sets overflow, later calls do nothing, and the caller must test the flag afterwards.
void appendToProgram(void* stream, const char* bytes, int count) {
    ProgramBuffer* buf = static_cast<ProgramBuffer*>(stream);
    if (buf->overflow || count <= 0) return;
    // Added in 64 bits, since length + count could pass the range of int before the limit is
    // tested.
    const int64_t needed = int64_t(buf->length) + count;
    if (needed > 0x7FFFFFF0) {
        buf->overflow = true;
        return;
    }
    if (needed > buf->capacity) {
        // Doubling from 64 KiB keeps the number of reallocations small: 70000 bytes in an empty
        // buffer give a capacity of 131072.
        int64_t cap = buf->capacity ? buf->capacity : 65536;
        while (cap < needed) cap *= 2;
        // Doubling may step over the limit; the clamped value still holds needed, which was tested
        // against the same limit above.
        if (cap > 0x7FFFFFF0) cap = 0x7FFFFFF0;
        memReallocInto(buf->data, int(cap));
        buf->capacity = int(cap);
    }
    std::memcpy(buf->data.get() + buf->length, bytes, size_t(count));
    buf->length = int(needed);
}

}  // namespace

std::unique_ptr<FontFileBytes> FontFileBytes::open(const char* path, long long maxSize,
                                                   struct stat* identity) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    // Closes the stream on every return below. A mapping stays valid after its descriptor is
    // closed, so the mapped case needs no open file.
    ScopeGuard close([f] { std::fclose(f); });
    // The identity is that of the bytes taken: both through one descriptor.
    if (fstat(fileno(f), identity) != 0 || !S_ISREG(identity->st_mode)) return nullptr;
    const long long size = identity->st_size;
    // mmap refuses a length of zero, and size is kept in an int, so maxSize must not exceed the
    // range of int.
    if (size <= 0 || size > maxSize) return nullptr;
    std::unique_ptr<FontFileBytes> bytes(new FontFileBytes());
    bytes->size = static_cast<int>(size);
    void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fileno(f), 0);
    if (map != MAP_FAILED) {
        bytes->mapped = static_cast<const unsigned char*>(map);
        return bytes;
    }
    bytes->copy.reset(static_cast<unsigned char*>(memAlloc(static_cast<int>(size))));
    // A short read, as when the file shrinks after fstat, gives null rather than a block with an
    // unfilled tail.
    if (std::fread(bytes->copy.get(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        return nullptr;
    }
    return bytes;
}

FontFileBytes::~FontFileBytes() {
    // Only a mapping needs releasing by hand; copy frees its own block, and mapped is null when
    // the copy is in use.
    if (mapped) munmap(const_cast<unsigned char*>(mapped), static_cast<size_t>(size));
}

namespace {

bool isCollection(const unsigned char* bytes, int length) {
    return length >= 4 && std::memcmp(bytes, "ttcf", 4) == 0;
}

}  // namespace

MemArray<unsigned char> writeRepairedTrueType(const TrueTypeFontFile& font, int sizeHint,
                                              int* length) {
    *length = 0;
    ProgramBuffer repaired;
    // Room for a file of about the font's size at once: growing a block of
    // megabytes step by step would copy it again and again.
    if (sizeHint > 0 && sizeHint < 0x7FFF0000) {
        // The extra 64 KiB leaves room for a repaired file somewhat larger than the original
        // without a reallocation.
        repaired.capacity = sizeHint + 65536;
        repaired.data.reset(static_cast<unsigned char*>(memAlloc(repaired.capacity)));
    }
    if (!font.writeTrueTypeFile(appendToProgram, &repaired) || repaired.overflow ||
        repaired.length <= 0) {
        return nullptr;
    }
    *length = repaired.length;
    return std::move(repaired.data);
}

// ---- PiecedProgram ----

void PiecedProgram::append(const unsigned char* data, size_t count, const unsigned char* file,
                           size_t fileLength) {
    if (count == 0) return;
    // The length is compared with what remains after data, so a run that starts in the file but
    // ends beyond it is copied instead of referenced.
    const bool inFile = file && data >= file && data < file + fileLength &&
                        count <= static_cast<size_t>(file + fileLength - data);
    if (inFile) {
        Piece* last = pieces.empty() ? nullptr : &pieces.back();
        // A run that continues the last one in the file extends that piece. Bytes 0 to 99 followed
        // by 100 to 149 become one piece of 150, which keeps the list short and lets contiguous()
        // succeed.
        if (last && last->file && last->file + last->length == data) {
            last->length += count;
        } else {
            pieces.push_back({total, data, 0, count});
        }
    } else {
        Piece* last = pieces.empty() ? nullptr : &pieces.back();
        // Own bytes extend the last piece only if that piece ends where own ends now; the test
        // must come before own grows.
        if (last && !last->file && last->ownOffset + last->length == own.size()) {
            last->length += count;
        } else {
            // Own pieces store an offset and not a pointer, because own may move its storage as it
            // grows.
            pieces.push_back({total, nullptr, own.size(), count});
        }
        own.append(reinterpret_cast<const char*>(data), count);
    }
    total += count;
}

size_t PiecedProgram::read(size_t offset, unsigned char* out, size_t count) const {
    if (offset >= total) return 0;
    if (count > total - offset) count = total - offset;
    // The last piece that starts at or before offset.
    size_t lo = 0, hi = pieces.size();
    // Keeps pieces[lo].start <= offset, with hi past the piece sought. For starts 0, 100 and 250
    // and offset 120, lo becomes 1, then hi becomes 2, and piece 1 is read from its byte 20.
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (pieces[mid].start <= offset) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    size_t copied = 0;
    for (size_t i = lo; i < pieces.size() && copied < count; ++i) {
        const Piece& piece = pieces[i];
        // Nonzero only for the first piece; each later one begins exactly where the copying has
        // got to, so from is 0.
        const size_t from = offset + copied - piece.start;
        size_t take = piece.length - from;
        if (take > count - copied) take = count - copied;
        const unsigned char* src =
            piece.file ? piece.file + from
                       : reinterpret_cast<const unsigned char*>(own.data()) + piece.ownOffset + from;
        std::memcpy(out + copied, src, take);
        copied += take;
    }
    return copied;
}

const unsigned char* PiecedProgram::contiguous() const {
    return pieces.size() == 1 && pieces[0].file ? pieces[0].file : nullptr;
}

// ---- InstalledFont ----

InstalledFont::InstalledFont(std::string path, std::unique_ptr<FontFileBytes> bytes)
    : filePath(std::move(path)), data(std::move(bytes)), dataLength(data->length()) {
    // The initializers above rely on data being declared before dataLength: the length is taken
    // from the bytes already moved into data. bytes must not be null.
    MemoryCharSource source{data->bytes(), dataLength, 0};
    fileType = identifyFontStream(nextMemoryChar, &source);
    parsed.reset(TrueTypeFontFile::make(data->bytes(), dataLength));
    wholeFile.append(data->bytes(), static_cast<size_t>(dataLength), data->bytes(),
                     static_cast<size_t>(dataLength));
    // Stops at the first match in file order, so a platform 0 subtable listed ahead of a (3, 1)
    // one is the one chosen.
    for (int i = 0; parsed && i < parsed->cmapCount() && unicodeSubtable < 0; ++i) {
        if ((parsed->cmapPlatformId(i) == 3 && parsed->cmapEncodingId(i) == 1) ||
            parsed->cmapPlatformId(i) == 0) {
            unicodeSubtable = i;
        }
    }
}

// The reader goes before the bytes it reads.
InstalledFont::~InstalledFont() { parsed.reset(); }

namespace {

struct PieceRecorder {
    PiecedProgram* program;
    const unsigned char* file;
    size_t fileLength;
    bool overflow = false;
};

void appendPiece(void* stream, const char* bytes, int count) {
    auto* recorder = static_cast<PieceRecorder*>(stream);
    if (count <= 0 || recorder->overflow) return;
    // length() never passes the limit, so this sum cannot wrap in size_t.
    if (recorder->program->length() + static_cast<size_t>(count) > 0x7FFFFFF0u) {
        recorder->overflow = true;
        return;
    }
    recorder->program->append(reinterpret_cast<const unsigned char*>(bytes),
                              static_cast<size_t>(count), recorder->file, recorder->fileLength);
}

}  // namespace

const PiecedProgram* InstalledFont::rasterProgram(int faceIndex, int* programFace) const {
    *programFace = 0;
    if (!parsed || faceIndex < 0) return nullptr;
    if (faceIndex > 0 && isCollection(data->bytes(), dataLength)) {
        *programFace = faceIndex;
        return &wholeFile;
    }
    // Runs once even when several threads ask together; the others wait for the result. When the
    // writer fails, repaired stays null and later calls return null without trying again.
    std::call_once(repairOnce, [this] {
        auto program = std::make_unique<PiecedProgram>();
        PieceRecorder recorder{program.get(), data->bytes(), static_cast<size_t>(dataLength)};
        if (parsed->writeTrueTypeFile(appendPiece, &recorder) && !recorder.overflow &&
            program->length() > 0) {
            repaired = std::move(program);
        }
    });
    if (!repaired) return nullptr;
    // The repaired copy of a collection holds its first font alone.
    *programFace = isCollection(data->bytes(), dataLength) ? 0 : faceIndex;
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
    // Held through the reading and parsing as well, so two threads asking for the same new file
    // read it once: the second waits and then finds the entry.
    std::lock_guard<std::mutex> hold(lock);
    struct stat now;
    const bool exists = stat(path, &now) == 0;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->path != path) continue;
        if (exists && it->size == now.st_size && it->mtimeSeconds == now.st_mtim.tv_sec &&
            it->mtimeNanoseconds == now.st_mtim.tv_nsec) {
            // splice moves the list node itself, so the entry becomes the most recent one without
            // being copied.
            entries.splice(entries.begin(), entries, it);
            return entries.front().font;
        }
        // Changed or gone since it was read: read again.
        entries.erase(it);
        break;
    }
    if (!exists) return nullptr;
    struct stat identity;
    std::unique_ptr<FontFileBytes> bytes =
        FontFileBytes::open(path, InstalledFont::maxFileSize, &identity);
    if (!bytes) return nullptr;
    reads.fetch_add(1);
    auto font = std::make_shared<const InstalledFont>(path, std::move(bytes));
    // Stores the identity taken from the opened file, not the earlier stat of the path: if the
    // file was replaced between the two, the entry still describes the bytes it holds.
    entries.push_front(Entry{path, static_cast<long long>(identity.st_size),
                             static_cast<long long>(identity.st_mtim.tv_sec),
                             static_cast<long long>(identity.st_mtim.tv_nsec), font});
    while (static_cast<int>(entries.size()) > maxEntries) entries.pop_back();
    return font;
}
