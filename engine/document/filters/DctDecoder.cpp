#include "document/filters/DctDecoder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "document/filters/DctReconstruction.h"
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

std::atomic<int64_t> wholeImageBudgetBytes{DctDecoder::kDefaultWholeImageBudget};

}  // namespace

void DctDecoder::setWholeImageBudget(int64_t bytes) {
    wholeImageBudgetBytes = bytes > 0 ? bytes : kDefaultWholeImageBudget;
}

int64_t DctDecoder::wholeImageBudget() { return wholeImageBudgetBytes; }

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
      components_{},
      scan_{},
      componentCount_(0),
      colorTransform_(colorTransform),
      jfif_(false),
      restartInterval_(0),
      quantTables_{},
      dcTables_{},
      acTables_{},
      rowBuffers_{},
      framePlanes_{},
      path_(Path::None),
      ended_(true),
      scanSeen_(false),
      outComponent_(0),
      outX_(0),
      outY_(0),
      outRowInMcu_(0),
      restartCounter_(0),
      nextRestartMarker_(0xD0),
      eobRun_(0),
      bitBuffer_(0),
      bitsLeft_(0) {}

DctDecoder::~DctDecoder() { releaseBuffers(); }

void DctDecoder::releaseBuffers() {
    ended_ = true;  // nothing more to read until the next start()
    for (int i = 0; i < 4; ++i) {
        memFree(rowBuffers_[i]);
        rowBuffers_[i] = nullptr;
        memFree(framePlanes_[i]);
        framePlanes_[i] = nullptr;
    }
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
    outComponent_ = outX_ = outY_ = outRowInMcu_ = 0;
    bitsLeft_ = 0;
    eobRun_ = 0;

    if (!readHeaders()) return;
    scanSeen_ = true;

    if (componentCount_ == 1) {
        components_[0].hSampling = 1;
        components_[0].vSampling = 1;
    }
    int maxH = 1, maxV = 1;
    for (int i = 0; i < componentCount_; ++i) {
        if (components_[i].hSampling > maxH) maxH = components_[i].hSampling;
        if (components_[i].vSampling > maxV) maxV = components_[i].vSampling;
    }
    mcuWidth_ = 8 * maxH;
    mcuHeight_ = 8 * maxV;

    int ids[3] = {components_[0].id, components_[1].id, components_[2].id};
    colorTransform_ = DctReconstruction::decideColorTransform(colorTransform_, componentCount_, jfif_, ids);

    if (width_ < 1 || height_ < 1) return;
    bufferWidth_ = (width_ + mcuWidth_ - 1) / mcuWidth_ * mcuWidth_;
    bufferHeight_ = (height_ + mcuHeight_ - 1) / mcuHeight_ * mcuHeight_;

    if (!progressive_ && interleaved_) {
        path_ = Path::McuRows;
        if (!allocateMcuRowBuffers()) return;
        outRowInMcu_ = mcuHeight_;  // the first read decodes the first MCU row
        nextRestartMarker_ = 0xD0;
        resetRestartState();
        ended_ = false;
        return;
    }

    path_ = Path::WholeImage;
    if (!allocateFramePlanes()) return;

    // Decode every scan, within the work budget.
    int64_t frameCoefficients = 0;
    for (int i = 0; i < componentCount_; ++i) {
        const int64_t horiz = mcuWidth_ / components_[i].hSampling;
        const int64_t vert = mcuHeight_ / components_[i].vSampling;
        frameCoefficients += (bufferWidth_ / horiz) * (bufferHeight_ / vert) * 64;
    }
    const int64_t budget = frameCoefficients * kMaxCoefficientVisits;
    int64_t spent = 0;
    do {
        spent += scanCost();
        if (spent > budget) break;
        nextRestartMarker_ = 0xD0;
        resetRestartState();
        decodeScan();
    } while (readHeaders());
    finishImage();
    outComponent_ = outX_ = outY_ = 0;
    ended_ = false;
}

bool DctDecoder::allocateMcuRowBuffers() {
    for (int i = 0; i < componentCount_; ++i) {
        rowBuffers_[i] = static_cast<uint8_t*>(memAllocArray(mcuHeight_ * bufferWidth_, 1));
    }
    return true;
}

