// The JPEG 2000 code stream (ITU-T T.800 Annexes A and B): main and tile-part
// headers, the tile structure down to the code-blocks, and the packets with
// their tag trees, precinct by precinct in the order of the progression.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <tuple>
#include <vector>

#include "document/filters/LookaheadStream.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"
#include "imagecodecs/ArithmeticDecoder.h"
#include "imagecodecs/Jpeg2000Decoder.h"

namespace {

// Marker codes (second byte).
constexpr uint32_t kSOC = 0x4f, kSIZ = 0x51, kCOD = 0x52, kCOC = 0x53, kTLM = 0x55, kPLM = 0x57,
                   kPLT = 0x58, kQCD = 0x5c, kQCC = 0x5d, kRGN = 0x5e, kPOC = 0x5f, kPPM = 0x60,
                   kPPT = 0x61, kCRG = 0x63, kCOM = 0x64, kSOT = 0x90, kSOD = 0x93, kEOC = 0xd9;

// Limits beyond which a header describes no image this decoder can hold.
constexpr uint32_t kMaxComponents = 16384;
constexpr uint64_t kMaxTiles = 65535;           // Isot is 16 bits
constexpr uint32_t kMaxBitDepth = 24;            // what the 32-bit output packing serves
constexpr uint32_t kMaxSegmentLength = 1u << 22; // far above any code-block's coded data
constexpr int kMaxTagTreeValue = 1 << 20;

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Products and sums of sizes, held at the largest value instead of wrapping.
uint64_t saturatingProduct(uint64_t a, uint64_t b) {
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// ceil(a / 2^k) for a signed a (band origins may start below 0).
int64_t ceilShift(int64_t a, uint32_t k) {
    if (k >= 62) return a > 0 ? 1 : 0;
    const int64_t d = int64_t{1} << k;
    return a >= 0 ? (a + d - 1) / d : -((-a) / d);
}

uint32_t floorLog2(uint32_t v) {
    uint32_t r = 0;
    while (v > 1) {
        v >>= 1;
        ++r;
    }
    return r;
}

uint32_t ceilLog2(uint32_t v) {
    uint32_t r = 0;
    while ((uint64_t{1} << r) < v) ++r;
    return r;
}

const char* segmentError(uint32_t code) {
    switch (code) {
    case kRGN: return "Error in JPX RGN marker segment";
    case kPOC: return "Error in JPX POC marker segment";
    case kPPM: return "Error in JPX PPM marker segment";
    case kPPT: return "Error in JPX PPT marker segment";
    case kTLM: return "Error in JPX TLM marker segment";
    case kPLM: return "Error in JPX PLM marker segment";
    case kPLT: return "Error in JPX PLT marker segment";
    case kCRG: return "Error in JPX CRG marker segment";
    default: return "Error in JPX COM marker segment";
    }
}

// A sample array of count zeroed ints, within the bounds memAllocArray
// keeps and released as its blocks are: calloc takes fresh pages from the
// system as they are (zero) instead of writing every byte of them.
MemArray<int32_t> allocateZeroedSamples(uint64_t count) {
    if (count >= static_cast<uint64_t>(INT_MAX) / sizeof(int32_t)) throw MemoryException();
    void* p = std::calloc(static_cast<size_t>(count), sizeof(int32_t));
    if (!p) throw MemoryException();
    return MemArray<int32_t>(static_cast<int32_t*>(p));
}

// Sets up resolution level r of a tile-component: its rectangles, its
// precinct partition (ITU-T T.800 B.6) and, inside every precinct, the
// code-blocks of the precinct's share of each band (B.7) with their tag
// trees. `overLimit` counts the structure's bytes against the image memory
// and answers true when they do not fit.
template <typename OverLimit>
bool setUpResolutionLevel(Jpeg2000TileComponent& tc, uint32_t r, OverLimit& overLimit) {
    const uint32_t levels = tc.decompositionLevels;
    Jpeg2000ResolutionLevel& res = tc.resolutionLevels[r];
    const uint32_t p = r < tc.precinctExponents.size() ? tc.precinctExponents[r] : 0xff;
    const uint32_t ppx = p & 0x0f, ppy = (p >> 4) & 0x0f;
    res.precinctWidthExponent = ppx;
    res.precinctHeightExponent = ppy;
    // Above the lowest resolution a precinct covers half as many samples of
    // each band as of its resolution (the coding segments make sure that
    // such exponents are at least 1); code-blocks stay inside precincts.
    const uint32_t bandPx = r == 0 ? ppx : ppx - 1, bandPy = r == 0 ? ppy : ppy - 1;
    res.codeBlockWidthExponent = std::min(tc.codeBlockWidthExponent, bandPx);
    res.codeBlockHeightExponent = std::min(tc.codeBlockHeightExponent, bandPy);

    // The low band this level refines (for r = 0 the level itself), and the
    // bands.
    const uint32_t k = r == 0 ? levels : levels - r + 1;
    res.x0 = static_cast<uint32_t>(ceilShift(tc.x0, k));
    res.y0 = static_cast<uint32_t>(ceilShift(tc.y0, k));
    res.x1 = static_cast<uint32_t>(ceilShift(tc.x1, k));
    res.y1 = static_cast<uint32_t>(ceilShift(tc.y1, k));
    uint32_t bandCount = 1;
    if (r == 0) {
        res.bx0[0] = res.x0;
        res.by0[0] = res.y0;
        res.bx1[0] = res.x1;
        res.by1[0] = res.y1;
    } else {
        bandCount = 3;
        const int64_t half = int64_t{1} << (k - 1);
        const uint32_t hx0 = static_cast<uint32_t>(std::max<int64_t>(0, ceilShift(int64_t{tc.x0} - half, k)));
        const uint32_t hx1 = static_cast<uint32_t>(std::max<int64_t>(0, ceilShift(int64_t{tc.x1} - half, k)));
        const uint32_t hy0 = static_cast<uint32_t>(std::max<int64_t>(0, ceilShift(int64_t{tc.y0} - half, k)));
        const uint32_t hy1 = static_cast<uint32_t>(std::max<int64_t>(0, ceilShift(int64_t{tc.y1} - half, k)));
        res.bx0[0] = hx0; res.bx1[0] = hx1; res.by0[0] = res.y0; res.by1[0] = res.y1;
        res.bx0[1] = res.x0; res.bx1[1] = res.x1; res.by0[1] = hy0; res.by1[1] = hy1;
        res.bx0[2] = hx0; res.bx1[2] = hx1; res.by0[2] = hy0; res.by1[2] = hy1;
    }

    // The precinct grid divides the level's own rectangle; a level that
    // covers no sample has no precinct (and no packet).
    const uint64_t rx0 = static_cast<uint64_t>(ceilShift(tc.x0, levels - r));
    const uint64_t rx1 = static_cast<uint64_t>(ceilShift(tc.x1, levels - r));
    const uint64_t ry0 = static_cast<uint64_t>(ceilShift(tc.y0, levels - r));
    const uint64_t ry1 = static_cast<uint64_t>(ceilShift(tc.y1, levels - r));
    res.precinctsAcross = rx1 > rx0 ? static_cast<uint32_t>(ceilShift(static_cast<int64_t>(rx1), ppx) - (rx0 >> ppx)) : 0;
    res.precinctsDown = ry1 > ry0 ? static_cast<uint32_t>(ceilShift(static_cast<int64_t>(ry1), ppy) - (ry0 >> ppy)) : 0;
    const uint64_t precinctCount = uint64_t{res.precinctsAcross} * res.precinctsDown;
    if (overLimit(saturatingProduct(precinctCount, sizeof(Jpeg2000Precinct) + sizeof(Jpeg2000PacketSource) +
                                                       bandCount * sizeof(Jpeg2000Subband))))
        return false;
    res.precincts.clear();
    res.precincts.resize(static_cast<size_t>(precinctCount));

    const uint32_t cbW = 1u << res.codeBlockWidthExponent, cbH = 1u << res.codeBlockHeightExponent;
    for (uint32_t j = 0; j < res.precinctsDown; ++j) {
        for (uint32_t i = 0; i < res.precinctsAcross; ++i) {
            Jpeg2000Precinct& precinct = res.precincts[static_cast<size_t>(j) * res.precinctsAcross + i];
            const uint64_t gx = (rx0 >> ppx) + i, gy = (ry0 >> ppy) + j;
            precinct.x0 = static_cast<uint32_t>(std::max(gx << ppx, rx0));
            precinct.x1 = static_cast<uint32_t>(std::min((gx + 1) << ppx, rx1));
            precinct.y0 = static_cast<uint32_t>(std::max(gy << ppy, ry0));
            precinct.y1 = static_cast<uint32_t>(std::min((gy + 1) << ppy, ry1));
            precinct.subbands.resize(bandCount);
            for (uint32_t s = 0; s < bandCount; ++s) {
                Jpeg2000Subband& band = precinct.subbands[s];
                // The precinct's share of the band, on the band's own grid.
                const uint64_t fullX0 = res.bx0[s], fullX1 = std::max(res.bx1[s], res.bx0[s]);
                const uint64_t fullY0 = res.by0[s], fullY1 = std::max(res.by1[s], res.by0[s]);
                band.x0 = static_cast<uint32_t>(std::clamp(gx << bandPx, fullX0, fullX1));
                band.x1 = static_cast<uint32_t>(std::clamp((gx + 1) << bandPx, fullX0, fullX1));
                band.y0 = static_cast<uint32_t>(std::clamp(gy << bandPy, fullY0, fullY1));
                band.y1 = static_cast<uint32_t>(std::clamp((gy + 1) << bandPy, fullY0, fullY1));
                band.codeBlocksAcross = band.x1 > band.x0
                    ? static_cast<uint32_t>(ceilDiv(band.x1, cbW) - band.x0 / cbW) : 0;
                band.codeBlocksDown = band.y1 > band.y0
                    ? static_cast<uint32_t>(ceilDiv(band.y1, cbH) - band.y0 / cbH) : 0;
                const uint64_t blocks = uint64_t{band.codeBlocksAcross} * band.codeBlocksDown;
                if (overLimit(saturatingProduct(blocks, sizeof(Jpeg2000CodeBlock) + 2 * sizeof(Jpeg2000TagTreeNode))))
                    return false;
                if (blocks == 0) continue;
                band.tagTreeLevels = ceilLog2(std::max(band.codeBlocksAcross, band.codeBlocksDown));
                uint32_t nodes = 0;
                for (uint32_t l = 0; l <= band.tagTreeLevels; ++l) {
                    const uint32_t w = static_cast<uint32_t>(ceilDiv(band.codeBlocksAcross, uint64_t{1} << l));
                    const uint32_t h = static_cast<uint32_t>(ceilDiv(band.codeBlocksDown, uint64_t{1} << l));
                    band.levelOffsets.push_back(nodes);
                    band.levelWidths.push_back(w);
                    nodes += w * h;
                }
                band.inclusionTree.assign(nodes, Jpeg2000TagTreeNode());
                band.zeroBitPlaneTree.assign(nodes, Jpeg2000TagTreeNode());

                // Where the band lies in the samples: the low band of the
                // level at the top left, the high bands beside and below it.
                uint32_t row0 = 0, col0 = 0;
                if (r > 0) {
                    if (s == 0 || s == 2) col0 = res.x1 - res.x0;
                    if (s == 1 || s == 2) row0 = res.y1 - res.y0;
                }
                band.codeBlocks.resize(static_cast<size_t>(blocks));
                const uint64_t cellX0 = band.x0 / cbW, cellY0 = band.y0 / cbH;
                for (uint32_t cj = 0; cj < band.codeBlocksDown; ++cj) {
                    for (uint32_t ci = 0; ci < band.codeBlocksAcross; ++ci) {
                        Jpeg2000CodeBlock& cb = band.codeBlocks[static_cast<size_t>(cj) * band.codeBlocksAcross + ci];
                        const uint64_t cx = (cellX0 + ci) * cbW, cy = (cellY0 + cj) * cbH;
                        cb.x0 = static_cast<uint32_t>(std::max<uint64_t>(cx, band.x0));
                        cb.x1 = static_cast<uint32_t>(std::min<uint64_t>(cx + cbW, band.x1));
                        cb.y0 = static_cast<uint32_t>(std::max<uint64_t>(cy, band.y0));
                        cb.y1 = static_cast<uint32_t>(std::min<uint64_t>(cy + cbH, band.y1));
                        cb.coefficients = (static_cast<size_t>(row0) + (cb.y0 - fullY0)) * tc.rowLength +
                                          col0 + (cb.x0 - fullX0);
                        cb.segmentLengths.assign(1, 0);
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace

Jpeg2000CodeBlock::Jpeg2000CodeBlock() = default;
Jpeg2000CodeBlock::~Jpeg2000CodeBlock() = default;
Jpeg2000CodeBlock::Jpeg2000CodeBlock(Jpeg2000CodeBlock&&) noexcept = default;
Jpeg2000CodeBlock& Jpeg2000CodeBlock::operator=(Jpeg2000CodeBlock&&) noexcept = default;

Jpeg2000TileComponent::Jpeg2000TileComponent() = default;

Jpeg2000TileComponent::~Jpeg2000TileComponent() = default;

void Jpeg2000TileComponent::copyParameters(const Jpeg2000TileComponent& o) {
    isSigned = o.isSigned;
    bitDepth = o.bitDepth;
    XRsiz = o.XRsiz;
    YRsiz = o.YRsiz;
    codingStyle = o.codingStyle;
    decompositionLevels = o.decompositionLevels;
    codeBlockWidthExponent = o.codeBlockWidthExponent;
    codeBlockHeightExponent = o.codeBlockHeightExponent;
    codeBlockStyle = o.codeBlockStyle;
    transform = o.transform;
    quantisationStyle = o.quantisationStyle;
    stepValues = o.stepValues;
    precinctExponents = o.precinctExponents;
}

// ---- markers ----

bool Jpeg2000Decoder::readMarkerHeader(uint32_t* code, uint32_t* segmentLength) {
    uint32_t c;
    for (;;) {
        do {
            if (!readU8(&c)) return false;
        } while (c != 0xff);
        do {
            if (!readU8(&c)) return false;
        } while (c == 0xff);
        if (c != 0x00) break;
    }
    *code = c;
    if ((c >= 0x30 && c <= 0x3f) || c == kSOC || c == 0x92 || c == kSOD || c == kEOC) {
        *segmentLength = 0;
        return true;
    }
    return readU16(segmentLength);
}

bool Jpeg2000Decoder::skipSegment(uint32_t segmentLength) {
    return segmentLength <= 2 || skipBytes(segmentLength - 2);
}

bool Jpeg2000Decoder::readSiz() {
    auto fail = [this]() {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX SIZ marker segment");
        return false;
    };
    Jpeg2000Image& im = image_;
    uint32_t rsiz, csiz;
    if (!readU16(&rsiz) || !readU32(&im.Xsiz) || !readU32(&im.Ysiz) || !readU32(&im.XOsiz) ||
        !readU32(&im.YOsiz) || !readU32(&im.XTsiz) || !readU32(&im.YTsiz) ||
        !readU32(&im.XTOsiz) || !readU32(&im.YTOsiz) || !readU16(&csiz))
        return fail();
    if (haveImageHeader_ && csiz != componentCount_) {
        engineError(ErrorKind::SyntaxError, position(),
                    "Different number of components in JPX SIZ marker segment");
        return false;
    }
    // No components, or more than any image has: later markers index the
    // component array, so an empty or absurd one is refused here.
    if (csiz == 0 || csiz > kMaxComponents) return fail();
    if (im.Xsiz == 0 || im.Ysiz == 0 || im.XOsiz >= im.Xsiz || im.YOsiz >= im.Ysiz ||
        im.XTsiz == 0 || im.YTsiz == 0 || im.XTOsiz > im.XOsiz || im.YTOsiz > im.YOsiz ||
        uint64_t{im.XTOsiz} + im.XTsiz <= im.XOsiz || uint64_t{im.YTOsiz} + im.YTsiz <= im.YOsiz)
        return fail();
    const uint64_t across = ceilDiv(uint64_t{im.Xsiz} - im.XTOsiz, im.XTsiz);
    const uint64_t down = ceilDiv(uint64_t{im.Ysiz} - im.YTOsiz, im.YTsiz);
    if (across == 0 || down == 0 || across * down > kMaxTiles) {
        engineError(ErrorKind::SyntaxError, position(), "Bad tile count in JPX SIZ marker segment");
        return false;
    }
    im.tilesAcross = static_cast<uint32_t>(across);
    im.tilesDown = static_cast<uint32_t>(down);
    im.componentCount = csiz;
    im.defaults.clear();
    for (uint32_t c = 0; c < csiz; ++c) {
        uint32_t ssiz, xr, yr;
        if (!readU8(&ssiz) || !readU8(&xr) || !readU8(&yr)) return fail();
        if (xr == 0 || yr == 0) return fail();
        auto tc = std::make_unique<Jpeg2000TileComponent>();
        tc->isSigned = (ssiz & 0x80) != 0;
        tc->bitDepth = (ssiz & 0x7f) + 1;
        if (tc->bitDepth > kMaxBitDepth) return fail();
        tc->XRsiz = xr;
        tc->YRsiz = yr;
        im.defaults.push_back(std::move(tc));
    }
    im.tiles.clear();
    im.tiles.resize(static_cast<size_t>(across * down));
    return true;
}

// The components a coding or quantisation segment writes: the main header's
// defaults, or one tile's components.
static std::vector<std::unique_ptr<Jpeg2000TileComponent>>& targetComponents(
    Jpeg2000Image& image, Jpeg2000Tile* tile) {
    return tile ? tile->tileComponents : image.defaults;
}

// The precinct size exponents of a coding segment, one byte per resolution
// level when the style's bit 0 says they follow, else 15 (one precinct per
// level). Above the lowest level an exponent of 0 would leave a band no
// precinct at all (T.800 A.6.1 allows it only there): refused.
bool Jpeg2000Decoder::readPrecinctSizes(uint32_t style, uint32_t levels, std::vector<uint32_t>* sizes) {
    for (uint32_t r = 0; r <= levels; ++r) {
        uint32_t p = 0xff;
        if ((style & 1) && !readU8(&p)) return false;
        if (r > 0 && ((p & 0x0f) == 0 || (p >> 4) == 0)) return false;
        sizes->push_back(p);
    }
    return true;
}

bool Jpeg2000Decoder::readCod(Jpeg2000Tile* tile, uint32_t) {
    auto fail = [this]() {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX COD marker segment");
        return false;
    };
    uint32_t scod, order, layers, mct, levels, xcb, ycb, style, transform;
    if (!readU8(&scod) || !readU8(&order) || !readU16(&layers) || !readU8(&mct) ||
        !readU8(&levels) || !readU8(&xcb) || !readU8(&ycb) || !readU8(&style) ||
        !readU8(&transform))
        return fail();
    // Code-blocks of at most 4096 coefficients (T.800 A.6.1): every
    // per-code-block array stays small.
    if (levels > 32 || xcb > 8 || ycb > 8 || xcb + ycb > 8 || layers == 0) return fail();
    std::vector<uint32_t> precincts;
    if (!readPrecinctSizes(scod, levels, &precincts)) return fail();
    if (tile) {
        tile->progressionOrder = order;
        tile->layerCount = layers;
        tile->multipleComponentTransform = mct;
    } else {
        image_.progressionOrder = order;
        image_.layerCount = layers;
        image_.multipleComponentTransform = mct;
    }
    for (auto& tc : targetComponents(image_, tile)) {
        tc->codingStyle = scod;
        tc->decompositionLevels = levels;
        tc->codeBlockWidthExponent = xcb + 2;
        tc->codeBlockHeightExponent = ycb + 2;
        tc->codeBlockStyle = style;
        tc->transform = transform;
        tc->precinctExponents = precincts;
    }
    return true;
}

bool Jpeg2000Decoder::readCoc(Jpeg2000Tile* tile, uint32_t) {
    auto fail = [this]() {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX COC marker segment");
        return false;
    };
    uint32_t comp, scoc, levels, xcb, ycb, style, transform;
    const bool wide = image_.componentCount > 256;
    if (!(wide ? readU16(&comp) : readU8(&comp))) return fail();
    if (comp >= image_.componentCount) return fail();
    if (!readU8(&scoc) || !readU8(&levels) || !readU8(&xcb) || !readU8(&ycb) || !readU8(&style) ||
        !readU8(&transform))
        return fail();
    if (levels > 32 || xcb > 8 || ycb > 8 || xcb + ycb > 8) return fail();
    std::vector<uint32_t> precincts;
    if (!readPrecinctSizes(scoc, levels, &precincts)) return fail();
    Jpeg2000TileComponent& tc = *targetComponents(image_, tile)[comp];
    tc.codingStyle = (tc.codingStyle & ~1u) | (scoc & 1);
    tc.decompositionLevels = levels;
    tc.codeBlockWidthExponent = xcb + 2;
    tc.codeBlockHeightExponent = ycb + 2;
    tc.codeBlockStyle = style;
    tc.transform = transform;
    tc.precinctExponents = precincts;
    return true;
}

// Reads the quantisation style byte and the step values that follow it in
// `available` bytes of a QCD or QCC segment.
bool Jpeg2000Decoder::readQuantisation(uint32_t available, uint32_t* style,
                                       std::vector<uint32_t>* steps) {
    if (!readU8(style)) return false;
    const uint32_t kind = *style & 0x1f;
    uint32_t count, size;
    if (kind == 0) {
        if (available <= 1) return false;
        count = available - 1;
        size = 1;
    } else if (kind == 1) {
        if (available < 3) return false;
        count = 1;
        size = 2;
    } else if (kind == 2) {
        if (available < 3) return false;
        count = (available - 1) / 2;
        size = 2;
    } else {
        return false;
    }
    steps->clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v;
        if (!(size == 1 ? readU8(&v) : readU16(&v))) return false;
        steps->push_back(v);
    }
    // Bytes the style does not use are passed over.
    return skipBytes(available - 1 - count * size);
}

bool Jpeg2000Decoder::readQcd(Jpeg2000Tile* tile, uint32_t segmentLength) {
    uint32_t style;
    std::vector<uint32_t> steps;
    if (segmentLength < 3 || !readQuantisation(segmentLength - 2, &style, &steps)) {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX QCD marker segment");
        return false;
    }
    for (auto& tc : targetComponents(image_, tile)) {
        tc->quantisationStyle = style;
        tc->stepValues = steps;
    }
    return true;
}

bool Jpeg2000Decoder::readQcc(Jpeg2000Tile* tile, uint32_t segmentLength) {
    auto fail = [this]() {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX QCC marker segment");
        return false;
    };
    const bool wide = image_.componentCount > 256;
    const uint32_t h = wide ? 2 : 1;
    uint32_t comp;
    if (!(wide ? readU16(&comp) : readU8(&comp))) return fail();
    if (comp >= image_.componentCount || segmentLength < 3 + h) return fail();
    uint32_t style;
    std::vector<uint32_t> steps;
    if (!readQuantisation(segmentLength - 2 - h, &style, &steps)) return fail();
    Jpeg2000TileComponent& tc = *targetComponents(image_, tile)[comp];
    tc.quantisationStyle = style;
    tc.stepValues = std::move(steps);
    return true;
}

// Segments that are read and not applied, and unknown ones, in the main
// header or in a tile-part header: false when the data end inside one whose
// skipping is an error.
bool Jpeg2000Decoder::skipOtherSegment(uint32_t code, uint32_t length, bool inTilePart) {
    const char* note = nullptr;
    bool known = false;
    switch (code) {
    case kRGN:
        note = inTilePart ? "Got a JPX RGN segment" : "got a JPX RGN segment";
        break;
    case kPOC:
        note = inTilePart ? "Got a JPX POC segment" : "got a JPX POC segment";
        break;
    case kPPM:
        if (!inTilePart) note = "Got a JPX PPM segment";
        break;
    case kPPT:
        if (inTilePart) note = "Got a JPX PPT segment";
        break;
    case kTLM:
    case kPLM:
    case kCRG:
        known = !inTilePart;
        break;
    case kPLT:
        known = inTilePart;
        break;
    case kCOM:
        known = true;
        break;
    default:
        break;
    }
    if (note) engineError(ErrorKind::UnimplementedFeature, -1, note);
    // Progression order changes and packed packet headers put the packets
    // in an order, or their headers in a place, that the packet reader does
    // not follow: such a code stream cannot be decoded, and is refused
    // rather than decoded into a wrong picture.
    if (code == kPOC || (code == kPPM && !inTilePart) || (code == kPPT && inTilePart)) return false;
    if (note || known) {
        if (skipSegment(length)) return true;
        engineError(ErrorKind::SyntaxError, position(), segmentError(code));
        return false;
    }
    engineError(ErrorKind::SyntaxError, position(),
                inTilePart ? "Unknown marker segment {0:02x} in JPX tile-part stream"
                           : "Unknown marker segment {0:02x} in JPX stream",
                static_cast<int>(code));
    skipSegment(length);
    return true;
}

// ---- the main header ----

bool Jpeg2000Decoder::readCodestream(uint32_t) {
    bool codSeen = false, qcdSeen = false;
    sizSeen_ = false;
    uint32_t code, length;
    for (;;) {
        if (!readMarkerHeader(&code, &length)) {
            engineError(ErrorKind::SyntaxError, position(), "Error in JPX codestream");
            return false;
        }
        if (code == kSOT) break;
        // A segment that needs an earlier one: false (and the message) when
        // that has not been seen.
        auto after = [this](bool seen, const char* message) {
            if (!seen) engineError(ErrorKind::SyntaxError, position(), message);
            return seen;
        };
        switch (code) {
        case kSOC:
            break;
        case kSIZ:
            if (!after(!sizSeen_, "Duplicate SIZ marker segment in JPX stream") || !readSiz()) return false;
            sizSeen_ = true;
            break;
        case kCOD:
            if (!after(sizSeen_, "JPX COD marker segment before SIZ segment") || !readCod(nullptr, length))
                return false;
            codSeen = true;
            break;
        case kCOC:
            if (!after(codSeen, "JPX COC marker segment before COD segment") || !readCoc(nullptr, length))
                return false;
            break;
        case kQCD:
            if (!after(sizSeen_, "JPX QCD marker segment before SIZ segment") || !readQcd(nullptr, length))
                return false;
            qcdSeen = true;
            break;
        case kQCC:
            if (!after(qcdSeen, "JPX QCC marker segment before QCD segment") || !readQcc(nullptr, length))
                return false;
            break;
        default:
            if (!skipOtherSegment(code, length, false)) return false;
            break;
        }
    }
    if (!sizSeen_ || !codSeen || !qcdSeen) {
        engineError(ErrorKind::SyntaxError, position(),
                    !sizSeen_ ? "Missing SIZ marker segment in JPX stream"
                    : !codSeen ? "Missing COD marker segment in JPX stream"
                               : "Missing QCD marker segment in JPX stream");
        return false;
    }

    for (;;) {
        if (!readTilePart()) return false;
        if (!readMarkerHeader(&code, &length)) {
            engineError(ErrorKind::SyntaxError, position(), "Error in JPX codestream");
            return false;
        }
        if (code == kEOC) break;
        if (code != kSOT) {
            engineError(ErrorKind::SyntaxError, position(), "Missing EOC marker in JPX codestream");
            return false;
        }
    }

    // An image none of whose tiles could be read has nothing to show.
    bool anySound = false;
    for (const Jpeg2000Tile& tile : image_.tiles) anySound = anySound || !tile.damaged;
    if (!anySound) return false;
    for (Jpeg2000Tile& tile : image_.tiles) {
        if (!tile.initialised) {
            engineError(ErrorKind::SyntaxError, position(), "Uninitialized tile in JPX codestream");
            return false;
        }
        for (auto& tc : tile.tileComponents) decodeCodeBlocks(tc.get());
        for (auto& tc : tile.tileComponents) inverseTransform(tc.get());
        if (!inverseComponentTransform(&tile)) return false;
    }
    return true;
}

// ---- tile-parts ----

bool Jpeg2000Decoder::readTilePart() {
    uint32_t isot, psot, tpsot, tnsot;
    if (!readU16(&isot) || !readU32(&psot) || !readU8(&tpsot) || !readU8(&tnsot)) {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX SOT marker segment");
        return false;
    }
    // A first tile-part for a tile already set up would build it a second
    // time over its decoded data: refused like a tile index out of range.
    if (isot >= image_.tiles.size() || (tpsot > 0 && !image_.tiles[isot].initialised) ||
        (tpsot == 0 && image_.tiles[isot].initialised)) {
        engineError(ErrorKind::SyntaxError, position(), "Weird tile index in JPX stream");
        return false;
    }
    Jpeg2000Tile* tile = &image_.tiles[isot];
    const bool first = tpsot == 0;
    if (first) {
        // The tile starts from the main header's coding parameters.
        tile->progressionOrder = image_.progressionOrder;
        tile->layerCount = image_.layerCount;
        tile->multipleComponentTransform = image_.multipleComponentTransform;
        tile->tileComponents.clear();
        for (auto& d : image_.defaults) {
            auto tc = std::make_unique<Jpeg2000TileComponent>();
            tc->copyParameters(*d);
            tile->tileComponents.push_back(std::move(tc));
        }
    }
    const bool toEoc = psot == 0;
    int64_t budget = static_cast<int64_t>(psot) - 12;

    uint32_t code, length;
    for (;;) {
        if (!readMarkerHeader(&code, &length)) {
            engineError(ErrorKind::SyntaxError, position(), "Error in JPX tile-part codestream");
            return false;
        }
        budget -= static_cast<int64_t>(length) + 2;
        if (code == kSOD) break;
        // Coding parameters shape the tile's structure, which the first
        // tile-part builds; a later tile-part cannot change them.
        if (!first && (code == kCOD || code == kCOC || code == kQCD || code == kQCC)) {
            skipOtherSegment(code, length, true);  // reported as unknown there
            continue;
        }
        switch (code) {
        case kCOD:
            if (!readCod(tile, length)) return false;
            break;
        case kCOC:
            if (!readCoc(tile, length)) return false;
            break;
        case kQCD:
            if (!readQcd(tile, length)) return false;
            break;
        case kQCC:
            if (!readQcc(tile, length)) return false;
            break;
        default:
            if (!skipOtherSegment(code, length, true)) return false;
            break;
        }
    }
    if (first && !setUpTile(isot)) return false;
    return readTileData(isot, budget < 0 ? 0 : budget, toEoc);
}

bool Jpeg2000Decoder::setUpTile(uint32_t tileIndex) {
    Jpeg2000Image& im = image_;
    Jpeg2000Tile& tile = im.tiles[tileIndex];
    const uint32_t tx = tileIndex % im.tilesAcross, ty = tileIndex / im.tilesAcross;
    tile.x0 = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{im.XTOsiz} + uint64_t{tx} * im.XTsiz, im.XOsiz));
    tile.y0 = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{im.YTOsiz} + uint64_t{ty} * im.YTsiz, im.YOsiz));
    tile.x1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{im.XTOsiz} + uint64_t{tx + 1} * im.XTsiz, im.Xsiz));
    tile.y1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{im.YTOsiz} + uint64_t{ty + 1} * im.YTsiz, im.Ysiz));
    tile.currentComponent = tile.currentResolution = tile.currentPrecinct = tile.currentLayer = 0;
    tile.packetsRead = 0;
    tile.damaged = false;
    tile.maximumDecompositionLevels = 0;
    for (auto& tc : tile.tileComponents)
        tile.maximumDecompositionLevels = std::max(tile.maximumDecompositionLevels, tc->decompositionLevels);

    // Fraction bits of the irreversible path: as many as the components'
    // depths and guard bits leave room for in 32 bits, at most 16, the same
    // for every component so that the component transform can mix them.
    int fraction = 16;
    for (auto& tc : tile.tileComponents) {
        const int guard = static_cast<int>(tc->quantisationStyle >> 5);
        fraction = std::min(fraction, 29 - guard - static_cast<int>(tc->bitDepth));
    }
    fraction = std::max(fraction, 0);

    // All sample arrays and code-blocks of an image together, within the
    // configured image memory (and the int range of the allocator). Sizes
    // come from the header: they are multiplied and added with saturation,
    // so that no product wraps to a small allocation.
    const uint64_t limit = std::min<uint64_t>(static_cast<uint64_t>(imageMemoryBudgetBytes()), 0x7fffffff);
    auto overLimit = [this, limit](uint64_t bytes) {
        if (bytes <= limit && sampleBytes_ <= limit - bytes) {
            sampleBytes_ += bytes;
            return false;
        }
        engineError(ErrorKind::SyntaxError, position(), "JPX image too large to decode");
        return true;
    };

    for (auto& tcp : tile.tileComponents) {
        Jpeg2000TileComponent& tc = *tcp;
        // Arithmetic coding bypass leaves passes uncoded, which the passes
        // here would read as MQ-coded data.
        if (tc.codeBlockStyle & 1) {
            engineError(ErrorKind::UnimplementedFeature, -1,
                        "JPX arithmetic coding bypass is not supported");
            return false;
        }
        tc.x0 = static_cast<uint32_t>(ceilDiv(tile.x0, tc.XRsiz));
        tc.y0 = static_cast<uint32_t>(ceilDiv(tile.y0, tc.YRsiz));
        tc.x1 = static_cast<uint32_t>(ceilDiv(tile.x1, tc.XRsiz));
        tc.y1 = static_cast<uint32_t>(ceilDiv(tile.y1, tc.YRsiz));
        tc.rowLength = tc.x1 - tc.x0;
        tc.fractionBits = tc.transform == 0 ? static_cast<uint32_t>(fraction) : 0;
        const uint64_t width = tc.rowLength, height = tc.y1 - tc.y0;
        const uint64_t count = width * height;  // both below 2^32
        const uint64_t bufferCount = std::max(width, height) + 8;
        if (overLimit(saturatingAdd(saturatingProduct(count, sizeof(int32_t)),
                                    saturatingProduct(bufferCount, sizeof(int64_t)))))
            return false;
        tc.samples.reset();
        if (count) {
            tc.samples = allocateZeroedSamples(count);
        }

        tc.resolutionLevels.clear();
        tc.resolutionLevels.resize(tc.decompositionLevels + 1);
        for (uint32_t r = 0; r <= tc.decompositionLevels; ++r)
            if (!setUpResolutionLevel(tc, r, overLimit)) return false;
    }
    orderPackets(&tile);
    tile.initialised = true;
    return true;
}

