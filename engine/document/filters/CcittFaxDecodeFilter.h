// CcittFaxDecodeFilter: the CCITTFaxDecode filter (ISO 32000-1, 7.4.6):
// bilevel images coded with the ITU-T T.4 one-dimensional scheme (Group 3
// 1-D), the T.4 two-dimensional scheme with a one-bit tag per line (Group 3
// 2-D), or the T.6 scheme (Group 4). The output is packed rows of one bit
// per pixel, most significant bit first, each row padded to a whole byte;
// 1 is white unless BlackIs1 is set.
//
// A line is held as its list of colour changes: ascending pixel positions,
// the entry at an even index ending a white run and the one at an odd index
// ending a black run (the first white run may be empty), the last entry of
// a complete line being the column count. The reference line of the
// two-dimensional coding is the previous line's list followed by the column
// count twice. The filter owns both lists; it repairs what it can in damaged
// data (runs cut at the line's end, a search for the next EOL after a faulty
// line when lines are EOL-separated) and otherwise ends the image.
#pragma once

#include <cstdint>

#include "document/Stream.h"
#include "foundation/Memory.h"

class CcittFaxDecodeFilter : public ChainedStream {
public:
    // Images wider than this deliver no data: the column count comes from
    // the file and sizes the two line arrays.
    static constexpr int maxColumns = 1 << 20;

    // k, the flags (set when not 0), columns and rows as the stream's
    // parameters give them. Columns below 1 count as 1; rows below 1 set
    // no limit on the number of lines.
    CcittFaxDecodeFilter(Stream* source, int k, int endOfLine, int byteAlign, int columns, int rows,
                         int endOfBlock, int blackIs1);
    ~CcittFaxDecodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::CcittFax; }
    void reset() override;
    int readChar() override;
    int peekChar() override;
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

private:
    // What readModeCode gives at the end of the data or for bits that are
    // no mode code.
    static constexpr int kNoMode = -1;

    bool decodeLine();
    bool endLineAndResync();
    int readModeCode();
    int readWhiteRun();
    int readBlackRun();
    int64_t readRun(int colour);
    int peekBits(int n);
    void skipBits(int n);
    void recordForward(int64_t p, int colour);
    void recordBackward(int64_t p, int colour);
    void advanceReference();
    int32_t referenceAt(int i) const { return i < refCount_ ? refLine_[i] : columns_; }
    void startOutput();

    int k_;
    bool endOfLine_;
    bool byteAlign_;
    int columns_;
    int rows_;
    bool endOfBlock_;
    bool blackIs1_;
    bool endFlag_;
    bool nextLine2D_;
    uint32_t rowCounter_;
    uint32_t bitBuffer_;
    int bitCount_;
    MemArray<int32_t> codingLine_;  // columns + 1 entries, null when too wide
    MemArray<int32_t> refLine_;     // columns + 2 entries
    int refCount_;         // entries of the reference line in use
    int a_;                // index of the current line's last entry
    int b_;                // index into the reference line
    int outputIndex_;
    bool lineError_;
    int outputBits_;
    int held_;
};
