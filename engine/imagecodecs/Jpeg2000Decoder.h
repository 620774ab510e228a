// Jpeg2000Decoder: the JPXDecode filter (ISO 32000-1, 7.4.9). Reads a JP2/JPX
// file (ITU-T T.800 Annex I boxes) or a bare JPEG 2000 code stream (T.800
// Annexes A-G), decodes every tile into memory when the stream is reset, and
// then serves the samples in the layout of PDF image data: rows from the top,
// the components of each pixel one after another, each sample in its
// component's bit depth, most significant bit first, every row starting on a
// byte boundary.
//
// The code stream subset: SIZ, COD, COC, QCD, QCC, SOT/SOD/EOC, SOP/EPH, the
// five progression orders, the 5/3 and 9/7 wavelets, the component
// transforms, and the code-block styles reset contexts, terminate each pass,
// vertically causal contexts and segmentation symbols; predictable
// termination needs nothing of a decoder; precinct partitions, with their
// packets in every progression order. Region-of-interest shifts are read and
// not applied. Code streams that need progression order changes, packed
// packet headers or arithmetic-coding bypass are refused (the reset serves
// no data), since their packets or passes would be read wrongly. Palettes and
// component mappings are read but not applied: the served samples are the
// code stream's components, less those that a channel definition marks as
// opacity (a PDF image's components are the data's colour channels).
//
// Owns its look-ahead box input (which owns the source) and the whole decoded
// tile structure; close() releases the tile structure.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/Stream.h"
#include "foundation/Memory.h"

class LookaheadStream;

struct Jpeg2000ColorSpec {
    uint32_t method = 0;
    int precedence = 0;  // signed 8 bits
    uint32_t enumeratedSpace = 0;
    // CIELab parameters; IL is an illuminant in characters (0x00443530: D50).
    uint32_t RL = 0, OL = 0, RA = 0, OA = 0, RB = 0, OB = 0, IL = 0;
};

struct Jpeg2000Palette {
    uint32_t entryCount = 0;
    uint32_t columnCount = 0;
    std::vector<uint32_t> depths;   // per column: depth byte + 1 (bit 7: signed)
    std::vector<int32_t> entries;   // entry by entry, column by column
};

struct Jpeg2000ComponentMapping {
    struct Channel {
        uint32_t component = 0;
        uint32_t mappingType = 0;
        uint32_t paletteColumn = 0;
    };
    std::vector<Channel> channels;
};

struct Jpeg2000ChannelDefinition {
    struct Channel {
        uint32_t index = 0;
        uint32_t type = 0;
        uint32_t association = 0;
    };
    std::vector<Channel> channels;
};

struct Jpeg2000TagTreeNode {
    bool finished = false;
    int value = 0;
};

struct Jpeg2000CodeBlock {
    Jpeg2000CodeBlock();
    ~Jpeg2000CodeBlock();
    Jpeg2000CodeBlock(Jpeg2000CodeBlock&&) noexcept;
    Jpeg2000CodeBlock& operator=(Jpeg2000CodeBlock&&) noexcept;

    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool seen = false;
    uint32_t lblock = 3;
    int nextPass = 2;               // 0 significance, 1 refinement, 2 clean-up
    uint32_t zeroBitPlanes = 0;
    bool included = false;
    uint32_t codingPasses = 0;      // passes in the current packet
    std::vector<uint32_t> segmentLengths;
    size_t coefficients = 0;        // index of the first coefficient in the samples
    uint32_t cleanupPasses = 0;
    bool damaged = false;           // header values no coefficient can hold
    // The coded data of every layer so far, one codeword segment (or one per
    // pass when each pass is terminated), decoded (and dequantised) once the
    // code stream has been read.
    std::vector<uint8_t> data;
    std::vector<uint32_t> passLengths;   // per pass, when each pass is terminated
    uint32_t totalPasses = 0;
};

// One sub-band's share of a precinct: the code-blocks inside the precinct's
// part of the band, with their tag trees.
struct Jpeg2000Subband {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t codeBlocksAcross = 0, codeBlocksDown = 0;
    uint32_t tagTreeLevels = 0;
    std::vector<uint32_t> levelOffsets;   // first node of each tag-tree level (0 = leaves)
    std::vector<uint32_t> levelWidths;    // nodes across on each level
    std::vector<Jpeg2000TagTreeNode> inclusionTree;
    std::vector<Jpeg2000TagTreeNode> zeroBitPlaneTree;
    std::vector<Jpeg2000CodeBlock> codeBlocks;
};

// A precinct (ITU-T T.800 B.6): a rectangle of its resolution level, on a
// grid of 2^PPx x 2^PPy from the origin, clipped to the resolution; its
// sub-bands hold the code-blocks of the matching rectangles of the bands.
struct Jpeg2000Precinct {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<Jpeg2000Subband> subbands;
};