// ---- packets ----

void Jpeg2000Decoder::startBitBuffer(int64_t budget) {
    bitBuffer_ = 0;
    bitsHeld_ = 0;
    skipFlag_ = false;
    byteBudget_ = budget;
}

bool Jpeg2000Decoder::readBits(uint32_t n, uint32_t* value) {
    while (bitsHeld_ < n) {
        if (byteBudget_ <= 0) return false;
        uint32_t c;
        if (!readU8(&c)) return false;
        --byteBudget_;
        if (skipFlag_) {
            bitBuffer_ = (bitBuffer_ << 7) | (c & 0x7f);
            bitsHeld_ += 7;
        } else {
            bitBuffer_ = (bitBuffer_ << 8) | c;
            bitsHeld_ += 8;
        }
        skipFlag_ = c == 0xff;
    }
    bitsHeld_ -= n;
    *value = static_cast<uint32_t>((bitBuffer_ >> bitsHeld_) & ((uint64_t{1} << n) - 1));
    bitBuffer_ &= (uint64_t{1} << bitsHeld_) - 1;
    return true;
}

void Jpeg2000Decoder::skipSop() {
    if (byteBudget_ >= 6 && boxInput_->peekAt(0) == 0xff && boxInput_->peekAt(1) == 0x91) {
        skipBytes(6);
        byteBudget_ -= 6;
        bitsHeld_ = 0;
        bitBuffer_ = 0;
        skipFlag_ = false;
    }
}

