#include "document/filters/FlateDecodeFilter.h"

#include <cstring>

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

// Writes the canonical Huffman codes of the given lengths into a zeroed
// table of 2^maxLength entries. Incomplete sets leave entries of length 0;
// over-subscribed sets use only the low L bits of the running code, so a
// later symbol overwrites an earlier one. Of the symbols of one length only
// the last 2^L can survive (earlier ones share their low bits with a later
// one), so the others are passed over: the table is the same, and a crafted
// header cannot make the fill cost more than 2^maxLength per length.
void fillCodeTable(const int* lengths, int count, InflateCodeEntry* entries, int maxLength) {
    const uint32_t size = 1u << maxLength;
    int perLength[16] = {};
    for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
    uint32_t code = 0;
    for (int len = 1; len <= maxLength; ++len) {
        const int skip = perLength[len] > (1 << len) ? perLength[len] - (1 << len) : 0;
        int seen = 0;
        for (int symbol = 0; symbol < count; ++symbol) {
            if (lengths[symbol] != len) continue;
            if (seen++ >= skip) {
                uint32_t reversed = 0;
                for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                const InflateCodeEntry entry = {static_cast<uint16_t>(len),
                                                static_cast<uint16_t>(symbol)};
                for (uint32_t i = reversed; i < size; i += 1u << len) entries[i] = entry;
            }
            ++code;
        }
        code <<= 1;
    }
}

// The fixed Huffman codes of RFC 1951, 3.2.6, built once and never freed.
struct FixedInflateTables {
    InflateCodeEntry literal[512];
    InflateCodeEntry distance[32];

    FixedInflateTables() {
        int lengths[288];
        for (int i = 0; i < 144; ++i) lengths[i] = 8;
        for (int i = 144; i < 256; ++i) lengths[i] = 9;
        for (int i = 256; i < 280; ++i) lengths[i] = 7;
        for (int i = 280; i < 288; ++i) lengths[i] = 8;
        std::memset(literal, 0, sizeof literal);
        fillCodeTable(lengths, 288, literal, 9);
        // Distance symbols 30 and 31 have no code.
        for (int i = 0; i < 32; ++i) lengths[i] = i < 30 ? 5 : 0;
        std::memset(distance, 0, sizeof distance);
        fillCodeTable(lengths, 32, distance, 5);
    }
};

const FixedInflateTables& fixedTables() {
    static const FixedInflateTables tables;
    return tables;
}

bool isFixedTable(const InflateCodeTable& table) {
    return table.entries == fixedTables().literal || table.entries == fixedTables().distance;
}

void releaseTable(InflateCodeTable* table) {
    if (table->entries && !isFixedTable(*table))
        memFree(const_cast<InflateCodeEntry*>(table->entries));
    table->entries = nullptr;
    table->maxLength = 0;
}

// Frees a table when it goes out of scope (the code-length code table).
struct ScopedTable {
    InflateCodeTable table{nullptr, 0};
    ~ScopedTable() { releaseTable(&table); }
};

}  // namespace

FlateDecodeFilter::FlateDecodeFilter(Stream* source, int predictor, int columns, int colors,
                                     int bitsPerComponent)
    : ChainedStream(source),
      predictor_(nullptr),
      readPos_(0),
      pending_(0),
      bitBuffer_(0),
      bitCount_(0),
      literalTable_{nullptr, 0},
      distanceTable_{nullptr, 0},
      compressed_(false),
      storedRemaining_(0),
      // Nothing is delivered before the first reset has read the header.
      endOfBlock_(true),
      final_(true) {
    std::memset(window_, 0, sizeof window_);
    std::memset(codeLengths_, 0, sizeof codeLengths_);
    if (predictor != 1) {
        predictor_ = new PixelPredictor(this, predictor, columns, colors, bitsPerComponent);
        if (!predictor_->isValid()) {
            delete predictor_;
            predictor_ = nullptr;
        }
    }
}

FlateDecodeFilter::~FlateDecodeFilter() {
    freeTables();
    delete predictor_;
}

void FlateDecodeFilter::freeTables() {
    releaseTable(&literalTable_);
    releaseTable(&distanceTable_);
}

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
    compressed_ = false;
    storedRemaining_ = 0;
    endOfBlock_ = true;
    final_ = true;
    // A new pass decodes the rows from a zero previous row again.
    if (predictor_) predictor_->restart();

    // The zlib header (RFC 1950): deflate method, a valid check value and no
    // preset dictionary; the window size and level are not examined.
    const int cmf = source->readChar();
    const int flg = source->readChar();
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

