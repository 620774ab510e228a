// InstalledFontCache: font files on disk that stand in for fonts a document
// does not embed (an installed TrueType font found by name or by language,
// a configured file for a character collection), read and indexed once per
// process and shared by every document, font resource and output device
// that uses them. A CJK font of several megabytes used to be read and
// parsed three times for each font resource of each document.
//
// An entry holds the file's bytes, what kind of program they are, and for
// TrueType its parsed table directory with the Unicode character map; the
// repaired program that the glyph rasterizer opens is made on first use.
// Entries are immutable once made (what they make lazily is made under a
// lock of their own) and shared by std::shared_ptr, so that a document on
// the converter's worker thread and one on the user-interface thread may
// use the same entry.
//
// The cache is the process's own (instance()), created at first use and
// destroyed at exit, independently of the per-document configuration
// object. A file is recognised by its path and its identity on disk (size
// and modification time): a file changed or replaced since it was read is
// read again. At most maxEntries files are kept (the least recently asked
// for goes first; a document still using it keeps its entry alive).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontfile/FontFileIdentify.h"
#include "foundation/Memory.h"

class TrueTypeFontFile;

// A font program made of pieces laid end to end: runs of the bytes of a
// font file (which the program's owner keeps alive) and bytes of its own.
// What the repair writes is mostly the font's own tables unchanged: they
// stay where they are rather than being copied (megabytes for a CJK font).
class PiecedProgram {
public:
    PiecedProgram() = default;
    PiecedProgram(const PiecedProgram&) = delete;
    PiecedProgram& operator=(const PiecedProgram&) = delete;

    // Appends count bytes: a run of the font file's bytes when they lie in
    // [file, file + fileLength), else a copy.
    void append(const unsigned char* data, size_t count, const unsigned char* file,
                size_t fileLength);
    size_t length() const { return total; }
    // Copies up to count bytes from offset into out; the number copied.
    size_t read(size_t offset, unsigned char* out, size_t count) const;
    // The program's bytes when it is one run of the file's, else null.
    const unsigned char* contiguous() const;

private:
    struct Piece {
        size_t start;                  // in the program
        const unsigned char* file;     // a run of the file's bytes, or null
        size_t ownOffset;              // else where its bytes are in own
        size_t length;
    };
    std::vector<Piece> pieces;
    std::string own;
    size_t total = 0;
};

// The well-formed TrueType file that TrueTypeFontFile::writeTrueTypeFile
// writes for font, in a new block of *length bytes; null (length 0) when it
// writes none or the file would not fit a 32-bit length. sizeHint: the
// font's own size (the block starts that large), or 0.
MemArray<unsigned char> writeRepairedTrueType(const TrueTypeFontFile& font, int sizeHint,
                                              int* length);

// The bytes of a font file: mapped read-only from the file, as the glyph
// rasterizer maps the font files it opens itself (the pages a lookup never
// touches are never read, and none is copied), or read into memory where
// the file cannot be mapped.
class FontFileBytes {
public:
    // The file's bytes and, in *identity, its identity when they were
    // taken; null when it cannot be read, is empty, is no regular file or
    // is larger than maxSize.
    static std::unique_ptr<FontFileBytes> open(const char* path, long long maxSize,
                                               struct stat* identity);
    ~FontFileBytes();
    FontFileBytes(const FontFileBytes&) = delete;
    FontFileBytes& operator=(const FontFileBytes&) = delete;

    const unsigned char* bytes() const { return mapped ? mapped : copy.get(); }
    int length() const { return size; }

private:
    FontFileBytes() = default;
    const unsigned char* mapped = nullptr;
    MemArray<unsigned char> copy;
    int size = 0;
};

class InstalledFont {
public:
    // Files larger than this are not read into the cache.
    static constexpr long long maxFileSize = 1LL << 27;

    InstalledFont(std::string path, std::unique_ptr<FontFileBytes> bytes);
    ~InstalledFont();
    InstalledFont(const InstalledFont&) = delete;
    InstalledFont& operator=(const InstalledFont&) = delete;

    const std::string& path() const { return filePath; }
    const unsigned char* bytes() const { return data->bytes(); }
    int length() const { return dataLength; }
    // What the file holds, as identifyFontFile tells it.
    FontFileType type() const { return fileType; }
    // The parsed TrueType or OpenType program (the first font of a
    // collection), or null when the file does not parse as one.
    const TrueTypeFontFile* trueType() const { return parsed.get(); }
    // The first cmap subtable for Unicode (platform 3 encoding 1, or
    // platform 0), or -1.
    int unicodeCmap() const { return unicodeSubtable; }

    // The program the glyph rasterizer opens for face faceIndex and the
    // face to open in it: for the first face of a file (or a single font)
    // what TrueTypeFontFile::writeTrueTypeFile makes of it, made once; for a
    // later face of a collection the file's own bytes, in which the
    // rasterizer finds the face itself. Null when the program cannot be
    // made. The program lives as long as the entry.
    const PiecedProgram* rasterProgram(int faceIndex, int* programFace) const;

private:
    std::string filePath;
    std::unique_ptr<FontFileBytes> data;
    int dataLength;
    FontFileType fileType;
    std::unique_ptr<TrueTypeFontFile> parsed;
    int unicodeSubtable = -1;

    PiecedProgram wholeFile;
    mutable std::once_flag repairOnce;
    mutable std::unique_ptr<PiecedProgram> repaired;
};

class InstalledFontCache {
public:
    static constexpr int maxEntries = 16;

    // The process's cache.
    static InstalledFontCache& instance();

    InstalledFontCache();
    ~InstalledFontCache();
    InstalledFontCache(const InstalledFontCache&) = delete;
    InstalledFontCache& operator=(const InstalledFontCache&) = delete;

    // The entry of the font file at path, read now when it is not cached
    // or has changed on disk; null when it cannot be read or is larger than
    // InstalledFont::maxFileSize.
    std::shared_ptr<const InstalledFont> get(const char* path);

    // How many times a file has been read and parsed into the cache (so
    // that tests can see that a file is read once).
    int fileReads() const { return reads.load(); }

private:
    struct Entry {
        std::string path;
        long long size;
        long long mtimeSeconds;
        long long mtimeNanoseconds;
        std::shared_ptr<const InstalledFont> font;
    };
    std::mutex lock;
    std::list<Entry> entries;  // most recently asked for first
    std::atomic<int> reads{0};
};