void Jpeg2000Decoder::skipEph() {
    // After a header that ended in 0xFF the next byte carries the stuffed
    // bit and belongs to the header; it is taken first, so that the marker
    // comes within the two bytes the box input shows ahead.
    if (skipFlag_) {
        if (byteBudget_ < 3) return;
        boxInput_->readChar();
        --byteBudget_;
        skipFlag_ = false;
    }
    if (byteBudget_ >= 2 && boxInput_->peekAt(0) == 0xff && boxInput_->peekAt(1) == 0x92) {
        skipBytes(2);
        byteBudget_ -= 2;
        bitsHeld_ = 0;
        bitBuffer_ = 0;
    }
}

int64_t Jpeg2000Decoder::finishBitBuffer() {
    if (skipFlag_) {
        boxInput_->readChar();
        --byteBudget_;
        skipFlag_ = false;
    }
    return byteBudget_;
}

bool Jpeg2000Decoder::decodeTagTree(std::vector<Jpeg2000TagTreeNode>& tree,
                                    const Jpeg2000Subband& band, uint32_t cbx, uint32_t cby,
                                    bool bounded, uint32_t bound, bool* passed, int* value) {
    int running = 0;
    *passed = false;
    for (int level = static_cast<int>(band.tagTreeLevels); level >= 0; --level) {
        const uint32_t idx = band.levelOffsets[level] + (cby >> level) * band.levelWidths[level] +
                             (cbx >> level);
        Jpeg2000TagTreeNode& node = tree[idx];
        if (node.value < running) node.value = running;
        running = node.value;
        while (!node.finished && (!bounded || running <= static_cast<int>(bound))) {
            uint32_t bit;
            if (!readBits(1, &bit)) return false;
            if (bit) node.finished = true;
            else if (++running > kMaxTagTreeValue) return false;
        }
        node.value = running;
        // Above the bound (a node finished earlier may be): the descent stops.
        if (!node.finished || (bounded && running > static_cast<int>(bound))) return true;
    }
    *passed = true;
    *value = running;
    return true;
}