struct Jpeg2000ResolutionLevel {
    uint32_t precinctWidthExponent = 15, precinctHeightExponent = 15;
    // Code-block size exponents inside this level's precincts (the
    // tile-component's, bounded by the precinct's share of a band).
    uint32_t codeBlockWidthExponent = 2, codeBlockHeightExponent = 2;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t bx0[3] = {0, 0, 0}, by0[3] = {0, 0, 0}, bx1[3] = {0, 0, 0}, by1[3] = {0, 0, 0};
    uint32_t precinctsAcross = 0, precinctsDown = 0;
    std::vector<Jpeg2000Precinct> precincts;   // row by row
};

// One precinct of a tile in the order its packets come (T.800 B.12).
struct Jpeg2000PacketSource {
    uint32_t component = 0, resolution = 0, precinct = 0;
};

struct Jpeg2000TileComponent {
    Jpeg2000TileComponent();
    ~Jpeg2000TileComponent();
    // Copies the coding parameters only (never the decoded structure).
    void copyParameters(const Jpeg2000TileComponent& other);

    bool isSigned = false;
    uint32_t bitDepth = 0;
    uint32_t XRsiz = 1, YRsiz = 1;
    uint32_t codingStyle = 0;
    uint32_t decompositionLevels = 0;
    uint32_t codeBlockWidthExponent = 2, codeBlockHeightExponent = 2;
    uint32_t codeBlockStyle = 0;
    uint32_t transform = 0;               // 0 irreversible 9/7, 1 reversible 5/3
    uint32_t quantisationStyle = 0;
    std::vector<uint32_t> stepValues;
    std::vector<uint32_t> precinctExponents;  // per resolution level: width | height << 4

    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t rowLength = 0;
    uint32_t fractionBits = 0;            // of the irreversible path
    MemArray<int32_t> samples;            // rowLength x (y1 - y0)
    std::vector<Jpeg2000ResolutionLevel> resolutionLevels;
};

struct Jpeg2000Tile {
    bool initialised = false;
    uint32_t progressionOrder = 0;
    uint32_t layerCount = 1;
    uint32_t multipleComponentTransform = 0;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t maximumDecompositionLevels = 0;
    uint32_t currentComponent = 0, currentResolution = 0, currentPrecinct = 0, currentLayer = 0;
    // The progression: the tile's precincts in packet order, walked layer by
    // layer within groups (the whole list for LRCP, one resolution for
    // RLCP, one precinct for the position-driven orders).
    std::vector<Jpeg2000PacketSource> packetSources;
    size_t sourceIndex = 0, groupStart = 0, groupEnd = 0;
    uint64_t packetCount = 0;
    uint64_t packetsRead = 0;
    bool damaged = false;   // a packet could not be read: its later packets are not read
    // Created from the main header's values when the tile's first tile-part
    // arrives, so that a header naming many tiles costs nothing up front.
    std::vector<std::unique_ptr<Jpeg2000TileComponent>> tileComponents;
};

struct Jpeg2000Image {
    uint32_t Xsiz = 0, Ysiz = 0, XOsiz = 0, YOsiz = 0;
    uint32_t XTsiz = 0, YTsiz = 0, XTOsiz = 0, YTOsiz = 0;
    uint32_t componentCount = 0;
    uint32_t tilesAcross = 0, tilesDown = 0;
    // Main-header coding parameters per component, and the main header's
    // progression order, layer count and component transform.
    std::vector<std::unique_ptr<Jpeg2000TileComponent>> defaults;
    uint32_t progressionOrder = 0, layerCount = 1, multipleComponentTransform = 0;
    std::vector<Jpeg2000Tile> tiles;
};

class Jpeg2000Decoder : public ChainedStream {
public:
    explicit Jpeg2000Decoder(Stream* source);
    ~Jpeg2000Decoder() override;

    StreamCodecKind kind() override { return StreamCodecKind::Jpx; }
    void reset() override;
    void close() override;
    int readChar() override;
    int readBlock(char* buffer, int n) override;
    int peekChar() override;
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;
    void imageParams(int* bitsPerComponent, StreamColorLayout* layout) override;

