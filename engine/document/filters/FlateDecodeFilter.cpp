#include "document/filters/FlateDecodeFilter.h"

#include <algorithm>
#include <cstring>

#include "document/NestedSourceStream.h"
#include "document/filters/PixelPredictor.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"

namespace {

// Extra bits and base value of one length or distance symbol.
struct InflateBase {
    int extraBits;
    int base;
};

// Length symbols 257 to 287 (RFC 1951, 3.2.5); 286 and 287, which the
// standard leaves unused, copy 258 bytes like 285.
const InflateBase inflateLengthBases[31] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},
    {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},
    {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67},  {4, 83},  {4, 99},  {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}, {0, 258}, {0, 258}};

// Distance symbols 0 to 29 (RFC 1951, 3.2.5).
const InflateBase inflateDistanceBases[30] = {
    {0, 1},      {0, 2},      {0, 3},      {0, 4},      {1, 5},      {1, 7},
    {2, 9},      {2, 13},     {3, 17},     {3, 25},     {4, 33},     {4, 49},
    {5, 65},     {5, 97},     {6, 129},    {6, 193},    {7, 257},    {7, 385},
    {8, 513},    {8, 769},    {9, 1025},   {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097},  {11, 6145},  {12, 8193},  {12, 12289}, {13, 16385}, {13, 24577}};

// The order in which the code-length code lengths are stored.
const int codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int maxCodeLength(const int* lengths, int count) {
    int max = 0;
    for (int i = 0; i < count; ++i)
        if (lengths[i] > max) max = lengths[i];
    return max;
}

// Decoding tables have two levels: a root table indexed by the next
// rootBits input bits (at most kRootBits, small enough to stay in the
// processor's nearest cache), and for every root index that begins a longer
// code a subtable indexed by the bits after the root's. A root entry of
// length 16 + n links to the subtable of 2^n entries at its value.
constexpr int kRootBits = 10;

// The entries a table of these code lengths needs, with subBits[p] set to
// the bits of the subtable of root index p (0: none). Codes are assigned as
// fillCodeTable assigns them.
struct CodeAssignment {
    int length;
    int symbol;
    uint32_t reversed;  // the code, least significant bit first
};

uint8_t reverseByte(uint32_t b) {
    b = (b & 0xf0u) >> 4 | (b & 0x0fu) << 4;
    b = (b & 0xccu) >> 2 | (b & 0x33u) << 2;
    b = (b & 0xaau) >> 1 | (b & 0x55u) << 1;
    return static_cast<uint8_t>(b);
}

// The canonical Huffman codes of the lengths, in the order they are written:
// by length, then by symbol.
// Over-subscribed sets use only the low L bits of the running code, so a
// later symbol overwrites an earlier one. Of the symbols of one length only
// the last 2^L can survive (earlier ones share their low bits with a later
// one), so the others are passed over: the table is the same, and a crafted
// header cannot make the fill cost more than the table's size per length.
int assignCodes(const int* lengths, int count, int maxLength, CodeAssignment* out) {
    // The running code of each length, as a loop over the lengths that
    // counts every symbol of one length and then shifts would reach it.
    int perLength[16] = {};
    for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
    uint32_t firstCode[16] = {};
    int firstSlot[16] = {};
    int skip[16] = {};
    uint32_t code = 0;
    int slots = 0;
    for (int len = 1; len <= maxLength; ++len) {
        firstCode[len] = code;
        skip[len] = perLength[len] > (1 << len) ? perLength[len] - (1 << len) : 0;
        firstSlot[len] = slots;
        slots += perLength[len] - skip[len];
        code = (code + static_cast<uint32_t>(perLength[len])) << 1;
    }
    // One pass in symbol order puts each kept code in its length's run.
    int seen[16] = {};
    int next[16];
    std::memcpy(next, firstSlot, sizeof next);
    for (int symbol = 0; symbol < count; ++symbol) {
        const int len = lengths[symbol];
        if (len == 0) continue;
        const int k = seen[len]++;
        if (k < skip[len]) continue;
        const uint32_t c = firstCode[len] + static_cast<uint32_t>(k);
        // Only the low len bits of the running code count; reversed, they
        // are the order the bits arrive in.
        const uint32_t reversed = (static_cast<uint32_t>(reverseByte(c & 0xffu)) << 8 |
                                   reverseByte((c >> 8) & 0xffu)) >> (16 - len);
        out[next[len]++] = {len, symbol, reversed};
    }
    return slots;
}

