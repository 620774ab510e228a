// DctDecoder: the JPEG decoder behind the DCTDecode filter (ISO 10918-1,
// Huffman-coded baseline, extended sequential 8-bit and progressive
// processes, one to four components). It reads the marker segments, decodes
// the entropy-coded data and delivers the image as one byte per component per
// pixel, components interleaved in frame order, rows top to bottom.
//
// Two ways of assembling the image, chosen at each start():
// - MCU rows, for sequential frames whose first scan holds every component:
//   one row of MCUs is decoded when the reader reaches it;
// - the whole image, for progressive frames and for sequential frames coded
//   in several scans: every scan is decoded during start() into planes of
//   16-bit coefficients, one per component at that component's own size;
//   the reader then turns one MCU row of coefficients into samples at a time.
//   The planes are bounded by a memory budget, and their pages are only
//   touched as the scans fill them.
// Either way an MCU row ends as whole interleaved output rows, which the
// reader copies out.
//
// The decoder reads its bytes through a DctByteSource, in blocks where the
// source allows it; it owns its planes and buffers and releases them in
// releaseBuffers(), at the next start() and when destroyed.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

class PageWorkBudget;

// Where the decoder's input bytes come from.
class DctByteSource {
public:
    virtual ~DctByteSource() = default;
    // The next byte (0..255), or -1 at the end of the data.
    virtual int readByte() = 0;
    // Up to n (n > 0) next bytes into buffer; returns how many, 0 at the end
    // of the data. The default hands out one byte at a time, for sources that
    // must not be read ahead of what the decoder consumes.
    virtual int readBytes(uint8_t* buffer, int n);
};

struct DctFrameComponent {
    int id;            // 0..255
    int hSampling;     // 1..4
    int vSampling;     // 1..4
    int quantTable;    // 0..3
    int32_t dcPredictor;
};

struct DctScanParams {
    bool inScan[4];     // indexed by frame component
    int componentCount; // 1..4
    int dcTable[4];     // indexed by frame component
    int acTable[4];
    int firstCoeff;     // spectral band, 0..63
    int lastCoeff;
    int approxHigh;     // successive approximation bit positions, 0..15
    int approxLow;
};

// A Huffman table in the compact form of the DHT segment: per code length the
// first symbol index, the first code and the number of codes; plus a lookup
// table on the next kFastBits bits of the data, rebuilt at a scan when the
// table was defined again since the last.
struct DctCodeTable {
    static constexpr int kFastBits = 9;
    uint8_t firstSymbol[17];
    uint16_t firstCode[17];
    uint16_t codeCount[17];
    uint8_t symbols[256];
    int symbolCount;  // symbols actually stored by the segment
    // Per kFastBits-bit prefix: 0 when no code ends within it, otherwise the
    // symbol (bits 0-7), the code length (bits 8-11) and, in bit 12, a mark
    // that the bits are no valid code.
    uint16_t fast[1 << kFastBits];
    // For AC tables, per prefix: 0, or a coefficient coded in full within
    // the prefix (a symbol other than end-of-band, a run of 16 zeros or a
    // zero value, and its amplitude bits): bits 0-3 the length of code and
    // amplitude, bits 4-7 the run of zeros before it, bits 8-31 its value.
    int32_t fastAc[1 << kFastBits];
    // Defined since its look-up tables were last built.
    bool lookUpStale;
};

class DctDecoder {
public:
    // colorTransform: the "ColorTransform" parameter, -1 when absent.
    DctDecoder(DctByteSource* source, int colorTransform);
    ~DctDecoder();
    DctDecoder(const DctDecoder&) = delete;
    DctDecoder& operator=(const DctDecoder&) = delete;

    // Reads the headers and prepares (MCU rows) or performs (whole image) the
    // decoding. The byte source must be at the start of the JPEG data.
    void start();
    // The next image byte (0..255), or -1 at the end.
    int readSample();
    int peekSample();
    // Up to n image bytes into buffer (the same bytes readSample would give);
    // returns how many.
    int readSamples(char* buffer, int n);
    // Frees every plane and buffer (the end of a reading pass).
    void releaseBuffers();

    int width() const { return width_; }
    int height() const { return height_; }
    int componentCount() const { return componentCount_; }
    int colorTransform() const { return colorTransform_; }
    bool progressive() const { return progressive_; }

    // The budget of the whole-image coefficient planes of one frame: the sum
    // over its components of data units x 64 coefficients x 2 bytes. A frame
    // that needs more yields no data. The default takes progressive images
    // of up to 335 million samples in all (a colour picture of 223
    // megapixels with 4:2:0 subsampling, of 111 megapixels without).
    static constexpr int64_t kDefaultWholeImageBudget = int64_t{640} << 20;
    // The budget is the configuration's "imageMemoryLimit" (MiB), or the
    // default when no configuration is installed. setWholeImageBudget sets
    // one for every decoder of the process instead, from the next start()
    // on; a value of 0 or less goes back to the configuration's.
    static void setWholeImageBudget(int64_t bytes);
    static int64_t wholeImageBudget();
    // The size the image dictionary declares for these data (0 when the
    // stream is not an image or says nothing). A frame larger than it in
    // either direction does not get whole-image planes: they would be sized
    // by a header that the image itself contradicts.
    void setDeclaredSize(int width, int height) {
        declaredWidth_ = width;
        declaredHeight_ = height;
    }
    // The page's work budget that the scans of the whole-image path are paid
    // from, or null (nothing paid): the coefficient visits past one for each
    // coefficient of the frame (the image's decoded bytes pay for one) are
    // paid for before the scan that makes them
    // (PageWorkBudget::Load::CoefficientVisits); a scan the page cannot
    // afford is not decoded, nor any after it.
    void setWorkBudget(PageWorkBudget* budget) { workBudget_ = budget; }
    // Caps the work of the whole-image path: every coefficient of the frame
    // may be visited this many times on average by the scans together (a
    // conforming 8-bit stream needs at most 14).
    static constexpr int kMaxCoefficientVisits = 16;

private:
    enum class Path { None, McuRows, WholeImage };

