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

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "fontfile/FontFileIdentify.h"
#include "foundation/Memory.h"

class TrueTypeFontFile;

// The well-formed TrueType file that TrueTypeFontFile::writeTrueTypeFile
// writes for font, in a new block of *length bytes; null (length 0) when it
// writes none or the file would not fit a 32-bit length.
MemArray<unsigned char> writeRepairedTrueType(const TrueTypeFontFile& font, int* length);

class InstalledFont {
public:
    // Files larger than this are not read into the cache.
    static constexpr long long maxFileSize = 1LL << 27;

    InstalledFont(std::string path, MemArray<unsigned char> bytes, int length);
    ~InstalledFont();
    InstalledFont(const InstalledFont&) = delete;
    InstalledFont& operator=(const InstalledFont&) = delete;

    const std::string& path() const { return filePath; }
    const unsigned char* bytes() const { return data.get(); }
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
    // the repaired copy that TrueTypeFontFile::writeTrueTypeFile makes,
    // made once; for a later face of a collection the file's own bytes, in
    // which the rasterizer finds the face itself. Null when the program
    // cannot be made. The bytes live as long as the entry.
    const unsigned char* rasterProgram(int faceIndex, int* programLength, int* programFace) const;

private:
    std::string filePath;
    MemArray<unsigned char> data;
    int dataLength;
    FontFileType fileType;
    std::unique_ptr<TrueTypeFontFile> parsed;
    int unicodeSubtable = -1;

    mutable std::once_flag repairOnce;
    mutable MemArray<unsigned char> repaired;
    mutable int repairedLength = 0;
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