// Lays out the table of the codes: the root bits and each root index's
// subtable bits; returns the number of entries.
int layoutCodeTable(const CodeAssignment* codes, int n, int maxLength, int* rootBits,
                    uint8_t* subBits) {
    *rootBits = maxLength < kRootBits ? maxLength : kRootBits;
    const int rootSize = 1 << *rootBits;
    std::memset(subBits, 0, static_cast<size_t>(rootSize));
    for (int i = 0; i < n; ++i) {
        if (codes[i].length <= *rootBits) continue;
        const uint32_t p = codes[i].reversed & static_cast<uint32_t>(rootSize - 1);
        const int bits = codes[i].length - *rootBits;
        if (bits > subBits[p]) subBits[p] = static_cast<uint8_t>(bits);
    }
    int size = rootSize;
    for (int p = 0; p < rootSize; ++p) {
        if (subBits[p]) size += 1 << subBits[p];
    }
    return size;
}

// Writes the codes into a zeroed table laid out by layoutCodeTable. Every
// input of maxLength bits finds the entry a single table of 2^maxLength
// entries would give: a subtable starts as copies of the shorter code its
// root index held, and longer codes are written over it in the same order.
// Incomplete sets leave entries of length 0.
void fillCodeTable(const CodeAssignment* codes, int n, int rootBits, const uint8_t* subBits,
                   InflateCodeEntry* entries) {
    const int rootSize = 1 << rootBits;
    bool linked = false;
    for (int i = 0; i < n; ++i) {
        const CodeAssignment& c = codes[i];
        const InflateCodeEntry entry = {static_cast<uint16_t>(c.length),
                                        static_cast<uint16_t>(c.symbol)};
        if (c.length <= rootBits) {
            for (uint32_t k = c.reversed; k < static_cast<uint32_t>(rootSize); k += 1u << c.length)
                entries[k] = entry;
            continue;
        }
        if (!linked) {
            // All shorter codes are in: make the links.
            int offset = rootSize;
            for (int p = 0; p < rootSize; ++p) {
                if (!subBits[p]) continue;
                const int size = 1 << subBits[p];
                for (int k = 0; k < size; ++k) entries[offset + k] = entries[p];
                entries[p] = {static_cast<uint16_t>(16 + subBits[p]), static_cast<uint16_t>(offset)};
                offset += size;
            }
            linked = true;
        }
        const InflateCodeEntry link = entries[c.reversed & static_cast<uint32_t>(rootSize - 1)];
        const uint32_t size = 1u << (link.length - 16);
        for (uint32_t k = c.reversed >> rootBits; k < size; k += 1u << (c.length - rootBits))
            entries[link.value + k] = entry;
    }
}

// The codes of a set of lengths and the layout of their table, before the
// table's storage is known.
struct PreparedCodeTable {
    CodeAssignment codes[288 + 32];
    int codeCount;
    int maxLength;
    int rootBits;
    uint8_t subBits[1 << kRootBits];
    int size;  // entries

    PreparedCodeTable(const int* lengths, int count) {
        maxLength = maxCodeLength(lengths, count);
        codeCount = assignCodes(lengths, count, maxLength, codes);
        rootBits = 0;
        size = layoutCodeTable(codes, codeCount, maxLength, &rootBits, subBits);
    }

    // Writes the table into entries (at least size of them).
    void fill(InflateCodeEntry* entries, InflateCodeTable* table) const {
        std::memset(entries, 0, static_cast<size_t>(size) * sizeof(InflateCodeEntry));
        fillCodeTable(codes, codeCount, rootBits, subBits, entries);
        table->entries = entries;
        table->maxLength = maxLength;
        table->rootBits = rootBits;
    }
};