bool DctDecoder::allocateFramePlanes() {
    const int64_t samples = static_cast<int64_t>(bufferWidth_) * bufferHeight_;
    if (samples * 4 > 0x7fffffff) return false;
    if (samples * 4 * componentCount_ > wholeImageBudget()) return false;
    for (int i = 0; i < componentCount_; ++i) {
        // Large zeroed blocks come from the system untouched: a plane costs
        // memory only where the scans write it.
        void* plane = std::calloc(static_cast<size_t>(samples), 4);
        if (!plane) throw MemoryException();
        framePlanes_[i] = static_cast<int32_t*>(plane);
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

void DctDecoder::advanceOutput() {
    if (++outComponent_ < componentCount_) return;
    outComponent_ = 0;
    if (++outX_ < width_) return;
    outX_ = 0;
    ++outY_;
    if (path_ == Path::McuRows) {
        ++outRowInMcu_;
        if (outY_ >= height_) checkEndMarker();
    }
}

int DctDecoder::peekSample() {
    if (ended_ || outY_ >= height_) return -1;
    if (path_ == Path::WholeImage) {
        return framePlanes_[outComponent_][static_cast<int64_t>(outY_) * bufferWidth_ + outX_];
    }
    if (outRowInMcu_ >= mcuHeight_) {
        if (!decodeMcuRow()) {
            ended_ = true;
            return -1;
        }
        outComponent_ = outX_ = outRowInMcu_ = 0;
    }
    return rowBuffers_[outComponent_][outRowInMcu_ * bufferWidth_ + outX_];
}

int DctDecoder::readSample() {
    const int c = peekSample();
    if (c >= 0) advanceOutput();
    return c;
}

int DctDecoder::readSamples(char* buffer, int n) {
    int count = 0;
    while (count < n) {
        if (ended_ || outY_ >= height_) break;
        const int32_t* planeRow[4] = {};
        const uint8_t* byteRow[4] = {};
        if (path_ == Path::WholeImage) {
            for (int i = 0; i < componentCount_; ++i) {
                planeRow[i] = framePlanes_[i] + static_cast<int64_t>(outY_) * bufferWidth_;
            }
        } else {
            if (outRowInMcu_ >= mcuHeight_) {
                if (!decodeMcuRow()) {
                    ended_ = true;
                    break;
                }
                outComponent_ = outX_ = outRowInMcu_ = 0;
            }
            for (int i = 0; i < componentCount_; ++i) byteRow[i] = rowBuffers_[i] + outRowInMcu_ * bufferWidth_;
        }
        // The rest of the current row, as far as the buffer reaches.
        while (count < n && outX_ < width_) {
            const int v = path_ == Path::WholeImage ? planeRow[outComponent_][outX_] : byteRow[outComponent_][outX_];
            buffer[count++] = static_cast<char>(v);
            if (++outComponent_ == componentCount_) {
                outComponent_ = 0;
                ++outX_;
            }
        }
        if (outX_ >= width_) {
            outX_ = 0;
            ++outY_;
            if (path_ == Path::McuRows) {
                ++outRowInMcu_;
                if (outY_ >= height_) checkEndMarker();
            }
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// Markers and header segments

int DctDecoder::nextMarker() {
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
// Entropy-coded data

void DctDecoder::resetRestartState() {
    restartCounter_ = restartInterval_;
    bitsLeft_ = 0;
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

int DctDecoder::nextBit() {
    if (bitsLeft_ == 0) {
        int c = readByte();
        if (c < 0) return -1;
        if (c == 0xFF) {
            do {
                c = readByte();
            } while (c == 0xFF);
            if (c != 0) return -1;  // a marker (or the end) ends the coded data
            c = 0xFF;
        }
        bitBuffer_ = c;
        bitsLeft_ = 8;
    }
    --bitsLeft_;
    return (bitBuffer_ >> bitsLeft_) & 1;
}

int DctDecoder::decodeHuffman(const DctCodeTable& table) {
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        const int bit = nextBit();
        if (bit < 0) return kBad;
        code = ((code << 1) | static_cast<uint32_t>(bit)) & 0xFFFF;
        if (code < table.firstCode[len]) return kBad;
        const uint32_t offset = code - table.firstCode[len];
        if (offset < table.codeCount[len]) {
            const uint32_t index = table.firstSymbol[len] + offset;
            // The counts may promise more symbols than the segment stored.
            if (index >= static_cast<uint32_t>(table.symbolCount)) return kBad;
            return table.symbols[index];
        }
    }
    return kBad;
}

int DctDecoder::receiveExtend(int n) {
    if (n == 0) return 0;
    // 8-bit data never has amplitudes above 16 bits; a DC size symbol that
    // asks for more is damaged data.
    if (n > 16) return kBad;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int bit = nextBit();
        if (bit < 0) return kBad;
        v = (v << 1) | static_cast<uint32_t>(bit);
    }
    if (v < (1u << (n - 1))) return static_cast<int>(v) - (1 << n) + 1;
    return static_cast<int>(v);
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
    values[0] = predictor;
    for (int i = 1; i < 64; ++i) values[i] = 0;

    int k = 1;
    while (k < 64) {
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

bool DctDecoder::decodeProgressiveBlock(const DctCodeTable& dc, const DctCodeTable& ac, int32_t& predictor,
                                        int32_t values[64]) {
    const uint8_t* zz = DctReconstruction::zigzagToNatural;
    const int last = scan_.lastCoeff;
    const int low = scan_.approxLow;
    const int32_t bitValue = shiftLeft(1, low);
    int k = scan_.firstCoeff;

    if (k == 0) {
        if (scan_.approxHigh == 0) {
            int diff = 0;
            if (!decodeDcDifference(dc, &diff)) return false;
            predictor = wadd(predictor, diff);
            values[0] = wadd(values[0], shiftLeft(predictor, low));
        } else {
            const int bit = nextBit();
            if (bit < 0) return false;
            values[0] = wadd(values[0], shiftLeft(bit, low));
        }
        k = 1;
    }
    if (last == 0) return true;

    // Reads the correction bit of a coefficient already non-zero.
    auto correct = [&](int32_t& v) {
        const int bit = nextBit();
        if (bit < 0) return false;
        if (bit) refine(v, bitValue);
        return true;
    };
    // Inside an end-of-band run only the non-zero coefficients of the band
    // are corrected.
    auto finishBandInRun = [&]() {
        for (; k <= last; ++k) {
            int32_t& v = values[zz[k]];
            if (v != 0 && !correct(v)) return false;
        }
        --eobRun_;
        return true;
    };

    if (eobRun_ > 0) return finishBandInRun();

    while (k <= last) {
        const int r = decodeHuffman(ac);
        if (r == kBad) return false;
        if (r == 0xF0) {
            int zeros = 0;
            while (zeros < 16 && k <= last) {
                int32_t& v = values[zz[k]];
                if (v != 0) {
                    if (!correct(v)) return false;
                } else {
                    ++zeros;
                }
                ++k;
            }
        } else if ((r & 0x0F) == 0) {
            const int e = r >> 4;
            int m = 0;
            for (int i = 0; i < e; ++i) {
                const int bit = nextBit();
                if (bit < 0) return false;
                m = (m << 1) | bit;
            }
            eobRun_ = (1 << e) + m;
            return finishBandInRun();
        } else {
            const int run = r >> 4;
            const int a = receiveExtend(r & 0x0F);
            if (a == kBad) return false;
            int32_t* target = nullptr;
            for (int t = 0; t <= run && k <= last; ++t) {
                target = &values[zz[k++]];
                while (*target != 0 && k <= last) {
                    if (!correct(*target)) return false;
                    target = &values[zz[k++]];
                }
            }
            if (target) *target = shiftLeft(a, low);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Image assembly

bool DctDecoder::decodeMcuRow() {
    int32_t coeffs[64];
    uint8_t samples[64];
    for (int x1 = 0; x1 < width_; x1 += mcuWidth_) {
        if (!restartCheck()) return false;
        for (int i = 0; i < componentCount_; ++i) {
            DctFrameComponent& comp = components_[i];
            const int horiz = mcuWidth_ / comp.hSampling;
            const int vert = mcuHeight_ / comp.vSampling;
            const int hr = horiz / 8, vr = vert / 8;
            for (int y2 = 0; y2 < mcuHeight_; y2 += vert) {
                for (int x2 = 0; x2 < mcuWidth_; x2 += horiz) {
                    if (!decodeBlock(dcTables_[scan_.dcTable[i]], acTables_[scan_.acTable[i]], comp.dcPredictor,
                                     coeffs)) {
                        return false;
                    }
                    DctReconstruction::inverseTransform(quantTables_[comp.quantTable], coeffs, samples);
                    DctReconstruction::placeBlock(samples, rowBuffers_[i], bufferWidth_, x1 + x2, y2, hr, vr);
                }
            }
        }
        if (restartInterval_ > 0) --restartCounter_;
        if (colorTransform_ != 0) {
            DctReconstruction::convertColors(rowBuffers_, componentCount_, bufferWidth_, x1, 0, mcuWidth_,
                                             mcuHeight_);
        }
    }
    return true;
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
    int dx = mcuWidth_, dy = mcuHeight_;
    if (scan_.componentCount == 1) {
        dx = mcuWidth_ / components_[first].hSampling;
        dy = mcuHeight_ / components_[first].vSampling;
    }

    // Which natural positions a block decode reads or writes: the spectral
    // band of a progressive scan, or the whole unit.
    uint8_t positions[64];
    int positionCount = 0;
    if (progressive_) {
        if (scan_.firstCoeff == 0) positions[positionCount++] = 0;
        for (int k = scan_.firstCoeff > 0 ? scan_.firstCoeff : 1; k <= scan_.lastCoeff; ++k) {
            positions[positionCount++] = DctReconstruction::zigzagToNatural[k];
        }
    } else {
        for (int n = 0; n < 64; ++n) positions[positionCount++] = static_cast<uint8_t>(n);
    }

    int32_t values[64] = {};
    for (int y1 = 0; y1 < height_; y1 += dy) {
        for (int x1 = 0; x1 < width_; x1 += dx) {
            if (!restartCheck()) return;
            for (int i = 0; i < componentCount_; ++i) {
                if (!scan_.inScan[i]) continue;
                DctFrameComponent& comp = components_[i];
                const int horiz = mcuWidth_ / comp.hSampling;
                const int vert = mcuHeight_ / comp.vSampling;
                const int vr = vert / 8;
                int32_t* plane = framePlanes_[i];
                for (int y2 = 0; y2 < dy; y2 += vert) {
                    for (int x2 = 0; x2 < dx; x2 += horiz) {
                        // Coefficient (row r, column c) of the unit lives at
                        // column x + c of row y + r * vr.
                        const int64_t base = static_cast<int64_t>(y1 + y2) * bufferWidth_ + x1 + x2;
                        for (int p = 0; p < positionCount; ++p) {
                            const int n = positions[p];
                            values[n] = plane[base + static_cast<int64_t>((n >> 3) * vr) * bufferWidth_ + (n & 7)];
                        }
                        const DctCodeTable& dcTable = dcTables_[scan_.dcTable[i]];
                        const DctCodeTable& acTable = acTables_[scan_.acTable[i]];
                        const bool ok = progressive_ ? decodeProgressiveBlock(dcTable, acTable, comp.dcPredictor, values)
                                                     : decodeBlock(dcTable, acTable, comp.dcPredictor, values);
                        if (!ok) return;
                        for (int p = 0; p < positionCount; ++p) {
                            const int n = positions[p];
                            plane[base + static_cast<int64_t>((n >> 3) * vr) * bufferWidth_ + (n & 7)] = values[n];
                        }
                    }
                }
            }
            if (restartInterval_ > 0) --restartCounter_;
        }
    }
}

void DctDecoder::finishImage() {
    int32_t coeffs[64];
    uint8_t samples[64];
    for (int y1 = 0; y1 < bufferHeight_; y1 += mcuHeight_) {
        for (int x1 = 0; x1 < bufferWidth_; x1 += mcuWidth_) {
            for (int i = 0; i < componentCount_; ++i) {
                const DctFrameComponent& comp = components_[i];
                const int horiz = mcuWidth_ / comp.hSampling;
                const int vert = mcuHeight_ / comp.vSampling;
                const int hr = horiz / 8, vr = vert / 8;
                int32_t* plane = framePlanes_[i];
                for (int y2 = 0; y2 < mcuHeight_; y2 += vert) {
                    for (int x2 = 0; x2 < mcuWidth_; x2 += horiz) {
                        const int64_t base = static_cast<int64_t>(y1 + y2) * bufferWidth_ + x1 + x2;
                        for (int n = 0; n < 64; ++n) {
                            coeffs[n] = plane[base + static_cast<int64_t>((n >> 3) * vr) * bufferWidth_ + (n & 7)];
                        }
                        DctReconstruction::inverseTransform(quantTables_[comp.quantTable], coeffs, samples);
                        DctReconstruction::placeBlock(samples, plane + static_cast<int64_t>(y1) * bufferWidth_,
                                                      bufferWidth_, x1 + x2, y2, hr, vr);
                    }
                }
            }
            if (colorTransform_ != 0) {
                DctReconstruction::convertColors(framePlanes_, componentCount_, bufferWidth_, x1, y1, mcuWidth_,
                                                 mcuHeight_);
            }
        }
    }
}
