#include "document/filters/DctDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "content/interp/PageWorkBudget.h"
#include "document/filters/DctReconstruction.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"

namespace {

// Result of decodeHuffman and receiveExtend when the data fails.
constexpr int kBad = 9999;

inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// a x 2^n, wrapping; n is 0..15.
inline int32_t shiftLeft(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }

// A correction bit of a refinement scan raises the magnitude of a non-zero
// coefficient by 2^low.
inline void refine(int32_t& v, int32_t bit) { v = v > 0 ? wadd(v, bit) : wsub(v, bit); }

// 0 until a caller sets a budget of its own; then that budget holds over
// the configuration's.
std::atomic<int64_t> wholeImageBudgetBytes{0};

}  // namespace

void DctDecoder::setWholeImageBudget(int64_t bytes) { wholeImageBudgetBytes = bytes > 0 ? bytes : 0; }

static_assert(DctDecoder::kDefaultWholeImageBudget == kDefaultImageMemoryBytes);

int64_t DctDecoder::wholeImageBudget() {
    if (const int64_t set = wholeImageBudgetBytes; set > 0) return set;
    return imageMemoryBudgetBytes();
}

int DctByteSource::readBytes(uint8_t* buffer, int n) {
    if (n <= 0) return 0;
    const int c = readByte();
    if (c < 0) return 0;
    buffer[0] = static_cast<uint8_t>(c);
    return 1;
}

DctDecoder::DctDecoder(DctByteSource* source, int colorTransform)
    : source_(source),
      progressive_(false),
      interleaved_(false),
      width_(0),
      height_(0),
      mcuWidth_(0),
      mcuHeight_(0),
      bufferWidth_(0),
      bufferHeight_(0),
      maxH_(1),
      maxV_(1),
      components_{},
      scan_{},
      componentCount_(0),
      colorTransform_(colorTransform),
      jfif_(false),
      restartInterval_(0),
      quantTables_{},
      dcTables_{},
      acTables_{},
      componentRows_{},
      widenedRows_{},
      blocksWide_{},
      blocksHigh_{},
      rowSource_(nullptr),
      outStride_(0),
      rowBytes_(0),
      coefficientPlanes_{},
      setPositions_{},
      path_(Path::None),
      ended_(true),
      scanSeen_(false),
      mcuRow_(0),
      outX_(0),
      outY_(0),
      outRowInMcu_(0),
      rowReady_(false),
      widenedFrom_{},
      restartCounter_(0),
      nextRestartMarker_(0xD0),
      eobRun_(0),
      bitBuffer_(0),
      bitCount_(0),
      bitsStopped_(false),
      markerPending_(false),
      pendingMarker_(-1),
      inBuffer_{},
      inPos_(0),
      inEnd_(0),
      inEnded_(false) {}

DctDecoder::~DctDecoder() { releaseBuffers(); }

void DctDecoder::releaseBuffers() {
    ended_ = true;  // nothing more to read until the next start()
    for (int i = 0; i < 4; ++i) {
        componentRows_[i].reset();
        widenedRows_[i].reset();
        coefficientPlanes_[i].reset();
    }
    outRows_.reset();
    rowSource_ = nullptr;
}

// ---------------------------------------------------------------------------
// Start of a pass

void DctDecoder::start() {
    // Planes of an earlier pass that was not closed are released here rather
    // than lost.
    releaseBuffers();
    progressive_ = false;
    interleaved_ = false;
    width_ = height_ = 0;
    componentCount_ = 0;
    jfif_ = false;
    restartInterval_ = 0;
    path_ = Path::None;
    ended_ = true;
    scanSeen_ = false;
    mcuRow_ = outX_ = outY_ = outRowInMcu_ = 0;
    eobRun_ = 0;
    for (int i = 0; i < 4; ++i) setPositions_[i] = 0;
    inPos_ = inEnd_ = 0;
    inEnded_ = false;
    dropBits();

    if (!readHeaders()) return;
    scanSeen_ = true;

    if (componentCount_ == 1) {
        components_[0].hSampling = 1;
        components_[0].vSampling = 1;
    }
    maxH_ = maxV_ = 1;
    for (int i = 0; i < componentCount_; ++i) {
        if (components_[i].hSampling > maxH_) maxH_ = components_[i].hSampling;
        if (components_[i].vSampling > maxV_) maxV_ = components_[i].vSampling;
    }
    mcuWidth_ = 8 * maxH_;
    mcuHeight_ = 8 * maxV_;

    int ids[3] = {components_[0].id, components_[1].id, components_[2].id};
    colorTransform_ = DctReconstruction::decideColorTransform(colorTransform_, componentCount_, jfif_, ids);

    if (width_ < 1 || height_ < 1) return;
    bufferWidth_ = (width_ + mcuWidth_ - 1) / mcuWidth_ * mcuWidth_;
    bufferHeight_ = (height_ + mcuHeight_ - 1) / mcuHeight_ * mcuHeight_;
    for (int i = 0; i < componentCount_; ++i) {
        blocksWide_[i] = bufferWidth_ / mcuWidth_ * components_[i].hSampling;
        blocksHigh_[i] = bufferHeight_ / mcuHeight_ * components_[i].vSampling;
    }
    rowBytes_ = width_ * componentCount_;
    outRowInMcu_ = mcuHeight_;  // the first read produces the first MCU row

    if (!progressive_ && interleaved_) {
        path_ = Path::McuRows;
        if (!allocateRowBuffers()) return;
        nextRestartMarker_ = 0xD0;
        resetRestartState();
        prepareScan();
        ended_ = false;
        return;
    }

    path_ = Path::WholeImage;
    if ((declaredWidth_ > 0 && width_ > declaredWidth_) ||
        (declaredHeight_ > 0 && height_ > declaredHeight_)) {
        return;
    }
    if (!allocateCoefficientPlanes() || !allocateRowBuffers()) {
        releaseBuffers();
        return;
    }

    // Decode every scan, within the work cap and the page's budget.
    int64_t frameCoefficients = 0;
    for (int i = 0; i < componentCount_; ++i) {
        frameCoefficients += static_cast<int64_t>(blocksWide_[i]) * blocksHigh_[i] * 64;
    }
    const int64_t budget = frameCoefficients * kMaxCoefficientVisits;
    int64_t spent = 0;
    do {
        const int64_t paidBefore = std::max<int64_t>(spent, frameCoefficients);
        spent += scanCost();
        if (spent > budget) break;
        if (spent > paidBefore &&
            !PageWorkBudget::payForLoad(workBudget_, PageWorkBudget::Load::CoefficientVisits,
                                        spent - paidBefore)) {
            break;
        }
        nextRestartMarker_ = 0xD0;
        resetRestartState();
        prepareScan();
        decodeScan();
    } while (readHeaders());
    ended_ = false;
}