bool Jpeg2000Decoder::readPacket(Jpeg2000Tile* tile, int64_t* budget) {
    Jpeg2000TileComponent* tc = tile->tileComponents[tile->currentComponent].get();
    const uint32_t r = tile->currentResolution;
    Jpeg2000Precinct& precinct = tc->resolutionLevels[r].precincts[tile->currentPrecinct];
    const uint32_t layer = tile->currentLayer;
    auto fail = [this, budget]() {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX stream");
        // What the header took counts against the tile-part.
        *budget = byteBudget_;
        return false;
    };

    startBitBuffer(*budget);
    if (tc->codingStyle & 2) skipSop();
    uint32_t bit;
    if (!readBits(1, &bit)) return fail();
    if (!bit) {
        for (Jpeg2000Subband& band : precinct.subbands)
            for (Jpeg2000CodeBlock& cb : band.codeBlocks) cb.included = false;
    } else {
        for (Jpeg2000Subband& band : precinct.subbands) {
            for (uint32_t j = 0; j < band.codeBlocksDown; ++j) {
                for (uint32_t i = 0; i < band.codeBlocksAcross; ++i) {
                    Jpeg2000CodeBlock& cb = band.codeBlocks[static_cast<size_t>(j) * band.codeBlocksAcross + i];
                    cb.included = false;
                    if (cb.x0 >= cb.x1 || cb.y0 >= cb.y1) continue;
                    if (cb.seen) {
                        if (!readBits(1, &bit)) return fail();
                        cb.included = bit != 0;
                    } else {
                        bool passed;
                        int value;
                        if (!decodeTagTree(band.inclusionTree, band, i, j, true, layer, &passed, &value))
                            return fail();
                        cb.included = passed;
                        if (passed) {
                            if (!decodeTagTree(band.zeroBitPlaneTree, band, i, j, false, 0, &passed, &value))
                                return fail();
                            cb.zeroBitPlanes = static_cast<uint32_t>(value);
                        }
                    }
                    if (!cb.included) continue;
                    // Number of coding passes (T.800 Table B.4).
                    uint32_t passes;
                    if (!readBits(1, &bit)) return fail();
                    if (!bit) {
                        passes = 1;
                    } else {
                        if (!readBits(1, &bit)) return fail();
                        if (!bit) {
                            passes = 2;
                        } else {
                            uint32_t v;
                            if (!readBits(2, &v)) return fail();
                            if (v < 3) {
                                passes = 3 + v;
                            } else {
                                if (!readBits(5, &v)) return fail();
                                if (v < 31) {
                                    passes = 6 + v;
                                } else {
                                    if (!readBits(7, &v)) return fail();
                                    passes = 37 + v;
                                }
                            }
                        }
                    }
                    cb.codingPasses = passes;
                    for (;;) {
                        if (!readBits(1, &bit)) return fail();
                        if (!bit) break;
                        // Lengths wider than 32 bits describe no real data.
                        if (++cb.lblock > 32) return fail();
                    }
                    if (tc->codeBlockStyle & 4) {
                        if (cb.segmentLengths.size() < passes) cb.segmentLengths.resize(passes);
                        for (uint32_t p = 0; p < passes; ++p) {
                            if (!readBits(cb.lblock, &cb.segmentLengths[p])) return fail();
                            if (cb.segmentLengths[p] > kMaxSegmentLength) return fail();
                        }
                    } else {
                        const uint32_t n = cb.lblock + floorLog2(passes);
                        if (n > 32 || !readBits(n, &cb.segmentLengths[0])) return fail();
                        if (cb.segmentLengths[0] > kMaxSegmentLength) return fail();
                    }
                }
            }
        }
    }
    if (tc->codingStyle & 4) skipEph();
    *budget = finishBitBuffer();

    for (uint32_t s = 0; s < precinct.subbands.size(); ++s) {
        for (Jpeg2000CodeBlock& cb : precinct.subbands[s].codeBlocks) {
            if (!cb.included) continue;
            const uint32_t segments = (tc->codeBlockStyle & 4) ? cb.codingPasses : 1;
            uint64_t total = 0;
            for (uint32_t p = 0; p < segments; ++p) total += cb.segmentLengths[p];
            // Data that have ended cannot feed another code-block, and a
            // packet cannot reach past its tile-part.
            if (total > 0 && boxInput_->peekChar() < 0) return fail();
            if (static_cast<int64_t>(total) > *budget) return fail();
            readCodeBlockData(tc, &cb);
            *budget -= static_cast<int64_t>(total);
            cb.seen = true;
        }
    }
    ++tile->packetsRead;
    return true;
}