// Builds a table of the lengths into entries, which hold a root table of
// maxLength bits at most (no subtables: the fixed and code-length codes).
void buildInto(const int* lengths, int count, InflateCodeEntry* entries, InflateCodeTable* table) {
    PreparedCodeTable(lengths, count).fill(entries, table);
}

// The fixed Huffman codes of RFC 1951, 3.2.6, built once and never freed.
struct FixedInflateTables {
    InflateCodeEntry literal[512];
    InflateCodeEntry distance[32];
    InflateCodeTable literalTable;
    InflateCodeTable distanceTable;

    FixedInflateTables() {
        int lengths[288];
        for (int i = 0; i < 144; ++i) lengths[i] = 8;
        for (int i = 144; i < 256; ++i) lengths[i] = 9;
        for (int i = 256; i < 280; ++i) lengths[i] = 7;
        for (int i = 280; i < 288; ++i) lengths[i] = 8;
        buildInto(lengths, 288, literal, &literalTable);
        // Distance symbols 30 and 31 have no code.
        for (int i = 0; i < 32; ++i) lengths[i] = i < 30 ? 5 : 0;
        buildInto(lengths, 32, distance, &distanceTable);
    }
};

const FixedInflateTables& fixedTables() {
    static const FixedInflateTables tables;
    return tables;
}

}  // namespace

FlateDecodeFilter::FlateDecodeFilter(Stream* source, int predictor, int columns, int colors,
                                     int bitsPerComponent)
    : ChainedStream(source),
      readPos_(0),
      pending_(0),
      bitBuffer_(0),
      bitCount_(0),
      readAhead_(true),
      inputPos_(0),
      inputEnd_(0),
      literalTable_{nullptr, 0, 0},
      distanceTable_{nullptr, 0, 0},
      literalStoreSize_(0),
      distanceStoreSize_(0),
      compressed_(false),
      storedRemaining_(0),
      // Nothing is delivered before the first reset has read the header.
      endOfBlock_(true),
      final_(true) {
    std::memset(window_, 0, sizeof window_);
    std::memset(codeLengths_, 0, sizeof codeLengths_);
    if (auto* nested = dynamic_cast<NestedSourceStream*>(source)) {
        readAhead_ = nested->isLimited();
    }
    if (predictor != 1) {
        predictor_ = std::make_unique<PixelPredictor>(this, predictor, columns, colors,
                                                      bitsPerComponent);
        if (!predictor_->isValid()) predictor_.reset();
    }
}

FlateDecodeFilter::~FlateDecodeFilter() = default;

void FlateDecodeFilter::failData() {
    pending_ = 0;
    final_ = true;
    endOfBlock_ = true;
}

void FlateDecodeFilter::reset() {
    source->reset();
    readPos_ = 0;
    pending_ = 0;
    bitBuffer_ = 0;
    bitCount_ = 0;
    inputPos_ = 0;
    inputEnd_ = 0;
    compressed_ = false;
    storedRemaining_ = 0;
    endOfBlock_ = true;
    final_ = true;
    // A new pass decodes the rows from a zero previous row again.
    if (predictor_) predictor_->restart();

    // The zlib header (RFC 1950): deflate method, a valid check value and no
    // preset dictionary; the window size and level are not examined.
    const int cmf = nextInputByte();
    const int flg = nextInputByte();
    if (cmf >= 0 && flg >= 0 && (cmf & 0x0f) == 8 && (cmf * 256 + flg) % 31 == 0 &&
        (flg & 0x20) == 0)
        final_ = false;
}

int FlateDecodeFilter::readChar() {
    return predictor_ ? predictor_->readChar() : inflateReadChar();
}

int FlateDecodeFilter::peekChar() {
    return predictor_ ? predictor_->peekChar() : inflatePeekChar();
}

int FlateDecodeFilter::waitingBytes(const unsigned char** data) {
    if (predictor_) return predictor_->waitingBytes(data);
    *data = window_ + readPos_;
    return std::min(pending_, kWindowSize - readPos_);
}

void FlateDecodeFilter::skipWaiting(int n) {
    if (predictor_) {
        predictor_->skipWaiting(n);
        return;
    }
    readPos_ = (readPos_ + n) & kWindowMask;
    pending_ -= n;
}