    // Header segments.
    bool readHeaders();
    bool readFrameHeader(bool progressive);
    bool readScanHeader();
    bool readQuantizationTables();
    bool readCodeTables();
    bool readRestartInterval();
    bool readApp0();
    bool readApp14();
    int nextMarker();
    int readWord();
    bool checkEndMarker();

    // Entropy-coded data.
    void prepareScan();
    void resetRestartState();
    bool restartCheck();
    bool decodeBlock(const DctCodeTable& dc, const DctCodeTable& ac, int32_t& predictor, int32_t values[64]);
    // setPositions gathers the positions set non-zero; bandWasZero: the
    // scan's band was zero in every unit of the component when it began.
    bool decodeProgressiveBlock(const DctCodeTable& dc, const DctCodeTable& ac, int32_t& predictor,
                                int16_t values[64], uint64_t& setPositions, bool bandWasZero);
    bool decodeDcDifference(const DctCodeTable& dc, int* diff);
    int decodeHuffman(const DctCodeTable& table);
    int32_t fastCoefficient(const DctCodeTable& ac, bool* failed);
    int receiveExtend(int n);
    int readBits(int n);
    static int extendValue(int v, int n) { return v < (1 << (n - 1)) ? v - (1 << n) + 1 : v; }
    int nextBit() { return readBits(1); }
    void fillBits();
    int readUnstuffedByte();
    void dropBits();
    void bitsOverrun();

    // Image assembly.
    bool decodeMcuRow();
    void decodeScan();
    void transformMcuRow(int mcuRow);
    // Widens, converts and interleaves output row y of the MCU row into out
    // (rowBytes_ bytes, and up to kRowSlack bytes after them overwritten).
    void assembleRow(int y, uint8_t* out);
    const uint8_t* currentRow();
    bool produceMcuRow();
    void finishRow();

    bool allocateRowBuffers();
    bool allocateCoefficientPlanes();
    int64_t scanCost() const;

    // The next input byte (0..255), or -1 at the end, from the block buffer.
    int readByte() { return inPos_ < inEnd_ ? inBuffer_[inPos_++] : refillInput(); }
    int refillInput();

    DctByteSource* source_;

    bool progressive_;
    bool interleaved_;
    int declaredWidth_ = 0;
    int declaredHeight_ = 0;
    PageWorkBudget* workBudget_ = nullptr;
    int width_;
    int height_;
    int mcuWidth_;
    int mcuHeight_;
    int bufferWidth_;
    int bufferHeight_;
    int maxH_;
    int maxV_;
    DctFrameComponent components_[4];
    DctScanParams scan_;
    int componentCount_;
    int colorTransform_;
    bool jfif_;
    int restartInterval_;
    uint16_t quantTables_[4][64];
    DctCodeTable dcTables_[4];
    DctCodeTable acTables_[4];

    // Per component: the samples of one MCU row at the component's own size
    // (blocksWide_ x 8 wide, vSampling x 8 high), and a row widened to the
    // buffer width when the component is subsampled horizontally.
    MemArray<uint8_t> componentRows_[4];
    MemArray<uint8_t> widenedRows_[4];
    int blocksWide_[4];
    int blocksHigh_[4];
    // One MCU row of interleaved output rows, outStride_ bytes apart.
    MemArray<uint8_t> outRows_;
    // The output rows read: outRows_, or the one component's rows.
    const uint8_t* rowSource_;
    int outStride_;
    int rowBytes_;  // width x components: the bytes delivered per row
    // Whole-image path: per component blocksWide_ x blocksHigh_ data units of
    // 64 coefficients in natural order.
    MemArray<int16_t> coefficientPlanes_[4];
    // Per component: the natural positions that any unit has had set.
    uint64_t setPositions_[4];

    Path path_;
    bool ended_;
    bool scanSeen_;  // the first scan header of this pass has been read
    int mcuRow_;       // next MCU row to produce
    int outX_;         // byte offset in the current output row
    int outY_;         // current output row in the image
    int outRowInMcu_;  // current output row in outRows_
    bool rowReady_;    // the current row is in outRows_ (or rowSource_)
    int widenedFrom_[4];  // the component row in widenedRows_, or -1
    static constexpr int kRowSlack = 32;

    int restartCounter_;
    int nextRestartMarker_;
    int eobRun_;

    // Entropy-coded bits: the next bit is bit 63 of bitBuffer_, which holds
    // bitCount_ valid bits followed by zeros. Filling stops at a marker or
    // the end of the data (markerPending_, pendingMarker_ -1 for the end).
    uint64_t bitBuffer_;
    int bitCount_;
    bool bitsStopped_;
    bool markerPending_;
    int pendingMarker_;

    // Input bytes read ahead from the source.
    static constexpr int kInputBufferSize = 8192;
    uint8_t inBuffer_[kInputBufferSize];
    int inPos_;
    int inEnd_;
    bool inEnded_;
};