// Puts the tile's precincts in the order of its progression (ITU-T T.800
// B.12): layer, resolution, component, position (LRCP) and resolution,
// layer, component, position (RLCP) take each tile-component's precincts in
// raster order; the three position-driven orders place every precinct at
// the point of the reference grid where it begins (the tile's corner for
// precincts cut by the tile's edge), and visit those points row by row.
void Jpeg2000Decoder::orderPackets(Jpeg2000Tile* tile) {
    struct Keyed {
        uint64_t x, y;
        Jpeg2000PacketSource source;
    };
    // The grid position of a precinct edge: grid index times the precinct
    // size, the subsampling and the levels below, held at the largest value
    // rather than wrapping (a real edge lies inside the tile, within 32 bits).
    auto gridPosition = [](uint64_t index, uint32_t exponent, uint32_t subsampling, uint32_t below) {
        const uint64_t v = saturatingProduct(index << exponent, subsampling);
        return below >= 32 || v > (UINT64_MAX >> below) ? UINT64_MAX : v << below;
    };
    std::vector<Keyed> keyed;
    for (uint32_t c = 0; c < tile->tileComponents.size(); ++c) {
        const Jpeg2000TileComponent& tc = *tile->tileComponents[c];
        for (uint32_t r = 0; r <= tc.decompositionLevels; ++r) {
            const Jpeg2000ResolutionLevel& res = tc.resolutionLevels[r];
            const uint32_t below = tc.decompositionLevels - r;
            const uint64_t firstX = static_cast<uint64_t>(ceilShift(tc.x0, below)) >> res.precinctWidthExponent;
            const uint64_t firstY = static_cast<uint64_t>(ceilShift(tc.y0, below)) >> res.precinctHeightExponent;
            for (uint32_t j = 0; j < res.precinctsDown; ++j) {
                const uint64_t y = std::max<uint64_t>(
                    tile->y0, gridPosition(firstY + j, res.precinctHeightExponent, tc.YRsiz, below));
                for (uint32_t i = 0; i < res.precinctsAcross; ++i) {
                    const uint64_t x = std::max<uint64_t>(
                        tile->x0, gridPosition(firstX + i, res.precinctWidthExponent, tc.XRsiz, below));
                    keyed.push_back({x, y, {c, r, j * res.precinctsAcross + i}});
                }
            }
        }
    }
    auto key = [order = tile->progressionOrder](const Keyed& k) {
        const Jpeg2000PacketSource& s = k.source;
        switch (order) {
        case 2:  // RPCL
            return std::make_tuple(uint64_t{s.resolution}, k.y, k.x, uint64_t{s.component});
        case 3:  // PCRL
            return std::make_tuple(k.y, k.x, uint64_t{s.component}, uint64_t{s.resolution});
        case 4:  // CPRL
            return std::make_tuple(uint64_t{s.component}, k.y, k.x, uint64_t{s.resolution});
        default:  // LRCP, RLCP
            return std::make_tuple(uint64_t{s.resolution}, uint64_t{s.component}, uint64_t{s.precinct},
                                   uint64_t{0});
        }
    };
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&key](const Keyed& a, const Keyed& b) { return key(a) < key(b); });
    tile->packetSources.clear();
    tile->packetSources.reserve(keyed.size());
    for (const Keyed& k : keyed) tile->packetSources.push_back(k.source);
    tile->packetCount = uint64_t{tile->packetSources.size()} * tile->layerCount;
    startGroup(tile, 0);
}