int FlateDecodeFilter::readBlock(char* buffer, int n) {
    if (n <= 0) return 0;
    return predictor_ ? predictor_->readBlock(buffer, n) : inflateReadBlock(buffer, n);
}

int FlateDecodeFilter::inflateReadBlock(char* buffer, int n) {
    int copied = 0;
    while (copied < n) {
        if (pending_ == 0) {
            if (endOfBlock_ && final_) break;
            refill();
            continue;
        }
        int run = pending_;
        if (run > n - copied) run = n - copied;
        if (run > kWindowSize - readPos_) run = kWindowSize - readPos_;
        std::memcpy(buffer + copied, window_ + readPos_, static_cast<size_t>(run));
        readPos_ = (readPos_ + run) & kWindowMask;
        pending_ -= run;
        copied += run;
    }
    return copied;
}

int FlateDecodeFilter::refillInput() {
    if (!readAhead_) return source->readChar();
    const int n = source->readBlock(reinterpret_cast<char*>(inputBuffer_), kInputSize);
    inputPos_ = 0;
    inputEnd_ = n > 0 ? n : 0;
    if (inputEnd_ == 0) return -1;
    return inputBuffer_[inputPos_++];
}

void FlateDecodeFilter::fillBits(int n) {
    // Bits above the count may hold input already looked at by an earlier
    // eight-byte fill; they are cleared before new bytes go in. As far as
    // 57 bits where reading ahead is allowed, else only the n bits asked
    // for.
    bitBuffer_ &= (1ull << bitCount_) - 1u;
    const int target = readAhead_ ? 57 : n;
    while (bitCount_ < target) {
        const int c = nextInputByte();
        if (c < 0) break;
        bitBuffer_ |= static_cast<uint64_t>(c) << bitCount_;
        bitCount_ += 8;
    }
}

int FlateDecodeFilter::readStoredBytes(uint8_t* out, int n) {
    int got = 0;
    while (got < n && bitCount_ >= 8) {
        out[got++] = static_cast<uint8_t>(bitBuffer_ & 0xffu);
        bitBuffer_ >>= 8;
        bitCount_ -= 8;
    }
    if (got < n && inputPos_ < inputEnd_) {
        int run = inputEnd_ - inputPos_;
        if (run > n - got) run = n - got;
        std::memcpy(out + got, inputBuffer_ + inputPos_, static_cast<size_t>(run));
        inputPos_ += run;
        got += run;
    }
    while (got < n) {
        const int k = source->readBlock(reinterpret_cast<char*>(out + got), n - got);
        if (k <= 0) break;
        got += k;
    }
    return got;
}

void FlateDecodeFilter::refill() {
    if (endOfBlock_ && !beginBlock()) return;

    if (compressed_) {
        decodeSymbols();
        return;
    }

    // Stored block: up to 32 KiB straight into the window.
    const int k = storedRemaining_ > static_cast<uint32_t>(kWindowSize)
                      ? kWindowSize
                      : static_cast<int>(storedRemaining_);
    int got = 0;
    while (got < k) {
        const int pos = (readPos_ + got) & kWindowMask;
        int piece = k - got;
        if (piece > kWindowSize - pos) piece = kWindowSize - pos;
        const int n = readStoredBytes(window_ + pos, piece);
        got += n;
        if (n < piece) break;
    }
    if (got < k) {
        final_ = true;
        endOfBlock_ = true;
    }
    pending_ = got;
    storedRemaining_ -= static_cast<uint32_t>(k);
    if (storedRemaining_ == 0) endOfBlock_ = true;
}

namespace {

// The masks of the first n bytes of 16, for n from 0 to 16.
struct LeadingByteMasks {
    uint8_t bytes[17][16];
    constexpr LeadingByteMasks() : bytes() {
        for (int n = 0; n <= 16; ++n)
            for (int i = 0; i < 16; ++i) bytes[n][i] = i < n ? 0xff : 0;
    }
};
constexpr LeadingByteMasks leadingByteMasks;

}  // namespace

