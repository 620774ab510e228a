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
//   in several scans: every scan is decoded into 32-bit planes during start().
//   The planes are bounded by a memory budget, and their pages are only
//   touched as the scans fill them.
//
// The decoder reads its bytes through a DctByteSource; it owns its planes and
// releases them in releaseBuffers(), at the next start() and when destroyed.
#pragma once

#include <cstdint>

// Where the decoder's input bytes come from.
class DctByteSource {
public:
    virtual ~DctByteSource() = default;
    // The next byte (0..255), or -1 at the end of the data.
    virtual int readByte() = 0;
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
// first symbol index, the first code and the number of codes.
struct DctCodeTable {
    uint8_t firstSymbol[17];
    uint16_t firstCode[17];
    uint16_t codeCount[17];
    uint8_t symbols[256];
    int symbolCount;  // symbols actually stored by the segment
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
    // Frees every plane (the end of a reading pass).
    void releaseBuffers();

    int width() const { return width_; }
    int height() const { return height_; }
    int componentCount() const { return componentCount_; }
    int colorTransform() const { return colorTransform_; }
    bool progressive() const { return progressive_; }

    // The budget of the whole-image planes of one frame: the sum over its
    // components of buffer width x buffer height x 4 bytes. A frame that
    // needs more yields no data. The default takes progressive images of up
    // to 134 million samples in all (a colour picture of 6600 x 6600).
    static constexpr int64_t kDefaultWholeImageBudget = int64_t{512} << 20;
    // The budget for every decoder of the process, from the next start() on;
    // a value of 0 or less restores the default.
    static void setWholeImageBudget(int64_t bytes);
    static int64_t wholeImageBudget();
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

    // Entropy-coded data and image assembly.
    void resetRestartState();
    bool restartCheck();
    bool decodeMcuRow();
    void decodeScan();
    void finishImage();
    bool decodeBlock(const DctCodeTable& dc, const DctCodeTable& ac, int32_t& predictor, int32_t values[64]);
    bool decodeProgressiveBlock(const DctCodeTable& dc, const DctCodeTable& ac, int32_t& predictor,
                                int32_t values[64]);
    bool decodeDcDifference(const DctCodeTable& dc, int* diff);
    int decodeHuffman(const DctCodeTable& table);
    int receiveExtend(int n);
    int nextBit();

    bool allocateMcuRowBuffers();
    bool allocateFramePlanes();
    int64_t scanCost() const;
    void advanceOutput();

    int readByte() { return source_->readByte(); }

    DctByteSource* source_;

    bool progressive_;
    bool interleaved_;
    int width_;
    int height_;
    int mcuWidth_;
    int mcuHeight_;
    int bufferWidth_;
    int bufferHeight_;
    DctFrameComponent components_[4];
    DctScanParams scan_;
    int componentCount_;
    int colorTransform_;
    bool jfif_;
    int restartInterval_;
    uint16_t quantTables_[4][64];
    DctCodeTable dcTables_[4];
    DctCodeTable acTables_[4];

    // MCU-row path: per component MCU-height rows of buffer-width bytes.
    uint8_t* rowBuffers_[4];
    // Whole-image path: per component buffer width x buffer height values.
    int32_t* framePlanes_[4];

    Path path_;
    bool ended_;
    bool scanSeen_;  // the first scan header of this pass has been read
    int outComponent_;
    int outX_;
    int outY_;
    int outRowInMcu_;

    int restartCounter_;
    int nextRestartMarker_;
    int eobRun_;
    int bitBuffer_;
    int bitsLeft_;
};