// Starts the group of precincts at `start`, whose packets come layer by
// layer: the whole list (LRCP), one resolution (RLCP) or one precinct.
void Jpeg2000Decoder::startGroup(Jpeg2000Tile* tile, size_t start) {
    const std::vector<Jpeg2000PacketSource>& sources = tile->packetSources;
    tile->groupStart = tile->sourceIndex = start;
    tile->currentLayer = 0;
    if (start >= sources.size()) {
        tile->groupEnd = start;
        return;
    }
    size_t end = start + 1;
    if (tile->progressionOrder == 0 || tile->progressionOrder > 4) {
        end = sources.size();
    } else if (tile->progressionOrder == 1) {
        while (end < sources.size() && sources[end].resolution == sources[start].resolution) ++end;
    }
    tile->groupEnd = end;
    tile->currentComponent = sources[start].component;
    tile->currentResolution = sources[start].resolution;
    tile->currentPrecinct = sources[start].precinct;
}

// The next packet of the progression; after the last one the order starts
// again. An order the standard does not define stays at its packet.
void Jpeg2000Decoder::advanceProgression(Jpeg2000Tile* tile) {
    if (tile->progressionOrder > 4 || tile->packetSources.empty()) return;
    if (++tile->sourceIndex == tile->groupEnd) {
        if (++tile->currentLayer < tile->layerCount) {
            tile->sourceIndex = tile->groupStart;
        } else {
            startGroup(tile, tile->groupEnd < tile->packetSources.size() ? tile->groupEnd : 0);
            return;
        }
    }
    const Jpeg2000PacketSource& s = tile->packetSources[tile->sourceIndex];
    tile->currentComponent = s.component;
    tile->currentResolution = s.resolution;
    tile->currentPrecinct = s.precinct;
}