inline void FlateDecodeFilter::copyMatch(int to, int length, int distance) {
    // Most matches are short: one of up to 16 bytes whose source lies
    // wholly before its target, or after it, is copied as 16 bytes read at
    // once, the target's bytes past the match put back as they were (the
    // 16 bytes lie inside the window, and past the match is history or
    // free room, never bytes waiting to be read).
    const int from = (to - distance) & kWindowMask;
    if ((length <= 16) & (to <= kWindowSize - 16) & (from <= kWindowSize - 16) &
        ((from > to) | (distance >= length))) {
        uint64_t s[2], d[2], m[2];
        std::memcpy(s, window_ + from, 16);
        std::memcpy(d, window_ + to, 16);
        std::memcpy(m, leadingByteMasks.bytes[length], 16);
        d[0] = (s[0] & m[0]) | (d[0] & ~m[0]);
        d[1] = (s[1] & m[1]) | (d[1] & ~m[1]);
        std::memcpy(window_ + to, d, 16);
        return;
    }
    copyMatchSlow(to, length, distance);
}

void FlateDecodeFilter::decodeSymbols() {
    // Called with nothing pending; decoded bytes go in after the pending
    // ones, and decoding stops while there is still room for the longest
    // match, so no byte waiting to be read is overwritten.
    const InflateCodeTable literals = literalTable_;
    const InflateCodeTable distances = distanceTable_;
    // A literal/length code, with its extra bits, a distance code and its
    // extra bits take at most 15 + 5 + 15 + 13 = 48 bits, fetched at once
    // where reading ahead is allowed; otherwise each piece reads only what
    // it needs.
    constexpr int kSymbolBits = 48;
    const int wantBits = readAhead_ ? kSymbolBits : literalTable_.maxLength;
    int to = (readPos_ + pending_) & kWindowMask;
    while (pending_ <= kWindowSize - 258) {
        if (readAhead_) {
            // While the input buffer holds the eight bytes that top the bit
            // buffer up, as needBits does, every symbol is whole in the bit
            // buffer: its pieces are taken without asking for more bits or
            // checking that they arrived (the careful path below, with every
            // check that can then fail left out), and the decoder's state is
            // kept in registers meanwhile.
            uint64_t bits = bitBuffer_;
            int count = bitCount_;
            int in = inputPos_;
            const int inEnd = inputEnd_;
            int pending = pending_;
            bool failed = false;
            bool ended = false;
            while (pending <= kWindowSize - 258) {
                if (count < kSymbolBits) {
                    if (inEnd - in < 8) break;
                    bits &= (1ull << count) - 1u;
                    bits |= loadLittleEndian64(inputBuffer_ + in) << count;
                    in += (63 - count) >> 3;
                    count |= 56;
                }
                const InflateCodeEntry lit = lookupCode(literals, bits);
                if (lit.length == 0) {
                    failed = true;
                    break;
                }
                bits >>= lit.length;
                count -= lit.length;
                const int symbol = lit.value;
                if (symbol < 256) {
                    window_[to] = static_cast<uint8_t>(symbol);
                    to = (to + 1) & kWindowMask;
                    ++pending;
                    continue;
                }
                if (symbol == 256) {
                    ended = true;
                    break;
                }
                const InflateBase& lengthRow = inflateLengthBases[symbol - 257];
                const int length =
                    lengthRow.base + static_cast<int>(bits & ((1u << lengthRow.extraBits) - 1u));
                bits >>= lengthRow.extraBits;
                count -= lengthRow.extraBits;
                const InflateCodeEntry dist = lookupCode(distances, bits);
                if (dist.length == 0) {
                    failed = true;
                    break;
                }
                bits >>= dist.length;
                count -= dist.length;
                if (dist.value >= 30) {
                    failed = true;
                    break;
                }
                const InflateBase& distanceRow = inflateDistanceBases[dist.value];
                const int distance = distanceRow.base +
                                     static_cast<int>(bits & ((1u << distanceRow.extraBits) - 1u));
                bits >>= distanceRow.extraBits;
                count -= distanceRow.extraBits;
                copyMatch(to, length, distance);
                to = (to + length) & kWindowMask;
                pending += length;
            }
            bitBuffer_ = bits;
            bitCount_ = count;
            inputPos_ = in;
            pending_ = pending;
            if (ended) {
                endOfBlock_ = true;
                return;
            }
            if (failed) break;
            if (pending_ > kWindowSize - 258) break;
        }
        // One symbol the careful way: near the end of the input buffer, or
        // where reading ahead is not allowed.
        needBits(wantBits);
        if (bitCount_ == 0) break;
        const InflateCodeEntry lit = lookupCode(literals, bitBuffer_);
        // No code, or a code cut short by the end of the data.
        if (lit.length == 0 || lit.length > bitCount_) break;
        bitBuffer_ >>= lit.length;
        bitCount_ -= lit.length;
        const int symbol = lit.value;
        if (symbol < 256) {
            window_[to] = static_cast<uint8_t>(symbol);
            to = (to + 1) & kWindowMask;
            ++pending_;
            continue;
        }
        if (symbol == 256) {
            endOfBlock_ = true;
            return;
        }
        const InflateBase& lengthRow = inflateLengthBases[symbol - 257];
        int length = lengthRow.base;
        if (lengthRow.extraBits > 0) {
            const int extra = readBits(lengthRow.extraBits);
            if (extra < 0) break;
            length += extra;
        }
        const int distanceSymbol = decodeSymbol(&distanceTable_);
        if (distanceSymbol < 0 || distanceSymbol >= 30) break;
        const InflateBase& distanceRow = inflateDistanceBases[distanceSymbol];
        int distance = distanceRow.base;
        if (distanceRow.extraBits > 0) {
            const int extra = readBits(distanceRow.extraBits);
            if (extra < 0) break;
            distance += extra;
        }
        copyMatch(to, length, distance);
        to = (to + length) & kWindowMask;
        pending_ += length;
    }
    if (pending_ <= kWindowSize - 258) {
        // The loop stopped on bad or missing data: the bytes decoded so far
        // stay, and the data end after them.
        final_ = true;
        endOfBlock_ = true;
    }
}

