#include "content/interp/PaidStreamReader.h"

#include <algorithm>
#include <cstring>

#include "document/Stream.h"

PaidStreamReader::PaidStreamReader(Stream* stream, PageWorkBudget* budget, PageWorkBudget::Load load,
                                   int64_t limit)
    : stream(stream), budget(budget), load(load),
      limit(std::clamp<int64_t>(limit, 0, int64_t(1) << 62)) {
    stream->reset();
}

PaidStreamReader::~PaidStreamReader() { stream->close(); }

bool PaidStreamReader::fill() {
    pos = end = 0;
    if (atEnd || overLimit || unpaid) return false;
    // One byte more than the limit tells a stream that holds more.
    const int64_t wanted = std::min<int64_t>(chunkSize, limit + 1 - consumed);
    if (wanted <= 0) {
        overLimit = true;
        return false;
    }
    // The page must afford the whole chunk before it is decoded; it pays
    // for the bytes that came, before they are handed out.
    if (budget && budget->affordableLoads(load) < wanted) {
        budget->giveUp();
        unpaid = true;
        return false;
    }
    if (!chunk) chunk.reset(static_cast<char*>(memAlloc(kMaxChunk)));
    int got = 0;
    while (got < wanted) {
        const int n = stream->readBlock(chunk.get() + got, int(wanted) - got);
        if (n <= 0) {
            atEnd = true;
            break;
        }
        got += n;
    }
    if (consumed + got > limit) {
        // The byte past the limit is not handed out.
        overLimit = true;
        got = int(limit - consumed);
    }
    PageWorkBudget::payForLoad(budget, load, got);
    consumed += got;
    end = got;
    chunkSize = std::min(kMaxChunk, chunkSize * 2);
    return got > 0;
}

int PaidStreamReader::readBlock(char* buffer, int n) {
    int done = 0;
    while (done < n) {
        if (pos == end && !fill()) break;
        const int take = std::min(n - done, end - pos);
        std::memcpy(buffer + done, chunk.get() + pos, size_t(take));
        pos += take;
        done += take;
    }
    return done;
}

PaidStreamData readPaidStream(Stream* stream, PageWorkBudget* budget, PageWorkBudget::Load load,
                              int limit) {
    PaidStreamData out;
    PaidStreamReader reader(stream, budget, load, limit);
    MemArray<unsigned char> buffer;
    int size = 0, capacity = 0;
    for (;;) {
        if (size == capacity) {
            if (capacity >= limit) {
                // Full at the limit: one more byte makes the data too long.
                if (reader.readChar() >= 0 || reader.pastLimit()) out.pastLimit = true;
                break;
            }
            const int grown = int(std::min<int64_t>(limit, std::max<int64_t>(4096, int64_t(capacity) * 2)));
            // A failed reallocation leaves the old block, still owned here.
            memReallocInto(buffer, grown);
            capacity = grown;
        }
        const int n = reader.readBlock(reinterpret_cast<char*>(buffer.get()) + size, capacity - size);
        if (n <= 0) break;
        size += n;
    }
    out.pastLimit = out.pastLimit || reader.pastLimit();
    out.refused = reader.refused();
    if (size == 0 || out.pastLimit || out.refused) return out;
    out.bytes = std::move(buffer);
    out.length = size;
    return out;
}
