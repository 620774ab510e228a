// PixelPredictor: undoes the TIFF (Predictor 2) and PNG (Predictor 10 and
// up) row prediction that LZW- and Flate-compressed data may carry
// (ISO 32000-1, 7.4.4.4).
//
// The predictor belongs to a decoder (its owner) and pulls the owner's raw
// decoded bytes through Stream::readRawChar, one row at a time, into a row
// buffer that it owns. The owner hands out the predictor's bytes in place of
// its own. A predictor is usable only when its parameters were accepted
// (isValid); an owner drops one that is not and reads without prediction.
#pragma once

#include "foundation/Memory.h"

class Stream;

class PixelPredictor {
public:
    // owner: the decoder that supplies raw bytes; not owned. predictor,
    // width ("Columns"), components ("Colors") and bits ("BitsPerComponent")
    // come from the stream's parameters and are checked here before the row
    // is allocated.
    PixelPredictor(Stream* owner, int predictor, int width, int components, int bits);
    ~PixelPredictor();
    PixelPredictor(const PixelPredictor&) = delete;
    PixelPredictor& operator=(const PixelPredictor&) = delete;

    bool isValid() const { return valid_; }

    // Returns the predictor to its initial state (a zero previous row, no
    // row pending), so that a new pass over the owner's data decodes the
    // same way as the first one. Owners call it from their reset.
    void restart();

    // The next byte (0 to 255), or -1 at the end of the data.
    int readChar() {
        if (position_ >= rowLength_ && !nextRow()) return -1;
        return row_[position_++];
    }
    int peekChar() {
        if (position_ >= rowLength_ && !nextRow()) return -1;
        return row_[position_];
    }
    // The rest of the current row, without fetching another (see
    // Stream::waitingBytes), and handing out n of those bytes.
    int waitingBytes(const unsigned char** data) {
        if (position_ >= rowLength_) {
            *data = nullptr;
            return 0;
        }
        *data = row_.get() + position_;
        return rowLength_ - position_;
    }
    void skipWaiting(int n) { position_ += n; }
    // Copies up to n bytes, fetching rows as needed; returns the count.
    int readBlock(char* buffer, int n);

private:
    bool nextRow();
    void undoTiffPrediction();

    Stream* owner_;
    int predictor_;
    int width_;
    int components_;
    int bits_;
    int values_;
    int pixelBytes_;
    int rowLength_;
    MemArray<unsigned char> row_;
    int position_;
    bool valid_;
};
