// DctDecodeFilter: the DCTDecode filter (ISO 32000-1, 7.4.8): JPEG data in
// the Huffman-coded baseline, extended sequential (8-bit) and progressive
// processes of ISO 10918-1, decoded by our own DctDecoder. Delivers one byte
// per component per pixel, components interleaved in frame order, rows top
// to bottom. Arithmetic coding, lossless and hierarchical processes, 12-bit
// precision and more than four components yield no data.
#pragma once

#include "document/Stream.h"
#include "document/filters/DctDecoder.h"

class DctDecodeFilter : public ChainedStream, private DctByteSource {
public:
    // colorTransform: the "ColorTransform" parameter, -1 when absent;
    // declaredWidth and declaredHeight: the image dictionary's size, 0 when
    // the data are not an image's (see DctDecoder::setDeclaredSize).
    DctDecodeFilter(Stream* source, int colorTransform, int declaredWidth = 0,
                    int declaredHeight = 0);
    ~DctDecodeFilter() override;

    StreamCodecKind kind() override { return StreamCodecKind::Dct; }
    void reset() override;
    // Frees the image planes, then closes the source.
    void close() override;
    int readChar() override { return decoder_.readSample(); }
    int peekChar() override { return decoder_.peekSample(); }
    // The bytes readChar would give, copied a row at a time.
    int readBlock(char* buffer, int n) override { return n > 0 ? decoder_.readSamples(buffer, n) : 0; }
    std::unique_ptr<ByteString> postScriptFilter(int psLevel, const char* indent) override;
    bool isBinary(bool last = true) override;

    // The page's work budget that a reset's decoding of a whole image is
    // paid from, or null (see DctDecoder::setWorkBudget).
    void setWorkBudget(PageWorkBudget* budget) { decoder_.setWorkBudget(budget); }
    // The frame of the last reset (0 before one, or when the headers fail).
    int imageWidth() const { return decoder_.width(); }
    int imageHeight() const { return decoder_.height(); }
    int imageComponents() const { return decoder_.componentCount(); }

private:
    int readByte() override { return source->readChar(); }
    // Blocks of the source where it may be read ahead; one byte at a time
    // for the open-ended data of an inline image, whose content stream goes
    // on right after the JPEG data.
    int readBytes(uint8_t* buffer, int n) override;

    DctDecoder decoder_;
    bool readAhead_;
};
