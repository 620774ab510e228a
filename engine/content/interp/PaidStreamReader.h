// PaidStreamReader: reads the decoded bytes of a stream for a loader (a
// font program, a calculator program, the data of a mesh shading), each
// chunk paid for through the page's work budget before it is handed out,
// and no further than a limit: a chunk is decoded only when the page can
// afford all of it, and then costs the bytes that came. A few kilobytes of Flate data that expand to
// gigabytes cost the page what it can afford and the loader no more than
// its limit, and a read the page cannot pay for stops before the decoder
// runs.
//
// The chunks grow from kFirstChunk to kMaxChunk bytes as the stream goes
// on, so that a small program asks little of the page and a long one is
// read in few steps.
#pragma once

#include <cstdint>

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"

class Stream;

class PaidStreamReader {
public:
    static constexpr int kFirstChunk = 4096;
    static constexpr int kMaxChunk = 65536;

    // Resets the stream (the destructor closes it). budget: the page's, or
    // null (nothing is paid); load: what each byte read is paid as; limit:
    // the most bytes the loader takes.
    PaidStreamReader(Stream* stream, PageWorkBudget* budget, PageWorkBudget::Load load,
                     int64_t limit);
    ~PaidStreamReader();
    PaidStreamReader(const PaidStreamReader&) = delete;
    PaidStreamReader& operator=(const PaidStreamReader&) = delete;

    // The next byte, or -1 at the end of the data, past the limit, or when
    // the page cannot pay for the next chunk.
    int readChar() { return pos < end || fill() ? static_cast<unsigned char>(chunk[pos++]) : -1; }
    int peekChar() { return pos < end || fill() ? static_cast<unsigned char>(chunk[pos]) : -1; }
    // Up to n bytes into buffer; the count read (0 where readChar gives -1).
    int readBlock(char* buffer, int n);

    // Why the bytes ran out before the stream's end, if they did: the
    // stream holds more than the limit, or the page could not afford the
    // next chunk (its work is then given up).
    bool pastLimit() const { return overLimit; }
    bool refused() const { return unpaid; }
    // Bytes handed out so far.
    int64_t bytesRead() const { return consumed - (end - pos); }

private:
    // Pays for the next chunk and decodes it; false when there is none.
    bool fill();

    Stream* stream;
    PageWorkBudget* budget;
    PageWorkBudget::Load load;
    int64_t limit;
    int64_t consumed = 0;  // bytes decoded into chunks so far
    int chunkSize = kFirstChunk;
    MemArray<char> chunk;
    int pos = 0, end = 0;
    bool atEnd = false;
    bool overLimit = false;
    bool unpaid = false;
};

// A whole stream read into a new block through a PaidStreamReader: null
// with *length 0 for no data, past the limit (*pastLimit set) or when the
// page cannot pay (*refused set).
struct PaidStreamData {
    MemArray<unsigned char> bytes;
    int length = 0;
    bool pastLimit = false;
    bool refused = false;
};
PaidStreamData readPaidStream(Stream* stream, PageWorkBudget* budget, PageWorkBudget::Load load,
                              int limit);
