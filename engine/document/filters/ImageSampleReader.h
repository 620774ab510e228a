// ImageSampleReader: reads the decoded data of an image stream row by row
// and unpacks samples of 1, 2, 4 or 8 bits into one byte each.
//
// The reader neither owns nor closes the stream; it owns its two row
// buffers (one when the samples are 8 bits wide, since the stored row is
// then the unpacked row). Samples wider than 8 bits are delivered as their
// most significant 8 bits.
//
// Given the page's work budget, a reader of samples narrower than 8 bits
// pays for each row's samples (PageWorkBudget::Load::UnpackedSamples)
// after reading the row's bytes and before unpacking them: the image's
// bytes were paid for before it was drawn, but its samples outnumber them
// and each is unpacked, then converted and resampled by the caller. A row
// the page cannot afford is not unpacked: it and every later row read as
// missing (readRow gives null, refused() says why) and the page's work is
// given up. Packed rows are not unpacked and pay nothing.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

class PageWorkBudget;
class Stream;

class ImageSampleReader {
public:
    // bits >= 1 and components >= 1. A row too large to be addressed makes
    // the allocation raise MemoryException. budget: the page's, paid for
    // the rows unpacked, or null (nothing is paid).
    ImageSampleReader(Stream* stream, int width, int components, int bits,
                      PageWorkBudget* budget = nullptr);
    ~ImageSampleReader();
    ImageSampleReader(const ImageSampleReader&) = delete;
    ImageSampleReader& operator=(const ImageSampleReader&) = delete;

    // Resets the stream; values left of an unpacked row are still handed
    // out before the new data.
    void reset();

    // The next unpacked row (one byte per value, owned by the reader and
    // valid until the next read), or null when no full row is left.
    uint8_t* readRow();

    // The next row as stored, its samples still packed (bits each, the first
    // in the high bits of the first byte), owned by the reader and valid
    // until the next read; null when no full row is left. For callers that
    // sum 1-bit samples without unpacking them.
    const uint8_t* readPackedRow();

    // Copies the next pixel's component values into out; false at the end.
    bool readPixel(uint8_t* out);

    // Whether a row was left unread because the page could not pay for
    // unpacking it.
    bool refused() const { return refused_; }

private:
    Stream* stream_;
    int width_;
    int components_;
    int bits_;
    int values_;
    int inputRowLength_;
    uint8_t* inputRow_;
    uint8_t* unpackedRow_;  // inputRow_ for 8-bit samples
    MemArray<uint8_t> inputBlock_;
    MemArray<uint8_t> unpackedBlock_;
    int index_;
    PageWorkBudget* budget_;
    bool refused_ = false;
};