// Buffers for one MCU row: each component's samples at its own size, rows
// widened to the buffer width, and the interleaved output rows.
bool DctDecoder::allocateRowBuffers() {
    for (int i = 0; i < componentCount_; ++i) {
        const int stride = blocksWide_[i] * 8;
        componentRows_[i].reset(
            static_cast<uint8_t*>(memAllocArray(components_[i].vSampling * 8, stride)));
        if (blocksWide_[i] * 8 != bufferWidth_) {
            widenedRows_[i].reset(static_cast<uint8_t*>(memAlloc(bufferWidth_)));
        }
    }
    if (componentCount_ == 1) {
        // One component: its rows are the output rows.
        outStride_ = blocksWide_[0] * 8;
        rowSource_ = componentRows_[0].get();
        return true;
    }
    outStride_ = bufferWidth_ * componentCount_;
    outRows_.reset(static_cast<uint8_t*>(memAlloc(mcuHeight_ * outStride_ + kRowSlack)));
    rowSource_ = outRows_.get();
    return true;
}

// The coefficient planes of the whole-image path: one 16-bit value per
// coefficient, every component at its own size, all zero to begin with.
// The one place where their memory is taken, within the budget.
bool DctDecoder::allocateCoefficientPlanes() {
    int64_t total = 0;
    for (int i = 0; i < componentCount_; ++i) total += static_cast<int64_t>(blocksWide_[i]) * blocksHigh_[i] * 128;
    if (total > wholeImageBudget()) return false;
    for (int i = 0; i < componentCount_; ++i) {
        // Large zeroed blocks come from the system untouched: a plane costs
        // memory only where the scans write it.
        void* plane = std::calloc(static_cast<size_t>(blocksWide_[i]) * blocksHigh_[i], 128);
        if (!plane) throw MemoryException();
        coefficientPlanes_[i].reset(static_cast<int16_t*>(plane));
    }
    return true;
}

// Coefficient visits the current scan would make.
int64_t DctDecoder::scanCost() const {
    int first = -1;
    for (int i = 0; i < componentCount_; ++i) {
        if (scan_.inScan[i]) {
            first = i;
            break;
        }
    }
    if (first < 0) return 0;
    int64_t dx = mcuWidth_, dy = mcuHeight_;
    if (scan_.componentCount == 1) {
        dx = mcuWidth_ / components_[first].hSampling;
        dy = mcuHeight_ / components_[first].vSampling;
    }
    const int64_t mcus = ((width_ + dx - 1) / dx) * ((height_ + dy - 1) / dy);
    int64_t units = 0;
    for (int i = 0; i < componentCount_; ++i) {
        if (!scan_.inScan[i]) continue;
        const int64_t horiz = mcuWidth_ / components_[i].hSampling;
        const int64_t vert = mcuHeight_ / components_[i].vSampling;
        units += ((dx + horiz - 1) / horiz) * ((dy + vert - 1) / vert);
    }
    const int64_t band = progressive_ ? scan_.lastCoeff - scan_.firstCoeff + 1 : 64;
    return mcus * units * band;
}

// ---------------------------------------------------------------------------
// Reading

// Makes the next MCU row of interleaved output rows; false when its data
// fails.
bool DctDecoder::produceMcuRow() {
    if (path_ == Path::McuRows) {
        if (!decodeMcuRow()) return false;
    } else {
        transformMcuRow(mcuRow_);
    }
    ++mcuRow_;
    outRowInMcu_ = 0;
    outX_ = 0;
    rowReady_ = componentCount_ == 1;
    for (int i = 0; i < 4; ++i) widenedFrom_[i] = -1;
    return true;
}