void FlateDecodeFilter::refill() {
    if (endOfBlock_ && !beginBlock()) return;

    if (compressed_) {
        const int symbol = decodeSymbol(&literalTable_);
        if (symbol < 0) {
            failData();
            return;
        }
        if (symbol < 256) {
            window_[readPos_] = static_cast<uint8_t>(symbol);
            pending_ = 1;
            return;
        }
        if (symbol == 256) {
            endOfBlock_ = true;
            pending_ = 0;
            return;
        }
        const InflateBase& lengthRow = inflateLengthBases[symbol - 257];
        int length = lengthRow.base;
        if (lengthRow.extraBits > 0) {
            const int extra = readBits(lengthRow.extraBits);
            if (extra < 0) {
                failData();
                return;
            }
            length += extra;
        }
        const int distanceSymbol = decodeSymbol(&distanceTable_);
        if (distanceSymbol < 0 || distanceSymbol >= 30) {
            failData();
            return;
        }
        const InflateBase& distanceRow = inflateDistanceBases[distanceSymbol];
        int distance = distanceRow.base;
        if (distanceRow.extraBits > 0) {
            const int extra = readBits(distanceRow.extraBits);
            if (extra < 0) {
                failData();
                return;
            }
            distance += extra;
        }
        // Byte by byte, so that an overlapping copy repeats its pattern.
        // A distance before the first decoded byte reads what the window
        // holds.
        int from = (readPos_ - distance) & kWindowMask;
        int to = readPos_;
        for (int i = 0; i < length; ++i) {
            window_[to] = window_[from];
            from = (from + 1) & kWindowMask;
            to = (to + 1) & kWindowMask;
        }
        pending_ = length;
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
        const int n = source->readBlock(reinterpret_cast<char*>(window_ + pos), piece);
        got += n > 0 ? n : 0;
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

bool FlateDecodeFilter::beginBlock() {
    freeTables();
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
            int bytes[4];
            for (int& b : bytes) {
                if (bitCount_ >= 8) {
                    b = static_cast<int>(bitBuffer_ & 0xffu);
                    bitBuffer_ >>= 8;
                    bitCount_ -= 8;
                } else {
                    b = source->readChar();
                    if (b < 0) {
                        failData();
                        return false;
                    }
                }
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
    literalTable_ = {fixedTables().literal, 9};
    distanceTable_ = {fixedTables().distance, 5};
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
    ScopedTable codeLengthTable;
    buildCodeTable(codeLengthLengths, 19, &codeLengthTable.table);

    const int total = literalCount + distanceCount;
    int previous = 0;
    int i = 0;
    while (i < total) {
        const int symbol = decodeSymbol(&codeLengthTable.table);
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

    buildCodeTable(codeLengths_, literalCount, &literalTable_);
    buildCodeTable(codeLengths_ + literalCount, distanceCount, &distanceTable_);
    return true;
}

void FlateDecodeFilter::buildCodeTable(const int* lengths, int count, InflateCodeTable* table) {
    const int maxLength = maxCodeLength(lengths, count);
    const int size = 1 << maxLength;
    auto* entries = static_cast<InflateCodeEntry*>(
        memAllocArray(size, static_cast<int>(sizeof(InflateCodeEntry))));
    std::memset(entries, 0, static_cast<size_t>(size) * sizeof(InflateCodeEntry));
    fillCodeTable(lengths, count, entries, maxLength);
    table->entries = entries;
    table->maxLength = maxLength;
}

int FlateDecodeFilter::decodeSymbol(const InflateCodeTable* table) {
    while (bitCount_ < table->maxLength) {
        const int c = source->readChar();
        if (c < 0) break;
        bitBuffer_ |= static_cast<uint32_t>(c) << bitCount_;
        bitCount_ += 8;
    }
    if (bitCount_ == 0) return -1;
    const uint32_t mask = (1u << table->maxLength) - 1u;
    const InflateCodeEntry& entry = table->entries[bitBuffer_ & mask];
    // No code, or a code cut short by the end of the data.
    if (entry.length == 0 || entry.length > bitCount_) return -1;
    bitBuffer_ >>= entry.length;
    bitCount_ -= entry.length;
    return entry.value;
}

int FlateDecodeFilter::readBits(int n) {
    while (bitCount_ < n) {
        const int c = source->readChar();
        if (c < 0) return -1;
        bitBuffer_ |= static_cast<uint32_t>(c) << bitCount_;
        bitCount_ += 8;
    }
    const int value = static_cast<int>(bitBuffer_ & ((1u << n) - 1u));
    bitBuffer_ >>= n;
    bitCount_ -= n;
    return value;
}

ByteString* FlateDecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    if (psLevel < 3 || predictor_) return nullptr;
    ByteString* text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< >> /FlateDecode filter\n");
    return text;
}

bool FlateDecodeFilter::isBinary(bool) { return source->isBinary(true); }
