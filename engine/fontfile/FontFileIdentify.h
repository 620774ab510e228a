// Font-file identification: tells what kind of font program a file or an
// embedded stream holds from its first bytes and, for CFF data, from the
// first entries of its top DICT, without parsing the font. At most a window
// of 1024 bytes is held.
#pragma once

#include <cstdio>
#include <memory>

enum class FontFileType : int {
    Type1Pfa = 0,           // "%!PS-AdobeFont-1" or "%!FontType1" at offset 0
    Type1Pfb = 1,           // PFB segment header with one of those signatures
    Cff8Bit = 2,            // bare CFF font, not CID-keyed
    CffCid = 3,             // bare CFF font whose top DICT begins with ROS
    TrueType = 4,           // 00 01 00 00 or "true"
    TrueTypeCollection = 5, // "ttcf"
    OpenTypeCff8Bit = 6,    // "OTTO" whose "CFF " table is not CID-keyed
    OpenTypeCffCid = 7,     // "OTTO" whose "CFF " table is CID-keyed
    Unknown = 8,            // none of the above, damaged headers included
    ReadError = 9,          // the file does not open
};

// The get-char callback shape shared with the fonts subsystem: returns the
// next byte 0..255, or -1 at the end of the input (and on every call after).
typedef int (*CharSourceFunc)(void* data);

FontFileType identifyFontFile(const char* fileName);
// Reads the callback forward only, and only as far as the rules need.
FontFileType identifyFontStream(CharSourceFunc getChar, void* data);

// A random-access byte reader over a window of at most 1024 bytes; every
// read first asks the window to hold [pos, pos + size).
class ProbeReader {
public:
    ProbeReader() {}
    virtual ~ProbeReader() {}
    ProbeReader(const ProbeReader&) = delete;
    ProbeReader& operator=(const ProbeReader&) = delete;

    // The byte 0..255, or -1 when it cannot be read.
    virtual int byteAt(int pos) = 0;
    virtual bool uint16At(int pos, int* value) = 0;
    virtual bool uint32At(int pos, unsigned int* value) = 0;
    virtual bool uint32LEAt(int pos, unsigned int* value) = 0;
    // n from 1 to 4; false otherwise or when unreadable.
    virtual bool uintNAt(int pos, int n, unsigned int* value) = 0;
    // True when the bytes at pos equal the text (its NUL not compared).
    virtual bool matchesAt(int pos, const char* text) = 0;

    static const int windowSize = 1024;
};

// The reads of both readers, over a window that the subclass fills.
class WindowProbeReader : public ProbeReader {
public:
    int byteAt(int pos) override;
    bool uint16At(int pos, int* value) override;
    bool uint32At(int pos, unsigned int* value) override;
    bool uint32LEAt(int pos, unsigned int* value) override;
    bool uintNAt(int pos, int n, unsigned int* value) override;
    bool matchesAt(int pos, const char* text) override;

protected:
    // Makes the window hold [pos, pos + size); false when it cannot.
    virtual bool fillBuffer(int pos, int size) = 0;
    const unsigned char* at(int pos) const { return window + (pos - windowPos); }

    unsigned char window[windowSize];
    int windowPos = 0;  // position of window[0] in the data
    int windowLen = 0;  // number of valid bytes in the window
};

// Over an open file, which it owns and closes.
class FileProbeReader : public WindowProbeReader {
public:
    // Null when the file does not open.
    static std::unique_ptr<FileProbeReader> open(const char* fileName);
    ~FileProbeReader() override;

protected:
    bool fillBuffer(int pos, int size) override;

private:
    explicit FileProbeReader(FILE* f) : file(f) {}
    FILE* file;
};

// Over a get-char callback, forward only; the callback's data belong to the
// caller.
class StreamProbeReader : public WindowProbeReader {
public:
    static std::unique_ptr<StreamProbeReader> make(CharSourceFunc getChar, void* data);

protected:
    bool fillBuffer(int pos, int size) override;

private:
    StreamProbeReader(CharSourceFunc f, void* d) : getChar(f), data(d) {}
    // The next byte, or -1 once the callback has ended (it is not asked again).
    int nextChar();
    CharSourceFunc getChar;
    void* data;
    bool ended = false;
};

FontFileType identifyFontData(ProbeReader* reader);
FontFileType identifyOpenType(ProbeReader* reader);
FontFileType identifyCff(ProbeReader* reader, int start);
