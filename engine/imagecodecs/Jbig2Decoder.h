// Jbig2Decoder: the JBIG2Decode filter (ISO 32000-1, 7.4.7): JBIG2 data
// (ITU-T T.88 | ISO/IEC 14492) in PDF's embedded organisation, a sequence of
// segments with no file header, optionally preceded by the global segments
// of the "JBIG2Globals" stream. At reset the whole page is decoded into one
// bitmap held in memory; the stream then serves that bitmap's rows, each
// (width + 7) / 8 bytes, inverted so that 0 is black.
//
// Damaged data never fails the stream: a bad segment is reported and
// dropped, and whatever page was built is served. Every size read from the
// data is checked against a pixel budget derived from the image's own
// Width and Height before it drives an allocation, and a segment that keeps
// decoding after its data ran out is ended.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/PdfObject.h"
#include "document/Stream.h"
#include "imagecodecs/ArithmeticDecoder.h"
#include "imagecodecs/Jbig2Bitmap.h"
#include "imagecodecs/Jbig2HuffmanDecoder.h"

class Jbig2Decoder : public ChainedStream {
public:
    // Takes over source; globals is the "JBIG2Globals" value (copied).
    Jbig2Decoder(Stream* source, PdfObject* globals);
    ~Jbig2Decoder() override;

    StreamCodecKind kind() override { return StreamCodecKind::Jbig2; }
    void reset() override;
    void close() override;
    int readChar() override { return outputPos < outputEnd ? (*outputPos++ ^ 0xff) : -1; }
    int peekChar() override { return outputPos < outputEnd ? (*outputPos ^ 0xff) : -1; }
    int readBlock(char* buffer, int n) override;
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

    // The page of the last reset (null without a page information segment).
    const Jbig2Bitmap* page() const { return pageBitmap.get(); }

private:
    struct SegmentHeader;
    using SegmentList = std::vector<std::unique_ptr<Jbig2Segment>>;

    // Segment loop and the page.
    void releaseResults();
    uint64_t pixelBudget();
    void processSegments();
    bool readSegmentHeader(SegmentHeader* header);
    bool dispatchSegment(const SegmentHeader& header);
    void readPageInformation();
    void readEndOfStripe();
    void skipSegmentData(uint32_t n);
    void placeRegion(std::unique_ptr<Jbig2Bitmap> region, uint32_t x, uint32_t y, int op);
    void expandPageFor(uint32_t y, uint32_t h);

    // Byte readers of segment data (counted in segmentByteCount).
    bool readU8(uint32_t* value);
    bool readS8(int32_t* value);
    bool readU16(uint32_t* value);
    bool readU32(uint32_t* value);
    bool readRegionInfo(uint32_t* w, uint32_t* h, uint32_t* x, uint32_t* y, int* op);

    Jbig2Segment* lookupSegment(uint32_t number);
    void removeSegment(uint32_t number);
    void storeSegment(Jbig2Segment* segment, uint32_t number);

    // Starts the arithmetic decoder at the current byte, over what is left
    // of the segment's data, or over at most length bytes of it.
    void startArithmetic(uint64_t length = UINT64_MAX);
    // Passes over what the arithmetic decoder has left of the bytes it was
    // started over.
    void skipArithmeticData();
    uint64_t segmentBytesUsed() const;

    // Guards against hostile data.
    std::unique_ptr<Jbig2Bitmap> newBitmap(int64_t w, int64_t h);
    // Ends the segment when it has read past its length, or (exhausted)
    // when its coded data has long run out.
    void checkProgress(bool exhausted = true);
    void addWork(uint64_t units);
    void fail(const char* message);
    void report(const char* message);

    // Context tables.
    void prepareGenericContexts(int templ, const ArithmeticContextTable* previous);
    void prepareRefinementContexts(int templ, const ArithmeticContextTable* previous);
    void prepareIntegerContexts(uint32_t codeLength);
    static void prepareTable(std::unique_ptr<ArithmeticContextTable>* table, int size,
                             const ArithmeticContextTable* previous);