// The current output row has been read to its end.
void DctDecoder::finishRow() {
    outX_ = 0;
    rowReady_ = componentCount_ == 1;
    ++outY_;
    ++outRowInMcu_;
    if (path_ == Path::McuRows && outY_ >= height_) checkEndMarker();
}

int DctDecoder::peekSample() {
    if (ended_ || outY_ >= height_) return -1;
    if (outRowInMcu_ >= mcuHeight_ && !produceMcuRow()) {
        ended_ = true;
        return -1;
    }
    return currentRow()[outX_];
}

int DctDecoder::readSample() {
    const int c = peekSample();
    if (c >= 0 && ++outX_ >= rowBytes_) finishRow();
    return c;
}

int DctDecoder::readSamples(char* buffer, int n) {
    int count = 0;
    while (count < n) {
        if (ended_ || outY_ >= height_) break;
        if (outRowInMcu_ >= mcuHeight_ && !produceMcuRow()) {
            ended_ = true;
            break;
        }
        if (outX_ == 0 && !rowReady_ && n - count >= rowBytes_ + kRowSlack) {
            // A whole row with room to spare: assembled in place.
            assembleRow(outRowInMcu_, reinterpret_cast<uint8_t*>(buffer + count));
            count += rowBytes_;
            finishRow();
            continue;
        }
        // The rest of the current row, as far as the buffer reaches.
        const int take = rowBytes_ - outX_ < n - count ? rowBytes_ - outX_ : n - count;
        std::memcpy(buffer + count, currentRow() + outX_, static_cast<size_t>(take));
        count += take;
        outX_ += take;
        if (outX_ >= rowBytes_) finishRow();
    }
    return count;
}

// ---------------------------------------------------------------------------
// Markers and header segments

int DctDecoder::nextMarker() {
    // Bits not yet used are dropped; the bytes they came from are data
    // bytes, which the search below would skip just the same. A marker that
    // stopped the bit buffer is the one the search would find.
    dropBits();
    if (markerPending_) {
        markerPending_ = false;
        return pendingMarker_;
    }
    for (;;) {
        int c;
        do {
            c = readByte();
        } while (c != 0xFF && c != -1);
        if (c < 0) return -1;
        do {
            c = readByte();
        } while (c == 0xFF);
        if (c < 0) return -1;
        if (c != 0) return c;
    }
}

int DctDecoder::readWord() {
    const int hi = readByte();
    const int lo = readByte();
    if (hi < 0 || lo < 0) return -1;
    return (hi << 8) | lo;
}

bool DctDecoder::checkEndMarker() { return nextMarker() == 0xD9; }

bool DctDecoder::readHeaders() {
    for (;;) {
        const int code = nextMarker();
        bool ok = true;
        switch (code) {
            case 0xC0:
            case 0xC1:
                ok = readFrameHeader(false);
                break;
            case 0xC2:
                ok = readFrameHeader(true);
                break;
            case 0xC4:
                ok = readCodeTables();
                break;
            case 0xDB:
                ok = readQuantizationTables();
                break;
            case 0xDD:
                ok = readRestartInterval();
                break;
            case 0xE0:
                ok = readApp0();
                break;
            case 0xEE:
                ok = readApp14();
                break;
            case 0xD8:
                break;
            case 0xDA:
                return readScanHeader();
            case 0xD9:
            case -1:
                return false;
            default:
                if (code < 0xE0) return false;
                {
                    // Other application segments, comments and the like.
                    const int n = readWord() - 2;
                    for (int i = 0; i < n; ++i) {
                        if (readByte() < 0) break;
                    }
                }
                break;
        }
        if (!ok) return false;
    }
}

bool DctDecoder::readFrameHeader(bool progressive) {
    // Once the first scan of this pass has been read the planes are sized
    // for the frame; a second frame header would no longer fit them.
    if (scanSeen_) return false;
    readWord();  // length: not needed
    const int precision = readByte();
    height_ = readWord();
    width_ = readWord();
    const int count = readByte();
    if (count < 1 || count > 4) {
        componentCount_ = 0;
        return false;
    }
    componentCount_ = count;
    if (precision != 8) return false;
    for (int i = 0; i < count; ++i) {
        const int id = readByte();
        const int sampling = readByte();
        const int quant = readByte();
        if (id < 0 || sampling < 0 || quant < 0) return false;
        components_[i].id = id;
        components_[i].hSampling = sampling >> 4;
        components_[i].vSampling = sampling & 0x0F;
        components_[i].quantTable = quant;
        if (components_[i].hSampling < 1 || components_[i].hSampling > 4 || components_[i].vSampling < 1 ||
            components_[i].vSampling > 4 || quant > 3) {
            return false;
        }
    }
    // Every component's data units must tile the MCU: its factors must divide
    // the largest ones (a single component is always decoded with 1 x 1).
    if (count > 1) {
        int maxH = 1, maxV = 1;
        for (int i = 0; i < count; ++i) {
            if (components_[i].hSampling > maxH) maxH = components_[i].hSampling;
            if (components_[i].vSampling > maxV) maxV = components_[i].vSampling;
        }
        for (int i = 0; i < count; ++i) {
            if (maxH % components_[i].hSampling != 0 || maxV % components_[i].vSampling != 0) return false;
        }
    }
    progressive_ = progressive;
    return true;
}

