/*
 * Feeds source bytes to a DctDecoder, which pulls them through readBytes, and hands its samples
 * out as a stream; reads give no data until reset() has started a pass.
 */
#include "document/filters/DctDecodeFilter.h"

#include "document/NestedSourceStream.h"
#include "foundation/ByteString.h"

DctDecodeFilter::DctDecodeFilter(Stream* source, int colorTransform, int declaredWidth,
                                 int declaredHeight)
    : ChainedStream(source), decoder_(this, colorTransform), readAhead_(true) {
    decoder_.setDeclaredSize(declaredWidth, declaredHeight);
    // Any other kind of source keeps read-ahead on.
    if (auto* nested = dynamic_cast<NestedSourceStream*>(source)) readAhead_ = nested->isLimited();
}

int DctDecodeFilter::readBytes(uint8_t* buffer, int n) {
    if (!readAhead_) return DctByteSource::readBytes(buffer, n);
    const int got = source->readBlock(reinterpret_cast<char*>(buffer), n);
    // An error becomes 0 too, which the decoder takes as the end of data until its next start().
    return got > 0 ? got : 0;
}

DctDecodeFilter::~DctDecodeFilter() {
    // Ends a pass still open; the base class then deletes the source.
    DctDecodeFilter::close();
}

void DctDecodeFilter::reset() {
    // The source goes first because start() reads the headers at once, and on the whole-image path
    // the scans too.
    source->reset();
    decoder_.start();
}

void DctDecodeFilter::close() {
    decoder_.releaseBuffers();
    ChainedStream::close();
}

std::unique_ptr<ByteString> DctDecodeFilter::postScriptFilter(int psLevel, const char* indent) {
    // DCTDecode needs PostScript Level 2.
    if (psLevel < 2) return nullptr;
    std::unique_ptr<ByteString> text = source->postScriptFilter(psLevel, indent);
    if (!text) return nullptr;
    text->appendCString(indent).appendCString("<< >> /DCTDecode filter\n");
    return text;
}

bool DctDecodeFilter::isBinary(bool) { return source->isBinary(true); }