    // Generic regions and refinement.
    void readGenericRegionSegment(const SegmentHeader& header, bool immediate);
    void readRefinementRegionSegment(const SegmentHeader& header, bool immediate);
    std::unique_ptr<Jbig2Bitmap> decodeGenericBitmap(bool mmr, int64_t w, int64_t h, int templ,
                                                     bool tpgdon, const Jbig2Bitmap* skip,
                                                     const int* atx, const int* aty,
                                                     int64_t mmrDataLength);
    // Decodes into a bitmap whose pixels are all 0.
    void decodeGenericInto(Jbig2Bitmap* bitmap, bool mmr, int templ, bool tpgdon, const Jbig2Bitmap* skip,
                           const int* atx, const int* aty, int64_t mmrDataLength);
    void decodeMmrRows(Jbig2Bitmap* bitmap, int64_t mmrDataLength);
    std::unique_ptr<Jbig2Bitmap> decodeRefinementBitmap(int64_t w, int64_t h, int templ, bool tpgron,
                                                        const Jbig2Bitmap& reference, int64_t dx,
                                                        int64_t dy, const int* atx, const int* aty);

    // Code tables, symbol dictionaries and text regions.
    void readCodeTableSegment(const SegmentHeader& header);
    bool readSymbolDictionarySegment(const SegmentHeader& header);
    void readTextRegionSegment(const SegmentHeader& header, bool immediate);
    struct TextRegionParams;
    std::unique_ptr<Jbig2Bitmap> decodeTextRegion(const TextRegionParams& p);
    // The refinement bitmap of a Huffman-coded symbol or text instance,
    // whose size in bytes is the next Huffman value (sizeTable).
    std::unique_ptr<Jbig2Bitmap> decodeHuffmanRefinement(const Jbig2HuffmanLine* sizeTable, int64_t w,
                                                         int64_t h, int templ, const Jbig2Bitmap& reference,
                                                         int64_t dx, int64_t dy, const int* atx,
                                                         const int* aty);
    bool decodeIntegerValue(bool huffman, const Jbig2HuffmanLine* table, ArithmeticContextTable* cx,
                            int* value);

    // Pattern dictionaries and halftone regions.
    void readPatternDictionarySegment(const SegmentHeader& header);
    void readHalftoneRegionSegment(const SegmentHeader& header, bool immediate);

    PdfObject globalsObject;
    uint32_t pageWidth = 0;
    uint32_t pageHeight = 0;
    uint32_t initialPageHeight = 0;
    int pageDefaultPixel = 0;
    std::unique_ptr<Jbig2Bitmap> pageBitmap;
    // Whether every pixel of the page is still the default pixel.
    bool pageUntouched = false;
    SegmentList segments;
    SegmentList globalSegments;
    SegmentList* storeList = nullptr;  // the list of the stream being read
    Stream* currentStream = nullptr;
    const uint8_t* outputPos = nullptr;
    const uint8_t* outputEnd = nullptr;
    uint32_t segmentByteCount = 0;
    uint32_t segmentLength = 0;
    uint64_t budget = 0;
    uint64_t work = 0;

    // The arithmetic decoder reads the current stream through this window,
    // which ends at the end of the segment's data: coded data that ends
    // without a marker then runs into the 0xFF bytes that T.88 E.3.4
    // supplies past the end, not into the next segment.
    class DataWindow : public ChainedStream {
    public:
        DataWindow() : ChainedStream(nullptr, false) {}
        void open(Stream* stream, uint64_t limit) {
            source = stream;
            limit_ = limit;
            delivered_ = 0;
        }
        uint64_t delivered() const { return delivered_; }
        StreamCodecKind kind() override { return StreamCodecKind::Other; }
        void reset() override {}
        void close() override {}
        int readChar() override {
            if (!source || delivered_ >= limit_) return -1;
            const int c = source->readChar();
            if (c >= 0) ++delivered_;
            return c;
        }
        int peekChar() override { return !source || delivered_ >= limit_ ? -1 : source->peekChar(); }
        int position() override { return source ? source->position() : 0; }
        void seek(uint32_t, int) override {}
        bool isBinary(bool = true) override { return true; }

    private:
        uint64_t limit_ = 0;
        uint64_t delivered_ = 0;
    };
    DataWindow arithWindow;
    uint64_t arithBytes = 0;  // taken through earlier windows of this segment
    ArithmeticDecoder arithDecoder;
    std::unique_ptr<ArithmeticContextTable> genericContexts;
    std::unique_ptr<ArithmeticContextTable> refinementContexts;
    enum IntegerProcedure { IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW, IARDH, IARI };
    std::unique_ptr<ArithmeticContextTable> integerContexts[13];
    std::unique_ptr<ArithmeticContextTable> iaidContexts;
    Jbig2HuffmanDecoder huffmanDecoder;
    Jbig2MmrDecoder mmrDecoder;
};