    // What the last reset found (tests and tools): the header values.
    const Jpeg2000Image& image() const { return image_; }
    uint32_t componentCount() const { return componentCount_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const std::vector<uint32_t>& bitsPerComponent() const { return bitsPerComponent_; }
    bool haveColorSpec() const { return haveColorSpec_; }
    const Jpeg2000ColorSpec& colorSpec() const { return colorSpec_; }
    const Jpeg2000Palette& palette() const { return palette_; }
    // True after a reset that decoded the image.
    bool decoded() const { return decoded_; }
    // The code-stream components served, in order (all but opacity channels).
    const std::vector<uint32_t>& servedComponents() const { return servedComponents_; }

private:
    // Boxes and serving.
    bool readBoxes();
    bool readBoxHeader(uint32_t* boxType, uint32_t* boxLength, uint32_t* dataLength);
    bool readColorSpecBox(uint32_t dataLength);
    void readCodestreamParams(int* bitsPerComponent, StreamColorLayout* layout);
    void fillReadBuffer();
    void rewindOutput();
    void chooseServedComponents();
    void loadServingSpan();
    void appendSample(int32_t sample, uint32_t bits);
    bool readU8(uint32_t* value);
    bool readS8(int* value);
    bool readU16(uint32_t* value);
    bool readU32(uint32_t* value);
    bool readNBytes(uint32_t n, bool isSigned, int32_t* value);
    bool skipBytes(uint32_t n);
    void releaseImage();

    // Code stream and tile structure.
    bool readCodestream(uint32_t length);
    bool readSiz();
    bool readCod(Jpeg2000Tile* tile, uint32_t segmentLength);
    bool readCoc(Jpeg2000Tile* tile, uint32_t segmentLength);
    bool readPrecinctSizes(uint32_t style, uint32_t levels, std::vector<uint32_t>* sizes);
    bool readQcd(Jpeg2000Tile* tile, uint32_t segmentLength);
    bool readQcc(Jpeg2000Tile* tile, uint32_t segmentLength);
    bool readQuantisation(uint32_t available, uint32_t* style, std::vector<uint32_t>* steps);
    bool readTilePart();
    bool setUpTile(uint32_t tileIndex);
    bool readTileData(uint32_t tileIndex, int64_t budget, bool toEoc);
    bool readPacket(Jpeg2000Tile* tile, int64_t* budget);
    bool atEoc();
    void orderPackets(Jpeg2000Tile* tile);
    void startGroup(Jpeg2000Tile* tile, size_t start);
    void advanceProgression(Jpeg2000Tile* tile);
    bool readMarkerHeader(uint32_t* code, uint32_t* segmentLength);
    bool skipSegment(uint32_t segmentLength);
    bool skipOtherSegment(uint32_t code, uint32_t segmentLength, bool inTilePart);
    bool decodeTagTree(std::vector<Jpeg2000TagTreeNode>& tree, const Jpeg2000Subband& band,
                       uint32_t cbx, uint32_t cby, bool bounded, uint32_t bound, bool* passed,
                       int* value);
    void startBitBuffer(int64_t budget);
    bool readBits(uint32_t n, uint32_t* value);
    void skipSop();
    void skipEph();
    int64_t finishBitBuffer();

    // Coefficients, transforms and output.
    bool readCodeBlockData(Jpeg2000TileComponent* tileComp, Jpeg2000CodeBlock* cb);
    void decodeCodeBlock(Jpeg2000TileComponent* tileComp, uint32_t resolution, uint32_t subband,
                         Jpeg2000CodeBlock* cb);
    void decodeCodeBlocks(Jpeg2000TileComponent* tileComp);
    void inverseTransform(Jpeg2000TileComponent* tileComp);
    void inverseTransformLevel(Jpeg2000TileComponent* tileComp, uint32_t r);
    bool inverseComponentTransform(Jpeg2000Tile* tile);

    std::unique_ptr<LookaheadStream> boxInput_;
    uint32_t componentCount_ = 0;
    std::vector<uint32_t> bitsPerComponent_;
    uint32_t width_ = 0, height_ = 0;
    bool haveImageHeader_ = false;
    Jpeg2000ColorSpec colorSpec_;
    bool haveColorSpec_ = false;
    Jpeg2000Palette palette_;
    bool havePalette_ = false;
    Jpeg2000ComponentMapping componentMapping_;
    bool haveComponentMapping_ = false;
    Jpeg2000ChannelDefinition channelDefinition_;
    bool haveChannelDefinition_ = false;
    Jpeg2000Image image_;
    bool sizSeen_ = false;
    uint64_t sampleBytes_ = 0;   // sample memory set up so far
    std::vector<uint32_t> passFlags_;   // coefficient states of the code-block being decoded
    std::vector<int32_t> blockCoefficients_;   // and its coefficients
    // The inverse wavelet transform's buffers (5/3 and 9/7): the positions
    // of one row, or of a band of neighbouring columns.
    std::vector<int64_t> transformBuffer64_;
    std::vector<double> transformBuffer97_;

    uint64_t bitBuffer_ = 0;
    uint32_t bitsHeld_ = 0;
    bool skipFlag_ = false;
    int64_t byteBudget_ = 0;

    bool decoded_ = false;
    bool resetHeld_ = false;   // reset and not closed since: the result stands
    uint32_t outputX_ = 0, outputY_ = 0, outputComponent_ = 0;
    uint64_t readBuffer_ = 0;
    uint32_t readBufferBits_ = 0;
    // Serving without subsampling: the current tile's rows, per component.
    bool unitSampling_ = false;
    uint32_t blockBytes_ = 0;   // 1 or 2: every served sample is 8 or 16 bits, served whole by readBlock
    std::vector<uint32_t> servedComponents_;
    std::vector<uint32_t> servingDepths_;
    std::vector<const int32_t*> spanRows_;
    uint32_t spanX0_ = 0, spanX1_ = 0, spanY_ = 0;
};
