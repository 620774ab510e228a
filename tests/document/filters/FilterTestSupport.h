// Helpers shared by the filter tests: memory-backed sources, reading a
// stream to its end three ways, and decoding through a dictionary given as
// text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/Memory.h"
#include "support/PdfValueText.h"

namespace filtertest {

// A source over bytes that must outlive the stream (no dictionary).
inline Stream* memorySource(const std::string& data) {
    return new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr);
}
// A temporary would be gone before the stream is read.
Stream* memorySource(std::string&& data) = delete;
Stream* memorySource(const char* data) = delete;

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Resets the stream and reads it to the end with readChar, checking that
// peekChar always announces the byte that readChar then delivers.
inline std::string readByChar(Stream* s, bool* peekAgrees = nullptr) {
    s->reset();
    std::string out;
    bool agree = true;
    for (;;) {
        const int p = s->peekChar();
        const int c = s->readChar();
        if (p != c) agree = false;
        if (c < 0) break;
        out.push_back(static_cast<char>(c));
    }
    // Reading past the end keeps answering -1.
    if (s->readChar() != -1 || s->peekChar() != -1) agree = false;
    s->close();
    if (peekAgrees) *peekAgrees = agree;
    return out;
}

// Resets the stream and reads it to the end with readBlock in pieces.
inline std::string readByBlock(Stream* s, int piece = 1000) {
    s->reset();
    std::string out;
    std::string buffer(static_cast<size_t>(piece), '\0');
    for (;;) {
        const int n = s->readBlock(buffer.data(), piece);
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    s->close();
    return out;
}

// Decodes data through the filters of a stream dictionary given as text:
// the chain the factory builds over a memory source, read by characters
// and by blocks (both must agree).
struct Decoded {
    std::string byChar;
    std::string byBlock;
    bool peekAgrees = true;
};

inline Decoded decodeWithDict(const std::string& data, const std::string& dictText) {
    PdfObject dict;
    qvxtest::parsePdfValue(dictText, &dict);
    Stream* source = memorySource(data);
    Stream* top = source->applyFilters(&dict);
    Decoded d;
    d.byChar = readByChar(top, &d.peekAgrees);
    d.byBlock = readByBlock(top, 777);
    delete top;
    return d;
}

}  // namespace filtertest
