// JBIG2 bitmaps and the segment objects the decoder keeps (ITU-T T.88):
// bitmaps (page, regions, symbols, patterns), symbol dictionaries, pattern
// dictionaries and user Huffman code tables. Whoever holds a segment object
// in a segment list owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Memory.h"
#include "imagecodecs/Jbig2HuffmanDecoder.h"

class ArithmeticContextTable;

// How a source bitmap is combined into a destination (T.88 6.x "combination
// operators"); 5 to 7 leave the destination unchanged.
enum class Jbig2CombinationOperator : int { Or = 0, And = 1, Xor = 2, Xnor = 3, Replace = 4 };

enum class Jbig2SegmentKind : int { Bitmap = 0, SymbolDictionary = 1, PatternDictionary = 2, CodeTable = 3 };

class Jbig2Segment {
public:
    explicit Jbig2Segment(uint32_t number) : segmentNumber(number) {}
    virtual ~Jbig2Segment() = default;
    Jbig2Segment(const Jbig2Segment&) = delete;
    Jbig2Segment& operator=(const Jbig2Segment&) = delete;
    virtual Jbig2SegmentKind getKind() const = 0;
    uint32_t getSegmentNumber() const { return segmentNumber; }
    void setSegmentNumber(uint32_t number) { segmentNumber = number; }

private:
    uint32_t segmentNumber;
};

// Reads one row of a bitmap pixel by pixel (0 outside the bitmap).
struct Jbig2PixelCursor {
    const uint8_t* p = nullptr;
    int bit = 7;
    int64_t x = 0;
};

// A packed 1-bit bitmap: rows from the top, (width + 7) / 8 bytes each, the
// leftmost pixel in the most significant bit, 1 black; one guard byte of 0
// follows the data so that byte-pair reads at a row's end stay inside.
class Jbig2Bitmap : public Jbig2Segment {
public:
    // Width 1 .. 2147483640, height >= 1 and height * line size + 1 below
    // 2^31 - 1; anything else raises MemoryException. Pixels undefined.
    Jbig2Bitmap(uint32_t number, int width, int height);
    Jbig2Bitmap(uint32_t number, const Jbig2Bitmap& other);
    ~Jbig2Bitmap() override;

    // Whether a bitmap of w x h can be constructed.
    static bool validSize(int64_t w, int64_t h);

    Jbig2SegmentKind getKind() const override { return Jbig2SegmentKind::Bitmap; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getLineSize() const { return lineSize; }
    uint8_t* getData() { return data.get(); }
    const uint8_t* getData() const { return data.get(); }
    size_t getDataSize() const { return static_cast<size_t>(height) * static_cast<size_t>(lineSize); }

    // A new w x h bitmap of the pixels at (x, y), 0 outside this bitmap.
    Jbig2Bitmap* getSlice(int64_t x, int64_t y, int w, int h) const;
    // Grows to newHeight rows filled with fillPixel; smaller heights and
    // heights beyond the size limit change nothing.
    void expand(int newHeight, int fillPixel);
    void clearToZero();
    void clearToOne();
    void duplicateRow(int destRow, int sourceRow);
    void combine(const Jbig2Bitmap& source, int64_t x, int64_t y, int op);

    int getPixel(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return (data[y * lineSize + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void setPixel(int x, int y) {
        data[static_cast<size_t>(y) * lineSize + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    void clearPixel(int x, int y) {
        data[static_cast<size_t>(y) * lineSize + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    void openPixelCursor(int64_t x, int64_t y, Jbig2PixelCursor* cursor) const;
    int nextCursorPixel(Jbig2PixelCursor* cursor) const;

private:
    int width;
    int height;
    int lineSize;
    MemArray<uint8_t> data;
};

class Jbig2SymbolDictionary : public Jbig2Segment {
public:
    Jbig2SymbolDictionary(uint32_t number, uint32_t count);
    ~Jbig2SymbolDictionary() override;
    Jbig2SegmentKind getKind() const override { return Jbig2SegmentKind::SymbolDictionary; }
    uint32_t getSize() const { return static_cast<uint32_t>(symbols.size()); }
    Jbig2Bitmap* getBitmap(uint32_t i) const { return symbols[i].get(); }
    void setBitmap(uint32_t i, Jbig2Bitmap* bitmap) { symbols[i].reset(bitmap); }
    std::unique_ptr<ArithmeticContextTable> genericContexts;
    std::unique_ptr<ArithmeticContextTable> refinementContexts;

private:
    std::vector<std::unique_ptr<Jbig2Bitmap>> symbols;
};

class Jbig2PatternDictionary : public Jbig2Segment {
public:
    Jbig2PatternDictionary(uint32_t number, uint32_t count);
    ~Jbig2PatternDictionary() override;
    Jbig2SegmentKind getKind() const override { return Jbig2SegmentKind::PatternDictionary; }
    uint32_t getSize() const { return static_cast<uint32_t>(patterns.size()); }
    Jbig2Bitmap* getBitmap(uint32_t i) const { return patterns[i].get(); }
    void setBitmap(uint32_t i, Jbig2Bitmap* bitmap) { patterns[i].reset(bitmap); }

private:
    std::vector<std::unique_ptr<Jbig2Bitmap>> patterns;
};

class Jbig2CodeTable : public Jbig2Segment {
public:
    Jbig2CodeTable(uint32_t number, std::vector<Jbig2HuffmanLine> lines)
        : Jbig2Segment(number), lines(std::move(lines)) {}
    Jbig2SegmentKind getKind() const override { return Jbig2SegmentKind::CodeTable; }
    const Jbig2HuffmanLine* getLines() const { return lines.data(); }

private:
    std::vector<Jbig2HuffmanLine> lines;
};