bool DctDecoder::readScanHeader() {
    const int length = readWord();
    const int count = readByte();
    if (count < 1 || count > 4) {
        scan_.componentCount = 0;
        return false;
    }
    scan_.componentCount = count;
    if (length != 2 * count + 6) return false;
    interleaved_ = count == componentCount_;
    for (int i = 0; i < 4; ++i) scan_.inScan[i] = false;
    for (int j = 0; j < count; ++j) {
        const int id = readByte();
        const int tables = readByte();
        if (id < 0 || tables < 0) return false;
        int found = -1;
        if (j < componentCount_ && components_[j].id == id) {
            found = j;
        } else {
            for (int i = 0; i < componentCount_; ++i) {
                if (components_[i].id == id) {
                    found = i;
                    break;
                }
            }
        }
        if (found < 0) return false;
        // Only four tables of each kind exist.
        if ((tables >> 4) > 3 || (tables & 0x0F) > 3) return false;
        scan_.inScan[found] = true;
        scan_.dcTable[found] = tables >> 4;
        scan_.acTable[found] = tables & 0x0F;
    }
    const int first = readByte();
    const int last = readByte();
    const int approx = readByte();
    if (first < 0 || last < 0 || approx < 0) return false;
    if (last > 63 || first > last) return false;
    scan_.firstCoeff = first;
    scan_.lastCoeff = last;
    scan_.approxHigh = approx >> 4;
    scan_.approxLow = approx & 0x0F;
    return true;
}

bool DctDecoder::readQuantizationTables() {
    int remaining = readWord() - 2;
    while (remaining > 0) {
        const int c = readByte();
        if (c < 0) return false;
        const int precision = c >> 4;
        const int number = c & 0x0F;
        if (precision > 1 || number > 3) return false;
        for (int i = 0; i < 64; ++i) {
            const int v = precision == 1 ? readWord() : readByte();
            quantTables_[number][DctReconstruction::zigzagToNatural[i]] = static_cast<uint16_t>(v < 0 ? 65535 : v);
        }
        remaining -= precision == 1 ? 129 : 65;
    }
    return true;
}

bool DctDecoder::readCodeTables() {
    int remaining = readWord() - 2;
    while (remaining > 0) {
        const int c = readByte();
        if (c < 0) return false;
        const int number = c & 0x0F;
        if (number > 3) return false;
        DctCodeTable& table = (c & 0x10) ? acTables_[number] : dcTables_[number];
        int symbols = 0;
        uint32_t code = 0;
        for (int len = 1; len <= 16; ++len) {
            const int count = readByte();
            if (count < 0) return false;
            table.firstSymbol[len] = static_cast<uint8_t>(symbols & 0xFF);
            table.firstCode[len] = static_cast<uint16_t>(code & 0xFFFF);
            table.codeCount[len] = static_cast<uint16_t>(count);
            symbols += count;
            code = (code + static_cast<uint32_t>(count)) * 2;
        }
        const int stored = symbols % 256;
        for (int i = 0; i < stored; ++i) {
            const int s = readByte();
            if (s < 0) return false;
            table.symbols[i] = static_cast<uint8_t>(s);
        }
        table.symbolCount = stored;
        table.lookUpStale = true;
        remaining -= 17 + stored;
    }
    return true;
}

bool DctDecoder::readRestartInterval() {
    if (readWord() != 4) return false;
    restartInterval_ = readWord();
    return true;
}

bool DctDecoder::readApp0() {
    int n = readWord() - 2;
    if (n >= 5) {
        unsigned char id[5];
        for (int i = 0; i < 5; ++i) {
            const int c = readByte();
            if (c < 0) return false;
            id[i] = static_cast<unsigned char>(c);
        }
        if (std::memcmp(id, "JFIF\0", 5) == 0) jfif_ = true;
        n -= 5;
    }
    for (int i = 0; i < n; ++i) {
        if (readByte() < 0) return false;
    }
    return true;
}

