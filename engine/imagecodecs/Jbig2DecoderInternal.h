// Pieces shared by the JBIG2 decoder's source files only.
#pragma once

#include <cstdint>
#include <vector>

#include "imagecodecs/Jbig2Decoder.h"

// Ends the decoding of one segment after its problem has been reported; the
// segment loop catches it, drops the segment and carries on where the
// segment's length allows.
struct Jbig2SegmentError {};

struct Jbig2Decoder::SegmentHeader {
    uint32_t number = 0;
    uint32_t type = 0;
    std::vector<uint32_t> referred;
    uint32_t dataLength = 0;
};

struct Jbig2Decoder::TextRegionParams {
    bool huffman = false;
    bool refine = false;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t instances = 0;
    uint32_t logStrips = 0;
    uint32_t symbolCount = 0;
    const Jbig2HuffmanLine* symbolCodes = nullptr;  // Huffman symbol ID table, or null
    uint32_t codeLength = 0;
    Jbig2Bitmap* const* symbols = nullptr;
    int defaultPixel = 0;
    int op = 0;
    bool transposed = false;
    int corner = 0;
    int sOffset = 0;
    const Jbig2HuffmanLine* firstS = nullptr;
    const Jbig2HuffmanLine* deltaS = nullptr;
    const Jbig2HuffmanLine* deltaT = nullptr;
    const Jbig2HuffmanLine* rdw = nullptr;
    const Jbig2HuffmanLine* rdh = nullptr;
    const Jbig2HuffmanLine* rdx = nullptr;
    const Jbig2HuffmanLine* rdy = nullptr;
    const Jbig2HuffmanLine* rsize = nullptr;
    int refTemplate = 0;
    int refAtx[2] = {0, 0};
    int refAty[2] = {0, 0};
};