bool Jpeg2000Decoder::readTileData(uint32_t tileIndex, int64_t budget, bool toEoc) {
    Jpeg2000Tile* tile = &image_.tiles[tileIndex];
    // A tile-part that runs to EOC has no byte budget of its own.
    if (toEoc) budget = int64_t{1} << 40;
    // The packets of the whole tile: one per layer of every precinct.
    const uint64_t packets = tile->packetCount;
    // Packets are read while the tile-part holds data and the tile has
    // packets left. A packet that cannot be read damages its tile, whose
    // later packets are not read; either way the rest of the tile-part
    // (padding, or what a damaged packet left) is passed over, so that the
    // next tile-part is read from its own start and one damaged tile does
    // not cost the others.
    while (!tile->damaged && tile->packetsRead < packets) {
        if (!toEoc && budget <= 0) break;
        if (toEoc && atEoc()) break;
        if (!readPacket(tile, &budget)) {
            tile->damaged = true;
            break;
        }
        advanceProgression(tile);
    }
    if (toEoc) {
        while (!atEoc() && boxInput_->readChar() >= 0) {
        }
    } else if (budget > 0) {
        skipBytes(static_cast<uint32_t>(std::min<int64_t>(budget, UINT32_MAX)));
    }
    return true;
}

bool Jpeg2000Decoder::atEoc() {
    return boxInput_->peekAt(0) == 0xff && boxInput_->peekAt(1) == static_cast<int>(kEOC);
}