bool DctDecoder::readApp14() {
    const int length = readWord();
    if (length < 14) return false;
    unsigned char data[12];
    for (int i = 0; i < 12; ++i) {
        const int c = readByte();
        if (c < 0) return false;
        data[i] = static_cast<unsigned char>(c);
    }
    if (std::memcmp(data, "Adobe", 5) != 0) return false;
    colorTransform_ = static_cast<int8_t>(data[11]);
    for (int i = 0; i < length - 14; ++i) {
        if (readByte() < 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Input

int DctDecoder::refillInput() {
    if (inEnded_) return -1;
    const int n = source_->readBytes(inBuffer_, kInputBufferSize);
    if (n <= 0) {
        inEnded_ = true;
        inPos_ = inEnd_ = 0;
        return -1;
    }
    inPos_ = 1;
    inEnd_ = n;
    return inBuffer_[0];
}

// ---------------------------------------------------------------------------
// Entropy-coded data

namespace {

// Follows the codes of a table over the bits of `code` (most significant
// first, `available` of them) the way a bit-serial decoder does. Returns the
// symbol, kBad when the bits are no valid code, or -1 when no code ends
// within them; *length is the number of bits used.
int walkCode(const DctCodeTable& table, uint32_t bits, int available, int* length) {
    uint32_t code = 0;
    for (int len = 1; len <= available; ++len) {
        const uint32_t bit = (bits >> (available - len)) & 1;
        code = ((code << 1) | bit) & 0xFFFF;
        *length = len;
        if (code < table.firstCode[len]) return kBad;
        const uint32_t offset = code - table.firstCode[len];
        if (offset < table.codeCount[len]) {
            const uint32_t index = table.firstSymbol[len] + offset;
            // The counts may promise more symbols than the segment stored.
            if (index >= static_cast<uint32_t>(table.symbolCount)) return kBad;
            return table.symbols[index];
        }
    }
    return available == 16 ? kBad : -1;
}

// The look-up entries of one prefix, for the walk's result over it.
void setFastEntry(DctCodeTable& table, uint32_t prefix, int result, int length) {
    constexpr int bits = DctCodeTable::kFastBits;
    table.fastAc[prefix] = 0;
    const int size = result & 0x0F;
    if (result >= 0 && result != kBad && size != 0 && length + size <= bits) {
        const int amplitude = static_cast<int>(prefix >> (bits - length - size)) & ((1 << size) - 1);
        const int value = amplitude < (1 << (size - 1)) ? amplitude - (1 << size) + 1 : amplitude;
        table.fastAc[prefix] = static_cast<int32_t>(static_cast<uint32_t>(value) << 8) |
                               ((result >> 4) << 4) | (length + size);
    }
    if (result < 0) {
        table.fast[prefix] = 0;
    } else if (result == kBad) {
        table.fast[prefix] = static_cast<uint16_t>(0x1000 | (length << 8));
    } else {
        table.fast[prefix] = static_cast<uint16_t>((length << 8) | result);
    }
}

// The entries of every prefix that begins with the `length` bits of `code`:
// walkCode's step at that length, taken once for all of them, ends their
// walk there or goes on a bit further on each side. Each prefix is set
// once, and each step taken once, where walking every prefix from its
// first bit would take each step for every prefix below it.
void fillFastEntries(DctCodeTable& table, uint32_t code, int length) {
    constexpr int bits = DctCodeTable::kFastBits;
    int result = -1;
    if (code < table.firstCode[length]) {
        result = kBad;
    } else if (code - table.firstCode[length] < table.codeCount[length]) {
        const uint32_t index = table.firstSymbol[length] + (code - table.firstCode[length]);
        result = index >= static_cast<uint32_t>(table.symbolCount) ? kBad : table.symbols[index];
    }
    if (result < 0 && length < bits) {
        fillFastEntries(table, code * 2, length + 1);
        fillFastEntries(table, code * 2 + 1, length + 1);
        return;
    }
    const uint32_t first = code << (bits - length);
    const uint32_t end = (code + 1) << (bits - length);
    for (uint32_t prefix = first; prefix < end; ++prefix) setFastEntry(table, prefix, result, length);
}

void buildFastTable(DctCodeTable& table) {
    fillFastEntries(table, 0, 1);
    fillFastEntries(table, 1, 1);
}

}  // namespace

// The look-up tables of the code tables defined since the last scan; one
// never defined keeps the all-zero look-up that its empty codes give.
void DctDecoder::prepareScan() {
    for (DctCodeTable* tables : {dcTables_, acTables_}) {
        for (int i = 0; i < 4; ++i) {
            if (!tables[i].lookUpStale) continue;
            buildFastTable(tables[i]);
            tables[i].lookUpStale = false;
        }
    }
}

void DctDecoder::resetRestartState() {
    restartCounter_ = restartInterval_;
    dropBits();
    for (int i = 0; i < 4; ++i) components_[i].dcPredictor = 0;
    eobRun_ = 0;
}

// At the start of every MCU: when a restart is due, the next marker must be
// the expected RSTn.
bool DctDecoder::restartCheck() {
    if (restartInterval_ > 0 && restartCounter_ == 0) {
        if (nextMarker() != nextRestartMarker_) return false;
        nextRestartMarker_ = nextRestartMarker_ == 0xD7 ? 0xD0 : nextRestartMarker_ + 1;
        resetRestartState();
    }
    return true;
}

void DctDecoder::dropBits() {
    bitBuffer_ = 0;
    bitCount_ = 0;
    bitsStopped_ = false;
}

// The next data byte of the coded data: 0xFF 0x00 (after any number of fill
// bytes 0xFF) stands for 0xFF. At a marker or the end of the data: -1, the
// marker code (or -1) kept for nextMarker().
int DctDecoder::readUnstuffedByte() {
    int c = readByte();
    if (c == 0xFF) {
        do {
            c = readByte();
        } while (c == 0xFF);
        if (c == 0) return 0xFF;
    } else if (c >= 0) {
        return c;
    }
    markerPending_ = true;
    pendingMarker_ = c;
    return -1;
}

// Tops the bit buffer up to at least 57 bits, unless a marker or the end of
// the data stops it; the bits after the valid ones are zeros.
void DctDecoder::fillBits() {
    if (inEnd_ - inPos_ >= 8 && bitCount_ <= 56 && !bitsStopped_) {
        // Whole bytes at once while the next eight bytes hold no 0xFF.
        uint64_t word;
        std::memcpy(&word, inBuffer_ + inPos_, 8);
        word = __builtin_bswap64(word);
        const uint64_t inverse = ~word;
        if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
            const int n = (64 - bitCount_) >> 3;
            const uint64_t bytes = n == 8 ? word : (word >> (64 - 8 * n)) << (64 - 8 * n);
            bitBuffer_ |= bytes >> bitCount_;
            bitCount_ += 8 * n;
            inPos_ += n;
            return;
        }
    }
    while (bitCount_ <= 56 && !bitsStopped_) {
        int c;
        if (inPos_ < inEnd_ && inBuffer_[inPos_] != 0xFF) {
            c = inBuffer_[inPos_++];
        } else {
            c = readUnstuffedByte();
            if (c < 0) {
                bitsStopped_ = true;
                break;
            }
        }
        bitBuffer_ |= static_cast<uint64_t>(c) << (56 - bitCount_);
        bitCount_ += 8;
    }
}

// More bits were used than the data held before a marker or its end: the
// decoding fails, and the marker counts as read (as when bits are taken one
// at a time and the next byte turns out to be a marker).
void DctDecoder::bitsOverrun() {
    markerPending_ = false;
    bitBuffer_ = 0;
    bitCount_ = 0;
    bitsStopped_ = true;
}

// The next n (1..16) bits as a number, or -1 when the data fails.
inline int DctDecoder::readBits(int n) {
    if (bitCount_ < n) fillBits();
    const int v = static_cast<int>(bitBuffer_ >> (64 - n));
    bitBuffer_ <<= n;
    bitCount_ -= n;
    if (bitCount_ < 0) {
        bitsOverrun();
        return -1;
    }
    return v;
}

inline int DctDecoder::decodeHuffman(const DctCodeTable& table) {
    if (bitCount_ < 16) fillBits();
    const uint16_t entry = table.fast[bitBuffer_ >> (64 - DctCodeTable::kFastBits)];
    int length, result;
    if (entry != 0) {
        length = (entry >> 8) & 0x0F;
        result = (entry & 0x1000) ? kBad : entry & 0xFF;
    } else {
        result = walkCode(table, static_cast<uint32_t>(bitBuffer_ >> 48), 16, &length);
    }
    bitBuffer_ <<= length;
    bitCount_ -= length;
    if (bitCount_ < 0) {
        bitsOverrun();
        return kBad;
    }
    return result;
}

// The next AC coefficient when its code and amplitude both lie within the
// look-up bits: their bits are used and the table entry returned. 0 when
// they do not (nothing used); *failed when the bits ran past the data.
inline int32_t DctDecoder::fastCoefficient(const DctCodeTable& ac, bool* failed) {
    if (bitCount_ < 16) fillBits();
    const int32_t fast = ac.fastAc[bitBuffer_ >> (64 - DctCodeTable::kFastBits)];
    if (fast == 0) return 0;
    const int length = fast & 0x0F;
    bitBuffer_ <<= length;
    bitCount_ -= length;
    if (bitCount_ < 0) {
        bitsOverrun();
        *failed = true;
    }
    return fast;
}

inline int DctDecoder::receiveExtend(int n) {
    if (n == 0) return 0;
    // 8-bit data never has amplitudes above 16 bits; a DC size symbol that
    // asks for more is damaged data.
    if (n > 16) return kBad;
    const int v = readBits(n);
    if (v < 0) return kBad;
    return extendValue(v, n);
}

// The DC difference of a block: a size category, then that many bits
// (ITU-T T.81 F.2.2.1). False when the data fails.
bool DctDecoder::decodeDcDifference(const DctCodeTable& dc, int* diff) {
    const int s = decodeHuffman(dc);
    if (s == kBad) return false;
    *diff = 0;
    if (s > 0) {
        *diff = receiveExtend(s);
        if (*diff == kBad) return false;
    }
    return true;
}

bool DctDecoder::decodeBlock(const DctCodeTable& dc, const DctCodeTable& ac, int32_t& predictor,
                             int32_t values[64]) {
    int diff = 0;
    if (!decodeDcDifference(dc, &diff)) return false;
    predictor = wadd(predictor, diff);
    std::memset(values, 0, 64 * sizeof(int32_t));
    values[0] = predictor;

    int k = 1;
    while (k < 64) {
        bool failed = false;
        const int32_t fast = fastCoefficient(ac, &failed);
        if (failed) return false;
        if (fast != 0) {
            k += (fast >> 4) & 0x0F;
            if (k >= 64) break;
            values[DctReconstruction::zigzagToNatural[k]] = fast >> 8;
            ++k;
            continue;
        }
        int run = 0;
        int r = decodeHuffman(ac);
        while (r == 0xF0 && run < 48) {
            run += 16;
            r = decodeHuffman(ac);
        }
        if (r == kBad) return false;
        if (r == 0) break;
        const int a = receiveExtend(r & 0x0F);
        if (a == kBad) return false;
        k += run + (r >> 4);
        if (k >= 64) break;
        values[DctReconstruction::zigzagToNatural[k]] = a;
        ++k;
    }
    return true;
}

// Decodes one unit of a progressive scan into its 16-bit coefficients in
// place. When the data fails the unit is left as it was.
bool DctDecoder::decodeProgressiveBlock(const DctCodeTable& dc, const DctCodeTable& ac, int32_t& predictor,
                                        int16_t values[64], uint64_t& setPositions, bool bandWasZero) {
    const uint8_t* zz = DctReconstruction::zigzagToNatural;
    const int last = scan_.lastCoeff;
    const int low = scan_.approxLow;
    const int32_t bitValue = shiftLeft(1, low);
    int k = scan_.firstCoeff;

    // Every coefficient changes at most once per unit; the old values are
    // kept so that a failure can undo the changes.
    uint8_t changedAt[64];
    int16_t oldValues[64];
    int changes = 0;
    auto set = [&](int n, int32_t v) {
        setPositions |= uint64_t{1} << n;
        changedAt[changes] = static_cast<uint8_t>(n);
        oldValues[changes++] = values[n];
        values[n] = static_cast<int16_t>(v);
    };
    auto fail = [&]() {
        while (changes > 0) {
            --changes;
            values[changedAt[changes]] = oldValues[changes];
        }
        return false;
    };

    if (k == 0) {
        if (scan_.approxHigh == 0) {
            int diff = 0;
            if (!decodeDcDifference(dc, &diff)) return false;
            predictor = wadd(predictor, diff);
            set(0, wadd(values[0], shiftLeft(predictor, low)));
        } else {
            const int bit = nextBit();
            if (bit < 0) return false;
            set(0, wadd(values[0], shiftLeft(bit, low)));
        }
        k = 1;
    }
    if (last == 0) return true;

    // Reads the correction bit of a coefficient already non-zero.
    auto correct = [&](int n) {
        const int bit = nextBit();
        if (bit < 0) return false;
        if (bit) {
            int32_t v = values[n];
            refine(v, bitValue);
            set(n, v);
        }
        return true;
    };
    // Inside an end-of-band run only the non-zero coefficients of the band
    // are corrected.
    auto finishBandInRun = [&]() {
        // Nothing to correct where the band was zero in every unit when
        // the scan began (no unit is visited twice in a scan).
        if (bandWasZero) k = last + 1;
        for (; k <= last; ++k) {
            const int n = zz[k];
            if (values[n] != 0 && !correct(n)) return fail();
        }
        --eobRun_;
        return true;
    };

    if (eobRun_ > 0) return finishBandInRun();

    while (k <= last) {
        if (bandWasZero) {
            // The rest of the band is zero in this unit: a coefficient coded
            // in full within the look-up bits lands `run` places on (at the
            // band's end at the latest) without corrections on the way.
            bool failed = false;
            const int32_t fast = fastCoefficient(ac, &failed);
            if (failed) return fail();
            if (fast != 0) {
                k += (fast >> 4) & 0x0F;
                if (k > last) k = last;
                set(zz[k], shiftLeft(fast >> 8, low));
                ++k;
                continue;
            }
        }
        const int r = decodeHuffman(ac);
        if (r == kBad) return fail();
        if (r == 0xF0) {
            int zeros = 0;
            while (zeros < 16 && k <= last) {
                const int n = zz[k];
                if (values[n] != 0) {
                    if (!correct(n)) return fail();
                } else {
                    ++zeros;
                }
                ++k;
            }
        } else if ((r & 0x0F) == 0) {
            const int e = r >> 4;
            int m = 0;
            if (e > 0) {
                m = readBits(e);
                if (m < 0) return fail();
            }
            eobRun_ = (1 << e) + m;
            return finishBandInRun();
        } else {
            const int run = r >> 4;
            const int a = receiveExtend(r & 0x0F);
            if (a == kBad) return fail();
            int target = -1;
            for (int t = 0; t <= run && k <= last; ++t) {
                target = zz[k++];
                while (values[target] != 0 && k <= last) {
                    if (!correct(target)) return fail();
                    target = zz[k++];
                }
            }
            if (target >= 0) set(target, shiftLeft(a, low));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Image assembly

// Decodes and transforms one MCU row of a single-scan sequential frame into
// the component rows.
bool DctDecoder::decodeMcuRow() {
    int32_t coeffs[64];
    const int mcus = bufferWidth_ / mcuWidth_;
    for (int mcu = 0; mcu < mcus; ++mcu) {
        if (!restartCheck()) return false;
        for (int i = 0; i < componentCount_; ++i) {
            DctFrameComponent& comp = components_[i];
            const DctCodeTable& dcTable = dcTables_[scan_.dcTable[i]];
            const DctCodeTable& acTable = acTables_[scan_.acTable[i]];
            const int stride = blocksWide_[i] * 8;
            for (int v = 0; v < comp.vSampling; ++v) {
                for (int h = 0; h < comp.hSampling; ++h) {
                    if (!decodeBlock(dcTable, acTable, comp.dcPredictor, coeffs)) return false;
                    uint8_t* out = componentRows_[i].get() + static_cast<int64_t>(v) * 8 * stride +
                                   (mcu * comp.hSampling + h) * 8;
                    DctReconstruction::inverseTransform(quantTables_[comp.quantTable], coeffs, out, stride);
                }
            }
        }
        if (restartInterval_ > 0) --restartCounter_;
    }
    return true;
}

// Turns the coefficients of one MCU row into the component rows.
void DctDecoder::transformMcuRow(int mcuRow) {
    int32_t coeffs[64];
    for (int i = 0; i < componentCount_; ++i) {
        const DctFrameComponent& comp = components_[i];
        const int stride = blocksWide_[i] * 8;
        for (int v = 0; v < comp.vSampling; ++v) {
            const int64_t unitRow = static_cast<int64_t>(mcuRow) * comp.vSampling + v;
            const int16_t* unit = coefficientPlanes_[i].get() + unitRow * blocksWide_[i] * 64;
            uint8_t* out = componentRows_[i].get() + static_cast<int64_t>(v) * 8 * stride;
            for (int bx = 0; bx < blocksWide_[i]; ++bx, unit += 64) {
                for (int n = 0; n < 64; ++n) coeffs[n] = unit[n];
                DctReconstruction::inverseTransform(quantTables_[comp.quantTable], coeffs, out + bx * 8, stride);
            }
        }
    }
}

// Widens, converts and interleaves the first `rows` rows of the MCU row into
// the output rows.
void DctDecoder::assembleRow(int y, uint8_t* out) {
    const uint8_t* lines[4] = {};
    for (int i = 0; i < componentCount_; ++i) {
        const DctFrameComponent& comp = components_[i];
        const int sourceRow = y / (maxV_ / comp.vSampling);
        const uint8_t* line = componentRows_[i].get() + static_cast<int64_t>(sourceRow) * blocksWide_[i] * 8;
        if (widenedRows_[i]) {
            // Rows repeated vertically are widened once.
            if (widenedFrom_[i] != sourceRow) {
                DctReconstruction::widenRow(line, bufferWidth_, maxH_ / comp.hSampling, widenedRows_[i].get());
                widenedFrom_[i] = sourceRow;
            }
            line = widenedRows_[i].get();
        }
        lines[i] = line;
    }
    DctReconstruction::interleaveRow(lines, componentCount_, colorTransform_ != 0, width_, out);
}

// The current output row, assembled into outRows_ if it is not yet.
const uint8_t* DctDecoder::currentRow() {
    const uint8_t* row = rowSource_ + static_cast<int64_t>(outRowInMcu_) * outStride_;
    if (!rowReady_) {
        assembleRow(outRowInMcu_, const_cast<uint8_t*>(row));
        rowReady_ = true;
    }
    return row;
}

void DctDecoder::decodeScan() {
    int first = -1;
    for (int i = 0; i < componentCount_; ++i) {
        if (scan_.inScan[i]) {
            first = i;
            break;
        }
    }
    if (first < 0) return;
    // An MCU of a scan with one component is one of its units; otherwise
    // hSampling x vSampling units of each component.
    const bool single = scan_.componentCount == 1;
    int dx = mcuWidth_, dy = mcuHeight_;
    if (single) {
        dx = mcuWidth_ / components_[first].hSampling;
        dy = mcuHeight_ / components_[first].vSampling;
    }
    const int mcusWide = (width_ + dx - 1) / dx;
    const int mcusHigh = (height_ + dy - 1) / dy;

    // Whether each component's part of the band was zero everywhere before
    // this scan: positions never set non-zero in any of its units.
    uint64_t band = 0;
    for (int k = scan_.firstCoeff; k <= scan_.lastCoeff; ++k) band |= uint64_t{1} << DctReconstruction::zigzagToNatural[k];
    bool bandWasZero[4];
    for (int i = 0; i < 4; ++i) bandWasZero[i] = (setPositions_[i] & band) == 0;

    int32_t values[64];
    for (int my = 0; my < mcusHigh; ++my) {
        for (int mx = 0; mx < mcusWide; ++mx) {
            if (!restartCheck()) return;
            for (int i = 0; i < componentCount_; ++i) {
                if (!scan_.inScan[i]) continue;
                DctFrameComponent& comp = components_[i];
                const int unitsV = single ? 1 : comp.vSampling;
                const int unitsH = single ? 1 : comp.hSampling;
                const DctCodeTable& dcTable = dcTables_[scan_.dcTable[i]];
                const DctCodeTable& acTable = acTables_[scan_.acTable[i]];
                for (int v = 0; v < unitsV; ++v) {
                    for (int h = 0; h < unitsH; ++h) {
                        const int64_t unitIndex =
                            static_cast<int64_t>(my * unitsV + v) * blocksWide_[i] + mx * unitsH + h;
                        int16_t* unit = coefficientPlanes_[i].get() + unitIndex * 64;
                        if (progressive_) {
                            if (!decodeProgressiveBlock(dcTable, acTable, comp.dcPredictor, unit, setPositions_[i],
                                                        bandWasZero[i])) {
                                return;
                            }
                        } else {
                            if (!decodeBlock(dcTable, acTable, comp.dcPredictor, values)) return;
                            for (int n = 0; n < 64; ++n) unit[n] = static_cast<int16_t>(values[n]);
                        }
                    }
                }
            }
            if (restartInterval_ > 0) --restartCounter_;
        }
    }
}