void FlateDecodeFilter::copyMatchSlow(int to, int length, int distance) {
    // A distance before the first decoded byte reads what the window
    // holds. A copy forward from an earlier place that overlaps its
    // target repeats its pattern, so it goes in pieces no longer than the
    // distance; one from a later place reads every byte before it is
    // written over.
    const int from = (to - distance) & kWindowMask;
    uint8_t* dst = window_ + to;
    const uint8_t* src = window_ + from;
    if (to + length <= kWindowSize && from + length <= kWindowSize) {
        if (from > to || distance >= length) {
            std::memmove(dst, src, static_cast<size_t>(length));
        } else if (distance >= 8) {
            int i = 0;
            for (; i + 8 <= length; i += 8) std::memcpy(dst + i, src + i, 8);
            for (; i < length; ++i) dst[i] = src[i];
        } else {
            for (int i = 0; i < length; ++i) dst[i] = src[i];
        }
        return;
    }
    for (int i = 0, f = from, t = to; i < length; ++i) {
        window_[t] = window_[f];
        f = (f + 1) & kWindowMask;
        t = (t + 1) & kWindowMask;
    }
}

bool FlateDecodeFilter::beginBlock() {
    const int header = readBits(3);
    if (header < 0) {
        failData();
        return false;
    }
    if (header & 1) final_ = true;
    switch (header >> 1) {
        case 0: {
            // Stored: LEN and NLEN start at the next byte boundary, taken
            // first from whole bytes still in the bit buffer. NLEN is not
            // compared with LEN.
            compressed_ = false;
            bitBuffer_ >>= bitCount_ & 7;
            bitCount_ &= ~7;
            uint8_t bytes[4];
            if (readStoredBytes(bytes, 4) < 4) {
                failData();
                return false;
            }
            storedRemaining_ = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8));
            endOfBlock_ = false;
            return true;
        }
        case 1:
            compressed_ = true;
            useFixedTables();
            endOfBlock_ = false;
            return true;
        case 2:
            compressed_ = true;
            if (readDynamicTables()) {
                endOfBlock_ = false;
                return true;
            }
            break;
        default:
            break;
    }
    failData();
    return false;
}

void FlateDecodeFilter::useFixedTables() {
    literalTable_ = fixedTables().literalTable;
    distanceTable_ = fixedTables().distanceTable;
}

bool FlateDecodeFilter::readDynamicTables() {
    const int hlit = readBits(5);
    const int hdist = readBits(5);
    const int hclen = readBits(4);
    if (hlit < 0 || hdist < 0 || hclen < 0) return false;
    const int literalCount = hlit + 257;
    const int distanceCount = hdist + 1;
    const int codeLengthCount = hclen + 4;
    // Only distance counts of 31 and 32 can break these limits.
    if (literalCount > 288 || distanceCount > 30 || codeLengthCount > 19) return false;

    int codeLengthLengths[19] = {};
    for (int i = 0; i < codeLengthCount; ++i) {
        const int v = readBits(3);
        if (v < 0) return false;
        codeLengthLengths[codeLengthOrder[i]] = v;
    }
    // The code-length code has at most 7-bit codes: a root table alone.
    InflateCodeEntry codeLengthEntries[128];
    InflateCodeTable codeLengthTable;
    buildInto(codeLengthLengths, 19, codeLengthEntries, &codeLengthTable);

    const int total = literalCount + distanceCount;
    int previous = 0;
    int i = 0;
    while (i < total) {
        const int symbol = decodeSymbol(&codeLengthTable);
        if (symbol < 0) return false;
        if (symbol < 16) {
            codeLengths_[i++] = symbol;
            previous = symbol;
            continue;
        }
        int repeat;
        int value;
        if (symbol == 16) {
            const int v = readBits(2);
            if (v < 0) return false;
            repeat = v + 3;
            value = previous;
        } else if (symbol == 17) {
            const int v = readBits(3);
            if (v < 0) return false;
            repeat = v + 3;
            value = 0;
            previous = 0;
        } else {
            const int v = readBits(7);
            if (v < 0) return false;
            repeat = v + 11;
            value = 0;
            previous = 0;
        }
        if (i + repeat > total) return false;
        while (repeat-- > 0) codeLengths_[i++] = value;
    }

    buildCodeTable(codeLengths_, literalCount, &literalTable_, &literalStore_,
                   &literalStoreSize_);
    buildCodeTable(codeLengths_ + literalCount, distanceCount, &distanceTable_, &distanceStore_,
                   &distanceStoreSize_);
    return true;
}

void FlateDecodeFilter::buildCodeTable(const int* lengths, int count, InflateCodeTable* table,
                                       MemArray<InflateCodeEntry>* store, int* storeSize) {
    const PreparedCodeTable prepared(lengths, count);
    if (prepared.size > *storeSize) {
        store->reset();
        *storeSize = 0;
        store->reset(static_cast<InflateCodeEntry*>(
            memAllocArray(prepared.size, static_cast<int>(sizeof(InflateCodeEntry)))));
        *storeSize = prepared.size;
    }
    prepared.fill(store->get(), table);
}

int FlateDecodeFilter::decodeSymbol(const InflateCodeTable* table) {
    needBits(table->maxLength);
    if (bitCount_ == 0) return -1;
    const InflateCodeEntry entry = lookupCode(*table, bitBuffer_);
    // No code, or a code cut short by the end of the data.
    if (entry.length == 0 || entry.length > bitCount_) return -1;
    bitBuffer_ >>= entry.length;
    bitCount_ -= entry.length;
    return entry.value;
}

int FlateDecodeFilter::readBits(int n) {
    needBits(n);
    if (bitCount_ < n) return -1;
    const int value = static_cast<int>(bitBuffer_ & ((1u << n) - 1u));
    bitBuffer_ >>= n;
    bitCount_ -= n;
    return value;
}

std::unique_ptr<ByteString> FlateDecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 3 || predictor_) return nullptr;
    std::unique_ptr<ByteString> text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< >> /FlateDecode filter\n");
    return text;
}

bool FlateDecodeFilter::isBinary(bool) { return source->isBinary(true); }
